// The SAS remote's behaviour on the frames of a console, with the line
// replaced by a recorder: source selection and the fader table, the commands
// that fader, PFL, level and GPI events run, the cartwall and PFL mirrored
// back, the voice-tracking level poll on the clock, the operations of
// scripts and actions, and the settings' stored form.
#include <gtest/gtest.h>

#include "Instance/RemoteCommandFixture.h"
#include "modules/SAS/SASActions.h"
#include "modules/SAS/SASRemote.h"
#include "SASConsoleSimulator.h"
#include "SASRecordingRemote.h"

namespace skarvel::test {
namespace {

using TModel = TSASConsoleModel;

std::string SASFrameText(const TModel::TFrame& iFrame) {
  std::string text = std::to_string(iFrame.Code);
  for (char c : iFrame.Data) text += " " + std::to_string(static_cast<unsigned char>(c));
  return text;
}

std::vector<std::string> SASFrameTexts(const std::vector<TModel::TFrame>& iFrames) {
  std::vector<std::string> texts;
  for (const auto& f : iFrames) texts.push_back(SASFrameText(f));
  return texts;
}

class SASRemoteTest : public RemoteCommandTestBase {
protected:
  std::shared_ptr<TRecordingSASRemote> fRemote;

  void SetUp() override {
    fRemote = AddSASRemote({{"Player_0_0_SourceName", "CD1"},
                                              {"Player_1_1_SourceName", "CD2"},
                                              {"Player_1_1_PFL", "off"},
                                              {"CartwallSource", "CART"},
                                              {"CartwallOptions", "FaderOn,ChannelOn,FaderOff"},
                                              {"VTPlayerASource", "VTA"},
                                              {"VTPlayerBSource", "VTB"},
                                              {"VTMicSource", "MIC"},
                                              {"GPI_1_On", "ON AIR"},
                                              {"GPI_1_Off", "OFF AIR"},
                                              {"GPI_64_On", "LAST"},
                                              {"OtherSource0", "Phone"},
                                              {"OtherSource1", "cd1"}});
  }
  // A remote of a playout with two playlists of three and two players.
  std::shared_ptr<TRecordingSASRemote> AddSASRemote(const TSettings& iSettings) {
    auto remote = CreateInstanceObject<TRecordingSASRemote>(fInstance);
    remote->SetPlayout(2, {3, 2});
    remote->SetConfig(Settings(iSettings));
    fController->Add(remote);
    remote->SetActive(true);
    fClock->RunUntilIdle();
    return remote;
  }
  void Broadcast(TMessageType iType, std::vector<TVariant> iData) {
    fInstance.GetMessageDispatcher().BroadcastMessage(TMessageRec::Create(0, iType, MakeVariantArray(std::move(iData)), nullptr));
    fClock->RunUntilIdle();
  }
  // The console puts each source on a fader.
  void Select(const std::string& iName, int iFader) {
    fRemote->Feed(TModel::Frame(SAS_SOURCE_SELECTED, EncodeSASSourceName(iName) + static_cast<char>(iFader)));
  }
  void Feed(const std::string& iBytes) { fRemote->Feed(iBytes); }
  std::vector<std::string> Run(const std::string& iBytes, size_t iCommands) {
    const size_t before = Commands().size();
    Feed(iBytes);
    return NewCommands(before, iCommands);
  }
};

TEST_F(SASRemoteTest, InitialisingResetsTheConsoleAndSelectsEverySourceOnceInNameOrder) {
  fRemote->Initialize();
  const auto frames = fRemote->TakeFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].Code, SAS_RESET);
  std::vector<std::string> selected;
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].Code, SAS_SELECT_SOURCE);
    EXPECT_EQ(frames[i].Data.size(), 8u);
    selected.push_back(frames[i].Data);
  }
  // "cd1" is "CD1" again, names compare without regard to case
  EXPECT_EQ(selected, (std::vector<std::string>{"CART    ", "CD1     ", "CD2     ", "MIC     ", "Phone   ",
                                                "VTA     ", "VTB     "}));
}

