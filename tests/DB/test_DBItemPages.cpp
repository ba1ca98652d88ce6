// The library list read page by page: the selection's numbers come in list
// order, the rows of the pages looked at arrive on the worker, and however
// far the list is scrolled only a bounded number of rows is held. Checked
// against the database's own rows on every engine.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/DBItemPages.h"
#include "DBAccessTestSupport.h"
#include "DBItemListTestSupport.h"

namespace skarvel {
namespace {

// Drives TDBItemPages through a request callback into a filled test database and compares its
// numbers and rows with SQL run directly on the same connection. The usual path is MakePages,
// SetFilter, WaitFor until Ready, then KeyAt for numbers or RowWhenRead for rows, which arrive
// later from the worker. The worker's news raises fNews under fMutex, and that counter is what
// WaitFor sleeps on. The news callback points back into the fixture, so a pages object has to be
// gone before the fixture is; the tests keep theirs as locals. Some tests skip the pages and send
// request lines straight to the access, to check the answers the pages are built from.
class DBItemPagesOnEngine : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be asked for here;
    // otherwise the lines below would go on with an engine that was not set up.
    if (IsSkipped()) return;
    // The fill returns the number of the folder it made, which the tests need for their "folder="
    // lines and for the matching SQL.
    fFolder = FillDBListTestLibrary(fConnection, cItems);
    fAccess = AdminAccess();
  }

  // Pages over the access; every answer wakes the waiting test.
  std::unique_ptr<TDBItemPages> MakePages(TDBItemPages::TOptions iOptions,
                                          TDBItemPages::TRequest iRequest = nullptr) {
    // Without a request of its own a test gets the real one. The lambda holds its own shared
    // pointer to the access, so the access lives as long as the request does, and it builds a new
    // parameter list for each call.
    if (!iRequest)
      iRequest = [access = fAccess](const std::vector<std::string>& iLines) {
        auto parameters = TStringsAdapter::Create();
        for (const auto& line : iLines) parameters->Add(line);
        return access->ProcessRequest("GET", "/items", parameters);
      };
    return std::make_unique<TDBItemPages>(
        std::move(iRequest), iOptions,
        [this] {
          // The counter changes under the same mutex the waiting side holds while it checks its
          // condition, so news cannot slip in between that check and the sleep and be lost.
          std::lock_guard<std::mutex> guard(fMutex);
          ++fNews;
          fWake.notify_all();
        },
        "DBItemPagesTest");
  }
  // Waits (generously) until iDone holds; each news of the worker checks it
  // again. iDone runs unlocked, as it may ask the worker for a page, and news
  // that came while it ran is not waited for a second time. A state reached
  // without news after it fails the wait: a listener would never hear it.
  bool WaitFor(const std::function<bool()>& iDone) {
    // One deadline for the whole wait: repeated news does not extend it, so a worker that keeps
    // reporting without reaching the state still fails after a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::unique_lock<std::mutex> lock(fMutex);
    for (;;) {
      // The count is taken before the lock is released. If it is 4 here and news arrives while
      // iDone runs, fNews is 5 by the time of the wait, whose condition then holds at once.
      const int seen = fNews;
      lock.unlock();
      if (iDone()) return true;
      lock.lock();
      if (!fWake.wait_until(lock, deadline, [&] { return fNews != seen; })) return false;
    }
  }
  // The first call of Row asks for the page and returns null; each later news repeats the call
  // until the row is there. The check is an EXPECT because a fatal assertion cannot be used in a
  // function that returns a value, so after a timeout the caller gets null.
  IPersistentObjectPtr RowWhenRead(TDBItemPages& iPages, int iRow) {
    IPersistentObjectPtr row;
    EXPECT_TRUE(WaitFor([&] { return (row = iPages.Row(iRow)) != nullptr; })) << "row " << iRow;
    return row;
  }
  // The item numbers the statement selects, in its order, and those the list holds.
  std::vector<int> Numbers(const std::string& iSQL) {
    std::vector<int> numbers;
    // The result starts before its first row, so the first Next moves onto it; columns count from
    // 1.
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    while (rows->Next()) numbers.push_back(static_cast<int>(rows->GetInt(1)));
    return numbers;
  }
  // Uses the numbers only and never calls Row, so listing a selection asks for no page. The pages
  // must be Ready first, or the count is not yet that of the selection.
  static std::vector<int> Listed(const TDBItemPages& iPages) {
    std::vector<int> numbers;
    for (int row = 0; row < iPages.Count(); ++row) numbers.push_back(iPages.KeyAt(row));
    return numbers;
  }
  // Returns -1 when the statement gives no row at all, a value no real count can equal, so a
  // comparison with it fails.
  int64_t Count(const std::string& iSQL) {
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->First() ? rows->GetInt(1) : -1;
  }

  // Large enough to exceed what the small page settings may hold: at 50 rows a page it makes 20
  // pages, of which the scrolling test allows 4.
  static constexpr int cItems = 1000;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  int fFolder = 0;
  std::mutex fMutex;
  std::condition_variable fWake;
  // Guarded by fMutex and only ever raised; the waits compare it for change, not for a certain
  // value.
  int fNews = 0;
};

