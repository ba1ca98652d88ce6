// The Sonifex S0 remote on a serial line (socat): the console's lines run
// the commands set for channel and event, the stored form of the settings,
// switching on forgets the start latches and unended text, the console
// switched off and on again is heard again; and end to end, the console's
// fader start plays the player on air and its PFL key puts it on PFL.
#include <gtest/gtest.h>

#include "ConsolePlayoutSupport.h"
#include "Instance/SocatLine.h"
#include "SonifexS0Console.h"
#include "modules/Sonifex/SonifexModule.h"
#include "modules/Sonifex/SonifexS0Remote.h"

namespace skarvel::test {
namespace {

// Every command names its channel and event: "3 FaderOpen".
std::vector<std::pair<std::string, std::string>> SonifexEveryCommand() {
  std::vector<std::pair<std::string, std::string>> settings{{"Port", "COM3"}};
  for (int channel = 1; channel <= S0_CHANNEL_COUNT; ++channel)
    for (int event = 0; event < S0_EVENT_COUNT; ++event) {
      const auto e = static_cast<TS0ChannelEvent>(event);
      settings.push_back({TSonifexS0RemoteConfigData::Key(channel, e),
                          std::to_string(channel) + " " + TEnum<TS0ChannelEvent>::ToKey(e)});
    }
  return settings;
}

class SonifexS0RemoteTest : public SerialRemoteTestBase {
 protected:
  std::unique_ptr<TSonifexS0Console> fConsole;
  std::shared_ptr<TSonifexS0Remote> fRemote;

