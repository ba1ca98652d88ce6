/*
 * Opens the USB remotes to user scripts in two steps. At program start two import units are
 * registered, which declare constants and interfaces and bind script signatures to small handlers.
 * When a script is compiled, OnCompile adds the functions that find a configured remote by index
 * and return it as one of those interfaces. A handler reads its arguments by position from the
 * call, casts them to the C++ types, calls the remote and puts any answer in the call's Result.
 */
#include "modules/HIDRemotes/HIDRemotesScriptPlugin.h"

#include "Instance/remotes/RemoteScriptLookup.h"
#include "modules/HIDRemotes/HIDRemotesModule.h"
#include "modules/HIDRemotes/IOWarriorRemote.h"
#include "modules/HIDRemotes/K8055Remote.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

// Passed to u.Gap for signatures that are declared with a reason in place of a handler.
const char* const kHIDScriptConfigReason = "the remote's configuration record has no script type";

void DeclareCoreRemoteTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  i.AddConstant("MAX_JOYSTICK_BUTTON", "LongInt", Value::Int(256));
  // Taken from the C++ constant, so scripts see the same 90 that sizes the command table.
  i.AddConstant("IOWARRIOR_MAX_IOPIN_COUNT", "LongInt", Value::Int(IOWARRIOR_MAX_IOPIN_COUNT));
  u.TypeOnce("__dummy", "integer");
}

