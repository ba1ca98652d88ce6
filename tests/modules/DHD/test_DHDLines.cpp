// The classic DHD remote end to end: a console simulator on loopback TCP and
// on a serial line (socat) in both serial framings, the remote between it and
// the headless playout. A fader start on the console starts the player and
// the tone goes on air; the player's state lights its state logic and, in
// assist mode, switches its channel on; the fader's end pauses the player.
// The TCP line comes back after the console restarts.
#include <gtest/gtest.h>

#include "ConsolePlayoutSupport.h"
#include "DHDConsoleSimulator.h"
#include "modules/DHD/DHDModule.h"
#include "modules/DHD/DHDRemote.h"

namespace skarvel::test {
namespace {

class DHDLineTest : public ConsolePlayoutFixture<TDHDModule> {
protected:
  void SetUp() override {
    ConsolePlayoutFixture::SetUp();
    StartPlayout();
  }
  static std::vector<std::pair<std::string, std::string>> Bindings() {
    return {{"Player_0_0_StartLogic", "10"}, {"Player_0_0_FaderChannel", "12"}, {"Player_0_0_ReadyLogic", "101"},
            {"Player_0_0_ActiveLogic", "102"}, {"Player_0_0_ChannelLabel", "on"}, {"State_OnAir_Logic", "50"}};
  }
  void FaderStartPlaysAndTheStateLightsTheConsole(TDHDConsoleModel& iModel,
                                                  const std::function<void(const std::string&)>& iConsole) {
    // connected and set up: the on-air logic came
    ASSERT_TRUE(PumpUntil([&] { return !iModel.Received().empty(); }, 10)) << "the console was not set up";
    LoadTone(500, 30.0);
    ASSERT_EQ(Player(0, 0)->GetState(), psLoaded);
    // the label as the console takes it: four characters on an RM3200D
    const std::string label = iModel.LogicID() == 0x10E ? "500" : "500 Hz";
    ASSERT_TRUE(PumpUntil([&] { return iModel.LogicOut(101) && iModel.Label(12) == label; }, 10))
        << "the loaded player's ready logic and label did not reach the console";
    fAir->Take();

    iConsole(iModel.Logic(10, true));
    ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
    Play(300);
    EXPECT_FALSE(Timeline(fAir->Take(), {500}).empty()) << "the fader start put nothing on air";
    EXPECT_TRUE(PumpUntil([&] { return iModel.LogicOut(102) && !iModel.LogicOut(101); }, 10));
    EXPECT_TRUE(PumpUntil([&] { return iModel.ChannelOn(0x1000 + 12); }, 10)) << "the channel was not switched on";

    iConsole(iModel.Logic(10, false));
    ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPaused; }));
    fAir->Take();
    Play(300);
    EXPECT_TRUE(Timeline(fAir->Take(), {500}).empty());
    EXPECT_TRUE(PumpUntil([&] { return iModel.LogicOut(101) && !iModel.ChannelOn(0x1000 + 12); }, 10));
  }
};

class DHDTCPLineTest : public DHDLineTest {
protected:
  TDHDConsoleModel fModel{TDHDConsoleModel::fTCP};
  std::unique_ptr<TDHDTCPConsole> fConsole = std::make_unique<TDHDTCPConsole>(fModel);

  void TearDown() override {
    DHDLineTest::TearDown();
    fConsole.reset();
  }
  std::shared_ptr<TDHDRemote> AddTCPRemote() {
    auto bindings = Bindings();
    bindings.push_back({"Hostname", "127.0.0.1"});
    bindings.push_back({"TCPPort", std::to_string(fConsole->Port())});
    return AddConsoleRemote<TDHDRemote>(bindings);
  }
};

TEST_F(DHDTCPLineTest, AFaderStartPlaysThePlayerAndItsStateLightsTheConsole) {
  AddTCPRemote();
  FaderStartPlaysAndTheStateLightsTheConsole(fModel, [this](const std::string& iBytes) { fConsole->Send(iBytes); });
}

