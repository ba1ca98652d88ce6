// The library list read page by page: the selection's numbers come in list
// order, the rows of the pages looked at arrive on the worker, and however
// far the list is scrolled only a bounded number of rows is held. Checked
// against the database's own rows on every engine.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "Classes/lists/StringsAdapter.h"
#include "DB/DBItemPages.h"
#include "DBAccessTestSupport.h"
#include "DBItemListTestSupport.h"

namespace skarvel {
namespace {

class DBItemPagesOnEngine : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    fFolder = FillDBListTestLibrary(fConnection, cItems);
    fAccess = AdminAccess();
  }

  // Pages over the access; every answer wakes the waiting test.
  std::unique_ptr<TDBItemPages> MakePages(TDBItemPages::TOptions iOptions,
                                          TDBItemPages::TRequest iRequest = nullptr) {
    if (!iRequest)
      iRequest = [access = fAccess](const std::vector<std::string>& iLines) {
        auto parameters = TStringsAdapter::Create();
        for (const auto& line : iLines) parameters->Add(line);
        return access->ProcessRequest("GET", "/items", parameters);
      };
    return std::make_unique<TDBItemPages>(
        std::move(iRequest), iOptions,
        [this] {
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::unique_lock<std::mutex> lock(fMutex);
    for (;;) {
      const int seen = fNews;
      lock.unlock();
      if (iDone()) return true;
      lock.lock();
      if (!fWake.wait_until(lock, deadline, [&] { return fNews != seen; })) return false;
    }
  }
  IPersistentObjectPtr RowWhenRead(TDBItemPages& iPages, int iRow) {
    IPersistentObjectPtr row;
    EXPECT_TRUE(WaitFor([&] { return (row = iPages.Row(iRow)) != nullptr; })) << "row " << iRow;
    return row;
  }
  // The item numbers the statement selects, in its order, and those the list holds.
  std::vector<int> Numbers(const std::string& iSQL) {
    std::vector<int> numbers;
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    while (rows->Next()) numbers.push_back(static_cast<int>(rows->GetInt(1)));
    return numbers;
  }
  static std::vector<int> Listed(const TDBItemPages& iPages) {
    std::vector<int> numbers;
    for (int row = 0; row < iPages.Count(); ++row) numbers.push_back(iPages.KeyAt(row));
    return numbers;
  }
  int64_t Count(const std::string& iSQL) {
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->First() ? rows->GetInt(1) : -1;
  }

  static constexpr int cItems = 1000;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  int fFolder = 0;
  std::mutex fMutex;
  std::condition_variable fWake;
  int fNews = 0;
};

INSTANTIATE_TEST_SUITE_P(Engines, DBItemPagesOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBItemPagesOnEngine, ScrollingTheWholeListHoldsOnlyItsNewestPagesAndShowsEveryRowInTitleOrder) {
  auto pages = MakePages({50, 4});
  pages->SetFilter({});
  ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
  ASSERT_EQ(pages->Count(), cItems);
  EXPECT_EQ(pages->RowsFetched(), 0u);  // the numbers alone, no row yet

  for (int row = 0; row < cItems; ++row) {
    IPersistentObjectPtr object = RowWhenRead(*pages, row);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->FindString("Title", ""), DBListTestTitle(row));
    EXPECT_EQ(object->FindString("DatabaseID", ""), std::to_string(pages->KeyAt(row)));
    EXPECT_EQ(pages->RowOfKey(pages->KeyAt(row)), row);
  }
  EXPECT_LE(pages->MostRowsHeld(), 4u * 50u);
  EXPECT_LE(pages->RowsHeld(), 4u * 50u);
  // Each page was read once on the way down.
  EXPECT_EQ(pages->RowsFetched(), static_cast<uint64_t>(cItems));

  // Back at the top: the first page had to go and is read again.
  EXPECT_EQ(pages->Row(0), nullptr);
  EXPECT_EQ(RowWhenRead(*pages, 0)->FindString("Title", ""), DBListTestTitle(0));
  EXPECT_EQ(pages->RowsFetched(), static_cast<uint64_t>(cItems + 50));
}

// Asked to, the pages read the first page with the numbers, before any row
// is asked for; a selection without rows reads none.
TEST_P(DBItemPagesOnEngine, TheFirstPageCanComeWithTheNumbers) {
  for (const bool first : {false, true}) {
    SCOPED_TRACE(first ? "first page read at once" : "pages read when asked for");
    TDBItemPages::TOptions options{50, 4};
    options.ReadFirstPage = first;
    auto pages = MakePages(options);
    pages->SetFilter({});
    // Each arrival is heard; the first page's comes after the numbers'.
    ASSERT_TRUE(WaitFor([&] { return pages->Ready() && pages->RowsFetched() == (first ? 50u : 0u); }));
    ASSERT_EQ(pages->Count(), cItems);
    EXPECT_EQ(pages->Row(49) != nullptr, first);
    EXPECT_EQ(RowWhenRead(*pages, 49)->FindString("Title", ""), DBListTestTitle(49));
    EXPECT_EQ(pages->RowsFetched(), 50u);

    pages->SetFilter({"search=no such title at all", "fields=Title"});
    ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
    EXPECT_EQ(pages->Count(), 0);
    EXPECT_EQ(pages->RowsFetched(), 50u);
  }
}

TEST_P(DBItemPagesOnEngine, EachSelectionCountsWhatTheDatabaseHolds) {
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
  auto pages = MakePages({20, 3});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter.empty() ? "everything" : c.Filter.front());
    pages->SetFilter(c.Filter);
    ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
    EXPECT_EQ(pages->Error(), "");
    const int64_t count = Count("SELECT COUNT(*) FROM items WHERE " + c.Where);
    EXPECT_EQ(pages->Count(), count);
    if (count == 0) {
      EXPECT_EQ(pages->Row(0), nullptr);
      continue;
    }
    auto first = fConnection->PrepareStatement("SELECT MIN(title) FROM items WHERE " + c.Where)->ExecuteQueryPrepared();
    ASSERT_TRUE(first->First());
    EXPECT_EQ(RowWhenRead(*pages, 0)->FindString("Title", ""), first->GetString(1));
  }
  pages->SetFilter({}, true);
  ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
  EXPECT_EQ(pages->Count(), 0);
}

