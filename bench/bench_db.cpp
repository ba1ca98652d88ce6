// The music database on a generated library of 100,000 items, on SQLite and
// (when SKARVEL_TEST_PG or SKARVEL_TEST_MARIADB names a server, see
// scripts/test-servers.sh) on PostgreSQL and MariaDB: writing the library's rows, importing items through the
// request language, searching by text and by attribute, and loading one
// hour playlist, each as a request to the SQL backend.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "Classes/text/Tools.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBConnections.h"
#include "DB/SQLScriptRunner.h"
#include "DBSearchTestSupport.h"
#include "DBTestBackend.h"

namespace {

using namespace skarvel;

// The searches name fixed items, up to 42424 in ISRC XX1042424, so a smaller library would leave
// some of them with nothing to find.
constexpr int cItems = 100000;
// With 100,000 items this gives 20 items per artist: items 4242 and 9242, for instance, share
// Artist 4242.
constexpr int cArtists = 5000;
// Import picks a genre with i % 10, so the list has to keep at least ten names.
const char* const cGenres[] = {"Pop", "Rock", "Jazz", "Soul", "Funk", "Blues", "Country", "Folk", "Metal", "Punk"};

// Made at the first call, then shared by the backends of all libraries and by the items that the
// import requests build.
TDBTestInstance& Instance() {
  static TDBTestInstance cInstance;
  return cInstance;
}

// One filled database with the connection and backend that work on it. Library() keeps it in a
// static map, so its destructor runs at the end of the process, not after a benchmark.
struct TLibrary {
  ISQLConnectionPtr Connection;
  std::shared_ptr<TSQLDBBackend> Backend;
  TDBSQLServerType Type = stSQLite;
  // Covers the items and their attributes only; the playlists are written after the clock has been
  // read.
  double ImportSeconds = 0;
  double SearchCatchUpSeconds = 0;  // SQLite: the attributes' full-text table after the import
  std::string DropDatabase;  // on the server, at the end
  // Stays connected to the database the environment variable names, because the benchmark's own
  // database is created and dropped from outside it. Null on SQLite.
  ISQLConnectionPtr Admin;
  std::filesystem::path Folder;

