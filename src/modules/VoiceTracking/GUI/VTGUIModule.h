#pragma once
// The voice tracking module's windows: its configuration page; only the
// program with windows registers it.
#include "Instance/core/Modules.h"

namespace skarvel {

class TVTGUIModule : public TModule {
  SKARVEL_CLASS(TVTGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("VTGUI").Description("Voice Tracking windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