// Runs each TEST_P of this fixture once per entry of DBTestEngines, with the engine's name in the
// test's name.
INSTANTIATE_TEST_SUITE_P(Engines, DBItemPagesOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBItemPagesOnEngine, ScrollingTheWholeListHoldsOnlyItsNewestPagesAndShowsEveryRowInTitleOrder) {
  // Fifty rows a page and four pages held, so at most 200 of the 1000 rows may be in memory at a
  // time.
  auto pages = MakePages({50, 4});
  pages->SetFilter({});
  ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
  ASSERT_EQ(pages->Count(), cItems);
  EXPECT_EQ(pages->RowsFetched(), 0u);  // the numbers alone, no row yet

  // Only the first row of a page has to wait; the 49 after it are already held. Rows 0, 50, 100
  // and so on each bring one page, 20 in all.
  for (int row = 0; row < cItems; ++row) {
    IPersistentObjectPtr object = RowWhenRead(*pages, row);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->FindString("Title", ""), DBListTestTitle(row));
    EXPECT_EQ(object->FindString("DatabaseID", ""), std::to_string(pages->KeyAt(row)));
    // RowOfKey must be the inverse of KeyAt for each row, also for rows whose page has been
    // dropped since.
    EXPECT_EQ(pages->RowOfKey(pages->KeyAt(row)), row);
  }
  // The first bound is on the peak during the whole walk, the second on what is held now; a brief
  // overshoot in between would show only in the first.
  EXPECT_LE(pages->MostRowsHeld(), 4u * 50u);
  EXPECT_LE(pages->RowsHeld(), 4u * 50u);
  // Each page was read once on the way down.
  EXPECT_EQ(pages->RowsFetched(), static_cast<uint64_t>(cItems));

  // Back at the top: the first page had to go and is read again.
  EXPECT_EQ(pages->Row(0), nullptr);
  // The call of Row just above returned null but also asked for the page, so this wait ends when
  // it arrives. That second reading of the first page makes the total 1050.
  EXPECT_EQ(RowWhenRead(*pages, 0)->FindString("Title", ""), DBListTestTitle(0));
  EXPECT_EQ(pages->RowsFetched(), static_cast<uint64_t>(cItems + 50));
}

// Asked to, the pages read the first page with the numbers, before any row
// is asked for; a selection without rows reads none.
TEST_P(DBItemPagesOnEngine, TheFirstPageCanComeWithTheNumbers) {
  // Both settings run through the same steps; they differ in when the first 50 rows come, not in
  // how many are read.
  for (const bool first : {false, true}) {
    SCOPED_TRACE(first ? "first page read at once" : "pages read when asked for");
    TDBItemPages::TOptions options{50, 4};
    options.ReadFirstPage = first;
    auto pages = MakePages(options);
    pages->SetFilter({});
    // Each arrival is heard; the first page's comes after the numbers'.
    ASSERT_TRUE(WaitFor([&] { return pages->Ready() && pages->RowsFetched() == (first ? 50u : 0u); }));
    ASSERT_EQ(pages->Count(), cItems);
    // Row 49 is the last of the first page. With the option on it is there already; with it off
    // this very call is what asks for the page, and the next line waits for it.
    EXPECT_EQ(pages->Row(49) != nullptr, first);
    EXPECT_EQ(RowWhenRead(*pages, 49)->FindString("Title", ""), DBListTestTitle(49));
    // Exactly one page in both cases: a page read ahead must not be read again when its row is
    // asked for.
    EXPECT_EQ(pages->RowsFetched(), 50u);

    pages->SetFilter({"search=no such title at all", "fields=Title"});
    ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
    EXPECT_EQ(pages->Count(), 0);
    // The counter runs on across selections, so it stays at the 50 of the first one when the empty
    // selection reads no page.
    EXPECT_EQ(pages->RowsFetched(), 50u);
  }
}

TEST_P(DBItemPagesOnEngine, EachSelectionCountsWhatTheDatabaseHolds) {
  // Filter and Where have to select the same items: the first goes to the list, the second
  // straight to the database.
  struct TCase {
    std::vector<std::string> Filter;
    std::string Where;  // the same selection of items in SQL
  };
  const std::string folder = std::to_string(fFolder);
  const TCase cases[] = {
      {{}, "1=1"},
      {{"folder=" + folder}, "idx IN (SELECT item FROM item_folders WHERE folder=" + folder + ")"},
      {{"folder=unsorted"}, "NOT EXISTS (SELECT 1 FROM item_folders WHERE item=items.idx)"},
      {{"artist=Artist 7"}, "artist='Artist 7'"},
      // A number in the search text also finds the item of that ID.
      {{"search=Title 00777"}, "title='Title 00777' OR idx=777"},
      {{"type=Jingle"}, "type='Jingle'"},

  };
  // One object serves all the cases, so each SetFilter also has to replace what the case before
  // left behind.
  auto pages = MakePages({20, 3});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter.empty() ? "everything" : c.Filter.front());
    pages->SetFilter(c.Filter);
    // Relies on SetFilter withdrawing Ready before it returns; if the old selection still counted
    // as ready, the checks below would look at its numbers.
    ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
    EXPECT_EQ(pages->Error(), "");
    const int64_t count = Count("SELECT COUNT(*) FROM items WHERE " + c.Where);
    EXPECT_EQ(pages->Count(), count);
    // In an empty selection row 0 can never arrive, so it is asked for once and must be null;
    // RowWhenRead would wait out the full minute and fail.
    if (count == 0) {
      EXPECT_EQ(pages->Row(0), nullptr);
      continue;
    }
    // The list comes in title order, so its row 0 must carry the smallest title of the selection.
    auto first = fConnection->PrepareStatement("SELECT MIN(title) FROM items WHERE " + c.Where)->ExecuteQueryPrepared();
    ASSERT_TRUE(first->First());
    EXPECT_EQ(RowWhenRead(*pages, 0)->FindString("Title", ""), first->GetString(1));
  }
  // The same empty filter selected everything in the first case; with the second argument true it
  // has to select nothing.
  pages->SetFilter({}, true);
  ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
  EXPECT_EQ(pages->Count(), 0);
}

