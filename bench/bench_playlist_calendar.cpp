// The playlist calendar ("Select Playlist") over a month of generated hours:
// a library of 5,000 songs in SQLite (PostgreSQL too when SKARVEL_TEST_PG
// names a server, see scripts/test-servers.sh), an hour template filling
// each hour with about 18 songs, March 2026 generated from it and stored
// (744 hours, before the clock starts). Measured: opening the window on the
// month's first week and stepping through the weeks until the month's last
// day was shown (five weeks, each read from the database and painted),
// offscreen. "Quiet" runs alone; "UnderLoad" runs while every core but one
// spins and another access keeps storing hours of the month after into the
// same database. Counters: the month in milliseconds, the first week's
// opening alone, and the stored hours the grid showed (all 744 must be
// there, or the run reports an error).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "DB/DBSchedulerRun.h"
#include "DB/DBTemplateItems.h"
#include "DB/SQLDBAccess.h"
#include "DBAccessTestSupport.h"
#include "DBTestDatabase.h"
#include "GUI/DB/DBPlaylistCalendarForm.h"
#include "Instance/core/Modules.h"

namespace {

using namespace skarvel;

double MsSince(std::chrono::steady_clock::time_point iStart) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - iStart).count();
}

TDateTime Day(int iYear, int iMonth, int iDay) {
  TDateTime value = 0;
  TryEncodeDateTime({iYear, iMonth, iDay, 0, 0, 0, 0}, value);
  return value;
}

std::shared_ptr<TBaseSQLDBAccess> NewAccess(IInstanceData& iInstance, const TDBTestEngine& iEngine,
                                            TDBTestDatabase& iDatabase) {
  TDBAccessConfig config;
  config.DefaultStation = "1";
  return TBaseSQLDBAccess::Create(iInstance, config, iEngine.ServerType, iDatabase.ConnectionString(),
                                  TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true);
}

// The library, the template, its assignment and the month's hours.
void MakeMonth(IInstanceData& iInstance, const ISQLConnectionPtr& iConnection,
               const std::shared_ptr<TBaseSQLDBAccess>& iAccess, TDateTime iFirst, TDateTime iLast) {
  iConnection->PrepareStatement("INSERT INTO folders (idx, name) VALUES (1, 'Music')")->ExecuteUpdatePrepared();
  auto item = iConnection->PrepareInsertStatement(
      "idx", "INSERT INTO items (title, artist, type, duration, totalduration, xmltype) VALUES (:t, :a, 'Music', :d, :d, 'Dummy')");
  auto filed = iConnection->PrepareStatement("INSERT INTO item_folders (item, folder) VALUES (:i, 1)");
  iConnection->BeginTransaction();
  for (int i = 0; i < 5000; ++i) {
    item->SetStringByName("t", "Song " + std::to_string(i));
    item->SetStringByName("a", "Artist " + std::to_string(i % 700));
    item->SetFloatByName("d", 170 + (i * 37) % 90);
    filed->SetIntByName("i", item->ExecuteInsert());
    filed->ExecuteUpdatePrepared();
  }
  iConnection->CommitTransaction();
  const std::string hour =
      iAccess
          ->ProcessRequestForStation("POST", "/templates/hour/items", "1", nullptr,
                                     JSONToPersistentStorage(R"({"Name":"Clock","Items":[{"Class":"RandomFill","Folder":"1","Infinite":true}]})"))
          ->AsObject()
          ->FindString("ID", "");
  auto rows = CreatePersistentArray();
  for (int day = 1; day <= 7; ++day)
    for (int h = 0; h < 24; ++h)
      rows->AddObject()->SetString("Condition", "Default")->SetNumber("Day", day)->SetNumber("Hour", h)->SetString("Template", hour);
  iAccess->ProcessRequestForStation("PUT", "/templates/hour/assignment/0", "1", nullptr, rows);
  TDBTemplateAssignmentLookup lookup(*iAccess, "1", 0);
  TDBGeneratorOptions options;
  options.Seed = 1;
  const auto hourSlots = DBSchedulerSlots(iFirst, iLast, DBSchedulerAllHours());
  const auto entries =
      GenerateDBSlotPlaylists(iInstance, iAccess, "1", 0, DBSchedulerAssignments(lookup, hourSlots, false), iFirst, "", options, nullptr);
  SaveDBSlotPlaylists(*iAccess, 0, entries, true, nullptr, nullptr);
}

