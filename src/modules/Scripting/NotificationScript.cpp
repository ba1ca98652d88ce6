/*
 * Runs one background script: it compiles the file into a host object, feeds it system messages
 * and reloads it when the file changes. Messages enter through DoProcessMessage, which first picks
 * out the object's own traffic (file check, queue marker, timers), then offers the rest to the
 * host's plug-ins and finally lets Dispatch turn them into calls of named script procedures. Those
 * calls run through Raise and CallMethodVar, which take a shared_ptr copy of fHost under
 * fHostMutex and release the mutex before the script runs. Loading builds and compiles a complete
 * host before fHost is touched, so a failed reload leaves the running script in place. Timers and
 * file checks are delayed messages that post their own successor, and they end once their timer
 * entry or the host is gone.
 */
#include "modules/Scripting/NotificationScript.h"

#include <random>

#include "Classes/core/Exceptions.h"
#include "Classes/core/FileTimes.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/RESTInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/BaseList.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/objects/GeneralTools.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

using script::Value;

namespace {

constexpr uint32_t kFileAgeCheckInterval = 1000;
// The unnamed timer shares the fTimers map with the named ones under this ID. A script that passes
// this very text to EnableTimerEx therefore arms the unnamed timer and gets OnTimer, not
// OnTimerEx.
const char* const kMainTimer = "$TIMER$";

// Marks the message that tells the script's thread to deliver what waits in the script's own queues.
class TNotificationQueueMarker final : public IInterface {};

const IInterfacePtr& NotificationQueueMarker() {
  // One marker serves the whole process, because DoProcessMessage recognises the message by
  // comparing this pointer and not by its type or content. A second instance would not be
  // recognised.
  static const IInterfacePtr marker = std::make_shared<TNotificationQueueMarker>();
  return marker;
}

Value NotificationItem(const TMessageRec& iMessage) {
  // When ExtData holds something other than a playlist item the cast gives null. The event is not
  // skipped for that; its item argument is then made from the null pointer.
  return ScriptObjectValue(std::dynamic_pointer_cast<IPlaylistItem>(iMessage.ExtData), "IPlaylistItem");
}

Value NotificationInt(const TMessageRec& iMessage, size_t iIndex) { return Value::Int(iMessage.DataAt(iIndex).AsInt64()); }
Value NotificationText(const TMessageRec& iMessage, size_t iIndex) { return Value::Str8(iMessage.DataAt(iIndex).AsString()); }

// A WebSocket event of the REST server as the script's record; an empty value when the payload is not one.
template <class T>
Value NotificationWSEvent(const TMessageRec& iMessage, const char* iType, std::vector<Value>& oExtra) {
  auto wrapper = std::dynamic_pointer_cast<TDataWrapper<T>>(iMessage.ExtData);
  if (!wrapper) return Value();
  const T& event = wrapper->Data();
  // The record is filled by position, so the order of the values below has to match the field
  // order of the script's declaration. MakeUnique comes before the write so that the change stays
  // in this value and does not reach a shared default.
  Value info = ScriptApiImports()->DefaultOf("TRESTWSConnectionInfo");
  script::MakeUnique(info);
  info.Agg().v = {Value::Int(event.ConnectionInfo.ID), Value::Str8(event.ConnectionInfo.IP), Value::Int(event.ConnectionInfo.Port),
                  Value::Int(event.ConnectionInfo.UserID), Value::Str8(event.ConnectionInfo.UserName)};
  Value record = ScriptApiImports()->DefaultOf(iType);
  script::MakeUnique(record);
  record.Agg().v = {ScriptObjectValue(event.Remote, "IRESTRemote"), Value::Str8(event.Document), info};
  // Fields that only some event types have follow the three common ones. They are moved out, so
  // the caller's vector holds no usable values afterwards.
  for (auto& extra : oExtra) record.Agg().v.push_back(std::move(extra));
  return record;
}

}  // namespace

