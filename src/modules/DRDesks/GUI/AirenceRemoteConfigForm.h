#pragma once
// The D&R AIRENCE remote's settings dialog: each player's USB channel and
// options, the cartwall's use of the LED switches with the colours of the
// cart player states, the commands of the 39 switches, and the driver's read
// time-out and debug log. It edits a copy that the remote gets on save.
#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/Framework/CheckList.h"
#include "modules/DRDesks/AirenceRemote.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;

namespace skarvel {

class TAirenceRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAirenceRemoteConfigForm, TBaseRemoteConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IAirenceRemote>(); }
  TAirenceRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // "none", "USB 1" .. "USB 4": the entry's index is the channel.
  QComboBox* PlayerChannel() const { return fPlayerChannel; }
  TCheckList* PlayerOptions() const { return fPlayerOptions; }
  QCheckBox* CartwallEnabled() const { return fCartwallEnabled; }
  QComboBox* CartwallButtons() const { return fCartwallButtons; }
  // One row per shown player state; columns "State", "Color", "Blink", "Blink Color", "Speed".
  QTableWidget* ColorTable() const { return fColors; }
  // Row s - 1 is switch s; column 1 "On", column 2 "Off".
  TCommandTable* SwitchTable() const { return fSwitches; }
  QLineEdit* ReadModeEdit() const { return fReadMode; }
  QCheckBox* LoggingBox() const { return fLogging; }

 protected:
  void DoLoad() override;
  void DoSave() override;
  void DoPlayerTabChange() override;

 private:
  TAirencePlayerConfig* SelectedPlayerConfig();

  TAirenceRemoteConfigData fConfigData;
  bool fLoading = false;
  QComboBox* fPlayerChannel;
  TCheckList* fPlayerOptions;
  QCheckBox* fCartwallEnabled;
  QComboBox* fCartwallButtons;
  QTableWidget* fColors;
  TCommandTable* fSwitches;
  QLineEdit* fReadMode;
  QCheckBox* fLogging;
};

}  // namespace skarvel
