#pragma once
// TPlaybackWorkerThread: the thread of a playback control's collaborator that
// sleeps until it is told that what it looks at changed. The mark is set at
// the start, so that the thread looks once; a virtual clock skips the
// thread's polls while no mark is set.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Classes/core/SimpleThread.h"

namespace skarvel {

class TPlaybackWorkerThread {
public:
  // Creates and starts the thread.
  void Start(TThreadProc iProc, const std::string& iName) {
    auto thread = std::make_unique<TSimpleThread>(true, std::move(iProc), iName);
    thread->SetPollCheck([this] { return fDirty.load(std::memory_order_acquire); });
    TSimpleThread& started = *thread;
    {
      std::lock_guard lock(fThreadLock);
      fThread = std::move(thread);
    }
    started.Start();
  }
  // Takes the thread away and waits for it; marks set on other threads
  // meanwhile no longer wake it.
  void Stop() {
    std::unique_ptr<TSimpleThread> thread;
    {
      std::lock_guard lock(fThreadLock);
      thread = std::move(fThread);
    }
    thread.reset();  // waits for the thread, which may still set a mark
  }
  // Something changed: the thread looks again. Any thread, any lock.
  void MarkDirty() {
    fDirty.store(true, std::memory_order_release);
    std::lock_guard lock(fThreadLock);
    if (fThread) fThread->SignalEvent();
  }
  // The mark, taken away: whether something changed since the last call.
  bool TakeDirty() { return fDirty.exchange(false, std::memory_order_acq_rel); }
  // Sets the mark without waking the thread (to look again on its next poll).
  void KeepDirty() { fDirty.store(true, std::memory_order_release); }

private:
  std::atomic<bool> fDirty{true};
  // Held while the thread is woken or taken away: marks may still arrive
  // while the control is being torn down.
  std::mutex fThreadLock;
  std::unique_ptr<TSimpleThread> fThread;
};

}  // namespace skarvel
