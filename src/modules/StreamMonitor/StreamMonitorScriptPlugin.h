#pragma once
// What the stream monitor gives user scripts: its types, constants and
// interfaces, and the function StreamMonitor, which returns the module with
// its streams (their settings, state, start and stop) and its two action
// lists. The call fails with "Module not found" where the module is missing.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TStreamMonitorScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TStreamMonitorScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("StreamMonitorScriptPlugin").Description("Stream Monitor script functions");
  }
  using TBaseScriptPlugin::TBaseScriptPlugin;
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

// The import units' names, in the order they are declared.
inline constexpr const char* kStreamMonitorTypesUnit = "uPSI_StreamMonitorTypes";
inline constexpr const char* kStreamMonitorInterfacesUnit = "uPSI_StreamMonitorInterfaces";

}  // namespace skarvel
