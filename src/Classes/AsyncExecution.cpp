#include "Classes/AsyncExecution.h"

#include <future>
#include <thread>

#include "Classes/SimpleThread.h"

namespace skarvel {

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
  std::thread([self = std::move(self), done = std::move(done)]() mutable {
    done.wait();
    self.reset();
  }).detach();
}

}  // namespace skarvel
