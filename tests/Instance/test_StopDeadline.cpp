// The bound on a stop, on the virtual clock: a stop that does not end in its
// shutdown time is reported at that time and not before, with what it was
// doing; a stop that ends in time is never reported.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include "Classes/core/Clock.h"
#include "Classes/core/SimpleThread.h"
#include "Instance/core/StopDeadline.h"

namespace skarvel::test {
namespace {

constexpr int64_t kLimitMs = 30000;

// The stop under test runs on a thread of its own, as the program's main
// thread would: it arms the deadline, names its step and takes its time on
// the clock (for ever when iTakesMs is empty), then disarms.
class StopDeadlineTest : public ::testing::Test {
protected:
  StopDeadlineTest() : fClock(std::make_shared<TVirtualClock>()), fScope(fClock) {}
  void TearDown() override {
    fStopEnds.SetEvent();
    fStop.reset();
    fDeadline.reset();
  }

  void StartStop(std::optional<int64_t> iTakesMs) {
    fDeadline = std::make_unique<TStopDeadline>(kLimitMs, [this](const std::string& iStage) {
      fOverrunAt = Clock().TickCount64();
      fOverrunStage = iStage;
      ++fOverruns;
    });
    fArmedAt = Clock().TickCount64();
    fStop = std::make_unique<TSimpleThread>(
        false,
        [this, iTakesMs] {
          fDeadline->Arm();
          fDeadline->SetStage("the Shutdown actions run");
          fStopEnds.WaitFor(iTakesMs ? *iTakesMs : INFINITE_WAIT);
          fDeadline->Disarm();
          fStopEnded = true;
        },
        "Stop under test");
    fClock->RunUntilIdle();
  }

  std::shared_ptr<TVirtualClock> fClock;
  TClockScope fScope;
  TEvent fStopEnds;  // never signalled before TearDown: the stop takes its time
  std::unique_ptr<TStopDeadline> fDeadline;
  std::unique_ptr<TSimpleThread> fStop;
  int64_t fArmedAt = 0;
  std::atomic<bool> fStopEnded{false};
  std::atomic<int> fOverruns{0};
  std::atomic<int64_t> fOverrunAt{0};
  std::string fOverrunStage;  // written before fOverruns counts
};

struct TStopCase {
  const char* Name;
  std::optional<int64_t> TakesMs;  // empty: the stop does not return
  bool Overruns;
};

class StopDeadlineCases : public StopDeadlineTest, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(StopDeadlineCases, ReportsAStopThatOverrunsAtItsTimeAndNoOther) {
  const TStopCase& c = GetParam();
  StartStop(c.TakesMs);
  fClock->Advance(kLimitMs - 1);
  EXPECT_EQ(fOverruns.load(), 0) << "reported before the shutdown time";
  fClock->Advance(1);
  fClock->Advance(3 * kLimitMs);
  if (c.Overruns) {
    ASSERT_EQ(fOverruns.load(), 1);
    EXPECT_EQ(fOverrunAt.load() - fArmedAt, kLimitMs);
    EXPECT_EQ(fOverrunStage, "the Shutdown actions run");
    EXPECT_TRUE(fDeadline->Overran());
  } else {
    EXPECT_TRUE(fStopEnded.load());
    EXPECT_EQ(fOverruns.load(), 0);
    EXPECT_FALSE(fDeadline->Overran());
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, StopDeadlineCases,
                         ::testing::Values(TStopCase{"NeverReturns", std::nullopt, true},
                                           TStopCase{"ReturnsJustAfterTheTime", kLimitMs + 1, true},
                                           TStopCase{"ReturnsJustInTime", kLimitMs - 1, false},
                                           TStopCase{"ReturnsAtOnce", 0, false}),
                         [](const auto& iInfo) { return std::string(iInfo.param.Name); });

TEST_F(StopDeadlineTest, ASecondStopRequestKeepsTheFirstOnesTime) {
  StartStop(std::nullopt);
  fClock->Advance(kLimitMs / 2);
  fDeadline->Arm();  // Ctrl+C again
  fClock->Advance(kLimitMs / 2);
  EXPECT_EQ(fOverruns.load(), 1);
  EXPECT_EQ(fOverrunAt.load() - fArmedAt, kLimitMs);
}

TEST(StopDeadline, ADeadlineNeverArmedNeverReportsAndTheInstalledOneIsArmedByTheStop) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  std::atomic<int> overruns{0};
  std::string stage;
  TStopDeadline deadline(kLimitMs, [&](const std::string& iStage) {
    stage = iStage;
    ++overruns;
  });
  clock->Advance(3 * kLimitMs);
  EXPECT_EQ(overruns.load(), 0) << "a program never stopped has no deadline running";

  InstallStopDeadline(&deadline);
  SetStopStage("the instance shuts down");
  ArmStopDeadline();
  InstallStopDeadline(nullptr);
  clock->Advance(kLimitMs);
  EXPECT_EQ(overruns.load(), 1);
  EXPECT_EQ(stage, "the instance shuts down");
}

TEST(StopDeadline, TheReportNamesTheTimeTheStepAndTheExitStatus) {
  EXPECT_EQ(StopOverrunText(30000, "the Shutdown actions run"),
            "The stop overran its shutdown time of 30 seconds while the Shutdown actions run; the program ends now "
            "with exit status 3");
  EXPECT_EQ(StopOverrunText(1500, ""),
            "The stop overran its shutdown time of 1.500 seconds; the program ends now with exit status 3");
}

}  // namespace
}  // namespace skarvel::test
