// The WheatNet-IP remotes: the reported lines (a table with malformed and
// out-of-range ones), the mixer's subscriptions and the commands of its
// switches, the stored settings, and both remotes against a system
// simulator on loopback TCP: the BLADE's first event after a connection only
// tells the level, later ones run their commands and are announced, query
// answers only update the level, scripts' sends reach the system, the
// keep-alive asks every 30 s on the clock, a restart subscribes again, and
// through the headless playout a mixer switch and a BLADE port drive a player.
#include <gtest/gtest.h>

#include "ConsolePlayoutSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "WheatNetSimulator.h"
#include "modules/WheatNet/WheatNetRemotes.h"
#include "modules/WheatNet/WheatstoneModule.h"

namespace skarvel::test {
namespace {

using TWheatTexts = std::vector<std::string>;

// The parsers check the form of a whole line and leave the range of the number to their callers. A
// line with a space before or after the brackets is refused, as is one without its closing
// bracket.
TEST(WheatNetLines, InputEventsAndSLIOReportsAreReadExactly) {
  struct TInputCase {
    std::string Line;
    bool Read;
    int Input;
    std::string Attribute;
    int Value;
  };
  // The value is one digit after the last colon, so "A:B:9" gives attribute "A:B" and value 9,
  // while "ON:10" is refused. An input number too large for an int still counts as read but comes
  // out as 0, an input that has no commands.
  const std::vector<TInputCase> inputs = {
      {"<INPUT_EVENT:7|ON:1>", true, 7, "ON", 1},
      {"<INPUT_EVENT:64|CUE:0>", true, 64, "CUE", 0},
      {"<INPUT_EVENT:3|FADER:1>", true, 3, "FADER", 1},
      {"<INPUT_EVENT:3|A:B:9>", true, 3, "A:B", 9},
      {"<INPUT_EVENT:99999999999|ON:1>", true, 0, "ON", 1},
      {"<INPUT_EVENT:7|ON:10>", false, 0, "", 0},
      {"<INPUT_EVENT:7|ON:x>", false, 0, "", 0},
      {"<INPUT_EVENT:7|O N:1>", false, 0, "", 0},
      {"<INPUT_EVENT:7|:1>", false, 0, "", 0},
      {"<INPUT_EVENT:-7|ON:1>", false, 0, "", 0},
      {"<INPUT_EVENT:|ON:1>", false, 0, "", 0},
      {"<INPUT_EVENT:7|ON:1> ", false, 0, "", 0},
      {" <INPUT_EVENT:7|ON:1>", false, 0, "", 0},
      {"<INPUT_EVENT:7|ON:1", false, 0, "", 0},
      {"<INPUT_EVENT:7>", false, 0, "", 0},
      {"", false, 0, "", 0},
  };
  for (const TInputCase& c : inputs) {
    TWheatNetInputEvent event;
    // The expected fields of a refused line are fillers: they are compared only when the line was
    // read.
    ASSERT_EQ(ParseWheatNetInputEvent(c.Line, event), c.Read) << c.Line;
    if (c.Read) {
      EXPECT_EQ(event.Input, c.Input) << c.Line;
      EXPECT_EQ(event.Attribute, c.Attribute) << c.Line;
      EXPECT_EQ(event.Value, c.Value) << c.Line;
    }
  }
  struct TSLIOCase {
    std::string Line;
    TWheatNetSLIOReport Report;
    int SLIO;
    int Level;
  };
  // SLIOEVENT and SLIO lines are told apart because the BLADE runs commands for the first and only
  // updates its level for the second. Port 193 and level 7 are read as they stand, and the
  // remote's own messages, such as a subscription or a query, are not taken for reports.
  const std::vector<TSLIOCase> slios = {
      {"<SLIOEVENT:5|LVL:1>", srEvent, 5, 1},   {"<SLIO:5|LVL:0>", srState, 5, 0},
      {"<SLIO:193|LVL:7>", srState, 193, 7},    {"<SLIOEVENT:5|LEVEL:1>", srNone, 0, 0},
      {"<SLIOEVENT:5|LVL:12>", srNone, 0, 0},   {"<SLIOSUB:5|LVL:1>", srNone, 0, 0},
      {"<SLIO:5?LVL>", srNone, 0, 0},           {"<SLIOEVENT:x|LVL:1>", srNone, 0, 0},
  };
  for (const TSLIOCase& c : slios) {
    int slio = 0, level = 0;
    ASSERT_EQ(ParseWheatNetSLIOLine(c.Line, slio, level), c.Report) << c.Line;
    if (c.Report != srNone) {
      EXPECT_EQ((std::pair{slio, level}), (std::pair{c.SLIO, c.Level})) << c.Line;
    }
  }
  EXPECT_EQ(WheatNetSubscribeSLIOLine(12), "<SLIOSUB:12|LVL:1>");
  EXPECT_EQ(WheatNetQuerySLIOLine(12), "<SLIO:12?LVL>");
  EXPECT_EQ(WheatNetSetSLIOLine(12, true), "<SLIO:12|LVL:1>");
  // The line builders do not check the port either: 0 is written as given.
  EXPECT_EQ(WheatNetSetSLIOLine(0, false), "<SLIO:0|LVL:0>");
}

TEST(WheatNetLines, TheMixerSubscribesWhatHasCommandsAndRunsTheSwitchesCommands) {
  TWheatNetMixerRemoteConfigData config;
  config.Set(7, icChannelOff, "OFF AIR");
  config.Set(2, icCueOn, "PLAYER 1-1 PFL ON");
  config.Set(2, icChannelOn, "PLAYER 1-1 START");
  // The inputs end at 64, so this is dropped without an error: it adds no subscription, no event
  // command and no stored key.
  config.Set(65, icChannelOn, "nothing");
  // The lines follow the input number and put ON before CUE, whatever the order of the Set calls.
  // On and Off share one subscription, so input 7 is subscribed with ON:1 although it has just an
  // Off command.
  EXPECT_EQ(config.SubscriptionLines(),
            (TWheatTexts{"<INPUTSUBSCRIBE:2|ON:1>", "<INPUTSUBSCRIBE:2|CUE:1>", "<INPUTSUBSCRIBE:7|ON:1>"}));
  // Value 1 picks the On command and 0 the Off command; another value picks none. Attributes are
  // matched by case, so "on" finds nothing.
  const std::vector<std::tuple<int, std::string, int, std::string>> cases = {
      {7, "ON", 0, "OFF AIR"},       {7, "ON", 1, ""},  {2, "ON", 1, "PLAYER 1-1 START"}, {2, "CUE", 1, "PLAYER 1-1 PFL ON"},
      {2, "CUE", 0, ""},             {2, "on", 1, ""},  {2, "FADER", 1, ""},              {2, "ON", 2, ""},
      {65, "ON", 1, ""},             {0, "ON", 1, ""}};
  for (const auto& [input, attribute, value, command] : cases)
    EXPECT_EQ(config.EventCommand(input, attribute, value), command) << input << attribute << value;
  const IConfigValuesPtr stored = config.GetConfig();
  EXPECT_EQ(stored->ReadString("Input7ChannelOff", ""), "OFF AIR");
  EXPECT_EQ(stored->ReadString("Input2CueOn", ""), "PLAYER 1-1 PFL ON");
  // Commands that are empty get no key, so three set commands make three values.
  EXPECT_EQ(stored->GetCount(), 3);
  TWheatNetMixerRemoteConfigData read;
  read.SetConfig(stored);
  EXPECT_TRUE(read == config);

  TWheatNetBladeRemoteConfigData blade;
  blade.Set(12, true, "ON AIR");
  blade.Set(192, false, "OFF AIR");
  // Port 193 is past the last port and is dropped, which leaves two stored values.
  blade.Set(193, false, "nothing");
  const IConfigValuesPtr bladeStored = blade.GetConfig();
  EXPECT_EQ(bladeStored->ReadString("SLIO12On", ""), "ON AIR");
  EXPECT_EQ(bladeStored->ReadString("SLIO192Off", ""), "OFF AIR");
  EXPECT_EQ(bladeStored->GetCount(), 2);
  TWheatNetBladeRemoteConfigData bladeRead;
  bladeRead.SetConfig(bladeStored);
  EXPECT_TRUE(bladeRead == blade);
}

// Runs a remote against the simulator over loopback TCP. The model is declared before the system
// because the system is built on it, and it must also outlive it. Tests read what the remote wrote
// from fModel and send lines to the remote through fSystem.
class WheatNetRemoteTest : public RemoteCommandTestBase {
protected:
  TWheatNetSystemModel fModel;
  std::unique_ptr<TWheatNetSystem> fSystem = std::make_unique<TWheatNetSystem>(fModel);
  std::vector<std::shared_ptr<TBaseWheatNetRemote>> fRemotes;