TEST_P(DBItemPagesOnEngine, TheSelectionComesInTheOrderOfTheColumnAskedFor) {
  // The items given an external ID all get the same one, so within them the order falls to title
  // and number.
  Run("UPDATE items SET externalid='X' WHERE duration > 300");
  // Levels, cue positions and attributes for some items only, and a second
  // position and attribute that must not be taken for the asked one.
  Run("UPDATE items SET level_peak = 0 - (idx % 7) WHERE idx % 3 <> 0");
  // Only even items get this position, and the values repeat after 13, so the order has both
  // missing values and ties to settle. Item 26, for instance, gets 0.5, as item 52 does.
  Run("INSERT INTO item_cuemarkers (item, type, value) SELECT idx, 'CueIn', idx % 13 + 0.5 FROM items WHERE idx % 2 = 0");
  // These values fall as the item number rises, and each item has one. An order that took a
  // position without looking at its type would therefore come out differently.
  Run("INSERT INTO item_cuemarkers (item, type, value) SELECT idx, 'FadeOut', 5000 - idx FROM items");
  // Upper-case "Calm" comes before lower-case "bright" by bytes but after it once lowered, so the
  // pair shows whether letter case is ignored. Items whose number leaves 2 when divided by 3 get
  // no mood.
  Run("INSERT INTO item_attributes (item, name, value) SELECT idx, 'Mood', 'Calm' FROM items WHERE idx % 3 = 0");
  Run("INSERT INTO item_attributes (item, name, value) SELECT idx, 'Mood', 'bright' FROM items WHERE idx % 3 = 1");
  Run("INSERT INTO item_attributes (item, name, value) SELECT idx, 'Genre', 'Pop' FROM items WHERE idx % 2 = 1");
  struct TCase {
    std::vector<std::string> Lines;
    std::string OrderBy;  // the same order in SQL
    std::string Join;     // what the SQL order needs beside the items
  };
  // The type belongs in the join's condition: in a WHERE it would drop the items without such a
  // position, which the list must still show.
  const std::string cueIn = " LEFT JOIN item_cuemarkers m ON m.item=items.idx AND m.type='CueIn'";
  const std::string mood = " LEFT JOIN item_attributes a ON a.item=items.idx AND a.name='Mood'";
  // Engines differ on where NULL sorts, so the CASE puts items without a value first explicitly.
  // With "desc" the CASE and the value turn round, while title and number, which settle ties, stay
  // ascending.
  const TCase cases[] = {
      {{"order=artist"}, "artist, title, idx", ""},
      {{"order=duration", "desc"}, "duration DESC, title, idx", ""},
      {{"order=id", "desc"}, "idx DESC", ""},
      {{"folder=" + std::to_string(fFolder), "order=duration"}, "duration, title, idx", ""},
      // Items without an external ID come first.
      {{"order=externalid"}, "CASE WHEN externalid IS NULL THEN 0 ELSE 1 END, externalid, title, idx", ""},
      // A level, a cue position and an attribute: items without one first, texts without regard to case.
      {{"order=Peak"}, "CASE WHEN level_peak IS NULL THEN 0 ELSE 1 END, level_peak, title, idx", ""},
      {{"order=cue:CueIn"}, "CASE WHEN m.value IS NULL THEN 0 ELSE 1 END, m.value, title, idx", cueIn},
      {{"order=cue:CueIn", "desc"}, "CASE WHEN m.value IS NULL THEN 0 ELSE 1 END DESC, m.value DESC, title, idx", cueIn},
      {{"order=attribute:Mood"}, "CASE WHEN a.value IS NULL THEN 0 ELSE 1 END, LOWER(a.value), title, idx", mood},
      {{"folder=" + std::to_string(fFolder), "order=attribute:Mood", "desc"},
       "CASE WHEN a.value IS NULL THEN 0 ELSE 1 END DESC, LOWER(a.value) DESC, title, idx", mood},
      // An attribute's name is a value, never part of the statement: no item has this one.
      {{"order=attribute:Mood' OR 1=1 OR name='x"}, "title, idx", ""},
  };
  auto pages = MakePages({1000, 2});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.OrderBy);
    pages->SetFilter(c.Lines);
    ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
    ASSERT_EQ(pages->Error(), "");
    // True when the first line begins with "folder="; a case that selects a folder must therefore
    // name it first.
    const bool inFolder = c.Lines.front().rfind("folder=", 0) == 0;
    // The SQL takes items of any folder, which equals the one asked for only as long as fFolder is
    // the only folder with items in this test.
    EXPECT_EQ(Listed(*pages), Numbers("SELECT idx FROM items" + c.Join +
                                      std::string(inFolder ? " WHERE idx IN (SELECT item FROM item_folders)" : "") +
                                      " ORDER BY " + c.OrderBy));
  }
  // An unknown column must end in an error and an empty list, not in some default order. A cue
  // type nobody knows counts as one, while the unknown attribute name above is accepted and leaves
  // the title order.
  for (const std::string unknown : {"password", "cue:Chorus"}) {
    pages->SetFilter({"order=" + unknown});
    ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
    EXPECT_EQ(pages->Count(), 0);
    EXPECT_NE(pages->Error().find("Unknown sort column: " + unknown), std::string::npos) << pages->Error();
  }
}

