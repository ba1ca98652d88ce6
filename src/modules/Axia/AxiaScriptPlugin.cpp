/*
 * Makes the Axia constants, types and interfaces known to the script compiler and binds their
 * methods to native calls. The two import units are registered while the program's static objects
 * are initialized, tied to TAxiaModule's class info; the AxiaRemote function is added separately
 * to each script as OnCompile runs. Script arguments arrive in a TNativeCall by position, and
 * results go back through its Result.
 */
#include "modules/Axia/AxiaScriptPlugin.h"

#include "Instance/remotes/RemoteScriptLookup.h"
#include "modules/Axia/AxiaModule.h"
#include "modules/Axia/LivewireActions.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

const char* const kAxiaRecordReason = "the settings record is not a script type";

void DeclareAxiaTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  i.AddConstant("AXIA_MAX_PORT", "LongInt", Value::Int(AXIA_MAX_PORT));
  i.AddConstant("AXIA_MAX_PIN", "LongInt", Value::Int(AXIA_MAX_PIN));
  // A plain integer in scripts, as it always was: 1, not the set's 3.
  i.AddConstant("DefaultAxiaPlayerOptions", "LongInt", Value::Int(1));
  u.TypeOnce("TAxiaPlayerOption", "( apoPFL, apoUsePause )");
  u.TypeOnce("TAxiaPlayerOptions", "set of TAxiaPlayerOption");
}

void DeclareAxiaInterfaces(IScriptImportUnit& u) {
  // The parent is named only where the unit already knows IModule; otherwise the interface is
  // declared without one.
  u.Interface("IAxiaModule", u.Knows("IModule") ? "IModule" : "", IAxiaModule::IID.ToString(), ImportHas<IAxiaModule>());
  u.Done();
  u.Interface("IAxiaRemote", "ITCPRemote", IAxiaRemote::IID.ToString(), ImportHas<IAxiaRemote>());
  // Both accessors are declared as gaps with a reason, because their record has no script
  // counterpart to convert to or from.
  u.Gap("Function GetConfigData : TAxiaRemoteConfigData", kAxiaRecordReason);
  u.Gap("Procedure SetConfigData( const iValue : TAxiaRemoteConfigData)", kAxiaRecordReason);
  u.Done();
  u.Interface("ILivewireAction", "IAction", ILivewireAction::IID.ToString(), ImportHas<ILivewireAction>());
  u.Done();
  using G = ILivewireSetGPIAction;
  u.Interface("ILivewireSetGPIAction", "ILivewireAction", G::IID.ToString(), ImportHas<G>());
  u.Method("Function GetPort : integer", ImportMethod<G>([](G& o, TNativeCall& c) { c.Result = Value::Int(o.GetPort()); }));
  u.Method("Procedure SetPort( iValue : integer)",
           ImportMethod<G>([](G& o, TNativeCall& c) { o.SetPort(static_cast<int>(c.Int(0))); }));
  u.Method("Function GetState : string", ImportMethod<G>([](G& o, TNativeCall& c) { c.Result = Value::Str8(o.GetState()); }));
  u.Method("Procedure SetState( const iValue : string)", ImportMethod<G>([](G& o, TNativeCall& c) { o.SetState(c.Text(0)); }));
  u.Done();
}

// The constants exist for their initializers: registration is a side effect of setting them, so
// removing these seemingly idle variables would remove the units.
const bool kAxiaInterfacesRegistered =
    RegisterScriptImportUnit(kAxiaInterfacesUnit, DeclareAxiaInterfaces, &TAxiaModule::StaticClassInfo());
const bool kAxiaTypesRegistered = RegisterScriptImportUnit(kAxiaTypesUnit, DeclareAxiaTypes, &TAxiaModule::StaticClassInfo());

}  // namespace

void TAxiaScriptPlugin::OnCompile(IScript& iScript) {
  // The lambda keeps this plain pointer, so the script must outlive the function added to it.
  IScript* script = &iScript;
  iScript.AddFunction("function AxiaRemote(iIndex: integer): IAxiaRemote;", [script](TNativeCall& c) {
    // The lookup asks for IAxiaRemote, and the result is wrapped under that interface name so the
    // script can call its methods.
    c.Result = script->ObjectValue(FindScriptRemote<IAxiaRemote>(script->GetInstance(), static_cast<int>(c.Int(0))), "IAxiaRemote");
  });
}

}  // namespace skarvel
