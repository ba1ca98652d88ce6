// The default effects of voice tracking: every recording runs through them
// before it becomes a take. The tone input recorded at a known level comes
// back on the air output at the level the configured effects give it; an
// effects list whose entries are all switched off leaves the voice as spoken.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/objects/ConfigValues.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "VTEffectsTestSupport.h"
#include "VoiceTrackingTestSupport.h"

namespace skarvel::test {
namespace {

// The 1 kHz square wave's fundamental at the input's level 0.5.
constexpr double kVoiceToneLevel = 4 / 3.14159265358979 * 0.5;

class VTDefaultEffectsTest : public VoiceTrackingFixture {
protected:
  // The "DefaultEffect" sections the module starts with.
  std::string fEffects = "[DefaultEffect0]\nType=Amplification\nVolume=-6\n"
                         "[DefaultEffect1]\nType=Amplification\nVolume=-4\n";

  void Configure() override {
    VoiceTrackingFixture::Configure();
    WriteConfig("VoiceTracking", fEffects);
  }

  // Records 2 s of the tone and saves the take; the voice item.
  IFilePlaylistItemPtr RecordVoice() {
    fRecorder = Open(nullptr, nullptr);
    fInput->Level = 0.5f;
    EXPECT_EQ(Run("VT RECORD START"), "");
    Play(2000);
    EXPECT_EQ(Run("VT RECORD STOP"), "");
    EXPECT_EQ(Run("VT SAVE"), "");
    return fRecorder->GetFinalItemMic();
  }
  // The voice played on the air output; the mean level of its 1 kHz tone.
  double HeardLevel(const IFilePlaylistItemPtr& iVoice) {
    fAir->Take();
    auto air = Instance().RequireService<IAudioCreators>();
    ISourceControlPtr player = CreateSourceControl(Instance(), sckOnAir, iVoice->BuildSource(apOnAir),
                                                   air->CreatePlaybackSink(VT_NODE_PLAYER_A));
    player->Play();
    Play(1500);
    const std::vector<float> heard = fAir->Take();
    player->Stop();
    Settle();
    double sum = 0;
    int blocks = 0;
    for (int64_t f = PlayoutFrames(0.3); f + kToneBlock <= PlayoutFrames(1.3); f += kToneBlock, ++blocks)
      sum += ToneAmplitude(heard, 2, f, kToneBlock, 1000);
    return blocks ? sum / blocks : 0;
  }
};

TEST_F(VTDefaultEffectsTest, TheRecordingIsHeardThroughTheConfiguredEffectsAndTheyAreSavedBack) {
  IFileDSPPluginListPtr effects = Module()->GetDefaultEffects();
  ASSERT_TRUE(effects);
  ASSERT_EQ(effects->GetCount(), 2);
  EXPECT_EQ(effects->GetItem(0)->GetObjectClassID(), "Amplification");

  IFilePlaylistItemPtr voice = RecordVoice();
  ASSERT_TRUE(voice);
  EXPECT_NEAR(voice->GetDuration(), 2.0, 0.1);
  // Both entries, 6 and 4 dB down.
  const double expected = kVoiceToneLevel * std::pow(10.0, -10.0 / 20);
  EXPECT_NEAR(HeardLevel(voice), expected, 0.02);
  // Encoded as it is heard.
  SaveVoiceTrackRecording(Instance(), voice);
  EXPECT_NEAR(HeardLevel(voice), expected, 0.02);

  // The settings page's save writes the list back, entry by entry.
  ModuleObject().SaveSettings();
  IConfigValuesListPtr saved = Instance().GetConfig()->ReadMultiSectionValues("VoiceTracking", "DefaultEffect");
  ASSERT_EQ(saved->GetCount(), 2);
  EXPECT_EQ(saved->GetItem(0)->ReadString("Type", ""), "Amplification");
  EXPECT_DOUBLE_EQ(std::stod(saved->GetItem(0)->ReadString("Volume", "")), -6);
  EXPECT_EQ(saved->GetItem(1)->ReadString("Type", ""), "Amplification");
  EXPECT_DOUBLE_EQ(std::stod(saved->GetItem(1)->ReadString("Volume", "")), -4);
}

class VTDefaultEffectsOffTest : public VTDefaultEffectsTest {
protected:
  VTDefaultEffectsOffTest() { fEffects = "[DefaultEffect0]\nType=Amplification\nVolume=-20\nEnabled=off\n"; }
};

TEST_F(VTDefaultEffectsOffTest, EffectsSwitchedOffLeaveTheVoiceAsSpoken) {
  ASSERT_EQ(Module()->GetDefaultEffects()->GetCount(), 1);
  IFilePlaylistItemPtr voice = RecordVoice();
  ASSERT_TRUE(voice);
  EXPECT_NEAR(HeardLevel(voice), kVoiceToneLevel, 0.05);
}

// Effects that do not just change the level: the test's own list stands in
// for the module's and decides what the recording becomes.
class VTDefaultEffectsOutcomeTest : public VTDefaultEffectsTest {
protected:
  TModuleClassListScope fWithTestEffects{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TPlayoutModule>(),
       MakeModuleClass<TCartwallModule>(), MakeModuleClass<TScriptingModule>(), MakeModuleClass<TVTModule>(),
       MakeModuleClass<TTestVoiceEffectsModule>()}};
  std::vector<std::string> fProgressTitles;
  std::vector<std::string> fProblems;
  bool fLockFree = true;

