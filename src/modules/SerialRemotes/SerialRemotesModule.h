#pragma once
// The module of the remotes on serial lines.
#include "Instance/core/Modules.h"

namespace skarvel {

class TSerialRemotesModule : public TModule {
  SKARVEL_CLASS(TSerialRemotesModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SerialRemotes").Description("Serial port remotes"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
