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
// the cart played, is added to every figure. The underruns the output
// reported are counted, and holes are told apart by whether one was
// reported while their tone played. Figures so far are printed every 300
// starts (a long run under load).
//
//   bench_pulse_cart_latency [starts=200] [busy processes=0] [DeviceBuffer ms] [realtime]
//
// "realtime" runs the daemon's threads realtime, as a desktop's server runs
// its own, so that the figures are the client's and not those of a server
// left waiting on a loaded machine.
//
// Busy processes spin on the CPU for the whole run (load from other
// programs); the machine's load average is printed with the figures.
//
// Beside it a probe thread of its own on each processor, realtime above the
// output's, does nothing but sleep 1 ms again and again and notes each
// wake-up 20 ms or more late: the machine holding a realtime thread back (a
// virtual machine's processor paused by its host shows as that). Underruns
// and holes are told apart by whether such a stall fell between their start
// and the next, and the output's write calls are timed, so that what the
// machine did and what the program did can be read apart.
#include <pthread.h>
#include <pulse/error.h>
#include <sched.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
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
#include "platform/audio/BusyMachine.h"
#include "platform/audio/Devices.h"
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
// started at: frame i sounded at Origin() + i / kRate. Frames are counted
// from the start of the recording; those before a point the caller is done
// with are let go (an hour of them would hold 700 MB).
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
    iFrom = std::max(iFrom, fFirst) - fFirst;
    iTo = std::min(std::max(iTo, fFirst) - fFirst, fSamples.size());
    return iFrom < iTo ? std::vector<float>(fSamples.begin() + static_cast<std::ptrdiff_t>(iFrom),
                                            fSamples.begin() + static_cast<std::ptrdiff_t>(iTo))
                       : std::vector<float>{};
  }
  size_t Frames() const {
    std::lock_guard lock(fMutex);
    return fFirst + fSamples.size();
  }
  void Forget(size_t iBefore) {
    std::lock_guard lock(fMutex);
    const size_t drop = std::min(fSamples.size(), std::max(iBefore, fFirst) - fFirst);
    fSamples.erase(fSamples.begin(), fSamples.begin() + static_cast<std::ptrdiff_t>(drop));
    fFirst += drop;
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
      fOrigin = std::min(fOrigin, now - static_cast<double>(fFirst + fSamples.size()) / kRate);
    }
  }

  pa_simple* fSimple = nullptr;
  std::thread fThread;
  std::atomic<bool> fStop{false};
  mutable std::mutex fMutex;
  size_t fFirst = 0;  // the recording's frame fSamples[0] is
  std::vector<float> fSamples;
  double fOrigin = 1e300;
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

// The library's playing output on the PulseAudio device iId, 0 while there
// is none (the instance opens it with the cart's first start).
audio::HDEVICE FindPlayingOutput(const std::string& iId) {
  for (audio::HDEVICE h = 1; h < 256; ++h) {
    audio::DeviceInfo info;
    if (audio::DeviceGetDeviceInfo(h, &info) && info.id == iId && !info.outputNames.empty() &&
        audio::DeviceIsActive(h) == audio::ACTIVE_PLAYING)
      return h;
  }
  return 0;
}

constexpr size_t kWindowFrames = kRate * 9 / 10;  // searched for a start's tone
constexpr int kProgressEvery = 300;

// Wake-ups of realtime threads, one kept on each processor the benchmark
// may use, that came 20 ms or more late: a processor holding back what
// should run at once.
class StallProbe {
public:
  struct Stall {
    double At, LateMs;  // when the sleep ended as asked, how late it woke
    int Cpu;
  };
  StallProbe() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) fThreads.emplace_back([this, cpu] { Run(cpu); });
  }
  ~StallProbe() {
    fStop.store(true);
    for (auto& t : fThreads) t.join();
  }
  size_t Processors() const { return fThreads.size(); }
  bool Realtime() const { return fRealtime.load() == static_cast<int>(fThreads.size()); }
  // The longest stall that began between iFrom and iTo, 0 when none.
  double WorstBetween(double iFrom, double iTo) const {
    std::lock_guard lock(fMutex);
    double worst = 0;
    for (const Stall& s : fStalls)
      if (s.At >= iFrom && s.At < iTo) worst = std::max(worst, s.LateMs);
    return worst;
  }
  std::vector<Stall> All() const {
    std::lock_guard lock(fMutex);
    return fStalls;
  }

