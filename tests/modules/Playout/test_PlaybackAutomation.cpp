// The playback control's automation on players that only keep their state:
// which item plays when, what is passed over, the transport and fixed times.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "Classes/interfaces/LogicEngineInterface.h"
#include "PlaybackTestSupport.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/InfiniteSilencePlaylistItem.h"
#include "Playlist/PlayableItems.h"

namespace skarvel::test {
namespace {

using AutomationSteps = PlaybackLogicTest;

TEST_F(AutomationSteps, AutomationPlaysTheItemsInOrderOnTheAutomationPlayer) {
  NewControl();
  for (const char* title : {"A", "B", "C"}) fControl->Add(Song(title));
  fControl->SetAutomation(true);
  Refresh();
  EXPECT_EQ(States(), "Normal Normal Normal");  // switched on with nothing playing: waits for PLAY
  fControl->AutomationPlay();
  Refresh();
  EXPECT_EQ(States(), "Playing Normal Normal");
  EXPECT_EQ(Loaded(), "A:Playing -:Empty");

  // At the start-next point the next item takes over the automation player.
  Player(0).PassStartNext();
  Refresh();
  EXPECT_EQ(States(), "Played Playing Normal");
  EXPECT_EQ(Loaded(), "B:Playing -:Empty");

  // At the end of the item the player is retired and the next one starts.
  Player(0).Finish();
  Refresh();
  EXPECT_EQ(States(), "Played Played Playing");
  Player(0).Finish();
  Refresh();
  EXPECT_EQ(States(), "Played Played Played");
  EXPECT_EQ(LogLines(lcError), std::vector<std::string>{"Playlist 1 ran empty."});
  // Once only, until an item is added.
  Refresh();
  EXPECT_EQ(LogLines(lcError).size(), 1u);
  fControl->Add(Song("D"));
  Refresh();
  EXPECT_EQ(States(), "Played Played Played Playing");
}

TEST_F(AutomationSteps, WithoutSinglePlayerTheNextItemWaitsLoadedInTheOtherPlayer) {
  RestartWithMain("[Playlist0]\nAutomationSinglePlayer=off\n");
  NewControl();
  for (const char* title : {"A", "B", "C"}) fControl->Add(Song(title));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  EXPECT_EQ(Loaded(), "A:Playing B:Loaded");
  EXPECT_TRUE(Player(1).GetIsNext());
  EXPECT_EQ(fControl->GetNextIndex(), 1);
  Player(0).PassStartNext();
  Refresh();
  EXPECT_EQ(Loaded(), "A:Playing B:Playing");
  Player(0).Finish();
  Refresh();
  EXPECT_EQ(Loaded(), "C:Loaded B:Playing");
  EXPECT_EQ(States(), "Played Playing Normal");
}

// What automation does with the first item, followed by a song.
struct TCandidateCase {
  const char* Name;
  std::function<IPlaylistItemPtr(AutomationSteps&)> Make;
  std::string States;
  bool Playing;
  TLogCategory Category;
  std::string Logged;  // the start of a line in that category; empty: none expected
};

class AutomationCandidates : public AutomationSteps, public ::testing::WithParamInterface<TCandidateCase> {};

TEST_P(AutomationCandidates, AreStartedPassedOverOrExecutedAsTheirKindSays) {
  const TCandidateCase& c = GetParam();
  NewControl();
  Player(0).FailingTitles = {"broken"};
  WithoutAutoLoad();  // nothing is loaded before automation
  fControl->Add(c.Make(*this));
  fControl->Add(Song("B"));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  EXPECT_EQ(States(), c.States);
  EXPECT_EQ(fControl->GetAutomationPlaying(), c.Playing);
  if (!c.Logged.empty()) {
    bool found = false;
    for (const auto& line : LogLines(c.Category)) found = found || line.rfind(c.Logged, 0) == 0;
    std::string all;
    for (const auto& e : fLog->Entries()) all += DescribeEnum(TLogCategory{}).Key(e.Category) + ": " + e.Message + "\n";
    EXPECT_TRUE(found) << c.Logged << "\nlogged:\n" << all;
  }
}

IPlaylistItemPtr WithOptions(IPlaylistItemPtr iItem, TPlaylistItemOptions iOptions) {
  iItem->SetOptions(iOptions);
  return iItem;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AutomationCandidates,
    ::testing::Values(
        TCandidateCase{"Song", [](AutomationSteps& t) { return t.SongFor("A"); }, "Playing Normal", true, lcDebug, ""},
        TCandidateCase{"SkippedInAutomation",
                       [](AutomationSteps& t) { return WithOptions(t.SongFor("A"), {pioSkipInAutomation}); },
                       "Skipped Playing", true, lcDebug, "Skipping: A"},
        // Found by the pre-load of the automation player, which warns.
        TCandidateCase{"Erroneous", [](AutomationSteps& t) { return t.SongFor("broken"); }, "Skipped Playing", true,
                       lcWarning, "Skipping erroneous item \"broken\": cannot open"},
        TCandidateCase{"FailsInsideTheStep",
                       [](AutomationSteps& t) {
                         auto song = t.SongFor("faulty");
                         std::dynamic_pointer_cast<TTestSong>(song)->Failure = "disk gone";
                         return song;
                       },
                       "Skipped Playing", true, lcError, "Skipping item \"faulty\" after an error: disk gone"},
        TCandidateCase{"Break", [](AutomationSteps& t) { return t.Factory().CreateBreakPlaylistItem(); },
                       "Played Normal", false, lcDebug, ""},
        TCandidateCase{"Command", [](AutomationSteps& t) { return t.Factory().CreateCommandPlaylistItem(); },
                       "Played Playing", true, lcDebug, ""},
        TCandidateCase{"NotPlayable",
                       [](AutomationSteps& t) { return CreateInstanceObject<TDummyPlaylistItem>(t.Instance()); },
                       "Played Playing", true, lcDebug, ""}),
    [](const ::testing::TestParamInfo<TCandidateCase>& i) { return i.param.Name; });

TEST_F(AutomationSteps, ABreakStopsAutomationUntilPlayResumesAfterIt) {
  NewControl();
  fControl->Add(Song("A"));
  fControl->Add(Factory().CreateBreakPlaylistItem());
  fControl->Add(Song("C"));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  Player(0).Finish();
  Refresh();
  EXPECT_EQ(States(), "Played Played Normal");
  EXPECT_FALSE(fControl->GetAutomationPlaying());
  fControl->AutomationPlay();
  Refresh();
  EXPECT_EQ(States(), "Played Played Playing");
}

TEST_F(AutomationSteps, NoPlayerForAutomationStartsNothingAndNeverRunsEmpty) {
  NewControl();
  for (int i = 0; i < 2; ++i) Player(i).SetOptions({});
  fControl->Add(Song("A"));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  EXPECT_EQ(States(), "Normal");
  EXPECT_TRUE(LogLines(lcError).empty());
}

TEST_F(AutomationSteps, NonPlayablesAloneRunEmptyAtOnceWhenTheyAreKept) {
  RestartWithMain("[Playlist0]\nAutomationKeepNonPlayables=on\n");
  NewControl();
  for (int i = 0; i < 3; ++i) fControl->Add(CreateInstanceObject<TDummyPlaylistItem>(*fInstance));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  EXPECT_EQ(States(), "Normal Normal Normal");
  EXPECT_EQ(LogLines(lcError), std::vector<std::string>{"Playlist 1 ran empty."});
}

// Non-playable items that automation runs (markers, commands, breaks) reach
// the play log exactly when the playlist's option asks for them, whichever
// step runs them: the automation step itself or the passing of non-playables.
struct TNonPlayableLogCase {
  const char* Name;
  bool LogNonPlayables;
  bool PassNonPlayables;
  std::vector<std::string> Logged;
};

void PrintTo(const TNonPlayableLogCase& iCase, std::ostream* oStream) { *oStream << iCase.Name; }

class NonPlayableLogging : public AutomationSteps, public ::testing::WithParamInterface<TNonPlayableLogCase> {};

TEST_P(NonPlayableLogging, FollowsThePlaylistsOption) {
  const TNonPlayableLogCase& c = GetParam();
  NewControl();
  WithoutAutoLoad();
  TPlaybackControlOptions options = fControl->GetOptions() - TPlaybackControlOptions{plcoLogNonPlayables};
  if (c.LogNonPlayables) options = options | TPlaybackControlOptions{plcoLogNonPlayables};
  if (c.PassNonPlayables) options = options | TPlaybackControlOptions{plcoCleanUpNonPlayables};
  fControl->SetOptions(options);
  auto marker = CreateInstanceObject<TDummyPlaylistItem>(*fInstance);
  marker->SetTitle("marker");
  auto command = Factory().CreateCommandPlaylistItem();
  command->SetTitle("command");
  fControl->Add(marker);
  fControl->Add(command);
  fControl->Add(Song("B"));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  EXPECT_EQ(States(), "Played Played Playing");
  std::vector<std::string> started;
  for (const auto& line : LogLines(lcPlaylist))
    if (line.rfind("Start: ", 0) == 0) started.push_back(line);
  EXPECT_EQ(started, c.Logged);
}

INSTANTIATE_TEST_SUITE_P(
    Options, NonPlayableLogging,
    ::testing::Values(TNonPlayableLogCase{"NotLoggedByDefault", false, false, {}},
                      TNonPlayableLogCase{"LoggedByTheAutomationStep", true, false,
                                          {"Start: Dummy (marker)", "Start: Command (command)"}},
                      TNonPlayableLogCase{"LoggedWhenPassed", true, true, {"Start: Dummy (marker)", "Start: Command (command)"}},
                      TNonPlayableLogCase{"NotLoggedWhenPassedWithoutTheOption", false, true, {}}),
    [](const ::testing::TestParamInfo<TNonPlayableLogCase>& i) { return i.param.Name; });

// ---------------------------------------------------------------- transport

TEST_F(AutomationSteps, TransportCommandsActOnlyInAutomation) {
  NewControl();
  fControl->Add(Song("A"));
  fControl->Add(Song("B"));
  fControl->AutomationPlay();
  fControl->AutomationNext();
  Refresh();
  EXPECT_EQ(States(), "Normal Normal");
  EXPECT_FALSE(fControl->GetAutomationPlaying());
  EXPECT_NO_THROW(fControl->AutomationJump(Song("elsewhere")));  // assist: nothing, not even the check
}

TEST_F(AutomationSteps, NextFadesThePlayingItemAndStartsTheNextAtOnce) {
  NewControl();
  for (const char* title : {"A", "B", "C"}) fControl->Add(Song(title));
  fControl->SetAutomation(true);
  fControl->AutomationNext();  // NEXT also starts automation
  EXPECT_EQ(States(), "Playing Normal Normal");
  fControl->AutomationNext();
  EXPECT_EQ(Player(0).Fades, 1);
  EXPECT_EQ(States(), "Played Playing Normal");  // within the call, not at the next tick
}

TEST_F(AutomationSteps, StopFadesAndBreakLetsTheItemEnd) {
  NewControl();
  for (const char* title : {"A", "B", "C"}) fControl->Add(Song(title));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  fControl->AutomationStop();
  EXPECT_EQ(Player(0).GetState(), psFading);
  Player(0).Finish();
  Refresh();
  EXPECT_EQ(States(), "Played Normal Normal");

  fControl->AutomationPlay();
  Refresh();
  fControl->AutomationBreak();
  EXPECT_EQ(Player(0).GetState(), psPlaying);  // plays on
  Player(0).Finish();
  Refresh();
  EXPECT_EQ(States(), "Played Played Normal");
}

TEST_F(AutomationSteps, JumpsSkipTheItemsAboveTheTarget) {
  NewControl();
  for (const char* title : {"A", "B", "C", "D", "E"}) fControl->Add(Song(title));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  fControl->AutomationJumpSoft(fControl->GetItem(3));
  EXPECT_EQ(States(), "Playing Skipped Skipped Normal Normal");
  EXPECT_EQ(Player(0).GetState(), psPlaying);  // a soft jump lets A end
  fControl->AutomationJump(fControl->GetItem(4));
  EXPECT_EQ(States(), "Played Skipped Skipped Skipped Playing");
  EXPECT_EQ(Player(0).Fades, 1);
  try {
    fControl->AutomationJump(Song("elsewhere"));
    FAIL() << "no failure";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "AutomationJump: Invalid item");
  }
}

TEST_F(AutomationSteps, ModeSwitchKeepsWhatPlaysAndIsPublished) {
  NewControl();
  fControl->Add(Song("A"));
  fControl->Add(Song("B"));
  fControl->Add(Song("C"));
  Player(1).DoOpen(fControl->GetItem(0), fControl->GetMetadata(0), false, nullptr);
  Player(1).DoStart();
  Player(0).DoOpen(fControl->GetItem(1), fControl->GetMetadata(1), false, nullptr);
  fControl->SetAutomation(true);
  // The loaded player is emptied; the playing one keeps playing and automation runs.
  EXPECT_EQ(Player(0).GetState(), psEmpty);
  EXPECT_EQ(Player(1).GetState(), psPlaying);
  EXPECT_TRUE(fControl->GetAutomationPlaying());
  fClock->RunUntilIdle();
  TParameterValue mode;
  ASSERT_TRUE(fInstance->GetService<ILogicEngine>()->TryGetParameterValue("Playlist/Playlist 1/Mode", mode));
  EXPECT_EQ(mode.AsString(), "AUTO");
  fControl->SetAutomation(false);
  fClock->RunUntilIdle();
  ASSERT_TRUE(fInstance->GetService<ILogicEngine>()->TryGetParameterValue("Playlist/Playlist 1/Mode", mode));
  EXPECT_EQ(mode.AsString(), "ASSIST");
}

TEST_F(AutomationSteps, SwitchingOnPassesOverFinishedAndFailedPlayers) {
  NewControl();
  WithoutAutoLoad();
  Player(0).FailingTitles = {"broken"};
  fControl->Add(Song("broken"));
  fControl->Add(Song("ended"));
  fControl->Add(Song("C"));
  Player(0).DoOpen(fControl->GetItem(0), fControl->GetMetadata(0), false, nullptr);
  Player(1).DoOpen(fControl->GetItem(1), fControl->GetMetadata(1), false, nullptr);
  Player(1).DoStart();
  {
    // The players share the control's lock: holding it keeps the message
    // thread's assist step from handling the end before automation is on.
    TUpdateScope hold(*fControl);
    Player(1).Finish();
    fControl->SetAutomation(true);
    hold.End();
  }
  // Skipped, not played; the players emptied and the automation player pre-loaded the next item.
  EXPECT_EQ(States(), "Skipped Skipped Normal");
  EXPECT_EQ(Loaded(), "C:Loaded -:Empty");
  EXPECT_FALSE(fControl->GetAutomationPlaying());
  const auto warnings = LogLines(lcWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Skipping erroneous item \"Song (broken)\": cannot open");
}

TEST_F(AutomationSteps, NonPlayablesRunInOnePassBeforeThePlaylistRunsEmpty) {
  NewControl();
  for (int i = 0; i < 3; ++i) fControl->Add(CreateInstanceObject<TDummyPlaylistItem>(*fInstance));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();  // one loop, within this call
  EXPECT_EQ(States(), "Played Played Played");
  EXPECT_EQ(LogLines(lcError), std::vector<std::string>{"Playlist 1 ran empty."});
}

TEST_F(AutomationSteps, AutomationCannotBeSwitchedWithoutItsOption) {
  RestartWithMain("[Playlist0]\nAllowAutomation=off\n");
  NewControl();
  fControl->SetAutomation(true);
  EXPECT_FALSE(fControl->GetAutomation());
}

TEST_F(AutomationSteps, PlayerCountIsClamped) {
  struct TCase {
    const char* Setting;
    int Players;
  } cases[] = {{"0", 1}, {"12", 8}, {"3", 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Setting);
    RestartWithMain(std::string("[Playlist0]\nPlayerCount=") + c.Setting + "\n");
    NewControl();
    EXPECT_EQ(fControl->GetPlayerCount(), c.Players);
  }
}

TEST_F(AutomationSteps, DynamicContentIsRefreshedAtTheConfiguredInterval) {
  struct TCase {
    const char* Settings;
    int Updates;  // from 0.5 s to 4.5 s
  } cases[] = {{"", 0}, {"[DynamicContent]\nUpdateInterval=2\n", 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Settings);
    RestartWithMain(c.Settings);
    NewControl();
    auto dynamic = CreateInstanceObject<TTestSong>(*fInstance);
    dynamic->Dynamic = true;
    fControl->Add(dynamic);
    auto plain = CreateInstanceObject<TTestSong>(*fInstance);
    fControl->Add(plain);
    fClock->Advance(500);  // the timer's first call, at its start, is done
    dynamic->DynamicUpdates = 0;
    fClock->Advance(4000);
    EXPECT_EQ(dynamic->DynamicUpdates, c.Updates);  // at 2 and 4 s
    EXPECT_EQ(plain->DynamicUpdates, 0);
  }
}

TEST_F(AutomationSteps, NextIndexAndPlaybackStateFollowThePlayers) {
  NewControl();
  WithoutAutoLoad();
  EXPECT_EQ(fControl->GetNextIndex(), 0);
  for (const char* title : {"A", "B", "C", "D", "E", "F", "G"}) fControl->Add(Song(title));
  fControl->GetMetadata(0)->SetState(pisPlayed);
  fControl->GetMetadata(1)->SetState(pisPlayed);
  EXPECT_EQ(fControl->GetNextIndex(), 2);
  Player(0).DoOpen(fControl->GetItem(4), fControl->GetMetadata(4), false, nullptr);
  Player(0).DoStart();
  Refresh();  // the step loop takes the started player's "next" mark off
  EXPECT_EQ(fControl->GetNextIndex(), 5);  // after what plays
  Player(1).DoOpen(fControl->GetItem(6), fControl->GetMetadata(6), false, nullptr);
  Refresh();  // marks the loaded player as next
  EXPECT_TRUE(Player(1).GetIsNext());
  EXPECT_EQ(fControl->GetNextIndex(), 6);

  TPlaybackState state;
  int player;
  TTimeValue position;
  fControl->GetItemPlaybackState(4, state, player, position);
  EXPECT_EQ(state, pbsPlaying);
  EXPECT_EQ(player, 0);
  fControl->GetItemPlaybackState(3, state, player, position);
  EXPECT_EQ(state, pbsNone);
  EXPECT_EQ(player, -1);
  EXPECT_DOUBLE_EQ(position, -1.0);
  EXPECT_EQ(fControl->GetPlayerOfItem(nullptr), -1);
  EXPECT_THROW(fControl->GetPlayer(2), ERangeError);
}

TEST_F(AutomationSteps, AChangedContentIsMarkedAndAnnounced) {
  NewControl();
  TMessageRecorder recorder(*fInstance, fControl->Ref<IObservable>());
  Refresh();
  EXPECT_FALSE(fControl->GetContentInfo()->GetStatusFlags().Contains(pcsfModifiedLocally));
  fControl->Add(Song("A"));
  fClock->RunUntilIdle();
  EXPECT_TRUE(fControl->GetContentInfo()->GetStatusFlags().Contains(pcsfModifiedLocally));
  EXPECT_EQ(recorder.Of(MSG_PLAYBACKCONTROL_CONTENTINFOCHANGE).size(), 1u);
}

TEST_F(AutomationSteps, APlayingItemCannotBeDeleted) {
  NewControl();
  fControl->Add(Song("A"));
  fControl->Add(Song("B"));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  EXPECT_FALSE(fControl->Delete(0));
  EXPECT_EQ(fControl->GetCount(), 2);
  EXPECT_EQ(Player(0).GetState(), psPlaying);
  EXPECT_TRUE(fControl->Delete(1));
  EXPECT_EQ(fControl->GetCount(), 1);
}

// Between its duties the update thread sleeps on a virtual clock; a change of
// the instance's time correction still reaches the times within a tick.
TEST_F(AutomationSteps, AChangedTimeCorrectionMovesTheTimesWithinATick) {
  NewControl();
  fControl->Add(Song("A"));
  fControl->SetAutomation(true);  // not playing: A's time is the corrected present
  Refresh();
  fClock->Advance(300);
  fInstance->SetTimeCorrection(60.0 / 86400);
  fClock->Advance(100);
  EXPECT_NEAR((fControl->GetStartTime(0, sttCalculated) - fInstance->FakeNow()) * 86400, 0, 0.15);
}

// ---------------------------------------------------------------- fixed times

class FixedTimes : public AutomationSteps {
protected:
  // A song fixed hard to iSeconds from now.
  IPlaylistItemPtr Fixed(const std::string& iTitle, double iSeconds) {
    auto song = Song(iTitle);
    song->SetTiming(timHard);
    song->SetFixTime(Frac(fInstance->FakeNow()) + iSeconds / 86400.0);
    return song;
  }
  static double Frac(double iValue) { return iValue - std::floor(iValue); }
};

TEST_F(FixedTimes, AnUnreachableTimeRunsTheWaitActionsThenWaitsOnSilence) {
  NewControl();
  fControl->Add(Song("A", 10));
  fControl->Add(Fixed("news", 30));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  Player(0).Finish();  // A ends 20 s early
  Refresh();
  // The first pass ran the wait actions; the next inserted one silence item, which plays.
  ASSERT_EQ(fControl->GetCount(), 3);
  EXPECT_TRUE(std::dynamic_pointer_cast<IInfiniteSilencePlaylistItem>(fControl->GetItem(1)));
  EXPECT_EQ(States(), "Played Playing Normal");
  const auto debug = LogLines(lcDebug);
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "Infinite wait"), 1);
  EXPECT_TRUE(std::any_of(debug.begin(), debug.end(), [](const std::string& iLine) {
    return iLine.rfind("Fixed time reached too early: target: ", 0) == 0 && iLine.find(", item: news") != std::string::npos;
  }));
  Refresh();
  EXPECT_EQ(fControl->GetCount(), 3);  // no second silence

  // The update thread jumps to the item at its time, to the millisecond.
  const TDateTime fixed = fControl->GetStartTime(2, sttCalculated);
  fClock->Advance(30000);
  EXPECT_EQ(States(), "Played Played Playing");
  EXPECT_NEAR((fControl->GetMetadata(2)->GetStartTime(sttStarted) - fixed) * 86400, 0, 1e-6);
}