// Texts sort without regard to letter case by their whole text: titles and
// artists that agree in their first sixteen bytes or more, one the start of
// another, letters beyond ASCII, equal texts told apart by the number. The
// packed answer lists the same numbers as the list of numbers.
TEST_P(DBItemPagesOnEngine, TextsSortByTheirWholeLoweredText) {
  // A folder of their own keeps these twelve items apart from the thousand of the library.
  const int folder = static_cast<int>(
      fConnection->PrepareInsertStatement("idx", "INSERT INTO folders (name) VALUES ('Sorted')")->ExecuteInsert());
  auto insert = fConnection->PrepareInsertStatement(
      "idx", "INSERT INTO items (title, artist, type, storage, filename, xmltype) "
             "VALUES (:title, :artist, 'Music', 1, 'x.mp3', 'File')");
  auto filed = fConnection->PrepareStatement("INSERT INTO item_folders (item, folder) VALUES (:item, :folder)");
  // Title and artist; the artists order the other way round.
  const std::pair<const char*, const char*> items[] = {
      {"zebra", "A singer whose name is long, 9"},
      {"Apple", "A singer whose name is long, 8"},
      {"apple", "A SINGER WHOSE NAME IS LONG, 7"},
      {"\xC3\x89" "clair", "A singer whose name is long, 6"},  // an upper-case E with acute accent
      {"eclair", "A singer whose name is long, 5"},
      {"A very long title that runs on past sixteen", "A singer whose name is long, 4"},
      {"A very long title that runs on past six", "A singer whose name is long, 3"},
      {"A VERY LONG TITLE THAT RUNS ON, PART 2", "A singer whose name is long, 2"},
      {"a very long title that runs on, part 1", "A singer whose name is long, 1"},
      {"ABCDEFGHIJKLMNOPq", "A singer whose name is long"},
      {"abcdefghijklmnop", "A singer whose name is lon"},
      {"abcdefghijklmno", "A singer whose name is l"},
  };
  // The answers hold numbers only; this map turns them back into titles, so a failed comparison
  // can be read.
  std::map<int, std::string> titleOf;
  for (const auto& [title, artist] : items) {
    insert->SetStringByName("title", title);
    insert->SetStringByName("artist", artist);
    // The items are inserted one by one in the order of the table above, which gives "Apple" a
    // lower number than "apple"; that decides between the two when their lowered titles are equal.
    const int item = static_cast<int>(insert->ExecuteInsert());
    titleOf[item] = title;
    filed->SetIntByName("item", item);
    filed->SetIntByName("folder", folder);
    filed->ExecuteUpdatePrepared();
  }
  struct TCase {
    std::vector<std::string> Lines;
    std::vector<std::string> Titles;
  };
  // The three alphabet titles have 15, 16 and 17 letters, so the last two agree in their first
  // sixteen and only the seventeenth tells them apart. "on past" precedes "on, part" because a
  // space sorts before a comma, and the accented letter comes after "z" because its UTF-8 bytes
  // are higher than any ASCII letter's.
  const std::vector<std::string> byTitle = {"A very long title that runs on past six",
                                            "A very long title that runs on past sixteen",
                                            "a very long title that runs on, part 1",
                                            "A VERY LONG TITLE THAT RUNS ON, PART 2",
                                            "abcdefghijklmno",
                                            "abcdefghijklmnop",
                                            "ABCDEFGHIJKLMNOPq",
                                            "Apple",
                                            "apple",
                                            "eclair",
                                            "zebra",
                                            "\xC3\x89" "clair"};
  // By artist, the three names that are each the start of the next come shortest first, and then
  // the endings 1 to 9, which run against the order of insertion.
  const TCase cases[] = {
      {{}, byTitle},
      // Equal titles keep the order of their numbers either way.
      {{"order=title", "desc"},
       {"\xC3\x89" "clair", "zebra", "eclair", "Apple", "apple", "ABCDEFGHIJKLMNOPq", "abcdefghijklmnop",
        "abcdefghijklmno", "A VERY LONG TITLE THAT RUNS ON, PART 2", "a very long title that runs on, part 1",
        "A very long title that runs on past sixteen", "A very long title that runs on past six"}},
      {{"order=artist"},
       {"abcdefghijklmno", "abcdefghijklmnop", "ABCDEFGHIJKLMNOPq", "a very long title that runs on, part 1",
        "A VERY LONG TITLE THAT RUNS ON, PART 2", "A very long title that runs on past six",
        "A very long title that runs on past sixteen", "eclair", "\xC3\x89" "clair", "apple", "Apple", "zebra"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = c.Lines;
    lines.push_back("folder=" + std::to_string(folder));
    // Asks for the numbers of the selection in place of its rows, the form ReadKeys understands.
    lines.push_back("keys");
    SCOPED_TRACE(lines.front());
    std::vector<std::string> listed;
    for (const bool packed : {false, true}) {
      auto parameters = TStringsAdapter::Create();
      for (const auto& line : lines) parameters->Add(line);
      if (packed) parameters->Add("packed");
      auto answer = fAccess->ProcessRequest("GET", "/items", parameters);
      ASSERT_TRUE(answer);
      // Only who asks for it gets the packed form.
      EXPECT_EQ(answer->GetType(), packed ? ptString : ptArray);
      std::vector<std::string> titles;
      // ReadKeys takes either form, so both runs are held to the same titles. A number from
      // outside the folder is not in the map and would show up as an empty title.
      for (const int item : TDBItemPages::ReadKeys(answer)) titles.push_back(titleOf[item]);
      EXPECT_EQ(titles, c.Titles) << (packed ? "packed" : "a list of numbers");
    }
  }
}

// A row carries the station's use of its item (the last slot before the
// time asked for, the next one from it, the last play up to it), its
// folders in the order of their names and its restrictions: those of the
// station asked for only, nothing for an item without them.
TEST_P(DBItemPagesOnEngine, ARowCarriesItsUseFoldersAndRestrictionsOfItsStation) {
  // Turns an ISO text into a time for the statements below. A text that does not parse is reported
  // but yields 0, as the function has to return a value.
  auto when = [](const char* iText) {
    TDateTime value = 0;
    EXPECT_TRUE(TryISO8601ToDateTime(iText, value)) << iText;
    return value;
  };
  auto insert = fConnection->PrepareInsertStatement(
      "idx", "INSERT INTO items (title, type, storage, filename, xmltype) VALUES (:title, 'Music', 1, 'x.mp3', 'File')");
  std::map<std::string, int> item;
  // "Used" gets everything, "Bare" only a slot of the other station, and "Filed" a folder and a
  // restriction of the other station; the last two show what must stay away.
  for (const char* title : {"Used", "Bare", "Filed"}) {
    insert->SetStringByName("title", title);
    item[title] = static_cast<int>(insert->ExecuteInsert());
  }
  auto folder = [&](const char* iName) {
    auto statement = fConnection->PrepareInsertStatement("idx", "INSERT INTO folders (name) VALUES (:name)");
    statement->SetStringByName("name", iName);
    return static_cast<int>(statement->ExecuteInsert());
  };
  // "Zed" is made first and also filed first below, so neither folder numbers nor the order of
  // filing gives the order by name that is expected.
  const int zed = folder("Zed"), alpha = folder("Alpha");
  for (const auto& [title, in] : std::vector<std::pair<std::string, int>>{{"Used", zed}, {"Used", alpha}, {"Filed", zed}})
    Run("INSERT INTO item_folders (item, folder) VALUES (" + std::to_string(item[title]) + ", " + std::to_string(in) + ")");
  auto restriction = fConnection->PrepareStatement(
      "INSERT INTO item_restrictions (item, station, hours, not_before, not_after) VALUES (:item, :station, :hours, :nb, :na)");
  // The stations differ in dates, and for "Used" also in the hours text, so a restriction taken
  // from the wrong station shows in the compared text. "Filed" has one for station 2 only and must
  // come without any.
  for (const auto& [title, station, hours] : std::vector<std::tuple<std::string, int, char>>{{"Used", 1, '1'}, {"Used", 2, '0'}, {"Filed", 2, '1'}}) {
    restriction->SetIntByName("item", item[title]);
    restriction->SetIntByName("station", station);
    restriction->SetStringByName("hours", std::string(168, hours));
    restriction->SetTimestampByName("nb", when(station == 1 ? "2024-01-01T00:00:00" : "2023-01-01T00:00:00"));
    restriction->SetTimestampByName("na", when(station == 1 ? "2024-06-01T00:00:00" : "2023-06-01T00:00:00"));
    restriction->ExecuteUpdatePrepared();
  }
  auto plan = fConnection->PrepareStatement(
      "INSERT INTO playlist (station, subplaylist, slot, pos, item) VALUES (:station, 0, :slot, :pos, :item)");
  int position = 0;
  // The request asks for station 1 at 06:00 on 5 January. Its slots there give the 4th at 10:00 as
  // the last and the 5th at 08:00 as the next. Station 2 has slots at 05:00 and 07:00 that day,
  // closer on both sides, which would win if the station were ignored.
  for (const auto& [title, station, slot] : std::vector<std::tuple<std::string, int, const char*>>{
           {"Used", 1, "2024-01-03T10:00:00"}, {"Used", 1, "2024-01-04T10:00:00"}, {"Used", 1, "2024-01-05T08:00:00"},
           {"Used", 1, "2024-01-06T08:00:00"}, {"Used", 2, "2024-01-05T07:00:00"}, {"Used", 2, "2024-01-05T05:00:00"},
           {"Bare", 2, "2024-01-05T07:00:00"}}) {
    plan->SetIntByName("station", station);
    plan->SetTimestampByName("slot", when(slot));
    plan->SetIntByName("pos", ++position);
    plan->SetIntByName("item", item[title]);
    plan->ExecuteUpdatePrepared();
  }
  auto played = fConnection->PrepareStatement(
      "INSERT INTO playlistlog (starttime, station, studio, item, uniqueid, duration, listeners_start) "
      "VALUES (:start, :station, 'A', :item, :id, 180, 0)");
  // Of station 1's plays the one on the 3rd is the last before the time asked for, and the one on
  // the 7th lies after it. Station 2's play on the 4th is later than the 3rd, but of the wrong
  // station.
  for (const auto& [station, start] : std::vector<std::pair<int, const char*>>{
           {1, "2024-01-02T12:00:00"}, {1, "2024-01-03T12:00:00"}, {1, "2024-01-07T12:00:00"}, {2, "2024-01-04T12:00:00"}}) {
    played->SetTimestampByName("start", when(start));
    played->SetIntByName("station", station);
    played->SetIntByName("item", item["Used"]);
    // The counter goes on from the seven slots above, so the plays get the distinct ids p8 to p11.
    played->SetStringByName("id", "p" + std::to_string(++position));
    played->ExecuteUpdatePrepared();
  }

  auto parameters = TStringsAdapter::Create();
  parameters->Add("ids=" + std::to_string(item["Used"]) + "," + std::to_string(item["Bare"]) + "," +
                  std::to_string(item["Filed"]));
  parameters->Add("time=2024-01-05T06:00:00");
  parameters->Add("sorted=false");
  // The station is an argument of the call, not one of the lines. An answer that is not an array
  // becomes null in the cast and stops the test at the next check.
  auto answer = std::dynamic_pointer_cast<IPersistentArray>(fAccess->ProcessRequestForStation("GET", "/items", "1", parameters));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->GetCount(), 3);
  // Keyed by title, so the checks do not depend on the order in which the three rows come.
  std::map<std::string, IPersistentObjectPtr> rows;
  for (int i = 0; i < answer->GetCount(); ++i) {
    auto row = answer->GetItem(i)->AsObject();
    rows[row->FindString("Title", "")] = row;
  }
  // The parts of a row this is about, in a fixed order.
  auto use = [](const IPersistentObjectPtr& iRow) {
    std::string text;
    for (const char* name : {"LastUse", "NextUse", "LastPlayed"})
      text += std::string(name) + "=" + iRow->FindString(name, "-") + " ";
    IPersistentArrayPtr folders;
    text += "folders:";
    if (iRow->FindArray("Folders", folders))
      for (int i = 0; i < folders->GetCount(); ++i) text += " " + folders->GetItem(i)->AsObject()->FindString("Name", "?");
    IPersistentObjectPtr restrictions;
    if (iRow->FindObject("Restrictions", restrictions))
      text += " restricted " + restrictions->FindString("NotBefore", "-") + " to " +
              restrictions->FindString("NotAfter", "-") + " hours " + restrictions->FindString("Hours", "").substr(0, 3);
    return text;
  };
  EXPECT_EQ(use(rows["Used"]),
            "LastUse=2024-01-04T10:00:00 NextUse=2024-01-05T08:00:00 LastPlayed=2024-01-03T12:00:00 folders: Alpha Zed "
            "restricted 2024-01-01T00:00:00 to 2024-06-01T00:00:00 hours 111");
  EXPECT_EQ(use(rows["Bare"]), "LastUse=- NextUse=- LastPlayed=- folders:");
  EXPECT_EQ(use(rows["Filed"]), "LastUse=- NextUse=- LastPlayed=- folders: Zed");
  IPersistentArrayPtr folders;
  ASSERT_TRUE(rows["Used"]->FindArray("Folders", folders));
  // The ID has to belong to the same folder as the name: Alpha, first by name though made second.
  EXPECT_EQ(folders->GetItem(0)->AsObject()->FindString("ID", ""), std::to_string(alpha));
}

// The packed list of numbers is read as it was written; a damaged one fails
// with a reason rather than giving a list that was never sent.
TEST(DBItemPagesKeys, PackedNumbersAreReadOrRefused) {
  struct TCase {
    std::string Text;
    std::vector<int> Numbers;
    bool Fails;
  };
  // An empty text is a list of no numbers, but an empty part between two commas is damage. The
  // last case does not fit a 32-bit int and must be refused, not cut down to some other number.
  const TCase cases[] = {
      {"", {}, false},
      {"7", {7}, false},
      {"12,3,100000,4", {12, 3, 100000, 4}, false},
      {"12,,3", {}, true},
      {"12;3", {}, true},
      {"12,x", {}, true},
      {"99999999999", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    if (c.Fails)
      EXPECT_THROW(TDBItemPages::ReadKeys(CreatePersistentString(c.Text)), std::exception);
    else
      EXPECT_EQ(TDBItemPages::ReadKeys(CreatePersistentString(c.Text)), c.Numbers);
  }
  // The plain array form goes through the same function and keeps its order; 5 before 2 shows that
  // nothing is sorted. No answer at all reads as an empty list.
  auto numbers = CreatePersistentArray();
  numbers->AddNumber(5);
  numbers->AddNumber(2);
  EXPECT_EQ(TDBItemPages::ReadKeys(numbers), (std::vector<int>{5, 2}));
  EXPECT_TRUE(TDBItemPages::ReadKeys(nullptr).empty());
}

// Most of a larger library is read in one pass rather than in parts: the
// order is the same, and items outside the selection stay out.
TEST_P(DBItemPagesOnEngine, MostOfALargerLibraryComesInTheSameOrder) {
  // A second batch with the same titles: equal titles fall back to the number.
  FillDBListTestLibrary(fConnection, 600);
  // Half of the items get no mood, and many share one, so missing values and ties occur on a large
  // scale as well.
  Run("INSERT INTO item_attributes (item, name, value) SELECT idx, 'Mood', 'Calm' FROM items WHERE idx % 4 = 0");
  Run("INSERT INTO item_attributes (item, name, value) SELECT idx, 'Mood', 'bright' FROM items WHERE idx % 4 = 1");
  const std::string unsorted = " WHERE NOT EXISTS (SELECT 1 FROM item_folders WHERE item=items.idx)";
  // Guards the premise of the test: should the library be filled differently one day, this stops
  // the test instead of letting it pass on a selection that is too small.
  ASSERT_GT(Count("SELECT COUNT(*) FROM items" + unsorted), 1000);
  const std::string mood = " LEFT JOIN item_attributes a ON a.item=items.idx AND a.name='Mood'";
  struct TCase {
    std::vector<std::string> Lines;
    std::string OrderBy, Join;
  };
  const TCase cases[] = {
      {{"folder=unsorted"}, "title, idx", ""},
      {{"folder=unsorted", "order=duration", "desc"}, "duration DESC, title, idx", ""},
      {{"folder=unsorted", "order=attribute:Mood"},
       "CASE WHEN a.value IS NULL THEN 0 ELSE 1 END, LOWER(a.value), title, idx", mood},
      {{}, "title, idx", ""},
  };
  auto pages = MakePages({500, 2});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.OrderBy + (c.Lines.empty() ? " of everything" : ""));
    pages->SetFilter(c.Lines);
    ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
    ASSERT_EQ(pages->Error(), "");
    // The only filter among these cases is the unsorted one, so a case with any lines gets its
    // condition and the case without lines gets none.
    EXPECT_EQ(Listed(*pages), Numbers("SELECT idx FROM items" + c.Join + (c.Lines.empty() ? "" : unsorted) +
                                      " ORDER BY " + c.OrderBy));
  }
}

