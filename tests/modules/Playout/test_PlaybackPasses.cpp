// The playback control's passes after a change of a few rows: the link
// flags, the prerolls passed on and the history clean-up look only at the
// stretches the changed rows reach, and must come out as a pass over every
// row gives them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PlaybackTestSupport.h"

namespace skarvel::test {
namespace {

class PlaybackPasses : public PlaybackLogicTest {
protected:
  static constexpr int PLAYERS = 8;

  // One item per word: a letter, "+" linked, "~" a 2 s padding, "!" played,
  // "-" skipped. Every item has a preroll of its own; the players hold every
  // other item from the second on, so that the prerolls passed to them show.
  void Build(const std::vector<std::string>& iItems) {
    NewControl();
    WithoutAutoLoad();
    TUpdateScope update(*fControl);
    for (size_t i = 0; i < iItems.size(); ++i) {
      const std::string& word = iItems[i];
      auto song = Song(word.substr(0, 1));
      song->SetCuePosition(ptPreroll, 0.25 * static_cast<double>(i + 1));
      if (word.find('+') != std::string::npos) song->SetOptions({pioLinked});
      if (word.find('~') != std::string::npos) song->SetPadding(2);
      fControl->Add(song);
      const int row = static_cast<int>(i);
      if (word.find('!') != std::string::npos) fControl->GetMetadata(row)->SetState(pisPlayed);
      if (word.find('-') != std::string::npos) fControl->GetMetadata(row)->SetState(pisSkipped);
    }
    update.End();
    for (int p = 0; p < PLAYERS && 2 * p + 1 < fControl->GetCount(); ++p)
      Player(p).DoOpen(fControl->GetItem(2 * p + 1), fControl->GetMetadata(2 * p + 1), false, nullptr);
    Refresh();
  }

  // Every row's link flags and every player's item with the preroll it was told.
  std::string Outcome() {
    std::string result;
    for (int i = 0; i < fControl->GetCount(); ++i) {
      const TPlaylistItemStatusFlags flags = fControl->GetMetadata(i)->GetStatusFlags();
      result += fControl->GetItem(i)->GetTitle() + std::to_string(static_cast<int>(fControl->GetMetadata(i)->GetState()));
      if (flags.Contains(pisfInLinkChain)) result += "C";
      if (flags.Contains(pisfLinkSlave)) result += "S";
      if (flags.Contains(pisfLinkSlavePadded)) result += "P";
      result += " ";
    }
    for (int p = 0; p < PLAYERS; ++p) {
      IPlaylistItemPtr item = Player(p).GetItem();
      result += "| " + (item ? item->GetTitle() : std::string("none")) + " " +
                std::to_string(Player(p).GetNextItemPreroll()) + " ";
    }
    return result;
  }

  // A change of the options makes the control walk every row.
  void PassOverEveryRow() {
    const TPlaybackControlOptions options = fControl->GetOptions();
    TPlaybackControlOptions toggled = options;
    if (options.Contains(plcoLogNonPlayables)) toggled.Exclude(plcoLogNonPlayables);
    else toggled.Include(plcoLogNonPlayables);
    fControl->SetOptions(toggled);
    fControl->SetOptions(options);
    fClock->RunUntilIdle();
  }

