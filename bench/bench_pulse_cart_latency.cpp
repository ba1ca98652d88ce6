// Cart click-to-sound on a PulseAudio sink, measured by recording. A daemon
// of the benchmark's own with a float null sink; the instance routes all
// playback to it; a recorder on the sink's monitor (10 ms fragments) notes
// the real time each fragment arrives. A cart of 1 kHz is started with
// "CARTWALL 1 START" through the command router (the door a click on the
// cart's button takes), stopped 400 ms later, and started again a second
// after the last start and 0-19 ms more (so that clicks fall anywhere in
// the output's period, not always at one point of it). Each start's
// latency is from the command to the first sample of the tone in the
// recording; a recorded frame's time is its index over the rate plus the
// earliest (least delayed) arrival offset seen, so a recorder thread woken
// late does not count against the output. A tone
// with a hole of 1 ms or more in its first 350 ms is an underrun heard.
// The null sink renders up to its own latency ahead of when a card would
// play it (the monitor hears it then): that latency, as configured while
// the cart played, is added to every figure.
//
//   bench_pulse_cart_latency [starts=200] [busy processes=0] [DeviceBuffer ms]
//
// Busy processes spin on the CPU for the whole run (load from other
// programs); the machine's load average is printed with the figures.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Instance/services/RemoteInterfaces.h"
#include "CartBench.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Playout/PlayoutModule.h"
#include "platform/audio/PulseTestSupport.h"

using namespace skarvel;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr unsigned kRate = 48000;
constexpr size_t kFragmentFrames = kRate / 100;

double Seconds(SteadyClock::time_point iTime) {
  return std::chrono::duration<double>(iTime.time_since_epoch()).count();
}

// The monitor's samples (left channel) and the real time the recording
// started at: frame i sounded at Origin() + i / kRate.
class MonitorRecorder {
public:
  bool Start(const std::string& iSource) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(kFragmentFrames * 2 * sizeof(float));
    int error = 0;
    fSimple = pa_simple_new(nullptr, "skarvel-bench", PA_STREAM_RECORD, iSource.c_str(), "monitor", &spec, nullptr,
                            &attr, &error);
    if (!fSimple) {
      std::fprintf(stderr, "cannot record %s: %s\n", iSource.c_str(), pa_strerror(error));
      return false;
    }
    fThread = std::thread([this] { Run(); });
    return true;
  }
  ~MonitorRecorder() {
    fStop = true;
    if (fThread.joinable()) fThread.join();
    if (fSimple) pa_simple_free(fSimple);
  }
  double Origin() const {
    std::lock_guard lock(fMutex);
    return fOrigin;
  }
  std::vector<float> Samples(size_t iFrom, size_t iTo) const {
    std::lock_guard lock(fMutex);
    iTo = std::min(iTo, fSamples.size());
    return iFrom < iTo ? std::vector<float>(fSamples.begin() + iFrom, fSamples.begin() + iTo) : std::vector<float>{};
  }
  size_t Frames() const {
    std::lock_guard lock(fMutex);
    return fSamples.size();
  }

private:
  void Run() {
    std::vector<float> block(kFragmentFrames * 2);
    while (!fStop) {
      int error = 0;
      if (pa_simple_read(fSimple, block.data(), block.size() * sizeof(float), &error) < 0) return;
      const double now = Seconds(SteadyClock::now());
      std::lock_guard lock(fMutex);
      for (size_t f = 0; f < kFragmentFrames; ++f) fSamples.push_back(block[2 * f]);
      fOrigin = std::min(fOrigin, now - static_cast<double>(fSamples.size()) / kRate);
    }
  }

  pa_simple* fSimple = nullptr;
  std::thread fThread;
  std::atomic<bool> fStop{false};
  mutable std::mutex fMutex;
  std::vector<float> fSamples;
  double fOrigin = 1e300;
};

// Processes that spin on a core each until stopped.
class BusyLoad {
public:
  explicit BusyLoad(int iCount) {
    for (int i = 0; i < iCount; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long x = 0;
        while (true) x = x * 1103515245u + 12345u;
      }
      if (pid > 0) fPids.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (pid_t pid : fPids) kill(pid, SIGKILL);
    for (pid_t pid : fPids) waitpid(pid, nullptr, 0);
  }

private:
  std::vector<pid_t> fPids;
};