// This set decides two things: what Subscribe asks the dispatcher for, and what DoProcessMessage
// hands to Dispatch instead of the base class. A type added here without a case in Dispatch would
// end there without effect. The startup message is absent because RaiseStartup posts it straight
// to the object, which needs no subscription.
const std::set<TMessageType>& NotificationScriptMessages() {
  static const std::set<TMessageType> messages = {
      MSG_INSTANCE_ONAIRCHANGE, MSG_PLAYBACKCONTROL_AUTOMATIONON,
      MSG_PLAYBACKCONTROL_AUTOMATIONOFF, MSG_PLAYERCONTROL_START, MSG_PLAYERCONTROL_STOP, MSG_PLAYERCONTROL_EOFWARNING,
      MSG_PLAYERCONTROL_STATECHANGE, MSG_PLAYERCONTROL_PFLON, MSG_PLAYERCONTROL_PFLOFF, MSG_ITEM_START, MSG_ITEM_STOP,
      MSG_ITEM_CURRENTTITLE, MSG_PLAYBACKCONTROL_PLAYLISTEMPTY, MSG_EXECUTE, MSG_RUNTIMEDATA_CHANGE, MSG_SYSTEMLOG_LOG,
      MSG_CARTPLAYERCONTROL_START, MSG_CARTPLAYERCONTROL_STOP, MSG_CARTPLAYERCONTROL_EOFWARNING,
      MSG_CARTWALLCONTROL_ONAIRMODECHANGE, MSG_CARTWALLCONTROL_PLAYERSTATECHANGE, MSG_CARTWALLCONTROL_ACTIVEPAGECHANGE,
      MSG_ONAIRSOURCECONTROL_MARKER, MSG_PLAYLIST_CHANGE, MSG_PFLSOURCECONTROL_START, MSG_PFLSOURCECONTROL_STOP,
      MSG_EXTPFLSOURCECONTROL_START, MSG_EXTPFLSOURCECONTROL_STOP, MSG_COMPORT_DATA, MSG_AFTEREDITPLAYLISTITEM,
      MSG_WEBSOCKETSERVER_NEWCONNECTION, MSG_WEBSOCKETSERVER_CONNECTIONCLOSED, MSG_WEBSOCKETSERVER_TEXTDATA};
  return messages;
}

// ---------------------------------------------------------------- host

TSkarvelNotificationScript::TSkarvelNotificationScript(IInstanceData& iInstance, TNotificationScript& iOwner)
    : TSkarvelScript(iInstance, nullptr), fOwner(iOwner), fTimerSeed(std::random_device{}()) {
  // the script's own queues deliver on the background script's thread
  MessageQueues().SetWake([this] { fOwner.QueueMessagesWaiting(); });
}

// Errors from the script's own queues take the same path as event errors, so they are logged with
// the background script's file name.
void TSkarvelNotificationScript::LogQueueError(const TMessageRec& iMessage, const std::string& iText, int iRow, int iCol,
                                               bool iEngine) {
  fOwner.LogRunError(iMessage, iText, iRow, iCol, iEngine);
}

void TSkarvelNotificationScript::RegisterFunctions() {
  // The base class registers its functions first; without this call a background script would have
  // only the four timer procedures below.
  TSkarvelScript::RegisterFunctions();
  AddFunction("procedure EnableTimerEx(iID: string; iInterval: integer);",
              [this](script::TNativeCall& c) { EnableTimer(c.Text(0), c.Int(1)); });
  AddFunction("procedure EnableTimer(iInterval: integer);", [this](script::TNativeCall& c) { EnableTimer(kMainTimer, c.Int(0)); });
  AddFunction("procedure DisableTimerEx(iID: string);", [this](script::TNativeCall& c) { DisableTimer(c.Text(0)); });
  AddFunction("procedure DisableTimer;", [this](script::TNativeCall&) { DisableTimer(kMainTimer); });
}

void TSkarvelNotificationScript::ScriptLog(const std::string& iText) {
  // Only lines written while OnSystemLog runs are noted. The note is made before the line is
  // logged, so its log message finds the entry however soon it is handled. Dispatch removes one
  // entry for each message it suppresses.
  if (fOwner.fInSystemLogEvent) {
    std::lock_guard<std::mutex> lock(fOwner.fEchoMutex);
    fOwner.fEchoes.insert(iText);
  }
  TSkarvelScript::ScriptLog(iText);
}

// Arms a timer or re-arms a running one. The map entry and the posted message carry the same
// random number, and TimerFired accepts a message only while the two agree. Re-arming replaces the
// number, which makes the message already under way stale without having to recall it.
void TSkarvelNotificationScript::EnableTimer(const std::string& iID, int64_t iInterval) {
  // Zero would make the timer repost itself without any delay, and a negative value would turn
  // into a huge one in the unsigned cast below: -1 becomes 4294967295.
  if (iInterval <= 0) throw script::EScriptException("ERangeError", "Timer interval must be positive");
  // The first number drawn becomes the next seed and the second marks this arming. With seed s
  // giving x1, x2, the next call starts from x1 and draws x2, x3, so two armings in a row get x2
  // and x3, which differ. The generator yields 1 to 2147483646, which fits int32_t.
  std::minstd_rand random(fTimerSeed);
  fTimerSeed = static_cast<uint32_t>(random());
  TTimerInfo info{static_cast<int32_t>(random() % 2147483647), iInterval};
  fTimers[iID] = info;
  // Data 0 is the ID and Data 1 the random number; TimerFired reads them by these positions.
  fOwner.PostMessageDelayedData(fOwner.GetMessageHandle(), static_cast<uint32_t>(iInterval), MSG_SCRIPT_TIMER,
                                MakeVariantArray({iID, info.RandomValue}));
}

// The pending message is left in the queue. When it arrives it finds no entry, is dropped and is
// not posted again, which ends the timer's chain.
void TSkarvelNotificationScript::DisableTimer(const std::string& iID) { fTimers.erase(iID); }

