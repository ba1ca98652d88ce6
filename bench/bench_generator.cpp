// The playlist generator on a generated library of 100,000 songs in SQLite
// (the library of the generator's day test): a day of 24 hours from one
// generator, once with the library read as part of the run (a new generator
// each time) and once with its caches already filled (the hours alone); and
// a week of 168 hours made and stored as the generate-playlists action does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "DB/DBPlaylistGenerator.h"
#include "DBGeneratorTestSupport.h"

namespace {

using namespace skarvel;

struct TGeneratorBenchLibrary {
  TGeneratorBenchLibrary() {
    const char* size = std::getenv("SKARVEL_GENERATOR_LIBRARY_SIZE");
    Day = MakeGeneratorDayLibrary(Library, size ? std::atoi(size) : 100000, Start);
    AddGeneratorDayTemplates(*Templates, Day);
  }
  std::unique_ptr<TDBPlaylistGenerator> Generator(uint64_t iSeed) {
    TDBGeneratorOptions options;
    options.Seed = iSeed;
    options.Templates = Templates;
    return std::make_unique<TDBPlaylistGenerator>(Library.fInstance, Library.Access(), "1", Start, "", options);
  }

  TGeneratorTestLibrary Library;
  std::shared_ptr<TGeneratorTemplateStore> Templates = std::make_shared<TGeneratorTemplateStore>();
  TDateTime Start = GeneratorTestSlot(2026, 3, 2, 0);
  TGeneratorDayLibrary Day;
};

TGeneratorBenchLibrary& BenchLibrary() {
  static TGeneratorBenchLibrary cLibrary;
  return cLibrary;
}

void GenerateDay(TDBPlaylistGenerator& ioGenerator, TDateTime iStart, int iFirstHour) {
  for (int h = iFirstHour; h < iFirstHour + 24; ++h)
    benchmark::DoNotOptimize(ioGenerator.GenerateSinglePlaylist("clock", "", "jingles", iStart + h / 24.0, 3600));
}

void BM_GenerateDayWithLibraryLoad(benchmark::State& ioState) {
  auto& library = BenchLibrary();
  uint64_t seed = 1;
  for (auto _ : ioState) {
    auto generator = library.Generator(seed++);
    GenerateDay(*generator, library.Start, 0);
  }
}
BENCHMARK(BM_GenerateDayWithLibraryLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GenerateDayWarm(benchmark::State& ioState) {
  auto& library = BenchLibrary();
  uint64_t seed = 100;
  std::unique_ptr<TDBPlaylistGenerator> generator;
  for (auto _ : ioState) {
    ioState.PauseTiming();
    generator.reset();  // dropping 100,000 cached items is not generating
    generator = library.Generator(seed++);
    // One hour first: it reads the folders.
    generator->GenerateSinglePlaylist("clock", "", "jingles", library.Start - 1.0 / 24, 3600);
    ioState.ResumeTiming();
    GenerateDay(*generator, library.Start, 0);
  }
}
BENCHMARK(BM_GenerateDayWarm)->Unit(benchmark::kMillisecond)->Iterations(3);

// A week as the generate-playlists action makes it: one new generator (the
// library read as part of the run), 168 hours in order, each stored in the
// database as it is made.
void BM_GenerateAndStoreWeek(benchmark::State& ioState) {
  auto& library = BenchLibrary();
  uint64_t seed = 1000;
  int64_t items = 0, errors = 0;
  for (auto _ : ioState) {
    auto generator = library.Generator(seed++);
    auto access = library.Library.Access();
    for (int h = 0; h < 168; ++h) {
      const TDateTime slot = library.Start + h / 24.0;
      IPlaylistPtr hour = generator->GenerateSinglePlaylist("clock", "", "jingles", slot, 3600);
      items += hour->GetCount();
      errors += hour->GetErrorCount();
      access->SavePlaylist("1", slot, 0, hour);
    }
  }
  // What a week holds: an hour of few or failed picks would be easier work.
  ioState.counters["items_per_hour"] = static_cast<double>(items) / (168.0 * static_cast<double>(ioState.iterations()));
  ioState.counters["error_items"] = static_cast<double>(errors);
}
BENCHMARK(BM_GenerateAndStoreWeek)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
