/*
 * Declares to user scripts the types and the IAirliteRemote interface of the desk remotes, and the
 * function that hands a script such a remote. Two import units are registered while the program's
 * static objects are initialised, the types ahead of the interface whose signatures use them.
 * TAirliteScriptPlugin adds the function AirliteRemote when a script compiles, and what it returns
 * carries the declared interface's name. A method call from the script then has its enumeration
 * arguments checked, goes to the C++ remote and brings the result back as a script value.
 */
#include "modules/DRDesks/AirliteScriptPlugin.h"

#include <memory>

#include "Instance/remotes/RemoteScriptLookup.h"
#include "modules/DRDesks/AirliteModule.h"
#include "modules/DRDesks/AirliteRemote.h"
#include "modules/Scripting/api/ScriptImportMethods.h"
#include "platform/script/ScriptSets.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

// An enumeration argument; a value the type does not have is refused.
template <class E>
E AirliteScriptEnum(TNativeCall& c, size_t iIndex, const char* iWhat) {
  // The check is made on the full 64-bit number, before the cast, so a large value cannot be cut
  // down to a valid one. Count() as the limit relies on ordinals that run from 0 without gaps:
  // TAirliteAction takes 0 to 2, and 3 raises the exception.
  const int64_t value = c.Int(iIndex);
  if (value < 0 || value >= TEnum<E>::Count())
    throw Exception(std::string("Invalid ") + iWhat + ": " + std::to_string(value));
  return static_cast<E>(value);
}

// Builds a new script record on each call, so a script that changes it does not change the
// remote's model.
Value AirliteModelValue(const TAirliteModelConfig& iModel) {
  TOrdinalSet switches;
  // The bit number is the ordinal of TAirliteSwitch. The WEBSTATION mask gives ordinals 0..5,
  // 8..13 and 16..18, so its set has 15 members.
  for (int s = 0; s < AIRLITE_SWITCH_COUNT; ++s)
    if (iModel.Switches & (1u << s)) switches.Include(s);
  auto record = std::make_shared<script::AggObj>();
  // The values go in by position, without names: their order must stay that of the fields in the
  // TAirliteModelConfig record text in DeclareAirliteTypes.
  record->v = {Value::Int(iModel.ModuleCount), Value::Int(iModel.USBModuleCount), Value::Int(iModel.USBModuleOffset),
               Value::Int(iModel.ButtonRows), script::OrdinalSetValue(switches)};
  Value v;
  v.k = script::VKind::Agg;
  v.p = std::move(record);
  return v;
}

void DeclareAirliteTypes(IScriptImportUnit& u) {
  u.TypeOnce("TAirliteColor", script::ImportEnumDecl<TAirliteColor>());
  u.TypeOnce("TAirliteBlinkSpeed", script::ImportEnumDecl<TAirliteBlinkSpeed>());
  u.TypeOnce("TAirliteSwitch", script::ImportEnumDecl<TAirliteSwitch>());
  // A set or record comes after the types it is made of, here TAirliteSwitch.
  u.TypeOnce("TAirliteSwitches", "set of TAirliteSwitch");
  u.TypeOnce("TAirliteModuleType", script::ImportEnumDecl<TAirliteModuleType>());
  u.TypeOnce("TAirliteCueType", script::ImportEnumDecl<TAirliteCueType>());
  u.TypeOnce("TAirliteAction", script::ImportEnumDecl<TAirliteAction>());
  // Written out by hand because the script names start with apo and the C++ ones with alpo. The
  // order is the same in both, so the ordinals agree; a new option has to be added in both places.
  u.TypeOnce("TAirlitePlayerOption", "( apoPFL, apoUsePause, apoTrackState, apoDisableDuringVT, apoDisableLine )");
  u.TypeOnce("TAirlitePlayerOptions", "set of TAirlitePlayerOption");
  // The C++ type is only an alias of the AIRENCE's enumeration, so the script type is spelled out
  // under the AIRLITE name.
  u.TypeOnce("TAirliteCartwallButtons", "( acbAButtons, acbBButtons, acbAandBButtonsVertical, acbAandBButtonsHorizontal )");
  u.TypeOnce("TAirliteModuleCommand", script::ImportEnumDecl<TAirliteModuleCommand>());
  u.TypeOnce("TAirliteModelConfig",
             "record ModuleCount : integer; USBModuleCount : integer; USBModuleOffset : integer; ButtonRows : integer; "
             "Switches : TAirliteSwitches; end");
  // Plain numbers: scripts do not get the sets of the same names.
  auto& i = u.Imports();
  i.AddConstant("DefaultAirlitePlayerOptions", "LongInt", Value::Int(1));
  i.AddConstant("TAirlitePlayerStates", "LongInt", Value::Int(15));
  i.AddConstant("AirliteSwitches", "LongInt", Value::Int(31));
  i.AddConstant("WebstationSwitches", "LongInt", Value::Int(31));
}