  IPlaylistItemPtr Item(int iRow) { return fControl->GetItem(iRow); }
  void SetState(int iRow, TPlaylistItemState iState) { fControl->GetMetadata(iRow)->SetState(iState); }
  void SetLinked(int iRow, bool iOn) {
    TPlaylistItemOptions options = Item(iRow)->GetOptions();
    if (iOn) options.Include(pioLinked);
    else options.Exclude(pioLinked);
    Item(iRow)->SetOptions(options);
  }
  void SetPreroll(int iRow, TTimeValue iValue) {
    Item(iRow)->SetCuePosition(ptPreroll, iValue);
  }
};

const std::vector<std::string> LIST = {"A", "B+", "C", "D+", "E+", "F~+", "G", "H", "I!", "J+",
                                       "K", "L", "M-", "N", "O", "P+", "Q", "R", "S", "T"};

class PlaybackPassesEdits : public PlaybackPasses {
public:
  using PlaybackPasses::Item;
  using PlaybackPasses::SetLinked;
  using PlaybackPasses::SetPreroll;
  using PlaybackPasses::SetState;
  TPlaybackControl& Control() { return *fControl; }
  IPlaylistItemPtr NewSong(const std::string& iTitle) { return Song(iTitle); }
};

struct TEdit {
  const char* Name;
  std::function<void(PlaybackPassesEdits&)> Apply;
};

const std::vector<TEdit>& Edits() {
  static const std::vector<TEdit> edits = {
      {"a linked item skipped", [](PlaybackPassesEdits& t) { t.SetState(1, pisSkipped); }},
      {"the item a chain reaches skipped", [](PlaybackPassesEdits& t) { t.SetState(2, pisSkipped); }},
      {"a skipped item back", [](PlaybackPassesEdits& t) { t.SetState(12, pisNormal); }},
      {"a played item back", [](PlaybackPassesEdits& t) { t.SetState(8, pisNormal); }},
      {"an item played", [](PlaybackPassesEdits& t) { t.SetState(6, pisPlayed); }},
      {"the last item skipped", [](PlaybackPassesEdits& t) { t.SetState(19, pisSkipped); }},
      {"the first item skipped", [](PlaybackPassesEdits& t) { t.SetState(0, pisSkipped); }},
      {"an item linked", [](PlaybackPassesEdits& t) { t.SetLinked(7, true); }},
      {"the end of a chain linked", [](PlaybackPassesEdits& t) { t.SetLinked(10, true); }},
      {"a chain's head unlinked", [](PlaybackPassesEdits& t) { t.SetLinked(3, false); }},
      {"a padded item unlinked", [](PlaybackPassesEdits& t) { t.SetLinked(5, false); }},
      {"a padding added to a linked item", [](PlaybackPassesEdits& t) { t.Item(9)->SetPadding(3); }},
      {"a padding taken away", [](PlaybackPassesEdits& t) { t.Item(5)->SetPadding(0); }},
      {"a preroll of an item after a player's", [](PlaybackPassesEdits& t) { t.SetPreroll(4, 4.5); }},
      {"a preroll after a skipped item", [](PlaybackPassesEdits& t) { t.SetPreroll(13, 1.5); }},
      {"a preroll after a played item", [](PlaybackPassesEdits& t) { t.SetPreroll(9, 0.5); }},
      {"two rows far apart at once",
       [](PlaybackPassesEdits& t) {
         TUpdateScope update(t.Control());
         t.SetState(2, pisSkipped);
         t.SetLinked(16, true);
         update.End();
       }},
      {"neighbours at once",
       [](PlaybackPassesEdits& t) {
         TUpdateScope update(t.Control());
         t.SetState(4, pisSkipped);
         t.SetLinked(6, true);
         t.SetPreroll(8, 2.75);
         update.End();
       }},
      {"an item inserted", [](PlaybackPassesEdits& t) { t.Control().Insert(6, t.NewSong("X")); }},
      {"an item deleted", [](PlaybackPassesEdits& t) { t.Control().Delete(4); }},
      {"an item moved up", [](PlaybackPassesEdits& t) { t.Control().Move(15, 2); }},
  };
  return edits;
}

TEST_F(PlaybackPassesEdits, EachEditGivesWhatAPassOverEveryRowGives) {
  RestartWithMain("[Playlist0]\nPlayerCount=8\n");
  for (const TEdit& edit : Edits()) {
    SCOPED_TRACE(edit.Name);
    Build(LIST);
    const std::string before = Outcome();
    edit.Apply(*this);
    fClock->RunUntilIdle();
    const std::string after = Outcome();
    PassOverEveryRow();
    EXPECT_EQ(after, Outcome());
    // Inserting or removing a row shows even when no flag moves.
    EXPECT_NE(before, after);
    fControl.reset();
    fPlayers.clear();
  }
}

// The same edits one after the other on one list, each undone and done again:
// what a pass leaves behind is the ground the next one stands on.
TEST_F(PlaybackPassesEdits, EditsOneAfterTheOtherKeepGivingWhatAPassOverEveryRowGives) {
  RestartWithMain("[Playlist0]\nPlayerCount=8\n");
  Build(LIST);
  for (int round = 0; round < 3; ++round)
    for (const TEdit& edit : Edits()) {
      SCOPED_TRACE(std::string(edit.Name) + " in round " + std::to_string(round));
      edit.Apply(*this);
      fClock->RunUntilIdle();
      const std::string after = Outcome();
      PassOverEveryRow();
      ASSERT_EQ(after, Outcome());
      // Back to a list of the same length, with the players' items in it.
      while (fControl->GetCount() > static_cast<int>(LIST.size())) fControl->Delete(fControl->GetCount() - 1);
      while (fControl->GetCount() < static_cast<int>(LIST.size())) fControl->Add(NewSong("Y"));
      for (int i = 0; i < fControl->GetCount(); ++i)
        if (i % 3 == round) SetState(i, pisNormal);
      Refresh();
      const std::string settled = Outcome();
      PassOverEveryRow();
      ASSERT_EQ(settled, Outcome());
    }
}

// The clean-up keeps the history at its length while states change one by one.
TEST_F(PlaybackPasses, TheHistoryStaysAtItsLengthAsItemsArePlayedOneByOne) {
  struct TCase {
    int MaxHistory;
    int Played;
  };
  for (const TCase c : {TCase{0, 5}, TCase{2, 6}, TCase{3, 2}, TCase{1, 9}}) {
    SCOPED_TRACE(std::to_string(c.MaxHistory) + " kept, " + std::to_string(c.Played) + " played");
    NewControl();
    WithoutAutoLoad();
    TPlaybackControlOptions options = fControl->GetOptions();
    options.Include(plcoCleanUpHistory);
    fControl->SetOptions(options);
    fControl->SetMaxHistoryCount(c.MaxHistory);
    TUpdateScope update(*fControl);
    for (int i = 0; i < 10; ++i) fControl->Add(Song(std::string(1, static_cast<char>('A' + i))));
    update.End();
    Refresh();
    for (int i = 0; i < c.Played; ++i) {
      // The first waiting item, wherever the clean-up left it.
      int row = 0;
      while (fControl->GetMetadata(row)->GetState() != pisNormal) ++row;
      fControl->GetMetadata(row)->SetState(i % 2 ? pisSkipped : pisPlayed);
      Refresh();
    }
    int history = 0;
    for (int i = 0; i < fControl->GetCount(); ++i)
      if (fControl->GetMetadata(i)->GetState() != pisNormal) ++history;
    EXPECT_EQ(history, std::min(c.MaxHistory, c.Played));
    EXPECT_EQ(fControl->GetCount(), 10 - std::max(0, c.Played - c.MaxHistory));
    fControl.reset();
    fPlayers.clear();
  }
}

}  // namespace
}  // namespace skarvel::test
