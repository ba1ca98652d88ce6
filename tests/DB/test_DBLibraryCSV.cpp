// The own CSV library format on every engine: what the exporters write, what
// the importers find and change, the round trip through a file, and the
// store of an import as one whole.
#include <gtest/gtest.h>

#include <set>

#include "DB/Library/CSVLibrary.h"
#include "DBLibraryTestSupport.h"
#include "support/RecordingProgress.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {
namespace {

// Checks the library's own CSV format from both sides, against a real database for each engine.
// Items are built in memory and stored through the access, an exporter writes them to a temporary
// file, and an importer reads that file or one written by hand. Import() only reports the new and
// modified items it finds, while RunDBLibraryImport() also stores them, so a test chooses between
// looking at matching and looking at stored rows. Results are compared as text, either through
// Fields() or by reading the tables directly.
class DBLibraryCSV : public DBLibraryOnEngine {
 protected:
  // A file item with every field the format carries.
  IPlaylistItemPtr FullItem() {
    // The title holds both the quote character and the delimiter, so it only survives a round trip
    // if the exporter doubles inner quotes and the importer undoes that.
    auto item = NewFile("Rock/Full.mp3", "Full \"Title\", Part 1", "Band");
    // The line break inside the value makes this item take two physical lines in an exported file;
    // tests that count lines or line numbers have to allow for it.
    item->SetComment("first\r\nsecond");
    item->SetEndType("Fade");
    item->SetExternalID("EXT-1");
    // The export writes three decimals, so the numbers set here have no more than that; a finer
    // value would come back rounded and the round trip would no longer compare equal.
    item->SetDuration(205.5);
    item->SetCuePosition(ptCueIn, 0.5);
    item->SetCuePosition(ptRamp1, 12.25);
    item->SetCuePosition(ptFadeOut, 200);
    item->SetAmplification(-3);
    // Two of the levels are set and the true peak is left out, so a level that was not measured
    // also has to come through the round trip as not measured.
    item->SetLevel(ltPeak, -1.5);
    item->SetLevel(ltLoudness, -23);
    item->GetAttributes()->SetValue("Genre", "Rock");
    item->GetAttributes()->SetValue("Mood", "Calm");
    return item;
  }
  // A dummy has no file, so the importer can find it again only by its ID or by artist and title.
  // The item is not in the library until a test adds or imports it.
  IPlaylistItemPtr Dummy(const std::string& iTitle, const std::string& iArtist) {
    IPlaylistItemPtr item = fInstance.GetFactory().CreateDummyPlaylistItem();
    item->SetTitle(iTitle);
    item->SetArtist(iArtist);
    return item;
  }
  // Gives each stored item as one line of text without its database ID, sorted. Two library states
  // can then be compared even when the items were deleted and imported again, which may change
  // their order and their IDs.
  std::vector<std::string> LibraryFields() {
    std::vector<std::string> result;
    IPersistentArrayPtr items = Library();
    for (int i = 0; i < items->GetCount(); ++i)
      result.push_back(Fields(fAccess->DeserializePlaylistItem(items->GetItem(i)->AsObject())));
    std::sort(result.begin(), result.end());
    return result;
  }
  // Makes a new importer for each call. An importer keeps state while it reads, such as whether
  // the header line is still to come, so one object should not be carried from file to file.
  std::shared_ptr<TCSVDBImporter> Importer() { return CreateInstanceObject<TCSVDBImporter>(fInstance); }
  // The indices of the tables an import fills, with their definitions (SQLite).
  std::vector<std::string> ItemIndices() {
    // sqlite_master exists in SQLite only, so this is for the tests of DBLibraryCSVLines. Name and
    // definition are both kept, so an index that is dropped and built again differently shows up
    // as well as one that is missing.
    std::vector<std::string> result;
    auto rows = fConnection
                    ->PrepareStatement("SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name IN "
                                       "('items', 'item_attributes', 'item_cuemarkers', 'item_folders') ORDER BY name")
                    ->ExecuteQueryPrepared();
    while (rows->Next()) result.push_back(rows->GetString(1) + ": " + (rows->IsNull(2) ? "" : rows->GetString(2)));
    return result;
  }
  // The stored rows of one item, its own number and times aside: its columns,
  // attributes, cue markers, folders and content, as text.
  std::string RowsOfItem(const std::string& iID) {
    // An ID without any rows gives an empty string, so two missing items would compare equal; a
    // caller should also check that the text is not empty. The ID has to be numeric because of
    // std::stoi.
    std::string text;
    const auto read = [&](const std::string& iSQL) {
      auto query = fConnection->PrepareStatement(iSQL);
      query->SetIntByName("item", std::stoi(iID));
      auto rows = query->ExecuteQueryPrepared();
      while (rows->Next()) {
        // Result columns count from 1. NULL is written out as a word so that it differs from an
        // empty string, a difference the importer makes on purpose for some columns.
        for (int c = 1; c <= rows->GetColumnCount(); ++c)
          text += (rows->IsNull(c) ? std::string("NULL") : rows->GetString(c)) + "|";
        text += "\n";
      }
    };
    read("SELECT title, duration, totalduration, comment, xmltype, xmldata, artist, type, fadeduration, endtype, "
         "color, amplification, pitch, tempo, externalid, storage, filename, options, level_peak, level_truepeak, "
         "level_loudness FROM items WHERE idx=:item");
    // The attributes, and the other tables with several rows per item, are read in a fixed order;
    // without ORDER BY the engine may return equal content in a different sequence and the text
    // comparison would fail.
    read("SELECT name, value FROM item_attributes WHERE item=:item ORDER BY name");
    read("SELECT type, value FROM item_cuemarkers WHERE item=:item ORDER BY type");
    read("SELECT folder FROM item_folders WHERE item=:item ORDER BY folder");
    read("SELECT pos, subitem, xmldata FROM item_containercontent WHERE item=:item ORDER BY pos");
    return text;
  }
  std::string Header() {
    std::string header;
    // Joins the fixed column names without quotes, for files the tests write by hand. Tests that
    // address a field by its number or by counting commas depend on the order of this list and
    // must be adapted when a column is inserted.
    for (const auto& c : CSVLibraryFixedColumns()) header += (header.empty() ? "" : ",") + c;
    return header;
  }
};

// Runs each DBLibraryCSV test once per entry of DBTestEngines. The tests of the derived
// DBLibraryCSVLines belong to a suite of their own and are not multiplied by this.
INSTANTIATE_TEST_SUITE_P(Engines, DBLibraryCSV, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

// What a line does depends on the format, not the engine: these run on SQLite.
class DBLibraryCSVLines : public DBLibraryCSV {};
// Takes just the first engine of the list, which has to stay SQLite: tests of this suite read
// sqlite_master and EXPLAIN QUERY PLAN output.
INSTANTIATE_TEST_SUITE_P(SQLite, DBLibraryCSVLines, ::testing::Values(DBTestEngines[0]), DBTestEngineName);

// Covers the three kinds of content at once: a file item with many fields set, a plain file item
// and a dummy without a file.
TEST_P(DBLibraryCSV, ExportThenImportIntoAnEmptyLibraryGivesTheSameItemsAndFields) {
  std::vector<std::string> ids{fAccess->AddPlaylistItem(FullItem(), "unsorted"),
                               fAccess->AddPlaylistItem(NewFile("Pop/Plain.mp3", "Plain", "Solo"), "unsorted"),
                               fAccess->AddPlaylistItem(Dummy("Station ID", "Voice"), "unsorted")};
  const std::vector<std::string> before = LibraryFields();
  const std::string file = TempFile("library.csv");
  Export(CreateInstanceObject<TCSVNoIDsDBExporter>(fInstance), file);
  // With the stored items gone, the importer has nothing to match, so each line has to rebuild its
  // item from the file's columns alone.
  for (const auto& id : ids) fAccess->DeletePlaylistItem(id);
  ASSERT_EQ(Library()->GetCount(), 0);

  TDBLibraryImportResult result = RunDBLibraryImport(fAccess, Importer(), file, "unsorted");
  EXPECT_EQ(result.NewIDs.size(), 3u);
  EXPECT_EQ(result.Modified, 0);
  EXPECT_TRUE(result.Warnings.empty());
  EXPECT_EQ(LibraryFields(), before);
}

// Uses the exporter that writes IDs. The edited line is therefore still matched to its stored item
// although its title no longer agrees.
TEST_P(DBLibraryCSV, ReimportOfAnUnchangedExportChangesNothingAndAnEditedValueChangesOneItem) {
  fAccess->AddPlaylistItem(FullItem(), "unsorted");
  fAccess->AddPlaylistItem(NewFile("Pop/Plain.mp3", "Plain", "Solo"), "unsorted");
  const std::string file = TempFile("library.csv");
  Export(CreateInstanceObject<TCSVDBExporter>(fInstance), file);

  TImported unchanged = Import(Importer(), file);
  // Matched lines without a difference are reported in neither list, so importing a file that was
  // only exported and not edited leads to no writes.
  EXPECT_EQ(unchanged.Modified->GetCount(), 0);
  EXPECT_EQ(unchanged.New->GetCount(), 0);

  std::vector<std::string> lines = ReadLines(file);
  // One header line, two lines for the full item because of its comment, and one line for the
  // plain item make four.
  ASSERT_EQ(lines.size(), 4u) << "the comment of two lines keeps its line break";
  // The quotes are part of the search text, so only a field that is exactly Plain is replaced; the
  // file name Pop/Plain.mp3 in the same line stays as it is and still fits the item.
  for (auto& line : lines) line = ReplaceAll(line, "\"Plain\"", "\"Plain (Edit)\"");
  const std::string edited = WriteLines("edited.csv", lines);
  TImported changed = Import(Importer(), edited);
  ASSERT_EQ(changed.Modified->GetCount(), 1);
  EXPECT_EQ(changed.Modified->GetItem(0)->GetTitle(), "Plain (Edit)");
  // A modified item carries the ID of its stored row, which is what lets a later store update that
  // row instead of adding another.
  EXPECT_FALSE(changed.Modified->GetItem(0)->GetDatabaseID().empty());
  EXPECT_EQ(changed.New->GetCount(), 0);
}

TEST_P(DBLibraryCSVLines, ExportedLinesFollowTheHeaderWithStandardThenItemAttributes) {
  auto item = NewFile("a.mp3", "A", "B");
  item->SetDuration(90);
  item->GetAttributes()->SetValue("Zeta", "z");
  // Differs from the standard attribute defined below in letter case only. The two have to share
  // one column, or the header would name the same attribute twice.
  item->GetAttributes()->SetValue("genre", "lower-case twin of a standard name");
  std::string id = fAccess->AddPlaylistItem(item, "unsorted");
  auto definitions = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
  auto genre = CreateInstanceObject<TStandardAttribute>(fInstance);
  genre->SetName("Genre");
  definitions->Add(genre);
  // The definitions go into the database configuration as XML, and the access has to reload it
  // before the export, so that the export knows the standard attribute.
  fAccess->SetConfigValue("StandardAttributes", definitions->GetXML(false));
  fAccess->ReloadConfig();
  const std::string file = TempFile("zero.csv");
  Export(CreateInstanceObject<TCSVZeroPadDBExporter>(fInstance), file);
  const std::string bytes = ReadBytes(file);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << "UTF-8 with its byte-order mark";
  std::vector<std::string> lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::string> header = SplitFields(lines[0], ',');
  // The fixed columns come first and at least one attribute column follows; this also guards the
  // fixed field numbers used below.
  ASSERT_GE(header.size(), CSVLibraryFixedColumns().size() + 1);
  EXPECT_EQ(header[0], "\"ID\"");
  // Zeta is an attribute of the item alone, so its column comes after those of the standard
  // attributes.
  EXPECT_EQ(header.back(), "\"Zeta\"");
  // Adds up both spellings, so the test accepts either one as the column name but not both and not
  // none.
  EXPECT_EQ(std::count(header.begin(), header.end(), "\"genre\"") + std::count(header.begin(), header.end(), "\"Genre\""), 1);
  std::vector<std::string> values = SplitFields(lines[1], ',');
  // SplitFields leaves the quotes on each field, so the expected values carry them too. An ID of
  // 1, for example, is padded to \"00000001\" in this exporter.
  EXPECT_EQ(values[0], "\"" + IntToStrZeroPadded(8, std::stoi(id)) + "\"");
  EXPECT_EQ(values[7], "\"90.000\"") << "Duration with three decimals";
  EXPECT_EQ(values[9], "\"\"") << "a cue position of 0 is an empty field";
  // Zero does not mean the same everywhere: for the amplification it is a value and is written,
  // for a cue position it stands for not set and gives an empty field.
  EXPECT_EQ(values[26], "\"0.000\"") << "amplification is always written";
  EXPECT_EQ(values[27], "\"\"") << "a level not measured is an empty field";
}

// Each case writes one item under another set of settings and looks at the start of its line,
// where the ID and the external ID are both empty. That shows delimiter and quoting without
// depending on later columns.
TEST_P(DBLibraryCSVLines, ExportSettingsChangeDelimiterQuotingAndNewlines) {
  auto item = NewFile("a.mp3", "Hello, World", "");
  item->SetComment("one\r\ntwo");
  fAccess->AddPlaylistItem(item, "unsorted");
  struct TCase {
    const char* Delimiter;
    const char* QuoteChar;
    bool FilterNewline;
    const char* ExpectedStart;
  };
  // The delimiter of the second case is a backslash and a letter t in the configuration, two
  // characters, which the exporter turns into a real tab; the expected start therefore holds real
  // tabs.
  for (const TCase& c : {TCase{",", "", false, ",,"}, TCase{"\\t", "'", true, "''\t''\t"},
                         TCase{";", "\"", false, "\"\";\"\";"}}) {
    // The settings are written before the exporter of this pass is created, and each pass sets all
    // three, so nothing is left over from the case before.
    fInstance.Config->WriteString("Skarvel", "CSVDBExport", "Delimiter", c.Delimiter);
    fInstance.Config->WriteString("Skarvel", "CSVDBExport", "QuoteChar", c.QuoteChar);
    fInstance.Config->WriteOnOff("Skarvel", "CSVDBExport", "FilterNewline", c.FilterNewline);
    const std::string file = TempFile("settings.csv");
    Export(CreateInstanceObject<TCSVNoIDsDBExporter>(fInstance), file);
    const std::string bytes = ReadBytes(file);
    SCOPED_TRACE(c.Delimiter);
    // The item's line begins right after the first line break, since the header contains none; the
    // 2 steps over CR and LF.
    const size_t second = bytes.find("\r\n") + 2;
    EXPECT_EQ(bytes.substr(second, std::string(c.ExpectedStart).size()), c.ExpectedStart);
    if (std::string(c.QuoteChar).empty()) {
      EXPECT_NE(bytes.find(",Hello, World,"), std::string::npos) << "the title's comma makes an extra field";
    }
    // With the filter on, CR and LF together become a single space, giving \"one two\". With it
    // off the break stays in the value and that text cannot be found.
    EXPECT_EQ(bytes.find("one two") != std::string::npos, c.FilterNewline);
  }
}

// Goes through the ways a line finds its item: by ID, by file name, by artist and title, or not at
// all. Import() stores nothing, so each case starts from the same two stored items and the order
// of the cases does not matter.
TEST_P(DBLibraryCSVLines, ImportLinesFindChangeOrCreateItems) {
  auto stored = NewFile("Rock/Song.mp3", "Song", "Band");
  stored->SetDuration(200);
  stored->SetComment("kept");
  const std::string id = fAccess->AddPlaylistItem(stored, "unsorted");
  fAccess->AddPlaylistItem(Dummy("Jingle", "Station"), "unsorted");
  // Mood follows directly after the fixed columns and so becomes the first attribute column of
  // each case.
  const std::string header = Header() + ",Mood";
  struct TCase {
    const char* Name;
    std::string Line;
    int Modified, New;
    std::string Expect;  // Fields() of the one reported item
  };
  const std::string song = fStorage + "Rock/Song.mp3";
  // A line may be shorter than the header: columns it does not reach keep their stored value. That
  // is why the line with only an external ID and a file name still reports Song, Band and the
  // comment. In the last case the duration is field 7 counted from 0, and 23 more commas lead to
  // field 30, the Mood column after 30 fixed ones.
  const std::vector<TCase> cases = {
      {"header only", "", 0, 0, ""},
      {"ID finds; \"-\" keeps the comment, an empty field empties the artist",
       id + ",-," + song + ",New,,-,,200.0004", 1, 0,
       "New||kept||" "|200.000|file " + song + " -1000.0 -1000.0 -1000.0 amp=0.000"},
      {"a tab-separated line in a comma file", id + "\t\t\tTabbed\tBand", 1, 0,
       "Tabbed|Band|kept|||200.000|file " + song + " -1000.0 -1000.0 -1000.0 amp=0.000"},
      {"a difference beyond three decimals alone changes nothing", id + ",,,Song,Band,kept,,200.0004", 0, 0, ""},
      {"file name finds; the external ID is always written", ",EXT," + song, 1, 0,
       "Song|Band|kept||EXT|200.000|file " + song + " -1000.0 -1000.0 -1000.0 amp=0.000"},
      {"artist and title find (letter case aside)", ",,,JINGLE,station,,,,,5", 1, 0,
       "JINGLE|station||||0.000 [CueIn=5]"},
      {"nothing matches: a new dummy whose cue columns are attributes", ",,,Spot,Client,,,30,,1.5", 0, 1,
       "Spot|Client||||30.000 [CueIn=1.5]"},
      {"an unknown file makes a new file item", ",,/music/new.mp3,Fresh", 0, 1,
       "Fresh|||||0.000|file /music/new.mp3 -1000.0 -1000.0 -1000.0 amp=0.000"},
      {"attribute columns", id + ",,,Song,Band,kept,,200" + std::string(23, ',') + "calm", 1, 0,
       "Song|Band|kept|||200.000|file " + song + " -1000.0 -1000.0 -1000.0 amp=0.000 [Mood=calm]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> lines{header};
    // The first case has no line of its own, so its file ends after the header; adding an empty
    // line instead would produce a warning.
    if (!c.Line.empty()) lines.push_back(c.Line);
    TImported result = Import(Importer(), WriteLines("case.csv", lines));
    EXPECT_EQ(result.Modified->GetCount(), c.Modified);
    EXPECT_EQ(result.New->GetCount(), c.New);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(result.Warnings.empty()) << result.Warnings.front();
    // A case expects either a modified or a new item, so one list is enough to look up the
    // reported one.
    IPlaylistPtr reported = c.Modified ? result.Modified : result.New;
    if (!c.Expect.empty() && reported->GetCount() == 1) {
      EXPECT_EQ(Fields(reported->GetItem(0)), c.Expect);
    }
  }
}

TEST_P(DBLibraryCSVLines, ImportReportsWhatItSkippedAndWhy) {
  const std::string file = WriteLines("skips.csv", {"ID,Title", "999999,Ghost", "", ",A,extra"});
  TImported result = Import(Importer(), file);
  EXPECT_EQ(result.Modified->GetCount(), 0);
  ASSERT_EQ(result.New->GetCount(), 1) << "the line with an extra field still counts";
  ASSERT_EQ(result.Warnings.size(), 3u);
  // Only the beginning of the message is fixed here; the remaining two warnings are compared in
  // full.
  EXPECT_NE(result.Warnings[0].find("Line 2: no item with the ID 999999"), std::string::npos) << result.Warnings[0];
  EXPECT_EQ(result.Warnings[1], "Line 3: empty line skipped");
  EXPECT_EQ(result.Warnings[2], "Line 4: 1 field(s) beyond the header's columns ignored");
}

// A quote that no later line closes takes only its own line: the lines after
// it are items of their own, and the warnings say which lines went and how
// many. A quoted value over several lines that does close stays one value.
TEST_P(DBLibraryCSVLines, AnUnclosedQuoteLosesOnlyItsOwnLine) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
    std::vector<std::string> Titles;  // of the new items, in file order
    std::vector<std::string> Warnings;
  };
  const std::string lost = "a quoted value opened in this line is not closed before the end of the file";
  const TCase cases[] = {
      {"one stray quote",
       {"Artist,Title", "A,One", "\"B,Two", "C,Three", "D,Four"},
       {"One", "Three", "Four"},
       {"Line 3: " + lost, "1 line(s) lost"}},
      {"a stray quote in the last line", {"Artist,Title", "A,One", "B,\"Two"}, {"One"}, {"Line 3: " + lost, "1 line(s) lost"}},
      {"a closed value of two lines before a stray quote",
       {"Artist,Title", "B,\"Two", "lines\"", "\"C,Three", "D,Four"},
       {"Two\r\nlines", "Four"},
       {"Line 4: " + lost, "1 line(s) lost"}},
      {"tab-separated lines", {"Artist\tTitle", "\"A\tOne", "B\tTwo"}, {"Two"}, {"Line 2: " + lost, "1 line(s) lost"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImported result = Import(Importer(), WriteLines("unclosed.csv", c.Lines));
    std::vector<std::string> titles;
    for (int i = 0; i < result.New->GetCount(); ++i) titles.push_back(result.New->GetItem(i)->GetTitle());
    // Compares the complete list, so a line swallowed by the open quote, a line read twice and a
    // change of order are each noticed.
    EXPECT_EQ(titles, c.Titles);
    // Here the first warning is shown only if there is one, since this check can fail with an
    // empty list too.
    ASSERT_EQ(result.Warnings.size(), c.Warnings.size()) << (result.Warnings.empty() ? "" : result.Warnings.front());
    for (size_t i = 0; i < c.Warnings.size(); ++i)
      EXPECT_EQ(result.Warnings[i].rfind(c.Warnings[i], 0), 0u) << result.Warnings[i];
  }
}

// Runs the same file through both importers. The exact one takes both lines as new although
// Station and Jingle are stored; the loose one finds that item and leaves only the line of Nobody
// as new.
TEST_P(DBLibraryCSVLines, ExactMatchDoesNotFallBackToArtistAndTitle) {
  fAccess->AddPlaylistItem(Dummy("Jingle", "Station"), "unsorted");
  const std::string file = WriteLines("exact.csv", {"Artist,Title", "Station,Jingle", "Nobody,Jingle"});
  TImported exact = Import(CreateInstanceObject<TExactCSVDBImporter>(fInstance), file);
  EXPECT_EQ(exact.New->GetCount(), 2);
  // The second import still sees only the stored dummy, because Import() did not store the two
  // items the first one reported.
  TImported loose = Import(Importer(), file);
  EXPECT_EQ(loose.New->GetCount(), 1);
  EXPECT_EQ(loose.Modified->GetCount(), 0) << "found, and unchanged";
}

// Lines are matched against stored items, not against the new items of the same file, so the
// second line does not turn into a change of the first.
TEST_P(DBLibraryCSVLines, TwoLinesOfOneUnknownSongMakeTwoNewItems) {
  const std::string file = WriteLines("twice.csv", {"Artist,Title", "Band,Song", "Band,Song"});
  TDBLibraryImportResult result = RunDBLibraryImport(fAccess, Importer(), file, "unsorted");
  EXPECT_EQ(result.NewIDs.size(), 2u);
}

// First a normal import into a folder, then a store that has to fail halfway. The library count
// after the failure shows whether the new item was taken back.
TEST_P(DBLibraryCSV, AnImportIsStoredIntoTheFolderAsOneWhole) {
  const std::string folder = fAccess->CreateFolder("Imported", "");
  const std::string file = WriteLines("folder.csv", {"Artist,Title", "A,One", "B,Two"});
  TDBLibraryImportResult result = RunDBLibraryImport(fAccess, Importer(), file, folder);
  ASSERT_EQ(result.NewIDs.size(), 2u);
  EXPECT_EQ(fAccess->GetFolderContent(folder)->GetCount(), 2);

  // A changed item the store cannot write takes the new items of the same import with it.
  IPlaylistPtr added = fInstance.GetFactory().CreatePlaylist();
  added->Add(Dummy("Three", "C"));
  IPlaylistPtr modified = fInstance.GetFactory().CreatePlaylist();
  IPlaylistItemPtr broken = Dummy("Broken", "D");
  // Item IDs are numbers in the tables, so the update of this item has to fail, while the new item
  // beside it would be valid on its own.
  broken->SetDatabaseID("not a number");
  modified->Add(broken);
  EXPECT_ANY_THROW(fAccess->StoreLibraryImport(added, modified, folder));
  // Still the two items of the first import. A count of 3 would mean that the new item was kept
  // although the store as a whole failed.
  EXPECT_EQ(Library()->GetCount(), 2);
}

// The access of this process stores an import without the request's
// document; a network client sends the document. Both must leave the same rows.
TEST_P(DBLibraryCSV, AnImportStoresTheSameRowsWithOrWithoutTheRequestsDocument) {
  const std::string folder = fAccess->CreateFolder("Imported", "");
  const std::string stored = fAccess->AddPlaylistItem(NewFile("Old.mp3", "Old", "Band"), "unsorted");
  // Builds a new item with many fields, a dummy and a container with an inner file, and a change
  // to the stored item. Called twice with the same tag it gives separate objects of equal content,
  // so the rows from both ways can be compared directly.
  const auto lists = [&](const std::string& iTag) {
    IPlaylistPtr added = fInstance.GetFactory().CreatePlaylist(), modified = fInstance.GetFactory().CreatePlaylist();
    IPlaylistItemPtr full = FullItem();
    full->SetTitle(iTag);
    added->Add(full);
    added->Add(Dummy("Jingle " + iTag, "Station"));
    auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(
        fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "Container"));
    container->SetTitle("Block " + iTag);
    container->GetPlaylist()->Add(NewFile("Inner/" + iTag + ".mp3", "Inner", "Band"));
    added->Add(container);
    // Loads the stored item together with its ID, so the store treats it as an update. The second
    // call already loads what the first store wrote.
    IPlaylistItemPtr changed = fAccess->CreatePlaylistItem(stored, false);
    changed->SetTitle("Old " + iTag);
    changed->GetAttributes()->SetValue("Mood", iTag);
    modified->Add(changed);
    return std::make_pair(added, modified);
  };
  const auto [viaRequestNew, viaRequestModified] = lists("A");
  auto words = TStringsAdapter::Create();
  words->Add("import");
  // The same lists go in as a document, through the request a network client would send. The
  // answer is an array with the IDs of the new items as text.
  IPersistentStoragePtr answer = fAccess->ProcessRequest(
      "POST", "/items", words, fAccess->LibraryImportDocument(viaRequestNew, viaRequestModified, folder));
  std::vector<std::string> viaRequest;
  for (const auto& id : *answer->AsArray()) viaRequest.push_back(id->AsString()->GetValue());
  // Taken before the second store, which writes the same item again and would otherwise overwrite
  // what the request left.
  const std::string afterRequest = RowsOfItem(stored);
  const auto [directNew, directModified] = lists("A");
  const std::vector<std::string> direct = fAccess->StoreLibraryImport(directNew, directModified, folder);
  // Both counts are asserted before the loop, which uses one index for both lists.
  ASSERT_EQ(viaRequest.size(), 3u);
  ASSERT_EQ(direct.size(), 3u);
  for (size_t i = 0; i < direct.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RowsOfItem(direct[i]), RowsOfItem(viaRequest[i]));
    // Two IDs without rows would both give an empty text and compare equal, so the rows also have
    // to exist.
    EXPECT_FALSE(RowsOfItem(direct[i]).empty());
  }
  EXPECT_EQ(RowsOfItem(stored), afterRequest) << "the changed item written the same way again";
  // Makes sure that the request really wrote the change; without it, two stores that both left the
  // item alone would pass.
  EXPECT_NE(afterRequest.find("Old A"), std::string::npos) << afterRequest;
}

// An indicator that, as the progress window does, refuses to be started a
// second time; what it is told goes to a recorder.
class TStartOnceProgress final : public IProgressIndicator {
 public:
  IProgressIndicatorAccessPtr StartProgress() override {
    Start();
    return Recorder->StartProgress();
  }
  IProgressIndicatorAccessPtr StartProgressWithCount(int64_t iCount, TProgressRateMode iRateMode) override {
    Start();
    return Recorder->StartProgressWithCount(iCount, iRateMode);
  }
  IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr& iItems) override {
    Start();
    return Recorder->StartProgressWithItems(iItems);
  }
  ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t iMax, TProgressRateMode iRateMode) override {
    Start();
    return Recorder->StartSimpleProgress(iMax, iRateMode);
  }
  void SetError(const std::string& iValue) override { Recorder->SetError(iValue); }

  // Public, so that a test can read what was recorded after the call has ended.
  const std::shared_ptr<test::TRecordingProgress> Recorder = std::make_shared<test::TRecordingProgress>();

 private:
  void Start() {
    if (fStarted) throw Exception("Progress already started");
    fStarted = true;
  }
  // Not reset anywhere: one object serves for one run, and a test makes a new one for each
  // operation it watches.
  bool fStarted = false;
};

