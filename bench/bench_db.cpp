// The music database on a generated library of 100,000 items, on SQLite and
// (when SKARVEL_TEST_PG names a server, see scripts/test-servers.sh) on
// PostgreSQL: importing the items with their attributes, the statements by
// which the item search selects items by text and by attribute, and reading
// the rows of one hour playlist with its items.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "Classes/text/Tools.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBConnections.h"

namespace {

using namespace skarvel;

constexpr int cItems = 100000;
constexpr int cArtists = 5000;
const char* const cGenres[] = {"Pop", "Rock", "Jazz", "Soul", "Funk", "Blues", "Country", "Folk", "Metal", "Punk"};

struct TLibrary {
  ISQLConnectionPtr Connection;
  TDBSQLServerType Type = stSQLite;
  double ImportSeconds = 0;
  std::string DropDatabase;  // on the server, at the end
  ISQLConnectionPtr Admin;
  std::filesystem::path Folder;

  ~TLibrary() {
    Connection.reset();
    if (Admin && !DropDatabase.empty())
      Admin->PrepareStatement("DROP DATABASE " + DropDatabase + " WITH (FORCE)")->ExecuteUpdatePrepared();
    if (!Folder.empty()) std::filesystem::remove_all(Folder);
  }
};

// Items, their attributes and 24 hour playlists of 16 entries, in one
// transaction per 5,000 items, as an import of a large folder runs.
void Import(TLibrary& ioLibrary) {
  auto& c = ioLibrary.Connection;
  auto start = std::chrono::steady_clock::now();
  auto item = c->PrepareInsertStatement(
      "idx",
      "INSERT INTO items (title, artist, type, duration, totalduration, storage, filename, xmltype, created, updated) "
      "VALUES (:title, :artist, :type, :duration, :duration, 1, :filename, 'File', :created, :created)");
  auto attribute = c->PrepareStatement("INSERT INTO item_attributes (item, name, value) VALUES (:item, :name, :value)");
  TDateTime now = Now();
  for (int i = 0; i < cItems; ++i) {
    if (i % 5000 == 0) {
      if (i) c->CommitTransaction();
      c->BeginTransaction();
    }
    item->SetStringByName("title", "Song " + std::to_string(i) + " of the night");
    item->SetStringByName("artist", "Artist " + std::to_string(i % cArtists));
    item->SetStringByName("type", "Music");
    item->SetFloatByName("duration", 120 + i % 240);
    item->SetStringByName("filename", "Music/" + std::to_string(i % 100) + "/song" + std::to_string(i) + ".mp3");
    item->SetTimestampByName("created", now);
    int64_t id = item->ExecuteInsert();
    const std::pair<const char*, std::string> attributes[] = {
        {"Genre", cGenres[i % 10]}, {"Year", std::to_string(1960 + i % 60)}, {"Mood", "Mood " + std::to_string(i % 37)}};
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
      entry->SetTimestampByName("slot", 45658 + hour / 24.0);  // 2025-01-01
      entry->SetIntByName("pos", pos);
      entry->SetIntByName("item", 1 + (hour * 16 + pos) * 97 % cItems);
      entry->SetFloatByName("duration", 200);
      entry->ExecuteUpdatePrepared();
    }
  c->CommitTransaction();
}

TLibrary* Library(TDBSQLServerType iType) {
  static std::map<TDBSQLServerType, std::unique_ptr<TLibrary>> libraries;
  auto& library = libraries[iType];
  if (library) return library.get();
  library = std::make_unique<TLibrary>();
  library->Type = iType;
  std::string name = "skarvel_bench_" + std::to_string(getpid());
  if (iType == stSQLite) {
    library->Folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(library->Folder);
    library->Connection =
        CreateSQLConnection(LocalSQLConnectionString((library->Folder / "bench.skdb").string(), "NORMAL", ""));
  } else {
    const char* server = std::getenv("SKARVEL_TEST_PG");
    if (!server || !*server) return nullptr;
    library->Admin = CreateSQLConnection(server);
    library->Admin->PrepareStatement("CREATE DATABASE " + name)->ExecuteUpdatePrepared();
    library->DropDatabase = name;
    library->Connection = CreateSQLConnection(ReplaceAll(server, ";Database=skarvel;", ";Database=" + name + ";"));
  }
  CreateDatabaseSchema(library->Connection, iType);
  library->Connection->PrepareStatement("INSERT INTO storages (name) VALUES ('Music')")->ExecuteUpdatePrepared();
  Import(*library);
  if (iType == stPG) library->Connection->PrepareStatement("ANALYZE")->ExecuteUpdatePrepared();
  return library.get();
}

TLibrary* LibraryOrSkip(benchmark::State& state, TDBSQLServerType iType) {
  TLibrary* library = Library(iType);
  if (!library) state.SkipWithError("SKARVEL_TEST_PG is not set");
  return library;
}

void BM_BulkImport(benchmark::State& state, TDBSQLServerType iType) {
  TLibrary* library = LibraryOrSkip(state, iType);
  if (!library) return;
  for (auto _ : state) state.SetIterationTime(library->ImportSeconds);
  state.counters["items_per_s"] = cItems / library->ImportSeconds;
}

// What the item search runs for one term: the matching numbers go into a
// temporary table, from which the items are then loaded.
int64_t SelectInto(TLibrary& iLibrary, const std::string& iSelect, const std::map<std::string, std::string>& iParams) {
  auto& c = iLibrary.Connection;
  c->PrepareStatement("CREATE TEMPORARY TABLE bench_s (idx INT)")->ExecuteUpdatePrepared();
  auto insert = c->PrepareStatement("INSERT INTO bench_s " + iSelect);
  for (const auto& [name, value] : iParams) insert->SetStringByName(name, value);
  insert->ExecuteUpdatePrepared();
  auto rows = c->PrepareStatement("SELECT COUNT(*) FROM bench_s")->ExecuteQueryPrepared();
  rows->First();
  int64_t count = rows->GetInt(1);
  c->PrepareStatement("DROP TABLE bench_s")->ExecuteUpdatePrepared();
  return count;
}

void BM_SearchText(benchmark::State& state, TDBSQLServerType iType, bool iFullText) {
  TLibrary* library = LibraryOrSkip(state, iType);
  if (!library) return;
  std::string pattern = iFullText ? "%song 4242 %" : "song 4242 %";
  int64_t found = 0;
  for (auto _ : state)
    found = SelectInto(*library,
                       "SELECT idx FROM items WHERE artist {IIF (PG, ILIKE, LIKE)} :term OR title {IIF (PG, ILIKE, "
                       "LIKE)} :term",
                       {{"term", pattern}});
  state.counters["found"] = static_cast<double>(found);
}

void BM_SearchAttribute(benchmark::State& state, TDBSQLServerType iType) {
  TLibrary* library = LibraryOrSkip(state, iType);
  if (!library) return;
  int64_t found = 0;
  for (auto _ : state)
    found = SelectInto(*library, "SELECT DISTINCT item FROM item_attributes WHERE name=:name AND value=:value",
                       {{"name", "Mood"}, {"value", "Mood 17"}});
  state.counters["found"] = static_cast<double>(found);
}

// The rows of one hour with their items' columns and attributes.
void BM_LoadHourPlaylist(benchmark::State& state, TDBSQLServerType iType) {
  TLibrary* library = LibraryOrSkip(state, iType);
  if (!library) return;
  auto& c = library->Connection;
  int rows = 0;
  for (auto _ : state) {
    c->BeginTransaction();
    auto entries = c->PrepareStatement(
        "SELECT p.pos, p.item, p.duration, p.xmldata, p.timing, p.fixtime, p.state, p.uniqueid, i.title, i.artist, "
        "i.type, i.totalduration, i.storage, i.filename, i.xmltype, i.xmldata FROM playlist p LEFT JOIN items i ON "
        "i.idx=p.item WHERE p.station=:station AND p.subplaylist=0 AND p.slot=:slot ORDER BY p.pos");
    entries->SetIntByName("station", 1);
    entries->SetTimestampByName("slot", 45658 + 10 / 24.0);
    auto result = entries->ExecuteQueryPrepared();
    rows = result->GetCount();
    auto attributes = c->PrepareStatement(
        "SELECT item, name, value FROM item_attributes WHERE item IN (SELECT item FROM playlist WHERE "
        "station=:station AND subplaylist=0 AND slot=:slot)");
    attributes->SetIntByName("station", 1);
    attributes->SetTimestampByName("slot", 45658 + 10 / 24.0);
    rows += attributes->ExecuteQueryPrepared()->GetCount();
    c->CommitTransaction();
  }
  state.counters["rows"] = rows;
}

void RegisterAll() {
  for (auto [type, name] : {std::pair{stSQLite, "SQLite"}, std::pair{stPG, "PostgreSQL"}}) {
    std::string n = name;
    benchmark::RegisterBenchmark(("BulkImport100k/" + n).c_str(), BM_BulkImport, type)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark(("SearchTitlePrefix/" + n).c_str(), BM_SearchText, type, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SearchFullText/" + n).c_str(), BM_SearchText, type, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SearchAttribute/" + n).c_str(), BM_SearchAttribute, type)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LoadHourPlaylist/" + n).c_str(), BM_LoadHourPlaylist, type)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
