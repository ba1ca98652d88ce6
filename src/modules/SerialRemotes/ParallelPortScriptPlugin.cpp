/*
 * Gives scripts raw port registers in two steps: a unit registered at program start declares the
 * IIOPort interface with its methods, and OnCompile adds to the script being compiled the IOPort
 * function that returns an object of that interface.
 */
#include "modules/SerialRemotes/ParallelPortScriptPlugin.h"

#include "modules/Scripting/api/ScriptImportMethods.h"
#include "modules/SerialRemotes/ParallelPort.h"
#include "modules/SerialRemotes/SerialRemotesModule.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

void DeclareParallelPortInterfaces(IScriptImportUnit& u) {
  u.Interface("IIOPort", "", IIOPort::IID.ToString(), ImportHas<IIOPort>());
  u.Method("Function Read : byte", ImportMethod<IIOPort>([](IIOPort& o, TNativeCall& c) { c.Result = Value::Int(o.Read()); }));
  const struct {
    const char* Decl;
    void (IIOPort::*Write)(uint8_t);
  } writes[] = {{"Procedure Write( iValue : byte)", &IIOPort::Write},
                {"Procedure WriteAND( iValue : byte)", &IIOPort::WriteAND},
                {"Procedure WriteOR( iValue : byte)", &IIOPort::WriteOR},
                {"Procedure WriteXOR( iValue : byte)", &IIOPort::WriteXOR}};
  // The member pointer is copied into each closure because the table ends with this function while
  // the closures live on. The argument is cut to its low byte: 300 writes 44.
  for (const auto& w : writes)
    u.Method(w.Decl, ImportMethod<IIOPort>([write = w.Write](IIOPort& o, TNativeCall& c) { (o.*write)(static_cast<uint8_t>(c.Int(0))); }));
  u.Done();
}

const bool kParallelPortScriptUnitRegistered = RegisterScriptImportUnit("TPSImport_ParallelPortInterfaces", DeclareParallelPortInterfaces, &TSerialRemotesModule::StaticClassInfo());

}  // namespace

void TParallelPortScriptPlugin::OnCompile(IScript& iScript) {
  // The closure holds the plain pointer, so it must not be called after the script is gone.
  IScript* script = &iScript;
  // the port's device (ppdev) is opened here: a port that cannot be opened raises into the script
  iScript.AddFunction("function IOPort(iPort: word): IIOPort;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(IOPort(script->GetInstance(), static_cast<uint16_t>(c.Int(0))), "IIOPort");
  });
}

}  // namespace skarvel