// The store stays one request and still shows what it writes: the items
// counted on the indicator it is given, each by its title.
TEST_P(DBLibraryCSV, AnImportsStoreCountsTheItemsItWrites) {
  const std::string stored = fAccess->AddPlaylistItem(NewFile("Old.mp3", "Old", "Band"), "unsorted");
  IPlaylistPtr added = fInstance.GetFactory().CreatePlaylist();
  added->Add(Dummy("One", "A"));
  added->Add(Dummy("Two", "B"));
  IPlaylistPtr modified = fInstance.GetFactory().CreatePlaylist();
  IPlaylistItemPtr changed = fAccess->CreatePlaylistItem(stored, false);
  changed->SetTitle("Old (Edit)");
  modified->Add(changed);
  auto saving = std::make_shared<TStartOnceProgress>();
  // Three items are written but two IDs come back, since only the new items get one; the modified
  // item already has its own.
  ASSERT_EQ(fAccess->StoreLibraryImport(added, modified, "unsorted", saving).size(), 2u);
  // A single entry of 3 means one start with the total of both lists, two new and one modified,
  // and not one start per list.
  EXPECT_EQ(saving->Recorder->SimpleMaxima, std::vector<int64_t>{3});
  // The new items are written before the modified ones, each group in the order of its list.
  EXPECT_EQ(saving->Recorder->CurrentItems, (std::vector<std::string>{"One", "Two", "Old (Edit)"}));
  EXPECT_EQ(saving->Recorder->Steps, 3);

  // Reading and storing a file: the importer's step and the store's, one
  // indicator each, the caller's started once.
  const std::string file = WriteLines("steps.csv", {"Artist,Title", "C,Three", "D,Four"});
  auto run = std::make_shared<TStartOnceProgress>();
  const TDBLibraryImportResult result = RunDBLibraryImport(fAccess, Importer(), file, "unsorted", run);
  ASSERT_EQ(result.NewIDs.size(), 2u);
  EXPECT_EQ(run->Recorder->Items, (std::vector<std::string>{"Import Items", "Saving..."}));
  // Asserted, not just expected, because the next line reads the second entry of the recorded
  // steps.
  ASSERT_EQ(run->Recorder->SubTitles(), (std::vector<std::string>{"Import Items", "Saving..."}));
  const auto& store = *run->Recorder->Subs[1].Progress;
  EXPECT_EQ(store.SimpleMaxima, std::vector<int64_t>{2});
  EXPECT_EQ(store.CurrentItems, (std::vector<std::string>{"Three", "Four"}));
  // The item stored at the start, two from the direct store and two from the file.
  EXPECT_EQ(Library()->GetCount(), 5);
}

