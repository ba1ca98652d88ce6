#pragma once
// The cartwall's windows: the slot and trigger dialogs, and the commands of
// the cartwall window, declared for the configured grid so that command
// pickers offer them; only the program with windows registers it.
#include "Instance/core/Modules.h"

namespace skarvel {

class TCartwallGUIModule : public TModule {
  SKARVEL_CLASS(TCartwallGUIModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CartwallGUI").Description("Cartwall windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
  void Initialize() override;
};

}  // namespace skarvel
