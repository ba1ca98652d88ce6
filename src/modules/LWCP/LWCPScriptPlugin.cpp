/*
 * Lets user scripts drive the LWCP remotes and react to them. Two import units, registered during
 * static initialisation, describe the remote interfaces; the compile hook adds a lookup function
 * that returns one of them. In the other direction the notification plugin turns two message types
 * into script events and finds the sender by its object ID. Events need the script pointer stored
 * by AfterCompile; without it a message goes no further than the base class.
 */
#include "modules/LWCP/LWCPScriptPlugin.h"

#include "Classes/lists/StringsInterface.h"
#include "modules/LWCP/LWCPModule.h"
#include "modules/LWCP/LWCPRemote.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

void DeclareLWCPInterfaces(IScriptImportUnit& u) {
  // The parent is declared and closed with Done before the interface that names it.
  u.Interface("IBaseLWCPRemote", "ITCPRemote", IBaseLWCPRemote::IID.ToString(), ImportHas<IBaseLWCPRemote>());
  u.Done();
  using V = IVXLWCPRemote;
  u.Interface("IVXLWCPRemote", "IBaseLWCPRemote", V::IID.ToString(), ImportHas<V>());
  // Arguments are read by position from zero, so a changed parameter list needs the same change in
  // its lambda.
  u.Method("Procedure SelectStudio( const iValue : string)",
           ImportMethod<V>([](V& o, TNativeCall& c) { o.SelectStudio(c.Text(0)); }));
  u.Method("Procedure CallNumber( iLine : integer; iNumber : string)",
           ImportMethod<V>([](V& o, TNativeCall& c) { o.CallNumber(static_cast<int>(c.Int(0)), c.Text(1)); }));
  u.Method("Procedure DropCall( iLine : integer)",
           ImportMethod<V>([](V& o, TNativeCall& c) { o.DropCall(static_cast<int>(c.Int(0))); }));
  u.Method("Procedure TakeCall( iLine : integer)",
           ImportMethod<V>([](V& o, TNativeCall& c) { o.TakeCall(static_cast<int>(c.Int(0))); }));
  u.Method("Procedure HoldCall( iLine : integer; iReady : boolean)",
           ImportMethod<V>([](V& o, TNativeCall& c) { o.HoldCall(static_cast<int>(c.Int(0)), c.Bool(1)); }));
  u.Done();
}

// The LWCP unit of types declares nothing of its own.
void DeclareLWCPTypes(IScriptImportUnit&) {}

// These constants exist for the side effect of their initialisers, which run in order of
// definition: interfaces first, then types.
const bool kLWCPInterfacesRegistered =
    RegisterScriptImportUnit(kLWCPInterfacesUnit, DeclareLWCPInterfaces, &TLWCPModule::StaticClassInfo());
const bool kLWCPTypesRegistered = RegisterScriptImportUnit(kLWCPTypesUnit, DeclareLWCPTypes, &TLWCPModule::StaticClassInfo());

const char* const kLWCPCommandEvent = "ONLWCPCOMMAND";
const char* const kVXLineEvent = "ONVXLINEEVENT";

// The configured remote with interface I that sent a message; null when none did.
template <class I>
IInterfacePtr LWCPScriptSender(IInstanceData& iInstance, TObjectID iSender) {
  // A missing remote controller ends as a null sender, so the event still reaches the script.
  try {
    // The object ID belongs to TInstanceObject and not to the interface, hence the second cast.
    for (const auto& item : TBaseRemoteAction::RequireRemoteController(iInstance)->ToArray())
      if (std::dynamic_pointer_cast<I>(item))
        if (auto object = std::dynamic_pointer_cast<TInstanceObject>(item); object && object->GetObjectID() == iSender)
          return item;
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

void TLWCPScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  iScript.AddFunction("function VXLWCPRemote(iIndex: integer): IVXLWCPRemote;", [script](TNativeCall& c) {
    const int index = static_cast<int>(c.Int(0));
    IVXLWCPRemotePtr remote;
    // A failed lookup and a null result end in the same script error; index 3 gives "No such
    // remote (3).".
    try {
      remote = TBaseRemoteAction::FindRemoteOf<IVXLWCPRemote>(script->GetInstance(), index);
    } catch (const std::exception&) {
    }
    if (!remote) throw Exception("No such remote (" + std::to_string(index) + ").");
    c.Result = script->ObjectValue(remote, "IVXLWCPRemote");
  });
}

std::vector<TMessageType> TLWCPNotificationScriptPlugin::GetSubscribedMessages() {
  return {MSG_LWCP_COMMAND, MSG_VX_LINEEVENT};
}

void TLWCPNotificationScriptPlugin::GetCachedMethodNames(IStrings& iMethods) {
  iMethods.Add(kLWCPCommandEvent);
  iMethods.Add(kVXLineEvent);
}

void TLWCPNotificationScriptPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseNotificationScriptPlugin::DoProcessMessage(iMessage);
  if (!fScript) return;
  IInstanceData& instance = fScript->GetInstance();
  std::vector<Value> args;
  if (iMessage.MessageType == MSG_LWCP_COMMAND) {
    // Arguments are built only for a script that has the handler, and a message with fewer values
    // than are read below is dropped.
    if (!fScript->HasProc(kLWCPCommandEvent) || iMessage.DataCount() < 2) return;
    args = {fScript->ObjectValue(LWCPScriptSender<IBaseLWCPRemote>(instance, iMessage.Sender), "IBaseLWCPRemote"),
            Value::Str8(iMessage.DataAt(0).AsString()), Value::Str8(iMessage.DataAt(1).AsString()),
            fScript->ObjectValue(iMessage.ExtData, "IPersistentObject")};
    fScript->CallProc(kLWCPCommandEvent, args);
  } else if (iMessage.MessageType == MSG_VX_LINEEVENT) {
    // Indices 0 to 10 are read, hence 11 values; with the sender in front the handler gets 12
    // arguments.
    if (!fScript->HasProc(kVXLineEvent) || iMessage.DataCount() < 11) return;
    const auto text = [&](size_t i) { return Value::Str8(iMessage.DataAt(i).AsString()); };
    const auto integer = [&](size_t i) { return Value::Int(iMessage.DataAt(i).AsInteger()); };
    args = {fScript->ObjectValue(LWCPScriptSender<IVXLWCPRemote>(instance, iMessage.Sender), "IVXLWCPRemote"),
            integer(0), integer(1), text(2), text(3), text(4), integer(5), integer(6),
            Value::Bool(iMessage.DataAt(7).AsBoolean()), text(8), text(9), text(10)};
    fScript->CallProc(kVXLineEvent, args);
  }
}

}  // namespace skarvel
