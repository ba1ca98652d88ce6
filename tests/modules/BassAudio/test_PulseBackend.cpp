// The PulseAudio back-end of the engine against a daemon of the test's own
// with a float null sink: the device lists follow the server's sinks while
// running, "PULSE:default" moves with the server's default, and the null
// sink's monitor records what another program plays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "EngineTestSupport.h"
#include "ReadmeBlocks.h"
#include "modules/BassAudio/Pulse/PulseBackend.h"
#include "modules/BassAudio/RecordDevice.h"
#include "platform/audio/PulseTestSupport.h"
#include "ServerRecordingSupport.h"

namespace skarvel::test {
namespace {

using audio::test::PulseTestServer;
using audio::test::WaitRealFor;

class PulseBackendTest : public EngineFixture {
protected:
  void SetUp() override {
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    if (!audio::test::HavePulseaudio()) GTEST_SKIP() << "pulseaudio is not installed (Debian package pulseaudio)";
    fServer = std::make_unique<PulseTestServer>();
    ASSERT_TRUE(fServer->Start()) << "pulseaudio did not come up";
    EngineFixture::SetUp();
  }
  void TearDown() override {
    EngineFixture::TearDown();
    fServer.reset();
  }
  std::vector<std::string> IDs(const IAudioDeviceListPtr& iList) {
    std::vector<std::string> out;
    for (int i = 0; i < iList->GetCount(); ++i)
      if (auto d = iList->GetAudioDevice(i); d->GetDeviceClass() == DEVICE_CLASS_PULSE) out.push_back(d->GetID());
    std::sort(out.begin(), out.end());
    return out;
  }
  // What a record entry's client hears now: the last frame of all that came
  // since the last call (nothing when nothing came).
  static std::vector<float> Hear(uint32_t iClient) {
    std::vector<float> block(4096), last;
    while (true) {
      const auto r = audio::ChannelGetData(iClient, block.data(), static_cast<audio::DWORD>(block.size() * 4));
      if (r == 0xFFFFFFFFu || r < 8) return last;
      last.assign(block.begin() + r / 4 - 2, block.begin() + r / 4);
    }
  }

