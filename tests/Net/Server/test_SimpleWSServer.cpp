/*
 * Runs a real server on loopback and checks its WebSocket side from outside, with raw test sockets
 * that send hand-built frames and read back the answers. The fixture's callbacks append what the
 * server reports to recorders, and the tests wait for a recorder to reach a count before they look
 * at its entries. Tests that need other limits stop the server, change its fields, start it again
 * and ask for the port anew, since port 0 lets the system choose one at activation. The last test
 * repeats the main checks with a Python client.
 */
#include "Net/Server/SimpleWSServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>

#include "Classes/core/Clock.h"
#include "Net/Server/HTTPTestSupport.h"
#include "Net/Server/SimpleRESTServer.h"

namespace skarvel {
namespace {

using testnet::ClientFrame;
using testnet::ReadServerFrame;
using testnet::TRecorder;
using testnet::TTestSocket;

TEST(WSFrames, AcceptValueAndLengthForms) {
  // The sample key and accept value of RFC 6455. Open expects the same accept value, so the
  // default key of WSHandshakeRequest has to be this one.
  EXPECT_EQ(WSAcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  struct TCase {
    size_t Size;
    size_t HeaderSize;
    uint8_t SecondByte;
  };
  // Sizes on both sides of each switch in the length field. Up to 125 the second byte is the
  // length itself; 126 there announces two more bytes (2 + 2 = 4), and 127 announces eight more (2
  // + 8 = 10).
  const TCase cases[] = {{0, 2, 0}, {125, 2, 125}, {126, 4, 126}, {65535, 4, 126}, {65536, 10, 127}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    std::string frame = EncodeWSFrame(1, std::string(c.Size, 'x'));
    EXPECT_EQ(frame.size(), c.Size + c.HeaderSize);
    // 0x81 is the FIN bit (0x80) plus opcode 1, a whole text message in one frame.
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x81);
    // Comparing the full byte also shows that the mask bit (0x80) is clear.
    EXPECT_EQ(static_cast<uint8_t>(frame[1]), c.SecondByte);
  }
}

// A server whose every path under /ws becomes a WebSocket; texts are
// recorded, and "len?" texts are answered with the length of the last one.
class WSServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fServer.Port = 0;
    fServer.OnHandleRawRequestUnauthenticated = [](const TSimpleRESTRawRequest& r, TSimpleRESTRawResponse& o) {
      // A prefix test, so "/ws/other" and "/ws/py" upgrade as well; each path is then an endpoint
      // of its own.
      if (r.Document.rfind("/ws", 0) == 0) o.Upgrade = true;
    };
    fServer.OnWSNewConnection = [this](const std::string& d, TSimpleWSConnection& c) {
      // Entries have the form "/ws#7"; Open reads the ID back from behind the '#'.
      fOpened.Add(d + "#" + std::to_string(c.GetID()));
    };
    fServer.OnWSConnectionClosed = [this](const std::string& d, TSimpleWSConnection& c) {
      fClosed.Add(d + "#" + std::to_string(c.GetID()));
    };
    fServer.OnWSTextData = [this](const std::string& d, TSimpleWSConnection& c, const std::string& t) {
      // The question returns before anything is recorded, so it changes neither the kept length
      // nor the counts that tests wait for in fTexts.
      if (t == "len?") {
        fServer.WSSendText(d, c.GetID(), std::to_string(fLastLength.load()));
        return;
      }
      fLastLength = t.size();
      // Long texts are recorded by size only, 1048576 bytes as "<1048576 bytes>", which keeps
      // failure output readable.
      fTexts.Add(t.size() > 64 ? "<" + std::to_string(t.size()) + " bytes>" : t);
    };
    fServer.OnLogRequest = [this](const std::string& l) { fRequests.Add(l); };
    fServer.OnLogError = [this](const std::string& l) { fErrors.Add(l); };
    fServer.SetActive(true);
    fPort = fServer.GetBoundPort();
  }
  // The recorders are declared after fServer and so are destroyed before it; stopping here ends
  // the callbacks while their targets still exist.
  void TearDown() override { fServer.SetActive(false); }