  // The remotes are shut down before the simulator goes, so their peer is still there while they
  // close.
  void TearDown() override {
    RemoteCommandTestBase::TearDown();
    for (const auto& remote : fRemotes) remote->BeforeDestruction();
    fSystem.reset();
  }
  // Connects a remote to the simulator and returns once it is connected and at least iMessages
  // messages have arrived, normally its subscriptions. A test that sends events earlier could have
  // them lost. The wait uses EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  template <class T>
  std::shared_ptr<T> AddWheatNet(TSettings iSettings, size_t iMessages) {
    iSettings.push_back({"Host", "127.0.0.1"});
    iSettings.push_back({"Port", std::to_string(fSystem->Port())});
    auto remote = CreateInstanceObject<T>(fInstance);
    remote->SetConfig(Settings(iSettings));
    fController->Add(remote);
    remote->SetActive(true);
    fRemotes.push_back(remote);
    EXPECT_TRUE(WaitForNetwork([&] { return remote->GetConnectionState() == csConnected && fModel.Messages().size() >= iMessages; },
                               10, fClock.get()));
    return remote;
  }
  // The commands are counted before the lines go out, so one that runs at once is still seen as
  // new. An iCommands of 0 is for lines that must run nothing.
  std::vector<std::string> Send(const std::string& iLines, size_t iCommands) {
    const size_t before = Commands().size();
    fSystem->Send(iLines);
    return NewCommands(before, iCommands);
  }
};

TEST_F(WheatNetRemoteTest, WithoutSettingsTheRemotesUseTheirPortsAndNoHost) {
  auto mixer = CreateInstanceObject<TWheatNetMixerRemote>(fInstance);
  auto blade = CreateInstanceObject<TWheatNetBladeRemote>(fInstance);
  // The mixer gets an empty configuration and the BLADE none at all; both must end up with their
  // defaults.
  mixer->SetConfig(Settings({}));
  EXPECT_EQ(mixer->GetPort(), 55777);
  EXPECT_EQ(blade->GetPort(), 55776);
  EXPECT_EQ(mixer->GetHost(), "");
  EXPECT_EQ(blade->GetHost(), "");
  // These remotes are not in fRemotes, so TearDown does not shut them down and the test has to.
  mixer->BeforeDestruction();
  blade->BeforeDestruction();
}

TEST_F(WheatNetRemoteTest, TheMixerSubscribesItsInputsAndRunsTheCommandsOfTheirSwitches) {
  AddWheatNet<TWheatNetMixerRemote>({{"Input7ChannelOff", "OFF AIR"}, {"Input3ChannelOn", "ON AIR"}, {"Input3CueOff", "AUTOMATION 1 OFF"}},
                                    3);
  // Input 3 comes before input 7 although the settings name 7 first.
  EXPECT_EQ(fModel.Messages(), (TWheatTexts{"<INPUTSUBSCRIBE:3|ON:1>", "<INPUTSUBSCRIBE:3|CUE:1>", "<INPUTSUBSCRIBE:7|ON:1>"}));
  EXPECT_EQ(Send("<INPUT_EVENT:7|ON:0>\r\n", 1), (TWheatTexts{"OFF AIR"}));
  EXPECT_EQ(Send("<INPUT_EVENT:3|ON:1>\r\n<INPUT_EVENT:3|CUE:0>\r\n", 2), (TWheatTexts{"ON AIR", "AUTOMATION 1 OFF"}));
  // None of these may run a command: input 7 has none for On, 65 is out of range, FADER and "on"
  // are not switches, one line lacks its closing bracket and the last is no input event.
  EXPECT_EQ(Send("<INPUT_EVENT:7|ON:1>\r\n<INPUT_EVENT:65|ON:1>\r\n<INPUT_EVENT:3|FADER:1>\r\n<INPUT_EVENT:3|on:1>\r\n"
                 "<INPUT_EVENT:3|ON:1\r\n<SYS|MODEL:BLADE-3>\r\n",
                 0),
            TWheatTexts{});
  // Still the first connection: the malformed line did not make the remote reconnect.
  EXPECT_EQ(fSystem->Connections(), 1);
}

TEST_F(WheatNetRemoteTest, TheBladesFirstEventOnlyTellsTheLevelLaterOnesRunTheirCommands) {
  // Nothing is subscribed yet, so this just sets the level. The subscription is then answered with
  // level 1, which would run "ON AIR" if first events ran commands.
  fModel.Level(5, 1);
  auto blade = AddWheatNet<TWheatNetBladeRemote>({{"SLIO5On", "ON AIR"}, {"SLIO5Off", "OFF AIR"}, {"SLIO9Off", "AUTOMATION 1 OFF"}}, 2);
  TMessageRecorder notices(fInstance, blade);
  EXPECT_EQ(fModel.Messages(), (TWheatTexts{"<SLIOSUB:5|LVL:1>", "<SLIOSUB:9|LVL:1>"}));
  // the answers to the subscriptions were the first events: levels only
  ASSERT_TRUE(WaitForNetwork([&] { return blade->GetSLIOState(5); }, 10, fClock.get()));
  EXPECT_EQ(CommandsAfterQuiet(), TWheatTexts{});
  EXPECT_FALSE(blade->GetSLIOState(9));
  EXPECT_EQ(Send(fModel.Level(5, 0), 1), (TWheatTexts{"OFF AIR"}));
  // Port 9 has a command for Off alone, so its change to On updates the level without running
  // anything, and one command is expected from two events.
  EXPECT_EQ(Send(fModel.Level(9, 1) + fModel.Level(5, 1), 1), (TWheatTexts{"ON AIR"}));
  EXPECT_TRUE(blade->GetSLIOState(9));
  // a query's answer sets the level and runs nothing
  blade->QuerySLIO(5);
  // The event text is dropped on purpose: the remote is to learn of this change from a SLIO line,
  // not from an event.
  fModel.Level(5, 0);
  EXPECT_EQ(Send("<SLIO:5|LVL:0>\r\n", 0), TWheatTexts{});
  EXPECT_FALSE(blade->GetSLIOState(5));
  // a script's subscription: its first event is only a level too
  blade->SubscribeSLIO(12);
  ASSERT_TRUE(WaitForNetwork([&] { return fModel.Messages().size() == 4; }, 10, fClock.get()));
  // The simulator answers a set with an event because port 12 is now subscribed. It is the port's
  // second event, so it is announced as well.
  blade->SetSLIO(12, true);
  ASSERT_TRUE(WaitForNetwork([&] { return blade->GetSLIOState(12); }, 10, fClock.get()));
  EXPECT_EQ(fModel.Messages(), (TWheatTexts{"<SLIOSUB:5|LVL:1>", "<SLIOSUB:9|LVL:1>", "<SLIO:5?LVL>", "<SLIOSUB:12|LVL:1>",
                                            "<SLIO:12|LVL:1>"}));
  EXPECT_THROW(blade->GetSLIOState(0), ERangeError);
  EXPECT_THROW(blade->GetSLIOState(193), ERangeError);
  EXPECT_EQ(Send("<SLIOEVENT:193|LVL:1>\r\n<SLIOEVENT:0|LVL:1>\r\n<SLIOEVENT:5|LVL:1\r\n", 0), TWheatTexts{});

  // Notices still waiting on the clock are delivered before the recorder is read.
  fClock->RunUntilIdle();
  const auto events = notices.Of(MSG_WHEATNETBLADE_SLIOEVENT);
  const auto states = notices.Of(MSG_WHEATNETBLADE_SLIOSTATE);
  // 5 off, 9 on, 5 on, 12 on: the first event of each port told no one
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ((std::pair{events[0].Data.at(0).AsInteger(), events[0].Data.at(1).AsBoolean()}), (std::pair{5, false}));
  EXPECT_EQ((std::pair{events[3].Data.at(0).AsInteger(), events[3].Data.at(1).AsBoolean()}), (std::pair{12, true}));
  // The simulator's own answer to the query may be recorded besides the line sent by hand, so the
  // count is a minimum. Both are about port 5, whichever came first.
  ASSERT_GE(states.size(), 1u);
  EXPECT_EQ(states[0].Data.at(0).AsInteger(), 5);
}

TEST_F(WheatNetRemoteTest, TheKeepAliveAsksEveryThirtySecondsAndARestartSubscribesAgain) {
  auto blade = AddWheatNet<TWheatNetBladeRemote>({{"SLIO5On", "ON AIR"}}, 1);
  fClock->Advance(29000);
  // The condition never holds, so this waits out its limit and gives a keep-alive sent too early
  // the time to arrive. After 29 s there must be none; the next second makes it 30.
  WaitForNetwork([] { return false; }, 0.1, fClock.get());
  EXPECT_EQ(fModel.Messages(), (TWheatTexts{"<SLIOSUB:5|LVL:1>"}));
  fClock->Advance(1000);
  ASSERT_TRUE(WaitForNetwork([&] { return fModel.Messages().size() == 2; }, 10, fClock.get()));
  fClock->Advance(30000);
  ASSERT_TRUE(WaitForNetwork([&] { return fModel.Messages().size() == 3; }, 10, fClock.get()));
  EXPECT_EQ(fModel.Messages().back(), "<SYS?MODEL>");

  // The remote is configured with this port, so the simulator has to listen on the same one again.
  const int port = fSystem->Port();
  fSystem->Stop();
  fModel.ForgetSubscriptions();
  ASSERT_TRUE(WaitForNetwork(
      [&] {
        // The remote's timers run on the test clock, so it is moved on with each check; otherwise
        // the loss of the connection might not be noticed.
        fClock->Advance(100);
        return blade->GetConnectionState() != csConnected;
      },
      10, fClock.get()));
  EXPECT_THROW(blade->SetSLIO(5, true), Exception);
  // no connection: the keep-alive keeps quiet and does not fail
  fClock->Advance(30000);
  // The subscriptions were forgotten, so no event comes back, but the level is now 1 for the
  // answer to the next subscription.
  EXPECT_EQ(fModel.Level(5, 1), "");
  const size_t before = Commands().size();
  fSystem->Listen(port);
  ASSERT_TRUE(WaitForNetwork(
      [&] {
        fClock->Advance(100);
        // Three messages came before the stop. A fourth that is the subscription shows that no
        // keep-alive was stored up while the remote was offline.
        return fModel.Messages().size() == 4;
      },
      10, fClock.get()));
  EXPECT_EQ(fModel.Messages().back(), "<SLIOSUB:5|LVL:1>");
  // the subscription's answer, the first event of the new connection, only tells the level
  ASSERT_TRUE(WaitForNetwork([&] { return blade->GetSLIOState(5); }, 10, fClock.get()));
  EXPECT_EQ(NewCommands(before, 0), TWheatTexts{});
  // Off has no command here, so the two events run one command, and the port's events run commands
  // again after the reconnect.
  EXPECT_EQ(Send(fModel.Level(5, 0) + fModel.Level(5, 1), 1), (TWheatTexts{"ON AIR"}));
}

// Puts a mixer and a BLADE simulator next to a running playout, each with its own model, so that
// the messages of the two remotes can be checked apart.
class WheatNetPlayoutTest : public ConsolePlayoutFixture<TWheatstoneModule> {
protected:
  TWheatNetSystemModel fMixerModel, fBladeModel;
  std::unique_ptr<TWheatNetSystem> fMixerSystem = std::make_unique<TWheatNetSystem>(fMixerModel);
  std::unique_ptr<TWheatNetSystem> fBladeSystem = std::make_unique<TWheatNetSystem>(fBladeModel);

