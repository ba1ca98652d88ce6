// The playout engine and the playout's start and end without a window: how
// many playlists it builds, which players are on air, the station's events,
// the default playlists and the Startup and Shutdown lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Instance/actions/StandardActions.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Instance/services/ScheduledEvent.h"
#include "PlaybackTestSupport.h"
#include "Playlist/Actions.h"
#include "Playlist/FileNames.h"
#include "modules/Playout/PlayoutEngine.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel::test {
namespace {

// A fake player that can say it started or stopped, as a real one does.
class TEnginePlayer : public TFakePlayer {
  SKARVEL_CLASS(TEnginePlayer, TFakePlayer)

public:
  // The base class gets only the index, so the playlist number is kept here as well: Announce has
  // to send both.
  TEnginePlayer(IInstanceData& iInstance, int iPlaylist, int iIndex, IMutexPtr iLock)
      : TFakePlayer(iInstance, iIndex, std::move(iLock)), fPlaylist(iPlaylist), fPlayerIndex(iIndex) {}
  // The event data is an array in fixed order: sender type, playlist, player index. Passing
  // another sender, such as ptPFLPlayer, lets a test check that the engine filters by it.
  void Announce(TMessageType iType, TPlayerType iSender = ptOrdinaryPlayer) {
    NotifyObserversData(iType, MakeVariantArray({static_cast<int32_t>(iSender), fPlaylist, fPlayerIndex}));
  }

private:
  int fPlaylist, fPlayerIndex;
};

class PlayoutEngineTest : public PlaybackLogicTest {
protected:
  // Filled by the factory in NewEngine in the order of creation. With two playlists of two players
  // each, entries 0 and 1 belong to the first playlist and 2 and 3 to the second.
  std::vector<std::shared_ptr<TEnginePlayer>> fEnginePlayers;
  std::shared_ptr<TPlayoutEngine> fEngine;

  // The engine goes first, then the test's references to its players, and only then the base
  // fixture, because both were created on the fixture's instance.
  void TearDown() override {
    fEngine.reset();
    fEnginePlayers.clear();
    PlaybackLogicTest::TearDown();
  }
  // Swaps the player factory for one that makes fakes and records them. The engine is built on the
  // current fInstance, so a test that needs other settings must call RestartWithMain first. A
  // second call would append to fEnginePlayers and shift the positions the tests rely on.
  std::shared_ptr<TPlayoutEngine> NewEngine() {
    TPlaybackControlClasses classes;
    classes.CreatePlayer = [this](IInstanceData& iInstance, int iPlaylist, int iPlayer, IMutexPtr iLock) {
      auto player = CreateInstanceObject<TEnginePlayer>(iInstance, iPlaylist, iPlayer, std::move(iLock));
      fEnginePlayers.push_back(player);
      return IPlaylistPlayerControlPtr(player);
    };
    fEngine = CreateInstanceObject<TPlayoutEngine>(*fInstance, classes);
    // Work queued during construction is run here, so the test starts from a settled engine.
    fClock->RunUntilIdle();
    return fEngine;
  }
  // The indices are joined without a separator: "10" means player 1 in front of player 0, not
  // player ten. The playlist number is left out, so the result is clear only with one playlist and
  // one-digit indices.
  std::string ActiveIndices() {
    std::string result;
    for (const auto& player : fEngine->GetActivePlayers()) result += std::to_string(player->GetIndex());
    return result;
  }
  // Titles are separated by one space with none at the ends, so an empty list gives an empty
  // string.
  std::string Titles(IPlaylist& iList) {
    std::string result;
    for (int i = 0; i < iList.GetCount(); ++i) result += std::string(i ? " " : "") + iList.GetItem(i)->GetTitle();
    return result;
  }
  // Lets the factory create test songs when a playlist file is read back. Tests that load saved
  // songs need it before the load.
  void RegisterSongs() {
    fInstance->GetFactory().RegisterClass(
        IPlaylistItem::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TTestSong::StaticClassInfo()), 0);
  }
  // Writes the file that playlist 0 loads by default, the same path that GetDefaultFilename
  // returns for fControl.
  void WriteDefaultPlaylist(std::initializer_list<const char*> iTitles) {
    IPlaylistPtr list = fInstance->GetFactory().CreatePlaylist();
    for (const char* title : iTitles) list->Add(Song(title));
    list->SaveToFile((fRoot / "config" / "default0.skp").string());
  }
  void WriteCommandList(TStandardActionList iKind, const std::string& iCommand) {
    IActionListPtr list = fInstance->GetFactory().CreateActionList();
    auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(
        fInstance->GetFactory().CreateObjectByClassID(IAction::IID, "ExecuteCommand"));
    // A failed assertion returns from this helper only, not from the calling test, which then runs
    // on without the list.
    ASSERT_TRUE(action);
    action->SetCommand(iCommand);
    list->Add(action);
    SaveStandardActionList(*fInstance, iKind, list);
  }
  // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
  // rest of a line, such as the text of an error, may vary.
  bool Logged(TLogCategory iCategory, const std::string& iStart) {
    for (const auto& line : LogLines(iCategory))
      if (line.rfind(iStart, 0) == 0) return true;
    return false;
  }
};

