// The Oxygen remote's dialog: the channels and commands it saves are what the
// remote, reconnected, subscribes to and runs on the console's reports.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTabBar>
#include <QTableWidget>

#include <algorithm>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/AxelTech/GUI/OxygenRemoteConfigForm.h"

namespace skarvel::test {
namespace {

// The remote with a playout of two playlists of three players each.
class TOxygenFormRemote : public TOxygenRemote {
public:
  explicit TOxygenFormRemote(IInstanceData& iInstance) : TOxygenRemote(iInstance) {
    fPlaybackControlCount = 2;
    fPlayerCount[0] = fPlayerCount[1] = 3;
  }
};

// The console: takes the remote's connection and its subscription lines.
class TOxygenFormConsole {
public:
  TTestListener Listener;
  std::unique_ptr<TTCPConnection> Link;

  // The subscribed channels, in order, one per "CH <n> ON +" line, of the
  // first connection that stays open for all of them: saving a dialog may
  // restart the remote more than once, each time with a new connection.
  std::vector<int> Accept(TVirtualClock& iClock, size_t iChannels) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      iClock.Advance(100);
      Link = Listener.Accept(0.05);
      if (!Link) continue;
      Link->SetReadTimeout(5000);
      std::vector<int> channels;
      try {
        for (size_t i = 0; i < iChannels * 3; ++i) {
          const std::string line = Link->ReadLn();
          if (line.size() > 6 && line.substr(line.size() - 5) == " ON +") channels.push_back(std::stoi(line.substr(3)));
        }
        return channels;
      } catch (const std::exception&) {
        Link.reset();  // closed by a restart: the next connection follows
      }
    }
    return {};
  }
};

class OxygenConfigFormTest : public RemoteCommandTestBase {
protected:
  void SetUp() override { RegisterModuleDialogs<TAxelTechGUIModule>(fInstance.Factory()); }
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
  static int Row(int iChannel, TOxygenChannelCommand iCommand) { return (iChannel - 1) * 6 + iCommand; }
};

}  // namespace

TEST_F(OxygenConfigFormTest, ShowsEachPlayersChannelAndOptionsAndEveryChannelsCommands) {
  auto remote = AddRemote<TOxygenFormRemote>({{"Host", "127.0.0.1"},
                                              {"Port", "9"},
                                              {"Player_1_2_Channel", "12"},
                                              {"Player_1_2_UsePause", "off"},
                                              {"Cartwall_Channel", "16"},
                                              {"ChannelCommand_16_PFLOff", "CARTWALL PFL OFF"}});
  auto form = OpenConfigForm<TOxygenRemoteConfigForm>(fInstance, remote);
  ASSERT_EQ(form->PlaylistTabs()->count(), 2);
  form->SelectPlayer(1, 2);
  EXPECT_EQ(form->PlayerChannel()->currentText().toStdString(), "12");
  EXPECT_EQ(form->PlayerOptions()->Checked({}), (TOrdinalSet{opoPFL}));
  form->SelectPlayer(0, 0);
  EXPECT_EQ(form->PlayerChannel()->currentText().toStdString(), "none");
  EXPECT_EQ(form->PlayerOptions()->Checked({}), (TOrdinalSet{opoPFL, opoUsePause}));
  EXPECT_EQ(form->CartwallChannel()->currentText().toStdString(), "16");

  ASSERT_EQ(form->Commands()->rowCount(), 96);
  EXPECT_EQ(form->Commands()->item(0, 0)->text().toStdString(), "Ch. 1 Channel on");
  EXPECT_EQ(form->Commands()->item(Row(7, occFaderstartOff), 0)->text().toStdString(), "Ch. 7 Faderstart off");
  EXPECT_EQ(form->Commands()->item(95, 0)->text().toStdString(), "Ch. 16 PFL off");
  EXPECT_EQ(form->Commands()->item(95, 1)->text().toStdString(), "CARTWALL PFL OFF");
  remote->SetActive(false);
}

