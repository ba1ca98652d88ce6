// The AIRENCE remote's dialog: each player's USB channel and options kept
// across player tabs, the cartwall's layout and the colours of the shown
// states, the switch commands and the advanced settings, all saved back to
// the remote's record and keys; the states that are not shown keep theirs.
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
#include "modules/DRDesks/GUI/AirenceRemoteConfigForm.h"
#include "modules/DRDesks/GUI/AirlabRemoteConfigForm.h"

namespace skarvel::test {
namespace {

// The one test here takes a remote through a whole edit: keys go in by SetConfig, the form opens
// on that remote, is edited and gets OkClicked, and the outcome is read from the remote itself.
// The form lives in an inner block, so it is gone before the record and the stored keys are
// checked. SetUp provides the playout layout and registers the module's dialogs first, because the
// form's playlist tabs follow that layout.
class AirenceConfigFormTest : public RemoteCommandTestBase {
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
  // Columns 1, 3 and 4 of the colour table hold combo boxes, while column 2 is a checkable item;
  // the cast is unchecked, so ask only for a column that has a box.
  static QComboBox* Cell(QTableWidget* iTable, int iRow, int iColumn) {
    return static_cast<QComboBox*>(iTable->cellWidget(iRow, iColumn));
  }
};

TEST_F(AirenceConfigFormTest, ShowsAndSavesPlayersCartwallColoursSwitchesAndAdvancedSettings) {
  auto remote = CreateInstanceObject<TAirenceRemote>(fInstance);
  remote->SetConfig(Settings({{"Player_1_1_USBChannel", "3"},
                              {"Player_1_1_PFL", "off"},
                              {"Player_0_2_USBChannel", "9"},
                              {"CartwallButtons", "BButtons"},
                              {"CartwallPlayingColor", "Yellow"},
                              {"Switch_39_On", "VOLUME $VALUE"},
                              {"ReadMode", "250"}}));
  {
    auto form = OpenConfigForm<TAirenceRemoteConfigForm>(fInstance, remote);
    ASSERT_EQ(form->PlaylistTabs()->count(), 2);
    form->SelectPlayer(1, 1);
    EXPECT_EQ(form->PlayerChannel()->currentIndex(), 3);
    // PFL is stored as off and the pause option has no key, so the set holds just the option that
    // is on by default.
    EXPECT_EQ(form->PlayerOptions()->Checked({}), (TOrdinalSet{apoUsePause}));
    form->SelectPlayer(0, 2);
    EXPECT_EQ(form->PlayerChannel()->currentIndex(), 4) << "a channel past the desk's is shown clamped";
    form->SelectPlayer(0, 0);
    form->PlayerChannel()->setCurrentIndex(1);
    // The same channel box shows whichever player is selected: going to player 1_1 refills it with
    // 3, so the 1 picked for player 0_0 must have been kept by then.
    form->SelectPlayer(1, 1);
    form->SelectPlayer(0, 0);
    EXPECT_EQ(form->PlayerChannel()->currentIndex(), 1) << "the choice was lost when the tab was left";

    EXPECT_EQ(form->CartwallButtons()->currentIndex(), acbBButtons);
    EXPECT_TRUE(form->CartwallEnabled()->isChecked());
    // Rows are positions among the seven shown states, here 2 Playing, 4 Error and 5 Paused; the
    // columns are caption, colour, blink, blink colour and blink speed.
    QTableWidget* colors = form->ColorTable();
    ASSERT_EQ(colors->rowCount(), 7);
    EXPECT_EQ(colors->item(2, 0)->text().toStdString(), TEnum<TPlayerState>::ToCaption(psPlaying));
    EXPECT_EQ(Cell(colors, 2, 1)->currentIndex(), acYellow);
    EXPECT_EQ(colors->item(4, 2)->checkState(), Qt::Checked);  // Error blinks from the start
    Cell(colors, 5, 1)->setCurrentIndex(acRed);                // Paused
    colors->item(5, 2)->setCheckState(Qt::Checked);
    Cell(colors, 5, 3)->setCurrentIndex(acGreen);
    Cell(colors, 5, 4)->setCurrentIndex(absSlow);
    form->CartwallButtons()->setCurrentIndex(acbAandBButtonsHorizontal);

    // Table rows start at 0 and switch numbers at 1, so Switch_39_On is row 38, and row 27 below
    // ends up in SwitchCommands[28] and Switch_28_On. Column 1 is the On command.
    EXPECT_EQ(form->SwitchTable()->Command(38, 1), "VOLUME $VALUE");
    form->SwitchTable()->SetCommand(27, 1, "PLAYER 1-1 START");
    EXPECT_EQ(form->ReadModeEdit()->text().toStdString(), "250");
    form->LoggingBox()->setChecked(true);
    form->OkClicked();
  }
  const auto data = remote->GetConfigData();
  EXPECT_EQ(data.PlayerConfig[0][0].USBChannel, 1);
  // Player 1_1 was shown twice but not edited, so its loaded channel 3 and PFL off must survive
  // the edits made to player 0_0.
  EXPECT_EQ(data.PlayerConfig[1][1], (TAirencePlayerConfig{3, false, true}));
  EXPECT_EQ(data.CartwallLEDConfig[psPaused], (TAirenceColorConfig{acRed, true, acGreen, absSlow}));
  EXPECT_EQ(data.CartwallLEDConfig[psLoaded].Color, acGreen);
  EXPECT_EQ(data.SwitchCommands[28][1], "PLAYER 1-1 START");
  IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadString("CartwallButtons", ""), "AandBButtonsHorizontal");
  EXPECT_EQ(stored->ReadString("CartwallPausedBlinkColor", ""), "Green");
  EXPECT_EQ(stored->ReadString("Switch_28_On", ""), "PLAYER 1-1 START");
  EXPECT_EQ(stored->ReadString("EnableLogging", ""), "on");
  EXPECT_EQ(stored->ReadInteger("ReadMode", 0), 250);
}

}  // namespace
}  // namespace skarvel::test
