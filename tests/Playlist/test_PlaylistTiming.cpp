/*
 * Checks how a playlist turns durations, fixed times, cue positions and play states into
 * calculated start times, flags and totals. Most tests fill a steered list inside a
 * BeginUpdate/EndUpdate bracket with a base time of 09:00 and compare the starts, in seconds after
 * that time, with values worked out by hand. The later groups check the calculation as a process:
 * one edits lists at random and demands the times that a newly filled copy gets, the other counts
 * how often a list calculates. Changes to an item also reach the list by message, so these tests
 * call RunUntilIdle on the fixture's clock before they read results or counters that depend on the
 * message thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <random>

#include "PlaylistFixtures.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/CueableItem.h"
#include "Playlist/PlayableItems.h"

namespace skarvel::test {
namespace {

constexpr double NONE = -1;  // no calculated start

// ---------------------------------------------------------------- nearest times

TEST(PlaylistNearestTime, TimeOfDayPicksTheCloserOccurrence) {
  // The candidates lie a day apart, so the limit is 12 hours. Seen from 09:00, 21:01 is 12:01
  // hours ahead but only 11:59 hours back on the day before, hence the -1 in the last row.
  struct {
    TDateTime Reference, TimeOfDay, Expected;
  } cases[] = {
      {At(0, 10), TimeOfDay(23, 50), At(0, 10) - 20 / 1440.0},  // previous evening
      {At(9, 0), TimeOfDay(10, 0), At(10, 0)},
      {At(9, 0), TimeOfDay(21, 0), At(21, 0)},  // exactly 12 hours ahead goes forward
      {At(9, 0), TimeOfDay(20, 59), At(20, 59)},
      {At(9, 0), TimeOfDay(21, 1), At(21, 1) - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    // The times are in days, so 1e-9 allows for less than a tenth of a millisecond.
    EXPECT_NEAR(NearestTimeOfDay(c.Reference, c.TimeOfDay), c.Expected, 1e-9);
  }
}

TEST(PlaylistNearestTime, TimeOfHourUsesOnlyMinutesAndSeconds) {
  // The hour of Time is ignored and the candidates lie an hour apart, so the limit is 30 minutes.
  // In the last row 09:40:01 would be 30:01 minutes ahead, while 08:40:01 is only 29:59 minutes
  // back and wins.
  struct {
    TDateTime Reference, Time, Expected;
  } cases[] = {
      {At(9, 50), TimeOfDay(3, 5), At(10, 5)},  // 15 minutes ahead
      {At(9, 30), TimeOfDay(3, 5), At(9, 5)},   // 25 minutes back
      {At(9, 10), TimeOfDay(0, 40), At(9, 40)},  // exactly 30 minutes ahead goes forward
      {At(9, 10), TimeOfDay(0, 40, 1), At(8, 40, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_NEAR(NearestTimeOfHour(c.Reference, c.Time), c.Expected, 1e-9);
  }
}

// ---------------------------------------------------------------- start times

class PlaylistTiming : public PlaylistTestBase {
 protected:
  // Gives one entry for each row, in list order, in seconds after iFrom. Small whole numbers can
  // be compared exactly and are easier to read than fractions of a day.
  std::vector<double> Starts(const IPlaylistPtr& iList, TDateTime iFrom) {
    std::vector<double> result;
    for (int i = 0; i < iList->GetCount(); ++i) {
      const TDateTime start = iList->GetStartTime(i, sttCalculated);
      // The -1 has to be caught before the conversion: taken as a time it would become a huge
      // negative number of seconds instead of NONE.
      result.push_back(start == -1 ? NONE : SecondsBetween(iFrom, start));
    }
    return result;
  }
  TPlaylistItemStatusFlags Flags(const IPlaylistPtr& iList, int iIndex) {
    return iList->GetMetadata(iIndex)->GetStatusFlags();
  }
  // The underrun is the gap in seconds left open in front of a row. It is stored with the list's
  // metadata for that row, not with the item.
  double Underrun(const IPlaylistPtr& iList, int iIndex) {
    return iList->GetMetadata(iIndex)->GetCalculatedDuration(cdtUnderrun);
  }
};

TEST_F(PlaylistTiming, NormalItemsFollowEachOtherFromTheBaseTime) {
  // Each start is the sum of the durations before it: 60, 120 and 30 give 0, 60 and 180, with the
  // end at 210. The last case is an empty list, which ends at its base time.
  struct {
    std::vector<double> Durations;
    std::vector<double> Starts;  // seconds after 09:00
    double End;
  } cases[] = {{{60, 120, 30}, {0, 60, 180}, 210},
               {{0.5, 0.25}, {0, 0.5}, 0.75},
               {{3600}, {0}, 3600},
               {{}, {}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.End);
    auto list = NewSteered();
    list->BeginUpdate();
    list->SetBaseTime(TimeOfDay(9, 0));
    for (double d : c.Durations) list->Add(Item(d));
    list->EndUpdate();
    // This comparison has no tolerance, so the way from seconds to fractions of a day and back
    // must not leave rounding noise in the result.
    EXPECT_EQ(Starts(list, At(9, 0)), c.Starts);
    EXPECT_NEAR(SecondsBetween(At(9, 0), list->GetEndTime()), c.End, 1e-3);
    EXPECT_NEAR(list->GetBacktimingBaseTime(), At(9, 0), 1e-9);
    // The clock stands at 09:00.
    EXPECT_NEAR(list->GetRemainingCount(), static_cast<int>(c.Durations.size()), 0);
    // With normal items only there is no fixed time ahead, which is reported as -1.
    EXPECT_EQ(list->GetNextFixedTime(), -1);
  }
}

// Without a base time the calculation starts at 0, so the times are offsets and not moments of a
// day. That is why the realtime flag must be missing.
TEST_F(PlaylistTiming, WithoutBaseTimeStartsAreOffsetsFromZero) {
  auto list = NewSteered();
  list->Add(Item(60));
  list->Add(Item(30));
  EXPECT_EQ(list->GetBacktimingBaseTime(), 0);
  EXPECT_EQ(Starts(list, 0), (std::vector<double>{0, 60}));
  EXPECT_NEAR(list->GetEndTime() * 86400, 90, 1e-6);
  EXPECT_FALSE(Flags(list, 0).Contains(pisfRealtime));
}

TEST_F(PlaylistTiming, BaseTimeLateInTheEveningResolvesToThePreviousDay) {
  fClock->Advance(15 * 3600 * 1000 + 10 * 60 * 1000);  // 00:10 of the next day
  auto list = NewSteered();
  // Seen from 00:10, the next 23:50 is 23:40 hours ahead and the last one 20 minutes back. The
  // nearer one counts, so the base time falls on the day on which the clock started.
  list->SetBaseTime(TimeOfDay(23, 50));
  EXPECT_NEAR(list->GetBacktimingBaseTime(), At(23, 50), 1e-9);
  // An empty list ends at its base time, 20 minutes ago.
  EXPECT_NEAR(list->GetEndTime(), At(23, 50), 1e-9);
  EXPECT_NEAR(list->GetDuration(), 0, 0);
}

TEST_F(PlaylistTiming, TotalsCountStatesAndTheLastItemsAudibleDuration) {
  auto list = NewSteered();
  list->BeginUpdate();
  for (double d : {10.0, 20.0, 30.0}) list->Add(Item(d));
  // The played item still counts in the effective and the total duration (10 + 20 + 30 = 60), but
  // no longer in the active duration (20 + 30 = 50) or among the remaining items.
  list->GetMetadata(0)->SetState(pisPlayed);
  list->EndUpdate();
  EXPECT_DOUBLE_EQ(list->GetEffectiveDuration(), 60);
  EXPECT_DOUBLE_EQ(list->GetDuration(), 60);
  EXPECT_DOUBLE_EQ(list->GetActiveDuration(), 50);
  EXPECT_EQ(list->GetRemainingCount(), 2);
}

TEST_F(PlaylistTiming, HardItemWaitsForItsTimeWhenTheListRunsEarly) {
  // The first item ends at 3570, 30 seconds before the hard item is due. With btoWaitHard the hard
  // item starts at 3600; without it, it follows directly at 3570.
  struct {
    TBacktimingOptions Options;
    double HardStart;
    bool Wait;
  } cases[] = {{{btoWaitHard}, 3600, true}, {{}, 3570, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Wait);
    auto list = NewSteered();
    list->Options = c.Options;
    list->BeginUpdate();
    list->SetBaseTime(TimeOfDay(9, 0));
    list->Add(Item(3570));  // ends 09:59:30
    list->Add(Item(60, timHard, TimeOfDay(10, 0)));
    list->EndUpdate();
    EXPECT_EQ(Starts(list, At(9, 0)), (std::vector<double>{0, c.HardStart}));
    // The 30 seconds are reported in both cases, and the row has the fixed start flag in both.
    // Only the wait flag tells whether the list really pauses.
    EXPECT_NEAR(Underrun(list, 1), 30, 1e-3);
    EXPECT_TRUE(Flags(list, 1).Contains(pisfFixedStart));
    EXPECT_EQ(Flags(list, 1).Contains(pisfFixedStartWait), c.Wait);
    EXPECT_EQ(list->GetUnderrunCount(), 1);
    // The next fixed time is the calculated start of the item and not its wanted time: without
    // waiting it is 09:59:30 although the item is set to 10:00.
    EXPECT_NEAR(list->GetNextFixedTime(), At(9, 0) + c.HardStart / 86400, 1e-9);
    EXPECT_EQ(list->GetNextFixedTimeItem(), list->GetItem(1));
  }
}

TEST_F(PlaylistTiming, FixedItemAfterALongItemCutsOrWaitsByTiming) {
  // The item before runs 120 seconds past 10:00. A hard item cuts it at 3600. A soft item lets it
  // run on for at most its frame: 60 gives 3660, while 600 is longer than the overrun and gives
  // 3720. A frame of 0 sets no limit, so the start is 3720 as well.
  struct {
    TTiming Timing;
    int Frame;
    double Start;  // seconds after 09:00
  } cases[] = {{timHard, 0, 3600}, {timSoft, 60, 3660}, {timSoft, 0, 3720}, {timSoft, 600, 3720}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Frame);
    auto list = NewSteered();
    list->BeginUpdate();
    list->SetBaseTime(TimeOfDay(9, 0));
    list->Add(Item(3720));  // runs until 10:02
    auto fixed = Item(60, c.Timing, TimeOfDay(10, 0));
    fixed->SetFixTimeFrame(c.Frame);
    list->Add(fixed);
    list->EndUpdate();
    EXPECT_NEAR(Starts(list, At(9, 0))[1], c.Start, 1e-3);
    // The list is late here and not early, so there is no gap to report, even where the item
    // before is cut.
    EXPECT_DOUBLE_EQ(Underrun(list, 1), 0);
    // The end follows from the start of the fixed item plus its 60 seconds. What was cut off the
    // item before does not count.
    EXPECT_NEAR(SecondsBetween(At(9, 0), list->GetEndTime()), c.Start + 60, 1e-3);
  }
}

TEST_F(PlaylistTiming, ItemsThatWouldStartAfterTheFixedTimeOverflow) {
  auto list = NewSteered();
  list->BeginUpdate();
  list->SetBaseTime(TimeOfDay(9, 0));
  list->Add(Item(3000));  // 09:00 - 09:50
  list->Add(Item(300));   // 09:50 - 09:55
  list->Add(Item(600));   // would start 09:55, still before 10:00: it is cut
  list->Add(Item(300));   // would start 10:05: overflow
  list->Add(Item(60, timHard, TimeOfDay(10, 0)));
  list->EndUpdate();
  // An item overflows by its start, not by its end. This one begins at 3300, before the limit of
  // 3600, so it is cut but keeps its place. The next would begin at 3900 and has no time left at
  // all.
  EXPECT_FALSE(Flags(list, 2).Contains(pisfOverflow));
  EXPECT_TRUE(Flags(list, 3).Contains(pisfOverflow));
  // The hard item keeps its own time, although the durations before it add up to 4200 seconds.
  EXPECT_NEAR(Starts(list, At(9, 0))[4], 3600, 1e-3);
}

TEST_F(PlaylistTiming, TwoHardItemsAtTheSameTimeLeaveOnlyTheLast) {
  auto list = NewSteered();
  list->BeginUpdate();
  list->SetBaseTime(TimeOfDay(9, 0));
  list->Add(Item(60));
  list->Add(Item(30, timHard, TimeOfDay(9, 30)));
  list->Add(Item(30, timHard, TimeOfDay(9, 30)));
  list->EndUpdate();
  // No time lies between the two fixed times, so the earlier row has nothing to play in. It
  // overflows and also gives up its fixed start flag, which leaves one fixed start for 09:30.
  EXPECT_TRUE(Flags(list, 1).Contains(pisfOverflow));
  EXPECT_FALSE(Flags(list, 1).Contains(pisfFixedStart));
  EXPECT_TRUE(Flags(list, 2).Contains(pisfFixedStart));
  EXPECT_NEAR(Starts(list, At(9, 0))[2], 1800, 1e-3);
}

TEST_F(PlaylistTiming, BacktimedItemsArePulledInFrontOfTheFixedTime) {
  auto list = NewSteered();
  list->BeginUpdate();
  list->SetBaseTime(TimeOfDay(9, 0));
  list->Add(Item(600));
  list->Add(Item(120, timBacktimed));
  list->Add(Item(60, timHard, TimeOfDay(9, 30)));
  list->EndUpdate();
  // The backtimed item ends where the hard item starts; the gap is before it.
  EXPECT_EQ(Starts(list, At(9, 0)), (std::vector<double>{0, 1680, 1800}));
  // The block in front of 09:30 starts at 1800 - 120 = 1680 and the first item ends at 600, which
  // leaves 1080 seconds. The gap belongs to the first row of the block, the backtimed item, and
  // not to the hard item.
  EXPECT_NEAR(Underrun(list, 1), 1080, 1e-3);
  EXPECT_TRUE(Flags(list, 1).Contains(pisfFixedStart));
  EXPECT_TRUE(Flags(list, 2).Contains(pisfFixedStartWait));
}

TEST_F(PlaylistTiming, AnchorOfACueableFixedItemFallsOnTheFixedTime) {
  auto list = NewSteered();
  list->SetBaseTime(TimeOfDay(9, 0));
  auto fixed = Item(60, timHard, TimeOfDay(9, 10));
  // The anchor is the position inside the item that has to meet the fixed time. With the anchor at
  // 15 seconds, the item starts 15 seconds before 09:10, at 600 - 15 = 585.
  fixed->SetCuePosition(ptAnchor, 15);
  list->Add(fixed);
  EXPECT_NEAR(Starts(list, At(9, 0))[0], 585, 1e-3);
}

// Items of the stored classes, which the calculation reads through their
// field accessors: the cue positions decide the effective duration.
TEST_F(PlaylistTiming, CuePositionsOfAStoredCueableItemDecideWhenTheNextStarts) {
  // Positions count from the beginning of the item, and what lies before the cue in is not played.
  // A cue in at 10 and a start next at 160 therefore leave 160 - 10 = 150 seconds until the next
  // item starts.
  struct {
    const char* Name;
    std::vector<std::pair<TCuePositionType, double>> Cues;
    double NextStart;  // seconds after 09:00
  } cases[] = {
      {"none", {}, 200},
      {"cue in", {{ptCueIn, 10}}, 190},
      {"start next", {{ptStartNext, 160}}, 160},
      {"cue in and start next", {{ptCueIn, 10}, {ptStartNext, 160}}, 150},
      {"cue out", {{ptCueOut, 120}}, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto list = NewSteered();
    list->BeginUpdate();
    list->SetBaseTime(TimeOfDay(9, 0));
    auto cueable = CreateInstanceObject<TCueablePlaylistItem>(fInstance);
    cueable->SetDuration(200);
    for (const auto& [type, position] : c.Cues) cueable->SetCuePosition(type, position);
    list->Add(cueable);
    auto next = CreateInstanceObject<TDummyPlaylistItem>(fInstance);
    next->SetDuration(60);
    list->Add(next);
    list->EndUpdate();
    EXPECT_NEAR(Starts(list, At(9, 0))[1], c.NextStart, 1e-3);
    // The second item has no cue positions, so its full 60 seconds come after its start, whatever
    // the first item's cues are.
    EXPECT_NEAR(SecondsBetween(At(9, 0), list->GetEndTime()), c.NextStart + 60, 1e-3);
  }
}

TEST_F(PlaylistTiming, StoredFixedItemKeepsItsHourlyOptionAnchorAndLaterMixPointChanges) {
  auto list = NewSteered();
  list->BeginUpdate();
  list->SetBaseTime(TimeOfDay(9, 0));
  auto first = CreateInstanceObject<TCueablePlaylistItem>(fInstance);
  first->SetDuration(200);
  first->SetCuePosition(ptStartNext, 160);
  list->Add(first);
  auto fixed = CreateInstanceObject<TCueablePlaylistItem>(fInstance);
  fixed->SetDuration(60);
  fixed->SetTiming(timHard);
  fixed->SetFixTime(TimeOfDay(3, 5));  // of any hour: 09:05
  // With this option only the minutes and seconds of the fixed time count. The item goes to the
  // five past that is nearest, which is 09:05 here, and the 03 is ignored.
  fixed->SetOptions(TPlaylistItemOptions{pioHourlyFixTime});
  fixed->SetCuePosition(ptAnchor, 15);
  list->Add(fixed);
  list->EndUpdate();
  // 09:05 is 300 seconds after the base time, and the anchor pulls the start forward by 15 seconds
  // to 285.
  EXPECT_EQ(Starts(list, At(9, 0)), (std::vector<double>{0, 285}));
  // The first item hands over at its start next position of 160, so the gap is 285 - 160 = 125
  // seconds.
  EXPECT_NEAR(Underrun(list, 1), 125, 1e-3);
  // The mix point moves after a calculation: the gap before the fixed item follows.
  first->SetCuePosition(ptStartNext, 150);
  // The explicit call calculates on this thread, so the test need not wait for the message about
  // the new mix point. The gap becomes 285 - 150 = 135 seconds.
  list->UpdateBacktiming();
  EXPECT_NEAR(Underrun(list, 1), 135, 1e-3);
}

TEST_F(PlaylistTiming, OpenEndedItemLeavesWhatFollowsWithoutStart) {
  auto list = NewSteered();
  list->BeginUpdate();
  list->SetBaseTime(TimeOfDay(9, 0));
  list->Add(Item(60));
  list->Add(Stream(300));
  list->Add(Item(60));
  list->Add(Item(60));
  list->EndUpdate();
  // The open-ended item gets a start itself, but its 300 seconds say nothing about when it ends.
  // No row after it can be timed, and neither can the end of the list, which is -1.
  EXPECT_EQ(Starts(list, At(9, 0)), (std::vector<double>{0, 60, NONE, NONE}));
  EXPECT_EQ(list->GetEndTime(), -1);

  // A hard item fixes the clock again; what could not be timed overflows.
  list->Add(Item(60, timHard, TimeOfDay(9, 30)));
  list->Add(Item(60));
  // The hard item at 09:30 gives a known time again, and the item after it follows at 1800 + 60.
  // The two rows in between stay without a start.
  EXPECT_EQ(Starts(list, At(9, 0)), (std::vector<double>{0, 60, NONE, NONE, 1800, 1860}));
  EXPECT_TRUE(Flags(list, 2).Contains(pisfOverflow));
  EXPECT_TRUE(Flags(list, 3).Contains(pisfOverflow));
  EXPECT_NEAR(SecondsBetween(At(9, 0), list->GetEndTime()), 1920, 1e-3);
}

TEST_F(PlaylistTiming, PlayingItemSetsTheClockFromItsStartAndPosition) {
  auto list = NewSteered();
  list->BeginUpdate();
  list->Add(Item(60));  // still waiting above the playing item
  list->Add(Item(185));
  list->Add(Item(30));
  list->GetMetadata(1)->SetStartTime(sttStarted, At(10, 0));
  // The started time and the state are set by hand, as playback would leave them. The bracket
  // makes sure that they are calculated together with the entry in Playing.
  list->GetMetadata(1)->SetState(pisPlaying);
  TItemPlaybackInfo info;
  info.IsPlaying = true;
  // Playback began 5 seconds into the item, so 185 - 5 = 180 seconds of it are left to play from
  // 10:00 on. The next item is therefore due at 10:03.
  info.StartPosition = 5;
  list->Playing[1] = info;
  list->EndUpdate();
  EXPECT_NEAR(list->GetStartTime(1, sttCalculated), At(10, 0), 1e-9);
  EXPECT_NEAR(list->GetStartTime(2, sttCalculated), At(10, 3), 1e-9);
  // The row above the playing item is still waiting although its turn has passed. It cannot get a
  // time any more and is marked as overflow.
  EXPECT_TRUE(Flags(list, 0).Contains(pisfOverflow));
  EXPECT_TRUE(Flags(list, 2).Contains(pisfRealtime));
}

TEST_F(PlaylistTiming, TimeSinceTheLastBreakAndOffsets) {
  auto list = NewSteered();
  list->BeginUpdate();
  list->SetBaseTime(TimeOfDay(9, 0));
  list->Add(Item(60));
  list->Add(CreateInstanceObject<TTestBreakItem>(fInstance));
  list->Add(Item(60));
  list->Add(Item(30));
  list->EndUpdate();
  // Rows before the first break have no break to count from, and the break itself does not count
  // from its own start, so both give -1.
  EXPECT_EQ(list->GetStartTime(0, sttSinceLastBreak), -1);
  EXPECT_EQ(list->GetStartTime(1, sttSinceLastBreak), -1);
  // Only the 60 seconds of row 2 lie between the break and row 3. The offset on the next line
  // counts from the top of the list instead and is 60 + 60 = 120, as the break takes no time.
  EXPECT_NEAR(list->GetStartTime(3, sttSinceLastBreak) * 86400, 60, 1e-3);
  EXPECT_NEAR(list->GetMetadata(3)->GetCalculatedDuration(cdtOffset), 120, 1e-3);
}

// ---------------------------------------------------------------- every change recalculates

TEST_F(PlaylistTiming, MovesStatesAndBaseTimeRecalculateAtTheEndOfTheBracket) {
  auto list = NewSteered();
  list->SetBaseTime(TimeOfDay(9, 0));
  // No bracket is open here, so each change has to be calculated by the time the call returns: the
  // starts are read at once, without UpdateBacktiming or RunUntilIdle.
  list->Add(Item(60));
  list->Add(Item(120));
  EXPECT_EQ(Starts(list, At(9, 0)), (std::vector<double>{0, 60}));
  list->Move(1, 0);
  EXPECT_EQ(Starts(list, At(9, 0)), (std::vector<double>{0, 120}));
  list->SetBaseTime(TimeOfDay(9, 30));
  EXPECT_EQ(Starts(list, At(9, 30)), (std::vector<double>{0, 120}));
  // A skipped item keeps its (unknown) start and leaves the totals.
  list->GetMetadata(0)->SetState(pisSkipped);
  // The row after the skipped one moves up to the base time, as if the skipped row took no time.
  EXPECT_EQ(Starts(list, At(9, 30)), (std::vector<double>{NONE, 0}));
  EXPECT_EQ(list->GetRemainingCount(), 1);
}

TEST_F(PlaylistTiming, TemporaryPlaylistCalculatesNothing) {
  // A temporary list accepts a base time and items like any other, but its start times stay -1 and
  // its duration 0, although it holds 120 seconds of content. These values mean "not calculated"
  // and not "empty".
  IPlaylistPtr list = fInstance.GetFactory().CreateTemporaryPlaylist();
  list->SetBaseTime(TimeOfDay(9, 0));
  list->Add(Item(60));
  list->Add(Item(60));
  EXPECT_EQ(list->GetStartTime(1, sttCalculated), -1);
  EXPECT_EQ(list->GetDuration(), 0);
}

// ---------------------------------------------------------------- balancing

TEST_F(PlaylistTiming, BalancePushesOverflowsBehindTheBlock) {
  auto list = NewSteered();
  list->BeginUpdate();
  list->SetBaseTime(TimeOfDay(9, 0));
  // Before the hard item at 1800, a takes 1500 seconds and b starts in time and is cut after 300.
  // Only c, which would start at 1900, is left over.
  auto a = Item(1500), b = Item(400), c = Item(600), hard = Item(60, timHard, TimeOfDay(9, 30)), d = Item(200);
  for (const auto& item : {a, b, c, hard, d}) list->Add(item);
  list->EndUpdate();
  ASSERT_TRUE(Flags(list, 2).Contains(pisfOverflow));  // c would start 09:31:40
  // Balancing takes c out of the block that has no room for it. It goes behind d to the end of the
  // list and not directly behind the hard item.
  list->BalanceFixTimes();
  std::vector<IPlaylistItemPtr> order;
  for (int i = 0; i < list->GetCount(); ++i) order.push_back(list->GetItem(i));
  // The comparison is by pointer, so balancing has to move the very same items. The flags below
  // are read without another call, so it must also leave the times calculated.
  EXPECT_EQ(order, (std::vector<IPlaylistItemPtr>{a, b, hard, d, c}));
  for (int i = 0; i < list->GetCount(); ++i) EXPECT_FALSE(Flags(list, i).Contains(pisfOverflow)) << i;
}

TEST_F(PlaylistTiming, BalanceFillsTheGapBeforeTheBlock) {
  auto list = NewSteered();
  list->BeginUpdate();
  list->SetBaseTime(TimeOfDay(9, 0));
  auto a = Item(1500), hard = Item(60, timHard, TimeOfDay(9, 30)), b = Item(200), locked = Item(60), c = Item(100);
  // This item may not float, and it also holds back what stands behind it. The 100 seconds of c
  // would fill the rest of the gap exactly, yet c has to stay where it is.
  locked->SetOptions({pioPreventFloat});
  for (const auto& item : {a, hard, b, locked, c}) list->Add(item);
  list->EndUpdate();
  EXPECT_NEAR(Underrun(list, 1), 300, 1e-3);
  list->BalanceFixTimes();
  std::vector<IPlaylistItemPtr> order;
  for (int i = 0; i < list->GetCount(); ++i) order.push_back(list->GetItem(i));
  // b fills 200 of the 300 seconds; nothing floats past the locked item.
  EXPECT_EQ(order, (std::vector<IPlaylistItemPtr>{a, b, hard, locked, c}));
  // The hard item has moved from row 1 to row 2, and b has used up 200 of the 300 seconds in front
  // of it.
  EXPECT_NEAR(Underrun(list, 2), 100, 1e-3);
  EXPECT_EQ(list->GetUnderrunCount(), 1);
}

// ---------------------------------------------------------------- after edits

// The calculation keeps its rows and the items' casts between runs and writes
// back only what changed: after any edit, a list must show the times that a
// list calculating the same items for the first time shows.
class PlaylistTimingAfterEdits : public PlaylistTiming {
 protected:
  // Holds what the calculation writes for one row. A new result of the calculation has to be added
  // here, in TimesOf and in PrintTo, or these tests will not notice when it goes stale.
  struct TTimes {
    TPlaylistItemStatusFlags Flags;
    TDateTime Calculated, SinceLastBreak;
    double Underrun, Remaining, Offset;
    // Compares the doubles without tolerance. A row that was skipped or kept has to hold exactly
    // the value of a full calculation, not just one close to it.
    bool operator==(const TTimes&) const = default;
    // GoogleTest finds this function by its argument type and uses it for failed comparisons.
    // Without it, a difference would be shown as raw bytes.
    friend void PrintTo(const TTimes& iTimes, std::ostream* oStream) {
      *oStream << "{flags " << (iTimes.Flags.Contains(pisfOverflow) ? "O" : "") << (iTimes.Flags.Contains(pisfFixedStart) ? "F" : "")
               << (iTimes.Flags.Contains(pisfFixedStartWait) ? "W" : "") << (iTimes.Flags.Contains(pisfRealtime) ? "R" : "")
               << ", start " << SecondsBetween(At(9, 0), iTimes.Calculated)
               << ", since break " << iTimes.SinceLastBreak * 86400 << ", underrun " << iTimes.Underrun
               << ", remaining " << iTimes.Remaining << ", offset " << iTimes.Offset << "}";
    }
  };
  static std::vector<TTimes> TimesOf(const IPlaylistPtr& iList) {
    std::vector<TTimes> result;
    for (int i = 0; i < iList->GetCount(); ++i) {
      IPlaylistItemMetadataPtr md = iList->GetMetadata(i);
      result.push_back({md->GetStatusFlags(), md->GetStartTime(sttCalculated), md->GetStartTime(sttSinceLastBreak),
                        md->GetCalculatedDuration(cdtUnderrun), md->GetCalculatedDuration(cdtRemaining),
                        md->GetCalculatedDuration(cdtOffset)});
    }
    return result;
  }
  // The same items, states and steering in a list of its own.
  std::shared_ptr<TSteeredPlaylist> FreshCopy(const std::shared_ptr<TSteeredPlaylist>& iList) {
    auto fresh = NewSteered();
    fresh->BeginUpdate();
    // Options and Playing belong to the list and not to its items, so they have to be carried over
    // as well, or the copy would calculate under other conditions.
    fresh->Options = iList->Options;
    fresh->Playing = iList->Playing;
    fresh->SetBaseTime(iList->GetBaseTime());
    for (int i = 0; i < iList->GetCount(); ++i) {
      // The copy holds the same item objects as the list, so a difference can only come from the
      // calculation and not from the items. State and started time belong to each list's own
      // metadata and are copied below.
      fresh->Add(iList->GetItem(i));
      IPlaylistItemMetadataPtr from = iList->GetMetadata(i);
      IPlaylistItemMetadataPtr to = fresh->GetMetadata(i);
      to->SetState(from->GetState());
      to->SetStartTime(sttStarted, from->GetStartTime(sttStarted));
    }
    // Everything is in place before the bracket closes, so the first calculation of the copy sees
    // all rows, states and steering at once.
    fresh->EndUpdate();
    return fresh;
  }
  // The list's times and totals against those of a fresh calculation; true when all agree.
  bool SameAsFresh(const std::shared_ptr<TSteeredPlaylist>& iList) {
    auto fresh = FreshCopy(iList);
    // The result is kept for the return value, while the expectation after it repeats the
    // comparison to get a readable message.
    const bool times = TimesOf(iList) == TimesOf(fresh);
    EXPECT_EQ(TimesOf(iList), TimesOf(fresh));
    EXPECT_EQ(iList->GetEndTime(), fresh->GetEndTime());
    EXPECT_EQ(iList->GetDuration(), fresh->GetDuration());
    EXPECT_EQ(iList->GetEffectiveDuration(), fresh->GetEffectiveDuration());
    EXPECT_EQ(iList->GetActiveDuration(), fresh->GetActiveDuration());
    EXPECT_EQ(iList->GetRemainingCount(), fresh->GetRemainingCount());
    EXPECT_EQ(iList->GetNextFixedTime(), fresh->GetNextFixedTime());
    EXPECT_EQ(iList->GetNextFixedTimeItem(), fresh->GetNextFixedTimeItem());
    EXPECT_EQ(iList->GetUnderrunCount(), fresh->GetUnderrunCount());
    EXPECT_EQ(iList->GetErrorCount(), fresh->GetErrorCount());
    // The copy shares its items with the list. It is released and waiting messages are run down
    // here, so that the next edit does not start with work left over from this check.
    fresh.reset();
    fClock->RunUntilIdle();
    // HasFailure covers the whole test so far, including the expectations on the totals above.
    // After one failure this function keeps returning false, and the ASSERT_TRUE of the callers
    // ends the test there.
    return times && !::testing::Test::HasFailure();
  }
  IPlaylistItemPtr RandomItem(std::mt19937& ioRandom) {
    // Normal stands here three times, so half of the items are normal and the others share the
    // fixed and backtimed kinds.
    static constexpr TTiming TIMINGS[] = {timNormal, timNormal, timNormal, timHard, timSoft, timBacktimed};
    auto item = Item(30 + ioRandom() % 600, TIMINGS[ioRandom() % 6],
                     TimeOfDay(9 + static_cast<int>(ioRandom() % 3), static_cast<int>(ioRandom() % 4) * 15));
    // About one item in eight is open-ended, which leaves rows without a start until the next
    // fixed time.
    if (ioRandom() % 8 == 0) item->Open = true;
    return item;
  }
};

TEST_F(PlaylistTimingAfterEdits, EveryEditGivesTheTimesOfAFreshCalculation) {
  using TEdit = std::function<void(TSteeredPlaylist&, std::mt19937&)>;
  // The list must not be empty, as the count is the divisor. The loops below check this before
  // each edit.
  const auto pick = [](TSteeredPlaylist& iList, std::mt19937& ioRandom) {
    return static_cast<int>(ioRandom() % static_cast<unsigned>(iList.GetCount()));
  };
  const struct {
    const char* Name;
    TEdit Edit;
  } edits[] = {
      {"duration", [&](TSteeredPlaylist& l, std::mt19937& r) { l.GetItem(pick(l, r))->SetDuration(10 + r() % 900); }},
      {"fixed time",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         l.GetItem(pick(l, r))->SetFixTime(TimeOfDay(9 + static_cast<int>(r() % 3), static_cast<int>(r() % 60)));
       }},
      {"timing",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         // Draws any value from 0 up to and including timBacktimed, so an item can also change
         // back to the timing it had.
         l.GetItem(pick(l, r))->SetTiming(static_cast<TTiming>(r() % (timBacktimed + 1)));
       }},
      {"anchor", [&](TSteeredPlaylist& l, std::mt19937& r) { l.GetItem(pick(l, r))->SetCuePosition(ptAnchor, r() % 20); }},
      {"insert", [&](TSteeredPlaylist& l, std::mt19937& r) { l.Insert(pick(l, r), RandomItem(r)); }},
      {"delete", [&](TSteeredPlaylist& l, std::mt19937& r) { l.Delete(pick(l, r)); }},
      // Another kind of entry in the same place: its row must not keep the casts of the one before.
      {"replace by a break or an error",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         const int index = pick(l, r);
         l.BeginUpdate();
         l.Delete(index);
         if (r() % 2) l.Insert(index, CreateInstanceObject<TTestBreakItem>(fInstance));
         else l.Insert(index, CreateInstanceObject<TTestErrorItem>(fInstance));
         l.EndUpdate();
       }},
      // The same with a calculation between: the rows move along with the entries.
      {"delete, calculate, insert another kind",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         const int index = pick(l, r);
         l.Delete(index);
         l.UpdateBacktiming();
         if (r() % 2) l.Insert(index, CreateInstanceObject<TTestBreakItem>(fInstance));
         else l.Insert(pick(l, r), CreateInstanceObject<TTestErrorItem>(fInstance));
       }},
      {"move", [&](TSteeredPlaylist& l, std::mt19937& r) { l.Move(pick(l, r), pick(l, r)); }},
      {"hourly option",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         IPlaylistItemPtr item = l.GetItem(pick(l, r));
         TPlaylistItemOptions options = item->GetOptions();
         // Turns the option over, so repeated steps on one row switch it on and off again.
         if (options.Contains(pioHourlyFixTime)) options.Exclude(pioHourlyFixTime);
         else options.Include(pioHourlyFixTime);
         item->SetOptions(options);
       }},
      {"frame", [&](TSteeredPlaylist& l, std::mt19937& r) { l.GetItem(pick(l, r))->SetFixTimeFrame(r() % 120); }},
      {"played", [&](TSteeredPlaylist& l, std::mt19937& r) { l.GetMetadata(pick(l, r))->SetState(pisPlayed); }},
      {"backtiming options",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         l.Options = TBacktimingOptions{};
         if (r() % 2) l.Options.Include(btoWaitHard);
         if (r() % 2) l.Options.Include(btoWaitSoft);
         if (r() % 2) l.Options.Include(btoLiveRemaining);
         // Options is changed in place, which the list cannot notice. It has to be told, because
         // UpdateBacktiming may find nothing changed and leave the old times standing.
         l.Invalidate();
       }},
      {"base time", [&](TSteeredPlaylist& l, std::mt19937& r) { l.SetBaseTime(TimeOfDay(8 + r() % 3, r() % 60)); }},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.Name);
    // The seed is fixed and set again for each kind of edit. A failure can be repeated, and every
    // kind starts from the same 40 items.
    std::mt19937 random(20261213);
    auto list = NewSteered();
    list->BeginUpdate();
    list->SetBaseTime(TimeOfDay(9, 0));
    for (int i = 0; i < 40; ++i) list->Add(RandomItem(random));
    // One item plays: it sets the clock from its start.
    list->GetMetadata(3)->SetStartTime(sttStarted, At(9, 5));
    list->GetMetadata(3)->SetState(pisPlaying);
    // This entry goes by row number. FreshCopy takes over whatever it holds after an edit, so both
    // lists calculate with the same steering even when rows have moved.
    list->Playing[3] = TItemPlaybackInfo{true, 0, 2, At(9, 5)};
    list->EndUpdate();
    // The edits build up on one list, so an error in a kept row can still show many steps later.
    // At most 25 of the 40 rows are deleted, so the list does not run empty.
    for (int step = 0; step < 25 && list->GetCount() > 0; ++step) {
      SCOPED_TRACE(step);
      edit.Edit(*list, random);
      list->UpdateBacktiming();
      // Stops at the first wrong step, since the following steps would only repeat the error. The
      // two traces name the kind of edit and the step.
      ASSERT_TRUE(SameAsFresh(list));
    }
  }
}

// Changes heard of by message or reported directly are calculated from the
// changed rows on, skipping the rows whose state comes out as before: after
// every kind of change the times must be those of a list calculating every
// row for the first time. The lists mix plain, fixed-time, backtimed and
// open-ended items, stored cueable items, a container and a break, with one
// item playing.
TEST_F(PlaylistTimingAfterEdits, ChangesCalculatedWhereTheyHappenedGiveTheTimesOfAFreshCalculation) {
  using TEdit = std::function<void(TSteeredPlaylist&, std::mt19937&)>;
  const auto pick = [](TSteeredPlaylist& iList, std::mt19937& ioRandom) {
    return static_cast<int>(ioRandom() % static_cast<unsigned>(iList.GetCount()));
  };
  // A row of the given kind, or -1.
  const auto pickOf = [&](TSteeredPlaylist& iList, std::mt19937& ioRandom, auto iWanted) {
    // Draws at random instead of searching from the top, so that matching rows all over the list
    // get changed. The limit ends the search with -1 when no such row turns up.
    for (int tries = 0; tries < 200; ++tries) {
      const int index = pick(iList, ioRandom);
      if (iWanted(index)) return index;
    }
    return -1;
  };
  const auto cueable = [](TSteeredPlaylist& iList, int iIndex) {
    // Gives null for any other class, which setCue uses to find the rows it can change.
    return std::dynamic_pointer_cast<TCueablePlaylistItem>(iList.GetItem(iIndex));
  };
  const auto container = [](TSteeredPlaylist& iList) -> std::shared_ptr<TContainerPlaylistItem> {
    for (int i = 0; i < iList.GetCount(); ++i)
      if (auto found = std::dynamic_pointer_cast<TContainerPlaylistItem>(iList.GetItem(i))) return found;
    return nullptr;
  };
  const auto notPlaying = [](TSteeredPlaylist& iList) {
    return [&iList](int iIndex) { return iList.GetMetadata(iIndex)->GetState() != pisPlaying; };
  };
  const auto setCue = [&](TCuePositionType iType, unsigned iRange) {
    // The type and the range are captured by value, because the parameters of setCue are gone by
    // the time the edit runs. The helpers are captured by reference and live as long as the test.
    return [&, iType, iRange](TSteeredPlaylist& l, std::mt19937& r) {
      const int index = pickOf(l, r, [&](int i) { return cueable(l, i) != nullptr; });
      if (index >= 0) cueable(l, index)->SetCuePosition(iType, r() % iRange);
    };
  };
  const struct {
    const char* Name;
    TEdit Edit;
  } edits[] = {
      {"skip or take back",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         const int index = pickOf(l, r, notPlaying(l));
         IPlaylistItemMetadataPtr md = l.GetMetadata(index);
         // Any state other than normal goes back to normal, so the first row, which starts out as
         // played, can become a waiting row again.
         md->SetState(md->GetState() == pisNormal ? pisSkipped : pisNormal);
       }},
      {"played or skipped",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         const int index = pickOf(l, r, notPlaying(l));
         l.GetMetadata(index)->SetStartTime(sttStarted, At(8, static_cast<int>(r() % 60)));
         l.GetMetadata(index)->SetState(r() % 2 ? pisPlayed : pisSkipped);
       }},
      {"the next item plays",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         // Looks for the playing row anew each time, because it moves down by one with every step.
         int playing = -1;
         for (int i = 0; i < l.GetCount(); ++i)
           if (l.GetMetadata(i)->GetState() == pisPlaying) playing = i;
         // Does nothing when no row plays, when the playing row is the last one, or when the next
         // one cannot be played, such as the break. From then on the remaining steps leave the
         // list as it is.
         if (playing < 0 || playing + 1 >= l.GetCount() || !l.GetItem(playing + 1)->IsPlayable()) return;
         const TDateTime start = At(9, 10) + static_cast<double>(r() % 600) / 86400;
         // The change of the playing item takes several calls. In one bracket they are calculated
         // together, so no calculation sees both rows playing or neither of them.
         l.BeginUpdate();
         l.GetMetadata(playing)->SetState(pisPlayed);
         l.Playing.clear();
         l.Playing[playing + 1] = TItemPlaybackInfo{true, 0, static_cast<double>(r() % 5), start};
         l.GetMetadata(playing + 1)->SetStartTime(sttStarted, start);
         l.GetMetadata(playing + 1)->SetState(pisPlaying);
         l.EndUpdate();
       }},
      {"cue in", setCue(ptCueIn, 40)},
      {"cue out", setCue(ptCueOut, 200)},
      {"start next", setCue(ptStartNext, 180)},
      {"anchor", setCue(ptAnchor, 20)},
      {"duration", [&](TSteeredPlaylist& l, std::mt19937& r) { l.GetItem(pick(l, r))->SetDuration(10 + r() % 900); }},
      {"padding",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         const int index = pickOf(l, r, [&](int i) { return l.GetItem(i)->IsPlayable(); });
         // Sets a padding of 5 in about one case out of three and removes it otherwise, so rows
         // change in both directions and sometimes not at all.
         l.GetItem(index)->SetPadding(r() % 3 ? 0 : 5);
       }},
      {"title only, nothing moves",
       [&](TSteeredPlaylist& l, std::mt19937& r) { l.GetItem(pick(l, r))->SetTitle(std::to_string(r())); }},
      {"timing",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         l.GetItem(pick(l, r))->SetTiming(static_cast<TTiming>(r() % (timBacktimed + 1)));
       }},
      {"fixed time",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         l.GetItem(pick(l, r))->SetFixTime(TimeOfDay(9 + static_cast<int>(r() % 3), static_cast<int>(r() % 60)));
       }},
      {"frame", [&](TSteeredPlaylist& l, std::mt19937& r) { l.GetItem(pick(l, r))->SetFixTimeFrame(r() % 120); }},
      {"container content",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         auto found = container(l);
         if (!found) return;
         IPlaylistPtr content = found->GetPlaylist();
         // Changes the inner playlist and does not touch the outer one, which has to learn of it
         // through the container. The container is never emptied, as an entry is deleted only
         // while there is more than one.
         if (content->GetCount() > 1 && r() % 2) content->Delete(0);
         else content->Add(Item(20 + r() % 100));
       }},
      // Several rows far apart in one bracket: the run skips between them.
      {"rows far apart at once",
       [&](TSteeredPlaylist& l, std::mt19937& r) {
         l.BeginUpdate();
         for (int k = 0; k < 3; ++k) {
           const int index = pickOf(l, r, notPlaying(l));
           // Mixes changes that leave the times alone with changes that move what follows, so the
           // run has to decide for each row whether it can stop.
           if (r() % 2) l.GetItem(index)->SetTitle(std::to_string(r()));
           else l.GetMetadata(index)->SetState(l.GetMetadata(index)->GetState() == pisNormal ? pisSkipped : pisNormal);
         }
         l.EndUpdate();
       }},
      {"insert", [&](TSteeredPlaylist& l, std::mt19937& r) { l.Insert(pick(l, r), RandomItem(r)); }},
      {"append", [&](TSteeredPlaylist& l, std::mt19937& r) { l.Add(RandomItem(r)); }},
      {"delete", [&](TSteeredPlaylist& l, std::mt19937& r) { l.Delete(pickOf(l, r, notPlaying(l))); }},
      {"delete the last", [&](TSteeredPlaylist& l, std::mt19937&) { l.Delete(l.GetCount() - 1); }},
      {"move", [&](TSteeredPlaylist& l, std::mt19937& r) { l.Move(pick(l, r), pick(l, r)); }},
      {"the clock moves", [&](TSteeredPlaylist&, std::mt19937& r) { fClock->Advance(1000 * (1 + r() % 120)); }},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.Name);
    std::mt19937 random(20261216);
    auto list = NewSteered();
    list->BeginUpdate();
    list->SetBaseTime(TimeOfDay(9, 0));
    for (int i = 0; i < 40; ++i) {
      // Puts stored cueable items on rows 2, 9, 16, 23, 30 and 37. Rows 12 and 20, for the
      // container and the break, and row 3, which plays, do not collide with these.
      if (i % 7 == 2) {
        auto item = CreateInstanceObject<TCueablePlaylistItem>(fInstance);
        item->SetDuration(60 + random() % 200);
        item->SetCuePosition(ptCueIn, random() % 10);
        list->Add(item);
      } else if (i == 12) {
        auto box = CreateInstanceObject<TContainerPlaylistItem>(fInstance);
        box->GetPlaylist()->Add(Item(40));
        box->GetPlaylist()->Add(Item(50));
        list->Add(box);
      } else if (i == 20) {
        list->Add(CreateInstanceObject<TTestBreakItem>(fInstance));
      } else {
        list->Add(RandomItem(random));
      }
    }
    list->GetMetadata(0)->SetState(pisPlayed);
    list->GetMetadata(3)->SetStartTime(sttStarted, At(9, 5));
    list->GetMetadata(3)->SetState(pisPlaying);
    list->Playing[3] = TItemPlaybackInfo{true, 0, 2, At(9, 5)};
    list->EndUpdate();
    // Messages from filling the list are dealt with first, so the first edit meets a finished
    // calculation.
    fClock->RunUntilIdle();
    for (int step = 0; step < 25 && list->GetCount() > 0; ++step) {
      SCOPED_TRACE(step);
      // No UpdateBacktiming follows, unlike in the test above. The times have to come right from
      // what the list hears about the edit.
      edit.Edit(*list, random);
      // What the messages bring is calculated by the message thread.
      fClock->RunUntilIdle();
      ASSERT_TRUE(SameAsFresh(list));
    }
  }
}

// A change reads the rows it can move and no others: one item's change costs
// the same in a long list as in a short one, unless it moves what follows.
TEST_F(PlaylistTimingAfterEdits, AChangeReadsOnlyTheRowsItCanMove) {
  constexpr int COUNT = 400;
  const struct {
    const char* Name;
    std::function<void(TSteeredPlaylist&)> Edit;
    // The upper limit shows that rows are skipped, the lower one that the change was calculated at
    // all. Skipping row 200 of 400 moves rows 200 to 399, which makes 200 reads, with one more
    // allowed. A longer row 1 moves everything but row 0, which makes 399.
    int AtMost, AtLeast;  // rows read
  } cases[] = {
      {"the last item skipped", [](TSteeredPlaylist& l) { l.GetMetadata(COUNT - 1)->SetState(pisSkipped); }, 2, 1},
      {"a title in the middle", [](TSteeredPlaylist& l) { l.GetItem(COUNT / 2)->SetTitle("Changed"); }, 2, 1},
      {"a played item counted as skipped", [](TSteeredPlaylist& l) { l.GetMetadata(0)->SetState(pisSkipped); }, 2, 1},
      {"two rows far apart at once",
       [](TSteeredPlaylist& l) {
         // Both rows are handled in one run. At most 4 reads are allowed, so the run may not walk
         // through the 398 rows between them.
         l.BeginUpdate();
         l.GetMetadata(0)->SetState(pisSkipped);
         l.GetMetadata(COUNT - 1)->SetState(pisSkipped);
         l.EndUpdate();
       },
       4, 2},
      {"the first waiting item longer", [](TSteeredPlaylist& l) { l.GetItem(1)->SetDuration(61); }, COUNT, COUNT - 1},
      {"an item in the middle skipped", [](TSteeredPlaylist& l) { l.GetMetadata(COUNT / 2)->SetState(pisSkipped); },
       COUNT / 2 + 1, COUNT / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto list = NewSteered();
    list->BeginUpdate();
    list->SetBaseTime(TimeOfDay(9, 0));
    for (int i = 0; i < COUNT; ++i) list->Add(Item(60));
    // Row 0 is over, so changing it to skipped moves nothing, and row 1 is the first one waiting.
    list->GetMetadata(0)->SetState(pisPlayed);
    list->EndUpdate();
    fClock->RunUntilIdle();
    // The counter is shared by all items of the class. It is reset only after the messages from
    // the set-up are done, or their reads would be counted too.
    TTimingItem::CapabilityReads = 0;
    c.Edit(*list);
    fClock->RunUntilIdle();
    // The counts have to be checked before SameAsFresh, whose copy reads every row again.
    EXPECT_LE(TTimingItem::CapabilityReads, c.AtMost);
    EXPECT_GE(TTimingItem::CapabilityReads, c.AtLeast);
    // And the times are still right.
    EXPECT_TRUE(SameAsFresh(list));
  }
}

// ---------------------------------------------------------------- calculating once

// Counts its calculations, on whichever thread they run.
class TCountingPlaylist : public TSteeredPlaylist {
  SKARVEL_CLASS(TCountingPlaylist, TSteeredPlaylist)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TCountingPlaylist"); }
  using TSteeredPlaylist::TSteeredPlaylist;
  // Atomic, because explicit calls calculate on the test's thread and messages on the message
  // thread.
  std::atomic<int> Calculations{0};

 protected:
  void RecalculateTimes(TDateTime iBaseTime) override {
    // Counts runs and not rows: a run that skips nearly all rows still adds one.
    ++Calculations;
    TSteeredPlaylist::RecalculateTimes(iBaseTime);
  }
};

class PlaylistCalculatesOnce : public PlaylistTiming {
 protected:
  // These members are set up while the fixture is being constructed, before SetUp runs, so
  // fInstance has to be usable as soon as the base class is constructed.
  std::shared_ptr<TCountingPlaylist> fList = CreateInstanceObject<TCountingPlaylist>(fInstance);
  std::shared_ptr<TTimingItem> fSecond = Item(120);

  void SetUp() override {
    fList->BeginUpdate();
    fList->SetBaseTime(TimeOfDay(9, 0));
    fList->Add(Item(60));
    fList->Add(fSecond);
    fList->Add(Item(30));
    fList->EndUpdate();
    // The messages from filling the list have to be handled before the counter is reset, or a late
    // one could be counted in a test.
    fClock->RunUntilIdle();
    fList->Calculations = 0;
  }
};

// An edit followed by an explicit calculation (what editing code does) once
// the message thread has calculated on the item's change: the explicit call
// finds the change in the times and does not calculate again. (When the two
// meet while the message is being handled, the call calculates to be safe;
// the opposite order is the next test.)
TEST_F(PlaylistCalculatesOnce, AnExplicitCalculationAfterTheMessageThreadCalculated) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    fList->Calculations = 0;
    // The item starts at 120, so the first round sets 90 and each later round goes back to the
    // other value. Setting the same duration twice would leave nothing to calculate.
    fSecond->SetDuration(round % 2 ? 120 : 90);
    fClock->RunUntilIdle();
    EXPECT_EQ(fList->Calculations, 1);
    fList->UpdateBacktiming();
    fClock->RunUntilIdle();
    // Still one: neither the explicit call nor anything it may have posted has calculated a second
    // time.
    EXPECT_EQ(fList->Calculations, 1);
    // The third item starts at 60 + 120 = 180 in odd rounds and at 60 + 90 = 150 in even ones.
    EXPECT_EQ(Starts(fList, At(9, 0)), (std::vector<double>{0, 60, round % 2 ? 180.0 : 150.0}));
  }
}

// While the item's change message still waits for the message thread, the
// explicit calculation cannot rely on it: it calculates, and the message
// that arrives afterwards finds nothing left to do.
TEST_F(PlaylistCalculatesOnce, AnExplicitCalculationWhileTheChangeMessageWaits) {
  std::promise<void> gate, entered;
  auto gateFuture = gate.get_future().share();
  auto holdQueue = CreateMessageQueue(mqtDefault, fInstance, "THold", false);
  // This handler keeps the message thread busy until the gate opens, so the change message of the
  // item below has to wait.
  holdQueue->SetOnMessage([&, gateFuture](const TMessageRec&) {
    entered.set_value();
    gateFuture.wait();
  });
  fInstance.GetMessageDispatcher().PostMessage(holdQueue->Handle(), 0, MSG_NONE);
  // Waits until the handler is really running. Without this, the change message could still be
  // handled first and the test would check the wrong order.
  entered.get_future().wait();

  fSecond->SetDuration(90);
  fList->UpdateBacktiming();
  EXPECT_EQ(Starts(fList, At(9, 0)), (std::vector<double>{0, 60, 150}));
  // The message thread is held, so this one calculation can only be that of the explicit call.
  EXPECT_EQ(fList->Calculations, 1);

  // The gate has to open before the queue is destroyed and before RunUntilIdle, as the handler
  // would otherwise go on waiting. For this reason the checks above use EXPECT, which does not
  // leave the test early.
  gate.set_value();
  fClock->RunUntilIdle();
  EXPECT_EQ(fList->Calculations, 1);
  EXPECT_EQ(Starts(fList, At(9, 0)), (std::vector<double>{0, 60, 150}));
  // The handler refers to local variables of this test, so the queue is released while they still
  // exist.
  holdQueue.reset();
}

// Times depend on the clock as well: with nothing changed, an explicit
// calculation long after the last one still calculates (the base time's day
// is the one nearest to now).
TEST_F(PlaylistCalculatesOnce, AnExplicitCalculationAfterTheClockMoved) {
  EXPECT_DOUBLE_EQ(fList->GetBacktimingBaseTime(), At(9, 0));
  // Moves the clock to 21:01, one minute past the middle between two occurrences of 09:00. Today's
  // is now 12:01 hours back and tomorrow's 11:59 hours ahead, so the base time moves on by one
  // day.
  fClock->Advance(int64_t(12 * 60 + 1) * 60 * 1000);
  fClock->RunUntilIdle();
  // Moving the clock may have caused calculations of its own. They are cleared here, so that only
  // the explicit call is counted.
  fList->Calculations = 0;
  fList->UpdateBacktiming();
  EXPECT_EQ(fList->Calculations, 1);
  EXPECT_DOUBLE_EQ(fList->GetBacktimingBaseTime(), At(9, 0) + 1);
}

// A change the list hears of only by message, with no explicit calculation,
// is still calculated by the message thread.
TEST_F(PlaylistCalculatesOnce, AChangeWithoutAnExplicitCalculation) {
  fSecond->SetDuration(90);
  fClock->RunUntilIdle();
  // Exactly one calculation: the message is not ignored, and a single change is not calculated
  // twice.
  EXPECT_EQ(fList->Calculations, 1);
  EXPECT_EQ(Starts(fList, At(9, 0)), (std::vector<double>{0, 60, 150}));
}

}  // namespace
}  // namespace skarvel::test