TEST_P(DBLibraryCSVLines, AFileThatFailsWhileReadStoresNothing) {
  const std::string file = WriteLines("fails.csv", {"Artist,Title", "A,One"});
  struct TFailingImporter : TCSVDBImporter {
    using TCSVDBImporter::TCSVDBImporter;
    // Lets the real importer handle the line first, so the item has already been reported as new
    // when the exception comes. An import that stored items while reading would leave it in the
    // library.
    void ImportLine(const TDBAccessPtr& iDatabase, const std::string& iLine, const TItemCallback& iModified,
                    const TItemCallback& iNew, std::string& oProgressText) override {
      TCSVDBImporter::ImportLine(iDatabase, iLine, iModified, iNew, oProgressText);
      if (!fFirstLine && iLine == "A,One") throw Exception("disk read error");
    }
  };
  // The exception reaches the caller of the import and is not turned into a warning.
  EXPECT_THROW(RunDBLibraryImport(fAccess, CreateInstanceObject<TFailingImporter>(fInstance), file, "unsorted"),
               Exception);
  EXPECT_EQ(Library()->GetCount(), 0);
}

// What an import leaves in the tables, row by row: every column the file
// gives, the storage reference of each file, attributes and cue markers, the
// folder, and what was skipped.
TEST_P(DBLibraryCSVLines, AnImportedFileIsStoredColumnByColumn) {
  const std::string folder = fAccess->CreateFolder("Imported", "");
  const std::string file = WriteLines(
      "columns.csv",
      {"ID,ExternalID,Filename,Title,Artist,Comment,EndType,Duration,CueIn,FadeOut,Amplification,LevelPeak,Genre",
       ",EXT1," + fStorage + "Rock/One.mp3,One,Band,\"two\r\nlines\",Fade,180.25,0.5,170,-3,-1.5,Rock",
       "",
       ",,,Jingle,Station,,Stop,4,1.25,,,,ID",
       ",EXT3," + fStorage + "Pop/Three.mp3,Three,-,,,200,,,,,Pop,surplus",
       "999999,,,Ghost"});
  // Checked on the empty library and again after the import, so both answers are covered.
  EXPECT_FALSE(fAccess->HasAnyItem());
  TDBLibraryImportResult result = RunDBLibraryImport(fAccess, Importer(), file, folder);
  EXPECT_TRUE(fAccess->HasAnyItem());
  ASSERT_EQ(result.NewIDs.size(), 3u);
  ASSERT_EQ(result.Warnings.size(), 3u);
  EXPECT_EQ(result.Warnings[0], "Line 4: empty line skipped");
  EXPECT_EQ(result.Warnings[1], "Line 6: 1 field(s) beyond the header's columns ignored");
  EXPECT_EQ(result.Warnings[2].rfind("Line 7: no item with the ID 999999", 0), 0u) << result.Warnings[2];

  // Gives each row as text with its columns separated by a bar and NULL written as a word, so a
  // whole table fits into one comparison.
  const auto rows = [&](const std::string& iSQL) {
    std::vector<std::string> lines;
    auto r = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    while (r->Next()) {
      std::string line;
      for (int c = 1; c <= r->GetColumnCount(); ++c)
        line += (c > 1 ? "|" : "") + (r->IsNull(c) ? std::string("NULL") : r->GetString(c));
      lines.push_back(line);
    }
    return lines;
  };
  const std::string &one = result.NewIDs[0], &jingle = result.NewIDs[1], &three = result.NewIDs[2];
  // A file below the storage root is stored as the storage's number and the path relative to it; a
  // dummy has NULL in both. An empty comment or end type is stored as an empty string, but an
  // external ID, amplification or level that was not given is NULL. ROUND keeps small binary
  // differences of the numbers out of the text.
  EXPECT_EQ(rows("SELECT idx, xmltype, storage, filename, title, artist, comment, endtype, externalid, "
                 "ROUND(totalduration, 3), ROUND(amplification, 3), ROUND(level_peak, 3), level_truepeak "
                 "FROM items ORDER BY idx"),
            (std::vector<std::string>{
                one + "|File|1|Rock/One.mp3|One|Band|two\r\nlines|Fade|EXT1|180.25|-3|-1.5|NULL",
                jingle + "|Dummy|NULL|NULL|Jingle|Station||Stop|NULL|4|NULL|NULL|NULL",
                three + "|File|1|Pop/Three.mp3|Three||||EXT3|200|NULL|NULL|NULL"}));
  EXPECT_EQ(rows("SELECT item, name, value FROM item_attributes ORDER BY item, name"),
            (std::vector<std::string>{one + "|Genre|Rock", jingle + "|CueIn|1.25", jingle + "|Genre|ID",
                                      three + "|Genre|Pop"}))
      << "a dummy's cue columns are attributes; an empty value is no attribute";
  // Only the file items may appear here. The file Three has empty cue fields and therefore no rows
  // at all, not rows with a value of 0.
  EXPECT_EQ(rows("SELECT item, type, ROUND(value, 3) FROM item_cuemarkers ORDER BY item, type"),
            (std::vector<std::string>{one + "|CueIn|0.5", one + "|FadeOut|170"}));
  EXPECT_EQ(rows("SELECT item, folder FROM item_folders ORDER BY item"),
            (std::vector<std::string>{one + "|" + folder, jingle + "|" + folder, three + "|" + folder}));
}

