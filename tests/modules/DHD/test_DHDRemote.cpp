// The classic DHD remote against a console simulator on loopback TCP: the
// console's logics run the commands bound to them, the console is set up at
// every connection, level reports become volumes and channel levels, the
// players' and the cartwall's states go back as logics, channel switching,
// motor faders, PFL and labels, sending failures are logged, and switching
// off leaves the console's state logics off.
#include <gtest/gtest.h>

#include "DHDConsoleSimulator.h"
#include "Instance/RemoteCommandFixture.h"
#include "Playlist/FilePlaylistItem.h"
#include "modules/DHD/DHDRemote.h"

namespace skarvel {

// The remote of a playout with two playlists of two players and one player, and two cart players.
class TTestDHDRemote : public TDHDRemote {
  SKARVEL_CLASS(TTestDHDRemote, TDHDRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestDHD"); }
  explicit TTestDHDRemote(IInstanceData& iInstance) : TDHDRemote(iInstance) {
    fPlaybackControlCount = 2;
    fPlayerCount.at(0) = 2;
    fPlayerCount.at(1) = 1;
    fCartPlayerCount = 2;
  }
};

namespace test {
namespace {

class DHDRemoteTest : public RemoteCommandTestBase {
protected:
  TDHDConsoleModel fModel{TDHDConsoleModel::fTCP};
  std::unique_ptr<TDHDTCPConsole> fConsole = std::make_unique<TDHDTCPConsole>(fModel);
  std::shared_ptr<TTestDHDRemote> fRemote;

