#pragma once
// What the AIRLITE and WEBSTATION remotes give user scripts: the configured
// remotes of the family by position, the desk's model, its LEDs and its own
// controls (ON, cue, comm, cough, VT, auto cue, non-stop).
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TAirliteScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TAirliteScriptPlugin, TBaseScriptPlugin)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("AirliteScriptPlugin").Description("D&R AIRLITE/WEBSTATION script functions");
  }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

inline constexpr const char* kAirliteTypesUnit = "TPSImport_AirliteTypes";
inline constexpr const char* kAirliteInterfacesUnit = "TPSImport_AirliteInterfaces";

}  // namespace skarvel
