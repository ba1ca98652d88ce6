// The AIRLAB remote on a serial line (socat): the console's channel keys and
// ON AIR signals run their commands, the stored form of the settings and
// its default port, a console switched off and on is heard again; and end
// to end, a channel key plays the player on air and an ON AIR signal puts it
// on PFL.
#include <gtest/gtest.h>

#include "AirlabConsole.h"
#include "ConsolePlayoutSupport.h"
#include "Instance/SocatLine.h"
#include "modules/DRDesks/AirlabModule.h"
#include "modules/DRDesks/AirlabRemote.h"

namespace skarvel::test {
namespace {

// Every command names its source and state: "Channel3 On", "OnAir2 Off".
std::vector<std::pair<std::string, std::string>> AirlabEveryCommand() {
  // The loops below add one setting for each channel or signal and state, so the command that runs
  // tells which key of the settings it came from.
  std::vector<std::pair<std::string, std::string>> settings{{"Port", "COM3"}};
  for (const auto& [what, count] : {std::pair<std::string, int>{"Channel", AIRLAB_CHANNEL_COUNT}, {"OnAir", 2}})
    for (int n = 1; n <= count; ++n)
      for (const char* state : {"On", "Off"})
        settings.push_back({what + std::to_string(n) + state, what + std::to_string(n) + " " + state});
  return settings;
}

// Puts the test console on the peer end of the line and the remote on the end that the settings
// call COM3. The remote is not made in SetUp, because each test chooses its own settings.
class AirlabRemoteTest : public SerialRemoteTestBase {
 protected:
  std::unique_ptr<TAirlabConsole> fConsole;
  std::shared_ptr<TAirlabRemote> fRemote;