  void SetUp() override {
    ConsolePlayoutFixture::SetUp();
    StartPlayout();
  }
  void TearDown() override {
    // The playout and its remotes go down first, while both simulators still exist.
    ConsolePlayoutFixture::TearDown();
    fMixerSystem.reset();
    fBladeSystem.reset();
  }
};

// The mixer's commands go to the controller on its read thread, the BLADE's as remote commands: both reach the player.
TEST_F(WheatNetPlayoutTest, AMixerSwitchStartsThePlayerAndABladePortPausesIt) {
  AddConsoleRemote<TWheatNetMixerRemote>(
      {{"Host", "127.0.0.1"}, {"Port", std::to_string(fMixerSystem->Port())}, {"Input4ChannelOn", "PLAYER 1-1 START"}});
  auto blade = AddConsoleRemote<TWheatNetBladeRemote>(
      {{"Host", "127.0.0.1"}, {"Port", std::to_string(fBladeSystem->Port())}, {"SLIO3Off", "PLAYER 1-1 PAUSE/STOP"}});
  // Both subscriptions must have arrived before events are sent: the BLADE's model returns no
  // event text for a port that is not subscribed, so the pause below would not be sent.
  ASSERT_TRUE(PumpUntil([&] { return fMixerModel.Messages().size() == 1 && fBladeModel.Messages().size() == 1; }));
  LoadTone(600, 30.0);
  // Audio taken so far is thrown away, so the check after Play sees just what follows the switch.
  fAir->Take();
  fMixerSystem->Send("<INPUT_EVENT:4|ON:1>\r\n");
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
  Play(300);
  EXPECT_FALSE(Timeline(fAir->Take(), {600}).empty());
  // The subscription's answer was port 3's first event. The change to On has no command, and the
  // change to Off then pauses the player.
  fBladeSystem->Send(fBladeModel.Level(3, 1) + fBladeModel.Level(3, 0));
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPaused; }));
  EXPECT_FALSE(blade->GetSLIOState(3));
  // The tone played before the pause is discarded; what comes after must hold none of it.
  fAir->Take();
  Play(300);
  EXPECT_TRUE(Timeline(fAir->Take(), {600}).empty());
}

}  // namespace
}  // namespace skarvel::test
