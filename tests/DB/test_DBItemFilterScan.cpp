// The library list's own text filter: which texts narrow which, and the scan
// that reads the selection's rows a batch at a time on its worker, keeps
// what the filter passes in list order in a bounded number of pages, looks
// again only at what a narrower filter can keep, and ends on a failed read
// saying why. Checked against the database's own rows on every engine.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Classes/lists/StringsAdapter.h"
#include "DB/DBItemFilterScan.h"
#include "DB/DBItemTextFilter.h"
#include "DBAccessTestSupport.h"
#include "DBItemListTestSupport.h"

namespace skarvel {
namespace {

TEST(DBItemTextFilter, AFilterNarrowsAnotherWhenEachOfTheOthersWordsIsPartOfOneOfItsOwn) {
  const TDatabaseSearchFields prefix{dbsfTitle, dbsfArtist};
  const TDatabaseSearchFields words{dbsfTitle, dbsfArtist, dbsfAdvanced};
  const TDatabaseSearchFields anywhere{dbsfTitle, dbsfArtist, dbsfAdvanced, dbsfFullText};
  struct TCase {
    std::string Wider;
    std::string Narrower;
    TDatabaseSearchFields Fields;
    bool Narrows;
  };
  const TCase cases[] = {
      {"sub", "subm", prefix, true},
      {"sub", "Submarine", prefix, true},  // letter case does not count
      {"sub", "xsub", prefix, false},      // a cell beginning with "xsub" does not begin with "sub"
      {"sub", "xsub", anywhere, true},
      {"subm", "sub", prefix, false},
      {"blue new", "blue newt", words, true},
      {"blue new", "new blue monday", words, true},  // word order does not count
      {"blue new", "blue", words, false},
      {"blue", "blue new", words, true},
      {"sub", "", prefix, false},
      {"", "sub", prefix, false},
  };
  for (const auto& c : cases) {
    const TDBItemTextFilter wider(c.Wider, c.Fields, {}), narrower(c.Narrower, c.Fields, {});
    EXPECT_EQ(narrower.Narrows(wider), c.Narrows) << "\"" << c.Narrower << "\" after \"" << c.Wider << "\"";
  }
  // Other fields or attribute columns are another filter.
  EXPECT_FALSE(TDBItemTextFilter("subm", {dbsfTitle}, {}).Narrows(TDBItemTextFilter("sub", prefix, {})));
  EXPECT_FALSE(TDBItemTextFilter("subm", prefix, {{"Genre", akSingleLine}}).Narrows(TDBItemTextFilter("sub", prefix, {})));
}

class DBItemFilterScanOnEngine : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    FillDBListTestLibrary(fConnection, cItems);
    fAccess = AdminAccess();
  }

  std::unique_ptr<TDBItemFilterScan> MakeScan(TDBItemFilterScan::TOptions iOptions,
                                              TDBItemFilterScan::TRequest iRequest = nullptr) {
    if (!iRequest)
      iRequest = [access = fAccess](const std::vector<std::string>& iLines) {
        auto parameters = TStringsAdapter::Create();
        for (const auto& line : iLines) parameters->Add(line);
        return access->ProcessRequest("GET", "/items", parameters);
      };
    return std::make_unique<TDBItemFilterScan>(std::move(iRequest), iOptions, [this] { Heard(); }, "DBItemFilterTest");
  }
  void Heard() {
    std::lock_guard<std::mutex> guard(fMutex);
    ++fNews;
    fWake.notify_all();
  }
  // Until iDone holds, checked again at each news of the worker (generously long).
  bool WaitFor(const std::function<bool()>& iDone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::unique_lock<std::mutex> lock(fMutex);
    while (true) {
      const int seen = fNews;
      lock.unlock();
      if (iDone()) return true;
      lock.lock();
      if (!fWake.wait_until(lock, deadline, [&] { return fNews != seen; })) return false;
    }
  }
  std::vector<int> Numbers(const std::string& iSQL) {
    std::vector<int> numbers;
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    while (rows->Next()) numbers.push_back(static_cast<int>(rows->GetInt(1)));
    return numbers;
  }
  static std::vector<int> Found(const TDBItemFilterScan& iScan) {
    std::vector<int> numbers;
    for (int row = 0; row < iScan.Count(); ++row) numbers.push_back(iScan.KeyAt(row));
    return numbers;
  }

  static constexpr int cItems = 1000;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  std::mutex fMutex;
  std::condition_variable fWake;
  int fNews = 0;
};

