// Hour playlists from the database brought up to a newer version while the
// playlist plays: what played stays, what follows is the new version's.
#include <gtest/gtest.h>

#include <map>

#include "Classes/lists/StringsInterface.h"
#include "PlaybackTestSupport.h"
#include "support/DatabaseDoubles.h"

namespace skarvel::test {
namespace {

// Checks how a playback control merges newer database versions of its hour blocks into the list it
// is playing. Each test fills the control with items marked by slot, stores a version and playlist
// per slot in a fake database, runs SyncDatabasePlaylists and compares the joined titles. The
// cases turn on an anchor, the first item of a block that is neither played nor skipped: the list
// is kept up to and including it, and what follows it in the new version replaces the rest of the
// block. Without an anchor, or when the new version lacks it, the block stays as it is.
const char* const kSyncSlotTen = "2026-12-13T10:00:00";
const char* const kSyncSlotEleven = "2026-12-13T11:00:00";

// Map keys and lookups both go through this conversion, so equal text gives an equal key. Text
// that can't be parsed is recorded as a test failure, but a value is still returned.
TDateTime SyncSlot(const char* iText) {
  TDateTime slot = 0;
  EXPECT_TRUE(TryISO8601ToDateTime(iText, slot));
  return slot;
}

// The database's side: one playlist and version per slot; counts its loads.
class TFakeDatabasePlaylists : public IDatabasePlaylistSource {
public:
  struct TSlot {
    std::string Version;
    IPlaylistPtr Playlist;
  };
  std::map<TDateTime, TSlot> Slots;
  int Loads = 0;
  // An unknown slot makes at() throw std::out_of_range, which serves as the database error. Asking
  // for the version does not count as a load.
  std::string GetPlaylistVersion(TDateTime iSlot) override { return Slots.at(iSlot).Version; }
  IPlaylistPtr GetPlaylist(TDateTime iSlot, std::string& oVersion) override {
    ++Loads;
    oVersion = Slots.at(iSlot).Version;
    return Slots.at(iSlot).Playlist;
  }
};

class PlaybackDatabaseSync : public PlaybackLogicTest {
protected:
  TFakeDatabasePlaylists fDatabase;

  // The playlists go before the instance they belong to.
  void TearDown() override {
    fDatabase.Slots.clear();
    PlaybackLogicTest::TearDown();
  }

