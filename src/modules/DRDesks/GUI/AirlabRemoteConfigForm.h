#pragma once
// The D&R AIRLAB remote's settings dialog: the serial port, the commands of
// the 16 channels and of the two ON AIR signals, on and off. The dialog
// edits a copy of the remote's record and hands it back whole on save.
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/DRDesks/AirlabRemote.h"

class QComboBox;

namespace skarvel {

class TAirlabRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAirlabRemoteConfigForm, TBaseRemoteConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IAirlabRemote>(); }
  TAirlabRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QComboBox* PortBox() const { return fPort; }
  // Column 1 "On", column 2 "Off".
  TCommandTable* ChannelTable() const { return fChannels; }
  TCommandTable* OnAirTable() const { return fOnAir; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QComboBox* fPort;
  TCommandTable* fChannels;
  TCommandTable* fOnAir;
};

// Registers the dialogs of the D&R desks; only the program with windows has them.
class TDRDesksGUIModule : public TModule {
  SKARVEL_CLASS(TDRDesksGUIModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DRDesksGUI").Description("D&R desk remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
