/*
 * Opens the SAS remotes to user scripts in both directions. Two import units pair Pascal
 * declarations with small adapters, which take the script's arguments by position, convert them
 * and call the C++ interface. When a script is compiled, it also gets a function that looks up a
 * remote by index. In the other direction, the notification plugin subscribes to the SAS messages
 * and calls the script procedure that belongs to each, with the sending remote as the first
 * argument.
 */
#include "modules/SAS/SASScriptPlugin.h"

#include "Classes/lists/StringsInterface.h"
#include "Classes/text/Tools.h"
#include "Instance/remotes/RemoteScriptLookup.h"
#include "modules/SAS/SASActions.h"
#include "modules/SAS/SASModule.h"
#include "modules/SAS/SASTransports.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

using script::ImportBytes;
using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

// Given with both Gap entries for the configuration record, so the two cannot differ.
const char* const kSASRecordReason = "the settings record is not a script type";

// The command codes come from the table of SASCommandNames, so a new entry there becomes a script
// constant without a change here. The enumerations are written out as text and have to be kept in
// step by hand.
void DeclareSASTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  i.AddConstant("SAS_MAX_GPI", "LongInt", Value::Int(SAS_MAX_GPI));
  for (const TSASCommandName& command : SASCommandNames()) i.AddConstant(command.Name, "LongWord", Value::Int(command.Code));
  // The order sets the ordinals and must follow the C++ enum: spoPFL is 0 and spoUsePause is 1,
  // which makes their set bits 1 and 2. The constant 1 below therefore stands for spoPFL alone,
  // while both options together give 3.
  u.TypeOnce("TSASPlayerOption", "( spoPFL, spoUsePause )");
  u.TypeOnce("TSASPlayerOptions", "set of TSASPlayerOption");
  u.TypeOnce("TSASCartwallOption", "( scoFaderOn, scoChannelOn, scoFaderOff, scoChannelOff )");
  u.TypeOnce("TSASCartwallOptions", "set of TSASCartwallOption");
  // Plain integers in scripts, as they always were: 1, not the set's 3.
  i.AddConstant("DefaultSASPlayerOptions", "LongInt", Value::Int(1));
  i.AddConstant("DefaultSASCartwallOptions", "LongInt", Value::Int(0));
}

// A procedure of a source name.
template <class I>
void SASSourceMethod(IScriptImportUnit& u, const std::string& iName, void (I::*iCall)(const std::string&)) {
  // The member pointer is captured by value, so the adapter outlives this call. Calling through it
  // is still virtual, and the override of the actual remote runs.
  u.Method("Procedure " + iName + "( iSourceName : string)",
           ImportMethod<I>([iCall](I& o, TNativeCall& c) { (o.*iCall)(c.Text(0)); }));
}

