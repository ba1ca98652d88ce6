// The AIRENCE remote against a desk simulator in the driver's place: the
// cartwall's button and LED maps by a table, the switches' commands, the
// USB channels' fader start, ON and CUE driving their players, the LED
// switches clicking slots and showing cart player states, the encoder's
// value in its command, opening and closing the desk, and the settings'
// stored form.
#include <gtest/gtest.h>

#include "AirenceDeskSimulator.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/PlayoutLayout.h"
#include "modules/DRDesks/AirenceRemote.h"

namespace skarvel::test {
namespace {

// The code checks the remote at two levels. The table cases call the two mapping functions
// directly, with pairs for each direction and -1 where nothing is tied. The fixture's tests run a
// whole remote between a simulated desk and the command list: Switch and Turn play the desk's
// signals and return or collect the commands they ran, while CartPlayer posts a state and the
// simulator's LEDs are read. A test calls Start first, since the remote and its settings exist
// only from then on, and the fixture switches it off at the end.
struct TAirenceMapCase {
  const char* Name;
  TAirenceCartwallButtons Layout;
  bool Enabled;
  int CartPlayers;
  std::vector<std::pair<int, int>> PlayerToButton, ButtonToSlot;
};

class AirenceCartwallMaps : public ::testing::TestWithParam<TAirenceMapCase> {};

// The directions are separate functions, so a pair is listed in both lists where both are to be
// proved; a change to one map alone then fails here.
TEST_P(AirenceCartwallMaps, TieCartPlayersToButtonsBothWays) {
  const auto& c = GetParam();
  for (const auto& [player, button] : c.PlayerToButton)
    EXPECT_EQ(AirenceCartPlayerButton(c.Layout, c.Enabled, player, c.CartPlayers), button) << "cart player " << player;
  for (const auto& [button, slot] : c.ButtonToSlot)
    EXPECT_EQ(AirenceButtonSlot(c.Layout, c.Enabled, button, c.CartPlayers), slot) << "button " << button;
}

// AButtons ties player n to button 2n - 1 and BButtons to 2n, so 8 gives 15 or 16 and there is no
// ninth. Vertical fills the odd buttons up to 15 with players 1 to 8, then the even ones with 9 to
// 16: button 7 is (7 + 1) / 2 = 4 and button 8 is 8 / 2 + 8 = 12; from 17 on the numbers agree.
// Horizontal is one to one. With three cart players, number 4 is tied to nothing either way, and a
// disabled cartwall ties nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Table, AirenceCartwallMaps,
    ::testing::Values(
        TAirenceMapCase{"AButtons",
                        acbAButtons,
                        true,
                        24,
                        {{1, 1}, {8, 15}, {9, -1}, {0, -1}},
                        {{1, 1}, {15, 8}, {2, -1}, {17, -1}, {25, -1}}},
        TAirenceMapCase{"BButtons", acbBButtons, true, 24, {{1, 2}, {8, 16}, {9, -1}}, {{3, -1}, {4, 2}, {16, 8}}},
        TAirenceMapCase{"Vertical",
                        acbAandBButtonsVertical,
                        true,
                        24,
                        {{1, 1}, {12, 8}, {16, 16}, {17, 17}, {24, 24}, {25, -1}},
                        {{8, 12}, {7, 4}, {16, 16}, {17, 17}, {24, 24}}},
        TAirenceMapCase{"Horizontal",
                        acbAandBButtonsHorizontal,
                        true,
                        24,
                        {{1, 1}, {24, 24}, {25, -1}},
                        {{1, 1}, {13, 13}, {24, 24}, {0, -1}}},
        TAirenceMapCase{"FewerCartPlayers", acbAandBButtonsHorizontal, true, 3, {{3, 3}, {4, -1}}, {{3, 3}, {4, -1}}},
        TAirenceMapCase{"Disabled", acbAandBButtonsHorizontal, false, 24, {{1, -1}, {5, -1}}, {{1, -1}, {5, -1}}}),
    [](const auto& info) { return std::string(info.param.Name); });

class AirenceRemoteTest : public RemoteCommandTestBase {
 protected:
  // The initialiser runs while the fixture is constructed, so the layout and the desk are both
  // provided before Start creates a remote that needs them. The simulator is kept here as well, to
  // play signals and read LEDs.
  std::shared_ptr<TAirenceDeskSimulator> fDesk = [this] {
    // two playlists of three and two players, 24 cart players
    TPlayoutConfig layout{2, {}, 24};
    layout.PlayerCount[0] = 3;
    layout.PlayerCount[1] = 2;
    fInstance.Provide<IPlayoutLayout>(std::make_shared<TPlayoutLayout>(layout));
    return fInstance.Provide<IAirenceDesk>(std::make_shared<TAirenceDeskSimulator>());
  }();
  std::shared_ptr<TAirenceRemote> fRemote;

