// The SAS remotes end to end: a console simulator on a serial line (socat)
// and on loopback TCP, the remote between it and the headless playout. A
// fader opened on the console starts the player and the tone goes on air;
// the console's PFL key switches the loaded player's PFL, which lights the
// key's lamp; the cartwall's fader puts the cartwall on air, which switches the
// channel on; the TCP line comes back after the console restarts.
#include <gtest/gtest.h>

#include "ConsolePlayoutSupport.h"
#include "SASConsoleSimulator.h"
#include "modules/SAS/SASModule.h"
#include "modules/SAS/SASTransports.h"

namespace skarvel::test {
namespace {

using TSASModel = TSASConsoleModel;

class SASLineTest : public ConsolePlayoutFixture<TSASModule> {
protected:
  TSASModel fModel;

  void SetUp() override {
    fModel.Routing = {{"CD1", 3}, {"CART", 4}, {"VTA", 9}};
    fModel.Levels[9] = -12;
    ConsolePlayoutFixture::SetUp();
    StartPlayout();
  }
  std::vector<std::pair<std::string, std::string>> Bindings() {
    return {{"Player_0_0_SourceName", "CD1"}, {"CartwallSource", "CART"}, {"VTPlayerASource", "VTA"},
            {"CartwallOptions", "ChannelOn,ChannelOff"}};
  }
  // Open the fader of CD1: the tone plays; PFL key: the player's PFL comes
  // on and lights the key; close the fader: the player pauses.
  void FaderStartsThePlayerAndPFLLightsTheKey(const std::function<void(const std::string&)>& iConsole,
                                              const std::function<std::shared_ptr<TBaseSASRemote>()>& iRemote) {
    auto remote = iRemote();
    ASSERT_TRUE(PumpUntil([&] { return remote->GetFader("CD1") == 3 && remote->GetFader("CART") == 4; }, 100))
        << "the console did not select the sources";
    // the source on no console input is not on a fader
    EXPECT_EQ(remote->GetFader("nowhere"), 0);
    LoadTone(400, 30.0);
    ASSERT_EQ(Player(0, 0)->GetState(), psLoaded);
    fAir->Take();

    // PFL of the loaded player: the tone on the PFL output, the key's lamp lit.
    iConsole(fModel.PFLKey(3, true));
    ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetPFL(); }));
    EXPECT_TRUE(PumpUntil([&] { return fModel.PFLLamp(3); }, 100)) << "the player's PFL did not light the console key";
    fPFL->Take();
    Play(300);
    EXPECT_FALSE(Timeline(fPFL->Take(), {400}).empty()) << "PFL put nothing on the PFL output";
    iConsole(fModel.PFLKey(3, false));
    ASSERT_TRUE(PumpUntil([&] { return !Player(0, 0)->GetPFL(); }));
    EXPECT_TRUE(PumpUntil([&] { return !fModel.PFLLamp(3); }, 100));
    fAir->Take();

    iConsole(fModel.FaderStatus(3, 2));
    ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
    Play(300);
    auto heard = Timeline(fAir->Take(), {400});
    ASSERT_FALSE(heard.empty()) << "the opened fader put nothing on air";

    iConsole(fModel.FaderStatus(3, 0));
    ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPaused; }));
    fAir->Take();
    Play(300);
    EXPECT_TRUE(Timeline(fAir->Take(), {400}).empty()) << "the closed fader left the tone on air";

    // The cartwall's fader: off air and on air again, which switches the console's channel.
    ASSERT_EQ(Cartwall()->GetOnAirMode(), oamOnAir);
    iConsole(fModel.FaderStatus(4, 1));
    ASSERT_TRUE(PumpUntil([&] { return Cartwall()->GetOnAirMode() == oamOffAir; }));
    const auto channelFrames = [&] {
      int n = 0;
      for (int code : fModel.ReceivedCodes()) n += code == SAS_EXT_SET_CHANNEL_ON;
      return n;
    };
    EXPECT_TRUE(PumpUntil([&] { return channelFrames() == 1; }, 100)) << "the channel was not switched off";
    EXPECT_FALSE(fModel.ChannelOn(4));
    iConsole(fModel.FaderStatus(4, 2));
    ASSERT_TRUE(PumpUntil([&] { return Cartwall()->GetOnAirMode() == oamOnAir; }));
    EXPECT_TRUE(PumpUntil([&] { return fModel.ChannelOn(4); }, 100));
    iConsole(fModel.FaderStatus(4, 0));
    ASSERT_TRUE(PumpUntil([&] { return Cartwall()->GetOnAirMode() == oamOffAir; }));
    EXPECT_TRUE(PumpUntil([&] { return !fModel.ChannelOn(4); }, 100));
  }
};

class SASSerialLineTest : public SASLineTest {
protected:
  TSocatLine fLine;
  std::unique_ptr<TSASConsolePeer> fPeer;

  void Configure() override {
    SASLineTest::Configure();
    WriteConfig("serial", "[COM3]\nDevice=" + fLine.PortDevice() + "\n");
  }
  void SetUp() override {
    ASSERT_TRUE(fLine.Ok()) << "socat did not make the line (Debian package socat)";
    SASLineTest::SetUp();
    fPeer = std::make_unique<TSASConsolePeer>(
        fModel, [this] { return fLine.Read(256, 20); }, [this](const std::string& iBytes) { fLine.Write(iBytes); });
  }
  void TearDown() override {
    SASLineTest::TearDown();
    fPeer.reset();
  }
};

