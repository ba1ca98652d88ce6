// The multi-playlist: laying items and playlists out on one time line, its
// durations, regions and stored metadata, and the cue sheets written from it.
#include <gtest/gtest.h>

#include "ItemServiceDoubles.h"
#include "Playlist/CueData.h"
#include "Playlist/ErrorPlaylistItem.h"

namespace skarvel::test {
namespace {

// Lays items and playlists out on one multi-playlist, then checks where they land, how long the
// whole becomes, what survives saving and which cue sheet comes out. Tests on this fixture start
// with an empty fMulti, fill it through AddItem, AddPlaylist or AddMultiPlaylist, and read it back
// by entry index. Offsets and Lines turn the result into plain vectors, so one comparison covers
// count, order and values. Offsets are seconds and mark where the start of an item's file lies, so
// a cued-in item can have a negative one.
class MultiPlaylistTest : public ItemsTestBase {
 protected:
  std::shared_ptr<TMultiPlaylist> fMulti = CreateInstanceObject<TMultiPlaylist>(fInstance);
  IPlaylistPtr List(std::initializer_list<IPlaylistItemPtr> iItems) {
    IPlaylistPtr list = fFactory.CreatePlaylist();
    for (const auto& item : iItems) list->Add(item);
    return list;
  }
  // Reads in entry order, which is the order of adding and not of time: a padded item can stand
  // before one that starts earlier, as in {10, 63, 128, 123}.
  std::vector<double> Offsets() {
    std::vector<double> result;
    for (int i = 0; i < fMulti->GetCount(); ++i) result.push_back(fMulti->GetMultiMetadata(i)->GetOffset());
    return result;
  }
  std::vector<std::string> Lines(const IStringsPtr& iLines) {
    std::vector<std::string> result;
    for (int i = 0; i < iLines->GetCount(); ++i) result.push_back(iLines->GetItem(i));
    return result;
  }
};

// ---------------------------------------------------------------- laying out

TEST_F(MultiPlaylistTest, PlaylistItemsFollowEachOtherWithTheExtraOffset) {
  // The 2 is a gap between neighbours: 0 + 60 + 2 = 62, then 62 + 60 + 2 = 124. No gap follows the
  // last item, so both durations end at 184.
  fMulti->AddPlaylist(List({File(60), File(60), File(60)}), 0, true, 0, 0, 2, nullptr);
  EXPECT_EQ(Offsets(), (std::vector<double>{0, 62, 124}));
  EXPECT_DOUBLE_EQ(fMulti->GetEffectiveDuration(), 124 + 60);
  EXPECT_DOUBLE_EQ(fMulti->GetDuration(), 124 + 60);
}

TEST_F(MultiPlaylistTest, CueInPrerollAndPaddingShapeThePlacement) {
  auto first = File(60), second = File(60), padded = File(20), third = File(60);
  first->SetCuePosition(ptPreroll, 1);
  // Cue positions count from the start of the file, not from each other. Second is heard from
  // position 7, and its offset of 63 puts that point at 63 + 7 = 70, where first has left the
  // running position.
  second->SetCuePosition(ptCueIn, 5);
  second->SetCuePosition(ptPreroll, 7);  // 2 s of preroll before its cue-in
  padded->SetPadding(5);
  fMulti->AddPlaylist(List({first, second, padded, third}), 10, true, 0, 0, 0, nullptr);
  // first: at its cue-in; the position moves by 59 s of playback plus 1 s of preroll.
  // second: starts 70 - 5 (cue-in) - 2 (preroll); it plays 53 s from position 7.
  // padded: 5 s after the running position, which it does not move.
  EXPECT_EQ(Offsets(), (std::vector<double>{10, 63, 123 + 5, 123}));
}

TEST_F(MultiPlaylistTest, UnsuitableItemsAreSkippedSilently) {
  auto blacklisted = File(30), kept = File(40);
  auto error = TErrorPlaylistItem::CreateWithMessage(fInstance, "gone");
  auto dummy = CreateInstanceObject<TDummyPlaylistItem>(fInstance);
  // Only kept passes. Its offset of 0 shows that a skipped item takes no time either; the
  // blacklisted file alone would have pushed it to 30.
  fMulti->AddPlaylist(List({error, blacklisted, dummy, kept}), 0, true, 0, 0, 0, List({blacklisted}));
  ASSERT_EQ(fMulti->GetCount(), 1);
  EXPECT_EQ(fMulti->GetItem(0), kept);
  EXPECT_EQ(Offsets(), (std::vector<double>{0}));
}

TEST_F(MultiPlaylistTest, SameItemTwiceSharesOneObject) {
  auto item = File(10);
  fMulti->AddItem(item, 0, true, 0, 0, nullptr);
  // Region and level belong to the entry and not to the item, so the second placing can differ
  // while both entries return the same pointer.
  fMulti->AddItem(item, 20, true, 3, 1, nullptr);
  fMulti->AddItem(item, 40, true, 0, 0, List({item}));  // blacklisted
  ASSERT_EQ(fMulti->GetCount(), 2);
  EXPECT_EQ(fMulti->GetItem(0), fMulti->GetItem(1));
  EXPECT_EQ(fMulti->GetMultiMetadata(1)->GetRegion(), 3);
  EXPECT_EQ(fMulti->GetMultiMetadata(1)->GetLevel(), 1);
  EXPECT_EQ(fMulti->GetRegions(), (TSetOfByte{0, 3}));
  // The latest end counts: 20 + 10 = 30. The blacklisted third placing would have made it 50.
  EXPECT_DOUBLE_EQ(fMulti->GetEffectiveDuration(), 30);
  EXPECT_THROW(fMulti->GetMultiMetadata(2), EArgumentOutOfRange);
}

TEST_F(MultiPlaylistTest, NestedMultiPlaylistsTakeTheGivenRegionAndLevel) {
  auto inner = CreateInstanceObject<TMultiPlaylist>(fInstance);
  inner->AddItem(File(10), 5, true, 7, 3, nullptr);
  inner->AddItem(File(10), 15, true, 8, 3, nullptr);
  // The inner offsets 5 and 15 are shifted by 100, while the inner regions 7 and 8 and level 3
  // give way to the 2 and 1 passed here.
  fMulti->AddMultiPlaylist(inner, 100, true, 2, 1, nullptr);
  EXPECT_EQ(Offsets(), (std::vector<double>{105, 115}));
  EXPECT_EQ(fMulti->GetRegions(), (TSetOfByte{2}));
  EXPECT_EQ(fMulti->GetMultiMetadata(0)->GetLevel(), 1);

  auto withDummy = CreateInstanceObject<TMultiPlaylist>(fInstance);
  withDummy->AddItem(File(10), 0, true, 0, 0, nullptr);
  withDummy->AddItem(CreateInstanceObject<TDummyPlaylistItem>(fInstance), 0, true, 0, 0, nullptr);
  withDummy->AddItem(File(10), 0, true, 0, 0, nullptr);
  auto target = CreateInstanceObject<TMultiPlaylist>(fInstance);
  try {
    // Unlike AddPlaylist, which skips a dummy, this call throws when it reaches one. Nothing is
    // rolled back: the first file stays placed, and the one behind the dummy is not reached.
    target->AddMultiPlaylist(withDummy, 0, true, 0, 0, nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Item 'Dummy (Dummy)' is not cueable.");
  }
  EXPECT_EQ(target->GetCount(), 1) << "items placed before stay";
}

TEST_F(MultiPlaylistTest, MetadataIsStoredWithTheItems) {
  fMulti->AddItem(File(10, "a"), 12.5, true, 4, 2, nullptr);
  auto loaded = CreateInstanceObject<TMultiPlaylist>(fInstance);
  loaded->LoadFromXML(fMulti->SaveAsXML(CreateXMLDoc(), 0));
  ASSERT_EQ(loaded->GetCount(), 1);
  EXPECT_EQ(loaded->GetMultiMetadata(0)->GetOffset(), 12.5);
  EXPECT_EQ(loaded->GetMultiMetadata(0)->GetRegion(), 4);
  EXPECT_EQ(loaded->GetMultiMetadata(0)->GetLevel(), 2);
  auto filtered = CreateInstanceObject<TMultiPlaylist>(fInstance);
  // With 0x80 as the filter the offset is lost and reads 0 after loading, while the region is
  // kept. The filter of 0 above keeps all three values.
  filtered->LoadFromXML(fMulti->SaveAsXML(CreateXMLDoc(), 0x80));
  EXPECT_EQ(filtered->GetMultiMetadata(0)->GetOffset(), 0);
  EXPECT_EQ(filtered->GetMultiMetadata(0)->GetRegion(), 4);
}

// ---------------------------------------------------------------- cue sheets

struct TTimeCase {
  double Seconds;
  const char* Text;
};

class CueSheetTimeTest : public ::testing::TestWithParam<TTimeCase> {};

// The fields are minutes, seconds and frames, at 75 frames a second. Part frames are cut off, not
// rounded: 0.4933 * 75 is just under 37 and gives 36. There is no hours field, so 7500.5 s runs to
// 125 minutes.
TEST_P(CueSheetTimeTest, MinutesSecondsAndFrames) { EXPECT_EQ(FormatCueSheetTime(GetParam().Seconds), GetParam().Text); }

INSTANTIATE_TEST_SUITE_P(Times, CueSheetTimeTest,
                         ::testing::Values(TTimeCase{0, "00:00:00"}, TTimeCase{190, "03:10:00"},
                                           TTimeCase{205.4933, "03:25:36"}, TTimeCase{7500.5, "125:00:37"},
                                           TTimeCase{59.999, "00:59:74"}));

TEST_F(MultiPlaylistTest, CueSheetListsItemsAndTheirTrackMarkers) {
  auto show = File(600, "Show");
  show->SetArtist("Host");
  show->SetItemType(pitShow);
  show->SetCuePosition(ptCueIn, 10);
  auto marker = CreateInstanceObject<TTrackCueDataItem>(fInstance, 200.0);
  marker->SetTitle("Say \"hi\"");
  marker->SetArtist("Band");
  marker->SetItemType(pitMusic);
  show->GetCueData()->Add(marker);
  auto outside = CreateInstanceObject<TTrackCueDataItem>(fInstance, 5.0);  // before the cue-in
  show->GetCueData()->Add(outside);
  auto jingle = File(5, "Jingle");
  // Starting at -10 with the cue-in at 10 puts the first track at 0. The marker at 200 then falls
  // at -10 + 200 = 190 s, written 03:10:00.
  fMulti->AddItem(show, -10, true, 0, 0, nullptr);
  fMulti->AddItem(jingle, 700, true, 1, 0, nullptr);
  const auto lines =
      Lines(fMulti->CreateCueSheet("/out/mix.wav", 0, {0, 1}, TPlaylistItemTypes{pitShow, pitMusic, pitUnknown}));
  EXPECT_EQ(lines, (std::vector<std::string>{"FILE \"mix.wav\" WAVE", "  TRACK 01 AUDIO", "    TITLE \"Show\"",
                                             "    PERFORMER \"Host\"", "    REM SKARVEL_ITEMTYPE \"Show\"",
                                             "    INDEX 01 00:00:00", "  TRACK 02 AUDIO",
                                             "    TITLE \"Say \"hi\"\"", "    PERFORMER \"Band\"",
                                             "    REM SKARVEL_ITEMTYPE \"Music\"", "    INDEX 01 03:10:00",
                                             "  TRACK 03 AUDIO", "    TITLE \"Jingle\"", "    PERFORMER \"\"",
                                             "    INDEX 01 11:40:00"}));
  // Regions and item types select.
  const auto region0 = Lines(fMulti->CreateCueSheet("x.mp3", 0, {0}, TPlaylistItemTypes{pitShow}));
  EXPECT_EQ(region0.front(), "FILE \"x.mp3\" MP3");
  // One FILE line and the five lines of the show's track. The music marker drops out by its type,
  // the jingle by its region.
  EXPECT_EQ(region0.size(), 1u + 5u);
}

TEST_F(MultiPlaylistTest, MarkerAtTheCueInReplacesTheItemsEntry) {
  auto show = File(300, "Show");
  show->SetCuePosition(ptCueIn, 10);
  auto marker = CreateInstanceObject<TTrackCueDataItem>(fInstance, 10.0);
  marker->SetTitle("First");
  show->GetCueData()->Add(marker);
  fMulti->AddItem(show, 0, true, 0, 0, nullptr);
  // Item and marker would open a track at the same moment, so one track is written, with the
  // marker's title. The 5 is subtracted from the times: 0 + 10 - 5 = 5 s. An unknown type gets no
  // REM line, which leaves FILE, TRACK, TITLE, PERFORMER and INDEX.
  const auto lines = Lines(fMulti->CreateCueSheet("a.flac", 5, {0}, TPlaylistItemTypes{pitUnknown}));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "    TITLE \"First\"");
  EXPECT_EQ(lines[4], "    INDEX 01 00:05:00");
}

}  // namespace
}  // namespace skarvel::test
