#include "modules/BassAudio/BassEvents.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>

#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"

namespace skarvel {

static_assert((TBassEvents::kCapacity & (TBassEvents::kCapacity - 1)) == 0, "the ring's size is a power of two");

TBassEvents::TWatch::TWatch(std::shared_ptr<TBassEvents> iEvents) : fEvents(std::move(iEvents)) {
  if (!fEvents) return;
  // The first watch ends an endless wait of the thread.
  if (fEvents->fWatches.fetch_add(1) == 0 && fEvents->fThread) fEvents->fThread->SignalEvent();
}

TBassEvents::TWatch& TBassEvents::TWatch::operator=(TWatch&& iOther) noexcept {
  if (this != &iOther) {
    Reset();
    fEvents = std::move(iOther.fEvents);
  }
  return *this;
}

TBassEvents::TWatch::~TWatch() { Reset(); }

void TBassEvents::TWatch::Reset() {
  if (fEvents) fEvents->fWatches.fetch_sub(1);
  fEvents.reset();
}

TBassEvents::TBassEvents(IInstanceData& iInstance) : fInstance(iInstance) {
  for (size_t i = 0; i < kCapacity; ++i) fCells[i].Sequence.store(i, std::memory_order_relaxed);
  if (!Clock().IsVirtual()) fWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  fThread = std::make_unique<TSimpleThread>(true, [this] { Run(); }, "AudioEvents");
  // A poll of an empty ring finds nothing: a virtual clock need not wake the thread for it.
  fThread->SetPollCheck([this] {
    return fEnqueuePos.load(std::memory_order_acquire) != fDequeuePos.load(std::memory_order_relaxed) ||
           fDropped.load(std::memory_order_relaxed) != 0;
  });
  fThread->Start();
}

TBassEvents::~TBassEvents() {
  if (fThread) fThread->Terminate();
  Wake();
  fThread.reset();
  if (fWakeFd >= 0) close(fWakeFd);
  try {
    Flush();
  } catch (...) {
    // Nothing escapes a destructor; Flush logs what it can.
  }
}

// A bounded multi-producer ring (each cell's sequence says whose turn it is):
// rendering threads claim a cell with one compare-and-swap, the event thread
// takes cells in order.
bool TBassEvents::PostFromRender(TMessageHandle iTarget, TMessageType iType, int iDataCount, int64_t iData0,
                                 int64_t iData1, TObjectID iSender) noexcept {
  size_t pos = fEnqueuePos.load(std::memory_order_relaxed);
  TCell* cell;
  for (;;) {
    cell = &fCells[pos & (kCapacity - 1)];
    const size_t sequence = cell->Sequence.load(std::memory_order_acquire);
    const auto diff = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(pos);
    if (diff == 0) {
      if (fEnqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
    } else if (diff < 0) {
      fDropped.fetch_add(1, std::memory_order_relaxed);
      fDroppedTotal.fetch_add(1, std::memory_order_relaxed);
      return false;
    } else {
      pos = fEnqueuePos.load(std::memory_order_relaxed);
    }
  }
  cell->Event.Target = iTarget;
  cell->Event.Type = iType;
  cell->Event.DataCount = static_cast<uint8_t>(iDataCount < 0 ? 0 : iDataCount > 2 ? 2 : iDataCount);
  cell->Event.Data[0] = iData0;
  cell->Event.Data[1] = iData1;
  cell->Event.Sender = iSender;
  cell->Sequence.store(pos + 1, std::memory_order_release);
  // Pairs with the fence in WaitForPost: either the thread sees this event
  // before it sleeps, or this sees it asleep and wakes it.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (fSleeping.load(std::memory_order_relaxed) && fSleeping.exchange(false)) Wake();
  return true;
}

void TBassEvents::Wake() noexcept {
  if (fWakeFd < 0) return;
  const uint64_t one = 1;
  // EAGAIN means the counter is full of wakes already; nothing is lost.
  while (write(fWakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void TBassEvents::WakeOnVirtualClock() {
  if (fWakeFd >= 0 || !fThread) return;
  if (fEnqueuePos.load(std::memory_order_acquire) != fDequeuePos.load(std::memory_order_relaxed))
    fThread->SignalEvent();
}

bool TBassEvents::Pop(TEvent& oEvent) {
  const size_t pos = fDequeuePos.load(std::memory_order_relaxed);
  TCell& cell = fCells[pos & (kCapacity - 1)];
  // A cell claimed but not yet filled ends this round; the next one takes it.
  if (cell.Sequence.load(std::memory_order_acquire) != pos + 1) return false;
  oEvent = cell.Event;
  cell.Sequence.store(pos + kCapacity, std::memory_order_release);
  fDequeuePos.store(pos + 1, std::memory_order_relaxed);
  return true;
}

TBassEvents::TWatch TBassEvents::Watch() { return TWatch(shared_from_this()); }

void TBassEvents::Flush() {
  std::lock_guard<std::mutex> lock(fConsumerMutex);
  TEvent event;
  while (Pop(event)) {
    try {
      TVariantArray data;
      if (event.DataCount == 1) data = MakeVariantArray({TVariant(event.Data[0])});
      if (event.DataCount == 2) data = MakeVariantArray({TVariant(event.Data[0]), TVariant(event.Data[1])});
      // A queue that went away meanwhile is no fault.
      fInstance.GetMessageDispatcher().PostMessage(event.Target, event.Sender, event.Type, std::move(data));
    } catch (const std::exception& e) {
      if (auto log = fInstance.GetSystemLog()) log->Log(lcError, std::string("Posting an audio event: ") + e.what());
    }
  }
  if (const uint64_t dropped = fDropped.exchange(0)) {
    if (auto log = fInstance.GetSystemLog())
      log->Log(lcWarning, std::to_string(dropped) + " audio events were dropped: the event ring was full");
  }
}

bool TBassEvents::HasPending() {
  std::lock_guard<std::mutex> lock(fConsumerMutex);
  return fCells[fDequeuePos & (kCapacity - 1)].Sequence.load(std::memory_order_acquire) == fDequeuePos + 1 ||
         fDropped.load(std::memory_order_relaxed) != 0;
}

void TBassEvents::WaitForPost() {
  fSleeping.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  TSimpleThread& self = *TSimpleThread::Current();
  if (!HasPending() && !self.Terminated()) {
    pollfd wake{fWakeFd, POLLIN, 0};
    while (poll(&wake, 1, -1) < 0 && errno == EINTR) {
    }
  }
  fSleeping.store(false, std::memory_order_relaxed);
  uint64_t count;
  while (read(fWakeFd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void TBassEvents::Run() {
  // Not fThread: the destructor clears it before the thread has ended.
  TSimpleThread& self = *TSimpleThread::Current();
  while (!self.Terminated()) {
    if (fWakeFd >= 0)
      WaitForPost();
    else
      self.WaitForEvent(fWatches.load() > 0 ? kPollMs : INFINITE_WAIT);
    try {
      Flush();
    } catch (const std::exception& e) {
      ReportThreadFault("AudioEvents", e.what());
    }
  }
}

TBassEventsPtr GetBassEvents(IInstanceData& iInstance) {
  static std::mutex creating;
  std::lock_guard<std::mutex> lock(creating);
  auto events = iInstance.GetService<TBassEvents>();
  if (!events) {
    events = std::make_shared<TBassEvents>(iInstance);
    iInstance.GetServices().RegisterService<TBassEvents>(events);
  }
  return events;
}

}  // namespace skarvel
