// A day of advertising: 4 breaks in each of 24 hours filled from 300
// campaigns stored in SQLite, each booked into about 16 of the week's 672
// breaks, so that a break holds about seven 30-second spots, as a break on air
// does; once through the scheduler's pure block scheduling, once building the
// block playlists (items from the database, containers). The counters give
// the spots of the day and of a break.
#include <benchmark/benchmark.h>

#include <random>

#include "DBGeneratorTestSupport.h"
#include "modules/DBAdvertising/DBAdvertisingScheduler.h"

namespace {

using namespace skarvel;

struct TAdvertisingBenchWorld {
  TAdvertisingBenchWorld() {
    std::string folder = Library.AddFolder("Spots");
    std::vector<TGeneratorTestItem> spots;
    for (int i = 0; i < 300; ++i) spots.emplace_back("Spot " + std::to_string(i), "", pitAdvertising, 30);
    auto ids = Library.AddItems(spots, {folder});
    std::mt19937 random(7);
    for (const auto& id : ids) {
      TDBCampaign campaign;
      campaign.Priority = static_cast<int>(random() % 10);
      campaign.Position = static_cast<TDBCampaignPosition>(random() % 3);
      campaign.Stations = {"1"};
      for (int d = 1; d <= 7; ++d)
        for (int h = 0; h < 24; ++h)
          for (int b = 1; b <= 4; ++b)
            if (random() % 42 == 0) campaign.SetEntry(d, h, b, true);
      auto list = CreatePersistentArray();
      list->Add(campaign.Save(false));
      Library.Access()->ProcessRequestForStation("PUT", "/items/" + id + "/campaigns", "1", nullptr, list);
    }
  }
  TGeneratorTestLibrary Library;
  TDateTime Monday = GeneratorTestSlot(2026, 3, 2, 0);
};

TAdvertisingBenchWorld& World() {
  static TAdvertisingBenchWorld cWorld;
  return cWorld;
}

constexpr int kHours = 24;
constexpr int kBreaks = 4;

void BM_ScheduleDayBlocks(benchmark::State& ioState) {
  auto& world = World();
  TDBAdvertisingScheduler scheduler(world.Library.fInstance, "1", world.Library.Access());
  const auto& campaigns = scheduler.GetCampaigns();
  TAdBlockInfo block;
  size_t spots = 0;
  for (auto _ : ioState)
    for (int h = 0; h < kHours; ++h)
      for (int b = 1; b <= kBreaks; ++b)
        spots += TDBAdvertisingScheduler::ScheduleBlock(block, "1", campaigns, world.Monday + h / 24.0, b).Items[0].size();
  const double perDay = static_cast<double>(spots) / static_cast<double>(ioState.iterations());
  ioState.counters["spots per day"] = perDay;
  ioState.counters["spots per break"] = perDay / (kHours * kBreaks);
}
BENCHMARK(BM_ScheduleDayBlocks)->Unit(benchmark::kMillisecond);

void BM_BuildDayOfBlocks(benchmark::State& ioState) {
  auto& world = World();
  for (auto _ : ioState) {
    TDBAdvertisingScheduler scheduler(world.Library.fInstance, "1", world.Library.Access());
    for (int h = 0; h < kHours; ++h)
      for (int b = 1; b <= kBreaks; ++b) benchmark::DoNotOptimize(scheduler.GetAdBlock(b, world.Monday + h / 24.0));
  }
}
BENCHMARK(BM_BuildDayOfBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
