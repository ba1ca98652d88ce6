#pragma once
// The modules of the DHD consoles: the classic, RM2200D and Control API
// remotes, the REST now-playing output and the script plug-ins; the hidden
// companion registers the four actions. The settings dialogs and the console
// window come with the module's windows (DHDGUI).
#include "Instance/core/Modules.h"

namespace skarvel {

class TDHDModule : public TModule {
  SKARVEL_CLASS(TDHDModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DHD").Description("DHD remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

class TDHDActionsModule : public TModule {
  SKARVEL_CLASS(TDHDActionsModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DHDActions").Description("DHD actions"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