// Large enough that items are made and saved on several threads and stored
// in batches: the file's order, every row's own values (NULLs among them),
// the skipped lines and the export's order must come out as for a few lines.
TEST_P(DBLibraryCSVLines, ALargeImportKeepsFileOrderEveryRowsValuesAndItsReports) {
  // A compile-time constant, which also allows size_t{...} around it further down: braces reject a
  // conversion from a signed int that is not a constant.
  constexpr int cLines = 9000;
  const std::vector<std::string> indices = ItemIndices();
  // Without a minimum, the later comparison would also pass if the query found no index at all,
  // before and after.
  ASSERT_GE(indices.size(), 8u);
  std::vector<std::string> lines{"ExternalID,Filename,Title,Artist,Comment,Duration,CueIn,Mood"};
  for (int i = 0; i < cLines; ++i) {
    const std::string n = std::to_string(i);
    if (i % 1000 == 999) {
      lines.push_back("");  // skipped, and said so
      continue;
    }
    // Every third row without an external ID and a comment, every fifth without a cue point or a mood.
    lines.push_back((i % 3 ? "X" + n : "") + "," + fStorage + "Song " + n + ".mp3,T" + n + ",A" + std::to_string(i % 50) +
                    "," + (i % 3 ? "c" + n : "") + "," + std::to_string(100 + i % 200) + "," +
                    (i % 5 ? "1.5" : "") + "," + (i % 5 ? "m" + n : ""));
  }
  TDBLibraryImportResult result =
      RunDBLibraryImport(fAccess, Importer(), WriteLines("large.csv", lines), "unsorted");
  ASSERT_EQ(result.NewIDs.size(), size_t{cLines - cLines / 1000});
  ASSERT_EQ(result.Warnings.size(), size_t{cLines / 1000});
  EXPECT_EQ(result.Warnings.front(), "Line 1001: empty line skipped");
  // The last empty line is i = 8999, which is also the last line of the file, number 9001.
  EXPECT_EQ(result.Warnings.back(), "Line " + std::to_string(cLines + 1) + ": empty line skipped");
  EXPECT_EQ(ItemIndices(), indices) << "the indices as they were";
  // Equal definitions do not yet prove that the index works, so SQLite is asked how it would
  // search by title. The fourth column of the plan holds the description with the index name.
  auto plan = fConnection->PrepareStatement("EXPLAIN QUERY PLAN SELECT idx FROM items WHERE title='T5'")
                  ->ExecuteQueryPrepared();
  ASSERT_TRUE(plan->Next());
  EXPECT_NE(plan->GetString(4).find("items_title"), std::string::npos) << plan->GetString(4);

  auto rows = fConnection
                  ->PrepareStatement("SELECT idx, title, externalid, comment, totalduration FROM items ORDER BY idx")
                  ->ExecuteQueryPrepared();
  int i = 0, row = 0;
  while (rows->Next()) {
    // Steps over the number whose line was empty, so i stays the number of the written line while
    // row counts the stored items without gaps.
    if (i % 1000 == 999) ++i;
    const std::string n = std::to_string(i);
    SCOPED_TRACE("line of item " + n);
    ASSERT_EQ(std::to_string(rows->GetInt(1)), result.NewIDs[static_cast<size_t>(row)]) << "IDs in file order";
    ASSERT_EQ(rows->GetString(2), "T" + n);
    // The rows repeat with i modulo 3, and the check has to hold in both directions: NULL where
    // nothing was given, and not NULL elsewhere.
    ASSERT_EQ(rows->IsNull(3), i % 3 == 0) << "no external ID is NULL, not the previous row's";
    if (i % 3) {
      ASSERT_EQ(rows->GetString(3), "X" + n);
    }
    // Unlike the external ID, a missing comment is stored as an empty string, so it is compared
    // without a check for NULL.
    ASSERT_EQ(rows->GetString(4), i % 3 ? "c" + n : "");
    ASSERT_DOUBLE_EQ(rows->GetFloat(5), 100 + i % 200);
    ++i;
    ++row;
  }
  EXPECT_EQ(row, cLines - cLines / 1000);
  auto counts = fConnection
                    ->PrepareStatement("SELECT (SELECT COUNT(*) FROM item_attributes WHERE name='Mood'), "
                                       "(SELECT COUNT(*) FROM item_cuemarkers WHERE type='CueIn')")
                    ->ExecuteQueryPrepared();
  ASSERT_TRUE(counts->First());
  int withMood = 0;
  // Repeats the two conditions used for writing the file: 7200 of the 9000 numbers are not
  // divisible by 5, and nine of those belong to empty lines, which leaves 7191. Cue points and
  // moods are missing in the same rows, so one number serves for both counts.
  for (int k = 0; k < cLines; ++k) withMood += k % 1000 != 999 && k % 5 != 0;
  EXPECT_EQ(counts->GetInt(1), withMood);
  EXPECT_EQ(counts->GetInt(2), withMood);

  const std::string file = TempFile("large-export.csv");
  IPersistentArrayPtr library = Library();
  Export(CreateInstanceObject<TCSVNoIDsDBExporter>(fInstance), file, library);
  std::vector<std::string> exported = ReadLines(file);
  // One line per item plus the header; this count works because no value in this file contains a
  // line break.
  ASSERT_EQ(exported.size(), result.NewIDs.size() + 1);
  std::vector<std::string> header = SplitFields(exported[0], ',');
  // A name that is not in the header gives header.size(), which is past the last field and has to
  // be ruled out before it is used as an index.
  const auto column = [&](const std::string& iName) {
    return static_cast<size_t>(std::find(header.begin(), header.end(), "\"" + iName + "\"") - header.begin());
  };
  const size_t title = column("Title"), mood = column("Mood");
  ASSERT_LT(mood, header.size());
  for (size_t k = 1; k < exported.size(); ++k) {
    // The expected title comes from the array handed to the export, not from a counter, so the
    // test follows that array's order. Cutting off the leading T gives back the number, from which
    // the mood follows.
    const std::string expected = library->GetItem(static_cast<int>(k - 1))->AsObject()->FindString("Title", "");
    const int n = std::stoi(expected.substr(1));
    std::vector<std::string> values = SplitFields(exported[k], ',');
    ASSERT_EQ(values.size(), header.size()) << k;
    ASSERT_EQ(values[title], "\"" + expected + "\"") << "lines in the array's order";
    ASSERT_EQ(values[mood], n % 5 ? "\"m" + std::to_string(n) + "\"" : "\"\"") << k;
  }
}