  std::unique_ptr<PulseTestServer> fServer;
};

// The playout's PulseAudio client talks to the server only when its routing
// names one of the server's devices: nothing else asked for it.
class PulseBackendPlayoutTest : public PulseBackendTest {
protected:
  void Configure() override { fRunMode = rmPlayout; }
  static bool WatchThreadRuns() {
    const std::string name = KernelThreadName("PulseWatchThread");
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string line;
      if (std::getline(comm, line) && line == name) return true;
    }
    return false;
  }
};

TEST_F(PulseBackendPlayoutTest, TheClientStartsOnlyForARoutingThatNamesItsDevices) {
  struct TCase {
    const char* Name;
    std::string Devices;
    bool Started;
  };
  const TCase cases[] = {
      {"nothing configured", "", false},
      {"another kind of device", "[Playback]\nDefault=ALSA:hw:0,0\n", false},
      {"a sink", "[Playback]\nDefault=PULSE:skarvel_null\n", true},
      {"a source, in any letter case", "[Recording]\nDefault=pulse:default\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteConfig("devices", c.Devices);
    Restart();
    EXPECT_EQ(!IDs(Instance().GetPlaybackDevices()).empty(), c.Started);
    EXPECT_EQ(WatchThreadRuns(), c.Started);
  }
}

// The README's example plays the encoder's output on the server's default
// device (the outputs play into the encoder, which this program lacks).
TEST_F(PulseBackendTest, TheReadmesExamplePlaysTheEncodersOutputHere) {
  WriteConfig("devices", ReadmeBlock("ini", "[Playback]\nDefault=Encoder\nEncoder=PULSE:"));
  Restart();
  auto playback = Instance().GetPlaybackRouting();
  playback->AddNode("Encoder", "", NOAUDIO_DEVICE_ID, "Encoder", 3, ncPlayback, {});
  EXPECT_FALSE(playback->Resolve("Encoder").IsInvalid);
  const auto device = Instance().GetPlaybackDevices()->FindByID("PULSE:default");
  ASSERT_TRUE(device);
  EXPECT_EQ(playback->GetPlaybackDevice("Encoder"), device);
}

TEST_F(PulseBackendTest, TheListsFollowTheServersDevicesWhileRunning) {
  EXPECT_EQ(IDs(Instance().GetPlaybackDevices()), (std::vector<std::string>{"PULSE:default", "PULSE:skarvel_null"}));
  EXPECT_EQ(IDs(Instance().GetRecordDevices()),
            (std::vector<std::string>{"PULSE:default", "PULSE:skarvel_null.monitor"}));
  auto monitor = Instance().GetRecordDevices()->FindByID("PULSE:skarvel_null.monitor");
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->GetSortOrder(), 1001);
  EXPECT_EQ(Instance().GetPlaybackDevices()->FindByID("PULSE:default")->GetDisplayName(),
            "PulseAudio: Default Device");
  const auto kept = Instance().GetPlaybackDevices()->FindByID("PULSE:skarvel_null");

  ASSERT_TRUE(fServer->Pactl("load-module module-null-sink sink_name=second channels=4 "
                             "sink_properties=device.description=Second"));
  fDriver->Advance(TBassPulseManager::kWatchIntervalMs);
  Settle();
  EXPECT_EQ(IDs(Instance().GetPlaybackDevices()),
            (std::vector<std::string>{"PULSE:default", "PULSE:second", "PULSE:second:1/2", "PULSE:second:3/4",
                                      "PULSE:skarvel_null"}));
  EXPECT_EQ(Instance().GetPlaybackDevices()->FindByID("PULSE:second:3/4")->GetDisplayName(),
            "PulseAudio: Second (3/4)");
  EXPECT_EQ(IDs(Instance().GetRecordDevices()),
            (std::vector<std::string>{"PULSE:default", "PULSE:second.monitor", "PULSE:skarvel_null.monitor"}));
  // A device that stays keeps its entry.
  EXPECT_EQ(Instance().GetPlaybackDevices()->FindByID("PULSE:skarvel_null"), kept);

  ASSERT_TRUE(fServer->Pactl("unload-module module-null-sink"));
  fDriver->Advance(TBassPulseManager::kWatchIntervalMs);
  Settle();
  EXPECT_TRUE(IDs(Instance().GetPlaybackDevices()).empty());
}

// A source plays through "PULSE:default"; the server's default moves to a
// second sink, and what plays moves with it: the second sink's monitor
// hears it, the first one's falls silent.
TEST_F(PulseBackendTest, TheDefaultEntryMovesWithTheServersDefault) {
  ASSERT_TRUE(fServer->Pactl("load-module module-null-sink sink_name=second format=float32le rate=48000 channels=2"));
  fDriver->Advance(TBassPulseManager::kWatchIntervalMs);
  Settle();
  auto first = std::dynamic_pointer_cast<IBassRecordDevice>(
      Instance().GetRecordDevices()->FindByID("PULSE:skarvel_null.monitor"));
  auto second =
      std::dynamic_pointer_cast<IBassRecordDevice>(Instance().GetRecordDevices()->FindByID("PULSE:second.monitor"));
  ASSERT_TRUE(first && second);
  const uint32_t firstClient = first->CreateClientStream();
  const uint32_t secondClient = second->CreateClientStream();

  auto output = std::dynamic_pointer_cast<IPlaybackDevice>(Instance().GetPlaybackDevices()->FindByID("PULSE:default"));
  ASSERT_TRUE(output);
  IAudioSinkPtr sink = output->Open();
  TConstantSource constant{{0.25f, -0.5f}};
  const audio::HSTREAM source = constant.Create();
  ASSERT_TRUE(audio::MixerStreamAddChannel(sink->GetHandle(), source, 0));
  const std::vector<float> played{0.25f, -0.5f};
  EXPECT_TRUE(WaitRealFor([&] { return Hear(firstClient) == played; }, 3000));

  ASSERT_TRUE(fServer->Pactl("set-default-sink second"));
  EXPECT_TRUE(WaitRealFor([&] { return Hear(secondClient) == played; }, 3000));
  // The first monitor, named explicitly, stays where it was: once what it
  // had queued is read, it gives silence or, idle, nothing.
  Hear(firstClient);
  int heard = 0;
  WaitRealFor(
      [&] {
        heard += Hear(firstClient) == played;
        return false;
      },
      200);
  EXPECT_EQ(heard, 0);
  sink.reset();
  audio::StreamFree(source);
  first->FreeClientStream(firstClient);
  second->FreeClientStream(secondClient);
}

// A render that keeps the server waiting longer than the device buffer (a
// stalled render, made by the source below) runs the output dry. The next
// look of the watch logs it once with how often, and the count since the
// output opened; a look with nothing new logs nothing.
TEST_F(PulseBackendTest, AnOutputThatRanDryIsLoggedOnceWithItsCount) {
  struct TStallingSource {
    std::atomic<int> Calls{0};
    std::atomic<int> StallAt{-1};  // the render that stalls, once
    static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
      auto* self = static_cast<TStallingSource*>(iUser);
      if (self->Calls.fetch_add(1) == self->StallAt.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // longer than the 60 ms buffer
      std::memset(iBuffer, 0, iLength);
      return iLength;
    }
  } stalling;
  auto output =
      std::dynamic_pointer_cast<IPlaybackDevice>(Instance().GetPlaybackDevices()->FindByID("PULSE:skarvel_null"));
  ASSERT_TRUE(output);
  IAudioSinkPtr sink = output->Open();
  const audio::HSTREAM source =
      audio::StreamCreate(48000, 2, audio::STREAM_DECODE | audio::SAMPLE_FLOAT, &TStallingSource::Proc, &stalling);
  ASSERT_TRUE(audio::MixerStreamAddChannel(sink->GetHandle(), source, 0));
  const std::regex said(R"(Null Output: the sound server ran out of sound (\d+) times? \((\d+) since the output opened\))");
  size_t seen = 0;
  // One look of the watch; the lines about running dry that it logged.
  auto look = [&] {
    fDriver->Advance(TBassPulseManager::kWatchIntervalMs);
    Settle();
    std::vector<std::string> lines;
    const auto warnings = LogLines(lcWarning);
    for (size_t i = seen; i < warnings.size(); ++i)
      if (warnings[i].find("ran out of sound") != std::string::npos) lines.push_back(warnings[i]);
    seen = warnings.size();
    return lines;
  };
  // Stalls one render and waits (a bound, not a pace) until the output has
  // played on well after it.
  auto stall = [&] {
    const int at = stalling.Calls.load() + 5;
    stalling.StallAt = at;
    return WaitRealFor([&] { return stalling.Calls.load() > at + 50; }, 10000);
  };
  EXPECT_TRUE(WaitRealFor([&] { return stalling.Calls.load() > 20; }, 5000)) << "the output does not play";
  EXPECT_EQ(look(), std::vector<std::string>{}) << "an output that plays is not dry";

  uint64_t total = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("stall " + std::to_string(round + 1));
    ASSERT_TRUE(stall());
    const auto lines = look();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines[0], match, said)) << lines[0];
    const uint64_t fresh = std::stoull(match[1].str());
    EXPECT_GE(fresh, 1u);
    EXPECT_NE(lines[0].find(std::to_string(fresh) + (fresh == 1 ? " time (" : " times (")), std::string::npos)
        << lines[0];
    total += fresh;
    EXPECT_EQ(std::stoull(match[2].str()), total) << lines[0];
    EXPECT_EQ(look(), std::vector<std::string>{}) << "logged again with nothing new";
  }
  audio::MixerChannelRemove(source);
  sink.reset();
  audio::StreamFree(source);
}

