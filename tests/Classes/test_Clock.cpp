#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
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

// ---------------------------------------------------------------- waits across clocks

namespace {

using namespace std::chrono_literals;

// Waits in real time (at most 10 s) until the thread iTid sleeps in the kernel.
bool WaitUntilAsleep(const std::atomic<pid_t>& iTid) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < limit) {
    if (const pid_t tid = iTid.load()) {
      std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
    }
    std::this_thread::sleep_for(200us);
  }
  return false;
}

// A worker thread, started on the clock installed now, that waits once for an event.
struct TEventWaiter {
  TEventWaiter(TEvent& iEvent, int64_t iTimeoutMs) {
    Thread = std::make_unique<TSimpleThread>(
        false,
        [this, &iEvent, iTimeoutMs] {
          Tid = ::gettid();
          Result.set_value(iEvent.WaitFor(iTimeoutMs));
        },
        "EventWaiter");
  }
  bool Ended() { return Done.wait_for(0s) == std::future_status::ready; }
  // Whether the wait ended within iLimit of real time (a bound against hanging, not a timing).
  bool EndsWithin(std::chrono::seconds iLimit) { return Done.wait_for(iLimit) == std::future_status::ready; }

  std::atomic<pid_t> Tid{0};
  std::promise<bool> Result;
  std::future<bool> Done = Result.get_future();
  std::unique_ptr<TSimpleThread> Thread;
};

// Clock 0 is the real clock, 1 and 2 are virtual.
struct TClocks {
  std::shared_ptr<TVirtualClock> Virtual[3] = {nullptr, std::make_shared<TVirtualClock>(46000.0, 1000),
                                               std::make_shared<TVirtualClock>(46000.0, 900000)};
  void Install(int iClock) { SetClock(Virtual[iClock]); }
  // Signals iEvent with each clock installed in turn: a waiter that a fault
  // left behind is released, so that the fault fails the test rather than hangs it.
  void SignalUnderEach(TEvent& iEvent) {
    for (int clock : {0, 1, 2}) {
      Install(clock);
      iEvent.SetEvent();
    }
  }
  ~TClocks() { SetClock(nullptr); }
};

}  // namespace

