/*
 * Makes the remotes usable from scripts along three paths. Constants initialised at program start
 * register two import units with the types and interfaces. OnCompile adds two functions that look
 * up a remote by index and wrap it as a script object. The notification plug-in takes the messages
 * a BLADE remote sends and calls the script procedure of the matching name, which works only once
 * AfterCompile has stored the script.
 */
#include "modules/WheatNet/WheatstoneScriptPlugin.h"

#include "Classes/lists/StringsInterface.h"
#include "Instance/remotes/RemoteScriptLookup.h"
#include "modules/Scripting/api/ScriptImportMethods.h"
#include "modules/WheatNet/WheatstoneInterfaces.h"
#include "modules/WheatNet/WheatstoneModule.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

// The limits come from the C++ constants, but the enum is spelled out as text, so its names and
// order must be kept in step with TWheatstoneInputCommand by hand.
void DeclareWheatstoneTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  i.AddConstant("WHEATSTONE_MIXER_MAX_INPUT", "LongInt", Value::Int(WHEATSTONE_MIXER_MAX_INPUT));
  i.AddConstant("WHEATSTONE_BLADE_MAX_SLIO", "LongInt", Value::Int(WHEATSTONE_BLADE_MAX_SLIO));
  u.TypeOnce("TWheatstoneInputCommand", "( icChannelOn, icChannelOff, icCueOn, icCueOff )");
  // Names the enum type, so it has to come after it.
  u.TypeOnce("TWheatstoneInputCommands", "set of TWheatstoneInputCommand");
}

void DeclareWheatstoneInterfaces(IScriptImportUnit& u) {
  // Declared without methods of its own: a script can hold a mixer remote and use what ITCPRemote
  // offers. The settings record is not exposed for either remote.
  u.Interface("IWheatNetMixerRemote", "ITCPRemote", IWheatNetMixerRemote::IID.ToString(), ImportHas<IWheatNetMixerRemote>());
  u.Done();
  using B = IWheatNetBladeRemote;
  u.Interface("IWheatNetBladeRemote", "ITCPRemote", B::IID.ToString(), ImportHas<B>());
  // Arguments are read by position from zero, so each lambda must match the declaration text
  // beside it. The index is passed on unchecked; of these methods GetSLIOState is the one that
  // raises ERangeError for a port outside 1 to 192.
  u.Method("Procedure SubscribeSLIO( iIndex : integer)",
           ImportMethod<B>([](B& o, TNativeCall& c) { o.SubscribeSLIO(static_cast<int>(c.Int(0))); }));
  u.Method("Procedure QuerySLIO( iIndex : integer)",
           ImportMethod<B>([](B& o, TNativeCall& c) { o.QuerySLIO(static_cast<int>(c.Int(0))); }));
  u.Method("Function GetSLIOState( iIndex : integer) : boolean",
           ImportMethod<B>([](B& o, TNativeCall& c) { c.Result = Value::Bool(o.GetSLIOState(static_cast<int>(c.Int(0)))); }));
  u.Method("Procedure SetSLIO( iIndex : integer; iState : boolean)",
           ImportMethod<B>([](B& o, TNativeCall& c) { o.SetSLIO(static_cast<int>(c.Int(0)), c.Bool(1)); }));
  u.Done();
}

// Registration happens as a side effect of initialising these constants. Within one source file
// they initialise from top to bottom, so the types are registered before the interfaces that
// follow.
const bool kWheatstoneTypesRegistered =
    RegisterScriptImportUnit(kWheatstoneTypesUnit, DeclareWheatstoneTypes, &TWheatstoneModule::StaticClassInfo());
const bool kWheatstoneInterfacesRegistered =
    RegisterScriptImportUnit(kWheatstoneInterfacesUnit, DeclareWheatstoneInterfaces, &TWheatstoneModule::StaticClassInfo());

// GetCachedMethodNames announces these names and DoProcessMessage looks them up, so both must use
// the same constants.
const char* const kBladeSLIOEvent = "ONWHEATNETBLADESLIOEVENT";
const char* const kBladeSLIOState = "ONWHEATNETBLADESLIOSTATE";

// The configured BLADE remote that sent a message; null when none did.
IInterfacePtr BladeScriptSender(IInstanceData& iInstance, TObjectID iSender) {
  try {
    // The message carries only an object ID, so the remotes are searched for a BLADE with that ID.
    // A failure to get the controller ends in null as well.
    for (const auto& item : TBaseRemoteAction::RequireRemoteController(iInstance)->ToArray())
      if (std::dynamic_pointer_cast<IWheatNetBladeRemote>(item))
        if (auto object = std::dynamic_pointer_cast<TInstanceObject>(item); object && object->GetObjectID() == iSender)
          return item;
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

void TWheatstoneScriptPlugin::OnCompile(IScript& iScript) {
  // The functions keep this pointer, so the script must outlive them.
  IScript* script = &iScript;
  iScript.AddFunction("function WheatNetMixerRemote(iIndex: integer): IWheatNetMixerRemote;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(FindScriptRemote<IWheatNetMixerRemote>(script->GetInstance(), static_cast<int>(c.Int(0))),
                                   "IWheatNetMixerRemote");
  });
  iScript.AddFunction("function WheatNetBladeRemote(iIndex: integer): IWheatNetBladeRemote;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(FindScriptRemote<IWheatNetBladeRemote>(script->GetInstance(), static_cast<int>(c.Int(0))),
                                   "IWheatNetBladeRemote");
  });
}

// Keep in step with DoProcessMessage, which ignores a message type it has no procedure name for.
std::vector<TMessageType> TWheatstoneNotificationScriptPlugin::GetSubscribedMessages() {
  return {MSG_WHEATNETBLADE_SLIOEVENT, MSG_WHEATNETBLADE_SLIOSTATE};
}

void TWheatstoneNotificationScriptPlugin::GetCachedMethodNames(IStrings& iMethods) {
  iMethods.Add(kBladeSLIOEvent);
  iMethods.Add(kBladeSLIOState);
}

void TWheatstoneNotificationScriptPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseNotificationScriptPlugin::DoProcessMessage(iMessage);
  // Messages are ignored until a script is compiled, and so are those lacking either the port
  // number or the level.
  if (!fScript || iMessage.DataCount() < 2) return;
  const char* event = iMessage.MessageType == MSG_WHEATNETBLADE_SLIOEVENT   ? kBladeSLIOEvent
                      : iMessage.MessageType == MSG_WHEATNETBLADE_SLIOSTATE ? kBladeSLIOState
                                                                             : nullptr;
  // Checked before the sender is searched for, so scripts without the procedure cost no search.
  if (!event || !fScript->HasProc(event)) return;
  // The order is the script procedure's parameter order: remote, port, level. When SLIO 7 goes on,
  // the procedure gets the sender, 7 and true.
  std::vector<Value> args{
      fScript->ObjectValue(BladeScriptSender(fScript->GetInstance(), iMessage.Sender), "IWheatNetBladeRemote"),
      Value::Int(iMessage.DataAt(0).AsInteger()), Value::Bool(iMessage.DataAt(1).AsBoolean())};
  fScript->CallProc(event, args);
}

}  // namespace skarvel