// Checks the message against the current entry, raises the event and posts the same message again.
// If OnTimer re-arms a 500 timer with 200, the old message is still reposted once for 500, then
// fails the number check and ends, while the new message repeats at 200.
bool TSkarvelNotificationScript::TimerFired(
    const TMessageRec& iMessage, const std::function<void(const std::string& iProc, std::vector<Value>)>& iRaise) {
  const std::string id = iMessage.DataAt(0).AsString();
  auto it = fTimers.find(id);
  if (it == fTimers.end() || it->second.RandomValue != iMessage.DataAt(1).AsInteger()) return false;
  // A copy, because the event may call DisableTimer or EnableTimer for this ID and so erase or
  // overwrite the entry the iterator points to.
  const TTimerInfo info = it->second;
  // The destructor posts the next firing, so the timer goes on even when iRaise throws. The delay
  // starts after the event has returned: an interval of 1000 with a handler that takes 300 gives a
  // firing about every 1300.
  struct TRepost {
    TNotificationScript& Owner;
    const TMessageRec& Message;
    int64_t Interval;
    ~TRepost() {
      Owner.PostMessageDelayed(Owner.GetMessageHandle(), static_cast<uint32_t>(Interval), Message);
    }
  } repost{fOwner, iMessage, info.Interval};
  // The event is chosen by ID alone, and OnTimerEx gets the ID so that one procedure can serve
  // several timers.
  if (id == kMainTimer) iRaise("OnTimer", {});
  else iRaise("OnTimerEx", {Value::Str8(id)});
  return true;
}

// Has to run before Compile, since OnCompile is the plug-ins' chance to act on the host before the
// script is compiled. Classes whose instance does not offer the plug-in interface are passed over.
void TSkarvelNotificationScript::CreateNotificationPlugins() {
  for (const auto& type : Instance().GetFactory().GetClasses(INotificationScriptPlugin::IID))
    if (auto plugin = std::dynamic_pointer_cast<INotificationScriptPlugin>(type->CreateInstance(Instance()))) {
      fNotificationPlugins.push_back(plugin);
      plugin->OnCompile(*this);
    }
}

void TSkarvelNotificationScript::AfterCompile() {
  // One list collects the names from the whole round of plug-ins; each is told of the finished
  // compile before it is asked for its names.
  auto methods = Instance().GetFactory().CreateStrings();
  for (const auto& plugin : fNotificationPlugins) {
    plugin->AfterCompile(*this);
    plugin->GetCachedMethodNames(*methods);
  }
  // the events the plug-ins may raise are looked up once, not at each message
  for (int i = 0; i < methods->GetCount(); ++i) HasProc(methods->GetItem(i));
}

// The same type may appear more than once when several plug-ins ask for it; the sets in Subscribe
// drop the repeats.
std::vector<TMessageType> TSkarvelNotificationScript::PluginMessages() {
  std::vector<TMessageType> messages;
  for (const auto& plugin : fNotificationPlugins)
    for (TMessageType type : plugin->GetSubscribedMessages()) messages.push_back(type);
  return messages;
}

void TSkarvelNotificationScript::ProcessPluginMessage(const TMessageRec& iMessage) {
  for (const auto& plugin : fNotificationPlugins) plugin->ProcessScriptMessage(iMessage);
}

// ---------------------------------------------------------------- background script

TNotificationScript::TNotificationScript(IInstanceData& iInstance) : TUpdateObject(iInstance) {}

TNotificationScript::~TNotificationScript() = default;

void TNotificationScript::BeforeDestruction() {
  // Unloading comes before the base class tears down, because OnUnload can still call functions
  // that use this object, such as EnableTimer, which posts through it.
  Unload();
  TUpdateObject::BeforeDestruction();
}

std::string TNotificationScript::GetFilename() { return ReadField(fFilename); }

void TNotificationScript::SetFilename(const std::string& iValue) {
  // Compared before the field is written, since GetFilename would return the new name afterwards.
  // Setting the same name again does not restart the script. If Load raises, the new name is kept
  // and the script stays unloaded.
  const bool restart = IsLoaded() && iValue != GetFilename();
  WriteField(fFilename, iValue);
  if (restart) {
    Unload();
    Load();
  }
}

TNotificationScriptOptions TNotificationScript::GetOptions() { return ReadField(fOptions); }
void TNotificationScript::SetOptions(TNotificationScriptOptions iValue) { WriteField(fOptions, iValue); }

bool TNotificationScript::IsLoaded() {
  std::lock_guard<std::mutex> lock(fHostMutex);
  return fHost != nullptr;
}