TEST_F(FixedTimes, AHardTimeInterruptsThePlayingItemOnTheMillisecond) {
  NewControl();
  fControl->Add(Song("A", 600));
  fControl->Add(Fixed("news", 12.345));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  const TDateTime fixed = fControl->GetStartTime(1, sttCalculated);
  fClock->Advance(12344);
  EXPECT_EQ(States(), "Playing Normal");
  fClock->Advance(1);
  EXPECT_EQ(States(), "Played Playing");
  EXPECT_EQ(Player(0).Fades, 1);
  EXPECT_NEAR((fControl->GetMetadata(1)->GetStartTime(sttStarted) - fixed) * 86400, 0, 1e-6);
}

TEST_F(FixedTimes, APastTimeStartsTheItemAtOnceAndForceNextIgnoresTheWait) {
  NewControl();
  fControl->Add(Fixed("late", -60));
  fControl->Add(Fixed("early", 120));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  EXPECT_EQ(States(), "Playing Normal");
  fControl->AutomationForceNext();
  EXPECT_EQ(States(), "Played Playing");
  EXPECT_EQ(fControl->GetCount(), 2);  // no silence for the early one
  EXPECT_TRUE(LogLines(lcDebug).empty() || LogLines(lcDebug).back().find("Infinite wait") == std::string::npos);
}

