#pragma once
// The DHD module's windows: the remotes' settings dialogs and the console
// window; only the program with windows registers it.
#include "Instance/core/Modules.h"

namespace skarvel {

class TDHDGUIModule : public TModule {
  SKARVEL_CLASS(TDHDGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DHDGUI").Description("DHD remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
