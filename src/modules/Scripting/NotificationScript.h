#pragma once
// Background scripts: a script file that stays loaded while the playout runs
// and reacts to the system's messages through event procedures with agreed
// names (OnPlayerStart, OnItemStart, OnTimer, ...), on a message thread of
// its own. Other threads that call into a loaded script (REST handlers) go
// through the same host lock, so one script never runs on two threads.
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Classes/objects/UpdateObject.h"
#include "modules/Scripting/ScriptHost.h"

namespace skarvel {

enum TNotificationScriptOption { nsoAutoReload };
SKARVEL_DESCRIBE_ENUM(TNotificationScriptOption, "nso", (nsoAutoReload, "Automatically reload when changed on disk"))
using TNotificationScriptOptions = TSet<TNotificationScriptOption>;

class TSkarvelNotificationScript;

class TNotificationScript : public TUpdateObject {
  SKARVEL_CLASS(TNotificationScript, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NotificationScript").Description("Background Script").MessageQueue(mqtThread);
  }
  // Each event call ends with a run error after this many loop turns and calls
  // of the script: a script that loops for ever loses its event, not its thread.
  static constexpr uint64_t kDefaultStepLimit = 50'000'000;

  explicit TNotificationScript(IInstanceData& iInstance);
  ~TNotificationScript() override;

  std::string GetFilename();
  void SetFilename(const std::string& iValue);
  TNotificationScriptOptions GetOptions();
  void SetOptions(TNotificationScriptOptions iValue);
  void SetStepLimit(uint64_t iSteps) { fStepLimit = iSteps; }

  // Loads, compiles and starts the script ("OnLoad"); raises what failed, the script then stays unloaded.
  void Load();
  // "OnUnload", then the script and its timers go.
  void Unload();
  bool IsLoaded();
  // The playout started: "OnStartup" runs on the script's own thread.
  void RaiseStartup();
  // The playout ends: "OnShutdown" runs before the script is unloaded, on the calling thread.
  void RaiseShutdown();
  // An event procedure that the script declares (any case).
  bool HasMethod(const std::string& iName);
  // Calls an event procedure from any thread, serialised with the script's own
  // thread; false when no script is loaded or it lacks the procedure.
  bool CallMethod(const std::string& iName, std::vector<script::Value> iArgs);
  // The same; what the procedure wrote to its var parameters comes back in ioArgs.
  bool CallMethodVar(const std::string& iName, std::vector<script::Value>& ioArgs);

  void BeforeDestruction() override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  friend class TSkarvelNotificationScript;
  void CheckFileAge();
  void Dispatch(const TMessageRec& iMessage);
  // The messages the host's plug-ins asked for go to them.
  void DispatchToPlugins(const TMessageRec& iMessage);
  void Subscribe(TSkarvelNotificationScript& iHost);
  // Calls the event when the script has it; run errors are logged, the script stays loaded.
  void Raise(const TMessageRec& iMessage, const std::string& iName, std::vector<script::Value> iArgs);
  void LogRunError(const TMessageRec& iMessage, const std::string& iText, int iRow, int iCol, bool iEngine);
  // Messages wait in the script's own queues: the delivery is handed to this
  // object's thread (called inside the dispatcher's delivery).
  void QueueMessagesWaiting();
  std::shared_ptr<TSkarvelNotificationScript> LoadHost();
  void UnloadHost(std::shared_ptr<TSkarvelNotificationScript> iHost);

  std::string fFilename;
  TNotificationScriptOptions fOptions{nsoAutoReload};
  uint64_t fStepLimit = kDefaultStepLimit;
  std::mutex fHostMutex;  // guards fHost; calls into it take the host's own lock
  std::shared_ptr<TSkarvelNotificationScript> fHost;
  std::set<TMessageType> fSubscribed;
  std::set<TMessageType> fPluginMessages;  // guarded by fHostMutex
  int64_t fLastFileAge = 0;  // the file's last write time at load, in file-clock ticks
  bool fLastFileAgeSuccess = false;
  std::string fLastReloadError;  // a failed automatic reload reports each new error once
  // Lines the script's OnSystemLog wrote: their own log messages raise no
  // OnSystemLog again, which would feed the script its own lines for ever.
  std::mutex fEchoMutex;
  std::multiset<std::string> fEchoes;
  std::atomic<bool> fInSystemLogEvent{false};
};
using TNotificationScriptPtr = std::shared_ptr<TNotificationScript>;

// The host of a background script: the core host with the timer functions.
class TSkarvelNotificationScript : public TSkarvelScript {
public:
  TSkarvelNotificationScript(IInstanceData& iInstance, TNotificationScript& iOwner);

  // Timers fire as messages to the owner's own queue; a stale message (a
  // stopped or re-armed timer) is dropped.
  void EnableTimer(const std::string& iID, int64_t iInterval);
  void DisableTimer(const std::string& iID);
  // Handles a timer message; true when it belonged to a running timer of this host.
  bool TimerFired(const TMessageRec& iMessage, const std::function<void(const std::string& iProc, std::vector<script::Value>)>& iRaise);

  // The modules' notification plug-ins, one of each registered class: made and
  // told before the compile; AfterCompile once it succeeded.
  void CreateNotificationPlugins();
  void AfterCompile();
  // What the plug-ins subscribe to, together.
  std::vector<TMessageType> PluginMessages();
  // Hands the message to every plug-in in turn; a script error ends the round and reaches the caller.
  void ProcessPluginMessage(const TMessageRec& iMessage);

protected:
  void RegisterFunctions() override;
  void ScriptLog(const std::string& iText) override;
  void LogQueueError(const TMessageRec& iMessage, const std::string& iText, int iRow, int iCol, bool iEngine) override;

private:
  struct TTimerInfo {
    int32_t RandomValue = 0;
    int64_t Interval = 0;
  };
  TNotificationScript& fOwner;
  std::map<std::string, TTimerInfo> fTimers;
  uint32_t fTimerSeed;
  std::vector<INotificationScriptPluginPtr> fNotificationPlugins;
};

// The messages that background scripts subscribe to for their events.
const std::set<TMessageType>& NotificationScriptMessages();

}  // namespace skarvel
