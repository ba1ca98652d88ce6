#pragma once
// The module of the D&R AURON console remote.
#include "Instance/core/Modules.h"

namespace skarvel {

class TAuronModule : public TModule {
  SKARVEL_CLASS(TAuronModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Auron").Description("D&R AURON remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
