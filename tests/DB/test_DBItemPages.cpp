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
  // that came while it ran is not waited for a second time.
  bool WaitFor(const std::function<bool()>& iDone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::unique_lock<std::mutex> lock(fMutex);
    for (;;) {
      const int seen = fNews;
      lock.unlock();
      if (iDone()) return true;
      lock.lock();
      if (!fWake.wait_until(lock, deadline, [&] { return fNews != seen; })) {
        lock.unlock();
        return iDone();
      }
    }
  }
  IPersistentObjectPtr RowWhenRead(TDBItemPages& iPages, int iRow) {
    IPersistentObjectPtr row;
    EXPECT_TRUE(WaitFor([&] { return (row = iPages.Row(iRow)) != nullptr; })) << "row " << iRow;
    return row;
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
  struct TCase {
    std::vector<std::string> Lines;
    std::string OrderBy;  // the same order in SQL
  };
  const TCase cases[] = {
      {{"order=artist"}, "artist, title, idx"},
      {{"order=duration", "desc"}, "duration DESC, title, idx"},
      {{"order=id", "desc"}, "idx DESC"},
      {{"folder=" + std::to_string(fFolder), "order=duration"}, "duration, title, idx"},
      // Items without an external ID come first.
      {{"order=externalid"}, "CASE WHEN externalid IS NULL THEN 0 ELSE 1 END, externalid, title, idx"},
  };
  auto pages = MakePages({1000, 2});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.OrderBy);
    pages->SetFilter(c.Lines);
    ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
    ASSERT_EQ(pages->Error(), "");
    const bool inFolder = c.Lines.front().rfind("folder=", 0) == 0;
    auto rows = fConnection
                    ->PrepareStatement("SELECT idx FROM items" +
                                       std::string(inFolder ? " WHERE idx IN (SELECT item FROM item_folders)" : "") +
                                       " ORDER BY " + c.OrderBy)
                    ->ExecuteQueryPrepared();
    std::vector<int> expected, listed;
    while (rows->Next()) expected.push_back(static_cast<int>(rows->GetInt(1)));
    for (int row = 0; row < pages->Count(); ++row) listed.push_back(pages->KeyAt(row));
    EXPECT_EQ(listed, expected);
  }
  pages->SetFilter({"order=password"});
  ASSERT_TRUE(WaitFor([&] { return pages->Ready(); }));
  EXPECT_EQ(pages->Count(), 0);
  EXPECT_NE(pages->Error().find("Unknown sort column: password"), std::string::npos) << pages->Error();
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
