/*
 * Runs the asynchronous TCP clients and the connection class under them against real loopback
 * sockets. A client test attaches its handlers, sets host and port, switches the client on, takes
 * the other end of the connection from a listener and then polls until the client has caught up.
 * Retry pauses follow a virtual clock that the test moves by hand, while socket events take real
 * time, so waits are bounded polls rather than fixed sleeps. Handlers may run while the test
 * thread looks at their results, so what they share is locked or atomic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "lib/SimpleTCPClient/SimpleTCPClient.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Records the client's log lines and states.
class TClientRecord {
public:
  // The handlers keep a pointer to this record, so it has to outlive the client: it is a fixture
  // member, the client a local of the test body. Attach before SetActive(true), or the first
  // "Connecting to" line is missed.
  void Attach(TBaseSimpleTCPClient& iClient) {
    iClient.OnLog = [this](TTCPLogLevel, const std::string& iText) { Add(fLines, iText); };
    iClient.OnStateChange = [this](TTCPConnectionState iState) { Add(fStates, std::to_string(int(iState))); };
  }
  std::vector<std::string> Lines() { return Copy(fLines); }
  // Matches by prefix, so "Connecting to" also counts lines that go on with an address. It works
  // on a copy and holds no lock while counting.
  size_t Count(const std::string& iPrefix) {
    auto lines = Lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(iPrefix); });
  }

private:
  void Add(std::vector<std::string>& ioList, std::string iText) {
    std::lock_guard<std::mutex> guard(fMutex);
    ioList.push_back(std::move(iText));
  }
  std::vector<std::string> Copy(const std::vector<std::string>& iList) {
    std::lock_guard<std::mutex> guard(fMutex);
    return iList;
  }
  // Guards both lists.
  std::mutex fMutex;
  std::vector<std::string> fLines, fStates;
};

class SimpleTCPClientTest : public ::testing::Test {
protected:
  // Must stay above fScope, which is built from it: members are initialized in the order they are
  // declared.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TClientRecord fRecord;

  bool Until(const std::function<bool()>& iCondition) { return WaitForNetwork(iCondition, 10, fClock.get()); }
};

}  // namespace

TEST_F(SimpleTCPClientTest, QueuedBytesArriveInOrderAndTheConnectionIsLogged) {
  TTestListener listener;
  TSimpleBufferedAsyncTCPClient client;
  fRecord.Attach(client);
  client.SetHost("127.0.0.1");
  client.SetPort(listener.Port());
  client.SetActive(true);
  client.SetActive(true);  // a second switch-on starts nothing more
  auto peer = listener.Accept();
  ASSERT_TRUE(peer);
  // The kernel can complete a connection before the client has noted it, so the accepted peer
  // alone does not prove csConnected.
  ASSERT_TRUE(Until([&] { return client.GetState() == csConnected; }));
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    const std::string part = "line " + std::to_string(i) + "\r\n";
    client.Write(part);
    expected += part;
  }
  peer->SetReadTimeout(5000);
  std::string received;
  while (received.size() < expected.size()) received += peer->ReadLn() + "\r\n";
  EXPECT_EQ(received, expected);
  // A second connection from the repeated switch-on would be waiting here.
  EXPECT_EQ(listener.Accept(0.05), nullptr);
  const std::string address = "127.0.0.1:" + std::to_string(listener.Port());
  EXPECT_EQ(fRecord.Lines(), (std::vector<std::string>{"Connecting to " + address,
                                                       "Connection to " + address + " established"}));
  client.SetActive(false);
  EXPECT_EQ(client.GetState(), csDisabled);
  EXPECT_EQ(fRecord.Lines().back(), "Connection closed");
}

TEST_F(SimpleTCPClientTest, ALostPeerIsReconnectedAtOnceAndTheBufferedReaderGetsEveryByte) {
  TTestListener listener;
  TSimpleBufferedAsyncTCPClient client;
  fRecord.Attach(client);
  // Guards data and connections, which the handlers change while the test polls them.
  std::mutex mutex;
  std::string data;
  int connections = 0;
  client.OnData = [&](const std::string& iBytes) {
    std::lock_guard<std::mutex> guard(mutex);
    data += iBytes;
  };
  client.OnNewConnection = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    ++connections;
  };
  client.SetHost("127.0.0.1");
  client.SetPort(listener.Port());
  client.SetActive(true);
  auto first = listener.Accept();
  ASSERT_TRUE(first);
  // TCP may deliver the two writes as one chunk or as several, so only the joined text is
  // compared.
  first->Write("hello ");
  first->Write("world");
  ASSERT_TRUE(Until([&] {
    std::lock_guard<std::mutex> guard(mutex);
    return data == "hello world";
  }));
  first.reset();  // the peer goes
  auto second = listener.Accept();
  ASSERT_TRUE(second) << "no new attempt after the loss";
  // The state alone could still be that of the first connection; the logged loss shows that
  // csConnected now means the second. The clock is never advanced here, so the retry cannot have
  // waited for a pause.
  ASSERT_TRUE(Until([&] { return client.GetState() == csConnected && fRecord.Count("Connection lost") == 1; }));
  second->Write("again");
  ASSERT_TRUE(Until([&] {
    std::lock_guard<std::mutex> guard(mutex);
    return data == "hello worldagain" && connections == 2;
  }));
  client.SetActive(false);
}

TEST_F(SimpleTCPClientTest, RetriesWaitLongerEachTimeAndLogOnlyTheChangeOfState) {
  TSimpleBufferedAsyncTCPClient client;
  fRecord.Attach(client);
  const int port = FreeTestPort();
  client.SetHost("127.0.0.1");
  client.SetPort(port);
  client.SetRetryDelays(1000, 4000);
  client.SetActive(true);
  ASSERT_TRUE(Until([&] { return fRecord.Count("Unable to connect") == 1; }));
  // Failed attempts at 0, 1000, 3000, 7000, 11000 ms: the pause doubles up to its cap.
  fClock->Advance(6900);
  // The clock stands at 6900: the attempts at 0, 1000 and 3000 have failed and the next is due at
  // 7000. Listening only from now on makes that attempt the first that can succeed.
  TTestListener listener(port);
  fClock->Advance(50);
  // At 6950 an early attempt would already sit in the listener's queue; the next 50 ms reach 7000.
  EXPECT_EQ(listener.Accept(0.1), nullptr) << "an attempt came before its pause was over";
  fClock->Advance(50);
  auto peer = listener.Accept(5);
  ASSERT_TRUE(peer) << "no attempt once the pause was over";
  ASSERT_TRUE(Until([&] { return client.GetState() == csConnected; }));
  // Three attempts failed and a fourth succeeded, yet each text was logged once.
  EXPECT_EQ(fRecord.Count("Unable to connect"), 1u);
  EXPECT_EQ(fRecord.Count("Connecting to"), 1u);
  client.SetActive(false);
}

TEST_F(SimpleTCPClientTest, SwitchingOffWhileFailingEndsQuietly) {
  TSimpleBufferedAsyncTCPClient client;
  fRecord.Attach(client);
  client.SetHost("");  // no host: every attempt fails
  client.SetPort(1);
  client.SetActive(true);
  ASSERT_TRUE(Until([&] { return fRecord.Count("Unable to connect") == 1; }));
  client.SetActive(false);
  EXPECT_EQ(client.GetState(), csDisabled);
  // Gives a retry left behind by the switch-off time to fire; it would change neither count if
  // none is left.
  fClock->Advance(20000);
  EXPECT_EQ(fRecord.Count("Unable to connect"), 1u);
  EXPECT_EQ(fRecord.Count("Connection closed"), 0u);
}

TEST_F(SimpleTCPClientTest, TheLineReaderOwnerReadsWhatThePeerSends) {
  TTestListener listener;
  TSimpleAsyncTCPClient client;
  std::mutex mutex;
  std::vector<std::string> lines;
  client.OnReceive = [&] {
    // Read before taking the lock: ReadLn may wait for the rest of a line, and the polling test
    // thread needs the mutex meanwhile.
    std::string line = client.Connection().ReadLn();
    std::lock_guard<std::mutex> guard(mutex);
    lines.push_back(line);
  };
  client.SetHost("127.0.0.1");
  client.SetPort(listener.Port());
  client.SetActive(true);
  auto peer = listener.Accept();
  ASSERT_TRUE(peer);
  // The segments cut through a word and through a "\r\n" pair. Each call of the handler reads one
  // line, so four lines need four calls, however the bytes arrive.
  peer->Write("ONE\r\nTW");
  peer->Write("O\nTHREE\r");
  peer->Write("\n\r\n");
  ASSERT_TRUE(Until([&] {
    std::lock_guard<std::mutex> guard(mutex);
    return lines.size() == 4;
  }));
  EXPECT_EQ(lines, (std::vector<std::string>{"ONE", "TWO", "THREE", ""}));
  client.SetActive(false);
}

TEST_F(SimpleTCPClientTest, TheBufferedReaderReportsSilence) {
  TTestListener listener;
  TSimpleBufferedAsyncTCPClient client;
  std::atomic<int> silent{0};
  client.OnNoData = [&] { ++silent; };
  client.SetNoDataInterval(20);
  client.SetHost("127.0.0.1");
  client.SetPort(listener.Port());
  client.SetActive(true);
  auto peer = listener.Accept();
  ASSERT_TRUE(peer);
  // Three reports show that the handler repeats while the silence lasts.
  EXPECT_TRUE(Until([&] { return silent >= 3; }));
  client.SetActive(false);
}

// ---------------------------------------------------------------- the connection

TEST(TCPConnectionTest, LinesAreFramedWhateverTheSegmentsAndLineEnds) {
  // At most one "\r" before the "\n" belongs to the line end, so "A\r\r\n" keeps its first "\r".
  const struct {
    std::vector<std::string> Segments;
    std::vector<std::string> Lines;
  } cases[] = {
      {{"A\n"}, {"A"}},
      {{"A\r\n"}, {"A"}},
      {{"A\r\r\n"}, {"A\r"}},
      {{"A", "B", "\r", "\n"}, {"AB"}},
      {{"A\nB\r\nC"}, {"A", "B"}},  // a peer cut off mid-line sent no whole line
      {{"\n\n"}, {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Segments.front());
    TTestListener listener;
    auto client = ConnectTestPeer(listener.Port());
    auto server = listener.Accept();
    ASSERT_TRUE(server);
    for (const auto& segment : c.Segments) client->Write(segment);
    // Ending the stream is what ends the read loop: once the whole lines are used up, ReadLn
    // throws ETCPClosed.
    client->Disconnect();
    server->SetReadTimeout(5000);
    std::vector<std::string> lines;
    for (;;) {
      try {
        lines.push_back(server->ReadLn());
      } catch (const ETCPClosed&) {
        break;
      }
    }
    EXPECT_EQ(lines, c.Lines);
  }
}

TEST(TCPConnectionTest, AnOversizedLineEndsTheConnection) {
  TTestListener listener;
  auto client = ConnectTestPeer(listener.Port());
  auto server = listener.Accept();
  ASSERT_TRUE(server);
  server->SetMaxLineLength(1000);
  server->SetReadTimeout(5000);
  // The short line shares a write with 5000 bytes that have no line end; it must still come out
  // before the limit of 1000 is enforced.
  client->Write("SHORT\r\n" + std::string(5000, 'x'));
  EXPECT_EQ(server->ReadLn(), "SHORT");
  EXPECT_THROW(server->ReadLn(), ETCPLineTooLong);
  EXPECT_FALSE(server->Connected());
  char byte;
  client->SetReadTimeout(5000);
  EXPECT_THROW(client->ReadUntil(byte = '\n'), ETCPClosed);
}

TEST(TCPConnectionTest, ConnectFailuresNameTheirReason) {
  TTCPConnection connection;
  const int port = FreeTestPort();
  try {
    connection.Connect("127.0.0.1", port, 1000);
    FAIL() << "connected to a port nobody listens on";
  } catch (const ETCPError& e) {
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
  // 70000 is above 65535, the highest TCP port. All three attempts use one object, which must be
  // left unconnected.
  EXPECT_THROW(connection.Connect("127.0.0.1", 70000, 1000), ETCPError);
  EXPECT_THROW(connection.Connect("", 80, 1000), ETCPError);
  EXPECT_FALSE(connection.Connected());
}

TEST(TCPConnectionTest, BindAddressListsSplitAtCommasAndSemicolons) {
  // An empty text gives no entries rather than one empty entry, and neither does a trailing
  // semicolon; blanks around an address are trimmed.
  EXPECT_EQ(SplitBindIPs(""), std::vector<std::string>{});
  EXPECT_EQ(SplitBindIPs("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(SplitBindIPs(" 127.0.0.1 , ::1;10.0.0.1 ;"),
            (std::vector<std::string>{"127.0.0.1", "::1", "10.0.0.1"}));
}