  // Opens a WebSocket on iPath; the connection's ID.
  uint32_t Open(TTestSocket& ioSocket, const std::string& iPath = "/ws") {
    // The new connection's entry will be at this index, which holds only while no other connection
    // opens at the same time.
    size_t before = fOpened.Entries().size();
    ioSocket.Send(testnet::WSHandshakeRequest(iPath, fPort));
    auto response = ioSocket.ReadResponse();
    EXPECT_EQ(response.Status, 101);
    EXPECT_EQ(response.Header("sec-websocket-accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // The client may see the 101 before the callback has recorded the connection, so the entry is
    // waited for before it is read.
    EXPECT_TRUE(fOpened.WaitForCount(before + 1));
    std::string entry = fOpened.Entries()[before];
    return static_cast<uint32_t>(std::stoul(entry.substr(entry.find('#') + 1)));
  }
  // The length of the last text the server kept, asked over the connection.
  std::string AskLength(TTestSocket& ioSocket) {
    // fLastLength is shared by the whole server, so the answer concerns the last text from any
    // connection, not just this one.
    ioSocket.Send(ClientFrame(1, "len?"));
    auto frame = ReadServerFrame(ioSocket);
    EXPECT_EQ(frame.Opcode, 1);
    return frame.Payload;
  }

  TSimpleRESTServer fServer;
  int fPort = 0;
  TRecorder fOpened, fClosed, fTexts, fRequests, fErrors;
  std::atomic<size_t> fLastLength{0};
};

TEST_F(WSServerTest, RefusedHandshakesStayHTTP) {
  struct TCase {
    const char* Name;
    std::string Version, Key;
    std::vector<std::string> Headers;
    int Status;
    std::string Body;
  };
  const TCase cases[] = {
      {"old protocol version", "8", "dGhlIHNhbXBsZSBub25jZQ==", {}, 426, ""},
      {"no key", "13", "", {}, 400, "Sec-WebSocket-Key header missing"},
      {"a foreign page", "13", "dGhlIHNhbXBsZSBub25jZQ==", {"Origin: http://evil.example"}, 403, "Origin not allowed"},
  };
  // Each refusal has to arrive as an ordinary HTTP response, with a status, headers and body that
  // a client without WebSocket support can read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestSocket socket(fPort);
    socket.Send(testnet::WSHandshakeRequest("/ws", fPort, c.Headers, c.Version, c.Key));
    auto response = socket.ReadResponse();
    EXPECT_EQ(response.Status, c.Status);
    // A version refusal must also name the version the server does speak, so that a client can try
    // again with it.
    if (c.Status == 426) {
      EXPECT_EQ(response.Reason, "Upgrade Required");
      EXPECT_EQ(response.Header("sec-websocket-version"), "13");
    }
    // An empty Body in the table means that the body is not compared.
    if (!c.Body.empty()) {
      EXPECT_EQ(response.Body, c.Body);
    }
  }
  // No refused handshake may have reached OnWSNewConnection.
  EXPECT_TRUE(fOpened.Entries().empty());
  // A listed origin may.
  fServer.SetActive(false);
  fServer.AllowedOrigins = {"http://studio.example"};
  fServer.SetActive(true);
  // The restart may have bound another port, so fPort from SetUp no longer serves here.
  TTestSocket socket(fServer.GetBoundPort());
  socket.Send(testnet::WSHandshakeRequest("/ws", fServer.GetBoundPort(), {"Origin: http://studio.example"}));
  EXPECT_EQ(socket.ReadResponse().Status, 101);
}

TEST_F(WSServerTest, WebSocketsTakeOnlyTheirShareOfTheServer) {
  fServer.SetActive(false);
  // With two places in all and one per address, the table meets both limits separately: the second
  // case fails although the server has a place left, the fourth although its address holds none.
  fServer.MaxWebSockets = 2;
  fServer.MaxWebSocketsPerPeer = 1;
  fServer.SetActive(true);
  fPort = fServer.GetBoundPort();
  struct TCase {
    const char* Name;
    std::string Source;
    int Status;
  };
  // Other loopback addresses stand for other computers.
  const TCase cases[] = {
      {"the first of an address", "127.0.0.2", 101},
      {"a second of the same address", "127.0.0.2", 503},
      {"the first of another address", "127.0.0.3", 101},
      {"beyond the server's share", "127.0.0.4", 503},
  };
  // Keeps the accepted sockets open, as a closed one would free its place and spoil the later
  // cases. The index matches the table, so open[0] is the one from 127.0.0.2.
  std::vector<std::unique_ptr<TTestSocket>> open;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    open.push_back(std::make_unique<TTestSocket>(fPort, "127.0.0.1", c.Source));
    open.back()->Send(testnet::WSHandshakeRequest("/ws", fPort));
    auto response = open.back()->ReadResponse();
    EXPECT_EQ(response.Status, c.Status);
    if (c.Status == 503) {
      EXPECT_EQ(response.Body, "Too many WebSocket connections");
    }
  }
  // A closed one gives its place back.
  ASSERT_TRUE(fOpened.WaitForCount(2));
  // Destroying the socket ends the connection from the client's side; the wait for the closed
  // callback comes before the next attempt so that the server has noticed.
  open[0].reset();
  ASSERT_TRUE(fClosed.WaitForCount(1));
  TTestSocket again(fPort, "127.0.0.1", "127.0.0.4");
  again.Send(testnet::WSHandshakeRequest("/ws", fPort));
  EXPECT_EQ(again.ReadResponse().Status, 101);
}

