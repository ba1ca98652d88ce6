/*
 * Checks that a table model over an observable list follows the list row by row, whichever thread
 * edits it. The fixture fills a list, builds the model on it, and a signal counter is hooked to
 * the model before the edits start. Where a second thread writes, the test joins it and settles
 * both queues before it looks; the other editing tests call Reconcile directly. The row check
 * compares object identity, and the counters hold the model to a small number of signals.
 */
#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QTableView>

#include <random>
#include <thread>

#include "GUI/Framework/ListModel.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

// Counts what the model tells its views.
struct TModelSignals {
  int DataChanged = 0;
  int RowsChangedByData = 0;
  int Inserted = 0;
  int Removed = 0;
  int Moved = 0;
  int Resets = 0;

  // The lambdas hold this without a context object, so the counter must stay at its address while
  // the model can still signal.
  explicit TModelSignals(QAbstractItemModel& iModel) {
    QObject::connect(&iModel, &QAbstractItemModel::dataChanged, [this](const QModelIndex& a, const QModelIndex& b) {
      ++DataChanged;
      // Both ends are inclusive: a signal for row 6789 alone counts 6789 - 6789 + 1 = 1. The sum
      // catches a single signal that spans many rows.
      RowsChangedByData += b.row() - a.row() + 1;
    });
    QObject::connect(&iModel, &QAbstractItemModel::rowsInserted, [this] { ++Inserted; });
    QObject::connect(&iModel, &QAbstractItemModel::rowsRemoved, [this] { ++Removed; });
    QObject::connect(&iModel, &QAbstractItemModel::rowsMoved, [this] { ++Moved; });
    QObject::connect(&iModel, &QAbstractItemModel::modelReset, [this] { ++Resets; });
  }
  int Structural() const { return Inserted + Removed + Moved + Resets; }
};

// Counts the snapshots taken of it: a snapshot costs the whole list.
class TSnapshotCountingList : public TTestList {
  SKARVEL_CLASS(TSnapshotCountingList, TTestList)
public:
  using TTestList::TTestList;
  std::vector<IInterfacePtr> ToArray() override {
    ++Snapshots;
    return TTestList::ToArray();
  }
  std::atomic<int> Snapshots{0};
};

class ListModelTest : public GUITestBase {
protected:
  ListModelTest() { fInstance.Factory().RegisterClass<TTestItem>(ITestItem::IID); }

