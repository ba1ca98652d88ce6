#pragma once
// The module of the D&R AIRLITE and WEBSTATION desk remotes.
#include "Instance/core/Modules.h"

namespace skarvel {

class TAirliteModule : public TModule {
  SKARVEL_CLASS(TAirliteModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Airlite").Description("D&R AIRLITE/WEBSTATION remote control");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
