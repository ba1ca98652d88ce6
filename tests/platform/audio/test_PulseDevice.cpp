// PulseAudio devices of the audio library against a daemon of the test's own
// with a float null sink: the sinks and sources as the server lists them,
// live; a tone played into the sink arrives whole at its monitor; a server
// that goes away is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "AudioTestSupport.h"
#include "BusyMachine.h"
#include "PulseTestSupport.h"
#include "RealtimeGuard.h"
#include "ToneAnalysis.h"
#include "platform/audio/Devices.h"

namespace skarvel::audio::test {
namespace {

class PulseDeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* why = SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    if (!HavePulseaudio()) GTEST_SKIP() << "pulseaudio is not installed (Debian package pulseaudio)";
    fServer = std::make_unique<PulseTestServer>();
    ASSERT_TRUE(fServer->Start()) << "pulseaudio did not come up";
    // Realtime where allowed, as a desktop's server is: the timings tested
    // are the client's, not those of a server left waiting on a loaded
    // machine.
    fRealtime = fServer->MakeRealtime();
  }
  void TearDown() override {
    for (HDEVICE d : fDevices) DeviceFree(d);
    fServer.reset();
  }
  HDEVICE Open(const std::string& iId, DWORD iOutputs, DWORD iInputs) {
    const HDEVICE d = DeviceInit(DEVICE_PULSE, iId, "skarvel-test", 0, iOutputs, iInputs, 0);
    if (d) fDevices.push_back(d);
    return d;
  }
  // A tone of iFrames played into the null sink through a mixer, and a
  // recorder on the sink's monitor; nothing started yet.
  struct TonePath {
    HDEVICE Recorder = 0, Player = 0;
    HSTREAM Input = 0, Mixer = 0, Source = 0;
    ToneSource Tone;
  };
  void OpenTonePath(TonePath& oPath, int64_t iFrames) {
    oPath.Recorder = Open("skarvel_null.monitor", 0, 2);
    oPath.Player = Open("skarvel_null", 2, 0);
    ASSERT_NE(oPath.Recorder, 0u);
    ASSERT_NE(oPath.Player, 0u);
    oPath.Input = DeviceGetInput(oPath.Recorder);
    oPath.Tone.Frames = iFrames;
    oPath.Mixer = MixerStreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE | MIXER_NONSTOP);
    oPath.Source = StreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE, &ToneSource::Proc, &oPath.Tone);
    ASSERT_TRUE(DeviceSetOutput(oPath.Player, oPath.Mixer));
  }
  static const DeviceInfo* Find(const std::vector<DeviceInfo>& iList, const std::string& iId) {
    auto it = std::find_if(iList.begin(), iList.end(), [&](const DeviceInfo& d) { return d.id == iId; });
    return it == iList.end() ? nullptr : &*it;
  }

  std::unique_ptr<PulseTestServer> fServer;
  bool fRealtime = false;
  std::vector<HDEVICE> fDevices;
};

TEST_F(PulseDeviceTest, ListsSinksAndTheirMonitorsAsTheyComeAndGo) {
  auto list = DeviceList(DEVICE_PULSE);
  const DeviceInfo* sink = Find(list, "skarvel_null");
  ASSERT_TRUE(sink);
  EXPECT_EQ(sink->freq, 48000u);
  EXPECT_EQ(sink->flags, DEVICE_DEFAULT);
  EXPECT_EQ(sink->outputNames, (std::vector<std::string>{"Front Left", "Front Right"}));
  EXPECT_TRUE(sink->inputNames.empty());
  const DeviceInfo* monitor = Find(list, "skarvel_null.monitor");
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->flags, DEVICE_DEFAULT | DEVICE_LOOPBACK);
  EXPECT_EQ(monitor->inputNames.size(), 2u);

  ASSERT_TRUE(fServer->Pactl("load-module module-null-sink sink_name=second channels=4"));
  list = DeviceList(DEVICE_PULSE);
  ASSERT_TRUE(Find(list, "second"));
  EXPECT_EQ(Find(list, "second")->outputNames.size(), 4u);
  EXPECT_EQ(Find(list, "second")->flags, 0u);
  ASSERT_TRUE(fServer->Pactl("unload-module module-null-sink"));
  list = DeviceList(DEVICE_PULSE);
  EXPECT_FALSE(Find(list, "second"));
  EXPECT_FALSE(Find(list, "skarvel_null"));

  EXPECT_EQ(DeviceInit(DEVICE_PULSE, "second", "skarvel-test", 0, 2, 0, 0), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_DEVICE);
  fServer->Stop();
  EXPECT_TRUE(DeviceList(DEVICE_PULSE).empty());
  EXPECT_EQ(ErrorGetCode(), ERROR_DEVICE);
}

