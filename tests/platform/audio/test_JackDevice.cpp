// JACK devices of the audio library against a jackd of the test's own on the
// dummy driver: what our ports play arrives whole at another client, what
// another client plays arrives at our input, and a server that goes away is
// reported once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/audio/Devices.h"
#include "platform/audio/JackServer.h"
#include "AudioTestSupport.h"
#include "JackTestSupport.h"
#include "RealtimeGuard.h"
#include "StudioLoad.h"
#include "ToneAnalysis.h"

namespace skarvel::audio::test {
namespace {

class JackDeviceTest : public ::testing::Test {
protected:
  // Periods of 256 frames (5.3 ms), in real time.
  void SetUp() override {
    if (const char* why = SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    if (!HaveJackd()) GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
    fServer = std::make_unique<JackTestServer>(256);
    ASSERT_TRUE(fServer->Start()) << "jackd did not come up";
  }
  void TearDown() override {
    if (fDevice) DeviceFree(fDevice);
    fServer.reset();
  }

  HDEVICE Open(DWORD iOutputs, DWORD iInputs, DWORD iFlags = 0) {
    fDevice = DeviceInit(DEVICE_JACK, fServer->Name(), "skarvel", 0, iOutputs, iInputs, iFlags);
    return fDevice;
  }

  std::unique_ptr<JackTestServer> fServer;
  HDEVICE fDevice = 0;
};

TEST_F(JackDeviceTest, DescribesTheServerAndRefusesOneThatIsNotThere) {
  DeviceInfo info;
  ASSERT_TRUE(DeviceGetInfo(DEVICE_JACK, fServer->Name(), &info));
  EXPECT_EQ(info.id, fServer->Name());
  EXPECT_EQ(info.freq, 48000u);
  EXPECT_EQ(info.period, 256u);
  EXPECT_EQ(info.outputNames, (std::vector<std::string>{"system:playback_1", "system:playback_2"}));
  EXPECT_EQ(info.inputNames, (std::vector<std::string>{"system:capture_1", "system:capture_2"}));

  EXPECT_FALSE(DeviceGetInfo(DEVICE_JACK, fServer->Name() + "-absent", &info));
  EXPECT_EQ(ErrorGetCode(), ERROR_DEVICE);
  EXPECT_EQ(DeviceInit(DEVICE_JACK, fServer->Name() + "-absent", "skarvel", 0, 2, 0, 0), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_DEVICE);
}

// A damaged client database (an empty region file left by a program killed
// while it created it) makes every client of the library retry for seconds;
// asking for a server that is not running must not go near it.
TEST_F(JackDeviceTest, AServerThatIsNotRunningIsToldAtOnceWithoutTheClientLibrary) {
  EXPECT_TRUE(JackServerListening(fServer->Name()));
  fServer->Stop();
  EXPECT_FALSE(JackServerListening(fServer->Name()));

  const std::string dir = "/dev/shm/jack_db-" + std::to_string(getuid());
  const std::string region = dir + "/__db.001";
  ::mkdir(dir.c_str(), 0750);
  ASSERT_TRUE(std::ofstream(region).good());
  const auto start = std::chrono::steady_clock::now();
  DeviceInfo info;
  EXPECT_FALSE(DeviceGetInfo(DEVICE_JACK, fServer->Name(), &info));
  EXPECT_EQ(ErrorGetCode(), ERROR_DEVICE);
  EXPECT_EQ(DeviceInit(DEVICE_JACK, fServer->Name(), "skarvel", 0, 2, 0, 0), 0u);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::unlink(region.c_str());
  ::rmdir(dir.c_str());
  EXPECT_LT(seconds, 1.0);
}

TEST_F(JackDeviceTest, RefusesWhatItCannotPlay) {
  EXPECT_EQ(DeviceInit(DEVICE_JACK, fServer->Name(), "skarvel", 44100, 2, 0, 0), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_FREQ);
  EXPECT_EQ(DeviceInit(DEVICE_JACK, fServer->Name(), "skarvel", 0, 0, 0, 0), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLPARAM);

  ASSERT_NE(Open(2, 0), 0u);
  EXPECT_EQ(DeviceGetInput(fDevice), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_NOTAVAIL);
  const HSTREAM playing = MixerStreamCreate(48000, 2, SAMPLE_FLOAT);
  const HSTREAM mono = MixerStreamCreate(48000, 1, SAMPLE_FLOAT | STREAM_DECODE);
  const HSTREAM shorts = MixerStreamCreate(48000, 2, STREAM_DECODE);
  const HSTREAM good = MixerStreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE | MIXER_NONSTOP);
  struct Case {
    HSTREAM channel;
    int error;
  } cases[] = {{playing, ERROR_DECODE}, {mono, ERROR_FORMAT}, {shorts, ERROR_FORMAT}, {12345678, ERROR_HANDLE}};
  for (const auto& c : cases) {
    EXPECT_FALSE(DeviceSetOutput(fDevice, c.channel)) << c.channel;
    EXPECT_EQ(ErrorGetCode(), c.error) << c.channel;
  }
  ASSERT_TRUE(DeviceSetOutput(fDevice, good));
  ASSERT_TRUE(DeviceStart(fDevice));
  EXPECT_EQ(DeviceIsActive(fDevice), ACTIVE_PLAYING);
  // The device's thread reads the channel while it runs.
  EXPECT_FALSE(DeviceSetOutput(fDevice, good));
  EXPECT_EQ(ErrorGetCode(), ERROR_ALREADY);
  ASSERT_TRUE(DeviceStop(fDevice));
  EXPECT_EQ(DeviceIsActive(fDevice), ACTIVE_STOPPED);
  for (HSTREAM h : {playing, mono, shorts, good}) StreamFree(h);
}

// Five seconds of a 1 kHz tone through a mixer: every sample arrives, in
// order, at the level and frequency played, and nothing allocates or locks
// on the server's thread.
TEST_F(JackDeviceTest, PlaysAToneWholeToAnotherClient) {
  constexpr int64_t kFrames = 5 * 48000;
  JackTestClient tester(fServer->Name(), 2, kFrames + 4 * 48000);
  ASSERT_TRUE(tester.Ok());
  ASSERT_NE(Open(2, 0), 0u);
  const auto ports = DeviceGetPorts(fDevice, true);
  ASSERT_EQ(ports.size(), 2u);
  ToneSource tone;
  tone.Frames = kFrames;
  const HSTREAM mixer = MixerStreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE | MIXER_NONSTOP);
  const HSTREAM source = StreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE, &ToneSource::Proc, &tone);
  ASSERT_TRUE(DeviceSetOutput(fDevice, mixer));
  RealtimeGuard guard;
  ASSERT_TRUE(DeviceStart(fDevice));
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(tester.Connect(ports[static_cast<size_t>(k)], tester.InPort(k)));
  // Joins the running mixer once the tester hears us.
  ASSERT_TRUE(MixerStreamAddChannel(mixer, source, 0));
  ASSERT_TRUE(WaitRealFor([&] { return ChannelIsActive(source) == ACTIVE_STOPPED; }, 8000));
  const size_t ended = tester.Captured();
  ASSERT_TRUE(WaitRealFor([&] { return tester.Captured() >= ended + 4800; }, 1000));
  ASSERT_TRUE(DeviceStop(fDevice));
  const auto captured = tester.Capture();
  for (int c = 0; c < 2; ++c) {
    const ToneReport r = AnalyzeTone(captured, 2, c, 48000, 1000);
    EXPECT_EQ(r.Length(), kFrames) << "channel " << c;
    EXPECT_NEAR(r.Frequency, 1000, 0.01) << "channel " << c;
    EXPECT_NEAR(r.Peak, 0.5f, 1e-4) << "channel " << c;
    EXPECT_EQ(r.Breaks, 0) << "channel " << c;
  }
  EXPECT_TRUE(guard.Seen().empty()) << guard.Seen().begin()->first;
  StreamFree(source);
  StreamFree(mixer);
}

