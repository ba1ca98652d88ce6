// The network remotes' script half: scripts find the configured TCP and JSON
// remotes by position among their kind and send through them to peers on
// loopback, send one-shot TCP, UDP and JSON messages, and background scripts
// hear the JSON remotes' clients and answer them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Instance/InstanceFixture.h"
#include "Instance/remotes/UDPServerRemote.h"
#include "ScriptApiTestSupport.h"
#include "modules/TCPRemote/JSONRemotes.h"
#include "modules/TCPRemote/NetworkLogInterfaces.h"
#include "modules/TCPRemote/TCPCommandRemotes.h"
#include "modules/TCPRemote/TCPRemoteModule.h"
#include "modules/TCPRemote/TCPRemoteScriptPlugin.h"
#include "platform/script/Engine.h"

namespace skarvel::test {
namespace {

// A UDP socket on a loopback port of its own that takes one datagram.
class TUDPTestReceiver {
public:
  // Binding to port 0 lets the kernel pick a free port, and getsockname reads back which one it
  // was. The socket is bound once the constructor returns, so a datagram sent before Receive is
  // called waits in its queue.
  TUDPTestReceiver() {
    fSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (::bind(fSocket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot bind a UDP socket");
    // The address holds the port in network byte order; scripts need it in the host's order.
    fPort = ntohs(address.sin_port);
    // After five seconds without a datagram recv fails, so a lost message fails the test and does
    // not hang it.
    timeval timeout{5, 0};
    ::setsockopt(fSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  ~TUDPTestReceiver() { ::close(fSocket); }
  int Port() const { return fPort; }
  std::string Receive() {
    char buffer[2048];
    const ssize_t n = ::recv(fSocket, buffer, sizeof(buffer), 0);
    // A failure or timeout gives "(nothing)", whereas an empty datagram gives an empty string. One
    // longer than the buffer of 2048 bytes would be cut off.
    return n < 0 ? std::string("(nothing)") : std::string(buffer, static_cast<size_t>(n));
  }

private:
  int fSocket = -1;
  int fPort = 0;
};

class TCPRemoteScriptTest : public ScriptRemoteFixture {
protected:
  // As a member, the list with the network remotes is in place before SetUp runs.
  TModuleClassListScope fTCPModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                     MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                     MakeModuleClass<TScriptingModule>(), MakeModuleClass<TTCPRemoteModule>()}};

  // Scripts see the value as a global named Data, so the sources below use that name without
  // declaring it.
  static void OfferData(TSkarvelScript& iHost, const IPersistentStoragePtr& iData) { Offer(iHost, "Data", "IPersistentStorage", iData); }
  static IPersistentStoragePtr Title(const std::string& iTitle) {
    IPersistentObjectPtr data = CreatePersistentObject();
    data->SetString("title", iTitle);
    return data;
  }
};

TEST_F(TCPRemoteScriptTest, RemotesAreFoundByPositionAmongTheirKindAndSendToTheirPeers) {
  // other kinds listed in between do not count
  AddRemote<TUDPServerRemote>({{"Port", 0}});
  // Port 0 asks for a free port, which GetListeningPort reports afterwards. The order of these
  // AddRemote calls fixes the positions that the script uses.
  auto first = AddRemote<TTCPServerRemote>({{"Port", 0}});
  auto json = AddRemote<TJSONServerRemote>({{"Port", 0}});
  // Created before any peer connects, so the connect notice cannot be missed.
  TMessageRecorder jsonNotices(Instance(), json);
  auto second = AddRemote<TTCPServerRemote>({{"Port", 0}});
  // The listeners come before the client remotes, which need their port numbers.
  TTestListener commandPeer, jsonPeer;
  auto client = AddRemote<TTCPClientRemote>({{"Host", "127.0.0.1"}, {"Port", commandPeer.Port()}});
  auto jsonClient = AddRemote<TJSONClientRemote>({{"Host", "127.0.0.1"}, {"Port", jsonPeer.Port()}});
  auto toFirst = ConnectTestPeer(first->GetListeningPort());
  auto toSecond = ConnectTestPeer(second->GetListeningPort());
  auto toJSON = ConnectTestPeer(json->GetListeningPort());
  auto fromClient = commandPeer.Accept();
  auto fromJSONClient = jsonPeer.Accept();
  ASSERT_TRUE(fromClient && fromJSONClient);
  // A connection made on one side does not mean that the other side has registered it yet. Without
  // this wait the script could send before a server has its client or a client remote its
  // connection.
  ASSERT_TRUE(Until([&] {
    // a JSON client hears broadcasts once the server announced it
    return first->GetClientCount() == 1 && second->GetClientCount() == 1 && jsonNotices.Of(MSG_JSONSERVER_CLIENTCONNECT).size() == 1 &&
           client->GetConnectionState() == csConnected && jsonClient->GetConnectionState() == csConnected;
  }));

  // Index 1 has to reach the second TCP server although a JSON server was added between the two.
  // Find prints one line for each lookup, found or not, so a failing one does not end the script.
  const std::string printed = Run(
      "procedure Find(iKind: string; iIndex: integer);\n"
      "begin\n"
      "  try\n"
      "    if iKind = 'tcp' then TCPServerRemote(iIndex) else if iKind = 'json' then JSONServerRemote(iIndex)\n"
      "    else if iKind = 'client' then TCPClientRemote(iIndex) else JSONClientRemote(iIndex);\n"
      "    Print(iKind + ' ' + IntToStr(iIndex) + ' found');\n"
      "  except Print(iKind + ' ' + IntToStr(iIndex) + ': ' + GetExceptionMessage); end;\n"
      "end;\n"
      "begin\n"
      "  TCPServerRemote(0).WriteLine('to the first');\n"
      "  TCPServerRemote(1).SendString('to the second' + #13#10);\n"
      "  JSONServerRemote(0).Broadcast(Data);\n"
      "  TCPClientRemote(0).WriteLine('from the client');\n"
      "  TCPClientRemote(0).SetPort(TCPClientRemote(0).GetPort);\n"
      "  Print('client ' + TCPClientRemote(0).GetHost);\n"
      "  JSONClientRemote(0).Send(Data);\n"
      "  Find('tcp', 1); Find('tcp', 2); Find('json', 1); Find('client', 1); Find('jsonclient', 0);\n"
      "end.",
      [&](TSkarvelScript& host) { OfferData(host, Title("Gr\xc3\xbc\xc3\x9f")); });
  // There are two TCP servers, so index 2 is one past the end; for the JSON server and the TCP
  // client it is index 1.
  EXPECT_EQ(printed,
            "client 127.0.0.1\n"
            "tcp 1 found\n"
            "tcp 2: Unable to locate remote: No such item\n"
            "json 1: Unable to locate remote: No such item\n"
            "client 1: Unable to locate remote: No such item\n"
            "jsonclient 0 found\n");
  EXPECT_EQ(toFirst->ReadLn(), "to the first");
  // SendString adds no line end, which is why the script appends #13#10 itself, while WriteLine
  // needs no such help for ReadLn to return.
  EXPECT_EQ(toSecond->ReadLn(), "to the second");
  EXPECT_EQ(fromClient->ReadLn(), "from the client");
  // JSON messages end with NUL, non-ASCII escaped
  const std::string message = "{\"title\":\"Gr\\u00FC\\u00DF\"}";
  // The title's bytes c3 bc are U+00FC and c3 9f are U+00DF, hence the two escapes. Broadcast and
  // the client's Send must produce the same text.
  EXPECT_EQ(toJSON->ReadUntil('\0'), message);
  EXPECT_EQ(fromJSONClient->ReadUntil('\0'), message);
}

TEST_F(TCPRemoteScriptTest, OneShotSendsReachTheirPeersAndFailuresReachTheScript) {
  TTestListener tcpPeer;
  TUDPTestReceiver udpPeer;
  // A port without a listener, so that connecting to it is refused.
  const int closedPort = FreeTestPort();
  // 'sent' would be printed if the third call returned normally, so "refused" proves that the
  // failure became an exception which the script can catch.
  const std::string printed = Run(
      "var Port: integer;\n"
      "begin\n"
      "  TCPSendString('127.0.0.1', TCPPort, 'one shot' + #0 + 'binary');\n"
      "  UDPSendString('127.0.0.1', UDPPort, 'datagram');\n"
      "  try TCPSendString('127.0.0.1', ClosedPort, 'x'); Print('sent'); except Print('refused'); end;\n"
      "end.",
      [&](TSkarvelScript& host) {
        OfferInt(host, "TCPPort", tcpPeer.Port());
        OfferInt(host, "UDPPort", udpPeer.Port());
        OfferInt(host, "ClosedPort", closedPort);
      });
  EXPECT_EQ(printed, "refused\n");
  // Accepting after the script has ended works because the listening socket holds the finished
  // connection and its bytes until then.
  auto connection = tcpPeer.Accept();
  ASSERT_TRUE(connection);
  connection->SetReadTimeout(5000);
  // Eight bytes of "one shot", the zero byte and six of "binary" make 15; the explicit length
  // keeps the comparison from ending at the zero.
  EXPECT_EQ(connection->Read(15), std::string("one shot\0binary", 15));
  // and the connection closes after the bytes
  EXPECT_FALSE(connection->WaitForData(5000));
  // The lack of data alone could mean a silent peer; this check tells a closed connection from one
  // that is merely idle.
  EXPECT_FALSE(connection->Connected());
  EXPECT_EQ(udpPeer.Receive(), "datagram");
}

TEST_F(TCPRemoteScriptTest, BackgroundScriptsHearTheJSONRemotesAndAnswerThroughThem) {
  StartPlayout();
  auto server = AddRemote<TJSONServerRemote>({{"Port", 0}});
  TTestListener jsonPeer;
  auto client = AddRemote<TJSONClientRemote>({{"Host", "127.0.0.1"}, {"Port", jsonPeer.Port()}});
  auto fromClient = jsonPeer.Accept();
  ASSERT_TRUE(fromClient);
  // The server's handler sends data back to its client unless the text contains 'sent', which
  // marks the one-shot message whose sender does not wait for an answer. The client's handler
  // returns whatever it gets.
  Scripting()->AddNotificationScript(WriteScript(
      "json.sks",
      "procedure OnJSONServerRemoteClientConnect(iRemote: IJSONServerRemote; iClient: cardinal);\n"
      "begin SystemLog('json: connect'); end;\n"
      "procedure OnJSONServerRemoteClientData(iRemote: IJSONServerRemote; iClient: cardinal; iData: IPersistentStorage);\n"
      "begin\n"
      "  SystemLog('json: data ' + iData.AsJSon(False, False));\n"
      "  if Pos('sent', iData.AsJSon(False, False)) = 0 then iRemote.SendTo(iClient, iData);\n"
      "end;\n"
      "procedure OnJSONServerRemoteClientDataObject(iRemote: IJSONServerRemote; iClient: cardinal; iData: IPersistentObject);\n"
      "begin SystemLog('json: object ' + iData.AsJSon(False, False)); end;\n"
      "procedure OnJSONServerRemoteClientDisconnect(iRemote: IJSONServerRemote; iClient: cardinal);\n"
      "begin SystemLog('json: disconnect'); end;\n"
      "procedure OnJSONClientRemoteData(iRemote: IJSONClientRemote; iData: IPersistentStorage);\n"
      "begin SystemLog('json: client data ' + iData.AsJSon(False, False)); iRemote.Send(iData); end;\n"
      "procedure OnJSONClientRemoteDataObject(iRemote: IJSONClientRemote; iData: IPersistentObject);\n"
      "begin SystemLog('json: client object ' + iData.AsJSon(False, False)); end;\n"));
  // a script with only the object event hears objects alone
  Scripting()->AddNotificationScript(WriteScript(
      "objects.sks",
      "procedure OnJSONServerRemoteClientDataObject(iRemote: IJSONServerRemote; iClient: cardinal; iData: IPersistentObject);\n"
      "begin SystemLog('objects: ' + iData.AsJSon(False, False)); end;\n"));
  Settle();

  auto peer = ConnectTestPeer(server->GetListeningPort());
  // Two messages in one write: seven bytes and a NUL, then three and a NUL, 12 in total. The
  // server has to split them at the NUL.
  peer->Write(std::string("{\"a\":1}\0[2]\0", 12));
  EXPECT_EQ(peer->ReadUntil('\0'), "{\"a\":1.0}");  // the script's answer
  // Arrays reach the data event too and are echoed. Numbers come back in floating-point form, 2 as
  // 2.0.
  EXPECT_EQ(peer->ReadUntil('\0'), "[2.0]");
  peer->Disconnect();
  // Nine bytes of JSON and the closing NUL; the length is given because a plain literal would lose
  // the NUL.
  fromClient->Write(std::string("{\"b\":\"x\"}\0", 10));
  EXPECT_EQ(fromClient->ReadUntil('\0'), "{\"b\":\"x\"}");
  // a one-shot send is one message, then the connection ends
  Run("begin JSONSendString('127.0.0.1', Port, Data); end.", [&](TSkarvelScript& host) {
    OfferData(host, Title("sent"));
    // The script sends to the server remote of this same instance, so the background scripts hear
    // the message as that of a second client.
    OfferInt(host, "Port", server->GetListeningPort());
  });
  // Lines of the client remote share the "json: " prefix, and where they fall among the server's
  // lines is not fixed. Leaving them out makes the server's order comparable.
  auto serverLines = [&] {
    std::vector<std::string> lines;
    for (const auto& line : ScriptLines("json: "))
      if (line.find("client") == std::string::npos) lines.push_back(line);
    return lines;
  };
  // The first connection gives five lines (connect, data, object, data, disconnect) and the
  // one-shot send four, hence 9; the client remote adds its 2.
  ASSERT_TRUE(Until([&] { return serverLines().size() >= 9 && ScriptLines("json: client").size() >= 2; }));
  // "[2.0]" has a data line but no object line, because an array is not an object.
  EXPECT_EQ(serverLines(), (std::vector<std::string>{"json: connect", "json: data {\"a\":1.0}", "json: object {\"a\":1.0}",
                                                    "json: data [2.0]", "json: disconnect", "json: connect",
                                                    "json: data {\"title\":\"sent\"}", "json: object {\"title\":\"sent\"}",
                                                    "json: disconnect"}));
  EXPECT_EQ(ScriptLines("json: client"),
            (std::vector<std::string>{"json: client data {\"b\":\"x\"}", "json: client object {\"b\":\"x\"}"}));
  // The array is missing here too, and this script is called although json.sks handles the same
  // event.
  EXPECT_EQ(ScriptLines("objects: "), (std::vector<std::string>{"objects: {\"a\":1.0}", "objects: {\"title\":\"sent\"}"}));
  EXPECT_EQ(LogLines(lcError), std::vector<std::string>{});
}

TEST_F(TCPRemoteScriptTest, TheInterfacesAreDeclaredInOrderWithTheirParentsAndEveryMethodIsBound) {
  // Methods counts what an interface declares itself, without its parents' methods.
  // IUDPLogInterface has 0, yet the next test reaches host, port and template through its parent's
  // six.
  struct Case {
    std::string Name, Parent;
    TGUID Guid;
    size_t Methods;
  };
  // The order of the rows is part of the check. A parent that is in the list stands before its
  // children, as IBaseTCPServerRemote does before ITCPServerRemote.
  const std::vector<Case> cases = {
      {"ITCPRemoteModule", "IModule", ITCPRemoteModule::IID, 0},
      {"ITCPClientRemote", "ITCPRemote", ITCPClientRemote::IID, 0},
      {"IBaseTCPServerRemote", "IRemote", IBaseTCPServerRemote::IID, 0},
      {"ITCPServerRemote", "IBaseTCPServerRemote", ITCPServerRemote::IID, 2},
      {"IJSONServerRemote", "IBaseTCPServerRemote", IJSONServerRemote::IID, 3},
      {"IJSONClientRemote", "ITCPRemote", IJSONClientRemote::IID, 1},
      {"IUDPServerRemote", "IRemote", IUDPServerRemote::IID, 0},
      {"INetworkLogInterface", "ILogInterface", INetworkLogInterface::IID, 6},
      {"ITCPLogInterface", "INetworkLogInterface", ITCPLogInterface::IID, 0},
      {"IUDPLogInterface", "INetworkLogInterface", IUDPLogInterface::IID, 0},
  };
  // Held in a variable because table is a reference into it and is used until the end of the test.
  auto imports = ScriptApiImports();
  const auto& table = imports->Table();
  std::vector<std::string> order, expected;
  for (const auto& c : cases) expected.push_back(c.Name);
  // Walks the table in its own order and picks the names listed above, so a missing, doubled or
  // misplaced interface makes the two lists differ.
  for (const auto* type : table.interfaces)
    for (const auto& c : cases)
      if (type->name == c.Name) order.push_back(c.Name);
  EXPECT_EQ(order, expected);
  for (const auto& c : cases) {
    // Types are looked up by lower-case name. The assertions stop the test before a null type or
    // parent is dereferenced.
    const auto* type = table.FindType(script::Lower(c.Name));
    ASSERT_NE(type, nullptr) << c.Name;
    ASSERT_NE(type->parent, nullptr) << c.Name;
    EXPECT_EQ(script::Lower(type->parent->name), script::Lower(c.Parent)) << c.Name;
    EXPECT_EQ(type->guid, c.Guid.ToString()) << c.Name;
    ASSERT_EQ(type->methods.size(), c.Methods) << c.Name;
    // A declared method must also have an implementation behind it; the count alone would not show
    // a method that cannot be called.
    for (const auto& m : type->methods) EXPECT_TRUE(m.impl && !m.name.empty()) << c.Name << "." << m.display;
  }
  // None of these interfaces may appear in the list of gaps either.
  for (const auto& gap : ScriptApiGaps())
    for (const auto& c : cases) EXPECT_NE(gap.Interface, c.Name) << gap.Method;
}

TEST_F(TCPRemoteScriptTest, NetworkLogOutputsAndBroadcastsExceptOneClientAnswerScripts) {
  auto output = CreateInstanceObject<TUDPLogInterface>(Instance());
  auto server = AddRemote<TJSONServerRemote>({{"Port", 0}});
  TMessageRecorder notices(Instance(), server);
  auto first = ConnectTestPeer(server->GetListeningPort());
  // Waiting for the first notice before the second peer connects makes sure that entry 0 belongs
  // to the first one.
  ASSERT_TRUE(Until([&] { return notices.Of(MSG_JSONSERVER_CLIENTCONNECT).size() == 1; }));
  // The first value of the notice is the client's number, which the script passes to
  // BroadcastExcept.
  const int64_t firstClient = notices.Of(MSG_JSONSERVER_CLIENTCONNECT)[0].Data.at(0).AsInt64();
  auto second = ConnectTestPeer(server->GetListeningPort());
  ASSERT_TRUE(Until([&] { return notices.Of(MSG_JSONSERVER_CLIENTCONNECT).size() == 2; }));
  // The object is offered as IUDPLogInterface and assigned to a variable of the parent type, so
  // the assignment up the hierarchy is tested along with the setters and getters.
  const std::string printed = Run(
      "var Output: INetworkLogInterface;\n"
      "begin\n"
      "  Output := LogOutput;\n"
      "  Output.SetHost('127.0.0.9'); Output.SetPort(9999); Output.SetTemplate('%a - %b');\n"
      "  Print(Output.GetHost + ':' + IntToStr(Output.GetPort) + ' ' + Output.GetTemplate);\n"
      "  JSONServerRemote(0).BroadcastExcept(FirstClient, Data);\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "LogOutput", "IUDPLogInterface", output);
        OfferInt(host, "FirstClient", firstClient);
        OfferData(host, Title("others"));
      });
  EXPECT_EQ(printed, "127.0.0.9:9999 %a - %b\n");
  // The C++ object itself has changed, so the script worked on it and not on a copy.
  EXPECT_EQ(std::make_tuple(output->GetHost(), output->GetPort(), output->GetTemplate()),
            std::make_tuple(std::string("127.0.0.9"), 9999, std::string("%a - %b")));
  // Read before the silent peer is checked: once this message has arrived, the broadcast is known
  // to have gone out.
  EXPECT_EQ(second->ReadUntil('\0'), "{\"title\":\"others\"}");
  first->SetReadTimeout(200);
  // The excluded client must hear nothing. A passing run waits out this time in full, so it is
  // kept to 200 milliseconds.
  EXPECT_FALSE(first->WaitForData(200));
}

}  // namespace
}  // namespace skarvel::test
