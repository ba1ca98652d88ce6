// The loudness analysis of a one-hour MP3 (integrated loudness, range, sample
// and true peak, level positions) next to ffmpeg decoding the same file
// alone (`ffmpeg -i F -f null -`), and next to ffmpeg's own ebur128 filter.
// All in CPU seconds (getrusage: our process, the ffmpeg child), single
// threaded; the ratio analysis / decode is what the analysis costs beyond
// reading the file at all.
//
// Fixture: SKARVEL_LOUDNESS_BENCH_FILE names the MP3; without it one is made
// with sox and lame in a temporary folder (an hour of modulated pink noise,
// 44.1 kHz stereo, 128 kbit/s).
#include <benchmark/benchmark.h>


#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchChildProcess.h"
#include "BenchInstance.h"
#include "Instance/files/FileData.h"
#include "modules/BassAudio/LoudnessAnalyzer.h"
#include "platform/audio/AudioLibrary.h"

using namespace skarvel;

namespace {

std::string gLoudnessFile;
std::filesystem::path gLoudnessDir;
double gAnalysisCpu = 0, gDecodeCpu = 0, gFfmpegDecodeCpu = 0, gFfmpegR128Cpu = 0;

void PrepareLoudnessFixture() {
  if (const char* file = std::getenv("SKARVEL_LOUDNESS_BENCH_FILE")) {
    gLoudnessFile = file;
    return;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "skarvel-loudbench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  gLoudnessDir = tmpl;
  gLoudnessFile = (gLoudnessDir / "hour.mp3").string();
  const std::string cmd = "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 3600 pinknoise tremolo 0.2 60 vol 0.5 | "
                          "lame --quiet -b 128 - '" + gLoudnessFile + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "could not make the fixture (sox, lame)\n");
    std::exit(1);
  }
}

IFileDataPtr LoadLoudnessFile(IInstanceData& iInstance) {
  auto data = CreateInstanceObject<TMemoryFileData>(iInstance);
  std::ifstream in(gLoudnessFile, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) data->Append(buffer.data(), static_cast<int>(in.gcount()));
  }
  return data;
}

void BM_LoudnessAnalysis(benchmark::State& iState) {
  audio::Init(0, 44100, 0);
  bench::TBenchInstance instance;
  const IFileDataPtr data = LoadLoudnessFile(instance);
  for (auto _ : iState) {
    const double start = bench::ProcessCpuSeconds(RUSAGE_SELF);
    TLoudnessInfo info;
    CreateInstanceObject<TBassLoudnessAnalyzer>(instance)->AnalyzeFile(data, info, nullptr);
    gAnalysisCpu = bench::ProcessCpuSeconds(RUSAGE_SELF) - start;
    iState.counters["cpu_s"] = gAnalysisCpu;
    iState.counters["I_LUFS"] = info.Levels[ltLoudness];
    iState.counters["TP_dBTP"] = info.Levels[ltTruePeak];
    iState.counters["LRA_LU"] = info.LoudnessRange;
    iState.counters["duration_s"] = info.Duration;
  }
}
BENCHMARK(BM_LoudnessAnalysis)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Our decode alone, for the share of the analysis itself.
void BM_LayerDecode(benchmark::State& iState) {
  audio::Init(0, 44100, 0);
  std::vector<char> buffer(1 << 20);
  for (auto _ : iState) {
    const double start = bench::ProcessCpuSeconds(RUSAGE_SELF);
    const audio::HSTREAM h =
        audio::StreamCreateFile(gLoudnessFile, 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT | audio::STREAM_PRESCAN);
    while (audio::ChannelGetData(h, buffer.data(), static_cast<audio::DWORD>(buffer.size())) != 0xFFFFFFFFu) {
    }
    audio::StreamFree(h);
    gDecodeCpu = bench::ProcessCpuSeconds(RUSAGE_SELF) - start;
    iState.counters["cpu_s"] = gDecodeCpu;
  }
}
BENCHMARK(BM_LayerDecode)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

double RunFfmpeg(benchmark::State& iState, std::vector<std::string> iArgs) {
  std::string error;
  const double used = bench::RunChildCpuSeconds(std::move(iArgs), error);
  if (!error.empty()) iState.SkipWithError(error.c_str());
  return used;
}

void BM_FfmpegDecode(benchmark::State& iState) {
  for (auto _ : iState) {
    gFfmpegDecodeCpu = RunFfmpeg(iState, {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", gLoudnessFile,
                                          "-f", "null", "-"});
    iState.counters["cpu_s"] = gFfmpegDecodeCpu;
  }
}
BENCHMARK(BM_FfmpegDecode)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FfmpegEbur128(benchmark::State& iState) {
  for (auto _ : iState) {
    gFfmpegR128Cpu = RunFfmpeg(iState, {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", gLoudnessFile,
                                        "-af", "ebur128=peak=true", "-f", "null", "-"});
    iState.counters["cpu_s"] = gFfmpegR128Cpu;
  }
}
BENCHMARK(BM_FfmpegEbur128)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  PrepareLoudnessFixture();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gAnalysisCpu > 0 && gFfmpegDecodeCpu > 0)
    std::printf("CPU for one hour of MP3: analysis %.2f s, our decode alone %.2f s, ffmpeg decode %.2f s, "
                "ffmpeg ebur128 %.2f s; analysis / ffmpeg decode %.2f, ffmpeg ebur128 / ffmpeg decode %.2f\n",
                gAnalysisCpu, gDecodeCpu, gFfmpegDecodeCpu, gFfmpegR128Cpu, gAnalysisCpu / gFfmpegDecodeCpu,
                gFfmpegR128Cpu / gFfmpegDecodeCpu);
  if (!gLoudnessDir.empty()) std::filesystem::remove_all(gLoudnessDir);
  return 0;
}
