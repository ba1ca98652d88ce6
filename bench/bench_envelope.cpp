// Sampling a volume envelope of 1,000 points 1,000,000 times, as the audio
// engine will per block: through the envelope (read lock, binary search) and
// over a copy of its sorted points (no lock). "allocs" counts heap
// allocations inside the timed loop; sampling must not make any.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "Playlist/Envelope.h"

#include "BenchInstance.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

// Out of line, so that the compiler does not pair an inlined new with free().
[[gnu::noinline]] void* operator new(std::size_t iSize) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(iSize ? iSize : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* iPointer) noexcept { std::free(iPointer); }
[[gnu::noinline]] void operator delete(void* iPointer, std::size_t) noexcept { std::free(iPointer); }

using namespace skarvel;

namespace {

constexpr int kPoints = 1000;
constexpr int kSamples = 1000000;
constexpr double kDuration = 260;  // the last points lie before the end, some samples after it

std::shared_ptr<TEnvelope> MakeEnvelope(IInstanceData& iInstance) {
  auto envelope = CreateInstanceObject<TEnvelope>(iInstance, -6.0, 0.0);
  TUpdateScope update(*envelope);
  for (int i = 0; i < kPoints; ++i) envelope->AddPoint(i * 0.25, -(i % 40) * 1.5, i % 7 ? "" : "duck");
  return envelope;
}

// Positions spread over the whole audio and a little past it, in no order.
std::vector<double> MakePositions() {
  std::vector<double> positions(4096);
  uint32_t x = 12345;
  for (double& p : positions) {
    x = x * 1664525u + 1013904223u;
    p = (x >> 8) / double(1 << 24) * (kDuration + 10);
  }
  return positions;
}

void BM_EnvelopeGetValueAtPosition(benchmark::State& state) {
  bench::TBenchInstance instance;
  auto envelope = MakeEnvelope(instance);
  IEnvelope& intf = *envelope;
  const std::vector<double> positions = MakePositions();
  long allocations = 0;
  for (auto _ : state) {
    const long before = gAllocations.load();
    double sum = 0;
    for (int i = 0; i < kSamples; ++i) sum += intf.GetValueAtPosition(positions[i & 4095], kDuration);
    benchmark::DoNotOptimize(sum);
    allocations += gAllocations.load() - before;
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_EnvelopeGetValueAtPosition)->Unit(benchmark::kMillisecond);

void BM_EnvelopeValueAtPositionOnCopy(benchmark::State& state) {
  bench::TBenchInstance instance;
  auto envelope = MakeEnvelope(instance);
  TTimeValueArray sortedPositions;
  TEnvelopeValueArray sortedValues;
  envelope->GetSortedPoints(sortedPositions, sortedValues);
  const std::vector<double> positions = MakePositions();
  long allocations = 0;
  for (auto _ : state) {
    const long before = gAllocations.load();
    double sum = 0;
    for (int i = 0; i < kSamples; ++i)
      sum += EnvelopeValueAtPosition(sortedPositions, sortedValues, -6.0, 0.0, positions[i & 4095], kDuration);
    benchmark::DoNotOptimize(sum);
    allocations += gAllocations.load() - before;
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_EnvelopeValueAtPositionOnCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
