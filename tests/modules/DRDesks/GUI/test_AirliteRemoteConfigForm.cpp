// The AIRLITE and WEBSTATION remotes' dialog: the USB channels named by the
// model's modules, each player's channel and options kept across player
// tabs, the cartwall's channel, layout and the colours of the seven shown
// states, the module and switch commands (only the model's switches shown),
// the desk's address and ports, all saved back to the record and keys.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/PlayoutLayout.h"
#include "modules/DRDesks/GUI/AirlabRemoteConfigForm.h"
#include "modules/DRDesks/GUI/AirliteRemoteConfigForm.h"

namespace skarvel::test {
namespace {

// Two remote classes share one form, and the first test opens it for both to compare what each
// model shows, while the second edits an AIRLITE remote and follows the values into its record and
// keys. Tables keep their full row numbering and hide the rows a model or the dialog does not
// show, so the tests use enum values directly as row numbers. As in the form itself, the player
// controls stand for one selected player at a time, so edits have to outlast a change of player.
// The layout must be provided before a form is opened.
class AirliteConfigFormTest : public RemoteCommandTestBase {
 protected:
  void SetUp() override {
    TPlayoutConfig layout{2, {}, 8};
    layout.PlayerCount[0] = 3;
    layout.PlayerCount[1] = 2;
    fInstance.Provide<IPlayoutLayout>(std::make_shared<TPlayoutLayout>(layout));
    RegisterModuleDialogs<TDRDesksGUIModule>(fInstance.Factory());
  }
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
  static QComboBox* Cell(QTableWidget* iTable, int iRow, int iColumn) {
    return static_cast<QComboBox*>(iTable->cellWidget(iRow, iColumn));
  }
  static std::vector<std::string> Items(QComboBox* iBox) {
    std::vector<std::string> items;
    for (int i = 0; i < iBox->count(); ++i) items.push_back(iBox->itemText(i).toStdString());
    return items;
  }
  // Returns row numbers rather than a count, so a test can tell which rows are hidden as well as
  // how many are left.
  static std::vector<int> ShownRows(QTableWidget* iTable) {
    std::vector<int> rows;
    for (int r = 0; r < iTable->rowCount(); ++r)
      if (!iTable->isRowHidden(r)) rows.push_back(r);
    return rows;
  }
};

TEST_F(AirliteConfigFormTest, EachModelNamesItsUSBModulesAndShowsItsModulesAndSwitches) {
  // The remote is held as a plain interface pointer so that two different remote classes fit in
  // one table and go through the same form.
  struct TCase {
    const char* Name;
    IInterfacePtr Remote;
    std::vector<std::string> Channels;
    int ModuleRows;
    size_t Switches;
    const char* SendPort;
  };
  // A module has five commands, so 40 rows are eight modules and 30 rows are six. The switches are
  // 16 buttons plus three special ones for the AIRLITE, and 12 plus three for the WEBSTATION.
  const TCase cases[] = {
      {"AIRLITE", CreateInstanceObject<TAirliteRemote>(fInstance),
       {"none", "Module 4 (USB 1)", "Module 5 (USB 2)", "Module 6 (USB 3)", "Module 7 (USB 4)"}, 40, 19, "19551"},
      {"WEBSTATION", CreateInstanceObject<TWebstationRemote>(fInstance),
       {"none", "Module 3 (USB 1)", "Module 4 (USB 2)", "Module 5 (USB 3)"}, 30, 15, "18153"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto form = OpenConfigForm<TAirliteRemoteConfigForm>(fInstance, c.Remote);
    EXPECT_EQ(Items(form->PlayerChannel()), c.Channels);
    EXPECT_EQ(Items(form->CartwallChannel()), c.Channels);
    ASSERT_EQ(form->ModuleTable()->rowCount(), c.ModuleRows);
    EXPECT_EQ(form->ModuleTable()->item(0, 0)->text().toStdString(), "Module 1 Cue");
    // The last row must be the last module's fifth command: 40 / 5 gives "Module 8 VT" and 30 / 5
    // gives "Module 6 VT".
    EXPECT_EQ(form->ModuleTable()->item(c.ModuleRows - 1, 0)->text().toStdString(),
              "Module " + std::to_string(c.ModuleRows / 5) + " VT");
    EXPECT_EQ(ShownRows(form->SwitchTable()).size(), c.Switches);
    EXPECT_EQ(form->SendPortEdit()->text().toStdString(), c.SendPort);
    EXPECT_EQ(form->HostEdit()->text().toStdString(), "127.0.0.1");
  }
  // The WEBSTATION's switches: six rows of A and B buttons and the three special ones.
  auto form = OpenConfigForm<TAirliteRemoteConfigForm>(fInstance, cases[1].Remote);
  const std::vector<int> shown = ShownRows(form->SwitchTable());
  // Rows 6, 7, 14 and 15 are hidden, not removed, so the rows after them keep their numbers:
  // Silence Detection is still row 18 although 15 rows are shown.
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18}));
  EXPECT_EQ(form->SwitchTable()->item(18, 0)->text().toStdString(), "Silence Detection");
  // The seven states the remote keeps, by their captions.
  std::vector<int> states;
  for (int row : ShownRows(form->ColorTable())) states.push_back(row);
  // This equality also proves that a state's enum value is its row number, which the next test
  // relies on when it passes psPlaying, psError and psPaused as rows.
  EXPECT_EQ(states, (std::vector<int>{psEmpty, psLoading, psPlaying, psFading, psError, psPaused, psStopped}));
}