// Main is the settings text the instance restarts with, Count the number of playback controls
// expected from it.
struct TPlaylistCountCase {
  const char* Main;
  int Count;
};

class PlayoutEnginePlaylistCount : public PlayoutEngineTest,
                                   public ::testing::WithParamInterface<TPlaylistCountCase> {};

TEST_P(PlayoutEnginePlaylistCount, BuildsOnePlaybackControlPerConfiguredPlaylist) {
  RestartWithMain(GetParam().Main);
  NewEngine();
  ASSERT_EQ(fEngine->GetPlaybackControlCount(), GetParam().Count);
  for (int i = 0; i < GetParam().Count; ++i)
    EXPECT_EQ(fEngine->GetPlaybackControlObject(i)->GetIndex(), i);
  // Count is the first index past the end. With a count of 0 the loop above does nothing and even
  // index 0 must throw.
  EXPECT_THROW(fEngine->GetPlaybackControl(GetParam().Count), ERangeError);
  EXPECT_THROW(fEngine->GetPlaybackControl(-1), ERangeError);
}

// No setting gives one playlist, 0 is accepted as none at all, and 40 is cut down to 32.
INSTANTIATE_TEST_SUITE_P(Settings, PlayoutEnginePlaylistCount,
                         ::testing::Values(TPlaylistCountCase{"", 1},
                                           TPlaylistCountCase{"[General]\nPlaylistCount=0\n", 0},
                                           TPlaylistCountCase{"[General]\nPlaylistCount=3\n", 3},
                                           TPlaylistCountCase{"[General]\nPlaylistCount=40\n", 32}));

TEST_F(PlayoutEngineTest, KeepsThePlayersOnAirLatestStartFirst) {
  NewEngine();
  // Without settings there is one playlist with two players.
  ASSERT_EQ(fEnginePlayers.size(), 2u);
  fEnginePlayers[0]->Announce(MSG_PLAYERCONTROL_START);
  fEnginePlayers[1]->Announce(MSG_PLAYERCONTROL_START);
  fClock->RunUntilIdle();
  EXPECT_EQ(ActiveIndices(), "10");
  fEnginePlayers[1]->Announce(MSG_PLAYERCONTROL_STOP);
  fClock->RunUntilIdle();
  EXPECT_EQ(ActiveIndices(), "0");
  // Only ordinary players count; another sender changes nothing.
  fEnginePlayers[1]->Announce(MSG_PLAYERCONTROL_START, ptPFLPlayer);
  fClock->RunUntilIdle();
  EXPECT_EQ(ActiveIndices(), "0");
  // A player started again is listed once, in front.
  fEnginePlayers[1]->Announce(MSG_PLAYERCONTROL_START);
  // Player 0 is still on air here. The list goes from "0" to "10" when player 1 starts, then to
  // "01" as player 0 moves to the front instead of appearing twice.
  fEnginePlayers[0]->Announce(MSG_PLAYERCONTROL_START);
  fClock->RunUntilIdle();
  EXPECT_EQ(ActiveIndices(), "01");
}

