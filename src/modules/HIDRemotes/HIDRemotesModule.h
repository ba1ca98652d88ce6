#pragma once
// The module of the remotes on USB HID devices.
#include "Instance/core/Modules.h"

namespace skarvel {

class THIDRemotesModule : public TModule {
  SKARVEL_CLASS(THIDRemotesModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("HIDRemotes").Description("USB HID remotes"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
