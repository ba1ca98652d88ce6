// The Livewire GPIO remote: its line codec and the commands a GPO report
// runs (a table of reports from the protocol, malformed, truncated and
// out-of-range ones included), its stored settings, the remote against a
// node simulator on loopback TCP (login, reports, the GPI action), and
// through the headless playout a START pin plays the player, also after the
// node restarted.
#include <gtest/gtest.h>

#include "ConsolePlayoutSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/PlayoutLayout.h"
#include "LivewireNodeSimulator.h"
#include "modules/Axia/AxiaModule.h"
#include "modules/Axia/AxiaRemote.h"
#include "modules/Axia/LivewireActions.h"

namespace skarvel {

// Two playlists with three and one players.
class TTestAxiaRemote : public TAxiaRemote {
  SKARVEL_CLASS(TTestAxiaRemote, TAxiaRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestAxiaTCPClient"); }
  explicit TTestAxiaRemote(IInstanceData& iInstance) : TAxiaRemote(iInstance) {
    fPlaybackControlCount = 2;
    fPlayerCount.at(0) = 3;
    fPlayerCount.at(1) = 1;
  }
};

namespace test {
namespace {

using TAxiaTexts = std::vector<std::string>;

TEST(AxiaCodec, ReadsGPOReportsAndRefusesOthers) {
  struct TCase {
    std::string Line;
    bool Read;
    int Port;
    std::string Pins;
  };
  const std::vector<TCase> cases = {
      {"GPO 3 lLhhH", true, 3, "lLhhH"},
      {"GPO 24 LLLLL", true, 24, "LLLLL"},
      {"GPO\t12 \t HHHHH and more", true, 12, "HHHHH"},
      {"GPO 1 hhhhhh", true, 1, "hhhhh"},
      {"GPO 007 hLhhh", true, 7, "hLhhh"},
      {"GPO 25 LLLLL", false, 0, ""},
      {"GPO 0 LLLLL", false, 0, ""},
      {"GPO 99999999999 LLLLL", false, 0, ""},
      {"GPO -3 LLLLL", false, 0, ""},
      {"GPO 3 LLLL", false, 0, ""},
      {"GPO 3 LLxLL", false, 0, ""},
      {"GPO 3LLLLL", false, 0, ""},
      {"GPO3 LLLLL", false, 0, ""},
      {"GPO 3", false, 0, ""},
      {"GPO", false, 0, ""},
      {" GPO 3 LLLLL", false, 0, ""},
      {"gpo 3 LLLLL", false, 0, ""},
      {"GPI 3 LLLLL", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const TCase& c : cases) {
    TAxiaGPOReport report;
    EXPECT_EQ(ParseAxiaGPOLine(c.Line, report), c.Read) << c.Line;
    EXPECT_EQ(report.Port, c.Port) << c.Line;
    EXPECT_EQ(report.Pins, c.Pins) << c.Line;
  }
}

TEST(AxiaCodec, AReportRunsThePinCommandsThenThePlayersOfItsPort) {
  TAxiaRemoteConfigData config;
  config.Events.Set(3, 1, aplLow, "ON AIR");
  config.Events.Set(3, 2, aplLow, "AUTOMATION 1 ON");
  config.Events.Set(3, 4, aplLow, "CARTWALL 1 START");
  config.Events.Set(3, 5, aplHigh, "OFF AIR");
  config.PlayerConfig[0][0].GPIO = 3;  // both options
  config.PlayerConfig[0][2] = {3, {}};
  config.PlayerConfig[1][0] = {3, {apoPFL}};
  config.PlayerConfig[0][1].GPIO = 0;
  config.PlayerConfig[2][0].GPIO = 3;  // a playlist the playout does not have
  TPlayoutConfig playout;
  playout.PlaybackControlCount = 2;
  playout.PlayerCount.at(0) = 3;
  playout.PlayerCount.at(1) = 1;
  struct TCase {
    std::string Line;
    TAxiaTexts Commands;
  };
  const std::vector<TCase> cases = {
      // lower-case pins did not change
      {"GPO 3 lLhhH", {"AUTOMATION 1 ON", "OFF AIR"}},
      {"GPO 3 LhhLh", {"ON AIR", "CARTWALL 1 START", "PLAYER 1-1 START", "PLAYER 1-3 START", "PLAYER 2-1 START"}},
      {"GPO 3 hhLhL",
       {"PLAYER 1-1 PFL ON", "PLAYER 2-1 PFL ON", "PLAYER 1-1 PAUSE/STOP", "PLAYER 1-3 STOP", "PLAYER 2-1 STOP"}},
      {"GPO 3 hhHHH", {"PLAYER 1-1 PFL OFF", "PLAYER 2-1 PFL OFF", "OFF AIR"}},
      {"GPO 3 HHhhh", {}},
      {"GPO 4 LLLLL", {}},
  };
  for (const TCase& c : cases) {
    TAxiaGPOReport report;
    ASSERT_TRUE(ParseAxiaGPOLine(c.Line, report)) << c.Line;
    EXPECT_EQ(AxiaReportCommands(config, playout, report), c.Commands) << c.Line;
  }
}

TEST(AxiaCodec, GPILinesTakeFiveUpperCasePinsAndLeaveTheRest) {
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {3, "HxxLx", "GPI 3 HxxLx"}, {1, "h", "GPI 1 xxxxx"},     {1, "HLHLHL", "GPI 1 HLHLH"},
      {2, "", "GPI 2 xxxxx"},      {2, "hlHL ", "GPI 2 xxHLx"}, {128, "LLLLL", "GPI 128 LLLLL"}};
  for (const auto& [port, state, line] : cases) EXPECT_EQ(AxiaGPILine(port, state), line) << state;
}

class AxiaRemoteTest : public RemoteCommandTestBase {
protected:
  TLivewireNodeModel fModel;
  std::unique_ptr<TLivewireNode> fNode = std::make_unique<TLivewireNode>(fModel);
  std::shared_ptr<TTestAxiaRemote> fRemote;

