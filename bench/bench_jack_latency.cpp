// Start latency on JACK (dummy driver, periods of 256 frames at 48 kHz, or
// as many as the first argument says): from
// a source joining the running master mixer on this (control) thread to its
// first non-silent sample in another client's capture, over 200 starts.
// Prints the median, the 95th and 99th percentiles and the worst next to the goal of one period
// plus 5 ms. Then 30 s of a 1 kHz tone, captured by another client and
// checked for breaks (the tests play 5 s).
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/audio/Devices.h"
#include "platform/audio/JackTestSupport.h"
#include "platform/audio/ToneAnalysis.h"

using namespace skarvel::audio;
using Clock = std::chrono::steady_clock;

namespace {

struct LatencyProbe {
  jack_client_t* Client = nullptr;
  jack_port_t* In = nullptr;
  std::atomic<int64_t> HeardAt{0};  // steady-clock ns of the first sound since armed, 0: none yet
  std::atomic<bool> Silent{true};   // the last period was all zeros

  static int Process(jack_nframes_t iFrames, void* iArg) {
    auto* self = static_cast<LatencyProbe*>(iArg);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(self->In, iFrames));
    bool sound = false;
    for (jack_nframes_t i = 0; i < iFrames && !sound; ++i) sound = in[i] != 0.0f;
    if (sound && self->HeardAt.load() == 0)
      self->HeardAt.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    self->Silent.store(!sound);
    return 0;
  }
};

DWORD LatencyConstant(HSTREAM, void* iBuffer, DWORD iLength, void*) {
  std::fill_n(static_cast<float*>(iBuffer), iLength / 4, 0.5f);
  return iLength;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 256;
  if (!test::HaveJackd()) {
    std::puts("jackd is not installed (Debian package jackd2)");
    return 0;
  }
  Init(0, 48000, 0);
  test::JackTestServer server(frames);
  if (!server.Start()) {
    std::puts("jackd did not come up");
    return 1;
  }
  const HDEVICE device = DeviceInit(DEVICE_JACK, server.Name(), "skarvel-bench", 0, 1, 0, 0);
  const HSTREAM mixer = MixerStreamCreate(48000, 1, SAMPLE_FLOAT | STREAM_DECODE | MIXER_NONSTOP);
  const HSTREAM source = StreamCreate(48000, 1, SAMPLE_FLOAT | STREAM_DECODE, LatencyConstant, nullptr);
  LatencyProbe probe;
  jack_status_t status{};
  probe.Client = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                  server.Name().c_str());
  if (!device || !probe.Client || !DeviceSetOutput(device, mixer) || !DeviceStart(device)) {
    std::puts("could not set up the device or the probe");
    return 1;
  }
  probe.In = jack_port_register(probe.Client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(probe.Client, &LatencyProbe::Process, &probe);
  jack_activate(probe.Client);
  jack_connect(probe.Client, DeviceGetPorts(device, true).at(0).c_str(), jack_port_name(probe.In));

  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    probe.HeardAt.store(0);
    const auto start = Clock::now();
    MixerStreamAddChannel(mixer, source, 0);
    if (!test::WaitRealFor([&] { return probe.HeardAt.load() != 0; }, 1000)) {
      std::printf("start %d was never heard\n", i);
      return 1;
    }
    const auto heard = Clock::time_point(std::chrono::nanoseconds(probe.HeardAt.load()));
    ms.push_back(std::chrono::duration<double, std::milli>(heard - start).count());
    MixerChannelRemove(source);
    test::WaitRealFor([&] { return probe.Silent.load(); }, 1000);
  }
  std::sort(ms.begin(), ms.end());
  const double period = frames / 48.0;
  std::printf("JACK start latency at %d frames over %zu starts: median %.2f ms, 95th percentile %.2f ms, 99th "
              "percentile %.2f ms, worst %.2f ms (goal: at most %.2f ms)\n",
              frames, ms.size(), ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms[ms.size() * 99 / 100], ms.back(),
              period + 5);
  jack_client_close(probe.Client);

  // Thirty seconds, on the same device.
  constexpr int64_t kFrames = 30 * 48000;
  test::JackTestClient tester(server.Name(), 1, kFrames + 48000);
  tester.Connect(DeviceGetPorts(device, true).at(0), tester.InPort(0));
  test::ToneSource tone;
  tone.Frames = kFrames;
  tone.Chans = 1;
  const HSTREAM toneStream = StreamCreate(48000, 1, SAMPLE_FLOAT | STREAM_DECODE, &test::ToneSource::Proc, &tone);
  MixerStreamAddChannel(mixer, toneStream, 0);
  test::WaitRealFor([&] { return ChannelIsActive(toneStream) == ACTIVE_STOPPED; }, 40000);
  const size_t ended = tester.Captured();
  test::WaitRealFor([&] { return tester.Captured() >= ended + 4800; }, 1000);
  const test::ToneReport r = test::AnalyzeTone(tester.Capture(), 1, 0, 48000, 1000);
  std::printf("JACK 30 s tone: %lld of %lld frames, %.3f Hz, peak %.4f, %lld breaks\n",
              static_cast<long long>(r.Length()), static_cast<long long>(kFrames), r.Frequency, r.Peak,
              static_cast<long long>(r.Breaks));
  StreamFree(toneStream);
  DeviceFree(device);
  StreamFree(source);
  StreamFree(mixer);
  return 0;
}
