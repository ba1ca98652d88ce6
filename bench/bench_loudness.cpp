// The loudness analysis of a one-hour MP3 (integrated loudness, range, sample
// and true peak, level positions) next to decoding the same file alone: our
// decode by name, our decode through the analyzer's own stream (the file's
// data in memory, read through the stream procedures), and ffmpeg's
// (`ffmpeg -i F -f null -`); once, ffmpeg's own ebur128 filter. Then each
// measure of the analysis alone on ten decoded minutes, beside libebur128's
// meter and its true peak, so that what costs what can be read off.
//
// SKARVEL_BENCH_PEER_METER=0 leaves out ffmpeg's ebur128 filter.
//
// All in CPU seconds (getrusage: our process with every thread, the ffmpeg
// child), single threaded. The rounds (SKARVEL_BENCH_ROUNDS, 5 by default)
// run everything in turn; the medians are compared.
//
// Fixture: SKARVEL_LOUDNESS_BENCH_FILE names the MP3; without it one is made
// with sox and lame in a temporary folder (an hour of modulated pink noise,
// 44.1 kHz stereo, 128 kbit/s).
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchChildProcess.h"
#include "BenchInstance.h"
#include "Instance/files/FileData.h"
#include "Playlist/FileDataStream.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/LoudnessAnalyzer.h"
#include "modules/BassAudio/LoudnessMeasures.h"
#include "platform/audio/AudioLibrary.h"

using namespace skarvel;

namespace {

std::string gLoudnessFile;
std::filesystem::path gLoudnessDir;
// CPU seconds of every round, by what was timed
std::map<std::string, std::vector<double>> gCpu;
std::vector<float> gDecoded;  // ten minutes, interleaved stereo
constexpr double kDecodedHours = 10.0 / 60;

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

// Times f in CPU seconds of the process, keeps it under iName and shows it as the counter cpu_s.
void Timed(benchmark::State& iState, const std::string& iName, const std::function<void()>& f) {
  const double start = bench::ProcessCpuSeconds(RUSAGE_SELF);
  f();
  const double used = bench::ProcessCpuSeconds(RUSAGE_SELF) - start;
  gCpu[iName].push_back(used);
  iState.counters["cpu_s"] = used;
}

// Decodes to the end, or until iKeepValues values are in oKeep.
void DecodeToEnd(audio::HSTREAM iStream, std::vector<float>* oKeep = nullptr, size_t iKeepValues = 0) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const audio::DWORD got = audio::ChannelGetData(iStream, buffer.data(), static_cast<audio::DWORD>(buffer.size()));
    if (got == 0xFFFFFFFFu) break;
    if (!oKeep) continue;
    const auto* values = reinterpret_cast<const float*>(buffer.data());
    oKeep->insert(oKeep->end(), values, values + std::min<size_t>(got / 4, iKeepValues - oKeep->size()));
    if (oKeep->size() == iKeepValues) break;
  }
}

