#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleThread.h"

using namespace skarvel;

namespace {

class ThreadTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
};

}  // namespace

TEST_F(ThreadTest, TimerCallsAtOnceThenOncePerInterval) {
  std::atomic<int> calls{0};
  std::vector<int64_t> ticks;
  std::mutex m;
  const int64_t start = TickCount64();
  {
    TSimpleTimer timer(
        1000,
        [&] {
          std::lock_guard<std::mutex> g(m);
          ticks.push_back(TickCount64() - start);
          ++calls;
        },
        "TestTimer");
    fClock->RunUntilIdle();
    EXPECT_EQ(calls, 1);
    fClock->Advance(999);
    EXPECT_EQ(calls, 1);
    fClock->Advance(1);
    EXPECT_EQ(calls, 2);
    fClock->Advance(3000);
    EXPECT_EQ(calls, 5);
  }  // freeing the timer ends its wait without time passing
  EXPECT_EQ(TickCount64() - start, 4000);
  EXPECT_EQ(ticks, (std::vector<int64_t>{0, 1000, 2000, 3000, 4000}));
}

TEST_F(ThreadTest, NegativeTimerIntervalIsRejected) {
  EXPECT_THROW(TSimpleTimer(-1, [] {}, "Bad"), ERangeError);
}

TEST_F(ThreadTest, WaitForEventReturnsAtOnceWhenTerminated) {
  std::atomic<bool> done{false};
  TSimpleThread t(
      false,
      [&] {
        TSimpleThread::Current()->Terminate();
        TSimpleThread::Current()->WaitForEvent(INFINITE_WAIT);
        done = true;
      },
      "Terminator");
  fClock->RunUntilIdle();
  EXPECT_TRUE(done);
}

TEST_F(ThreadTest, SignalDuringWaitEndsItBeforeTheTimeout) {
  std::atomic<bool> signalled{false};
  std::atomic<int64_t> at{0};
  TSimpleThread t(
      true,
      [&] {
        signalled = TSimpleThread::Current()->WaitForEvent(5000);
        at = TickCount64();
      },
      "Waiter");
  const int64_t start = TickCount64();
  t.Start();
  fClock->Advance(10);
  t.SignalEvent();
  fClock->RunUntilIdle();
  EXPECT_TRUE(signalled);
  EXPECT_EQ(at - start, 10);
}

TEST_F(ThreadTest, SignalWhileBusyIsKeptForTheNextWait) {
  std::promise<void> gate;
  auto busy = gate.get_future().share();
  std::atomic<bool> signalled{false};
  std::atomic<int64_t> at{0};
  TSimpleThread t(
      false,
      [&, busy] {
        busy.wait();  // the thread is working when the signal comes
        signalled = TSimpleThread::Current()->WaitForEvent(10000);
        at = TickCount64();
      },
      "Worker");
  const int64_t start = TickCount64();
  t.SignalEvent();
  gate.set_value();
  fClock->RunUntilIdle();
  EXPECT_TRUE(signalled);
  EXPECT_EQ(at, start);
}

TEST_F(ThreadTest, FullNameIsKeptAndKernelGetsAShortOne) {
  std::string seen;
  {
    TSimpleThread t(false, [&] { seen = CurrentThreadName(); }, "DispatchThread Default");
  }
  EXPECT_EQ(seen, "DispatchThread Default");
  struct Case {
    const char* Full;
    const char* Kernel;
  } cases[] = {
      {"DelayThread", "DelayThread"},
      {"DispatchThread Default", "DsptchThrd Dflt"},
      {"DispatchThread Logging", "DsptchThrd Lggn"},
      {"MessageThread TLogger", "MssgThrd TLggr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Full);
    EXPECT_EQ(KernelThreadName(c.Full), c.Kernel);
    EXPECT_LE(KernelThreadName(c.Full).size(), 15u);
  }
}

TEST_F(ThreadTest, EscapedExceptionIsReportedAndTheProcessLives) {
  std::mutex m;
  std::string name, message;
  SetThreadFaultHandler([&](const std::string& n, const std::string& msg) {
    std::lock_guard<std::mutex> g(m);
    name = n;
    message = msg;
  });
  {
    TSimpleThread t(false, [] { throw std::runtime_error("boom"); }, "Faulty");
    fClock->RunUntilIdle();
  }
  SetThreadFaultHandler(nullptr);
  EXPECT_EQ(name, "Faulty");
  EXPECT_EQ(message, "boom");
}

// A worker's owner may rename it while it starts (ThreadSanitizer sees a race
// on the name otherwise); the name it ends up with is the last one given.
TEST_F(ThreadTest, RenamingWhileTheThreadStartsIsSafe) {
  for (int i = 0; i < 20; ++i) {
    std::promise<std::string> seen;
    TSimpleThread* self = nullptr;
    TSimpleThread thread(true, [&] { seen.set_value(self->GetName()); }, "Before");
    self = &thread;
    thread.Start();
    thread.SetThreadName("After " + std::to_string(i));
    const std::string name = seen.get_future().get();
    EXPECT_TRUE(name == "Before" || name == "After " + std::to_string(i)) << name;
    EXPECT_EQ(thread.GetName(), "After " + std::to_string(i));
  }
}

// Playout threads ask for more of the processor than busy programs get; a
// thread below normal keeps the normal share, which is the process's own
// (a program started under nice keeps its threads there). Read from the
// kernel, in the thread, before and after a change while it runs.
TEST_F(ThreadTest, APriorityAboveNormalIsAskedOfTheSystem) {
  const pid_t process = ::getpid();
  const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(process));
  const bool mayRaise = [] {
    bool ok = false;
    std::thread([&] { ok = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -11) == 0; }).join();
    return ok;
  }();
  if (!mayRaise) GTEST_SKIP() << "this user may not raise a thread's priority";
  // As started, then as if started under "nice -n 3"; the process's own
  // share is put back afterwards.
  for (const int normal : {base, base + 3}) {
    SCOPED_TRACE("process nice " + std::to_string(normal));
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(process), normal), 0);
    struct Case {
      TThreadPriority Priority;
      int Nice;
    } cases[] = {{tpLowest, normal}, {tpNormal, normal}, {tpHigher, -5}, {tpHighest, -8}, {tpTimeCritical, -11}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Priority);
      std::promise<int> first, second;
      std::atomic<bool> go{false};
      TSimpleThread t(
          true,
          [&] {
            first.set_value(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
            while (!go.load()) std::this_thread::yield();
            second.set_value(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
          },
          "PriorityThread");
      t.SetWaitsOutsideClock();
      t.SetPriority(c.Priority);
      t.Start();
      EXPECT_EQ(first.get_future().get(), c.Nice);
      // Back to normal while it runs: a raised thread gives its raise back.
      t.SetPriority(tpNormal);
      go = true;
      EXPECT_EQ(second.get_future().get(), normal);
    }
  }
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(process), base);
}
