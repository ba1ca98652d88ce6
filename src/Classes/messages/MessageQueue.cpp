#include "Classes/messages/MessageQueue.h"

#include <algorithm>
#include <array>

#include "Classes/core/DebugTools.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"

namespace skarvel {

namespace {
constexpr int64_t kIdleWait = 10000;
}

// ---------------------------------------------------------------- TMessageQueue

TMessageQueue::TMessageQueue(IInstanceData& iInstance, std::string iOwnerClassName, bool iCatchAll)
    : fInstance(iInstance),
      fOwnerClassName(std::move(iOwnerClassName)),
      fCatchAll(iCatchAll),
      fHandlers(std::make_shared<THandlers>()) {}

TMessageQueue::~TMessageQueue() { Close(); }

void TMessageQueue::Register() {
  fHandle = fInstance.GetMessageDispatcher().CreateQueue([this](const TMessageRec& m) { AddMessage(m); }, fCatchAll);
  fRegistered = true;
}

void TMessageQueue::Close() {
  if (fClosed) return;
  fClosed = true;
  fDeleting.store(true, std::memory_order_release);
  if (fRegistered) fInstance.GetMessageDispatcher().DeleteQueue(fHandle);
  Shutdown();
  // Pending messages are discarded unhandled, outside the lock: a message may
  // hold the last reference to an object whose teardown takes its own lock.
  decltype(fQueue) discarded;
  {
    std::lock_guard<std::mutex> guard(fQueueMutex);
    discarded.swap(fQueue);
  }
}

void TMessageQueue::SetOnMessage(TMessageEvent iHandler) {
  std::lock_guard<std::mutex> guard(fQueueMutex);
  auto h = std::make_shared<THandlers>(*fHandlers);
  h->OnMessage = std::move(iHandler);
  fHandlers = std::move(h);
}

void TMessageQueue::SetOnMessageEx(TMessageExEvent iHandler) {
  std::lock_guard<std::mutex> guard(fQueueMutex);
  auto h = std::make_shared<THandlers>(*fHandlers);
  h->OnMessageEx = std::move(iHandler);
  fHandlers = std::move(h);
}

void TMessageQueue::BeginObserve(const IObservablePtr& iObject) {
  if (iObject) iObject->AddObserver(fHandle);
}

void TMessageQueue::EndObserve(const IObservablePtr& iObject) {
  if (iObject) iObject->RemoveObserver(fHandle);
}

void TMessageQueue::SubscribeToMessage(TMessageType iMessage) {
  fInstance.GetMessageDispatcher().SubscribeToMessage(fHandle, iMessage);
}

void TMessageQueue::AddMessage(const TMessageRec& iMessage) {
  // Runs on the sender's thread inside the dispatcher's lock.
  if (Deleting()) return;
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> guard(fQueueMutex);
    wasEmpty = fQueue.empty();
    fQueue.push_back(iMessage);
  }
  SignalNewMessage(wasEmpty);
}

size_t TMessageQueue::PendingMessages() {
  std::lock_guard<std::mutex> guard(fQueueMutex);
  return fQueue.size();
}

bool TMessageQueue::IsIdle() {
  std::lock_guard<std::mutex> guard(fQueueMutex);
  return fQueue.empty() && fInFlight == 0;
}

bool TMessageQueue::ProcessNextMessage(bool iLogExceptions) {
  if (Deleting()) return false;
  TMessageRec message;
  int remaining;
  bool batchEnd;
  std::shared_ptr<const THandlers> handlers;
  {
    std::lock_guard<std::mutex> guard(fQueueMutex);
    if (fQueue.empty()) return false;
    message = std::move(fQueue.front());
    fQueue.pop_front();
    ++fInFlight;
    remaining = static_cast<int>(fQueue.size());
    if (remaining == 0) {
      batchEnd = true;
      fBatchCount = 0;
    } else if (++fBatchCount >= STARVE_PROTECTION) {
      batchEnd = true;
      fBatchCount = 0;
    } else {
      batchEnd = false;
    }
    handlers = fHandlers;
  }
  // Cleared on every path out; the handler may end the queue's owner.
  struct THandlerScope {
    std::atomic<std::thread::id>& Slot;
    ~THandlerScope() { Slot.store(std::thread::id()); }
  } scope{fHandlerThread};
  struct TInFlightScope {
    TMessageQueue& Queue;
    ~TInFlightScope() {
      std::lock_guard<std::mutex> guard(Queue.fQueueMutex);
      --Queue.fInFlight;
    }
  } inFlight{*this};
  fHandlerThread.store(std::this_thread::get_id());
  try {
    if (handlers->OnMessage) handlers->OnMessage(message);
    if (handlers->OnMessageEx) handlers->OnMessageEx(message, remaining, batchEnd);
  } catch (const EMessage& e) {
    HandleException(message, e.what(), true, iLogExceptions);
  } catch (const std::exception& e) {
    HandleException(message, e.what(), false, iLogExceptions);
  } catch (...) {
    HandleException(message, "unknown exception", false, iLogExceptions);
  }
  return !Deleting();
}