// A parent is declared before the interfaces that name it, and each block ends with Done before
// the next begins. The text of a signature and its adapter are tied only by position: after
// reordering parameters in the text, the indexes in the adapter must change too.
void DeclareSASInterfaces(IScriptImportUnit& u) {
  // Wraps an object as a script value. The GetAllSources adapter keeps its own copy, since it is
  // called long after this function has returned.
  const auto value = u.ObjectValue();
  using R = ISASRemote;
  u.Interface("ISASRemote", "IRemote", R::IID.ToString(), ImportHas<R>());
  // TSASRemoteConfigData has no counterpart in the types unit, so reading and writing it are
  // entered as gaps with a reason instead of as callable methods.
  u.Gap("Function FilteredMethod_SASGetConfigData : integer", kSASRecordReason);
  u.Gap("Procedure FilteredMethod_SASSetConfigData( iValue : integer)", kSASRecordReason);
  // The data is taken with ImportBytes and not as text, because a command's payload is raw bytes
  // that no character conversion may touch.
  u.Method("Procedure SendCommand( iCommand : word; iData : RawByteString)", ImportMethod<R>([](R& o, TNativeCall& c) {
             o.SendCommand(static_cast<uint16_t>(c.Int(0)), ImportBytes(c[1]));
           }));
  u.Method("Function GetFader( iSourceName : string) : byte",
           ImportMethod<R>([](R& o, TNativeCall& c) { c.Result = Value::Int(o.GetFader(c.Text(0))); }));
  u.Method("Function GetAllSources : IStrings",
           ImportMethod<R>([value](R& o, TNativeCall& c) { c.Result = value(o.GetAllSources(), "IStrings"); }));
  // The level is a signed byte, -128 to 127. The cast keeps the low eight bits, so 200 would
  // arrive as -56.
  u.Method("Procedure SetFaderInputGain( iSourceName : string; iLevel : ShortInt)", ImportMethod<R>([](R& o, TNativeCall& c) {
             o.SetFaderInputGain(c.Text(0), static_cast<int8_t>(c.Int(1)));
           }));
  // The fade time counts steps of 40 ms, so a script passes 25 for a fade of one second.
  u.Method("Procedure SetFaderLevel( iSourceName : string; iLevel : ShortInt; iFadeTime : word)",
           ImportMethod<R>([](R& o, TNativeCall& c) {
             o.SetFaderLevel(c.Text(0), static_cast<int8_t>(c.Int(1)), static_cast<uint16_t>(c.Int(2)));
           }));
  SASSourceMethod<R>(u, "SetPrelisten1On", &R::SetPrelisten1On);
  SASSourceMethod<R>(u, "SetPrelisten1Off", &R::SetPrelisten1Off);
  u.Method("Procedure SetGPI( iNumber, iValue : byte)", ImportMethod<R>([](R& o, TNativeCall& c) {
             o.SetGPI(static_cast<uint8_t>(c.Int(0)), static_cast<uint8_t>(c.Int(1)));
           }));
  u.Method("Procedure SetFaderStart( iSourceName : string; iStatus : byte)", ImportMethod<R>([](R& o, TNativeCall& c) {
             o.SetFaderStart(c.Text(0), static_cast<uint8_t>(c.Int(1)));
           }));
  SASSourceMethod<R>(u, "SetFaderReady", &R::SetFaderReady);
  SASSourceMethod<R>(u, "ResetFaderReady", &R::ResetFaderReady);
  SASSourceMethod<R>(u, "FetchFaderStatus", &R::FetchFaderStatus);
  u.Method("Function GetFaderStatus( iSourceName : string) : byte",
           ImportMethod<R>([](R& o, TNativeCall& c) { c.Result = Value::Int(o.GetFaderStatus(c.Text(0))); }));
  SASSourceMethod<R>(u, "FetchFaderLevel", &R::FetchFaderLevel);
  u.Method("Function GetFaderLevel( iSourceName : string) : ShortInt",
           ImportMethod<R>([](R& o, TNativeCall& c) { c.Result = Value::Int(o.GetFaderLevel(c.Text(0))); }));
  u.Done();

  using S = ISerialSASRemote;
  u.Interface("ISerialSASRemote", "ISASRemote", S::IID.ToString(), ImportHas<S>());
  u.Method("Function GetPort : string", ImportMethod<S>([](S& o, TNativeCall& c) { c.Result = Value::Str8(o.GetPort()); }));
  u.Method("Procedure SetPort( const iValue : string)", ImportMethod<S>([](S& o, TNativeCall& c) { o.SetPort(c.Text(0)); }));
  u.Done();

  using P = IIPSASRemote;
  // GetPort and SetPort exist here with an integer and in ISerialSASRemote with a string. Neither
  // belongs to the common parent ISASRemote, so a script needs the specific interface to reach
  // them.
  u.Interface("IIPSASRemote", "ISASRemote", P::IID.ToString(), ImportHas<P>());
  u.Method("Function GetHost : string", ImportMethod<P>([](P& o, TNativeCall& c) { c.Result = Value::Str8(o.GetHost()); }));
  u.Method("Procedure SetHost( const iValue : string)", ImportMethod<P>([](P& o, TNativeCall& c) { o.SetHost(c.Text(0)); }));
  u.Method("Function GetPort : integer", ImportMethod<P>([](P& o, TNativeCall& c) { c.Result = Value::Int(o.GetPort()); }));
  u.Method("Procedure SetPort( iValue : integer)",
           ImportMethod<P>([](P& o, TNativeCall& c) { o.SetPort(static_cast<int>(c.Int(0))); }));
  u.Done();

  // Has no methods; it is the common parent of the source actions and the GPI actions.
  u.Interface("ISASAction", "IRemoteAction", ISASAction::IID.ToString(), ImportHas<ISASAction>());
  u.Done();
  using SA = ISASSourceAction;
  u.Interface("ISASSourceAction", "ISASAction", SA::IID.ToString(), ImportHas<SA>());
  u.Method("Function GetSourceName : string",
           ImportMethod<SA>([](SA& o, TNativeCall& c) { c.Result = Value::Str8(o.GetSourceName()); }));
  u.Method("Procedure SetSourceName( const iValue : string)",
           ImportMethod<SA>([](SA& o, TNativeCall& c) { o.SetSourceName(c.Text(0)); }));
  u.Done();
  using L = ISASSourceLevelAction;
  // The level is declared once here and inherited by both the fader level action and the input
  // gain action.
  u.Interface("ISASSourceLevelAction", "ISASSourceAction", L::IID.ToString(), ImportHas<L>());
  u.Method("Function GetLevel : integer", ImportMethod<L>([](L& o, TNativeCall& c) { c.Result = Value::Int(o.GetLevel()); }));
  u.Method("Procedure SetLevel( iValue : integer)",
           ImportMethod<L>([](L& o, TNativeCall& c) { o.SetLevel(static_cast<int>(c.Int(0))); }));
  u.Done();
  using F = ISASSetFaderLevelAction;
  u.Interface("ISASSetFaderLevelAction", "ISASSourceLevelAction", F::IID.ToString(), ImportHas<F>());
  u.Method("Function GetFadeTime : integer",
           ImportMethod<F>([](F& o, TNativeCall& c) { c.Result = Value::Int(o.GetFadeTime()); }));
  u.Method("Procedure SetFadeTime( iValue : integer)",
           ImportMethod<F>([](F& o, TNativeCall& c) { o.SetFadeTime(static_cast<int>(c.Int(0))); }));
  u.Done();
  // Adds no methods, since source name and level come from the parents. The entry gives scripts
  // the type with its own IID, and the same holds for the PFL and fader start actions below.
  u.Interface("ISASSetFaderInputGainAction", "ISASSourceLevelAction", ISASSetFaderInputGainAction::IID.ToString(),
              ImportHas<ISASSetFaderInputGainAction>());
  u.Done();
  u.Interface("ISASSetPFLOnAction", "ISASSourceAction", ISASSetPFLOnAction::IID.ToString(), ImportHas<ISASSetPFLOnAction>());
  u.Done();
  u.Interface("ISASSetPFLOffAction", "ISASSourceAction", ISASSetPFLOffAction::IID.ToString(), ImportHas<ISASSetPFLOffAction>());
  u.Done();
  u.Interface("ISASSetFaderStartOnAction", "ISASSourceAction", ISASSetFaderStartOnAction::IID.ToString(),
              ImportHas<ISASSetFaderStartOnAction>());
  u.Done();
  u.Interface("ISASSetFaderStartOffAction", "ISASSourceAction", ISASSetFaderStartOffAction::IID.ToString(),
              ImportHas<ISASSetFaderStartOffAction>());
  u.Done();
  using G = ISASSetGPIAction;
  // The GPI number sits in the parent, because the on and off actions differ only in their type.
  u.Interface("ISASSetGPIAction", "ISASAction", G::IID.ToString(), ImportHas<G>());
  u.Method("Function GetNumber : integer", ImportMethod<G>([](G& o, TNativeCall& c) { c.Result = Value::Int(o.GetNumber()); }));
  u.Method("Procedure SetNumber( iValue : integer)",
           ImportMethod<G>([](G& o, TNativeCall& c) { o.SetNumber(static_cast<int>(c.Int(0))); }));
  u.Done();
  u.Interface("ISASSetGPIOnAction", "ISASSetGPIAction", ISASSetGPIOnAction::IID.ToString(), ImportHas<ISASSetGPIOnAction>());
  u.Done();
  u.Interface("ISASSetGPIOffAction", "ISASSetGPIAction", ISASSetGPIOffAction::IID.ToString(), ImportHas<ISASSetGPIOffAction>());
  u.Done();
}