TEST_F(SASRemoteTest, ASelectedSourceIsEnteredAndItsLevelAndGainAreAskedFor) {
  Select("CD1", 5);
  EXPECT_EQ(fRemote->GetFader("CD1"), 5);
  EXPECT_EQ(fRemote->GetFader("cd1"), 0);  // the table is exact
  EXPECT_EQ(fRemote->GetFaderInfo(5).SourceName, "CD1");
  EXPECT_EQ(SASFrameTexts(fRemote->TakeFrames()), (std::vector<std::string>{"30 5", "43 5"}));
  EXPECT_TRUE(LogHas("SAS: Source \"CD1\" assigned to fader 5"));
  // A failed selection is logged and enters nothing.
  fRemote->Feed(TModel::Frame(SAS_SOURCE_SELECTED, EncodeSASSourceName("Phone") + '\0'));
  EXPECT_EQ(fRemote->GetFader("Phone"), 0);
  EXPECT_TRUE(LogHas("SAS: Error selecting \"Phone\""));
  // Deselected: forgotten, with the fader entry cleared.
  Feed(TModel::FaderLevel(5, -10));
  Feed(TModel::Frame(SAS_SOURCE_DESELECTED, TModel::Bytes({5})));
  EXPECT_EQ(fRemote->GetFader("CD1"), 0);
  EXPECT_EQ(fRemote->GetFaderInfo(5).Level, 0);
  EXPECT_EQ(fRemote->GetFaderInfo(5).LevelSum, -10);
}

// The console moves a source to another fader and then deselects the old
// one: the source stays on its new fader, and only that fader's
// deselection forgets it.
TEST_F(SASRemoteTest, ASourceMovedToAnotherFaderOutlivesItsOldFadersDeselection) {
  Select("CD1", 3);
  Select("CD1", 5);
  Feed(TModel::Frame(SAS_SOURCE_DESELECTED, TModel::Bytes({3})));
  EXPECT_EQ(fRemote->GetFader("CD1"), 5);
  EXPECT_EQ(fRemote->GetFaderInfo(3).SourceName, "");
  EXPECT_EQ(fRemote->GetFaderInfo(5).SourceName, "CD1");
  fRemote->TakeFrames();
  fRemote->SetPrelisten1On("CD1");
  EXPECT_EQ(SASFrameTexts(fRemote->TakeFrames()), (std::vector<std::string>{"22 5"}));
  Feed(TModel::Frame(SAS_SOURCE_DESELECTED, TModel::Bytes({5})));
  EXPECT_EQ(fRemote->GetFader("CD1"), 0);
}

TEST_F(SASRemoteTest, VoiceTrackingAndCartwallFadersRunTheirCommands) {
  Select("VTA", 1);
  Select("VTB", 2);
  Select("MIC", 3);
  Select("CART", 4);
  EXPECT_EQ(Run(TModel::FaderStatus(1, 2) + TModel::FaderStatus(2, 2) + TModel::FaderStatus(3, 2), 3),
            (TTexts{"VT PLAYER A START", "VT PLAYER B START", "VT RECORD START"}));
  // the same status again changes nothing
  EXPECT_EQ(Run(TModel::FaderStatus(1, 2), 0), TTexts{});
  EXPECT_EQ(Run(TModel::FaderStatus(1, 1) + TModel::FaderStatus(3, 0), 2), (TTexts{"VT PLAYER A STOP", "VT RECORD STOP"}));
  // the cartwall follows every report, not only changes
  EXPECT_EQ(Run(TModel::FaderStatus(4, 2) + TModel::FaderStatus(4, 2) + TModel::FaderStatus(4, 1), 3),
            (TTexts{"CARTWALL MODE ON AIR", "CARTWALL MODE ON AIR", "CARTWALL MODE OFF AIR IF ON AIR"}));
  // 0xFF is no status; fader 0 is no fader
  EXPECT_EQ(Run(TModel::FaderStatus(4, 0xFF) + TModel::FaderStatus(0, 2), 0), TTexts{});
  EXPECT_EQ(fRemote->GetFaderInfo(4).Status, 1);
  // A fader without a source is not the cartwall's.
  EXPECT_EQ(Run(TModel::FaderStatus(9, 2) + TModel::PFLKey(9, true), 0), TTexts{});
}

