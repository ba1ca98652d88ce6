#pragma once
// The module of the D&R AIRENCE desk remote. Its settings dialog comes with
// the module's windows (DRDesksGUI).
#include "Instance/core/Modules.h"

namespace skarvel {

class TAirenceModule : public TModule {
  SKARVEL_CLASS(TAirenceModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Airence").Description("D&R AIRENCE remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
