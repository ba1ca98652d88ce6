// The library list over a 100,000-item library, offscreen, on SQLite and
// (when SKARVEL_TEST_PG names a server, see scripts/test-servers.sh) on
// PostgreSQL: opening it (the selection's numbers in title order, the rows
// in view read), a text search of one title in the titles, the list's own
// filter of one artist (its first rows in view, the whole list looked
// through, the list shown again),
// dragging the scroll bar to the end in 100 steps and paging down through
// every row, each step waiting until the rows in view are read. Counters:
// seconds of each, rows read, the most rows held at once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "DB/SQLDBAccess.h"
#include "DBAccessTestSupport.h"
#include "DBItemListTestSupport.h"
#include "DBTestDatabase.h"
#include "DB/DBItemFilterScan.h"
#include "GUI/DB/DBItemListModel.h"

namespace {

using namespace skarvel;

// SKARVEL_BENCH_ITEMS gives a smaller library, for a quick look.
const int cItems = std::getenv("SKARVEL_BENCH_ITEMS") ? std::atoi(std::getenv("SKARVEL_BENCH_ITEMS")) : 100000;

double SecondsSince(std::chrono::steady_clock::time_point iStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - iStart).count();
}

// Runs the events until iDone holds; a step that never ends (two minutes)
// ends the run with an error instead of stalling it.
void Until(const char* iStep, const std::function<bool()>& iDone) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!iDone()) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error(std::string(iStep) + " did not end within two minutes");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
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

// One run over the library: open, search, drag to the end, page through.
void ListOnce(benchmark::State& state, const std::shared_ptr<TBaseSQLDBAccess>& access) {
  TDBItemListModel model(access, "1");
  QTableView view;
  view.setModel(&model);
  view.resize(1000, 800);
  view.show();

  auto start = std::chrono::steady_clock::now();
  model.SetFilter({});
  Until("opening", [&] { return model.rowCount() == cItems && InViewRead(view, model); });
  state.counters["open_s"] = SecondsSince(start);

  // One title searched in the titles, as the main form's search field sends it.
  const std::string wanted = DBListTestTitle(54242 % cItems);
  start = std::chrono::steady_clock::now();
  model.SetFilter({"search=" + wanted, "fields=Title"});
  Until("the search", [&] { return model.Ready() && model.rowCount() == 1 && InViewRead(view, model); });
  state.counters["search_s"] = SecondsSince(start);
  if (model.data(model.index(0, TDBItemListModel::colTitle)).toString().toStdString() != wanted)
    state.SkipWithError("the search did not find its title");
  model.SetFilter({});
  Until("the list after the search", [&] { return model.Ready() && model.rowCount() == cItems && InViewRead(view, model); });

  // The list's own filter of what it shows, as the filter mode's field sets
  // it: one artist of ten, spread through the list. The first rows found in
  // view, then the whole list looked through; emptying it shows the list again.
  start = std::chrono::steady_clock::now();
  model.SetTextFilter("Artist 3", {dbsfArtist});
  Until("the filter's first rows", [&] { return model.rowCount() > 0 && InViewRead(view, model); });
  state.counters["filter_first_s"] = SecondsSince(start);
  Until("the filter", [&] { return model.Ready(); });
  state.counters["filter_all_s"] = SecondsSince(start);
  if (model.rowCount() != cItems / 10) state.SkipWithError("the filter did not keep one item of ten");
  state.counters["filter_most_rows_held"] = static_cast<double>(model.FilterScan()->MostRowsHeld());
  start = std::chrono::steady_clock::now();
  model.SetTextFilter("", {dbsfArtist});
  Until("the list after the filter", [&] { return model.Ready() && model.rowCount() == cItems && InViewRead(view, model); });
  state.counters["filter_cleared_s"] = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  QScrollBar& bar = *view.verticalScrollBar();
  for (int step = 1; step <= 100; ++step) {
    bar.setValue(bar.maximum() * step / 100);
    Until("a step of the drag", [&] { return InViewRead(view, model); });
  }
  state.counters["drag_to_end_s"] = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  bar.setValue(0);
  while (true) {
    Until("a page", [&] { return InViewRead(view, model); });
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

void BM_DBItemListOpenAndScroll(benchmark::State& state, TDBTestEngine iEngine) {
  TDBAccessTestInstance instance;
  TDBTestDatabase database(iEngine);
  if (!database.Available()) {
    state.SkipWithError(database.SkipReason().c_str());
    for (auto _ : state) {
    }
    return;
  }
  auto connection = database.Connect();
  CreateDatabaseSchema(connection, iEngine.ServerType);
  connection->PrepareStatement("INSERT INTO storages (name) VALUES ('Music')")->ExecuteUpdatePrepared();
  auto start = std::chrono::steady_clock::now();
  FillDBListTestLibrary(connection, cItems);
  const double fill = SecondsSince(start);
  TDBAccessConfig config;
  config.DefaultStation = "1";
  auto access = TBaseSQLDBAccess::Create(instance, config, iEngine.ServerType, database.ConnectionString(),
                                         TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true);
  for (auto _ : state) {
    try {
      ListOnce(state, access);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
    }
  }
  state.counters["library_fill_s"] = fill;
}
BENCHMARK_CAPTURE(BM_DBItemListOpenAndScroll, SQLite, TDBTestEngine{SQLTestSQLite, stSQLite})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_DBItemListOpenAndScroll, PostgreSQL, TDBTestEngine{SQLTestPG, stPG})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
