#pragma once
// The module of the D&R AIRLAB console remote. Its settings dialog comes
// with the module's windows (DRDesksGUI).
#include "Instance/core/Modules.h"

namespace skarvel {

class TAirlabModule : public TModule {
  SKARVEL_CLASS(TAirlabModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Airlab").Description("D&R AIRLAB remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
