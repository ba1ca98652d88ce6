#pragma once
// The module of the game controller remote.
#include "Instance/core/Modules.h"

namespace skarvel {

class TJoystickModule : public TModule {
  SKARVEL_CLASS(TJoystickModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Joystick").Description("Joystick remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