void BM_CalendarMonth(benchmark::State& state, TDBTestEngine iEngine, bool iUnderLoad) {
  TDBAccessTestInstance instance;
  TModuleDescription d;
  DescribeDBTemplateItemClasses(d);
  for (const auto& c : d.Classes) instance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  TDBTestDatabase database(iEngine);
  if (!database.Available()) {
    state.SkipWithError(database.SkipReason().c_str());
    for (auto _ : state) {
    }
    return;
  }
  auto connection = database.Connect();
  CreateDatabaseSchema(connection, iEngine.ServerType);
  auto access = NewAccess(instance, iEngine, database);
  const TDateTime first = Day(2026, 3, 1), last = Day(2026, 3, 31);
  MakeMonth(instance, connection, access, first, last);

  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  std::atomic<int> written{0};
  if (iUnderLoad) {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i + 1 < cores; ++i)
      load.emplace_back([&stop] {
        volatile uint64_t spin = 0;
        while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    // Another user storing April's hours into the same database meanwhile.
    auto writerAccess = NewAccess(instance, iEngine, database);
    load.emplace_back([&, writerAccess] {
      TDBPlaylistVersionInfo version;
      IPlaylistPtr hour = writerAccess->GetPlaylist(first + 0.5, "1", 0, version);
      TDateTime slot = Day(2026, 4, 1);
      while (!stop.load()) {
        try {
          writerAccess->SavePlaylist("1", slot, 0, hour);
          ++written;
        } catch (const std::exception&) {
        }
        slot += 1.0 / 24;
      }
    });
  }

  double monthMs = 0, openMs = 0, slowestMs = 0;
  int shown = 0;
  for (auto _ : state) {
    shown = 0;
    const auto start = std::chrono::steady_clock::now();
    TDBSelectPlaylistForm form(nullptr, instance, access, "1", 0, first + 8 / 24.0);
    form.show();
    QApplication::processEvents();
    openMs = MsSince(start);
    auto count = [&] {
      for (int day = 0; day < 7; ++day) {
        const TDateTime date = form.Calendar().Week() + day;
        if (date < first || date > last) continue;
        for (int h = 0; h < 24; ++h) shown += form.Calendar().Cell(day, h).Count > 0 ? 1 : 0;
      }
    };
    count();
    while (form.Calendar().Week() + 6 < last) {
      form.NextWeek();
      QApplication::processEvents();
      count();
    }
    monthMs = MsSince(start);
    slowestMs = std::max(slowestMs, monthMs);
    state.SetIterationTime(monthMs / 1000);
  }
  stop = true;
  for (auto& thread : load) thread.join();
  state.counters["month_ms_last"] = monthMs;
  state.counters["month_ms_slowest"] = slowestMs;
  state.counters["first_week_ms"] = openMs;
  state.counters["hours_shown"] = shown;
  state.counters["hours_written_meanwhile"] = written.load();
  if (shown != 31 * 24) state.SkipWithError("the calendar did not show every stored hour of the month");
}

BENCHMARK_CAPTURE(BM_CalendarMonth, SQLiteQuiet, TDBTestEngine{SQLTestSQLite, stSQLite}, false)
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CalendarMonth, SQLiteUnderLoad, TDBTestEngine{SQLTestSQLite, stSQLite}, true)
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CalendarMonth, PostgreSQLQuiet, TDBTestEngine{SQLTestPG, stPG}, false)
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CalendarMonth, PostgreSQLUnderLoad, TDBTestEngine{SQLTestPG, stPG}, true)
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
