#include <gtest/gtest.h>

#include <set>

#include "Instance/RemoteCommandFixture.h"
#include "modules/AxelTech/OxygenRemote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

using TOxygenTexts = std::vector<std::string>;

// The remote with a playout of two playlists of three players each.
class TOxygenTestRemote : public TOxygenRemote {
public:
  explicit TOxygenTestRemote(IInstanceData& iInstance) : TOxygenRemote(iInstance) {
    fPlaybackControlCount = 2;
    fPlayerCount[0] = fPlayerCount[1] = 3;
  }
};

// The console's side: it takes subscriptions "CH <n> <name> +" and reports
// the values of subscribed channels as "CH <n> <name>=<value>".
class TOxygenConsole {
public:
  TTestListener Listener;
  std::unique_ptr<TTCPConnection> Link;
  std::vector<std::string> Subscriptions;

  // Accepts the remote's connection (moving the clock for its retries) and
  // reads iLines subscriptions.
  bool Accept(TVirtualClock& iClock, size_t iLines) {
    for (int attempt = 0; attempt < 200 && !Link; ++attempt) {
      iClock.Advance(100);
      Link = Listener.Accept(0.05);
    }
    if (!Link) return false;
    Link->SetReadTimeout(5000);
    Subscriptions.clear();
    for (size_t i = 0; i < iLines; ++i) Subscriptions.push_back(Link->ReadLn());
    return true;
  }
  void Report(const std::string& iLine) { Link->WriteLn(iLine); }
  void Drop() {
    Link->Disconnect();
    Link.reset();
  }
};

class OxygenRemoteTest : public RemoteCommandTestBase {
protected:
  TOxygenConsole fConsole;

  TSettings Base() { return {{"Host", "127.0.0.1"}, {"Port", std::to_string(fConsole.Listener.Port())}}; }
  std::shared_ptr<TOxygenTestRemote> Connect(TSettings iSettings, size_t iSubscriptions) {
    for (const auto& setting : Base()) iSettings.push_back(setting);
    auto remote = AddRemote<TOxygenTestRemote>(iSettings);
    remote->SetRetryDelays(50, 100);
    EXPECT_TRUE(fConsole.Accept(*fClock, iSubscriptions));
    return remote;
  }
  TOxygenTexts Report(const std::string& iLine, size_t iCommands) {
    const size_t before = Commands().size();
    fConsole.Report(iLine);
    return NewCommands(before, iCommands);
  }
};

}  // namespace

TEST_F(OxygenRemoteTest, SubscribesToEveryChannelItUsesOnEachConnection) {
  auto remote = Connect({{"Player_0_0_Channel", "3"},
                         {"Player_0_1_Channel", "3"},
                         {"Player_1_2_Channel", "17"},
                         {"Cartwall_Channel", "5"},
                         {"ChannelCommand_7_PFLOn", "X"},
                         {"ChannelCommand_8_PFLOn", ""}},
                        12);
  const TOxygenTexts expected = {"CH 3 ON +", "CH 3 GAIN +", "CH 3 PFL +", "CH 3 ON +", "CH 3 GAIN +", "CH 3 PFL +",
                                 "CH 5 ON +", "CH 5 GAIN +", "CH 5 PFL +", "CH 7 ON +", "CH 7 GAIN +", "CH 7 PFL +"};
  EXPECT_EQ(fConsole.Subscriptions, expected);
  // Nothing else is sent.
  EXPECT_FALSE(fConsole.Link->WaitForData(200));
  fConsole.Drop();
  ASSERT_TRUE(fConsole.Accept(*fClock, 12));
  EXPECT_EQ(fConsole.Subscriptions, expected);
}

