// The WheatNet-IP remotes' dialogs: the mixer's 256 rows of input and
// switch change, the BLADE's 192 logic ports, each with its commands shown,
// edited in the cell, and saved back under the remote's keys.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/WheatNet/GUI/WheatNetRemoteConfigForms.h"
#include "modules/WheatNet/WheatNetRemotes.h"

namespace skarvel::test {
namespace {

// Each test gives a remote stored keys, opens its dialog, edits the command table, presses OK and
// then reads the remote back. SetUp registers the module's dialogs, which has to happen before a
// test calls OpenConfigForm.
class WheatNetConfigFormTest : public RemoteCommandTestBase {
 protected:
  void SetUp() override { RegisterModuleDialogs<TWheatstoneGUIModule>(fInstance.Factory()); }
  // Events still queued for the widgets are handled first, before the base fixture is taken down.
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
};

TEST_F(WheatNetConfigFormTest, TheMixersRowsAreInputAndSwitchAndTheirCommandsAreSavedBack) {
  auto remote = CreateInstanceObject<TWheatNetMixerRemote>(fInstance);
  remote->SetConfig(Settings({{"Host", "10.2.0.7"}, {"Input1ChannelOn", "PLAYER 1-1 START"}, {"Input64CueOff", "PLAYER 1-2 PFL OFF"}}));
  {
    auto form = OpenConfigForm<TWheatNetMixerRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->HostEdit()->text().toStdString(), "10.2.0.7");
    EXPECT_EQ(form->PortEdit()->text().toStdString(), "55777");
    TCommandTable* table = form->CommandTable();
    ASSERT_EQ(table->rowCount(), 256);
    struct TRow {
      int Row;
      const char* Input;
      const char* Function;
      const char* Command;
    };
    // Each input takes four rows, in the order Channel On, Channel Off, CUE On, CUE Off, so row =
    // (input - 1) * 4 + function. Row 6 is 1 * 4 + 2, input 2's CUE On, and row 255 is 63 * 4 + 3,
    // input 64's CUE Off.
    const TRow rows[] = {{0, "1", "Channel On", "PLAYER 1-1 START"},
                         {1, "1", "Channel Off", ""},
                         {6, "2", "CUE On", ""},
                         {255, "64", "CUE Off", "PLAYER 1-2 PFL OFF"}};
    for (const TRow& r : rows) {
      SCOPED_TRACE(r.Row);
      EXPECT_EQ(table->item(r.Row, 0)->text().toStdString(), r.Input);
      EXPECT_EQ(table->item(r.Row, 1)->text().toStdString(), r.Function);
      EXPECT_EQ(table->Command(r.Row, 2), r.Command);
      // Only the command is edited.
      EXPECT_FALSE(table->item(r.Row, 1)->flags() & Qt::ItemIsEditable);
    }
    // This command came from a stored key, so clearing it must also remove the key on saving.
    table->SetCommand(0, 2, "");
    // Input 5's CUE Off, typed into the cell and still open when OK is pressed.
    table->EditCommand(19, 2);
    // The open editor is a child of the table's viewport. Its text is not in the table yet, so OK
    // has to commit it before the commands are saved.
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("PLAYER 1-3 PFL OFF");
    form->OkClicked();
  }
  const TWheatNetMixerRemoteConfigData data = remote->GetConfigData();
  EXPECT_EQ(data.Get(1, icChannelOn), "");
  EXPECT_EQ(data.Get(5, icCueOff), "PLAYER 1-3 PFL OFF");
  EXPECT_EQ(data.Get(64, icCueOff), "PLAYER 1-2 PFL OFF");
  IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadString("Input5CueOff", ""), "PLAYER 1-3 PFL OFF");
  // An emptied command leaves no key behind, not a key with an empty value.
  EXPECT_EQ(stored->IndexOfName("Input1ChannelOn"), -1);
}

TEST_F(WheatNetConfigFormTest, TheBladesRowsAreItsLogicPortsWithOnAndOffCommandsSavedBack) {
  auto remote = CreateInstanceObject<TWheatNetBladeRemote>(fInstance);
  remote->SetConfig(Settings({{"SLIO12On", "ON AIR"}, {"SLIO192Off", "OFF AIR"}}));
  {
    auto form = OpenConfigForm<TWheatNetBladeRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->PortEdit()->text().toStdString(), "55776");
    TCommandTable* table = form->CommandTable();
    ASSERT_EQ(table->rowCount(), 192);
    // Row = port - 1, so row 11 is port 12 and row 191 is port 192. Column 1 holds the On command
    // and column 2 the Off command.
    EXPECT_EQ(table->item(11, 0)->text().toStdString(), "12");
    EXPECT_EQ(table->Command(11, 1), "ON AIR");
    EXPECT_EQ(table->Command(11, 2), "");
    EXPECT_EQ(table->Command(191, 2), "OFF AIR");
    // One empty command is filled and one stored command is cleared, so saving is checked both
    // ways, while port 12 must come through untouched.
    table->SetCommand(0, 2, "PLAYER 1-1 PAUSE");
    table->SetCommand(191, 2, "");
    form->OkClicked();
  }
  const TWheatNetBladeRemoteConfigData data = remote->GetConfigData();
  EXPECT_EQ(data.Get(1, false), "PLAYER 1-1 PAUSE");
  EXPECT_EQ(data.Get(12, true), "ON AIR");
  EXPECT_EQ(data.Get(192, false), "");
  IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadString("SLIO1Off", ""), "PLAYER 1-1 PAUSE");
  EXPECT_EQ(stored->IndexOfName("SLIO192Off"), -1);
}

}  // namespace
}  // namespace skarvel::test
