// The D.MAX remote's dialog: the command table per key and the volume
// commands reach the remote on save, and the console's PFL key then runs the
// command the dialog set.
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTableWidget>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "Instance/SocatLine.h"
#include "modules/DMAX/GUI/DMAXRemoteConfigForm.h"

namespace skarvel::test {
namespace {

// Wraps the body in the start byte 0x02 and the end byte 0x03, each value as one raw byte: {'M',
// 1, 7} becomes 02 4D 01 07 03.
std::string DMAXDialogFrame(std::initializer_list<int> iBody) {
  std::string frame(1, '\x02');
  for (int b : iBody) frame += static_cast<char>(b);
  return frame + '\x03';
}

class DMAXRemoteConfigFormTest : public SerialRemoteTestBase {
protected:
  void SetUp() override {
    SerialRemoteTestBase::SetUp();
    RegisterModuleDialogs<TDMAXGUIModule>(fInstance.Factory());
  }
  void TearDown() override {
    DrainEvents();
    SerialRemoteTestBase::TearDown();
  }
  static void SetCell(QTableWidget* iTable, int iRow, int iColumn, const std::string& iText) {
    // The table owns the new item and deletes the one it replaces, so a pointer got earlier from
    // item() for this cell must not be used afterwards.
    iTable->setItem(iRow, iColumn, new QTableWidgetItem(QString::fromStdString(iText)));
  }
};

}  // namespace

TEST_F(DMAXRemoteConfigFormTest, TheTableOfEveryKeyAndTheVolumeCommandsReachTheRemote) {
  auto remote = AddRemote<TDMAXRemote>({{"Port", "COM3"}, {"FaderOn5", "PLAYER 1-1 START"}, {"Volume2", "PLAYER 1-2 VOLUME $DB"}});
  ASSERT_TRUE(remote->GetActive());
  {
    auto form = OpenConfigForm<TDMAXRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->windowTitle().toStdString(), "D.MAX Interface Configuration");
    ASSERT_EQ(form->KeyTabs()->count(), 4);
    EXPECT_EQ(form->KeyTabs()->tabText(1).toStdString(), "PFL");
    ASSERT_EQ(form->CommandTable()->rowCount(), 32);
    // Row 4 is channel 5, as rows count from 0; column 1 holds the on command and column 2 the off
    // command.
    EXPECT_EQ(form->CommandTable()->item(4, 1)->text().toStdString(), "PLAYER 1-1 START");
    EXPECT_EQ(form->CommandTable()->item(4, 0)->flags() & Qt::ItemIsEditable, 0) << "the channel column is fixed";
    EXPECT_EQ(form->VolumeTable()->item(1, 1)->text().toStdString(), "PLAYER 1-2 VOLUME $DB");
    // edits on one key's table survive switching to another
    SetCell(form->CommandTable(), 4, 2, "PLAYER 1-1 STOP");
    form->KeyTabs()->setCurrentIndex(1);
    // The cell that held the fader's start command is empty here, so the table now shows the
    // commands of the PFL key.
    EXPECT_EQ(form->CommandTable()->item(4, 1)->text().toStdString(), "");
    SetCell(form->CommandTable(), 6, 1, "PLAYER 1-3 PFL ON");
    SetCell(form->CommandTable(), 6, 2, "PLAYER 1-3 PFL OFF");
    SetCell(form->VolumeTable(), 6, 1, "PLAYER 1-3 VOLUME $DB");
    form->OkClicked();
  }
  // The on command was loaded and never edited, so saving has to keep it; the off command was
  // typed before the switch to PFL.
  EXPECT_EQ(remote->GetCommand(dkFader, 5, true), "PLAYER 1-1 START");
  EXPECT_EQ(remote->GetCommand(dkFader, 5, false), "PLAYER 1-1 STOP");
  EXPECT_EQ(remote->GetCommand(dkPFL, 7, true), "PLAYER 1-3 PFL ON");
  EXPECT_EQ(remote->GetVolumeCommand(7), "PLAYER 1-3 VOLUME $DB");
  EXPECT_EQ(remote->GetVolumeCommand(2), "PLAYER 1-2 VOLUME $DB");
  // the console routes channel 7 to fader 1 and presses its PFL
  ASSERT_TRUE(remote->GetActive());
  fLine.Write(DMAXDialogFrame({'M', 1, 7}));
  // The route has to be in effect before the key press, whose frame carries no 7: the remote finds
  // channel 7, and with it the PLAYER 1-3 command, through fader 1.
  WaitForNetwork([&] { return remote->GetChannelOfFader(1) == 7; }, 5, fClock.get());
  fLine.Write(DMAXDialogFrame({'3', 1, 0, 1, 0, 0}));
  EXPECT_EQ(CommandsAfter(1), std::vector<std::string>{"PLAYER 1-3 PFL ON"});
}

}  // namespace skarvel::test