TEST_P(DBItemPagesOnEngine, AnAttributePrefixIsLiteralTextNotAPattern) {
  // The values come in near pairs: "%" and "_" are wildcards of LIKE, "[" opens a set of
  // characters on some engines, and "!" is a common escape sign. Read as a pattern, the prefix
  // "10%" would also find "10xoff", and "1_" would also find "1ba".
  const char* const values[] = {"10%off", "10xoff", "1_a", "1ba", "a!b", "a!!b", "[x]", "x"};
  auto first = fConnection->PrepareStatement("SELECT idx FROM items ORDER BY idx")->ExecuteQueryPrepared();
  auto insert =
      fConnection->PrepareStatement("INSERT INTO item_attributes (item, name, value) VALUES (:item, 'Code', :value)");
  for (const char* value : values) {
    // Each value goes to an item of its own, the eight lowest numbers in turn, so later the number
    // of items found equals the number of values.
    ASSERT_TRUE(first->Next());
    insert->SetIntByName("item", first->GetInt(1));
    insert->SetStringByName("value", value);
    insert->ExecuteUpdatePrepared();
  }
  struct TCase {
    std::string Prefix;
    std::vector<std::string> Values;  // what it finds, in order
  };
  // The prefix "a!" finds both values with the sign, but "a!!" only the one that has it twice.
  // Within a case the values stand in byte order, where "!" precedes "b".
  const TCase cases[] = {
      {"10%", {"10%off"}},        {"1_", {"1_a"}}, {"a!", {"a!!b", "a!b"}}, {"a!!", {"a!!b"}},
      {"[", {"[x]"}},             {"1", {"10%off", "10xoff", "1_a", "1ba"}},
  };
  auto pages = MakePages({50, 2});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Prefix);
    // The browser's values below a prefix...
    auto parameters = TStringsAdapter::Create();
    for (const std::string& line : std::vector<std::string>{"attributevalues", "name=Code", "prefix=" + c.Prefix})
      parameters->Add(line);
    auto answer = std::dynamic_pointer_cast<IPersistentArray>(fAccess->ProcessRequest("GET", "/items", parameters));
    ASSERT_TRUE(answer);
    std::vector<std::string> found;
    for (int i = 0; i < answer->GetCount(); ++i)
      found.push_back(std::dynamic_pointer_cast<IPersistentString>(answer->GetItem(i))->GetValue());
    // Sorted here by bytes, so the engine's own order of texts has no part in the comparison.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.Values);
    // ...and the items of that prefix.
    pages->SetFilter({"attribute=Code", "prefix=" + c.Prefix});
    ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
    EXPECT_EQ(pages->Error(), "");
    EXPECT_EQ(pages->Count(), static_cast<int>(c.Values.size()));
  }
}