TEST_F(PulseDeviceTest, ADeviceIsASinkOrASource) {
  struct Case {
    const char* id;
    DWORD outputs, inputs;
    int error;
  } cases[] = {{"skarvel_null", 2, 2, ERROR_ILLPARAM},
               {"skarvel_null.monitor", 2, 0, ERROR_DEVICE},
               {"skarvel_null", 0, 2, ERROR_DEVICE},
               {"absent", 2, 0, ERROR_DEVICE}};
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceInit(DEVICE_PULSE, c.id, "skarvel-test", 0, c.outputs, c.inputs, 0), 0u) << c.id;
    EXPECT_EQ(ErrorGetCode(), c.error) << c.id;
  }
}

// Three seconds of 1 kHz into the null sink, recorded from its monitor by a
// second device: every sample, in order, at the level played. A second of
// the player's output waits at the server, so that a loaded machine cannot
// starve the sink (which would put silence into the tone): what is tested is
// that our back-end loses and adds nothing.
TEST_F(PulseDeviceTest, AToneIntoTheSinkArrivesWholeAtItsMonitor) {
  constexpr int64_t kFrames = 3 * 48000;
  constexpr DWORD kQueuedMs = 1000;
  const DWORD savedBuffer = GetConfig(CONFIG_DEV_BUFFER);
  ASSERT_TRUE(SetConfig(CONFIG_DEV_BUFFER, kQueuedMs));
  struct RestoreBuffer {
    DWORD ms;
    ~RestoreBuffer() { SetConfig(CONFIG_DEV_BUFFER, ms); }
  } restore{savedBuffer};
  TonePath path;
  ASSERT_NO_FATAL_FAILURE(OpenTonePath(path, kFrames));
  const HDEVICE recorder = path.Recorder, player = path.Player;
  const HSTREAM input = path.Input, mixer = path.Mixer, source = path.Source;
  RealtimeGuard guard;
  ASSERT_TRUE(DeviceStart(recorder));
  ASSERT_TRUE(DeviceStart(player));
  std::vector<float> got, block(4096);
  auto read = [&] {
    const DWORD r = ChannelGetData(input, block.data(), static_cast<DWORD>(block.size() * 4));
    if (r != 0xFFFFFFFFu) got.insert(got.end(), block.begin(), block.begin() + r / 4);
  };
  // The tone starts once the player's stream runs.
  ASSERT_TRUE(WaitRealFor(
      [&] {
        read();
        return got.size() >= 2 * 9600;
      },
      5000));
  ASSERT_TRUE(MixerStreamAddChannel(mixer, source, 0));
  ASSERT_TRUE(WaitRealFor(
      [&] {
        read();
        return ChannelIsActive(source) == ACTIVE_STOPPED;
      },
      8000));
  // The tone's end comes out of the server's queue, then 0.2 s of silence.
  auto quietAfterTone = [&] {
    size_t frame = got.size() / 2;
    while (frame > 0 && std::fabs(got[2 * (frame - 1)]) <= 1e-4f) --frame;
    return frame > 0 && got.size() / 2 - frame >= 9600;
  };
  ASSERT_TRUE(WaitRealFor(
      [&] {
        read();
        return quietAfterTone();
      },
      static_cast<int>(kQueuedMs) + 4000));
  for (int c = 0; c < 2; ++c) {
    const ToneReport r = AnalyzeTone(got, 2, c, 48000, 1000);
    EXPECT_EQ(r.Length(), kFrames) << "channel " << c;
    EXPECT_NEAR(r.Frequency, 1000, 0.01) << "channel " << c;
    EXPECT_NEAR(r.Peak, 0.5f, 1e-4) << "channel " << c;
    EXPECT_EQ(r.Breaks, 0) << "channel " << c;
  }
  EXPECT_TRUE(guard.Seen().empty()) << guard.Seen().begin()->first;
  EXPECT_EQ(DeviceGetDropped(recorder), 0u);
  // The player's write calls are timed for its owner (at most 80 ms a call
  // over the tone's three seconds); a recorder has none to time.
  EXPECT_GE(DeviceGetProcessTimes(player).size(), 3000u / 80u);
  EXPECT_TRUE(DeviceGetProcessTimes(recorder).empty());
  DeviceStop(player);
  StreamFree(source);
  StreamFree(mixer);
}