TEST_F(FixedTimes, ItemsThatCannotPlayBeforeAPastTimeOverflowAndArePassedOver) {
  NewControl();
  fControl->Add(Song("A", 10));
  fControl->Add(Fixed("late", -60));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  EXPECT_EQ(States(), "Skipped Playing");
}

// ---------------------------------------------------------------- automatic hook containers

// A layout of words: "H" an automatic hook container of two songs, "M" a
// marker, "j" a jingle, other words songs of that title.
struct THookCase {
  const char* Name;
  std::vector<std::string> Layout;
  TPlaylistItemState ContainerState;
  std::vector<std::string> Songs;  // what the first container holds afterwards
};

class AutoHookContainers : public AutomationSteps, public ::testing::WithParamInterface<THookCase> {};

TEST_P(AutoHookContainers, TakeTheSongsThatFollowThem) {
  const THookCase& c = GetParam();
  fInstance->GetFactory().RegisterClass(
      IPlaylistItem::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TTestSong::StaticClassInfo()), 0);
  NewControl();
  std::shared_ptr<TAutoHookContainerPlaylistItem> first;
  for (const std::string& word : c.Layout) {
    if (word == "H") {
      auto container = CreateInstanceObject<TAutoHookContainerPlaylistItem>(*fInstance);
      container->SetCount(2);
      if (!first) first = container;
      fControl->Add(container);
    } else if (word == "M") {
      fControl->Add(CreateInstanceObject<TAutoHookContainerMarkerPlaylistItem>(*fInstance));
    } else if (word == "j") {
      auto jingle = Song("jingle");
      jingle->SetItemType(pitJingle);
      fControl->Add(jingle);
    } else {
      fControl->Add(Song(word));
    }
  }
  fControl->GetMetadata(0)->SetState(c.ContainerState);
  Refresh();
  // The songs after it change: a waiting container follows them, a played one keeps its own.
  fControl->Add(Song("late"));
  fControl->Move(fControl->GetCount() - 1, 1);
  Refresh();
  std::vector<std::string> titles;
  IPlaylistPtr content = first->GetPlaylist();
  for (int i = 0; i < content->GetCount(); ++i) titles.push_back(content->GetItem(i)->GetTitle());
  EXPECT_EQ(titles, c.Songs);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AutoHookContainers,
    ::testing::Values(THookCase{"SongsBelowIt", {"H", "A", "j", "B", "C"}, pisNormal, {"late", "A"}},
                      THookCase{"FromTheMarkerOn", {"H", "A", "M", "B", "j", "C"}, pisNormal, {"B", "C"}},
                      THookCase{"AnotherContainerEndsTheSearchForAMarker", {"H", "A", "H", "M", "B"}, pisNormal,
                                {"late", "A"}},
                      THookCase{"FewerSongsThanItTakes", {"H", "j", "A"}, pisNormal, {"late", "A"}},
                      THookCase{"PlayedKeepsItsSongs", {"H", "A", "B"}, pisPlayed, {"A", "B"}}),
    [](const ::testing::TestParamInfo<THookCase>& i) { return i.param.Name; });

