#pragma once
// What the Ember+ consumer remotes give user scripts: their interfaces and
// the function EmberPlusConsumerRemote, which finds the iIndex-th consumer
// remote (generic and Lawo counted together).
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TEmberPlusScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TEmberPlusScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EmberPlusScriptPlugin").Description("Ember+ script functions");
  }
  using TBaseScriptPlugin::TBaseScriptPlugin;
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

// The import units' names, in the order they are declared.
inline constexpr const char* kEmberPlusTypesUnit = "uPSI_EmberPlusTypes";
inline constexpr const char* kEmberPlusInterfacesUnit = "uPSI_EmberPlusInterfaces";

}  // namespace skarvel
