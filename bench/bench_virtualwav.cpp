// Reading a virtual WAVE file the way the audio engine's file callbacks do:
// seek, then read 64 KiB blocks through a file data stream. Side by side
// with copying the same bytes out of one buffer (what reading a file that
// is already in memory costs at best).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Playlist/FileDataStream.h"
#include "Playlist/SilenceFileData.h"

#include "BenchInstance.h"

using namespace skarvel;

namespace {

constexpr int kBlock = 64 * 1024;
constexpr double kSeconds = 60;  // 10 MiB of 16-bit stereo at 44.1 kHz

void BM_SilenceThroughStream(benchmark::State& iState) {
  bench::TBenchInstance instance;
  auto data = CreateInstanceObject<TSilenceFileData>(instance, kSeconds);
  std::vector<uint8_t> block(kBlock);
  for (auto _ : iState) {
    TFileDataStream stream(data);
    int64_t total = 0;
    stream.Seek(0, soBeginning);
    while (int n = stream.Read(block.data(), kBlock)) total += n;
    benchmark::DoNotOptimize(total);
  }
  iState.SetBytesProcessed(int64_t(iState.iterations()) * data->GetSize());
}
BENCHMARK(BM_SilenceThroughStream);

void BM_MemcpyFromBuffer(benchmark::State& iState) {
  bench::TBenchInstance instance;
  const int64_t size = CreateInstanceObject<TSilenceFileData>(instance, kSeconds)->GetSize();
  std::vector<uint8_t> file(static_cast<size_t>(size)), block(kBlock);
  for (auto _ : iState) {
    int64_t total = 0;
    for (int64_t at = 0; at < size; at += kBlock) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(kBlock, size - at));
      std::memcpy(block.data(), file.data() + at, n);
      total += static_cast<int64_t>(n);
    }
    benchmark::DoNotOptimize(block.data());
    benchmark::DoNotOptimize(total);
  }
  iState.SetBytesProcessed(int64_t(iState.iterations()) * size);
}
BENCHMARK(BM_MemcpyFromBuffer);

}  // namespace

BENCHMARK_MAIN();