TEST_P(DBItemPagesOnEngine, TheArtistsComeInPagesThatTogetherNameEachArtistOnce) {
  auto insert = fConnection->PrepareStatement("INSERT INTO items (title, artist) VALUES ('More', :artist)");
  for (int i = 0; i < 23; ++i) {
    insert->SetStringByName("artist", "Band " + std::to_string(i));
    insert->ExecuteUpdatePrepared();
  }
  // A second item by an artist already there: the name must still be listed once.
  Run("INSERT INTO items (title, artist) VALUES ('Band 3 again', 'Band 3')");
  Run("INSERT INTO items (title) VALUES ('Nobody')");
  // The empty name stands first for the items without an artist, such as "Nobody" below the bands;
  // the DISTINCT query leaves those out.
  std::vector<std::string> expected{""};  // the items without one
  auto own = fConnection->PrepareStatement("SELECT DISTINCT artist FROM items WHERE artist IS NOT NULL ORDER BY artist")
                 ->ExecuteQueryPrepared();
  while (own->Next()) expected.push_back(own->GetString(1));
  // Ten artists of the library, 23 bands and the empty name make 34.
  ASSERT_EQ(expected.size(), 1u + 10u + 23u);

  // Fetches one page of artist names. An answer that is no array gives an empty list, which the
  // size check after the first call catches.
  auto page = [&](const std::vector<std::string>& iLines) {
    auto parameters = TStringsAdapter::Create();
    parameters->Add("artists");
    for (const auto& line : iLines) parameters->Add(line);
    auto answer = std::dynamic_pointer_cast<IPersistentArray>(fAccess->ProcessRequest("GET", "/items", parameters));
    std::vector<std::string> names;
    for (int i = 0; answer && i < answer->GetCount(); ++i)
      names.push_back(std::dynamic_pointer_cast<IPersistentObject>(answer->GetItem(i))->FindString("Name", "-"));
    return names;
  };
  std::vector<std::string> listed = page({"pagesize=7"});
  ASSERT_EQ(listed.size(), 8u) << "the empty name and seven artists";
  // After the first page 26 of the 33 artists remain and come as 7, 7, 7 and 5; the short page
  // ends the loop. Each call goes on after the last name listed, and the limit of ten keeps a page
  // that repeats itself from looping forever.
  for (int pages = 1;; ++pages) {
    ASSERT_LT(pages, 10);
    const std::vector<std::string> next = page({"pagesize=7", "after=" + listed.back()});
    EXPECT_LE(next.size(), 7u);
    listed.insert(listed.end(), next.begin(), next.end());
    if (next.size() < 7) break;
  }
  EXPECT_EQ(listed, expected);
  // A size of zero could never get anywhere and a word is no size; both must be refused with an
  // exception.
  for (const std::string wrong : {"pagesize=0", "pagesize=many"}) {
    auto parameters = TStringsAdapter::Create();
    parameters->Add("artists");
    parameters->Add(wrong);
    EXPECT_THROW(fAccess->ProcessRequest("GET", "/items", parameters), std::exception) << wrong;
  }
}

