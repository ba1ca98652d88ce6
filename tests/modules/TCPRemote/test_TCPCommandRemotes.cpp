#include <gtest/gtest.h>

#include <algorithm>

#include "Instance/remotes/UDPServerRemote.h"
#include "Net/Server/HTTPTestSupport.h"
#include "RemoteTestSupport.h"
#include "modules/TCPRemote/JSONRemotes.h"
#include "modules/TCPRemote/TCPCommandRemotes.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {


class TCPServerRemoteTest : public RemoteTestBase {
protected:
  std::shared_ptr<TTCPServerRemote> NewServer(std::vector<std::pair<std::string, TVariant>> iFields) {
    iFields.insert(iFields.begin(), {"Port", 0});
    return AddRemote<TTCPServerRemote>(iFields);
  }
  // The lines a peer reads until it has been quiet for a moment.
  static TTexts Replies(TTCPConnection& iPeer) {
    TTexts lines;
    iPeer.SetReadTimeout(100);
    for (;;) {
      try {
        lines.push_back(iPeer.ReadLn());
      } catch (const ETCPError&) {
        return lines;
      }
    }
  }
};

}  // namespace

// One table for the line protocol: what a peer sends, what it hears, what runs.
TEST_F(TCPServerRemoteTest, TheLineProtocol) {
  const struct {
    const char* Name;
    std::vector<std::pair<std::string, TVariant>> Settings;
    TTexts Sent;
    TTexts Replies;
    TTexts Commands;
  } cases[] = {
      {"plain lines, LF or CR LF", {}, {"PLAYER 1-1 START\r\n", "PLAYER 1-2 START\n"}, {}, {"PLAYER 1-1 START", "PLAYER 1-2 START"}},
      {"a line in pieces", {}, {"PLAY", "ER 1-1 ST", "OP\r", "\n"}, {}, {"PLAYER 1-1 STOP"}},
      {"two commands in one line", {}, {"PLAYER 1-1 START;PLAYER 1-2 START\r\n"}, {}, {"PLAYER 1-1 START", "PLAYER 1-2 START"}},
      {"empty lines", {}, {"\r\n", "\n", "  \r\n"}, {}, {}},
      {"bytes beyond ASCII", {}, {"SYSTEMLOG gr\xc3\xbc\xc3\x9f\r\n"}, {}, {"SYSTEMLOG gr????"}},
      {"a cut-off last line", {}, {"PLAYER 1-1 START\r\nPLAYER 1-2 ST"}, {}, {"PLAYER 1-1 START"}},
      {"the password first",
       {{"Password", "secret"}},
       {"PLAYER 1-1 START\r\n", "AUTH secret \r\n", "AUTH Secret\r\n", "AUTH secret\r\n", "PLAYER 1-1 START\r\n",
        "AUTH other\r\n"},
       {"AUTH REQUIRED", "AUTH REQUIRED", "AUTH REQUIRED", "AUTH OK"},
       {"PLAYER 1-1 START", "AUTH other"}},
      {"the prefix",
       {{"CommandPrefix", "STUDIO"}},
       {"STUDIO PLAYER 1-1 START\r\n", "STUDIOPLAYER 1-2 START\r\n", "studio PLAYER 1-3 START\r\n", "STUDIO \r\n",
        "PLAYER 1-4 START\r\n"},
       {},
       {"PLAYER 1-1 START"}},
      {"commands that run files or pause are refused, with the whole line they came in",
       {},
       {"RUNACTIONLIST /tmp/x.ska;PLAYER 1-1 START\r\n", "bugreport\r\n", "FREEZETIMEOUT 10\r\n",
        "PLAYER 1-1 START;SLEEP 3000;PLAYER 1-2 START\r\n", "PLAYER 1-3 START\r\n"},
       {},
       {"PLAYER 1-3 START"}},
      {"unless the allow-list names them",
       {{"AllowedCommands", "runactionlist, BUGREPORT"}},
       {"\"RUNACTIONLIST /tmp/a;b.ska\";PLAYER 1-1 START\r\n"},
       {},
       {"RUNACTIONLIST /tmp/a;b.ska", "PLAYER 1-1 START"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto server = NewServer(c.Settings);
    const size_t before = Commands().size();
    auto peer = ConnectTestPeer(server->GetListeningPort());
    TTexts replies;
    for (const auto& piece : c.Sent) {
      peer->Write(piece);
      for (auto& line : Replies(*peer)) replies.push_back(line);
    }
    peer->Disconnect();
    ASSERT_TRUE(Until([&] { return server->GetClientCount() == 0; }));
    TTexts all = CommandsAfter(before + c.Commands.size());
    EXPECT_EQ(TTexts(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.Commands);
    EXPECT_EQ(replies, c.Replies);
    server->SetActive(false);
    fController->Remove(server);
  }
  EXPECT_FALSE(LogHas("secret")) << "a password reached the log";
}

TEST_F(TCPServerRemoteTest, AnOversizedLineEndsOnlyThatConnection) {
  auto server = NewServer({});
  auto flooder = ConnectTestPeer(server->GetListeningPort());
  auto other = ConnectTestPeer(server->GetListeningPort());
  try {
    flooder->Write(std::string(200 * 1024, 'x'));
  } catch (const ETCPError&) {
    // the server may close before all of it is written
  }
  flooder->SetReadTimeout(5000);
  EXPECT_THROW(flooder->ReadLn(), ETCPClosed);
  other->Write("PLAYER 1-1 START\r\n");
  EXPECT_EQ(CommandsAfter(1), TTexts{"PLAYER 1-1 START"});
  EXPECT_TRUE(LogHas("Line too long from 127.0.0.1"));
  auto later = ConnectTestPeer(server->GetListeningPort());
  later->Write("PLAYER 1-2 START\r\n");
  EXPECT_EQ(CommandsAfter(2), (TTexts{"PLAYER 1-1 START", "PLAYER 1-2 START"}));
}

TEST_F(TCPServerRemoteTest, PasswordGuessesAreLimitedPerPeerOnTheClock) {
  auto server = NewServer({{"Password", "right"}});
  auto peer = ConnectTestPeer(server->GetListeningPort());
  // Lines before the login are answered but are no guesses: they lock nobody out.
  for (int i = 0; i < 3 * TLoginRateLimiter::FreeFailures; ++i) {
    peer->WriteLn("PLAYER 1-1 START");
    EXPECT_EQ(Replies(*peer), TTexts{"AUTH REQUIRED"});
  }
  for (int i = 0; i < TLoginRateLimiter::FreeFailures; ++i) {
    peer->WriteLn("AUTH wrong" + std::to_string(i));
    EXPECT_EQ(Replies(*peer), TTexts{"AUTH REQUIRED"});
  }
  // Locked for a second: even the right password does not count yet.
  peer->WriteLn("AUTH right");
  EXPECT_EQ(Replies(*peer), TTexts{"AUTH REQUIRED"});
  fClock->Advance(999);
  peer->WriteLn("AUTH right");
  EXPECT_EQ(Replies(*peer), TTexts{"AUTH REQUIRED"});
  fClock->Advance(1);
  peer->WriteLn("AUTH right");
  EXPECT_EQ(Replies(*peer), TTexts{"AUTH OK"});
  peer->WriteLn("PLAYER 1-1 START");
  EXPECT_EQ(CommandsAfter(1), TTexts{"PLAYER 1-1 START"});
  EXPECT_TRUE(LogHas("Failed login from 127.0.0.1; its next attempt counts after 1000 ms"));
  EXPECT_TRUE(LogHas("Login from 127.0.0.1 not checked: too many failed logins, 1 ms to wait"));
  EXPECT_FALSE(LogHas("wrong"));
  EXPECT_FALSE(LogHas("right"));
}

// A full server makes room from connections that have not spoken yet: not
// logged in, or without a password not a line sent. A console that has keeps
// its place however long it is quiet.
TEST_F(TCPServerRemoteTest, AFullServerMakesRoomOnlyFromConnectionsNotLoggedIn) {
  const struct {
    const char* Name;
    const char* Password;
    const char* Hello;  // what a console sends first
    TTexts Replies;     // and hears
  } cases[] = {
      {"with a password: until it logs in", "pw", "AUTH pw", {"AUTH OK"}},
      {"without: until its first line", "", "", {}},
  };
  size_t commands = 0;
  // A console says hello and runs a command: once that has run, the server
  // has read its first line.
  auto settle = [&](TTCPConnection& iConsole, const std::string& iHello, const TTexts& iReplies, int iPlayer) {
    iConsole.WriteLn(iHello);
    EXPECT_EQ(Replies(iConsole), iReplies);
    const std::string command = "PLAYER 1-" + std::to_string(iPlayer) + " START";
    iConsole.WriteLn(command);
    EXPECT_EQ(CommandsAfter(++commands).back(), command);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto server = NewServer({{"Password", c.Password}, {"MaxConnections", 2}, {"MaxConnectionsPerPeer", 0}});
    const int port = server->GetListeningPort();
    auto console = ConnectTestPeer(port);
    settle(*console, c.Hello, c.Replies, 1);
    auto idle = ConnectTestPeer(port);
    ASSERT_TRUE(Until([&] { return server->GetClientCount() == 2; }));
    // The idle stranger gives way to the newcomer, the console stays.
    auto newcomer = ConnectTestPeer(port);
    idle->SetReadTimeout(5000);
    EXPECT_THROW(idle->ReadLn(), ETCPClosed);
    settle(*newcomer, c.Hello, c.Replies, 2);
    // Both places are taken by consoles now: a further connection is refused at once.
    auto refused = ConnectTestPeer(port);
    refused->SetReadTimeout(5000);
    EXPECT_THROW(refused->ReadLn(), ETCPClosed);
    EXPECT_TRUE(Until([&] { return LogHas("Refused 1 connection(s): at most 2 connections"); }));
    // Both consoles are still heard.
    console->WriteLn("PLAYER 1-3 START");
    EXPECT_EQ(CommandsAfter(++commands).back(), "PLAYER 1-3 START");
    newcomer->WriteLn("PLAYER 1-4 START");
    EXPECT_EQ(CommandsAfter(++commands).back(), "PLAYER 1-4 START");
    server->SetActive(false);  // its port closes; the next case has a server of its own
  }
}

// A stranger opens 1,100 connections from many addresses and sends nothing:
// the server stays within its bound, a thread each, and a console that
// logs in meanwhile is served, as is the one that was there before.
TEST_F(TCPServerRemoteTest, IdleStrangersLeaveTheServerAnsweringItsConsoles) {
  constexpr int kIdle = 1100, kAddresses = 22;  // 50 from each, below the bound of one address
  auto server = NewServer({{"Password", "pw"}});
  const int port = server->GetListeningPort();
  auto console = ConnectTestPeer(port);
  console->WriteLn("AUTH pw");
  EXPECT_EQ(Replies(*console), TTexts{"AUTH OK"});
  std::vector<std::unique_ptr<testnet::TTestSocket>> idle;
  for (int i = 0; i < kIdle; ++i)
    idle.push_back(std::make_unique<testnet::TTestSocket>(port, "127.0.0.1",
                                                          "127.0.0." + std::to_string(2 + i % kAddresses)));
  EXPECT_TRUE(Until([&] { return server->GetClientCount() <= 256; }));
  // It waits its turn behind the strangers still in the listener's backlog.
  auto newcomer = ConnectTestPeer(port);
  newcomer->WriteLn("AUTH pw");
  newcomer->SetReadTimeout(30000);
  EXPECT_EQ(newcomer->ReadLn(), "AUTH OK");
  console->WriteLn("PLAYER 1-1 START");
  newcomer->WriteLn("PLAYER 1-2 START");
  TTexts commands = CommandsAfter(2);
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(commands, (TTexts{"PLAYER 1-1 START", "PLAYER 1-2 START"}));
  // The oldest strangers gave way; no more than the bound were ever held.
  // A stranger whose connection still waits in the listener's backlog (or
  // retries one that was full) looks open from its side until the server has
  // taken it in and let an older one go.
  EXPECT_LE(server->GetClientCount(), 256u);
  int open = 0;
  EXPECT_TRUE(Until([&] {
    open = 0;
    for (auto& socket : idle) open += socket->Ended() ? 0 : 1;
    return open <= 256;
  }, 30)) << open << " strangers still open";
  EXPECT_LE(server->GetClientCount(), 256u);
}

TEST_F(TCPServerRemoteTest, OnlyTheLoopbackInterfaceWithoutAPassword) {
  // The log names where it listens ("#" stands for the port) and, for this
  // computer alone, what opens it to others.
  const struct {
    const char* BindIP;
    const char* Password;
    bool Listens;
    const char* Logged;
  } cases[] = {
      {"", "", true, "listening on 127.0.0.1:# (this computer only; a password and \"BindIP\" open it to others)"},
      {"127.0.0.1", "pw", true, "listening on 127.0.0.1:# (this computer only; \"BindIP\" opens it to others)"},
      {"127.0.0.1; ::1", "", true, "listening on 127.0.0.1:#, [::1]:# (this computer only;"},
      {"0.0.0.0", "", false, ""},
      {"127.0.0.1, 0.0.0.0", "", false, ""},
      {"0.0.0.0", "pw", true, "TCP Server: listening on 0.0.0.0:#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.BindIP);
    auto server = NewServer({{"BindIP", c.BindIP}, {"Password", c.Password}});
    EXPECT_EQ(server->GetListeningPort() != 0, c.Listens);
    if (c.Listens) {
      const std::string logged = ReplaceAll(c.Logged, "#", std::to_string(server->GetListeningPort()));
      EXPECT_TRUE(LogHas(logged)) << logged;
    }
    if (!c.Listens) {
      EXPECT_TRUE(LogHas("Refusing to listen on 0.0.0.0 without a password"));
      EXPECT_THROW(ConnectTestPeer(FreeTestPort()), ETCPError);
    } else {
      auto peer = ConnectTestPeer(server->GetListeningPort());
      EXPECT_TRUE(peer->Connected());
    }
    server->SetActive(false);
    fController->Remove(server);
  }
}

TEST_F(TCPServerRemoteTest, WriteLineReachesEveryOpenConnection) {
  auto server = NewServer({{"Password", "pw"}});
  server->WriteLine("nobody hears this");
  auto first = ConnectTestPeer(server->GetListeningPort());
  auto second = ConnectTestPeer(server->GetListeningPort());
  ASSERT_TRUE(Until([&] { return server->GetClientCount() == 2; }));
  server->WriteLine("NOW PLAYING");
  server->SendString("raw");
  EXPECT_EQ(first->ReadLn(), "NOW PLAYING");
  EXPECT_EQ(second->ReadLn(), "NOW PLAYING");
  EXPECT_EQ(second->ReadUntil('w'), "ra");
}

// ---------------------------------------------------------------- client

namespace {

class TCPClientRemoteTest : public RemoteTestBase {};

}  // namespace

TEST_F(TCPClientRemoteTest, LogsInOnEveryConnectionAndRunsWhatThePeerSends) {
  TTestListener listener;
  auto client = AddRemote<TTCPClientRemote>(
      {{"Host", "127.0.0.1"}, {"Port", listener.Port()}, {"Password", "pw"}, {"CommandPrefix", "B"}});
  auto peer = listener.Accept();
  ASSERT_TRUE(peer);
  peer->SetReadTimeout(5000);
  EXPECT_EQ(peer->ReadLn(), "AUTH pw");
  // A sequence with a refused pause runs not at all, not shortened.
  peer->Write("AUTH OK\r\nB PLAYER 1-1 START\r\nA PLAYER 1-2 START\r\nB SLEEP 10;B\r\nB C\r\n");
  EXPECT_EQ(CommandsAfter(2), (TTexts{"PLAYER 1-1 START", "C"}));
  peer.reset();
  auto again = listener.Accept();
  ASSERT_TRUE(again) << "no reconnect";
  again->SetReadTimeout(5000);
  EXPECT_EQ(again->ReadLn(), "AUTH pw");
  client->WriteLine("HELLO \xc3\xa4");
  EXPECT_EQ(again->ReadLn(), "HELLO \xc3\xa4");
  EXPECT_TRUE(LogHas("TCP Client: Connection lost"));
}

TEST_F(TCPClientRemoteTest, DummyModeSendsNoLoginAndRunsNothing) {
  TTestListener listener;
  auto client = AddRemote<TTCPClientRemote>(
      {{"Host", "127.0.0.1"}, {"Port", listener.Port()}, {"Password", "pw"}, {"DummyMode", true}});
  auto peer = listener.Accept();
  ASSERT_TRUE(peer);
  peer->Write("PLAYER 1-1 START\r\n");
  ASSERT_TRUE(Until([&] { return client->GetConnectionState() == csConnected; }));
  client->WriteLine("SCRIPT LINE");
  peer->SetReadTimeout(5000);
  EXPECT_EQ(peer->ReadLn(), "SCRIPT LINE");
  EXPECT_EQ(CommandsAfter(1), TTexts{});
}

TEST_F(TCPClientRemoteTest, SendingWithoutAConnectionRaises) {
  auto client = AddRemote<TTCPClientRemote>({{"Host", "127.0.0.1"}, {"Port", FreeTestPort()}});
  EXPECT_THROW(client->WriteLine("X"), ETCPError);
}

// ---------------------------------------------------------------- stored form

TEST_F(TCPServerRemoteTest, EachRemoteKeepsItsOwnDefaultPort) {
  const struct {
    std::shared_ptr<TConfigObject> Remote;
    const char* ClassID;
    const char* Caption;
    int Port;
  } cases[] = {
      {CreateInstanceObject<TTCPServerRemote>(fInstance), "TCPServer", "TCP Server", 9302},
      {CreateInstanceObject<TTCPClientRemote>(fInstance), "TCPClient", "TCP Client", 9303},
      {CreateInstanceObject<TUDPServerRemote>(fInstance), "UDPServer", "UDP Server", 9303},
      {CreateInstanceObject<TJSONServerRemote>(fInstance), "JSONServer", "JSON Server", 9303},
      {CreateInstanceObject<TJSONClientRemote>(fInstance), "JSONClient", "JSON Client", 9303},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ClassID);
    EXPECT_EQ(c.Remote->GetObjectClassID(), c.ClassID);
    EXPECT_EQ(c.Remote->GetCaption(), c.Caption);
    EXPECT_EQ(c.Remote->GetField("Port").AsInteger(), c.Port);
    // A stored section without "Port" keeps the class's own.
    auto values = c.Remote->GetConfig();
    values->WriteString("Port", "");
    c.Remote->SetConfig(values);
    EXPECT_EQ(c.Remote->GetField("Port").AsInteger(), c.Port);
  }
}