private:
  void Run(int iCpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(iCpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
    sched_param param{};
    param.sched_priority = 6;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) fRealtime.fetch_add(1);
    auto wake = SteadyClock::now();
    while (!fStop.load()) {
      wake += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(wake);
      const auto woke = SteadyClock::now();
      const double late = std::chrono::duration<double, std::milli>(woke - wake).count();
      if (late >= 20.0) {
        std::lock_guard lock(fMutex);
        fStalls.push_back({Seconds(wake), late, iCpu});
      }
      if (woke > wake) wake = woke;
    }
  }

  mutable std::mutex fMutex;
  std::vector<Stall> fStalls;
  std::atomic<bool> fStop{false};
  std::atomic<int> fRealtime{0};
  std::vector<std::thread> fThreads;
};

struct Start {
  double Click;            // real time of the command
  double Returned;         // and when the router returned from it
  uint64_t UnderrunsAt;    // the output's count then
  uint64_t UnderrunsAfter; // and at the next start
  double Next;             // real time of the next start
};

// The figures of the starts measured so far. A start's latency is from its
// command to the first sample of its tone; a hole is a quiet run of 1 ms in
// the tone's first 350 ms (the 1 kHz tone crosses zero every 24 samples),
// told apart by whether the output reported an underrun while it played.
struct Figures {
  std::vector<double> Latencies;  // without the sink's latency
  std::vector<double> Commands;   // how long the router took, ms
  int Missed = 0, Holes = 0, HolesWithUnderrun = 0, HolesInStall = 0, StartsInStall = 0;
  uint64_t Underruns = 0, UnderrunsInStall = 0;

