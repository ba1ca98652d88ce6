#pragma once
// The module of the serial console remote.
#include "Instance/core/Modules.h"

namespace skarvel {

class TDMAXModule : public TModule {
  SKARVEL_CLASS(TDMAXModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DMAX").Description("Barth D.MAX remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
