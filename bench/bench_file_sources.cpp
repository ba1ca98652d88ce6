// 32 cueable file sources (MP3) with fade-in ramps and fade-outs, mixed
// through one mixer on the no-sound output for a simulated minute, next to
// ffmpeg mixing the same files (amix=inputs=32). Both are measured in CPU
// time per second of audio: our process's (every thread: file readers, the
// event and dispatch threads) and the ffmpeg child's, from getrusage. The
// ratio ffmpeg / Skarvel above 1 means Skarvel spends less. One case plays
// every source 5 % faster through tempo streams, next to ffmpeg's atempo on
// each input.
//
// Fixtures: SKARVEL_FILE_SOURCES_BENCH_DIR names a folder holding src1.mp3 ..
// src32.mp3 (60 s, 44.1 kHz stereo); without it they are made with sox and
// lame in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchChildProcess.h"
#include "BenchInstance.h"
#include "Classes/core/Clock.h"
#include "modules/BassAudio/FileSourceDoubles.h"
#include "modules/BassAudio/FileSources.h"

using namespace skarvel;

namespace {

constexpr int kBenchSources = 32;
constexpr int kBenchRate = 44100;
constexpr int64_t kBenchMs = 60000;

std::filesystem::path gBenchDir;
constexpr double kBenchTempo = 5;  // percent, in the tempo cases
// Seconds of CPU per second of audio: [read ahead][with tempo], ffmpeg's [with tempo].
double gOursCpuPerSecond[2][2] = {};
double gFfmpegCpuPerSecond[2] = {};

std::string BenchFile(int iIndex) { return (gBenchDir / ("src" + std::to_string(iIndex) + ".mp3")).string(); }

void PrepareBenchFixtures() {
  if (const char* dir = std::getenv("SKARVEL_FILE_SOURCES_BENCH_DIR")) {
    gBenchDir = dir;
    return;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "skarvel-filebench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  gBenchDir = tmpl;
  for (int i = 1; i <= kBenchSources; ++i) {
    const std::string cmd = "cd '" + gBenchDir.string() + "' && sox -n -r 44100 -c 2 -b 16 t.wav synth 60 sine " +
                            std::to_string(100 + 37 * i) + " vol 0.05 && lame --quiet -b 192 t.wav src" +
                            std::to_string(i) + ".mp3 && rm t.wav >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "could not make the fixtures (sox, lame)\n");
      std::exit(1);
    }
  }
}

// The engine module of the bench instance.
class TFileBenchInstance : public bench::TBenchInstance {
public:
  TFileBenchInstance() {
    fModule = std::make_shared<test::TTestBassModule>();
    GetServices().RegisterService<IModuleList>(test::EngineModuleList(fModule));
    fFactory.RegisterClass<test::TSourceTestItem>(IPlaylistItem::IID);
  }
  std::shared_ptr<test::TTestBassModule> fModule;
};

void BM_MixFileSources(benchmark::State& iState) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  audio::Init(0, kBenchRate, 0);
  TFileBenchInstance instance;
  if (iState.range(0) != 0) instance.fModule->CreateFlags = audio::ASYNCFILE;
  const bool tempo = iState.range(1) != 0;
  if (tempo) instance.fModule->Options = TBassOptions{boPitching};
  double cpu = 0;
  double audioSeconds = 0;
  for (auto _ : iState) {
    audio::SimDriver driver(*clock);
    auto sink = CreateInstanceObject<test::TTestSink>(instance, 2, kBenchRate);
    std::vector<std::shared_ptr<TBassURLFileAudioSource>> sources;
    const double start = bench::ProcessCpuSeconds(RUSAGE_SELF);
    for (int i = 1; i <= kBenchSources; ++i) {
      auto item = CreateInstanceObject<test::TSourceTestItem>(instance);
      item->SetCuePosition(ptCueIn, 0.5);
      item->SetCuePosition(ptFadeIn, 3.0);
      item->SetCuePosition(ptFadeOut, 50.0);
      if (tempo) item->SetTempo(kBenchTempo);
      auto source = CreateInstanceObject<TBassURLFileAudioSource>(instance, item, BenchFile(i));
      source->Attach(sink);
      source->Reset();
      source->Start();
      sources.push_back(source);
    }
    driver.Advance(50000);
    for (auto& source : sources) source->FadeOut(5.0);
    driver.Advance(kBenchMs - 50000);
    sink->Take();
    sources.clear();
    cpu += bench::ProcessCpuSeconds(RUSAGE_SELF) - start;
    audioSeconds += kBenchMs / 1000.0;
  }
  const double perSecond = cpu / audioSeconds;
  gOursCpuPerSecond[iState.range(0) != 0][tempo] = perSecond;
  iState.counters["cpu_ms_per_audio_s"] = perSecond * 1000;
}
BENCHMARK(BM_MixFileSources)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"asyncfile", "tempo"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// ffmpeg mixing the same files, decoding and mixing only (null output).
void BM_FfmpegAmix(benchmark::State& iState) {
  const bool tempo = iState.range(0) != 0;
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1"};
  std::string graph;
  for (int i = 1; i <= kBenchSources; ++i) {
    args.push_back("-i");
    args.push_back(BenchFile(i));
    if (tempo) graph += "[" + std::to_string(i - 1) + "]atempo=" + std::to_string(1 + kBenchTempo / 100) + "[t" +
                        std::to_string(i - 1) + "];";
  }
  if (tempo)
    for (int i = 0; i < kBenchSources; ++i) graph += "[t" + std::to_string(i) + "]";
  graph += "amix=inputs=32";
  args.insert(args.end(), {"-filter_complex", graph, "-f", "null", "-"});
  double cpu = 0;
  double audioSeconds = 0;
  for (auto _ : iState) {
    std::string error;
    const double used = bench::RunChildCpuSeconds(args, error);
    if (!error.empty()) {
      iState.SkipWithError(error.c_str());
      return;
    }
    cpu += used;
    // Faster files give less audio.
    audioSeconds += kBenchMs / 1000.0 / (tempo ? 1 + kBenchTempo / 100 : 1);
  }
  gFfmpegCpuPerSecond[tempo] = cpu / audioSeconds;
  iState.counters["cpu_ms_per_audio_s"] = gFfmpegCpuPerSecond[tempo] * 1000;
}
BENCHMARK(BM_FfmpegAmix)->Arg(0)->Arg(1)->ArgName("tempo")->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  PrepareBenchFixtures();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int async = 0; async < 2; ++async)
    for (int tempo = 0; tempo < 2; ++tempo)
      if (gOursCpuPerSecond[async][tempo] > 0 && gFfmpegCpuPerSecond[tempo] > 0)
        std::printf("CPU per second of audio%s%s: Skarvel %.2f ms, ffmpeg %.2f ms, ratio ffmpeg / Skarvel %.2f\n",
                    async ? " (files read ahead)" : "", tempo ? " (5 % faster)" : "",
                    gOursCpuPerSecond[async][tempo] * 1000, gFfmpegCpuPerSecond[tempo] * 1000,
                    gFfmpegCpuPerSecond[tempo] / gOursCpuPerSecond[async][tempo]);
  if (!std::getenv("SKARVEL_FILE_SOURCES_BENCH_DIR")) std::filesystem::remove_all(gBenchDir);
  return 0;
}
