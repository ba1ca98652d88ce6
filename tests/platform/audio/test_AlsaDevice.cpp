// ALSA devices of the audio library through PortAudio, on a PCM of the
// test's own configuration that writes what it gets into a file (the file
// plugin over the null PCM, which takes data as fast as it comes: thirty
// seconds play in a moment).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "AudioTestSupport.h"
#include "JackTestSupport.h"
#include "ToneAnalysis.h"
#include "platform/audio/Devices.h"

namespace skarvel::audio::test {
namespace {

class AlsaDeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* why = SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    if (!std::filesystem::exists("/usr/share/alsa/alsa.conf")) GTEST_SKIP() << "ALSA's configuration is not installed";
    fFile = FixtureDir() / "alsa-out.raw";
    std::filesystem::remove(fFile);
    const auto conf = FixtureDir() / "asound.conf";
    std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\n"
                           "pcm.skarvel_file {\n  type file\n  slave.pcm \"null\"\n  file \""
                        << fFile.string() << "\"\n  format \"raw\"\n}\n";
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  }
  std::filesystem::path fFile;
};

TEST_F(AlsaDeviceTest, ListsTheConfiguredPcm) {
  const auto list = DeviceList(DEVICE_ALSA);
  auto it = std::find_if(list.begin(), list.end(), [](const DeviceInfo& d) { return d.id == "skarvel_file"; });
  ASSERT_NE(it, list.end());
  EXPECT_GE(it->outputNames.size(), 2u);
  EXPECT_EQ(DeviceInit(DEVICE_ALSA, "absent", "skarvel", 48000, 2, 0, 0), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_DEVICE);
}

// Thirty seconds of 1 kHz through a mixer that ends with its source: the
// file holds every sample in order, and the device stops by itself.
TEST_F(AlsaDeviceTest, AToneArrivesWholeInTheFile) {
  constexpr int64_t kFrames = 30 * 48000;
  const HDEVICE device = DeviceInit(DEVICE_ALSA, "skarvel_file", "skarvel", 48000, 2, 0, 0);
  ASSERT_NE(device, 0u);
  ToneSource tone;
  tone.Frames = kFrames;
  const HSTREAM mixer = MixerStreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE | MIXER_END);
  const HSTREAM source = StreamCreate(48000, 2, SAMPLE_FLOAT | STREAM_DECODE, &ToneSource::Proc, &tone);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, source, 0));
  ASSERT_TRUE(DeviceSetOutput(device, mixer));
  ASSERT_TRUE(DeviceStart(device));
  EXPECT_TRUE(WaitRealFor([&] { return DeviceIsActive(device) == ACTIVE_STOPPED; }, 20000));
  DeviceFree(device);
  const std::string bytes = ReadWholeFile(fFile);
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  for (int c = 0; c < 2; ++c) {
    const ToneReport r = AnalyzeTone(samples, 2, c, 48000, 1000);
    // The PCM starts with the silence its buffer was prepared with: two periods.
    EXPECT_LE(r.First, 2 * 480) << "channel " << c;
    EXPECT_EQ(r.Length(), kFrames) << "channel " << c;
    EXPECT_NEAR(r.Frequency, 1000, 0.01) << "channel " << c;
    EXPECT_NEAR(r.Peak, 0.5f, 1e-4) << "channel " << c;
    EXPECT_EQ(r.Breaks, 0) << "channel " << c;
  }
  StreamFree(source);
  StreamFree(mixer);
}

}  // namespace
}  // namespace skarvel::audio::test