TEST_F(PlayoutEngineTest, LoadsTheRootFoldersEventsAndSavesThemToTheConfigFolder) {
  IEventListPtr events = CreateEventList(*fInstance);
  auto event = CreateEventListItem(*fInstance);
  event->SetDescription("News");
  events->Add(event);
  // The file must exist before NewEngine, since the test never asks the engine to load it.
  events->SaveToFile((fRoot / "standard.ske").string());
  NewEngine();
  ASSERT_EQ(fEngine->GetEventList()->GetCount(), 1);
  EXPECT_EQ(fEngine->GetEventList()->GetItem(0)->GetDescription(), "News");
  EXPECT_TRUE(fEngine->GetEventList()->GetEnabled());
  EXPECT_TRUE(fEngine->SaveEventList());
  EXPECT_TRUE(std::filesystem::exists(fRoot / "config" / "events.ske"));
}

TEST_F(PlayoutEngineTest, DefaultPlaylistRoundTripsThroughTheConfigFolder) {
  RegisterSongs();
  NewControl();
  for (const char* title : {"A", "B"}) fControl->Add(Song(title));
  fControl->ContentSaveDefault();
  EXPECT_EQ(fControl->GetDefaultFilename(), (fRoot / "config" / "default0.skp").string());
  // Emptying the list first makes sure the titles checked below come from the file.
  fControl->ContentNew();
  EXPECT_EQ(fControl->GetCount(), 0);
  fControl->ContentLoadDefault();
  EXPECT_EQ(Titles(*fControl), "A B");
  // Loading the default playlist does not tie the content to its file: it still counts as
  // untitled.
  EXPECT_EQ(fControl->GetContentInfo()->GetProvider()->GetShortCaption(), "(Untitled)");
  EXPECT_EQ(Titles(*fControl->GetContentInfo()->GetBaseContent()), "A B");
}

TEST_F(PlayoutEngineTest, ContentFromAFileRemembersTheFile) {
  RegisterSongs();
  IPlaylistPtr list = fInstance->GetFactory().CreatePlaylist();
  list->Add(Song("X"));
  const std::string file = (fRoot / "show.skp").string();
  list->SaveToFile(file);
  NewControl();
  fControl->ContentLoadFile(file);
  EXPECT_EQ(Titles(*fControl), "X");
  EXPECT_EQ(fControl->GetContentInfo()->GetProvider()->GetShortCaption(), file);
  // The status flags are read only after a Refresh throughout this test.
  Refresh();
  EXPECT_FALSE(fControl->GetContentInfo()->GetStatusFlags().Contains(pcsfModifiedLocally));
  fControl->Add(Song("Y"));
  Refresh();
  EXPECT_TRUE(fControl->GetContentInfo()->GetStatusFlags().Contains(pcsfModifiedLocally));
  // Saved back to the file it came from, and no longer modified.
  fControl->ContentSave();
  Refresh();
  EXPECT_FALSE(fControl->GetContentInfo()->GetStatusFlags().Contains(pcsfModifiedLocally));
  // A separate playlist reads the file, so the check covers what is on disk and not what the
  // control holds.
  IPlaylistPtr saved = fInstance->GetFactory().CreatePlaylist();
  saved->LoadFromFile(file);
  EXPECT_EQ(Titles(*saved), "X Y");
  fControl->ContentNew();
  Refresh();
  EXPECT_FALSE(fControl->GetContentInfo()->GetStatusFlags().Contains(pcsfModifiedLocally));
  EXPECT_THROW(fControl->ContentSave(), Exception);  // untitled content has nowhere to go
}