// The export makes its items a batch at a time: an attribute that only an
// item of a late batch has still gets its column in the header, and an
// attribute stored without a value gets none.
TEST_P(DBLibraryCSVLines, AnAttributeOfALateItemOnlyHasItsColumnAndItsValue) {
  // Only the last of the 4200 lines fills Late, and no line fills Never. A header made from the
  // first items alone would miss the Late column.
  constexpr int cLines = 4200;
  std::vector<std::string> lines{"Filename,Title,Artist,Late,Never"};
  for (int i = 0; i < cLines; ++i)
    lines.push_back(fStorage + "L" + std::to_string(i) + ".mp3,T" + std::to_string(i) + ",A," +
                    (i == cLines - 1 ? "last" : "") + ",");
  ASSERT_EQ(RunDBLibraryImport(fAccess, Importer(), WriteLines("late.csv", lines), "unsorted").NewIDs.size(),
            size_t{cLines});
  const std::string file = TempFile("late-export.csv");
  IPersistentArrayPtr library = Library();
  Export(CreateInstanceObject<TCSVNoIDsDBExporter>(fInstance), file, library);
  std::vector<std::string> exported = ReadLines(file);
  ASSERT_EQ(exported.size(), size_t{cLines} + 1);
  std::vector<std::string> header = SplitFields(exported[0], ',');
  // Never stood in the header of the imported file, but empty fields create no attributes, so the
  // export has no reason to give it a column.
  EXPECT_EQ(std::count(header.begin(), header.end(), "\"Never\""), 0) << exported[0];
  const auto late = std::find(header.begin(), header.end(), "\"Late\"");
  ASSERT_NE(late, header.end()) << exported[0];
  const size_t column = static_cast<size_t>(late - header.begin());
  const size_t title = static_cast<size_t>(std::find(header.begin(), header.end(), "\"Title\"") - header.begin());
  for (size_t k = 1; k < exported.size(); ++k) {
    std::vector<std::string> values = SplitFields(exported[k], ',');
    ASSERT_EQ(values.size(), header.size()) << k;
    // Finds the item by its title and not by its position; each of the other lines must have the
    // Late field, but empty.
    const bool isLast = values[title] == "\"T" + std::to_string(cLines - 1) + "\"";
    ASSERT_EQ(values[column], isLast ? "\"last\"" : "\"\"") << k;
  }
}