TEST_F(SASRemoteTest, PFLKeysOfTheCartwallSwitchItsModeAndEveryKeyIsNotified) {
  Select("CART", 4);
  Select("CD2", 6);
  TMessageRecorder notices(fInstance, fRemote);
  EXPECT_EQ(Run(TModel::PFLKey(4, true) + TModel::PFLKey(4, false), 2),
            (TTexts{"CARTWALL MODE PFL IF OFF AIR", "CARTWALL MODE OFF AIR IF PFL"}));
  // CD2's player lacks the PFL option (and there is no playout): nothing runs, the key is still notified
  EXPECT_EQ(Run(TModel::PFLKey(6, true), 0), TTexts{});
  fClock->RunUntilIdle();
  const auto on = notices.Of(MSG_SAS_PRELISTEN1_ON);
  ASSERT_EQ(on.size(), 2u);
  EXPECT_EQ(on[0].Data.at(0).AsString(), "CART");
  EXPECT_EQ(on[1].Data.at(0).AsString(), "CD2");
  EXPECT_EQ(notices.Of(MSG_SAS_PRELISTEN1_OFF).size(), 1u);
}

TEST_F(SASRemoteTest, GPIEventsRunTheirCommandsAndAnIndexBeyondTheLastIsAnErrorThatSparesTheNextFrame) {
  TMessageRecorder notices(fInstance, fRemote);
  // state 1 is on, 0 and 2 are off; GPI 2 has no command
  EXPECT_EQ(Run(TModel::GPIEvent(1, 1) + TModel::GPIEvent(1, 0) + TModel::GPIEvent(1, 2) + TModel::GPIEvent(2, 1) +
                    TModel::GPIEvent(64, 1),
                4),
            (TTexts{"ON AIR", "OFF AIR", "OFF AIR", "LAST"}));
  const size_t before = Commands().size();
  EXPECT_THROW(Feed(TModel::Frame(SAS_GPI_EVENT, TModel::Bytes({64, 1})) + TModel::GPIEvent(1, 1)), ERangeError);
  EXPECT_EQ(NewCommands(before, 1), TTexts{"ON AIR"});
  fClock->RunUntilIdle();
  EXPECT_EQ(notices.Of(MSG_SAS_GPI_ON).size(), 4u);
  EXPECT_EQ(notices.Of(MSG_SAS_GPI_OFF).size(), 2u);
  EXPECT_EQ(notices.Of(MSG_SAS_GPI_ON).at(2).Data.at(0).AsInteger(), 64);
}

TEST_F(SASRemoteTest, FramesAreAcknowledgedAndEveryOneIsNotifiedBeforeItIsHandled) {
  TMessageRecorder notices(fInstance, fRemote);
  fRemote->TakeBytes();
  std::string bad = TModel::GPIEvent(1, 1);
  bad.back() = static_cast<char>(bad.back() ^ 1);
  Feed(bad + TModel::Frame(SAS_GET_DEVSTATUS, "") + TModel::Frame(SAS_FADERSTATUS, TModel::Bytes({3})));
  const std::string written = fRemote->TakeBytes();
  // NAK, ACK, the answer "w", ACK for the frame of the wrong length
  EXPECT_EQ(written, "\x15\x06" + TModel::Frame(SAS_DEVSTATUS, "w") + "\x06");
  fClock->RunUntilIdle();
  const auto commands = notices.Of(MSG_SAS_COMMAND);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].Data.at(0).AsInteger(), SAS_GET_DEVSTATUS);
  EXPECT_EQ(commands[1].Data.at(1).AsString(), std::string(1, '\x03'));
  EXPECT_EQ(notices.Of(MSG_SAS_SEND).size(), 1u);
  EXPECT_TRUE(LogHas("SAS: Checksum error"));
}