TEST_F(PlayoutEngineTest, SaveAsFileFindsTheExporterByTheExtension) {
  RegisterSongs();
  NewControl();
  fControl->Add(Song("A"));
  const std::string file = (fRoot / "saved.skp").string();
  // With no exporter passed, the file extension decides: skp finds one, xyz does not.
  fControl->ContentSaveAsFile(file, nullptr);
  EXPECT_EQ(fControl->GetContentInfo()->GetProvider()->GetShortCaption(), file);
  IPlaylistPtr saved = fInstance->GetFactory().CreatePlaylist();
  saved->LoadFromFile(file);
  EXPECT_EQ(Titles(*saved), "A");
  // Caught by hand because the message is checked too; ADD_FAILURE reports the case where nothing
  // is thrown.
  try {
    fControl->ContentSaveAsFile((fRoot / "saved.xyz").string(), nullptr);
    ADD_FAILURE() << "saved without an exporter";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "No exporter found for xyz");
  }
  // The failed save leaves the content tied to the earlier file and creates no new one.
  EXPECT_EQ(fControl->GetContentInfo()->GetProvider()->GetShortCaption(), file);
  EXPECT_FALSE(std::filesystem::exists(fRoot / "saved.xyz"));
}

TEST_F(PlayoutEngineTest, AMissingDefaultPlaylistStartsEmptyAndABrokenOneKeepsTheList) {
  NewControl();
  fControl->Add(Song("A"));
  // A missing default file is no error: the load succeeds and "A" is gone.
  fControl->ContentLoadDefault();
  EXPECT_EQ(fControl->GetCount(), 0);
  fControl->Add(Song("B"));
  // The temporary stream closes at the end of the statement, so the cut-off file is complete on
  // disk before the load reads it.
  std::ofstream(fRoot / "config" / "default0.skp") << "<Playlist><Item";
  EXPECT_ANY_THROW(fControl->ContentLoadDefault());
  EXPECT_EQ(Titles(*fControl), "B");
  // A file named by the caller must exist, unlike the default one; the failed load also leaves the
  // list as it was.
  EXPECT_ANY_THROW(fControl->ContentLoadFile((fRoot / "none.skp").string()));
  EXPECT_EQ(Titles(*fControl), "B");
}

TEST_F(PlayoutEngineTest, StartOnAnEmptyRootFolderSaysWhereThePlaylistGoes) {
  NewEngine();
  StartPlayoutContent(*fInstance, *fEngine);
  fClock->RunUntilIdle();
  EXPECT_EQ(fEngine->GetPlaybackControlObject(0)->GetCount(), 0);
  EXPECT_TRUE(Logged(lcInfo, "No playlist loaded: put a playlist file at " + (fRoot / "config" / "default0.skp").string()))
      << ::testing::PrintToString(LogLines(lcInfo));
}

TEST_F(PlayoutEngineTest, StartLoadsTheDefaultPlaylistAndRunsTheStartupList) {
  RegisterSongs();
  WriteDefaultPlaylist({"A", "B", "C"});
  // The command counts playlists from 1, so it addresses control 0 below. Startup switches
  // automation on and Shutdown switches it off, so the one flag shows that each list ran.
  WriteCommandList(salStartup, "AUTOMATION 1 ON");
  WriteCommandList(salShutdown, "AUTOMATION 1 OFF");
  NewEngine();
  auto control = fEngine->GetPlaybackControlObject(0);
  StartPlayoutContent(*fInstance, *fEngine);
  fClock->RunUntilIdle();
  EXPECT_EQ(Titles(*control), "A B C");
  EXPECT_TRUE(control->GetAutomation());
  StopPlayoutContent(*fInstance);
  fClock->RunUntilIdle();
  EXPECT_FALSE(control->GetAutomation());
}

