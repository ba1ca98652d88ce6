// Import settings and the import manager: schedule file names by date, hour,
// block and region; one importer per file, configured from the settings and
// kept, so that the blocks of one file are read once; external importers.
#include <gtest/gtest.h>

#include "FormatFixtures.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/core/TimeValues.h"
#include "Playlist/ImportSettings.h"
#include "support/ExtImporterDoubles.h"

namespace skarvel::test {
namespace {

// The settings start as CSV with the test folder as source. Tests finish changing them before they
// call Manager(), because a manager does not see later changes.
class ImportSettings : public FormatsTestBase {
 protected:
  ImportSettings() {
    fInstance.Formats().RegisterClass<TTitlingExtImporter>(IExtPlaylistImporter::IID);
    fSettings->SetFileFormat("CSV");
    fSettings->SetSourceFolder(fDir.string());
  }
  static TDateTime Slot(int iYear, int iMonth, int iDay, int iHour) {
    TDateTime slot = 0;
    // A date that cannot be encoded marks the test as failed but does not stop it; the slot is
    // then still returned.
    EXPECT_TRUE(TryEncodeDateTime({iYear, iMonth, iDay, iHour, 0, 0, 0}, slot));
    return slot;
  }
  // Each call gives a new manager with no importers kept yet. Tests about keeping an importer
  // therefore hold one manager in a variable.
  TPlaylistImportManager Manager() { return TPlaylistImportManager(fInstance, fSettings, nullptr); }
  // Counts the file calls recorded by the formats double, which lets a test tell an answer from
  // memory from a new read.
  size_t FileReads() { return fInstance.Formats().FileCalls.size(); }

