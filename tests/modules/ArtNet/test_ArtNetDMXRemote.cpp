#include <gtest/gtest.h>

#include <mutex>

#include "Instance/RemoteCommandFixture.h"
#include "Instance/remotes/UDPServer.h"
#include "modules/ArtNet/ArtNetDMXRemote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// A lighting desk's view of the network: every datagram to its port, in order.
class ArtNetDMXRemoteTest : public RemoteCommandTestBase {
protected:
  TUDPServer fPeer;
  std::mutex fMutex;
  std::vector<std::string> fPackets;
  std::shared_ptr<TArtNetDMXRemote> fRemote;

  void SetUp() override {
    fPeer.ThreadName = "ArtNetPeer";
    fPeer.OnDatagram = [this](const TUDPDatagram& iDatagram) {
      std::lock_guard<std::mutex> guard(fMutex);
      fPackets.push_back(iDatagram.Bytes);
    };
    fPeer.Start({"127.0.0.1"}, 0);
    fRemote = AddRemote<TArtNetDMXRemote>({{"Host", "127.0.0.1"}, {"Port", std::to_string(fPeer.Port())}});
  }
  void TearDown() override {
    fRemote->SetActive(false);
    fPeer.Stop();
    RemoteCommandTestBase::TearDown();
  }

  size_t PacketCount() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fPackets.size();
  }
  // The packets that came after the first iBefore, once iCount of them are
  // there; for none, after a short quiet time.
  std::vector<std::string> PacketsAfter(size_t iBefore, size_t iCount) {
    if (iCount)
      WaitForNetwork([&] { return PacketCount() >= iBefore + iCount; }, 10, fClock.get());
    WaitForNetwork([] { return false; }, iCount ? 0.05 : 0.3, fClock.get());
    std::lock_guard<std::mutex> guard(fMutex);
    return {fPackets.begin() + static_cast<std::ptrdiff_t>(std::min(iBefore, fPackets.size())), fPackets.end()};
  }
  // Runs the command through the remote controller and returns the packets it sent.
  std::vector<std::string> Run(const std::string& iCommand, size_t iExpected) {
    const size_t before = PacketCount();
    fController->ExecuteCommand(iCommand);
    fClock->RunUntilIdle();
    return PacketsAfter(before, iExpected);
  }
  // A command that sends nothing by itself, followed in the same text by a
  // SET of the universe's last channel to 0: once that packet is here, the
  // command has been handled (the steps of one text run in order).
  void RunSilent(const std::string& iCommand, int iUniverse) {
    ASSERT_EQ(Run(iCommand + ";ARTNET SET " + std::to_string(iUniverse) + " 512 0", 1).size(), 1u);
  }
  std::string LastPacket() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fPackets.empty() ? std::string() : fPackets.back();
  }
  // The network is real: the last packet the peer has shows the value soon.
  bool LastShows(int iChannel, int iValue) {
    return WaitForNetwork([&] {
      const std::string last = LastPacket();
      return last.size() == 530 && ChannelOf(last, iChannel) == iValue;
    });
  }
  static int ChannelOf(const std::string& iPacket, int iChannel) {
    return static_cast<uint8_t>(iPacket.at(17 + static_cast<size_t>(iChannel)));
  }
};

}  // namespace

TEST_F(ArtNetDMXRemoteTest, ANewRemoteBroadcastsToTheArtNetNetwork) {
  auto fresh = CreateInstanceObject<TArtNetDMXRemote>(fInstance);
  fresh->SetConfig(Settings({}));
  IConfigValuesPtr values = fresh->GetConfig();
  EXPECT_EQ(values->ReadString("Host", ""), "2.255.255.255");
  EXPECT_EQ(values->ReadInteger("Port", 0), 6454);
  EXPECT_EQ(values->ReadString("RemoteID", ""), "ARTNET");
}

