// The game controller remote's dialog: the controller and button commands it
// saves are what the restarted remote runs when SDL's virtual pad is pressed.
#include <gtest/gtest.h>
#include <SDL.h>

#include <QComboBox>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/Joystick/GUI/JoystickRemoteConfigForm.h"

namespace skarvel::test {
namespace {

using TTexts = std::vector<std::string>;

class JoystickConfigFormTest : public RemoteCommandTestBase {
protected:
  int fIndex = -1;
  SDL_Joystick* fPad = nullptr;

  void SetUp() override {
    RegisterModuleDialogs<TJoystickGUIModule>(fInstance.Factory());
    ListJoysticks();  // starts the subsystem as the remote does
    fIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 12, 0);
    ASSERT_GE(fIndex, 0) << SDL_GetError();
    fPad = SDL_JoystickOpen(fIndex);
    ASSERT_NE(fPad, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
    if (fPad) SDL_JoystickClose(fPad);
    if (fIndex >= 0) SDL_JoystickDetachVirtual(fIndex);
  }
  std::string PadID() {
    char text[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(fPad), text, sizeof text);
    return text;
  }
  TTexts Pressed(int iButton, bool iPressed, size_t iCount) {
    SDL_JoystickSetVirtualButton(fPad, iButton, iPressed ? SDL_PRESSED : SDL_RELEASED);
    WaitForNetwork(
        [&] {
          fClock->Advance(10);
          return Commands().size() >= iCount;
        },
        10);
    return Commands();
  }
};

}  // namespace

TEST_F(JoystickConfigFormTest, TheChosenPadAndItsButtonCommandsRunWhenTheRemoteIsBackOn) {
  auto remote = AddRemote<TJoystickRemote>({{"JoystickID", "0300000000000000000000000000ffff"},
                                            {"Down1", "PLAYER 1-1 START"},
                                            {"Down40", "CARTWALL 40 START"}});
  EXPECT_FALSE(remote->GetActive()) << "no such controller";
  {
    auto form = OpenConfigForm<TJoystickRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->windowTitle().toStdString(), "Joystick/Gamepad Configuration");
    QComboBox& joysticks = *form->JoystickBox();
    ASSERT_GE(joysticks.count(), 2);
    EXPECT_EQ(joysticks.itemText(0).toStdString(), "(First available device)");
    // A controller that is not attached shows the first available one, with 256 buttons.
    EXPECT_EQ(joysticks.currentIndex(), 0);
    TCommandTable& commands = *form->CommandTable();
    ASSERT_EQ(commands.rowCount(), 256);
    EXPECT_EQ(commands.item(39, 0)->text().toStdString(), "40");
    EXPECT_EQ(commands.Command(0, 1), "PLAYER 1-1 START");
    EXPECT_EQ(commands.Command(39, 1), "CARTWALL 40 START");
    const int pad = joysticks.findText(SDL_JoystickName(fPad));
    ASSERT_GT(pad, 0);
    joysticks.setCurrentIndex(pad);
    ASSERT_EQ(commands.rowCount(), 12);
    EXPECT_EQ(commands.Command(0, 1), "PLAYER 1-1 START");
    commands.SetCommand(2, 1, "AUTOMATION 1 PLAY");
    commands.SetCommand(2, 2, "AUTOMATION 1 STOP");
    form->OkClicked();
  }
  EXPECT_EQ(remote->GetGUID(), PadID());
  TJoystickRemoteConfigData expected;
  expected.Commands[0][true] = "PLAYER 1-1 START";
  expected.Commands[2][true] = "AUTOMATION 1 PLAY";
  expected.Commands[2][false] = "AUTOMATION 1 STOP";
  expected.Commands[39][true] = "CARTWALL 40 START";  // beyond the pad's buttons, kept
  auto fresh = CreateInstanceObject<TJoystickRemote>(fInstance);
  fresh->SetConfig(remote->GetConfig());
  EXPECT_EQ(fresh->GetConfigData(), expected);
  EXPECT_EQ(fresh->GetGUID(), PadID());
  // Switched on again, it finds the pad by the saved ID.
  remote->SetActive(false);
  remote->SetActive(true);
  ASSERT_TRUE(remote->GetActive());
  EXPECT_EQ(Pressed(2, true, 1), (TTexts{"AUTOMATION 1 PLAY"}));
  EXPECT_EQ(Pressed(2, false, 2), (TTexts{"AUTOMATION 1 PLAY", "AUTOMATION 1 STOP"}));
}

TEST_F(JoystickConfigFormTest, TheFirstAvailableDeviceIsSavedAsAnEmptyID) {
  auto remote = CreateInstanceObject<TJoystickRemote>(fInstance);
  remote->SetGUID(PadID());
  auto form = OpenConfigForm<TJoystickRemoteConfigForm>(fInstance, remote);
  EXPECT_GT(form->JoystickBox()->currentIndex(), 0);
  EXPECT_EQ(form->CommandTable()->rowCount(), 12);
  form->JoystickBox()->setCurrentIndex(0);
  EXPECT_EQ(form->CommandTable()->rowCount(), 256);
  form->OkClicked();
  EXPECT_EQ(remote->GetGUID(), "");
}

}  // namespace skarvel::test