// Builds a host that is ready for events but does not publish it: fHost stays as it is, and any
// exception simply discards the new host. Load and CheckFileAge each decide when the result
// replaces what is there.
std::shared_ptr<TSkarvelNotificationScript> TNotificationScript::LoadHost() {
  const std::string file = GetFilename();
  if (file.empty()) throw Exception("File name is not specified");
  auto host = std::make_shared<TSkarvelNotificationScript>(Instance(), *this);
  host->LoadFromFile(file);
  // The stamp that CheckFileAge compares with. If it cannot be read, the flag switches automatic
  // reloading off until a later load reads one.
  fLastFileAgeSuccess = TryGetFileChangeStamp(file, fLastFileAge);
  // a background script holds declarations, with or without a main block of its own
  host->Engine().SetMainBlockOptional(true);
  host->CreateNotificationPlugins();
  host->Compile();
  // a main block of the script's own sets up its globals before any event
  host->Execute();
  host->AfterCompile();
  // Set after the main block has run, so this limit applies to the event calls that follow,
  // starting with OnLoad.
  host->SetStepLimit(fStepLimit);
  return host;
}

// The first start, where errors go to the caller. Subscribing precedes OnLoad, but the host is
// published only after it: an event that arrives in between finds no host and is dropped, and an
// OnLoad that fails leaves fHost untouched.
void TNotificationScript::Load() {
  auto host = LoadHost();
  Subscribe(*host);
  if (auto log = Instance().GetSystemLog()) log->Log(lcInfo, "Loaded background script " + host->GetFilename());
  // Called directly and not through Raise, which would log the error and hide it from the caller.
  if (host->HasProc("OnLoad")) host->Call("OnLoad");
  {
    std::lock_guard<std::mutex> lock(fHostMutex);
    fHost = host;
  }
  // messages that reached the queues OnLoad made before the host was in place
  QueueMessagesWaiting();
  fLastReloadError.clear();
  // Starts the chain of file checks; CheckFileAge posts each following one itself.
  PostMessageDelayedData(GetMessageHandle(), kFileAgeCheckInterval, MSG_CHECK_FILEAGE, nullptr);
}

// Takes the pointer by value, so the host lives until this function is done even if fHost lets go
// of it meanwhile.
void TNotificationScript::UnloadHost(std::shared_ptr<TSkarvelNotificationScript> iHost) {
  if (!iHost) return;
  if (iHost->HasProc("OnUnload")) {
    // A script error in OnUnload is logged here and goes no further, so the queues below are still
    // deleted. The message takes the name from the host, since after SetFilename this object
    // already holds the new one.
    try {
      iHost->Call("OnUnload");
    } catch (const script::EScriptError& e) {
      if (auto log = Instance().GetSystemLog())
        log->Log(lcError, "Runtime error \"" + e.Message + "\" in background script " + iHost->GetFilename() + " (line " +
                              std::to_string(e.Row) + ", column " + std::to_string(e.Col) + ") in OnUnload");
    }
  }
  // the queues the script made go with it, whoever still holds the host
  iHost->DeleteMessageQueues();
}

// Adds a marker that DoProcessMessage answers with DeliverQueueMessages. A marker handled while
// fHost is empty delivers nothing, which is why the loading functions call this once more after
// they have published the host.
void TNotificationScript::QueueMessagesWaiting() {
  // inside the dispatcher's delivery: appended to the own queue, not posted through the dispatcher
  if (auto* queue = MessageQueue()) queue->Append(TMessageRec::Create(GetObjectID(), MSG_NONE, NotificationQueueMarker()));
}

void TNotificationScript::RaiseStartup() { PostMessage(GetMessageHandle(), TMessageRec::Create(GetObjectID(), MSG_INSTANCE_STARTUP)); }

void TNotificationScript::RaiseShutdown() {
  // The message record is never sent; it only gives LogRunError a message type to name should
  // OnShutdown fail.
  Raise(TMessageRec::Create(GetObjectID(), MSG_INSTANCE_SHUTDOWN), "OnShutdown", {});
}

void TNotificationScript::Unload() {
  std::shared_ptr<TSkarvelNotificationScript> host;
  {
    std::lock_guard<std::mutex> lock(fHostMutex);
    // The move empties fHost under the lock, and OnUnload then runs outside it. From here on
    // IsLoaded is false, late timer messages and file checks find no host, and a second Unload
    // does nothing.
    host = std::move(fHost);
  }
  UnloadHost(std::move(host));
}

bool TNotificationScript::HasMethod(const std::string& iName) {
  // The lock is held across the lookup, so the host cannot be replaced in between. No script code
  // runs here, unlike in CallMethodVar.
  std::lock_guard<std::mutex> lock(fHostMutex);
  return fHost && fHost->HasProc(iName);
}

bool TNotificationScript::CallMethod(const std::string& iName, std::vector<Value> iArgs) {
  // iArgs is this function's own copy, so whatever the procedure writes to var parameters is lost
  // on return. CallMethodVar is the one to use when those values matter.
  return CallMethodVar(iName, iArgs);
}

