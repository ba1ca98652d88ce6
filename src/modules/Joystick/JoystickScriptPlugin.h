#pragma once
// What the game controller remote gives user scripts: its interface. The
// plug-in adds no functions of its own.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TJoystickScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TJoystickScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("JoystickScriptPlugin").Description("Joystick script interfaces"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  // Out of line: the class's code holds the unit's registration, so that
  // linking the class links the unit.
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

}  // namespace skarvel
