#pragma once
// The module of the Art-Net DMX output.
#include "Instance/core/Modules.h"

namespace skarvel {

class TArtNetModule : public TModule {
  SKARVEL_CLASS(TArtNetModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ArtNet").Description("Art-Net DMX remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
