#include "Classes/core/Clock.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

namespace {

// Never destroyed: detached threads may still read the clock while the
// process exits, after static destructors have run.
TRealClock& RealClock() {
  static TRealClock* clock = new TRealClock;
  return *clock;
}
std::atomic<IClock*> gClock{&RealClock()};
std::shared_ptr<IClock> gClockOwner;
std::mutex gClockChangeMutex;
thread_local IClock* tWorkerClock = nullptr;

}  // namespace

IClock& Clock() { return *gClock.load(std::memory_order_acquire); }

std::vector<void (*)()>& ClockChangeHooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

void AddClockChangeHook(void (*iHook)()) {
  std::lock_guard<std::mutex> guard(gClockChangeMutex);
  auto& hooks = ClockChangeHooks();
  for (auto h : hooks)
    if (h == iHook) return;
  hooks.push_back(iHook);
}

void SetClock(std::shared_ptr<IClock> iClock) {
  std::lock_guard<std::mutex> guard(gClockChangeMutex);
  for (auto hook : ClockChangeHooks()) hook();
  gClock.store(iClock ? iClock.get() : &RealClock(), std::memory_order_release);
  // Clocks stay alive for the process: a thread that started under one
  // reports its end to the same one.
  static std::vector<std::shared_ptr<IClock>> retired;
  if (gClockOwner) retired.push_back(gClockOwner);
  gClockOwner = std::move(iClock);
}

void SetCurrentThreadWorkerClock(IClock* iClock) { tWorkerClock = iClock; }
IClock* CurrentThreadWorkerClock() { return tWorkerClock; }

void Sleep(int64_t iMilliseconds) {
  if (iMilliseconds <= 0 && !Clock().IsVirtual()) {
    std::this_thread::yield();
    return;
  }
  TEvent never;
  never.WaitFor(iMilliseconds);
}

// ---------------------------------------------------------------- TEvent

void TEvent::SetEvent() {
  std::lock_guard<std::mutex> guard(fMutex);
  fSignalled = true;
  // Each clock that has a waiter here is told once.
  for (TWaitLink* link = fWaiting; link; link = link->Next) {
    bool told = false;
    for (TWaitLink* earlier = fWaiting; earlier != link && !told; earlier = earlier->Next)
      told = earlier->Clock == link->Clock;
    if (!told) link->Clock->EventSignalled(*this);
  }
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> guard(fMutex);
  fSignalled = false;
}

bool TEvent::WaitFor(int64_t iTimeoutMs) {
  std::unique_lock<std::mutex> lock(fMutex);
  if (TakeSignal()) return true;
  if (iTimeoutMs == 0) return false;
  // The link stays while the clock waits, which holds the lock again
  // whenever it looks at the event.
  IClock& clock = Clock();
  TWaitLink link{&clock, fWaiting};
  fWaiting = &link;
  struct TUnlink {
    TEvent& Event;
    TWaitLink& Link;
    ~TUnlink() {
      TWaitLink** at = &Event.fWaiting;
      while (*at != &Link) at = &(*at)->Next;
      *at = Link.Next;
    }
  } unlink{*this, link};
  return clock.WaitEvent(*this, lock, iTimeoutMs);
}

// ---------------------------------------------------------------- real clock

int64_t TRealClock::TickCount64() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TDateTime TRealClock::Now() {
  using namespace std::chrono;
  // Whole milliseconds, as the day-number scale keeps them.
  const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return UnixTimeToLocalDateTime(0, ms * 1000000);
}

bool TRealClock::WaitEvent(TEvent& iEvent, std::unique_lock<std::mutex>& iLock, int64_t iTimeoutMs) {
  if (iTimeoutMs < 0) {
    iEvent.fCond.wait(iLock, [&] { return iEvent.fSignalled; });
    return iEvent.TakeSignal();
  }
  bool got = iEvent.fCond.wait_for(iLock, std::chrono::milliseconds(iTimeoutMs), [&] { return iEvent.fSignalled; });
  return got && iEvent.TakeSignal();
}

void TRealClock::EventSignalled(TEvent& iEvent) { iEvent.fCond.notify_all(); }

// ---------------------------------------------------------------- virtual clock

TVirtualClock::TVirtualClock(TDateTime iStart, int64_t iStartTick)
    : fTick(iStartTick), fStart(iStart), fStartTick(iStartTick) {}

TVirtualClock::~TVirtualClock() = default;

int64_t TVirtualClock::TickCount64() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fTick;
}

TDateTime TVirtualClock::Now() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fStart + static_cast<double>(fTick - fStartTick) / 86400000.0;
}

void TVirtualClock::ThreadStarting() {
  std::lock_guard<std::mutex> guard(fMutex);
  ++fActive;
}

