// Other systems' library files and the list exporters, on SQLite: each
// format read from a small file written from its description, and each list
// written from a small library.
#include <gtest/gtest.h>

#include <algorithm>

#include "Classes/lists/StringsAdapter.h"
#include "DB/Library/ForeignLibraryImporters.h"
#include "DB/Library/ListExporters.h"
#include "DBLibraryTestSupport.h"

namespace skarvel {
namespace {

class DBLibraryFormats : public DBLibraryOnEngine {
 protected:
  // Fields 0..iCount-1, each "f<n>" unless given.
  static std::string CommaLine(size_t iCount, const std::map<size_t, std::string>& iFields) {
    // Values go in as they are, so a caller that wants a quoted field puts the quotes into the
    // value. CommaLine(3, {{1, "x"}}) gives "f0,x,f2". The filler names its own column, so an
    // expected text such as [Year=f25] tells which column was read. An entry at or beyond iCount
    // is ignored.
    std::string line;
    for (size_t i = 0; i < iCount; ++i) {
      if (i > 0) line += ',';
      auto it = iFields.find(i);
      line += it != iFields.end() ? it->second : "f" + std::to_string(i);
    }
    return line;
  }
  // Tests call this before importing, so that a line naming song.mp3 changes an item instead of
  // missing it. The duration of 200 seconds matters to the expected texts: it shows up as 200.000,
  // and cue points measured from the end are subtracted from it.
  std::string StoredSong() {
    auto item = NewFile("song.mp3", "Old Title", "Old Artist");
    item->SetDuration(200);
    return fAccess->AddPlaylistItem(item, "unsorted");
  }
  // A wrong count is only recorded here, because the ASSERT macros cannot be used in a function
  // that returns a value. An empty list yields null, so callers check the pointer before using it.
  // With several items the first is returned and the test still fails.
  IPlaylistItemPtr Only(const IPlaylistPtr& iList) {
    EXPECT_EQ(iList->GetCount(), 1);
    return iList->GetCount() > 0 ? iList->GetItem(0) : nullptr;
  }
};

// Only the first entry of DBTestEngines is used, so each test of this fixture runs once instead of
// once per engine.
INSTANTIATE_TEST_SUITE_P(SQLite, DBLibraryFormats, ::testing::Values(DBTestEngines[0]), DBTestEngineName);

TEST_P(DBLibraryFormats, CommaSeparatedExportsOfBothLayoutsChangeTheItemsOfTheirFiles) {
  StoredSong();
  // The quotes belong to the file's syntax and not to the path. The importer has to strip them
  // before the path can match the stored item.
  const std::string song = "\"" + fStorage + "song.mp3\"";
  struct TCase {
    const char* Name;
    std::shared_ptr<TSAM4DBImporter> Importer;
    std::string Header, Line;
    std::string Expect;
  };
  // Expected texts read title, artist, comment, ending, external ID and duration, then the file
  // with its cues and attributes. In the 45 column line, fields 15, 14 and 29 give "Hit|The
  // Band|Nice", and the untouched fields 26, 21 and 25 give genre, ISRC and year. Cue values are
  // milliseconds in the file and seconds in the item: c=750 becomes cue0=0.750 and x=900 becomes
  // cue11=0.900. In the 50 column line, i=12000 becomes cue2=12.000 and f=185000 becomes
  // cue12=185.000.
  const std::vector<TCase> cases = {
      {"45 columns", CreateInstanceObject<TSAM4DBImporter>(fInstance), CommaLine(45, {{0, "ID"}}),
       CommaLine(45, {{1, song}, {14, "\"The Band\""}, {15, "Hit"}, {16, "LP"}, {29, "Nice"}, {36, "\"c=750 x=900\""}}),
       "Hit|The Band|Nice|||200.000|file " + fStorage +
           "song.mp3 -1000.0 -1000.0 -1000.0 cue0=0.750 cue11=0.900 amp=0.000 [Album=LP] [Genre=f26] [ISRC=f21] "
           "[Year=f25]"},
      {"50 columns", CreateInstanceObject<TSAM4NewDBImporter>(fInstance), CommaLine(50, {{0, "songID"}}),
       CommaLine(50, {{6, song}, {1, "Band"}, {2, "Hit"}, {9, "S"}, {41, "\"i=12000 f=185000\""}}),
       "Hit|Band|f34|||200.000|file " + fStorage +
           "song.mp3 -1000.0 -1000.0 -1000.0 cue2=12.000 cue12=185.000 amp=0.000 [Album=f21] [Genre=f31] "
           "[ISRC=f26] [Picture=f36] [SAM4 Songtype=S] [Year=f30]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = WriteLines("sam.csv", {c.Header, c.Line, CommaLine(45, {{1, "\"not in the database\""}}),
                                                   "a b," + CommaLine(44, {})});
    TImported result = Import(c.Importer, file);
    // This stops the test on a wrong count, since GetItem(0) on the next line needs an item to be
    // there.
    ASSERT_EQ(result.Modified->GetCount(), 1);
    EXPECT_EQ(Fields(result.Modified->GetItem(0)), c.Expect);
    EXPECT_EQ(result.New->GetCount(), 0) << "these formats never make items";
    ASSERT_EQ(result.Warnings.size(), 2u);
    EXPECT_NE(result.Warnings[0].find("Line 3:"), std::string::npos) << result.Warnings[0];
    EXPECT_NE(result.Warnings[1].find("Line 4: 46 fields instead of"), std::string::npos)
        << "an unquoted blank splits a field: " << result.Warnings[1];
  }
}

