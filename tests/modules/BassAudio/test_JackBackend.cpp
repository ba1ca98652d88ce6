// The JACK back-end of the engine against a jackd of the test's own (dummy
// driver, 4 playback and 2 capture ports): the device lists, a tone played
// through a playback entry heard whole by another client, and what another
// client plays recorded through a record entry.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "ReadmeBlocks.h"
#include "modules/BassAudio/Jack/JackBackend.h"
#include "Instance/files/FileData.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/FileDataRecorder.h"
#include "modules/BassAudio/RecordDevice.h"
#include "platform/audio/JackTestSupport.h"
#include "platform/audio/ToneAnalysis.h"

namespace skarvel::test {
namespace {

using audio::test::AnalyzeTone;
using audio::test::JackTestClient;
using audio::test::JackTestServer;
using audio::test::ToneReport;
using audio::test::ToneSource;
using audio::test::WaitRealFor;

class JackBackendTest : public EngineFixture {
protected:
  void SetUp() override {
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    if (!audio::test::HaveJackd()) GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
    fServer = std::make_unique<JackTestServer>(256, 48000, 4);
    ASSERT_TRUE(fServer->Start()) << "jackd did not come up";
    EngineFixture::SetUp();
  }
  void TearDown() override {
    EngineFixture::TearDown();
    fServer.reset();
  }
  void Configure() override { WriteJackConfig(""); }
  void WriteJackConfig(const std::string& iDeviceSection) {
    WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n[JACK]\nServers=" + fServer->Name() + "\n[JACK Device " + fServer->Name() +
                            "]\nClientName=skarvel-test\nInputChannels=2\n" + iDeviceSection);
  }
  std::vector<std::string> IDs(const IAudioDeviceListPtr& iList) {
    std::vector<std::string> out;
    for (int i = 0; i < iList->GetCount(); ++i)
      if (auto d = iList->GetAudioDevice(i); d->GetDeviceClass() == DEVICE_CLASS_JACK) out.push_back(d->GetID());
    return out;
  }
  std::string Id(const std::string& iChannels) { return "JACK:" + fServer->Name() + ":" + iChannels; }

