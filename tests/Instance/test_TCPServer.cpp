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

// Descriptors that run out as the server starts, before its accept thread
// has run at all, still leave it the spare descriptor it turns connections
// away with: the peer hears at once, the thread rests, and once descriptors
// are free again the server answers. (An accept thread that already waits
// in accept holds the descriptor of its next connection: that one may be
// served; the one after it is turned away.)
TEST_F(TCPServerTest, DescriptorsSpentBeforeTheAcceptThreadRunsStillTurnConnectionsAway) {
  testnet::TSharedProcessor behind;  // the accept thread waits until this one blocks
  const int port = Start();
  {
    testnet::TDescriptorsSpent spent;
    // Two for reading the thread's CPU time (the task folder and its file),
    // of which one stays open; two for the clients.
    spent.FreeOne();
    spent.FreeOne();
    const testnet::TThreadsCPU cpu(KernelThreadName("TCPServerTest Listener"));
    ASSERT_TRUE(cpu.Found());
    spent.FreeOne();
    const int64_t before = cpu.Milliseconds();
    testnet::TTestSocket first(port);
    testnet::TTestSocket second(port);
    behind.Release();
    first.Send("first\n");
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
