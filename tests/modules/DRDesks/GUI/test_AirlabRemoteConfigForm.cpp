// The AIRLAB remote's dialog: the port and the commands of the 16 channels
// and two ON AIR signals as the remote has them, and saved back whole.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTabWidget>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/DRDesks/GUI/AirlabRemoteConfigForm.h"

namespace skarvel::test {
namespace {

// The test loads a few keys into a remote, edits them through the form and, after OkClicked, reads
// the remote's record and its stored keys. No playout layout is provided, as the dialog deals with
// channels and signals rather than players. Numbering shifts between the layers: keys count
// channels from 1, while table rows and the record count from 0.
class AirlabConfigFormTest : public RemoteCommandTestBase {
 protected:
  void SetUp() override { RegisterModuleDialogs<TDRDesksGUIModule>(fInstance.Factory()); }
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
};

TEST_F(AirlabConfigFormTest, ShowsThePortAndCommandsAndSavesThemBack) {
  auto remote = CreateInstanceObject<TAirlabRemote>(fInstance);
  remote->SetConfig(Settings({{"Port", "COM7"}, {"Channel16On", "PLAYER 1-1 START"}, {"OnAir2Off", "OFF AIR"}}));
  {
    auto form = OpenConfigForm<TAirlabRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->windowTitle().toStdString(), "D&R Airlab Configuration");
    EXPECT_EQ(form->PortBox()->currentText().toStdString(), "COM7");
    ASSERT_EQ(form->ChannelTable()->rowCount(), 16);
    ASSERT_EQ(form->OnAirTable()->rowCount(), 2);
    EXPECT_EQ(form->OnAirTable()->item(1, 0)->text().toStdString(), "ON AIR 2");
    // Column 1 is On and column 2 is Off, but the record keeps Off at index 0 and On at 1: the
    // edit of row 0, column 2 comes back as ChannelCommands[0][0] and Channel1Off.
    EXPECT_EQ(form->ChannelTable()->Command(15, 1), "PLAYER 1-1 START");
    EXPECT_EQ(form->OnAirTable()->Command(1, 2), "OFF AIR");
    form->PortBox()->setEditText("COM2");
    form->ChannelTable()->SetCommand(0, 2, "PLAYER 1-2 STOP");
    // Clearing a command must remove its key: Channel16On is looked up at the end by IndexOfName,
    // which tells a missing key from one stored empty.
    form->ChannelTable()->SetCommand(15, 1, "");
    form->OnAirTable()->SetCommand(0, 1, "ON AIR");
    form->OkClicked();
  }
  const auto data = remote->GetConfigData();
  EXPECT_EQ(data.ChannelCommands[0][0], "PLAYER 1-2 STOP");
  EXPECT_EQ(data.ChannelCommands[15][1], "");
  EXPECT_EQ(data.OnAirCommands[0][1], "ON AIR");
  EXPECT_EQ(data.OnAirCommands[1][0], "OFF AIR");
  IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadString("Port", ""), "COM2");
  EXPECT_EQ(stored->ReadString("Channel1Off", ""), "PLAYER 1-2 STOP");
  EXPECT_EQ(stored->IndexOfName("Channel16On"), -1);
}

}  // namespace
}  // namespace skarvel::test
