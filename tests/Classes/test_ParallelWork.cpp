// Work spread over threads: every piece runs once, on several threads when
// there is enough of it, and a failure reaches the caller as the first
// failing piece's error.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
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

  if (UsableCoreCount() < 2) GTEST_SKIP() << "one core: no workers";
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
  if (UsableCoreCount() < 2) GTEST_SKIP() << "one core: no workers";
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

// The calling thread kept to the first iCores of the cores it may run on
// (as taskset keeps a program), and let go to all of them again at the end.
class TRestrictedCoresForParallelTest {
public:
  explicit TRestrictedCoresForParallelTest(size_t iCores) {
    CPU_ZERO(&fWas);
    fRestricted = ::sched_getaffinity(0, sizeof(fWas), &fWas) == 0 && static_cast<size_t>(CPU_COUNT(&fWas)) >= iCores;
    if (!fRestricted) return;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && static_cast<size_t>(taken) < iCores; ++cpu)
      if (CPU_ISSET(cpu, &fWas)) {
        CPU_SET(cpu, &fewer);
        ++taken;
      }
    fRestricted = ::sched_setaffinity(0, sizeof(fewer), &fewer) == 0;
  }
  ~TRestrictedCoresForParallelTest() {
    if (fRestricted) ::sched_setaffinity(0, sizeof(fWas), &fWas);
  }
  TRestrictedCoresForParallelTest(const TRestrictedCoresForParallelTest&) = delete;
  TRestrictedCoresForParallelTest& operator=(const TRestrictedCoresForParallelTest&) = delete;
  bool Restricted() const { return fRestricted; }

private:
  cpu_set_t fWas;
  bool fRestricted = false;
};

// The thread counts follow the cores the program may run on, not the
// machine's: eight readers on two cores wait for each other.
TEST(ParallelWork, ThreadCountsFollowTheCoresTheProgramMayRunOn) {
  struct TCase {
    size_t Cores, Pieces, MinPerThread;
    size_t CoreThreads, ParallelThreads;
  };
  const TCase cases[] = {
      {1, 10000, 2, 1, 1},  // one core: the caller alone
      {2, 10000, 2, 2, 2},  // taskset -c 0,1
      {2, 3, 2, 1, 1},      // too few pieces for a second thread
      {3, 7, 2, 3, 3},      // three cores, pieces for three
      {6, 10000, 2, 6, 4},  // the allocating kind stays at four
      {6, 9, 2, 4, 4},      // four threads of two pieces
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Cores << " cores, " << c.Pieces << " pieces");
    TRestrictedCoresForParallelTest restricted(c.Cores);
    if (!restricted.Restricted()) {
      std::printf("fewer than %zu cores here: case skipped\n", c.Cores);
      continue;
    }
    EXPECT_EQ(UsableCoreCount(), c.Cores);
    EXPECT_EQ(CoreThreadCount(c.Pieces, c.MinPerThread), c.CoreThreads);
    EXPECT_EQ(ParallelThreadCount(c.Pieces, c.MinPerThread), c.ParallelThreads);
  }
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
  EXPECT_EQ(UsableCoreCount(), static_cast<size_t>(CPU_COUNT(&all))) << "the restriction was lifted";
}

// A large job on one core runs on the caller's thread alone.
TEST(ParallelWork, OneCoreKeepsTheWorkOnTheCallersThread) {
  TRestrictedCoresForParallelTest restricted(1);
  ASSERT_TRUE(restricted.Restricted());
  std::mutex lock;
  std::set<std::thread::id> ids;
  RunInParallel(20000, [&](size_t) {
    std::lock_guard<std::mutex> guard(lock);
    ids.insert(std::this_thread::get_id());
  }, 64);
  EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace skarvel
