// The list model over a core list: the cost of one item's change reaching the
// view (through the list's dispatch thread and the GUI queue) and of
// reconciling one move, with the rows the views were told to update.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>

#include <cstdlib>

#include "BenchInstance.h"
#include "Classes/lists/ObservableList.h"
#include "Classes/objects/SerializableObject.h"
#include "GUI/Framework/ListModel.h"

namespace skarvel::bench {
namespace {

// Fills an observable list with titled items, puts a TObservableListModel over it and times two
// paths from list to model. Lambdas connected to the model's signals add up rows and structural
// signals in the setup object. The item-change benchmark uses the row count to know when a change
// has arrived; both turn the counts into counters beside the times.
class TListModelBenchItem : public TSerializableObject {
  SKARVEL_CLASS(TListModelBenchItem, TSerializableObject)
public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TListModelBenchItem> f(d);
    f.String("Title", &TListModelBenchItem::fTitle);
  }
  using TSerializableObject::TSerializableObject;
  void SetTitle(const std::string& iValue) { WriteFieldEx(fTitle, iValue, 1); }
  std::string fTitle;
};

// Members are destroyed in reverse order, so Model goes before List, and List before Instance. The
// lambdas capture this, so a setup must stay at its address.
struct TListModelBenchSetup {
  TBenchInstance Instance;
  std::shared_ptr<TObservableList> List = CreateInstanceObject<TObservableList>(Instance);
  std::unique_ptr<TObservableListModel> Model;
  int64_t RowsUpdated = 0;
  int64_t Structural = 0;

  explicit TListModelBenchSetup(int iCount) {
    for (int i = 0; i < iCount; ++i) {
      auto item = CreateInstanceObject<TListModelBenchItem>(Instance);
      item->fTitle = "item " + std::to_string(i);
      List->Add(item);
    }
    // Made once the list is full and connected afterwards, so the initial filling isn't counted.
    Model = std::make_unique<TObservableListModel>(Instance, List,
                                                   std::vector<TListColumn>{FieldColumn("Title", "Title")});
    // The range includes both ends: rows 500 to 500 add 1, rows 0 to 999 add 1000.
    QObject::connect(Model.get(), &QAbstractItemModel::dataChanged,
                     [this](const QModelIndex& a, const QModelIndex& b) { RowsUpdated += b.row() - a.row() + 1; });
    for (auto s : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      QObject::connect(Model.get(), s, [this] { ++Structural; });
    // Connected apart from the loop above because rowsMoved has a different signature.
    QObject::connect(Model.get(), &QAbstractItemModel::rowsMoved, [this] { ++Structural; });
    QObject::connect(Model.get(), &QAbstractItemModel::modelReset, [this] { ++Structural; });
  }
};

void BM_ListModelItemChange(benchmark::State& state) {
  TListModelBenchSetup setup(static_cast<int>(state.range(0)));
  auto item = std::dynamic_pointer_cast<TListModelBenchItem>(setup.List->GetListItem(setup.List->GetCount() / 2));
  int64_t changes = 0;
  for (auto _ : state) {
    // Read before the change, or an update already counted would leave the loop below waiting
    // forever; it has no timeout.
    const int64_t before = setup.RowsUpdated;
    item->SetTitle("title " + std::to_string(changes++));
    // The change travels through the list's dispatch thread, then the GUI queue.
    while (setup.RowsUpdated == before) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  // 1 means only the changed row was reported.
  state.counters["rows_per_change"] = double(setup.RowsUpdated) / double(changes);
  state.counters["structural"] = double(setup.Structural);
}
BENCHMARK(BM_ListModelItemChange)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ListModelReconcileOneMove(benchmark::State& state) {
  TListModelBenchSetup setup(static_cast<int>(state.range(0)));
  const int last = setup.List->GetCount() - 1;
  int64_t moves = 0;
  for (auto _ : state) {
    setup.List->Move(0, last);
    // Called directly, with no event processing in the loop, so the time leaves out the GUI queue.
    setup.Model->Reconcile();
    ++moves;
  }
  state.counters["signals_per_move"] = double(setup.Structural) / double(moves);
}
BENCHMARK(BM_ListModelReconcileOneMove)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace skarvel::bench

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Reads QT_QPA_PLATFORM, hence set above; the 0 there keeps a value the user gave.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
