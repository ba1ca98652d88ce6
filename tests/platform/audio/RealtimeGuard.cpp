/*
 * Replaces the program's global operator new and delete and records what a rendering thread does
 * that it must not: allocations, frees and the locks reported through the realtime hook. While a
 * RealtimeGuard lives, each such event puts a string pointer into a fixed table, and Seen() turns
 * the table into counts by name. The table, its count and the armed flag are globals, so guards
 * whose lifetimes overlap would share them, and the first to end disarms the other.
 */
#include "RealtimeGuard.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/audio/Channel.h"

namespace skarvel::audio::test {
namespace {

// Nothing here may allocate: it runs inside operator new.
constexpr int kSlots = 4096;
std::atomic<bool> gArmed{false};
std::atomic<int> gCount{0};
// Holds bare pointers, so what is noted must outlive the guard, as string literals do.
std::atomic<const char*> gSeen[kSlots];
// SKARVEL_RT_ABORT=1 stops at the first violation, for a debugger's backtrace.
const bool gAbort = std::getenv("SKARVEL_RT_ABORT") != nullptr;

void Note(const char* iWhat) noexcept {
  if (gAbort) std::abort();
  // The fetch_add gives each thread a slot of its own without a lock. Past 4096 notes the count
  // still grows, but nothing more is stored.
  const int i = gCount.fetch_add(1, std::memory_order_relaxed);
  if (i < kSlots) gSeen[i].store(iWhat, std::memory_order_relaxed);
}

void NoteLock(const char* iWhat) noexcept {
  if (gArmed.load(std::memory_order_relaxed)) Note(iWhat);
}

}  // namespace

bool WatchingRender() noexcept { return gArmed.load(std::memory_order_relaxed) && detail::InRender(); }
void NoteRender(const char* iWhat) noexcept { Note(iWhat); }

RealtimeGuard::RealtimeGuard() {
  gCount.store(0);
  detail::SetRealtimeHook(NoteLock);
  // Armed last, once the count is zero and the hook is in place; the destructor goes the other
  // way.
  gArmed.store(true);
}

RealtimeGuard::~RealtimeGuard() {
  gArmed.store(false);
  detail::SetRealtimeHook(nullptr);
}

std::map<std::string, int> RealtimeGuard::Seen() const {
  // Disarmed while the map is built, since its nodes and strings come from the operator new
  // watched here.
  const bool was = gArmed.exchange(false);
  std::map<std::string, int> out;
  const int n = std::min(gCount.load(), kSlots);
  for (int i = 0; i < n; ++i) {
    const char* what = gSeen[i].load();
    // A leading \x01 marks allocator notes: "\x01allocation" is counted as "allocation", while a
    // hook's "x" becomes "lock: x".
    const bool lock = what[0] != '\x01';
    ++out[lock ? std::string("lock: ") + what : std::string(what + 1)];
  }
  gArmed.store(was);
  return out;
}

}  // namespace skarvel::audio::test

// The test program's allocator: plain malloc, watched on rendering threads.
namespace {
void* Allocate(std::size_t iSize) {
  // The literal is split because a hex escape would take the "a" that follows as another digit;
  // the "f" of "free" likewise.
  if (skarvel::audio::test::WatchingRender()) skarvel::audio::test::NoteRender("\x01" "allocation");
  // malloc(0) may return null, which would pass for a failure here.
  if (void* p = std::malloc(iSize ? iSize : 1)) return p;
  throw std::bad_alloc();
}
void* AllocateAligned(std::size_t iSize, std::align_val_t iAlign) {
  if (skarvel::audio::test::WatchingRender()) skarvel::audio::test::NoteRender("\x01" "allocation");
  const auto align = static_cast<std::size_t>(iAlign);
  // Rounds the size up to a multiple of the alignment, as aligned_alloc asks: 100 bytes at 64
  // become 128.
  if (void* p = std::aligned_alloc(align, (iSize + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
void Release(void* iPtr) noexcept {
  if (iPtr && skarvel::audio::test::WatchingRender()) skarvel::audio::test::NoteRender("\x01" "free");
  std::free(iPtr);
}
}  // namespace

void* operator new(std::size_t iSize) { return Allocate(iSize); }
void* operator new[](std::size_t iSize) { return Allocate(iSize); }
void* operator new(std::size_t iSize, const std::nothrow_t&) noexcept {
  try {
    return Allocate(iSize);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t iSize, const std::nothrow_t& iTag) noexcept { return operator new(iSize, iTag); }
void* operator new(std::size_t iSize, std::align_val_t iAlign) { return AllocateAligned(iSize, iAlign); }
void* operator new[](std::size_t iSize, std::align_val_t iAlign) { return AllocateAligned(iSize, iAlign); }
void operator delete(void* iPtr) noexcept { Release(iPtr); }
void operator delete[](void* iPtr) noexcept { Release(iPtr); }
void operator delete(void* iPtr, std::size_t) noexcept { Release(iPtr); }
void operator delete[](void* iPtr, std::size_t) noexcept { Release(iPtr); }
void operator delete(void* iPtr, std::align_val_t) noexcept { Release(iPtr); }
void operator delete[](void* iPtr, std::align_val_t) noexcept { Release(iPtr); }
void operator delete(void* iPtr, std::size_t, std::align_val_t) noexcept { Release(iPtr); }
void operator delete[](void* iPtr, std::size_t, std::align_val_t) noexcept { Release(iPtr); }
