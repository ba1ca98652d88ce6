// The cost of one 10 ms block (480 stereo frames at 48 kHz) through a DSP
// plug-in of each host: the built-in gain as the yardstick, the LV2 and the
// LADSPA gain of the distribution (swh), and the bare stream. Side by side,
// ten minutes of a stereo tone through the same LV2 and LADSPA plug-ins in
// ffmpeg's own lv2 and ladspa filters, in CPU seconds of the child, next to
// ours for the same ten minutes in 10 ms blocks (the built-in gain next to
// ffmpeg's volume filter).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "BenchChildProcess.h"
#include "BenchInstance.h"
#include "Classes/objects/ConfigValues.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/DSP/LADSPAHost.h"
#include "modules/BassAudio/DSP/LV2Host.h"
#include "platform/audio/AudioLibrary.h"

using namespace skarvel;

namespace {

constexpr const char* kBenchLV2Amp = "http://plugin.org.uk/swh-plugins/amp";
constexpr const char* kBenchLADSPAAmp = "/usr/lib/ladspa/amp_1181.so";
constexpr audio::DWORD kBenchRate = 48000;
constexpr size_t kBenchBlockFrames = 480;
constexpr int kBenchMinutes = 10;

enum TBenchHost { bhNone, bhBuiltin, bhLV2, bhLADSPA };
const char* const kBenchHostNames[] = {"bare stream", "built-in", "LV2", "LADSPA"};
double gOurCpu[4] = {}, gFfmpegCpu[4] = {};

struct TBenchSine {
  double Phase = 0;
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto& self = *static_cast<TBenchSine*>(iUser);
    auto* out = static_cast<float*>(iBuffer);
    for (size_t f = 0; f < iLength / 8; ++f) {
      out[2 * f] = out[2 * f + 1] = static_cast<float>(0.5 * std::sin(self.Phase));
      self.Phase += 2 * 3.14159265358979 * 440 / kBenchRate;
    }
    return iLength;
  }
};

std::shared_ptr<TBaseBassDSPPlugin> BenchPlugin(IInstanceData& iInstance, TBenchHost iHost) {
  std::shared_ptr<TBaseBassDSPPlugin> plugin;
  if (iHost == bhBuiltin) {
    auto amp = CreateInstanceObject<TAmplificationDSPPlugin>(iInstance);
    amp->SetParameter(0, -6.0);
    plugin = amp;
  } else {
    std::shared_ptr<TPortDSPPlugin> port;
    if (iHost == bhLV2) port = CreateInstanceObject<TBassVSTPlugin>(iInstance);
    else port = CreateInstanceObject<TBassWADSPPlugin>(iInstance);
    auto values = TConfigStringList::Create();
    values->WriteString("Filename", iHost == bhLV2 ? kBenchLV2Amp : kBenchLADSPAAmp);
    values->WriteString("Param0", "-6");
    port->SetConfig(values);
    plugin = port;
  }
  plugin->SetActive(true);
  return plugin;
}

void BM_PluginBlock(benchmark::State& iState) {
  const auto host = static_cast<TBenchHost>(iState.range(0));
  audio::Init(0, kBenchRate, 0);
  bench::TBenchInstance instance;
  TBenchSine sine;
  const audio::HSTREAM stream =
      audio::StreamCreate(kBenchRate, 2, audio::STREAM_DECODE | audio::SAMPLE_FLOAT, &TBenchSine::Proc, &sine);
  std::shared_ptr<TBaseBassDSPPlugin> plugin;
  if (host != bhNone) {
    plugin = BenchPlugin(instance, host);
    plugin->Attach(stream, 0);
    if (!plugin->IsTurnedOn()) iState.SkipWithError("the plug-in did not start");
  }
  std::vector<float> block(kBenchBlockFrames * 2);
  for (auto _ : iState) {
    audio::ChannelGetData(stream, block.data(), static_cast<audio::DWORD>(block.size() * 4));
    benchmark::DoNotOptimize(block.data());
  }
  // The same work as the ffmpeg run below, in CPU seconds.
  const double start = bench::ProcessCpuSeconds(RUSAGE_SELF);
  for (size_t n = 0; n < kBenchMinutes * 60 * kBenchRate / kBenchBlockFrames; ++n)
    audio::ChannelGetData(stream, block.data(), static_cast<audio::DWORD>(block.size() * 4));
  gOurCpu[host] = bench::ProcessCpuSeconds(RUSAGE_SELF) - start;
  iState.counters["cpu_s_10min"] = gOurCpu[host];
  if (plugin) plugin->Detach();
  audio::StreamFree(stream);
}
BENCHMARK(BM_PluginBlock)->DenseRange(bhNone, bhLADSPA)->Unit(benchmark::kMicrosecond);

void BM_FfmpegFilter(benchmark::State& iState) {
  const auto host = static_cast<TBenchHost>(iState.range(0));
  const std::string source =
      "sine=f=440:r=48000:d=" + std::to_string(kBenchMinutes * 60) + ",aformat=sample_fmts=flt:channel_layouts=stereo";
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-f", "lavfi", "-i", source};
  if (host == bhBuiltin) args.insert(args.end(), {"-af", "volume=-6dB"});
  // The URI's colon escaped twice: once for the filter's options, once for the graph.
  if (host == bhLV2) args.insert(args.end(), {"-af", "lv2=p=http\\\\://plugin.org.uk/swh-plugins/amp:c=gain=-6"});
  if (host == bhLADSPA) args.insert(args.end(), {"-af", std::string("ladspa=f=") + kBenchLADSPAAmp + ":p=amp:c=c0=-6"});
  args.insert(args.end(), {"-f", "null", "-"});
  for (auto _ : iState) {
    std::string error;
    gFfmpegCpu[host] = bench::RunChildCpuSeconds(args, error);
    if (!error.empty()) iState.SkipWithError(error.c_str());
    iState.counters["cpu_s_10min"] = gFfmpegCpu[host];
  }
}
BENCHMARK(BM_FfmpegFilter)->DenseRange(bhNone, bhLADSPA)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("CPU seconds for %d minutes of 48 kHz stereo (ours in 10 ms blocks / ffmpeg):\n", kBenchMinutes);
  for (int h = bhNone; h <= bhLADSPA; ++h)
    std::printf("  %-12s %6.3f / %6.3f\n", kBenchHostNames[h], gOurCpu[h], gFfmpegCpu[h]);
  return 0;
}
