// The default effects of voice tracking: every recording runs through them
// before it becomes a take. The tone input recorded at a known level comes
// back on the air output at the level the configured effects give it; an
// effects list whose entries are all switched off leaves the voice as spoken.
#include <gtest/gtest.h>

#include <cmath>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/objects/ConfigValues.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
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

}  // namespace
}  // namespace skarvel::test