TEST_P(DBLibraryFormats, ImportSwitchesLeaveTheirFieldsAlone) {
  StoredSong();
  // The switches are read from the SAM4Import section, and both are turned off before the importer
  // is created.
  fInstance.Config->WriteOnOff("Skarvel", "SAM4Import", "ImportArtist", false);
  fInstance.Config->WriteOnOff("Skarvel", "SAM4Import", "ImportFadeOut", false);
  // There is no header here, so the first line already has to be taken as data. The cue field uses
  // semicolons where the other test uses blanks, and both separate the entries.
  const std::string file = WriteLines(
      "sam.csv", {CommaLine(45, {{1, fStorage + "song.mp3"}, {14, "New"}, {15, "T"}, {36, "c=1000;f=5000;x=6000"}})});
  IPlaylistItemPtr item = Only(Import(CreateInstanceObject<TSAM4DBImporter>(fInstance), file).Modified);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetArtist(), "Old Artist");
  // c=1000 still arrives as 1.0 second, because its switch was left alone. With ImportFadeOut off,
  // neither the fade-out nor the start-next position is set, although the line carries both f=5000
  // and x=6000.
  EXPECT_EQ(item->GetCuePosition(ptCueIn), 1.0);
  EXPECT_EQ(item->GetCuePosition(ptFadeOut), 0.0);
  EXPECT_EQ(item->GetCuePosition(ptStartNext), 0.0);
}

TEST_P(DBLibraryFormats, DelimitedFilesMakeNewItemsWholeAndChangeStoredOnesByTheirSwitches) {
  StoredSong();
  fInstance.Config->WriteOnOff("Skarvel", "DRS2006Import", "ImportArtist", false);
  const std::string file = WriteLines(
      "drs.txt", {"Artist;\"Brand New\";00:03:25;Pop;new.mp3;Album;1999;x;Fade;00:00:12;x;x;00:03:20;x;Comment",
                  "Nobody;Changed;00:09:00;Rock;song.mp3;LP;2001;x;Cold;00:00:05;x;x;00:03:00;x;Note",
                  "too;few;fields"});
  TImported result = Import(CreateInstanceObject<TDRS2006v3DBImporter>(fInstance), file);
  IPlaylistItemPtr created = Only(result.New);
  ASSERT_TRUE(created);
  // ImportArtist is off, yet the new item has its artist. The switches hold back changes to stored
  // items and do not thin out items that are being created.
  EXPECT_EQ(Fields(created), "Brand New|Artist|Comment|Fade||205.000|file " + fStorage +
                                 "new.mp3 -1000.0 -1000.0 -1000.0 cue2=12.000 cue12=200.000 amp=0.000 [Album=Album] "
                                 "[DRS2006 Category=Pop] [Year=1999]");
  IPlaylistItemPtr changed = Only(result.Modified);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->GetArtist(), "Old Artist") << "switched off";
  EXPECT_EQ(changed->GetTitle(), "Changed");
  // The line gives 00:09:00, which would be 540 seconds, but the stored 200 stays.
  EXPECT_EQ(changed->GetDuration(), 200.0) << "a stored item keeps its duration";
  ASSERT_EQ(result.Warnings.size(), 1u);
  EXPECT_EQ(result.Warnings[0], "Line 3: 3 fields, at least 15 expected; line skipped");
}

