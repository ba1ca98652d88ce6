#pragma once
// The settings dialogs of the WheatNet-IP remotes: host and port, and on
// "Input Commands" the command of each ON and CUE switch change of the
// mixer's 64 inputs, or on "SLIO" the on and off command of each of the
// BLADE's 192 logic ports. The record is edited as a copy and handed back
// whole.
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/WheatNet/WheatstoneInterfaces.h"

namespace skarvel {

class TWheatNetMixerRemoteConfigForm : public TBaseTCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TWheatNetMixerRemoteConfigForm, TBaseTCPRemoteConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IWheatNetMixerRemote>(); }
  TWheatNetMixerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // Row r is input r / 4 + 1 and switch change r % 4; columns "Input", "Function", "Command".
  TCommandTable* CommandTable() const { return fCommands; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TCommandTable* fCommands;
};

class TWheatNetBladeRemoteConfigForm : public TBaseTCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TWheatNetBladeRemoteConfigForm, TBaseTCPRemoteConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IWheatNetBladeRemote>(); }
  TWheatNetBladeRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // Row r is SLIO r + 1; columns "SLIO", "ON", "OFF".
  TCommandTable* CommandTable() const { return fCommands; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TCommandTable* fCommands;
};

// Registers the dialogs; only the program with windows has them.
class TWheatstoneGUIModule : public TModule {
  SKARVEL_CLASS(TWheatstoneGUIModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("WheatstoneGUI").Description("WheatNet-IP remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
