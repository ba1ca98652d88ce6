// The cue sheets recorders write: header, entries, index times on the
// injectable clock, pauses, and failures that never stop the recording.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Instance/services/RecordingCueSheet.h"
#include "Playlist/CueData.h"
#include "Playlist/CueSheet.h"
#include "Playlist/PlayableItems.h"

using namespace skarvel;

namespace {

class RecordingCueSheetTest : public ::testing::Test {
protected:
  // Members are built from the top down, so the virtual clock is in place through the scope before
  // the instance is created, and it is taken away after the instance is gone.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(46368.5);
  TClockScope fScope{fClock};
  test::TTestInstance fInstance;
  std::filesystem::path fFolder = std::filesystem::path(fInstance.GetRootFolder()) / "rec";

  void SetUp() override { std::filesystem::create_directories(fFolder); }

  std::string Audio(const std::string& iName) { return (fFolder / iName).string(); }
  static std::string ReadAll(const std::string& iFilename) {
    // Binary mode keeps the carriage returns, which the line-end checks need; text mode would drop
    // them on Windows.
    std::ifstream in(iFilename, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::shared_ptr<TDummyPlaylistItem> Item(const std::string& iTitle, const std::string& iArtist,
                                           TPlaylistItemType iType) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(fInstance);
    item->SetTitle(iTitle);
    item->SetArtist(iArtist);
    item->SetItemType(iType);
    return item;
  }
  std::vector<test::TLogEntry> Errors() {
    std::vector<test::TLogEntry> errors;
    for (const auto& entry : fInstance.Log().Entries())
      if (entry.Category == lcError) errors.push_back(entry);
    return errors;
  }
};

// A second has 75 frames and a part frame is cut off: 59999 ms is 59 s and 999 ms, and 999 * 75 /
// 1000 = 74.925 gives frame 74. Minutes do not roll over into hours, so 7200000 ms reads
// 120:00:00, and a negative time reads as zero.
TEST(RecordingCueSheetFormat, IndexTimesCountWholeMinutesAndTruncatedFrames) {
  const struct {
    int64_t Ms;
    const char* Index;
  } cases[] = {
      {0, "00:00:00"},         {59999, "00:59:74"},        {60000, "01:00:00"},    {180000, "03:00:00"},
      {840, "00:00:63"},       {3723456, "62:03:34"},      {7200000, "120:00:00"}, {4500000, "75:00:00"},
      {-5, "00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCueSheetIndex(c.Ms), c.Index) << c.Ms;
}

// The type is the extension in capitals, while the name keeps its own case, as take.Flac shows. A
// dot in a folder name is not taken for an extension: /a/b.c/noext gets an empty type, and the
// space before it stays.
TEST(RecordingCueSheetFormat, HeaderNamesTheFileWithoutFolderAndItsType) {
  const struct {
    const char* Audio;
    const char* Header;
  } cases[] = {
      {"/a/b/name.wav", "FILE \"name.wav\" WAVE"},
      {"/a/show.mp3", "FILE \"show.mp3\" MP3"},
      {"x.ogg", "FILE \"x.ogg\" OGG"},
      {"/a/b.c/noext", "FILE \"noext\" "},
      {"/a/take.Flac", "FILE \"take.Flac\" FLAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(TRecordingCueSheet::HeaderLine(c.Audio), c.Header) << c.Audio;
}

// The title's last character is a backslash: left single, it would swallow the closing quote in
// the sheet, so backslashes have to be doubled as well as quotes escaped.
TEST(RecordingCueSheetFormat, QuotesAndBackslashesAreEscapedAndReadBack) {
  const std::string title = R"(Say "Hi" \ Bye \)";
  EXPECT_EQ(EscapeCueSheetText(title), R"(Say \"Hi\" \\ Bye \\)");
  EXPECT_EQ(UnescapeCueSheetText(EscapeCueSheetText(title)), title);
  // A backslash before anything else is the text's own.
  EXPECT_EQ(UnescapeCueSheetText(R"(C:\Music\x)"), R"(C:\Music\x)");
}

TEST_F(RecordingCueSheetTest, EntriesCarryTrackTitlePerformerTypeAndIndexInCRLFLines) {
  TRecordingCueSheet sheet(fInstance);
  ASSERT_TRUE(sheet.Open(Audio("show.mp3")));
  EXPECT_EQ(sheet.GetFilename(), Audio("show.mp3") + ".cue");
  EXPECT_EQ(ReadAll(sheet.GetFilename()), "FILE \"show.mp3\" MP3\r\n");

  // 59999 ms still falls in the last frame of the first minute, and the 1 ms added later brings
  // the second entry to exactly 01:00:00.
  fClock->Advance(59999);
  sheet.AddItem(*Item("First", "Band", pitMusic));
  fClock->Advance(1);
  // An unknown type gives no REM line, but an empty artist still gives a PERFORMER line with empty
  // quotes.
  sheet.AddItem(*Item("Say \"Hi\"", "", pitUnknown));
  EXPECT_EQ(sheet.GetTrackCounter(), 2);
  EXPECT_EQ(ReadAll(sheet.GetFilename()),
            "FILE \"show.mp3\" MP3\r\n"
            "  TRACK 01 AUDIO\r\n"
            "    TITLE \"First\"\r\n"
            "    PERFORMER \"Band\"\r\n"
            "    REM SKARVEL_ITEMTYPE \"Music\"\r\n"
            "    INDEX 01 00:59:74\r\n"
            "  TRACK 02 AUDIO\r\n"
            "    TITLE \"Say \\\"Hi\\\"\"\r\n"
            "    PERFORMER \"\"\r\n"
            "    INDEX 01 01:00:00\r\n");

  // The playlist model's reader takes the sheet back as written.
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(sheet.GetFilename()));
  // getline splits at the line feed and leaves the carriage return, which is cut here; a line
  // without one is kept whole, since find then returns npos.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find('\r')));
  const auto markers = ParseCueSheet(fInstance, lines);
  ASSERT_EQ(markers.size(), 2u);
  auto second = std::dynamic_pointer_cast<ITrackCueDataItem>(markers[1]);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetTitle(), "Say \"Hi\"");
  EXPECT_DOUBLE_EQ(second->GetPosition(), 60.0);
  EXPECT_EQ(std::dynamic_pointer_cast<ITrackCueDataItem>(markers[0])->GetItemType(), pitMusic);
}

// A skipped item writes nothing and leaves the counter alone, so the first song is still track 01.
// Two digits are a minimum width, so the hundredth song reads TRACK 100.
TEST_F(RecordingCueSheetTest, TypesOutsideTheSetUseNoTrackNumberAndTheHundredthHasThreeDigits) {
  TRecordingCueSheet::TOptions options;
  options.ItemTypes = {pitMusic};
  TRecordingCueSheet sheet(fInstance, options);
  ASSERT_TRUE(sheet.Open(Audio("a.wav")));
  sheet.AddItem(*Item("Jingle", "", pitJingle));
  EXPECT_EQ(sheet.GetTrackCounter(), 0);
  for (int i = 0; i < 100; ++i) sheet.AddItem(*Item("Song", "", pitMusic));
  const std::string text = ReadAll(sheet.GetFilename());
  EXPECT_EQ(text.find("Jingle"), std::string::npos);
  EXPECT_NE(text.find("  TRACK 01 AUDIO\r\n"), std::string::npos);
  EXPECT_NE(text.find("  TRACK 100 AUDIO\r\n"), std::string::npos);
}

TEST_F(RecordingCueSheetTest, ConnectionSheetsLeaveTheItemTypeOut) {
  TRecordingCueSheet::TOptions options;
  options.WriteItemType = false;
  TRecordingCueSheet sheet(fInstance, options);
  ASSERT_TRUE(sheet.Open(Audio("a.mp3")));
  sheet.AddItem(*Item("Song", "", pitMusic));
  EXPECT_EQ(ReadAll(sheet.GetFilename()).find("REM"), std::string::npos);
}

// The elapsed time is 10000 + 5000 = 15000 ms; the 600000 ms between Pause and Resume would
// otherwise put the index at 10:15:00.
TEST_F(RecordingCueSheetTest, PausedTimeIsLeftOutOfTheIndex) {
  TRecordingCueSheet sheet(fInstance);
  ASSERT_TRUE(sheet.Open(Audio("a.mp3")));
  fClock->Advance(10000);
  sheet.Pause();
  fClock->Advance(600000);  // paused for ten minutes
  sheet.Resume();
  fClock->Advance(5000);
  EXPECT_EQ(sheet.ElapsedMs(), 15000);
  sheet.AddItem(*Item("After", "", pitMusic));
  EXPECT_NE(ReadAll(sheet.GetFilename()).find("INDEX 01 00:15:00"), std::string::npos);
  // A new recording starts from nothing.
  ASSERT_TRUE(sheet.Open(Audio("b.mp3")));
  EXPECT_EQ(sheet.ElapsedMs(), 0);
  EXPECT_EQ(sheet.GetTrackCounter(), 0);
}

TEST_F(RecordingCueSheetTest, AHeaderThatCannotBeWrittenSwitchesTheSheetOffWithOneError) {
  // A folder that is not there fails like a read-only one, also for root.
  const std::string audio = Audio("missing/a.mp3");
  TRecordingCueSheet sheet(fInstance);
  EXPECT_FALSE(sheet.Open(audio));
  EXPECT_FALSE(sheet.IsOpen());
  // With the folder now present a write could succeed, so the missing file below shows that
  // AddItem does not try again after a failed Open.
  std::filesystem::create_directories(fFolder / "missing");
  sheet.AddItem(*Item("Song", "", pitMusic));
  sheet.AddItem(*Item("Song", "", pitMusic));
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].Message.starts_with("Error writing cue sheet " + audio + ".cue: ")) << errors[0].Message;
  EXPECT_FALSE(std::filesystem::exists(audio + ".cue"));
}

TEST_F(RecordingCueSheetTest, AFailedEntryIsLoggedKeepsItsNumberAndGoesOutWithTheNextWrite) {
  TRecordingCueSheet sheet(fInstance);
  ASSERT_TRUE(sheet.Open(Audio("a.mp3")));
  // The folder goes away under the recording: the next write fails.
  const std::string cue = sheet.GetFilename();
  // The expected failure depends on the file being opened anew for the write: on POSIX systems a
  // stream kept open would still accept data after its folder is removed.
  std::filesystem::remove_all(fFolder);
  sheet.AddItem(*Item("Lost", "", pitMusic));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_TRUE(sheet.IsOpen());
  std::filesystem::create_directories(fFolder);
  // The folder is back, so this write carries both entries: the lost one as track 01, held back
  // since its failure, then the new one as 02. The error count stays at one.
  sheet.AddItem(*Item("Next", "", pitMusic));
  const std::string text = ReadAll(cue);
  EXPECT_NE(text.find("  TRACK 01 AUDIO\r\n    TITLE \"Lost\""), std::string::npos) << text;
  EXPECT_NE(text.find("  TRACK 02 AUDIO\r\n    TITLE \"Next\""), std::string::npos) << text;
  EXPECT_EQ(Errors().size(), 1u);
}

}  // namespace
