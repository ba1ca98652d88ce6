#pragma once
// The module of the Sonifex S0 console remote. Its settings dialog comes
// with the module's windows (SonifexGUI).
#include "Instance/core/Modules.h"

namespace skarvel {

class TSonifexModule : public TModule {
  SKARVEL_CLASS(TSonifexModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Sonifex").Description("Sonifex S0 remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