TEST_P(DBLibraryFormats, DelimitedFilesNeedAStorage) {
  // The rows are removed behind the back of the access object, so it has to reload its
  // configuration before the import sees that no storage is left.
  Run("DELETE FROM storages");
  fAccess->ReloadConfig();
  // Two fields are too few to import anything, yet the import must throw instead of only warning
  // about the line. The storage is needed whatever the lines contain.
  const std::string file = WriteLines("drs.txt", {"a;b"});
  try {
    Import(CreateInstanceObject<TDRS2006v3DBImporter>(fInstance), file);
    // Reaching this line means that nothing was thrown. FAIL reports it, because a try block alone
    // would let the test pass silently.
    FAIL() << "imported without a storage";
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "Cannot determine storage.");
  }
}

TEST_P(DBLibraryFormats, SchedulerXMLBringsSongsAndLinksWithCuesAndMappedAttributes) {
  StoredSong();
  // The key is the name of the item attribute and the value is a path below the song element,
  // ending in the XML attribute to read. With this entry the name "Gold" of the category element
  // ends up as [Category=Gold].
  fInstance.Config->WriteString("Skarvel", "GSelectorImportAttributes", "Category", "gs_s:Category/@name");
  // The file holds three songs and one link, so both importers can read the same file and must
  // each pick their own kind. The first song is stored already, the second has no media element
  // and the third names a file the database lacks.
  const std::string file = WriteLines(
      "gs.xml",
      {R"(<?xml version="1.0"?>)",
       R"(<gs_root:GSelector xmlns:gs_root="GSelectorSchemaGS" xmlns:gs_s="SongSchemaGS" xmlns:gs_l="LinkSchemaGS" xmlns:gs_pe="PEContentSchemaGS">)",
       R"( <gs_s:Song><gs_s:Artist name="A1"/><gs_s:Title name="T1"/><gs_s:Category name="Gold"/>)",
       "  <gs_pe:Media fileName=\"" + fStorage + R"(song.mp3" ID="77" intro1="0:12.5" hookStart="1:00" hookEnd="1:10" ending="C"/></gs_s:Song>)",
       R"( <gs_s:Song><gs_s:Title name="No media"/></gs_s:Song>)",
       R"( <gs_s:Song><gs_s:Title name="T2"/><gs_pe:Media fileName="/music/new.mp3" ID="78"/></gs_s:Song>)",
       R"( <gs_l:Link><gs_l:Title name="Sweeper"/><gs_pe:Media fileName="/music/sweep.mp3" ID="9"/></gs_l:Link>)",
       R"(</gs_root:GSelector>)"});
  TImported songs = Import(CreateInstanceObject<TGSelectorDBImporter>(fInstance), file);
  IPlaylistItemPtr changed = Only(songs.Modified);
  ASSERT_TRUE(changed);
  // Times are minutes and seconds, with an optional fraction: "0:12.5" becomes cue2=12.500, "1:00"
  // becomes cue5=60.000 and "1:10" becomes cue6=70.000. The media ID 77 is kept as the external ID
  // and the ending "C" as the item's ending.
  EXPECT_EQ(Fields(changed), "T1|A1||C|77|200.000|file " + fStorage +
                                 "song.mp3 -1000.0 -1000.0 -1000.0 cue2=12.500 cue5=60.000 cue6=70.000 amp=0.000 "
                                 "[Category=Gold]");
  IPlaylistItemPtr created = Only(songs.New);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->GetTitle(), "T2");
  // Entries are counted from 1, and a skipped entry does not stop the import: the third song is
  // still created. The link raises no warning here.
  EXPECT_EQ(songs.Warnings, std::vector<std::string>{"Entry 2: no media element; entry skipped"});

  TImported links = Import(CreateInstanceObject<TGSelectorLinkDBImporter>(fInstance), file);
  IPlaylistItemPtr jingle = Only(links.New);
  ASSERT_TRUE(jingle);
  // The link importer makes jingles, which is what sets its new items apart from the songs above.
  EXPECT_EQ(jingle->GetItemType(), pitJingle);
  EXPECT_EQ(jingle->GetTitle(), "Sweeper");
  EXPECT_EQ(jingle->GetExternalID(), "9");
}