INSTANTIATE_TEST_SUITE_P(Engines, DBItemFilterScanOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBItemFilterScanOnEngine, TheRowsFoundComeInListOrderInAFewPagesAndADroppedPageIsReadAgain) {
  const std::vector<int> list = Numbers("SELECT idx FROM items ORDER BY title");
  auto scan = MakeScan({50, 10, 2});
  scan->Start(list, std::make_shared<TDBItemTextFilter>("artist 3", TDatabaseSearchFields{dbsfArtist},
                                                        std::vector<TDBItemTextFilter::TAttribute>{}));
  ASSERT_TRUE(WaitFor([&] { return scan->Done(); }));
  EXPECT_EQ(scan->Scanned(), cItems);
  EXPECT_EQ(scan->Total(), cItems);
  EXPECT_EQ(scan->Error(), "");
  EXPECT_EQ(Found(*scan), Numbers("SELECT idx FROM items WHERE artist='Artist 3' ORDER BY title"));
  EXPECT_EQ(scan->RowOfKey(scan->KeyAt(7)), 7);
  EXPECT_EQ(scan->RowOfKey(list[0]), -1) << "title 0 is by artist 0";
  EXPECT_LE(scan->MostRowsHeld(), 20u);

  // The last rows found are held; the first had to go and are read again.
  EXPECT_EQ(scan->Row(99)->FindString("Title", ""), DBListTestTitle(993));
  EXPECT_EQ(scan->Row(0), nullptr);
  IPersistentObjectPtr first;
  ASSERT_TRUE(WaitFor([&] { return (first = scan->Row(0)) != nullptr; }));
  EXPECT_EQ(first->FindString("Title", ""), DBListTestTitle(3));
  EXPECT_LE(scan->RowsHeld(), 20u);

  // The same filter again over the same selection looks at the hundred kept only.
  scan->Start(list, std::make_shared<TDBItemTextFilter>("artist 3", TDatabaseSearchFields{dbsfArtist},
                                                        std::vector<TDBItemTextFilter::TAttribute>{}));
  EXPECT_EQ(scan->Total(), 100);
  ASSERT_TRUE(WaitFor([&] { return scan->Done(); }));
  EXPECT_EQ(Found(*scan), Numbers("SELECT idx FROM items WHERE artist='Artist 3' ORDER BY title"));
  // Over another selection (the list in another order) it looks at everything.
  std::vector<int> reversed(list.rbegin(), list.rend());
  scan->Start(reversed, std::make_shared<TDBItemTextFilter>("artist 3", TDatabaseSearchFields{dbsfArtist},
                                                            std::vector<TDBItemTextFilter::TAttribute>{}));
  EXPECT_EQ(scan->Total(), cItems);
  ASSERT_TRUE(WaitFor([&] { return scan->Done(); }));
  EXPECT_EQ(scan->KeyAt(0), Numbers("SELECT idx FROM items WHERE artist='Artist 3' ORDER BY title DESC").front());
  scan->Start(list, std::make_shared<TDBItemTextFilter>("title 001", TDatabaseSearchFields{dbsfTitle},
                                                        std::vector<TDBItemTextFilter::TAttribute>{}));
  ASSERT_TRUE(WaitFor([&] { return scan->Done(); }));
  ASSERT_EQ(scan->Count(), 100);
  scan->Start(list, std::make_shared<TDBItemTextFilter>("title 0013", TDatabaseSearchFields{dbsfTitle},
                                                        std::vector<TDBItemTextFilter::TAttribute>{}));
  EXPECT_EQ(scan->Total(), 100);
  ASSERT_TRUE(WaitFor([&] { return scan->Done(); }));
  EXPECT_EQ(Found(*scan), Numbers("SELECT idx FROM items WHERE title LIKE 'Title 0013%' ORDER BY title"));

  scan->Clear();
  EXPECT_TRUE(scan->Done());
  EXPECT_EQ(scan->Count(), 0);
  EXPECT_EQ(scan->Row(0), nullptr);
}

TEST_P(DBItemFilterScanOnEngine, AFailedReadEndsTheScanAndSaysWhyAndAGoneItemIsNotFound) {
  std::vector<int> list = Numbers("SELECT idx FROM items ORDER BY title");
  const int gone = list[3];
  Run("DELETE FROM item_folders WHERE item=" + std::to_string(gone));
  Run("DELETE FROM items WHERE idx=" + std::to_string(gone));
  auto scan = MakeScan({100, 10, 2});
  scan->Start(list, std::make_shared<TDBItemTextFilter>("title 0000", TDatabaseSearchFields{dbsfTitle},
                                                        std::vector<TDBItemTextFilter::TAttribute>{}));
  ASSERT_TRUE(WaitFor([&] { return scan->Done(); }));
  EXPECT_EQ(Found(*scan), (std::vector<int>{list[0], list[1], list[2], list[4], list[5], list[6], list[7], list[8], list[9]}));

  int reads = 0;
  auto failing = MakeScan({100, 10, 2}, [&reads, access = fAccess](const std::vector<std::string>& iLines) {
    if (++reads > 2) throw EMessage("the server went away");
    auto parameters = TStringsAdapter::Create();
    for (const auto& line : iLines) parameters->Add(line);
    return access->ProcessRequest("GET", "/items", parameters);
  });
  failing->Start(list, std::make_shared<TDBItemTextFilter>("title", TDatabaseSearchFields{dbsfTitle},
                                                           std::vector<TDBItemTextFilter::TAttribute>{}));
  ASSERT_TRUE(WaitFor([&] { return failing->Done(); }));
  EXPECT_EQ(failing->Error(), "the server went away");
  // The first batch is a page's worth, the second a full batch: what they found stays.
  EXPECT_EQ(failing->Scanned(), 110);
  EXPECT_EQ(failing->Count(), 109);
}

}  // namespace
}  // namespace skarvel
