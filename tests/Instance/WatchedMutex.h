#pragma once
// A lock that tells the test when another thread starts waiting for it, so
// that a test can stop a thread at the lock without sleeping.
#include <condition_variable>
#include <mutex>

#include "Classes/core/Mutex.h"

namespace skarvel::test {

class TWatchedMutex final : public IMutex {
 public:
  void Lock() override {
    if (fInner.TryLock()) return;
    NoteWaiter();
    fInner.Lock();
  }
  bool LockWithTimeout(uint32_t iTimeout) override {
    if (fInner.TryLock()) return true;
    NoteWaiter();
    return fInner.LockWithTimeout(iTimeout);
  }
  bool TryLock() override { return fInner.TryLock(); }
  void Unlock() override { fInner.Unlock(); }
  // The bound only catches a thread that never came.
  bool WaitForAWaiter() {
    std::unique_lock lock(fWaitersLock);
    return fWaitersChanged.wait_for(lock, std::chrono::seconds(10), [this] { return fWaiters > 0; });
  }

 private:
  void NoteWaiter() {
    {
      std::lock_guard guard(fWaitersLock);
      ++fWaiters;
    }
    fWaitersChanged.notify_all();
  }

  TMutex fInner;
  std::mutex fWaitersLock;
  std::condition_variable fWaitersChanged;
  int fWaiters = 0;
};

}  // namespace skarvel::test
