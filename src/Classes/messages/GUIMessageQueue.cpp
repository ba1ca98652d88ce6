/*
 * Runs the work of message queues on the thread that calls ProcessEvents. Signalling a new message
 * puts the queue's pointer into a mutex-guarded deque and sets an event; ProcessEvents empties
 * that deque, then serves the timers that are due, and both paths end in HandleWakeup. The loop
 * does not own the queues, so Shutdown takes its queue out of both containers.
 */
#include "Classes/messages/GUIMessageQueue.h"

#include <algorithm>
#include <vector>

namespace skarvel {

TVCLMessageQueue::TVCLMessageQueue(IInstanceData& iInstance, IGUIMessageLoop& iLoop, const std::string& iOwnerClassName,
                                   bool iCatchAll, bool iPolling)
    : TMessageQueue(iInstance, iOwnerClassName, iCatchAll), fLoop(iLoop) {
  if (iPolling) fLoop.SetTimer(this, 1000);
  Register();
}

TVCLMessageQueue::~TVCLMessageQueue() { Close(); }

void TVCLMessageQueue::SignalNewMessage(bool) { fLoop.PostWakeup(this); }

void TVCLMessageQueue::Shutdown() {
  TMessageQueue::Shutdown();
  fLoop.SetTimer(this, 0);
  fLoop.RemoveQueue(this);
}

void TVCLMessageQueue::HandleWakeup() {
  // Each pending wake-up resumes the work, so the GUI thread gets back to its
  // other events in between. Only EMessage is logged here; other exceptions
  // are dropped.
  while (ProcessNextMessage(false) && !fLoop.HasPendingWakeup(this)) {
  }
}

void TGUIMessageLoop::PostWakeup(TVCLMessageQueue* iQueue) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    fWakeups.push_back(iQueue);
  }
  fSignal.SetEvent();
}

bool TGUIMessageLoop::HasPendingWakeup(TVCLMessageQueue* iQueue) {
  std::lock_guard<std::mutex> guard(fMutex);
  return std::find(fWakeups.begin(), fWakeups.end(), iQueue) != fWakeups.end();
}

void TGUIMessageLoop::SetTimer(TVCLMessageQueue* iQueue, int iInterval) {
  std::lock_guard<std::mutex> guard(fMutex);
  if (iInterval <= 0) fTimers.erase(iQueue);
  else fTimers[iQueue] = {iInterval, TickCount64() + iInterval};
}

void TGUIMessageLoop::RemoveQueue(TVCLMessageQueue* iQueue) {
  std::lock_guard<std::mutex> guard(fMutex);
  // PostWakeup does not merge duplicates, so one queue can wait here several times and every entry
  // has to go.
  fWakeups.erase(std::remove(fWakeups.begin(), fWakeups.end(), iQueue), fWakeups.end());
  fTimers.erase(iQueue);
}

int TGUIMessageLoop::ProcessEvents() {
  int handled = 0;
  for (;;) {
    TVCLMessageQueue* next = nullptr;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      if (!fWakeups.empty()) {
        next = fWakeups.front();
        fWakeups.pop_front();
      }
    }
    if (!next) break;
    // Called with fMutex released, because HandleWakeup asks HasPendingWakeup, which locks this
    // non-recursive mutex itself.
    next->HandleWakeup();
    ++handled;
  }
  std::vector<TVCLMessageQueue*> due;
  {
    std::lock_guard<std::mutex> guard(fMutex);
    const int64_t now = TickCount64();
    for (auto& [queue, timer] : fTimers)
      if (timer.Due <= now) {
        due.push_back(queue);
        // Counted from now, so missed ticks merge into one: with interval 1000, due 5000 and now
        // 7300, the queue runs once and is next due at 8300.
        timer.Due = now + timer.Interval;
      }
  }
  for (auto* queue : due) {
    queue->HandleWakeup();
    ++handled;
  }
  return handled;
}

}  // namespace skarvel
