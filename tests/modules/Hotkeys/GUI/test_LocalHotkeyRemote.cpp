#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include "Instance/RemoteCommandFixture.h"
#include "modules/Hotkeys/GUI/LocalHotkeyRemote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Shortcut values of the settings: virtual key + 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
constexpr int kCtrlF5 = 0x4000 | 0x74;
constexpr int kShiftA = 0x2000 | 'A';

class LocalHotkeyRemoteTest : public RemoteCommandTestBase {
 protected:
  void SetUp() override {
    fEdit.show();
    fEdit.activateWindow();
    fEdit.setFocus();
  }
  std::shared_ptr<THotkeyRemote> On(const TSettings& iSettings) {
    auto remote = AddRemote<THotkeyRemote>(iSettings);
    QApplication::processEvents();  // the key filter is installed on the application's thread
    return remote;
  }
  void Click(Qt::Key iKey, Qt::KeyboardModifiers iModifiers = Qt::NoModifier) {
    QTest::keyClick(&fEdit, iKey, iModifiers);
  }
  QLineEdit fEdit;
};

TEST_F(LocalHotkeyRemoteTest, EveryBindingOfTheShortcutFiresInListOrderAndTheKeyIsHandled) {
  auto remote = On({{"Key0", std::to_string(kShiftA)},
                    {"Action0", "FIRST"},
                    {"Key1", std::to_string(kCtrlF5)},
                    {"Action1", "OTHER"},
                    {"Key2", std::to_string(kShiftA)},
                    {"Action2", "SECOND"}});
  Click(Qt::Key_A, Qt::ShiftModifier);
  EXPECT_EQ(CommandsAfter(2), (std::vector<std::string>{"FIRST", "SECOND"}));
  EXPECT_EQ(fEdit.text().toStdString(), "") << "the edit field saw a handled key";
  Click(Qt::Key_B, Qt::ShiftModifier);         // no binding: the widget gets it
  EXPECT_EQ(fEdit.text().toStdString(), "b");  // Qt Test types the plain letter
  remote->SetActive(false);
}

TEST_F(LocalHotkeyRemoteTest, OnlyTheExactKeyAndModifiersFire) {
  struct TCase {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char* Fires;  // nullptr: nothing
  } cases[] = {
      {"Ctrl+F5", Qt::Key_F5, Qt::ControlModifier, "PLAY"},
      {"F5", Qt::Key_F5, Qt::NoModifier, nullptr},
      {"Ctrl+Alt+F5", Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier, nullptr},
      {"Ctrl+Shift+F5", Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, nullptr},
      {"Ctrl+F6", Qt::Key_F6, Qt::ControlModifier, nullptr},
      {"Ctrl+keypad 5", Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier, "PAD"},
      {"Ctrl+5 of the main block", Qt::Key_5, Qt::ControlModifier, nullptr},
  };
  auto remote = On({{"Key0", std::to_string(kCtrlF5)},
                    {"Action0", "PLAY"},
                    {"Key1", std::to_string(0x4000 | 0x65)},
                    {"Action1", "PAD"}});
  for (const auto& c : cases) {
    const size_t before = Commands().size();
    Click(c.Key, c.Modifiers);
    EXPECT_EQ(NewCommands(before, c.Fires ? 1 : 0),
              c.Fires ? std::vector<std::string>{c.Fires} : std::vector<std::string>{})
        << c.Name;
  }
  remote->SetActive(false);
}

TEST_F(LocalHotkeyRemoteTest, SwitchedOffOrGoneNothingFires) {
  auto remote = On({{"Key0", std::to_string(kShiftA)}, {"Action0", "PLAY"}});
  Click(Qt::Key_A, Qt::ShiftModifier);
  ASSERT_EQ(CommandsAfter(1).size(), 1u);
  remote->SetActive(false);
  fClock->RunUntilIdle();
  Click(Qt::Key_A, Qt::ShiftModifier);
  EXPECT_EQ(NewCommands(1, 0), std::vector<std::string>{});
  EXPECT_EQ(fEdit.text().toStdString(), "a") << "a remote that is off keeps no key from the widgets";

  // Destroyed while on: its handler goes with it.
  remote->SetActive(true);
  fClock->RunUntilIdle();
  fController->Remove(remote);
  std::weak_ptr<THotkeyRemote> gone = remote;
  remote.reset();
  fClock->RunUntilIdle();
  ASSERT_TRUE(gone.expired());
  Click(Qt::Key_A, Qt::ShiftModifier);
  EXPECT_EQ(NewCommands(1, 0), std::vector<std::string>{});
}

// The application has one shortcut handler: the remote switched on last owns
// it, and switching off either remote leaves the application without one.
TEST_F(LocalHotkeyRemoteTest, TwoLocalRemotesShareTheApplicationsOneHandler) {
  auto first = On({{"Key0", std::to_string(kCtrlF5)}, {"Action0", "FIRST"}});
  auto second = On({{"Key0", std::to_string(kCtrlF5)}, {"Action0", "SECOND"}});
  Click(Qt::Key_F5, Qt::ControlModifier);
  EXPECT_EQ(CommandsAfter(1), std::vector<std::string>{"SECOND"});

  first->SetActive(false);
  fClock->RunUntilIdle();
  Click(Qt::Key_F5, Qt::ControlModifier);
  EXPECT_EQ(NewCommands(1, 0), std::vector<std::string>{}) << "switching the first off removed the second's handler";
  second->SetActive(false);
}

TEST(HotkeyQtKeys, VirtualKeysMapToQtKeys) {
  struct TCase {
    int VirtualKey;
    THotkeyQtKey Expected;
  } cases[] = {
      {'A', {Qt::Key_A, false}},
      {'Z' | kShortcutCtrl, {Qt::Key_Z, false}},
      {'7', {Qt::Key_7, false}},
      {0x74, {Qt::Key_F5, false}},
      {0x87, {Qt::Key_F24, false}},
      {0x65, {Qt::Key_5, true}},
      {0x6B, {Qt::Key_Plus, true}},
      {0x21, {Qt::Key_PageUp, false}},
      {0x0D, {Qt::Key_Return, false}},
      {0x2E, {Qt::Key_Delete, false}},
      {0x07, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(HotkeyQtKey(c.VirtualKey), c.Expected) << c.VirtualKey;
}

}  // namespace