// One signal wakes every thread waiting on the event, each through the clock
// it waits on, whichever clock is installed when the signal is given; the
// virtual clocks do not move for it.
TEST(EventAcrossClocks, OneSignalWakesWaitersOnEveryClock) {
  struct TCase {
    const char* Name;
    std::vector<int> WaiterClocks;  // in the order the waiters start
    int SignalClock;
  };
  const TCase cases[] = {
      {"real waiter, virtual clock installed", {0}, 1},
      {"virtual waiter, real clock restored", {1}, 0},
      {"virtual waiter, another virtual clock installed", {1}, 2},
      {"real and virtual waiters, virtual clock installed", {0, 1}, 1},
      {"waiters on three clocks, real clock installed", {1, 0, 2}, 0},
      {"two waiters on one clock and one on another", {1, 1, 0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TClocks clocks;
    TEvent event(true);  // manual reset: one signal releases everybody
    std::vector<std::unique_ptr<TEventWaiter>> waiters;
    for (int clock : c.WaiterClocks) {
      clocks.Install(clock);
      waiters.push_back(std::make_unique<TEventWaiter>(event, INFINITE_WAIT));
      if (clock)
        clocks.Virtual[clock]->RunUntilIdle();
      else
        ASSERT_TRUE(WaitUntilAsleep(waiters.back()->Tid));
    }
    clocks.Install(c.SignalClock);
    event.SetEvent();
    for (size_t i = 0; i < waiters.size(); ++i) {
      if (c.WaiterClocks[i]) clocks.Virtual[c.WaiterClocks[i]]->RunUntilIdle();
      const bool ended = waiters[i]->EndsWithin(10s);
      EXPECT_TRUE(ended) << "waiter " << i;
      if (ended) {
        EXPECT_TRUE(waiters[i]->Done.get()) << "waiter " << i;
      }
    }
    EXPECT_EQ(clocks.Virtual[1]->TickCount64(), 1000);
    EXPECT_EQ(clocks.Virtual[2]->TickCount64(), 900000);
    clocks.SignalUnderEach(event);
    waiters.clear();
    EXPECT_EQ(clocks.Virtual[1]->ActiveWorkers(), 0);
    EXPECT_EQ(clocks.Virtual[2]->ActiveWorkers(), 0);
  }
}

// An auto-reset signal is taken by exactly one of two waiters on different clocks.
TEST(EventAcrossClocks, AutoResetSignalReleasesOneWaiter) {
  TClocks clocks;
  TEvent event;
  TEventWaiter onReal(event, INFINITE_WAIT);
  ASSERT_TRUE(WaitUntilAsleep(onReal.Tid));
  clocks.Install(1);
  TEventWaiter onVirtual(event, INFINITE_WAIT);
  clocks.Virtual[1]->RunUntilIdle();
  event.SetEvent();
  clocks.Virtual[1]->RunUntilIdle();
  // The first to end is the one that took the signal; the other waits on.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!onReal.Ended() && !onVirtual.Ended() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(200us);
  ASSERT_TRUE(onReal.Ended() || onVirtual.Ended());
  TEventWaiter& first = onReal.Ended() ? onReal : onVirtual;
  TEventWaiter& second = onReal.Ended() ? onVirtual : onReal;
  EXPECT_TRUE(first.Done.get());
  clocks.Virtual[1]->RunUntilIdle();
  EXPECT_FALSE(second.Ended());
  event.SetEvent();
  clocks.Virtual[1]->RunUntilIdle();
  const bool ended = second.EndsWithin(10s);
  if (!ended) clocks.SignalUnderEach(event);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(second.Done.get());
}

// A timed wait ends on the clock it waits on: moving another clock does not
// end it, its own clock does at its deadline.
TEST(EventAcrossClocks, TimedWaitTimesOutOnItsOwnClock) {
  for (int other : {0, 2}) {
    SCOPED_TRACE(other ? "another virtual clock installed" : "real clock restored");
    TClocks clocks;
    TEvent event;
    clocks.Install(1);
    TEventWaiter waiter(event, 500);
    clocks.Virtual[1]->RunUntilIdle();
    clocks.Install(other);
    if (other) clocks.Virtual[other]->Advance(10000);
    clocks.Virtual[1]->Advance(499);
    EXPECT_FALSE(waiter.Ended());
    clocks.Virtual[1]->Advance(1);
    ASSERT_TRUE(waiter.Ended());
    EXPECT_FALSE(waiter.Done.get());
  }
}

// A timed wait on the real clock runs out in real time while a virtual clock,
// installed meanwhile, stands still.
TEST(EventAcrossClocks, RealTimedWaitRunsOutWhileAVirtualClockStandsStill) {
  TClocks clocks;
  TEvent event;
  const auto begin = std::chrono::steady_clock::now();
  TEventWaiter waiter(event, 30);
  ASSERT_TRUE(WaitUntilAsleep(waiter.Tid));
  clocks.Install(1);
  ASSERT_TRUE(waiter.EndsWithin(10s));
  EXPECT_FALSE(waiter.Done.get());
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 30ms);
  EXPECT_EQ(clocks.Virtual[1]->TickCount64(), 1000);
}

// A thread started on the real clock that then waits on a virtual clock is
// not one of that clock's workers: the clock's count of busy workers stays
// true, so Advance still notices its own worker that never waits.
TEST(EventAcrossClocks, ForeignWaiterLeavesTheWorkerCountTrue) {
  TClocks clocks;
  std::atomic<int> wakes{0};
  std::atomic<pid_t> tid{0};
  TSimpleThread foreign(
      false,
      [&] {
        tid = ::gettid();
        TSimpleThread& self = *TSimpleThread::Current();
        while (!self.Terminated()) {
          self.WaitForEvent(INFINITE_WAIT);
          ++wakes;
        }
      },
      "Foreign");
  ASSERT_TRUE(WaitUntilAsleep(tid));
  clocks.Install(1);
  foreign.SignalEvent();
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (wakes.load() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(200us);
  ASSERT_EQ(wakes.load(), 1);
  ASSERT_TRUE(WaitUntilAsleep(tid));  // waiting again, now on the virtual clock
  clocks.Virtual[1]->RunUntilIdle();
  EXPECT_EQ(clocks.Virtual[1]->ActiveWorkers(), 0);
  std::promise<void> gate;
  auto gateFuture = gate.get_future().share();
  TSimpleThread busy(false, [gateFuture] { gateFuture.wait(); }, "Busy");
  EXPECT_EQ(clocks.Virtual[1]->ActiveWorkers(), 1);
  EXPECT_THROW(clocks.Virtual[1]->Advance(10, 1), EAssertionFailed);
  gate.set_value();
  clocks.Virtual[1]->RunUntilIdle();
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