// New file items of a large file are made ahead of the lines: only for the
// lines that find no stored item, each line its own, in file order.
TEST_P(DBLibraryCSVLines, ALargeReimportFindsStoredItemsAndMakesOnlyTheNewOnes) {
  // The two parts are large enough to mix many lines that are found with many that are not, so an
  // item made ahead for the wrong line would show up as a wrong title or file name.
  constexpr int cStored = 3000, cNew = 2500;
  const auto file = [&](int i) { return fStorage + "F" + std::to_string(i) + ".mp3"; };
  std::vector<std::string> first{"Filename,Title,Artist"};
  for (int i = 0; i < cStored; ++i) first.push_back(file(i) + ",T" + std::to_string(i) + ",A");
  ASSERT_EQ(RunDBLibraryImport(fAccess, Importer(), WriteLines("first.csv", first), "unsorted").NewIDs.size(),
            size_t{cStored});

  std::vector<std::string> second{"Filename,Title,Artist"};
  for (int i = 0; i < cStored; ++i)  // every tenth stored file gets a new title
    second.push_back(file(i) + ",T" + std::to_string(i) + (i % 10 ? "" : " (Edit)") + ",A");
  for (int i = cStored; i < cStored + cNew; ++i) second.push_back(file(i) + ",N" + std::to_string(i) + ",B");
  second.push_back(file(cStored) + ",Again,B");  // a new file named twice: two new items
  // No such file, but artist and title find item 5, unchanged: neither new nor changed.
  second.push_back(fStorage + "Elsewhere.mp3,T5,A");
  TImported result = Import(Importer(), WriteLines("second.csv", second));
  EXPECT_TRUE(result.Warnings.empty());
  ASSERT_EQ(result.Modified->GetCount(), cStored / 10);
  // 2500 new files and the second line for the first of them. The line with the file Elsewhere
  // must not add to this number.
  ASSERT_EQ(result.New->GetCount(), cNew + 1);
  for (int i = 0; i < cStored / 10; ++i) {
    IPlaylistItemPtr item = result.Modified->GetItem(i);
    ASSERT_EQ(item->GetTitle(), "T" + std::to_string(i * 10) + " (Edit)");
    // The modified items come in file order, so entry i belongs to the stored file i * 10, and its
    // title and file name must fit each other.
    ASSERT_EQ(item->AsFile()->GetFilename(), file(i * 10));
  }
  // Holds pointers, so it counts objects and not contents: an item handed out for two lines would
  // make the set smaller than the number of lines.
  std::set<IPlaylistItemPtr> distinct;
  for (int i = 0; i < cNew; ++i) {
    IPlaylistItemPtr item = result.New->GetItem(i);
    ASSERT_EQ(item->GetTitle(), "N" + std::to_string(cStored + i));
    ASSERT_EQ(item->AsFile()->GetFilename(), file(cStored + i));
    // Import() only reports, so a new item has no ID before it is stored.
    ASSERT_TRUE(item->GetDatabaseID().empty());
    distinct.insert(item);
  }
  IPlaylistItemPtr again = result.New->GetItem(cNew);
  EXPECT_EQ(again->GetTitle(), "Again");
  // Same file as the first new item but another title: the item made for the earlier line must not
  // be reused and renamed.
  EXPECT_EQ(again->AsFile()->GetFilename(), file(cStored));
  distinct.insert(again);
  EXPECT_EQ(distinct.size(), size_t{cNew + 1}) << "every line its own item";
}