// The flags exist so that the registration runs during static initialisation. Within one source
// file that follows the order of definition, so the types unit is registered before the interfaces
// unit.
const bool kSASTypesRegistered = RegisterScriptImportUnit(kSASTypesUnit, DeclareSASTypes, &TSASModule::StaticClassInfo());
const bool kSASInterfacesRegistered =
    RegisterScriptImportUnit(kSASInterfacesUnit, DeclareSASInterfaces, &TSASModule::StaticClassInfo());

// Used both for the list of cached method names and for the calls, so the two agree. Pascal
// ignores case in names, so a script may write OnSASCommand.
const char* const kSASCommandEvent = "ONSASCOMMAND";
const char* const kSASPFLOnEvent = "ONSASPFLON";
const char* const kSASPFLOffEvent = "ONSASPFLOFF";
const char* const kSASGPIOnEvent = "ONSASGPION";
const char* const kSASGPIOffEvent = "ONSASGPIOFF";

// The SAS remote that sent a message; null when none of the configured ones did.
IInterfacePtr SASScriptSender(IInstanceData& iInstance, TObjectID iSender) {
  // An exception from the controller lookup is swallowed and ends like a search without a match,
  // so the event can still be delivered, with a null remote.
  try {
    // Two casts are needed: the first keeps only SAS remotes, the second reaches the object ID
    // that is compared with the message's sender.
    for (const auto& item : TBaseRemoteAction::RequireRemoteController(iInstance)->ToArray())
      if (auto remote = std::dynamic_pointer_cast<ISASRemote>(item))
        if (auto object = std::dynamic_pointer_cast<TInstanceObject>(item); object && object->GetObjectID() == iSender)
          return item;
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

void TSASScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  // The remote is looked up on each call and not at compile time, so the script gets the one that
  // has this index at that moment. The adapter holds a plain pointer to the script and must not
  // outlive it.
  iScript.AddFunction("function SASRemote(iIndex: integer): ISASRemote;", [script](TNativeCall& c) {
    const int index = static_cast<int>(c.Int(0));
    ISASRemotePtr remote;
    try {
      remote = TBaseRemoteAction::FindRemoteOf<ISASRemote>(script->GetInstance(), index);
    } catch (const std::exception&) {
    }
    // A lookup that raises and one that returns null both end in this one script error, which
    // names the index asked for.
    if (!remote) throw Exception("No such remote (" + std::to_string(index) + ").");
    c.Result = script->ObjectValue(remote, "ISASRemote");
  });
}

// Keep this list in step with the switch in DoProcessMessage: a type listed only here falls into
// its default branch and is dropped.
std::vector<TMessageType> TSASNotificationScriptPlugin::GetSubscribedMessages() {
  return {MSG_SAS_COMMAND, MSG_SAS_PRELISTEN1_ON, MSG_SAS_PRELISTEN1_OFF, MSG_SAS_GPI_ON, MSG_SAS_GPI_OFF};
}

void TSASNotificationScriptPlugin::GetCachedMethodNames(IStrings& iMethods) {
  for (const char* name : {kSASCommandEvent, kSASPFLOnEvent, kSASPFLOffEvent, kSASGPIOnEvent, kSASGPIOffEvent})
    iMethods.Add(name);
}

void TSASNotificationScriptPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseNotificationScriptPlugin::DoProcessMessage(iMessage);
  // The pointer is null until AfterCompile has run; until then only the base class handles
  // messages.
  if (!fScript) return;
  const char* event = nullptr;
  switch (iMessage.MessageType) {
    case MSG_SAS_COMMAND: event = kSASCommandEvent; break;
    case MSG_SAS_PRELISTEN1_ON: event = kSASPFLOnEvent; break;
    case MSG_SAS_PRELISTEN1_OFF: event = kSASPFLOffEvent; break;
    case MSG_SAS_GPI_ON: event = kSASGPIOnEvent; break;
    case MSG_SAS_GPI_OFF: event = kSASGPIOffEvent; break;
    default: return;
  }
  // Every event reads the first data item, so a message without data is dropped. Testing for the
  // handler first also spares the sender lookup when the script has none.
  if (!fScript->HasProc(event) || iMessage.DataCount() < 1) return;
  std::vector<Value> args{fScript->ObjectValue(SASScriptSender(fScript->GetInstance(), iMessage.Sender), "ISASRemote")};
  if (iMessage.MessageType == MSG_SAS_COMMAND) {
    args.push_back(Value::Int(iMessage.DataAt(0).AsInteger()));
    // The payload is read as Windows-1252 and handed over as UTF-8, so the single byte E4 becomes
    // the two bytes C3 A4. A command without a second item gives an empty string.
    args.push_back(Value::Str8(iMessage.DataCount() > 1 ? Windows1252ToUTF8(iMessage.DataAt(1).AsString()) : ""));
  } else if (iMessage.MessageType == MSG_SAS_GPI_ON || iMessage.MessageType == MSG_SAS_GPI_OFF) {
    // Only the number is passed, since on or off is already told by which procedure is called.
    args.push_back(Value::Int(iMessage.DataAt(0).AsInteger()));
  } else {
    // The two PFL events carry text, which is passed on without the conversion used for command
    // data.
    args.push_back(Value::Str8(iMessage.DataAt(0).AsString()));
  }
  fScript->CallProc(event, args);
}

}  // namespace skarvel