double Percentile(const std::vector<double>& iSorted, int iPercent) {
  return iSorted[std::min(iSorted.size() - 1, iSorted.size() * static_cast<size_t>(iPercent) / 100)];
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::atoi(argv[1]) : 200;
  const int busy = argc > 2 ? std::atoi(argv[2]) : 0;
  const std::string deviceBuffer = argc > 3 ? argv[3] : "";
  if (!audio::test::HavePulseaudio()) {
    std::fprintf(stderr, "pulseaudio is not installed\n");
    return 1;
  }
  audio::test::PulseTestServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "pulseaudio did not come up\n");
    return 1;
  }
  const auto root = std::filesystem::temp_directory_path() / ("skarvel-pulsecart-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "config");
  std::ofstream(root / "config" / "devices.ini") << "[Playback]\nDefault=PULSE:skarvel_null\n";
  if (!deviceBuffer.empty())
    std::ofstream(root / "config" / "bass.ini") << "[General]\nDeviceBuffer=" << deviceBuffer << "\n";
  const auto tone = (root / "tone.wav").string();
  if (std::system(("sox -n -r 48000 -c 2 '" + tone + "' synth 5 sine 1000 gain -6 >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "sox could not make the cart\n");
    return 1;
  }
  int status = 0;
  {
    MonitorRecorder recorder;
    if (!recorder.Start("skarvel_null.monitor")) return 1;
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                   MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>()}};
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    {
      ICartwallControlPtr cartwall = CreateCartwallControl(*instance);
      ICartPlayerControlPtr player = bench::LoadFirstCart(*instance, *cartwall, tone);
      auto controller = instance->RequireService<IRemoteController>();
      if (!player) status = 1;
      BusyLoad load(busy);
      // The output settles first (the sink rewinds when our stream joins).
      std::this_thread::sleep_for(std::chrono::seconds(2));
      std::vector<double> clicks;
      auto next = SteadyClock::now();
      for (int start = 0; status == 0 && start < starts; ++start) {
        std::this_thread::sleep_until(next);
        const double click = Seconds(SteadyClock::now());
        controller->ExecuteCommand("CARTWALL 1 START");
        clicks.push_back(click);
        std::this_thread::sleep_until(next + std::chrono::milliseconds(400));
        controller->ExecuteCommand("CARTWALL 1 STOP");
        next += std::chrono::milliseconds(1000 + (start * 7919) % 20);
      }
      std::this_thread::sleep_until(next + std::chrono::milliseconds(500));
      // "Latency: 3465 usec, configured 10000 usec" of the one sink.
      const std::string sinks = server.PactlOutput("list sinks");
      const size_t configured = sinks.find("configured ");
      const double sinkMs = configured == std::string::npos ? 0.0 : std::atof(sinks.c_str() + configured + 11) / 1000.0;
      cartwall->StopAllPlayers();

      const double origin = recorder.Origin();
      std::vector<double> latencies;
      int missed = 0, holes = 0;
      for (double click : clicks) {
        const auto from = static_cast<size_t>(std::max(0.0, (click - origin) * kRate));
        const auto samples = recorder.Samples(from, from + kRate * 9 / 10);
        auto onset = std::find_if(samples.begin(), samples.end(), [](float s) { return std::fabs(s) > 0.01f; });
        if (onset == samples.end()) {
          ++missed;
          continue;
        }
        const auto at = static_cast<size_t>(onset - samples.begin());
        latencies.push_back((static_cast<double>(from + at) / kRate + origin - click) * 1000.0 + sinkMs);
        // The 1 kHz tone crosses zero every 24 samples: a quiet run of 48 is a hole.
        size_t quiet = 0;
        for (size_t i = at; i < std::min(samples.size(), at + kRate * 35 / 100); ++i) {
          quiet = std::fabs(samples[i]) < 1e-3f ? quiet + 1 : 0;
          if (quiet == 48) ++holes;
        }
      }
      if (latencies.empty()) {
        std::fprintf(stderr, "no start was heard (%zu frames recorded)\n", recorder.Frames());
        status = 1;
      } else {
        std::sort(latencies.begin(), latencies.end());
        std::printf("PulseAudio cart click-to-sound over %zu starts (%d busy processes, DeviceBuffer %s, load average "
                    "%s, sink latency %.1f ms): p50 %.1f ms, p95 %.1f ms, p99 %.1f ms, worst %.1f ms; not heard %d, holes in tones %d\n",
                    latencies.size(), busy, deviceBuffer.empty() ? "default" : deviceBuffer.c_str(),
                    LoadAverage().c_str(), sinkMs, Percentile(latencies, 50), Percentile(latencies, 95),
                    Percentile(latencies, 99), latencies.back(), missed, holes);
        if (missed > 0) status = 1;
      }
    }
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
  return status;
}
