#include "Classes/core/ParallelWork.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Classes/core/SimpleThread.h"

namespace skarvel {

size_t UsableCoreCount() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof(cores), &cores) == 0 && CPU_COUNT(&cores) > 0)
    return static_cast<size_t>(CPU_COUNT(&cores));
  // A machine of more cores than the set holds: its own count.
  return std::max<size_t>(1, std::thread::hardware_concurrency());
}

size_t CoreThreadCount(size_t iCount, size_t iMinPerThread) {
  return std::max<size_t>(1, std::min(UsableCoreCount(), iCount / std::max<size_t>(1, iMinPerThread)));
}

size_t ParallelThreadCount(size_t iCount, size_t iMinPerThread) {
  // Four threads at most: the work is mostly memory allocation, which more
  // threads would only contend for.
  constexpr size_t cMaxThreads = 4;
  return std::min({cMaxThreads, UsableCoreCount(), iCount / std::max<size_t>(1, iMinPerThread)});
}

void RunInParallel(size_t iCount, const std::function<void(size_t)>& iWork, size_t iMinPerThread, size_t iChunk) {
  const size_t cChunk = std::max<size_t>(1, iChunk);
  const size_t threads = ParallelThreadCount(iCount, iMinPerThread);
  if (threads <= 1) {
    for (size_t i = 0; i < iCount; ++i) iWork(i);
    return;
  }
  // Pieces before a failed one still run, so that the error raised is that
  // of the first piece that fails, as if they had run one after another.
  std::atomic<size_t> next{0};
  std::mutex errorLock;
  std::atomic<size_t> failedAt{iCount};
  std::exception_ptr error;
  const auto share = [&] {
    for (;;) {
      const size_t start = next.fetch_add(cChunk, std::memory_order_relaxed);
      if (start >= failedAt.load(std::memory_order_relaxed)) return;
      for (size_t i = start; i < std::min(iCount, start + cChunk); ++i) {
        try {
          iWork(i);
        } catch (...) {
          std::lock_guard<std::mutex> lock(errorLock);
          if (i < failedAt) {
            error = std::current_exception();
            failedAt = i;
          }
          break;
        }
      }
    }
  };
  // Freeing a worker tells it to end, and long work that looks for that
  // (a file's cue points searched) would stop half done: the workers are
  // freed only once each has run out of pieces.
  std::atomic<size_t> working{threads - 1};
  TEvent workerDone;
  const auto worker = [&] {
    share();
    if (--working == 0) workerDone.SetEvent();
  };
  {
    std::vector<std::unique_ptr<TSimpleThread>> workers;
    for (size_t t = 1; t < threads; ++t) {
      workers.push_back(std::make_unique<TSimpleThread>(true, worker, "Parallel work " + std::to_string(t)));
      workers.back()->Start();
    }
    share();
    while (working.load() > 0) workerDone.WaitFor(INFINITE_WAIT);
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace skarvel
