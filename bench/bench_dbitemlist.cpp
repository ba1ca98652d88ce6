// The library list over a 100,000-item SQLite library, offscreen: opening it
// (the selection's numbers in title order), dragging the scroll bar to the
// end in 100 steps and paging down through every row, each step waiting
// until the rows in view are read. Counters: seconds of each, rows read,
// the most rows held at once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>

#include <chrono>
#include <cstdlib>

#include "DB/SQLDBAccess.h"
#include "DBAccessTestSupport.h"
#include "DBItemListTestSupport.h"
#include "DBTestDatabase.h"
#include "GUI/DB/DBItemListModel.h"

namespace {

using namespace skarvel;

constexpr int cItems = 100000;

double SecondsSince(std::chrono::steady_clock::time_point iStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - iStart).count();
}

// Runs the events until iDone holds.
void Until(const std::function<bool()>& iDone) {
  while (!iDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Every row the view shows is read.
bool InViewRead(QTableView& iView, TDBItemListModel& iModel) {
  const int first = iView.rowAt(0);
  int last = iView.rowAt(iView.viewport()->height() - 1);
  if (last < 0) last = iModel.rowCount() - 1;
  for (int row = std::max(first, 0); row <= last; ++row)
    if (!iModel.RowObject(row)) return false;
  return true;
}

void BM_DBItemListOpenAndScroll(benchmark::State& state) {
  TDBAccessTestInstance instance;
  TDBTestDatabase database({SQLTestSQLite, stSQLite});
  auto connection = database.Connect();
  CreateDatabaseSchema(connection, stSQLite);
  connection->PrepareStatement("INSERT INTO storages (name) VALUES ('Music')")->ExecuteUpdatePrepared();
  auto start = std::chrono::steady_clock::now();
  FillDBListTestLibrary(connection, cItems);
  const double fill = SecondsSince(start);
  TDBAccessConfig config;
  config.DefaultStation = "1";
  auto access = TBaseSQLDBAccess::Create(instance, config, stSQLite, database.ConnectionString(),
                                         TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true);
  for (auto _ : state) {
    TDBItemListModel model(access, "1");
    QTableView view;
    view.setModel(&model);
    view.resize(1000, 800);
    view.show();

    start = std::chrono::steady_clock::now();
    model.SetFilter({});
    Until([&] { return model.rowCount() == cItems && InViewRead(view, model); });
    state.counters["open_s"] = SecondsSince(start);

    start = std::chrono::steady_clock::now();
    QScrollBar& bar = *view.verticalScrollBar();
    for (int step = 1; step <= 100; ++step) {
      bar.setValue(bar.maximum() * step / 100);
      Until([&] { return InViewRead(view, model); });
    }
    state.counters["drag_to_end_s"] = SecondsSince(start);

    start = std::chrono::steady_clock::now();
    bar.setValue(0);
    while (true) {
      Until([&] { return InViewRead(view, model); });
      if (bar.value() >= bar.maximum()) break;
      bar.setValue(bar.value() + bar.pageStep());
    }
    state.counters["page_through_all_s"] = SecondsSince(start);
    if (model.data(model.index(cItems - 1, TDBItemListModel::colTitle)).toString().toStdString() !=
        DBListTestTitle(cItems - 1))
      state.SkipWithError("the last row is not the last title");
    state.counters["rows_read"] = static_cast<double>(model.Pages().RowsFetched());
    state.counters["most_rows_held"] = static_cast<double>(model.Pages().MostRowsHeld());
  }
  state.counters["library_fill_s"] = fill;
}
BENCHMARK(BM_DBItemListOpenAndScroll)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