  // iStallMs: the longest stall of the machine from this start to the next.
  void Add(const Start& iStart, const std::vector<float>& iSamples, size_t iFrom, double iOrigin, double iStallMs) {
    const uint64_t underruns = iStart.UnderrunsAfter - iStart.UnderrunsAt;
    Commands.push_back((iStart.Returned - iStart.Click) * 1000.0);
    Underruns += underruns;
    if (iStallMs > 0) {
      UnderrunsInStall += underruns;
      ++StartsInStall;
    }
    auto onset = std::find_if(iSamples.begin(), iSamples.end(), [](float s) { return std::fabs(s) > 0.01f; });
    if (onset == iSamples.end()) {
      ++Missed;
      return;
    }
    const auto at = static_cast<size_t>(onset - iSamples.begin());
    Latencies.push_back((static_cast<double>(iFrom + at) / kRate + iOrigin - iStart.Click) * 1000.0);
    size_t quiet = 0;
    for (size_t i = at; i < std::min(iSamples.size(), at + kRate * 35 / 100); ++i) {
      quiet = std::fabs(iSamples[i]) < 1e-3f ? quiet + 1 : 0;
      if (quiet == 48) {
        ++Holes;
        if (underruns > 0) ++HolesWithUnderrun;
        if (iStallMs > 0) ++HolesInStall;
      }
    }
  }
  void Print(const char* iWhat, int iBusy, const std::string& iDeviceBuffer, bool iRealtime, double iSinkMs) const {
    if (Latencies.empty()) return;
    std::vector<double> sorted = Latencies, commands = Commands;
    std::sort(sorted.begin(), sorted.end());
    std::sort(commands.begin(), commands.end());
    std::printf("%s over %zu starts (%d busy processes, DeviceBuffer %s, %s server, load average %s, sink latency %.1f ms): "
                "p50 %.1f ms, p95 %.1f ms, p99 %.1f ms, worst %.1f ms; not heard %d, holes in tones %d (%d while "
                "the output reported an underrun, %d while the machine stalled), underruns %llu (%llu while the machine "
                "stalled); the command returned after p50 %.1f ms, p99 %.1f ms, worst %.1f ms\n",
                iWhat, sorted.size(), iBusy, iDeviceBuffer.empty() ? "default" : iDeviceBuffer.c_str(),
                iRealtime ? "realtime" : "normal",
                LoadAverage().c_str(), iSinkMs, Percentile(sorted, 50) + iSinkMs, Percentile(sorted, 95) + iSinkMs,
                Percentile(sorted, 99) + iSinkMs, sorted.back() + iSinkMs, Missed, Holes, HolesWithUnderrun,
                HolesInStall, static_cast<unsigned long long>(Underruns),
                static_cast<unsigned long long>(UnderrunsInStall), Percentile(commands, 50), Percentile(commands, 99),
                commands.back());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::atoi(argv[1]) : 200;
  const int busy = argc > 2 ? std::atoi(argv[2]) : 0;
  const std::string deviceBuffer = argc > 3 ? argv[3] : "";
  const bool realtime = argc > 4 && std::string(argv[4]) == "realtime";
  if (!audio::test::HavePulseaudio()) {
    std::fprintf(stderr, "pulseaudio is not installed\n");
    return 1;
  }
  audio::test::PulseTestServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "pulseaudio did not come up\n");
    return 1;
  }
  if (realtime && !server.MakeRealtime()) {
    std::fprintf(stderr, "the system refuses realtime scheduling for the daemon\n");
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
      audio::test::BusyMachine load(static_cast<unsigned>(std::max(0, busy)));
      StallProbe probe;
      // The output settles first.
      std::this_thread::sleep_for(std::chrono::seconds(2));
      // "Latency: 3465 usec, configured 10000 usec" of the one sink.
      auto sinkLatency = [&] {
        const std::string sinks = server.PactlOutput("list sinks");
        const size_t configured = sinks.find("configured ");
        return configured == std::string::npos ? 0.0 : std::atof(sinks.c_str() + configured + 11) / 1000.0;
      };
      Figures figures;
      std::deque<Start> pending;
      audio::HDEVICE output = 0;
      auto underruns = [&] {
        if (!output) output = FindPlayingOutput("skarvel_null");
        return output ? audio::DeviceGetUnderruns(output) : 0;
      };
      // Starts whose tone is recorded whole and whose next start is known
      // (so are the underruns while it played) are measured; the recording
      // before the oldest one left is let go.
      auto measure = [&](bool iAll) {
        while (pending.size() > (iAll ? 0u : 1u)) {
          Start& s = pending.front();
          const auto from = static_cast<size_t>(std::max(0.0, (s.Click - recorder.Origin()) * kRate));
          if (!iAll && recorder.Frames() < from + kWindowFrames) break;
          s.UnderrunsAfter = pending.size() > 1 ? pending[1].UnderrunsAt : underruns();
          s.Next = pending.size() > 1 ? pending[1].Click : Seconds(SteadyClock::now());
          figures.Add(s, recorder.Samples(from, from + kWindowFrames), from, recorder.Origin(),
                      probe.WorstBetween(s.Click, s.Next));
          pending.pop_front();
          recorder.Forget(pending.empty() ? from + kWindowFrames
                                          : static_cast<size_t>(std::max(0.0, (pending.front().Click - recorder.Origin()) * kRate)));
        }
      };
      auto next = SteadyClock::now();
      for (int start = 0; status == 0 && start < starts; ++start) {
        std::this_thread::sleep_until(next);
        const double click = Seconds(SteadyClock::now());
        controller->ExecuteCommand("CARTWALL 1 START");
        const double returned = Seconds(SteadyClock::now());
        pending.push_back({click, returned, underruns(), 0, 0});
        std::this_thread::sleep_until(next + std::chrono::milliseconds(400));
        controller->ExecuteCommand("CARTWALL 1 STOP");
        measure(false);
        if ((start + 1) % kProgressEvery == 0 && start + 1 < starts)
          figures.Print("so far", busy, deviceBuffer, realtime, sinkLatency());
        next += std::chrono::milliseconds(1000 + (start * 7919) % 20);
      }
      std::this_thread::sleep_until(next + std::chrono::milliseconds(500));
      measure(true);
      const double sinkMs = sinkLatency();
      if (!output) {
        std::fprintf(stderr, "the output's underruns could not be read: no playing output on the sink\n");
        status = 1;
      }
      cartwall->StopAllPlayers();

      if (figures.Latencies.empty()) {
        std::fprintf(stderr, "no start was heard (%zu frames recorded)\n", recorder.Frames());
        status = 1;
      } else {
        figures.Print("PulseAudio cart click-to-sound", busy, deviceBuffer, realtime, sinkMs);
        const auto stalls = probe.All();
        double worstStall = 0;
        for (const auto& st : stalls) worstStall = std::max(worstStall, st.LateMs);
        size_t over50 = 0;
        for (const auto& st : stalls) over50 += st.LateMs >= 50 ? 1 : 0;
        std::printf("the machine: %s probe threads on %zu processors woke 20 ms or more late %zu times (50 ms or more "
                    "%zu), worst %.1f ms; %d of %zu starts saw one before the next\n",
                    probe.Realtime() ? "realtime" : "some normal (realtime refused)", probe.Processors(), stalls.size(),
                    over50, worstStall, figures.StartsInStall, figures.Commands.size());
        if (output) {
          std::vector<uint32_t> writes = audio::DeviceGetProcessTimes(output);
          std::sort(writes.begin(), writes.end());
          if (!writes.empty())
            std::printf("the output's write calls (the latest %zu): p50 %u us, p99 %u us, p99.9 %u us, worst %u us\n",
                        writes.size(), writes[writes.size() / 2], writes[writes.size() * 99 / 100],
                        writes[writes.size() * 999 / 1000], writes.back());
        }
        if (figures.Missed > 0) status = 1;
      }
    }
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
  return status;
}