  void TearDown() override {
    RemoteCommandTestBase::TearDown();
    if (fRemote) fRemote->BeforeDestruction();
    fNode.reset();
  }
  void AddAxia(TSettings iSettings) {
    iSettings.push_back({"Port", std::to_string(fNode->Port())});
    fRemote = CreateInstanceObject<TTestAxiaRemote>(fInstance);
    fRemote->SetConfig(Settings(iSettings));
    fController->Add(fRemote);
    fRemote->SetActive(true);
    ASSERT_TRUE(WaitForNetwork([&] { return fModel.Subscriptions() == 1; }, 10, fClock.get()));
  }
  std::vector<std::string> Send(const std::string& iLines, size_t iCommands) {
    const size_t before = Commands().size();
    fNode->Send(iLines);
    return NewCommands(before, iCommands);
  }
};

TEST_F(AxiaRemoteTest, WithoutSettingsItAsksTheNodeOnThisComputerAndPlayersHaveBothOptions) {
  auto remote = CreateInstanceObject<TTestAxiaRemote>(fInstance);
  EXPECT_EQ(remote->GetHost(), "127.0.0.1");
  EXPECT_EQ(remote->GetPort(), 93);
  remote->SetConfig(Settings({}));
  EXPECT_EQ(remote->GetHost(), "127.0.0.1");
  EXPECT_EQ(remote->GetPort(), 93);
  const TAxiaRemoteConfigData data = remote->GetConfigData();
  EXPECT_EQ(data.PlayerConfig[1][0].GPIO, 0);
  EXPECT_TRUE(data.PlayerConfig[1][0].Options == (TAxiaPlayerOptions{apoPFL, apoUsePause}));
  EXPECT_EQ(data.Events.Get(1, 1, aplLow), "");
  remote->BeforeDestruction();
}

TEST_F(AxiaRemoteTest, SettingsAreStoredUnderTheirKeysAndOnlyCommandsThatAreSet) {
  auto remote = CreateInstanceObject<TTestAxiaRemote>(fInstance);
  remote->SetConfig(Settings({{"Host", "10.0.0.5"},
                              {"Player_0_1_GPIO", "7"},
                              {"Player_0_1_UsePause", "off"},
                              {"Player_1_0_PFL", "off"},
                              {"START3Low", "PLAYER 1-1 START"},
                              {"PREV12High", "ON AIR"},
                              {"STOP24High", "OFF AIR"},
                              {"STOP25High", "nothing"}}));
  TAxiaRemoteConfigData data = remote->GetConfigData();
  EXPECT_EQ(remote->GetHost(), "10.0.0.5");
  EXPECT_EQ(data.PlayerConfig[0][1].GPIO, 7);
  EXPECT_TRUE(data.PlayerConfig[0][1].Options == TAxiaPlayerOptions{apoPFL});
  EXPECT_TRUE(data.PlayerConfig[1][0].Options == TAxiaPlayerOptions{apoUsePause});
  EXPECT_EQ(data.Events.Get(3, 4, aplLow), "PLAYER 1-1 START");
  EXPECT_EQ(data.Events.Get(12, 3, aplHigh), "ON AIR");
  EXPECT_EQ(data.Events.Get(24, 5, aplHigh), "OFF AIR");
  EXPECT_EQ(data.Events.Get(3, 4, aplHigh), "");

  const IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadString("START3Low", ""), "PLAYER 1-1 START");
  EXPECT_EQ(stored->ReadString("PREV12High", ""), "ON AIR");
  EXPECT_EQ(stored->ReadInteger("Player_0_1_GPIO", -1), 7);
  EXPECT_EQ(stored->ReadString("Player_0_1_UsePause", ""), "off");
  EXPECT_EQ(stored->ReadString("START3High", "absent"), "absent");
  EXPECT_EQ(stored->ReadString("ON1Low", "absent"), "absent");
  EXPECT_EQ(stored->ReadString("STOP25High", "absent"), "absent");