TEST_F(SASSerialLineTest, AFaderOnTheConsoleStartsThePlayerAndItsPFLLightsTheKey) {
  auto remote = [&] {
    auto bindings = Bindings();
    bindings.push_back({"Port", "COM3"});
    return std::static_pointer_cast<TBaseSASRemote>(AddConsoleRemote<TSerialSASRemote>(bindings));
  };
  FaderStartsThePlayerAndPFLLightsTheKey([this](const std::string& iBytes) { fPeer->Send(iBytes); }, remote);
  // Every frame the console sent was acknowledged.
  EXPECT_EQ(fModel.Answers().find('\x15'), std::string::npos);
}

TEST_F(SASSerialLineTest, SwitchingOffResetsTheConsoleAndSendingWhileOffFails) {
  auto remote = AddConsoleRemote<TSerialSASRemote>({{"Port", "COM3"}, {"Player_0_0_SourceName", "CD1"}});
  ASSERT_TRUE(PumpUntil([&] { return remote->GetFader("CD1") == 3; }, 100));
  EXPECT_EQ(fModel.Resets(), 1);
  remote->SetActive(false);
  EXPECT_TRUE(PumpUntil([&] { return fModel.Resets() == 2; }, 100));
  EXPECT_EQ(remote->GetFader("CD1"), 0);
  EXPECT_THROW(remote->SendCommand(SAS_GET_DEVSTATUS, ""), EMessage);
}

class SASTCPLineTest : public SASLineTest {
protected:
  std::unique_ptr<TSASTCPConsole> fConsole;

  void SetUp() override {
    SASLineTest::SetUp();
    fConsole = std::make_unique<TSASTCPConsole>(fModel);
  }
  void TearDown() override {
    SASLineTest::TearDown();
    fConsole.reset();
  }
  std::shared_ptr<TIPSASRemote> AddTCPRemote() {
    auto bindings = Bindings();
    bindings.push_back({"Host", "127.0.0.1"});
    bindings.push_back({"Port", std::to_string(fConsole->Port())});
    return AddConsoleRemote<TIPSASRemote>(bindings);
  }
};

TEST_F(SASTCPLineTest, AFaderOnTheConsoleStartsThePlayerAndItsPFLLightsTheKey) {
  FaderStartsThePlayerAndPFLLightsTheKey([this](const std::string& iBytes) { fConsole->Send(iBytes); },
                                         [this] { return std::static_pointer_cast<TBaseSASRemote>(AddTCPRemote()); });
}

TEST_F(SASTCPLineTest, TheLineComesBackAfterTheConsoleRestartsAndIsPolledEveryTenSeconds) {
  auto remote = AddTCPRemote();
  ASSERT_TRUE(PumpUntil([&] { return remote->GetFader("CD1") == 3; }, 100));
  // the keep-alive: one device-status poll at the connection, the next 10 s later
  auto polls = [&] {
    int n = 0;
    for (int code : fModel.ReceivedCodes()) n += code == SAS_GET_DEVSTATUS;
    return n;
  };
  const int first = polls();
  EXPECT_GE(first, 1);
  Play(5000);
  EXPECT_TRUE(PumpUntil([&] { return polls() == first; }, 100, 0.3));
  ASSERT_TRUE(PumpUntil([&] { return polls() > first; }, 500));

  const int port = fConsole->Port();
  fConsole->Stop();
  ASSERT_TRUE(PumpUntil([&] { return !remote->IsConnected(); }, 100)) << "the lost line went unnoticed";
  EXPECT_EQ(remote->GetFader("CD1"), 0);
  // Refused attempts meanwhile: one log line for the run, not one per attempt.
  Play(5000);
  fConsole->Listen(port);
  const auto before = std::chrono::steady_clock::now();
  int64_t waitedMs = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        waitedMs += 100;
        return remote->GetFader("CD1") == 3;
      },
      100))
      << "the remote did not come back";
  EXPECT_LE(waitedMs, 10000) << "reconnected later than 10 s on the clock";
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_EQ(fConsole->Connections(), 2);
  EXPECT_EQ(fModel.Resets(), 2);
  int refusals = 0;
  for (const auto& line : LogLines(lcError)) refusals += line.rfind("SAS: ", 0) == 0;
  EXPECT_EQ(refusals, 1);
}

TEST_F(SASTCPLineTest, SwitchingOffResetsTheConsoleBeforeTheLineCloses) {
  auto remote = AddTCPRemote();
  ASSERT_TRUE(PumpUntil([&] { return remote->GetFader("CD1") == 3; }, 100));
  remote->SetActive(false);
  ASSERT_TRUE(PumpUntil([&] { return !remote->IsConnected(); }, 100));
  EXPECT_TRUE(PumpUntil([&] { return fModel.Resets() == 2; }, 100));
  EXPECT_THROW(remote->SendCommand(SAS_GET_DEVSTATUS, ""), EMessage);
  remote->SetActive(true);
  EXPECT_TRUE(PumpUntil([&] { return remote->GetFader("CD1") == 3; }, 100));
  EXPECT_EQ(fConsole->Connections(), 2);
}

}  // namespace
}  // namespace skarvel::test