TEST_F(ArtNetDMXRemoteTest, SetSendsTheWholeArtDmxPacketOfItsUniverse) {
  auto packets = Run("ARTNET SET 300 512 10", 1);
  ASSERT_EQ(packets.size(), 1u);
  const std::string& p = packets[0];
  ASSERT_EQ(p.size(), 530u);
  const std::string header("Art-Net\0\x00\x50\x00\x0e\x01\x00\x2c\x01\x02\x00", 18);
  EXPECT_EQ(p.substr(0, 18), header);
  EXPECT_EQ(ChannelOf(p, 512), 10);
  EXPECT_EQ(p.substr(18, 511), std::string(511, '\0'));

  packets = Run("ARTNET SET 0 1 255", 1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0][14], 0);
  EXPECT_EQ(packets[0][15], 0);
  EXPECT_EQ(packets[0][12], 1) << "each universe has its own sequence";
  EXPECT_EQ(ChannelOf(packets[0], 1), 255);
  // Blanks and control characters around the arguments do not count.
  packets = Run("ARTNET  SET 0 2 7\t", 1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0][12], 2);
  EXPECT_EQ(ChannelOf(packets[0], 1), 255);
  EXPECT_EQ(ChannelOf(packets[0], 2), 7);
}

TEST_F(ArtNetDMXRemoteTest, CommandsNotForItOrOutOfRangeSendNothing) {
  const char* commands[] = {
      "ARTNET SET 1 513 10", "ARTNET SET 1 0 10",     "artnet SET 1 1 10",
      "ARTNET set 1 1 10",   "ARTNETSET 1 1 10",      "ARTNET SET 1 1",
      "ARTNET SET 1 1 256",  "ARTNET SET 1 1 99999999999", "ARTNET FADE 1 1 0 256 10",
      "ARTNET SET 1 1 10 4", "ARTNET SET -1 1 10",
  };
  const size_t before = PacketCount();
  for (const char* command : commands) fController->ExecuteCommand(command);
  fClock->RunUntilIdle();
  EXPECT_EQ(PacketsAfter(before, 0), std::vector<std::string>{});
  EXPECT_TRUE(LogHas("Range check error"));
  // The failed commands changed nothing: the universe they named is new here.
  auto packets = Run("ARTNET SET 1 2 1", 1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(ChannelOf(packets[0], 1), 0);
  EXPECT_EQ(packets[0][12], 1);
  // A remote without an ID takes no commands at all.
  fRemote->SetConfig(Settings({{"Host", "127.0.0.1"}, {"Port", std::to_string(fPeer.Port())}, {"RemoteID", ""}}));
  fClock->RunUntilIdle();
  EXPECT_EQ(Run("ARTNET SET 1 1 10", 0), std::vector<std::string>{});
  fRemote->SetConfig(Settings({{"Host", "127.0.0.1"}, {"Port", std::to_string(fPeer.Port())}, {"RemoteID", "DMX2"}}));
  fClock->RunUntilIdle();
  EXPECT_EQ(Run("DMX2 SET 1 1 10", 1).size(), 1u);
  EXPECT_FALSE(LogHas("Unknown command \"DMX2 SET")) << "the remote serves its own verb";
}

TEST_F(ArtNetDMXRemoteTest, TheSequenceRunsFrom1To255AndAgainFrom1) {
  // In batches that the peer's receive buffer holds.
  for (int batch = 0; batch * 32 < 257; ++batch) {
    const int end = std::min(257, (batch + 1) * 32);
    for (int i = batch * 32; i < end; ++i) fController->ExecuteCommand("ARTNET SET 0 1 " + std::to_string(i % 256));
    fClock->RunUntilIdle();
    ASSERT_TRUE(WaitForNetwork([&] { return PacketCount() >= static_cast<size_t>(end); }, 10, fClock.get()));
  }
  auto packets = PacketsAfter(0, 257);
  ASSERT_EQ(packets.size(), 257u);
  std::vector<int> sequence;
  for (const auto& packet : packets) sequence.push_back(static_cast<uint8_t>(packet[12]));
  for (int i = 0; i < 255; ++i) EXPECT_EQ(sequence[static_cast<size_t>(i)], i + 1);
  EXPECT_EQ(sequence[255], 1);
  EXPECT_EQ(sequence[256], 2);
}

TEST_F(ArtNetDMXRemoteTest, AFadeMovesTheChannelOnTheClockAndEndsAtItsValue) {
  RunSilent("ARTNET FADE 0 12 0 255 1000", 0);
  const size_t start = PacketCount();
  fClock->Advance(500);
  // 255 * 500 / 1000 = 127.5, a half rounded to even.
  EXPECT_TRUE(LastShows(12, 128));
  // Only changed values go out: no more than one packet per 10 ms step.
  auto packets = PacketsAfter(start, 0);
  EXPECT_LE(packets.size(), 50u);
  EXPECT_GE(packets.size(), 40u);
  fClock->Advance(500);
  EXPECT_TRUE(LastShows(12, 255));
  // The fade is over: the thread idles and sends nothing until the flush.
  const size_t after = PacketCount();
  fClock->Advance(TArtNetDMXRemote::kFlushMs - 1000 - 10);
  EXPECT_EQ(PacketsAfter(after, 0), std::vector<std::string>{});
}

TEST_F(ArtNetDMXRemoteTest, AFadeOfNoDurationJumpsAndASetStopsAFade) {
  auto packets = Run("ARTNET FADE 0 3 0 200 0", 1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(ChannelOf(packets[0], 3), 200);

  RunSilent("ARTNET FADE 0 4 0 100 1000", 0);
  fClock->Advance(200);
  EXPECT_TRUE(LastShows(4, 20));
  packets = Run("ARTNET SET 0 4 7", 1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(ChannelOf(packets[0], 4), 7);
  const size_t after = PacketCount();
  fClock->Advance(500);
  EXPECT_EQ(PacketsAfter(after, 0), std::vector<std::string>{});
  EXPECT_EQ(ChannelOf(LastPacket(), 4), 7);
}

TEST_F(ArtNetDMXRemoteTest, EveryUniverseIsSentAgainEveryTwoSecondsInOrder) {
  Run("ARTNET SET 5 1 50", 1);
  Run("ARTNET SET 2 1 20", 1);
  const size_t before = PacketCount();
  fClock->Advance(TArtNetDMXRemote::kFlushMs);
  auto packets = PacketsAfter(before, 2);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0][14], 2);
  EXPECT_EQ(packets[1][14], 5);
  EXPECT_EQ(ChannelOf(packets[1], 1), 50);
}

TEST_F(ArtNetDMXRemoteTest, SwitchingOffAndOnForgetsTheUniverses) {
  Run("ARTNET SET 0 1 99", 1);
  fRemote->SetActive(false);
  fClock->RunUntilIdle();
  // Off: a fade is ignored and nothing is refreshed.
  EXPECT_EQ(Run("ARTNET FADE 0 2 0 255 0", 0), std::vector<std::string>{});
  fRemote->SetActive(true);
  fClock->RunUntilIdle();
  const size_t before = PacketCount();
  fClock->Advance(2 * TArtNetDMXRemote::kFlushMs);
  EXPECT_EQ(PacketsAfter(before, 0), std::vector<std::string>{}) << "no universe left to refresh";
  auto packets = Run("ARTNET SET 0 3 1", 1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(ChannelOf(packets[0], 1), 0);
  EXPECT_EQ(packets[0][12], 1);
}

TEST_F(ArtNetDMXRemoteTest, WithNoCommandNothingIsSent) {
  const size_t before = PacketCount();
  fClock->Advance(3 * TArtNetDMXRemote::kFlushMs);
  EXPECT_EQ(PacketsAfter(before, 0), std::vector<std::string>{});
}

TEST_F(ArtNetDMXRemoteTest, AFailingSendIsLoggedOnceAndTheRemoteGoesOn) {
  // Sending from an address of no interface here fails.
  fRemote->SetConfig(Settings({{"Host", "127.0.0.1"}, {"Port", std::to_string(fPeer.Port())}, {"BindIP", "192.0.2.1"}}));
  fClock->RunUntilIdle();
  Run("ARTNET SET 0 1 1", 0);
  Run("ARTNET SET 0 1 2", 0);
  Run("ARTNET FADE 0 2 0 255 100", 0);
  fClock->Advance(200);
  size_t failures = 0;
  for (const auto& entry : fInstance.Log().Entries())
    if (entry.Message.find("Cannot send from 192.0.2.1") != std::string::npos) ++failures;
  EXPECT_EQ(failures, 1u);
  fRemote->SetConfig(Settings({{"Host", "127.0.0.1"}, {"Port", std::to_string(fPeer.Port())}, {"BindIP", "127.0.0.1"}}));
  fClock->RunUntilIdle();
  auto packets = Run("ARTNET SET 0 1 3", 1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(ChannelOf(packets[0], 1), 3);
}