TEST_F(SASRemoteTest, VoiceTrackingLevelsBecomeVolumesOnlyWhenTheirSumChanges) {
  Select("VTA", 1);
  Select("VTB", 2);
  EXPECT_EQ(Run(TModel::FaderLevel(1, -6), 1), TTexts{"VT PLAYER A VOLUME -6"});
  EXPECT_EQ(Run(TModel::FaderLevel(1, -4, true), 1), TTexts{"VT PLAYER A VOLUME -10"});
  // reports that repeat the levels leave the sum, and run nothing
  EXPECT_EQ(Run(TModel::FaderLevel(1, -6) + TModel::FaderLevel(1, -4, true), 0), TTexts{});
  EXPECT_EQ(Run(TModel::FaderLevel(2, 3), 1), TTexts{"VT PLAYER B VOLUME 3"});
  EXPECT_EQ(Run(TModel::Frame(SAS_FADER_INPUT_GAIN, TModel::Bytes({2, 0xF6})), 0), TTexts{});
  EXPECT_EQ(fRemote->GetFaderInfo(2).InputGain, -10);
}

TEST_F(SASRemoteTest, WhileVoiceTrackingIsActiveTheLevelsArePolledEveryHundredMilliseconds) {
  Select("VTA", 1);
  Select("VTB", 2);
  fRemote->TakeFrames();
  Broadcast(MSG_VT_START, {});
  fClock->RunUntilIdle();
  const std::vector<std::string> poll{"30 1", "49 1", "30 2", "49 2"};
  EXPECT_EQ(SASFrameTexts(fRemote->TakeFrames()), poll);
  fClock->Advance(100);
  EXPECT_EQ(SASFrameTexts(fRemote->TakeFrames()), poll);
  fClock->Advance(250);
  EXPECT_EQ(fRemote->TakeFrames().size(), 8u);
  // a second start starts no second poll
  Broadcast(MSG_VT_START, {});
  fClock->Advance(100);
  EXPECT_EQ(fRemote->TakeFrames().size(), 4u);
  Broadcast(MSG_VT_STOP, {});
  fClock->Advance(1000);
  EXPECT_LE(fRemote->TakeFrames().size(), 4u);
  fClock->Advance(1000);
  EXPECT_EQ(fRemote->TakeFrames().size(), 0u);
}

TEST_F(SASRemoteTest, TheCartwallsModeAndThePlayersPFLAreMirroredOntoTheirFaders) {
  Select("CART", 4);
  Select("CD1", 5);
  Select("CD2", 6);
  fRemote->TakeFrames();
  auto mode = [&](TCartwallOnAirMode iOld, TCartwallOnAirMode iNew) {
    Broadcast(MSG_CARTWALLCONTROL_ONAIRMODECHANGE, {static_cast<int32_t>(iOld), static_cast<int32_t>(iNew)});
    fClock->RunUntilIdle();
    return SASFrameTexts(fRemote->TakeFrames());
  };
  EXPECT_EQ(mode(oamOffAir, oamOnAir), (TTexts{"14 4 0 0", "32770 4 1"}));
  // FaderOff is set, ChannelOff is not
  EXPECT_EQ(mode(oamOnAir, oamPFL), (TTexts{"14 4 166 0", "22 4"}));
  EXPECT_EQ(mode(oamPFL, oamOffAir), (TTexts{"23 4"}));
  EXPECT_EQ(mode(oamOffAir, oamVT), TTexts{});
  auto pfl = [&](int iPlaylist, int iPlayer, bool iOn) {
    Broadcast(iOn ? MSG_PLAYERCONTROL_PFLON : MSG_PLAYERCONTROL_PFLOFF, {0, iPlaylist, iPlayer});
    fClock->RunUntilIdle();
    return SASFrameTexts(fRemote->TakeFrames());
  };
  EXPECT_EQ(pfl(0, 0, true), TTexts{"22 5"});
  EXPECT_EQ(pfl(0, 0, false), TTexts{"23 5"});
  EXPECT_EQ(pfl(1, 1, true), TTexts{});  // without the PFL option
  EXPECT_EQ(pfl(0, 1, true), TTexts{});  // without a source
}