TEST_P(DBItemPagesOnEngine, ASearchBesideASelectionFindsOnlyWhatBothSelect) {
  // Reads each filter through pages of its own, so no call depends on another. The numbers go into
  // a set because set_intersection needs both of its inputs sorted.
  auto keysOf = [&](const std::vector<std::string>& iFilter) {
    auto pages = MakePages({50, 2});
    pages->SetFilter(iFilter);
    EXPECT_TRUE(WaitFor([&] { return pages->Ready(); }));
    EXPECT_EQ(pages->Error(), "");
    std::set<int> keys;
    for (int row = 0; row < pages->Count(); ++row) keys.insert(pages->KeyAt(row));
    return keys;
  };
  const std::string folder = "folder=" + std::to_string(fFolder);
  for (const std::string search : {"search=Title 0001", "search=Artist 3", "search=nothing like it"}) {
    SCOPED_TRACE(search);
    const std::set<int> inFolder = keysOf({folder}), found = keysOf({search});
    std::set<int> both;
    std::set_intersection(inFolder.begin(), inFolder.end(), found.begin(), found.end(),
                          std::inserter(both, both.begin()));
    EXPECT_EQ(keysOf({folder, search}), both);
    // Shows that the comparison means something: the two selections overlap, and the folder really
    // takes items away from what the search finds alone. The third search finds nothing, so there
    // only the empty result is compared.
    if (search != "search=nothing like it") {
      EXPECT_FALSE(both.empty());
      EXPECT_LT(both.size(), found.size());
    }
  }
}

