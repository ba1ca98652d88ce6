#include "modules/MIDI/MidiHandOff.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "Classes/core/Exceptions.h"

namespace skarvel {

namespace {
constexpr size_t kMidiHandOffHeader = sizeof(uint32_t);
}  // namespace

TMidiHandOff::TMidiHandOff(TDeliver iDeliver, TDropped iDropped, const std::string& iThreadName, size_t iCapacity)
    : fDeliver(std::move(iDeliver)),
      fReportDropped(std::move(iDropped)),
      fCapacity(iCapacity),
      fRing(new uint8_t[iCapacity]) {
  if (iCapacity < 2 * kMidiHandOffHeader || (iCapacity & (iCapacity - 1)) != 0)
    throw EArgumentOutOfRange("MIDI hand-off capacity must be a power of two");
  if (::sem_init(&fWake, 0, 0) != 0) throw EOSError(std::string("sem_init: ") + std::strerror(errno));
  fThread = std::make_unique<TSimpleThread>(true, [this] { Run(); }, iThreadName);
  // It waits for the driver, never for the clock.
  fThread->SetWaitsOutsideClock();
  fThread->Start();
}

TMidiHandOff::~TMidiHandOff() {
  fStop.store(true, std::memory_order_release);
  ::sem_post(&fWake);
  fThread.reset();
  ::sem_destroy(&fWake);
}

void TMidiHandOff::CopyIn(size_t iPosition, const uint8_t* iData, size_t iSize) noexcept {
  const size_t at = iPosition & (fCapacity - 1);
  const size_t first = std::min(iSize, fCapacity - at);
  std::memcpy(fRing.get() + at, iData, first);
  std::memcpy(fRing.get(), iData + first, iSize - first);
}

void TMidiHandOff::CopyOut(size_t iPosition, uint8_t* oData, size_t iSize) const {
  const size_t at = iPosition & (fCapacity - 1);
  const size_t first = std::min(iSize, fCapacity - at);
  std::memcpy(oData, fRing.get() + at, first);
  std::memcpy(oData + first, fRing.get(), iSize - first);
}

bool TMidiHandOff::Push(std::span<const uint8_t> iMessage) noexcept {
  const size_t write = fWritePos.load(std::memory_order_relaxed);
  const size_t read = fReadPos.load(std::memory_order_acquire);
  const size_t need = kMidiHandOffHeader + iMessage.size();
  if (iMessage.empty() || need > fCapacity - (write - read)) {
    if (!iMessage.empty()) fDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const auto size = static_cast<uint32_t>(iMessage.size());
  CopyIn(write, reinterpret_cast<const uint8_t*>(&size), kMidiHandOffHeader);
  CopyIn(write + kMidiHandOffHeader, iMessage.data(), iMessage.size());
  fWritePos.store(write + need, std::memory_order_release);
  ::sem_post(&fWake);
  return true;
}

void TMidiHandOff::Drain() {
  std::vector<uint8_t> message;
  size_t read = fReadPos.load(std::memory_order_relaxed);
  while (read != fWritePos.load(std::memory_order_acquire)) {
    uint32_t size = 0;
    CopyOut(read, reinterpret_cast<uint8_t*>(&size), kMidiHandOffHeader);
    message.resize(size);
    CopyOut(read + kMidiHandOffHeader, message.data(), size);
    read += kMidiHandOffHeader + size;
    // The space is free again before the message is handled.
    fReadPos.store(read, std::memory_order_release);
    try {
      fDeliver(message);
    } catch (...) {
      // One message's failure is not the next one's.
    }
  }
  const uint64_t dropped = fDropped.load(std::memory_order_relaxed);
  if (dropped != fDroppedReported) {
    try {
      if (fReportDropped) fReportDropped(dropped - fDroppedReported);
    } catch (...) {
    }
    fDroppedReported = dropped;
  }
}

void TMidiHandOff::Run() {
  for (;;) {
    while (::sem_wait(&fWake) != 0 && errno == EINTR) {
    }
    Drain();
    if (fStop.load(std::memory_order_acquire)) return;
  }
}

}  // namespace skarvel
