// CSV schedules and ZaraStudio lists: line by line, every bad line an error
// item with its reading context and a warning, the rest loading; hours of a
// whole CSV file start at hard fixed times; loading one hour filters itself.
#include <gtest/gtest.h>

#include "FormatFixtures.h"
#include "Playlist/LineImporters.h"

namespace skarvel::test {
namespace {

// gtest builds this fixture anew for each test, so the list of IDs asked of the database and the
// importer with its warnings start fresh.
class LineImporters : public FormatsTestBase {
 protected:
  LineImporters() {
    // Keys are the kind of ID, a colon and the ID. An ID that is not listed here leads to a "Not
    // found" error item.
    fDatabase->Known = {"internal:1", "internal:2", "external:ext9", "any:5"};
    fInstance.Databases->Add(fDatabase);
  }
  // Writes the text to a file and imports it. The default hour -2 means the whole file through
  // LoadPlaylist; another value goes through LoadPlaylistHour. The importer is kept in fImporter
  // so a test can read its warnings afterwards, and the next call replaces it.
  template <class T>
  IPlaylistPtr Import(const std::string& iName, const std::string& iText, int iHour = -2) {
    Write(Path(iName), iText);
    fImporter = New<T>();
    if (iHour == -2) return fImporter->LoadPlaylist(Path(iName), nullptr);
    fImporter->SetHourSplitMode(smAutomatic);
    return fImporter->LoadPlaylistHour(Path(iName), iHour, nullptr);
  }
  static bool IsError(const IPlaylistItemPtr& iItem) { return std::dynamic_pointer_cast<IErrorPlaylistItem>(iItem) != nullptr; }

  std::shared_ptr<TLookupDatabase> fDatabase = New<TLookupDatabase>();
  std::shared_ptr<TBasePlaylistImporter> fImporter;
};

TEST_F(LineImporters, CSVLinesResolveByInternalIDExternalIDOrFileAndBadLinesBecomeErrorItems) {
  IPlaylistPtr list = Import<TCSVPlaylistImporter>("day.csv",
                                                   "8:00,1\r\n"                         // one hour digit
                                                   "06:00,1,ext9\r\n"                   // internal ID wins
                                                   "\r\n"                               // empty
                                                   "06:05,,ext9\r\n"                    // external ID
                                                   "06:10,,,\"with blank.mp3\"\r\n"     // file, quoted
                                                   "06:15 2\r\n"                        // blank separates
                                                   "06:20,,\r\n"                        // no field 3
                                                   "06:25,77\r\n"                       // unknown ID
                                                   "06:30,,,\r\n");                     // nothing to make
  // Nine lines give eight items: the empty line becomes an error item, while the last line, with
  // all its fields empty, makes nothing and gives no warning.
  ASSERT_EQ(list->GetCount(), 8);
  EXPECT_TRUE(IsError(list->GetItem(0)));
  EXPECT_EQ(list->GetItem(1)->GetTitle(), "internal:1");
  EXPECT_TRUE(IsError(list->GetItem(2)));
  EXPECT_EQ(list->GetItem(2)->GetTitle(), "") << "too few fields: an empty message";
  EXPECT_EQ(list->GetItem(3)->GetTitle(), "external:ext9");
  EXPECT_EQ(list->GetItem(4)->AsFile()->GetFilename(), "with blank.mp3");
  EXPECT_EQ(list->GetItem(5)->GetTitle(), "internal:2");
  // Both ID fields are empty, so the file name in field 3 is needed, and the line ends after field
  // 2. A line with a usable ID may be that short.
  EXPECT_TRUE(IsError(list->GetItem(6)));
  EXPECT_EQ(list->GetItem(6)->GetArtist(), "Error");
  EXPECT_EQ(list->GetItem(6)->GetTitle(), "List index out of bounds (3)");
  EXPECT_TRUE(IsError(list->GetItem(7)));
  EXPECT_EQ(list->GetItem(7)->GetTitle(), "Not found: internal:77");
  // ext9 is asked for once although two lines contain it, because the internal ID of the first one
  // already settled the matter. The line with a file asks nothing.
  EXPECT_EQ(fDatabase->Asked, (std::vector<std::string>{"internal:1", "external:ext9", "internal:2", "internal:77"}));
  EXPECT_EQ(fImporter->GetWarnings()->GetCount(), 4);
}

TEST_F(LineImporters, AnErrorItemTellsFileTimeLineNumberAndLine) {
  IPlaylistPtr list = Import<TCSVPlaylistImporter>("bad.csv", "x\n06:00,1\nnonsense,1\n");
  ASSERT_EQ(list->GetCount(), 3);
  // The virtual clock stands at 09:00 on 9 December 2025.
  EXPECT_EQ(list->GetItem(0)->GetComment(), Path("bad.csv") + "\r2025-12-09 09:00:00\rLine 0\rx");
  EXPECT_EQ(list->GetItem(2)->GetComment(), Path("bad.csv") + "\r2025-12-09 09:00:00\rLine 2\rnonsense,1");
}

TEST_F(LineImporters, EachHourOfAWholeCSVFileStartsAtAHardFixedTime) {
  const std::string text = "06:00,1\n06:30,,ext9\n07:00,2\n06:45,1\n";
  IPlaylistPtr whole = Import<TCSVPlaylistImporter>("hours.csv", text);
  ASSERT_EQ(whole->GetCount(), 4);
  struct TExpect {
    TTiming Timing;
    // The full hour that the item is fixed to, not the time in its line; 0 stands for no fixed
    // time.
    double Hour;
  } expected[] = {{timHard, 6}, {timNormal, 0}, {timHard, 7}, {timHard, 6}};
  // An item gets a hard time when its hour differs from that of the line before. 06:30 stays
  // normal, and 06:45 after 07:00 starts hour 6 again, fixed to 6/24 = 0.25 and not to 06:45.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(whole->GetItem(i)->GetTiming(), expected[i].Timing) << i;
    EXPECT_NEAR(whole->GetItem(i)->GetFixTime(), expected[i].Hour / 24, 1e-9) << i;
    EXPECT_EQ(whole->GetItem(i)->GetCustomized(), expected[i].Timing == timHard) << i;
  }
  IPlaylistPtr seven = Import<TCSVPlaylistImporter>("hours.csv", text, 7);
  ASSERT_EQ(seven->GetCount(), 1);
  EXPECT_EQ(seven->GetItem(0)->GetTitle(), "internal:2");
  EXPECT_EQ(seven->GetItem(0)->GetTiming(), timNormal) << "one hour alone gets no fixed time";
  // Lines are chosen by their own hour, so the 06:45 line after 07:00 is found too, in file order.
  EXPECT_EQ(Titles(Import<TCSVPlaylistImporter>("hours.csv", text, 6)),
            (std::vector<std::string>{"internal:1", "external:ext9", "internal:1"}));
}

TEST_F(LineImporters, WithoutADatabaseEveryIDIsAnErrorItem) {
  // Removes the database that the constructor added. Lines that name a file need none and still
  // load.
  fInstance.Databases->Clear();
  IPlaylistPtr list = Import<TCSVPlaylistImporter>("nodb.csv", "06:00,1\n06:01,,,a.mp3\n");
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetItem(0)->GetTitle(), "No active database connection found.");
  EXPECT_EQ(list->GetItem(1)->AsFile()->GetFilename(), "a.mp3");
}