  void TearDown() override {
    // The remote is switched off while the desk and the other services are still there; the check
    // covers a test that ends before Start has set it.
    if (fRemote) fRemote->SetActive(false);
    RemoteCommandTestBase::TearDown();
  }
  void Start(TSettings iSettings) { fRemote = AddRemote<TAirenceRemote>(iSettings); }
  // What the desk's switch ran, waiting for iCount commands.
  std::vector<std::string> Switch(int iSignal, bool iState, size_t iCount) {
    // The count is taken before the signal, so commands from earlier steps are left out of the
    // result. A count of 0 is used where the signal must run nothing.
    const size_t before = Commands().size();
    fDesk->Switch(iSignal, iState);
    return NewCommands(before, iCount);
  }
  // Plays the cartwall's part by posting its state message to the remote's handle: the player, the
  // old state, which is psEmpty in this helper, and then the new one. Posting only queues it, so
  // the clock must run until idle before an LED is read.
  void CartPlayer(int iPlayer, TPlayerState iState) {
    fInstance.GetMessageDispatcher().PostMessage(
        fRemote->GetMessageHandle(), 0, MSG_CARTWALLCONTROL_PLAYERSTATECHANGE,
        MakeVariantArray({iPlayer, static_cast<int32_t>(psEmpty), static_cast<int32_t>(iState), 0, false}));
    fClock->RunUntilIdle();
  }
  static TSettings USB1Players() {
    // player 1-1 and 2-2 on USB 1 (1-1 with STOP), 1-2 on USB 2 without PFL
    return {{"Player_0_0_USBChannel", "1"},
            {"Player_0_0_UsePause", "off"},
            {"Player_1_1_USBChannel", "1"},
            {"Player_0_1_USBChannel", "2"},
            {"Player_0_1_PFL", "off"}};
  }
};

TEST_F(AirenceRemoteTest, FaderStartOnTheUSBChannelStartsItsPlayersOnceAndStopsThem) {
  TSettings settings = USB1Players();
  settings.push_back({"Switch_27_On", "FADER 1"});
  Start(settings);
  // Signals 27, 28 and 29 are fader start, ON and CUE of USB 1, and USB 2 follows from 30. The
  // switch's own command comes first, then the channel's players in layout order; player 1-2 is on
  // USB 2 and stays out.
  EXPECT_EQ(Switch(27, true, 3), (std::vector<std::string>{"FADER 1", "PLAYER 1-1 START", "PLAYER 2-2 START"}));
  // on again: the switch command runs, the players are not started twice
  EXPECT_EQ(Switch(27, true, 1), std::vector<std::string>{"FADER 1"});
  // The pause option decides the command: it is off for player 1-1, which gets STOP, and on by
  // default for 2-2, which gets PAUSE/STOP. Switch_27_Off is not set, so there is no third
  // command.
  EXPECT_EQ(Switch(27, false, 2), (std::vector<std::string>{"PLAYER 1-1 STOP", "PLAYER 2-2 PAUSE/STOP"}));
  // The fader start is already off, so a repeated off must not stop the players again.
  EXPECT_EQ(Switch(27, false, 0), std::vector<std::string>{});
}

TEST_F(AirenceRemoteTest, TheONSignalRunsOnlyItsCommandAndCUEPreListensWithoutFaderStart) {
  TSettings settings = USB1Players();
  settings.push_back({"Switch_28_On", "ON USB 1"});
  Start(settings);
  // Two players sit on USB 1, yet ON adds no player command to the configured one; starting them
  // is left to the fader start signal.
  EXPECT_EQ(Switch(28, true, 1), std::vector<std::string>{"ON USB 1"});
  EXPECT_EQ(Switch(29, true, 2), (std::vector<std::string>{"PLAYER 1-1 PFL ON", "PLAYER 2-2 PFL ON"}));
  EXPECT_EQ(Switch(29, false, 2), (std::vector<std::string>{"PLAYER 1-1 PFL OFF", "PLAYER 2-2 PFL OFF"}));
  // USB 2's player has no PFL option: its CUE does nothing; its fader start starts it
  EXPECT_EQ(Switch(32, true, 0), std::vector<std::string>{});
  EXPECT_EQ(Switch(30, true, 1), std::vector<std::string>{"PLAYER 1-2 START"});
  // signals outside the desk's do nothing
  EXPECT_EQ(Switch(40, true, 0), std::vector<std::string>{});
  EXPECT_EQ(Switch(0, true, 0), std::vector<std::string>{});
}

TEST_F(AirenceRemoteTest, LEDSwitchesClickTheirSlotsAndRunTheirCommandsAlsoWithTheCartwallOff) {
  Start({{"CartwallButtons", "BButtons"}, {"Switch_3_On", "THREE"}, {"Switch_4_Off", "FOUR OFF"}});
  // With BButtons an odd button has no slot, so 3 runs just its command, while 4 is slot 2 and
  // clicks it. The click belongs to the press: letting 4 go runs its Off command alone.
  EXPECT_EQ(Switch(3, true, 1), std::vector<std::string>{"THREE"});
  EXPECT_EQ(Switch(4, true, 1), std::vector<std::string>{"CARTWALL 2 CLICK"});
  EXPECT_EQ(Switch(4, false, 1), std::vector<std::string>{"FOUR OFF"});
  fRemote->SetActive(false);
  fRemote->SetConfig(Settings({{"CartwallEnabled", "off"}, {"CartwallButtons", "BButtons"}, {"Switch_3_On", "THREE"}}));
  fRemote->SetActive(true);
  fClock->RunUntilIdle();
  EXPECT_EQ(Switch(4, true, 0), std::vector<std::string>{});
  EXPECT_EQ(Switch(3, true, 1), std::vector<std::string>{"THREE"});
  // Calls are counted instead of comparing colours, so even writing the same colour again would be
  // noticed. The count is taken after the restart, which leaves out anything done while opening.
  const int calls = fDesk->LedCalls();
  CartPlayer(2, psPlaying);
  EXPECT_EQ(fDesk->LedCalls(), calls) << "a disabled cartwall changed an LED";
}

TEST_F(AirenceRemoteTest, CartPlayerStatesLightTheirButtonsInTheConfiguredColours) {
  Start({{"CartwallButtons", "AandBButtonsVertical"}, {"CartwallPlayingColor", "Yellow"}});
  // In the vertical layout cart player 12 sits on button 8, so the LED read is 8, not 12.
  CartPlayer(12, psPlaying);
  EXPECT_EQ(fDesk->Led(8), (TAirenceDeskSimulator::TLed{acYellow}));
  CartPlayer(12, psLoaded);  // not stored: keeps its initial green
  EXPECT_EQ(fDesk->Led(8), (TAirenceDeskSimulator::TLed{acGreen}));
  CartPlayer(1, psError);
  EXPECT_EQ(fDesk->Led(1), (TAirenceDeskSimulator::TLed{acRed, acNone, true, absFast}));
  CartPlayer(24, psFlashEOF);
  EXPECT_EQ(fDesk->Led(24), (TAirenceDeskSimulator::TLed{acRed, acNone, true, absNormal}));
  // a script sets LEDs of its own
  fRemote->SetLED(20, acGreen);
  fRemote->SetLEDBlink(21, acYellow, acRed, absSlow);
  EXPECT_EQ(fDesk->Led(20), (TAirenceDeskSimulator::TLed{acGreen}));
  EXPECT_EQ(fDesk->Led(21), (TAirenceDeskSimulator::TLed{acYellow, acRed, true, absSlow}));
}

TEST_F(AirenceRemoteTest, TheEncodersValueGoesIntoItsCommand) {
  Start({{"Switch_39_On", "VOLUME $VALUE UP $VALUE"}, {"Switch_39_Off", "VOLUME $VALUE DOWN"}});
  const size_t before = Commands().size();
  // A step of 1 runs the On command and -1 the Off command of switch 39, and the value replaces
  // $VALUE wherever it stands, twice in the first. Waiting for two commands from three turns shows
  // that the step of 2 ran none.
  fDesk->Turn(1, 7);
  fDesk->Turn(2, 9);  // no such step
  fDesk->Turn(-1, 255);
  EXPECT_EQ(NewCommands(before, 2), (std::vector<std::string>{"VOLUME 7 UP 7", "VOLUME 255 DOWN"}));
}

TEST_F(AirenceRemoteTest, TheDeskIsOpenedWithItsSettingsAndClosedDark) {
  Start({{"ReadMode", "250"}, {"EnableLogging", "on"}});
  EXPECT_TRUE(fDesk->IsOpen());
  EXPECT_TRUE(fDesk->HasCallbacks());
  EXPECT_EQ(fDesk->ReadMode(), 250);
  EXPECT_TRUE(fDesk->Logging());
  // An LED is lit first, so that finding it dark afterwards proves that closing turned it off.
  fRemote->SetLED(AIRENCE_SW_LED_24, acRed);
  fRemote->SetActive(false);
  fClock->RunUntilIdle();
  EXPECT_FALSE(fDesk->IsOpen());
  EXPECT_FALSE(fDesk->HasCallbacks());
  EXPECT_EQ(fDesk->Led(24).Color, acNone);
  // off: scripts reach no desk
  const int calls = fDesk->LedCalls();
  fRemote->SetLED(1, acRed);
  EXPECT_EQ(fDesk->LedCalls(), calls);
}

TEST_F(AirenceRemoteTest, ADeskThatWillNotOpenLeavesTheRemoteOffAndSaysWhy) {
  // The result must be set before Start, because the desk is opened while the remote is being
  // activated. The remote object still exists afterwards, so its state can be asked for.
  fDesk->OpenResult = 5;
  Start({});
  EXPECT_FALSE(fRemote->GetActive());
  EXPECT_TRUE(LogHas("airenceOpen: error 5"));
  EXPECT_FALSE(fDesk->HasCallbacks());
}

TEST_F(AirenceRemoteTest, SettingsAreStoredForTheLayoutsPlayersAndTheShownStates) {
  Start(USB1Players());
  auto data = fRemote->GetConfigData();
  // The fields are the USB channel, PFL and the pause option. A player's unset options are on, so
  // each of these two has just the one that its key turned off.
  EXPECT_EQ(data.PlayerConfig[0][0], (TAirencePlayerConfig{1, true, false}));
  EXPECT_EQ(data.PlayerConfig[0][1], (TAirencePlayerConfig{2, false, true}));
  EXPECT_EQ(data.CartwallLEDConfig[psLoaded].Color, acGreen);
  data.SwitchCommands[39][1] = "VOLUME $VALUE";
  data.CartwallLEDConfig[psPaused] = {acYellow, true, acRed, absSlow};
  data.CartwallLEDConfig[psLoaded].Color = acYellow;  // not a stored state
  fRemote->SetConfigData(data);
  IConfigValuesPtr stored = fRemote->GetConfig();
  EXPECT_EQ(stored->ReadString("Player_1_1_USBChannel", ""), "1");
  // Player numbers in keys start at 0, so the second playlist's two players are 0 and 1, and 2
  // would be a third.
  EXPECT_EQ(stored->IndexOfName("Player_1_2_USBChannel"), -1) << "a player the layout does not have was stored";
  EXPECT_EQ(stored->ReadString("CartwallPausedColor", ""), "Yellow");
  EXPECT_EQ(stored->ReadString("CartwallPausedBlinkColor", ""), "Red");
  EXPECT_EQ(stored->ReadString("CartwallPausedBlinkSpeed", ""), "Slow");
  EXPECT_EQ(stored->IndexOfName("CartwallLoadedColor"), -1);
  EXPECT_EQ(stored->ReadString("Switch_39_On", ""), "VOLUME $VALUE");
  // The Off command was left empty, and an empty command has no key.
  EXPECT_EQ(stored->IndexOfName("Switch_39_Off"), -1);
  EXPECT_EQ(stored->ReadString("CartwallButtons", ""), "AButtons");
  auto copy = CreateInstanceObject<TAirenceRemote>(fInstance);
  copy->SetConfig(stored);
  data.CartwallLEDConfig[psLoaded].Color = acGreen;  // the unstored state comes back as it starts
  // Comparing whole records catches a field that is saved but not read back, or the reverse, even
  // where no key was checked above.
  EXPECT_EQ(copy->GetConfigData(), data);
}

}  // namespace
}  // namespace skarvel::test