TEST_F(DHDTCPLineTest, TheLineComesBackWithinFiveSecondsAfterTheConsoleRestarts) {
  auto remote = AddTCPRemote();
  ASSERT_TRUE(PumpUntil([&] { return fConsole->Connections() == 1 && !fModel.Received().empty(); }, 10));
  const int port = fConsole->Port();
  fConsole->Stop();
  ASSERT_TRUE(PumpUntil([&] { return remote->GetConnectionState() != csConnected; }, 10));
  // The console is away a while: the attempts fail, each pause 5 s on the clock.
  Play(2000);
  fConsole->Listen(port);
  fModel.ClearReceived();
  auto back = [&] { return fConsole->Connections() == 2 && !fModel.Received().empty(); };
  // On the clock, in 100 ms steps, to one step past the 5 s pause; then the
  // connection itself takes the network's time, not the clock's.
  int64_t clockMs = -100;
  ASSERT_TRUE(PumpUntil(
      [&] {
        clockMs += 100;
        return back() || clockMs >= 5100;
      },
      100));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!back() && std::chrono::steady_clock::now() < deadline) {
    Settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(back()) << "the remote did not come back after the retry pause";
  // set up again at the new connection
  EXPECT_EQ(fModel.ReceivedTexts().at(0).substr(0, 14), "110e0000 00 32");
  // and it plays again from the console
  LoadTone(500, 30.0);
  fConsole->Send(fModel.Logic(10, true));
  EXPECT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
}

struct TDHDSerialLineCase {
  const char* Name;
  TDHDConsoleModel::TFraming Framing;
  const char* ConsoleType;
};

class DHDSerialLineTest : public DHDLineTest, public ::testing::WithParamInterface<TDHDSerialLineCase> {
protected:
  TSocatLine fLine;
  std::unique_ptr<TDHDConsoleModel> fModel = std::make_unique<TDHDConsoleModel>(GetParam().Framing);
  std::unique_ptr<TDHDConsolePeer> fPeer;

  void Configure() override {
    DHDLineTest::Configure();
    WriteConfig("serial", "[COM4]\nDevice=" + fLine.PortDevice() + "\n");
  }
  void SetUp() override {
    ASSERT_TRUE(fLine.Ok()) << "socat did not make the line (Debian package socat)";
    DHDLineTest::SetUp();
    fPeer = std::make_unique<TDHDConsolePeer>(
        *fModel, [this] { return fLine.Read(256, 20); }, [this](const std::string& iBytes) { fLine.Write(iBytes); });
  }
  void TearDown() override {
    DHDLineTest::TearDown();
    fPeer.reset();
  }
};

TEST_P(DHDSerialLineTest, AFaderStartPlaysThePlayerAndItsStateLightsTheConsole) {
  auto bindings = Bindings();
  bindings.push_back({"CommunicationMode", "Serial"});
  bindings.push_back({"SerialPort", "COM4"});
  bindings.push_back({"ConsoleType", GetParam().ConsoleType});
  AddConsoleRemote<TDHDRemote>(bindings);
  FaderStartPlaysAndTheStateLightsTheConsole(*fModel, [this](const std::string& iBytes) { fPeer->Send(iBytes); });
  // every frame of the console was answered as intact
  EXPECT_EQ(fModel->Answers(), std::string(2, '\x06'));
}

INSTANTIATE_TEST_SUITE_P(Framings, DHDSerialLineTest,
                         ::testing::Values(TDHDSerialLineCase{"Firmware", TDHDConsoleModel::fECP, "Firmware7"},
                                           TDHDSerialLineCase{"RM3200D", TDHDConsoleModel::fRM3200D, "RM3200D"}),
                         [](const auto& iInfo) { return std::string(iInfo.param.Name); });

}  // namespace
}  // namespace skarvel::test
