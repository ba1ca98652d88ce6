#pragma once
// The render-to-control path of the audio engine. Sync and DSP procedures run
// on rendering threads, where posting a message (which allocates and locks)
// is not allowed: they push a small fixed record into a preallocated
// lock-free ring instead, and the instance's "AudioEvents" thread posts the
// real messages through the instance's dispatcher.
//
// The thread sleeps until there is work. A renderer that posts into the ring
// while it sleeps wakes it through an eventfd: one write, no lock the
// renderer could wait on, no allocation, and at most one per round of the
// thread. On a virtual clock the thread has to wait on the clock instead
// (so that Advance sees it idle): there it looks into the ring every kPollMs
// while at least one watch is held and sleeps until one is taken otherwise.
// Whoever installs a procedure that posts holds a watch for as long as it is
// installed, which also keeps the ring alive for the procedure.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/messages/Messages.h"

namespace skarvel {

class IInstanceData;
class TSimpleThread;

class TBassEvents final : public virtual IInterface, public std::enable_shared_from_this<TBassEvents> {
public:
  static constexpr TGUID IID = "{7DEA2190-6C9C-45AE-AB95-FC923D280FBD}"_guid;
  static constexpr size_t kCapacity = 1024;  // a power of two
  static constexpr int64_t kPollMs = 10;  // on a virtual clock

  // Keeps the event thread looking into the ring while it lives.
  class TWatch {
  public:
    TWatch() = default;
    explicit TWatch(std::shared_ptr<TBassEvents> iEvents);
    TWatch(TWatch&& iOther) noexcept = default;
    TWatch& operator=(TWatch&& iOther) noexcept;
    TWatch(const TWatch&) = delete;
    TWatch& operator=(const TWatch&) = delete;
    ~TWatch();
    void Reset();
    // The ring the watch is on, or nullptr for an empty watch.
    TBassEvents* Events() const { return fEvents.get(); }

  private:
    std::shared_ptr<TBassEvents> fEvents;
  };

  // Starts the "AudioEvents" thread on the current clock.
  explicit TBassEvents(IInstanceData& iInstance);
  // Posts what is left, then ends the thread.
  ~TBassEvents() override;
  TBassEvents(const TBassEvents&) = delete;
  TBassEvents& operator=(const TBassEvents&) = delete;

  // Render side: never blocks, allocates or logs. The message goes to the
  // queue iTarget with iDataCount (0 to 2) integer data values and sender
  // iSender. False when the ring is full: the event is dropped and counted,
  // and the event thread logs the count.
  bool PostFromRender(TMessageHandle iTarget, TMessageType iType, int iDataCount = 0, int64_t iData0 = 0,
                      int64_t iData1 = 0, TObjectID iSender = 0) noexcept;

  TWatch Watch();
  // Posts what waits in the ring now, on the calling thread.
  void Flush();
  // For a thread that renders on the clock, between its steps (outside the
  // render): on a virtual clock, where the event thread looks into the ring
  // only every kPollMs, wakes it when events wait, as a renderer's eventfd
  // write does on a real clock, where this does nothing.
  void WakeOnVirtualClock();
  // Events dropped since the start.
  uint64_t GetDroppedCount() const { return fDroppedTotal.load(std::memory_order_relaxed); }

private:
  struct TEvent {
    TMessageHandle Target = 0;
    TMessageType Type = MSG_NONE;
    uint8_t DataCount = 0;
    int64_t Data[2] = {};
    TObjectID Sender = 0;
  };
  struct alignas(64) TCell {
    std::atomic<size_t> Sequence{0};
    TEvent Event;
  };

  bool Pop(TEvent& oEvent);
  bool HasPending();
  void WaitForPost();
  void Wake() noexcept;
  void Run();

  IInstanceData& fInstance;
  TCell fCells[kCapacity];
  alignas(64) std::atomic<size_t> fEnqueuePos{0};
  alignas(64) std::atomic<size_t> fDequeuePos{0};  // written under fConsumerMutex
  std::atomic<uint64_t> fDropped{0};   // not yet logged
  std::atomic<uint64_t> fDroppedTotal{0};
  std::atomic<int> fWatches{0};
  // The thread waits in poll() on fWakeFd; renderers write to it only while
  // fSleeping says so. -1 without eventfd: the thread waits on the clock.
  int fWakeFd = -1;
  alignas(64) std::atomic<bool> fSleeping{false};
  std::mutex fConsumerMutex;
  std::unique_ptr<TSimpleThread> fThread;
};
using TBassEventsPtr = std::shared_ptr<TBassEvents>;

// The instance's event path: made on first use and kept as its service
// (the audio engine module makes it at its start).
TBassEventsPtr GetBassEvents(IInstanceData& iInstance);

}  // namespace skarvel