// Eight players and a cart on a period of 256 frames, files decoded ahead,
// players restarted meanwhile: the process call neither allocates nor waits
// on a lock, the output reaches another client, and each call is timed.
TEST_F(JackDeviceTest, AStudioLoadPlaysWithoutAllocatingOrLockingInTheProcessCall) {
  if (!HaveTool("sox") || !HaveTool("lame")) GTEST_SKIP() << "sox and lame are needed for the files";
  const auto dir = FixtureDir() / "studio";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(StudioLoad::MakeFiles(dir, 5));
  JackTestClient tester(fServer->Name(), 2, 4 * 48000);
  ASSERT_TRUE(tester.Ok());
  ASSERT_NE(Open(2, 0), 0u);
  StudioLoad studio(dir, ASYNCFILE);
  ASSERT_TRUE(studio.Ok());
  ASSERT_TRUE(DeviceSetOutput(fDevice, studio.Master()));
  const auto ports = DeviceGetPorts(fDevice, true);
  RealtimeGuard guard;
  ASSERT_TRUE(DeviceStart(fDevice));
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(tester.Connect(ports[static_cast<size_t>(k)], tester.InPort(k)));
  ASSERT_TRUE(WaitRealFor([&] { return tester.Captured() >= 4800; }, 5000));
  const size_t timedBefore = DeviceGetProcessTimes(fDevice).size();
  const size_t heardBefore = tester.Captured();
  // A restart every tenth of a second as the tester hears it.
  for (int k = 0; k <= StudioLoad::kPlayers; ++k) {
    ASSERT_TRUE(studio.Restart(k));
    const size_t heard = tester.Captured();
    ASSERT_TRUE(WaitRealFor([&] { return tester.Captured() >= heard + 4800; }, 2000));
  }
  const size_t timed = DeviceGetProcessTimes(fDevice).size() - timedBefore;
  const size_t periods = (tester.Captured() - heardBefore) / 256;
  ASSERT_TRUE(DeviceStop(fDevice));
  for (const auto& [what, n] : guard.Seen()) ADD_FAILURE() << what << " x" << n;
  const auto captured = tester.Capture();
  EXPECT_GT(*std::max_element(captured.begin(), captured.end()), 0.02f);
  // Every call is timed: one a period.
  EXPECT_NEAR(static_cast<double>(timed), static_cast<double>(periods), 2.0);
}

