// The silence detector plug-in: silence on the stream it watches runs the
// silence actions once, after exactly the configured duration of audio; the
// return of sound runs the recovery actions. Streams are driven frame by
// frame (decoding) or played on the no-sound output on the virtual clock.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/AsyncExecution.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "EngineTestSupport.h"
#include "Playlist/Actions.h"
#include "modules/BassAudio/BassEvents.h"
#include "modules/SilenceDetector/SilenceDetector.h"

namespace skarvel {
namespace {

// Which probe actions ran, by title, in order.
std::mutex gSilenceProbeMutex;
std::vector<std::string> gSilenceProbeRuns;

class TSilenceProbeAction : public TBaseAction {
  SKARVEL_CLASS(TSilenceProbeAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SilenceProbe"); }
  using TBaseAction::TBaseAction;
  void DoExecute(int, int) override {
    std::lock_guard lock(gSilenceProbeMutex);
    gSilenceProbeRuns.push_back(GetTitle());
  }
};

// Copies and loads of action lists create their actions through the factory.
class TSilenceProbeModule : public TModule {
  SKARVEL_CLASS(TSilenceProbeModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SilenceProbes"); }
  static void DescribeModule(TModuleDescription& d) { d.ProvidesClass<TSilenceProbeAction>(IAction::IID); }
  using TModule::TModule;
};

// A 1 kHz square wave at 48 kHz in stereo, whose level follows a script of
// (frames, amplitude) parts; the last amplitude holds for ever. A square
// wave has every sample at the amplitude, so the frame sound stops is exact.
struct TToneScript {
  std::vector<std::pair<int64_t, float>> Parts;
  int64_t Frame = 0;

  float AmplitudeAt(int64_t iFrame) const {
    int64_t start = 0;
    for (const auto& [frames, amplitude] : Parts) {
      if (iFrame < start + frames) return amplitude;
      start += frames;
    }
    return Parts.empty() ? 0.0f : Parts.back().second;
  }
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto& self = *static_cast<TToneScript*>(iUser);
    auto* out = static_cast<float*>(iBuffer);
    for (audio::DWORD i = 0; i < iLength / sizeof(float) / 2; ++i, ++self.Frame) {
      const float level = self.AmplitudeAt(self.Frame) * ((self.Frame / 24) % 2 == 0 ? 1.0f : -1.0f);
      out[2 * i] = out[2 * i + 1] = level;
    }
    return iLength;
  }
};

constexpr audio::DWORD kSilenceRate = 48000;

class SilenceDetectorTest : public test::EngineFixture {
protected:
  TModuleClassListScope fWithDetector{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                       MakeModuleClass<TSilenceDetectorModule>(),
                                       MakeModuleClass<TSilenceProbeModule>()}};
  TToneScript fScript;
  audio::HSTREAM fStream = 0;
  std::shared_ptr<TSilenceDetectorDSPPlugin> fPlugin;

  void SetUp() override {
    {
      std::lock_guard lock(gSilenceProbeMutex);
      gSilenceProbeRuns.clear();
    }
    EngineFixture::SetUp();
  }
  void TearDown() override {
    if (fPlugin) fPlugin->Detach();
    fPlugin.reset();
    if (fStream) audio::StreamFree(fStream);
    TAsyncThread::WaitForAll(INFINITE_WAIT);
    EngineFixture::TearDown();
  }