bool TNotificationScript::CallMethodVar(const std::string& iName, std::vector<Value>& ioArgs) {
  std::shared_ptr<TSkarvelNotificationScript> host;
  {
    std::lock_guard<std::mutex> lock(fHostMutex);
    // The copy keeps the host alive through the call even if another thread unloads or replaces
    // it. Holding fHostMutex during the call instead would block HasMethod, IsLoaded and event
    // delivery for as long as the script runs, and would deadlock if the script's call came back
    // to one of them.
    host = fHost;
  }
  if (!host || !host->HasProc(iName)) return false;
  host->CallVar(iName, ioArgs);
  return true;
}

// Reloads the script when its file has a different stamp. For a reload the order is: main block of
// the new version, OnUnload of the old one, exchange of fHost, OnLoad of the new one.
void TNotificationScript::CheckFileAge() {
  std::shared_ptr<TSkarvelNotificationScript> old;
  {
    std::lock_guard<std::mutex> lock(fHostMutex);
    old = fHost;
  }
  if (!old) return;  // unloaded: the checks end with it
  // The next check is posted before anything else, so neither an early return nor a failed reload
  // ends the chain.
  PostMessageDelayedData(GetMessageHandle(), kFileAgeCheckInterval, MSG_CHECK_FILEAGE, nullptr);
  int64_t age = 0;
  // Any difference counts, not just a later time: with 900 stored, a restored file stamped 400 is
  // loaded too. A file that cannot be stamped at the moment is left for the next check.
  if (!GetOptions().Contains(nsoAutoReload) || !fLastFileAgeSuccess || !TryGetFileChangeStamp(GetFilename(), age) ||
      age == fLastFileAge)
    return;
  // The new version must load before the old one goes: a version that fails
  // leaves the old one running, and its error is told once, not at every check.
  fLastFileAge = age;
  std::shared_ptr<TSkarvelNotificationScript> fresh;
  try {
    fresh = LoadHost();
  } catch (const std::exception& e) {
    // LoadHost may have stored a newer stamp before it failed. Going back to the one seen above
    // makes the next check notice a save during the load: seen 500, saved at 510, stored 500
    // again, so 510 leads to another try. An unchanged file still matches 500 and is not compiled
    // again. The flag is restored as well, because a failed stamp would stop the automatic
    // reloads.
    fLastFileAge = age;
    fLastFileAgeSuccess = true;
    const std::string error = e.what();
    if (error != fLastReloadError) {
      fLastReloadError = error;
      if (auto log = Instance().GetSystemLog())
        log->Log(lcError, "Error reloading background script " + GetFilename() + ", the previous version keeps running: " + error);
    }
    return;
  }
  // With the text cleared, an error that was reported before this successful load is reported
  // again if it comes back.
  fLastReloadError.clear();
  Subscribe(*fresh);
  // fHost still points to the old host while its OnUnload runs; the exchange follows below.
  UnloadHost(old);
  {
    std::lock_guard<std::mutex> lock(fHostMutex);
    fHost = fresh;
  }
  QueueMessagesWaiting();
  if (auto log = Instance().GetSystemLog()) log->Log(lcInfo, "Loaded background script " + fresh->GetFilename());
  // Unlike in Load, the new host is already in place, so a script error here is logged and the new
  // version stays loaded.
  try {
    if (fresh->HasProc("OnLoad")) fresh->Call("OnLoad");
  } catch (const script::EScriptError& e) {
    LogRunError(TMessageRec::Create(GetObjectID(), MSG_CHECK_FILEAGE), e.Message, e.Row, e.Col, true);
  }
}

// Called for each new host, before it is published. Subscriptions are only added: types asked for
// by an earlier host's plug-ins keep arriving and are offered to the plug-ins of the current host.
void TNotificationScript::Subscribe(TSkarvelNotificationScript& iHost) {
  std::vector<TMessageType> types(NotificationScriptMessages().begin(), NotificationScriptMessages().end());
  for (TMessageType type : iHost.PluginMessages()) {
    types.push_back(type);
    // DispatchToPlugins reads this set under the same mutex, possibly while a load is adding to
    // it.
    std::lock_guard<std::mutex> lock(fHostMutex);
    fPluginMessages.insert(type);
  }
  // insert reports true only for a type not seen before, so a reload does not subscribe a second
  // time and no message is delivered twice on that account.
  for (TMessageType type : types)
    if (fSubscribed.insert(type).second) Instance().GetMessageDispatcher().SubscribeToMessage(GetMessageHandle(), type);
}

void TNotificationScript::LogRunError(const TMessageRec& iMessage, const std::string& iText, int iRow, int iCol,
                                      bool iEngine) {
  auto log = Instance().GetSystemLog();
  if (!log) return;
  const std::string message(MessageTypeToString(iMessage.MessageType));
  // Only script errors carry a position. For other exceptions the row and column are passed as 0
  // and left out of the text.
  if (iEngine)
    log->Log(lcError, "Runtime error \"" + iText + "\" in background script " + GetFilename() + " (line " +
                          std::to_string(iRow) + ", column " + std::to_string(iCol) + ") handling message: " + message);
  else
    log->Log(lcError, "Runtime error \"" + iText + "\" in background script " + GetFilename() + ", handling message: " + message);
}