// The first ten minutes decoded, for the measures alone.
void EnsureDecoded() {
  if (!gDecoded.empty()) return;
  audio::Init(0, 44100, 0);
  const audio::HSTREAM h = audio::StreamCreateFile(gLoudnessFile, 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  DecodeToEnd(h, &gDecoded, static_cast<size_t>(kDecodedHours * 3600 * 44100 * 2));
  audio::StreamFree(h);
}

void BM_LoudnessAnalysis(benchmark::State& iState) {
  audio::Init(0, 44100, 0);
  bench::TBenchInstance instance;
  const IFileDataPtr data = LoadLoudnessFile(instance);
  for (auto _ : iState) {
    TLoudnessInfo info;
    Timed(iState, "analysis", [&] { CreateInstanceObject<TBassLoudnessAnalyzer>(instance)->AnalyzeFile(data, info, nullptr); });
    iState.counters["I_LUFS"] = info.Levels[ltLoudness];
    iState.counters["TP_dBTP"] = info.Levels[ltTruePeak];
    iState.counters["LRA_LU"] = info.LoudnessRange;
    iState.counters["duration_s"] = info.Duration;
  }
}
BENCHMARK(BM_LoudnessAnalysis)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Our decode by name.
void BM_LayerDecode(benchmark::State& iState) {
  audio::Init(0, 44100, 0);
  for (auto _ : iState) {
    Timed(iState, "decode by name", [&] {
      const audio::HSTREAM h =
          audio::StreamCreateFile(gLoudnessFile, 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT | audio::STREAM_PRESCAN);
      DecodeToEnd(h);
      audio::StreamFree(h);
    });
  }
}
BENCHMARK(BM_LayerDecode)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Our decode as the analyzer opens the file: its data in memory through the stream procedures.
void BM_AnalyzerStreamDecode(benchmark::State& iState) {
  audio::Init(0, 44100, 0);
  bench::TBenchInstance instance;
  const IFileDataPtr data = LoadLoudnessFile(instance);
  for (auto _ : iState) {
    Timed(iState, "decode as analyzed", [&] {
      auto stream = std::make_shared<TFileDataStream>(data);
      const audio::HSTREAM h = audio::StreamCreateFileUser(
          audio::STREAMFILE_ONCALLER, audio::STREAM_DECODE | audio::STREAM_PRESCAN | audio::SAMPLE_FLOAT, StreamFileProcs(),
          stream.get());
      DecodeToEnd(h);
      audio::StreamFree(h);
    });
  }
}
BENCHMARK(BM_AnalyzerStreamDecode)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FfmpegDecode(benchmark::State& iState) {
  for (auto _ : iState) {
    std::string error;
    const double used = bench::RunChildCpuSeconds({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", gLoudnessFile,
                                                   "-f", "null", "-"},
                                                  error);
    if (!error.empty()) iState.SkipWithError(error.c_str());
    gCpu["ffmpeg decode"].push_back(used);
    iState.counters["cpu_s"] = used;
  }
}
BENCHMARK(BM_FfmpegDecode)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- each measure alone on the ten decoded minutes, per hour of audio

void Parts(benchmark::State& iState, const std::string& iName, const std::function<std::function<void(const float*, size_t)>()>& iMake) {
  constexpr size_t piece = 4096;
  EnsureDecoded();
  const size_t frames = gDecoded.size() / 2;
  for (auto _ : iState) {
    auto feed = iMake();
    Timed(iState, iName, [&] {
      for (size_t i = 0; i < frames; i += piece) feed(gDecoded.data() + 2 * i, std::min(piece, frames - i));
    });
    gCpu[iName].back() /= kDecodedHours;
    iState.counters["cpu_s_per_hour"] = gCpu[iName].back();
  }
}

void BM_PartR128Meter(benchmark::State& s) {
  Parts(s, "part: R128 meter", [] {
    auto m = std::make_shared<TR128Meter>(2, 44100, false);
    return [m](const float* p, size_t n) { m->Add(p, n); };
  });
}
void BM_PartTruePeak(benchmark::State& s) {
  Parts(s, "part: true peak", [] {
    auto m = std::make_shared<TTruePeakMeter>(2, 44100);
    return [m](const float* p, size_t n) { m->Add(p, n); };
  });
}
void BM_PartLevelPositions(benchmark::State& s) {
  Parts(s, "part: sample peak, level positions", [] {
    auto m = std::make_shared<TLevelPositions>();
    return [m](const float* p, size_t n) { m->Add(p, 2 * n); };
  });
}
// libebur128 for comparison: its meter as the analysis used it (integrated, short-term window, histogram), and its true peak.
void BM_PartLibebur128Meter(benchmark::State& s) {
  Parts(s, "part: libebur128 meter", [] {
    std::shared_ptr<ebur128_state> m(ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_HISTOGRAM),
                                     [](ebur128_state* p) { ebur128_destroy(&p); });
    return [m](const float* p, size_t n) { ebur128_add_frames_float(m.get(), p, n); };
  });
}
void BM_PartLibebur128TruePeak(benchmark::State& s) {
  Parts(s, "part: libebur128 true peak", [] {
    std::shared_ptr<ebur128_state> m(ebur128_init(2, 44100, EBUR128_MODE_TRUE_PEAK), [](ebur128_state* p) { ebur128_destroy(&p); });
    return [m](const float* p, size_t n) { ebur128_add_frames_float(m.get(), p, n); };
  });
}
BENCHMARK(BM_PartR128Meter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PartTruePeak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PartLevelPositions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PartLibebur128Meter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PartLibebur128TruePeak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

double Median(std::vector<double> iValues) {
  if (iValues.empty()) return 0;
  std::sort(iValues.begin(), iValues.end());
  const size_t n = iValues.size();
  return n % 2 ? iValues[n / 2] : (iValues[n / 2 - 1] + iValues[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareLoudnessFixture();
  benchmark::Initialize(&argc, argv);
  const char* rounds = std::getenv("SKARVEL_BENCH_ROUNDS");
  // one reporter for every round: the library's own is not made again for a second run
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  for (int round = 0, n = rounds ? std::max(1, std::atoi(rounds)) : 5; round < n; ++round) benchmark::RunSpecifiedBenchmarks(&reporter);
  // the peer's own meter once, for reference (SKARVEL_BENCH_PEER_METER=0 leaves it out)
  const char* peerMeter = std::getenv("SKARVEL_BENCH_PEER_METER");
  std::string error = peerMeter && std::string(peerMeter) == "0" ? "left out" : "";
  const double r128 = !error.empty() ? 0 : bench::RunChildCpuSeconds({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", gLoudnessFile, "-af",
                                                 "ebur128=peak=true", "-f", "null", "-"},
                                                error);
  benchmark::Shutdown();
  std::printf("CPU seconds for one hour of MP3, medians of the rounds (all of them):\n");
  for (const auto& [name, values] : gCpu) {
    std::printf("  %-36s %7.3f  (", name.c_str(), Median(values));
    for (double v : values) std::printf(" %.3f", v);
    std::printf(" )\n");
  }
  if (error.empty()) std::printf("  %-36s %6.2f  (once)\n", "ffmpeg ebur128=peak=true", r128);
  const double analysis = Median(gCpu["analysis"]);
  const auto ratio = [&](const char* iOf) {
    const double of = Median(gCpu[iOf]);
    if (analysis > 0 && of > 0) std::printf("analysis / %s: %.2f\n", iOf, analysis / of);
  };
  ratio("decode by name");
  ratio("decode as analyzed");
  ratio("ffmpeg decode");
  if (!gLoudnessDir.empty()) std::filesystem::remove_all(gLoudnessDir);
  return 0;
}
