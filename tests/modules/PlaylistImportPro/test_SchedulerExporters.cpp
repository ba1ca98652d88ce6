// The library exports for outside music schedulers, written from a small
// SQLite library: the line layouts, the IDs the database uses, and the module
// that offers them with the schedulers' importers.
#include <gtest/gtest.h>

#include "DBLibraryTestSupport.h"
#include "modules/PlaylistImportPro/PlaylistImportProModule.h"
#include "modules/PlaylistImportPro/SchedulerExporters.h"

namespace skarvel {
namespace {

// Each test puts items into the library through fAccess, runs one exporter over it and compares
// the lines of the text file that results. Expected values are built from fID and fStorage,
// because the database hands out the ID and the storage folder belongs to the fixture.
class SchedulerExporters : public DBLibraryOnEngine {
 protected:
  // The values are picked to expose the layouts: the comma in the title forces quoting in comma
  // text, and the fractions of 205.5 and 12.7 seconds show whether a format keeps milliseconds or
  // cuts to whole seconds.
  void AddSong() {
    auto item = NewFile("song.mp3", "Hello, World", "Band");
    item->SetDuration(205.5);
    item->SetCuePosition(ptRamp1, 12.7);
    fID = fAccess->AddPlaylistItem(item, "unsorted");
  }
  std::vector<std::string> ExportWith(const std::shared_ptr<TLineBasedDBLibraryExporter>& iExporter) {
    const std::string file = TempFile("export.txt");
    Export(iExporter, file);
    return ReadLines(file);
  }
  std::string fID;
};

// Value-parameterized tests run only for the engines instantiated here, so this suite covers the
// first engine of the list and no other.
INSTANTIATE_TEST_SUITE_P(SQLite, SchedulerExporters, ::testing::Values(DBTestEngines[0]), DBTestEngineName);

TEST_P(SchedulerExporters, PowergoldWritesCommaTextWithZeroPaddedIDs) {
  AddSong();
  std::vector<std::string> lines = ExportWith(CreateInstanceObject<TPowergoldDBExporter>(fInstance));
  ASSERT_EQ(lines.size(), 1u);
  // Only the title is quoted, since it alone holds a comma. The duration is in milliseconds, 205.5
  // s giving 205500, and stoi needs the database ID to be numeric.
  EXPECT_EQ(lines[0], IntToStrZeroPadded(8, std::stoi(fID)) + ",\"Hello, World\",Band," + fStorage + "song.mp3,205500");
}

TEST_P(SchedulerExporters, MusicMasterWritesTabsAndEmptyRampsOfItemsWithout) {
  AddSong();
  IPlaylistItemPtr dummy = fInstance.GetFactory().CreateDummyPlaylistItem();
  dummy->SetTitle("Talk");
  dummy->SetDuration(65);
  const std::string second = fAccess->AddPlaylistItem(dummy, "unsorted");
  std::vector<std::string> lines = ExportWith(CreateInstanceObject<TMusicMasterDBExporter>(fInstance));
  // Sorting frees the test from the order in which the exporter walks the library; the expected
  // list then relies on the first ID sorting before the second as text.
  std::sort(lines.begin(), lines.end());
  // Times are cut to whole seconds, not rounded: 205.5 s gives 03:25 and the ramp of 12.7 s gives
  // 00:12.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       fID + "\tBand\tHello, World\t03:25\t03:25\t00:12\t\t\t" + fStorage + "song.mp3",
                       second + "\t\tTalk\t01:05\t01:05\t\t\t\t"}))
      << "an item without cue positions has three empty ramps, and no file";
}

TEST_P(SchedulerExporters, MusicGenWritesFixedColumnsUnderItsHeader) {
  // 45 characters are five more than the title column holds, and the empty artist shows that a
  // column keeps its width without content.
  auto item = NewFile("song.mp3", std::string(45, 'T'), "");
  item->SetDuration(205.5);
  item->SetCuePosition(ptRamp1, 12.7);
  fID = fAccess->AddPlaylistItem(item, "unsorted");
  std::vector<std::string> lines = ExportWith(CreateInstanceObject<TMusicGenDBExporter>(fInstance));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 448u);
  EXPECT_TRUE(lines[0].starts_with("IDENT_____ TITEL____"));
  EXPECT_EQ(lines[1].size(), 449u);
  // The ID is padded to ten characters and followed by one separating blank, so the title starts
  // at offset 11.
  EXPECT_EQ(lines[1].substr(0, 11), (fID + std::string(10 - fID.size(), ' ')) + " ");
  EXPECT_EQ(lines[1].substr(11, 41), std::string(40, 'T') + " ") << "a long title is cut at 40";
  EXPECT_EQ(lines[1].substr(52, 41), std::string(41, ' ')) << "an empty artist still takes its width";
  EXPECT_EQ(lines[1].substr(114, 6), "12000 ") << "ramp in whole seconds, times 1000";
  EXPECT_EQ(lines[1].substr(120, 9), "00:03:25 ");
  // The widths include each column's separator and add up to 394; the duration there is in
  // milliseconds, padded to eight digits.
  const size_t eom = 11 + 41 + 41 + 21 + 6 + 9 + 256 + 9;
  EXPECT_EQ(lines[1].substr(eom, 9), "00205500 ");
}

TEST_P(SchedulerExporters, DatabasesThatUseExternalIDsExportThose) {
  TDBAccessConfig config;
  config.Options.Include(dboUseExternalIDs);
  // The new access has to be in place before AddSong, which adds its item through fAccess.
  fAccess = Access(TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), config);
  AddSong();
  std::vector<std::string> lines = ExportWith(CreateInstanceObject<TPowergoldDBExporter>(fInstance));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(",\"Hello, World\"")) << "an empty external ID: " << lines[0];
}

TEST(PlaylistImportProModule, OffersTheImportersAndExportersInItsOrder) {
  TModuleDescription d;
  TPlaylistImportProModule::DescribeModule(d);
  std::vector<std::string> importers, exporters;
  for (const auto& c : d.Classes) {
    auto adapter = std::dynamic_pointer_cast<IFileStorageClass>(c.CreateAdapter());
    ASSERT_TRUE(adapter);
    (c.GUID == IDBLibraryExporter::IID ? exporters : importers).push_back(adapter->GetClassID());
  }
  EXPECT_EQ(exporters, (std::vector<std::string>{"Powergold", "MusicMaster", "MusicGen"}));
  // The size is asserted first because the checks below index into the list.
  ASSERT_EQ(importers.size(), 31u);
  EXPECT_EQ(importers.front(), "TPI");
  EXPECT_EQ(importers[4], "Powergold");
  EXPECT_EQ(importers.back(), "Meridian");
}

}  // namespace
}  // namespace skarvel
