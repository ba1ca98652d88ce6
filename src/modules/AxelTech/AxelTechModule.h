#pragma once
// The module of the Axel Tech console remote.
#include "Instance/core/Modules.h"

namespace skarvel {

class TAxelTechModule : public TModule {
  SKARVEL_CLASS(TAxelTechModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AxelTech").Description("Axel Tech remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