TEST_P(DBItemPagesOnEngine, TheSelectionComesInTheOrderOfTheColumnAskedFor) {
  Run("UPDATE items SET externalid='X' WHERE duration > 300");
  // Levels, cue positions and attributes for some items only, and a second
  // position and attribute that must not be taken for the asked one.
  Run("UPDATE items SET level_peak = 0 - (idx % 7) WHERE idx % 3 <> 0");
  Run("INSERT INTO item_cuemarkers (item, type, value) SELECT idx, 'CueIn', idx % 13 + 0.5 FROM items WHERE idx % 2 = 0");
  Run("INSERT INTO item_cuemarkers (item, type, value) SELECT idx, 'FadeOut', 5000 - idx FROM items");
  Run("INSERT INTO item_attributes (item, name, value) SELECT idx, 'Mood', 'Calm' FROM items WHERE idx % 3 = 0");
  Run("INSERT INTO item_attributes (item, name, value) SELECT idx, 'Mood', 'bright' FROM items WHERE idx % 3 = 1");
  Run("INSERT INTO item_attributes (item, name, value) SELECT idx, 'Genre', 'Pop' FROM items WHERE idx % 2 = 1");
  struct TCase {
    std::vector<std::string> Lines;
    std::string OrderBy;  // the same order in SQL
    std::string Join;     // what the SQL order needs beside the items
  };
  const std::string cueIn = " LEFT JOIN item_cuemarkers m ON m.item=items.idx AND m.type='CueIn'";
  const std::string mood = " LEFT JOIN item_attributes a ON a.item=items.idx AND a.name='Mood'";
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
    const bool inFolder = c.Lines.front().rfind("folder=", 0) == 0;
    EXPECT_EQ(Listed(*pages), Numbers("SELECT idx FROM items" + c.Join +
                                      std::string(inFolder ? " WHERE idx IN (SELECT item FROM item_folders)" : "") +
                                      " ORDER BY " + c.OrderBy));
  }
  for (const std::string unknown : {"password", "cue:Chorus"}) {
    pages->SetFilter({"order=" + unknown});
    ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
    EXPECT_EQ(pages->Count(), 0);
    EXPECT_NE(pages->Error().find("Unknown sort column: " + unknown), std::string::npos) << pages->Error();
  }
}

// Most of a larger library is read in one pass rather than in parts: the
// order is the same, and items outside the selection stay out.
TEST_P(DBItemPagesOnEngine, MostOfALargerLibraryComesInTheSameOrder) {
  // A second batch with the same titles: equal titles fall back to the number.
  FillDBListTestLibrary(fConnection, 600);
  Run("INSERT INTO item_attributes (item, name, value) SELECT idx, 'Mood', 'Calm' FROM items WHERE idx % 4 = 0");
  Run("INSERT INTO item_attributes (item, name, value) SELECT idx, 'Mood', 'bright' FROM items WHERE idx % 4 = 1");
  const std::string unsorted = " WHERE NOT EXISTS (SELECT 1 FROM item_folders WHERE item=items.idx)";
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
    EXPECT_EQ(Listed(*pages), Numbers("SELECT idx FROM items" + c.Join + (c.Lines.empty() ? "" : unsorted) +
                                      " ORDER BY " + c.OrderBy));
  }
}

