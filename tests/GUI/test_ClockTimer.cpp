// The windows' refresh timer: on a virtual clock it fires when the virtual
// time reaches its due time, looked at as the GUI thread's events run, and
// never for wall time alone; on the real clock it is a timer of wall time.
#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <memory>

#include "Classes/core/Clock.h"
#include "GUI/Framework/ClockTimer.h"
#include "GUIFixtures.h"
#include "GUITestSupport.h"

namespace skarvel::test {
namespace {

class ClockTimerTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fVirtual = std::make_shared<TVirtualClock>();
  std::unique_ptr<TClockScope> fScope = std::make_unique<TClockScope>(fVirtual);

  // The GUI thread's events run for iMilliseconds of wall time.
  static void RunEventsForWallTime(int iMilliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMilliseconds);
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
};

TEST_F(ClockTimerTest, ARepeatingTimerFiresAtEachIntervalTheVirtualClockReaches) {
  TClockTimer timer;
  int fired = 0;
  QObject::connect(&timer, &TClockTimer::timeout, [&] { ++fired; });
  timer.start(100);
  struct TStep {
    int64_t Advance;
    int Fired;  // in all, after the step
    const char* Why;
  } steps[] = {
      {0, 0, "nothing before the interval"},
      {99, 0, "1 ms short"},
      {1, 1, "the interval reached"},
      {100, 2, "the next one, in the phase of the start"},
      {350, 3, "missed turns are not made up"},
      {49, 3, "the phase kept: due at 500 ms"},
      {1, 4, "at 500 ms"},
  };
  for (const TStep& step : steps) {
    fVirtual->Advance(step.Advance);
    DrainEvents(3);
    EXPECT_EQ(fired, step.Fired) << step.Why;
  }
  timer.stop();
  fVirtual->Advance(1000);
  DrainEvents(3);
  EXPECT_EQ(fired, 4) << "a stopped timer is still";
  EXPECT_FALSE(timer.isActive());
}

TEST_F(ClockTimerTest, WallTimeAloneNeverFiresItOnAVirtualClock) {
  TClockTimer timer;
  int fired = 0;
  QObject::connect(&timer, &TClockTimer::timeout, [&] { ++fired; });
  timer.start(10);
  RunEventsForWallTime(150);
  EXPECT_EQ(fired, 0) << "150 ms of wall time passed, none of the clock's";
  fVirtual->Advance(10);
  DrainEvents(3);
  EXPECT_EQ(fired, 1);
}

TEST_F(ClockTimerTest, SingleShotsFireOnceAndNotAfterTheirContextWent) {
  TClockTimer timer;
  timer.setSingleShot(true);
  int fired = 0;
  QObject::connect(&timer, &TClockTimer::timeout, [&] { ++fired; });
  timer.start(200);
  int called = 0, calledAfterContextWent = 0;
  TClockTimer::singleShot(300, &timer, [&] { ++called; });
  auto context = std::make_unique<QObject>();
  TClockTimer::singleShot(300, context.get(), [&] { ++calledAfterContextWent; });
  context.reset();
  fVirtual->Advance(200);
  DrainEvents(3);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.isActive());
  EXPECT_EQ(called, 0);
  fVirtual->Advance(1000);
  DrainEvents(3);
  EXPECT_EQ(fired, 1) << "once";
  EXPECT_EQ(called, 1);
  EXPECT_EQ(calledAfterContextWent, 0);
}

// A timer follows the clock installed now: started on the virtual clock, it
// counts wall time once the real clock is back, and a virtual clock that
// comes in makes it count on that one from then on.
TEST_F(ClockTimerTest, ATimerFollowsAChangeOfTheInstalledClock) {
  TClockTimer timer;
  int fired = 0;
  QObject::connect(&timer, &TClockTimer::timeout, [&] { ++fired; });
  timer.start(20);
  fScope.reset();  // the real clock
  ASSERT_TRUE(WaitForWorkerEvents([&] { return fired >= 2; }, 10)) << "it runs on wall time";
  fScope = std::make_unique<TClockScope>(fVirtual);
  DrainEvents(3);
  RunEventsForWallTime(100);  // the wall timer's turn comes and re-arms it on the virtual clock
  const int before = fired;
  RunEventsForWallTime(100);
  EXPECT_EQ(fired, before) << "wall time no longer counts";
  fVirtual->Advance(20);
  DrainEvents(3);
  EXPECT_EQ(fired, before + 1);
}

}  // namespace
}  // namespace skarvel::test
