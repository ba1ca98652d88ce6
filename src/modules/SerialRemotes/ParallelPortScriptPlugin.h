#pragma once
// What the parallel port gives user scripts: IOPort, raw access to a port's
// registers, and the interface of the port it returns.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TParallelPortScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TParallelPortScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ParallelPortScriptPlugin").Description("Parallel port script functions"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

}  // namespace skarvel