  // the record handed back whole, read again from what was stored
  data.Events.Set(1, 1, aplLow, "AUTOMATION 1 OFF");
  data.Events.Set(3, 4, aplLow, "");
  remote->SetConfigData(data);
  auto copy = CreateInstanceObject<TTestAxiaRemote>(fInstance);
  copy->SetConfig(remote->GetConfig());
  EXPECT_TRUE(copy->GetConfigData() == data);
  EXPECT_EQ(copy->GetConfig()->ReadString("START3Low", "absent"), "absent");
  remote->BeforeDestruction();
  copy->BeforeDestruction();
}

TEST_F(AxiaRemoteTest, ItLogsInAsksForGPOReportsAndRunsTheirCommands) {
  AddAxia({{"Player_0_0_GPIO", "3"}, {"Player_0_2_GPIO", "3"}, {"Player_0_2_UsePause", "off"}, {"ON3Low", "ON AIR"},
           {"ON3High", "OFF AIR"}});
  EXPECT_EQ(fModel.Lines(), (TAxiaTexts{"LOGIN", "ADD GPO"}));
  EXPECT_EQ(Send(fModel.GPOChange(3, 4, false), 2), (TAxiaTexts{"PLAYER 1-1 START", "PLAYER 1-3 START"}));
  EXPECT_EQ(Send(fModel.GPOChange(3, 1, false), 1), (TAxiaTexts{"ON AIR"}));
  EXPECT_EQ(Send(fModel.GPOChange(3, 5, false), 2), (TAxiaTexts{"PLAYER 1-1 PAUSE/STOP", "PLAYER 1-3 STOP"}));
  EXPECT_EQ(Send(fModel.GPOChange(3, 3, false) + fModel.GPOChange(3, 3, true), 4),
            (TAxiaTexts{"PLAYER 1-1 PFL ON", "PLAYER 1-3 PFL ON", "PLAYER 1-1 PFL OFF", "PLAYER 1-3 PFL OFF"}));
  // rising START and STOP pins and other ports run nothing; nor do lines the node does not send
  EXPECT_EQ(Send(fModel.GPOChange(3, 4, true) + fModel.GPOChange(3, 5, true) + fModel.GPOChange(4, 4, false) +
                     "GPO 25 LLLLL\r\nGPO 0 LLLLL\r\nGPO 3 LLL\r\nGPO 3 xxxxx\r\n\r\nVER LWRP:1.0\r\nGPO 3",
                 0),
            TAxiaTexts{});
  // the unfinished line ends with the next one
  EXPECT_EQ(Send(" hhhhh\r\n" + fModel.GPOChange(3, 1, true), 1), (TAxiaTexts{"OFF AIR"}));
  EXPECT_EQ(fNode->Connections(), 1);
}

TEST_F(AxiaRemoteTest, TheGPIActionSetsTheNodesPinsThroughTheRemote) {
  AddAxia({});
  auto action = CreateInstanceObject<TLivewireSetGPIAction>(fInstance);
  EXPECT_EQ(action->GetPort(), 1);
  EXPECT_EQ(action->GetState(), "xxxxx");
  action->SetPort(3);
  action->SetState("HxxLx");
  EXPECT_EQ(action->GetCaption(), "Set GPI 3 HxxLx");
  action->Execute(0, 0);
  action->SetState("xHh");
  action->Execute(0, 0);
  ASSERT_TRUE(WaitForNetwork([&] { return fModel.Lines().size() == 4; }, 10, fClock.get()));
  EXPECT_EQ(fModel.Lines(), (TAxiaTexts{"LOGIN", "ADD GPO", "GPI 3 HxxLx", "GPI 3 xHxxx"}));
  EXPECT_EQ(fModel.GPI(3), "hhhlh");
  // only the remote's own kind counts: there is no second Livewire remote
  action->SetRemoteID(1);
  try {
    action->DoExecute(0, 0);
    ADD_FAILURE() << "no second remote";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "No such item");
  }
  action->SetRemoteID(0);
  fNode->Stop();
  ASSERT_TRUE(WaitForNetwork(
      [&] {
        fClock->Advance(100);
        return fRemote->GetConnectionState() != csConnected;
      },
      10, fClock.get()));
  EXPECT_THROW(action->DoExecute(0, 0), Exception);
}

class AxiaPlayoutTest : public ConsolePlayoutFixture<TAxiaModule> {
protected:
  TLivewireNodeModel fModel;
  std::unique_ptr<TLivewireNode> fNode = std::make_unique<TLivewireNode>(fModel);

