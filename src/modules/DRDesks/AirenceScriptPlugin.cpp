/*
 * Makes the AIRENCE desk remote usable from user scripts. One import unit declares the switch
 * numbers and the colour and blink types, a second the interface with its LED methods, and both
 * are registered at static initialisation. When a script is compiled, the plugin adds a function
 * that finds a remote by index; LED calls on the result pass through wrappers that check the enum
 * arguments first.
 */
#include "modules/DRDesks/AirenceScriptPlugin.h"

#include "Instance/remotes/RemoteScriptLookup.h"
#include "modules/DRDesks/AirenceModule.h"
#include "modules/DRDesks/AirenceRemote.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

// Accepts 0 up to Count() - 1, which fits only enums numbered from 0 without gaps. iWhat names the
// argument in the error: a colour of -1 raises "Invalid colour: -1".
template <class E>
E AirenceScriptEnum(TNativeCall& c, size_t iIndex, const char* iWhat) {
  const int64_t value = c.Int(iIndex);
  if (value < 0 || value >= TEnum<E>::Count())
    throw Exception(std::string("Invalid ") + iWhat + ": " + std::to_string(value));
  return static_cast<E>(value);
}

void DeclareAirenceTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  i.AddConstant("AIRENCE_LED_ALL", "LongWord", Value::Int(AIRENCE_LED_ALL));
  // The number in the name is the value itself: AIRENCE_SW_LED_7 is 7.
  for (int n = 1; n <= 24; ++n) i.AddConstant("AIRENCE_SW_LED_" + std::to_string(n), "LongInt", Value::Int(n));
  i.AddConstant("AIRENCE_SW_ENCODER", "LongInt", Value::Int(AIRENCE_SW_ENCODER));
  i.AddConstant("AIRENCE_SW_NONSTOP", "LongInt", Value::Int(AIRENCE_SW_NONSTOP));
  for (int usb = 1; usb <= AIRENCE_USB_CHANNELS; ++usb) {
    // The same layout of three signals per channel that the remote divides by. For usb = 3, first
    // lies 6 above USB1_FADERSTART, with ON at 7 and CUE at 8 above it; changing one side alone
    // would give scripts the wrong numbers.
    const int first = AIRENCE_SW_USB1_FADERSTART + 3 * (usb - 1);
    const std::string prefix = "AIRENCE_SW_USB" + std::to_string(usb) + "_";
    i.AddConstant(prefix + "FADERSTART", "LongInt", Value::Int(first));
    i.AddConstant(prefix + "ON", "LongInt", Value::Int(first + 1));
    i.AddConstant(prefix + "CUE", "LongInt", Value::Int(first + 2));
  }
  i.AddConstant("AIRENCE_SW_ENCODER_TURN", "LongInt", Value::Int(AIRENCE_SW_ENCODER_TURN));
  i.AddConstant("AIRENCE_SW_MIN", "LongInt", Value::Int(AIRENCE_SW_MIN));
  i.AddConstant("AIRENCE_SW_MAX", "LongInt", Value::Int(AIRENCE_SW_MAX));
  i.AddConstant("DefaultAirencePlayerOptions", "LongInt", Value::Int(1));
  i.AddConstant("TAirencePlayerStates", "LongInt", Value::Int(15));
  u.TypeOnce("TAirenceColor", script::ImportEnumDecl<TAirenceColor>());
  u.TypeOnce("TAirenceBlinkSpeed", script::ImportEnumDecl<TAirenceBlinkSpeed>());
  u.TypeOnce("TAirencePlayerOption", script::ImportEnumDecl<TAirencePlayerOption>());
  // A set type names its element type, so it has to follow the enum's declaration.
  u.TypeOnce("TAirencePlayerOptions", "set of TAirencePlayerOption");
  u.TypeOnce("TAirenceCartwallButtons", script::ImportEnumDecl<TAirenceCartwallButtons>());
}

void DeclareAirenceInterfaces(IScriptImportUnit& u) {
  // The parent must be known before IAirenceRemote is declared. Other import units declare IRemote
  // as well, hence the Once form.
  script::ImportBareInterfaceOnce(u, "IRemote", "IConfigObject", IRemote::IID.ToString(), ImportHas<IRemote>());
  using R = IAirenceRemote;
  u.Interface("IAirenceRemote", "IRemote", R::IID.ToString(), ImportHas<R>());
  u.Method("Procedure SetLED( iNumber : integer; iColor : TAirenceColor)", ImportMethod<R>([](R& o, TNativeCall& c) {
             o.SetLED(static_cast<int>(c.Int(0)), AirenceScriptEnum<TAirenceColor>(c, 1, "colour"));
           }));
  // The two colours share one type in the declaration but are separate arguments: the on colour is
  // 1, the off colour 2 and the speed 3. An invalid value in any of these raises before the desk
  // is reached.
  u.Method(
      "Procedure SetLEDBlink( iNumber : integer; iOnColor, iOffColor : TAirenceColor; iSpeed : TAirenceBlinkSpeed)",
      ImportMethod<R>([](R& o, TNativeCall& c) {
        o.SetLEDBlink(static_cast<int>(c.Int(0)), AirenceScriptEnum<TAirenceColor>(c, 1, "colour"),
                      AirenceScriptEnum<TAirenceColor>(c, 2, "colour"),
                      AirenceScriptEnum<TAirenceBlinkSpeed>(c, 3, "blink speed"));
      }));
  u.Done();
}

// Types are registered before the interfaces, whose method declarations use TAirenceColor and
// TAirenceBlinkSpeed. If the first registration returns false, the second isn't tried.
const bool kAirenceScriptUnitsRegistered =
    RegisterScriptImportUnit(kAirenceTypesUnit, DeclareAirenceTypes, &TAirenceModule::StaticClassInfo()) &&
    RegisterScriptImportUnit(kAirenceInterfacesUnit, DeclareAirenceInterfaces, &TAirenceModule::StaticClassInfo());

}  // namespace

// The script is captured by pointer and must outlive the added function. Its instance is asked for
// the remote on each call, so the index is resolved when the script runs.
void TAirenceScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  iScript.AddFunction("function AirenceRemote(iIndex: integer): IAirenceRemote;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(FindScriptRemote<IAirenceRemote>(script->GetInstance(), static_cast<int>(c.Int(0))),
                                   "IAirenceRemote");
  });
}

}  // namespace skarvel
