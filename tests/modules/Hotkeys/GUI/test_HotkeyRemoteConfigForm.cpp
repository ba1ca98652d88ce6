// The hotkey remotes' dialog: shortcuts taken by pressing them, added,
// deleted and given commands; the restarted local remote fires what was saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/Hotkeys/GUI/HotkeyRemoteConfigForm.h"
#include "modules/Hotkeys/GUI/LocalHotkeyRemote.h"

namespace skarvel::test {
namespace {

constexpr int kFormCtrlF5 = kShortcutCtrl | 0x74;
constexpr int kFormShiftF6 = kShortcutShift | 0x75;

class HotkeyConfigFormTest : public RemoteCommandTestBase {
protected:
  QLineEdit fEdit;
  TDialogServiceScope fDialogs;

  void SetUp() override { RegisterModuleDialogs<THotkeysGUIModule>(fInstance.Factory()); }
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
  static std::vector<std::string> Rows(const TCommandTable& iTable) {
    std::vector<std::string> rows;
    for (int r = 0; r < iTable.rowCount(); ++r)
      rows.push_back(iTable.item(r, 0)->text().toStdString() + "=" + iTable.Command(r, 1));
    return rows;
  }
  std::vector<std::string> Press(Qt::Key iKey, Qt::KeyboardModifiers iModifiers, size_t iExpected) {
    const size_t before = Commands().size();
    fEdit.show();
    fEdit.activateWindow();
    fEdit.setFocus();
    QTest::keyClick(&fEdit, iKey, iModifiers);
    return NewCommands(before, iExpected);
  }
};

using TTexts = std::vector<std::string>;

}  // namespace

TEST(HotkeyShortcuts, ShownByNameAndTakenFromTheKeyPressed) {
  const struct {
    int Shortcut;
    const char* Text;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
  } cases[] = {
      {kFormCtrlF5, "Ctrl+F5", Qt::Key_F5, Qt::ControlModifier},
      {kShortcutShift | kShortcutAlt | 'A', "Alt+Shift+A", Qt::Key_A, Qt::ShiftModifier | Qt::AltModifier},
      {kShortcutCtrl | 0x65, "Ctrl+Num+5", Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier},
      {'5', "5", Qt::Key_5, Qt::NoModifier},
      {0x2E, "Del", Qt::Key_Delete, Qt::NoModifier},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HotkeyShortcutText(c.Shortcut), c.Text);
    EXPECT_EQ(HotkeyShortcutOf(c.Key, c.Modifiers), c.Shortcut) << c.Text;
  }
  // A key without a virtual key code gives no shortcut; a code without a Qt key keeps its number.
  EXPECT_EQ(HotkeyShortcutOf(Qt::Key_VolumeUp, Qt::NoModifier), 0);
  EXPECT_EQ(HotkeyShortcutText(kShortcutCtrl | 0xBA), "Ctrl+#BA");
}

TEST_F(HotkeyConfigFormTest, AddedAndDeletedBindingsAreWhatTheRestartedRemoteFires) {
  auto remote = AddRemote<THotkeyRemote>({{"Key0", std::to_string(kFormCtrlF5)}, {"Action0", "PLAYER 1-1 START"}});
  QApplication::processEvents();
  {
    auto form = OpenConfigForm<TBaseHotkeyRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->windowTitle().toStdString(), "Hotkey Configuration");
    TCommandTable& keys = *form->KeyList();
    EXPECT_EQ(Rows(keys), (TTexts{"Ctrl+F5=PLAYER 1-1 START"}));
    form->HotkeyEdit()->setFocus();
    QTest::keyClick(form->HotkeyEdit(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(form->HotkeyEdit()->text().toStdString(), "Shift+F6");
    form->AddButton()->click();
    ASSERT_EQ(keys.rowCount(), 2);
    EXPECT_EQ(keys.currentRow(), 1);
    // The new row's command is being edited: typed there, it counts on OK.
    auto* editor = keys.viewport()->findChild<QComboBox*>();
    ASSERT_NE(editor, nullptr);
    editor->setEditText("AUTOMATION 1 PLAY");
    // A shortcut that is bound already is taken by the field, not fired, and is only selected.
    const size_t before = Commands().size();
    form->HotkeyEdit()->setFocus();
    QTest::keyClick(form->HotkeyEdit(), Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(form->HotkeyEdit()->Shortcut(), kFormCtrlF5);
    EXPECT_EQ(NewCommands(before, 0), TTexts{});
    form->AddButton()->click();
    EXPECT_EQ(keys.rowCount(), 2);
    EXPECT_EQ(keys.currentRow(), 0);
    EXPECT_EQ(Rows(keys), (TTexts{"Ctrl+F5=PLAYER 1-1 START", "Shift+F6=AUTOMATION 1 PLAY"}));
    form->DeleteButton()->click();
    EXPECT_EQ(Rows(keys), (TTexts{"Shift+F6=AUTOMATION 1 PLAY"}));
    form->OkClicked();
  }
  IConfigValuesPtr saved = remote->GetConfig();
  EXPECT_EQ(saved->ReadString("Key0", ""), std::to_string(kFormShiftF6));
  EXPECT_EQ(saved->ReadString("Action0", ""), "AUTOMATION 1 PLAY");
  EXPECT_EQ(saved->ReadString("Key1", ""), "");
  auto fresh = CreateInstanceObject<TSystemHotkeyRemote>(fInstance);
  fresh->SetConfig(saved);
  EXPECT_EQ(fresh->GetShortcuts()->GetCount(), 1);
  QApplication::processEvents();
  EXPECT_EQ(Press(Qt::Key_F6, Qt::ShiftModifier, 1), (TTexts{"AUTOMATION 1 PLAY"}));
  EXPECT_EQ(Press(Qt::Key_F5, Qt::ControlModifier, 0), TTexts{});
  remote->SetActive(false);
}

TEST_F(HotkeyConfigFormTest, AddWithoutAKeyAsksForOneAndDeleteWithoutARowDoesNothing) {
  auto remote = CreateInstanceObject<TSystemHotkeyRemote>(fInstance);
  auto shortcuts = remote->GetShortcuts();
  shortcuts->AddObject("ON AIR", static_cast<uint32_t>(kFormCtrlF5));
  remote->SetShortcuts(shortcuts);
  auto form = OpenConfigForm<TBaseHotkeyRemoteConfigForm>(fInstance, remote);
  form->AddButton()->click();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Select a key first.");
  form->KeyList()->setCurrentCell(-1, -1);
  form->DeleteButton()->click();
  EXPECT_EQ(form->KeyList()->rowCount(), 1);
  // Backspace clears the field.
  form->HotkeyEdit()->SetShortcut(kFormShiftF6);
  QTest::keyClick(form->HotkeyEdit(), Qt::Key_Backspace);
  EXPECT_EQ(form->HotkeyEdit()->Shortcut(), 0);
}

}  // namespace skarvel::test
