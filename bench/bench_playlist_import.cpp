// Importing long schedule lists: every line becomes an item of one playlist
// (or of one container), which must be timed and laid out once for the whole
// file, not once per line.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Playlist/FormatDoubles.h"
#include "Playlist/LineImporters.h"
#include "Playlist/M3UFormat.h"

namespace {

using namespace skarvel;

// Picks the line format in WriteList; lkM3UContainer is the lkM3U file with one opening line in
// front.
enum TListKind { lkCSV, lkM3U, lkM3UContainer };

std::string WriteList(const std::string& iName, int iLines, TListKind iKind) {
  // The process ID in the name keeps two runs at the same time off each other's file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("skarvel-bench-" + std::to_string(::getpid()) + "-" + iName)).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // No closing line is written, so the container stays open to the end of the file.
  if (iKind == lkM3UContainer) out << "#Skarvel BEGINCONTAINER all\r\n";
  for (int i = 0; i < iLines; ++i) {
    char hour[8];
    std::snprintf(hour, sizeof hour, "%02d:%02d", i / 60 % 24, i % 60);
    if (iKind == lkCSV)
      out << hour << ",,,song" << i << ".mp3\r\n";
    else
      out << (i % 2 ? "#Skarvel BREAK b" : "song") << i << (i % 2 ? "" : ".mp3") << "\r\n";
  }
  return path;
}

template <class T>
void ImportList(benchmark::State& state, TListKind iKind) {
  // Declared before the instance, so the virtual clock is in place before the instance is made and
  // until after it is gone.
  std::shared_ptr<TVirtualClock> clock = std::make_shared<TVirtualClock>(46000);
  TClockScope scope(clock);
  test::TFormatsTestInstance instance;
  const std::string path = WriteList(iKind == lkCSV ? "list.csv" : "list.m3u", static_cast<int>(state.range(0)), iKind);
  for (auto _ : state) {
    // Emptied each round so that recorded calls cannot pile up over the iterations.
    instance.Formats().FileCalls.clear();
    IPlaylistPtr list = CreateInstanceObject<T>(instance)->LoadPlaylist(path, nullptr);
    benchmark::DoNotOptimize(list->GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::filesystem::remove(path);
}

void BM_ImportCSV(benchmark::State& state) { ImportList<TCSVPlaylistImporter>(state, lkCSV); }
void BM_ImportM3U(benchmark::State& state) { ImportList<TM3UPlaylistImporter>(state, lkM3U); }
void BM_ImportM3UContainer(benchmark::State& state) { ImportList<TM3UPlaylistImporter>(state, lkM3UContainer); }

// Ten times the lines should take about ten times as long; work repeated over the whole list for
// each line would show as far more.
BENCHMARK(BM_ImportCSV)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportM3U)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportM3UContainer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