TEST_F(PlayoutEngineTest, ABrokenDefaultPlaylistIsLoggedAndThePlayoutGoesOn) {
  std::ofstream(fRoot / "config" / "default0.skp") << "not a playlist";
  NewEngine();
  StartPlayoutContent(*fInstance, *fEngine);
  fClock->RunUntilIdle();
  // The log also counts from 1, so index 0 appears as "Playlist 1". The expected prefix stops
  // before the error's own text.
  EXPECT_TRUE(Logged(lcError, "Playlist 1: cannot load " + (fRoot / "config" / "default0.skp").string() + ": "))
      << ::testing::PrintToString(LogLines(lcError));
  EXPECT_EQ(fEngine->GetPlaybackControlCount(), 1);
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

TEST_F(PlayoutEngineTest, EveryPlayerGetsItsRoutingNodeAndItsPFLNode) {
  auto routing = fInstance->GetPlaybackRouting();
  ASSERT_TRUE(routing);
  // A node of a player that no longer exists goes.
  routing->AddNode("Player5_0", "Default", "", "old", 0, ncOther, {});
  TPlayoutConfig config;
  config.PlaybackControlCount = 2;
  config.PlayerCount[0] = 3;
  config.PlayerCount[1] = 1;
  // Three players and one player with two nodes each make eight nodes; Player5_0 fits neither
  // playlist and is removed.
  UpdatePlayoutRoutingNodes(*routing, config);
  std::vector<std::string> players;
  for (const auto& node : routing->GetNodes())
    if (node.NodeID.rfind("Player", 0) == 0) players.push_back(node.NodeID);
  // Sorting makes the comparison independent of the order in which the nodes are kept.
  std::sort(players.begin(), players.end());
  EXPECT_EQ(players, (std::vector<std::string>{"Player0_0", "Player0_0_PFL", "Player0_1", "Player0_1_PFL", "Player0_2",
                                               "Player0_2_PFL", "Player1_0", "Player1_0_PFL"}));
  TAudioRoutingNode pfl;
  ASSERT_TRUE(routing->TryGetNode("Player0_1_PFL", pfl));
  EXPECT_EQ(pfl.DefaultNodeID, "Player0_1");
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

TEST_F(PlayoutEngineTest, EachPlaylistTakesItsOwnCommandsAndAllPlayersReachesEveryPlaylist) {
  RestartWithMain("[General]\nPlaylistCount=2\n");
  NewEngine();
  for (int p = 0; p < 2; ++p)
    for (const char* title : {"A", "B"}) fEngine->GetPlaybackControlObject(p)->Add(Song(title));
  fClock->RunUntilIdle();
  // Lists the states in creation order, each followed by a space, which is why the expected
  // strings end in one.
  const auto states = [this] {
    std::string result;
    for (const auto& player : fEnginePlayers) result += DescribeEnum(TPlayerState{}).Key(player->GetState()) + " ";
    return result;
  };
  ASSERT_EQ(states(), "Loaded Loaded Loaded Loaded ");
  auto remote = fInstance->RequireService<IRemoteController>();
  // PLAYLIST 2 is control 1, whose first player is the third entry; the first playlist must stay
  // untouched.
  remote->ExecuteCommand("PLAYLIST 2 NEXT");
  fClock->RunUntilIdle();
  EXPECT_EQ(states(), "Loaded Loaded Playing Loaded ");
  remote->ExecuteCommand("ALL PLAYERS START");
  fClock->RunUntilIdle();
  EXPECT_EQ(states(), "Playing Playing Playing Playing ");
  remote->ExecuteCommand("ALL PLAYERS STOP");
  fClock->RunUntilIdle();
  // The state after a stop is left open; the test only demands that no player is still playing.
  for (const auto& player : fEnginePlayers) EXPECT_NE(player->GetState(), psPlaying);
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

TEST_F(PlayoutEngineTest, StartGoesOnAirOnlyWhenTheOptionsSaySo) {
  NewEngine();
  for (const bool startOnAir : {false, true}) {
    TGlobalOptions options = fInstance->GetOptions();
    if (startOnAir) options.Include(goStartOnAir);
    else options.Exclude(goStartOnAir);
    fInstance->SetOptions(options);
    // Resets what the previous pass or the instance left, so the value checked below comes from
    // StartPlayoutContent.
    fInstance->SetOnAir(false);
    StartPlayoutContent(*fInstance, *fEngine);
    fClock->RunUntilIdle();
    EXPECT_EQ(fInstance->GetOnAir(), startOnAir);
  }
}

}  // namespace
}  // namespace skarvel::test
