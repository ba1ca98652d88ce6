#pragma once
// The air-check recorder's windows: its screen object, the screen object's
// dialog and the actions' dialog; only the program with windows registers it.
#include "Instance/core/Modules.h"

namespace skarvel {

class TAircheckRecorderGUIModule : public TModule {
  SKARVEL_CLASS(TAircheckRecorderGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("AircheckRecorderGUI").Description("Aircheck recorder windows");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