TEST_P(DBLibraryFormats, AccessTableRecordsMapToCuesOfTheItem) {
  StoredSong();
  // Builds a table row from name and value pairs, so the mapping of columns can be tested without
  // an Access file.
  const auto record = [](std::map<std::string, std::string> iValues) {
    TDBLibraryRecord r;
    for (const auto& [name, value] : iValues) r.Set(name, value);
    return r;
  };
  const std::string path = fStorage + "song.mp3";
  struct TCase {
    const char* Name;
    std::shared_ptr<TBaseCarmenDBImporter> Importer;
    TDBLibraryRecord Record;
    std::string Expect;
  };
  // Numbers are milliseconds, and the mix columns count back from the end. OuttroMix 5000 on a
  // song of 200 seconds gives 200 - 5 = 195, and Mix 2000 gives 198. Zero in Intro or StartPos
  // sets no cue in either table. Outtro 0 sets none for the audio table but puts cue10 at 200.000
  // for jingles. Jingles also take the title from Omschrijving and the artist from Titel.
  const std::vector<TCase> cases = {
      {"audio table, an outro of 0 is left alone", CreateInstanceObject<TCarmenDigitalDBImporter>(fInstance),
       record({{"path", path}, {"Artiest", "Band"}, {"Titel", "Song"}, {"Intro", "12000"}, {"StartPos", "0"},
               {"Outtro", "0"}, {"OuttroMix", "5000"}, {"TrackID", "T9"}, {"Componist", "C"}, {"Jaartal", "1999"},
               {"Taal", "NL"}, {"Tempo", "Fast"}, {"Genre", "Pop"}}),
       "Song|Band|||T9|200.000|file " + path +
           " -1000.0 -1000.0 -1000.0 cue2=12.000 cue12=195.000 amp=0.000 [Composer=C] [Genre=Pop] [Language=NL] "
           "[Tempo=Fast] [Year=1999]"},
      {"jingles table, an outro of 0 ends at the duration", CreateInstanceObject<TCarmenJinglesDBImporter>(fInstance),
       record({{"PATH", path}, {"Titel", "Station"}, {"Omschrijving", "Sweeper"}, {"Intro", "0"}, {"Outtro", "0"},
               {"Mix", "2000"}, {"IDtext", "J1"}, {"Tempo", "Slow"}, {"Categorie", "ID"}}),
       "Sweeper|Station|||J1|200.000|file " + path +
           " -1000.0 -1000.0 -1000.0 cue10=200.000 cue12=198.000 amp=0.000 [Carmen Jingle Category=ID] [Tempo=Slow]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPlaylistPtr modified = fInstance.GetFactory().CreatePlaylist(), added = fInstance.GetFactory().CreatePlaylist();
    // Records are handed over directly with two callbacks, one for changed items and one for new
    // ones. The second record names a file that is not stored: it must produce one warning and no
    // new item.
    c.Importer->ImportRecords(
        fAccess, {c.Record, record({{"path", "/elsewhere.mp3"}})}, [&](const IPlaylistItemPtr& i) { modified->Add(i); },
        [&](const IPlaylistItemPtr& i) { added->Add(i); }, nullptr);
    IPlaylistItemPtr item = Only(modified);
    ASSERT_TRUE(item);
    EXPECT_EQ(Fields(item), c.Expect);
    EXPECT_EQ(added->GetCount(), 0);
    EXPECT_EQ(c.Importer->GetWarnings()->GetCount(), 1) << "the record of a file the database lacks";
  }
}

TEST_P(DBLibraryFormats, AccessFilesThatCannotBeReadFailTheImport) {
  const std::string notMDB = WriteLines("plain.mdb", {"not an Access database"});
  // One file does not exist and the other exists but has the wrong content. Both have to end in an
  // exception, so that a failed read is not taken for an empty table.
  for (const std::string& file : {TempFile("missing.mdb"), notMDB})
    EXPECT_THROW(Import(CreateInstanceObject<TCarmenDigitalDBImporter>(fInstance), file), Exception) << file;
}

TEST_P(DBLibraryFormats, RotationAndAlbumListsNumberAndNameTheFiles) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) fAccess->AddPlaylistItem(NewFile(name, name), "unsorted");
  const std::string file = TempFile("list.rotation");
  Export(CreateInstanceObject<TRadugaRotationDBExporter>(fInstance), file);
  // The header takes three lines and the files are numbered from 1, in the order in which they
  // were added.
  EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"[playlist]", "NumberOfEntries=3", "NextIndex=1",
                                                       "File1=" + fStorage + "a.mp3", "File2=" + fStorage + "b.mp3",
                                                       "File3=" + fStorage + "c.mp3"}));
  const std::string album = TempFile("list.alb");
  Export(CreateInstanceObject<TRadugaAlbumDBExporter>(fInstance), album);
  // The album list holds the bare paths, with neither a header nor numbers.
  EXPECT_EQ(ReadLines(album),
            (std::vector<std::string>{fStorage + "a.mp3", fStorage + "b.mp3", fStorage + "c.mp3"}));

  // Both exporters write to the same file, so the second run also shows that an export replaces
  // what was there.
  for (auto shuffled : std::vector<std::shared_ptr<TLineBasedDBLibraryExporter>>{
           CreateInstanceObject<TShuffledRadugaAlbumDBExporter>(fInstance),
           CreateInstanceObject<TShuffledRadugaRotationDBExporter>(fInstance)}) {
    Export(shuffled, album);
    std::vector<std::string> lines = ReadLines(album);
    std::vector<std::string> files;
    // Header lines do not contain the storage path and drop out here. Cutting at the path also
    // removes a prefix such as "File1=", so one check fits both formats.
    for (auto& line : lines)
      if (auto at = line.find(fStorage); at != std::string::npos) files.push_back(line.substr(at));
    // The shuffled order cannot be predicted. Sorting leaves what must hold for any order: no file
    // is lost and none is written twice.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{fStorage + "a.mp3", fStorage + "b.mp3", fStorage + "c.mp3"}));
    // Six lines are three of header and three of files, which is the rotation format. The numbers
    // still have to run from 1 to 3 there, because only the files are shuffled.
    if (lines.size() == 6) {
      EXPECT_TRUE(lines[3].starts_with("File1=") && lines[5].starts_with("File3="));
    }
  }
}

