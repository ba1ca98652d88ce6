#pragma once
// The module of the WheatNet-IP remotes: the mixer and BLADE remotes and
// their script plug-ins. The settings dialogs come with the module's windows.
#include "Instance/core/Modules.h"

namespace skarvel {

class TWheatstoneModule : public TModule {
  SKARVEL_CLASS(TWheatstoneModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Wheatstone").Description("Wheatstone WheatNet-IP remote control");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
