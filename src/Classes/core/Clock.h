#pragma once
// The one clock through which Skarvel reads time and waits.
//
// Every read of the millisecond tick or the local date-time and every timed
// wait (Sleep, TEvent::WaitFor, and through them the worker threads, timers,
// message threads and the dispatcher's delay thread) goes through Clock().
// The real clock is the default. Tests install a TVirtualClock and advance it
// by hand: timed waits then wake in deadline order, and Advance() returns only
// when every worker thread has finished the work that the new time released.
//
// Lock timeouts (TMutex::LockWithTimeout) measure contention, not schedule,
// and stay on real time.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace skarvel {

// Days since 30 December 1899, fraction = time of day.
using TDateTime = double;

constexpr int64_t INFINITE_WAIT = -1;

class TEvent;

class IClock {
public:
  virtual ~IClock() = default;
  // Milliseconds since an arbitrary start; never decreases, never wraps.
  virtual int64_t TickCount64() = 0;
  // Local date-time.
  virtual TDateTime Now() = 0;
  virtual bool IsVirtual() const = 0;

  // Implementation side of TEvent and Sleep; called with the event's lock held.
  virtual bool WaitEvent(TEvent& iEvent, std::unique_lock<std::mutex>& iLock, int64_t iTimeoutMs) = 0;
  virtual void EventSignalled(TEvent& iEvent) = 0;
  // A worker thread starts (called on the creating thread) or ends (on the thread itself).
  virtual void ThreadStarting() {}
  virtual void ThreadEnded() {}
};

// The process's clock. Never null.
IClock& Clock();

// Installs a clock (nullptr restores the real clock). Only while no worker
// thread is running: waits already under way would mix two time bases.
void SetClock(std::shared_ptr<IClock> iClock);
// Process-wide services built on worker threads (the shared dispatch threads)
// register a hook that ends them before the time base changes; they start
// again on next use.
void AddClockChangeHook(void (*iHook)());

// Marks the calling thread as a worker thread of iClock, the clock it was
// started on (set by TSimpleThread; nullptr: not a worker). A virtual clock
// counts only its own workers as busy or idle.
void SetCurrentThreadWorkerClock(IClock* iClock);
IClock* CurrentThreadWorkerClock();

inline int64_t TickCount64() { return Clock().TickCount64(); }
inline TDateTime Now() { return Clock().Now(); }
void Sleep(int64_t iMilliseconds);

// Waitable event. Auto-reset by default: a signal given while nobody waits is
// kept until the next wait takes it, so a wake-up is never lost. A signal
// wakes every waiter through the clock it waits on, which need not be the
// clock installed when the signal is given (a thread that began waiting
// before a test installed its clock, or after it was restored).
class TEvent {
public:
  explicit TEvent(bool iManualReset = false, bool iInitialState = false)
      : fManualReset(iManualReset), fSignalled(iInitialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // True when signalled, false after iTimeoutMs on the clock (INFINITE_WAIT: no limit).
  bool WaitFor(int64_t iTimeoutMs);

  // For a thread that polls: it wakes every so often, looks for work, and
  // with none waits the same time again. On a virtual clock, a timed wait
  // whose time has come while iHasWork() says false is then extended by its
  // own timeout without waking the thread: the same outcome, without two
  // thread switches per poll. iHasWork runs on the thread that advances the
  // clock, under the clock's lock: lock-free reads only. Set before waits start.
  void SetPollCheck(std::function<bool()> iHasWork) { fHasWork = std::move(iHasWork); }

private:
  friend class TRealClock;
  friend class TVirtualClock;
  // Called with fMutex held: takes the signal when there is one.
  bool TakeSignal() {
    if (!fSignalled) return false;
    if (!fManualReset) fSignalled = false;
    return true;
  }
  // One per waiting thread, on that thread's stack: the clock it waits on.
  struct TWaitLink {
    IClock* Clock;
    TWaitLink* Next;
  };
  std::mutex fMutex;
  std::condition_variable fCond;
  bool fManualReset;
  bool fSignalled;
  TWaitLink* fWaiting = nullptr;  // under fMutex
  std::function<bool()> fHasWork;
};

class TRealClock final : public IClock {
public:
  int64_t TickCount64() override;
  TDateTime Now() override;
  bool IsVirtual() const override { return false; }
  bool WaitEvent(TEvent& iEvent, std::unique_lock<std::mutex>& iLock, int64_t iTimeoutMs) override;
  void EventSignalled(TEvent& iEvent) override;
};

// A clock that moves only when a test advances it.
class TVirtualClock final : public IClock {
public:
  // The local date-time at tick 0 and the starting tick.
  explicit TVirtualClock(TDateTime iStart = 46000.0, int64_t iStartTick = 1000000);
  ~TVirtualClock() override;

  int64_t TickCount64() override;
  TDateTime Now() override;
  bool IsVirtual() const override { return true; }
  bool WaitEvent(TEvent& iEvent, std::unique_lock<std::mutex>& iLock, int64_t iTimeoutMs) override;
  void EventSignalled(TEvent& iEvent) override;
  void ThreadStarting() override;
  void ThreadEnded() override;

  // Moves time forward by iMilliseconds, stopping at each pending deadline in
  // order and letting the woken threads finish before going on. Returns when
  // all worker threads wait again. Raises when they stay busy for
  // iStallSeconds of real time (a worker blocked outside the clock).
  void Advance(int64_t iMilliseconds, int iStallSeconds = 30);
  // Lets the worker threads finish what is already due, without moving time.
  void RunUntilIdle(int iStallSeconds = 30) { Advance(0, iStallSeconds); }
  // The earliest pending deadline, or -1 when no timed wait is pending.
  int64_t NextDeadline();
  int ActiveWorkers();

private:
  struct TWaiter;
  using TWaiters = std::multimap<int64_t, TWaiter*>;
  struct TWaiter {
    TEvent* Event;
    int64_t Timeout;  // of a poll that may be extended, else 0
    bool Woken = false;
    bool Counted;
    std::condition_variable Cond;
    TWaiters::iterator Pos;  // moves when the poll is extended
  };
  void WaitQuiescent(std::unique_lock<std::mutex>& iLock, int iStallSeconds);
  void WakeLocked(TWaiter& iWaiter);
  // Wakes iPos's waiter, or extends its poll when it has no work.
  void ReachedLocked(TWaiters::iterator iPos);

  std::mutex fMutex;
  std::condition_variable fIdleCond;
  int64_t fTick;
  TDateTime fStart;
  int64_t fStartTick;
  int fActive = 0;
  TWaiters fWaiters;  // by deadline; INT64_MAX for no limit
};

// Installs a clock for the lifetime of a scope and restores the real clock.
class TClockScope {
public:
  explicit TClockScope(std::shared_ptr<IClock> iClock) { SetClock(std::move(iClock)); }
  ~TClockScope() { SetClock(nullptr); }
  TClockScope(const TClockScope&) = delete;
  TClockScope& operator=(const TClockScope&) = delete;
};

// Extends a 32-bit millisecond counter that wraps to a 64-bit one that does not.
class TTick32Extender {
public:
  int64_t Extend(uint32_t iValue);

private:
  std::mutex fMutex;
  uint32_t fLast = 0xFFFFFFF6u;  // the first reading counts one wrap
  int64_t fWraps = 0;
};

}  // namespace skarvel
