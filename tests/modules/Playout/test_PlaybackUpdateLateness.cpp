// How late the playback control's update loop ran its timed passes: on a
// virtual clock every pass meets its due time, also when the clock skipped
// the idle polls before it; the summary reaches the log when the loop stops.
#include <gtest/gtest.h>

#include <algorithm>

#include "PlaybackTestSupport.h"

namespace skarvel::test {
namespace {

using PlaybackUpdateLateness = PlaybackLogicTest;

TEST_F(PlaybackUpdateLateness, PassesAfterSkippedPollsRunOnTime) {
  NewControl();
  fControl->Add(Song("A"));
  fControl->SetAutomation(true);  // automation ticks once a second
  Refresh();
  const auto before = fControl->GetUpdateLateness();
  for (int i = 0; i < 30; ++i) fClock->Advance(100);
  fClock->Advance(2000);
  const auto after = fControl->GetUpdateLateness();
  // Five seconds, one timed pass each: the nine polls before it were skipped.
  EXPECT_GE(after.Passes - before.Passes, 4);
  EXPECT_LE(after.Passes - before.Passes, 6);
  EXPECT_EQ(after.WorstMs, 0);
  EXPECT_EQ(after.MedianMs, 0);
  EXPECT_EQ(after.P99Ms, 0);

  fControl->StopUpdateThread();
  const auto info = LogLines(lcInfo);
  const std::string summary = "Playlist 1: update loop ran " + std::to_string(after.Passes) +
                              " timed passes, lateness median 0 ms, 99th percentile 0 ms, worst 0 ms";
  EXPECT_NE(std::find(info.begin(), info.end(), summary), info.end()) << ::testing::PrintToString(info);
}

}  // namespace
}  // namespace skarvel::test
