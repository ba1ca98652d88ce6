/*
 * Makes a timed mutex re-entrant by recording its owner and depth. A locking call from the owner
 * only raises fCount; any other thread must first take fMutex and then records itself. Unlock
 * undoes one level, so each successful lock needs its own Unlock on the same thread.
 */
#include "Classes/core/Mutex.h"

#include <chrono>

#include "Classes/core/Exceptions.h"

namespace skarvel {

void TMutex::Lock() {
  const auto self = std::this_thread::get_id();
  // Relaxed order is enough: only this thread stores its own id, so it cannot mistake another's
  // ownership for its own.
  if (fOwner.load(std::memory_order_relaxed) == self) {
    ++fCount;
    return;
  }
  fMutex.lock();
  fOwner.store(self, std::memory_order_relaxed);
  fCount = 1;
}

bool TMutex::LockWithTimeout(uint32_t iTimeout) {
  const auto self = std::this_thread::get_id();
  if (fOwner.load(std::memory_order_relaxed) == self) {
    ++fCount;
    return true;
  }
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer (as shipped with g++ 12) does not see locks taken through
  // pthread_mutex_clocklock, which the steady-clock wait uses; the wall-clock
  // form goes through pthread_mutex_timedlock, which it does see.
  if (!fMutex.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(iTimeout))) return false;
#else
  if (!fMutex.try_lock_for(std::chrono::milliseconds(iTimeout))) return false;
#endif
  fOwner.store(self, std::memory_order_relaxed);
  fCount = 1;
  return true;
}

bool TMutex::TryLock() {
  const auto self = std::this_thread::get_id();
  if (fOwner.load(std::memory_order_relaxed) == self) {
    ++fCount;
    return true;
  }
  if (!fMutex.try_lock()) return false;
  fOwner.store(self, std::memory_order_relaxed);
  fCount = 1;
  return true;
}

void TMutex::Unlock() {
  if (fOwner.load(std::memory_order_relaxed) != std::this_thread::get_id())
    throw ELockError("Unlock of a lock that the calling thread does not own");
  if (--fCount == 0) {
    // Cleared while fMutex is still held; a later store could wipe out the next owner's id.
    fOwner.store(std::thread::id(), std::memory_order_relaxed);
    fMutex.unlock();
  }
}

}  // namespace skarvel
