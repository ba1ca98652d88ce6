// The Sonifex S0 remote's dialog: 63 rows of channel, event and command
// showing the remote's record, only the command editable, and what is saved
// is the remote's record and its stored keys.
#include <gtest/gtest.h>

#include <QComboBox>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/Sonifex/GUI/SonifexS0RemoteConfigForm.h"

namespace skarvel::test {
namespace {

// The dialogs are opened through the instance's class factory, so SetUp registers the Sonifex
// dialogs before a test opens one. The commands are set on the remote first and read back from it
// after the form is gone.
class SonifexS0ConfigFormTest : public RemoteCommandTestBase {
 protected:
  void SetUp() override { RegisterModuleDialogs<TSonifexGUIModule>(fInstance.Factory()); }
  // Pending events run while the fixture's objects still exist, so draining has to come ahead of
  // the base's teardown.
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
  // Channels count from 1 and events from 0: channel 9 with the last event, the start button, is
  // (9 - 1) * 7 + 6 = 62, the last of the 63 rows.
  static int Row(int iChannel, TS0ChannelEvent iEvent) { return (iChannel - 1) * S0_EVENT_COUNT + iEvent; }
};

TEST_F(SonifexS0ConfigFormTest, ShowsEveryChannelsEventsAndSavesTheCommandsWhole) {
  auto remote = CreateInstanceObject<TSonifexS0Remote>(fInstance);
  remote->SetConfig(Settings({{"Channel3FaderOpen", "PLAYER 1-3 START"}, {"Channel9StartButton", "ON AIR"}}));
  {
    auto form = OpenConfigForm<TSonifexS0RemoteConfigForm>(fInstance, remote);
    TCommandTable* table = form->CommandTable();
    ASSERT_EQ(table->rowCount(), 63);
    EXPECT_EQ(table->item(Row(3, ceFaderOpen), 0)->text().toStdString(), "3");
    EXPECT_EQ(table->item(Row(3, ceFaderOpen), 1)->text().toStdString(), "Fader open");
    EXPECT_EQ(table->item(62, 1)->text().toStdString(), "Start button");
    EXPECT_EQ(table->Command(Row(3, ceFaderOpen), 2), "PLAYER 1-3 START");
    EXPECT_EQ(table->Command(Row(9, ceStartButton), 2), "ON AIR");
    EXPECT_FALSE(table->item(0, 1)->flags() & Qt::ItemIsEditable) << "the event column can be edited";
    // One command is emptied, one is set with spaces around it and one is new. Nothing is expected
    // of the remote until OkClicked; the spaces must be gone by then.
    table->SetCommand(Row(3, ceFaderOpen), 2, "");
    table->SetCommand(Row(1, ceFaderStartOn), 2, " PLAYER 1-1 START ");
    table->SetCommand(Row(9, cePFLOff), 2, "PLAYER 2-1 PFL OFF");
    form->OkClicked();
  }
  const auto data = remote->GetConfigData();
  EXPECT_EQ(data.Command(1, ceFaderStartOn), "PLAYER 1-1 START");
  EXPECT_EQ(data.Command(9, cePFLOff), "PLAYER 2-1 PFL OFF");
  EXPECT_EQ(data.Command(9, ceStartButton), "ON AIR");
  EXPECT_EQ(data.Command(3, ceFaderOpen), "");
  IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadString("Channel1FaderStartOn", ""), "PLAYER 1-1 START");
  // An emptied command leaves no key at all, not a key with an empty value, hence the -1.
  EXPECT_EQ(stored->IndexOfName("Channel3FaderOpen"), -1);
}

}  // namespace
}  // namespace skarvel::test
