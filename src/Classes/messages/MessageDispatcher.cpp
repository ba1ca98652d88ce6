#include "Classes/messages/MessageDispatcher.h"

#include <algorithm>

namespace skarvel {

namespace {
// Every delayed post wakes the thread, so that its waits need no bound: this
// one is only a safety net. Each wake is a thread switch, which an idle
// playout should not pay every second.
constexpr int64_t kMaxDelayWait = 60000;
}

TMessageDispatcher::TMessageDispatcher(TThreadPriority) : fRandom(std::random_device{}()) {
  fDelayThread = std::make_unique<TSimpleThread>(true, [this] { DelayThreadProc(); }, "DelayThread");
  fDelayThread->Start();
}

TMessageDispatcher::~TMessageDispatcher() { fDelayThread.reset(); }

TMessageHandle TMessageDispatcher::CreateQueue(TMessageProc iProc, bool iCatchAll) {
  std::unique_lock<std::shared_mutex> lock(fMutex);
  std::uniform_int_distribution<uint32_t> draw(0, 2147483646u);
  TMessageHandle handle;
  do handle = draw(fRandom);
  while (fMessageQueues.count(handle));
  fMessageQueues.emplace(handle, std::move(iProc));
  if (iCatchAll) {
    fCatchAllQueues.push_back(handle);
    fHasCatchAll.store(true, std::memory_order_release);
  }
  return handle;
}

void TMessageDispatcher::DeleteQueue(TMessageHandle iHandle) {
  std::unique_lock<std::shared_mutex> lock(fMutex);
  fCatchAllQueues.erase(std::remove(fCatchAllQueues.begin(), fCatchAllQueues.end(), iHandle), fCatchAllQueues.end());
  fHasCatchAll.store(!fCatchAllQueues.empty(), std::memory_order_release);
  // Subscriptions are cleaned up at the next broadcast of their type.
  fMessageQueues.erase(iHandle);
}

void TMessageDispatcher::SubscribeToMessage(TMessageHandle iHandle, TMessageType iMessage) {
  if (iMessage >= MESSAGE_TYPE_COUNT) return;
  std::unique_lock<std::shared_mutex> lock(fMutex);
  auto& list = fSubscriptions[iMessage];
  if (std::find(list.begin(), list.end(), iHandle) == list.end()) list.push_back(iHandle);
  fSubscribed[iMessage].store(true, std::memory_order_release);
}

bool TMessageDispatcher::HasBroadcastReceivers(TMessageType iType) {
  if (fHasCatchAll.load(std::memory_order_acquire)) return true;
  return iType < MESSAGE_TYPE_COUNT && fSubscribed[iType].load(std::memory_order_acquire);
}

bool TMessageDispatcher::DeliverMessage(TMessageHandle iHandle, const TMessageRec& iMessage) {
  // The queue appends under our lock, so it cannot be deleted meanwhile.
  std::shared_lock<std::shared_mutex> lock(fMutex);
  return DeliverLocked(iHandle, iMessage);
}

bool TMessageDispatcher::DeliverLocked(TMessageHandle iHandle, const TMessageRec& iMessage) {
  auto it = fMessageQueues.find(iHandle);
  if (it == fMessageQueues.end()) return false;
  it->second(iMessage);
  return true;
}

bool TMessageDispatcher::PostMessage(TMessageHandle iHandle, const TMessageRec& iMessage) {
  return DeliverMessage(iHandle, iMessage);
}

void TMessageDispatcher::BroadcastMessage(const TMessageRec& iMessage) {
  std::unique_lock<std::shared_mutex> lock(fMutex);
  if (iMessage.MessageType < MESSAGE_TYPE_COUNT) {
    auto& subscribers = fSubscriptions[iMessage.MessageType];
    for (size_t i = 0; i < subscribers.size();) {
      if (DeliverLocked(subscribers[i], iMessage)) ++i;
      else subscribers.erase(subscribers.begin() + static_cast<std::ptrdiff_t>(i));  // the queue is gone
    }
    if (subscribers.empty()) fSubscribed[iMessage.MessageType].store(false, std::memory_order_release);
  }
  // Copy: a queue's append may not change the list, but stay safe against it.
  for (TMessageHandle handle : fCatchAllQueues) DeliverLocked(handle, iMessage);
}

void TMessageDispatcher::PostMessageDelayed(TMessageHandle iHandle, uint32_t iDelay, const TMessageRec& iMessage) {
  if (iDelay == 0) {
    DeliverMessage(iHandle, iMessage);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(fDelayMutex);
    fDelayQueue.emplace(TickCount64() + iDelay, TDelayQueueEntry{iHandle, iMessage});
  }
  fDelayThread->SignalEvent();
}

size_t TMessageDispatcher::PendingDelayedMessages() {
  std::lock_guard<std::mutex> guard(fDelayMutex);
  return fDelayQueue.size();
}

void TMessageDispatcher::DelayThreadProc() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    int64_t wait = kMaxDelayWait;
    // Deliver everything that is due, in due order, outside the delay lock so
    // that delayed posting never waits for a queue.
    for (;;) {
      TDelayQueueEntry entry;
      {
        std::lock_guard<std::mutex> guard(fDelayMutex);
        if (fDelayQueue.empty()) break;
        const int64_t now = TickCount64();
        auto first = fDelayQueue.begin();
        if (first->first > now) {
          wait = std::min(first->first - now, kMaxDelayWait);
          break;
        }
        entry = std::move(first->second);
        fDelayQueue.erase(first);
      }
      DeliverMessage(entry.Handle, entry.TheMessage);  // a deleted queue just drops it
      if (self->Terminated()) return;
    }
    self->WaitForEvent(wait);
  }
}

}  // namespace skarvel