// The result of CallMethod is ignored on purpose of the event model: a script declares just the
// events it wants, and a missing procedure is no error. Exceptions end here, so one failing event
// does not keep later messages from being handled.
void TNotificationScript::Raise(const TMessageRec& iMessage, const std::string& iName, std::vector<Value> iArgs) {
  try {
    CallMethod(iName, std::move(iArgs));
  } catch (const script::EScriptError& e) {
    LogRunError(iMessage, e.Message, e.Row, e.Col, true);
  } catch (const std::exception& e) {
    LogRunError(iMessage, e.what(), 0, 0, false);
  }
}

void TNotificationScript::DoProcessMessage(const TMessageRec& iMessage) {
  // The object's own messages are handled first and return at once, so plug-ins do not see them.
  // The sender is checked so that another object's file check does not start a second chain here.
  if (iMessage.MessageType == MSG_CHECK_FILEAGE && iMessage.Sender == GetObjectID()) {
    CheckFileAge();
    return;
  }
  if (iMessage.MessageType == MSG_NONE && iMessage.ExtData == NotificationQueueMarker()) {
    std::shared_ptr<TSkarvelNotificationScript> host;
    {
      std::lock_guard<std::mutex> lock(fHostMutex);
      host = fHost;
    }
    // Runs outside fHostMutex, because delivery calls script procedures.
    if (host) host->DeliverQueueMessages();
    return;
  }
  if (iMessage.MessageType == MSG_SCRIPT_TIMER) {
    std::shared_ptr<TSkarvelNotificationScript> host;
    {
      std::lock_guard<std::mutex> lock(fHostMutex);
      host = fHost;
    }
    // timers of an unloaded or replaced host reach no script
    if (host && iMessage.Sender == GetObjectID())
      host->TimerFired(iMessage, [&](const std::string& iProc, std::vector<Value> iArgs) { Raise(iMessage, iProc, std::move(iArgs)); });
    return;
  }
  // Plug-ins come before the script's own events. A type that only a plug-in asked for goes on to
  // the base class afterwards, whereas the script's event types stop at Dispatch.
  DispatchToPlugins(iMessage);
  // the module posts the start to each script it switches on, on the script's own thread
  if (NotificationScriptMessages().count(iMessage.MessageType) || iMessage.MessageType == MSG_INSTANCE_STARTUP) {
    Dispatch(iMessage);
    return;
  }
  TUpdateObject::DoProcessMessage(iMessage);
}

void TNotificationScript::DispatchToPlugins(const TMessageRec& iMessage) {
  std::shared_ptr<TSkarvelNotificationScript> host;
  {
    std::lock_guard<std::mutex> lock(fHostMutex);
    if (!fPluginMessages.count(iMessage.MessageType)) return;
    host = fHost;
  }
  if (!host) return;
  // An error in a plug-in is logged here, so the script's own event for the same message is still
  // raised by the caller.
  try {
    host->ProcessPluginMessage(iMessage);
  } catch (const script::EScriptError& e) {
    LogRunError(iMessage, e.Message, e.Row, e.Col, true);
  } catch (const std::exception& e) {
    LogRunError(iMessage, e.what(), 0, 0, false);
  }
}