// What the server is given ahead is 60 ms unless set; a render that keeps
// the server waiting longer than what it holds is counted as an underrun.
// The device keeps what its thread got when it asked for a raised priority,
// for its owner to tell: the raise is a fake here, since the test cannot
// make the system refuse or grant.
TEST_F(PulseDeviceTest, TheDeviceKeepsWhatPriorityItsThreadGot) {
  struct TRestoreRaise {
    ~TRestoreRaise() { DeviceSetPriorityProc(nullptr); }
  } restore;
  const struct {
    const char* Name;
    DEVICEPRIORITYPROC Raise;
    DWORD Kept;
  } cases[] = {
      {"granted", [] { return DEVICE_PRIORITY_REALTIME; }, DEVICE_PRIORITY_REALTIME},
      {"realtime refused", [] { return DEVICE_PRIORITY_NICE; }, DEVICE_PRIORITY_NICE},
      {"both refused", [] { return DEVICE_PRIORITY_NORMAL; }, DEVICE_PRIORITY_NORMAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DeviceSetPriorityProc(c.Raise);
    const HDEVICE player = Open("skarvel_null", 2, 0);
    ASSERT_NE(player, 0u);
    EXPECT_TRUE(WaitRealFor([&] { return DeviceGetPriority(player) != DEVICE_PRIORITY_UNKNOWN; }, 5000));
    EXPECT_EQ(DeviceGetPriority(player), c.Kept);
  }
  DeviceSetPriorityProc(nullptr);
  const HDEVICE system = Open("skarvel_null", 2, 0);
  ASSERT_NE(system, 0u);
  EXPECT_TRUE(WaitRealFor([&] { return DeviceGetPriority(system) != DEVICE_PRIORITY_UNKNOWN; }, 5000))
      << "the system's raise reports nothing";
}

TEST_F(PulseDeviceTest, AnOutputThatRunsDryIsCounted) {
  EXPECT_EQ(GetConfig(CONFIG_DEV_BUFFER), 60u);
  const DWORD savedBuffer = GetConfig(CONFIG_DEV_BUFFER);
  ASSERT_TRUE(SetConfig(CONFIG_DEV_BUFFER, 40));
  struct RestoreBuffer {
    DWORD ms;
    ~RestoreBuffer() { SetConfig(CONFIG_DEV_BUFFER, ms); }
  } restore{savedBuffer};
  const HDEVICE player = Open("skarvel_null", 2, 0);
  ASSERT_NE(player, 0u);
  // Silence, with one render that takes 300 ms of real time.
  struct Stalling {
    std::atomic<int> Calls{0};
    static DWORD Proc(HSTREAM, void* iBuffer, DWORD iLength, void* iUser) {
      auto* self = static_cast<Stalling*>(iUser);
      if (self->Calls.fetch_add(1) == 20) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::memset(iBuffer, 0, iLength);
      return iLength;
    }
  } stalling;
  const HSTREAM source = StreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE, &Stalling::Proc, &stalling);
  ASSERT_TRUE(DeviceSetOutput(player, source));
  EXPECT_EQ(DeviceGetUnderruns(player), 0u);
  ASSERT_TRUE(DeviceStart(player));
  EXPECT_TRUE(WaitRealFor([&] { return DeviceGetUnderruns(player) > 0; }, 8000)) << stalling.Calls.load();
  DeviceStop(player);
  StreamFree(source);
}

