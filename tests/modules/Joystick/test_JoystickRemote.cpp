/*
 * Drives a TJoystickRemote with a virtual SDL controller and checks the commands its buttons run,
 * the choice of a controller by ID, and the round trip of its settings. The fixture plugs the
 * controller in before each test; Button sets a button's state, and PolledCommands advances the
 * test's clock until the remote's polling has turned that state into commands. The controller has
 * to be attached before a remote is added, since the remote looks for it when it is switched on.
 */
#include <gtest/gtest.h>
#include <SDL.h>

#include "Instance/RemoteCommandFixture.h"
#include "modules/Joystick/JoystickRemote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// A virtual controller of SDL's own, driven by the test.
class JoystickRemoteTest : public RemoteCommandTestBase {
protected:
  int fIndex = -1;
  SDL_Joystick* fPad = nullptr;

  void SetUp() override {
    ListJoysticks();  // starts the subsystem as the remote does
    Attach();
  }
  void TearDown() override {
    // The base fixture is torn down while the controller is still plugged in, the reverse of the
    // order in SetUp.
    RemoteCommandTestBase::TearDown();
    Detach();
  }
  void Attach() {
    // Two axes, forty buttons and no hats: more buttons than the remote polls.
    fIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 40, 0);
    ASSERT_GE(fIndex, 0) << SDL_GetError();
    fPad = SDL_JoystickOpen(fIndex);
    ASSERT_NE(fPad, nullptr) << SDL_GetError();
  }
  // Can run twice: both members go back to their empty values, so TearDown has nothing to do after
  // a test that detached the controller itself.
  void Detach() {
    if (fPad) SDL_JoystickClose(fPad);
    fPad = nullptr;
    if (fIndex >= 0) SDL_JoystickDetachVirtual(fIndex);
    fIndex = -1;
  }
  void Button(int iButton, bool iPressed) {
    SDL_JoystickSetVirtualButton(fPad, iButton, iPressed ? SDL_PRESSED : SDL_RELEASED);
  }
  // Polls go by on the clock until the number of commands came.
  std::vector<std::string> PolledCommands(size_t iCount) {
    // The wait's result is not used: if too few commands come, the caller's comparison shows which
    // are missing.
    WaitForNetwork(
        [&] {
          fClock->Advance(10);
          return Commands().size() >= iCount;
        },
        10);
    // Some more time passes after the last expected command, so a command repeated by later polls
    // would show up too.
    fClock->Advance(50);
    return Commands();
  }
};

using TTexts = std::vector<std::string>;

}  // namespace

TEST_F(JoystickRemoteTest, ButtonsRunTheirCommandsOncePerPressAndRelease) {
  Button(0, true);  // held before the remote opens the controller
  auto remote = AddRemote<TJoystickRemote>(
      {{"Down1", "PLAYER 1-1 START"}, {"Up1", "PLAYER 1-1 STOP"}, {"Down3", "PLAYER 1-2 START"}, {"Down33", "NEVER"}});
  ASSERT_TRUE(remote->GetActive());
  EXPECT_EQ(PolledCommands(1), (TTexts{"PLAYER 1-1 START"}));
  Button(2, true);
  EXPECT_EQ(PolledCommands(2), (TTexts{"PLAYER 1-1 START", "PLAYER 1-2 START"}));
  Button(0, false);
  Button(2, false);  // no release command
  Button(33, true);  // beyond the 32 polled buttons
  EXPECT_EQ(PolledCommands(3), (TTexts{"PLAYER 1-1 START", "PLAYER 1-2 START", "PLAYER 1-1 STOP"}));
}

TEST_F(JoystickRemoteTest, TheControllerIsChosenByItsIDAndFoundAgainAfterUnplugging) {
  auto devices = ListJoysticks();
  ASSERT_FALSE(devices.empty());
  auto wrong = AddRemote<TJoystickRemote>({{"JoystickID", "00000000000000000000000000000000"}});
  EXPECT_FALSE(wrong->GetActive());
  EXPECT_TRUE(LogHas("Create: no joystick 00000000000000000000000000000000"));

  // The setting names count buttons from 1 and SDL from 0, so Down2 belongs to Button(1) below.
  auto remote = AddRemote<TJoystickRemote>({{"JoystickID", devices.back().ID}, {"Down2", "B2"}});
  ASSERT_TRUE(remote->GetActive());
  fClock->Advance(50);
  Detach();
  ASSERT_TRUE(WaitForNetwork([&] {
    fClock->Advance(10);
    return LogHas("joystick lost");
  }));
  Attach();
  ASSERT_TRUE(WaitForNetwork([&] {
    fClock->Advance(10);
    return LogHas("joystick found again");
  }));
  Button(1, true);
  EXPECT_EQ(PolledCommands(1), (TTexts{"B2"}));
  // Many polls went by while the controller was away, yet the loss may be logged just once.
  int lost = 0;
  for (const auto& entry : fInstance.Log().Entries()) lost += entry.Message.find("joystick lost") != std::string::npos;
  EXPECT_EQ(lost, 1);
}

TEST_F(JoystickRemoteTest, CommandsRoundTripThroughTheSettings) {
  auto remote = CreateInstanceObject<TJoystickRemote>(fInstance);
  TJoystickRemoteConfigData data;
  // The first index counts from 0 and the second is true for a press: [0][true] is stored as
  // Down1, [255][false] as Up256.
  data.Commands[0][true] = "A";
  data.Commands[255][false] = "B";
  remote->SetConfigData(data);
  IConfigValuesPtr saved = remote->GetConfig();
  EXPECT_EQ(saved->ReadString("Down1", ""), "A");
  EXPECT_EQ(saved->ReadString("Up256", ""), "B");
  // A button without a command leaves no entry, so the read falls back to its default.
  EXPECT_EQ(saved->ReadString("Up1", "absent"), "absent");
  auto copy = CreateInstanceObject<TJoystickRemote>(fInstance);
  copy->SetConfig(saved);
  EXPECT_EQ(copy->GetConfigData(), data);
}