void DeclareAirliteInterfaces(IScriptImportUnit& u) {
  // The parent has to be known before IAirliteRemote can name it as its base.
  script::ImportBareInterfaceOnce(u, "IRemote", "IConfigObject", IRemote::IID.ToString(), ImportHas<IRemote>());
  using R = IAirliteRemote;
  u.Interface("IAirliteRemote", "IRemote", R::IID.ToString(), ImportHas<R>());
  u.Method("Function GetModelConfig : TAirliteModelConfig",
           ImportMethod<R>([](R& o, TNativeCall& c) { c.Result = AirliteModelValue(o.GetModelConfig()); }));
  // The two settings methods are named with a reason in place of an implementation, so scripts
  // cannot change the settings through this interface.
  u.Gap("Procedure GetConfigData", "the settings record is edited in the settings dialog");
  u.Gap("Procedure SetConfigData", "the settings record is edited in the settings dialog");
  u.Method("Procedure SetLED( iNumber : integer; iColor : TAirliteColor)", ImportMethod<R>([](R& o, TNativeCall& c) {
             // Only the colour is checked here; the LED number goes on as it is, and SetLED raises
             // ERangeError for one outside 1..256. A bad colour raises before SetLED is entered.
             o.SetLED(static_cast<int>(c.Int(0)), AirliteScriptEnum<TAirliteColor>(c, 1, "colour"));
           }));
  u.Method("Procedure SetLEDBlink( iNumber : integer; iOnColor, iOffColor : TAirliteColor; iSpeed : TAirliteBlinkSpeed)",
           ImportMethod<R>([](R& o, TNativeCall& c) {
             o.SetLEDBlink(static_cast<int>(c.Int(0)), AirliteScriptEnum<TAirliteColor>(c, 1, "colour"),
                           AirliteScriptEnum<TAirliteColor>(c, 2, "colour"),
                           AirliteScriptEnum<TAirliteBlinkSpeed>(c, 3, "blink speed"));
           }));
  // These two helpers are captured by value below, since the imported methods are called long
  // after this function has returned. The module is argument 0 wherever there is one, which moves
  // the action to index 1.
  const auto action = [](TNativeCall& c, size_t iIndex) { return AirliteScriptEnum<TAirliteAction>(c, iIndex, "action"); };
  const auto module = [](TNativeCall& c) { return AirliteScriptEnum<TAirliteModuleType>(c, 0, "module"); };
  u.Method("Function RemoteOn( iModule : TAirliteModuleType; iAction : TAirliteAction) : integer",
           ImportMethod<R>([=](R& o, TNativeCall& c) { c.Result = Value::Int(o.RemoteOn(module(c), action(c, 1))); }));
  u.Method("Function RemoteCue( iCueType : TAirliteCueType; iAction : TAirliteAction) : integer",
           ImportMethod<R>([=](R& o, TNativeCall& c) {
             // The cue type has its own range, 0 to 11 with actAll last, where a module ends at 8
             // with almModuleAll. The script passes these ordinals; 255 is the desk's number for
             // all, and is refused here.
             c.Result = Value::Int(o.RemoteCue(AirliteScriptEnum<TAirliteCueType>(c, 0, "cue type"), action(c, 1)));
           }));
  u.Method("Function RemoteCueReset : integer",
           ImportMethod<R>([](R& o, TNativeCall& c) { c.Result = Value::Int(o.RemoteCueReset()); }));
  u.Method("Function RemoteAutoCueAnnouncer( iAction : TAirliteAction) : integer",
           ImportMethod<R>([=](R& o, TNativeCall& c) { c.Result = Value::Int(o.RemoteAutoCueAnnouncer(action(c, 0))); }));
  u.Method("Function RemoteAutoCueCRM( iAction : TAirliteAction) : integer",
           ImportMethod<R>([=](R& o, TNativeCall& c) { c.Result = Value::Int(o.RemoteAutoCueCRM(action(c, 0))); }));
  u.Method("Function RemoteNonStop( iAction : TAirliteAction) : integer",
           ImportMethod<R>([=](R& o, TNativeCall& c) { c.Result = Value::Int(o.RemoteNonStop(action(c, 0))); }));
  u.Method("Function RemoteComm( iModule : TAirliteModuleType; iAction : TAirliteAction) : integer",
           ImportMethod<R>([=](R& o, TNativeCall& c) { c.Result = Value::Int(o.RemoteComm(module(c), action(c, 1))); }));
  u.Method("Function RemoteCough( iModule : TAirliteModuleType; iAction : TAirliteAction) : integer",
           ImportMethod<R>([=](R& o, TNativeCall& c) { c.Result = Value::Int(o.RemoteCough(module(c), action(c, 1))); }));
  u.Method("Function RemoteVT( iModule : TAirliteModuleType; iAction : TAirliteAction) : integer",
           ImportMethod<R>([=](R& o, TNativeCall& c) { c.Result = Value::Int(o.RemoteVT(module(c), action(c, 1))); }));
  u.Done();
}

// The && keeps the order: the interface unit is registered only after the types unit, and only if
// that registration returned true.
const bool kAirliteScriptUnitsRegistered =
    RegisterScriptImportUnit(kAirliteTypesUnit, DeclareAirliteTypes, &TAirliteModule::StaticClassInfo()) &&
    RegisterScriptImportUnit(kAirliteInterfacesUnit, DeclareAirliteInterfaces, &TAirliteModule::StaticClassInfo());

}  // namespace

void TAirliteScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  // The remote is looked up at each call and not at compile time. As the lookup goes by the
  // interface, which both models implement, WEBSTATION remotes are found under this name too.
  iScript.AddFunction("function AirliteRemote(iIndex: integer): IAirliteRemote;", [script](TNativeCall& c) {
    // The name given here must match the one declared in DeclareAirliteInterfaces.
    c.Result = script->ObjectValue(FindScriptRemote<IAirliteRemote>(script->GetInstance(), static_cast<int>(c.Int(0))),
                                   "IAirliteRemote");
  });
}

}  // namespace skarvel