TEST_P(DBLibraryFormats, ListsOfFilesStopAtTheFirstItemThatIsNoFile) {
  fAccess->AddPlaylistItem(NewFile("a.mp3", "A"), "unsorted");
  // The dummy comes after a valid file, so the export meets the error only when it already has
  // something to write.
  IPlaylistItemPtr dummy = fInstance.GetFactory().CreateDummyPlaylistItem();
  dummy->SetTitle("Break");
  fAccess->AddPlaylistItem(dummy, "unsorted");
  // yesterday's list, which the failed export must not cut short
  const std::string file = WriteLines("list.alb", {"/music/earlier.mp3", "/music/list.mp3"});
  try {
    Export(CreateInstanceObject<TRadugaAlbumDBExporter>(fInstance), file);
    FAIL() << "exported a non-file item";
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "Error: Cannot export the item \"Break\" - only files are supported.");
  }
  // Neither a.mp3 nor an empty file may replace the old list. An exporter therefore must not touch
  // the target until the whole list has been accepted.
  EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"/music/earlier.mp3", "/music/list.mp3"}));
}

TEST_P(DBLibraryFormats, CustomTextExpandsTheTemplatePerItem) {
  fAccess->AddPlaylistItem(NewFile("a.mp3", "Song", "Band"), "unsorted");
  fAccess->AddPlaylistItem(NewFile("b.mp3", "Other", "Solo"), "unsorted");
  auto settings = TStringsAdapter::Create();
  const std::string file = TempFile("custom.txt");
  settings->SetValue(DBExportFilenameKey, file);
  // %a stands for the artist and %b for the title, as "Band - Song" shows. A template without
  // placeholders is still written once per item, so two items give two equal lines.
  for (const auto& [format, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"%a - %b", {"Band - Song", "Solo - Other"}}, {"plain text", {"plain text", "plain text"}}}) {
    settings->SetValue(DBExportFormatKey, format);
    CreateInstanceObject<TCustomDBLibraryExporter>(fInstance)->ExportItems(fAccess, Library(), settings, nullptr);
    EXPECT_EQ(ReadLines(file), expected);
  }
}

