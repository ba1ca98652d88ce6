// Peak analysis of a 1-hour MP3 (the waveform overview: level 0, the whole
// file decoded once on the analyzer's worker), next to ffmpeg decoding the
// same file to nothing ("ffmpeg -i F -f null -"). Both in CPU seconds from
// getrusage: our process's, every thread, and the ffmpeg child's, one thread
// each. The ratio Skarvel / ffmpeg is printed at the end; the goal is 1.2 or less.
//
// Fixture: SKARVEL_PEAK_BENCH_FILE names an MP3; without it a 1-hour
// 44.1 kHz stereo MP3 is made with sox and lame once, in the temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchChildProcess.h"
#include "Classes/core/Clock.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/PeakAnalyzer.h"

using namespace skarvel;

namespace {

std::string gPeakBenchFile;
double gPeakOursCpu = 0, gPeakFfmpegCpu = 0;

void PreparePeakBenchFile() {
  if (const char* file = std::getenv("SKARVEL_PEAK_BENCH_FILE")) {
    gPeakBenchFile = file;
    return;
  }
  const auto dir = std::filesystem::temp_directory_path();
  gPeakBenchFile = (dir / "skarvel-peakbench-1h.mp3").string();
  if (std::filesystem::exists(gPeakBenchFile)) return;
  std::fprintf(stderr, "making a 1-hour MP3 (once) ...\n");
  // A tone whose pitch and level wander, so that the encoder has work everywhere.
  const std::string cmd = "cd '" + dir.string() +
                          "' && sox -n -r 44100 -c 2 -b 16 skarvel-peakbench.wav synth 3600 sine 100-4000 "
                          "tremolo 0.1 60 vol 0.5 && lame --quiet -b 192 skarvel-peakbench.wav "
                          "skarvel-peakbench-1h.mp3 && rm skarvel-peakbench.wav";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "could not make the fixture (sox, lame)\n");
    std::exit(1);
  }
}


void BM_PeakAnalysisOfOneHour(benchmark::State& iState) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  TModuleClassListScope modules({MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>()});
  const auto root = std::filesystem::temp_directory_path() / "skarvel-peakbench-root";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "config");
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  double cpu = 0;
  int runs = 0;
  for (auto _ : iState) {
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
        instance->GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    item->SetFilename(gPeakBenchFile);
    item->SetDuration(3600);
    // Nothing from an earlier run's cache.
    auto analyzer = CreateInstanceObject<TBassPeakAnalyzer>(*instance);
    analyzer->Initialize(item);
    analyzer->ClearCache();
    std::vector<float> overview(1000);
    const double before = bench::ProcessCpuSeconds(RUSAGE_SELF);
    if (analyzer->GetData(0, 1000 / 3600.0, overview)) iState.SkipWithError("answered before decoding");
    clock->RunUntilIdle();
    cpu += bench::ProcessCpuSeconds(RUSAGE_SELF) - before;
    ++runs;
    if (!analyzer->GetData(0, 1000 / item->GetDuration(), overview)) iState.SkipWithError("not analysed");
  }
  gPeakOursCpu = cpu / runs;
  iState.counters["cpu_s"] = gPeakOursCpu;
  instance->Finalize();
  instance.reset();
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_PeakAnalysisOfOneHour)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FfmpegDecodeOfOneHour(benchmark::State& iState) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1",
                                   "-i",     gPeakBenchFile, "-f", "null", "-"};
  double cpu = 0;
  int runs = 0;
  for (auto _ : iState) {
    std::string error;
    const double used = bench::RunChildCpuSeconds(args, error);
    if (!error.empty()) {
      iState.SkipWithError(error.c_str());
      return;
    }
    cpu += used;
    ++runs;
  }
  gPeakFfmpegCpu = cpu / runs;
  iState.counters["cpu_s"] = gPeakFfmpegCpu;
}
BENCHMARK(BM_FfmpegDecodeOfOneHour)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  PreparePeakBenchFile();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gPeakOursCpu > 0 && gPeakFfmpegCpu > 0)
    std::printf("peak analysis / ffmpeg decode (CPU): %.2f (%.2f s vs %.2f s for one hour)\n",
                gPeakOursCpu / gPeakFfmpegCpu, gPeakOursCpu, gPeakFfmpegCpu);
  return 0;
}
