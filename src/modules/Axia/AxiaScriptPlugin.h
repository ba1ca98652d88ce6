#pragma once
// What the Livewire GPIO remote gives user scripts: its types, its
// interfaces and those of the GPI action, and the function AxiaRemote.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TAxiaScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TAxiaScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AxiaScriptPlugin").Description("Livewire GPIO script functions"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

// The import units' names, in the order they are declared.
inline constexpr const char* kAxiaInterfacesUnit = "AxiaInterfaces";
inline constexpr const char* kAxiaTypesUnit = "AxiaTypes";

}  // namespace skarvel