TEST_F(SASRemoteTest, OperationsSendTheirFramesAndRefuseSourcesOnNoFader) {
  Select("CD1", 5);
  fRemote->TakeFrames();
  fRemote->SetFaderLevel("CD1", -3, 500 / 40);
  fRemote->SetFaderInputGain("CD1", 4);
  fRemote->SetPrelisten1On("CD1");
  fRemote->SetFaderStart("CD1", 1);
  fRemote->SetFaderReady("CD1");
  fRemote->ResetFaderReady("CD1");
  fRemote->FetchFaderStatus("CD1");
  fRemote->SetGPI(1, 1);
  fRemote->SendCommand(SAS_SET_DISPLAY, "hi");
  EXPECT_EQ(SASFrameTexts(fRemote->TakeFrames()),
            (TTexts{"14 5 253 0 12", "30 5", "11 5 4", "43 5", "22 5", "45 5 1", "21 5", "32 5", "3 5", "33 0 1",
                    "16 104 105"}));
  // 500 ms: the fade bytes 0x01 0xF4 when given in 40 ms units as 500
  fRemote->SetFaderLevel("CD1", 0, 500);
  EXPECT_EQ(SASFrameTexts(fRemote->TakeFrames())[0], "14 5 0 1 244");
  EXPECT_THROW(
      {
        try {
          fRemote->SetPrelisten1On("CD2");
        } catch (const EMessage& e) {
          EXPECT_STREQ(e.what(), "SAS: Unknown source: \"CD2\"");
          throw;
        }
      },
      EMessage);
  EXPECT_THROW(fRemote->GetFaderLevel("nothing"), EMessage);
  EXPECT_TRUE(fRemote->TakeFrames().empty());
  Feed(TModel::FaderStatus(5, 2) + TModel::FaderLevel(5, -20));
  EXPECT_EQ(fRemote->GetFaderStatus("CD1"), 2);
  EXPECT_EQ(fRemote->GetFaderLevel("CD1"), -20);
}

TEST_F(SASRemoteTest, AllSourcesAreSortedWithoutRegardToCaseAndListedOnce) {
  EXPECT_EQ(fRemote->GetAllSources()->ToStringArray(),
            (std::vector<std::string>{"CART", "CD1", "CD2", "MIC", "Phone", "VTA", "VTB"}));
}

TEST_F(SASRemoteTest, SettingsAreStoredPerExistingPlayerAndReadBack) {
  IConfigValuesPtr saved = fRemote->GetConfig();
  EXPECT_EQ(saved->ReadString("Player_0_0_SourceName", "?"), "CD1");
  EXPECT_EQ(saved->ReadString("Player_0_2_SourceName", "?"), "");
  EXPECT_EQ(saved->ReadString("Player_0_0_PFL", "?"), "on");
  EXPECT_EQ(saved->ReadString("Player_1_1_PFL", "?"), "off");
  EXPECT_EQ(saved->ReadString("Player_1_1_UsePause", "?"), "on");
  EXPECT_EQ(saved->ReadString("Player_1_2_SourceName", "absent"), "absent");
  EXPECT_EQ(saved->ReadString("CartwallOptions", "?"), "FaderOn,ChannelOn,FaderOff");
  EXPECT_EQ(saved->ReadString("GPI_1_On", "?"), "ON AIR");
  EXPECT_EQ(saved->ReadString("GPI_2_On", "absent"), "absent");
  EXPECT_EQ(saved->ReadString("VTMicSource", "?"), "MIC");
  EXPECT_EQ(saved->ReadString("OtherSource1", "?"), "cd1");
  auto copy = CreateInstanceObject<TRecordingSASRemote>(fInstance);
  copy->SetPlayout(2, {3, 2});
  copy->SetConfig(saved);
  EXPECT_TRUE(copy->GetConfigData() == fRemote->GetConfigData());
  TSASRemoteConfigData data = copy->GetConfigData();
  EXPECT_FALSE(data.PlayerConfig[1][1].Options.Contains(spoPFL));
  EXPECT_TRUE(data.PlayerConfig[2][0].Options.Contains(spoUsePause));  // beyond the playout: the default
  EXPECT_EQ(data.Sources[csCartwall], "CART");
  EXPECT_EQ(data.OtherSources, (std::vector<std::string>{"Phone", "cd1"}));
  // An unreadable option text is no option.
  copy->SetConfig(Settings({{"CartwallOptions", "nonsense"}}));
  EXPECT_TRUE(copy->GetConfigData().CartwallOptions == TSASCartwallOptions{});
}