TEST_P(DBLibraryFormats, PlaylistFilesAreWrittenByTheChosenPlaylistExporter) {
  fAccess->AddPlaylistItem(NewFile("a.mp3", "Song", "Band"), "unsorted");
  auto settings = TStringsAdapter::Create();
  const std::string file = TempFile("library.m3u");
  settings->SetValue(DBExportFilenameKey, file);
  settings->SetValue(DBExportExporterClassKey, "M3U");
  TFactoryRegistry formats;
  // The formats are registered in a separate registry first and then copied to the instance's
  // factory, where the exporter looks up the class ID from the settings. Without the copy "M3U"
  // would be as unknown as "NoSuchFormat" below.
  RegisterOwnPlaylistFormats(formats);
  for (const auto& c : formats.GetClasses(IPlaylistExporter::IID))
    fInstance.GetFactory().RegisterClass(IPlaylistExporter::IID, c, 0);
  CreateInstanceObject<TPlaylistDBLibraryExporter>(fInstance)->ExportItems(fAccess, Library(), settings, nullptr);
  std::vector<std::string> lines = ReadLines(file);
  // Only the presence of the path is checked, since the format may add lines of its own.
  EXPECT_NE(std::find(lines.begin(), lines.end(), fStorage + "a.mp3"), lines.end()) << ReadBytes(file);

  settings->SetValue(DBExportExporterClassKey, "NoSuchFormat");
  EXPECT_THROW(CreateInstanceObject<TPlaylistDBLibraryExporter>(fInstance)->ExportItems(fAccess, Library(), settings,
                                                                                        nullptr),
               Exception);
}

// The export's questions as a user answers them.
class TAnsweringDialogs : public IDBLibraryDialogs {
 public:
  // Every question that reports Confirm can be switched between accept and cancel by a test.
  bool Confirm = true;
  std::string Filter;
  bool PromptSaveFilename(const IStringsPtr& iFilter, const std::string& iDefaultExtension,
                          std::string& ioFilename) override {
    // Records what the exporter offered, so a test can check the filter and the default extension
    // together.
    Filter = iFilter->GetText() + "|" + iDefaultExtension;
    // On cancel the name stays as it came in.
    if (Confirm) ioFilename = "/chosen/file." + iDefaultExtension;
    return Confirm;
  }
  bool InputQueryWithHistory(const std::string& iHistoryKey, const std::string&, const std::string& iPrompt,
                             std::string& ioValue) override {
    // Returns the key and the prompt as the answer. The value found in the settings afterwards
    // thus proves which question was asked.
    ioValue = iHistoryKey + ":" + iPrompt;
    return Confirm;
  }
  bool SelectPlaylistExporter(const std::string&, std::string& oFilename, std::string& oClassID) override {
    oFilename = "/chosen/list.m3u";
    oClassID = "M3U";
    return Confirm;
  }
  bool SelectItem(const std::string&, const std::vector<std::string>&, int&) override { return false; }
};