  // A detector with one probe action in each list.
  std::shared_ptr<TSilenceDetectorDSPPlugin> NewDetector(int iThreshold, TTimeValue iDuration) {
    auto plugin = CreateInstanceObject<TSilenceDetectorDSPPlugin>(Instance());
    plugin->SetThreshold(iThreshold);
    plugin->SetDuration(iDuration);
    plugin->GetSilenceActions()->Add(Probe("silence"));
    plugin->GetRecoveryActions()->Add(Probe("recovery"));
    return plugin;
  }
  IActionPtr Probe(const std::string& iTitle) {
    auto action = CreateInstanceObject<TSilenceProbeAction>(Instance());
    action->SetTitle(iTitle);
    return action;
  }
  // The detector at work on a decoding stream of the script.
  void WatchDecoding(int iThreshold, TTimeValue iDuration) {
    fStream = audio::StreamCreate(kSilenceRate, 2, audio::STREAM_DECODE | audio::SAMPLE_FLOAT, TToneScript::Proc,
                                  &fScript);
    ASSERT_NE(fStream, 0u);
    fPlugin = NewDetector(iThreshold, iDuration);
    fPlugin->SetActive(true);
    fPlugin->Attach(fStream, 0);
    ASSERT_TRUE(fPlugin->IsTurnedOn());
  }
  void Read(int64_t iFrames) {
    std::vector<float> buffer(4096 * 2);
    while (iFrames > 0) {
      const int64_t frames = std::min<int64_t>(iFrames, 4096);
      const auto bytes = static_cast<audio::DWORD>(frames * 2 * sizeof(float));
      ASSERT_EQ(audio::ChannelGetData(fStream, buffer.data(), bytes), bytes);
      iFrames -= frames;
    }
  }
  // The actions that ran by iMs from now, with what they started finished.
  // The event thread looks into its ring every kPollMs, so a detector's post
  // is delivered within that.
  std::vector<std::string> Runs(int64_t iMs = TBassEvents::kPollMs) {
    fDriver->Advance(iMs);
    Settle();
    TAsyncThread::WaitForAll(INFINITE_WAIT);
    std::lock_guard lock(gSilenceProbeMutex);
    return gSilenceProbeRuns;
  }
};

using Ran = std::vector<std::string>;

TEST_F(SilenceDetectorTest, SilenceRunsItsActionsAfterExactlyTheDurationAndSoundRunsTheRecovery) {
  // -6 dBFS, then -26 dBFS (below the -20 dBFS threshold) for longer than
  // the 2 s duration, sound again, and silence again.
  fScript.Parts = {{24000, 0.5f}, {200000, 0.05f}, {24000, 0.5f}, {1, 0.05f}};
  WatchDecoding(-20, 2.0);

  // The last loud frame is 23999: two seconds of audio later is frame 119999.
  Read(119999);
  EXPECT_EQ(Runs(), Ran{});
  Read(1);
  EXPECT_EQ(Runs(), Ran{"silence"});
  // Silence goes on: no second alarm. The first loud frame is 224000.
  Read(224000 - 120000);
  EXPECT_EQ(Runs(), Ran{"silence"});
  Read(1);
  EXPECT_EQ(Runs(), (Ran{"silence", "recovery"}));
  // Silence again from frame 248000: a new alarm after the whole duration.
  Read(248000 + 96000 - 1 - 224001);
  EXPECT_EQ(Runs(), (Ran{"silence", "recovery"}));
  Read(1);
  EXPECT_EQ(Runs(), (Ran{"silence", "recovery", "silence"}));
}

TEST_F(SilenceDetectorTest, ASilentStreamAlarmsAfterTheDurationCountedFromTheLastStart) {
  // -60 dBFS throughout. The detector counts from its start: the sample a
  // whole duration after it (frame 48000 for 1 s) raises the alarm. After
  // 30000 frames a setting changes; a change restarts the detector.
  struct Case {
    const char* Name;
    std::function<void(ISilenceDetectorDSPPlugin&)> Change;
    int64_t AlarmFrame;  // 0-based
  } cases[] = {
      {"no change", [](ISilenceDetectorDSPPlugin&) {}, 48000},
      {"same threshold", [](ISilenceDetectorDSPPlugin& p) { p.SetThreshold(-20); }, 48000},
      {"same duration", [](ISilenceDetectorDSPPlugin& p) { p.SetDuration(1.0); }, 48000},
      {"new threshold", [](ISilenceDetectorDSPPlugin& p) { p.SetThreshold(-30); }, 30000 + 48000},
      {"new duration", [](ISilenceDetectorDSPPlugin& p) { p.SetDuration(0.5); }, 30000 + 24000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fScript = TToneScript{{{1, 0.001f}}};
    {
      std::lock_guard lock(gSilenceProbeMutex);
      gSilenceProbeRuns.clear();
    }
    WatchDecoding(-20, 1.0);
    Read(30000);
    c.Change(*fPlugin);
    ASSERT_TRUE(fPlugin->IsTurnedOn());
    Read(c.AlarmFrame - 30000);
    EXPECT_EQ(Runs(), Ran{});
    Read(1);
    EXPECT_EQ(Runs(), Ran{"silence"});
    fPlugin->Detach();
    fPlugin.reset();
    audio::StreamFree(fStream);
    fStream = 0;
  }
}

TEST_F(SilenceDetectorTest, WatchesAStreamThatPlaysOnTheOutput) {
  // Played in 10 ms steps of the output: 0.5 s of tone, 3 s at -40 dBFS,
  // then tone again; the threshold is -20 dBFS and the duration 2 s.
  fScript.Parts = {{24000, 0.5f}, {144000, 0.01f}, {1, 0.5f}};
  fStream = audio::StreamCreate(kSilenceRate, 2, audio::SAMPLE_FLOAT, TToneScript::Proc, &fScript);
  ASSERT_NE(fStream, 0u);
  fPlugin = NewDetector(-20, 2.0);
  fPlugin->SetActive(true);
  fPlugin->Attach(fStream, 0);
  ASSERT_TRUE(audio::ChannelPlay(fStream, false));

  // Frame 119999, two seconds after the last loud one, is rendered in the
  // step that ends at 2.5 s, frame 168000 (the return) in the one after 3.5 s.
  EXPECT_EQ(Runs(2490), Ran{});
  EXPECT_EQ(Runs(20), Ran{"silence"});
  EXPECT_EQ(Runs(3500 - 2510), Ran{"silence"});
  EXPECT_EQ(Runs(20), (Ran{"silence", "recovery"}));
  EXPECT_EQ(Runs(3000), (Ran{"silence", "recovery"}));
}

TEST_F(SilenceDetectorTest, EmptyActionListsAreLeftOutAndLoadAsEmpty) {
  auto plain = CreateInstanceObject<TSilenceDetectorDSPPlugin>(Instance());
  EXPECT_EQ(plain->GetThreshold(), -20);
  EXPECT_EQ(plain->GetDuration(), 10.0);
  const std::string plainXML = plain->GetXML(false);
  EXPECT_EQ(plainXML.find("SilenceActions"), std::string::npos) << plainXML;
  EXPECT_EQ(plainXML.find("RecoveryActions"), std::string::npos) << plainXML;

  auto full = NewDetector(-35, 4.5);
  const std::string fullXML = full->GetXML(false);
  EXPECT_NE(fullXML.find("SilenceActions"), std::string::npos) << fullXML;
  EXPECT_NE(fullXML.find("RecoveryActions"), std::string::npos) << fullXML;

  // Loading a configuration without lists empties lists that had actions.
  auto loaded = NewDetector(-35, 4.5);
  loaded->LoadFromXML(CreateXMLDocFromXML(plainXML)->GetDocumentElement());
  EXPECT_EQ(loaded->GetSilenceActions()->GetCount(), 0);
  EXPECT_EQ(loaded->GetRecoveryActions()->GetCount(), 0);
  EXPECT_EQ(loaded->GetThreshold(), -20);
  EXPECT_EQ(loaded->GetDuration(), 10.0);
}

TEST_F(SilenceDetectorTest, ACopyHasActionsOfItsOwn) {
  auto original = NewDetector(-35, 4.5);
  auto copy = std::dynamic_pointer_cast<TSilenceDetectorDSPPlugin>(original->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetThreshold(), -35);
  EXPECT_EQ(copy->GetDuration(), 4.5);
  ASSERT_EQ(copy->GetSilenceActions()->GetCount(), 1);
  EXPECT_NE(copy->GetSilenceActions()->GetItem(0), original->GetSilenceActions()->GetItem(0));
  EXPECT_NE(copy->GetSilenceActions(), original->GetSilenceActions());
}

// An instance without the silence detector module.
class SilenceDetectorWithoutModuleTest : public test::EngineFixture {};

TEST_F(SilenceDetectorWithoutModuleTest, CannotStartAndLeavesTheStreamAlone) {
  TToneScript script{{{1, 0.0f}}};
  const audio::HSTREAM stream =
      audio::StreamCreate(kSilenceRate, 2, audio::STREAM_DECODE | audio::SAMPLE_FLOAT, TToneScript::Proc, &script);
  auto plugin = CreateInstanceObject<TSilenceDetectorDSPPlugin>(Instance());
  plugin->SetActive(true);
  EXPECT_EQ(test::FailureText([&] { plugin->Attach(stream, 0); }), "Module not found");
  EXPECT_FALSE(plugin->IsTurnedOn());
  EXPECT_EQ(plugin->GetWorkerStream(), 0u);
  plugin->Detach();
  audio::StreamFree(stream);
}

TEST(SilenceDetectorModuleTest, OffersThePluginForStreamDSPLists) {
  TModuleDescription description;
  TSilenceDetectorModule::DescribeModule(description);
  ASSERT_EQ(description.Classes.size(), 1u);
  EXPECT_EQ(description.Classes[0].GUID, IStreamDSPPlugin::IID);
  EXPECT_EQ(description.Classes[0].Priority, 0);
  const auto adapter = description.Classes[0].CreateAdapter();
  EXPECT_EQ(adapter->GetClassID(), "SilenceDetector");
  EXPECT_EQ(adapter->GetClassDescription(), "Silence Detector");
}

}  // namespace
}  // namespace skarvel