// ---------------------------------------------------------------- the thread survives faults

TEST_F(AutomationSteps, AFailingItemNeverStopsTheProgramme) {
  NewControl();
  fControl->Add(Song("A", 5));
  auto faulty = Song("faulty");
  std::dynamic_pointer_cast<TTestSong>(faulty)->Failure = "disk gone";
  fControl->Add(faulty);
  fControl->Add(Song("C", 5));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  fClock->Advance(200);
  Player(0).Finish();
  fClock->Advance(1000);  // the update thread runs the loop once a second in automation
  EXPECT_EQ(States(), "Played Skipped Playing");
  Player(0).Finish();
  fClock->Advance(1000);
  EXPECT_EQ(States(), "Played Skipped Played");
}

// An item that loads but does not start when its turn comes is passed over
// once: the loop does not come back to it, and the next item plays.
TEST_F(AutomationSteps, AnItemThatFailsToStartIsSkippedAndTheNextPlays) {
  NewControl();
  for (int p = 0; p < 2; ++p) Player(p).UnstartableTitles = {"stuck"};
  fControl->Add(Song("A", 5));
  fControl->Add(Song("stuck", 5));
  fControl->Add(Song("C", 5));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  EXPECT_EQ(States(), "Playing Normal Normal");
  Player(0).Finish();
  Refresh();
  EXPECT_EQ(States(), "Played Skipped Playing");
  bool logged = false;
  for (const auto& line : LogLines(lcError)) logged = logged || line.rfind("Skipping erroneous item \"stuck\"", 0) == 0;
  EXPECT_TRUE(logged);
  // Only the item that plays holds a player.
  EXPECT_EQ(fControl->GetPlayerOfItem(fControl->GetItem(1)), -1);
}