TEST_F(OxygenRemoteTest, FaderStartsAndPFLDriveThePlayersAndTheChannelCommands) {
  auto remote = Connect({{"Player_0_0_Channel", "3"},
                         {"Player_0_1_Channel", "3"},
                         {"Player_0_1_UsePause", "off"},
                         {"Player_0_1_PFL", "off"},
                         {"ChannelCommand_3_ChannelOn", "C ON"},
                         {"ChannelCommand_3_ChannelOff", "C OFF"},
                         {"ChannelCommand_3_FaderstartOn", "FS ON"},
                         {"ChannelCommand_3_FaderstartOff", "FS OFF"},
                         {"ChannelCommand_3_PFLOn", "P ON"},
                         {"ChannelCommand_3_PFLOff", "P OFF"}},
                        9);
  const struct {
    const char* Line;
    TOxygenTexts Commands;
  } cases[] = {
      {"CH 3 GAIN=-60", {}},
      {"CH 3 ON=1", {"C ON"}},
      {"CH 3 GAIN=-10.5", {"FS ON", "PLAYER 1-1 START", "PLAYER 1-2 START"}},
      {"CH 3 GAIN=-10.5", {}},
      {"CH 3 GAIN=-50", {"FS OFF", "PLAYER 1-1 PAUSE/STOP", "PLAYER 1-2 STOP"}},
      {"CH 3 GAIN=loud", {}},
      {"CH 3 GAIN=-49,5", {"FS ON", "PLAYER 1-1 START", "PLAYER 1-2 START"}},
      {"CH 3 PFL=1", {"P ON", "PLAYER 1-1 PFL ON"}},
      {"CH 3 PFL=1", {}},
      {"CH 3 ON=0", {"C OFF", "FS OFF", "PLAYER 1-1 PAUSE/STOP", "PLAYER 1-2 STOP"}},
      {"CH 3 PFL=2", {"P OFF", "PLAYER 1-1 PFL OFF"}},
      {"CH 3 ON=1", {"C ON", "FS ON", "PLAYER 1-1 START", "PLAYER 1-2 START"}},
      {"CH 17 ON=0", {}},
      {"CH 0 ON=0", {}},
      {"CH 3 MUTE=1", {}},
      {"CH 99999999999 ON=0", {}},
      {"ch 3 ON=0", {}},
      {"CH 3 ON", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Report(c.Line, c.Commands.size()), c.Commands) << c.Line;
}

TEST_F(OxygenRemoteTest, TheCartwallChannelSwitchesTheCartwall) {
  auto remote = Connect({{"Cartwall_Channel", "5"}}, 3);
  const struct {
    const char* Line;
    TOxygenTexts Commands;
  } cases[] = {
      {"CH 5 ON=1", {"CARTWALL ON AIR IF OFF AIR"}},
      {"CH 5 PFL=1", {"CARTWALL PFL IF OFF AIR"}},
      {"CH 5 ON=0", {"CARTWALL OFF AIR IF ON AIR"}},
      {"CH 5 PFL=0", {"CARTWALL OFF AIR IF PFL"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Report(c.Line, c.Commands.size()), c.Commands) << c.Line;
}

TEST_F(OxygenRemoteTest, ChannelStatesOutliveAReconnection) {
  auto remote = Connect({{"Player_0_0_Channel", "3"}}, 3);
  EXPECT_EQ(Report("CH 3 ON=1", 1), TOxygenTexts{"PLAYER 1-1 START"});
  fConsole.Drop();
  ASSERT_TRUE(fConsole.Accept(*fClock, 3));
  // The console reports its state anew: only what differs acts.
  EXPECT_EQ(Report("CH 3 ON=1", 0), TOxygenTexts{});
  EXPECT_EQ(Report("CH 3 ON=0", 1), TOxygenTexts{"PLAYER 1-1 PAUSE/STOP"});
}

TEST_F(OxygenRemoteTest, SettingsAreStoredUnderTheirKeys) {
  auto remote = CreateInstanceObject<TOxygenTestRemote>(fInstance);
  remote->SetConfig(Settings({{"Player_1_2_Channel", "9"}, {"Player_1_2_PFL", "off"}, {"ChannelCommand_16_PFLOff", "Y"}}));
  TOxygenRemoteConfigData data = remote->GetConfigData();
  EXPECT_EQ(data.PlayerConfig[1][2].Channel, 9);
  EXPECT_FALSE(data.PlayerConfig[1][2].Has(opoPFL));
  EXPECT_TRUE(data.PlayerConfig[1][2].Has(opoUsePause));
  EXPECT_TRUE(data.PlayerConfig[0][0].Has(opoPFL));
  EXPECT_EQ(data.ChannelCommands[16][occPFLOff], "Y");
  data.CartwallChannel = 4;
  data.ChannelCommands[2][occFaderstartOn] = "Z";
  remote->SetConfigData(data);
  IConfigValuesPtr values = remote->GetConfig();
  EXPECT_EQ(values->ReadInteger("Port", 0), 93);
  EXPECT_EQ(values->ReadString("Player_1_2_Channel", ""), "9");
  EXPECT_EQ(values->ReadString("Player_1_2_PFL", ""), "off");
  EXPECT_EQ(values->ReadString("Player_1_2_UsePause", ""), "on");
  EXPECT_EQ(values->ReadString("Cartwall_Channel", ""), "4");
  EXPECT_EQ(values->ReadString("ChannelCommand_2_FaderstartOn", ""), "Z");
  EXPECT_EQ(values->ReadString("ChannelCommand_2_FaderstartOff", "absent"), "absent");
  EXPECT_EQ(remote->GetConfigData(), data);
}