  void SetUp() override {
    ConsolePlayoutFixture::SetUp();
    StartPlayout();
  }
  void TearDown() override {
    ConsolePlayoutFixture::TearDown();
    fNode.reset();
  }
};

TEST_F(AxiaPlayoutTest, AStartPinPlaysThePlayerAndTheNodeIsAskedAgainAfterARestart) {
  auto remote = AddConsoleRemote<TAxiaRemote>({{"Port", std::to_string(fNode->Port())}, {"Player_0_0_GPIO", "5"}});
  ASSERT_TRUE(PumpUntil([&] { return fModel.Subscriptions() == 1; }));
  LoadTone(600, 30.0);
  fAir->Take();
  fNode->Send(fModel.GPOChange(5, 4, false));
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
  Play(300);
  EXPECT_FALSE(Timeline(fAir->Take(), {600}).empty());

  const int port = fNode->Port();
  fNode->Stop();
  ASSERT_TRUE(PumpUntil([&] { return remote->GetConnectionState() != csConnected; }));
  fNode->Listen(port);
  ASSERT_TRUE(PumpUntil([&] { return fModel.Subscriptions() == 2; }, 100));
  EXPECT_EQ(fModel.Lines(), (TAxiaTexts{"LOGIN", "ADD GPO", "LOGIN", "ADD GPO"}));
  fNode->Send(fModel.GPOChange(5, 5, false));
  EXPECT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPaused; }));
  fAir->Take();
  Play(300);
  EXPECT_TRUE(Timeline(fAir->Take(), {600}).empty());
}

}  // namespace
}  // namespace test
}  // namespace skarvel