TEST_F(WSServerTest, FragmentedMessageIsDeliveredOnceJoined) {
  TTestSocket socket(fPort);
  Open(socket);
  // Opcode 1 without FIN starts the message, opcode 0 continues it, and the last frame carries
  // FIN. All three go out in one write, so the server also has to split them itself.
  socket.Send(ClientFrame(1, "Hel", false) + ClientFrame(0, "lo, ", false) + ClientFrame(0, "world"));
  ASSERT_TRUE(fTexts.WaitForCount(1));
  // Comparing the whole list shows that no fragment was delivered on its own.
  EXPECT_EQ(fTexts.Entries(), std::vector<std::string>{"Hello, world"});
}

TEST_F(WSServerTest, PingInsideAFragmentedMessageIsAnsweredWithItsPayload) {
  TTestSocket socket(fPort);
  Open(socket);
  // Control frames may stand between fragments. The ping (9) must be answered with a pong (10)
  // while the text is still unfinished.
  socket.Send(ClientFrame(1, "par", false) + ClientFrame(9, "are you there"));
  auto pong = ReadServerFrame(socket);
  EXPECT_EQ(pong.Opcode, 10);
  EXPECT_TRUE(pong.Fin);
  EXPECT_EQ(pong.Payload, "are you there");
  // The rest of the message comes after the pong; "part" arrives only if the kept "par" survived
  // the ping.
  socket.Send(ClientFrame(0, "t"));
  ASSERT_TRUE(fTexts.WaitForCount(1));
  EXPECT_EQ(fTexts.Entries(), std::vector<std::string>{"part"});
}

TEST_F(WSServerTest, OversizeMessageIsDroppedAndTheNextOneHandled) {
  TTestSocket socket(fPort);
  Open(socket);
  // Two MiB in a single frame, twice the limit of 1048576 bytes. The server has to skip the
  // payload exactly, or it would misread the start of the next frame.
  socket.Send(ClientFrame(1, std::string(2 * 1048576, 'a')));
  socket.Send(ClientFrame(1, "small"));
  ASSERT_TRUE(fTexts.WaitForCount(1));
  EXPECT_EQ(fTexts.Entries(), std::vector<std::string>{"small"});
  // The limit itself is allowed, also when it arrives in fragments.
  socket.Send(ClientFrame(1, std::string(524288, 'b'), false) + ClientFrame(0, std::string(524288, 'c')));
  ASSERT_TRUE(fTexts.WaitForCount(2));
  EXPECT_EQ(fTexts.Entries()[1], "<1048576 bytes>");
  // One byte more in the last fragment drops the whole message.
  socket.Send(ClientFrame(1, std::string(1048576, 'd'), false) + ClientFrame(0, "e") + ClientFrame(1, "after"));
  ASSERT_TRUE(fTexts.WaitForCount(3));
  EXPECT_EQ(fTexts.Entries()[2], "after");
}