  std::shared_ptr<TPlaylistImportSettings> fSettings = New<TPlaylistImportSettings>();
};

TEST_F(ImportSettings, FileNamesByDateHourBlockAndRegion) {
  // %B is the block and %N the region; a digit before the letter pads with zeros, so %3B turns 7
  // into 007. Backslashes become slashes, a folder that ends in a slash gets no second one, and an
  // empty folder adds no slash in front.
  struct TCase {
    std::string Folder, Pattern;
    int Hour, Block, Region;
    std::string Expected;
  } cases[] = {
      {"/plans", "%Y%M%D%h.csv", 14, 2, 0, "/plans/2024051714.csv"},
      {"/plans/", "%Y-%M-%D-%h-%B.csv", 8, 2, 0, "/plans/2024-05-17-08-2.csv"},
      {"\\\\server\\plans", "%Y%M%D_%2B_%3B.csv", 23, 7, 0, "//server/plans/20240517_07_007.csv"},
      {"/plans", "%Y%M%D-%2N.csv", 0, 1, 3, "/plans/20240517-03.csv"},
      {"/plans", "R%3N/%D.%M.%Y.m3u", 6, 1, 12, "/plans/R012/17.05.2024.m3u"},
      {"", "%Y%M%D.csv", 6, 1, 0, "20240517.csv"},
  };
  for (const TCase& c : cases) {
    fSettings->SetSourceFolder(c.Folder);
    fSettings->SetFilenameFormat(c.Pattern);
    EXPECT_EQ(Manager().GetFilename(Slot(2024, 5, 17, c.Hour), c.Block, c.Region), c.Expected) << c.Pattern;
  }
  // The slot of the hour now, on the virtual clock (09:00 on 9 December 2025).
  fSettings->SetSourceFolder("/plans");
  fSettings->SetFilenameFormat("%Y%M%D%h-%B.csv");
  EXPECT_EQ(Manager().GetFilename(TruncateToHour(Clock().Now()), 1, 0), "/plans/2025120909-1.csv");
  // 210 minutes after 09:00 is 12:30, which truncates to the 12 o'clock slot.
  fClock->Advance(210 * 60 * 1000);
  EXPECT_EQ(Manager().GetFilename(TruncateToHour(Clock().Now()), 2, 0), "/plans/2025120912-2.csv");
}

TEST_F(ImportSettings, HourFilesAreSplitIntoBlocksOnceAndTheImporterIsKept) {
  fSettings->SetImportStyle(isHour);
  fSettings->SetFilenameFormat("%Y%M%D%h.csv");
  fSettings->SetBlockSplitMode(smTitleRemove);
  fSettings->SetBlockSplitParameter("BLOCK");
  // The two BLOCK lines cut the hour into three blocks: a, then b, then c. The marker lines
  // themselves are dropped, as the expected lists show.
  Write(Path("2024051714.csv"), "14:00,,,a.mp3\n14:05,,,BLOCK.mp3\n14:06,,,b.mp3\n14:10,,,BLOCK.mp3\n14:11,,,c.mp3\n");
  TPlaylistImportManager manager = Manager();
  EXPECT_EQ(Titles(manager.GetPlaylist(Slot(2024, 5, 17, 14), 2, 0)), (std::vector<std::string>{"b.mp3"}));
  const size_t reads = FileReads();
  EXPECT_EQ(reads, 4u);  // five lines, four files: the block marker's file is read once
  EXPECT_EQ(Titles(manager.GetPlaylist(Slot(2024, 5, 17, 14), 3, 0)), (std::vector<std::string>{"c.mp3"}));
  // Block 1 is asked for last: the split holds all blocks, so the order of requests does not
  // matter.
  EXPECT_EQ(Titles(manager.GetPlaylist(Slot(2024, 5, 17, 14), 1, 0)), (std::vector<std::string>{"a.mp3"}));
  EXPECT_EQ(FileReads(), reads) << "the same importer answers from its split";
  // Another manager starts from the file again.
  EXPECT_EQ(Titles(Manager().GetPlaylist(Slot(2024, 5, 17, 14), 3, 0)), (std::vector<std::string>{"c.mp3"}));
  // Four reads by the first manager and four by the second make eight, so nothing is shared
  // between managers.
  EXPECT_EQ(FileReads(), 2 * reads);
}

TEST_F(ImportSettings, DayFilesAnswerTheHourOfTheSlotAndBlockFilesTheWholeFile) {
  fSettings->SetImportStyle(isDay);
  fSettings->SetFilenameFormat("%Y%M%D.csv");
  fSettings->SetHourSplitMode(smAutomatic);
  fSettings->SetBlockSplitMode(smNone);
  fSettings->SetAudioFileFolder("/audio");
  fSettings->SetAudioFileExtension("mp3");
  // The slot at 14:00 takes the lines at 14:00 and 14:30 but not the one at 15:00. The extension
  // is added only where a name has none: y becomes y.mp3, while z.wav keeps its own. The audio
  // folder goes in front of both, and the subfolder is kept.
  Write(Path("20240517.csv"), "13:00,,,x\n14:00,,,y\n14:30,,,sub/z.wav\n15:00,,,w\n");
  TPlaylistImportManager manager = Manager();
  IPlaylistPtr hour = manager.GetPlaylist(Slot(2024, 5, 17, 14), 1, 0);
  ASSERT_EQ(hour->GetCount(), 2);
  EXPECT_EQ(hour->GetItem(0)->AsFile()->GetFilename(), "/audio/y.mp3");
  EXPECT_EQ(hour->GetItem(1)->AsFile()->GetFilename(), "/audio/sub/z.wav");

  // With block files the name already selects the block, so no line is filtered by time: q at
  // 15:00 belongs to the answer for 14:00. A new manager is needed here, since the first one still
  // has the day settings.
  fSettings->SetImportStyle(isBlock);
  fSettings->SetFilenameFormat("%Y%M%D-%h-%B.csv");
  Write(Path("20240517-14-2.csv"), "14:20,,,p.mp3\n15:00,,,q.mp3\n");
  EXPECT_EQ(Titles(Manager().GetPlaylist(Slot(2024, 5, 17, 14), 2, 0)), (std::vector<std::string>{"p.mp3", "q.mp3"}));
}

TEST_F(ImportSettings, TheManagerWorksOnACopyOfTheSettings) {
  fSettings->SetImportStyle(isBlock);
  fSettings->SetFilenameFormat("fixed.csv");
  Write(Path("fixed.csv"), "06:00,,,one.mp3\n");
  Write(Path("other.csv"), "06:00,,,two.mp3\n");
  TPlaylistImportManager manager = Manager();
  // This change comes after the manager was made and must not reach it. Both files exist, so a
  // manager that shared the settings would answer "two.mp3" rather than fail.
  fSettings->SetFilenameFormat("other.csv");
  EXPECT_EQ(Titles(manager.GetPlaylist(Slot(2024, 1, 1, 6), 1, 0)), (std::vector<std::string>{"one.mp3"}));
}

TEST_F(ImportSettings, AnUnknownFormatIsRefusedEachTimeAndAMissingFileReachesTheCaller) {
  fSettings->SetFileFormat("Nope");
  fSettings->SetFilenameFormat("x.csv");
  TPlaylistImportManager manager = Manager();
  // The second attempt goes through the same manager: a failed creation must not leave an entry
  // that would answer differently the next time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      manager.GetPlaylist(Slot(2024, 1, 1, 6), 1, 0);
      // FAIL leaves the test function at once. It throws nothing, so the handler below does not
      // catch it.
      FAIL() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Unknown class: Nope");
    }
  }
  fSettings->SetFileFormat("CSV");
  // The format is valid now, but x.csv was never written, so this error comes from the missing
  // file.
  EXPECT_THROW(Manager().GetPlaylist(Slot(2024, 1, 1, 6), 1, 0), std::exception);
}

