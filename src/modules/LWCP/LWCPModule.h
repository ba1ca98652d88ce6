#pragma once
// The module of the LWCP remotes: the VX telephone remote and its script
// plug-ins. The settings dialog comes with the module's windows.
#include "Instance/core/Modules.h"

namespace skarvel {

class TLWCPModule : public TModule {
  SKARVEL_CLASS(TLWCPModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("LWCP").Description("Livewire Control Protocol (LWCP)"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