// With four busy programs per processor and a server that keeps
// up (realtime, as a desktop's is), an output with the device buffer as it
// is unless set keeps the server fed: a tone of four seconds arrives whole
// at the sink's monitor, and no underrun is counted. Its thread, left to
// wait for the processor among the busy ones, let the server run dry.
// It loads every processor, so it runs alone (test_audio_platform_busy),
// where it neither slows other tests nor is slowed by them.
TEST_F(PulseDeviceTest, AnOutputOnABusyMachineDoesNotRunDry) {
  constexpr int64_t kFrames = 6 * 48000;
  if (!std::getenv("SKARVEL_TEST_ALONE")) GTEST_SKIP() << "loads every processor: runs alone as test_audio_platform_busy";
  if (!fRealtime) GTEST_SKIP() << "the system does not allow realtime scheduling";
  BusyMachine busy(4 * std::max(1u, std::thread::hardware_concurrency()));
  TonePath path;
  ASSERT_NO_FATAL_FAILURE(OpenTonePath(path, kFrames));
  const HDEVICE recorder = path.Recorder, player = path.Player;
  const HSTREAM input = path.Input, mixer = path.Mixer, source = path.Source;
  ASSERT_TRUE(DeviceStart(recorder));
  ASSERT_TRUE(DeviceStart(player));
  std::vector<float> got, block(4096);
  auto read = [&] {
    const DWORD r = ChannelGetData(input, block.data(), static_cast<DWORD>(block.size() * 4));
    if (r != 0xFFFFFFFFu) got.insert(got.end(), block.begin(), block.begin() + r / 4);
    return false;
  };
  ASSERT_TRUE(MixerStreamAddChannel(mixer, source, 0));
  ASSERT_TRUE(WaitRealFor([&] { return read() || ChannelIsActive(source) == ACTIVE_STOPPED; }, 10000));
  WaitRealFor(read, 500);
  EXPECT_EQ(DeviceGetUnderruns(player), 0u);
  const ToneReport r = AnalyzeTone(got, 2, 0, 48000, 1000);
  EXPECT_EQ(r.Length(), kFrames);
  EXPECT_EQ(r.Breaks, 0);
  EXPECT_EQ(DeviceGetDropped(recorder), 0u);
  DeviceStop(player);
  DeviceStop(recorder);
  StreamFree(source);
  StreamFree(mixer);
}

// A device named explicitly stays on it when the server's default moves,
// even when it was the default when opened; the default device moves.
TEST_F(PulseDeviceTest, AnExplicitDeviceStaysWhereItWasPut) {
  const HDEVICE pinned = Open("skarvel_null", 2, 0);
  const HDEVICE following = Open("", 2, 0);
  ASSERT_NE(pinned, 0u);
  ASSERT_NE(following, 0u);
  ASSERT_TRUE(DeviceStart(pinned));
  ASSERT_TRUE(DeviceStart(following));
  ASSERT_TRUE(fServer->Pactl("load-module module-null-sink sink_name=second"));
  ASSERT_TRUE(fServer->Pactl("set-default-sink second"));
  // The sink index of each playing stream ("<input> <sink> <client> ...").
  std::vector<int> sinks;
  EXPECT_TRUE(WaitRealFor(
      [&] {
        sinks.clear();
        std::istringstream lines(fServer->PactlOutput("list short sink-inputs"));
        for (std::string line; std::getline(lines, line);) {
          std::istringstream fields(line);
          int input = -1, sink = -1;
          fields >> input >> sink;
          sinks.push_back(sink);
        }
        std::sort(sinks.begin(), sinks.end());
        return sinks == std::vector<int>{0, 1};
      },
      3000))
      << sinks.size();
}

