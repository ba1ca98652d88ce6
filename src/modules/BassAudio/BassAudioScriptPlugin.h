#pragma once
// What the audio engine gives user scripts: its interfaces, types and
// constants. They live on the table every script compiles against (declared
// once per process when the first script compiles); the plug-in itself adds
// no functions.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TBassAudioScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TBassAudioScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("BassAudioScriptPlugin").Description("Audio engine script interfaces");
  }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  // Out of line: the class's code holds the units' registration, so that
  // linking the class links the units.
  void OnCompile(IScript& iScript) override;
  void Finalize() override;
};

// The two import units' names, in the order they are declared.
inline constexpr const char* kBassInterfacesUnit = "TPSImport_BassInterfaces";
inline constexpr const char* kBassTypesUnit = "TPSImport_BassTypes";

}  // namespace skarvel
