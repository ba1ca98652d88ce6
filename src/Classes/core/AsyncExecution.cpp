#include "Classes/core/AsyncExecution.h"

#include <future>
#include <mutex>
#include <thread>

#include "Classes/core/Clock.h"
#include "Classes/core/SimpleThread.h"

namespace skarvel {

namespace {

// The detached reapers must not outlive the process's static objects, which
// their last steps still use: the process waits for them at exit (bounded, so
// a procedure that never ends cannot hold the exit forever).
struct TReapers {
  std::mutex Mutex;
  int Running = 0;
  TEvent Idle{true, true};  // set exactly while nothing runs
  ~TReapers() { Wait(10000); }

  void Started() {
    std::lock_guard<std::mutex> guard(Mutex);
    if (Running++ == 0) Idle.ResetEvent();
  }
  void Ended() {
    std::lock_guard<std::mutex> guard(Mutex);
    if (--Running == 0) Idle.SetEvent();
  }
  // On the clock: the runs are its worker threads, and a virtual clock moves
  // only while all of them wait, so the bound never runs out under a run
  // that is working, and a run's own timed waits count against it.
  bool Wait(int64_t iTimeoutMs) {
    const int64_t deadline = iTimeoutMs < 0 ? INFINITE_WAIT : TickCount64() + iTimeoutMs;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(Mutex);
        if (Running == 0) return true;
      }
      int64_t wait = INFINITE_WAIT;
      if (deadline != INFINITE_WAIT && (wait = deadline - TickCount64()) <= 0) return false;
      Idle.WaitFor(wait);
    }
  }
};

TReapers& Reapers() {
  static TReapers reapers;
  return reapers;
}

}  // namespace

TAsyncThread::TAsyncThread(TAsyncProc iProc, const std::string& iName) : fProc(std::move(iProc)), fName(iName) {}

TAsyncThread::~TAsyncThread() = default;

void TAsyncThread::Execute() {
  RunGuarded(fName, fProc);
  // What the procedure captured goes here, on the run's own thread: freed
  // later by the reaper, off the clock, it could outlive the objects it
  // refers to (an instance torn down once the clock's threads are idle).
  RunGuarded(fName, [this] { fProc = nullptr; });
}

void TAsyncThread::Run(TAsyncProc iProc, const std::string& iName) {
  // A thread cannot free its own TSimpleThread (its last steps still use it),
  // so a small detached reaper waits for the end and frees it. The worker is
  // started here so that it counts as running from the moment Run returns.
  std::unique_ptr<TAsyncThread> self(new TAsyncThread(std::move(iProc), iName));
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  TAsyncThread* raw = self.get();
  self->fThread = std::make_unique<TSimpleThread>(
      true,
      [raw, finished] {
        raw->Execute();
        finished->set_value();
      },
      iName);
  self->fThread->Start();
  // Should the reaper fail to start, freeing here waits for the procedure:
  // slower for the caller, but nothing leaks and nothing is lost.
  TReapers& reapers = Reapers();
  reapers.Started();
  std::thread([self = std::move(self), done = std::move(done), &reapers]() mutable {
    done.wait();
    self.reset();
    reapers.Ended();
  }).detach();
}

bool TAsyncThread::WaitForAll(int64_t iTimeoutMs) { return Reapers().Wait(iTimeoutMs); }

}  // namespace skarvel
