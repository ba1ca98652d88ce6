#pragma once
// Carries MIDI messages from the driver's thread, which may be a real-time
// audio thread (JACK's process callback), to a thread of our own. The
// driver's side only copies bytes into a ring and wakes the other side: it
// never allocates and never takes a lock. A message that does not fit is
// dropped and counted; the receiving thread reports the count.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore.h>
#include <span>
#include <string>

#include "Classes/core/SimpleThread.h"

namespace skarvel {

class TMidiHandOff {
public:
  using TDeliver = std::function<void(std::span<const uint8_t> iMessage)>;
  using TDropped = std::function<void(uint64_t iCount)>;
  static constexpr size_t kDefaultCapacity = 64 * 1024;

  // iDeliver and iDropped run on the hand-off thread "iThreadName", one
  // message at a time in the order they were pushed. iCapacity: bytes of the
  // ring, a power of two; each message takes four bytes more than its own.
  TMidiHandOff(TDeliver iDeliver, TDropped iDropped, const std::string& iThreadName,
               size_t iCapacity = kDefaultCapacity);
  // Delivers what is queued, then ends the thread. No Push may run then.
  ~TMidiHandOff();
  TMidiHandOff(const TMidiHandOff&) = delete;
  TMidiHandOff& operator=(const TMidiHandOff&) = delete;

  // The driver's side, one thread at a time. False when the message was dropped.
  bool Push(std::span<const uint8_t> iMessage) noexcept;
  uint64_t DroppedCount() const { return fDropped.load(std::memory_order_relaxed); }

private:
  void Run();
  void Drain();
  void CopyIn(size_t iPosition, const uint8_t* iData, size_t iSize) noexcept;
  void CopyOut(size_t iPosition, uint8_t* oData, size_t iSize) const;

  TDeliver fDeliver;
  TDropped fReportDropped;
  size_t fCapacity;
  std::unique_ptr<uint8_t[]> fRing;
  // Positions grow without wrapping; the ring index is position & (capacity - 1).
  std::atomic<size_t> fWritePos{0};
  std::atomic<size_t> fReadPos{0};
  std::atomic<uint64_t> fDropped{0};
  uint64_t fDroppedReported = 0;  // the hand-off thread's
  std::atomic<bool> fStop{false};
  sem_t fWake;
  std::unique_ptr<TSimpleThread> fThread;
};

}  // namespace skarvel