void TMessageQueue::HandleException(const TMessageRec& iMessage, const char* iWhat, bool iIsMessage,
                                    bool iLogExceptions) {
  try {
    if (iIsMessage || iLogExceptions) {
      auto log = fInstance.GetSystemLog();
      if (iIsMessage) {
        if (log) log->Log(lcError, iWhat);
      } else {
        if (log)
          log->Log(lcError, "Exception in passing " + MessageRecToString(iMessage) + " to " + fOwnerClassName + ": " +
                                iWhat);
        SaveDebugBugReport(fInstance, false);
      }
      return;
    }
    DebugOutput("TMessageQueue: Exception in " + MessageRecToString(iMessage) + ": " + iWhat);
  } catch (const std::exception& e) {
    DebugOutput(std::string("TMessageQueue: Exception in ") + MessageTypeToString(iMessage.MessageType).data() + ": " +
                e.what());
  } catch (...) {
  }
}

// ---------------------------------------------------------------- TThreadMessageQueue

TThreadMessageQueue::TThreadMessageQueue(IInstanceData& iInstance, const std::string& iOwnerClassName, bool iCatchAll,
                                         TThreadPriority iPriority)
    : TMessageQueue(iInstance, iOwnerClassName, iCatchAll) {
  fThread = std::make_unique<TSimpleThread>(
      true,
      [this] {
        TSimpleThread* self = TSimpleThread::Current();
        while (!self->Terminated()) {
          while (ProcessNextMessage(true)) {
          }
          self->WaitForEvent(kIdleWait);
        }
      },
      "MessageThread " + iOwnerClassName);
  fThread->SetPriority(iPriority);
  Register();
  fThread->Start();
}

TThreadMessageQueue::~TThreadMessageQueue() { Close(); }

void TThreadMessageQueue::SignalNewMessage(bool iWasEmpty) {
  // The thread handles messages until the queue is empty before it waits.
  if (iWasEmpty) fThread->SignalEvent();
}

void TThreadMessageQueue::Shutdown() {
  TMessageQueue::Shutdown();
  if (fThread && fThread->IsCurrentThread()) {
    // A queue destroyed from its own thread cannot wait for itself.
    ReportThreadFault(fThread->GetName(), "Assertion failure (Classes\\MessageQueue, line 301)");
  }
  fThread.reset();  // stops, wakes and waits for the message being handled
}

// ---------------------------------------------------------------- shared dispatching

TSharedMessageDispatcher::TSharedMessageDispatcher(const std::string& iID) : fID(iID) {
  fDispatchThread = std::make_unique<TSimpleThread>(true, [this] { DispatchProc(); }, "DispatchThread " + iID);
  fDispatchThread->Start();
}

TSharedMessageDispatcher::~TSharedMessageDispatcher() { fDispatchThread.reset(); }

void TSharedMessageDispatcher::AddToQueue(TSharedMessageQueue* iQueue) {
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> guard(fDispatchMutex);
    wasEmpty = fDispatchQueue.empty();
    fDispatchQueue.push_back(iQueue);
  }
  // The thread empties the list before it waits, and a signal is kept until
  // the next wait: only the first entry needs to wake it.
  if (wasEmpty) fDispatchThread->SignalEvent();
}