  ~TLibrary() {
    // The benchmark's own sessions have to end first: PostgreSQL refuses to drop a database that
    // is in use. WITH (FORCE) ends sessions that still linger there. On SQLite this closes the
    // file before its folder is deleted.
    Connection.reset();
    Backend.reset();
    if (Admin && !DropDatabase.empty())
      Admin->PrepareStatement("DROP DATABASE " + DropDatabase + (Type == stPG ? " WITH (FORCE)" : ""))
          ->ExecuteUpdatePrepared();
    if (!Folder.empty()) std::filesystem::remove_all(Folder);
  }
};

// Items, their attributes and 24 hour playlists of 16 entries, in one
// transaction per 5,000 items, as an import of a large folder runs.
void Import(TLibrary& ioLibrary) {
  auto& c = ioLibrary.Connection;
  auto start = std::chrono::steady_clock::now();
  // Each named value is set once and fills every place that uses its name: :duration gives both
  // durations, :created both timestamps. The key column idx is named so that ExecuteInsert can
  // return the new row's number.
  auto item = c->PrepareInsertStatement(
      "idx",
      "INSERT INTO items (title, artist, type, duration, totalduration, storage, filename, xmltype, created, updated) "
      "VALUES (:title, :artist, :type, :duration, :duration, 1, :filename, 'File', :created, :created)");
  // Prepared once and run four times per item, so 400,000 times in all; only the values change
  // between runs.
  auto attribute = c->PrepareStatement("INSERT INTO item_attributes (item, name, value) VALUES (:item, :name, :value)");
  TDateTime now = Now();
  for (int i = 0; i < cItems; ++i) {
    // At i = 0 a transaction is only begun; at 5000, 10000 and so on the full one is committed
    // first. The last batch, from 95000, is left to the commit after the loop.
    if (i % 5000 == 0) {
      if (i) c->CommitTransaction();
      c->BeginTransaction();
    }
    // The words after the number matter to the search for "Song 4242 " with its trailing space: it
    // fits this title of item 4242, but not "Song 42420 of the night".
    item->SetStringByName("title", "Song " + std::to_string(i) + " of the night");
    item->SetStringByName("artist", "Artist " + std::to_string(i % cArtists));
    item->SetStringByName("type", "Music");
    // Runs from 120 to 359 and then starts again: item 250 gets 120 + 10 = 130.
    item->SetFloatByName("duration", 120 + i % 240);
    item->SetStringByName("filename", "Music/" + std::to_string(i % 100) + "/song" + std::to_string(i) + ".mp3");
    item->SetTimestampByName("created", now);
    // The number the database gave the row; the attribute rows below refer to it, so the item has
    // to be inserted first.
    int64_t id = item->ExecuteInsert();
    // The values differ in how selective they are: ISRC is unique (i = 42424 gives XX1042424),
    // while "Mood 17" falls on every 37th item, 2,703 in all. This lets the attribute searches
    // cover both a single hit and a long list cut by a limit.
    const std::pair<const char*, std::string> attributes[] = {{"Genre", cGenres[i % 10]},
                                                              {"Year", std::to_string(1960 + i % 60)},
                                                              {"Mood", "Mood " + std::to_string(i % 37)},
                                                              {"ISRC", "XX" + std::to_string(1000000 + i)}};
    for (const auto& [name, value] : attributes) {
      attribute->SetIntByName("item", id);
      attribute->SetStringByName("name", name);
      attribute->SetStringByName("value", value);
      attribute->ExecuteUpdatePrepared();
    }
  }
  c->CommitTransaction();
  ioLibrary.ImportSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  auto entry = c->PrepareStatement(
      "INSERT INTO playlist (station, subplaylist, slot, pos, item, duration, timing) "
      "VALUES (1, 0, :slot, :pos, :item, :duration, 'Normal')");
  c->BeginTransaction();
  for (int hour = 0; hour < 24; ++hour)
    for (int pos = 0; pos < 16; ++pos) {
      // The division has to be by 24.0, as an integer division would put every hour at midnight.
      // Hour 10 becomes 45658.4167, the slot that BM_LoadHourPlaylist asks for.
      entry->SetTimestampByName("slot", 45658 + hour / 24.0);  // 2025-01-01
      entry->SetIntByName("pos", pos);
      // Steps of 97 spread the entries over the library: hour 10, position 3 gives 163 * 97 =
      // 15811, so item 15812. The largest product is 383 * 97 = 37151, so no item comes twice. The
      // 1 is added because item numbers start at 1 in the new table.
      entry->SetIntByName("item", 1 + (hour * 16 + pos) * 97 % cItems);
      entry->SetFloatByName("duration", 200);
      entry->ExecuteUpdatePrepared();
    }
  c->CommitTransaction();
}

// Without the search's indices: what they cost the import.
TLibrary* Library(TDBSQLServerType iType, bool iSearchIndices = true) {
  // One library per server type and choice of indices, shared by the benchmarks that ask for it.
  // Filling it takes long, but happens before the caller's timing loop and so stays out of the
  // figures. Changes a benchmark makes to it are seen by those that run later.
  static std::map<std::pair<TDBSQLServerType, bool>, std::unique_ptr<TLibrary>> libraries;
  auto& library = libraries[{iType, iSearchIndices}];
  if (library) return library.get();
  library = std::make_unique<TLibrary>();
  library->Type = iType;
  // The process number keeps runs at the same time apart, and the suffix keeps the library without
  // indices from colliding with the full one on the same server.
  std::string name = "skarvel_bench_" + std::to_string(getpid()) + (iSearchIndices ? "" : "_plain");
  if (iType == stSQLite) {
    library->Folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(library->Folder);
    library->Connection =
        CreateSQLConnection(LocalSQLConnectionString((library->Folder / "bench.skdb").string(), "NORMAL", ""));
  } else {
    const char* server = std::getenv(iType == stPG ? "SKARVEL_TEST_PG" : "SKARVEL_TEST_MARIADB");
    if (!server || !*server) return nullptr;
    library->Admin = CreateSQLConnection(server);
    library->Admin->PrepareStatement("CREATE DATABASE " + name)->ExecuteUpdatePrepared();
    // Set only once the database has been created, so a failed CREATE DATABASE never leads the
    // destructor to drop a database of that name.
    library->DropDatabase = name;
    // Relies on the variable's text holding ";Database=skarvel;" in exactly this form; only then
    // does the connection go to the new database.
    library->Connection = CreateSQLConnection(ReplaceAll(server, ";Database=skarvel;", ";Database=" + name + ";"));
  }
  // The schema brings the search indices with it, so the plain library drops them here, before
  // Import, and its rows are written without their upkeep.
  CreateDatabaseSchema(library->Connection, iType);
  if (!iSearchIndices && iType == stSQLite) DropDBSearchIndices(library->Connection);
  if (!iSearchIndices && iType == stPG)
    for (const char* index : {"items_title_trgm", "items_artist_trgm", "items_comment_trgm", "items_externalid_trgm",
                              "item_attributes_value_trgm", "items_duration"})
      library->Connection->PrepareStatement(std::string("DROP INDEX IF EXISTS ") + index)->ExecuteUpdatePrepared();
  // The first row of the empty table gets number 1, which is the storage that Import writes into
  // every item.
  library->Connection->PrepareStatement("INSERT INTO storages (name) VALUES ('Music')")->ExecuteUpdatePrepared();
  // The backend first: it sets the connection up as the program's imports find it.
  library->Backend = std::make_shared<TSQLDBBackend>(Instance().Instance, iType, library->Connection,
                                                     TDBPermissions::All(), DBSchemaVersion);
  Import(*library);
  // Timed apart from ImportSeconds, so the cost of writing rows and that of bringing the search
  // tables up to date can be read separately.
  if (iType == stSQLite && iSearchIndices) {
    auto start = std::chrono::steady_clock::now();
    ExecuteInTransaction(library->Connection, [&] { UpdateDBSearchIndices(library->Connection); });
    library->SearchCatchUpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Gives the query planner statistics of the freshly filled tables; without them the first
  // searches could run on poorly chosen plans.
  if (iType == stPG) library->Connection->PrepareStatement("ANALYZE")->ExecuteUpdatePrepared();
  return library.get();
}

// SkipWithError only marks the run and does not leave the function, so each caller has to test the
// pointer and return by itself.
TLibrary* LibraryOrSkip(benchmark::State& state, TDBSQLServerType iType, bool iSearchIndices = true) {
  TLibrary* library = Library(iType, iSearchIndices);
  if (!library) state.SkipWithError("SKARVEL_TEST_PG or SKARVEL_TEST_MARIADB is not set");
  return library;
}

// The rows of the whole library, written in transactions of 5,000 items.
void BM_BulkImport(benchmark::State& state, TDBSQLServerType iType, bool iSearchIndices) {
  TLibrary* library = LibraryOrSkip(state, iType, iSearchIndices);
  if (!library) return;
  // Nothing is imported here: the loop hands over the time taken while the library was built. That
  // is why the registration asks for manual time and a single iteration.
  for (auto _ : state) state.SetIterationTime(library->ImportSeconds);
  state.counters["items_per_s"] = cItems / library->ImportSeconds;
  if (library->SearchCatchUpSeconds > 0) state.counters["search_catch_up_s"] = library->SearchCatchUpSeconds;
}

IPersistentStoragePtr Request(TLibrary& iLibrary, const char* iMethod, const std::string& iDocument,
                              const std::vector<std::string>& iParameters, IPersistentStoragePtr iUpload = {}) {
  // Goes straight to the backend object in this process, so the figures hold the request's
  // handling and its SQL but no transport of the request itself.
  return iLibrary.Backend->ProcessRequest(MakeDBRequest(iMethod, iDocument, "1", iParameters, std::move(iUpload)),
                                          nullptr);
}

// Items posted one request each, as an import of files adds them.
void BM_ImportRequests(benchmark::State& state, TDBSQLServerType iType) {
  TLibrary* library = LibraryOrSkip(state, iType);
  if (!library) return;
  // Numbers the titles and file names, so each request adds a new file. The items stay in the
  // shared library, and later benchmarks on it find them too.
  int n = 0;
  for (auto _ : state) {
    auto item = Instance().NewItem("File");
    item->SetTitle("Imported " + std::to_string(n));
    item->SetArtist("Importer");
    item->SetDuration(200);
    item->AsFile()->SetFilename("/storages/1/files/import/" + std::to_string(n++) + ".mp3");
    item->GetAttributes()->SetValue("Genre", "Pop");
    item->GetAttributes()->SetValue("Year", "2024");
    benchmark::DoNotOptimize(Request(*library, "POST", "/items", {}, item->Save(0)));
  }
  // kIsRate has the library divide the count by the run's seconds. These are CPU seconds, as the
  // registration asks for neither real nor manual time.
  state.counters["items_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Items(benchmark::State& state, TDBSQLServerType iType, std::vector<std::string> iParameters) {
  TLibrary* library = LibraryOrSkip(state, iType);
  if (!library) return;
  // Holds the count of the last iteration. Reported as a counter, it shows whether the search
  // matched what it was meant to: ItemRowsBatch500, for example, names 500 items.
  int found = 0;
  for (auto _ : state) found = Request(*library, "GET", "/items", iParameters)->AsArray()->GetCount();
  state.counters["found"] = found;
}

// The library list's first read: every item's number in title order, packed
// into one text.
void BM_ListKeys(benchmark::State& state, TDBSQLServerType iType) {
  TLibrary* library = LibraryOrSkip(state, iType);
  if (!library) return;
  size_t found = 0;
  for (auto _ : state) {
    const std::string packed = Request(*library, "GET", "/items", {"keys", "packed"})->AsString()->GetValue();
    // The numbers are counted by their separators: "7,12,9" has two commas and so three numbers.
    // An empty text has no comma either, but must count as 0 instead of 1.
    found = packed.empty() ? 0 : static_cast<size_t>(std::count(packed.begin(), packed.end(), ',')) + 1;
  }
  state.counters["found"] = static_cast<double>(found);
}

// The frame alone: a transaction around a route without SQL.
void BM_Ping(benchmark::State& state, TDBSQLServerType iType) {
  TLibrary* library = LibraryOrSkip(state, iType);
  if (!library) return;
  for (auto _ : state) benchmark::DoNotOptimize(Request(*library, "GET", "/ping", {}));
}

void BM_LoadHourPlaylist(benchmark::State& state, TDBSQLServerType iType) {
  TLibrary* library = LibraryOrSkip(state, iType);
  if (!library) return;
  // Import wrote 16 entries into each hour of that day, so the counter should read 16; another
  // number means that the slot and the path no longer agree.
  int entries = 0;
  for (auto _ : state)
    entries =
        Request(*library, "GET", "/playlists/2025/01/01/10", {})->AsObject()->FindArrayOrEmpty("Items")->GetCount();
  state.counters["entries"] = entries;
}

// PostgreSQL without the schema's trigram indices: what they give the text
// search. The indices are made again afterwards from the schema's script.
void BM_ItemsWithoutTrigrams(benchmark::State& state, std::vector<std::string> iParameters) {
  // Works on the same library as the other PostgreSQL benchmarks, so the indices must be back
  // before it returns. The benchmark library may call this function several times to settle the
  // iteration count; dropping and rebuilding then happen each time, outside the timed loop.
  TLibrary* library = LibraryOrSkip(state, stPG);
  if (!library) return;
  for (const char* index : {"items_title_trgm", "items_artist_trgm", "items_comment_trgm", "items_externalid_trgm",
                            "item_attributes_value_trgm"})
    library->Connection->PrepareStatement(std::string("DROP INDEX IF EXISTS ") + index)->ExecuteUpdatePrepared();
  int found = 0;
  for (auto _ : state) found = Request(*library, "GET", "/items", iParameters)->AsArray()->GetCount();
  state.counters["found"] = found;
  ExecuteSQLScriptResource(library->Connection, "sql_search_indices_pg", true);
}

// SQLite without the item search's full-text tables: the search as it runs
// where FTS5 is missing. The tables are made again afterwards.
void BM_ItemsWithoutFullTextTables(benchmark::State& state, std::vector<std::string> iParameters) {
  TLibrary* library = LibraryOrSkip(state, stSQLite);
  if (!library) return;
  // Done before the timed loop, and undone after it, since the other SQLite benchmarks use this
  // same library.
  DropDBSearchIndices(library->Connection);
  int found = 0;
  for (auto _ : state) found = Request(*library, "GET", "/items", iParameters)->AsArray()->GetCount();
  state.counters["found"] = found;
  EnsureDBSearchIndices(library->Connection, stSQLite);
}

// iCount item numbers spread evenly through the library, separated by commas.
std::string SpreadItemNumbers(int iCount) {
  std::string numbers;
  // For 500 numbers the step is 100000 / 500 = 200, giving 1,201,401 up to 99801. A count above
  // cItems would make the step 0 and repeat item 1; a count of 0 gives an empty text without
  // dividing.
  for (int i = 0; i < iCount; ++i) numbers += (i ? "," : "") + std::to_string(1 + i * (cItems / iCount));
  return numbers;
}

void RegisterAll() {
  for (auto [type, name] :
       {std::pair{stSQLite, "SQLite"}, std::pair{stPG, "PostgreSQL"}, std::pair{stMySQL, "MariaDB"}}) {
    // A std::string, because a literal and a plain character pointer cannot be joined with +.
    std::string n = name;
    // MariaDB has no indices of the text search.
    for (bool indices : {true, false})
      if (indices || type != stMySQL)
        benchmark::RegisterBenchmark(("WriteLibraryRows100k/" + n + (indices ? "" : "-without-search-indices")).c_str(),
                                     BM_BulkImport, type, indices)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    // The fixed count adds the same 2,000 items on every engine, however fast it is, so the
    // searches registered after it run on libraries of equal size.
    benchmark::RegisterBenchmark(("ImportItemRequests/" + n).c_str(), BM_ImportRequests, type)
        ->Iterations(2000)
        ->Unit(benchmark::kMillisecond);
    const std::pair<const char*, std::vector<std::string>> searches[] = {
        {"SearchTitle", {"search=Song 4242 ", "fields=Title"}},
        {"SearchAllFieldsOneWord", {"search=4242"}},
        // Words that every item holds: each fills the search's tables with the whole library.
        {"SearchAllFieldsCommonWords", {"search=Song 4242 of"}},
        {"SearchAttributeExact", {"attribute=ISRC", "value=XX1042424"}},
        {"SearchAttributeFirst100", {"attribute=Mood", "value=Mood 17", "limit=100"}},
        {"ItemsByNumber", {"ids=4242"}},
        // A batch of the list's own filter: the rows of 500 items spread through the library.
        {"ItemRowsBatch500", {"ids=" + SpreadItemNumbers(500), "sorted=false"}},
    };
    // The registration keeps its own copy of the parameters; the benchmarks run after this
    // function has returned, when the array is gone.
    for (const auto& [label, parameters] : searches)
      benchmark::RegisterBenchmark((std::string(label) + "/" + n).c_str(), BM_Items, type, parameters)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ListKeys/" + n).c_str(), BM_ListKeys, type)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Ping/" + n).c_str(), BM_Ping, type)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LoadHourPlaylist/" + n).c_str(), BM_LoadHourPlaylist, type)
        ->Unit(benchmark::kMillisecond);
  }
  // The same labels and parameters as in the loop above, so each result can be set beside its
  // SQLite counterpart. Keep the two lists alike.
  for (const auto& [label, parameters] :
       {std::pair<const char*, std::vector<std::string>>{"SearchTitle", {"search=Song 4242 ", "fields=Title"}},
        {"SearchAllFieldsOneWord", {"search=4242"}},
        {"SearchAllFieldsCommonWords", {"search=Song 4242 of"}}})
    benchmark::RegisterBenchmark((std::string(label) + "/SQLite-without-full-text").c_str(),
                                 BM_ItemsWithoutFullTextTables, parameters)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SearchTitle/PostgreSQL-without-trigram", BM_ItemsWithoutTrigrams,
                               std::vector<std::string>{"search=Song 4242 ", "fields=Title"})
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SearchAllFieldsOneWord/PostgreSQL-without-trigram", BM_ItemsWithoutTrigrams,
                               std::vector<std::string>{"search=4242"})
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

// The benchmarks are registered at run time because they are built from loops over engines and
// searches; this has to come before RunSpecifiedBenchmarks. The databases and folders go when the
// static libraries are destroyed after main returns, so a killed run leaves its skarvel_bench_
// ones behind.
int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