// An output whose thread the system refused realtime priority is told once
// a run, whatever how often outputs open, with what allows it; one that got
// it is not. The raise is a fake: the test cannot make the system refuse.
TEST_F(PulseBackendTest, ARefusedRealtimePriorityIsToldOnceARun) {
  struct TRestoreRaise {
    ~TRestoreRaise() { audio::DeviceSetPriorityProc(nullptr); }
  } restore;
  auto output =
      std::dynamic_pointer_cast<IPlaybackDevice>(Instance().GetPlaybackDevices()->FindByID("PULSE:skarvel_null"));
  ASSERT_TRUE(output);
  size_t seen = 0;
  // Opens the output, and looks a few times; the priority lines logged since the last call.
  auto openAndLook = [&] {
    IAudioSinkPtr sink = output->Open();
    for (int look = 0; look < 3; ++look) {
      fDriver->Advance(TBassPulseManager::kWatchIntervalMs);
      Settle();
    }
    std::vector<std::string> lines;
    const auto warnings = LogLines(lcWarning);
    for (size_t i = seen; i < warnings.size(); ++i)
      if (warnings[i].find("priority") != std::string::npos) lines.push_back(warnings[i]);
    seen = warnings.size();
    return lines;
  };
  audio::DeviceSetPriorityProc([] { return audio::DEVICE_PRIORITY_REALTIME; });
  EXPECT_EQ(openAndLook(), std::vector<std::string>{}) << "realtime was granted";

  audio::DeviceSetPriorityProc([] { return audio::DEVICE_PRIORITY_NORMAL; });
  const auto lines = openAndLook();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("Null Output: the system refused the sound output realtime priority; it runs at normal "
                          "priority and may run dry under load. rtkit (Debian package rtkit) or a line \"@audio - "
                          "rtprio 95\" in /etc/security/limits.conf, for a user in the group audio, allows it"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(openAndLook(), std::vector<std::string>{}) << "told again when the output opened again";
}

// What paplay plays into the null sink, recorded from the sink's monitor
// through the record entry by the recorder: the tone whole, at its pitch and
// level, and as long as it was played.
TEST_F(PulseBackendTest, TheRecorderKeepsWhatAnotherProgramPlayed) {
  ASSERT_EQ(std::system("command -v paplay >/dev/null 2>&1"), 0) << "paplay is missing (Debian package pulseaudio-utils)";
  const std::string tone = TServerTone::Make(fRoot);
  ASSERT_FALSE(tone.empty()) << "sox could not make the tone";
  auto monitor = std::dynamic_pointer_cast<IBassRecordDevice>(
      Instance().GetRecordDevices()->FindByID("PULSE:skarvel_null.monitor"));
  ASSERT_TRUE(monitor);
  int channels = 0, rate = 0;
  const std::vector<float> got = RecordOutsidePlayer(Instance(), *fDriver, monitor, tone, "skarvel_null", &channels, &rate);
  EXPECT_EQ(rate, 48000);
  ExpectWholeTone(got, channels, rate);
}

}  // namespace
}  // namespace skarvel::test
