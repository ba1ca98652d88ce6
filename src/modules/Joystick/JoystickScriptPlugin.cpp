/*
 * Declares the joystick remote's interface to user scripts, with the device ID to read and set.
 * The two configuration methods are entered as gaps with a reason, since their record has no
 * script type. The plug-in class itself does nothing at compile time.
 */
#include "modules/Joystick/JoystickScriptPlugin.h"

#include "modules/Joystick/JoystickModule.h"
#include "modules/Joystick/JoystickRemote.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;

void DeclareJoystickRemoteInterfaces(IScriptImportUnit& u) {
  script::ImportBareInterfaceOnce(u, "IRemote", "IConfigObject", IRemote::IID.ToString(), ImportHas<IRemote>());
  using J = IJoystickRemote;
  const char* const configReason = "the remote's configuration record has no script type";
  // its script parent is IUnknown, not IRemote
  u.Interface("IJoystickRemote", "", J::IID.ToString(), ImportHas<J>());
  u.Method("Function GetGUID : string", ImportMethod<J>([](J& o, TNativeCall& c) { c.Result = script::Value::Str8(o.GetGUID()); }));
  u.Method("Procedure SetGUID( const iValue : string)", ImportMethod<J>([](J& o, TNativeCall& c) { o.SetGUID(c.Text(0)); }));
  u.Gap("Function GetConfigData : TJoystickRemoteConfigData", configReason);
  u.Gap("Procedure SetConfigData( const iValue : TJoystickRemoteConfigData)", configReason);
  u.Done();
}

// The initialiser is what matters: it registers the unit during static initialisation, tied to the
// joystick module's class, and nothing here reads the constant.
const bool kJoystickScriptUnitRegistered = RegisterScriptImportUnit("TPSImport_JoystickRemoteInterfaces", DeclareJoystickRemoteInterfaces, &TJoystickModule::StaticClassInfo());

}  // namespace

void TJoystickScriptPlugin::OnCompile(IScript&) {}

}  // namespace skarvel
