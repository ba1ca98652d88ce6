// Linked items in assist mode: the link flags, a chain that goes on in the
// same player, padded items riding on the next item, detached playback and
// the non-playable items assist mode passes over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlaybackTestSupport.h"
#include "PlayoutTestSupport.h"
#include "Playlist/PlayableItems.h"

namespace skarvel::test {
namespace {

// ---------------------------------------------------------------- flags and chains on state-only players

class PlaybackLinkSteps : public PlaybackLogicTest {
protected:
  // One item per word: a letter, "+" for linked, "~" for a 2 s padding,
  // "!" for an item already played.
  void Build(const std::vector<std::string>& iItems, bool iAutoLoad = false) {
    NewControl();
    if (!iAutoLoad) WithoutAutoLoad();
    TUpdateScope update(*fControl);
    for (const std::string& word : iItems) {
      auto song = Song(word.substr(0, 1));
      if (word.find('+') != std::string::npos) song->SetOptions({pioLinked});
      if (word.find('~') != std::string::npos) song->SetPadding(2);
      fControl->Add(song);
      if (word.find('!') != std::string::npos) fControl->GetMetadata(fControl->GetCount() - 1)->SetState(pisPlayed);
    }
    update.End();
    Refresh();
  }
  // The link flags of every item: C in chain, S slave, P padded slave.
  std::string LinkFlags() {
    std::string result;
    for (int i = 0; i < fControl->GetCount(); ++i) {
      const TPlaylistItemStatusFlags flags = fControl->GetMetadata(i)->GetStatusFlags();
      std::string one;
      if (flags.Contains(pisfInLinkChain)) one += "C";
      if (flags.Contains(pisfLinkSlave)) one += "S";
      if (flags.Contains(pisfLinkSlavePadded)) one += "P";
      result += (i ? " " : "") + (one.empty() ? std::string("-") : one);
    }
    return result;
  }
};

TEST_F(PlaybackLinkSteps, LinkFlagsFollowTheChains) {
  struct TCase {
    std::vector<std::string> Items;
    const char* Flags;
  };
  const std::vector<TCase> cases = {
      {{"A+", "B", "C"}, "- CS -"},
      {{"A+", "B+", "C"}, "- CS CS"},
      // A padded item at the head of a chain rides on the next item, which starts by itself.
      {{"P+~", "M"}, "SP C"},
      {{"A+", "P+~", "B"}, "- CSP CS"},
      // The history is passed: a played item between a linked item and its follower.
      {{"A+", "X!", "B"}, "- - CS"},
      // A padding without the link is just a padding.
      {{"P~", "M"}, "- -"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Flags);
    Build(c.Items);
    EXPECT_EQ(LinkFlags(), c.Flags);
    fControl.reset();
    fPlayers.clear();
  }
}

TEST_F(PlaybackLinkSteps, AChainGoesOnInTheSamePlayerWhenTheLinkedItemEnds) {
  Build({"A+", "B", "C"}, true);
  // Auto-load passes the slave: the second player waits with C.
  EXPECT_EQ(Loaded(), "A:Loaded C:Loaded");
  Player(0).Start();
  Refresh();
  Player(0).Finish();
  Refresh();
  EXPECT_EQ(States(), "Played Playing Normal");
  EXPECT_EQ(Loaded(), "B:Playing C:Loaded");
}

TEST_F(PlaybackLinkSteps, AChainGoesOnAtTheStartNextPointAndTheEndKeepsSounding) {
  Build({"A+", "B"});
  Player(0).DoOpen(fControl->GetItem(0), fControl->GetMetadata(0), false, nullptr);
  Player(0).Start();
  Refresh();
  Player(0).PassStartNext();
  Refresh();
  EXPECT_EQ(States(), "Played Playing");
  EXPECT_EQ(Loaded(), "B:Playing -:Empty");
}

TEST_F(PlaybackLinkSteps, AChainNeverTakesAnItemThatPlaysElsewhere) {
  Build({"A+", "B"});
  Player(0).DoOpen(fControl->GetItem(0), fControl->GetMetadata(0), false, nullptr);
  Player(0).Start();
  // the control has handled the start before the test touches the other player behind its back
  Refresh();
  // B was started by hand in the other player (it is a slave: loaded directly).
  Player(1).DoOpen(fControl->GetItem(1), fControl->GetMetadata(1), false, nullptr);
  Player(1).DoStart();
  Refresh();
  Player(0).Finish();
  Refresh();
  EXPECT_EQ(Player(1).GetState(), psPlaying);
  EXPECT_EQ(Player(1).GetItem(), fControl->GetItem(1));
  EXPECT_NE(Player(0).GetItem(), fControl->GetItem(1));
}

TEST_F(PlaybackLinkSteps, ALoadedPlayerGivesUpAnItemThatBecameASlave) {
  Build({"A", "B", "C"}, true);
  EXPECT_EQ(Loaded(), "A:Loaded B:Loaded");
  fControl->GetItem(0)->SetOptions({pioLinked});
  Refresh();
  // B now starts with A; the second player loads C instead.
  EXPECT_EQ(Loaded(), "A:Loaded C:Loaded");
  EXPECT_TRUE(Player(0).GetAutoFadeOut());
}

TEST_F(PlaybackLinkSteps, NonPlayableItemsArePassedWhenTheOptionSaysSo) {
  NewControl();
  WithoutAutoLoad();
  fControl->SetOptions(fControl->GetOptions() | TPlaybackControlOptions{plcoCleanUpNonPlayables});
  TUpdateScope update(*fControl);
  auto kept = CreateInstanceObject<TDummyPlaylistItem>(*fInstance);
  kept->SetOptions({pioDontMoveToHistory});
  fControl->Add(CreateInstanceObject<TDummyPlaylistItem>(*fInstance));
  fControl->Add(kept);
  fControl->Add(CreateInstanceObject<TDummyPlaylistItem>(*fInstance));
  fControl->Add(Song("A"));
  fControl->Add(CreateInstanceObject<TDummyPlaylistItem>(*fInstance));
  update.End();
  Refresh();
  EXPECT_EQ(States(), "Played Normal Played Normal Normal");
}

TEST_F(PlaybackLinkSteps, DetachedPlaybackRefusesWhatCannotSound) {
  NewControl();
  try {
    fControl->PlayItemDetached(CreateInstanceObject<TDummyPlaylistItem>(*fInstance), nullptr);
    FAIL() << "no failure";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Item is not playable.");
  }
  EXPECT_EQ(fControl->GetBackgroundSourceCount(), 0);
}

// ---------------------------------------------------------------- padded items heard

class PlaybackLinksHeard : public PlayoutFixture {
protected:
  TPlaybackControlPtr fControl;
  void TearDown() override {
    if (fControl) fControl->StopUpdateThread();
    fControl.reset();
    Settle();
    PlayoutFixture::TearDown();
  }
};

// The padding is how long after the next item's start the padded item sounds.
TEST_F(PlaybackLinksHeard, APaddedItemRidesOnTheNextItemAndLeavesTheBackgroundWhenDone) {
  AddPlayerNodes(0, 2);
  fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
  auto padded = SineItem(440, 1);
  padded->SetDuration(1);
  padded->SetOptions({pioLinked});
  padded->SetPadding(2);
  auto main = SineItem(660, 5);
  main->SetDuration(5);
  fControl->Add(padded);
  fControl->Add(main);
  Play(300);
  const int player = fControl->GetPlayerOfItem(main);
  ASSERT_GE(player, 0);
  EXPECT_LT(fControl->GetPlayerOfItem(padded), 0);  // a padded slave is never loaded
  fAir->Take();
  fControl->GetPlayer(player)->Start();
  const auto heard = [&](int iFrequency) {
    const std::vector<float> air = fAir->Take();
    if (air.size() < static_cast<size_t>(8 * kToneBlock)) return -1.0;
    return ToneAmplitude(air, 2, static_cast<int64_t>(air.size() / 2) - 4 * kToneBlock, kToneBlock, iFrequency);
  };
  Play(1000);
  EXPECT_EQ(fControl->GetMetadata(0)->GetState(), pisPlayed);
  EXPECT_EQ(fControl->GetBackgroundSourceCount(), 1);
  EXPECT_LT(heard(440), 0.1);  // what 660 Hz leaves in the 440 Hz bin stays below
  Play(1500);  // 2.5 s: both sound
  {
    const std::vector<float> air = fAir->Take();
    ASSERT_GE(air.size(), static_cast<size_t>(8 * kToneBlock));
    const int64_t at = static_cast<int64_t>(air.size() / 2) - 4 * kToneBlock;
    EXPECT_GT(ToneAmplitude(air, 2, at, kToneBlock, 440), 0.3);
    EXPECT_GT(ToneAmplitude(air, 2, at, kToneBlock, 660), 0.3);
  }
  Play(1500);  // 4 s: the padded item is over and gone from the background list
  EXPECT_EQ(fControl->GetBackgroundSourceCount(), 0);
  const std::vector<float> air = fAir->Take();
  ASSERT_GE(air.size(), static_cast<size_t>(8 * kToneBlock));
  const int64_t at = static_cast<int64_t>(air.size() / 2) - 4 * kToneBlock;
  EXPECT_LT(ToneAmplitude(air, 2, at, kToneBlock, 440), 0.1);
  EXPECT_GT(ToneAmplitude(air, 2, at, kToneBlock, 660), 0.3);
}

}  // namespace
}  // namespace skarvel::test
