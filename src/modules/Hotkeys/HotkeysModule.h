#pragma once
// The module of the keyboard shortcut remotes.
#include "Instance/core/Modules.h"

namespace skarvel {

class THotkeysModule : public TModule {
  SKARVEL_CLASS(THotkeysModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Hotkeys").Description("Hotkey remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