  void SetUp() override {
    SerialRemoteTestBase::SetUp();
    fConsole = std::make_unique<TAirlabConsole>(fLine.PeerDevice());
    ASSERT_TRUE(fConsole->Ok());
  }
  void Start(const TSettings& iSettings = AirlabEveryCommand()) { fRemote = AddRemote<TAirlabRemote>(iSettings); }
  std::vector<std::string> Send(const std::string& iBytes, size_t iCount) {
    // The mark is taken before the bytes go out; taken after, a command that ran at once would
    // count as an old one.
    const size_t before = Commands().size();
    fConsole->Write(iBytes);
    return NewCommands(before, iCount);
  }
};

struct TAirlabRemoteCase {
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Commands;
};

class AirlabRemoteFrames : public AirlabRemoteTest, public ::testing::WithParamInterface<TAirlabRemoteCase> {};

TEST_P(AirlabRemoteFrames, RunTheCommandsOfTheirChannelOrSignal) {
  Start();
  // The length of the expected list is also the number of commands to wait for, so a new table row
  // needs no separate count.
  EXPECT_EQ(Send(GetParam().Bytes, GetParam().Commands.size()), GetParam().Commands);
}

// In EdgesOfTheChannels the first frame names a channel past the sixteenth and runs nothing, so
// three frames give two commands. In OnAirSignals the state 0x02 is neither on nor off, so four
// frames give three.
INSTANTIATE_TEST_SUITE_P(
    Table, AirlabRemoteFrames,
    ::testing::Values(TAirlabRemoteCase{"ChannelThreeOn", TAirlabConsole::Bytes({0x82, 0x02, 0x00}), {"Channel3 On"}},
                      TAirlabRemoteCase{"NoiseThenChannelOneOff",
                                        TAirlabConsole::Bytes({0x00, 0x7F, 0x83, 0x00, 0x01}),
                                        {"Channel1 Off"}},
                      TAirlabRemoteCase{"EdgesOfTheChannels",
                                        TAirlabConsole::Bytes({0x82, 0x10, 0x00, 0x82, 0x0F, 0x00, 0x83, 0x00, 0x00}),
                                        {"Channel16 On", "Channel1 Off"}},
                      TAirlabRemoteCase{"OnAirSignals",
                                        TAirlabConsole::Bytes({0x84, 0x00, 0x01, 0x84, 0x00, 0x02, 0x85, 0x00, 0x01,
                                                               0x85, 0x00, 0x00}),
                                        {"OnAir1 On", "OnAir2 On", "OnAir2 Off"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AirlabRemoteTest, AFrameSplitAcrossWritesRunsOnceComplete) {
  Start();
  fConsole->Write(TAirlabConsole::Bytes({0x82, 0x02}));
  // Shows that two bytes alone run nothing; without this check a command run too early would go
  // unnoticed.
  EXPECT_EQ(CommandsAfterQuiet(), std::vector<std::string>{});
  EXPECT_EQ(Send(TAirlabConsole::Bytes({0x00}), 1), std::vector<std::string>{"Channel3 On"});
}

TEST_F(AirlabRemoteTest, SettingsAreStoredOnlyWhereACommandIsSetAndThePortDefaultsToCOM1) {
  auto fresh = CreateInstanceObject<TAirlabRemote>(fInstance);
  EXPECT_EQ(fresh->GetConfig()->ReadString("Port", ""), "COM1");
  Start({{"Port", "COM3"}, {"Channel3On", "PLAYER 1-1 START"}, {"OnAir2Off", "OFF AIR"}});
  auto data = fRemote->GetConfigData();
  // The first index is the channel or signal less one, the second is 0 for off and 1 for on:
  // Channel3On is [2][1] and OnAir2Off is [1][0].
  EXPECT_EQ(data.ChannelCommands[2][1], "PLAYER 1-1 START");
  EXPECT_EQ(data.OnAirCommands[1][0], "OFF AIR");
  // One command is removed and one added, so the stored form must both lose a name it had and gain
  // a new one.
  data.ChannelCommands[2][1].clear();
  data.ChannelCommands[15][0] = "PLAYER 1-2 STOP";
  fRemote->SetConfigData(data);
  EXPECT_EQ(fRemote->GetConfigData(), data);
  IConfigValuesPtr stored = fRemote->GetConfig();
  EXPECT_EQ(stored->ReadString("Port", ""), "COM3");
  EXPECT_EQ(stored->ReadString("Channel16Off", ""), "PLAYER 1-2 STOP");
  EXPECT_EQ(stored->ReadString("OnAir2Off", ""), "OFF AIR");
  // Channel3On was set and then cleared, the others never had a command. An index of -1 means the
  // name itself is absent, which reading an empty string would not tell.
  for (const char* unset : {"Channel3On", "Channel3Off", "OnAir1On", "OnAir2On"})
    EXPECT_EQ(stored->IndexOfName(unset), -1) << unset << " was stored without a command";
  // a remote made from the stored form has the same record
  auto copy = CreateInstanceObject<TAirlabRemote>(fInstance);
  copy->SetConfig(stored);
  EXPECT_EQ(copy->GetConfigData(), data);
  // the new record is what runs; an empty command runs nothing
  EXPECT_EQ(Send(TAirlabConsole::ChannelFrame(3, true) + TAirlabConsole::ChannelFrame(16, false), 1),
            std::vector<std::string>{"PLAYER 1-2 STOP"});
}

TEST_F(AirlabRemoteTest, SwitchingOffForgetsAnUnfinishedFrameAndTheConsoleIsHeardAfterARestart) {
  Start();
  fConsole->Write(TAirlabConsole::Bytes({0x82, 0x04}));
  EXPECT_EQ(CommandsAfterQuiet(), std::vector<std::string>{});
  // The clock runs until idle after each switch, so that work queued by the turn-off is done
  // before the turn-on begins.
  fRemote->SetActive(false);
  fClock->RunUntilIdle();
  fRemote->SetActive(true);
  fClock->RunUntilIdle();
  fConsole->PowerOff();
  fConsole->PowerOn();
  ASSERT_TRUE(fConsole->Ok());
  // the kept "0x82 0x04" would have made channel 5 of the next byte
  EXPECT_EQ(Send(TAirlabConsole::Bytes({0x01}) + TAirlabConsole::ChannelFrame(2, false), 1),
            std::vector<std::string>{"Channel2 Off"});
}

TEST_F(AirlabRemoteTest, AnUnknownPortFailsTheTurnOnAndSaysSoAndTheCaptionNamesTheDevice) {
  Start({{"Port", "COM3"}});
  // The caption shows the device behind the port name, not the name COM3 from the settings.
  EXPECT_EQ(fRemote->GetCaption(), "D&R AIRLAB (" + fLine.PortDevice() + ")");
  auto remote = CreateInstanceObject<TAirlabRemote>(fInstance);
  remote->SetConfig(Settings({{"Port", "nowhere"}}));
  fController->Add(remote);
  // A failed turn-on must not throw out of SetActive, which would end the test here; it shows in
  // the remote staying off and in the log.
  remote->SetActive(true);
  fClock->RunUntilIdle();
  EXPECT_FALSE(remote->GetActive());
  EXPECT_TRUE(LogHas("Invalid serial port: nowhere")) << "the failed turn-on was not told";
}

// Runs the remote inside a whole playout, so the checks look at the player's state and at the
// sound on the outputs instead of at command texts.
class AirlabLineTest : public ConsolePlayoutFixture<TAirlabModule> {
 protected:
  TSocatLine fLine;
  std::unique_ptr<TAirlabConsole> fConsole;

  void Configure() override {
    ConsolePlayoutFixture::Configure();
    // Ties the name COM3 to the remote's end of the line; it has to be in the configuration before
    // a remote opens that port.
    WriteConfig("serial", "[COM3]\nDevice=" + fLine.PortDevice() + "\n");
  }
  void SetUp() override {
    // Checked before anything else, since Configure needs the line's device name. A failed ASSERT
    // leaves SetUp, so no playout is started without a line.
    ASSERT_TRUE(fLine.Ok()) << "socat did not make the line (Debian package socat)";
    ConsolePlayoutFixture::SetUp();
    StartPlayout();
    fConsole = std::make_unique<TAirlabConsole>(fLine.PeerDevice());
  }
  void TearDown() override {
    // The playout goes down first, while the console still holds its end of the line.
    ConsolePlayoutFixture::TearDown();
    fConsole.reset();
  }
};

TEST_F(AirlabLineTest, AChannelKeyPlaysThePlayerOnAirAndAnOnAirSignalPutsItOnPFL) {
  AddConsoleRemote<TAirlabRemote>({{"Port", "COM3"},
                                   {"Channel3On", "PLAYER 1-1 START"},
                                   {"Channel3Off", "PLAYER 1-1 PAUSE"},
                                   {"OnAir2On", "PLAYER 1-1 PFL ON"},
                                   {"OnAir2Off", "PLAYER 1-1 PFL OFF"}});
  LoadTone(400, 30.0);
  ASSERT_EQ(Player(0, 0)->GetState(), psLoaded);

  // The ON AIR signal is tried while the player is only loaded, so PFL is heard without the player
  // being on air.
  fConsole->OnAir(2, true);
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetPFL(); })) << "the ON AIR signal did not reach the player";
  // What the output gathered so far is taken and dropped, so the tone found below must come from
  // the playing that follows.
  fPFL->Take();
  Play(300);
  EXPECT_FALSE(Timeline(fPFL->Take(), {400}).empty()) << "PFL put nothing on the PFL output";
  fConsole->OnAir(2, false);
  ASSERT_TRUE(PumpUntil([&] { return !Player(0, 0)->GetPFL(); }));

  fConsole->Channel(3, true);
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
  fAir->Take();
  Play(300);
  EXPECT_FALSE(Timeline(fAir->Take(), {400}).empty()) << "the channel key put nothing on air";

  fConsole->Channel(3, false);
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPaused; }));
  // Without this the tone played before the pause would still be there and the check for silence
  // would fail.
  fAir->Take();
  Play(300);
  EXPECT_TRUE(Timeline(fAir->Take(), {400}).empty()) << "the channel switched off left the tone on air";
}

}  // namespace
}  // namespace skarvel::test
