#pragma once
// What the USB remotes give user scripts: the HID, IO-Warrior and K8055
// interfaces and the configured IO-Warrior and K8055 remotes by position, to
// read inputs and switch outputs.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class THIDRemotesScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(THIDRemotesScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CoreRemoteScriptPlugin").Description("USB remote script functions"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

// The import units' names, in the order they are declared.
inline constexpr const char* kCoreRemoteTypesUnit = "TPSImport_CoreRemoteTypes";
inline constexpr const char* kCoreRemoteInterfacesUnit = "TPSImport_CoreRemoteInterfaces";

}  // namespace skarvel
