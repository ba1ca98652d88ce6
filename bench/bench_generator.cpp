// The playlist generator on a generated library of 100,000 songs in SQLite
// (the library of the generator's day test): a day of 24 hours from one
// generator, once with the library read as part of the run (a new generator
// each time) and once with its caches already filled (the hours alone).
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

}  // namespace

BENCHMARK_MAIN();