TEST_F(OxygenConfigFormTest, SavedChannelsAndCommandsAreWhatTheReconnectedRemoteSubscribesToAndRuns) {
  TOxygenFormConsole first, second;
  auto remote = AddRemote<TOxygenFormRemote>(
      {{"Host", "127.0.0.1"}, {"Port", std::to_string(first.Listener.Port())}, {"Player_0_0_Channel", "3"}});
  remote->SetRetryDelays(50, 100);
  ASSERT_EQ(first.Accept(*fClock, 1), (std::vector<int>{3}));

  {
    auto form = OpenConfigForm<TOxygenRemoteConfigForm>(fInstance, remote);
    form->SelectPlayer(0, 1);
    form->PlayerChannel()->setCurrentIndex(5);
    form->PlayerOptions()->item(opoUsePause)->setCheckState(Qt::Unchecked);
    form->SelectPlayer(1, 2);
    form->PlayerChannel()->setCurrentIndex(5);
    // Leaving a player and coming back shows what was chosen for it.
    form->SelectPlayer(0, 1);
    EXPECT_EQ(form->PlayerChannel()->currentIndex(), 5);
    EXPECT_EQ(form->PlayerOptions()->Checked({}), (TOrdinalSet{opoPFL}));
    form->CartwallChannel()->setCurrentIndex(6);
    form->Commands()->item(Row(9, occPFLOn), 1)->setText("ON AIR");
    form->Commands()->item(Row(9, occPFLOff), 1)->setText(" OFF AIR ");
    form->PortEdit()->setText(QString::number(second.Listener.Port()));
    form->OkClicked();
  }
  const TOxygenRemoteConfigData saved = remote->GetConfigData();
  EXPECT_EQ(saved.PlayerConfig[0][0].Channel, 3);
  EXPECT_EQ(saved.PlayerConfig[0][1], (TOxygenPlayerConfig{5, 1u << opoPFL}));
  EXPECT_EQ(saved.PlayerConfig[1][2], (TOxygenPlayerConfig{5, (1u << opoPFL) | (1u << opoUsePause)}));
  EXPECT_EQ(saved.CartwallChannel, 6);
  EXPECT_EQ(saved.ChannelCommands[9][occPFLOn], "ON AIR");
  EXPECT_EQ(saved.ChannelCommands[9][occPFLOff], "OFF AIR");
  EXPECT_EQ(remote->GetConfig()->ReadString("ChannelCommand_9_PFLOn", ""), "ON AIR");

  // The remote moved to the other console and subscribed to the channels now in use.
  ASSERT_EQ(second.Accept(*fClock, 5), (std::vector<int>{3, 5, 5, 6, 9}));
  struct TStep {
    std::string Report;
    std::vector<std::string> Commands;
  };
  const TStep steps[] = {
      {"CH 5 ON=1", {"PLAYER 1-2 START", "PLAYER 2-3 START"}},
      {"CH 5 ON=0", {"PLAYER 1-2 STOP", "PLAYER 2-3 PAUSE/STOP"}},
      {"CH 6 ON=1", {"CARTWALL ON AIR IF OFF AIR"}},
      {"CH 9 PFL=1", {"ON AIR"}},
      {"CH 9 PFL=0", {"OFF AIR"}},
  };
  for (const TStep& step : steps) {
    const size_t before = Commands().size();
    second.Link->WriteLn(step.Report);
    auto commands = NewCommands(before, step.Commands.size());
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands, step.Commands) << step.Report;
  }
  remote->SetActive(false);
}

TEST_F(OxygenConfigFormTest, APortOutOfRangeIsRefusedBeforeAnythingIsWritten) {
  auto remote = AddRemote<TOxygenFormRemote>({{"Host", "127.0.0.1"}, {"Port", "9"}, {"Player_0_0_Channel", "3"}});
  const TOxygenRemoteConfigData before = remote->GetConfigData();
  for (const char* port : {"", "0", "65536"}) {
    auto form = OpenConfigForm<TOxygenRemoteConfigForm>(fInstance, remote);
    form->PortEdit()->setText(port);
    form->CartwallChannel()->setCurrentIndex(4);
    TDialogServiceScope dialogs;
    form->OkClicked();
    ASSERT_EQ(dialogs->MessageBoxes.size(), 1u) << port;
    EXPECT_EQ(dialogs->MessageBoxes[0].Text, "Port: please enter a number from 1 to 65535.");
    EXPECT_EQ(remote->GetConfig()->ReadInteger("Port", 0), 9) << port;
    EXPECT_EQ(remote->GetConfigData(), before) << port;
  }
  remote->SetActive(false);
}

}  // namespace skarvel::test
