// The listening TCP server the remotes run, on its own: a process that runs
// out of descriptors as the server starts.
#include "Instance/remotes/TCPServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Net/Server/HTTPTestSupport.h"

namespace skarvel::test {
namespace {

// A server that answers each line with the line.
class TCPServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fServer.ThreadName = "TCPServerTest";
    fServer.OnError = [this](const std::string& iText) { fErrors.Add(iText); };
    fServer.OnExecute = [](TTCPServer::TClient& iClient) { iClient.Send(iClient.Link.ReadLn() + "\n"); };
  }
  void TearDown() override { fServer.Stop(); }
  int Start() {
    fServer.Start({"127.0.0.1"}, 0);
    return fServer.Port();
  }

  TTCPServer fServer;
  testnet::TRecorder fErrors;
};

// Descriptors that run out as soon as the server has started (its accept
// thread may not have run yet) still leave it the spare descriptor it
// turns connections away with: the peer hears at once, the thread rests,
// and once descriptors are free again the server answers. (An accept
// thread that already waits in accept holds the descriptor of its next
// connection: that one may be served; the one after it is turned away.)
TEST_F(TCPServerTest, DescriptorsSpentAsTheServerStartsStillTurnConnectionsAway) {
  const int port = Start();
  // The thread's CPU time is read, and the clients' sockets made, while
  // there are descriptors.
  const testnet::TThreadsCPU cpu(KernelThreadName("TCPServerTest Listener"));
  ASSERT_TRUE(cpu.Found());
  testnet::TTestSocket first{testnet::TTestSocket::Unconnected{}}, second{testnet::TTestSocket::Unconnected{}};
  {
    testnet::TDescriptorsSpent spent;
    const int64_t before = cpu.Milliseconds();
    first.Connect(port);
    second.Connect(port);
    try {
      first.Send("first\n");
    } catch (const std::exception&) {
      // Turned away already.
    }
    EXPECT_TRUE(second.WaitForEnd(20000)) << "the connection was left hanging in the backlog";
    // The first one is either served or turned away, never left hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!first.Ended() && first.Buffered() != "first\n" && std::chrono::steady_clock::now() < end) first.Fill(100);
    EXPECT_TRUE(first.Ended() || first.Buffered() == "first\n") << first.Buffered();
    // A window of real time in which a thread that spins on its error would burn it all.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t used = cpu.Milliseconds() - before;
    EXPECT_LT(used, 100) << "the accept thread used " << used << " ms of CPU in 500 ms";
  }
  testnet::TTestSocket client(port);
  client.Send("hello\n");
  EXPECT_EQ(client.ReadUntil("\n", 20000), "hello\n");
  EXPECT_TRUE(fErrors.WaitFor([](const std::vector<std::string>& e) {
    return !e.empty() && e.front().find("Cannot accept connections: Too many open files") == 0 &&
           e.back().find("Accepting connections again;") == 0;
  }));
}

}  // namespace
}  // namespace skarvel::test