void TVirtualClock::ThreadEnded() {
  std::lock_guard<std::mutex> guard(fMutex);
  if (--fActive == 0) fIdleCond.notify_all();
}

int TVirtualClock::ActiveWorkers() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fActive;
}

int64_t TVirtualClock::NextDeadline() {
  std::lock_guard<std::mutex> guard(fMutex);
  for (auto& [deadline, waiter] : fWaiters)
    if (!waiter->Woken && deadline != INT64_MAX) return deadline;
  return -1;
}

void TVirtualClock::WakeLocked(TWaiter& iWaiter) {
  if (iWaiter.Woken) return;
  iWaiter.Woken = true;
  if (iWaiter.Counted) ++fActive;
  iWaiter.Cond.notify_all();
}

bool TVirtualClock::WaitEvent(TEvent& iEvent, std::unique_lock<std::mutex>& iLock, int64_t iTimeoutMs) {
  // The event's lock is held on entry and on return. The wait itself happens
  // under the clock's lock, so that a signal or an advance of time between
  // registering and waiting is never missed.
  int64_t deadline;
  {
    std::lock_guard<std::mutex> guard(fMutex);
    deadline = iTimeoutMs < 0 ? INT64_MAX : fTick + iTimeoutMs;
  }
  for (;;) {
    if (iEvent.TakeSignal()) return true;
    const int64_t poll = iTimeoutMs > 0 && iEvent.fHasWork ? iTimeoutMs : 0;
    TWaiter waiter{&iEvent, poll, false, CurrentThreadWorkerClock() == this, {}, {}};
    std::unique_lock<std::mutex> clockLock(fMutex);
    if (deadline != INT64_MAX && fTick >= deadline) return false;
    waiter.Pos = fWaiters.emplace(deadline, &waiter);
    if (waiter.Counted && --fActive == 0) fIdleCond.notify_all();
    iLock.unlock();
    waiter.Cond.wait(clockLock, [&] { return waiter.Woken; });
    deadline = waiter.Pos->first;  // later than asked when the poll was extended
    fWaiters.erase(waiter.Pos);
    clockLock.unlock();
    iLock.lock();
  }
}

void TVirtualClock::ReachedLocked(TWaiters::iterator iPos) {
  TWaiter& waiter = *iPos->second;
  if (waiter.Timeout > 0) {
    bool hasWork = true;
    try {
      hasWork = waiter.Event->fHasWork();
    } catch (...) {
      // A check that fails lets the thread look for itself.
    }
    if (!hasWork) {
      // What the thread would do: find nothing now and wait its timeout again.
      auto node = fWaiters.extract(iPos);
      node.key() = fTick + waiter.Timeout;
      waiter.Pos = fWaiters.insert(std::move(node));
      return;
    }
  }
  WakeLocked(waiter);
}

void TVirtualClock::EventSignalled(TEvent& iEvent) {
  std::lock_guard<std::mutex> guard(fMutex);
  for (auto& [deadline, waiter] : fWaiters)
    if (waiter->Event == &iEvent) WakeLocked(*waiter);
}

void TVirtualClock::WaitQuiescent(std::unique_lock<std::mutex>& iLock, int iStallSeconds) {
  if (!fIdleCond.wait_for(iLock, std::chrono::seconds(iStallSeconds), [&] { return fActive <= 0; }))
    throw EAssertionFailed("Virtual clock: worker threads stayed busy for " + std::to_string(iStallSeconds) +
                           " s at tick " + std::to_string(fTick));
}

void TVirtualClock::Advance(int64_t iMilliseconds, int iStallSeconds) {
  std::unique_lock<std::mutex> lock(fMutex);
  const int64_t target = fTick + (iMilliseconds > 0 ? iMilliseconds : 0);
  for (;;) {
    WaitQuiescent(lock, iStallSeconds);
    auto first = fWaiters.end();
    for (auto it = fWaiters.begin(); it != fWaiters.end(); ++it)
      if (!it->second->Woken) {
        first = it;
        break;
      }
    if (first == fWaiters.end() || first->first > target) {
      fTick = target;
      WaitQuiescent(lock, iStallSeconds);
      return;
    }
    // Step to the next deadline and wake everything due then.
    if (first->first > fTick) fTick = first->first;
    // An extended poll goes past fTick, behind this walk.
    for (auto it = first; it != fWaiters.end() && it->first <= fTick;) {
      const auto next = std::next(it);
      if (!it->second->Woken) ReachedLocked(it);
      it = next;
    }
  }
}

// ---------------------------------------------------------------- 32-bit tick extension

int64_t TTick32Extender::Extend(uint32_t iValue) {
  std::lock_guard<std::mutex> guard(fMutex);
  if (iValue < fLast) ++fWraps;
  fLast = iValue;
  return fWraps * (int64_t(1) << 32) + iValue;
}

}  // namespace skarvel
