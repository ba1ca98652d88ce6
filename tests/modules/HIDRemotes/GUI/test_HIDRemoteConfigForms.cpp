// The HID remotes' dialogs: what they save is what the remote, switched on
// again, runs on the board's reports.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

#include "FakeHID.h"
#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "modules/HIDRemotes/GUI/HIDRemoteConfigForms.h"

namespace skarvel::test {
namespace {

using TTexts = std::vector<std::string>;

class HIDConfigFormTest : public HIDRemoteTestBase {
protected:
  void SetUp() override { RegisterModuleDialogs<THIDRemotesGUIModule>(fInstance.Factory()); }
  // The selection handler refers to locals of the test that set it, so it is removed first.
  // Pending Qt events are then run while the fixture still stands.
  void TearDown() override {
    SetSelectSingleItemHandler(nullptr);
    DrainEvents();
    HIDRemoteTestBase::TearDown();
  }
  // The table has a row for every pin of the largest model and hides those the chosen model lacks,
  // so the visible rows tell which model the form has recognised.
  static std::vector<int> VisibleRows(const QTableWidget& iTable) {
    std::vector<int> rows;
    for (int r = 0; r < iTable.rowCount(); ++r)
      if (!iTable.isRowHidden(r)) rows.push_back(r);
    return rows;
  }
  // Both ends are included: Range(0, 15) gives 16 rows.
  static std::vector<int> Range(int iFrom, int iTo) {
    std::vector<int> rows;
    for (int r = iFrom; r <= iTo; ++r) rows.push_back(r);
    return rows;
  }
  // Types into a command cell through its drop-down editor and leaves it open.
  static void TypeIntoCell(TCommandTable& iTable, int iRow, int iColumn, const std::string& iText) {
    iTable.EditCommand(iRow, iColumn);
    // The open editor is a child of the table's viewport. Its text is not committed here, so it
    // reaches the table only if the form does that when it saves.
    auto* editor = iTable.viewport()->findChild<QComboBox*>();
    ASSERT_NE(editor, nullptr);
    editor->setEditText(QString::fromStdString(iText));
  }
};

}  // namespace

TEST(HIDIDTexts, ShownAsFourHexDigitsAndReadBackLeniently) {
  // No ID, 0, is shown as an empty text rather than as 0000.
  const struct {
    int ID;
    const char* Text;
  } shown[] = {{0, ""}, {0x07C0, "07C0"}, {0x1, "0001"}, {0xFFFF, "FFFF"}};
  for (const auto& c : shown) EXPECT_EQ(HIDIDText(c.ID), c.Text) << c.ID;
  // Spaces around the digits and their case do not matter. A text that is not hexadecimal, or has
  // more than four digits like "12345", reads as 0.
  const struct {
    const char* Text;
    int ID;
  } read[] = {{"", 0}, {" 07c0 ", 0x07C0}, {"1501", 0x1501}, {"G1", 0}, {"12345", 0}, {"abcd", 0xABCD}};
  for (const auto& c : read) EXPECT_EQ(HIDIDValue(c.Text), c.ID) << c.Text;
}

TEST_F(HIDConfigFormTest, TheChosenIOWarriorAndItsPinCommandsRunWhenTheRemoteIsBackOn) {
  // An IO-Warrior 24 is configured; an IO-Warrior 40 and a keyboard are attached too.
  const size_t iow24 = fHID->AddBoard(0x07C0, 0x1501, "00001111", "/dev/hidraw3");
  const size_t iow40 = fHID->AddBoard(0x07C0, 0x1500, "0000ABCD", "/dev/hidraw7");
  fHID->AddBoard(0x046D, 0xC31C, "", "/dev/hidraw1");
  // The settings hold the IDs in decimal: 1984 is 0x07C0 and 5377 is 0x1501, the IO-Warrior 24.
  auto remote = AddRemote<TIOWarriorRemote>({{"VendorID", "1984"}, {"ProductID", "5377"}, {"On3", "PLAYER 1-1 START"}});
  ASSERT_TRUE(remote->GetActive());
  std::vector<std::string> offered;
  // Answers in place of the selection dialog: it notes the items offered, picks the second one and
  // returns true for an accepted choice.
  SetSelectSingleItemHandler([&](const std::string& iTitle, const std::vector<std::string>& iItems, int& ioIndex) {
    EXPECT_EQ(iTitle, "Select Device");
    offered = iItems;
    ioIndex = 1;
    return true;
  });
  {
    auto form = OpenConfigForm<TIOWarriorRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->windowTitle().toStdString(), "IO-Warrior Configuration");
    EXPECT_EQ(form->VendorIDEdit()->text().toStdString(), "07C0");
    EXPECT_EQ(form->ProductIDEdit()->text().toStdString(), "1501");
    TCommandTable& table = *form->CommandTable();
    ASSERT_EQ(table.rowCount(), IOWARRIOR_MAX_IOPIN_COUNT);
    // The label gives port, bit and a number counted from 1. Row 3 is bit 3 of port 0, and row 89
    // is 89 = 11 * 8 + 1, so P11.1 (90).
    EXPECT_EQ(table.item(3, 0)->text().toStdString(), "P0.3 (4)");
    EXPECT_EQ(table.item(89, 0)->text().toStdString(), "P11.1 (90)");
    EXPECT_EQ(table.Command(3, 1), "PLAYER 1-1 START");
    EXPECT_EQ(VisibleRows(table), Range(0, 15));
    form->SelectDeviceButton()->click();
    // Only the maker's boards are offered.
    EXPECT_EQ(offered, (TTexts{"07c0 1501   00001111", "07c0 1500   0000ABCD"}));
    EXPECT_EQ(form->ProductIDEdit()->text().toStdString(), "1500");
    EXPECT_EQ(form->SerialEdit()->text().toStdString(), "0000ABCD");
    EXPECT_EQ(form->PathEdit()->text().toStdString(), "/dev/hidraw7");
    // Taking over the product ID 1500 shows the rows again for 32 pins, where the IO-Warrior 24
    // had 16.
    EXPECT_EQ(VisibleRows(table), Range(0, 31));
    // Column 1 holds the command for a pin going on, column 2 the one for going off.
    table.SetCommand(3, 1, "");
    table.SetCommand(20, 2, "PLAYER 1-2 STOP");
    // A cell still being edited when OK is clicked counts.
    TypeIntoCell(table, 20, 1, "PLAYER 1-2 START");
    form->OkClicked();
  }
  EXPECT_EQ(remote->GetPath(), "/dev/hidraw7");
  EXPECT_EQ(remote->GetSerial(), "0000ABCD");
  EXPECT_EQ(remote->GetProductID(), 0x1500);
  // A second remote loads the saved settings, which shows that the changes are in the stored
  // configuration and not just in the running object.
  auto fresh = CreateInstanceObject<TIOWarriorRemote>(fInstance);
  fresh->SetConfig(remote->GetConfig());
  EXPECT_EQ(fresh->GetConfigData(), remote->GetConfigData());
  EXPECT_EQ(fresh->GetPath(), "/dev/hidraw7");
  // The remote went over to the new device once, with all the new settings;
  // pin 20 is bit 4 of port 2.
  EXPECT_EQ(fHID->Opens(iow40), 1);
  // A low bit means on. 0xEF has only bit 4 cleared, and in the third byte, port 2, that is pin 2
  // * 8 + 4 = 20.
  fHID->Input(iow40, {0xFF, 0xFF, 0xEF, 0xFF});
  EXPECT_EQ(CommandsAfter(1), (TTexts{"PLAYER 1-2 START"}));
  // Port 2 is back at 0xFF, so pin 20 goes off and runs its stop. 0xF7 turns pin 3 on at the same
  // time, but its command was cleared in the form, so nothing more is run.
  fHID->Input(iow40, {0xF7, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(CommandsAfter(2), (TTexts{"PLAYER 1-2 START", "PLAYER 1-2 STOP"}));
  EXPECT_EQ(fHID->Opens(iow24), 1);
}

TEST_F(HIDConfigFormTest, WithoutAMatchingDeviceTheChoiceSaysSoAndChangesNothing) {
  fHID->AddBoard(0x046D, 0xC31C, "", "/dev/hidraw1");  // not an IO-Warrior
  TDialogServiceScope dialogs;
  bool asked = false;
  // This would accept a choice if it were called; asked staying false shows that no empty
  // selection is offered.
  SetSelectSingleItemHandler([&](const std::string&, const std::vector<std::string>&, int&) { return asked = true; });
  auto remote = CreateInstanceObject<TIOWarriorRemote>(fInstance);
  remote->SetPath("/dev/hidraw3");
  auto form = OpenConfigForm<TIOWarriorRemoteConfigForm>(fInstance, remote);
  form->SelectDeviceButton()->click();
  EXPECT_FALSE(asked);
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(dialogs->MessageBoxes[0].Text, "No matching device is attached.");
  EXPECT_EQ(form->PathEdit()->text().toStdString(), "/dev/hidraw3");
}

TEST_F(HIDConfigFormTest, ClearedIDsAreStoredAsAny) {
  auto remote = CreateInstanceObject<TIOWarriorRemote>(fInstance);
  remote->SetVendorID(0x07C0);
  remote->SetProductID(0x1500);
  auto form = OpenConfigForm<TIOWarriorRemoteConfigForm>(fInstance, remote);
  form->VendorIDEdit()->clear();
  form->ProductIDEdit()->clear();
  // Without IDs no model can be recognised, so no pin has a row to show.
  EXPECT_TRUE(VisibleRows(*form->CommandTable()).empty());
  form->OkClicked();
  EXPECT_EQ(remote->GetVendorID(), 0);
  EXPECT_EQ(remote->GetProductID(), 0);
}

TEST_F(HIDConfigFormTest, TheK8055BoardAddressAndInputCommandsTakeEffectWhenSwitchedOnAgain) {
  fHID->AddBoard(K8055_VENDOR_ID, K8055_PRODUCT_ID, "", "/dev/hidraw10");
  // The board's address is added to the product ID, so the board with address 1 has
  // K8055_PRODUCT_ID + 1.
  const size_t board1 = fHID->AddBoard(K8055_VENDOR_ID, K8055_PRODUCT_ID + 1, "", "/dev/hidraw11");
  auto remote = AddRemote<TK8055Remote>({{"Port1on", "PLAYER 1-1 START"}, {"Port1off", "PLAYER 1-1 STOP"}});
  {
    auto form = OpenConfigForm<TK8055RemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->windowTitle().toStdString(), "Configure K8055 Remote");
    EXPECT_EQ(form->DeviceAddressBox()->value(), 0);
    EXPECT_EQ(form->UpdateIntervalBox()->value(), 50);
    EXPECT_EQ(form->DeviceAddressBox()->maximum(), 3);
    EXPECT_EQ(form->UpdateIntervalBox()->singleStep(), 10);
    TCommandTable& on = *form->PortOnTable();
    TCommandTable& off = *form->PortOffTable();
    ASSERT_EQ(on.rowCount(), 5);
    EXPECT_EQ(on.item(4, 0)->text().toStdString(), "Input 5");
    EXPECT_EQ(on.Command(0, 1), "PLAYER 1-1 START");
    EXPECT_EQ(off.Command(0, 1), "PLAYER 1-1 STOP");
    form->DeviceAddressBox()->stepUp();
    form->UpdateIntervalBox()->setValue(120);
    on.SetCommand(0, 1, "");
    on.SetCommand(2, 1, "CARTWALL 3 START");
    TypeIntoCell(off, 2, 1, "CARTWALL 3 STOP");
    form->OkClicked();
  }
  auto fresh = CreateInstanceObject<TK8055Remote>(fInstance);
  fresh->SetConfig(remote->GetConfig());
  TK8055RemoteConfigData expected;
  // The first index is the input counted from 0, the second is true for on. Port1off was not
  // touched in the form and must survive, while the cleared Port1on must be gone.
  expected.Commands[0][false] = "PLAYER 1-1 STOP";
  expected.Commands[2][true] = "CARTWALL 3 START";
  expected.Commands[2][false] = "CARTWALL 3 STOP";
  EXPECT_EQ(fresh->GetConfigData(), expected);
  EXPECT_EQ(fresh->GetField("DeviceAddress").AsInteger(), 1);
  EXPECT_EQ(fresh->GetField("UpdateInterval").AsInteger(), 120);
  // The address counts from the next switch-on.
  remote->SetActive(false);
  remote->SetActive(true);
  fClock->RunUntilIdle();
  fHID->Input(board1, {0x01, 0x01, 0, 0, 0, 0, 0, 0});  // input 3 on
  // The inputs are polled by the clock, so each check lets one update interval of 120 ms go by
  // until the command has arrived.
  ASSERT_TRUE(Until([&] {
    fClock->Advance(120);
    return Commands().size() >= 1;
  }));
  // With the bit cleared, input 3 goes off and runs the command that was still being typed when OK
  // was clicked.
  fHID->Input(board1, {0x00, 0x01, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(Until([&] {
    fClock->Advance(120);
    return Commands().size() >= 2;
  }));
  EXPECT_EQ(Commands(), (TTexts{"CARTWALL 3 START", "CARTWALL 3 STOP"}));
}

}  // namespace skarvel::test
