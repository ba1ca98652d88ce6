#pragma once
// What the D.MAX console remote gives user scripts: the configured D.MAX
// remotes by position, their command tables, the fader routing, and the
// console's GO and PFL lamps.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TDMAXScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TDMAXScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DMAXScriptPlugin").Description("D.MAX script functions"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

// The import units' names.
inline constexpr const char* kDMAXTypesUnit = "TPSImport_DMAXTypes";
inline constexpr const char* kDMAXInterfacesUnit = "TPSImport_DMAXInterfaces";

}  // namespace skarvel