TEST_P(DBLibraryFormats, SetupAsksForTheFileAndCancelLeavesTheSettings) {
  // The dialogs are provided to the instance before any exporter is set up, because
  // SetupInteractive asks through the instance. The returned pointer lets the test change the
  // answers later.
  auto dialogs = fInstance.Provide<IDBLibraryDialogs>(std::make_shared<TAnsweringDialogs>());
  auto settings = TStringsAdapter::Create();
  settings->SetValue(DBExportFilenameKey, "/old.csv");
  dialogs->Confirm = false;
  EXPECT_FALSE(CreateDBLibraryExporter(fInstance, "CSV")->SetupInteractive(settings));
  EXPECT_EQ(settings->GetValue(DBExportFilenameKey), "/old.csv");
  dialogs->Confirm = true;
  EXPECT_TRUE(CreateDBLibraryExporter(fInstance, "CustomText")->SetupInteractive(settings));
  // The filter text ends with a line break of its own, which is why it stands before the bar.
  EXPECT_EQ(dialogs->Filter, "Text file (custom format) (*.txt)=*.txt\r\n|txt");
  EXPECT_EQ(settings->GetValue(DBExportFilenameKey), "/chosen/file.txt");
  EXPECT_EQ(settings->GetValue(DBExportFormatKey), "CustomDBTextExport:Enter output format");
  EXPECT_TRUE(CreateDBLibraryExporter(fInstance, "Playlist")->SetupInteractive(settings));
  EXPECT_EQ(settings->GetValue(DBExportExporterClassKey), "M3U");
}

TEST_P(DBLibraryFormats, WithoutWindowsTheGivenSettingsStand) {
  auto settings = TStringsAdapter::Create();
  // No dialogs are provided in this test, so the result says whether the settings are complete.
  // CSV needs a file name, and CustomText needs a template as well.
  EXPECT_FALSE(CreateDBLibraryExporter(fInstance, "CSV")->SetupInteractive(settings));
  settings->SetValue(DBExportFilenameKey, "/given.csv");
  EXPECT_TRUE(CreateDBLibraryExporter(fInstance, "CSV")->SetupInteractive(settings));
  EXPECT_FALSE(CreateDBLibraryExporter(fInstance, "CustomText")->SetupInteractive(settings)) << "no template given";
}

TEST_P(DBLibraryFormats, TheFactoryListsTheClassesInTheirOrder) {
  std::vector<std::string> importers, exporters;
  for (const auto& c : fInstance.GetFactory().GetClasses(IDBLibraryImporter::IID)) importers.push_back(c->GetClassID());
  for (const auto& c : fInstance.GetFactory().GetClasses(IDBLibraryExporter::IID)) exporters.push_back(c->GetClassID());
  // The order is part of the check, so a class that is added, removed or moved has to be changed
  // here too.
  EXPECT_EQ(importers, (std::vector<std::string>{"CSV", "CSVExact", "SAM4", "SAM4New", "CarmenDigital",
                                                 "CarmenJingles", "GSelector", "GSelectorLink", "DRS2006v3"}));
  EXPECT_EQ(exporters, (std::vector<std::string>{"CSV", "CSVNoIDs", "CSV0Pad", "CustomText", "Playlist",
                                                 "RadugaAlbum", "ShuffledRadugaAlbum", "RadugaRotation",
                                                 "ShuffledRadugaRotation"}));
  // Index 8 is the ninth importer of the list above, DRS2006v3. It has to be adjusted when the
  // order changes.
  auto drs = std::dynamic_pointer_cast<IFileStorageClass>(fInstance.GetFactory().GetClasses(IDBLibraryImporter::IID)[8]);
  ASSERT_TRUE(drs);
  EXPECT_EQ(drs->GetFileFilter()->GetText(), "DRS2006 v3 HRDat (*.txt)=*.txt\r\nDRS2006 v3 HRDat (*.csv)=*.csv\r\n");
  EXPECT_EQ(drs->GetClassTypeDescription(), "Database import filter");
}

}  // namespace
}  // namespace skarvel

namespace skarvel {
namespace {

// A bare instance without the fixture is enough, because the lookup fails before any database is
// needed. The missing filters must be reported as a message, not as a null pointer that fails
// later.
TEST(DBLibraryClassesAbsent, WithoutAnyImporterTheUserIsToldSo) {
  TDBAccessTestInstance instance;
  try {
    CreateDBLibraryImporter(instance, "CSV");
    FAIL() << "made an importer that no module registered";
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "There aren't any database import filters available.");
  }
  EXPECT_THROW(CreateDBLibraryExporter(instance, "CSV"), EMessage);
}

}  // namespace
}  // namespace skarvel