  void SetUp() override {
    SerialRemoteTestBase::SetUp();
    fConsole = std::make_unique<TSonifexS0Console>(fLine.PeerDevice());
    ASSERT_TRUE(fConsole->Ok());
  }
  void Start(const TSettings& iSettings = SonifexEveryCommand()) { fRemote = AddRemote<TSonifexS0Remote>(iSettings); }
  // What the console's bytes ran, waiting for iCount commands.
  std::vector<std::string> Send(const std::string& iBytes, size_t iCount) {
    const size_t before = Commands().size();
    fConsole->Write(iBytes);
    return NewCommands(before, iCount);
  }
};

struct TSonifexRemoteCase {
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Commands;
};

class SonifexS0RemoteLines : public SonifexS0RemoteTest, public ::testing::WithParamInterface<TSonifexRemoteCase> {};

TEST_P(SonifexS0RemoteLines, RunTheCommandsOfTheirChannelAndEvent) {
  Start();
  EXPECT_EQ(Send(GetParam().Bytes, GetParam().Commands.size()), GetParam().Commands);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SonifexS0RemoteLines,
    ::testing::Values(
        TSonifexRemoteCase{"FaderOpenWithoutLatch", "#21\r", {"1 FaderOpen"}},
        TSonifexRemoteCase{"StartWhileClosedThenOpenAndClose",
                           "#11\r#21\r#31\r",
                           {"1 StartButton", "1 FaderOpen", "1 FaderStartOn", "1 FaderClose", "1 FaderStartOff"}},
        TSonifexRemoteCase{"StartWhileOpen", "#25\r#15\r", {"5 FaderOpen", "5 StartButton", "5 FaderStartOn"}},
        TSonifexRemoteCase{"PFLKeys", "#b1\r#c9\r#b0\r", {"1 PFLOn", "9 PFLOff"}},
        TSonifexRemoteCase{"LineFeedBeforeALine", "\n#21\r", {}},
        TSonifexRemoteCase{"MalformedLinesThenAGoodOne", "#x1\r#211\r#2\r#37\r", {"7 FaderClose"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SonifexS0RemoteTest, ALineSplitAcrossWritesIsOneLineAndEmptyCommandsRunNothing) {
  Start({{"Port", "COM3"}, {"Channel1FaderOpen", "PLAYER 1-1 START"}, {"Channel2FaderOpen", ""}});
  fConsole->Write("#2");
  EXPECT_EQ(CommandsAfterQuiet(), std::vector<std::string>{});
  EXPECT_EQ(Send("1\r", 1), std::vector<std::string>{"PLAYER 1-1 START"});
  // channel 2 has no command: its fader runs nothing, and nothing stands in the way of channel 1
  EXPECT_EQ(Send("#22\r#21\r", 1), std::vector<std::string>{"PLAYER 1-1 START"});
}

TEST_F(SonifexS0RemoteTest, SettingsAreStoredOnlyWhereACommandIsSetAndReadBackWhole) {
  Start({{"Port", "COM3"}, {"Channel3FaderOpen", "PLAYER 1-2 START"}, {"Channel9StartButton", "ON AIR"}});
  auto data = fRemote->GetConfigData();
  EXPECT_EQ(data.Command(3, ceFaderOpen), "PLAYER 1-2 START");
  EXPECT_EQ(data.Command(9, ceStartButton), "ON AIR");
  EXPECT_EQ(data.Command(3, ceFaderClose), "");
  data.Command(3, ceFaderOpen).clear();
  data.Command(1, cePFLOff) = "PLAYER 1-1 PFL OFF";
  fRemote->SetConfigData(data);
  EXPECT_EQ(fRemote->GetConfigData(), data);
  IConfigValuesPtr stored = fRemote->GetConfig();
  EXPECT_EQ(stored->ReadString("Port", ""), "COM3");
  EXPECT_EQ(stored->ReadString("Channel1PFLOff", ""), "PLAYER 1-1 PFL OFF");
  EXPECT_EQ(stored->ReadString("Channel9StartButton", ""), "ON AIR");
  for (const char* unset : {"Channel3FaderOpen", "Channel3FaderClose", "Channel1PFLOn"})
    EXPECT_EQ(stored->IndexOfName(unset), -1) << unset << " was stored without a command";
  // the new record is what runs
  EXPECT_EQ(Send("#c1\r#23\r#19\r", 2), (std::vector<std::string>{"PLAYER 1-1 PFL OFF", "ON AIR"}));
}

TEST_F(SonifexS0RemoteTest, SwitchingOnForgetsLatchesFadersAndUnendedText) {
  Start();
  EXPECT_EQ(Send("#14\r#24\r", 3), (std::vector<std::string>{"4 StartButton", "4 FaderOpen", "4 FaderStartOn"}));
  fConsole->Write("#2");
  EXPECT_EQ(CommandsAfterQuiet().size(), 3u);
  fRemote->SetActive(false);
  fClock->RunUntilIdle();
  fRemote->SetActive(true);
  fClock->RunUntilIdle();
  // "#2" was forgotten: "1" alone is no line; the latch of channel 4 is clear
  EXPECT_EQ(Send("1\r#34\r#24\r", 2), (std::vector<std::string>{"4 FaderClose", "4 FaderOpen"}));
}

TEST_F(SonifexS0RemoteTest, TheConsoleSwitchedOffAndOnIsHeardAgainWithItsLatchKept) {
  Start();
  EXPECT_EQ(Send("#16\r", 1), std::vector<std::string>{"6 StartButton"});
  fConsole->PowerOff();
  EXPECT_EQ(CommandsAfterQuiet().size(), 1u);
  fConsole->PowerOn();
  ASSERT_TRUE(fConsole->Ok());
  // the remote learns the fader from the console's next message; the latch it keeps
  EXPECT_EQ(Send("#26\r", 2), (std::vector<std::string>{"6 FaderOpen", "6 FaderStartOn"}));
}

TEST_F(SonifexS0RemoteTest, AnUnknownPortFailsTheTurnOnAndSaysSo) {
  auto remote = CreateInstanceObject<TSonifexS0Remote>(fInstance);
  remote->SetConfig(Settings({{"Port", "nowhere"}}));
  fController->Add(remote);
  remote->SetActive(true);
  fClock->RunUntilIdle();
  EXPECT_FALSE(remote->GetActive());
  EXPECT_TRUE(LogHas("Invalid serial port: nowhere")) << "the failed turn-on was not told";
}

// End to end: the console between a serial line and the headless playout.
class SonifexS0LineTest : public ConsolePlayoutFixture<TSonifexModule> {
 protected:
  TSocatLine fLine;
  std::unique_ptr<TSonifexS0Console> fConsole;

  void Configure() override {
    ConsolePlayoutFixture::Configure();
    WriteConfig("serial", "[COM3]\nDevice=" + fLine.PortDevice() + "\n");
  }
  void SetUp() override {
    ASSERT_TRUE(fLine.Ok()) << "socat did not make the line (Debian package socat)";
    ConsolePlayoutFixture::SetUp();
    StartPlayout();
    fConsole = std::make_unique<TSonifexS0Console>(fLine.PeerDevice());
  }
  void TearDown() override {
    ConsolePlayoutFixture::TearDown();
    fConsole.reset();
  }
};

TEST_F(SonifexS0LineTest, TheConsolesFaderStartPlaysThePlayerOnAirAndItsPFLKeyPutsItOnPFL) {
  AddConsoleRemote<TSonifexS0Remote>({{"Port", "COM3"},
                                      {"Channel2FaderStartOn", "PLAYER 1-1 START"},
                                      {"Channel2FaderStartOff", "PLAYER 1-1 PAUSE"},
                                      {"Channel2PFLOn", "PLAYER 1-1 PFL ON"},
                                      {"Channel2PFLOff", "PLAYER 1-1 PFL OFF"}});
  LoadTone(400, 30.0);
  ASSERT_EQ(Player(0, 0)->GetState(), psLoaded);

  // An open fader without the start latched starts nothing; the PFL key after it shows the line was read.
  fConsole->Fader(2, true);
  fConsole->PFL(2, true);
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetPFL(); })) << "the PFL key did not reach the player";
  EXPECT_EQ(Player(0, 0)->GetState(), psLoaded) << "the fader alone started the player";
  fPFL->Take();
  fAir->Take();
  Play(300);
  EXPECT_FALSE(Timeline(fPFL->Take(), {400}).empty()) << "PFL put nothing on the PFL output";
  EXPECT_TRUE(Timeline(fAir->Take(), {400}).empty()) << "the fader alone put the tone on air";
  fConsole->PFL(2, false);
  ASSERT_TRUE(PumpUntil([&] { return !Player(0, 0)->GetPFL(); }));

  // The start button with the fader open starts at once.
  fConsole->PressStart(2);
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
  Play(300);
  EXPECT_FALSE(Timeline(fAir->Take(), {400}).empty()) << "the fader start put nothing on air";

  fConsole->Fader(2, false);
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPaused; }));
  fAir->Take();
  Play(300);
  EXPECT_TRUE(Timeline(fAir->Take(), {400}).empty()) << "the closed fader left the tone on air";

  // The latch stays: opening the fader again plays on.
  fConsole->Fader(2, true);
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
}

}  // namespace
}  // namespace skarvel::test