  // Items whose titles are also their unique IDs.
  void AddSlotItems(IPlaylist& iList, const char* iSlot, std::initializer_list<std::string> iTitles) {
    for (const std::string& title : iTitles) {
      auto item = Song(title);
      // A null slot leaves the attribute unset, which makes an item without an hour of its own.
      if (iSlot) item->GetAttributes()->SetValue("$PLAYLISTSLOT", iSlot);
      const int index = iList.Add(item);
      // The control and the database version hold different Song objects; equal titles give them
      // equal IDs, so "b" has a counterpart in the other list and "b2" is new.
      iList.GetMetadata(index)->SetUniqueID(title);
    }
  }
  IPlaylistPtr Version(const char* iSlot, const std::vector<std::string>& iTitles) {
    IPlaylistPtr list = fInstance->GetFactory().CreatePlaylist();
    // One title per call, since a vector doesn't convert to the initializer_list that AddSlotItems
    // takes.
    for (const std::string& title : iTitles) AddSlotItems(*list, iSlot, {title});
    return list;
  }
  std::string Titles() {
    std::string result;
    for (int i = 0; i < fControl->GetCount(); ++i) result += std::string(i ? " " : "") + fControl->GetItem(i)->GetTitle();
    return result;
  }
};

struct TSyncCase {
  const char* Name;
  std::string States;  // per item of the ten o'clock block a b c: "." normal, "P" played, "S" skipped
  std::vector<std::string> NewVersion;
  const char* Version;
  // The version recorded in the control before the sync; an empty string records none.
  const char* Known;
  std::string Titles;
  // Expected playlist loads over both slots. The eleven o'clock block stays at version "1" and
  // adds none.
  int Loads;
};

// Lets GoogleTest print a failing case by its name.
std::ostream& operator<<(std::ostream& os, const TSyncCase& c) { return os << c.Name; }

class PlaybackDatabaseSyncCases : public PlaybackDatabaseSync, public ::testing::WithParamInterface<TSyncCase> {};

TEST_P(PlaybackDatabaseSyncCases, KeepsWhatPlayedAndTakesTheRestOfTheNewVersion) {
  const TSyncCase& c = GetParam();
  NewControl();
  AddSlotItems(*fControl, kSyncSlotTen, {"a", "b", "c"});
  AddSlotItems(*fControl, kSyncSlotEleven, {"x"});
  // The ten o'clock block starts the list, so a position in States is also the item's row.
  for (size_t i = 0; i < c.States.size(); ++i)
    if (c.States[i] != '.')
      fControl->GetMetadata(static_cast<int>(i))->SetState(c.States[i] == 'P' ? pisPlayed : pisSkipped);
  if (*c.Known) fControl->SetLastKnownDatabasePlaylistVersion(SyncSlot(kSyncSlotTen), c.Known);
  fDatabase.Slots[SyncSlot(kSyncSlotTen)] = {c.Version, Version(kSyncSlotTen, c.NewVersion)};
  fDatabase.Slots[SyncSlot(kSyncSlotEleven)] = {"1", Version(kSyncSlotEleven, {"x"})};
  fControl->SyncDatabasePlaylists(fDatabase);
  EXPECT_EQ(Titles(), c.Titles);
  EXPECT_EQ(fDatabase.Loads, c.Loads);
  const auto known = fControl->GetLastKnownDatabasePlaylistVersions();
  EXPECT_EQ(known.at(SyncSlot(kSyncSlotTen)), c.Version);
  // Recorded by the sync itself: nothing set this version before, and its playlist was not loaded.
  EXPECT_EQ(known.at(SyncSlot(kSyncSlotEleven)), "1");
}

// In AfterThePlayedItem a is played, so b is the anchor: a and b stay, and e from the new version
// takes the place of c. AnchorMissingInTheNewVersion has the same anchor, but the version holds
// only a and q, so the block stays a b c although it was loaded. The names become test names and
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Blocks, PlaybackDatabaseSyncCases,
    ::testing::Values(
        TSyncCase{"NothingPlayedKeepsTheFirstItem", "...", {"a", "b2", "c", "d"}, "2", "", "a b2 c d x", 1},
        TSyncCase{"AfterThePlayedItem", "P..", {"a", "b", "e"}, "2", "", "a b e x", 1},
        TSyncCase{"AfterASkippedItem", "S..", {"b", "f"}, "3", "", "a b f x", 1},
        TSyncCase{"AnchorMissingInTheNewVersion", "P..", {"a", "q"}, "2", "", "a b c x", 1},
        TSyncCase{"WholeBlockPlayed", "PPP", {"a", "z"}, "2", "", "a b c x", 1},
        // The anchor is the last item of its block: nothing after it to bring
        // in line, the new version's items after it follow it.
        TSyncCase{"AnchorEndsItsBlock", "PP.", {"a", "b", "c", "f", "g"}, "2", "", "a b c f g x", 1},
        TSyncCase{"AnchorEndsItsBlockAndTheVersionEndsThere", "PP.", {"a", "b", "c"}, "2", "", "a b c x", 1},
        TSyncCase{"VersionOneIsNotReloaded", "...", {"a", "z"}, "1", "", "a b c x", 0},
        TSyncCase{"KnownVersionIsNotReloaded", "...", {"a", "z"}, "5", "5", "a b c x", 0}),
    [](const ::testing::TestParamInfo<TSyncCase>& i) { return std::string(i.param.Name); });

// The anchor a is also the last item of its block, so b is inserted and moves x from row 1 to row
// 2. The eleven o'clock block must still be found there, keep its anchor x and swap y for y2.
TEST_F(PlaybackDatabaseSync, ABlockThatEndsAtItsAnchorDoesNotStopTheLaterSlots) {
  NewControl();
  AddSlotItems(*fControl, kSyncSlotTen, {"a"});
  AddSlotItems(*fControl, kSyncSlotEleven, {"x", "y"});
  fDatabase.Slots[SyncSlot(kSyncSlotTen)] = {"2", Version(kSyncSlotTen, {"a", "b"})};
  fDatabase.Slots[SyncSlot(kSyncSlotEleven)] = {"2", Version(kSyncSlotEleven, {"x", "y2"})};
  fControl->SyncDatabasePlaylists(fDatabase);
  EXPECT_EQ(Titles(), "a b x y2");
}

TEST_F(PlaybackDatabaseSync, ItemsWithoutASlotBelongToTheBlockBeforeThem) {
  NewControl();
  AddSlotItems(*fControl, kSyncSlotTen, {"a", "b"});
  // The jingle lies between the two hours and counts as part of ten o'clock, so it is replaced
  // together with b after the anchor a.
  AddSlotItems(*fControl, nullptr, {"jingle"});
  AddSlotItems(*fControl, kSyncSlotEleven, {"x"});
  fDatabase.Slots[SyncSlot(kSyncSlotTen)] = {"2", Version(kSyncSlotTen, {"a", "c"})};
  fDatabase.Slots[SyncSlot(kSyncSlotEleven)] = {"1", Version(kSyncSlotEleven, {"x"})};
  fControl->SyncDatabasePlaylists(fDatabase);
  EXPECT_EQ(Titles(), "a c x");
}

TEST_F(PlaybackDatabaseSync, ForgetsTheVersionsOfSlotsNoLongerInTheList) {
  NewControl();
  AddSlotItems(*fControl, nullptr, {"a"});
  fControl->SetLastKnownDatabasePlaylistVersion(SyncSlot(kSyncSlotTen), "4");
  // The fake has no slots and would throw if asked, so this also shows that a remembered slot
  // without items in the list is not looked up.
  fControl->SyncDatabasePlaylists(fDatabase);
  EXPECT_TRUE(fControl->GetLastKnownDatabasePlaylistVersions().empty());
  EXPECT_EQ(Titles(), "a");
}

TEST_F(PlaybackDatabaseSync, ADatabaseErrorLeavesTheListAsItWas) {
  NewControl();
  AddSlotItems(*fControl, kSyncSlotTen, {"a", "b"});
  // No slot in the fake: the database's answer is an error.
  EXPECT_THROW(fControl->SyncDatabasePlaylists(fDatabase), std::out_of_range);
  // The exception reaches the caller, and the block is neither emptied nor cut short on the way.
  EXPECT_EQ(Titles(), "a b");
}

TEST_F(PlaybackDatabaseSync, AConfiguredConnectionIsAskedOncePerHour) {
  NewControl();
  AddSlotItems(*fControl, kSyncSlotTen, {"a", "b"});
  AddSlotItems(*fControl, kSyncSlotEleven, {"x"});
  // With a played, b is the anchor and ends its block, so the new version only adds c.
  fControl->GetMetadata(0)->SetState(pisPlayed);
  fDatabase.Slots[SyncSlot(kSyncSlotTen)] = {"2", Version(kSyncSlotTen, {"a", "b", "c"})};
  fDatabase.Slots[SyncSlot(kSyncSlotEleven)] = {"1", Version(kSyncSlotEleven, {"x"})};
  // The same hours behind a configured database connection, which is what the
  // database sync action hands the playlist.
  auto database = CreateInstanceObject<TConnectedDatabase>(*fInstance);
  // The playlist and its version come from one call here, so even the unchanged eleven o'clock
  // hour costs a fetch.
  database->VersionedPlaylist = [this](TDateTime iSlot, int, std::string& oVersion) {
    return fDatabase.GetPlaylist(iSlot, oVersion);
  };
  auto target = std::dynamic_pointer_cast<IDatabasePlaylistTarget>(IPlaybackControlPtr(fControl));
  ASSERT_TRUE(target);
  target->SyncDatabasePlaylists(database);
  EXPECT_EQ(Titles(), "a b c x");
  EXPECT_EQ(database->Fetches, 2);  // one per hour: the version check's playlist serves the update
  // A null connection raises an error instead of passing as nothing to do, and the list keeps the
  // earlier result.
  EXPECT_THROW(target->SyncDatabasePlaylists(nullptr), Exception);
  EXPECT_EQ(Titles(), "a b c x");
}

}  // namespace
}  // namespace skarvel::test