TEST_F(LineImporters, ZaraListsTakeTheSecondFieldAsAFileBesideTheList) {
  // Has to be set before the import, which is when the file is opened.
  fInstance.Formats().FailingFiles = {Path("zara/broken.mp3")};
  IPlaylistPtr list = Import<TZaraPlaylistImporter>("zara/list.lst",
                                                     "only one field\n"
                                                     "0\tsongs\\a.mp3\textra\n"
                                                     "1\t/abs/b.mp3\n"
                                                     "2\tbroken.mp3\n"
                                                     "\t\n"
                                                     "3\tc.mp3\n",
                                                     11);
  // Six lines give five items, as a line with a single field is skipped without a warning. Hour 11
  // was asked for, but these lines have no time to filter by.
  ASSERT_EQ(list->GetCount(), 5) << "every line whatever hour is wanted";
  EXPECT_EQ(list->GetItem(0)->AsFile()->GetFilename(), Path("zara/songs/a.mp3"));
  EXPECT_EQ(list->GetItem(1)->AsFile()->GetFilename(), "/abs/b.mp3");
  EXPECT_TRUE(IsError(list->GetItem(2)));
  EXPECT_EQ(list->GetItem(2)->GetComment(), Path("zara/list.lst") + "\r2025-12-09 09:00:00\rLine 3\r2\tbroken.mp3");
  EXPECT_TRUE(IsError(list->GetItem(3))) << "an empty name is no file";
  EXPECT_EQ(list->GetItem(4)->AsFile()->GetFilename(), Path("zara/c.mp3"));
  EXPECT_EQ(fImporter->GetWarnings()->GetCount(), 2);
}

// Schedules exported on Windows often start with a UTF-8 byte-order mark; it
// must not spoil the first line's time field.
TEST_F(LineImporters, AByteOrderMarkIsNoPartOfTheFirstLine) {
  // The literal is split after the mark because a hex escape takes in all hex digits that follow;
  // in one piece, \xBF would run on into the 06 of the time.
  IPlaylistPtr list = Import<TCSVPlaylistImporter>("marked.csv", "\xEF\xBB\xBF" "06:00,1\r\n06:05,2\r\n");
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_FALSE(IsError(list->GetItem(0)));
  EXPECT_EQ(list->GetItem(0)->GetTitle(), "internal:1");
  EXPECT_EQ(list->GetItem(1)->GetTitle(), "internal:2");
  EXPECT_EQ(fImporter->GetWarnings()->GetCount(), 0);
}

TEST_F(LineImporters, AMissingFileFailsTheWholeCall) {
  // Does not use Import, which would create the file first.
  auto importer = New<TCSVPlaylistImporter>();
  EXPECT_THROW(importer->LoadPlaylist(Path("missing.csv"), nullptr), std::exception);
}

}  // namespace
}  // namespace skarvel::test