TEST_P(DBItemPagesOnEngine, ANewSelectionDropsTheAnswersOfTheOldOne) {
  // The first selection's requests wait until the second is made.
  std::mutex gate;
  // Locked before the pages exist, so a request can already be held back when the first selection
  // is made.
  gate.lock();
  bool held = false;
  // Only the first request stops at the gate; later ones find held set and pass. It refers to
  // locals of the test, which are declared before the pages and so outlive them.
  auto request = [&, access = fAccess](const std::vector<std::string>& iLines) {
    if (!held) {
      held = true;
      std::lock_guard<std::mutex> wait(gate);
    }
    auto parameters = TStringsAdapter::Create();
    for (const auto& line : iLines) parameters->Add(line);
    return access->ProcessRequest("GET", "/items", parameters);
  };
  auto pages = MakePages({25, 4}, request);
  pages->SetFilter({"folder=unsorted"});
  pages->SetFilter({"folder=" + std::to_string(fFolder)});
  // Has to come after the second SetFilter, so that the held answer arrives when its selection is
  // already replaced, and before the wait, which could not end with the worker still held.
  gate.unlock();
  // Idle is asked for as well, so that no late answer to the first selection can still arrive
  // after the checks.
  ASSERT_TRUE(WaitFor([&] { return pages->Ready() && pages->Idle(); }));
  EXPECT_EQ(pages->Count(), Count("SELECT COUNT(*) FROM item_folders WHERE folder=" + std::to_string(fFolder)));
  auto first = RowWhenRead(*pages, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->FindString("Title", ""), DBListTestTitle(0));  // in the folder, unlike title 1
}

TEST_P(DBItemPagesOnEngine, AnItemDeletedAfterTheNumbersKeepsAnEmptyRowAndAFailedReadSaysWhy) {
  auto pages = MakePages({10, 2});
  pages->SetFilter({});
  ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
  // Taken while the item exists. No row has been asked for yet, so the page is read only after the
  // deletion, with a number that finds nothing.
  const int gone = pages->KeyAt(3);
  Run("DELETE FROM item_folders WHERE item=" + std::to_string(gone));
  Run("DELETE FROM items WHERE idx=" + std::to_string(gone));
  // The row is an object without a DatabaseID, not null: null means not read yet, and the wait
  // would never end.
  EXPECT_EQ(RowWhenRead(*pages, 3)->FindString("DatabaseID", ""), "");
  // Row 4 is on the same page of ten and so is there without a wait. It still shows title 4, so
  // the gap has not moved the rows behind it up.
  EXPECT_EQ(pages->Row(4)->FindString("Title", ""), DBListTestTitle(4));

  // The return type is written out because a lambda that only throws would otherwise return void
  // and not fit the request type.
  auto failing = MakePages({10, 2}, [](const std::vector<std::string>&) -> IPersistentStoragePtr {
    throw EMessage("the server went away");
  });
  failing->SetFilter({});
  // A failed reading of the numbers also has to end in Ready, with no rows and the exception's
  // text as the error; otherwise a listener would wait forever.
  ASSERT_TRUE(WaitFor([&] { return failing->Ready(); }));
  EXPECT_EQ(failing->Count(), 0);
  EXPECT_EQ(failing->Error(), "the server went away");

  // The numbers come, a page does not: the failure is heard, no row is made up.
  int heard = 0;
  auto pagesFail = MakePages({10, 2}, [access = fAccess](const std::vector<std::string>& iLines) {
    // Requests for a page begin with the "ids=" line and those for the numbers do not, so the
    // selection succeeds and only its pages fail.
    if (iLines.front().rfind("ids=", 0) == 0) throw EMessage("page lost");
    auto parameters = TStringsAdapter::Create();
    for (const auto& line : iLines) parameters->Add(line);
    return access->ProcessRequest("GET", "/items", parameters);
  });
  pagesFail->SetFilter({});
  ASSERT_TRUE(WaitFor([&] { return pagesFail->Ready(); }));
  {
    // The count is taken before the page is asked for, so that news of its failure is counted on
    // top.
    std::lock_guard<std::mutex> guard(fMutex);
    heard = fNews;
  }
  EXPECT_EQ(pagesFail->Row(0), nullptr);
  ASSERT_TRUE(WaitFor([&] { return pagesFail->Error() == "page lost" && pagesFail->Idle(); }));
  {
    // WaitFor can succeed on its first look without any news, so the counter is compared as well
    // to show that the failure was announced.
    std::lock_guard<std::mutex> guard(fMutex);
    EXPECT_GT(fNews, heard);
  }
  EXPECT_EQ(pagesFail->Row(0), nullptr);
  EXPECT_EQ(pagesFail->RowsHeld(), 0u);
}

}  // namespace
}  // namespace skarvel