TEST_F(SASRemoteTest, ActionsReachTheirRemoteByPositionAmongSASRemotesAndCheckTheirRanges) {
  auto second = AddSASRemote({});
  second->Feed(TModel::Frame(SAS_SOURCE_SELECTED, EncodeSASSourceName("CD1") + '\x07'));
  second->TakeFrames();
  auto level = CreateInstanceObject<TSASSetFaderLevelAction>(fInstance);
  level->SetRemoteID(1);
  level->SetSourceName("CD1");
  level->SetLevel(-3);
  const std::vector<std::pair<int, std::string>> fades{{0, "14 7 253 0 0"}, {39, "14 7 253 0 0"}, {100, "14 7 253 0 2"},
                                                       {10000, "14 7 253 0 250"}};
  for (const auto& [ms, frame] : fades) {
    level->SetFadeTime(ms);
    level->Execute(0, 0);
    EXPECT_EQ(SASFrameTexts(second->TakeFrames()), (TTexts{frame, "30 7"})) << ms << " ms";
  }
  level->SetLevel(128);
  EXPECT_THROW(level->DoExecute(0, 0), ERangeError);
  level->SetLevel(0);
  level->SetFadeTime(40 * 65536);
  EXPECT_THROW(level->DoExecute(0, 0), ERangeError);
  EXPECT_TRUE(second->TakeFrames().empty());

  auto gpi = CreateInstanceObject<TSASSetGPIOnAction>(fInstance);
  gpi->SetRemoteID(1);
  gpi->SetNumber(64);
  gpi->Execute(0, 0);
  auto gpiOff = CreateInstanceObject<TSASSetGPIOffAction>(fInstance);
  gpiOff->SetRemoteID(1);
  gpiOff->Execute(0, 0);
  auto start = CreateInstanceObject<TSASSetFaderStartOnAction>(fInstance);
  start->SetRemoteID(1);
  start->SetSourceName("CD1");
  start->Execute(0, 0);
  auto gain = CreateInstanceObject<TSASSetFaderInputGainAction>(fInstance);
  gain->SetRemoteID(1);
  gain->SetSourceName("CD1");
  gain->SetLevel(-128);
  gain->Execute(0, 0);
  EXPECT_EQ(SASFrameTexts(second->TakeFrames()), (TTexts{"33 63 1", "33 0 0", "45 7 1", "11 7 128", "43 7"}));
  auto none = CreateInstanceObject<TSASSetPFLOnAction>(fInstance);
  none->SetRemoteID(2);
  none->SetSourceName("CD1");
  EXPECT_THROW(none->DoExecute(0, 0), Exception);
  // the first remote has no source "CD1" on a fader yet
  auto first = CreateInstanceObject<TSASSetPFLOffAction>(fInstance);
  first->SetSourceName("CD1");
  EXPECT_THROW(first->DoExecute(0, 0), EMessage);
}

}  // namespace
}  // namespace skarvel::test
