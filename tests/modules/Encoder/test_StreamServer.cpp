// The built-in stream server under strangers: connections that never send
// their request, too many connections from one address or in total, and a
// process that has run out of descriptors.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/core/ConnectionLimits.h"
#include "Classes/core/SimpleThread.h"
#include "Net/Server/HTTPTestSupport.h"
#include "modules/Encoder/StreamServer.h"

namespace skarvel::test {
namespace {

using testnet::TTestSocket;

const std::string kListenerRequest = "GET / HTTP/1.0\r\nUser-Agent: skarvel-test\r\n\r\n";

// Waits (a failure deadline of real time) until iDone holds.
bool StreamServerEventually(const std::function<bool()>& iDone, int iTimeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
  while (!iDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class StreamServerAttackTest : public ::testing::Test {
protected:
  TStreamServer fServer;
  testnet::TRecorder fReports;

  int Start() {
    fServer.OnError = [this](const std::string& iText) { fReports.Add(iText); };
    TStreamInfo info;
    info.ContentType = "audio/mpeg";
    info.Name = "Skarvel Radio";
    fServer.Start("127.0.0.1", 0, info);
    return fServer.Port();
  }
  void Broadcast(const std::string& iBytes) { fServer.Broadcast(iBytes.data(), iBytes.size()); }
  // A listener that asks for the stream; its answer head is read.
  static std::unique_ptr<TTestSocket> Listener(int iPort, const std::string& iSource = "") {
    auto socket = std::make_unique<TTestSocket>(iPort, "127.0.0.1", iSource);
    socket->Send(kListenerRequest);
    return socket;
  }
};

// Many connections that send nothing delay no listener: the listener is
// welcomed with the burst at once, and what is broadcast next reaches it,
// whether the silent ones all fit (they wait beside it) or not (the oldest
// of them give way).
TEST_F(StreamServerAttackTest, SilentConnectionsDoNotDelayAListener) {
  struct TCase {
    const char* Name;
    TConnectionLimits Limits;
    bool SilentAllKept;
  };
  const TCase cases[] = {
      {"room for all of them", {1000, 0}, true},
      {"at the bounds the silent ones give way", {256, 64}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fServer.Stop();
    fServer.Limits = c.Limits;
    // Far beyond the test's deadlines: the listener must not be served by
    // the silent connections timing out.
    fServer.RequestTimeoutMs = 10 * 60 * 1000;
    const int port = Start();
    Broadcast(std::string(4000, 'b'));
    std::vector<std::unique_ptr<TTestSocket>> silent;
    for (int i = 0; i < 300; ++i) silent.push_back(std::make_unique<TTestSocket>(port));

    const auto asked = std::chrono::steady_clock::now();
    auto listener = Listener(port);
    const auto head = listener->ReadUntil("\r\n\r\n", 20000);
    EXPECT_EQ(head.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << head;
    EXPECT_EQ(listener->ReadExactly(4000, 20000), std::string(4000, 'b'));
    // One silent connection held the accepting thread for seconds before;
    // now the listener is served as soon as the machine gets to it.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    ASSERT_TRUE(StreamServerEventually([&] { return fServer.ClientCount() == 1; }));
    Broadcast("live audio");
    EXPECT_EQ(listener->ReadExactly(10, 20000), "live audio");

    int ended = 0;
    for (auto& socket : silent) ended += socket->Ended() ? 1 : 0;
    if (c.SilentAllKept)
      EXPECT_EQ(ended, 0);
    else
      EXPECT_GE(ended, 300 - 63) << "at most 63 silent ones beside the listener from one address";
  }
}

// A connection that does not complete its request in time is dropped, on
// the clock: one that sends nothing and one that sends its request a byte
// now and then alike.
TEST_F(StreamServerAttackTest, RequestsThatDoNotArriveInTimeAreDropped) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  fServer.RequestTimeoutMs = 5000;
  const int port = Start();
  const int before = TConnectionDescriptors::InUse();
  TTestSocket silent(port);
  TTestSocket trickling(port);
  trickling.Send("GET / HTTP/1.0\r\n");
  // Both are taken in before time moves: the server reads the clock when it accepts.
  ASSERT_TRUE(StreamServerEventually([&] { return TConnectionDescriptors::InUse() >= before + 2; }));
  clock->Advance(4000);
  trickling.Send("Icy-MetaData: 1\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few rounds of the accept loop
  EXPECT_FALSE(silent.Ended());
  EXPECT_FALSE(trickling.Ended());
  clock->Advance(1100);
  EXPECT_TRUE(silent.WaitForEnd(20000));
  EXPECT_TRUE(trickling.WaitForEnd(20000));
  EXPECT_TRUE(StreamServerEventually([&] { return TConnectionDescriptors::InUse() == before; }));
  // A listener that asks at once is still served.
  auto listener = Listener(port);
  EXPECT_EQ(listener->ReadUntil("\r\n\r\n", 20000).rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  fServer.Stop();  // before the clock goes back to real time
}

// Listeners in total and per address are bounded: beyond them a new
// connection is refused with 503 while no waiting one can give way; each
// listener holds a descriptor of the budget all servers share.
TEST_F(StreamServerAttackTest, ListenersAreBoundedPerAddressAndInTotal) {
  fServer.Limits = {3, 2};
  const int port = Start();
  const int before = TConnectionDescriptors::InUse();
  struct TStep {
    const char* Source;
    bool Served;
  };
  const TStep steps[] = {
      {"127.0.0.1", true},
      {"127.0.0.1", true},
      {"127.0.0.1", false},  // the address has its two
      {"127.0.0.2", true},
      {"127.0.0.3", false},  // the server has its three
  };
  std::vector<std::unique_ptr<TTestSocket>> open;
  int served = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Source);
    open.push_back(Listener(port, step.Source));
    const auto answer = open.back()->ReadUntil("\r\n\r\n", 20000);
    if (step.Served) {
      EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer;
      ++served;
      EXPECT_TRUE(StreamServerEventually([&] { return fServer.ClientCount() == served; }));
    } else {
      EXPECT_EQ(answer.rfind("HTTP/1.0 503 Service Unavailable\r\n", 0), 0u) << answer;
      EXPECT_TRUE(open.back()->WaitForEnd(20000));
    }
  }
  EXPECT_EQ(TConnectionDescriptors::InUse() - before, 3);
  EXPECT_TRUE(fReports.WaitFor([](const std::vector<std::string>& e) {
    return !e.empty() && e.front().find("Refused 1 connection(s): at most 3 connections, 2 per address") == 0;
  }));

  // A listener that leaves makes room (it is found gone on the next broadcast).
  open[0].reset();
  ASSERT_TRUE(StreamServerEventually([&] {
    Broadcast("x");
    return fServer.ClientCount() == 2;
  }));
  EXPECT_EQ(TConnectionDescriptors::InUse() - before, 2);
  auto again = Listener(port);
  EXPECT_EQ(again->ReadUntil("\r\n\r\n", 20000).rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  fServer.Stop();
  EXPECT_EQ(TConnectionDescriptors::InUse(), before);
}

// Out of descriptors, the accepting thread sheds the waiting connection (its
// peer hears at once) and pauses instead of spinning on the readable
// listener; it reports the episode once and serves again afterwards.
TEST_F(StreamServerAttackTest, OutOfDescriptorsTheServerShedsAndPausesInsteadOfSpinning) {
  const int port = Start();
  const std::string thread = KernelThreadName("EncoderServerThread");
  ASSERT_TRUE(StreamServerEventually([&] { return testnet::TThreadsCPU(thread).Found(); }));
  // Opened before the descriptors run out.
  const testnet::TThreadsCPU cpu(thread);
  {
    testnet::TDescriptorsSpent spent;
    const int64_t before = cpu.Milliseconds();
    spent.FreeOne();
    TTestSocket shed(port);
    EXPECT_TRUE(shed.WaitForEnd(20000));
    spent.FreeOne();
    TTestSocket shedToo(port);
    EXPECT_TRUE(shedToo.WaitForEnd(20000));
    // A window of real time in which a thread that spins on its error would burn it all.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t used = cpu.Milliseconds() - before;
    EXPECT_LT(used, 100) << "the accept thread used " << used << " ms of CPU in 500 ms";
    EXPECT_TRUE(fReports.WaitFor([](const std::vector<std::string>& e) {
      return !e.empty() && e.front().find("Cannot accept connections: Too many open files") == 0;
    }));
  }
  Broadcast("burst");
  auto listener = Listener(port);
  EXPECT_EQ(listener->ReadUntil("\r\n\r\n", 20000).rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  EXPECT_EQ(listener->ReadExactly(5, 20000), "burst");
  EXPECT_TRUE(fReports.WaitFor([](const std::vector<std::string>& e) {
    return e.back().find("Accepting connections again; 2 refused while descriptors were short") == 0;
  }));
  EXPECT_EQ(fReports.Entries().size(), 2u) << "one report at the start and one at the end of the episode";
}

}  // namespace
}  // namespace skarvel::test
