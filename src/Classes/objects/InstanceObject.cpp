#include "Classes/objects/InstanceObject.h"

#include <random>
#include <thread>

#include "Classes/core/DebugTools.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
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
  static std::mutex mutex;
  static std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int64_t> draw(0, 2147483646);
  std::lock_guard<std::mutex> guard(mutex);
  const int64_t a = draw(random);
  const int64_t b = draw(random);
  return a * (int64_t(1) << 32) + b;
}

TInstanceObject::TInstanceObject(IInstanceData& iInstance)
    : fInstance(iInstance), fIsRefCounted(true), fObjectID(NewObjectID()) {
  SetMutex(CreateMutex());
}

TInstanceObject::~TInstanceObject() {
  // Objects made without CreateInstanceObject still stop their queue here;
  // handlers of a derived class may then already be gone, hence the factory.
  BeforeDestruction();
}

void TInstanceObject::SetMutex(IMutexPtr iMutex) {
  fMutexes.push_back(iMutex);
  fMutexRaw.store(iMutex.get(), std::memory_order_release);
}

void TInstanceObject::AfterConstruction() {
  if (fConstructed) return;
  fConstructed = true;
  const TClassConfig& config = GetClassConfig();
  fIsRefCounted = config.IsRefCounted;
  AfterClassConfig(config);
  fMessageQueue = CreateMessageQueue(GetMessageQueueType(), fInstance, ClassName(), false);
  if (fMessageQueue) {
    fMessageQueue->SetOnMessage([this](const TMessageRec& m) { ProcessMessage(m); });
    fMessageQueue->SetOnMessageEx([this](const TMessageRec& m, int r, bool b) { ProcessMessageEx(m, r, b); });
    if (config.ObserveLogicEngine) fMessageQueue->BeginObserve(fInstance.GetLogicEngine());
  }
  AfterMessageQueueCreated();
}

void TInstanceObject::BeforeDestruction() {
  MarkDeleting();
  // Leaves the dispatcher and waits for a message being handled, while the
  // queue is still reachable from that handler.
  if (fMessageQueue) fMessageQueue->Stop();
  fMessageQueue.reset();
}

void TInstanceObjectDeleter::operator()(TInstanceObject* iObject) const {
  if (!iObject) return;
  TMessageQueue* queue = iObject->MessageQueue();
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
  if (!fMessageQueue) AssertionFailure("Classes\\InstanceObject", 229);
  return fMessageQueue->Handle();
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
    case MSG_TICKER: {
      const std::string name = iMessage.DataAt(0).AsString();
      if (!fTickers.count(name)) break;
      DoTicker(name);
      auto it = fTickers.find(name);
      if (it != fTickers.end() && fMessageQueue)
        fInstance.GetMessageDispatcher().PostMessageDelayed(fMessageQueue->Handle(), fObjectID, it->second, MSG_TICKER,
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