// What another client plays into our ports comes out of the input stream
// whole; a slave split follows it at the server's pace through the pull.
TEST_F(JackDeviceTest, RecordsWhatAnotherClientPlays) {
  JackTestClient tester(fServer->Name(), 2, 48000);
  ASSERT_TRUE(tester.Ok());
  ASSERT_NE(Open(0, 2), 0u);
  const HSTREAM input = DeviceGetInput(fDevice);
  ASSERT_NE(input, 0u);
  const HSTREAM driver = SplitStreamCreate(input, STREAM_DECODE, nullptr);
  const HSTREAM client = SplitStreamCreate(input, STREAM_DECODE | SPLIT_SLAVE, nullptr);
  ASSERT_NE(driver, 0u);
  ASSERT_NE(client, 0u);
  ASSERT_TRUE(DeviceSetInputPull(fDevice, driver));
  tester.PlayTone(1000, 0.25f);
  ASSERT_TRUE(DeviceStart(fDevice));
  const auto ports = DeviceGetPorts(fDevice, false);
  ASSERT_EQ(ports.size(), 2u);
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(tester.Connect(tester.OutPort(k), ports[static_cast<size_t>(k)]));
  std::vector<float> got;
  std::vector<float> block(4096);
  ASSERT_TRUE(WaitRealFor(
      [&] {
        const DWORD r = ChannelGetData(client, block.data(), static_cast<DWORD>(block.size() * 4));
        if (r != 0xFFFFFFFFu) got.insert(got.end(), block.begin(), block.begin() + r / 4);
        return got.size() >= 3 * 48000 * 2;
      },
      10000));
  ASSERT_TRUE(DeviceStop(fDevice));
  for (int c = 0; c < 2; ++c) {
    const ToneReport r = AnalyzeTone(got, 2, c, 48000, 1000);
    ASSERT_GE(r.First, 0) << "channel " << c;
    EXPECT_NEAR(r.Frequency, 1000, 0.01) << "channel " << c;
    EXPECT_NEAR(r.Peak, 0.25f, 1e-4) << "channel " << c;
    EXPECT_EQ(r.Breaks, 0) << "channel " << c;
  }
  EXPECT_EQ(DeviceGetDropped(fDevice), 0u);
  StreamFree(client);
  StreamFree(driver);
}

// The server ends while we play: the device reports it once, stays stalled,
// and frees without waiting for the gone server. (A killed server, SIGKILL,
// is reported the same way, but leaves its entry in JACK's registry of
// servers in shared memory, of which there are only eight.)
TEST_F(JackDeviceTest, ReportsTheServerGoneOnce) {
  ASSERT_NE(Open(2, 2), 0u);
  std::atomic<int> reports{0};
  ASSERT_TRUE(DeviceSetLostProc(
      fDevice, [](HDEVICE, void* iUser) { static_cast<std::atomic<int>*>(iUser)->fetch_add(1); }, &reports));
  ASSERT_TRUE(DeviceStart(fDevice));
  fServer->Stop(SIGTERM);
  ASSERT_TRUE(WaitRealFor([&] { return reports.load() > 0; }, 3000));
  EXPECT_EQ(DeviceIsActive(fDevice), ACTIVE_STALLED);
  EXPECT_FALSE(DeviceStart(fDevice));
  EXPECT_EQ(ErrorGetCode(), ERROR_DEVICE);
  EXPECT_TRUE(DeviceFree(fDevice));
  fDevice = 0;
  EXPECT_EQ(reports.load(), 1);
}

}  // namespace
}  // namespace skarvel::audio::test
