// The playout's shared vocabulary: keys of the states and kinds, the playback
// state an item has in a player of each state, and option sets as the
// configuration stores them (one on/off key per option, defaults for the rest).
#include <gtest/gtest.h>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "PlayoutTestSupport.h"

namespace skarvel::test {
namespace {

TEST(PlayoutVocabularyTest, StatesAndKindsAreStoredByTheirNamesWithoutPrefix) {
  EXPECT_EQ(TEnum<TPlayerState>::ToKey(psLoaded), "Loaded");
  EXPECT_EQ(TEnum<TPlayerState>::ToKey(psFlashEOF), "FlashEOF");
  EXPECT_EQ(TEnum<TPlayerState>::ToKey(psOffAir), "OffAir");
  // The count is pinned, so adding or removing a player state fails here; the hand-written table
  // in the next test would not notice it.
  EXPECT_EQ(TEnum<TPlayerState>::Count(), 17);
  EXPECT_EQ(TEnum<TPlaybackState>::ToKey(pbsBuffered), "Buffered");
  EXPECT_EQ(TEnum<TPlayerType>::ToKey(ptErrorCheck), "ErrorCheck");
  EXPECT_EQ(TEnum<TPlayerControlOption>::ToKey(poIndependentPFLEndMon), "IndependentPFLEndMon");
  EXPECT_EQ(TEnum<TPlaybackControlOption>::ToKey(plcoAutoMix), "AutoMix");
  // The key doubles as the configuration key and stays one word, while the caption puts a space
  // between the parts of the same name.
  EXPECT_EQ(TEnum<TPlaybackControlOption>::ToCaption(plcoAutoMix), "Auto Mix");
  EXPECT_EQ(PlayerCommandToString(pcNone), "(none)");
  EXPECT_EQ(PlayerCommandToString(pcPausePauseStop), "PAUSE/PAUSE/STOP");
}

TEST(PlayoutVocabularyTest, AnItemsPlaybackStateFollowsThePlayerHoldingIt) {
  // A loading player still gives none; its item counts as buffered from psLoaded on, and again
  // once stopped. A PFL play gives none as well, so it is not mistaken for pbsPlaying.
  const std::pair<TPlayerState, TPlaybackState> cases[] = {
      {psEmpty, pbsNone},      {psLoading, pbsNone},  {psLoaded, pbsBuffered}, {psStopped, pbsBuffered},
      {psPlaying, pbsPlaying}, {psPaused, pbsPaused}, {psFading, pbsFading},   {psEOF, pbsEOF},
      {psError, pbsError},     {psPFL, pbsNone},      {psNext, pbsNone},       {psOffAir, pbsNone},
  };
  for (const auto& [state, expected] : cases)
    EXPECT_EQ(PlaybackStateOf(state), expected) << TEnum<TPlayerState>::ToKey(state);
}

class PlayoutOptionsTest : public PlayoutFixture {
 protected:
  void Configure() override {
    PlayoutFixture::Configure();
    WriteMain(
        "[Playlist0]\n[Playlist1]\nAllowAutomation=off\n[Playlist2]\nAutoMix=on\nRepeatMode=on\n"
        "CleanUpHistory=off\n");
  }
  // Folds the set read from the section into a bit mask, so that each expected value can be worked
  // out from the default mask.
  uint32_t PlaylistOptions(const std::string& iSection) {
    return TEnumSet<TPlaybackControlOptions>::ToIntegerSet(TEnumSet<TPlaybackControlOptions>::FromConfig(
        Instance().GetConfig(), "Skarvel", iSection, DEFAULT_PLAYBACK_CONTROL_OPTIONS));
  }
};

TEST_F(PlayoutOptionsTest, AMissingOptionKeyKeepsItsDefault) {
  EXPECT_EQ(TEnumSet<TPlaybackControlOptions>::ToIntegerSet(DEFAULT_PLAYBACK_CONTROL_OPTIONS), 0x190Fu);
  EXPECT_EQ(TEnumSet<TPlayerControlOptions>::ToIntegerSet(DEFAULT_PLAYER_CONTROL_OPTIONS), 0x258E9u);
  EXPECT_EQ(PlaylistOptions("Playlist0"), 0x190Fu);
  // AllowAutomation=off clears bit 0x1 alone: 0x190F becomes 0x190E.
  EXPECT_EQ(PlaylistOptions("Playlist1"), 0x190Eu);
  // CleanUpHistory=off takes 0x4 out of the defaults, leaving 0x190B; the two options switched on
  // add 0x10000 and 0x20000, which makes 0x3190B.
  EXPECT_EQ(PlaylistOptions("Playlist2"), 0x190Fu - 0x4u + 0x10000u + 0x20000u);
  EXPECT_EQ(PlaylistOptions("Playlist9"), 0x190Fu) << "no section at all";
}

}  // namespace
}  // namespace skarvel::test
