#pragma once
// Message queues: each holds the messages posted to one receiver and runs the
// receiver's handlers for them one at a time, on the thread of its kind.
//
//   TSharedMessageQueue  - served by a process-wide "DispatchThread <Name>"
//   TThreadMessageQueue  - served by its own "MessageThread <Owner class>"
//   TVCLMessageQueue     - served on the GUI thread (see GUIMessageQueue.h)
//
// A queue also marks where a batch of messages ends (queue ran empty, or 1000
// messages in a row) and contains every exception its handlers raise.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/messages/MessageRec.h"
#include "Classes/objects/ObservableInterface.h"

namespace skarvel {

class IInstanceData;

enum TMessageQueueType { mqtNone, mqtDefault, mqtAudio, mqtLogging, mqtThread, mqtVCL };
SKARVEL_DESCRIBE_ENUM(TMessageQueueType, "mqt", (mqtNone), (mqtDefault), (mqtAudio), (mqtLogging), (mqtThread),
                      (mqtVCL))

using TMessageEvent = std::function<void(const TMessageRec&)>;
using TMessageExEvent = std::function<void(const TMessageRec&, int iRemaining, bool iBatchEnd)>;

class TMessageQueue {
public:
  static constexpr int STARVE_PROTECTION = 1000;

  virtual ~TMessageQueue();
  TMessageQueue(const TMessageQueue&) = delete;
  TMessageQueue& operator=(const TMessageQueue&) = delete;

  TMessageHandle Handle() const { return fHandle; }
  const std::string& OwnerClassName() const { return fOwnerClassName; }
  void SetOnMessage(TMessageEvent iHandler);
  void SetOnMessageEx(TMessageExEvent iHandler);

  void BeginObserve(const IObservablePtr& iObject);
  void EndObserve(const IObservablePtr& iObject);
  void SubscribeToMessage(TMessageType iMessage);

  // Handles one message; false when there was none (or the queue is going away).
  // No exception leaves it.
  bool ProcessNextMessage(bool iLogExceptions);
  size_t PendingMessages();
  // No message waiting and none being handled: every message posted before
  // the call has been handled to its end.
  bool IsIdle();
  // Stops taking and handling messages; returns when no handler runs any more.
  void Stop() { Close(); }
  // True on the thread that is running one of this queue's handlers right now.
  bool IsHandlingOnCurrentThread() const { return fHandlerThread.load() == std::this_thread::get_id(); }
  // Appends a message as the dispatcher's delivery does: for a receiver that
  // forwards from inside another queue's delivery, where the dispatcher's
  // lock is held and posting through the dispatcher would wait for itself.
  void Append(const TMessageRec& iMessage) { AddMessage(iMessage); }

protected:
  TMessageQueue(IInstanceData& iInstance, std::string iOwnerClassName, bool iCatchAll);
  // Derived constructors call Register() last, so a message posted at once
  // finds the queue complete; derived destructors call Close() first.
  void Register();
  void Close();
  // Wakes the consumer after a message was appended; iWasEmpty: it was the only one.
  virtual void SignalNewMessage(bool iWasEmpty) = 0;
  virtual void Shutdown() {}
  bool Deleting() const { return fDeleting.load(std::memory_order_acquire); }
  IInstanceData& Instance() { return fInstance; }

private:
  struct THandlers {
    TMessageEvent OnMessage;
    TMessageExEvent OnMessageEx;
  };
  void AddMessage(const TMessageRec& iMessage);
  void HandleException(const TMessageRec& iMessage, const char* iWhat, bool iIsMessage, bool iLogExceptions);

  IInstanceData& fInstance;
  std::string fOwnerClassName;
  bool fCatchAll;
  std::mutex fQueueMutex;  // guards fQueue, fBatchCount, fHandlers
  TMessageHandle fHandle = 0;
  bool fRegistered = false;
  bool fClosed = false;
  std::atomic<bool> fDeleting{false};
  std::shared_ptr<const THandlers> fHandlers;
  std::deque<TMessageRec> fQueue;
  int fInFlight = 0;  // taken from fQueue, handler not yet returned
  int fBatchCount = 0;
  std::atomic<std::thread::id> fHandlerThread{};
};

class TThreadMessageQueue final : public TMessageQueue {
public:
  TThreadMessageQueue(IInstanceData& iInstance, const std::string& iOwnerClassName, bool iCatchAll,
                      TThreadPriority iPriority = tpNormal);
  ~TThreadMessageQueue() override;

protected:
  void SignalNewMessage(bool iWasEmpty) override;
  void Shutdown() override;

private:
  std::unique_ptr<TSimpleThread> fThread;
};

class TSharedMessageQueue;

// One of the three process-wide dispatch threads; serves all its queues one
// message at a time in posting order.
class TSharedMessageDispatcher {
public:
  explicit TSharedMessageDispatcher(const std::string& iID);
  ~TSharedMessageDispatcher();

  const std::string& ID() const { return fID; }
  void AddToQueue(TSharedMessageQueue* iQueue);
  // Removes the queue's entries and waits until a message being handled for
  // it is finished.
  void RemoveFromQueue(TSharedMessageQueue* iQueue);
  bool IsDispatchThread() const { return fDispatchThread && fDispatchThread->IsCurrentThread(); }

private:
  void DispatchProc();

  std::string fID;
  std::mutex fDispatchMutex;
  std::condition_variable fCallbackDone;
  std::deque<TSharedMessageQueue*> fDispatchQueue;
  TSharedMessageQueue* fCallbackObject = nullptr;
  std::unique_ptr<TSimpleThread> fDispatchThread;
};
using TSharedMessageDispatcherPtr = std::shared_ptr<TSharedMessageDispatcher>;

// The shared dispatcher for mqtDefault, mqtAudio or mqtLogging, started on first use.
TSharedMessageDispatcherPtr GetSharedMessageDispatcher(TMessageQueueType iType);
// Ends the shared dispatch threads (process end, change of clock). Queues
// still holding one keep it alive until they go.
void FinalizeSharedMessageDispatchers();

class TSharedMessageQueue final : public TMessageQueue {
public:
  TSharedMessageQueue(IInstanceData& iInstance, TSharedMessageDispatcherPtr iDispatcher,
                      const std::string& iOwnerClassName, bool iCatchAll);
  ~TSharedMessageQueue() override;

protected:
  void SignalNewMessage(bool iWasEmpty) override;
  void Shutdown() override;

private:
  friend class TSharedMessageDispatcher;
  TSharedMessageDispatcherPtr fDispatcher;
};

// Creates the queue of a kind; mqtNone gives none, mqtVCL needs the GUI loop.
std::unique_ptr<TMessageQueue> CreateMessageQueue(TMessageQueueType iType, IInstanceData& iInstance,
                                                  const std::string& iOwnerClassName, bool iCatchAll);

}  // namespace skarvel