// The bad item stands at position 4321 of 5000, so thousands of valid items come before it.
// Neither their rows nor any temporary change to the indices may remain after the failure.
TEST_P(DBLibraryCSVLines, ALargeStoreWithABadItemLeavesTheLibraryAsItWas) {
  const std::vector<std::string> indices = ItemIndices();
  IPlaylistPtr added = fInstance.GetFactory().CreatePlaylist();
  for (int i = 0; i < 5000; ++i) {
    IFilePlaylistItemPtr item = NewFile("s" + std::to_string(i) + ".mp3", "T" + std::to_string(i));
    // A reference to a storage that is no number cannot be stored.
    if (i == 4321) item->SetFilename("/storages/x/files/bad.mp3");
    added->Add(item);
  }
  try {
    fAccess->StoreLibraryImport(added, fInstance.GetFactory().CreatePlaylist(), "unsorted");
    // FAIL() records the failure and returns from the test; it throws no exception by default, so
    // the handler below does not mistake it for the expected error.
    FAIL() << "stored";
  } catch (const std::exception& e) {
    // The message has to name the file, since with thousands of items the user could not find the
    // bad one otherwise.
    EXPECT_NE(std::string(e.what()).find("/storages/x/files/bad.mp3"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Library()->GetCount(), 0);
  EXPECT_EQ(ItemIndices(), indices);
}

TEST(DBLibraryText, LowerCaseCoversLettersBeyondASCII) {
  // These letters take more than one byte in UTF-8, so lowering byte by byte with the ASCII rules
  // would leave them unchanged. Letters that are already small and the spaces must stay as they
  // are.
  EXPECT_EQ(LowerCaseText("ÄBBA Ölfeld ÉTÉ"), "äbba ölfeld été");
}

}  // namespace
}  // namespace skarvel
