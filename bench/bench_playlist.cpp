// A 10,000-item playlist: the time calculation after one change, and its
// XML form written and read back.
#include <benchmark/benchmark.h>

#include "BenchInstance.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/CueableItem.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/Playlist.h"

namespace skarvel::bench {
namespace {

// Each benchmark gets its own instance of this; the constructor adds to its factory the playlist
// classes and the two item classes that BuildPlaylist makes.
class TPlaylistBenchInstance : public TBenchInstance {
public:
  TPlaylistBenchInstance() {
    RegisterPlaylistClasses(fFactory);
    fFactory.RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TCueablePlaylistItem>(IPlaylistItem::IID);
  }
};

// The benchmarks work around ITEMS / 2 and reach up to 19 places past it, so a much smaller list
// would break their indexes.
constexpr int ITEMS = 10000;

// Three-minute items with a hard fixed item at the top of every hour; with
// iCueable every fourth item has cue positions, one a mix point.
std::shared_ptr<TPlaylist> BuildPlaylist(IInstanceData& iInstance, bool iCueable = false) {
  auto list = CreateInstanceObject<TPlaylist>(iInstance);
  // The bracket puts off the time calculation until EndUpdate, so building does not pay for one
  // after every Add.
  list->BeginUpdate();
  // Times of day are fractions of a day: 6.0 / 24 is 06:00.
  list->SetBaseTime(6.0 / 24);
  for (int i = 0; i < ITEMS; ++i) {
    IPlaylistItemPtr item;
    if (iCueable && i % 4 == 0) {
      item = CreateInstanceObject<TCueablePlaylistItem>(iInstance);
      item->SetDuration(170 + i % 20);
      // Every fourth item is 170 to 186 s long, so a mix point at 160 s lies 10 to 26 s before its
      // end.
      item->SetCuePosition(ptStartNext, 160);
    } else {
      item = CreateInstanceObject<TDummyPlaylistItem>(iInstance);
    }
    item->SetTitle("Item " + std::to_string(i));
    item->SetDuration(170 + i % 20);
    // Twenty items of 170 to 189 s add up to 3590 s, just under the hour that the last of them is
    // fixed to. Item 19 gets 0:00, item 39 gets 1:00, and item 499 is back at 0:00.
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
    // The indexes stay the same in every round, so the list keeps its length and the change stays
    // in the middle.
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
    // The length grows by a second each round, from 101 s, so no round sets the value already
    // there.
    item->SetDuration(duration += 1);
    list->UpdateBacktiming();
    benchmark::DoNotOptimize(list->GetEndTime());
  }
}
BENCHMARK(BM_RecalculateAfterOneDurationChange)->Unit(benchmark::kMillisecond);

// One change of each kind in the middle of the list, then the calculation.
enum TBenchChange { bcFixedTime, bcMixPoint, bcInsertDelete, bcOption, bcTiming };

// One step of the benchmark below, apart so that a profiler can count exactly it.
[[gnu::noinline]] void ChangeOnceAndRecalculate(TBenchChange iKind, int iStep, TPlaylist& ioList,
                                                const IPlaylistItemPtr& iHard, const IPlaylistItemPtr& iCueable,
                                                const IPlaylistItemPtr& iNormal, const IPlaylistItemPtr& iExtra) {
  const int middle = ITEMS / 2;
  switch (iKind) {
    // A minute is 1 / 1440 of a day. Odd steps add one and even steps take it off, so the time
    // does not drift: item 5019 goes from 10:00 to 10:01 and back.
    case bcFixedTime: iHard->SetFixTime(iHard->GetFixTime() + (iStep % 2 ? 1 : -1) / 1440.0); break;
    // The list is built with 160, so step 1 must set 150 to be a real change.
    case bcMixPoint: iCueable->SetCuePosition(ptStartNext, iStep % 2 ? 150 : 160); break;
    case bcInsertDelete:
      // Steps have to start odd: the insertion comes first, and the deletion then removes that
      // same item, so iExtra is never in the list twice and no original item is lost.
      if (iStep % 2) ioList.Insert(middle, iExtra);
      else ioList.Delete(middle);
      break;
    case bcOption: {
      TPlaylistItemOptions options = iHard->GetOptions();
      if (iStep % 2) options.Include(pioHourlyFixTime);
      else options.Exclude(pioHourlyFixTime);
      iHard->SetOptions(options);
      break;
    }
    case bcTiming: iNormal->SetTiming(iStep % 2 ? timBacktimed : timNormal); break;
  }
  ioList.UpdateBacktiming();
}

void BM_RecalculateAfterOneChange(benchmark::State& state) {
  const auto kind = static_cast<TBenchChange>(state.range(0));
  TPlaylistBenchInstance instance;
  // Only the mix point kind needs items with cue positions; the other kinds run on plain ones.
  auto list = BuildPlaylist(instance, kind == bcMixPoint);
  const int middle = ITEMS / 2;
  // With middle at 5000 this is 5019, where i % 20 is 19 as in BuildPlaylist.
  IPlaylistItemPtr hard = list->GetItem(middle + 19 - middle % 20);  // the next hard item
  IPlaylistItemPtr cueable = list->GetItem(middle - middle % 4);
  IPlaylistItemPtr normal = list->GetItem(middle + 1);
  IPlaylistItemPtr extra = CreateInstanceObject<TDummyPlaylistItem>(instance);
  extra->SetDuration(200);
  // Incremented before use, so the first step is 1, which the odd and even cases rely on.
  int step = 0;
  for (auto _ : state) {
    ChangeOnceAndRecalculate(kind, ++step, *list, hard, cueable, normal, extra);
    benchmark::DoNotOptimize(list->GetEndTime());
  }
}
// The range passes the enum's values as numbers, so a new kind must stand between bcFixedTime and
// bcTiming to be run.
BENCHMARK(BM_RecalculateAfterOneChange)
    ->ArgName("kind")  // fixed time, mix point, insert/delete, option, timing
    ->DenseRange(bcFixedTime, bcTiming)
    ->Unit(benchmark::kMillisecond);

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

// Parse, load and free: one step of the benchmark below.
[[gnu::noinline]] int LoadOnce(IInstanceData& iInstance, const std::string& iXML) {
  // The list is local, so freeing its items falls within the measured step.
  auto list = CreateInstanceObject<TPlaylist>(iInstance);
  list->LoadFromXML(CreateXMLDocFromXML(iXML)->GetDocumentElement());
  return list->GetCount();
}

void BM_LoadXML(benchmark::State& state) {
  TPlaylistBenchInstance instance;
  // The list built here is a temporary; only its text lives on into the timed loop.
  const std::string xml = BuildPlaylist(instance)->GetXML(false);
  for (auto _ : state)
    if (LoadOnce(instance, xml) != ITEMS) state.SkipWithError("lost items");
  state.counters["items/s"] = benchmark::Counter(static_cast<double>(ITEMS) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadXML)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skarvel::bench

BENCHMARK_MAIN();
