#pragma once
// The settings dialogs of the outside databases; only the program with
// windows registers this module.
#include "Instance/core/Modules.h"

namespace skarvel {

class TMiscDatabasesGUIModule : public TModule {
  SKARVEL_CLASS(TMiscDatabasesGUIModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MiscDatabasesGUI").Description("3rd party databases windows");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
