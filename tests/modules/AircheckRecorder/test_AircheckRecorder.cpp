// The air-check recorder on the virtual clock: takes with silence between
// them, the cue sheet's times against what the file lets one hear, the
// commands and actions that drive it, its settings and its module.
#include <gtest/gtest.h>

#include <filesystem>

#include "Instance/actions/StandardActions.h"
#include "Instance/services/RemoteInterfaces.h"
#include "RecorderTestSupport.h"
#include "modules/AircheckRecorder/AircheckRecorder.h"
#include "modules/AircheckRecorder/AircheckRecorderModule.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class AircheckRecorderTest : public RecorderFixture<TAircheckRecorderModule> {
protected:
  std::vector<TAircheckRecorderPtr> fRecorders;

  void TearDown() override {
    fRecorders.clear();
    RecorderFixture::TearDown();
  }
  TAircheckRecorderPtr Recorder(TEncoderFileFormat iFormat = effWAV16) {
    auto recorder = CreateInstanceObject<TAircheckRecorder>(Instance());
    recorder->SetDefaultFolder(fFolder.string());
    recorder->GetEncoderSettings()->SetAudioFormat(iFormat);
    fRecorders.push_back(recorder);
    return recorder;
  }
  // A command text through the remote controller, as remotes and actions give it.
  void Command(const std::string& iText) {
    GetActionCommandRouter(Instance())->ExecuteCommand(iText);
    Settle();
  }
};

// Two takes with two seconds of silence between them; the input sounds
// from the first item's start, so the cue sheet and the file must agree.
TEST_F(AircheckRecorderTest, TakesWithSeparationSilenceAndACueSheetThatMatchesTheAudio) {
  Route("Aircheck_Input3");
  auto recorder = Recorder();
  recorder->SetInputNumber(3);
  recorder->SetSeparation(2);
  recorder->SetCueSheetEnabled(true);
  Command("AIRCHECK OPEN");
  ASSERT_EQ(recorder->GetState(), asPaused);
  const std::string file = recorder->GetCurrentFilename();
  // Nothing is encoded before "ON".
  fDriver->Advance(1000);
  EXPECT_EQ(recorder->GetDisplayText(), "(0:00) " + fs::path(file).filename().string());

  Command("AIRCHECK ON");
  EXPECT_EQ(recorder->GetState(), asActive);
  fDriver->Advance(1000);
  fInput->Level = 0.5f;
  ItemStarts("First \"Song\"");
  fDriver->Advance(2000);
  Command("AIRCHECK OFF");  // 3 s recorded, then 2 s of silence
  EXPECT_EQ(recorder->GetState(), asPaused);
  ItemStarts("While paused");  // not recorded, no entry
  fDriver->Advance(5000);
  fInput->Level = 0.0f;
  Command("AIRCHECK ON");
  fDriver->Advance(500);
  fInput->Level = 0.5f;
  ItemStarts("Second", pitJingle);
  fDriver->Advance(1500);
  EXPECT_EQ(recorder->GetDisplayText(), "(0:07) " + fs::path(file).filename().string());
  Command("AIRCHECK CLOSE");
  EXPECT_TRUE(Eventually([&] { return recorder->GetState() == asNotInitialized; }));
  EXPECT_EQ(recorder->GetDisplayText(), "");

  const auto probed = audio::test::ProbeAudioFile(file);
  ASSERT_TRUE(probed.Ok) << file;
  EXPECT_NEAR(probed.Duration, 3 + 2 + 2, 0.03);
  // Sound from 1 s to 3 s, the separation and the silent start of the second
  // take until 5.5 s, then sound to the end.
  const auto changes = SoundChanges(file);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_NEAR(changes[0].At, 1.0, 0.02);
  EXPECT_NEAR(changes[1].At, 3.0, 0.02);
  EXPECT_NEAR(changes[2].At, 5.5, 0.02);

  // The cue sheet counts recorded time only: the second entry lies before
  // its place in the audio by the separation.
  const std::string cue = ReadAll(file + ".cue");
  EXPECT_EQ(cue.rfind("FILE \"" + fs::path(file).filename().string() + "\" WAVE\r\n", 0), 0u) << cue;
  EXPECT_NE(cue.find("    TITLE \"First \\\"Song\\\"\"\r\n"), std::string::npos) << cue;
  EXPECT_NE(cue.find("    REM SKARVEL_ITEMTYPE \"Jingle\"\r\n"), std::string::npos) << cue;
  EXPECT_EQ(cue.find("While paused"), std::string::npos);
  const auto indexes = CueIndexes(file + ".cue");
  ASSERT_EQ(indexes.size(), 2u);
  EXPECT_NEAR(indexes[0], changes[0].At, 0.02);
  EXPECT_NEAR(indexes[1], changes[2].At - 2.0, 0.02);
}

