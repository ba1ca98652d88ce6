#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleThread.h"

using namespace skarvel;

namespace {

class VirtualClockTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(46000.5, 5000);
  TClockScope fScope{fClock};
};

}  // namespace

TEST_F(VirtualClockTest, TimeMovesOnlyWhenAdvanced) {
  EXPECT_EQ(TickCount64(), 5000);
  EXPECT_DOUBLE_EQ(Now(), 46000.5);
  fClock->Advance(86400000 / 4);
  EXPECT_EQ(TickCount64(), 5000 + 86400000 / 4);
  EXPECT_DOUBLE_EQ(Now(), 46000.75);
}

TEST_F(VirtualClockTest, TimedWaitsWakeInDeadlineOrderAtTheirDeadline) {
  std::mutex m;
  std::vector<std::pair<int, int64_t>> woke;  // (waiter, tick)
  std::vector<std::unique_ptr<TSimpleThread>> threads;
  const int delays[] = {300, 100, 200, 100};
  for (int i = 0; i < 4; ++i) {
    threads.push_back(std::make_unique<TSimpleThread>(
        false,
        [&, i] {
          Sleep(delays[i]);
          std::lock_guard<std::mutex> g(m);
          woke.emplace_back(i, TickCount64());
        },
        "Sleeper"));
  }
  fClock->RunUntilIdle();
  EXPECT_TRUE(woke.empty());
  EXPECT_EQ(fClock->NextDeadline(), 5100);
  fClock->Advance(150);
  ASSERT_EQ(woke.size(), 2u);
  EXPECT_EQ(woke[0].second, 5100);
  EXPECT_EQ(woke[1].second, 5100);
  fClock->Advance(1000);
  ASSERT_EQ(woke.size(), 4u);
  EXPECT_EQ(woke[2], std::make_pair(2, int64_t(5200)));
  EXPECT_EQ(woke[3], std::make_pair(0, int64_t(5300)));
  EXPECT_EQ(TickCount64(), 6150);
}

TEST_F(VirtualClockTest, SignalEndsWaitWithoutTimePassing) {
  TEvent event;
  std::atomic<bool> result{false};
  std::atomic<int64_t> at{0};
  TSimpleThread t(
      false,
      [&] {
        result = event.WaitFor(10000);
        at = TickCount64();
      },
      "Waiter");
  fClock->RunUntilIdle();
  event.SetEvent();
  fClock->RunUntilIdle();
  EXPECT_TRUE(result);
  EXPECT_EQ(at, 5000);
}

// Two threads poll a work count every 10 ms, one with a poll check: the clock
// skips its empty polls, yet it takes every piece of work at the very tick
// the other one does, whatever the steps the clock is moved in.
TEST_F(VirtualClockTest, PollCheckSkipsEmptyPollsButNotTheirTicks) {
  struct TPoller {
    std::atomic<int> Pending{0};
    std::vector<int64_t> Handled;  // ticks at which a piece of work was taken
    int Wakes = 0;
    std::unique_ptr<TSimpleThread> Thread;
  };
  TPoller plain, checked;
  for (TPoller* p : {&plain, &checked}) {
    p->Thread = std::make_unique<TSimpleThread>(
        true,
        [p] {
          TSimpleThread& self = *TSimpleThread::Current();
          while (!self.Terminated()) {
            self.WaitForEvent(10);
            ++p->Wakes;
            for (; p->Pending.load() > 0; --p->Pending) p->Handled.push_back(TickCount64());
          }
        },
        "Poller");
  }
  checked.Thread->SetPollCheck([&checked] { return checked.Pending.load() > 0; });
  fClock->Advance(3);  // off the 10 ms grid of the start tick
  plain.Thread->Start();
  checked.Thread->Start();
  fClock->RunUntilIdle();
  const int64_t steps[] = {25, 1, 7, 100, 10, 13, 1000, 4};
  for (int64_t step : steps) {
    ++plain.Pending;
    ++checked.Pending;
    fClock->Advance(step);
  }
  plain.Thread.reset();
  checked.Thread.reset();
  EXPECT_EQ(checked.Handled, plain.Handled);
  EXPECT_EQ(checked.Handled.size(), std::size(steps));
  EXPECT_GT(plain.Wakes, 100);
  EXPECT_LE(checked.Wakes, static_cast<int>(std::size(steps)) + 1);  // + the wake that ends it
}

TEST_F(VirtualClockTest, AdvanceReportsAWorkerThatNeverWaits) {
  std::promise<void> gate;
  auto gateFuture = gate.get_future().share();
  TSimpleThread t(false, [gateFuture] { gateFuture.wait(); }, "Blocked");
  EXPECT_THROW(fClock->Advance(10, 1), EAssertionFailed);
  gate.set_value();
  fClock->RunUntilIdle();
}

TEST(Tick32Extender, KeepsIncreasingAcrossAWrap) {
  TTick32Extender ext;
  const int64_t first = ext.Extend(100);
  EXPECT_EQ(first, (int64_t(1) << 32) + 100);  // the first reading counts one wrap
  EXPECT_EQ(ext.Extend(0xFFFFFFF0u), (int64_t(1) << 32) + 0xFFFFFFF0u);
  EXPECT_EQ(ext.Extend(5), (int64_t(2) << 32) + 5);
}

TEST(RealClock, TickNeverDecreases) {
  int64_t last = TickCount64();
  for (int i = 0; i < 1000; ++i) {
    int64_t now = TickCount64();
    ASSERT_GE(now, last);
    last = now;
  }
}
