// Work spread over threads: every piece runs once, on several threads when
// there is enough of it, and a failure reaches the caller as the first
// failing piece's error.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Classes/core/ParallelWork.h"
#include "Classes/core/SimpleThread.h"

namespace skarvel {
namespace {

TEST(ParallelWork, EveryPieceRunsOnce) {
  for (size_t count : {size_t{0}, size_t{1}, size_t{5}, size_t{1023}, size_t{20000}}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    RunInParallel(count, [&](size_t i) { ++runs[i]; });
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  }
}

TEST(ParallelWork, SmallJobsStayOnTheCallersThreadLargeOnesSpread) {
  std::mutex lock;
  std::set<std::thread::id> ids;
  const auto seen = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return ids.size();
  };
  const auto note = [&] {
    std::lock_guard<std::mutex> guard(lock);
    ids.insert(std::this_thread::get_id());
  };
  RunInParallel(100, [&](size_t) { note(); }, 1024);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(*ids.begin(), std::this_thread::get_id());

  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no workers";
  ids.clear();
  // The first piece waits until another thread has taken a piece too.
  bool spread = false;
  RunInParallel(
      10000,
      [&](size_t i) {
        note();
        for (long k = 0; i == 0 && k < 100000000 && !spread; ++k) {
          spread = seen() >= 2;
          if (!spread) std::this_thread::yield();
        }
      },
      64);
  EXPECT_TRUE(spread);
  EXPECT_GE(ids.size(), 2u);
}

TEST(ParallelWork, TheFirstFailingPieceGivesTheError) {
  for (size_t count : {size_t{100}, size_t{50000}}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    const size_t firstBad = count / 3;
    try {
      RunInParallel(
          count,
          [&](size_t i) {
            if (i >= firstBad && i % 7 == firstBad % 7) throw std::runtime_error("piece " + std::to_string(i));
            ++runs[i];
          },
          64);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "piece " + std::to_string(firstBad));
    }
    for (size_t i = 0; i < firstBad; ++i) ASSERT_EQ(runs[i].load(), 1) << "every piece before the failure ran: " << i;
  }
}

// Long pieces look at their thread's end (a file's cue search does): a
// worker still at its piece when the caller's share is done must not be told
// to end. The last piece of a batch taken by a worker is held until every
// other piece has ended: the caller then waits for that worker, or frees it.
TEST(ParallelWork, AWorkerStillAtItsPieceIsNotToldToEnd) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no workers";
  constexpr size_t cCount = 128, cBatch = 64;  // two batches of pieces
  std::atomic<size_t> finished{0};
  std::atomic<bool> onWorker{false}, held{false}, toldToEnd{false};
  RunInParallel(
      cCount,
      [&](size_t i) {
        TSimpleThread* thread = TSimpleThread::Current();
        // The caller's pieces wait for a worker to take the other batch.
        if (thread) onWorker = true;
        for (long k = 0; !thread && k < 100000000 && !onWorker.load(); ++k) std::this_thread::yield();
        if (i % cBatch == cBatch - 1 && thread && !held.exchange(true)) {
          for (long k = 0; k < 100000000 && finished.load() < cCount - 1; ++k) std::this_thread::yield();
          for (int k = 0; k < 20000; ++k) {
            if (thread->Terminated()) toldToEnd = true;
            std::this_thread::yield();
          }
        }
        ++finished;
      },
      1);
  EXPECT_EQ(finished.load(), cCount);
  if (!held) GTEST_SKIP() << "every batch ran on the caller's thread";
  EXPECT_FALSE(toldToEnd.load());
}

}  // namespace
}  // namespace skarvel