TEST_F(AircheckRecorderTest, CommandsActOnlyInTheirStatesAndWordsAreExact) {
  auto recorder = Recorder();
  const struct {
    const char* Text;
    TAircheckState After;
  } steps[] = {
      {"AIRCHECK ON", asNotInitialized},    // closed: nothing
      {"AIRCHECK OFF", asNotInitialized},   // closed: nothing
      {"AIRCHECK CLOSE", asNotInitialized}, // closed: nothing
      {"aircheck OPEN", asPaused},          // the prefix ignores case
      {"AIRCHECK OPEN", asPaused},          // already open: ignored
      {"AIRCHECK off", asPaused},           // the word does not
      {"AIRCHECK OFF", asPaused},           // paused: nothing
      {"AIRCHECK  ON ", asActive},          // the rest is trimmed
      {"AIRCHECKON", asActive},
      {"OTHER OFF", asActive},
      {"AIRCHECK CLOSE", asNotInitialized}, // recording: closed at once
  };
  std::string file;
  for (const auto& step : steps) {
    Command(step.Text);
    EXPECT_TRUE(Eventually([&] { return recorder->GetState() == step.After; })) << step.Text;
    if (file.empty()) file = recorder->GetCurrentFilename();
    fDriver->Advance(1000);
  }
  // One second recorded between ON and CLOSE, no separation added by CLOSE.
  recorder->SetSeparation(5);
  const auto probed = audio::test::ProbeAudioFile(file);
  ASSERT_TRUE(probed.Ok) << file;
  EXPECT_NEAR(probed.Duration, 3.0, 0.03);
}

TEST_F(AircheckRecorderTest, CloseWhileRecordingAddsNoSilenceButOffDoes) {
  for (bool viaOff : {false, true}) {
    SCOPED_TRACE(viaOff ? "OFF, CLOSE" : "CLOSE");
    auto recorder = Recorder();
    recorder->SetSeparation(2);
    recorder->SetupMixerAndRecording((fFolder / (viaOff ? "off" : "close")).string());
    recorder->StartRecording();
    fDriver->Advance(1000);
    if (viaOff) recorder->PauseRecording(true);
    const std::string file = recorder->GetCurrentFilename();
    recorder->CloseRecording();
    const auto probed = audio::test::ProbeAudioFile(file);
    ASSERT_TRUE(probed.Ok);
    EXPECT_NEAR(probed.Duration, viaOff ? 3.0 : 1.0, 0.03);
  }
}