  std::unique_ptr<JackTestServer> fServer;
};

// The README's example plays the encoder's output on the server's first two
// channels (on the test's server, not "default"; the outputs play into the
// encoder, which this program lacks).
TEST_F(JackBackendTest, TheReadmesExamplePlaysTheEncodersOutputHere) {
  std::string example = ReadmeBlock("ini", "[Playback]\nDefault=Encoder\nEncoder=JACK:");
  const std::string server = "JACK:default:";
  ASSERT_NE(example.find(server), std::string::npos) << example;
  example.replace(example.find(server), server.size(), "JACK:" + fServer->Name() + ":");
  WriteConfig("devices", example);
  Restart();
  auto playback = Instance().GetPlaybackRouting();
  playback->AddNode("Encoder", "", NOAUDIO_DEVICE_ID, "Encoder", 3, ncPlayback, {});
  EXPECT_FALSE(playback->Resolve("Encoder").IsInvalid);
  const auto device = Instance().GetPlaybackDevices()->FindByID(Id("1/2"));
  ASSERT_TRUE(device);
  EXPECT_EQ(playback->GetPlaybackDevice("Encoder"), device);
}

TEST_F(JackBackendTest, EntersOneEntryPerChannelGroup) {
  struct Case {
    const char* outputGroups;
    std::vector<std::string> outputs;  // channel parts of the IDs
    const char* error;                 // logged, "" for none
  } cases[] = {
      {"", {"1/2", "3/4"}, ""},
      {"1;2,3,4", {"1", "2/3/4"}, ""},
      {"-", {}, ""},
      {"1,2;2,3", {}, "Error initializing JACK device %s: Channel 1 is used twice in output configuration"},
      {"1,2;5,6", {}, "Error initializing JACK device %s: Invalid channel 4 in output configuration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outputGroups);
    const size_t before = LogLines(lcError).size();
    WriteJackConfig(std::string("OutputChannelGroups=") + c.outputGroups + "\n");
    Restart();
    std::vector<std::string> outputs;
    for (const auto& o : c.outputs) outputs.push_back(Id(o));
    EXPECT_EQ(IDs(Instance().GetPlaybackDevices()), outputs);
    // The inputs are made after the outputs, whatever became of those.
    if (std::string(c.error).empty()) {
      EXPECT_EQ(IDs(Instance().GetRecordDevices()), (std::vector<std::string>{Id("1/2")}));
      EXPECT_EQ(LogLines(lcError).size(), before);
    } else {
      std::string expected = c.error;
      expected.replace(expected.find("%s"), 2, fServer->Name());
      const auto lines = LogLines(lcError);
      EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                (std::vector<std::string>{expected}));
    }
  }
  WriteJackConfig("");
  Restart();
  auto second = Instance().GetPlaybackDevices()->FindByID(Id("3/4"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetDisplayName(), "JACK: " + fServer->Name() + " (system:playback_3, system:playback_4)");
  auto input = Instance().GetRecordDevices()->FindByID(Id("1/2"));
  ASSERT_TRUE(input);
  EXPECT_EQ(input->GetDisplayName(), "JACK: " + fServer->Name() + " (system:capture_1, system:capture_2)");
}

TEST_F(JackBackendTest, AServerThatIsNotRunningGivesNoEntriesAndNoError) {
  fServer->Stop();
  Restart();
  EXPECT_TRUE(IDs(Instance().GetPlaybackDevices()).empty());
  EXPECT_TRUE(IDs(Instance().GetRecordDevices()).empty());
  EXPECT_TRUE(LogLines(lcError).empty());
}

// Five seconds of 1 kHz through the second pair's entry: its slave mixer,
// the entry's sub-mixer and the master mixer put it on our ports 3 and 4.
TEST_F(JackBackendTest, AToneThroughAPlaybackEntryArrivesWhole) {
  constexpr int64_t kFrames = 5 * 48000;
  // Room for everything up to the end of the waits below: on a busy machine the
  // tone may begin seconds after the capture does, and a full buffer cuts it.
  JackTestClient tester(fServer->Name(), 2, kFrames + 10 * 48000);
  ASSERT_TRUE(tester.Ok());
  auto entry = std::dynamic_pointer_cast<IPlaybackDevice>(Instance().GetPlaybackDevices()->FindByID(Id("3/4")));
  ASSERT_TRUE(entry);
  IAudioSinkPtr sink = entry->Open();
  ASSERT_EQ(sink->GetSamplerate(), 48000);
  for (int k = 0; k < 2; ++k)
    ASSERT_TRUE(tester.Connect("skarvel-test:out_" + std::to_string(k + 3), tester.InPort(k)));
  ToneSource tone;
  tone.Frames = kFrames;
  const audio::HSTREAM source =
      audio::StreamCreate(48000, 2, audio::SAMPLE_FLOAT | audio::STREAM_DECODE, &ToneSource::Proc, &tone);
  ASSERT_TRUE(audio::MixerStreamAddChannel(sink->GetHandle(), source, 0));
  ASSERT_TRUE(WaitRealFor([&] { return audio::ChannelIsActive(source) == audio::ACTIVE_STOPPED; }, 8000));
  const size_t ended = tester.Captured();
  ASSERT_TRUE(WaitRealFor([&] { return tester.Captured() >= ended + 4800; }, 1000));
  const auto captured = tester.Capture();
  for (int c = 0; c < 2; ++c) {
    const ToneReport r = AnalyzeTone(captured, 2, c, 48000, 1000);
    EXPECT_EQ(r.Length(), kFrames) << "channel " << c;
    EXPECT_NEAR(r.Frequency, 1000, 0.01) << "channel " << c;
    EXPECT_NEAR(r.Peak, 0.5f, 1e-4) << "channel " << c;
    EXPECT_EQ(r.Breaks, 0) << "channel " << c;
  }
  sink.reset();
  audio::StreamFree(source);
}

TEST_F(JackBackendTest, ARecordEntryGivesWhatAnotherClientPlays) {
  JackTestClient tester(fServer->Name(), 2, 48000);
  ASSERT_TRUE(tester.Ok());
  auto entry = std::dynamic_pointer_cast<IBassRecordDevice>(Instance().GetRecordDevices()->FindByID(Id("1/2")));
  ASSERT_TRUE(entry);
  tester.PlayTone(1000, 0.25f);
  const uint32_t client = entry->CreateClientStream();
  ASSERT_NE(client, 0u);
  EXPECT_EQ(entry->GetSamplerate(), 48000);
  for (int k = 0; k < 2; ++k)
    ASSERT_TRUE(tester.Connect(tester.OutPort(k), "skarvel-test:in_" + std::to_string(k + 1)));
  std::vector<float> got, block(4096);
  ASSERT_TRUE(WaitRealFor(
      [&] {
        const auto r = audio::ChannelGetData(client, block.data(), static_cast<audio::DWORD>(block.size() * 4));
        if (r != 0xFFFFFFFFu) got.insert(got.end(), block.begin(), block.begin() + r / 4);
        return got.size() >= 2 * 48000 * 2;
      },
      8000));
  for (int c = 0; c < 2; ++c) {
    const ToneReport r = AnalyzeTone(got, 2, c, 48000, 1000);
    ASSERT_GE(r.First, 0) << "channel " << c;
    EXPECT_NEAR(r.Frequency, 1000, 0.01) << "channel " << c;
    EXPECT_NEAR(r.Peak, 0.25f, 1e-4) << "channel " << c;
    EXPECT_EQ(r.Breaks, 0) << "channel " << c;
  }
  entry->FreeClientStream(client);
}

// What another client plays, recorded through a record entry into file data
// by the recorder: the tone as it was played, whole. The recorder's thread
// runs on the clock, the server in real time: the clock follows along.
TEST_F(JackBackendTest, TheRecorderKeepsTheToneWhole) {
  JackTestClient tester(fServer->Name(), 2, 48000);
  ASSERT_TRUE(tester.Ok());
  tester.PlayTone(1000, 0.25f);
  auto entry = std::dynamic_pointer_cast<IBassRecordDevice>(Instance().GetRecordDevices()->FindByID(Id("1/2")));
  ASSERT_TRUE(entry);
  entry->Acquire();  // the client opens, so that its ports can be connected
  for (int k = 0; k < 2; ++k)
    ASSERT_TRUE(tester.Connect(tester.OutPort(k), "skarvel-test:in_" + std::to_string(k + 1)));
  auto data = CreateInstanceObject<TMemoryFileData>(Instance());
  std::atomic<bool> made{false};
  IFileDataRecorderPtr recorder;
  std::thread maker([&] {
    recorder = RecordToFileData(Instance(), entry, data);
    made = true;
  });
  const auto follow = [&](const std::function<bool()>& iDone) {
    return WaitRealFor(
        [&] {
          fDriver->Advance(10);
          return iDone();
        },
        5000);
  };
  EXPECT_TRUE(follow([&] { return made.load(); }));
  maker.join();
  ASSERT_TRUE(recorder);
  ASSERT_TRUE(follow([&] { return recorder->GetBytesWritten() >= 2 * 48000 * 8; }));
  recorder.reset();
  entry->Release();
  std::vector<float> got(static_cast<size_t>(data->GetSize() / 4));
  ASSERT_EQ(data->Read(0, got.data(), static_cast<int>(got.size() * 4)), static_cast<int>(got.size() * 4));
  for (int c = 0; c < 2; ++c) {
    const ToneReport r = AnalyzeTone(got, 2, c, 48000, 1000);
    ASSERT_GE(r.First, 0) << "channel " << c;
    EXPECT_NEAR(r.Frequency, 1000, 0.01) << "channel " << c;
    EXPECT_NEAR(r.Peak, 0.25f, 1e-4) << "channel " << c;
    EXPECT_EQ(r.Breaks, 0) << "channel " << c;
  }
}

// The server dies under a playing node: within one look of the watch (100 ms
// of the clock) the node plays on its fallback, the no-audio output, without
// a gap in the playout; when the server is back, so is the node, on a fresh
// client that another client hears again. Each change is logged once.
TEST_F(JackBackendTest, ALostServerMovesItsNodeToTheFallbackAndBack) {
  auto jack = std::dynamic_pointer_cast<TBassAudioModule>(Module())->GetJackManager();
  ASSERT_TRUE(jack);
  Instance().GetPlaybackRouting()->AddNode("Jingles", "Default", "", "Jingles", 0, ncOther, {});
  Instance().GetPlaybackRouting()->SetSingleAssignment("Jingles", Id("1/2"));
  Settle();
  auto mixer = CreateInstanceObject<TBassVirtualMixer>(Instance(), "Jingles");
  ASSERT_EQ(mixer->GetRegions().at(0).Device->GetID(), Id("1/2"));
  TConstantSource constant{{0.25f, -0.5f}};
  const audio::HSTREAM source = constant.Create();
  ASSERT_TRUE(audio::MixerStreamAddChannel(mixer->GetHandle(), source, 0));
  auto hears = [&](JackTestClient& iTester) {
    return WaitRealFor(
        [&] {
          const auto got = iTester.Capture();
          return got.size() >= 2 && got[got.size() - 2] == 0.25f && got.back() == -0.5f;
        },
        3000);
  };
  {
    JackTestClient tester(fServer->Name(), 2, 48000 * 10);
    ASSERT_TRUE(tester.Connect("skarvel-test:out_1", tester.InPort(0)));
    ASSERT_TRUE(tester.Connect("skarvel-test:out_2", tester.InPort(1)));
    EXPECT_TRUE(hears(tester));
  }
  const auto lost = jack->GetDevices().at(0);
  // Ended as a service manager ends it: a killed server (SIGKILL) leaves a
  // stale entry in JACK's registry of servers, of which there are eight.
  fServer->Stop(SIGTERM);
  ASSERT_TRUE(WaitRealFor([&] { return lost->IsLost(); }, 3000));

  audio::AudioCapture fallback(NoAudioMixerHandle());
  fDriver->Advance(TBassJackManager::kWatchIntervalMs);
  Settle();
  EXPECT_EQ(mixer->GetRegions().at(0).Device, Module()->GetNoPlaybackDevice());
  EXPECT_EQ(Instance().GetPlaybackDevices()->IndexOfID(Id("1/2")), -1);
  fDriver->Advance(500);
  EXPECT_EQ(test::LastFrame(fallback.Take(), 2), (std::vector<float>{0.25f, -0.5f}));
  const std::vector<std::string> goneLine{"JACK server " + fServer->Name() +
                                          " went away: its devices are unavailable"};
  EXPECT_EQ(LogLines(lcWarning), goneLine);

  ASSERT_TRUE(fServer->Start());
  fDriver->Advance(TBassJackManager::kWatchIntervalMs);
  Settle();
  ASSERT_EQ(mixer->GetRegions().at(0).Device->GetID(), Id("1/2"));
  JackTestClient tester(fServer->Name(), 2, 48000 * 10);
  ASSERT_TRUE(tester.Connect("skarvel-test:out_1", tester.InPort(0)));
  ASSERT_TRUE(tester.Connect("skarvel-test:out_2", tester.InPort(1)));
  EXPECT_TRUE(hears(tester));
  fDriver->Advance(500);
  EXPECT_EQ(LogLines(lcWarning), goneLine);
  EXPECT_EQ(LogLines(lcInfo),
            (std::vector<std::string>{"JACK server " + fServer->Name() + " is back: its devices are available"}));
  mixer.reset();
  audio::StreamFree(source);
}

}  // namespace
}  // namespace skarvel::test
