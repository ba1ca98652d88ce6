#pragma once
// The switchboard between message senders and message queues. Posting hands
// a copy of the message to the queue, which handles it later on its own
// thread; delayed messages wait on the "DelayThread" in due-time order.
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "Classes/core/Guid.h"
#include "Classes/messages/MessageRec.h"
#include "Classes/core/Mutex.h"
#include "Classes/core/SimpleThread.h"

namespace skarvel {

class IMessageDispatcher {
public:
  static constexpr TGUID IID = "{E978F611-0B4A-4427-AC1F-EB44E0934AF2}"_guid;
  virtual ~IMessageDispatcher() = default;

  virtual TMessageHandle CreateQueue(TMessageProc iProc, bool iCatchAll) = 0;
  virtual void DeleteQueue(TMessageHandle iHandle) = 0;
  virtual void SubscribeToMessage(TMessageHandle iHandle, TMessageType iMessage) = 0;
  // False when no queue has the handle.
  virtual bool PostMessage(TMessageHandle iHandle, const TMessageRec& iMessage) = 0;
  virtual void PostMessageDelayed(TMessageHandle iHandle, uint32_t iDelay, const TMessageRec& iMessage) = 0;
  virtual void BroadcastMessage(const TMessageRec& iMessage) = 0;
  // Whether a broadcast of the type could reach anyone (a subscriber or a
  // catch-all queue). May say yes when no one is left, never no when someone is.
  virtual bool HasBroadcastReceivers(TMessageType) { return true; }

  bool PostMessage(TMessageHandle iHandle, TObjectID iSender, TMessageType iType, TVariantArray iData,
                   IInterfacePtr iExtData = nullptr) {
    return PostMessage(iHandle, TMessageRec::Create(iSender, iType, std::move(iData), std::move(iExtData)));
  }
  bool PostMessage(TMessageHandle iHandle, TObjectID iSender, TMessageType iType, IInterfacePtr iExtData = nullptr) {
    return PostMessage(iHandle, TMessageRec::Create(iSender, iType, std::move(iExtData)));
  }
  void PostMessageDelayed(TMessageHandle iHandle, TObjectID iSender, uint32_t iDelay, TMessageType iType,
                          TVariantArray iData, IInterfacePtr iExtData = nullptr) {
    PostMessageDelayed(iHandle, iDelay, TMessageRec::Create(iSender, iType, std::move(iData), std::move(iExtData)));
  }
  void PostMessageDelayed(TMessageHandle iHandle, TObjectID iSender, uint32_t iDelay, TMessageType iType,
                          IInterfacePtr iExtData = nullptr) {
    PostMessageDelayed(iHandle, iDelay, TMessageRec::Create(iSender, iType, std::move(iExtData)));
  }
};

class TMessageDispatcher final : public IMessageDispatcher {
public:
  // The priority option is accepted for the instance's sake; the delay
  // thread runs at normal priority.
  explicit TMessageDispatcher(TThreadPriority iPriority = tpLower);
  // Stops the delay thread; pending delayed messages are never delivered.
  ~TMessageDispatcher() override;

  TMessageHandle CreateQueue(TMessageProc iProc, bool iCatchAll) override;
  void DeleteQueue(TMessageHandle iHandle) override;
  void SubscribeToMessage(TMessageHandle iHandle, TMessageType iMessage) override;
  bool PostMessage(TMessageHandle iHandle, const TMessageRec& iMessage) override;
  void PostMessageDelayed(TMessageHandle iHandle, uint32_t iDelay, const TMessageRec& iMessage) override;
  void BroadcastMessage(const TMessageRec& iMessage) override;
  bool HasBroadcastReceivers(TMessageType iType) override;
  using IMessageDispatcher::PostMessage;
  using IMessageDispatcher::PostMessageDelayed;

  size_t PendingDelayedMessages();

private:
  struct TDelayQueueEntry {
    TMessageHandle Handle;
    TMessageRec TheMessage;
  };
  bool DeliverMessage(TMessageHandle iHandle, const TMessageRec& iMessage);
  // With fMutex held (shared or exclusive).
  bool DeliverLocked(TMessageHandle iHandle, const TMessageRec& iMessage);
  void DelayThreadProc();

  // Guards the queue registry, catch-all list and subscriptions, and is held
  // while a queue appends, so that no queue goes away under a delivery. Posts
  // share it (each queue's append has its own lock); changes of the
  // registries and broadcasts, which prune dead subscribers, take it alone.
  std::shared_mutex fMutex;
  std::unordered_map<TMessageHandle, TMessageProc> fMessageQueues;
  std::vector<TMessageHandle> fCatchAllQueues;
  std::array<std::vector<TMessageHandle>, MESSAGE_TYPE_COUNT> fSubscriptions;
  // Read without the lock by HasBroadcastReceivers; written under it.
  std::array<std::atomic<bool>, MESSAGE_TYPE_COUNT> fSubscribed{};
  std::atomic<bool> fHasCatchAll{false};
  std::mt19937 fRandom;

  std::mutex fDelayMutex;  // guards fDelayQueue
  std::multimap<int64_t, TDelayQueueEntry> fDelayQueue;  // by due tick; equal ticks keep posting order
  std::unique_ptr<TSimpleThread> fDelayThread;
};

}  // namespace skarvel