  void TearDown() override {
    RemoteCommandTestBase::TearDown();
    if (fRemote) fRemote->BeforeDestruction();
    fConsole.reset();
  }
  void AddDHDRemote(TSettings iSettings) {
    iSettings.push_back({"Hostname", "127.0.0.1"});
    iSettings.push_back({"TCPPort", std::to_string(fConsole->Port())});
    fRemote = CreateInstanceObject<TTestDHDRemote>(fInstance);
    fRemote->SetConfig(Settings(iSettings));
    fController->Add(fRemote);
    fRemote->SetActive(true);
    ASSERT_TRUE(WaitForNetwork([&] { return fRemote->GetConnectionState() == csConnected && fConsole->Connections() == 1; }, 10,
                               fClock.get()));
  }
  std::vector<std::string> Send(const std::string& iBytes, size_t iCommands) {
    const size_t before = Commands().size();
    fConsole->Send(iBytes);
    return NewCommands(before, iCommands);
  }
  bool Until(const std::function<bool()>& iCondition) { return WaitForNetwork(iCondition, 10, fClock.get()); }
  void Broadcast(TMessageType iType, std::vector<TVariant> iData, IInterfacePtr iExtData = nullptr) {
    fInstance.GetMessageDispatcher().BroadcastMessage(
        TMessageRec::Create(0, iType, MakeVariantArray(std::move(iData)), std::move(iExtData)));
    fClock->RunUntilIdle();
  }
};

TEST_F(DHDRemoteTest, LogicsFromTheConsoleRunTheCommandsBoundToThem) {
  AddDHDRemote({{"Player_0_0_StartLogic", "10"},
                {"Player_0_0_PFLLogic", "11"},
                {"Player_0_1_StartLogic", "10"},
                {"Player_0_1_UsePause", "off"},
                {"Player_1_0_StartLogic", "20"},
                {"CartwallStartLogic", "30"},
                {"CartwallPFLLogic", "31"},
                {"CartPlayer_1_StartLogic", "40"},
                {"CartPlayer_2_StartLogic", "41"},
                {"CartPlayer_2_StartLogicType", "Tally"},
                {"VT_PlayerA_StartLogic", "20"},
                {"VT_Mic_StartLogic", "21"},
                {"State_OnAir_Logic", "50"},
                {"State_Automation1_Logic", "51"},
                {"State_Automation1_Invert", "on"},
                {"LogicOn60", "SYSTEMLOG on"},
                {"LogicOff60", "SYSTEMLOG off"}});
  const auto logic = [&](int iAddress, bool iOn, size_t iCommands) {
    return Send(fModel.Logic(iAddress, iOn), iCommands);
  };
  // one logic may start several players; the pause option decides the off edge
  EXPECT_EQ(logic(10, true, 2), (TTexts{"PLAYER 1-1 START", "PLAYER 1-2 START"}));
  EXPECT_EQ(logic(10, false, 2), (TTexts{"PLAYER 1-1 PAUSE/PAUSE/STOP", "PLAYER 1-2 STOP"}));
  EXPECT_EQ(logic(11, true, 1), (TTexts{"PLAYER 1-1 PFL ON"}));
  // a player on voice-tracking player A's logic runs only outside voice tracking
  EXPECT_EQ(logic(20, true, 2), (TTexts{"NOVT PLAYER 2-1 START", "VT PLAYER A START"}));
  EXPECT_EQ(logic(21, false, 1), (TTexts{"VT RECORD STOP"}));
  EXPECT_EQ(logic(30, true, 1), (TTexts{"CARTWALL MODE ON AIR"}));
  EXPECT_EQ(logic(31, false, 1), (TTexts{"CARTWALL MODE OFF AIR IF PFL"}));
  // a pulse clicks on the on edge only; a tally starts and stops
  EXPECT_EQ(logic(40, true, 1), (TTexts{"CARTWALL 1 CLICK"}));
  EXPECT_EQ(logic(40, false, 0), TTexts{});
  EXPECT_EQ(logic(41, true, 1), (TTexts{"CARTWALL 2 START"}));
  EXPECT_EQ(logic(41, false, 1), (TTexts{"CARTWALL 2 STOP"}));
  EXPECT_EQ(logic(50, true, 1), (TTexts{"ON AIR"}));
  EXPECT_EQ(logic(51, true, 1), (TTexts{"AUTOMATION 1 OFF"}));
  EXPECT_EQ(logic(60, true, 1), (TTexts{"SYSTEMLOG on"}));
  EXPECT_EQ(logic(60, false, 1), (TTexts{"SYSTEMLOG off"}));
  // addresses no setting names run nothing; address 0 is no logic
  EXPECT_EQ(logic(99, true, 0), TTexts{});
  TMessageRecorder notices(fInstance, fRemote);
  EXPECT_EQ(logic(0, true, 0), TTexts{});
  fClock->RunUntilIdle();
  EXPECT_TRUE(notices.Of(MSG_DHD_LOGIC).empty());
  EXPECT_EQ(notices.Of(MSG_DHD_RECEIVE).size(), 1u);
}

TEST_F(DHDRemoteTest, TheChannelsOfTheToolboxListFollowTheirLogicsAndLevels) {
  AddDHDRemote({{"ToolboxFaderChannels_0x05", "Mic;Studio;0x46;0x47;0x1"},
                {"ToolboxFaderChannels_0x06", "CD 1;0x48;0x49;0x2"},
                {"VT_PlayerB_FaderChannel", "5"},
                {"VT_Mic_Fader", "3"}});
  TMessageRecorder notices(fInstance, fRemote);
  ASSERT_EQ(fRemote->GetChannels().size(), 2u);
  EXPECT_EQ(fRemote->GetChannels()[0].Name, "Mic;Studio");
  TDHDChannelState state;
  ASSERT_TRUE(fRemote->TryGetChannelState(5, state));
  EXPECT_FALSE(state.IsOn);
  EXPECT_FALSE(fRemote->TryGetChannelState(7, state));
  fConsole->Send(fModel.Logic(0x46, true) + fModel.Logic(0x49, true));
  ASSERT_TRUE(Until([&] { return notices.Of(MSG_DHD_CHANNEL_PFL).size() == 1; }));
  ASSERT_TRUE(fRemote->TryGetChannelState(5, state));
  EXPECT_TRUE(state.IsOn);
  ASSERT_TRUE(fRemote->TryGetChannelState(6, state));
  EXPECT_TRUE(state.PFL);
  EXPECT_EQ(notices.Of(MSG_DHD_CHANNEL_ON).at(0).Data.at(0).AsInteger(), 5);
  // a channel report for a voice-tracking channel's fader channel is its volume
  EXPECT_EQ(Send(fModel.ChannelLevel(5, -12.5), 1), (TTexts{"VT PLAYER B VOLUME -12.5"}));
  ASSERT_TRUE(Until([&] { return notices.Of(MSG_DHD_CHANNEL_LEVEL).size() == 1; }));
  ASSERT_TRUE(fRemote->TryGetChannelState(5, state));
  EXPECT_FLOAT_EQ(state.Level, -12.5f);
  // a fader report names the fader's index: fader 3 is index 2
  EXPECT_EQ(Send(fModel.FaderLevel(2, 3), 1), (TTexts{"VT MIC VOLUME 3.0"}));
  // a channel number the report's byte cannot carry matches nothing
  EXPECT_EQ(Send(fModel.FaderLevel(4, 3) + fModel.ChannelLevel(300 & 0xFF, 1), 0), TTexts{});
}

TEST_F(DHDRemoteTest, EachConnectionSetsTheGlobalStatesAndAsksForLevelsAndTheConsoleMasterAnswers) {
  fModel.Inputs[51] = true;
  AddDHDRemote({{"State_OnAir_Logic", "50"},
                {"State_OnAir_Invert", "on"},
                {"State_Automation1_Logic", "51"},
                {"State_Automation1_ConsoleIsMaster", "on"},
                {"LevelNotification", "Channel"}});
  // not on air, inverted: logic 50 on; the console is master of AUTOMATION 1 and answers
  // The answer can come before the console has read the remote's last question.
  ASSERT_TRUE(Until([&] { return Commands().size() == 1 && fModel.Received().size() >= 3; }));
  EXPECT_EQ(fModel.ReceivedTexts(),
            (std::vector<std::string>{"110e0000 00 32 01", "110e0000 00 33", "11030000 02"}));
  EXPECT_EQ(Commands(), (TTexts{"AUTOMATION 1 ON"}));
  // the instance going on air switches the logic (the out logic when there is one)
  fModel.ClearReceived();
  Broadcast(MSG_INSTANCE_ONAIRCHANGE, {true});
  ASSERT_TRUE(Until([&] { return !fModel.Received().empty(); }));
  EXPECT_EQ(fModel.ReceivedTexts(), (std::vector<std::string>{"110e0000 00 32 00"}));
}

TEST_F(DHDRemoteTest, PlayerStatesSwitchTheChannelTheMotorFaderTheStateLogicsAndTheLabel) {
  AddDHDRemote({{"Player_0_0_FaderChannel", "12"},
                {"Player_0_0_IdleLogic", "100"},
                {"Player_0_0_ReadyLogic", "101"},
                {"Player_0_0_ActiveLogic", "102"},
                {"Player_0_0_MotorFaderControl", "on"},
                {"Player_0_0_ChannelLabel", "on"},
                {"Player_0_0_PFLLogic", "11"},
                {"Player_0_1_Fader", "2"}});
  auto item = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  item->SetTitle("Morning Jingle");
  const auto state = [&](TPlayerState iOld, TPlayerState iNew) {
    fModel.ClearReceived();
    Broadcast(MSG_PLAYERCONTROL_STATECHANGE, {0, 0, 0, static_cast<int32_t>(iOld), static_cast<int32_t>(iNew), false}, item);
  };
  const int strip = 0x1000 + 12;
  state(psEmpty, psLoaded);
  ASSERT_TRUE(Until([&] { return fModel.Label(12) == "Morning Jingle" && fModel.LogicOut(101); }));
  EXPECT_FALSE(fModel.ChannelOn(strip));
  state(psLoaded, psPlaying);
  ASSERT_TRUE(Until([&] { return fModel.ChannelOn(strip) && fModel.LogicOut(102); }));
  EXPECT_FALSE(fModel.LogicOut(101));
  EXPECT_EQ(fModel.Level(strip), 0);  // the motor fader up to 0 dB
  EXPECT_EQ(fModel.ReceivedTexts().at(0), "11030000 10 0c 00 00");
  state(psPlaying, psPaused);
  ASSERT_TRUE(Until([&] { return !fModel.ChannelOn(strip) && fModel.Level(strip) == -32768 && fModel.LogicOut(101); }));
  state(psPaused, psEmpty);
  ASSERT_TRUE(Until([&] { return fModel.LogicOut(100) && fModel.Label(12).empty(); }));
  // A fader started on the console is not moved by the remote.
  fConsole->Send(fModel.Logic(11, false));
  state(psEmpty, psLoaded);
  ASSERT_TRUE(Until([&] { return fModel.LogicOut(101); }));
  fModel.ClearReceived();

  // PFL: switched from the console it is not sent back; from elsewhere it is.
  fConsole->Send(fModel.Logic(11, true));
  ASSERT_TRUE(Until([&] { return Commands().size() == 2; }));
  Broadcast(MSG_PLAYERCONTROL_PFLON, {0, 0, 0});
  Broadcast(MSG_PLAYERCONTROL_PFLON, {0, 0, 1});
  ASSERT_TRUE(Until([&] { return fModel.PFL(1); }));
  EXPECT_EQ(fModel.ReceivedTexts(), (std::vector<std::string>{"11160000 00 01 01 00"}));
}

TEST_F(DHDRemoteTest, TheCartwallsModeRaisesAndLowersItsChannelAndSwitchesItsPFL) {
  AddDHDRemote({{"CartwallFader", "4"}, {"CartwallStartLogic", "30"}, {"CartwallPFLLogic", "31"}});
  const auto mode = [&](TCartwallOnAirMode iOld, TCartwallOnAirMode iNew) {
    Broadcast(MSG_CARTWALLCONTROL_ONAIRMODECHANGE, {static_cast<int32_t>(iOld), static_cast<int32_t>(iNew)});
  };
  mode(oamOffAir, oamOnAir);
  ASSERT_TRUE(Until([&] { return fModel.ChannelOn(3); }));
  mode(oamOnAir, oamPFL);
  ASSERT_TRUE(Until([&] { return fModel.PFL(3); }));
  // the console's own fader start: the channel is left to it
  fConsole->Send(fModel.Logic(30, true));
  ASSERT_TRUE(Until([&] { return Commands().size() == 1; }));
  fModel.ClearReceived();
  mode(oamPFL, oamOnAir);
  mode(oamOnAir, oamVT);
  fClock->RunUntilIdle();
  EXPECT_TRUE(WaitForNetwork([] { return false; }, 0.2, fClock.get()) || fModel.Received().empty());
  EXPECT_TRUE(fModel.Received().empty());
}

TEST_F(DHDRemoteTest, SendingFailuresAreLoggedAndTheRM3200DRefusesWhatItCannotDo) {
  AddDHDRemote({});
  TMessageRecorder notices(fInstance, fRemote);
  fRemote->SendPacket(0x11020000, std::string(9, 'x'));
  EXPECT_TRUE(LogHas("DHD: Cannot send packet: Data is too long."));
  fRemote->SendPacketRaw(0x11020000, 3, 1, 2, 3, 4, 0, 0, 0, 0);
  fRemote->SendPacketRaw(0x11020000, 20, 1, 2, 3, 4, 5, 6, 7, 8);
  fRemote->SendPacketRaw(0x11020000, -1, 1, 2, 3, 4, 5, 6, 7, 8);
  ASSERT_TRUE(Until([&] { return fModel.Received().size() == 3; }));
  EXPECT_EQ(fModel.ReceivedTexts(), (std::vector<std::string>{"11020000 01 02 03", "11020000 01 02 03 04 05 06 07 08",
                                                              "11020000"}));
  fClock->RunUntilIdle();
  EXPECT_EQ(notices.Of(MSG_DHD_SEND).size(), 4u);
  fRemote->SetConsoleType(ctRM3200D);
  try {
    fRemote->SetFaderLevel(1, 0);
    ADD_FAILURE() << "an RM3200D moved a fader";
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "Unsupported command");
  }
  fConsole->Stop();
  ASSERT_TRUE(Until([&] { return fRemote->GetConnectionState() != csConnected; }));
  fRemote->SetLogic(1, true);
  EXPECT_TRUE(LogHas("DHD: Cannot send packet: Not connected"));
}

TEST_F(DHDRemoteTest, SwitchingOffTurnsTheStateLogicsAndLabelsOffBeforeTheLineCloses) {
  AddDHDRemote({{"Player_0_0_ActiveLogic", "102"},
                {"Player_0_0_FaderChannel", "12"},
                {"Player_0_0_ChannelLabel", "on"},
                {"CartPlayer_2_ReadyLogic", "201"},
                {"State_OnAir_Logic", "50"},
                {"State_OnAir_OutLogic", "52"},
                {"State_PFL_Logic", "53"},
                {"State_PFL_ConsoleIsMaster", "on"}});
  // at the connection: the on-air logic set, the PFL logic asked for
  ASSERT_TRUE(Until([&] { return fModel.Received().size() == 2; }));
  fModel.ClearReceived();
  fRemote->SetActive(false);
  ASSERT_TRUE(Until([&] { return fModel.Received().size() == 4; }));
  EXPECT_EQ(fModel.ReceivedTexts(), (std::vector<std::string>{"110e0000 00 c9 00", "110e0000 00 66 00", "11140000 00 0c",
                                                              "110e0000 00 34 00"}));
  EXPECT_EQ(fRemote->GetConnectionState(), csDisabled);
}

TEST_F(DHDRemoteTest, SettingsKeepTheToolboxListsAndTheConsoleWindowsSettingsApart) {
  AddDHDRemote({{"ToolboxLogicIDs_0x0012", "Mic On"}, {"ConsoleType", "Firmware5"}});
  EXPECT_EQ(fRemote->GetToolboxLogicIDs()->GetValue("0x0012"), "Mic On");
  EXPECT_EQ(fRemote->GetConsoleType(), ctFirmware5);
  IConfigValuesPtr console = TConfigStringList::Create();
  console->WriteString("Button0Caption", "Mic");
  console->WriteString("Type", "would overwrite");
  fRemote->SetConsoleConfig(console);
  const IConfigValuesPtr saved = fRemote->GetConfig();
  EXPECT_EQ(saved->ReadString("ConsoleButton0Caption", ""), "Mic");
  EXPECT_EQ(saved->ReadString("ConsoleType", ""), "Firmware5");
  EXPECT_EQ(saved->ReadString("ToolboxLogicIDs_0x0012", ""), "Mic On");
  EXPECT_EQ(saved->ReadString("TCPPort", ""), std::to_string(fConsole->Port()));
  auto copy = CreateInstanceObject<TTestDHDRemote>(fInstance);
  copy->SetConfig(saved);
  EXPECT_EQ(copy->GetConsoleConfig()->ReadString("Button0Caption", ""), "Mic");
  EXPECT_EQ(copy->GetToolboxLogicIDs()->GetCount(), 1);
  EXPECT_EQ(copy->GetConsoleType(), ctFirmware5);
  EXPECT_EQ(CreateInstanceObject<TTestDHDRemote>(fInstance)->GetSerialPort(), "COM1");
}

}  // namespace
}  // namespace test
}  // namespace skarvel
