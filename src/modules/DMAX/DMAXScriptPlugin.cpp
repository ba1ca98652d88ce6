/*
 * Gives user scripts access to the D.MAX remotes. Two import units are registered at static
 * initialisation: one declares the key types and constants, the other the interface methods that
 * use them. At compile time the plugin adds a lookup function, and the object it returns is then
 * driven through those methods. Each method wrapper converts the script's arguments by position
 * and forwards to the remote.
 */
#include "modules/DMAX/DMAXScriptPlugin.h"

#include "Instance/remotes/RemoteScriptLookup.h"
#include "modules/DMAX/DMAXModule.h"
#include "modules/DMAX/DMAXRemote.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

// Raises instead of casting blindly, because the remote's command table has room for just four
// keys: 3 is dkOPT and passes, 4 or -1 raises with the number in the message.
TDMAXKey DMAXScriptKey(TNativeCall& c, size_t iIndex) {
  const int64_t key = c.Int(iIndex);
  if (key < dkFader || key > dkOPT) throw Exception("Invalid D.MAX key: " + std::to_string(key));
  return static_cast<TDMAXKey>(key);
}

// Keeps the low eight bits, as the script's byte type does, and doesn't raise: 257 arrives as 1,
// 256 as 0 and -1 as 255. Range rules for faders are left to the remote.
uint8_t DMAXScriptByte(TNativeCall& c, size_t iIndex) { return static_cast<uint8_t>(c.Int(iIndex) & 0xFF); }

void DeclareDMAXTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  i.AddConstant("DMAX_INPUT_MIN", "LongInt", Value::Int(1));
  i.AddConstant("DMAX_INPUT_MAX", "LongInt", Value::Int(32));
  u.TypeOnce("TDMAXKey", script::ImportEnumDecl<TDMAXKey>());
  u.TypeOnce("TDMAXKeys", "set of TDMAXKey");
}

// Parents have to be declared before their children, so the chain runs IRemote,
// IBaseComPortRemote, IDMAXRemote. The argument indexes in the wrappers count from 0 in the order
// of the declared parameters; changing a declaration means changing its wrapper too.
void DeclareDMAXInterfaces(IScriptImportUnit& u) {
  script::ImportBareInterfaceOnce(u, "IRemote", "IConfigObject", IRemote::IID.ToString(), ImportHas<IRemote>());
  script::ImportBareInterfaceOnce(u, "IBaseComPortRemote", "IRemote", IBaseComPortRemote::IID.ToString(),
                                  ImportHas<IBaseComPortRemote>());
  using D = IDMAXRemote;
  u.Interface("IDMAXRemote", "IBaseComPortRemote", D::IID.ToString(), ImportHas<D>());
  u.Method("Function GetCommand( iKey : TDMAXKey; iChannel : byte; iStatus : boolean) : string",
           ImportMethod<D>([](D& o, TNativeCall& c) {
             c.Result = Value::Str8(o.GetCommand(DMAXScriptKey(c, 0), DMAXScriptByte(c, 1), c.Bool(2)));
           }));
  u.Method("Procedure SetCommand( iKey : TDMAXKey; iChannel : byte; iStatus : boolean; iValue : string)",
           ImportMethod<D>([](D& o, TNativeCall& c) { o.SetCommand(DMAXScriptKey(c, 0), DMAXScriptByte(c, 1), c.Bool(2), c.Text(3)); }));
  u.Method("Function GetVolumeCommand( iChannel : byte) : string",
           ImportMethod<D>([](D& o, TNativeCall& c) { c.Result = Value::Str8(o.GetVolumeCommand(DMAXScriptByte(c, 0))); }));
  u.Method("Procedure SetVolumeCommand( iChannel : byte; iValue : string)",
           ImportMethod<D>([](D& o, TNativeCall& c) { o.SetVolumeCommand(DMAXScriptByte(c, 0), c.Text(1)); }));
  u.Method("Function GetChannelOfFader( iFader : byte) : byte",
           ImportMethod<D>([](D& o, TNativeCall& c) { c.Result = Value::Int(o.GetChannelOfFader(DMAXScriptByte(c, 0))); }));
  u.Method("Function GetFaderOfChannel( iChannel : byte) : byte",
           ImportMethod<D>([](D& o, TNativeCall& c) { c.Result = Value::Int(o.GetFaderOfChannel(DMAXScriptByte(c, 0))); }));
  u.Method("Procedure SetGoStatus( iFader : byte; iStatus : boolean)",
           ImportMethod<D>([](D& o, TNativeCall& c) { o.SetGoStatus(DMAXScriptByte(c, 0), c.Bool(1)); }));
  u.Method("Procedure SetPFL( iFader : byte)", ImportMethod<D>([](D& o, TNativeCall& c) { o.SetPFL(DMAXScriptByte(c, 0)); }));
  u.Done();
}

// The types unit goes first since the interface declarations name TDMAXKey. Through the && the
// second registration is skipped if the first returns false.
const bool kDMAXScriptUnitsRegistered =
    RegisterScriptImportUnit(kDMAXTypesUnit, DeclareDMAXTypes, &TDMAXModule::StaticClassInfo()) &&
    RegisterScriptImportUnit(kDMAXInterfacesUnit, DeclareDMAXInterfaces, &TDMAXModule::StaticClassInfo());

}  // namespace

// The lambda keeps a plain pointer to the script, so the function must not be called after the
// script is gone. The remote is looked up on each call, not at compile time.
void TDMAXScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  iScript.AddFunction("function DMAXRemote(iIndex: integer): IDMAXRemote;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(FindScriptRemote<IDMAXRemote>(script->GetInstance(), static_cast<int>(c.Int(0))), "IDMAXRemote");
  });
}

}  // namespace skarvel
