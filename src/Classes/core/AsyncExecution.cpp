#include "Classes/core/AsyncExecution.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "Classes/core/SimpleThread.h"

namespace skarvel {

namespace {

// The detached reapers must not outlive the process's static objects, which
// their last steps still use: the process waits for them at exit (bounded, so
// a procedure that never ends cannot hold the exit forever).
struct TReapers {
  std::mutex Mutex;
  std::condition_variable Done;
  int Running = 0;
  ~TReapers() {
    std::unique_lock<std::mutex> lock(Mutex);
    Done.wait_for(lock, std::chrono::seconds(10), [this] { return Running == 0; });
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
  {
    std::lock_guard<std::mutex> guard(reapers.Mutex);
    ++reapers.Running;
  }
  std::thread([self = std::move(self), done = std::move(done), &reapers]() mutable {
    done.wait();
    self.reset();
    std::lock_guard<std::mutex> guard(reapers.Mutex);
    --reapers.Running;
    reapers.Done.notify_all();
  }).detach();
}

}  // namespace skarvel
