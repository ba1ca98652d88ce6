// The history of a playback control: states set from outside, the clean-up
// that keeps it short, repeat mode, and the items that reach the recycle bin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlaybackTestSupport.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel::test {
namespace {

class PlaybackHistory : public PlaybackLogicTest {
protected:
  // A control in assist mode whose players load nothing by themselves, with
  // one item per letter of iStates: P played, S skipped, N normal.
  void Build(const std::string& iStates, TPlaybackControlOptions iOptions, int iMaxHistory,
             const std::vector<std::string>& iSlots = {}) {
    NewControl();
    WithoutAutoLoad();
    fControl->SetOptions(iOptions);
    fControl->SetMaxHistoryCount(iMaxHistory);
    TUpdateScope update(*fControl);
    for (size_t i = 0; i < iStates.size(); ++i) {
      auto song = Song(std::string(1, static_cast<char>('A' + i)));
      if (i < iSlots.size() && !iSlots[i].empty()) song->GetAttributes()->SetValue("$PLAYLISTSLOT", iSlots[i]);
      fControl->Add(song);
      fControl->GetMetadata(static_cast<int>(i))->SetState(iStates[i] == 'P'   ? pisPlayed
                                                           : iStates[i] == 'S' ? pisSkipped
                                                                               : pisNormal);
    }
    update.End();
    Refresh();
  }
  static std::string Titles(IPlaylist& iList) {
    TReadScope read(iList);
    std::string result;
    for (int i = 0; i < iList.GetCount(); ++i) result += iList.GetItem(i)->GetTitle();
    return result;
  }
  std::string Bin() { return Titles(*fInstance->GetRecycleBin()); }
};

constexpr TPlaybackControlOptions kCleanUp{plcoCleanUpHistory, plcoUseRecycleBin};

TEST_F(PlaybackHistory, TheCleanUpKeepsMaxHistoryCountItemsAndFillsTheRecycleBin) {
  struct TCase {
    const char* Name;
    const char* States;
    TPlaybackControlOptions Options;
    int MaxHistory;
    std::vector<std::string> Slots;
    const char* Left;
    const char* Bin;
  };
  const TPlaybackControlOptions top = kCleanUp | TPlaybackControlOptions{plcoCleanUpHistoryTop};
  const TPlaybackControlOptions hour = kCleanUp | TPlaybackControlOptions{plcoCleanUpHistoryEndOfHour};
  const std::vector<TCase> cases = {
      {"FivePlayedOnTop", "PPPPPNN", kCleanUp, 3, {}, "CDEFG", "AB"},
      {"SkippedCountsAsHistory", "SPSPNN", kCleanUp, 1, {}, "DEF", "ABC"},
      {"WithinLimit", "PPPNN", kCleanUp, 3, {}, "ABCDE", ""},
      {"OnlyAtTheTop", "PNPPPPN", top, 3, {}, "BCDEFG", "A"},
      {"AlsoBelowWaitingItems", "PNPPPPN", kCleanUp, 3, {}, "BDEFG", "AC"},
      {"WithoutRecycleBin", "PPPPPNN", TPlaybackControlOptions{plcoCleanUpHistory}, 3, {}, "CDEFG", ""},
      {"RepeatModeKeepsEverything", "PN", kCleanUp | TPlaybackControlOptions{plcoRepeatMode}, 0, {}, "BA", ""},
      // A played item of an hour stays while a later item of that hour waits.
      {"HourNotOver", "PPNN", hour, 0, {"10", "10", "10", "11"}, "BCD", "A"},
      {"HourOver", "PPPN", hour, 0, {"10", "10", "10", "11"}, "D", "ABC"},
      {"ItemsWithoutSlot", "PPN", hour, 0, {}, "C", "AB"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fInstance->GetRecycleBin()->Clear();
    Build(c.States, c.Options, c.MaxHistory, c.Slots);
    EXPECT_EQ(Titles(*fControl), c.Left);
    EXPECT_EQ(Bin(), c.Bin);
    fControl.reset();
    fPlayers.clear();
  }
}

TEST_F(PlaybackHistory, RemovedItemsGoOnTopOfTheBinInTheirOrderAtTheEndOfThePass) {
  Build("PPPPN", kCleanUp, 2);
  EXPECT_EQ(Bin(), "AB");
  // A later pass puts its items above the earlier ones.
  EXPECT_EQ(Titles(*fControl), "CDE");
  fControl->Add(Song("X"));
  fControl->GetMetadata(2)->SetState(pisPlayed);
  Refresh();
  EXPECT_EQ(Titles(*fControl), "DEX");
  EXPECT_EQ(Bin(), "CAB");
  // Deleting by hand reaches the bin too; clearing and moving don't.
  fControl->Delete(1);
  Refresh();
  EXPECT_EQ(Bin(), "ECAB");
  fControl->Add(Song("Y"));
  fControl->Add(Song("Z"));
  fControl->Move(0, 2);
  fControl->Clear();
  Refresh();
  EXPECT_EQ(fControl->GetCount(), 0);
  EXPECT_EQ(Bin(), "ECAB");
}

// Clearing keeps its removals out of the bin only while it runs: the items
// removed after it, by hand or by the clean-up, reach the bin again.
TEST_F(PlaybackHistory, AfterClearingRemovedItemsReachTheBinAgain) {
  Build("PN", kCleanUp, 1);
  fControl->Clear();
  Refresh();
  EXPECT_EQ(Bin(), "");
  fControl->Add(Song("X"));
  fControl->Add(Song("Y"));
  fControl->Add(Song("Z"));
  fControl->Delete(0);
  Refresh();
  EXPECT_EQ(Bin(), "X");
  {
    TUpdateScope update(*fControl);
    fControl->GetMetadata(0)->SetState(pisPlayed);
    fControl->GetMetadata(1)->SetState(pisPlayed);
    fControl->SetMaxHistoryCount(0);
    update.End();
  }
  Refresh();
  EXPECT_EQ(Titles(*fControl), "");
  EXPECT_EQ(Bin(), "YZX");
}

TEST_F(PlaybackHistory, AnItemRemovedAndInsertedInOnePassNeverReachesTheBin) {
  Build("NNN", kCleanUp, 3);
  {
    TUpdateScope update(*fControl);
    IPlaylistItemPtr item = fControl->GetItem(0);
    fControl->Delete(0);
    fControl->Add(item);
    update.End();
  }
  Refresh();
  EXPECT_EQ(Titles(*fControl), "BCA");
  EXPECT_EQ(Bin(), "");
}

TEST_F(PlaybackHistory, AHistoryItemHeldByAPlayerIsKeptAndTheCleanUpGoesOn) {
  Build("NNPPN", kCleanUp, 1);
  EXPECT_EQ(Titles(*fControl), "ABDE");
  // A still sounds in player 0 (fading out, say) while it already counts as played.
  Player(0).DoOpen(fControl->GetItem(0), fControl->GetMetadata(0), false, nullptr);
  Player(0).DoStart();
  fControl->GetMetadata(0)->SetState(pisPlayed);
  Refresh();
  EXPECT_EQ(Titles(*fControl), "ABE");
  EXPECT_EQ(Bin(), "DC");
}

TEST_F(PlaybackHistory, RepeatModeMovesPlayedItemsToTheEndAsNew) {
  Build("NNN", TPlaybackControlOptions{plcoRepeatMode, plcoCleanUpHistory}, 0);
  fControl->GetMetadata(0)->SetState(pisPlayed);
  Refresh();
  EXPECT_EQ(Titles(*fControl), "BCA");
  EXPECT_EQ(States(), "Normal Normal Normal");
  EXPECT_EQ(fControl->GetTotalHistoryCount(), 0);
}

TEST_F(PlaybackHistory, StatesSetFromOutside) {
  Build("PNNNN", TPlaybackControlOptions{}, 3);
  // SkipTo: everything above the item becomes Skipped, played items too.
  fControl->SkipTo(fControl->GetItem(2));
  EXPECT_EQ(States(), "Skipped Skipped Normal Normal Normal");
  // A playing item vetoes; a loaded one is closed and takes the state.
  Player(0).DoOpen(fControl->GetItem(3), fControl->GetMetadata(3), false, nullptr);
  Player(0).DoStart();
  Player(1).DoOpen(fControl->GetItem(4), fControl->GetMetadata(4), false, nullptr);
  fControl->SetItemState(fControl->GetItem(3), pisPlayed);
  fControl->SetItemState(fControl->GetItem(4), pisSkipped);
  EXPECT_EQ(States(), "Skipped Skipped Normal Normal Skipped");
  EXPECT_EQ(Loaded(), "D:Playing -:Empty");
  // RecycleFrom resets the item and everything after it.
  fControl->RecycleFrom(fControl->GetItem(1));
  EXPECT_EQ(States(), "Skipped Normal Normal Normal Normal");
  // Items that are not in the list change nothing and raise nothing.
  auto stranger = Song("stranger");
  fControl->SetItemState(stranger, pisPlayed);
  fControl->SkipTo(stranger);
  fControl->RecycleFrom(stranger);
  EXPECT_EQ(States(), "Skipped Normal Normal Normal Normal");
}

TEST_F(PlaybackHistory, SettingAnItemNormalClosesThePreloadedPlayersBelowIt) {
  Build("PNN", TPlaybackControlOptions{}, 3);
  Player(1).DoOpen(fControl->GetItem(2), fControl->GetMetadata(2), false, nullptr);
  Player(1).SetOptions(Player(1).GetOptions() | TPlayerControlOptions{poAutoLoad});
  fControl->SetItemState(fControl->GetItem(0), pisNormal);
  // The player gave C up and auto-load takes the first waiting item now.
  EXPECT_EQ(States(), "Normal Normal Normal");
  EXPECT_EQ(Player(1).GetItem(), fControl->GetItem(0));
}

}  // namespace
}  // namespace skarvel::test
