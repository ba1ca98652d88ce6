// Many network peers giving commands to a headless instance that plays a
// playlist: no command is lost, the memory stays bounded, and the playout
// keeps its timing. A few seconds in the suite; SKARVEL_LOAD_SECONDS=60 asks
// for the long form, whose numbers go to the test's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <thread>

#include "Instance/HeadlessPlayoutSupport.h"
#include "RemoteProgram.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class CommandLoadTest : public HeadlessPlayoutFixture {};

}  // namespace

TEST_F(CommandLoadTest, TwoHundredPeersLoseNoCommandAndThePlayoutKeepsItsTiming) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "a load and timing measure: under ThreadSanitizer it measures the sanitizer";
#endif
  const char* asked = std::getenv("SKARVEL_LOAD_SECONDS");
  const int seconds = asked ? std::max(1, std::atoi(asked)) : 3;
  constexpr int kPeers = 200;
  constexpr int kPeriodMs = 50;  // each peer gives a command every 50 ms
  WritePlayout(seconds + 8);
  const int port = FreeTestPort();
  TRemoteProgram program(fRoot);
  // The peers stand for two hundred computers; on loopback they share one
  // address, whose bound of its own is therefore lifted.
  program.WriteConfig("remote", "[Remote0]\nType=TCPServer\nPort=" + std::to_string(port) +
                                    "\nMaxConnectionsPerPeer=0\n");
  // The log is where the commands are counted: none of them is summed up.
  program.WriteConfig("systemlog", "[SystemLog]\nRepeatLimit=0\n");
  program.Start();
  ASSERT_TRUE(program.WaitFor("TCP Server: listening on")) << program.Log();
  ASSERT_TRUE(program.WaitFor("Playlist 1: playing \\\"t1\\\"")) << program.Log();

  std::vector<std::unique_ptr<TTCPConnection>> peers;
  for (int i = 0; i < kPeers; ++i) peers.push_back(ConnectTestPeer(port));
  const long residentBefore = program.ResidentKiB();
  long residentMax = residentBefore;
  std::map<int, int> sent;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  auto next = start;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < kPeers; ++i) peers[i]->WriteLn("SYSTEMLOG load p" + std::to_string(i) + " n" + std::to_string(sent[i]++));
    residentMax = std::max(residentMax, program.ResidentKiB());
    next += std::chrono::milliseconds(kPeriodMs);
    std::this_thread::sleep_until(next);  // the peers' pace, not a wait for the program
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int total = 0;
  for (const auto& [peer, count] : sent) total += count;
  const std::string lastOfLast = "load p" + std::to_string(kPeers - 1) + " n" + std::to_string(sent[kPeers - 1] - 1);
  ASSERT_TRUE(program.WaitFor(lastOfLast, 60)) << "the last command did not arrive";
  peers.clear();

  // Every command of every peer, in its order.
  const std::string log = program.Log();
  static const std::regex given("load p([0-9]+) n([0-9]+)");
  std::map<int, int> received;
  bool inOrder = true;
  for (std::sregex_iterator it(log.begin(), log.end(), given), stop; it != stop; ++it) {
    const int peer = std::stoi((*it)[1]), n = std::stoi((*it)[2]);
    inOrder = inOrder && n == received[peer];
    ++received[peer];
  }
  EXPECT_EQ(received, sent);
  EXPECT_TRUE(inOrder);

  // The items are one second long: how far their starts strayed from that.
  const std::vector<int64_t> starts = OneSecondPlayoutStarts(log);
  ASSERT_GE(starts.size(), static_cast<size_t>(seconds + 1)) << log.substr(0, 4000);
  const int64_t worst = OneSecondPlayoutWorstLateness(starts);
  std::printf("load: %d peers, %d commands in %.1f s = %.0f commands/s; resident %ld -> max %ld KiB; "
              "%zu item starts, worst lateness %lld ms\n",
              kPeers, total, elapsed, total / elapsed, residentBefore, residentMax, starts.size(),
              static_cast<long long>(worst));
#ifndef __SANITIZE_THREAD__
  // A sanitizer's build runs too slowly to keep real time; it still checks that nothing is lost.
  EXPECT_LT(worst, 250);
  EXPECT_LT(residentMax - residentBefore, 200 * 1024);
#endif
  EXPECT_TRUE(program.Stop());
}