  void TearDown() override {
    TTestVoiceEffects::Process = nullptr;
    VTDefaultEffectsTest::TearDown();
  }
  // Records 2 s of the tone with the feedback of a window: the titles of
  // the progress asked for and the problems told, each checked to come while
  // another thread can still read the recorder.
  TVTTake RecordTake() {
    fRecorder = Open(nullptr, nullptr);
    TVTFeedback feedback;
    auto unlocked = [this] {
      TVTRecorderPtr recorder = fRecorder;
      auto read = std::make_shared<std::promise<void>>();
      std::future<void> reader = read->get_future();
      std::thread([recorder, read] {
        recorder->GetTakes();
        read->set_value();
      }).detach();
      // Real time only bounds the wait, so that a held lock fails instead of hanging.
      if (reader.wait_for(std::chrono::seconds(5)) != std::future_status::ready) fLockFree = false;
    };
    feedback.CreateProgress = [this, unlocked](const std::string& iTitle) -> IProgressIndicatorPtr {
      unlocked();
      fProgressTitles.push_back(iTitle);
      return nullptr;
    };
    feedback.Problem = [this, unlocked](const std::string& iText) {
      unlocked();
      fProblems.push_back(iText);
    };
    fRecorder->SetFeedback(feedback);
    fInput->Level = 0.5f;
    EXPECT_EQ(Run("VT RECORD START"), "");
    Play(2000);
    EXPECT_EQ(Run("VT RECORD STOP"), "");
    const std::vector<TVTTake> takes = fRecorder->GetTakes();
    EXPECT_EQ(takes.size(), 1u);
    return takes.empty() ? TVTTake{} : takes.front();
  }
};

// An effect that shortens the voice: the voice item is as long as the file
// the effects made, not as the recording, and so is the saved file.
TEST_F(VTDefaultEffectsOutcomeTest, TheVoiceIsAsLongAsTheFileTheEffectsMade) {
  TTestVoiceEffects::Process = [this](const IFileDataPtr&, const IProgressIndicatorPtr&) {
    return SilentWAV(Instance(), 0.5);
  };
  const TVTTake take = RecordTake();
  ASSERT_TRUE(take.ItemMic);
  EXPECT_NEAR(take.ItemMic->GetDuration(), 0.5, 0.01);
  EXPECT_EQ(fProgressTitles, std::vector<std::string>{"Processing..."});
  EXPECT_TRUE(fProblems.empty());
  EXPECT_TRUE(fLockFree) << "the recorder's lock was held while it asked for the progress";
  EXPECT_EQ(Run("VT SAVE"), "");
  IFilePlaylistItemPtr voice = fRecorder->GetFinalItemMic();
  SaveVoiceTrackRecording(Instance(), voice);
  auto saved = CreateInstanceObject<TFilePlaylistItem>(Instance());
  saved->SetFilename(voice->GetFilename());
  AudioSourceFactory(Instance()).CreateMetadataHandler(saved)->ReadDuration();
  EXPECT_NEAR(saved->GetDuration(), voice->GetDuration(), 0.01);
}

// Effects that fail: the presenter is told why, outside the recorder's
// lock, and the take keeps the recording as it was spoken.
TEST_F(VTDefaultEffectsOutcomeTest, FailingEffectsAreToldAndTheTakeKeepsTheRecording) {
  TTestVoiceEffects::Process = [](const IFileDataPtr&, const IProgressIndicatorPtr&) -> IFileDataPtr {
    throw EMessage("The compressor ran out of memory");
  };
  const TVTTake take = RecordTake();
  ASSERT_TRUE(take.ItemMic);
  ASSERT_EQ(fProblems.size(), 1u);
  EXPECT_NE(fProblems[0].find("The compressor ran out of memory"), std::string::npos) << fProblems[0];
  EXPECT_TRUE(fLockFree) << "the recorder's lock was held while it told of the problem";
  EXPECT_NEAR(take.ItemMic->GetDuration(), 2.0, 0.1);
  EXPECT_NEAR(HeardLevel(take.ItemMic), kVoiceToneLevel, 0.05);
}

}  // namespace
}  // namespace skarvel::test