// What went on air keeps the time it started, which the playlist content reports once it has played.
TEST_F(AutomationSteps, APlayedItemKeepsTheRealTimeItWentOnAir) {
  NewControl();
  fControl->Add(Song("A", 5));
  fControl->Add(Song("B", 5));
  EXPECT_LT(fControl->GetMetadata(0)->GetStartTime(sttReal), 0.0);
  fClock->Advance(1500);
  const TDateTime startedAt = Instance().FakeNow();
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  fClock->Advance(2000);
  Player(0).Finish();
  Refresh();
  ASSERT_EQ(States(), "Played Playing");
  EXPECT_NEAR(fControl->GetMetadata(0)->GetStartTime(sttReal), startedAt, 1e-3 / 86400);
  EXPECT_NEAR(fControl->GetMetadata(1)->GetStartTime(sttReal), startedAt + 2.0 / 86400, 1e-3 / 86400);
}

// ---------------------------------------------------------------- several threads

TEST_F(AutomationSteps, TransportFromOtherThreadsNeverLosesDoublesOrReordersItems) {
  NewControl();
  constexpr int kItems = 60;
  for (int i = 0; i < kItems; ++i) fControl->Add(Song("S" + std::to_string(i), 5));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  std::atomic<bool> done{false};
  std::vector<std::thread> remotes;
  for (int r = 0; r < 3; ++r)
    remotes.emplace_back([&, r] {
      for (int n = 0; !done; ++n) {
        switch ((n + r) % 5) {
          case 0: fControl->AutomationNext(); break;
          case 1: fControl->AutomationPlay(); break;
          case 2: fControl->AutomationStop(); break;
          case 3: fControl->AutomationBreak(); break;
          default: fControl->AutomationPlay(); break;
        }
        std::this_thread::yield();
      }
    });
  // Meanwhile the players end their items as the audio would.
  for (int round = 0; round < 400; ++round) {
    for (int p = 0; p < 2; ++p)
      if (Player(p).GetState() == psPlaying || Player(p).GetState() == psFading) Player(p).Finish();
    fControl->AutomationPlay();
    fClock->Advance(10);
  }
  done = true;
  for (auto& t : remotes) t.join();
  fClock->RunUntilIdle();
  // Every started item was started once, in list order; nothing above a started item waits.
  int lastStarted = -1;
  for (int i = 0; i < kItems; ++i) {
    auto metadata = fControl->GetMetadata(i);
    if (metadata->GetStatusFlags().Contains(pisfWasStarted)) {
      EXPECT_GT(metadata->GetStartTime(sttStarted), -1);
      if (lastStarted >= 0) {
        EXPECT_GE(metadata->GetStartTime(sttStarted), fControl->GetMetadata(lastStarted)->GetStartTime(sttStarted));
      }
      lastStarted = i;
    }
  }
  ASSERT_GT(lastStarted, 0);
  for (int i = 0; i < lastStarted; ++i) EXPECT_NE(State(i), pisNormal) << i;
  int starts = Player(0).Starts + Player(1).Starts;
  int started = 0;
  for (int i = 0; i < kItems; ++i) started += fControl->GetMetadata(i)->GetStatusFlags().Contains(pisfWasStarted);
  EXPECT_EQ(starts, started);  // no item was started twice
}

