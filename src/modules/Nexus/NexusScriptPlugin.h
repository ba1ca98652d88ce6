#pragma once
// What the scheduling server client gives user scripts: its types and
// interfaces, the configured connections and new clients on them, so that a
// script can send any command of the server's XML interface itself.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TNexusScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TNexusScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NexusScriptPlugin").Description("MusicMaster Nexus script functions");
  }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  // GetNexusBackendSettings and CreateNexusBackend.
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

inline constexpr const char* kNexusTypesUnit = "TPSImport_NexusTypes";
inline constexpr const char* kNexusInterfacesUnit = "TPSImport_NexusInterfaces";

}  // namespace skarvel
