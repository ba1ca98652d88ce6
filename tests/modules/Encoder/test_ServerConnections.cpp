// Streaming-server connections against a real icecast2 and real listeners:
// what a listener decodes, the listener count, a taken mount, a server that
// goes away and comes back, Shoutcast 1 through icecast's compatible port,
// Shoutcast 2 against a small server of the test's own, and the built-in
// server with its ICY metadata.
#include <gmock/gmock.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "EncoderTestSupport.h"
#include "Instance/services/RemoteController.h"
#include "Playlist/PlayableItems.h"
#include "modules/Encoder/CastSource.h"
#include "modules/Encoder/FlipBit.h"
#include "modules/Encoder/StreamSocket.h"
#include "modules/Encoder/ServerConnections.h"

namespace skarvel::test {
namespace {

class ServerConnectionTest : public EncoderEngineFixture {
protected:
  std::unique_ptr<TIcecastPeer> fPeer;
  std::unique_ptr<TTestBus> fBus;
  TToneSource fTone{{440.0, 440.0}};

  void SetUp() override {
    EncoderEngineFixture::SetUp();
    fBus = std::make_unique<TTestBus>(Instance(), NoAudioMixer(), 1, 2, 48000);
    fTone.Rate = 48000;
    fBus->Add(fTone.Create());
  }
  void TearDown() override {
    fConnections.clear();
    fBus.reset();
    EncoderEngineFixture::TearDown();
    fPeer.reset();
  }
  TIcecastPeer& Peer() {
    if (!fPeer) fPeer = std::make_unique<TIcecastPeer>(fRoot / "icecast");
    return *fPeer;
  }