// The next items for now-playing outputs: the first three items not played
// yet, each with its calculated start time, following the list as items
// play, move in time or change.
TEST_F(AutomationSteps, NextItemsFollowTheItemsAndTheirTimes) {
  NewControl();
  std::map<std::string, IPlaylistItemPtr> songs;
  for (const char* title : {"A", "B", "C", "D"}) fControl->Add(songs[title] = Song(title, 60));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  // Titles with each expected time, checked against the control's own times.
  const auto next = [&] {
    IPlaylistPtr list = fControl->GetNextItems();
    std::string titles;
    for (int i = 0; i < list->GetCount(); ++i) {
      IPlaylistItemPtr item = list->GetItem(i);
      titles += (i ? " " : "") + item->GetTitle();
      const int index = fControl->IndexOf(item);
      EXPECT_GE(index, 0) << item->GetTitle();
      if (index >= 0) {
        EXPECT_EQ(list->GetMetadata(i)->GetStartTime(sttExpected),
                  fControl->GetMetadata(index)->GetStartTime(sttCalculated))
            << item->GetTitle();
      }
    }
    return titles;
  };
  EXPECT_EQ(next(), "A B C");
  const TDateTime before = fControl->GetNextItems()->GetMetadata(2)->GetStartTime(sttExpected);

  // Same items, new times: B runs longer, C starts later.
  songs["B"]->SetDuration(90);
  Refresh();
  EXPECT_EQ(next(), "A B C");
  EXPECT_NEAR((fControl->GetNextItems()->GetMetadata(2)->GetStartTime(sttExpected) - before) * 86400, 30, 1e-3);

  // Played items leave, the following ones move up.
  Player(0).PassStartNext();
  Refresh();
  EXPECT_EQ(next(), "B C D");
  // An item put in between, one taken away.
  fControl->Insert(3, songs["E"] = Song("E", 60));
  Refresh();
  EXPECT_EQ(next(), "B C E");
  fControl->Remove(songs["C"]);
  Refresh();
  EXPECT_EQ(next(), "B E D");
}

}  // namespace
}  // namespace skarvel::test