// Maps a message to an event procedure, taking the arguments from fixed positions in Data and the
// object from ExtData. The order of the arguments is what scripts declare their procedures by, so
// changing it breaks existing scripts. Where a case needs a particular object in ExtData and does
// not find it, it raises nothing.
void TNotificationScript::Dispatch(const TMessageRec& m) {
  auto raise = [&](const char* iName, std::vector<Value> iArgs) { Raise(m, iName, std::move(iArgs)); };
  // player messages name the player's kind first; PFL and error-check players raise nothing
  auto ordinary = [&] { return m.DataAt(0).IsNumeric() && m.DataAt(0).AsInt64() == ptOrdinaryPlayer; };
  switch (m.MessageType) {
    case MSG_INSTANCE_STARTUP: raise("OnStartup", {}); break;
    case MSG_INSTANCE_ONAIRCHANGE: raise(m.DataAt(0).AsBoolean() ? "OnOnAir" : "OnOffAir", {}); break;
    case MSG_PLAYBACKCONTROL_AUTOMATIONON: raise("OnAutomationOn", {NotificationInt(m, 0)}); break;
    case MSG_PLAYBACKCONTROL_AUTOMATIONOFF: raise("OnAutomationOff", {NotificationInt(m, 0)}); break;
    case MSG_PLAYBACKCONTROL_PLAYLISTEMPTY: raise("OnPlaylistEmpty", {NotificationInt(m, 0)}); break;
    case MSG_PLAYERCONTROL_START:
      if (ordinary()) raise("OnPlayerStart", {NotificationInt(m, 1), NotificationInt(m, 2), NotificationItem(m)});
      break;
    case MSG_PLAYERCONTROL_STOP:
      if (ordinary())
        raise("OnPlayerStop", {NotificationInt(m, 1), NotificationInt(m, 2), Value::Float(m.DataAt(3).AsDouble()), NotificationItem(m)});
      break;
    case MSG_PLAYERCONTROL_EOFWARNING:
      if (ordinary()) raise("OnPlayerEOFWarning", {NotificationInt(m, 1), NotificationInt(m, 2)});
      break;
    case MSG_PLAYERCONTROL_STATECHANGE:
      if (ordinary())
        raise("OnPlayerStateChange",
              {NotificationInt(m, 1), NotificationInt(m, 2), NotificationInt(m, 3), NotificationInt(m, 4), NotificationItem(m)});
      break;
    case MSG_PLAYERCONTROL_PFLON: case MSG_PLAYERCONTROL_PFLOFF:
      // the instance's count as it is when the script hears of it
      if (ordinary())
        raise(m.MessageType == MSG_PLAYERCONTROL_PFLON ? "OnPlayerPFLOn" : "OnPlayerPFLOff",
              {NotificationInt(m, 1), NotificationInt(m, 2), Value::Int(Instance().GetPFLCount())});
      break;
    case MSG_PFLSOURCECONTROL_START: raise("OnPFLOn", {NotificationItem(m), NotificationInt(m, 0)}); break;
    case MSG_PFLSOURCECONTROL_STOP: raise("OnPFLOff", {NotificationItem(m), NotificationInt(m, 0)}); break;
    case MSG_EXTPFLSOURCECONTROL_START: raise("OnExtPFLOn", {NotificationItem(m), NotificationInt(m, 0)}); break;
    case MSG_EXTPFLSOURCECONTROL_STOP: raise("OnExtPFLOff", {NotificationItem(m), NotificationInt(m, 0)}); break;
    case MSG_ONAIRSOURCECONTROL_MARKER: raise("OnItemCueMarker", {NotificationItem(m), NotificationInt(m, 0)}); break;
    case MSG_AFTEREDITPLAYLISTITEM: raise("OnAfterEditPlaylistItem", {NotificationItem(m)}); break;
    case MSG_COMPORT_DATA: raise("OnSerialData", {NotificationText(m, 0), Value::AStr(m.DataAt(1).AsString())}); break;
    case MSG_PLAYLIST_CHANGE: {
      // only a change of the list itself, and only of a playlist the playout plays
      if ((m.DataAt(0).AsInt64() & CHANGE_LIST_ITEMS) == 0 || !HasMethod("OnPlaylistChange")) break;
      IPlayoutEnginePtr engine;
      if (!TryGetPlayoutEngine(Instance(), engine) || !engine) break;
      // The event carries the index of the first control whose object ID is the sender's. A sender
      // that matches no control raises nothing.
      for (int i = 0; i < engine->GetPlaybackControlCount(); ++i)
        if (IPlaybackControlPtr control = engine->GetPlaybackControl(i); control && control->GetObjectID() == m.Sender) {
          raise("OnPlaylistChange", {Value::Int(i)});
          break;
        }
      break;
    }
    case MSG_ITEM_START:
      raise("OnItemStart", {NotificationItem(m), NotificationInt(m, 1), Value::Bool(m.DataAt(2).AsBoolean()), NotificationText(m, 3)});
      break;
    case MSG_ITEM_STOP:
      raise("OnItemStop", {NotificationItem(m), NotificationInt(m, 1), Value::Bool(m.DataAt(2).AsBoolean()), NotificationText(m, 3),
                           Value::Float(m.DataAt(4).AsDouble())});
      break;
    case MSG_WEBSOCKETSERVER_NEWCONNECTION: case MSG_WEBSOCKETSERVER_CONNECTIONCLOSED: case MSG_WEBSOCKETSERVER_TEXTDATA: {
      std::vector<Value> extra;
      Value event;
      if (m.MessageType == MSG_WEBSOCKETSERVER_NEWCONNECTION) {
        event = NotificationWSEvent<TRESTWSNewConnectionEvent>(m, "TRESTWSNewConnectionEvent", extra);
      } else if (m.MessageType == MSG_WEBSOCKETSERVER_CONNECTIONCLOSED) {
        event = NotificationWSEvent<TRESTWSConnectionClosedEvent>(m, "TRESTWSConnectionClosedEvent", extra);
      } else if (auto text = std::dynamic_pointer_cast<TDataWrapper<TRESTWSTextDataEvent>>(m.ExtData)) {
        // The text becomes the fourth field of the record, after remote, document and connection
        // info. The two other WebSocket events have just those three.
        extra.push_back(Value::Str8(text->Data().Data));
        event = NotificationWSEvent<TRESTWSTextDataEvent>(m, "TRESTWSTextDataEvent", extra);
      }
      // The value stays empty when the payload was not of the type that belongs to the message.
      if (event.IsNil()) break;
      raise(m.MessageType == MSG_WEBSOCKETSERVER_NEWCONNECTION      ? "OnWebSocketServerNewConnection"
            : m.MessageType == MSG_WEBSOCKETSERVER_CONNECTIONCLOSED ? "OnWebSocketServerConnectionClosed"
                                                                    : "OnWebSocketServerTextData",
            {event});
      break;
    }
    case MSG_CARTPLAYERCONTROL_START: case MSG_CARTPLAYERCONTROL_STOP: case MSG_CARTPLAYERCONTROL_EOFWARNING: {
      // the cart's index and item are asked of it when the message is handled
      auto cart = std::dynamic_pointer_cast<IAudioCartwallItem>(m.ExtData);
      if (!cart) break;
      std::vector<Value> args{Value::Int(cart->GetIndex()), ScriptObjectValue(cart, "IAudioCartwallItem"),
                              ScriptObjectValue(cart->GetPlaylistItem(), "IPlaylistItem")};
      // The stop event has one argument more than start and end warning: four instead of three.
      if (m.MessageType == MSG_CARTPLAYERCONTROL_STOP) args.push_back(Value::Float(m.DataAt(0).AsDouble()));
      raise(m.MessageType == MSG_CARTPLAYERCONTROL_START  ? "OnCartwallPlayerStart"
            : m.MessageType == MSG_CARTPLAYERCONTROL_STOP ? "OnCartwallPlayerStop"
                                                          : "OnCartwallPlayerEOFWarning",
            std::move(args));
      break;
    }
    case MSG_CARTWALLCONTROL_PLAYERSTATECHANGE: {
      // Data: slot, old state, new state, the cartwall's mode, selected; the slot's cart (if any) beside it
      auto cart = std::dynamic_pointer_cast<IAudioCartwallItem>(m.ExtData);
      // An empty slot still raises the event, with both objects made from null pointers; only the
      // item lookup has to be guarded.
      std::vector<Value> args{NotificationInt(m, 0), NotificationInt(m, 1), NotificationInt(m, 2),
                              ScriptObjectValue(cart, "IAudioCartwallItem"),
                              ScriptObjectValue(cart ? cart->GetPlaylistItem() : nullptr, "IPlaylistItem"),
                              NotificationInt(m, 3)};
      // The arguments are copied here because the Ex event below needs the same six, with the
      // selected state as the seventh. A script that declares both procedures gets both calls,
      // this one first.
      raise("OnCartwallPlayerStateChange", args);
      args.push_back(Value::Bool(m.DataAt(4).AsBoolean()));
      raise("OnCartwallPlayerStateChangeEx", std::move(args));
      break;
    }
    case MSG_CARTWALLCONTROL_ACTIVEPAGECHANGE: {
      auto change = std::dynamic_pointer_cast<TDataWrapper<TCartwallActivePageChange>>(m.ExtData);
      if (!change) break;
      raise("OnCartwallActivePageChange", {ScriptObjectValue(change->Data().OldPage, "ICartwallPageControl"),
                                           ScriptObjectValue(change->Data().NewPage, "ICartwallPageControl")});
      break;
    }
    case MSG_CARTWALLCONTROL_ONAIRMODECHANGE: raise("OnCartwallOnAirModeChange", {NotificationInt(m, 0), NotificationInt(m, 1)}); break;
    case MSG_ITEM_CURRENTTITLE: raise("OnItemMetadata", {NotificationItem(m), NotificationText(m, 2)}); break;
    case MSG_EXECUTE: raise("OnExecuteCommand", {NotificationText(m, 0)}); break;
    case MSG_RUNTIMEDATA_CHANGE: raise("OnRuntimeDataChange", {NotificationText(m, 0), NotificationText(m, 1)}); break;
    case MSG_SYSTEMLOG_LOG: {
      auto entry = std::dynamic_pointer_cast<TDataWrapper<TSystemLogEntry>>(m.ExtData);
      if (!entry) break;
      {
        // The lock covers just the search and is released before the event: OnSystemLog may write
        // a line, and ScriptLog then takes this same non-recursive mutex.
        std::lock_guard<std::mutex> lock(fEchoMutex);
        // One entry cancels one message. If OnSystemLog writes "B" while handling "A", the message
        // for "B" removes the entry and raises nothing; a later "B" from elsewhere finds no entry
        // and raises the event as usual.
        if (auto echo = fEchoes.find(entry->Data().LogMessage); echo != fEchoes.end()) {
          fEchoes.erase(echo);
          break;
        }
      }
      // Tells ScriptLog to note what is written until the event returns. Raise catches the
      // script's errors, so the flag is reset after a failed event as well.
      fInSystemLogEvent = true;
      raise("OnSystemLog", {Value::Int(entry->Data().LogLevel), Value::Str8(entry->Data().LogMessage)});
      fInSystemLogEvent = false;
      break;
    }
    default: break;
  }
}

}  // namespace skarvel