// The sink's monitor, recorded with the real time each piece arrives: a
// recorded frame's time is its index over the rate plus the earliest arrival
// offset (a reader woken late does not count). A start's latency is from its
// click to the first sample of its tone, plus the sink's own latency, which
// it renders ahead of playing.
class MonitorTimeline {
public:
  using Steady = std::chrono::steady_clock;
  explicit MonitorTimeline(HDEVICE iRecorder) : fInput(DeviceGetInput(iRecorder)) {}

  static double Now() { return std::chrono::duration<double>(Steady::now().time_since_epoch()).count(); }
  void ReadFor(int iMs) {
    const auto until = Steady::now() + std::chrono::milliseconds(iMs);
    while (Steady::now() < until) {
      Read();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Milliseconds from iClick to the first sound within iWindowMs after it,
  // without the sink's latency; NaN when none was heard.
  double Onset(double iClick, int iWindowMs) const {
    const auto from = static_cast<size_t>(std::max(0.0, (iClick - fOrigin) * 48000));
    const auto to = std::min(fLeft.size(), from + static_cast<size_t>(48 * iWindowMs));
    const auto begin = fLeft.begin() + static_cast<std::ptrdiff_t>(std::min(from, to));
    const auto end = fLeft.begin() + static_cast<std::ptrdiff_t>(to);
    const auto onset = std::find_if(begin, end, [](float s) { return std::fabs(s) > 0.01f; });
    if (onset == end) return std::nan("");
    return (static_cast<double>(onset - fLeft.begin()) / 48000 + fOrigin - iClick) * 1000;
  }

private:
  void Read() {
    while (true) {
      const DWORD r = ChannelGetData(fInput, fBlock.data(), static_cast<DWORD>(fBlock.size() * 4));
      if (r == 0xFFFFFFFFu || r == 0) return;
      for (DWORD i = 0; i < r / 4; i += 2) fLeft.push_back(fBlock[i]);
      fOrigin = std::min(fOrigin, Now() - static_cast<double>(fLeft.size()) / 48000);
    }
  }

  HSTREAM fInput;
  std::vector<float> fLeft, fBlock = std::vector<float>(4096);
  double fOrigin = 1e300;
};

// "Latency: 3465 usec, configured 10000 usec" of the one sink, in ms; NaN when not found.
double SinkLatencyMs(const PulseTestServer& iServer) {
  const std::string sinks = iServer.PactlOutput("list sinks");
  const size_t configured = sinks.find("configured ");
  return configured == std::string::npos ? std::nan("") : std::atof(sinks.c_str() + configured + 11) / 1000.0;
}

// A sound started on a playing output is heard at the sink within a tenth
// of a second, with the device buffer as it is unless set. Twenty starts,
// one every 0.4 s.
TEST_F(PulseDeviceTest, AStartIsHeardWithinATenthOfASecond) {
  constexpr int kStarts = 20;
  const HDEVICE recorder = Open("skarvel_null.monitor", 0, 2);
  const HDEVICE player = Open("skarvel_null", 2, 0);
  ASSERT_NE(recorder, 0u);
  ASSERT_NE(player, 0u);
  MonitorTimeline monitor(recorder);
  const HSTREAM mixer = MixerStreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE | MIXER_NONSTOP);
  ASSERT_TRUE(DeviceSetOutput(player, mixer));
  ASSERT_TRUE(DeviceStart(recorder));
  ASSERT_TRUE(DeviceStart(player));
  monitor.ReadFor(3000);
  std::vector<double> clicks;
  for (int n = 0; n < kStarts; ++n) {
    ToneSource tone;
    tone.Frames = 48000 / 10;
    const HSTREAM source = StreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE, &ToneSource::Proc, &tone);
    clicks.push_back(MonitorTimeline::Now());
    ASSERT_TRUE(MixerStreamAddChannel(mixer, source, 0));
    monitor.ReadFor(400);
    MixerChannelRemove(source);
    StreamFree(source);
  }
  monitor.ReadFor(300);
  const double sinkMs = SinkLatencyMs(*fServer);
  ASSERT_FALSE(std::isnan(sinkMs));
  std::vector<double> latencies;
  for (double click : clicks) {
    const double onset = monitor.Onset(click, 400);
    ASSERT_FALSE(std::isnan(onset)) << "start " << latencies.size() << " not heard";
    latencies.push_back(onset + sinkMs);
  }
  std::sort(latencies.begin(), latencies.end());
  EXPECT_LT(latencies[kStarts * 95 / 100], 100.0) << "median " << latencies[kStarts / 2] << " ms, worst "
                                                  << latencies.back() << " ms";
  DeviceStop(player);
  DeviceStop(recorder);
  StreamFree(mixer);
}

