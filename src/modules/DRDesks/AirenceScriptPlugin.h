#pragma once
// What the AIRENCE remote gives user scripts: the configured AIRENCE remotes
// by position and the desk's LEDs.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TAirenceScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TAirenceScriptPlugin, TBaseScriptPlugin)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("AirenceScriptPlugin").Description("D&R AIRENCE script functions");
  }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

inline constexpr const char* kAirenceTypesUnit = "TPSImport_AirenceTypes";
inline constexpr const char* kAirenceInterfacesUnit = "TPSImport_AirenceInterfaces";

}  // namespace skarvel
