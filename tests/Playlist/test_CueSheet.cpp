// Reading cue sheets and marker lists into track markers; the writing side
// is in the multi-playlist tests, and one round trip here.
#include <gtest/gtest.h>

#include "ItemServiceDoubles.h"
#include "Playlist/CueData.h"
#include "Playlist/CueSheet.h"

namespace skarvel::test {
namespace {

class CueSheetTest : public ItemsTestBase {
 protected:
  struct TMarker {
    double Position;
    std::string Artist, Title;
  };
  // Flattens the items to plain values for comparison. Each item has to be a track marker, because
  // the cast result is used straight away.
  static std::vector<TMarker> Markers(const std::vector<ICueDataItemPtr>& iItems) {
    std::vector<TMarker> result;
    for (const auto& item : iItems) {
      auto track = std::dynamic_pointer_cast<ITrackCueDataItem>(item);
      result.push_back({track->GetPosition(), track->GetArtist(), track->GetTitle()});
    }
    return result;
  }
  static ITrackCueDataItemPtr Track(const ICueDataItemPtr& iItem) {
    return std::dynamic_pointer_cast<ITrackCueDataItem>(iItem);
  }
};

TEST_F(CueSheetTest, TracksTakeTheirFieldsFromTheIndentedLines) {
  // Times are minutes, seconds and frames, with 75 frames to a second: 03:25:37 is 205 + 37/75 =
  // 205.4933. INDEX 02 does not move the marker. Minutes may exceed 99, so 125:00:00 is 7500 s.
  // The last TITLE has no indentation and therefore does not reach track 2, whose title stays
  // empty.
  const auto items = ParseCueSheet(fInstance, {"REM before any track", "FILE \"show.wav\" WAVE", "  TRACK 01 AUDIO",
                                               "    TITLE \"Say \"hi\"\"", "    PERFORMER \"Band\"",
                                               "    REM FILENAME \"/music/hi.mp3\"", "    REM ID \"42\"",
                                               "    REM SKARVEL_ITEMTYPE \"Jingle\"", "    INDEX 01 03:25:37",
                                               "    INDEX 02 09:00:00", "  TRACK 02 AUDIO",
                                               "    REM SKARVEL_ITEMTYPE \"NoSuchType\"", "    INDEX 01 125:00:00",
                                               "TITLE \"not indented\""});
  ASSERT_EQ(items.size(), 2u);
  auto first = Track(items[0]);
  EXPECT_EQ(first->GetTitle(), "Say \"hi\"") << "up to the last double quote";
  EXPECT_EQ(first->GetArtist(), "Band");
  EXPECT_EQ(first->GetFilename(), "/music/hi.mp3");
  EXPECT_EQ(first->GetDatabaseID(), "42");
  EXPECT_EQ(first->GetItemType(), pitJingle);
  EXPECT_NEAR(first->GetPosition(), 205.4933, 1e-3);
  auto second = Track(items[1]);
  EXPECT_EQ(second->GetItemType(), pitUnknown);
  EXPECT_DOUBLE_EQ(second->GetPosition(), 7500);
  EXPECT_EQ(second->GetTitle(), "");
}

// The first title comes before any audio track and is dropped. Track 3 opens no marker either, so
// its title and index go to track 2, which ends up as Late at 60 s.
TEST_F(CueSheetTest, OtherTrackTypesStartNoMarker) {
  const auto items = ParseCueSheet(fInstance, {"  TRACK 01 MODE1/2352", "    TITLE \"Data\"", "  TRACK 02 AUDIO",
                                               "    TITLE \"Song\"", "  TRACK 03 MODE1/2352", "    TITLE \"Late\"",
                                               "    INDEX 01 01:00:00"});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Track(items[0])->GetTitle(), "Late") << "lines after it change the earlier audio track";
  EXPECT_DOUBLE_EQ(Track(items[0])->GetPosition(), 60);
}

TEST_F(CueSheetTest, MalformedTimesNameTheLine) {
  for (const char* index : {"    INDEX 01 00:60:00", "    INDEX 01 00:10:75", "    INDEX 01 99999999999999:00:00"}) {
    try {
      ParseCueSheet(fInstance, {"  TRACK 01 AUDIO", index});
      // Does not leave the test, so the remaining times are still tried.
      ADD_FAILURE() << index;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid cue sheet time in line 2: ") + index);
    }
  }
}

// The name is split at a dash or at a bracketed artist, and a trailing ~1 or leading 12 is
// removed. 1:02:03.500 is 3600 + 123.5 = 3723.5 s. Two of the seven rows give no marker: 1:2:3
// does not have the form of a time and the last row has no time column. Both are skipped without
// an error.
TEST_F(CueSheetTest, MarkerListNamesGiveArtistAndTitle) {
  const auto items = Markers(ParseMarkerList(
      fInstance, {"Name\tStart\tDuration", "Artist -- Title~1\t1:02:03.500\t0:01.000", "(Artist) Title\t0:10.000",
                  "Singer - Song\t0:20.250", "12 (Band) Tune\t0:30.000", "Intro\t0:00.000", "Broken\t1:2:3", "alone"}));
  ASSERT_EQ(items.size(), 5u);
  EXPECT_DOUBLE_EQ(items[0].Position, 3723.5);
  EXPECT_EQ(items[0].Artist, "Artist");
  EXPECT_EQ(items[0].Title, "Title");
  EXPECT_EQ(items[1].Artist, "Artist");
  EXPECT_EQ(items[1].Title, "Title");
  EXPECT_EQ(items[2].Artist, "Singer");
  EXPECT_EQ(items[2].Title, "Song");
  EXPECT_DOUBLE_EQ(items[2].Position, 20.25);
  EXPECT_EQ(items[3].Artist, "Band");
  EXPECT_EQ(items[3].Title, "Tune");
  EXPECT_EQ(items[4].Artist, "");
  EXPECT_EQ(items[4].Title, "Intro");
}

TEST_F(CueSheetTest, MarkerListErrors) {
  try {
    ParseMarkerList(fInstance, {"Title\tStart", "x\t0:01.000"});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid file content");
  }
  try {
    ParseMarkerList(fInstance, {"Name\tStart", "ok\t0:01.000", "late\t75:30.000"});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid marker time in line 3: late\t75:30.000");
  }
  EXPECT_THROW(ParseMarkerList(fInstance, {"Name\tStart", "x\t24:00:00.000"}), Exception);
}

// Quotes inside a title survive because reading goes up to the last one in the line.
TEST_F(CueSheetTest, WrittenSheetsReadBack) {
  auto multi = CreateInstanceObject<TMultiPlaylist>(fInstance);
  auto a = File(100, "First \"one\"");
  a->SetArtist("A");
  a->SetItemType(pitMusic);
  multi->AddItem(a, 0, true, 0, 0, nullptr);
  auto b = File(100, "Second");
  multi->AddItem(b, 7500.5, true, 0, 0, nullptr);
  IStringsPtr lines = multi->CreateCueSheet("mix.wav", 0, {0}, TPlaylistItemTypes{pitMusic, pitUnknown});
  std::vector<std::string> text;
  for (int i = 0; i < lines->GetCount(); ++i) text.push_back(lines->GetItem(i));
  const auto markers = ParseCueSheet(fInstance, text);
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(Track(markers[0])->GetTitle(), "First \"one\"");
  EXPECT_EQ(Track(markers[0])->GetItemType(), pitMusic);
  // Half a second is 37.5 frames, which a sheet cannot express, so the position may come back up
  // to one frame off.
  EXPECT_NEAR(Track(markers[1])->GetPosition(), 7500.5, 1.0 / 75);
}

}  // namespace
}  // namespace skarvel::test
