#pragma once
// Registers the serial port remotes' settings dialog (the port page of the
// GUI framework); only the program with windows has it.
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"

namespace skarvel {

class TSerialRemotesGUIModule : public TModule {
  SKARVEL_CLASS(TSerialRemotesGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SerialRemotesGUI").Description("Serial remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