TEST_F(WSServerTest, ServerFramesUseTheShortestLengthForm) {
  TTestSocket socket(fPort);
  uint32_t id = Open(socket);
  struct TCase {
    size_t Size;
    // Width of the length field in bits: 7, 16 or 64.
    int Form;
  };
  const TCase cases[] = {{125, 7}, {126, 16}, {65535, 16}, {65536, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    // Same boundaries as in the WSFrames test, but here the frames are read from the wire after
    // passing through the server's sending path.
    fServer.WSSendText("/ws", id, std::string(c.Size, 'z'));
    auto frame = ReadServerFrame(socket);
    EXPECT_TRUE(frame.Fin);
    EXPECT_FALSE(frame.Masked);
    EXPECT_EQ(frame.Opcode, 1);
    EXPECT_EQ(frame.LengthForm, c.Form);
    EXPECT_EQ(frame.Payload.size(), c.Size);
  }
}

TEST_F(WSServerTest, UnmaskedClientFramesAreAccepted) {
  TTestSocket socket(fPort);
  Open(socket);
  // The last argument turns masking off, so the payload has to be taken as it comes.
  socket.Send(ClientFrame(1, "plain", true, false));
  ASSERT_TRUE(fTexts.WaitForCount(1));
  EXPECT_EQ(fTexts.Entries()[0], "plain");
}

TEST_F(WSServerTest, CloseFrameIsAnsweredAndTheConnectionLeaves) {
  TTestSocket socket(fPort);
  uint32_t id = Open(socket);
  EXPECT_EQ(fServer.WSConnectionCount("/ws"), 1);
  // A close frame without a status code; the answer must be empty as well.
  socket.Send(ClientFrame(8, ""));
  auto close = ReadServerFrame(socket);
  EXPECT_EQ(close.Opcode, 8);
  EXPECT_TRUE(close.Payload.empty());
  ASSERT_TRUE(fClosed.WaitForCount(1));
  EXPECT_EQ(fClosed.Entries()[0], "/ws#" + std::to_string(id));
  // After its close frame the server also ends the TCP connection, without waiting for the client
  // to do so.
  EXPECT_TRUE(socket.WaitForEnd());
  EXPECT_EQ(fServer.WSConnectionCount("/ws"), 0);
  // An orderly end leaves the upgrade request at 101 in the access log.
  ASSERT_TRUE(fRequests.WaitForCount(1));
  EXPECT_NE(fRequests.Entries()[0].find("\" 101 - "), std::string::npos) << fRequests.Entries()[0];
  // Sending to it now does nothing; an unknown endpoint raises.
  fServer.WSSendText("/ws", id, "late");
  EXPECT_THROW(fServer.WSSendText("/elsewhere", id, "x"), Exception);
}

TEST_F(WSServerTest, ProtocolViolationsEndTheConnectionWithACloseFrame) {
  struct TCase {
    const char* Name;
    std::string Frames;
  };
  // The second payload is one byte above the limit for control frames. The third case begins with
  // opcode 1 again where only a continuation (0) or a control frame may follow.
  const TCase cases[] = {
      {"control frame without FIN", ClientFrame(9, "x", false)},
      {"control frame above 8192 bytes", ClientFrame(9, std::string(8193, 'p'))},
      {"new message inside a fragmented one", ClientFrame(1, "a", false) + ClientFrame(1, "b")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The cases share one server and its recorder, so the log line of this case is the one at this
    // index.
    size_t requests = fRequests.Entries().size();
    TTestSocket socket(fPort);
    Open(socket);
    socket.Send(c.Frames);
    auto close = ReadServerFrame(socket);
    EXPECT_EQ(close.Opcode, 8);
    EXPECT_TRUE(socket.WaitForEnd());
    // The upgrade request is logged as failed.
    ASSERT_TRUE(fRequests.WaitForCount(requests + 1));
    EXPECT_NE(fRequests.Entries()[requests].find("\" 500 - "), std::string::npos);
  }
  // Neither the unfinished "a" nor the "b" that broke the rule may be delivered.
  EXPECT_TRUE(fTexts.Entries().empty());
}

TEST_F(WSServerTest, BroadcastReachesEveryConnectionOfTheEndpointExceptTheOneNamed) {
  TTestSocket a(fPort), b(fPort), c(fPort), other(fPort);
  uint32_t idA = Open(a);
  Open(b);
  Open(c);
  Open(other, "/ws/other");
  fServer.WSBroadcastExceptText("/ws", idA, "to the others");
  fServer.WSBroadcastText("/ws", "to all");
  fServer.WSBroadcastText("/ws/other", "only other");
  // The first frame a receives is the second broadcast, which shows that the earlier one skipped
  // it.
  EXPECT_EQ(ReadServerFrame(a).Payload, "to all");
  for (TTestSocket* s : {&b, &c}) {
    EXPECT_EQ(ReadServerFrame(*s).Payload, "to the others");
    EXPECT_EQ(ReadServerFrame(*s).Payload, "to all");
  }
  // Endpoints are matched by their full path: "/ws/other" gets nothing from the two broadcasts to
  // "/ws".
  EXPECT_EQ(ReadServerFrame(other).Payload, "only other");
}

TEST_F(WSServerTest, ConnectionIDsAreNeverReused) {
  std::set<uint32_t> ids;
  uint32_t last = 0;
  for (int i = 0; i < 5; ++i) {
    TTestSocket socket(fPort);
    uint32_t id = Open(socket);
    // Because last starts at 0, the first ID has to be at least 1.
    EXPECT_GT(id, last);
    last = id;
    ids.insert(id);
    fServer.WSCloseConnection("/ws", id);
    EXPECT_EQ(ReadServerFrame(socket).Opcode, 8);
    // Waits until the connection has left before the next one opens; that is when a freed ID could
    // be given out again.
    ASSERT_TRUE(fClosed.WaitForCount(static_cast<size_t>(i + 1)));
  }
  EXPECT_EQ(ids.size(), 5u);
}

TEST_F(WSServerTest, SlowPeerIsDisconnectedOnceItsQueueIsFull) {
  fServer.SetActive(false);
  // Room for four of the 64 KiB chunks sent below.
  fServer.WSMaxWriteQueue = 256 * 1024;
  fServer.SetActive(true);
  TTestSocket socket(fServer.GetBoundPort());
  fPort = fServer.GetBoundPort();
  uint32_t id = Open(socket);
  // The peer never reads: the kernel's buffers fill, then the queue.
  const std::string chunk(64 * 1024, 'q');
  // Stops as soon as the server drops the connection. The bound of 2000 chunks, 125 MiB, keeps the
  // test finite if it does not.
  for (int i = 0; i < 2000 && fServer.WSConnectionCount("/ws") == 1; ++i) fServer.WSSendText("/ws", id, chunk);
  ASSERT_TRUE(fClosed.WaitForCount(1, 10000));
  ASSERT_TRUE(fErrors.WaitFor([](const std::vector<std::string>& e) {
    for (const auto& line : e)
      if (line.find("WebSocket peer 127.0.0.1:") == 0 && line.find("disconnected") != std::string::npos) return true;
    return false;
  }));
  EXPECT_EQ(fServer.WSConnectionCount("/ws"), 0);
}

// On the program's clock, a peer that says nothing for half the idle time is
// pinged; one that answers stays however long it has nothing to say, one
// that stays silent (a client gone without a word, or a stranger holding a
// place) is closed once the idle time is over and its place comes free.
TEST_F(WSServerTest, SilentPeersArePingedAndEndedOnTheClock) {
  auto clock = std::make_shared<TVirtualClock>();
  // Installed before the restart, so that the server with the idle timeout runs on the virtual
  // clock from its start.
  TClockScope scope(clock);
  fServer.SetActive(false);
  fServer.WSIdleTimeoutMs = 60000;
  // Both sockets come from the same address and fill this limit, so the newcomer at the end gets
  // in only through the place the silent one gives up.
  fServer.MaxWebSocketsPerPeer = 2;
  fServer.SetActive(true);
  fPort = fServer.GetBoundPort();
  TTestSocket silent(fPort), answering(fPort);
  const uint32_t silentID = Open(silent);
  Open(answering);
  // 31 s is past half of the 60 s idle time but short of its end: both are pinged and neither is
  // closed.
  clock->Advance(31000);
  for (TTestSocket* socket : {&silent, &answering}) {
    const auto ping = ReadServerFrame(*socket, 20000);
    EXPECT_EQ(ping.Opcode, 9);
  }
  answering.Send(ClientFrame(10, ""));
  answering.Send(ClientFrame(1, "12345"));
  // The pong has been read once the question after it is answered.
  EXPECT_EQ(AskLength(answering), "5");
  // The clock now stands at 61 s. The silent peer is past its 60 s, while the other was last heard
  // at 31 s and is only due for another ping.
  clock->Advance(30000);
  // The silent one hears the close frame and the end; the other one stays.
  const auto close = ReadServerFrame(silent, 20000);
  EXPECT_EQ(close.Opcode, 8);
  EXPECT_TRUE(silent.WaitForEnd(20000));
  ASSERT_TRUE(fClosed.WaitForCount(1, 20000));
  EXPECT_EQ(fClosed.Entries()[0], "/ws#" + std::to_string(silentID));
  EXPECT_TRUE(fErrors.WaitFor([](const std::vector<std::string>& e) {
    for (const auto& line : e)
      if (line.find("WebSocket peer 127.0.0.1:") == 0 && line.find("disconnected: nothing heard for 60 s") != std::string::npos)
        return true;
    return false;
  }));
  // Heard 30 s ago, the other one is pinged again and answers again.
  EXPECT_EQ(ReadServerFrame(answering, 20000).Opcode, 9);
  answering.Send(ClientFrame(10, ""));
  EXPECT_EQ(AskLength(answering), "5");
  EXPECT_EQ(fServer.WSConnectionCount("/ws"), 1);
  // The place it held comes free (as its thread ends) for a new connection of the same address.
  std::unique_ptr<TTestSocket> newcomer;
  int status = 0;
  // Real time, because the virtual clock moves only when the test advances it and could not end
  // the loop.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The place may come free a little after the closed callback, so a refused handshake is tried
  // again on a new socket.
  while (status != 101 && std::chrono::steady_clock::now() < end) {
    newcomer = std::make_unique<TTestSocket>(fPort);
    newcomer->Send(testnet::WSHandshakeRequest("/ws", fPort));
    status = newcomer->ReadResponse().Status;
  }
  EXPECT_EQ(status, 101);
  // Stops the server while the virtual clock is still installed; TearDown runs only after the
  // scope has gone.
  fServer.SetActive(false);
}

TEST_F(WSServerTest, DeactivationDropsEndpointsAndTheirConnections) {
  TTestSocket socket(fPort);
  Open(socket);
  fServer.SetActive(false);
  EXPECT_TRUE(socket.WaitForEnd());
  ASSERT_TRUE(fClosed.WaitForCount(1));
  fServer.SetActive(true);
  // Counting on a dropped endpoint gives 0, but sending to it throws. This differs from an
  // endpoint whose connections have merely left, where sending does nothing.
  EXPECT_EQ(fServer.WSConnectionCount("/ws"), 0);
  EXPECT_THROW(fServer.WSSendText("/ws", 1, "x"), Exception);
}

// The same behaviours seen by a widely used client library.
TEST_F(WSServerTest, PythonWebSocketsClient) {
  testnet::TTempFolder folder("ws-python");
  // The temporary stream is destroyed at the end of this statement, which writes the script out
  // before Python starts.
  std::ofstream(folder / "client.py") << R"PY(
import asyncio, sys
import websockets

async def main(port):
    async with websockets.connect(f"ws://127.0.0.1:{port}/ws/py", max_size=None, compression=None) as ws:
        await ws.send(["frag", "mented", " text"])
        await ws.send("len?")
        print("fragmented", await ws.recv())
        pong = await ws.ping(b"abc")
        await asyncio.wait_for(pong, 5)
        print("pong ok")
        for size in (125, 126, 65535, 65536):
            await ws.send("x" * size)
            await ws.send("len?")
            print("size", size, await ws.recv())
        await ws.send("y" * (2 * 1048576))
        await ws.send("after")
        await ws.send("len?")
        print("after oversize", await ws.recv())

asyncio.run(main(int(sys.argv[1])))
)PY";
  int status = 0;
  // Needs python3 with the websockets package. The timeout turns a hanging client into a non-zero
  // status, and the output is then shown with the failure.
  std::string out =
      testnet::RunProgram("timeout 60 /usr/bin/python3 '" + (folder / "client.py") + "' " + std::to_string(fPort), &status);
  ASSERT_EQ(status, 0) << out;
  // "frag", "mented" and " text" join to 4 + 6 + 5 = 15 characters. The final 5 is the length of
  // "after".
  EXPECT_EQ(out,
            "fragmented 15\npong ok\nsize 125 125\nsize 126 126\nsize 65535 65535\nsize 65536 65536\n"
            "after oversize 5\n");
  // One fragmented text, four sizes and "after" make six; the oversize text and the "len?"
  // questions are not recorded.
  ASSERT_TRUE(fTexts.WaitForCount(6));
  EXPECT_EQ(fTexts.Entries()[0], "fragmented text");
}

}  // namespace
}  // namespace skarvel
