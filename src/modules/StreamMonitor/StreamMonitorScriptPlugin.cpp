/*
 * Makes the stream monitor usable from user scripts. Two import units are registered at program
 * start: one declares the enums and constants, the other the three interfaces, whose methods
 * forward to the C++ objects. When a script is compiled, OnCompile adds the function
 * StreamMonitor, the entry point from which a script reaches the module, then its streams and
 * action lists.
 */
#include "modules/StreamMonitor/StreamMonitorScriptPlugin.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Playlist/Actions.h"
#include "modules/Scripting/api/ScriptImportMethods.h"
#include "modules/StreamMonitor/StreamMonitor.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

// Enum values cross into scripts as plain integers, so the names must stand in the same order as
// in the C++ enums. GetState returning 2, for example, reads as mssAvailable on both sides.
void DeclareStreamMonitorTypes(IScriptImportUnit& u) {
  u.TypeOnce("TMonitoredStreamState", "( mssDisabled, mssOffline, mssAvailable, mssOnAir )");
  u.TypeOnce("TStreamMonitorActionList", "( smalOnAir, smalOffAir )");
  u.Imports().AddConstant("ccStreamMonitor", "String", Value::Str8("StreamMonitor"));
  u.Imports().AddConstant("cdMSState", "LongInt", Value::Int(STREAMCHANGE_STATE));
}

// Interfaces are declared from the inside out: the list's GetItem names IMonitoredStream, and the
// module's GetStreams names IMonitoredStreamList, so each has to be known before it is used in a
// signature.
void DeclareStreamMonitorInterfaces(IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  using S = IMonitoredStream;
  // The parent is named only if the script already knows it; otherwise the interface is declared
  // without one and the methods listed here still work.
  u.Interface("IMonitoredStream", u.Knows("IConfigObject") ? "IConfigObject" : "", S::IID.ToString(), ImportHas<S>());
  u.Method("Function GetURL : string", ImportMethod<S>([](S& o, TNativeCall& c) { c.Result = Value::Str8(o.GetURL()); }));
  u.Method("Procedure SetURL( const iValue : string)", ImportMethod<S>([](S& o, TNativeCall& c) { o.SetURL(c.Text(0)); }));
  u.Method("Function GetDescription : string",
           ImportMethod<S>([](S& o, TNativeCall& c) { c.Result = Value::Str8(o.GetDescription()); }));
  u.Method("Procedure SetDescription( const iValue : string)",
           ImportMethod<S>([](S& o, TNativeCall& c) { o.SetDescription(c.Text(0)); }));
  u.Method("Function GetPriority : integer",
           ImportMethod<S>([](S& o, TNativeCall& c) { c.Result = Value::Int(o.GetPriority()); }));
  u.Method("Procedure SetPriority( iValue : integer)",
           ImportMethod<S>([](S& o, TNativeCall& c) { o.SetPriority(static_cast<int>(c.Int(0))); }));
  u.Method("Function GetCheckInterval : integer",
           ImportMethod<S>([](S& o, TNativeCall& c) { c.Result = Value::Int(o.GetCheckInterval()); }));
  u.Method("Procedure SetCheckInterval( iValue : integer)",
           ImportMethod<S>([](S& o, TNativeCall& c) { o.SetCheckInterval(static_cast<int>(c.Int(0))); }));
  u.Method("Function GetState : TMonitoredStreamState",
           ImportMethod<S>([](S& o, TNativeCall& c) { c.Result = Value::Int(o.GetState()); }));
  u.Method("Procedure Start", ImportMethod<S>([](S& o, TNativeCall&) { o.Start(); }));
  u.Method("Procedure Stop", ImportMethod<S>([](S& o, TNativeCall&) { o.Stop(); }));
  u.Done();

  using L = IMonitoredStreamList;
  u.Interface("IMonitoredStreamList", u.Knows("IConfigObjectList") ? "IConfigObjectList" : "", L::IID.ToString(),
              ImportHas<L>());
  // The converter is captured by value because the method runs long after this declaring function
  // has returned.
  u.Method("Function GetItem( iIndex : integer) : IMonitoredStream", ImportMethod<L>([value](L& o, TNativeCall& c) {
             c.Result = value(o.GetItem(static_cast<int>(c.Int(0))), "IMonitoredStream");
           }));
  u.Done();

  using M = IStreamMonitorModule;
  u.Interface("IStreamMonitorModule", u.Knows("IModule") ? "IModule" : "", M::IID.ToString(), ImportHas<M>());
  u.Method("Function GetStreams : IMonitoredStreamList",
           ImportMethod<M>([value](M& o, TNativeCall& c) { c.Result = value(o.GetStreams(), "IMonitoredStreamList"); }));
  u.Method("Function GetActionList( iType : TStreamMonitorActionList) : IActionList",
           ImportMethod<M>([value](M& o, TNativeCall& c) {
             const int64_t type = c.Int(0);
             // The script's integer is checked before the cast: 0 and 1 pass, while 2 or -1 raises
             // instead of becoming an enum value that names no list.
             if (type != smalOnAir && type != smalOffAir) throw Exception("Invalid action list type");
             c.Result = value(o.GetActionList(static_cast<TStreamMonitorActionList>(type)), "IActionList");
           }));
  u.Done();
}

// Initialising this constant does the registering. The && keeps the order, types before
// interfaces, and skips the second unit if the first is not accepted.
const bool kStreamMonitorScriptUnitsRegistered =
    RegisterScriptImportUnit(kStreamMonitorTypesUnit, DeclareStreamMonitorTypes,
                             &TStreamMonitorModule::StaticClassInfo()) &&
    RegisterScriptImportUnit(kStreamMonitorInterfacesUnit, DeclareStreamMonitorInterfaces,
                             &TStreamMonitorModule::StaticClassInfo());

}  // namespace

// The lambda runs when the script calls StreamMonitor, not while it compiles, so a script that
// never calls it compiles even without the module. It holds the bare script pointer, so the script
// must outlive the function, and it looks the module up anew on each call.
void TStreamMonitorScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  iScript.AddFunction("function StreamMonitor: IStreamMonitorModule;", [script](TNativeCall& c) {
    auto modules = script->GetInstance().GetModules();
    if (!modules) throw Exception("Module not found");
    // Raises "Module not found" where the instance runs without it.
    c.Result = script->ObjectValue(modules->Find(IStreamMonitorModule::IID, true), "IStreamMonitorModule");
  });
}

}  // namespace skarvel
