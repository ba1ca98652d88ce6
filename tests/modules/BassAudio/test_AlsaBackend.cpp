// The ALSA back-end's entries for the PCMs a configuration names, on a
// PCM of the test's own ALSA configuration (a file over the null PCM), and
// recording from a capture PCM that a sound server paces (the "pulse" PCM
// of alsa-plugins on a PulseAudio daemon of the test's own).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EngineTestSupport.h"
#include "modules/BassAudio/NativeAudio/AlsaBackend.h"
#include "platform/audio/JackTestSupport.h"
#include "platform/audio/PulseTestSupport.h"
#include "ServerRecordingSupport.h"

namespace skarvel::test {
namespace {

class AlsaBackendTest : public EngineFixture {
protected:
  void SetUp() override {
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    if (!std::filesystem::exists("/usr/share/alsa/alsa.conf")) GTEST_SKIP() << "ALSA's configuration is not installed";
    fDir = std::filesystem::temp_directory_path() / ("skarvel-alsa-" + std::to_string(getpid()));
    std::filesystem::create_directories(fDir);
    std::ofstream(fDir / "asound.conf") << "</usr/share/alsa/alsa.conf>\npcm.skarvel_file {\n  type file\n"
                                           "  slave.pcm \"null\"\n  file \"" << (fDir / "out.raw").string()
                                        << "\"\n  format \"raw\"\n}\n";
    setenv("ALSA_CONFIG_PATH", (fDir / "asound.conf").c_str(), 1);
    EngineFixture::SetUp();
  }
  void TearDown() override {
    EngineFixture::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(fDir, ec);
  }
  std::vector<std::string> IDs(const IAudioDeviceListPtr& iList) {
    std::vector<std::string> out;
    for (int i = 0; i < iList->GetCount(); ++i)
      if (auto d = iList->GetAudioDevice(i); d->GetDeviceClass() == DEVICE_CLASS_ALSA) out.push_back(d->GetID());
    return out;
  }
  std::filesystem::path fDir;
};

TEST_F(AlsaBackendTest, EntriesForTheConfiguredPcmsThatAreThere) {
  struct Case {
    const char* settings;
    std::vector<std::string> playback, record;
  } cases[] = {
      {"", {}, {}},
      {"[ALSA]\nDevices=skarvel_file; absent\n[ALSA Device skarvel_file]\nInput=off\n", {"ALSA:skarvel_file"}, {}},
      {"[ALSA]\nDevices=skarvel_file\n", {"ALSA:skarvel_file"}, {"ALSA:skarvel_file"}},
      {"[ALSA]\nDevices=skarvel_file\n[ALSA Device skarvel_file]\nChannels=6\nInput=off\n",
       {"ALSA:skarvel_file:1/2", "ALSA:skarvel_file:3/4", "ALSA:skarvel_file:5/6"}, {}},
      {"[ALSA]\nDevices=skarvel_file\n[ALSA Device skarvel_file]\nChannels=4\nInput=off\n"
       "EnableMultichannelDevice=on\n",
       {"ALSA:skarvel_file", "ALSA:skarvel_file:1/2", "ALSA:skarvel_file:3/4"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    WriteConfig("bass", c.settings);
    Restart();
    EXPECT_EQ(IDs(Instance().GetPlaybackDevices()), c.playback);
    EXPECT_EQ(IDs(Instance().GetRecordDevices()), c.record);
  }
  auto pair = Instance().GetPlaybackDevices()->FindByID("ALSA:skarvel_file:3/4");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->GetDisplayName(), "ALSA: skarvel_file (3/4)");
  EXPECT_EQ(pair->GetSortOrder(), SORT_ORDER_ALSA);
}

// A configured PCM that is not there: what the library says about it is in
// the log at Debug (it would have gone to the terminal by itself).
TEST_F(AlsaBackendTest, TheLibrarysWordsOnABrokenPcmGoToTheLog) {
  // A PCM over one that is not there: the library complains whenever the
  // PCMs are looked through, on any computer.
  std::ofstream(fDir / "asound.conf", std::ios::app)
      << "pcm.skarvel_broken {\n  type plug\n  slave.pcm \"skarvel_nowhere\"\n}\n";
  WriteConfig("bass", "[ALSA]\nDevices=skarvel_broken\n");
  Restart();
  EXPECT_TRUE(IDs(Instance().GetPlaybackDevices()).empty());
  std::string said;
  for (const auto& line : LogLines(lcDebug))
    if (line.rfind("ALSA: ALSA lib ", 0) == 0) said += line + "\n";
  EXPECT_NE(said.find("Unknown PCM skarvel_nowhere"), std::string::npos) << said;
}

class AlsaPulseInputTest : public EngineFixture {
protected:
  void SetUp() override {
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    ASSERT_TRUE(std::filesystem::exists("/usr/share/alsa/alsa.conf")) << "ALSA's configuration is missing";
    ASSERT_TRUE(audio::test::HavePulseaudio()) << "pulseaudio is missing (Debian package pulseaudio)";
    fServer = std::make_unique<audio::test::PulseTestServer>();
    ASSERT_TRUE(fServer->Start()) << "pulseaudio did not come up";
    fDir = std::filesystem::temp_directory_path() / ("skarvel-alsa-pulse-" + std::to_string(getpid()));
    std::filesystem::create_directories(fDir);
    // The server is the one PULSE_SERVER names.
    std::ofstream(fDir / "asound.conf") << "</usr/share/alsa/alsa.conf>\npcm.skarvel_pulse {\n  type pulse\n"
                                           "  device \"skarvel_null.monitor\"\n}\n";
    setenv("ALSA_CONFIG_PATH", (fDir / "asound.conf").c_str(), 1);
    EngineFixture::SetUp();
  }
  void TearDown() override {
    EngineFixture::TearDown();
    fServer.reset();
    std::error_code ec;
    if (!fDir.empty()) std::filesystem::remove_all(fDir, ec);
  }
  void Configure() override { WriteConfig("bass", "[ALSA]\nDevices=skarvel_pulse\n"); }

  std::unique_ptr<audio::test::PulseTestServer> fServer;
  std::filesystem::path fDir;
};

// What paplay plays into the null sink, read by the ALSA back-end from the
// "pulse" PCM on the sink's monitor and recorded by the recorder: the tone
// whole, at its pitch and level, and as long as it was played.
TEST_F(AlsaPulseInputTest, TheRecorderKeepsWhatAnotherProgramPlayed) {
  ASSERT_EQ(std::system("command -v paplay >/dev/null 2>&1"), 0) << "paplay is missing (Debian package pulseaudio-utils)";
  ASSERT_TRUE(std::filesystem::exists("/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so") ||
              std::system("ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so >/dev/null 2>&1") == 0)
      << "ALSA's pulse PCM is missing (Debian package libasound2-plugins)";
  const std::string tone = TServerTone::Make(fRoot);
  ASSERT_FALSE(tone.empty()) << "sox could not make the tone";
  auto input = std::dynamic_pointer_cast<IBassRecordDevice>(Instance().GetRecordDevices()->FindByID("ALSA:skarvel_pulse"));
  ASSERT_TRUE(input);
  int channels = 0, rate = 0;
  const std::vector<float> got = RecordOutsidePlayer(Instance(), *fDriver, input, tone, "skarvel_null", &channels, &rate);
  ExpectWholeTone(got, channels, rate);
}

}  // namespace
}  // namespace skarvel::test
