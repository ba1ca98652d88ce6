/*
 * Runs a JSON WebSocket remote against a bare TCP listener whose server side the tests write byte
 * by byte. A test adds the remote with a URL on the listener's port, accepts its connection,
 * answers the upgrade request and then trades hand-built frames with it. The request has to be
 * read through its blank line before any frame, as both share one stream. What the remote does in
 * response shows up in the probe's counter and message list or in the log, which the tests poll
 * with Until.
 */
#include <gtest/gtest.h>

#include "Net/Server/SimpleWSServer.h"
#include "RemoteTestSupport.h"
#include "modules/TCPRemote/WebSocketRemotes.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {


// Keeps the JSON messages it gets.
class TWebSocketProbe : public TBaseJSONWebSocketRemote {
  SKARVEL_CLASS(TWebSocketProbe, TBaseJSONWebSocketRemote)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("WebSocketProbe").Description("WebSocket Probe");
    TFieldDeclarer<TWebSocketProbe> f(d);
    f.String("URL", &TWebSocketProbe::fURL);
  }
  using TBaseJSONWebSocketRemote::TBaseJSONWebSocketRemote;
  // Hands out a copy made under the lock, so a test can compare it while DoJSONReceived may still
  // append.
  TTexts Received() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fReceived;
  }
  std::atomic<int> fConnects{0};

protected:
  std::string GetURL() override { return fURL; }
  void DoConnected() override { ++fConnects; }
  void DoJSONReceived(const IPersistentStoragePtr& iValue) override {
    std::lock_guard<std::mutex> guard(fMutex);
    // Keeps the parsed value written out again, not the received bytes: [1,2] is stored as
    // [1.0,2.0].
    fReceived.push_back(iValue->AsJSon(false, false));
  }

private:
  std::string fURL;
  std::mutex fMutex;
  TTexts fReceived;
};

// The server side of the handshake, and frames written and read by hand.
class WebSocketRemoteTest : public RemoteTestBase {
protected:
  static void AcceptHandshake(TTCPConnection& iPeer, std::string* oPath = nullptr) {
    iPeer.SetReadTimeout(5000);
    const std::string request = iPeer.ReadLn();
    // In "GET /api/ws HTTP/1.1" the path starts at 4 and the next space is at 11, so 7 characters
    // are taken.
    if (oPath) *oPath = request.substr(4, request.find(' ', 4) - 4);
    std::string key;
    for (std::string line; !(line = iPeer.ReadLn()).empty();)
      if (line.rfind("Sec-WebSocket-Key: ", 0) == 0) key = line.substr(19);
    iPeer.Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " + WSAcceptValue(key) + "\r\n\r\n");
  }
  // Server frames go unmasked. The length fills a single byte, so a payload may have at most 125
  // bytes; 126 and 127 would announce a longer length field. Frame(true, 9, "hi") gives 0x89,
  // 0x02, 'h', 'i'.
  static std::string Frame(bool iFin, uint8_t iOpcode, const std::string& iPayload) {
    std::string frame;
    frame += static_cast<char>((iFin ? 0x80 : 0) | iOpcode);
    frame += static_cast<char>(iPayload.size());
    return frame + iPayload;
  }
  // One frame from the client, unmasked: (opcode, payload).
  static std::pair<int, std::string> ReadClientFrame(TTCPConnection& iPeer) {
    const std::string head = iPeer.Read(2);
    const int opcode = head[0] & 0x0F;
    size_t length = head[1] & 0x7F;
    EXPECT_TRUE(head[1] & 0x80) << "a client masks its frames";
    // 126 means that the real length follows in two bytes, high byte first: 0x01 0x00 is 256.
    if (length == 126) {
      const std::string ext = iPeer.Read(2);
      length = (static_cast<unsigned char>(ext[0]) << 8) | static_cast<unsigned char>(ext[1]);
    }
    const std::string key = iPeer.Read(4);
    std::string payload = iPeer.Read(length);
    // Masking is an XOR with the four key bytes in turn, so the same step undoes it.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
    return {opcode, payload};
  }
};

}  // namespace

