// The ALSA back-end's entries for the PCMs a configuration names and their
// channel groups, on a PCM of the test's own ALSA configuration (a file over
// the null PCM, which keeps every channel the engine wrote), and
// recording from a capture PCM that a sound server paces (the "pulse" PCM
// of alsa-plugins on a PulseAudio daemon of the test's own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "AlsaTestSupport.h"
#include "EngineTestSupport.h"
#include "modules/BassAudio/NativeAudio/AlsaBackend.h"
#include "platform/audio/JackTestSupport.h"
#include "platform/audio/PulseTestSupport.h"
#include "platform/audio/ToneAnalysis.h"
#include "ServerRecordingSupport.h"

namespace skarvel::test {
namespace {

class AlsaBackendTest : public EngineFixture {
protected:
  void SetUp() override {
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    if (!HaveAlsaConfiguration()) GTEST_SKIP() << "ALSA's configuration is not installed";
    fDir = std::filesystem::temp_directory_path() / ("skarvel-alsa-" + std::to_string(getpid()));
    UseAlsaFilePcm(fDir, fDir / "out.raw");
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

// Group texts cut a side into one entry per group, the whole device beside
// them only with the multichannel switch; a wrong text is logged and leaves
// that side without group entries, the other side as configured.
TEST_F(AlsaBackendTest, ChannelGroupsGiveOneEntryPerGroup) {
  struct Case {
    const char* section;  // of [ALSA Device skarvel_file]
    std::vector<std::string> playback, record;  // channel parts of the IDs, "" for the whole device
    const char* error;  // logged, "" for none
  } cases[] = {
      {"Channels=6\nOutputChannelGroups=1,2; 5,6\nInput=off\n", {"1/2", "5/6"}, {}, ""},
      {"Channels=4\nOutputChannelGroups=1;2,3,4\nEnableMultichannelDevice=on\nInputChannelGroups=2;1\n",
       {"", "1", "2/3/4"}, {"", "2", "1"}, ""},
      {"Channels=2\nOutputChannelGroups=-\n", {}, {""}, ""},
      {"Channels=2\nOutputChannelGroups=2,1\nInputChannelGroups=-\n", {"2/1"}, {}, ""},
      // An input without groups stays one entry, whatever its channels.
      {"Channels=4\nOutputChannelGroups=3,4\nEnableMultichannelDevice=on\n", {"", "3/4"}, {""}, ""},
      {"Channels=4\nOutputChannelGroups=1,2;2,3\n", {}, {""},
       "Error initializing ALSA device skarvel_file: Channel 1 is used twice in output configuration"},
      {"Channels=4\nOutputChannelGroups=1,2;5,6\nEnableMultichannelDevice=on\n", {""}, {""},
       "Error initializing ALSA device skarvel_file: Invalid channel 4 in output configuration"},
      {"Channels=2\nInputChannelGroups=1;x\n", {""}, {},
       "Error initializing ALSA device skarvel_file: Error parsing channel group configuration \"1;x\": "
       "'x' is not a valid integer value"},
  };
  auto ids = [](const std::vector<std::string>& iParts) {
    std::vector<std::string> out;
    for (const auto& part : iParts) out.push_back("ALSA:skarvel_file" + (part.empty() ? "" : ":" + part));
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    const size_t before = LogLines(lcError).size();
    WriteConfig("bass", std::string("[ALSA]\nDevices=skarvel_file\n[ALSA Device skarvel_file]\n") + c.section);
    Restart();
    EXPECT_EQ(IDs(Instance().GetPlaybackDevices()), ids(c.playback));
    EXPECT_EQ(IDs(Instance().GetRecordDevices()), ids(c.record));
    const auto lines = LogLines(lcError);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              std::string(c.error).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
  }
  WriteConfig("bass", "[ALSA]\nDevices=skarvel_file\n[ALSA Device skarvel_file]\nChannels=6\n"
                      "OutputChannelGroups=5,6\nInputChannelGroups=2\n");
  Restart();
  auto group = Instance().GetPlaybackDevices()->FindByID("ALSA:skarvel_file:5/6");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->GetDisplayName(), "ALSA: skarvel_file (5/6)");
  auto input = std::dynamic_pointer_cast<IRecordDevice>(Instance().GetRecordDevices()->FindByID("ALSA:skarvel_file:2"));
  ASSERT_TRUE(input);
  EXPECT_EQ(input->GetChannelCount(), 1);
}

// A tone on every channel, each later channel at half the level of the one before.
struct TStepTone : audio::test::ToneSource {
  static uint32_t Proc(uint32_t iHandle, void* iBuffer, uint32_t iLength, void* iUser) {
    const uint32_t result = ToneSource::Proc(iHandle, iBuffer, iLength, iUser);
    const int chans = static_cast<TStepTone*>(iUser)->Chans;
    auto* f = static_cast<float*>(iBuffer);
    for (size_t i = 0; i < (result & 0x7FFFFFFFu) / 4; ++i) f[i] /= static_cast<float>(1 << (i % static_cast<size_t>(chans)));
    return result;
  }
};

// A tone of its own through each group's entry of a six-channel PCM: the
// file the PCM wrote holds each tone whole on exactly its group's channels,
// in the group's order, and nothing on the channels of no group.
TEST_F(AlsaBackendTest, WhatAGroupPlaysArrivesOnItsChannels) {
  WriteConfig("bass", "[ALSA]\nDevices=skarvel_file\n[ALSA Device skarvel_file]\nChannels=6\nInput=off\n"
                      "OutputChannelGroups=5,6;1;4,3\n");
  Restart();
  struct Group {
    const char* id;
    double hz;
    std::vector<int> channels;  // of the PCM, 0-based
  } groups[] = {{"ALSA:skarvel_file:5/6", 500, {4, 5}},
                {"ALSA:skarvel_file:1", 1000, {0}},
                {"ALSA:skarvel_file:4/3", 1500, {3, 2}}};
  constexpr int kChannels = 6;
  std::vector<IAudioSinkPtr> sinks;
  std::vector<std::unique_ptr<TStepTone>> tones;
  std::vector<audio::HSTREAM> sources;
  int rate = 0;
  for (const auto& g : groups) {
    auto entry = std::dynamic_pointer_cast<IPlaybackDevice>(Instance().GetPlaybackDevices()->FindByID(g.id));
    ASSERT_TRUE(entry) << g.id;
    sinks.push_back(entry->Open());
    rate = sinks.back()->GetSamplerate();
    auto tone = std::make_unique<TStepTone>();
    tone->Hz = g.hz;
    tone->Rate = rate;
    tone->Chans = static_cast<int>(g.channels.size());
    tone->Frames = rate / 2;
    sources.push_back(audio::StreamCreate(static_cast<audio::DWORD>(rate), static_cast<audio::DWORD>(tone->Chans),
                                          audio::SAMPLE_FLOAT | audio::STREAM_DECODE, &TStepTone::Proc,
                                          tone.get()));
    ASSERT_NE(sources.back(), 0u);
    tones.push_back(std::move(tone));
  }
  for (size_t i = 0; i < sinks.size(); ++i) ASSERT_TRUE(audio::MixerStreamAddChannel(sinks[i]->GetHandle(), sources[i], 0));
  ASSERT_TRUE(audio::test::WaitRealFor(
      [&] {
        return std::all_of(sources.begin(), sources.end(),
                           [](audio::HSTREAM s) { return audio::ChannelIsActive(s) == audio::ACTIVE_STOPPED; });
      },
      20000));
  sinks.clear();  // the last entry closes the PCM, which has written everything
  for (audio::HSTREAM s : sources) audio::StreamFree(s);
  std::ifstream file(fDir / "out.raw", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  ASSERT_GE(samples.size(), static_cast<size_t>(kChannels * rate / 2));
  std::vector<bool> used(kChannels, false);
  for (const auto& g : groups)
    for (size_t k = 0; k < g.channels.size(); ++k) {
      const int c = g.channels[k];
      used[static_cast<size_t>(c)] = true;
      const audio::test::ToneReport r = audio::test::AnalyzeTone(samples, kChannels, c, rate, g.hz);
      EXPECT_EQ(r.Length(), rate / 2) << g.id << " channel " << c;
      EXPECT_NEAR(r.Frequency, g.hz, 0.01) << g.id << " channel " << c;
      EXPECT_NEAR(r.Peak, 0.5f / static_cast<float>(1 << k), 1e-4) << g.id << " channel " << c;
      EXPECT_EQ(r.Breaks, 0) << g.id << " channel " << c;
    }
  for (int c = 0; c < kChannels; ++c) {
    if (used[static_cast<size_t>(c)]) continue;
    EXPECT_EQ(audio::test::AnalyzeTone(samples, kChannels, c, rate, 1000).First, -1) << "channel " << c << " is silent";
  }
}

// What the PCM records, a level of its own on each of six channels (read
// from a file by the PCM): each input group's entry gives exactly its
// channels' levels, in the group's order.
TEST_F(AlsaBackendTest, AnInputGroupRecordsItsChannels) {
  constexpr int kChannels = 6;
  constexpr int kSeconds = 20;
  const auto level = [](int iChannel) { return 0.1f * static_cast<float>(iChannel + 1); };
  WriteConfig("bass", "[ALSA]\nDevices=skarvel_file\n[ALSA Device skarvel_file]\nChannels=6\nOutputChannelGroups=-\n"
                      "InputChannelGroups=6,5;2\n");
  Restart();  // the rate the PCM runs at
  auto five = std::dynamic_pointer_cast<IBassRecordDevice>(Instance().GetRecordDevices()->FindByID("ALSA:skarvel_file:6/5"));
  ASSERT_TRUE(five);
  five->Acquire();
  const int rate = five->GetSamplerate();
  five->Release();
  {
    std::vector<float> frames(static_cast<size_t>(kChannels) * static_cast<size_t>(rate) * kSeconds);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = level(static_cast<int>(i % kChannels));
    std::ofstream(fDir / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * 4));
  }
  UseAlsaFilePcm(fDir, fDir / "out.raw", fDir / "in.raw");
  Restart();
  const struct {
    const char* id;
    std::vector<int> channels;
  } groups[] = {{"ALSA:skarvel_file:6/5", {5, 4}}, {"ALSA:skarvel_file:2", {1}}};
  std::vector<IBassRecordDevicePtr> entries;
  std::vector<uint32_t> clients;
  for (const auto& g : groups) {
    entries.push_back(std::dynamic_pointer_cast<IBassRecordDevice>(Instance().GetRecordDevices()->FindByID(g.id)));
    ASSERT_TRUE(entries.back()) << g.id;
    EXPECT_EQ(entries.back()->GetChannelCount(), static_cast<int>(g.channels.size())) << g.id;
    clients.push_back(entries.back()->CreateClientStream());
    ASSERT_NE(clients.back(), 0u) << g.id;
  }
  for (size_t k = 0; k < clients.size(); ++k) {
    const auto& g = groups[k];
    const size_t chans = g.channels.size();
    // The first frame with sound: the file's levels, each channel its own.
    std::vector<float> frame;
    std::vector<float> block(1024 * chans);
    ASSERT_TRUE(audio::test::WaitRealFor(
        [&] {
          const auto got = audio::ChannelGetData(clients[k], block.data(), static_cast<audio::DWORD>(block.size() * 4));
          if (got == 0xFFFFFFFFu) return false;
          for (size_t i = 0; i + chans <= got / 4; i += chans)
            if (block[i] != 0.0f) {
              frame.assign(block.begin() + static_cast<std::ptrdiff_t>(i),
                           block.begin() + static_cast<std::ptrdiff_t>(i + chans));
              return true;
            }
          return false;
        },
        10000))
        << g.id;
    for (size_t c = 0; c < chans; ++c) EXPECT_FLOAT_EQ(frame[c], level(g.channels[c])) << g.id << " channel " << c;
  }
  for (size_t k = 0; k < clients.size(); ++k) entries[k]->FreeClientStream(clients[k]);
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
