#pragma once
// The module of the Livewire GPIO remote: the remote, its GPI action and its
// script plug-in. The settings dialogs come with the module's windows.
#include "Instance/core/Modules.h"
#include "modules/Axia/AxiaInterfaces.h"

namespace skarvel {

class TAxiaModule : public TModule, public virtual IAxiaModule {
  SKARVEL_CLASS(TAxiaModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Axia").Description("Axia Livewire remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