  std::shared_ptr<TSnapshotCountingList> MakeList(int iCount) {
    auto list = CreateInstanceObject<TSnapshotCountingList>(fInstance, false);
    for (int i = 0; i < iCount; ++i) list->Add(MakeItem("item " + std::to_string(i)));
    // Delivers the messages of the adds before a model exists, so they cannot be counted as
    // signals of an edit.
    fClock->RunUntilIdle();
    return list;
  }
  std::shared_ptr<TTestItem> MakeItem(const std::string& iTitle) {
    auto item = CreateInstanceObject<TTestItem>(fInstance);
    item->fTitle = iTitle;
    return item;
  }
  std::unique_ptr<TObservableListModel> MakeModel(const std::shared_ptr<TTestList>& iList) {
    return std::make_unique<TObservableListModel>(fInstance, iList,
                                                  std::vector<TListColumn>{FieldColumn("Title", "Title"),
                                                                           FieldColumn("Count", "Count")});
  }
  // The list's messages leave its dispatch thread, then the GUI queue runs.
  void Settle() {
    fClock->RunUntilIdle();
    DrainEvents();
  }
  // Takes a snapshot itself, so a test that counts snapshots must not call it first. Rows are
  // compared as pointers: an equal title on another object fails.
  static void ExpectSameRows(TObservableListModel& iModel, IBaseList& iList) {
    const auto items = iList.ToArray();
    ASSERT_EQ(iModel.rowCount(), static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(iModel.ItemAt(static_cast<int>(i)), items[i]) << "row " << i;
  }
};

TEST_F(ListModelTest, ChangingOneItemOfTenThousandUpdatesOnlyItsRow) {
  auto list = MakeList(10000);
  auto model = MakeModel(list);
  TModelSignals seen(*model);
  auto item = std::dynamic_pointer_cast<TTestItem>(list->GetListItem(6789));
  // Zeroed once the model stands, so reads made while building it do not count.
  list->Snapshots = 0;
  std::thread writer([&] { item->SetTitle("changed"); });
  writer.join();
  Settle();
  EXPECT_EQ(list->Snapshots, 0);  // no walk over the other 9,999 rows
  EXPECT_EQ(seen.DataChanged, 1);
  EXPECT_EQ(seen.RowsChangedByData, 1);
  EXPECT_EQ(seen.Structural(), 0);
  EXPECT_EQ(model->data(model->index(6789, 0), Qt::DisplayRole).toString(), "changed");
}

TEST_F(ListModelTest, InsertsMovesAndDeletesFromAnotherThreadKeepRowsAndSelection) {
  auto list = MakeList(10000);
  auto model = MakeModel(list);
  QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  QTableView view;
  view.setModel(model.get());
  const IInterfacePtr kept = list->GetListItem(5000);
  // The persistent index has to follow the edits: 5000 becomes 5002 after the two inserts above
  // it, 5001 after the move down, 5002 after the move up, and then drops with the deleted range. A
  // reset would invalidate it.
  QPersistentModelIndex selected(model->index(5000, 0));
  TModelSignals seen(*model);
  std::thread writer([&] {
    list->Insert(0, MakeItem("new first"));
    list->Insert(4000, MakeItem("new middle"));
    list->Add(MakeItem("new last"));
    list->Move(1, 9990);   // the old first item far down
    list->Move(9000, 10);  // and one far up
    list->DeleteRange(200, 209);
    list->Delete(7000);
  });
  writer.join();
  Settle();
  ExpectSameRows(*model, *list);
  EXPECT_EQ(seen.Resets, 0);
  // Each operation costs the views a few row signals, not one per row.
  EXPECT_LE(seen.Structural(), 12);
  ASSERT_TRUE(selected.isValid());
  EXPECT_EQ(model->ItemAt(selected.row()), kept);
}

TEST_F(ListModelTest, ReconcileReachesAnyOrderWithFewOperations) {
  struct Case {
    const char* Name;
    std::vector<int> Order;  // indexes of the original six items, -1 for a new one
    int MaxOperations;
  };
  // A run counts as one operation, so removing rows 2 to 4 costs 1. The mixed case needs 5: items
  // 1 and 3 go separately, 4 moves to the front, and two new items go in at separate places.
  const Case cases[] = {
      {"unchanged", {0, 1, 2, 3, 4, 5}, 0},
      {"first to last", {1, 2, 3, 4, 5, 0}, 1},
      {"last to first", {5, 0, 1, 2, 3, 4}, 1},
      {"swap neighbours", {1, 0, 2, 3, 4, 5}, 1},
      {"reverse", {5, 4, 3, 2, 1, 0}, 5},
      {"middle run removed", {0, 1, 5}, 1},
      {"run inserted", {0, -1, -1, -1, 1, 2, 3, 4, 5}, 1},
      {"all replaced", {-1, -1}, 2},
      {"emptied", {}, 1},
      {"mixed", {4, -1, 0, 2, -1, 5}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto list = MakeList(6);
    const auto original = list->ToArray();
    auto model = MakeModel(list);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TModelSignals seen(*model);
    // The list is emptied and refilled before Reconcile runs, so the unchanged case with its limit
    // of 0 demands a comparison of the end states, not a replay of the edits.
    list->Clear();
    for (int index : c.Order) list->Add(index < 0 ? IInterfacePtr(MakeItem("new")) : original[index]);
    model->Reconcile();
    ExpectSameRows(*model, *list);
    EXPECT_LE(seen.Structural(), c.MaxOperations);
    EXPECT_EQ(seen.Resets, 0);
  }
}

TEST_F(ListModelTest, FieldColumnsShowEmptyCellsForItemsWithoutTheField) {
  const TListColumn title = FieldColumn("Title", "Title");
  const TListColumn missing = FieldColumn("Hostname", "Hostname");
  auto item = MakeItem("shown");
  EXPECT_EQ(title.Text(item), "shown");
  EXPECT_EQ(missing.Text(item), "");  // painting must not raise
  EXPECT_EQ(title.Text(nullptr), "");
}

TEST_F(ListModelTest, RandomEditsAlwaysReconcile) {
  auto list = MakeList(300);
  auto model = MakeModel(list);
  QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::mt19937 random(20261213);
  for (int round = 0; round < 60; ++round) {
    // The limit is drawn anew on each pass. It lies between 1 and 6, so the first edit always
    // happens and a seventh never does.
    for (int op = 0; op < 1 + static_cast<int>(random() % 6); ++op) {
      const int count = list->GetCount();
      switch (random() % 4) {
        case 0:
          list->Insert(count ? static_cast<int>(random() % count) : 0, MakeItem("r"));
          break;
        case 1:
          if (count) list->Delete(static_cast<int>(random() % count));
          break;
        default:
          if (count > 1) list->Move(static_cast<int>(random() % count), static_cast<int>(random() % count));
      }
    }
    model->Reconcile();
    ExpectSameRows(*model, *list);
    // An ASSERT in the helper leaves just the helper, so the test has to stop itself here.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace skarvel::test
