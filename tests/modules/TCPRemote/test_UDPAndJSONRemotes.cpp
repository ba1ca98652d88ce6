/*
 * Tests the UDP command remote and the JSON server and client remotes against test peers, and at
 * the end against netcat and socat. Remotes are added with their settings, peers send raw bytes,
 * and the results are read from the command list, the observed messages, the log or the peer's own
 * socket. For UDP a datagram is the unit of text, while JSON messages on a TCP stream are
 * separated by a NUL byte. Since the remotes work while the test goes on, the checks first wait
 * for a count or a state.
 */
#include <gtest/gtest.h>

#include "Instance/remotes/UDPServerRemote.h"
#include "RemoteTestSupport.h"
#include "modules/TCPRemote/JSONRemotes.h"
#include "modules/TCPRemote/TCPCommandRemotes.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {


class UDPServerRemoteTest : public RemoteTestBase {};

}  // namespace

TEST_F(UDPServerRemoteTest, EveryDatagramIsOneCommandText) {
  const struct {
    const char* Name;
    const char* Password;
    // Where a case holds refused text, an accepted datagram comes last. Once its command has run,
    // the refused ones sent before it have had their turn. UDP has no connection to stay logged
    // in, so the password is the first line of the datagram that carries the command.
    TTexts Datagrams;
    TTexts Commands;
  } cases[] = {
      {"one text, two commands", "", {"PLAYER 1-1 START;PLAYER 1-2 START"}, {"PLAYER 1-1 START", "PLAYER 1-2 START"}},
      {"empty datagrams", "", {"", " ; "}, {}},
      {"invalid UTF-8 stops nothing", "", {"SYSTEMLOG \xff\xfe", "PLAYER 1-1 STOP"}, {"SYSTEMLOG \xff\xfe", "PLAYER 1-1 STOP"}},
      {"a text with refused commands runs not at all", "", {"SLEEP 10;BUGREPORT;PLAYER 1-3 START", "PLAYER 1-4 START"},
       {"PLAYER 1-4 START"}},
      {"the password line", "pw", {"PLAYER 1-1 START", "AUTH px\nPLAYER 1-2 START", "AUTH pw\r\nPLAYER 1-3 START"},
       {"PLAYER 1-3 START"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto server = AddRemote<TUDPServerRemote>({{"Port", 0}, {"Password", c.Password}});
    ASSERT_NE(server->GetListeningPort(), 0);
    // Commands from earlier cases stay in the list, so each case compares only what was added
    // after this point.
    const size_t before = Commands().size();
    for (const auto& datagram : c.Datagrams) SendUDPDatagram("127.0.0.1", server->GetListeningPort(), datagram);
    TTexts all = CommandsAfter(before + c.Commands.size());
    EXPECT_EQ(TTexts(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.Commands);
    server->SetActive(false);
    fController->Remove(server);
  }
  EXPECT_TRUE(LogHas("Datagram without the password from 127.0.0.1"));
  // The log may name the sender of a wrong password but not the password.
  EXPECT_FALSE(LogHas("px"));
}

TEST_F(UDPServerRemoteTest, ListensOnEveryAddressOfBindIPButNotBeyondLoopbackWithoutAPassword) {
  // A fixed port instead of 0, because both addresses are reached through the one number that
  // GetListeningPort() returns.
  auto both = AddRemote<TUDPServerRemote>({{"Port", FreeTestPort()}, {"BindIP", "127.0.0.1, 127.0.0.2"}});
  ASSERT_NE(both->GetListeningPort(), 0);
  SendUDPDatagram("127.0.0.1", both->GetListeningPort(), "PLAYER 1-1 START");
  SendUDPDatagram("127.0.0.2", both->GetListeningPort(), "PLAYER 1-2 START");
  EXPECT_EQ(CommandsAfter(2), (TTexts{"PLAYER 1-1 START", "PLAYER 1-2 START"}));
  auto open = AddRemote<TUDPServerRemote>({{"Port", 0}, {"BindIP", "0.0.0.0"}});
  // Port 0 was asked for, so a working socket would report the port it was given; 0 here means
  // that nothing listens.
  EXPECT_EQ(open->GetListeningPort(), 0);
  EXPECT_TRUE(LogHas("Refusing to listen on 0.0.0.0 without a password"));
}

// ---------------------------------------------------------------- JSON

namespace {

class JSONServerRemoteTest : public RemoteTestBase {
protected:
  std::shared_ptr<TJSONServerRemote> fServer;
  // Declared after fServer and therefore destroyed before it, so the observer goes first.
  std::unique_ptr<TRemoteMessages> fMessages;

  void StartServer(std::vector<std::pair<std::string, TVariant>> iFields = {}) {
    iFields.insert(iFields.begin(), {"Port", 0});
    fServer = AddRemote<TJSONServerRemote>(iFields);
    // Set up before any peer connects, since StartServer has not returned yet; the first connect
    // notice is not missed.
    fMessages = std::make_unique<TRemoteMessages>(fInstance, fServer);
  }
  // Waits for at least iCount messages but returns all that arrived. A timeout is not reported
  // here: the caller's comparison fails on a list that is too short, just as on one that is too
  // long.
  TTexts Received(size_t iCount) {
    Until([&] { return fMessages->Of(MSG_JSONSERVER_CLIENTDATA).size() >= iCount; });
    TTexts result;
    for (const auto& e : fMessages->Of(MSG_JSONSERVER_CLIENTDATA))
      result.push_back(std::dynamic_pointer_cast<IPersistentStorage>(e.ExtData)->AsJSon(false, false));
    return result;
  }
};

}  // namespace

TEST_F(JSONServerRemoteTest, MessagesAreFramedByNulWhateverTheSegments) {
  StartServer();
  auto peer = ConnectTestPeer(fServer->GetListeningPort());
  // The length is passed because a std::string built from the literal alone would end at the first
  // NUL. It is 7 + 1 + 5 + 1 = 14 bytes.
  peer->Write(std::string("{\"a\":1}\0[2,3]\0", 14));  // two in one segment
  peer->Write("{\"b\":");
  peer->Write("\"x");
  peer->Write(std::string("\"}\0", 3));  // one over three segments
  peer->Write(std::string("not json\0", 9));  // dropped without a trace
  peer->Write(std::string("\"caf\xe9\"\0", 7));  // Windows-1252 bytes
  peer->Write("{\"last\":true}");  // without NUL: handled when the peer closes
  peer->Disconnect();
  // The last message is delivered only when the connection ends, so this waits for the disconnect
  // and not for a count. Six texts were sent and five arrive, as "not json" yields none.
  ASSERT_TRUE(Until([&] { return fMessages->Of(MSG_JSONSERVER_CLIENTDISCONNECT).size() == 1; }));
  EXPECT_EQ(Received(5), (TTexts{"{\"a\":1.0}", "[2.0,3.0]", "{\"b\":\"x\"}", "\"caf\xc3\xa9\"", "{\"last\":true}"}));
  const auto types = fMessages->Types();
  EXPECT_EQ(types.front(), MSG_JSONSERVER_CLIENTCONNECT);
  EXPECT_EQ(types.back(), MSG_JSONSERVER_CLIENTDISCONNECT);
}

TEST_F(JSONServerRemoteTest, SendsEscapedJSONToTheChosenClients) {
  StartServer();
  auto first = ConnectTestPeer(fServer->GetListeningPort());
  auto second = ConnectTestPeer(fServer->GetListeningPort());
  ASSERT_TRUE(Until([&] { return fMessages->Of(MSG_JSONSERVER_CLIENTCONNECT).size() == 2; }));
  // The first peer was accepted first, so its number is the lower (the notices may come in either order).
  const auto connects = fMessages->Of(MSG_JSONSERVER_CLIENTCONNECT);
  const uint32_t firstID = std::min(connects[0].Data.at(0).AsCardinal(), connects[1].Data.at(0).AsCardinal());
  IPersistentObjectPtr data = CreatePersistentObject();
  data->SetString("title", "Gr\xc3\xbc\xc3\x9f");
  fServer->BroadcastExcept(firstID, data);
  fServer->SendTo(firstID, CreatePersistentNumber(7));
  // No client has this number. The call must neither throw nor reach the second peer, which the
  // timeout at the end checks.
  fServer->SendTo(999999, CreatePersistentNumber(8));
  const std::string wire = second->ReadUntil('\0');
  EXPECT_EQ(wire, "{\"title\":\"Gr\\u00FC\\u00DF\"}");
  EXPECT_TRUE(std::all_of(wire.begin(), wire.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }));
  // The broadcast was sent before the 7, so reading 7.0 first also shows that the excluded client
  // did not get it.
  EXPECT_EQ(first->ReadUntil('\0'), "7.0");
  second->SetReadTimeout(100);
  // A timeout and not ETCPClosed: the connection is still open, there is just nothing more to
  // read.
  EXPECT_THROW(second->ReadUntil('\0'), ETCPTimeout);
}

TEST_F(JSONServerRemoteTest, APeerOverTheBufferCapIsDisconnected) {
  StartServer({{"MaxMessageSize", 1000}});
  auto flooder = ConnectTestPeer(fServer->GetListeningPort());
  auto other = ConnectTestPeer(fServer->GetListeningPort());
  try {
    // 5001 bytes without a NUL never form a complete message, so the limit of 1000 has to apply to
    // what is still being collected. The server may close during the write, which is why an
    // exception is accepted here.
    flooder->Write("\"" + std::string(5000, 'x'));
  } catch (const ETCPError&) {
  }
  flooder->SetReadTimeout(5000);
  EXPECT_THROW(flooder->ReadUntil('\0'), ETCPClosed);
  other->Write(std::string("{\"ok\":1}\0", 9));
  EXPECT_EQ(Received(1), TTexts{"{\"ok\":1.0}"});
  EXPECT_TRUE(LogHas("exceeds 1000 bytes, disconnected"));
}

TEST_F(JSONServerRemoteTest, WithAPasswordTheFirstMessageMustLogIn) {
  StartServer({{"Password", "pw"}, {"BindIP", "0.0.0.0"}});
  auto wrong = ConnectTestPeer(fServer->GetListeningPort());
  // Both messages travel in one write, so the second may already be in the server's buffer when
  // the login fails. It must not be handed on either.
  wrong->Write(std::string("{\"AUTH\":\"nope\"}\0{\"x\":1}\0", 24));
  wrong->SetReadTimeout(5000);
  EXPECT_THROW(wrong->ReadUntil('\0'), ETCPClosed);
  auto right = ConnectTestPeer(fServer->GetListeningPort());
  right->Write(std::string("{\"AUTH\":\"pw\"}\0{\"x\":2}\0", 22));
  // One message in total: neither the successful login itself nor {"x":1} from the rejected peer
  // is reported.
  EXPECT_EQ(Received(1), TTexts{"{\"x\":2.0}"});
  EXPECT_FALSE(LogHas("nope"));
}

TEST_F(JSONServerRemoteTest, TheClientHandsOnWhatItReceivesAndSendsNulFramedJSON) {
  TTestListener listener;
  auto client = AddRemote<TJSONClientRemote>({{"Host", "127.0.0.1"}, {"Port", listener.Port()}});
  TRemoteMessages messages(fInstance, client);
  auto peer = listener.Accept();
  ASSERT_TRUE(peer);
  // The listener can accept before the client has noted that it is connected, and Send() below
  // needs the connection.
  ASSERT_TRUE(Until([&] { return client->GetConnectionState() == csConnected; }));
  peer->Write(std::string("{\"a\":\"\xc3\xa4\"}\0garbage\0[1]\0", 23));
  // Three texts are sent and two count; "garbage" is skipped and the connection goes on to deliver
  // [1].
  ASSERT_TRUE(Until([&] { return messages.Of(MSG_JSONCLIENT_DATA).size() == 2; }));
  EXPECT_EQ(std::dynamic_pointer_cast<IPersistentStorage>(messages.Of(MSG_JSONCLIENT_DATA)[0].ExtData)->AsJSon(false, false),
            "{\"a\":\"\xc3\xa4\"}");
  client->Send(CreatePersistentString("\xc3\xa4"));
  peer->SetReadTimeout(5000);
  EXPECT_EQ(peer->ReadUntil('\0'), "\"\\u00E4\"");
}

// ---------------------------------------------------------------- outside peers

namespace {

class OutsidePeersTest : public RemoteTestBase {
protected:
  // Runs a shell pipeline to its end; what it printed.
  static std::string Shell(const std::string& iCommand) {
    std::string output;
    FILE* pipe = ::popen(iCommand.c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    while (::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose waits for the pipeline and returns the status of its last command. A missing tool or
    // an expired timeout gives a value other than 0 and fails the test.
    EXPECT_EQ(::pclose(pipe), 0) << iCommand;
    return output;
  }
};

}  // namespace

TEST_F(OutsidePeersTest, NetcatAndSocatSpeakEveryProtocol) {
  auto tcp = AddRemote<TTCPServerRemote>({{"Port", 0}, {"Password", "pw"}});
  auto udp = AddRemote<TUDPServerRemote>({{"Port", 0}});
  auto json = AddRemote<TJSONServerRemote>({{"Port", 0}});
  TRemoteMessages messages(fInstance, json);
  // nc ends its side after the input; the last line has no end and runs nothing.
  const std::string replies = Shell("printf 'PLAYER 1-0 START\\nAUTH pw\\r\\nPLAYER 1-1 START\\r\\nPLAYER 1-2 ST' | "
                                    "timeout 10 nc -N 127.0.0.1 " + std::to_string(tcp->GetListeningPort()));
  // The command before the login is answered but not run. Replies end in CR LF even though that
  // first line came with a bare LF.
  EXPECT_EQ(replies, "AUTH REQUIRED\r\nAUTH OK\r\n");
  Shell("printf 'PLAYER 1-3 START;PLAYER 1-4 START' | timeout 10 socat -u - UDP:127.0.0.1:" +
        std::to_string(udp->GetListeningPort()));
  EXPECT_EQ(CommandsAfter(3), (TTexts{"PLAYER 1-1 START", "PLAYER 1-3 START", "PLAYER 1-4 START"}));
  // printf turns \000 into the NUL between the messages. The second has none and is complete only
  // when socat closes, so the disconnect is awaited before counting two.
  Shell("printf '{\"n\":1}\\000{\"n\":2}' | timeout 10 socat -u - TCP:127.0.0.1:" +
        std::to_string(json->GetListeningPort()));
  ASSERT_TRUE(Until([&] { return messages.Of(MSG_JSONSERVER_CLIENTDISCONNECT).size() == 1; }));
  EXPECT_EQ(messages.Of(MSG_JSONSERVER_CLIENTDATA).size(), 2u);
}
