#pragma once
// The settings dialog of the D&R AIRLITE and WEBSTATION remotes: each
// player's USB module and options, the cartwall's use of the control buttons
// and its USB module with the LED colours of the cart player states, the
// commands of the desk modules' functions and of the model's switches, and
// the desk's address and UDP ports. It edits a copy that the remote gets on
// save.
#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/Framework/CheckList.h"
#include "modules/DRDesks/AirliteRemote.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;

namespace skarvel {

class TAirliteRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAirliteRemoteConfigForm, TBaseRemoteConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IAirliteRemote>(); }
  TAirliteRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // "none", then "Module m (USB u)": the entry's index is the USB channel.
  QComboBox* PlayerChannel() const { return fPlayerChannel; }
  TCheckList* PlayerOptions() const { return fPlayerOptions; }
  QCheckBox* CartwallEnabled() const { return fCartwallEnabled; }
  QComboBox* CartwallChannel() const { return fCartwallChannel; }
  QComboBox* CartwallButtons() const { return fCartwallButtons; }
  // One row per shown player state; columns "State", "Color", "Blink", "Blink Color", "Speed".
  QTableWidget* ColorTable() const { return fColors; }
  // Row (m - 1) * 5 + c is module m's function c; columns "Function", "On", "Off".
  TCommandTable* ModuleTable() const { return fModules; }
  // Row s is switch s, hidden when the model has no such switch; columns "Switch", "On", "Off".
  TCommandTable* SwitchTable() const { return fSwitches; }
  QLineEdit* HostEdit() const { return fHost; }
  QLineEdit* SendPortEdit() const { return fSendPort; }
  QLineEdit* ReceivePortEdit() const { return fReceivePort; }

 protected:
  void DoLoad() override;
  void DoSave() override;
  void DoPlayerTabChange() override;

 private:
  TAirlitePlayerConfig* SelectedPlayerConfig();

  TAirliteRemoteConfigData fConfigData;
  TAirliteModelConfig fModel;
  bool fLoading = false;
  QComboBox* fPlayerChannel;
  TCheckList* fPlayerOptions;
  QCheckBox* fCartwallEnabled;
  QComboBox* fCartwallChannel;
  QComboBox* fCartwallButtons;
  QTableWidget* fColors;
  TCommandTable* fModules;
  TCommandTable* fSwitches;
  QLineEdit* fHost;
  QLineEdit* fSendPort;
  QLineEdit* fReceivePort;
};

}  // namespace skarvel