// A schedule file cut short is an error of its importer, whichever part of it
// is asked for: the caller learns the file and what is lost, never a list
// with a gap in it.
TEST_F(ImportSettings, ACutScheduleFileReachesTheCallerAsItsDamage) {
  fSettings->SetFileFormat("SKP");
  fSettings->SetFilenameFormat("%Y%M%D.skp");
  IPlaylistPtr list = NewList();
  for (const char* title : {"first", "second", "third"}) list->Add(New<TDummyPlaylistItem>(title));
  const std::string schedule = Path("20240517.skp");
  list->SaveToFile(schedule);
  const std::string whole = Read(schedule);
  // The cut falls just before the title of the third item, so two items are complete and the third
  // has begun but is lost.
  Write(schedule, whole.substr(0, whole.find("third")));
  for (TPlaylistImportStyle style : {isDay, isHour, isBlock}) {
    SCOPED_TRACE(style);
    fSettings->SetImportStyle(style);
    TPlaylistImportManager manager = Manager();
    // The second request must fail like the first. A manager that kept the partial result would
    // return a short list here.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        manager.GetPlaylist(Slot(2024, 5, 17, 14), 1, 0);
        // ADD_FAILURE does not leave the function, so the remaining attempts and styles still run.
        ADD_FAILURE() << "a cut file was answered";
      } catch (const EDamagedPlaylistFile& e) {
        // Stops the test unless there is exactly one damage, because the next lines read element
        // 0.
        ASSERT_EQ(e.Damages.size(), 1u);
        EXPECT_EQ(e.Damages[0].Filename, schedule);
        EXPECT_EQ(e.Damages[0].ItemsRead, 2);
        EXPECT_NE(std::string(e.what()).find(schedule), std::string::npos) << e.what();
      }
    }
  }
  Write(schedule, whole);
  // The loop left the style at isBlock, so the repaired file is answered whole, without any split
  // by hour.
  EXPECT_EQ(Titles(Manager().GetPlaylist(Slot(2024, 5, 17, 14), 1, 0)),
            (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(ImportSettings, AnExternalSourceIsCreatedOnceWithItsConfiguration) {
  // The counter is static and outlives a single test, so it is reset before anything is counted.
  TTitlingExtImporter::Configured = 0;
  fSettings->SetExtSource("TitlingScheduler");
  IConfigValuesPtr config = TConfigStringList::Create();
  config->WriteString("Server", "sched.example.invalid");
  fSettings->SetExtConfig(config);
  // SetExtConfig has to take over the values at the time of the call: this later change must not
  // appear in the configured server.
  config->WriteString("Server", "changed later");
  TPlaylistImportManager manager = Manager();
  EXPECT_EQ(manager.GetPlaylist(Slot(2024, 5, 17, 8), 2, 3)->GetTitle(), "2024-05-17 08 block 2 region 3 autocue");
  EXPECT_EQ(manager.GetPlaylist(Slot(2024, 5, 17, 9), 1, 0)->GetTitle(), "2024-05-17 09 block 1 region 0 autocue");
  // Two requests for different slots and blocks lead to one configuration, so the importer is kept
  // between them.
  EXPECT_EQ(TTitlingExtImporter::Configured, 1);
  EXPECT_EQ(TTitlingExtImporter::ConfiguredServer, "sched.example.invalid");
  // No file is read, although the file format and source folder are still set: the external source
  // takes precedence over them.
  EXPECT_EQ(FileReads(), 0u);

  fSettings->SetExtSource("NoSuchScheduler");
  EXPECT_THROW(Manager().GetPlaylist(Slot(2024, 5, 17, 8), 1, 0), std::exception);
}

TEST_F(ImportSettings, SettingsAreStoredByTheirKeysAndSummarised) {
  auto fresh = New<TPlaylistImportSettings>();
  EXPECT_EQ(fresh->GetSummary(), "not configured");
  EXPECT_EQ(fresh->GetImportStyle(), isDay);
  EXPECT_EQ(fresh->GetHourSplitMode(), smNone);
  EXPECT_EQ(fresh->GetDefaultItemType(), pitUnknown);
  EXPECT_TRUE(fresh->GetFileImportTasks().Contains(fitAutoCue));
  // Once a source folder is set, the summary is that folder.
  EXPECT_EQ(fSettings->GetSummary(), fDir.string());

  fSettings->SetImportStyle(isHour);
  fSettings->SetBlockSplitMode(smExactTitleRemove);
  fSettings->SetDefaultItemType(pitMusic);
  fSettings->SetFileImportTasks({fitDuration, fitTags});
  IConfigValuesPtr ext = TConfigStringList::Create();
  ext->WriteString("Station", "One");
  fSettings->SetExtConfig(ext);
  IConfigValuesPtr stored = fSettings->GetConfig();
  // Enumerations are stored by name rather than by number, so these strings are part of the stored
  // form. Renaming one would make existing configurations unreadable.
  EXPECT_EQ(stored->ReadString("ImportStyle", ""), "Hour");
  EXPECT_EQ(stored->ReadString("BlockSplitMode", ""), "ExactTitleRemove");
  EXPECT_EQ(stored->ReadString("FileFormat", ""), "CSV");

  auto copy = New<TPlaylistImportSettings>();
  copy->SetConfig(stored);
  EXPECT_EQ(copy->GetImportStyle(), isHour);
  EXPECT_EQ(copy->GetBlockSplitMode(), smExactTitleRemove);
  EXPECT_EQ(copy->GetDefaultItemType(), pitMusic);
  // The stored tasks replace the initial set and are not added to it; fitAutoCue, present in new
  // settings, is gone.
  EXPECT_TRUE(copy->GetFileImportTasks() == (TFileImportTasks{fitDuration, fitTags}));
  EXPECT_EQ(copy->GetExtConfig()->ReadString("Station", ""), "One");
}

}  // namespace
}  // namespace skarvel::test
