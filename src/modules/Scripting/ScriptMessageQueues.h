#pragma once
// Message queues that a script makes with the message dispatcher. The
// dispatcher hands a message to its queue on the sender's thread; the queue
// only keeps it, until the script's own thread takes it and calls the
// script's message procedure with it. A sender therefore never enters the
// script, never waits for it, and a script is never entered by two threads.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/messages/MessageRec.h"
#include "platform/script/ScriptValue.h"

namespace skarvel {

class IMessageDispatcher;

class TScriptMessageQueues {
public:
  struct TQueue;
  struct TDelivery {
    std::shared_ptr<TQueue> Queue;
    TMessageRec Message;
  };

  TScriptMessageQueues() = default;
  // Deletes every queue.
  ~TScriptMessageQueues();
  TScriptMessageQueues(const TScriptMessageQueues&) = delete;
  TScriptMessageQueues& operator=(const TScriptMessageQueues&) = delete;

  // Called on the sender's thread, inside the dispatcher's delivery, when a
  // message arrives while none waits. It hands the taking over to the
  // script's own thread and must not post through the dispatcher (its lock
  // is held). Without it the messages wait until the script's thread asks.
  void SetWake(std::function<void()> iWake);
  bool HasWake();

  // A new queue at the dispatcher whose messages are for iProc.
  TMessageHandle Create(IMessageDispatcher& iDispatcher, script::Value iProc, bool iCatchAll);
  // False when the script made no queue of that handle (or deleted it).
  bool Delete(TMessageHandle iHandle);
  bool Owns(TMessageHandle iHandle);
  // Deletes every queue; messages still waiting are dropped. Once it
  // returns, no sender hands a message to these queues any more.
  void DeleteAll();
  size_t Count();
  // Expires when these queues go, with their script: what keeps a reference
  // to the script past its calls asks it whether the script is still there.
  std::weak_ptr<const bool> Life() const { return fLife; }

  // The waiting messages in arrival order.
  std::vector<TDelivery> Take();
  // The procedure a message taken is for; nil once its queue was deleted
  // (by a procedure that handled an earlier message of the same batch).
  script::Value ProcOf(const TDelivery& iDelivery);

  struct TQueue {
    IMessageDispatcher* Dispatcher = nullptr;
    script::Value Proc;
    bool Deleted = false;  // under fMutex
  };

private:
  using TQueuePtr = std::shared_ptr<TQueue>;
  void Arrived(const TQueuePtr& iQueue, const TMessageRec& iMessage);

  std::mutex fMutex;  // guards everything below; never held while calling the dispatcher
  std::function<void()> fWake;
  std::map<TMessageHandle, TQueuePtr> fQueues;
  std::deque<std::pair<TQueuePtr, TMessageRec>> fWaiting;
  const std::shared_ptr<const bool> fLife = std::make_shared<const bool>(true);
};

// The message record of the scripts and back.
script::Value ScriptMessageValue(const TMessageRec& iMessage);
TMessageRec ScriptMessageOf(const script::Value& iRecord);

// The queues of the script whose call runs on this thread (null outside one).
TScriptMessageQueues* CurrentScriptMessageQueues();
// Sets them for the calls on this thread for a scope.
class TScriptMessageQueuesScope {
public:
  explicit TScriptMessageQueuesScope(TScriptMessageQueues& iQueues);
  ~TScriptMessageQueuesScope();
  TScriptMessageQueuesScope(const TScriptMessageQueuesScope&) = delete;
  TScriptMessageQueuesScope& operator=(const TScriptMessageQueuesScope&) = delete;

private:
  TScriptMessageQueues* fSaved;
};

}  // namespace skarvel
