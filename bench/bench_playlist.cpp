// A 10,000-item playlist: the time calculation after one change, and its
// XML form written and read back.
#include <benchmark/benchmark.h>

#include "BenchInstance.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/Playlist.h"

namespace skarvel::bench {
namespace {

class TPlaylistBenchInstance : public TBenchInstance {
public:
  TPlaylistBenchInstance() {
    RegisterPlaylistClasses(fFactory);
    fFactory.RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
  }
};

constexpr int ITEMS = 10000;

// Three-minute items with a hard fixed item at the top of every hour.
std::shared_ptr<TPlaylist> BuildPlaylist(IInstanceData& iInstance) {
  auto list = CreateInstanceObject<TPlaylist>(iInstance);
  list->BeginUpdate();
  list->SetBaseTime(6.0 / 24);
  for (int i = 0; i < ITEMS; ++i) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(iInstance);
    item->SetTitle("Item " + std::to_string(i));
    item->SetDuration(170 + i % 20);
    if (i % 20 == 19) {
      item->SetTiming(timHard);
      item->SetFixTime(((i / 20) % 24) / 24.0);
    }
    list->Add(item);
  }
  list->EndUpdate();
  return list;
}

void BM_RecalculateAfterOneMove(benchmark::State& state) {
  TPlaylistBenchInstance instance;
  auto list = BuildPlaylist(instance);
  int from = ITEMS / 2;
  for (auto _ : state) {
    list->Move(from, from + 1);  // one change; its bracket ends with the calculation
    benchmark::DoNotOptimize(list->GetEndTime());
  }
}
BENCHMARK(BM_RecalculateAfterOneMove)->Unit(benchmark::kMillisecond);

void BM_RecalculateAfterOneDurationChange(benchmark::State& state) {
  TPlaylistBenchInstance instance;
  auto list = BuildPlaylist(instance);
  IPlaylistItemPtr item = list->GetItem(ITEMS / 2);
  double duration = 100;
  for (auto _ : state) {
    item->SetDuration(duration += 1);
    list->UpdateBacktiming();
    benchmark::DoNotOptimize(list->GetEndTime());
  }
}
BENCHMARK(BM_RecalculateAfterOneDurationChange)->Unit(benchmark::kMillisecond);

void BM_SaveXML(benchmark::State& state) {
  TPlaylistBenchInstance instance;
  auto list = BuildPlaylist(instance);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string xml = list->GetXML(false);
    bytes = xml.size();
    benchmark::DoNotOptimize(xml.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveXML)->Unit(benchmark::kMillisecond);

void BM_LoadXML(benchmark::State& state) {
  TPlaylistBenchInstance instance;
  const std::string xml = BuildPlaylist(instance)->GetXML(false);
  for (auto _ : state) {
    auto list = CreateInstanceObject<TPlaylist>(instance);
    list->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
    if (list->GetCount() != ITEMS) state.SkipWithError("lost items");
  }
}
BENCHMARK(BM_LoadXML)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skarvel::bench

BENCHMARK_MAIN();