TEST_P(DBItemPagesOnEngine, AnAttributePrefixIsLiteralTextNotAPattern) {
  const char* const values[] = {"10%off", "10xoff", "1_a", "1ba", "a!b", "a!!b", "[x]", "x"};
  auto first = fConnection->PrepareStatement("SELECT idx FROM items ORDER BY idx")->ExecuteQueryPrepared();
  auto insert =
      fConnection->PrepareStatement("INSERT INTO item_attributes (item, name, value) VALUES (:item, 'Code', :value)");
  for (const char* value : values) {
    ASSERT_TRUE(first->Next());
    insert->SetIntByName("item", first->GetInt(1));
    insert->SetStringByName("value", value);
    insert->ExecuteUpdatePrepared();
  }
  struct TCase {
    std::string Prefix;
    std::vector<std::string> Values;  // what it finds, in order
  };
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
  Run("INSERT INTO items (title, artist) VALUES ('Band 3 again', 'Band 3')");
  Run("INSERT INTO items (title) VALUES ('Nobody')");
  std::vector<std::string> expected{""};  // the items without one
  auto own = fConnection->PrepareStatement("SELECT DISTINCT artist FROM items WHERE artist IS NOT NULL ORDER BY artist")
                 ->ExecuteQueryPrepared();
  while (own->Next()) expected.push_back(own->GetString(1));
  ASSERT_EQ(expected.size(), 1u + 10u + 23u);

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
  for (int pages = 1;; ++pages) {
    ASSERT_LT(pages, 10);
    const std::vector<std::string> next = page({"pagesize=7", "after=" + listed.back()});
    EXPECT_LE(next.size(), 7u);
    listed.insert(listed.end(), next.begin(), next.end());
    if (next.size() < 7) break;
  }
  EXPECT_EQ(listed, expected);
  for (const std::string wrong : {"pagesize=0", "pagesize=many"}) {
    auto parameters = TStringsAdapter::Create();
    parameters->Add("artists");
    parameters->Add(wrong);
    EXPECT_THROW(fAccess->ProcessRequest("GET", "/items", parameters), std::exception) << wrong;
  }
}

TEST_P(DBItemPagesOnEngine, ASearchBesideASelectionFindsOnlyWhatBothSelect) {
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
    if (search != "search=nothing like it") {
      EXPECT_FALSE(both.empty());
      EXPECT_LT(both.size(), found.size());
    }
  }
}

TEST_P(DBItemPagesOnEngine, ANewSelectionDropsTheAnswersOfTheOldOne) {
  // The first selection's requests wait until the second is made.
  std::mutex gate;
  gate.lock();
  bool held = false;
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
  gate.unlock();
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
  const int gone = pages->KeyAt(3);
  Run("DELETE FROM item_folders WHERE item=" + std::to_string(gone));
  Run("DELETE FROM items WHERE idx=" + std::to_string(gone));
  EXPECT_EQ(RowWhenRead(*pages, 3)->FindString("DatabaseID", ""), "");
  EXPECT_EQ(pages->Row(4)->FindString("Title", ""), DBListTestTitle(4));

  auto failing = MakePages({10, 2}, [](const std::vector<std::string>&) -> IPersistentStoragePtr {
    throw EMessage("the server went away");
  });
  failing->SetFilter({});
  ASSERT_TRUE(WaitFor([&] { return failing->Ready(); }));
  EXPECT_EQ(failing->Count(), 0);
  EXPECT_EQ(failing->Error(), "the server went away");

  // The numbers come, a page does not: the failure is heard, no row is made up.
  int heard = 0;
  auto pagesFail = MakePages({10, 2}, [access = fAccess](const std::vector<std::string>& iLines) {
    if (iLines.front().rfind("ids=", 0) == 0) throw EMessage("page lost");
    auto parameters = TStringsAdapter::Create();
    for (const auto& line : iLines) parameters->Add(line);
    return access->ProcessRequest("GET", "/items", parameters);
  });
  pagesFail->SetFilter({});
  ASSERT_TRUE(WaitFor([&] { return pagesFail->Ready(); }));
  {
    std::lock_guard<std::mutex> guard(fMutex);
    heard = fNews;
  }
  EXPECT_EQ(pagesFail->Row(0), nullptr);
  ASSERT_TRUE(WaitFor([&] { return pagesFail->Error() == "page lost" && pagesFail->Idle(); }));
  {
    std::lock_guard<std::mutex> guard(fMutex);
    EXPECT_GT(fNews, heard);
  }
  EXPECT_EQ(pagesFail->Row(0), nullptr);
  EXPECT_EQ(pagesFail->RowsHeld(), 0u);
}

}  // namespace
}  // namespace skarvel
