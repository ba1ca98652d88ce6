#pragma once
// The module of the AEQ consoles' virtual GPIO remote.
#include "Instance/core/Modules.h"

namespace skarvel {

class TAEQModule : public TModule {
  SKARVEL_CLASS(TAEQModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AEQ").Description("AEQ remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
