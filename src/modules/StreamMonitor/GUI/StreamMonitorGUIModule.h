#pragma once
// The stream monitor's windows: the stream dialog, the configuration page and
// the status screen object; only the program with windows registers it.
#include "Instance/core/Modules.h"

namespace skarvel {

class TStreamMonitorGUIModule : public TModule {
  SKARVEL_CLASS(TStreamMonitorGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("StreamMonitorGUI").Description("Stream Monitor windows");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