TEST_F(AircheckRecorderTest, DefaultNamesAndNamesGivenByCommand) {
  auto recorder = Recorder(effMP3);
  // 2026-12-12 12:00 on the fixture's clock.
  EXPECT_EQ(recorder->GetDefaultFilename(), (fFolder / "20261212-120000.mp3").string());
  recorder->SetDefaultFolder("");
  EXPECT_EQ(recorder->GetDefaultFilename(), "20261212-120000.mp3");
  // lame writes no file without audio; the WAV writer does.
  recorder->GetEncoderSettings()->SetAudioFormat(effWAV16);

  const struct {
    const char* Name;
    std::string Folder;
    std::string Command;
    std::string Opened;  // empty: refused
  } cases[] = {
      {"relative name", fFolder.string(), "AIRCHECK OPEN show.mp3", (fFolder / "show.mp3").string()},
      {"sub-folder, backslash", fFolder.string(), "AIRCHECK OPEN sub\\%Y.mp3", (fFolder / "sub" / "2026.mp3").string()},
      {"absolute inside", fFolder.string(), "AIRCHECK OPEN " + (fFolder / "in.mp3").string(), (fFolder / "in.mp3").string()},
      {"absolute outside", fFolder.string(), "AIRCHECK OPEN " + (fRoot / "out.mp3").string(), ""},
      {"climbing out", fFolder.string(), "AIRCHECK OPEN ../out.mp3", ""},
      {"no default folder", "", "AIRCHECK OPEN", ""},
      {"no default folder, name", "", "AIRCHECK OPEN x.wav", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    recorder->SetDefaultFolder(c.Folder);
    const size_t errorsBefore = LogLines(lcError).size();
    Command(c.Command);
    if (c.Opened.empty()) {
      EXPECT_EQ(recorder->GetState(), asNotInitialized);
      EXPECT_EQ(LogLines(lcError).size(), errorsBefore + 1);
    } else {
      EXPECT_EQ(recorder->GetCurrentFilename(), c.Opened);
      Command("AIRCHECK CLOSE");
      EXPECT_TRUE(Eventually([&] { return recorder->GetState() == asNotInitialized; }));
      EXPECT_TRUE(fs::exists(c.Opened));
    }
  }
  EXPECT_FALSE(fs::exists(fRoot / "out.mp3"));
  EXPECT_NE(LogLines(lcError).back().find("Unable to create directory"), std::string::npos);
}

TEST_F(AircheckRecorderTest, SettingsRoundTripAndTheInputIsClamped) {
  auto recorder = Recorder();
  IConfigValuesPtr values = TConfigStringList::Create();
  values->WriteInteger("InputNumber", 9);
  values->WriteString("DefaultFolder", "/air");
  values->WriteString("AudioFormat", "FLAC");
  values->WriteOnOff("CueSheetEnabled", true);
  values->WriteString("CueSheetItemTypes", "Music,Jingle");
  values->WriteInteger("Separation", 3);
  values->WriteString("RemoteID", "AIR2");
  recorder->SetConfig(values);
  EXPECT_EQ(recorder->GetInputNumber(), 8);
  EXPECT_EQ(recorder->GetEncoderSettings()->GetAudioFormat(), effFLAC);
  EXPECT_EQ(recorder->GetCueSheetItemTypes(), (TPlaylistItemTypes{pitMusic, pitJingle}));
  IConfigValuesPtr back = recorder->GetConfig();
  EXPECT_EQ(back->ReadInteger("InputNumber", 0), 8);
  EXPECT_EQ(back->ReadString("DefaultFolder", ""), "/air");
  EXPECT_EQ(back->ReadString("FilenameFormat", ""), "%Y%M%D-%h%m%s");
  EXPECT_EQ(back->ReadString("AudioFormat", ""), "FLAC");
  EXPECT_EQ(back->ReadString("Enabled", "none"), "none");
  EXPECT_EQ(back->ReadInteger("Separation", 0), 3);
  EXPECT_EQ(back->ReadString("RemoteID", ""), "AIR2");
  // Defaults for what the section does not hold.
  recorder->SetConfig(TConfigStringList::Create());
  EXPECT_EQ(recorder->GetInputNumber(), 1);
  EXPECT_EQ(recorder->GetRemoteID(), "AIRCHECK");
  EXPECT_FALSE(recorder->GetCueSheetEnabled());
  EXPECT_EQ(recorder->GetEncoderSettings()->GetAudioFormat(), effMP3);
}

TEST_F(AircheckRecorderTest, ActionsSendTheirCommandsToEveryRecorderWithTheirRemoteID) {
  auto first = Recorder();
  auto second = Recorder();
  second->SetDefaultFolder((fFolder / "2").string());
  auto other = Recorder();
  other->SetRemoteID("OTHER");
  const struct {
    std::shared_ptr<TBaseAircheckRecorderAction> Action;
    const char* Text;
    TAircheckState After;
  } steps[] = {
      {CreateInstanceObject<TAircheckRecorderOpenAction>(Instance()), "AIRCHECK OPEN", asPaused},
      {CreateInstanceObject<TAircheckRecorderResumeAction>(Instance()), "AIRCHECK ON", asActive},
      {CreateInstanceObject<TAircheckRecorderPauseAction>(Instance()), "AIRCHECK OFF", asPaused},
      {CreateInstanceObject<TAircheckRecorderCloseAction>(Instance()), "AIRCHECK CLOSE", asNotInitialized},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(step.Action->GetCommandText(), step.Text);
    EXPECT_EQ(step.Action->GetClassConfig().Category, "Aircheck Recorder");
    auto list = CreateInstanceObject<TActionList>(Instance(), true);
    list->Add(step.Action);
    list->Execute(0, 0);
    Settle();
    EXPECT_TRUE(Eventually([&] { return first->GetState() == step.After && second->GetState() == step.After; }))
        << step.Text;
    EXPECT_EQ(other->GetState(), asNotInitialized) << step.Text;
    fDriver->Advance(100);
  }
  EXPECT_EQ(fs::directory_iterator(fFolder / "2") != fs::directory_iterator(), true);
}

TEST_F(AircheckRecorderTest, TheModuleAddsEightRecordNodesOnNoAudio) {
  int found = 0;
  for (const auto& node : Instance().GetRecordRouting()->GetNodes()) {
    if (!node.NodeID.starts_with("Aircheck_Input")) continue;
    ++found;
    const std::string n = node.NodeID.substr(14);
    EXPECT_EQ(node.ReadablePath, "Aircheck\\Aircheck Input " + n);
    EXPECT_EQ(node.DefaultDeviceID, "NOAUDIO");
    EXPECT_EQ(node.DefaultNodeID, "");
    EXPECT_EQ(node.Priority, 6);
  }
  EXPECT_EQ(found, 8);
  // The module's actions are in the factory.
  std::vector<std::string> actions;
  for (const auto& c : Instance().GetFactory().GetClasses(IAction::IID))
    if (c->GetClassID().starts_with("AircheckRecorder")) actions.push_back(c->GetClassID());
  EXPECT_EQ(actions, (std::vector<std::string>{"AircheckRecorderOpen", "AircheckRecorderResume",
                                               "AircheckRecorderPause", "AircheckRecorderClose"}));
}

}  // namespace
}  // namespace skarvel::test