// A sound started the moment an output opens, and those in its first two
// seconds, are heard as fast as on an output that has played a while: the
// first writes are neither held back by the stream nor queued behind
// silence, and the server (started just before, as a station's is at boot)
// plays the new stream at once. The recorder listens to the sink before the
// output opens.
TEST_F(PulseDeviceTest, AStartRightAfterTheOutputOpensIsHeardAsFast) {
  constexpr int kStarts = 8;
  constexpr int kApartMs = 300;
  const HDEVICE recorder = Open("skarvel_null.monitor", 0, 2);
  ASSERT_NE(recorder, 0u);
  MonitorTimeline monitor(recorder);
  ASSERT_TRUE(DeviceStart(recorder));
  monitor.ReadFor(1500);
  std::vector<ToneSource> tones(kStarts);
  std::vector<double> clicks;
  std::vector<HSTREAM> sources;
  const HSTREAM mixer = MixerStreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE | MIXER_NONSTOP);
  const HDEVICE player = Open("skarvel_null", 2, 0);
  ASSERT_NE(player, 0u);
  ASSERT_TRUE(DeviceSetOutput(player, mixer));
  ASSERT_TRUE(DeviceStart(player));
  for (ToneSource& tone : tones) {
    tone.Frames = 48000 / 10;
    const HSTREAM source = StreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE, &ToneSource::Proc, &tone);
    sources.push_back(source);
    clicks.push_back(MonitorTimeline::Now());
    ASSERT_TRUE(MixerStreamAddChannel(mixer, source, 0));
    monitor.ReadFor(kApartMs);
  }
  monitor.ReadFor(300);
  const double sinkMs = SinkLatencyMs(*fServer);
  ASSERT_FALSE(std::isnan(sinkMs));
  for (size_t n = 0; n < clicks.size(); ++n) {
    const double onset = monitor.Onset(clicks[n], kApartMs);
    EXPECT_LT(onset + sinkMs, 100.0) << "start " << n << ", " << (clicks[n] - clicks[0]) * 1000
                                     << " ms after the output opened (NaN: not heard)";
  }
  DeviceStop(player);
  DeviceStop(recorder);
  for (HSTREAM source : sources) StreamFree(source);
  StreamFree(mixer);
}

TEST_F(PulseDeviceTest, ReportsTheServerGone) {
  const HDEVICE player = Open("", 2, 0);
  ASSERT_NE(player, 0u);
  DeviceInfo info;
  ASSERT_TRUE(DeviceGetDeviceInfo(player, &info));
  EXPECT_EQ(info.id, "skarvel_null");
  EXPECT_TRUE(info.flags & DEVICE_DEFAULT);
  std::atomic<int> reports{0};
  ASSERT_TRUE(DeviceSetLostProc(
      player, [](HDEVICE, void* iUser) { static_cast<std::atomic<int>*>(iUser)->fetch_add(1); }, &reports));
  ASSERT_TRUE(DeviceStart(player));
  fServer->Stop(SIGKILL);
  ASSERT_TRUE(WaitRealFor([&] { return reports.load() > 0; }, 3000));
  EXPECT_EQ(DeviceIsActive(player), ACTIVE_STALLED);
  EXPECT_EQ(reports.load(), 1);
}

}  // namespace
}  // namespace skarvel::audio::test
