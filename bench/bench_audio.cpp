// Decoding and mixing speed of the audio library. bench/audio_vs_ffmpeg.sh
// runs these next to the ffmpeg command line doing the same work and compares
// the counter process_cpu_ms: the CPU time of the whole process (every
// thread) for one run of the work.
//
// Fixtures: SKARVEL_AUDIO_BENCH_DIR names a folder holding bench.mp3,
// bench.flac and src1.wav .. src8.wav; without it they are made with sox,
// lame and flac in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchChildProcess.h"
#include "Classes/core/Clock.h"
#include "platform/audio/AudioLibrary.h"
#include "platform/audio/Channel.h"
#include "platform/audio/SimDriver.h"

using namespace skarvel::audio;

namespace {

std::filesystem::path gDir;

bool Make(const std::string& iCommand) {
  return std::system(("cd '" + gDir.string() + "' && " + iCommand + " >/dev/null 2>&1").c_str()) == 0;
}

void PrepareFixtures() {
  if (const char* dir = std::getenv("SKARVEL_AUDIO_BENCH_DIR")) {
    gDir = dir;
    return;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "skarvel-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  gDir = tmpl;
  bool ok = Make("sox -n -r 44100 -c 2 -b 16 bench.wav synth 180 sine 300-3000 sine 500-5000 vol 0.5") &&
            Make("lame --quiet -b 192 bench.wav bench.mp3") && Make("flac -s -f bench.wav -o bench.flac");
  for (int i = 1; i <= 8 && ok; ++i)
    ok = Make("sox -n -r 44100 -c 2 -b 16 src" + std::to_string(i) + ".wav synth 180 sine " +
              std::to_string(200 * i) + " vol 0.1");
  if (!ok) {
    std::fprintf(stderr, "could not make the fixtures (sox, lame, flac)\n");
    std::exit(1);
  }
}

// Reads a decoding channel to its end; returns the frames read.
int64_t Drain(HSTREAM iHandle, std::vector<float>& ioBuffer, DWORD iChans) {
  int64_t frames = 0;
  while (true) {
    DWORD r = ChannelGetData(iHandle, ioBuffer.data(), static_cast<DWORD>(ioBuffer.size() * 4));
    if (r == 0xFFFFFFFFu || r == 0) break;
    frames += r / 4 / iChans;
  }
  return frames;
}

// The process's CPU time for each run of the work, as the counter process_cpu_ms (the mean over the iterations).
class TProcessCpu {
public:
  void Start() { fStart = skarvel::bench::ProcessCpuSeconds(RUSAGE_SELF); }
  void Stop() { fSeconds += skarvel::bench::ProcessCpuSeconds(RUSAGE_SELF) - fStart; }
  void Report(benchmark::State& iState) const {
    if (iState.iterations() > 0) iState.counters["process_cpu_ms"] = 1000 * fSeconds / static_cast<double>(iState.iterations());
  }

private:
  double fStart = 0, fSeconds = 0;
};

void DecodeFile(benchmark::State& iState, const char* iName) {
  const std::string file = (gDir / iName).string();
  std::vector<float> buffer(16384);
  int64_t frames = 0;
  TProcessCpu cpu;
  for (auto _ : iState) {
    cpu.Start();
    HSTREAM h = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
    if (!h) {
      iState.SkipWithError("cannot open the fixture");
      return;
    }
    frames += Drain(h, buffer, 2);
    StreamFree(h);
    cpu.Stop();
  }
  iState.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  cpu.Report(iState);
}

void BM_DecodeMp3(benchmark::State& iState) { DecodeFile(iState, "bench.mp3"); }
void BM_DecodeFlac(benchmark::State& iState) { DecodeFile(iState, "bench.flac"); }

// Opening an MP3 and asking its exact length (a demux of the whole file).
void BM_LengthMp3(benchmark::State& iState) {
  const std::string file = (gDir / "bench.mp3").string();
  for (auto _ : iState) {
    HSTREAM h = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
    benchmark::DoNotOptimize(ChannelGetLength(h, POS_BYTE));
    StreamFree(h);
  }
}

// Eight files decoded and summed by an end mixer, read to its end.
HSTREAM Mixer8(DWORD iFileFlags, std::vector<HSTREAM>& oSources) {
  HSTREAM mixer = MixerStreamCreate(44100, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_END);
  for (int i = 1; i <= 8; ++i) {
    HSTREAM s = StreamCreateFile((gDir / ("src" + std::to_string(i) + ".wav")).string(), 0, 0,
                                 STREAM_DECODE | SAMPLE_FLOAT | iFileFlags);
    MixerStreamAddChannel(mixer, s, 0);
    oSources.push_back(s);
  }
  return mixer;
}

void BM_Mix8Sources(benchmark::State& iState) {
  std::vector<float> buffer(16384);
  int64_t frames = 0;
  TProcessCpu cpu;
  for (auto _ : iState) {
    cpu.Start();
    std::vector<HSTREAM> sources;
    HSTREAM mixer = Mixer8(0, sources);
    frames += Drain(mixer, buffer, 2);
    StreamFree(mixer);
    for (HSTREAM s : sources) StreamFree(s);
    cpu.Stop();
  }
  iState.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  cpu.Report(iState);
}

// The same with ASYNCFILE, timing only the mixing thread: before each block
// the readers (on their own threads, not timed) fill their rings, as they
// do between the output's updates.
void BM_Mix8SourcesAsync(benchmark::State& iState) {
  std::vector<float> buffer(16384);
  int64_t frames = 0;
  for (auto _ : iState) {
    iState.PauseTiming();
    std::vector<HSTREAM> sources;
    HSTREAM mixer = Mixer8(ASYNCFILE, sources);
    iState.ResumeTiming();
    while (true) {
      iState.PauseTiming();
      detail::WaitFileReadersIdle();
      iState.ResumeTiming();
      DWORD r = ChannelGetData(mixer, buffer.data(), static_cast<DWORD>(buffer.size() * 4));
      if (r == 0xFFFFFFFFu || r == 0) break;
      frames += r / 8;
    }
    iState.PauseTiming();
    StreamFree(mixer);
    for (HSTREAM s : sources) StreamFree(s);
    iState.ResumeTiming();
  }
  iState.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// The mixer alone, on sources that cost nothing to produce.
void BM_MixerStep(benchmark::State& iState) {
  auto proc = [](HSTREAM, void*, DWORD l, void*) -> DWORD { return l; };
  HSTREAM mixer = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  std::vector<HSTREAM> sources;
  for (int i = 0; i < iState.range(0); ++i) {
    HSTREAM s = StreamCreate(iState.range(1), 2, STREAM_DECODE | SAMPLE_FLOAT, proc, nullptr);
    MixerStreamAddChannel(mixer, s, 0);
    sources.push_back(s);
  }
  std::vector<float> buffer(480 * 2);  // one 10 ms update
  for (auto _ : iState) benchmark::DoNotOptimize(ChannelGetData(mixer, buffer.data(), 480 * 8));
  iState.SetItemsProcessed(iState.iterations() * 480);
  StreamFree(mixer);
  for (HSTREAM s : sources) StreamFree(s);
}

// A player's volume curve (N nodes over a minute) on a stream that costs
// nothing to produce: one 10 ms block, in the middle of the curve.
void BM_VolumeEnvelopeStep(benchmark::State& iState) {
  auto proc = [](HSTREAM, void*, DWORD l, void*) -> DWORD { return l; };
  HSTREAM s = StreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT, proc, nullptr);
  std::vector<EnvNode> nodes;
  const int64_t count = iState.range(0);
  for (int64_t i = 0; i < count; ++i)
    nodes.push_back({60.0 * static_cast<double>(i) / static_cast<double>(count - 1), i % 2 ? 0.5f : 1.0f});
  FXVolumeEnvParam env;
  env.lNodeCount = static_cast<int>(count);
  env.pNodes = nodes.data();
  env.bFollow = false;
  FXSetParameters(ChannelSetFX(s, FX_VOLUME_ENV, 0), &env);
  std::vector<float> buffer(480 * 2);
  // Half a minute in: half the nodes lie behind.
  for (int i = 0; i < 3000; ++i) ChannelGetData(s, buffer.data(), 480 * 8);
  for (auto _ : iState) benchmark::DoNotOptimize(ChannelGetData(s, buffer.data(), 480 * 8));
  iState.SetItemsProcessed(iState.iterations() * 480);
  StreamFree(s);
}

// A split of a non-stop mixer, as the engine feeds each routing node's mixer
// into its device: 10 ms blocks through the split's ring.
void BM_SplitStep(benchmark::State& iState) {
  HSTREAM source = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  HSTREAM split = SplitStreamCreate(source, STREAM_DECODE, nullptr);
  std::vector<float> buffer(480 * 2);
  for (auto _ : iState) benchmark::DoNotOptimize(ChannelGetData(split, buffer.data(), 480 * 8));
  iState.SetItemsProcessed(iState.iterations() * 480);
  StreamFree(split);
  StreamFree(source);
}

// The output: one 10 ms step over N playing channels, read from its
// published list, on a virtual clock.
void BM_OutputStep(benchmark::State& iState) {
  auto clock = std::make_shared<skarvel::TVirtualClock>();
  skarvel::TClockScope scope(clock);
  SimDriver sim(*clock);
  auto proc = [](HSTREAM, void*, DWORD l, void*) -> DWORD { return l; };
  std::vector<HSTREAM> playing;
  for (int i = 0; i < iState.range(0); ++i) {
    HSTREAM s = StreamCreate(48000, 2, SAMPLE_FLOAT, proc, nullptr);
    ChannelPlay(s, false);
    playing.push_back(s);
  }
  for (auto _ : iState) sim.Advance(10);
  if (ChannelGetPosition(playing[0], POS_BYTE) != static_cast<QWORD>(iState.iterations()) * 480 * 8) iState.SkipWithError("did not play");
  iState.SetItemsProcessed(iState.iterations() * 480 * iState.range(0));
  for (HSTREAM s : playing) StreamFree(s);
}

// The playout's graph on the no-audio output: one pull of the output's
// mixer (the second argument's milliseconds at 44.1 kHz: 100, the output's
// step, or 20), which reads the encoder's mixer through a split; that one
// mixes the players' routing mixers, each through a split of its own, and
// the encoder's empty input mixers. One player plays (a source that costs
// nothing to produce); the other routing mixers are idle: empty, or holding
// a paused player. First argument 1: every step starts on cold caches, as
// the pull thread's does after sleeping among busy programs.
void BM_IdleGraphStep(benchmark::State& iState) {
  constexpr DWORD kFlags = STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP;
  auto proc = [](HSTREAM, void* b, DWORD l, void*) -> DWORD {
    auto* f = static_cast<float*>(b);
    for (DWORD i = 0; i < l / 4; ++i) f[i] = 0.25f;
    return l;
  };
  std::vector<DWORD> made;
  auto keep = [&](DWORD h) {
    if (!h) iState.SkipWithError("could not build the graph");
    made.push_back(h);
    return h;
  };
  const HSTREAM output = keep(MixerStreamCreate(44100, 2, kFlags));
  const HSTREAM encoder = keep(MixerStreamCreate(44100, 2, kFlags));
  MixerStreamAddChannel(output, keep(SplitStreamCreate(encoder, STREAM_DECODE | SPLIT_DIRECT, nullptr)), 0);
  for (int i = 0; i < 9; ++i) {
    const HSTREAM routing = keep(MixerStreamCreate(44100, 2, kFlags));
    if (i == 0 || i % 3 == 1) {
      // A player: its source in its routing mixer (paused but for the first).
      const HSTREAM player = keep(StreamCreate(44100, 2, STREAM_DECODE | SAMPLE_FLOAT, proc, nullptr));
      MixerStreamAddChannel(routing, player, i == 0 ? 0 : MIXER_CHAN_PAUSE);
    }
    MixerStreamAddChannel(encoder, keep(SplitStreamCreate(routing, STREAM_DECODE | SPLIT_DIRECT, nullptr)), 0);
  }
  for (int i = 0; i < 4; ++i) MixerStreamAddChannel(encoder, keep(MixerStreamCreate(44100, 2, kFlags)), 0);
  const DWORD frames = static_cast<DWORD>(44100 * iState.range(1) / 1000);
  std::vector<float> buffer(frames * 2);
  std::vector<char> evict(iState.range(0) ? 32 << 20 : 0);
  for (auto _ : iState) {
    if (!evict.empty()) {
      iState.PauseTiming();
      for (size_t i = 0; i < evict.size(); i += 64) evict[i] = static_cast<char>(evict[i] + 1);
      benchmark::DoNotOptimize(evict.data());
      iState.ResumeTiming();
    }
    benchmark::DoNotOptimize(ChannelGetData(output, buffer.data(), frames * 8));
  }
  if (buffer[0] != 0.25f || buffer[frames * 2 - 1] != 0.25f) iState.SkipWithError("the playing source was not heard");
  iState.SetItemsProcessed(iState.iterations() * frames);
  for (auto it = made.rbegin(); it != made.rend(); ++it) StreamFree(*it);
}

}  // namespace

BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFlac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix8Sources)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix8SourcesAsync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LengthMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixerStep)->Args({8, 48000})->Args({8, 44100})->Args({32, 48000});
BENCHMARK(BM_OutputStep)->Arg(8)->Arg(32);
BENCHMARK(BM_SplitStep);
BENCHMARK(BM_VolumeEnvelopeStep)->Arg(4)->Arg(32);
BENCHMARK(BM_IdleGraphStep)->Args({0, 100})->Args({1, 100})->Args({0, 20})->Args({1, 20});

int main(int argc, char** argv) {
  PrepareFixtures();
  Init(0, 48000, 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!std::getenv("SKARVEL_AUDIO_BENCH_DIR")) std::filesystem::remove_all(gDir);
  return 0;
}