  template <class T>
  std::shared_ptr<T> NewConnection(const std::vector<std::pair<std::string, std::string>>& iSettings) {
    auto connection = CreateInstanceObject<T>(Instance());
    ApplyConnectionSettings(*connection, {{"Hostname", "127.0.0.1"},
                                          {"FetchListenersInterval", "1"},
                                          {"ConnectDelay", "1"},
                                          {"ReconnectDelay", "1"}});
    ApplyConnectionSettings(*connection, iSettings);
    connection->SetBusAudioSinks({fBus->Sink, nullptr, nullptr, nullptr, nullptr});
    fConnections.push_back(connection);
    return connection;
  }
  // The suite's icecast may serve several test programs at once: mounts carry the process ID.
  static std::string Mount(const std::string& iName) { return "/" + std::to_string(::getpid()) + "-" + iName; }
  std::shared_ptr<TIcecastEncoderConnection> NewIcecast(const std::string& iMount, const std::string& iFormat = "MP3") {
    return NewConnection<TIcecastEncoderConnection>({{"Port", std::to_string(Peer().Port)},
                                                     {"Mount", Mount(iMount)},
                                                     {"Password", Peer().SourcePassword},
                                                     {"Format", iFormat},
                                                     {"Title", "Skarvel test"}});
  }
  bool WaitForState(IEncoderConnection& iConnection, TEncoderConnectionState iState, int64_t iRealMs = 15000) {
    return RunRealTime(iRealMs, [&] { return iConnection.GetState() == iState; });
  }
  // Decodes iSeconds of the URL to mono floats at 48 kHz while the clock runs.
  // iPatienceMs: how long the listener may take; it is a failure when it has not finished by then,
  // unless the caller is prepared for that (iMustFinish false).
  std::vector<float> Listen(const std::string& iURL, double iSeconds, int64_t iPatienceMs = 20000, bool iMustFinish = true) {
    const auto out = fRoot / "listen.raw";
    std::filesystem::remove(out);
    TChild listener({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", iURL, "-t", std::to_string(iSeconds), "-f",
                     "f32le", "-ac", "1", "-ar", "48000", out.string()},
                    (fRoot / "listen.log").string());
    RunRealTime(iPatienceMs, [&] { return !listener.Running(); });
    if (iMustFinish) {
      EXPECT_FALSE(listener.Running()) << "the listener did not finish";
    }
    return listener.Running() ? std::vector<float>{} : ReadFileFloats(out);
  }
  // The peer's own fault: icecast 2.4 at times breaks a mount's buffer chain when an Ogg Vorbis source
  // and its first listener meet on a loaded machine, says so in its error log and serves that listener
  // nothing. Seen in up to a third of runs when eight sanitizer builds run at once, never on a quiet machine.
  // Only a server of the test's own (UsePrivatePeer) has a log that speaks of this test alone.
  void UsePrivatePeer(const std::string& iName) {
    fPrivatePeerFolder = fRoot / iName;
    fPeer = std::make_unique<TIcecastPeer>(fPrivatePeerFolder, true);
  }
  bool PeerBrokeItsMount() {
    return !fPrivatePeerFolder.empty() &&
           ReadFileText(fPrivatePeerFolder / "log" / "error.log").find("refbuf_release next not null") != std::string::npos;
  }
  std::filesystem::path fPrivatePeerFolder;
  std::string Url(const std::string& iMount) {
    return "http://127.0.0.1:" + std::to_string(Peer().Port) + Mount(iMount);
  }
  std::vector<std::shared_ptr<IEncoderConnection>> fConnections;
};

TEST_F(ServerConnectionTest, IcecastNamesItsServerAndStatistics) {
  auto connection = NewConnection<TIcecastEncoderConnection>({{"Hostname", "HTTP://192.0.2.10"},
                                                              {"Port", "8000"}, {"Mount", "live"}});
  EXPECT_EQ(connection->GetServerAddress(), "HTTP://192.0.2.10:8000/live");
  EXPECT_EQ(connection->GetStatisticsHost(), "192.0.2.10");
  EXPECT_EQ(connection->GetListenersPath(), "/admin/listclients?mount=%2Flive");
  EXPECT_EQ(connection->GetListenersUser(), "source");
  EXPECT_EQ(connection->GetCaption(), "Icecast - HTTP://192.0.2.10:8000/live");
  EXPECT_EQ(connection->ParseListeners("<x><listeners>12</listeners></x>"), 12);
  EXPECT_THAT(FailureText([&] { connection->ParseListeners("<x/>"); }),
              ::testing::StartsWith("Cannot find Listeners node in XML: <x/>"));

  auto shoutcast = NewConnection<TShoutcastEncoderConnection>({{"Hostname", "192.0.2.10"}, {"Port", "8000"},
                                                               {"Password", "a&b"}, {"StreamID", "1"}});
  EXPECT_EQ(shoutcast->GetServerAddress(), "192.0.2.10:8000,1");
  EXPECT_EQ(shoutcast->GetListenersPath(), "/admin.cgi?pass=a%26b&mode=viewxml&sid=1");
  EXPECT_EQ(shoutcast->ParseListeners("<CURRENTLISTENERS>3</CURRENTLISTENERS>"), 3);
  EXPECT_TRUE(shoutcast->GetAllowedAudioFormats() == (TBassStreamingFormats{sfMP3, sfCustom}));
}

// Titles and stream details go out in the connection's character set: by
// default UTF-8 for Shoutcast 2 and Ogg streams, the Windows-1252 code page
// for Shoutcast 1 and MP3 on Icecast; "Charset" overrides it.
TEST_F(ServerConnectionTest, MetadataFollowsTheConnectionsCharacterSet) {
  struct CharsetCase {
    std::string Kind;
    std::vector<std::pair<std::string, std::string>> Settings;
    std::string Charset;
  };
  const CharsetCase cases[] = {
      {"Shoutcast", {}, "windows-1252"},
      {"Shoutcast", {{"StreamID", "1"}}, "UTF-8"},
      {"Shoutcast", {{"StreamID", "1"}, {"Charset", "Latin1"}}, "windows-1252"},
      {"Icecast", {{"Format", "MP3"}}, "windows-1252"},
      {"Icecast", {{"Format", "Opus"}}, "UTF-8"},
      {"Icecast", {{"Format", "Ogg Vorbis"}, {"Charset", "Latin1"}}, "windows-1252"},
      {"Icecast", {{"Format", "MP3"}, {"Charset", "UTF8"}}, "UTF-8"},
  };
  const std::string text = "\xC3\x84rtist \xE2\x82\xAC \xE2\x86\x92";  // "Ärtist € →"
  for (const auto& c : cases) {
    std::shared_ptr<TBaseShoutcastEncoderConnection> connection;
    if (c.Kind == "Shoutcast")
      connection = NewConnection<TShoutcastEncoderConnection>(c.Settings);
    else
      connection = NewConnection<TIcecastEncoderConnection>(c.Settings);
    const std::string label = c.Kind + " " + ::testing::PrintToString(c.Settings);
    EXPECT_EQ(connection->GetMetadataCharsetName(), c.Charset) << label;
    // In Windows-1252 "€" is one byte and "→" is not there at all.
    EXPECT_EQ(connection->EncodeMetadataText(text), c.Charset == "UTF-8" ? text : "\xC4rtist \x80 ?") << label;
  }
}

TEST_F(ServerConnectionTest, IcecastMountCarriesTheToneAndCountsItsListener) {
  auto connection = NewIcecast("tone.mp3");
  connection->SetActive(true);
  ASSERT_TRUE(WaitForState(*connection, ecsConnected)) << ::testing::PrintToString(LogLines(lcError));
  // The log line goes its own way to the log: it may follow the state.
  EXPECT_TRUE(RunRealTime(15000, [&] {
    return LogHas(lcInfo, "Encoder established connection to 127.0.0.1:" + std::to_string(Peer().Port));
  }));

  // A second listener stays while the count is read.
  const auto hold = fRoot / "hold.raw";
  TChild holder({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", Url("tone.mp3"), "-t", "30", "-f", "null", "-"},
                hold.string());
  const auto samples = Listen(Url("tone.mp3"), 2.0);
  ASSERT_GT(samples.size(), 48000u);
  const std::vector<float> steady(samples.begin() + 12000, samples.end());
  EXPECT_NEAR(EstimateFrequency(steady, 48000), 440.0, 5.0);
  EXPECT_GT(Rms(steady), 0.2);
  EXPECT_TRUE(RunRealTime(10000, [&] { return connection->GetListeners() >= 1; }))
      << ::testing::PrintToString(LogLines(lcWarning));
  holder.Kill();

  connection->SetActive(false);
  EXPECT_EQ(connection->GetState(), ecsDisconnected);
  EXPECT_EQ(connection->GetListeners(), 0);
  EXPECT_TRUE(LogHas(lcInfo, "Encoder disconnected from"));
}

struct FormatCase {
  std::string Format;
  std::string Mount;
  double Frequency;
};

// The title of one mount on the status page (other test programs stream to
// the same server at the same time); empty while the mount has none. Read
// from the text: a quote in another mount's title can leave the page
// unreadable as JSON. Within a source, "title" follows
// "listenurl".
std::string MountTitle(int iPort, const std::string& iMount) {
  const auto status = HttpGet("127.0.0.1", iPort, "/status-json.xsl", "", "", 2000).Body;
  const std::string url = "\"listenurl\":\"";
  for (size_t at = status.find(url); at != std::string::npos; at = status.find(url, at + 1)) {
    const size_t end = status.find('"', at + url.size());
    if (end == std::string::npos) break;
    const std::string listen = status.substr(at + url.size(), end - at - url.size());
    if (listen.size() < iMount.size() || listen.compare(listen.size() - iMount.size(), iMount.size(), iMount) != 0)
      continue;
    const size_t next = status.find(url, end);
    const size_t title = status.find("\"title\":\"", end);
    if (title == std::string::npos || title > next) return {};
    const size_t from = title + 9;
    return status.substr(from, status.find('"', from) - from);
  }
  return {};
}

TEST_F(ServerConnectionTest, ItemStartsBecomeTheMountsTitle) {
  auto connection = NewConnection<TIcecastEncoderConnection>(
      {{"Port", std::to_string(Peer().Port)}, {"Mount", Mount("titles.mp3")}, {"Password", Peer().SourcePassword},
       {"CountListeners", "off"}, {"NotPlayingLogFormat", "Skarvel Radio"}, {"NotPlayingDelay", "5"}});
  connection->SetActive(true);
  ASSERT_TRUE(WaitForState(*connection, ecsConnected));
  auto item = CreateInstanceObject<TDummyPlaylistItem>(Instance());
  item->SetTitle("Song & Dance");
  item->SetArtist("Ärtist");
  item->SetItemType(pitMusic);
  const auto title = [&] { return MountTitle(Peer().Port, Mount("titles.mp3")); };
  TLoggingEvent event;
  event.Scope = lsoOnStart;
  event.Item = item;
  Instance().GetLogger()->Inject(event);
  EXPECT_TRUE(RunRealTime(10000, [&] { return title() == "Ärtist - Song & Dance"; })) << title();
  event.Scope = lsoOnStop;
  Instance().GetLogger()->Inject(event);
  // Nothing followed plays any more: after the delay the not-playing title goes out.
  EXPECT_TRUE(RunRealTime(15000, [&] { return title() == "Skarvel Radio"; })) << title();
}

// A song that starts while the connection is still being made (the
// program's start: automation plays at once) is the mount's title once it
// connects, not nothing until the next song.
TEST_F(ServerConnectionTest, ATitleFromBeforeTheConnectGoesOutWhenItIsMade) {
  auto connection = NewConnection<TIcecastEncoderConnection>(
      {{"Port", std::to_string(Peer().Port)}, {"Mount", Mount("early.mp3")}, {"Password", Peer().SourcePassword},
       {"CountListeners", "off"}});
  auto item = CreateInstanceObject<TDummyPlaylistItem>(Instance());
  item->SetTitle("Opener");
  item->SetArtist("The Band");
  item->SetItemType(pitMusic);
  TLoggingEvent event;
  event.Scope = lsoOnStart;
  event.Item = item;
  Instance().GetLogger()->Inject(event);
  connection->SetActive(true);
  ASSERT_TRUE(WaitForState(*connection, ecsConnected));
  const auto title = [&] { return MountTitle(Peer().Port, Mount("early.mp3")); };
  EXPECT_TRUE(RunRealTime(10000, [&] { return title() == "The Band - Opener"; })) << title();
}

TEST_F(ServerConnectionTest, OggFormatsArriveOnTheirMounts) {
  const FormatCase cases[] = {{"OggVorbis", "tone.ogg", 550}, {"Opus", "tone.opus", 660}, {"FLAC", "tone.flac", 770}};
  for (const auto& c : cases) {
    if (!fPeer) UsePrivatePeer("icecast-" + c.Format);
    fTone.Frequencies[0] = fTone.Frequencies[1] = c.Frequency;
    auto connection = NewIcecast(c.Mount, c.Format);
    connection->SetActive(true);
    ASSERT_TRUE(WaitForState(*connection, ecsConnected)) << c.Format << ::testing::PrintToString(LogLines(lcError));
    auto samples = Listen(Url(c.Mount), 1.5, 20000, false);
    if (samples.empty() && PeerBrokeItsMount()) {
      // the server, not the stream, failed: said in the test's output, and the next format gets a fresh server
      std::cout << c.Format << ": icecast broke its mount (\"refbuf_release next not null\"), not checked this run\n";
      connection->SetActive(false);
      fPeer.reset();
      continue;
    }
    ASSERT_GT(samples.size(), 24000u) << c.Format << ReadFileText(fRoot / "listen.log.err");
    const std::vector<float> steady(samples.begin() + 12000, samples.end());
    EXPECT_NEAR(EstimateFrequency(steady, 48000), c.Frequency, 6.0) << c.Format;
    connection->SetActive(false);
  }
}

TEST_F(ServerConnectionTest, ATakenMountIsReportedAndTheSecondSourceKeepsTrying) {
  auto first = NewIcecast("taken.mp3");
  first->SetActive(true);
  ASSERT_TRUE(WaitForState(*first, ecsConnected));
  auto second = NewIcecast("taken.mp3");
  second->SetActive(true);
  EXPECT_TRUE(RunRealTime(10000, [&] { return LogHas(lcError, "Mountpoint in use"); }))
      << ::testing::PrintToString(LogLines(lcError));
  EXPECT_EQ(second->GetState(), ecsConnecting);
  EXPECT_EQ(first->GetState(), ecsConnected);
  // The mount comes free: the second gets it at its next attempt.
  first->SetActive(false);
  EXPECT_TRUE(WaitForState(*second, ecsConnected));
}

TEST_F(ServerConnectionTest, AWrongPasswordIsAnErrorNotAConnection) {
  auto connection = NewConnection<TIcecastEncoderConnection>(
      {{"Port", std::to_string(Peer().Port)}, {"Mount", "/wrong.mp3"}, {"Password", "not-the-password"}});
  connection->SetActive(true);
  EXPECT_TRUE(RunRealTime(10000, [&] { return LogHas(lcError, "Error connecting to streaming server"); }));
  EXPECT_EQ(connection->GetState(), ecsConnecting);
}

TEST_F(ServerConnectionTest, ReconnectsByItselfWhenIcecastComesBack) {
  TPrivateIcecast server(fRoot / "private");
  auto connection = NewConnection<TIcecastEncoderConnection>(
      {{"Port", std::to_string(server.Port)}, {"Mount", "/back.mp3"}, {"Password", server.SourcePassword}});
  connection->SetActive(true);
  ASSERT_TRUE(WaitForState(*connection, ecsConnected));
  server.Stop();
  EXPECT_TRUE(WaitForState(*connection, ecsConnecting));
  EXPECT_TRUE(LogHas(lcError, "Lost encoder connection"));
  server.Start();
  ASSERT_TRUE(WaitForState(*connection, ecsConnected, 20000)) << ::testing::PrintToString(LogLines(lcError));
  const auto samples = Listen("http://127.0.0.1:" + std::to_string(server.Port) + "/back.mp3", 1.0);
  ASSERT_GT(samples.size(), 24000u);
  EXPECT_NEAR(EstimateFrequency(std::vector<float>(samples.begin() + 12000, samples.end()), 48000), 440.0, 5.0);
}

// A connection that fails while it streams is noticed when it happens, not
// at the connect thread's next pass (a minute away here): the notification's
// warning names what failed and the error says why.
struct TDroppedSourceCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Settings;
  bool KillSource;  // the server's admin drops the mount; else the encoder program ends by itself
  const char* Warning;
  const char* Why;
};

TEST_F(ServerConnectionTest, ADroppedSourceIsNoticedAtOnceAndSaysWhy) {
  const TDroppedSourceCase cases[] = {
      {"the server drops the mount", {}, true, "Encoder connection died", "the server closed the connection ("},
      {"the encoder program ends",
       {{"Format", "Custom"}, {"MIMEType", "audio/mpeg"}, {"EncoderOptions", "head -c 400000"}},
       false,
       "Encoder process died",
       "head: stopped taking data"},
  };
  TPrivateIcecast server(fRoot / "drop");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto connection = NewConnection<TIcecastEncoderConnection>(
        {{"Port", std::to_string(server.Port)}, {"Mount", "/drop.mp3"}, {"Password", server.SourcePassword},
         {"ConnectDelay", "60"}, {"ReconnectDelay", "60"}, {"CountListeners", "off"}});
    ApplyConnectionSettings(*connection, c.Settings);
    connection->SetActive(true);
    ASSERT_TRUE(WaitForState(*connection, ecsConnected)) << ::testing::PrintToString(LogLines(lcError));
    if (c.KillSource) {
      EXPECT_EQ(HttpGet("127.0.0.1", server.Port, "/admin/killsource?mount=/drop.mp3", "admin", server.AdminPassword, 5000)
                    .Status,
                200);
    }
    EXPECT_TRUE(WaitForState(*connection, ecsConnecting, 10000));
    EXPECT_TRUE(LogHas(lcWarning, c.Warning)) << ::testing::PrintToString(LogLines(lcWarning));
    EXPECT_TRUE(LogHas(lcError, std::string("Lost encoder connection: ") + c.Why))
        << ::testing::PrintToString(LogLines(lcError));
    EXPECT_FALSE(LogHas(lcError, "error code")) << ::testing::PrintToString(LogLines(lcError));
    connection->SetActive(false);
  }
}

TEST_F(ServerConnectionTest, Shoutcast1SourceThroughTheCompatiblePort) {
  // A private server: its one compatible mount is not shared with other test programs.
  TPrivateIcecast server(fRoot / "shoutcast");
  auto connection = NewConnection<TShoutcastEncoderConnection>(
      {{"Port", std::to_string(server.Port)}, {"Password", server.SourcePassword}, {"CountListeners", "off"}});
  connection->SetActive(true);
  ASSERT_TRUE(WaitForState(*connection, ecsConnected)) << ::testing::PrintToString(LogLines(lcError));
  const auto samples = Listen("http://127.0.0.1:" + std::to_string(server.Port) + "/shoutcast", 1.5);
  ASSERT_GT(samples.size(), 24000u);
  EXPECT_NEAR(EstimateFrequency(std::vector<float>(samples.begin() + 12000, samples.end()), 48000), 440.0, 5.0);
}

TEST_F(ServerConnectionTest, NoStreamingConnectsWithoutAnEncoder) {
  auto connection = NewConnection<TIcecastEncoderConnection>(
      {{"Port", "1"}, {"Mount", "/none"}, {"NoStreaming", "on"}, {"CountListeners", "off"}});
  connection->SetActive(true);
  EXPECT_TRUE(WaitForState(*connection, ecsConnected, 5000));
  EXPECT_FALSE(LogHas(lcInfo, "Encoder connecting to"));
}

// ---------------------------------------------------------------- Shoutcast 2

// The deciphering half of XTEA, written apart from the source's cipher so
// that the server below checks it rather than repeats it.
std::string Shoutcast2Decipher(const std::string& iKey, const std::string& iHex) {
  uint32_t key[4] = {};
  for (size_t i = 0; i < iKey.size() && i < 16; ++i) key[i / 4] |= uint32_t{uint8_t(iKey[i])} << (24 - 8 * (i % 4));
  std::string plain;
  for (size_t block = 0; block + 16 <= iHex.size(); block += 16) {
    uint32_t v0 = static_cast<uint32_t>(std::stoul(iHex.substr(block, 8), nullptr, 16));
    uint32_t v1 = static_cast<uint32_t>(std::stoul(iHex.substr(block + 8, 8), nullptr, 16));
    uint32_t sum = 0x9E3779B9u * 32;
    for (int i = 0; i < 32; ++i) {
      v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
      sum -= 0x9E3779B9u;
      v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    }
    for (uint32_t w : {v0, v1})
      for (int shift = 24; shift >= 0; shift -= 8) plain += static_cast<char>((w >> shift) & 0xFF);
  }
  while (!plain.empty() && plain.back() == '\0') plain.pop_back();
  return plain;
}

// A Shoutcast 2 server as far as a source sees it: framed requests, each
// answered; the cipher key first, then the login, the stream's details,
// standby, and then audio and metadata messages. It records what it was told
// and every frame that broke the framing.
class TShoutcast2Server {
public:
  TShoutcast2Server(std::string iStreamID, std::string iUser, std::string iPassword)
      : fStreamID(std::move(iStreamID)), fUser(std::move(iUser)), fPassword(std::move(iPassword)) {
    fListen.Listen("127.0.0.1", 0);
    fThread = std::thread([this] { Serve(); });
  }
  ~TShoutcast2Server() {
    fStop = true;
    fThread.join();
  }
  int Port() const { return fListen.Port(); }
  std::map<std::string, std::string> Told() {
    std::lock_guard lock(fMutex);
    return fTold;
  }
  std::string Audio() {
    std::lock_guard lock(fMutex);
    return fAudio;
  }
  std::vector<std::string> Titles() {
    std::lock_guard lock(fMutex);
    return fTitles;
  }
  std::vector<std::string> Faults() {
    std::lock_guard lock(fMutex);
    return fFaults;
  }
  size_t LargestPayload() const { return fLargest; }
  static constexpr const char* kKey = "k3y-of-this-run";

private:
  void Fault(const std::string& iText) {
    std::lock_guard lock(fMutex);
    fFaults.push_back(iText);
  }
  void Answer(TStreamSocket& iSocket, uint16_t iType, const std::string& iPayload) {
    iSocket.SendAll(UltravoxFrame(iType, iPayload), 2000);
  }
  void Serve() {
    while (!fStop) {
      const int fd = fListen.Accept(100);
      if (fd < 0) continue;
      TStreamSocket socket(fd);
      bool loggedIn = false;
      while (!fStop) {
        uint8_t head[6];
        if (!socket.ReadExact(head, 1, 100)) {
          if (!socket.IsOpen()) break;
          char probe;
          if (recv(socket.Fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) break;  // the source hung up
          continue;
        }
        if (head[0] != 0x5A || !socket.ReadExact(head + 1, 5, 2000)) {
          Fault("bad frame start");
          break;
        }
        const uint16_t type = static_cast<uint16_t>(head[2] << 8 | head[3]);
        const size_t length = size_t{head[4]} << 8 | head[5];
        std::string payload(length + 1, '\0');
        if (head[1] != 0 || !socket.ReadExact(payload.data(), payload.size(), 2000) || payload.back() != '\0') {
          Fault("bad frame of type " + std::to_string(type));
          break;
        }
        payload.pop_back();
        fLargest = std::max(fLargest.load(), length);
        std::lock_guard lock(fMutex);
        if (type == uvmCipherKey) {
          Answer(socket, type, payload == "2.1" ? std::string("ACK:") + kKey : "NAK:Version Error");
        } else if (type == uvmAuthenticate) {
          // "2.1:<sid>:<user>:<password>"
          std::vector<std::string> parts;
          for (size_t start = 0;;) {
            const auto colon = payload.find(':', start);
            parts.push_back(payload.substr(start, colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
          }
          loggedIn = parts.size() == 4 && parts[0] == "2.1" && parts[1] == fStreamID &&
                     Shoutcast2Decipher(kKey, parts[2]) == fUser && Shoutcast2Decipher(kKey, parts[3]) == fPassword;
          Answer(socket, type, loggedIn ? "ACK:2.1:Allow" : "NAK:2.1:Deny");
          if (!loggedIn) break;
        } else if (!loggedIn) {
          fFaults.push_back("message " + std::to_string(type) + " before the login");
          break;
        } else if (type >= 0x1000 && type < 0x2000) {
          fTold[std::to_string(type)] = payload;
          Answer(socket, type, type == uvmStandby ? "ACK:Data transfer mode" : "ACK");
        } else if (type == uvmMP3Data) {
          fAudio += payload;
        } else if (type == uvmXmlMetadata && payload.size() >= 6) {
          fTitles.push_back(payload.substr(6));
        } else {
          fFaults.push_back("unexpected message " + std::to_string(type));
        }
      }
    }
  }

  std::string fStreamID, fUser, fPassword;
  TListenSocket fListen;
  std::atomic<bool> fStop{false};
  std::atomic<size_t> fLargest{0};
  std::mutex fMutex;
  std::map<std::string, std::string> fTold;
  std::string fAudio;
  std::vector<std::string> fTitles, fFaults;
  std::thread fThread;
};

TEST(Shoutcast2Cipher, IsXteaOverZeroPaddedBlocks) {
  // The published XTEA test vector, and the padding of a short text.
  const std::string key("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
  EXPECT_EQ(UltravoxCipherHex(key, "ABCDEFGH"), "497df3d072612cb5");
  EXPECT_EQ(UltravoxCipherHex("key", "").size(), 0u);
  EXPECT_EQ(UltravoxCipherHex("key", "secret").size(), 16u);
  EXPECT_EQ(Shoutcast2Decipher("key", UltravoxCipherHex("key", "a longer secret")), "a longer secret");
  EXPECT_EQ(UltravoxFrame(uvmStandby, "x"), std::string("\x5A\x00\x10\x04\x00\x01x\x00", 8));
  EXPECT_EQ(UltravoxDataType("audio/mpeg"), uvmMP3Data);
  EXPECT_EQ(UltravoxDataType("audio/aacp"), uvmAACData);
}

TEST_F(ServerConnectionTest, Shoutcast2SourceLogsInAnnouncesAndStreamsInFrames) {
  TShoutcast2Server server("2", "dj", "pass:word");
  auto connection = NewConnection<TShoutcastEncoderConnection>(
      {{"Port", std::to_string(server.Port())}, {"StreamID", "2"}, {"User", "dj"}, {"Password", "pass:word"},
       {"Title", "Skarvel test"}, {"Genre", "Test"}, {"Bitrate", "128"}, {"CountListeners", "off"}});
  connection->SetActive(true);
  ASSERT_TRUE(WaitForState(*connection, ecsConnected)) << ::testing::PrintToString(LogLines(lcError));
  // The state changes just before the line is logged.
  EXPECT_TRUE(RunRealTime(2000, [&] {
    return LogHas(lcInfo, "Encoder established connection to 127.0.0.1:" + std::to_string(server.Port()) + ",2");
  }));
  ASSERT_TRUE(RunRealTime(10000, [&] { return server.Audio().size() > 48000; }));

  connection->SetStreamTitle("Tom & Jerry <live>", true);
  EXPECT_TRUE(RunRealTime(5000, [&] {
    for (const auto& t : server.Titles())
      if (t.find("<TIT2>Tom &amp; Jerry &lt;live&gt;</TIT2>") != std::string::npos) return true;
    return false;
  })) << ::testing::PrintToString(server.Titles());

  const auto told = server.Told();
  EXPECT_EQ(told.at(std::to_string(uvmMimeType)), "audio/mpeg");
  EXPECT_EQ(told.at(std::to_string(uvmSetup)), "128000:128000");
  EXPECT_EQ(told.at(std::to_string(uvmIcyName)), "Skarvel test");
  EXPECT_EQ(told.at(std::to_string(uvmIcyGenre)), "Test");
  EXPECT_EQ(told.count(std::to_string(uvmStandby)), 1u);
  EXPECT_TRUE(server.Faults().empty()) << ::testing::PrintToString(server.Faults());
  EXPECT_LE(server.LargestPayload(), kUltravoxMaxPayload);

  // The audio messages joined are the MP3 stream: it decodes to the tone.
  const auto file = fRoot / "shoutcast2.mp3";
  std::ofstream(file, std::ios::binary) << server.Audio();
  const auto raw = fRoot / "shoutcast2.raw";
  TChild decoder({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", file.string(), "-f", "f32le", "-ac", "1",
                  "-ar", "48000", raw.string()},
                 (fRoot / "decode.log").string());
  RunRealTime(20000, [&] { return !decoder.Running(); });
  const auto samples = ReadFileFloats(raw);
  ASSERT_GT(samples.size(), 24000u);
  EXPECT_NEAR(EstimateFrequency(std::vector<float>(samples.begin() + 12000, samples.end()), 48000), 440.0, 5.0);
}

// Item starts become titles in the next-items form: "+" signs after "%"
// address the items that follow, none here, so they expand to nothing.
TEST_F(ServerConnectionTest, ItemStartTitlesUseTheNextItemsForm) {
  TShoutcast2Server server("1", "", "pw");
  auto connection = NewConnection<TShoutcastEncoderConnection>(
      {{"Port", std::to_string(server.Port())}, {"StreamID", "1"}, {"Password", "pw"}, {"CountListeners", "off"},
       {"LogFormat", "%a - %b%+b"}});
  connection->SetActive(true);
  ASSERT_TRUE(WaitForState(*connection, ecsConnected)) << ::testing::PrintToString(LogLines(lcError));
  auto item = CreateInstanceObject<TDummyPlaylistItem>(Instance());
  item->SetTitle("Song");
  item->SetArtist("Artist");
  item->SetItemType(pitMusic);
  TLoggingEvent event;
  event.Scope = lsoOnStart;
  event.Item = item;
  Instance().GetLogger()->Inject(event);
  EXPECT_TRUE(RunRealTime(10000, [&] {
    const auto titles = server.Titles();
    return !titles.empty() && titles.back().find("<TIT2>Artist - Song</TIT2>") != std::string::npos;
  })) << ::testing::PrintToString(server.Titles());
}

TEST_F(ServerConnectionTest, Shoutcast2RefusedLoginIsAnErrorNotAConnection) {
  TShoutcast2Server server("1", "", "right");
  auto connection = NewConnection<TShoutcastEncoderConnection>(
      {{"Port", std::to_string(server.Port())}, {"StreamID", "1"}, {"Password", "wrong"}, {"CountListeners", "off"}});
  connection->SetActive(true);
  EXPECT_TRUE(RunRealTime(10000, [&] { return LogHas(lcError, "Error connecting to streaming server"); }));
  EXPECT_TRUE(LogHas(lcError, "NAK:2.1:Deny")) << ::testing::PrintToString(LogLines(lcError));
  EXPECT_EQ(connection->GetState(), ecsConnecting);
}

// ---------------------------------------------------------------- copyright-bit flip

TEST(FlipBit, FrameLengthsFollowTheHeader) {
  struct LengthCase {
    uint32_t Header;
    int Length;
  };
  const LengthCase cases[] = {
      {0xFFFB9064, 417},  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
      {0xFFFB9264, 418},  // the same with padding
      {0xFFF39864, 360},  // MPEG-2 layer III, 80 kbit/s, 16 kHz: 72 x 80000 / 16000
      {0xFFFDA064, 626},  // MPEG-1 layer II, 160 kbit/s, 44.1 kHz (no CRC)
      {0xFFFF9064, 312},  // MPEG-1 layer I, 288 kbit/s, 44.1 kHz: (12 x 288000 / 44100) x 4
      {0xFFFBF064, 0},    // bit-rate index 15
      {0xFFFB0064, 0},    // free format
      {0xFFFB9C64, 0},    // sample-rate index 3
      {0xFFEB9064, 0},    // reserved version
      {0x12345678, 0},    // no sync
  };
  for (const auto& c : cases) EXPECT_EQ(GetMP3FrameLength(c.Header), c.Length) << std::hex << c.Header;
}

TEST(FlipBit, MarksExactlyTheNextFrameAcrossBlocks) {
  const auto dir = std::filesystem::temp_directory_path() / ("skarvel-flipbit-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TChild make({"sh", "-c", "sox -n -r 44100 -c 2 -b 16 -t wav - synth 2 sine 440 | lame --quiet -t -b 128 - " +
                               (dir / "tone.mp3").string()},
              (dir / "make.log").string());
  while (make.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string mp3 = ReadFileText(dir / "tone.mp3");
  std::filesystem::remove_all(dir);
  ASSERT_GT(mp3.size(), 20000u);
  // Every frame of lame's output starts with the bit cleared; mark one in the middle.
  auto frames = [&] {
    std::vector<size_t> starts;
    for (size_t at = 0; at + 4 <= mp3.size();) {
      const auto* p = reinterpret_cast<const uint8_t*>(mp3.data() + at);
      const int length = GetMP3FrameLength(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
      if (length == 0) break;
      starts.push_back(at);
      at += static_cast<size_t>(length);
    }
    return starts;
  };
  const auto starts = frames();
  ASSERT_GT(starts.size(), 40u);
  auto marked = [&] {
    std::vector<size_t> result;
    for (size_t i = 0; i < starts.size(); ++i)
      if (static_cast<uint8_t>(mp3[starts[i] + 3]) & 0x08) result.push_back(i);
    return result;
  };
  TFlipBitScanner scanner;
  auto* data = reinterpret_cast<uint8_t*>(mp3.data());
  // Blocks of odd sizes, so headers and bodies straddle them.
  size_t at = 0;
  auto feed = [&](size_t iUntil) {
    while (at < iUntil) {
      const size_t n = std::min<size_t>(333, iUntil - at);
      scanner.Process(data + at, n);
      at += n;
    }
  };
  feed(starts[20] + 2);  // stops inside frame 20's header
  scanner.Trigger();
  scanner.Trigger();  // two quick triggers mark one frame
  feed(mp3.size());
  EXPECT_EQ(marked(), std::vector<size_t>{20});
}

TEST_F(ServerConnectionTest, TheFlipBitTriggerMarksOneFrameOfTheStream) {
  auto connection = NewConnection<TIcecastEncoderConnection>(
      {{"Port", std::to_string(Peer().Port)}, {"Mount", Mount("flip.mp3")}, {"Password", Peer().SourcePassword},
       {"CountListeners", "off"}, {"FlipBitSupport", "on"}});
  connection->SetActive(true);
  ASSERT_TRUE(WaitForState(*connection, ecsConnected));
  TChild listener({"curl", "-s", "--max-time", "4", Url("flip.mp3")}, (fRoot / "flip.mp3").string());
  RunRealTime(1500);
  EXPECT_TRUE(RequireCommandRouter(Instance())->ExecuteCommand("FLIPBIT TRIGGER").Succeeded());
  RunRealTime(8000, [&] { return !listener.Running(); });
  std::string mp3 = ReadFileText(fRoot / "flip.mp3");
  // From the first place where two headers follow each other, frame by frame.
  auto header = [&](size_t iAt) {
    const auto* p = reinterpret_cast<const uint8_t*>(mp3.data() + iAt);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  };
  size_t at = 0;
  while (at + 8 < mp3.size()) {
    const int length = GetMP3FrameLength(header(at));
    if (length > 0 && at + static_cast<size_t>(length) + 4 < mp3.size() &&
        GetMP3FrameLength(header(at + static_cast<size_t>(length))) > 0)
      break;
    ++at;
  }
  int frames = 0, marked = 0;
  for (int length; at + 4 <= mp3.size() && (length = GetMP3FrameLength(header(at))) > 0; at += static_cast<size_t>(length)) {
    ++frames;
    marked += (static_cast<uint8_t>(mp3[at + 3]) & 0x08) != 0;
  }
  EXPECT_GT(frames, 50);
  EXPECT_EQ(marked, 1);
}

// ---------------------------------------------------------------- built-in server

class InternalServerTest : public ServerConnectionTest {
protected:
  std::shared_ptr<TInternalServerEncoderConnection> NewServer() {
    return NewConnection<TInternalServerEncoderConnection>({{"Port", std::to_string(FreeLoopbackPort(1))},
                                                            {"Hostname", "127.0.0.1"}, {"Title", "Skarvel Radio"}});
  }
};

TEST_F(InternalServerTest, ListenersGetAValidStreamWithIcyMetadata) {
  auto server = NewServer();
  server->SetActive(true);
  ASSERT_EQ(server->GetState(), ecsConnected) << ::testing::PrintToString(LogLines(lcError));
  server->SetStreamTitle("Artist - It's; \"quoted\"", true);
  const std::string url = "http://127.0.0.1:" + std::to_string(server->GetServerPort()) + "/";

  // ffprobe asks for ICY metadata and must still find MP3 and the station name.
  TChild probe({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate:format_tags", "-of",
                "default=nw=1", url},
               (fRoot / "probe.txt").string());
  RunRealTime(15000, [&] { return !probe.Running(); });
  const auto probed = ReadFileText(fRoot / "probe.txt");
  EXPECT_THAT(probed, ::testing::HasSubstr("codec_name=mp3"));
  EXPECT_THAT(probed, ::testing::HasSubstr("sample_rate=48000"));
  EXPECT_THAT(probed, ::testing::HasSubstr("Skarvel Radio"));

  // curl takes the raw bytes: a metadata block after every ICY_METAINT bytes of audio.
  const auto raw = fRoot / "raw.bin";
  TChild curl({"curl", "-s", "-D", (fRoot / "head.txt").string(), "-H", "Icy-MetaData: 1", "--max-time", "3", url},
              raw.string());
  RunRealTime(15000, [&] { return !curl.Running(); });
  const auto head = ReadFileText(fRoot / "head.txt");
  EXPECT_THAT(head, ::testing::HasSubstr("icy-metaint: " + std::to_string(ICY_METAINT)));
  const auto body = ReadFileText(raw);
  ASSERT_GT(body.size(), 2u * (ICY_METAINT + 1));
  size_t at = ICY_METAINT;
  int blocks = 0;
  while (at < body.size()) {
    const size_t length = static_cast<uint8_t>(body[at]) * 16u;
    if (at + 1 + length > body.size()) break;
    const std::string meta = body.substr(at + 1, length);
    EXPECT_THAT(meta, ::testing::StartsWith("StreamTitle='Artist - It\\'s\\; \"quoted\"';")) << blocks;
    ++blocks;
    at += 1 + length + ICY_METAINT;
  }
  EXPECT_GE(blocks, 2);
}

TEST_F(InternalServerTest, APortInUseIsAnError) {
  TListenSocket taken;
  taken.Listen("127.0.0.1", 0);
  auto server = NewConnection<TInternalServerEncoderConnection>(
      {{"Port", std::to_string(taken.Port())}, {"Hostname", "127.0.0.1"}});
  server->SetActive(true);
  EXPECT_EQ(server->GetState(), ecsError);
  EXPECT_TRUE(LogHas(lcError, "Cannot listen on port"));
  server->SetActive(false);
  taken.Close();
  server->SetActive(true);
  EXPECT_EQ(server->GetState(), ecsConnected);
}

TEST_F(InternalServerTest, AMissingEncoderIsAnError) {
  auto server = NewConnection<TInternalServerEncoderConnection>(
      {{"Port", std::to_string(FreeLoopbackPort(1))}, {"Format", "Custom"}, {"EncoderOptions", "skarvel-no-encoder -"}});
  server->SetActive(true);
  EXPECT_EQ(server->GetState(), ecsError);
  EXPECT_TRUE(LogHas(lcError, "skarvel-no-encoder missing?"));
}

TEST_F(InternalServerTest, ReportsAnEncoderThatDiedAndFollowsATapRebuild) {
  // An encoder that ends by itself after a moment.
  auto server = NewConnection<TInternalServerEncoderConnection>(
      {{"Port", std::to_string(FreeLoopbackPort(1))}, {"Format", "Custom"}, {"EncoderOptions", "head -c 100000"}});
  server->SetActive(true);
  ASSERT_EQ(server->GetState(), ecsConnected);
  EXPECT_TRUE(RunRealTime(10000, [&] { return server->GetState() == ecsError; }));
  EXPECT_TRUE(LogHas(lcError, "Integrated streaming server lost its encoder"));

  // A rebuilt tap gives a running server a new encoder instead of leaving it without one.
  auto mp3 = NewServer();
  mp3->SetActive(true);
  ASSERT_EQ(mp3->GetState(), ecsConnected);
  mp3->SetRegions(TOrdinalSet{0});  // same: no rebuild
  mp3->SetBusAudioSinks({fBus->Sink, fBus->Sink, nullptr, nullptr, nullptr});
  mp3->SetBus(ebStereoMix1);
  RunRealTime(2500);
  EXPECT_EQ(mp3->GetState(), ecsConnected);
  const auto samples = Listen("http://127.0.0.1:" + std::to_string(mp3->GetServerPort()) + "/", 1.0);
  ASSERT_GT(samples.size(), 24000u);
  EXPECT_NEAR(EstimateFrequency(std::vector<float>(samples.begin() + 12000, samples.end()), 48000), 440.0, 5.0);
}

// MP3 without options of its own, or with nothing but the algorithm quality,
// is made in the program: no encoder program is started for it (none can be
// found here), while MP3 with any other option still needs the program.
TEST_F(InternalServerTest, PlainMP3IsEncodedWithoutAProgram) {
  struct ProgramCase {
    std::string Options;
    bool NeedsProgram;
  };
  const ProgramCase cases[] = {{"", false}, {"-q 2", false}, {"-q 2 -h", true}};
  const std::filesystem::path empty = fRoot / "no-programs";
  std::filesystem::create_directories(empty);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (const auto& c : cases) {
    auto server = NewConnection<TInternalServerEncoderConnection>(
        {{"Port", std::to_string(FreeLoopbackPort(1))}, {"Hostname", "127.0.0.1"}, {"EncoderOptions", c.Options}});
    setenv("PATH", empty.c_str(), 1);
    server->SetActive(true);
    setenv("PATH", path.c_str(), 1);
    if (c.NeedsProgram) {
      EXPECT_EQ(server->GetState(), ecsError) << c.Options;
      EXPECT_TRUE(LogHas(lcError, "lame missing?")) << ::testing::PrintToString(LogLines(lcError));
      continue;
    }
    ASSERT_EQ(server->GetState(), ecsConnected) << ::testing::PrintToString(LogLines(lcError));
    const auto samples = Listen("http://127.0.0.1:" + std::to_string(server->GetServerPort()) + "/", 1.0);
    ASSERT_GT(samples.size(), 24000u);
    EXPECT_NEAR(EstimateFrequency(std::vector<float>(samples.begin() + 12000, samples.end()), 48000), 440.0, 5.0);
    server->SetActive(false);
  }
}

}  // namespace
}  // namespace skarvel::test
