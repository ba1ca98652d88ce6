#include "Classes/objects/InstanceObject.h"

#include <random>
#include <thread>

#include "Classes/core/DebugTools.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/RoutedCommand.h"
#include "Classes/objects/ObservableInterface.h"

namespace skarvel {

void ReportDroppedException(IInstanceData* iInstance, const std::string& iWhere) noexcept {
  try {
    std::string what = "unknown exception";
    try {
      if (auto current = std::current_exception()) std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    const std::string text = "Exception while " + iWhere + ": " + what;
    ISystemLogPtr log = iInstance ? iInstance->GetSystemLog() : nullptr;
    if (log) log->Log(lcError, text);
    else DebugOutput(text);
  } catch (...) {
    // Nothing is left to tell it to.
  }
}

const TClassInfo& TInstanceObject::StaticClassInfo() {
  static const TClassInfo info{"TInstanceObject", nullptr, nullptr, nullptr, nullptr};
  return info;
}

TObjectID TInstanceObject::NewObjectID() {
  // A generator per thread, seeded on its own: no lock for each object made.
  thread_local std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int64_t> draw(0, 2147483646);
  const int64_t a = draw(random);
  const int64_t b = draw(random);
  return a * (int64_t(1) << 32) + b;
}

TInstanceObject::TInstanceObject(IInstanceData& iInstance)
    : fInstance(iInstance), fIsRefCounted(true), fObjectID(NewObjectID()) {}

TInstanceObject::~TInstanceObject() {
  // Objects made without CreateInstanceObject still stop their queue here;
  // handlers of a derived class may then already be gone, hence the factory.
  BeforeDestruction();
}

void TInstanceObject::SetMutex(IMutexPtr iMutex) {
  IMutex* raw = iMutex.get();
  if (raw == fMutexRaw.load(std::memory_order_acquire) || ClaimFirstMutex(iMutex)) return;
  if (fMutexCount == 0) fSecondMutex = std::move(iMutex);
  else fLaterMutexes.push_back(std::move(iMutex));
  ++fMutexCount;
  fMutexRaw.store(raw, std::memory_order_release);
}

bool TInstanceObject::ClaimFirstMutex(const IMutexPtr& iMutex) const {
  int none = 0;
  if (!fFirstMutexState.compare_exchange_strong(none, 1, std::memory_order_acq_rel)) return false;
  fFirstMutex = iMutex;
  fFirstMutexState.store(2, std::memory_order_release);
  // A later lock given meanwhile by another thread stays the current one.
  IMutex* unset = nullptr;
  fMutexRaw.compare_exchange_strong(unset, iMutex.get(), std::memory_order_acq_rel);
  return true;
}

IMutex& TInstanceObject::OwnMutex() const {
  ClaimFirstMutex(CreateMutex());
  // Another thread may have claimed the first lock just before: it publishes it at once.
  IMutex* mutex;
  while ((mutex = fMutexRaw.load(std::memory_order_acquire)) == nullptr) std::this_thread::yield();
  return *mutex;
}

IMutexPtr TInstanceObject::MutexPtr() const {
  Mutex();
  if (fMutexCount == 0) return fFirstMutex;
  return fMutexCount == 1 ? fSecondMutex : fLaterMutexes.back();
}

namespace {
// Guards the first-use creation of queues; taken once per object at most.
std::mutex& InstanceObjectQueueCreationMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

void TInstanceObject::AfterConstruction() {
  if (fConstructed) return;
  fConstructed = true;
  const TClassConfig& config = GetClassConfig();
  fIsRefCounted = config.IsRefCounted;
  AfterClassConfig(config);
  const TMessageQueueType type = GetMessageQueueType();
  if (type == mqtDefault || type == mqtAudio || type == mqtLogging) {
    fQueueType = type;  // made on first use
    if (config.ObserveLogicEngine) MessageQueue()->BeginObserve(fInstance.GetLogicEngine());
  } else if (type != mqtNone) {
    auto queue = CreateMessageQueue(type, fInstance, ClassName(), false);
    if (queue) {
      queue->SetOnMessage([this](const TMessageRec& m) { ProcessMessage(m); });
      queue->SetOnMessageEx([this](const TMessageRec& m, int r, bool b) { ProcessMessageEx(m, r, b); });
      fQueueType = type;
      fMessageQueue = std::move(queue);
      fMessageQueueRaw.store(fMessageQueue.get(), std::memory_order_release);
      if (config.ObserveLogicEngine) fMessageQueue->BeginObserve(fInstance.GetLogicEngine());
    }
  }
  AfterMessageQueueCreated();
}

TMessageQueue* TInstanceObject::MakeMessageQueue() const {
  std::lock_guard<std::mutex> guard(InstanceObjectQueueCreationMutex());
  if (TMessageQueue* queue = fMessageQueueRaw.load(std::memory_order_acquire)) return queue;
  // None before construction is complete, nor once destruction began.
  if (!fConstructed || fQueueClosed) return nullptr;
  auto queue = CreateMessageQueue(fQueueType, fInstance, ClassName(), false);
  auto* self = const_cast<TInstanceObject*>(this);
  queue->SetOnMessage([self](const TMessageRec& m) { self->ProcessMessage(m); });
  queue->SetOnMessageEx([self](const TMessageRec& m, int r, bool b) { self->ProcessMessageEx(m, r, b); });
  fMessageQueue = std::move(queue);
  fMessageQueueRaw.store(fMessageQueue.get(), std::memory_order_release);
  return fMessageQueue.get();
}

bool TInstanceObject::ExistingOrMakeable() const {
  if (ExistingMessageQueue()) return true;
  std::lock_guard<std::mutex> guard(InstanceObjectQueueCreationMutex());
  return fMessageQueueRaw.load(std::memory_order_acquire) || !fQueueClosed;
}

void TInstanceObject::BeforeDestruction() {
  MarkDeleting();
  // Leaves the dispatcher and waits for a message being handled, while the
  // queue is still reachable from that handler. No queue is made after this.
  std::unique_ptr<TMessageQueue> queue;
  {
    std::lock_guard<std::mutex> guard(InstanceObjectQueueCreationMutex());
    fQueueClosed = true;
    queue = std::move(fMessageQueue);
  }
  if (queue) queue->Stop();
  fMessageQueueRaw.store(nullptr, std::memory_order_release);
  queue.reset();
}

void TInstanceObjectDeleter::operator()(TInstanceObject* iObject) const {
  if (!iObject) return;
  TMessageQueue* queue = iObject->ExistingMessageQueue();
  if (queue && queue->IsHandlingOnCurrentThread()) {
    // The last reference went inside the object's own handler: its queue
    // cannot wait for itself, so another thread finishes the job once the
    // handler has returned.
    iObject->MarkDeleting();
    std::thread([iObject] {
      iObject->BeforeDestruction();
      delete iObject;
    }).detach();
    return;
  }
  iObject->BeforeDestruction();
  delete iObject;
}

IFactoryClassPtr TInstanceObject::CreateAdapter() const {
  return std::make_shared<TInstanceObjectFactoryClassAdapter>(ClassInfo());
}

TMessageHandle TInstanceObject::GetMessageHandle() const {
  TMessageQueue* queue = MessageQueue();
  if (!queue) AssertionFailure("Classes\\InstanceObject", 229);
  return queue->Handle();
}

template <class F>
void TInstanceObject::InMessageBracket(F&& iBody) {
  // Retried until the bracket is had or the object is going away; a long
  // bracket of another thread delays a message but never loses it.
  do {
    if (IsDeleting()) return;
  } while (!TryBeginProcessMessage());
  // Closing the bracket notifies and may throw; the handler's own error, when
  // there is one, is the one that goes on to the queue.
  try {
    iBody();
  } catch (...) {
    try {
      EndProcessMessage();
    } catch (...) {
      ReportDroppedException(&fInstance, std::string("closing the message bracket of ") + ClassName());
    }
    throw;
  }
  EndProcessMessage();
}

void TInstanceObject::ProcessMessage(const TMessageRec& iMessage) {
  InMessageBracket([&] {
    if (!IsDeleting()) DoProcessMessage(iMessage);
  });
}

void TInstanceObject::ProcessMessageEx(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd) {
  InMessageBracket([&] {
    MessageReceived(iMessage, iRemaining, iBatchEnd);
    if (iBatchEnd) EndOfMessageBatch();
  });
}

void TInstanceObject::DoProcessMessage(const TMessageRec& iMessage) {
  switch (iMessage.MessageType) {
    case MSG_LOGICENGINE_UPDATEPARAMETER:
      if (auto info = std::dynamic_pointer_cast<TDataWrapper<TSetLogicParameterInfo>>(iMessage.ExtData))
        DoSetLogicParameter(info->Data());
      break;
    case MSG_TIMER:
      DoTimer(iMessage.DataAt(0).AsString());
      break;
    case MSG_COMMAND:
      RunRoutedCommand(iMessage);
      break;
    case MSG_TICKER: {
      const std::string name = iMessage.DataAt(0).AsString();
      if (!fTickers.count(name)) break;
      DoTicker(name);
      auto it = fTickers.find(name);
      if (it != fTickers.end() && MessageQueue())
        fInstance.GetMessageDispatcher().PostMessageDelayed(MessageQueue()->Handle(), fObjectID, it->second, MSG_TICKER,
                                                            MakeVariantArray({name}));
      break;
    }
    default:
      break;
  }
}

void TInstanceObject::StartTicker(uint32_t iInterval, const std::string& iName) {
  auto it = fTickers.find(iName);
  if (it != fTickers.end()) {
    it->second = iInterval;  // the next firing keeps its schedule
    return;
  }
  fTickers[iName] = iInterval;
  fInstance.GetMessageDispatcher().PostMessageDelayed(GetMessageHandle(), fObjectID, iInterval, MSG_TICKER,
                                                      MakeVariantArray({iName}));
}

void TInstanceObject::StopTicker(const std::string& iName) { fTickers.erase(iName); }

}  // namespace skarvel