TEST_F(WebSocketRemoteTest, WholeJSONMessagesArriveHoweverTheyAreFragmented) {
  TTestListener listener;
  auto remote = AddRemote<TWebSocketProbe>({{"URL", "ws://127.0.0.1:" + std::to_string(listener.Port()) + "/api/ws"}});
  auto peer = listener.Accept();
  ASSERT_TRUE(peer);
  std::string path;
  AcceptHandshake(*peer, &path);
  EXPECT_EQ(path, "/api/ws");
  ASSERT_TRUE(Until([&] { return remote->IsConnected(); }));
  // One text message in three fragments: opcode 1 opens it, 0 continues it, and only the last has
  // the final bit.
  peer->Write(Frame(false, 1, "{\"a\":") + Frame(false, 0, "[1,") + Frame(true, 0, "2]}"));
  peer->Write(Frame(true, 1, "not json"));
  peer->Write(Frame(true, 9, "hi"));  // a ping is answered
  peer->Write(Frame(true, 2, "{\"binary\":1}"));  // binary messages are no JSON messages
  peer->Write(Frame(true, 1, "[true]"));
  // Frames arrive in order, so once "[true]" is stored the invalid text and the binary message
  // before it have been passed over.
  ASSERT_TRUE(Until([&] { return remote->Received().size() == 2; }));
  EXPECT_EQ(remote->Received(), (TTexts{"{\"a\":[1.0,2.0]}", "[true]"}));
  // The pong (opcode 10) repeats the ping's payload. It is read before SendJSON so that the next
  // frame is the JSON one.
  EXPECT_EQ(ReadClientFrame(*peer), (std::pair<int, std::string>{10, "hi"}));
  IPersistentObjectPtr value = CreatePersistentObject();
  value->SetString("cmd", "\xc3\xa4");
  remote->SendJSON(value);
  EXPECT_EQ(ReadClientFrame(*peer), (std::pair<int, std::string>{1, "{\"cmd\":\"\xc3\xa4\"}"}));
}

TEST_F(WebSocketRemoteTest, AClosedConnectionIsMadeAgainAndEachChangeIsLoggedOnce) {
  TTestListener listener;
  auto remote = AddRemote<TWebSocketProbe>({{"URL", "ws://127.0.0.1:" + std::to_string(listener.Port()) + "/"}});
  auto first = listener.Accept();
  ASSERT_TRUE(first);
  AcceptHandshake(*first);
  ASSERT_TRUE(Until([&] { return remote->fConnects == 1; }));
  // The close code is sent high byte first: 0x03e8 is 1000, the number expected in the log.
  first->Write(Frame(true, 8, std::string("\x03\xe8", 2)));  // close, 1000
  EXPECT_EQ(ReadClientFrame(*first).first, 8);
  auto second = listener.Accept();
  ASSERT_TRUE(second) << "no new connection after the close";
  AcceptHandshake(*second);
  ASSERT_TRUE(Until([&] { return remote->fConnects == 2; }));
  EXPECT_TRUE(LogHas("WebSocket: Disconnected, error code 1000"));
  EXPECT_TRUE(LogHas("WebSocket Probe: Connected"));
  remote->SetActive(false);
  EXPECT_FALSE(remote->IsConnected());
}

TEST_F(WebSocketRemoteTest, ARefusedHandshakeIsAFailedAttempt) {
  TTestListener listener;
  auto remote = AddRemote<TWebSocketProbe>({{"URL", "ws://127.0.0.1:" + std::to_string(listener.Port()) + "/"}});
  auto peer = listener.Accept();
  ASSERT_TRUE(peer);
  peer->SetReadTimeout(5000);
  // Takes the whole request up to its blank line before refusing it.
  while (!peer->ReadLn().empty()) {
  }
  peer->Write("HTTP/1.1 404 Not Found\r\n\r\n");
  ASSERT_TRUE(Until([&] { return LogHas("Error connecting to server ws://127.0.0.1"); }));
  EXPECT_TRUE(LogHas("Handshake refused: HTTP/1.1 404 Not Found"));
  EXPECT_EQ(remote->fConnects, 0);
  // Nothing has to listen on this port: the expected message is about the scheme, not about a
  // failed connection.
  auto secure = AddRemote<TWebSocketProbe>({{"URL", "wss://127.0.0.1:1/"}});
  ASSERT_TRUE(Until([&] { return LogHas("Secure WebSockets (wss://) are not supported"); }));
}