// Parents come before the interfaces that name them: IRemote, then IHIDRemote, then
// IIOWarriorRemote. Methods belong to the interface opened last, until u.Done closes it, so a new
// method must go between its own pair of calls.
void DeclareCoreRemoteInterfaces(IScriptImportUnit& u) {
  script::ImportBareInterfaceOnce(u, "IRemote", "IConfigObject", IRemote::IID.ToString(), ImportHas<IRemote>());

  using H = IHIDRemote;
  u.Interface("IHIDRemote", "IRemote", H::IID.ToString(), ImportHas<H>());
  u.Method("Function GetVendorID : integer", ImportMethod<H>([](H& o, TNativeCall& c) { c.Result = Value::Int(o.GetVendorID()); }));
  u.Method("Procedure SetVendorID( iValue : integer)", ImportMethod<H>([](H& o, TNativeCall& c) { o.SetVendorID(static_cast<int>(c.Int(0))); }));
  u.Method("Function GetProductID : integer", ImportMethod<H>([](H& o, TNativeCall& c) { c.Result = Value::Int(o.GetProductID()); }));
  u.Method("Procedure SetProductID( iValue : integer)",
           ImportMethod<H>([](H& o, TNativeCall& c) { o.SetProductID(static_cast<int>(c.Int(0))); }));
  u.Method("Function GetSerial : string", ImportMethod<H>([](H& o, TNativeCall& c) { c.Result = Value::Str8(o.GetSerial()); }));
  u.Method("Procedure SetSerial( const iValue : string)", ImportMethod<H>([](H& o, TNativeCall& c) { o.SetSerial(c.Text(0)); }));
  u.Method("Function GetPath : string", ImportMethod<H>([](H& o, TNativeCall& c) { c.Result = Value::Str8(o.GetPath()); }));
  u.Method("Procedure SetPath( const iValue : string)", ImportMethod<H>([](H& o, TNativeCall& c) { o.SetPath(c.Text(0)); }));
  u.Done();

  // the port forms are the pin forms under another name, on the remote's class
  using W = TIOWarriorRemote;
  u.Interface("IIOWarriorRemote", "IHIDRemote", IIOWarriorRemote::IID.ToString(), ImportHas<IIOWarriorRemote>());
  u.Gap("Procedure FilteredMethod_216395D6BE7109DAF2E48F231BE4BE64", kHIDScriptConfigReason);
  u.Gap("Procedure FilteredMethod_EA4DB6747086E2800DCA778A2F0AC60B", kHIDScriptConfigReason);
  // GetPort and SetPort exist on the class and not on IIOWarriorRemote, hence the binding to W. A
  // port number here is a single pin, not a group of eight: port 9 is pin 9, which is bit 1 of the
  // second report byte.
  u.Method("Function GetPort( iPort : integer) : boolean",
           ImportMethod<W>([](W& o, TNativeCall& c) { c.Result = Value::Bool(o.GetPort(static_cast<uint8_t>(c.Int(0)))); }));
  u.Method("Procedure SetPort( iPort : integer; iValue : boolean)",
           ImportMethod<W>([](W& o, TNativeCall& c) { o.SetPort(static_cast<uint8_t>(c.Int(0)), c.Bool(1)); }));
  // An invalid pin raises "Invalid pin number" from the remote, and so does any pin while the
  // remote is switched off.
  u.Method("Function GetPin( iPin : byte) : boolean",
           ImportMethod<IIOWarriorRemote>([](IIOWarriorRemote& o, TNativeCall& c) {
             c.Result = Value::Bool(o.GetPin(static_cast<uint8_t>(c.Int(0))));
           }));
  u.Method("Procedure SetPin( iPin : byte; iValue : boolean)",
           ImportMethod<IIOWarriorRemote>([](IIOWarriorRemote& o, TNativeCall& c) { o.SetPin(static_cast<uint8_t>(c.Int(0)), c.Bool(1)); }));
  u.Done();

  using K = IK8055Remote;
  // Derives from IRemote directly, because TK8055Remote finds its board by jumper address and has
  // no vendor, product, serial or path properties.
  u.Interface("IK8055Remote", "IRemote", K::IID.ToString(), ImportHas<K>());
  u.Gap("Function GetConfigData : TK8055RemoteConfigData", kHIDScriptConfigReason);
  u.Gap("Procedure SetConfigData( const iValue : TK8055RemoteConfigData)", kHIDScriptConfigReason);
  // The output procedures just queue a command and return; the poll thread writes it later, so a
  // script gets no error when the board is absent.
  u.Method("Procedure ClearDigitalChannel( Channel : integer)",
           ImportMethod<K>([](K& o, TNativeCall& c) { o.ClearDigitalChannel(static_cast<int>(c.Int(0))); }));
  u.Method("Procedure ClearAllDigital", ImportMethod<K>([](K& o, TNativeCall&) { o.ClearAllDigital(); }));
  u.Method("Procedure SetDigitalChannel( Channel : integer)",
           ImportMethod<K>([](K& o, TNativeCall& c) { o.SetDigitalChannel(static_cast<int>(c.Int(0))); }));
  // The value is limited to 0..255 when the queue is drained: 300 is output as 255.
  u.Method("Procedure OutputAnalogChannel( Channel, Value : integer)",
           ImportMethod<K>([](K& o, TNativeCall& c) { o.OutputAnalogChannel(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))); }));
  u.Method("Function ReadDigitalChannel( Channel : integer) : boolean",
           ImportMethod<K>([](K& o, TNativeCall& c) { c.Result = Value::Bool(o.ReadDigitalChannel(static_cast<int>(c.Int(0)))); }));
  // Input 1 is bit 0, so inputs 1 and 3 on give 5.
  u.Method("Function ReadAllDigital : integer", ImportMethod<K>([](K& o, TNativeCall& c) { c.Result = Value::Int(o.ReadAllDigital()); }));
  u.Done();
}

// The constant exists for its initialiser, which does the registering. The && keeps the order and
// skips the interfaces if registering the types returns false.
const bool kHIDScriptUnitsRegistered = RegisterScriptImportUnit(kCoreRemoteTypesUnit, DeclareCoreRemoteTypes, &THIDRemotesModule::StaticClassInfo()) &&
                                       RegisterScriptImportUnit(kCoreRemoteInterfacesUnit, DeclareCoreRemoteInterfaces, &THIDRemotesModule::StaticClassInfo());

}  // namespace

// The handlers hold a bare pointer to the script and must not outlive it. The remote is looked up
// at each call, not at compile time, so a script sees the remotes as they are when it asks.
void THIDRemotesScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  iScript.AddFunction("function K8055Remote(iIndex: integer): IK8055Remote;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(FindScriptRemote<IK8055Remote>(script->GetInstance(), static_cast<int>(c.Int(0))), "IK8055Remote");
  });
  iScript.AddFunction("function IOWarriorRemote(iIndex: integer): IIOWarriorRemote;", [script](TNativeCall& c) {
    c.Result =
        script->ObjectValue(FindScriptRemote<IIOWarriorRemote>(script->GetInstance(), static_cast<int>(c.Int(0))), "IIOWarriorRemote");
  });
}

}  // namespace skarvel
