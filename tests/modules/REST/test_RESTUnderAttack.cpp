// A stranger holds 1,100 idle connections to the REST server of a program
// that plays a playlist, whose descriptors are limited to 512: the server
// keeps answering and the playout keeps opening and starting its items on
// time. The figures (connections held, answer times, descriptors) go to the
// test's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "Instance/HeadlessPlayoutSupport.h"
#include "Net/Server/HTTPTestSupport.h"
#include "modules/TCPRemote/RemoteProgram.h"

namespace skarvel {
namespace {

using testnet::TTestSocket;

constexpr int kUnderAttackIdleConnections = 1100;
constexpr int kUnderAttackAddresses = 22;  // 50 connections from each, below the bound of one address
constexpr int kUnderAttackFileLimit = 512;

class RESTUnderAttackTest : public test::HeadlessPlayoutFixture {};

TEST_F(RESTUnderAttackTest, IdleConnectionsLeaveRESTAnsweringAndThePlayoutPlaying) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "a load and timing measure: under ThreadSanitizer it measures the sanitizer";
#endif
  constexpr int kItems = 20;
  WritePlayout(kItems);
  const int port = test::FreeLoopbackPort();
  test::TRemoteProgram program(fRoot);
  program.WriteConfig("remote", "[Remote0]\nType=REST\nPort=" + std::to_string(port) + "\nLoopbackWithoutLogin=on\n");
  program.SetFileLimit(kUnderAttackFileLimit);
  program.Start();
  ASSERT_TRUE(program.WaitFor("REST server listening")) << program.Log();
  ASSERT_TRUE(program.WaitFor("Playlist 1: playing \\\"t1\\\"")) << program.Log();

  auto ask = [&](double& oMs) {
    const auto start = std::chrono::steady_clock::now();
    TTestSocket socket(port);
    socket.Send("GET /status/onair HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const int status = socket.ReadResponse().Status;
    oMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return status;
  };
  double quietMs = 0;
  ASSERT_EQ(ask(quietMs), 200);

  // The stranger's connections, from other loopback addresses, sending nothing.
  std::vector<std::unique_ptr<TTestSocket>> idle;
  const auto floodStart = std::chrono::steady_clock::now();
  for (int i = 0; i < kUnderAttackIdleConnections; ++i)
    idle.push_back(std::make_unique<TTestSocket>(port, "127.0.0.1",
                                                 "127.0.0." + std::to_string(2 + i % kUnderAttackAddresses)));
  const double floodMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - floodStart).count();
  const size_t startsBefore = test::OneSecondPlayoutStarts(program.Log()).size();

  // Requests while the connections are held, over several item starts.
  std::vector<double> answerMs;
  int descriptorsMax = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < end) {
    double ms = 0;
    EXPECT_EQ(ask(ms), 200);
    answerMs.push_back(ms);
    descriptorsMax = std::max(descriptorsMax, program.OpenDescriptors());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the client's pace, not a wait for the program
  }
  int stillOpen = 0;
  for (auto& socket : idle) stillOpen += socket->Ended() ? 0 : 1;
  idle.clear();

  const std::string log = program.Log();
  const std::vector<int64_t> starts = test::OneSecondPlayoutStarts(log);
  std::sort(answerMs.begin(), answerMs.end());
  const double median = answerMs[answerMs.size() / 2], worstAnswer = answerMs.back();
  const int64_t worstLateness = test::OneSecondPlayoutWorstLateness(starts);
  std::printf("under attack: %d idle connections opened in %.0f ms, %d still open at the end; REST answered %zu "
              "requests, median %.1f ms, worst %.1f ms (%.1f ms before); at most %d descriptors of %d open; %zu "
              "item starts during the attack, worst lateness %lld ms\n",
              kUnderAttackIdleConnections, floodMs, stillOpen, answerMs.size(), median, worstAnswer, quietMs,
              descriptorsMax, kUnderAttackFileLimit, starts.size() - startsBefore, static_cast<long long>(worstLateness));
  // The server keeps at most its bound of 256 and ends the others.
  EXPECT_LE(stillOpen, 256);
  EXPECT_LT(descriptorsMax, kUnderAttackFileLimit);
  EXPECT_LT(worstAnswer, 1000.0);
  // Each item opens its file as it starts: the starts went on, on time, and none failed.
  EXPECT_GE(starts.size() - startsBefore, 3u) << log.substr(0, 4000);
  EXPECT_LT(worstLateness, 250);
  // The budget kept the connections below the limit: nothing ran out of descriptors.
  EXPECT_EQ(log.find("Too many open files"), std::string::npos);
  EXPECT_EQ(log.find("Error playing"), std::string::npos);
  EXPECT_TRUE(program.Stop());
}

}  // namespace
}  // namespace skarvel
