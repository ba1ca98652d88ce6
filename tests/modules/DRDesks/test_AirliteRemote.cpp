// The AIRLITE and WEBSTATION remotes against a desk simulator in the
// driver's place: the button and cart player maps of both models by a table,
// the desk's events as messages, the module reports driving players and the
// cartwall (nothing for the first report or an unchanged one), the source
// select and the player options, the control buttons and the special
// switches, the LEDs and track states sent back, the LEDs scripts set, debug
// mode's account of the driver's events, and the stored settings.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <optional>

#include "AirliteDeskSimulator.h"
#include "Classes/core/DebugTools.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/PlayoutLayout.h"
#include "modules/DRDesks/AirliteRemote.h"

namespace skarvel::test {
namespace {

// Drives the remotes of both models through a simulated desk: reports go in as the driver's
// events, and the commands run, the LEDs, cues and track states set on the desk and the log lines
// are what is checked. The map and event tests call plain functions and need no remote. The other
// tests start a remote through the fixture, which has the layout and the desk in place beforehand.
// Order matters in them: the first module or cue report after a turn-on only records, so tests of
// changes send one before the report they judge.
struct TAirliteMapCase {
  const char* Name;
  TAirliteCartwallButtons Layout;
  int Rows;
  std::vector<std::pair<int, int>> ButtonToCart, CartToButton;
};

class AirliteCartwallMaps : public ::testing::TestWithParam<TAirliteMapCase> {};

TEST_P(AirliteCartwallMaps, TieControlButtonsToCartPlayersBothWays) {
  const auto& c = GetParam();
  for (const auto& [button, cart] : c.ButtonToCart)
    EXPECT_EQ(AirliteButtonCartPlayer(c.Layout, true, c.Rows, button), cart) << "button " << button;
  for (const auto& [cart, button] : c.CartToButton)
    EXPECT_EQ(AirliteCartPlayerButton(c.Layout, true, c.Rows, cart), button) << "cart player " << cart;
  // With false as the second argument there is no mapping in either direction, whatever the
  // layout; each table row checks this too.
  EXPECT_EQ(AirliteButtonCartPlayer(c.Layout, false, c.Rows, 1), -1);
  EXPECT_EQ(AirliteCartPlayerButton(c.Layout, false, c.Rows, 1), -1);
}

// Buttons 1 to 8 are row A and 9 to 16 row B. With six rows the horizontal layout alternates
// between them: button 1 is cart player 1, button 9 is 2, and cart player 12 is button 14. The
// vertical one goes down A first, so button 9 is cart player 7 and button 14 is 12. Buttons 7, 8,
// 15 and 16 lie past the six rows; the table checks 7 and 15, which give -1.
INSTANTIATE_TEST_SUITE_P(
    Table, AirliteCartwallMaps,
    ::testing::Values(TAirliteMapCase{"AirliteA", acbAButtons, 8, {{1, 1}, {8, 8}, {9, -1}}, {{1, 1}, {8, 8}, {9, -1}}},
                      TAirliteMapCase{"AirliteB", acbBButtons, 8, {{9, 1}, {16, 8}, {1, -1}}, {{1, 9}, {8, 16}}},
                      TAirliteMapCase{"WebstationHorizontal",
                                      acbAandBButtonsHorizontal,
                                      6,
                                      {{9, 2}, {1, 1}, {7, -1}, {15, -1}},
                                      {{12, 14}, {11, 6}, {13, -1}}},
                      TAirliteMapCase{"WebstationVertical",
                                      acbAandBButtonsVertical,
                                      6,
                                      {{9, 7}, {6, 6}, {14, 12}},
                                      {{7, 9}, {12, 14}, {13, -1}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(AirliteEvents, BecomeTheirMessagesOnlyWithTheirLength) {
  auto on = AirliteEventMessage(106, TAirliteDeskSimulator::Modules({2, 8}));
  ASSERT_TRUE(on);
  EXPECT_EQ(on->MessageType, MSG_AIRLITE_CB_STATE_MODULE);
  ASSERT_EQ(on->DataCount(), 8u);
  // Modules takes numbers from 1 while the message counts from 0, so module 2 is value 1.
  EXPECT_TRUE(on->DataAt(1).AsBoolean());
  EXPECT_FALSE(on->DataAt(0).AsBoolean());
  auto cue = AirliteEventMessage(97, TAirliteDeskSimulator::Modules({11}, 11));
  ASSERT_TRUE(cue);
  EXPECT_EQ(cue->MessageType, MSG_AIRLITE_CB_STATE_CUE);
  auto buttons = AirliteEventMessage(34, {0x10101});
  ASSERT_TRUE(buttons);
  // Only the low 16 bits are kept, one for each button: 0x10101 loses its bit 16 and becomes
  // 0x0101.
  EXPECT_EQ(buttons->DataAt(0).AsInteger(), 0x0101);
  EXPECT_EQ(AirliteEventMessage(105, {1})->MessageType, MSG_AIRLITE_CB_SILENCE_DETECTION);
  EXPECT_FALSE(AirliteEventMessage(106, {1, 0}));                             // short
  EXPECT_FALSE(AirliteEventMessage(97, TAirliteDeskSimulator::Modules({})));  // cue reports have 11
  // An id without a message of its own gives none, even when it brings data.
  EXPECT_FALSE(AirliteEventMessage(99, {1}));
}

// The remote with its player hooks open to the test.
template <class Base>
class TTestAirlite : public Base {
 public:
  using Base::Base;
  // Only the new state and the warning flag vary here; the state before is given as psLoaded each
  // time. The "this->" is needed because the base is a template parameter, and without it the name
  // would not be looked up there.
  void State(int iPlaylist, int iPlayer, TPlayerState iState, bool iAfterWarning) {
    this->PlayerStateChanged(iPlaylist, iPlayer, psLoaded, iState, iState, nullptr, iAfterWarning);
  }
  void PFL(int iPlaylist, int iPlayer, bool iOn) { this->PlayerPFLChanged(iPlaylist, iPlayer, iOn); }
  void Warning(int iPlaylist, int iPlayer) { this->PlayerEOFWarning(iPlaylist, iPlayer); }
  void Cart(int iPosition, TPlayerState iState) { this->CartPlayerStateChanged(iPosition, psEmpty, iState); }
};

class AirliteRemoteTest : public RemoteCommandTestBase {
 protected:
  // Runs while the fixture is constructed, so the layout and the desk are in place before a test
  // can make a remote. The first playlist gets three players and the second two, which decides the
  // player names in the stored settings.
  std::shared_ptr<TAirliteDeskSimulator> fDesk = [this] {
    TPlayoutConfig layout{2, {}, 16};
    layout.PlayerCount[0] = 3;
    layout.PlayerCount[1] = 2;
    fInstance.Provide<IPlayoutLayout>(std::make_shared<TPlayoutLayout>(layout));
    return fInstance.Provide<IAirliteDesk>(std::make_shared<TAirliteDeskSimulator>());
  }();
  std::vector<std::shared_ptr<TBaseAirliteRemote>> fStarted;

  void TearDown() override {
    // The remotes are switched off while the fixture's services still exist, before the base class
    // takes them down.
    for (auto& remote : fStarted) remote->SetActive(false);
    RemoteCommandTestBase::TearDown();
  }
  template <class T>
  std::shared_ptr<TTestAirlite<T>> Start(const TSettings& iSettings) {
    auto remote = AddRemote<TTestAirlite<T>>(iSettings);
    // Kept as the common base class, so that TearDown reaches remotes of both models.
    fStarted.push_back(remote);
    return remote;
  }
  std::vector<std::string> Report(int iId, std::vector<int32_t> iData, size_t iCount) {
    // Marked before the report, so that commands run during it count as new. A count of 0 is used
    // for reports that must run nothing.
    const size_t before = Commands().size();
    fDesk->Report(iId, std::move(iData));
    return NewCommands(before, iCount);
  }
  using M = TAirliteDeskSimulator;
};

TEST_F(AirliteRemoteTest, TurningOnOpensTheDeskAsksForItsStatesAndDarkensTheButtons) {
  Start<TAirliteRemote>({});
  // The host comes first, then the receive port and the send port.
  EXPECT_EQ(fDesk->Opened(), "127.0.0.1 19550 19551");
  EXPECT_EQ(fDesk->Requests(), (std::vector<int>{100, 106, 98, 96, 97, 111}));
  // LEDs count from 0 on the desk, so 15 is the last of the sixteen buttons.
  EXPECT_EQ(fDesk->Led(15), (M::TLed{alcNone}));
  EXPECT_TRUE(fDesk->IsOpen());
  fStarted.back()->SetActive(false);
  fClock->RunUntilIdle();
  EXPECT_FALSE(fDesk->IsOpen());
  // Only the host is set here; the ports are the Webstation's own defaults, which differ from the
  // AIRLITE's.
  Start<TWebstationRemote>({{"Host", "10.1.1.9"}});
  EXPECT_EQ(fDesk->Opened(), "10.1.1.9 18152 18153");
}

TEST_F(AirliteRemoteTest, ModuleReportsStartThePlayersOfTheirUSBChannelAfterTheFirstAndOnlyOnChange) {
  // Both players hang on the same module but differ in options: with UsePause off the stop is a
  // plain STOP instead of PAUSE/STOP, and DisableDuringVT puts NOVT before the command.
  auto remote = Start<TAirliteRemote>({{"Player_0_0_USBChannel", "2"},
                                       {"Player_0_0_UsePause", "off"},
                                       {"Player_1_1_USBChannel", "2"},
                                       {"Player_1_1_DisableDuringVT", "on"},
                                       {"Module_5_Start_On", "MODULE 5 ON"}});
  // the answer to the turn-on's request only records
  EXPECT_EQ(Report(106, M::Modules({5}), 0), std::vector<std::string>{});
  // Module 5 was on in the recorded report, so its absence now is a change to off.
  // Module_5_Start_Off has no command, which leaves just the two for the players.
  EXPECT_EQ(Report(106, M::Modules({}), 2),
            (std::vector<std::string>{"PLAYER 1-1 STOP", "NOVT PLAYER 2-2 PAUSE/STOP"}));
  EXPECT_EQ(Report(106, M::Modules({}), 0), std::vector<std::string>{});
  // USB channel 2 of an AIRLITE is module 5
  EXPECT_EQ(Report(106, M::Modules({5}), 3),
            (std::vector<std::string>{"MODULE 5 ON", "PLAYER 1-1 START", "NOVT PLAYER 2-2 START"}));
  // Module 4 is new in this report but no player or command is tied to it, and module 5 stays as
  // it was.
  EXPECT_EQ(Report(106, M::Modules({5, 4}), 0), std::vector<std::string>{});
}

TEST_F(AirliteRemoteTest, OnAWebstationTheSameUSBChannelIsModuleFourAndLineSourcesCanBeIgnored) {
  Start<TWebstationRemote>({{"Player_0_0_USBChannel", "2"},
                            {"Player_0_1_USBChannel", "2"},
                            {"Player_0_1_DisableLine", "on"},
                            {"CartwallUSBChannel", "2"}});
  // Start and cue reports are recorded separately, so each kind needs its own first report.
  Report(106, M::Modules({}), 0);
  Report(97, M::Modules({}, 11), 0);
  EXPECT_EQ(Report(106, M::Modules({5}), 0), std::vector<std::string>{});
  // module 4's source is Line: the player that asks for it is left alone
  EXPECT_EQ(Report(106, M::Modules({4}), 2), (std::vector<std::string>{"PLAYER 1-1 START", "CARTWALL MODE ON AIR"}));
  // Moves module 4 away from Line. The second player, passed over at the start above, therefore
  // gets the stop and the PFL below.
  Report(100, M::Modules({4}), 0);
  EXPECT_EQ(Report(106, M::Modules({}), 3), (std::vector<std::string>{"PLAYER 1-1 PAUSE/STOP", "PLAYER 1-2 PAUSE/STOP",
                                                                      "CARTWALL MODE OFF AIR IF ON AIR"}));
  EXPECT_EQ(Report(97, M::Modules({4}, 11), 3),
            (std::vector<std::string>{"PLAYER 1-1 PFL ON", "PLAYER 1-2 PFL ON", "CARTWALL MODE PFL IF OFF AIR"}));
  // cue values 9..11 belong to no module
  EXPECT_EQ(Report(97, M::Modules({4, 9, 10, 11}, 11), 0), std::vector<std::string>{});
}

TEST_F(AirliteRemoteTest, ControlButtonsClickOnPressAndRunTheirCommandsBothWays) {
  Start<TWebstationRemote>({{"CartwallButtons", "AandBButtonsHorizontal"},
                            {"Switch_Button1B_On", "BUTTON 1B DOWN"},
                            {"Switch_Button1B_Off", "BUTTON 1B UP"},
                            {"Switch_NonStop_On", "AUTOMATION 1 ON"},
                            {"Switch_MicOn_Off", "MIC OFF"}});
  // Even the first report of a special switch runs its command, unlike the first module report.
  EXPECT_EQ(Report(102, {0}, 1), std::vector<std::string>{"MIC OFF"});
  // Bit 8 is button 9, that is 1B, and in the horizontal layout cart player 2. The click comes
  // before the button's own command.
  EXPECT_EQ(Report(34, {1 << 8}, 2), (std::vector<std::string>{"CARTWALL 2 CLICK", "BUTTON 1B DOWN"}));
  EXPECT_EQ(Report(34, {1 << 8}, 0), std::vector<std::string>{});
  // Letting go runs the Off command but does not click the cart player again.
  EXPECT_EQ(Report(34, {0}, 1), std::vector<std::string>{"BUTTON 1B UP"});
  // the special switches run on every report
  EXPECT_EQ(Report(101, {1}, 1), std::vector<std::string>{"AUTOMATION 1 ON"});
  EXPECT_EQ(Report(101, {1}, 1), std::vector<std::string>{"AUTOMATION 1 ON"});
  EXPECT_EQ(Report(102, {0}, 1), std::vector<std::string>{"MIC OFF"});
}

TEST_F(AirliteRemoteTest, ButtonsShowCartPlayersAndModulesShowTheirPlayersTrackAndPFL) {
  auto remote = Start<TWebstationRemote>({{"CartwallButtons", "AandBButtonsVertical"},
                                          {"Player_0_0_USBChannel", "1"},
                                          {"Player_0_0_TrackState", "on"},
                                          {"Player_0_1_USBChannel", "3"}});
  remote->Cart(7, psLoaded);
  EXPECT_EQ(fDesk->Led(8), (M::TLed{alcGreen}));  // button 9 (1B)
  // An error blinks: red in turn with dark, at the fast speed.
  remote->Cart(1, psError);
  EXPECT_EQ(fDesk->Led(0), (M::TLed{alcRed, alcNone, albsFast}));
  remote->Cart(13, psPlaying);  // beyond the Webstation's buttons
  // LED 12 is button 13, which belongs to cart player 11. It would light if the cart player's
  // number less one were used as the LED.
  EXPECT_EQ(fDesk->Led(12), (M::TLed{alcNone}));
  // USB 1 of a Webstation is the driver's module 2
  remote->State(0, 0, psPlaying, false);
  // The track states seen here are 0 for not playing, 1 for playing and 2 after the end warning.
  EXPECT_EQ(fDesk->Track(2), 1);
  remote->Warning(0, 0);
  EXPECT_EQ(fDesk->Track(2), 2);
  // The flag says the warning has already been given, so the fade must not bring the module back
  // to 1.
  remote->State(0, 0, psFading, true);
  EXPECT_EQ(fDesk->Track(2), 2);
  remote->State(0, 0, psPaused, false);
  EXPECT_EQ(fDesk->Track(2), 0);
  remote->State(0, 1, psPlaying, false);  // no track state option
  // The desk simulator still holds -1, so no track state was sent for this module.
  EXPECT_EQ(fDesk->Track(4), -1);
  // The cue follows PFL even for a player without the track state option.
  remote->PFL(0, 1, true);
  EXPECT_EQ(fDesk->Cue(4), 1);
  // Playing again makes the track state non-zero, otherwise the 0 after the turn-off would prove
  // nothing.
  remote->State(0, 0, psPlaying, false);
  remote->SetActive(false);
  fClock->RunUntilIdle();
  EXPECT_EQ(fDesk->Track(2), 0) << "switching off left the track state shown";
}

TEST_F(AirliteRemoteTest, ScriptLEDNumbersAreTheButtonsLessOneAndTheRestAreRefused) {
  auto remote = Start<TAirliteRemote>({});
  struct TCase {
    int Number;
    std::optional<int> DriverLED;  // none: refused, the desk is not called
  };
  // Numbers 1 to 256 are accepted and go to the driver less one, so 9 sets LED 8; 0, negative
  // numbers and 257 are refused.
  const TCase cases[] = {{0, std::nullopt}, {-3, std::nullopt}, {1, 0},     {9, 8},
                         {16, 15},          {254, 253},         {255, 254}, {257, std::nullopt}};
  for (const auto& c : cases)
    for (bool blink : {false, true}) {
      SCOPED_TRACE("LED " + std::to_string(c.Number) + (blink ? " blinking" : " steady"));
      const size_t before = fDesk->LedCalls().size();
      auto set = [&] {
        if (blink)
          remote->SetLEDBlink(c.Number, alcGreen, alcRed, albsSlow);
        else
          remote->SetLED(c.Number, alcRed);
      };
      if (!c.DriverLED) {
        EXPECT_THROW(set(), ERangeError);
        // The refusal has to come before the driver is called, so the number of calls must not
        // have grown.
        EXPECT_EQ(fDesk->LedCalls().size(), before);
        continue;
      }
      set();
      const auto calls = fDesk->LedCalls();
      // Exactly one call for each setting, steady or blinking.
      ASSERT_EQ(calls.size(), before + 1);
      EXPECT_EQ(calls.back(), *c.DriverLED);
      EXPECT_EQ(fDesk->Led(*c.DriverLED), (blink ? M::TLed{alcGreen, alcRed, albsSlow} : M::TLed{alcRed}));
    }
  // 255 is one LED, not all: the buttons keep what they were given
  remote->SetLED(1, alcGreen);
  remote->SetLED(255, alcNone);
  EXPECT_EQ(fDesk->Led(0), (M::TLed{alcGreen}));
  // the driver's "all LEDs" is number 256
  remote->SetLED(256, alcRed);
  // 256 less one is the driver's 255, and the simulator then sets all its buttons, including the
  // green one above.
  EXPECT_EQ(fDesk->LedCalls().back(), 255);
  for (int led = 0; led < 16; ++led) EXPECT_EQ(fDesk->Led(led), (M::TLed{alcRed})) << "LED " << led;
}

TEST_F(AirliteRemoteTest, DebugModeLogsEachDriverEventAndTheMessageItBecame) {
  auto remote = Start<TAirliteRemote>({});
  // Collects the debug lines of the whole log each time, so the counts below add up over the test:
  // two after the first logged event, three after the unknown one.
  auto debugLines = [&] {
    std::vector<std::string> lines;
    for (const auto& entry : fInstance.Log().Entries())
      if (entry.Category == lcDebug) lines.push_back(entry.Message);
    return lines;
  };
  // Uses the data pointer of the desk's latest report, so it must be called after the report it
  // describes and before the next.
  auto eventLine = [&](int iId, int iType) {
    char line[96];
    std::snprintf(line, sizeof line, "Airlite callback, id %d, type %d, data ptr %.8" PRIxPTR, iId, iType,
                  fDesk->LastData());
    return std::string(line);
  };
  fDesk->Report(106, M::Modules({2}), 3);
  EXPECT_EQ(debugLines(), std::vector<std::string>{}) << "logged without debug mode";

  fInstance.SetOptions(TGlobalOptions{goDebugMode});
  const std::vector<int32_t> modules = M::Modules({2, 7});
  fDesk->Report(106, modules, 3);
  auto message = AirliteEventMessage(106, modules);
  ASSERT_TRUE(message);
  // The remote puts its own id into the message it sends; without it here the two texts would
  // differ.
  message->Sender = remote->GetObjectID();
  EXPECT_EQ(debugLines(), (std::vector<std::string>{eventLine(106, 3), MessageRecToString(*message)}));
  // An id the remote does not know gives the event line alone; the id is
  // shown as an unsigned byte and the type as a signed one.
  fDesk->Report(300, {1}, 200);
  const auto lines = debugLines();
  ASSERT_EQ(lines.size(), 3u);
  // 300 as an unsigned byte is 300 - 256 = 44, and 200 as a signed one is 200 - 256 = -56.
  EXPECT_EQ(lines.back(), eventLine(44, -56));

  fInstance.SetOptions(TGlobalOptions{});
  fDesk->Report(34, {1});
  EXPECT_EQ(debugLines().size(), 3u) << "still logging after debug mode was switched off";
}

TEST_F(AirliteRemoteTest, SettingsAreStoredForTheLayoutsPlayersAndTheModelsModules) {
  auto remote = Start<TWebstationRemote>({{"Player_1_1_USBChannel", "3"},
                                          {"Player_1_1_PFL", "off"},
                                          {"SendPort", "2000"},
                                          {"Module_6_VT_Off", "VT OFF"},
                                          {"Module_7_VT_Off", "NOT A WEBSTATION MODULE"}});
  auto data = remote->GetConfigData();
  EXPECT_EQ(data.PlayerConfig[1][1].USBChannel, 3);
  EXPECT_FALSE(data.PlayerConfig[1][1].Has(alpoPFL));
  // UsePause was not in the settings, so this is its default, kept although PFL of the same player
  // was switched off.
  EXPECT_TRUE(data.PlayerConfig[1][1].Has(alpoUsePause));
  // Module 6 is index 5, and the last index is 0 for Off and 1 for On.
  EXPECT_EQ(data.ModuleCommands[5][mcVT][0], "VT OFF");
  // The Webstation has no module 7, so its setting is passed over and the command stays empty.
  EXPECT_EQ(data.ModuleCommands[6][mcVT][0], "");
  data.SwitchCommands[alsSilenceDetection][1] = "SILENCE";
  remote->SetConfigData(data);
  IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadInteger("SendPort", 0), 2000);
  EXPECT_EQ(stored->ReadInteger("ReceivePort", 0), 18152);
  EXPECT_EQ(stored->ReadString("Player_1_1_PFL", ""), "off");
  // The third player of the first playlist was never configured, yet its options are stored with
  // their defaults, because the layout has that player.
  EXPECT_EQ(stored->ReadString("Player_0_2_TrackState", ""), "off");
  EXPECT_EQ(stored->ReadString("Switch_SilenceDetection_On", ""), "SILENCE");
  EXPECT_EQ(stored->ReadString("Module_6_VT_Off", ""), "VT OFF");
  // A command that is not set leaves no name behind, unlike the player options.
  EXPECT_EQ(stored->IndexOfName("Switch_SilenceDetection_Off"), -1);
  EXPECT_EQ(stored->ReadString("CartwallPlayingColor", ""), "Red");
}

TEST_F(AirliteRemoteTest, APortOutOfRangeOrNoDeskLeavesTheRemoteOffAndSaysWhy) {
  auto remote = Start<TAirliteRemote>({{"ReceivePort", "70000"}});
  EXPECT_FALSE(remote->GetActive());
  EXPECT_TRUE(LogHas("ReceivePort 70000 is out of range"));
  // The port is checked before the desk is opened, so a bad one never reaches the driver.
  EXPECT_FALSE(fDesk->IsOpen());
  // Replaces the desk with an empty pointer; this must happen before the second remote is started,
  // which then finds no desk to open.
  fInstance.Provide<IAirliteDesk>(std::shared_ptr<IAirliteDesk>());
  auto lonely = Start<TAirliteRemote>({});
  EXPECT_FALSE(lonely->GetActive());
  EXPECT_TRUE(LogHas("none is installed"));
}

}  // namespace
}  // namespace skarvel::test