void TSharedMessageDispatcher::RemoveFromQueue(TSharedMessageQueue* iQueue) {
  std::unique_lock<std::mutex> lock(fDispatchMutex);
  fDispatchQueue.erase(std::remove(fDispatchQueue.begin(), fDispatchQueue.end(), iQueue), fDispatchQueue.end());
  if (fCallbackObject == iQueue && fDispatchThread->IsCurrentThread()) {
    // Destroying a shared queue from inside its own handler: the handler's
    // caller still uses it after we return.
    ReportThreadFault(fDispatchThread->GetName(), "Assertion failure (Classes\\MessageQueue, line 365)");
    return;
  }
  fCallbackDone.wait(lock, [&] { return fCallbackObject != iQueue; });
}

void TSharedMessageDispatcher::DispatchProc() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    TSharedMessageQueue* queue;
    {
      std::lock_guard<std::mutex> guard(fDispatchMutex);
      if (fDispatchQueue.empty()) {
        queue = nullptr;
      } else {
        queue = fDispatchQueue.front();
        fDispatchQueue.pop_front();
        fCallbackObject = queue;
      }
    }
    if (!queue) {
      self->WaitForEvent(kIdleWait);
      continue;
    }
    queue->ProcessNextMessage(true);  // exactly one message; never throws
    {
      std::lock_guard<std::mutex> guard(fDispatchMutex);
      fCallbackObject = nullptr;
    }
    fCallbackDone.notify_all();
  }
}

namespace {

std::mutex gSharedMutex;
// At namespace scope, not made on first use: queues are made lazily, so the
// first use can come after a static of the program that ends with a clock
// change (and so reaches these) at exit; this outlives every such static.
std::array<TSharedMessageDispatcherPtr, 3> gSharedDispatchers;
std::array<TSharedMessageDispatcherPtr, 3>& SharedDispatchers() { return gSharedDispatchers; }

}  // namespace

TSharedMessageDispatcherPtr GetSharedMessageDispatcher(TMessageQueueType iType) {
  static const char* const kNames[3] = {"Default", "Audio", "Logging"};
  if (iType < mqtDefault || iType > mqtLogging) throw EAssertionFailed("Not a shared message queue type");
  const size_t index = static_cast<size_t>(iType - mqtDefault);
  // Registered before taking our lock: a change of clock takes the clock's
  // lock first and ours inside the hook.
  static const bool hooked = (AddClockChangeHook(&FinalizeSharedMessageDispatchers), true);
  (void)hooked;
  std::lock_guard<std::mutex> guard(gSharedMutex);
  auto& slot = SharedDispatchers()[index];
  if (!slot) slot = std::make_shared<TSharedMessageDispatcher>(kNames[index]);
  return slot;
}

void FinalizeSharedMessageDispatchers() {
  std::array<TSharedMessageDispatcherPtr, 3> old;
  {
    std::lock_guard<std::mutex> guard(gSharedMutex);
    old.swap(SharedDispatchers());
  }
  // Released outside the lock: the last reference stops and joins the thread.
}

TSharedMessageQueue::TSharedMessageQueue(IInstanceData& iInstance, TSharedMessageDispatcherPtr iDispatcher,
                                         const std::string& iOwnerClassName, bool iCatchAll)
    : TMessageQueue(iInstance, iOwnerClassName, iCatchAll), fDispatcher(std::move(iDispatcher)) {
  Register();
}

TSharedMessageQueue::~TSharedMessageQueue() { Close(); }

void TSharedMessageQueue::SignalNewMessage(bool) {
  // One dispatch entry per message, so every message is announced.
  if (!Deleting()) fDispatcher->AddToQueue(this);
}

void TSharedMessageQueue::Shutdown() {
  TMessageQueue::Shutdown();
  fDispatcher->RemoveFromQueue(this);
}

std::unique_ptr<TMessageQueue> CreateMessageQueue(TMessageQueueType iType, IInstanceData& iInstance,
                                                  const std::string& iOwnerClassName, bool iCatchAll) {
  switch (iType) {
    case mqtDefault:
    case mqtAudio:
    case mqtLogging:
      return std::make_unique<TSharedMessageQueue>(iInstance, GetSharedMessageDispatcher(iType), iOwnerClassName,
                                                   iCatchAll);
    case mqtThread:
      return std::make_unique<TThreadMessageQueue>(iInstance, iOwnerClassName, iCatchAll);
    case mqtVCL:
      throw EAssertionFailed("GUI message queues are created by the GUI");
    case mqtNone:
      break;
  }
  return nullptr;
}

}  // namespace skarvel