TEST_F(AirliteConfigFormTest, PlayersCartwallColoursCommandsAndPortsAreSavedBack) {
  auto remote = CreateInstanceObject<TAirliteRemote>(fInstance);
  remote->SetConfig(Settings({{"Player_0_1_USBChannel", "3"},
                              {"Player_0_1_TrackState", "on"},
                              {"CartwallUSBChannel", "2"},
                              {"CartwallButtons", "BButtons"},
                              {"Module_5_Start_On", "PLAYER 1-1 START"},
                              {"Switch_MicOn_Off", "MIC OFF"}}));
  {
    auto form = OpenConfigForm<TAirliteRemoteConfigForm>(fInstance, remote);
    form->SelectPlayer(0, 1);
    EXPECT_EQ(form->PlayerChannel()->currentIndex(), 3);
    EXPECT_TRUE(form->PlayerOptions()->Checked({}).Contains(alpoTrackState));
    EXPECT_EQ(form->CartwallChannel()->currentIndex(), 2);
    EXPECT_EQ(form->CartwallButtons()->currentIndex(), static_cast<int>(acbBButtons));
    // The row is the module's index times five plus the command: Module_5 in the key is index 4
    // here, so its commands start at row 20. Column 1 is On and column 2 is Off.
    EXPECT_EQ(form->ModuleTable()->Command(4 * 5 + mcStart, 1), "PLAYER 1-1 START");
    EXPECT_EQ(form->SwitchTable()->Command(alsMicOn, 2), "MIC OFF");
    // The built-in colours of the shown states.
    EXPECT_EQ(Cell(form->ColorTable(), psPlaying, 1)->currentIndex(), static_cast<int>(alcRed));
    EXPECT_EQ(form->ColorTable()->item(psError, 2)->checkState(), Qt::Checked);

    // The second playlist's first player: USB 1 with PFL only; the first player is left alone.
    form->SelectPlayer(1, 0);
    form->PlayerChannel()->setCurrentIndex(1);
    form->PlayerOptions()->SetChecked(TOrdinalSet{alpoPFL});
    // The signal is raised by hand in place of a user's click, so the form learns of the new
    // options before SelectPlayer puts another player into the same box.
    emit form->PlayerOptions()->Toggled();
    form->SelectPlayer(0, 1);
    // Were the controls written to the wrong player, this would show the 1 just chosen for player
    // 1_0 instead of the loaded 3.
    EXPECT_EQ(form->PlayerChannel()->currentIndex(), 3);
    form->CartwallChannel()->setCurrentIndex(0);
    form->CartwallButtons()->setCurrentIndex(acbAandBButtonsHorizontal);
    Cell(form->ColorTable(), psPaused, 1)->setCurrentIndex(alcRed);
    form->ColorTable()->item(psPaused, 2)->setCheckState(Qt::Checked);
    Cell(form->ColorTable(), psPaused, 3)->setCurrentIndex(alcGreen);
    Cell(form->ColorTable(), psPaused, 4)->setCurrentIndex(albsSlow);
    form->ModuleTable()->SetCommand(4 * 5 + mcStart, 1, "");
    // Row 7 * 5 + mcVT is module 8, and column 2 is its Off command, which the record keeps at
    // index 0 and the keys as Module_8_VT_Off.
    form->ModuleTable()->SetCommand(7 * 5 + mcVT, 2, "VT OFF");
    form->SwitchTable()->SetCommand(alsButton1B, 1, "CARTWALL 9 CLICK");
    form->SendPortEdit()->setText("20000");
    form->HostEdit()->setText("10.1.1.9");
    form->OkClicked();
  }
  const TAirliteRemoteConfigData data = remote->GetConfigData();
  EXPECT_EQ(data.PlayerConfig[1][0].USBChannel, 1);
  // The form works with a set of options but the record with a bit mask, so PFL alone must give
  // exactly one bit; an option left on by default would add another.
  EXPECT_EQ(data.PlayerConfig[1][0].Options, 1u << alpoPFL);
  EXPECT_EQ(data.PlayerConfig[0][1].USBChannel, 3);
  EXPECT_EQ(data.CartwallLEDConfig[psPaused], (TAirliteColorConfig{alcRed, true, alcGreen, albsSlow}));
  // A state the dialog does not show keeps its built-in colour.
  EXPECT_EQ(data.CartwallLEDConfig[psLoaded].Color, alcGreen);
  EXPECT_EQ(data.ModuleCommands[4][mcStart][1], "");
  EXPECT_EQ(data.ModuleCommands[7][mcVT][0], "VT OFF");
  EXPECT_EQ(data.SwitchCommands[alsButton1B][1], "CARTWALL 9 CLICK");
  IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadInteger("Player_1_0_USBChannel", 0), 1);
  // Channel 0, "none", has to be stored as a value of its own; the fallback of -1 tells it from a
  // missing key.
  EXPECT_EQ(stored->ReadInteger("CartwallUSBChannel", -1), 0);
  EXPECT_EQ(stored->ReadString("CartwallButtons", ""), "AandBButtonsHorizontal");
  EXPECT_EQ(stored->ReadString("CartwallPausedBlinkColor", ""), "Green");
  EXPECT_EQ(stored->ReadString("Module_8_VT_Off", ""), "VT OFF");
  // The command loaded from this key was cleared in the form, so the key itself must be gone, not
  // left behind with its old text.
  EXPECT_EQ(stored->IndexOfName("Module_5_Start_On"), -1);
  EXPECT_EQ(stored->ReadInteger("SendPort", 0), 20000);
  // The receive port was neither loaded nor edited, and the fallback is 0, so reading 19550 shows
  // that a default is written out as well.
  EXPECT_EQ(stored->ReadInteger("ReceivePort", 0), 19550);
  EXPECT_EQ(stored->ReadString("Host", ""), "10.1.1.9");
}

}  // namespace
}  // namespace skarvel::test
