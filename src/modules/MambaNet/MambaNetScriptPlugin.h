#pragma once
// What the MambaNet remote gives user scripts: the configured MambaNet
// remotes by position and their sensors, which the console shows.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TMambaNetScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TMambaNetScriptPlugin, TBaseScriptPlugin)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MambaNetScriptPlugin").Description("MambaNet script functions");
  }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

inline constexpr const char* kMambaNetTypesUnit = "TPSImport_MambaNetTypes";
inline constexpr const char* kMambaNetInterfacesUnit = "TPSImport_MambaNetInterfaces";

}  // namespace skarvel
