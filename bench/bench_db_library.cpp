// The library exchange at the size of a station's library: 100,000 items
// of a CSV file imported into an empty SQLite database (read, looked up and
// stored as one request), then the whole library exported to CSV again.
// Each runs once; the counters give the seconds of the steps, those ending
// in "_cpu_s" the seconds the benchmark's own thread computed in them (less
// swayed by a busy machine than the time that passed), "_proc_cpu_s" those
// of all the process's threads, and "_faults" the page faults the process
// took in them (memory taken anew instead of reused).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DB/Library/CSVLibrary.h"
#include "DBAccessTestSupport.h"

namespace {

using namespace skarvel;

// SKARVEL_BENCH_ITEMS gives a smaller library, for profiling.
const int cItems = std::getenv("SKARVEL_BENCH_ITEMS") ? std::atoi(std::getenv("SKARVEL_BENCH_ITEMS")) : 100000;

double SecondsSince(std::chrono::steady_clock::time_point iStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - iStart).count();
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct TProcessUsage {
  double Seconds = 0;
  double Faults = 0;
};

TProcessUsage ProcessUsage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& iTime) {
    return static_cast<double>(iTime.tv_sec) + static_cast<double>(iTime.tv_usec) / 1e6;
  };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_minflt + usage.ru_majflt)};
}

// The time, the thread's and the process's computing time and the page faults of one step.
struct TStepTimer {
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  double ThreadStart = ThreadSeconds();
  TProcessUsage ProcessStart = ProcessUsage();
  void Report(benchmark::State& state, const std::string& iName) const {
    state.counters[iName + "_s"] = SecondsSince(Start);
    state.counters[iName + "_cpu_s"] = ThreadSeconds() - ThreadStart;
    const TProcessUsage now = ProcessUsage();
    state.counters[iName + "_proc_cpu_s"] = now.Seconds - ProcessStart.Seconds;
    state.counters[iName + "_faults"] = now.Faults - ProcessStart.Faults;
  }
};

void BM_CSVLibraryImportAndExport(benchmark::State& state) {
  TDBAccessTestInstance instance;
  TDBTestDatabase database(DBTestEngines[0]);
  ISQLConnectionPtr connection = database.Connect();
  CreateDatabaseSchema(connection, stSQLite);
  const std::string storage = instance.GetRootFolder() + "storage/";
  std::filesystem::create_directories(storage);
  auto insert = connection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
  insert->SetStringByName("l", storage);
  insert->ExecuteUpdatePrepared();
  TDBAccessConfig config;
  config.DefaultStation = "1";
  auto access = TBaseSQLDBAccess::Create(instance, config, stSQLite, database.ConnectionString(),
                                         TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true);
  const std::string file = instance.GetRootFolder() + "library.csv";
  {
    std::ofstream out(file, std::ios::binary);
    out << "ID,ExternalID,Filename,Title,Artist,Comment,EndType,Duration,CueIn,FadeOut,Genre,Year\r\n";
    for (int i = 0; i < cItems; ++i)
      out << ",EXT" << i << "," << storage << "Artist " << i % 5000 << "/Song " << i << ".mp3,Song " << i
          << ",Artist " << i % 5000 << ",,Fade," << 180 + i % 120 << ".250,0.5,170,Genre " << i % 20 << ","
          << 1960 + i % 60 << "\r\n";
  }
  for (auto _ : state) {
    // The steps of RunDBLibraryImport, timed one by one.
    const TStepTimer import;
    TStepTimer step;
    std::vector<std::string> ids;
    {
      IPlaylistPtr modified = instance.GetFactory().CreatePlaylist(), added = instance.GetFactory().CreatePlaylist();
      CreateInstanceObject<TCSVDBImporter>(instance)->ImportFile(access, file, modified, added, nullptr);
      step.Report(state, "read");
      step = TStepTimer();
      ids = access->StoreLibraryImport(added, modified, "unsorted");
      step.Report(state, "store");
      // The importer's lists go as RunDBLibraryImport's do when it returns.
    }
    import.Report(state, "import");
    if (ids.size() != static_cast<size_t>(cItems)) state.SkipWithError("not every line became an item");

    step = TStepTimer();
    IPersistentArrayPtr items = access->GetPlaylistItemDataAll(false);
    step.Report(state, "fetch");
    step = TStepTimer();
    auto settings = TStringsAdapter::Create();
    settings->SetValue(DBExportFilenameKey, instance.GetRootFolder() + "export.csv");
    CreateInstanceObject<TCSVDBExporter>(instance)->ExportItems(access, items, settings, nullptr);
    step.Report(state, "export");
  }
}
BENCHMARK(BM_CSVLibraryImportAndExport)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
