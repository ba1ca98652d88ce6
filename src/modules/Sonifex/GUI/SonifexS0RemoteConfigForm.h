#pragma once
// The Sonifex S0 remote's settings dialog: the serial port (from its base)
// and one command per channel and event, 63 rows of channel, event and
// command. The dialog edits a copy of the remote's record and hands it back
// whole on save.
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/Sonifex/SonifexS0Remote.h"

namespace skarvel {

class TSonifexS0RemoteConfigForm : public TBaseComPortRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSonifexS0RemoteConfigForm, TBaseComPortRemoteConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISonifexS0Remote>(); }
  TSonifexS0RemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // Row r is channel r / 7 + 1 and event r % 7; the command is column 2.
  TCommandTable* CommandTable() const { return fCommands; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TCommandTable* fCommands;
};

// Registers the dialog; only the program with windows has it.
class TSonifexGUIModule : public TModule {
  SKARVEL_CLASS(TSonifexGUIModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SonifexGUI").Description("Sonifex remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
