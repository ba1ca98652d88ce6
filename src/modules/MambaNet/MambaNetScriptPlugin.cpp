/*
 * Makes MambaNet remotes usable from user scripts. Two import units tell the script compiler the
 * constants, the mode type and the interfaces, and the plugin adds a function that hands a script
 * one of the configured remotes. The units are registered during static initialisation, while
 * OnCompile adds its function to the one script it is given. The type name "IMambaNetRemote" joins
 * the two halves, so it must read the same in both.
 */
#include "modules/MambaNet/MambaNetScriptPlugin.h"

#include "Instance/remotes/RemoteScriptLookup.h"
#include "modules/MambaNet/MambaNetModule.h"
#include "modules/MambaNet/MambaNetRemote.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

void DeclareMambaNetTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  i.AddConstant("MAMBANET_ACTUATOR_OFFSET", "LongInt", Value::Int(MAMBANET_ACTUATOR_OFFSET));
  i.AddConstant("MAMBANET_ACTUATOR_COUNT", "LongInt", Value::Int(MAMBANET_ACTUATOR_COUNT));
  i.AddConstant("MAMBANET_SENSOR_OFFSET", "LongInt", Value::Int(MAMBANET_SENSOR_OFFSET));
  i.AddConstant("MAMBANET_SENSOR_COUNT", "LongInt", Value::Int(MAMBANET_SENSOR_COUNT));
  i.AddConstant("MAMBANET_OBJECT_COUNT", "LongInt", Value::Int(MAMBANET_OBJECT_COUNT));
  u.TypeOnce("TCommunicationMode", script::ImportEnumDecl<TCommunicationMode>());
}

void DeclareMambaNetInterfaces(IScriptImportUnit& u) {
  script::ImportBareInterfaceOnce(u, "IRemote", "IConfigObject", IRemote::IID.ToString(), ImportHas<IRemote>());
  script::ImportBareInterfaceOnce(u, "IMambaNetModule", "IModule", IMambaNetModule::IID.ToString(),
                                  ImportHas<IMambaNetModule>());
  using R = IMambaNetRemote;
  u.Interface("IMambaNetRemote", "IRemote", R::IID.ToString(), ImportHas<R>());
  u.Gap("Procedure GetConfigData", "the settings record is edited in the settings dialog");
  u.Gap("Procedure SetConfigData", "the settings record is edited in the settings dialog");
  // Arguments are fetched by position: Int(0) is iIndex and Bool(1) is iState, so a change to this
  // declaration needs the same change in the lambda.
  u.Method("Procedure SetSensor( iIndex : integer; iState : boolean)",
           ImportMethod<R>([](R& o, TNativeCall& c) { o.SetSensor(static_cast<int>(c.Int(0)), c.Bool(1)); }));
  u.Done();
}

// Exists for its initialiser; the && registers the interfaces only after the types unit was
// accepted.
const bool kMambaNetScriptUnitsRegistered =
    RegisterScriptImportUnit(kMambaNetTypesUnit, DeclareMambaNetTypes, &TMambaNetModule::StaticClassInfo()) &&
    RegisterScriptImportUnit(kMambaNetInterfacesUnit, DeclareMambaNetInterfaces, &TMambaNetModule::StaticClassInfo());

}  // namespace

void TMambaNetScriptPlugin::OnCompile(IScript& iScript) {
  // The lambda keeps this plain pointer, so the function may be called only while the script
  // lives.
  IScript* script = &iScript;
  iScript.AddFunction("function MambaNetRemote(iIndex: integer): IMambaNetRemote;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(FindScriptRemote<IMambaNetRemote>(script->GetInstance(), static_cast<int>(c.Int(0))),
                                   "IMambaNetRemote");
  });
}

}  // namespace skarvel
