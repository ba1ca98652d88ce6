/*
 * Gives user scripts access to the Ember+ remotes. Two import units are registered during static
 * initialisation; the second pairs script method headers with lambdas that read the call's
 * arguments, call the native object and store a result. When a script is compiled, OnCompile adds
 * the global function through which it obtains a consumer remote. From there the script reaches
 * rules and parameter values through the interfaces declared here.
 */
#include "modules/EmberPlus/EmberPlusScriptPlugin.h"

#include "Instance/remotes/RemoteScriptLookup.h"
#include "modules/EmberPlus/EmberPlusModule.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

void DeclareEmberPlusTypes(IScriptImportUnit& u) { u.TypeOnce("TEmberPlusTypesUnitMarker", "integer"); }

void DeclareEmberPlusInterfaces(IScriptImportUnit& u) {
  // Captured by copy in the lambdas below, because they are called after this function has
  // returned.
  const auto value = u.ObjectValue();
  using C = IEmberPlusCommand;
  // The parent interface is named only if it is already known, so the unit can also be declared
  // where the general configuration interfaces are absent.
  u.Interface("IEmberPlusCommand", u.Knows("IConfigObject") ? "IConfigObject" : "", C::IID.ToString(), ImportHas<C>());
  // Header text and lambda have to agree: argument 0 is iParameter, argument 1 is iValue. A
  // function sets c.Result, a procedure leaves it alone.
  u.Method("Function Matches( iParameter, iValue : string) : boolean",
           ImportMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Bool(o.Matches(c.Text(0), c.Text(1))); }));
  u.Method("Procedure ExecuteIfMatches( iParameter, iValue : string)",
           ImportMethod<C>([](C& o, TNativeCall& c) { o.ExecuteIfMatches(c.Text(0), c.Text(1)); }));
  u.Method("Function GetParameter : string",
           ImportMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Str8(o.GetParameter()); }));
  u.Method("Procedure SetParameter( const iValue : string)",
           ImportMethod<C>([](C& o, TNativeCall& c) { o.SetParameter(c.Text(0)); }));
  u.Method("Function GetValueCondition : TDataCondition",
           ImportMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Int(o.GetValueCondition()); }));
  u.Method("Procedure SetValueCondition( iValue : TDataCondition)", ImportMethod<C>([](C& o, TNativeCall& c) {
             const int64_t condition = c.Int(0);
             // A script can pass any integer, so the range is checked before the cast; a value
             // outside dcEquals to dcAny raises an exception and leaves the rule unchanged.
             if (condition < dcEquals || condition > dcAny) throw Exception("Invalid value condition");
             o.SetValueCondition(static_cast<TDataCondition>(condition));
           }));
  u.Method("Function GetValue : string", ImportMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Str8(o.GetValue()); }));
  u.Method("Procedure SetValue( const iValue : string)", ImportMethod<C>([](C& o, TNativeCall& c) { o.SetValue(c.Text(0)); }));
  u.Method("Function GetCommand : string",
           ImportMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Str8(o.GetCommand()); }));
  u.Method("Procedure SetCommand( const iValue : string)",
           ImportMethod<C>([](C& o, TNativeCall& c) { o.SetCommand(c.Text(0)); }));
  u.Done();

  using L = IEmberPlusCommandList;
  u.Interface("IEmberPlusCommandList", u.Knows("IConfigObjectList") ? "IConfigObjectList" : "", L::IID.ToString(),
              ImportHas<L>());
  // The item is handed out under the name IEmberPlusCommand, which is why that interface is
  // declared before the list.
  u.Method("Function GetItem( iIndex : integer) : IEmberPlusCommand", ImportMethod<L>([value](L& o, TNativeCall& c) {
             c.Result = value(o.GetItem(static_cast<int>(c.Int(0))), "IEmberPlusCommand");
           }));
  u.Done();

  using B = IBaseEmberPlusConsumerRemote;
  u.Interface("IBaseEmberPlusConsumerRemote", u.Knows("ITCPRemote") ? "ITCPRemote" : "", B::IID.ToString(),
              ImportHas<B>());
  u.Method("Function GetCommands : IEmberPlusCommandList", ImportMethod<B>([value](B& o, TNativeCall& c) {
             c.Result = value(o.GetCommands(), "IEmberPlusCommandList");
           }));
  u.Method("Function GetParameterValue( const iIDPath : string) : string",
           ImportMethod<B>([](B& o, TNativeCall& c) { c.Result = Value::Str8(o.GetParameterValue(c.Text(0))); }));
  u.Method("Procedure SetParameterValue( const iIDPath : string; const iValue : string)",
           ImportMethod<B>([](B& o, TNativeCall& c) { o.SetParameterValue(c.Text(0), c.Text(1)); }));
  u.Done();

  // The two consumer kinds add no methods here: what scripts can call on them comes from the base
  // interface, which must therefore be declared first.
  u.Interface("IEmberPlusConsumerRemote", "IBaseEmberPlusConsumerRemote", IEmberPlusConsumerRemote::IID.ToString(),
              ImportHas<IEmberPlusConsumerRemote>());
  u.Done();
  u.Interface("ILawoEmberPlusConsumerRemote", "IBaseEmberPlusConsumerRemote",
              ILawoEmberPlusConsumerRemote::IID.ToString(), ImportHas<ILawoEmberPlusConsumerRemote>());
  u.Done();
  u.Interface("IEmberPlusProviderRemote", u.Knows("IRemote") ? "IRemote" : "", IEmberPlusProviderRemote::IID.ToString(),
              ImportHas<IEmberPlusProviderRemote>());
  u.Done();
  u.Interface("IEmberPlusModule", u.Knows("IModule") ? "IModule" : "", IEmberPlusModule::IID.ToString(),
              ImportHas<IEmberPlusModule>());
  u.Done();
  u.Interface("IEmberPlusProviderModule", u.Knows("IModule") ? "IModule" : "", IEmberPlusProviderModule::IID.ToString(),
              ImportHas<IEmberPlusProviderModule>());
  u.Done();
}

// The && fixes the order, types before interfaces, and skips the second registration if the first
// reports failure.
const bool kEmberPlusScriptUnitsRegistered =
    RegisterScriptImportUnit(kEmberPlusTypesUnit, DeclareEmberPlusTypes, &TEmberPlusModule::StaticClassInfo()) &&
    RegisterScriptImportUnit(kEmberPlusInterfacesUnit, DeclareEmberPlusInterfaces, &TEmberPlusModule::StaticClassInfo());

}  // namespace

void TEmberPlusScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  // The callback keeps a raw pointer to the script because it runs when the script calls the
  // function, after OnCompile has returned. The name given to ObjectValue matches the declared
  // result type.
  iScript.AddFunction("function EmberPlusConsumerRemote(iIndex: integer): IBaseEmberPlusConsumerRemote;",
                      [script](TNativeCall& c) {
                        c.Result = script->ObjectValue(
                            FindScriptRemote<IBaseEmberPlusConsumerRemote>(script->GetInstance(), static_cast<int>(c.Int(0))),
                            "IBaseEmberPlusConsumerRemote");
                      });
}

}  // namespace skarvel
