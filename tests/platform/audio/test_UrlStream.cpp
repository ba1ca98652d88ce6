// URL streams against a real icecast2 server on loopback, fed by ffmpeg:
// ICY titles arrive as meta syncs, a starved stream stalls, a disconnect ends
// it. HTTPS against the HTTP test server with throw-away certificates.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

#include "AudioTestSupport.h"
#include "IcecastServer.h"
#include "Mail/MailTestServer.h"
#include "Classes/core/TlsSettings.h"
#include "Instance/TestServers.h"
#include "RealtimeGuard.h"
#include "SilentServer.h"
#include "Classes/core/SimpleThread.h"
#include "platform/audio/Channel.h"

namespace skarvel::audio::test {
namespace {

using namespace std::chrono_literals;
using icecast::FreePort;

class UrlStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const std::string missing = IcecastServer::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    fServer = std::make_unique<IcecastServer>();
    ASSERT_TRUE(fServer->Running()) << "icecast2 did not start";
    fSavedBuffer = GetConfig(CONFIG_NET_BUFFER);
    // A server that stalls under load makes a read fail instead of hanging the test.
    fSavedReadTimeout = GetConfig(CONFIG_NET_READTIMEOUT);
    SetConfig(CONFIG_NET_READTIMEOUT, 20000);
    SetConfig(CONFIG_NET_BUFFER, 1000);
  }

  void TearDown() override {
    if (fSavedBuffer) SetConfig(CONFIG_NET_BUFFER, fSavedBuffer);
    if (fServer) SetConfig(CONFIG_NET_READTIMEOUT, fSavedReadTimeout);
    fServer.reset();
  }

  void StartFeeder() { ASSERT_TRUE(fServer->StartFeeder("/live.mp3")); }

  std::string Url() const { return fServer->Url("/live.mp3"); }

  void SetTitle(const std::string& iTitle) {
    const std::string resp = fServer->SetTitle("/live.mp3", iTitle);
    ASSERT_NE(resp.find("Metadata update successful"), std::string::npos) << resp;
  }

  std::unique_ptr<IcecastServer> fServer;
  DWORD fSavedBuffer = 0;
  DWORD fSavedReadTimeout = 0;
};

struct MetaLog {
  std::mutex Mutex;
  std::vector<std::string> Titles;
  static void Proc(HSYNC, DWORD ch, DWORD, void* u) {
    auto* log = static_cast<MetaLog*>(u);
    const char* meta = ChannelGetTags(ch, TAG_META);
    std::lock_guard lock(log->Mutex);
    log->Titles.emplace_back(meta ? meta : "");
  }
  bool Has(const std::string& iText) {
    std::lock_guard lock(Mutex);
    for (const auto& t : Titles)
      if (t.find(iText) != std::string::npos) return true;
    return false;
  }
};

TEST_F(UrlStreamTest, TitleArrivesAsMetaSyncStarvedStallsDisconnectEnds) {
  // Nothing on the mount yet: the server answers 404.
  EXPECT_EQ(StreamCreateURL(Url(), 0, STREAM_DECODE | SAMPLE_FLOAT), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_FILEOPEN);
  StartFeeder();
  HSTREAM h = 0;
  ASSERT_TRUE(WaitFor([&] { return (h = StreamCreateURL(Url(), 0, STREAM_DECODE | SAMPLE_FLOAT)) != 0; }, 15s))
      << "no stream: error " << ErrorGetCode();
  ChannelInfo info;
  ASSERT_TRUE(ChannelGetInfo(h, &info));
  EXPECT_EQ(info.freq, 44100u);
  const char* icy = ChannelGetTags(h, TAG_ICY);
  ASSERT_NE(icy, nullptr);
  MetaLog titles;
  ASSERT_NE(ChannelSetSync(h, SYNC_META, 0, MetaLog::Proc, &titles), 0u);
  int ends = 0;
  ChannelSetSync(h, SYNC_END, 0, [](HSYNC, DWORD, DWORD, void* u) { ++*static_cast<int*>(u); }, &ends);

  std::vector<float> buf(8192);
  std::vector<float> audio;
  auto pump = [&] {
    DWORD r = ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size() * 4));
    if (r != 0xFFFFFFFFu) audio.insert(audio.end(), buf.begin(), buf.begin() + r / 4);
    return r;
  };
  const size_t ch = info.chans;
  ASSERT_TRUE(WaitFor([&] { pump(); return audio.size() > 44100 * ch; }, 15s)) << "no audio came";
  // The stream is the encoder's 1 kHz sine: 2000 zero crossings in a second.
  int crossings = 0;
  for (size_t i = audio.size() - 44100 * ch; i + ch < audio.size(); i += ch) crossings += (audio[i] < 0) != (audio[i + ch] < 0);
  EXPECT_NEAR(crossings, 2000, 20);

  SetTitle("Hello World");
  EXPECT_TRUE(WaitFor([&] { pump(); return titles.Has("StreamTitle='Hello World';"); }, 15s));
  const char* meta = ChannelGetTags(h, TAG_META);
  ASSERT_NE(meta, nullptr);
  EXPECT_NE(std::string(meta).find("Hello World"), std::string::npos);

  // The encoder halts: the buffer runs dry and the stream stalls, it does not end.
  fServer->SignalFeeder(SIGSTOP);
  bool neverEnded = true;
  EXPECT_TRUE(WaitFor([&] {
    neverEnded = neverEnded && pump() != 0xFFFFFFFFu;
    return ChannelIsActive(h) == ACTIVE_STALLED;
  }, 15s));
  EXPECT_TRUE(neverEnded);
  EXPECT_EQ(ChannelGetData(h, buf.data(), 64), 0u);
  fServer->SignalFeeder(SIGCONT);
  EXPECT_TRUE(WaitFor([&] { return pump() != 0 && ChannelIsActive(h) == ACTIVE_PLAYING; }, 15s));

  // The source goes away: the server drops its listeners and the stream ends.
  fServer->KillFeeder();
  EXPECT_TRUE(WaitFor([&] { return pump() == 0xFFFFFFFFu; }, 20s));
  EXPECT_EQ(ErrorGetCode(), ERROR_ENDED);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_STOPPED);
  StreamFree(h);
}

TEST_F(UrlStreamTest, AFileOnTheServerHasItsLengthSeeksAndEnds) {
  ASSERT_TRUE(RunInFixtureDir("sox -n -r 44100 -c 2 -b 16 web.wav synth 3 sine 500 vol 0.5 && lame --quiet web.wav web.mp3"));
  std::filesystem::copy_file(FixtureDir() / "web.mp3", fServer->Dir() / "web.mp3");
  chmod((fServer->Dir() / "web.mp3").c_str(), 0644);
  HSTREAM h = StreamCreateURL(fServer->Url("/web.mp3"), 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_NE(h, 0u) << ErrorGetCode();
  const QWORD length = ChannelGetLength(h, POS_BYTE);
  ASSERT_NE(length, ~QWORD{0});
  // As the header states it: whole MP3 frames, the encoder's padding included.
  EXPECT_NEAR(static_cast<double>(length) / 8, 3 * 44100, 2 * 1152);
  std::vector<float> all;
  std::vector<float> buf(8192);
  {
    // Read as a mixer would: the ring's reader thread fills, the renderer
    // takes without a lock, an allocation or a free.
    RealtimeGuard guard;
    ASSERT_TRUE(WaitFor([&] {
      DWORD r;
      {
        detail::RenderScope rendering;
        r = ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size() * 4));
      }
      if (r != 0xFFFFFFFFu) all.insert(all.end(), buf.begin(), buf.begin() + r / 4);
      return r == 0xFFFFFFFFu;
    }, 15s));
    for (const auto& [what, n] : guard.Seen())
      EXPECT_TRUE(what == "lock: channel" || what == "lock: handle table") << what << " x" << n;
  }
  EXPECT_NEAR(static_cast<double>(all.size()) / 2, 3 * 44100, 1152);
  // Back into the file by a range request: the same samples as a local decode there.
  HSTREAM local = StreamCreateFile((FixtureDir() / "web.mp3").string(), 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  auto whole = ReadAll(local);
  StreamFree(local);
  {
    // Seeking as a sync on a rendering thread would, after the end: no
    // waiting for the network, no allocation. The second target, asked
    // before the reader served the first, is the one heard.
    RealtimeGuard guard;
    detail::RenderScope rendering;
    ASSERT_TRUE(ChannelSetPosition(h, 2 * 44100 * 8, POS_BYTE)) << ErrorGetCode();
    ASSERT_TRUE(ChannelSetPosition(h, 44100 * 8, POS_BYTE)) << ErrorGetCode();
    for (const auto& [what, n] : guard.Seen())
      EXPECT_TRUE(what == "lock: channel" || what == "lock: handle table") << what << " x" << n;
  }
  EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), QWORD{44100 * 8});
  // Past the stated length: refused, and the stream stays where it was.
  EXPECT_FALSE(ChannelSetPosition(h, length + 8 * 44100, POS_BYTE));
  EXPECT_EQ(ErrorGetCode(), ERROR_POSITION);
  EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), QWORD{44100 * 8});
  std::vector<float> part;
  ASSERT_TRUE(WaitFor([&] {
    DWORD r = ChannelGetData(h, buf.data(), 1000 * 8);
    if (r != 0xFFFFFFFFu) part.insert(part.end(), buf.begin(), buf.begin() + r / 4);
    return part.size() >= 2000;
  }, 15s));
  float diff = 0;
  for (size_t i = 0; i < 2000; ++i) diff = std::max(diff, std::fabs(part[i] - whole[44100 * 2 + i]));
  EXPECT_LT(diff, 0.02f);
  StreamFree(h);
}

TEST(HttpsUrlStreamTest, OnlyATrustedCertificateForTheHostOpens) {
  const mailtest::TTestPKI loopback = mailtest::MakeTestPKI({"localhost"}, {"127.0.0.1"});
  const mailtest::TTestPKI otherHost = mailtest::MakeTestPKI({"radio.example.org"}, {});
  auto write = [](const std::string& iName, const std::string& iText) {
    std::ofstream(FixtureDir() / iName, std::ios::binary) << iText;
    return (FixtureDir() / iName).string();
  };
  auto serve = [&](const std::string& iName, const mailtest::TTestPKI& iPKI) {
    return std::make_unique<skarvel::test::TServerProcess>(
        skarvel::test::FindPython("ssl"),
        std::vector<std::string>{skarvel::test::ServerScript("http_server.py"), "--tls",
                                 write(iName + "-cert.pem", iPKI.ServerCertPEM),
                                 write(iName + "-key.pem", iPKI.ServerKeyPEM)});
  };
  const auto good = serve("loopback", loopback);
  const auto wrongName = serve("other-host", otherHost);
  const skarvel::test::TServerProcess plain(skarvel::test::FindPython("ssl"),
                                            {skarvel::test::ServerScript("http_server.py")});
  if (good->Port() == 0 || wrongName->Port() == 0 || plain.Port() == 0)
    GTEST_SKIP() << "python3 with ssl is not installed";
  const std::string loopbackCA = write("loopback-ca.pem", loopback.CACertPEM);
  const std::string otherCA = write("other-ca.pem", otherHost.CACertPEM);
  auto tone = [](const skarvel::test::TServerProcess& iServer) {
    return "https://127.0.0.1:" + std::to_string(iServer.Port()) + "/tone/1000";
  };

  struct {
    const char* Name;
    std::string Url;
    std::string CAFile;
    bool Verify;
    bool Opens;
  } cases[] = {
      {"trusted through the extra CA file", tone(*good), loopbackCA, true, true},
      {"the system's store only", tone(*good), "", true, false},
      {"CA of another PKI", tone(*good), otherCA, true, false},
      {"certificate for another host", tone(*wrongName), otherCA, true, false},
      {"a plain address redirected to HTTPS", plain.URL("/redirect?to=" + tone(*good)), "", true, false},
      {"not verifying", tone(*good), "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTlsSettings settings;
    settings.CAFile = c.CAFile;
    settings.Verify = c.Verify;
    TTlsSettingsScope scope(settings);
    HSTREAM h = StreamCreateURL(c.Url, 0, STREAM_DECODE | SAMPLE_FLOAT);
    if (!c.Opens) {
      EXPECT_EQ(h, 0u);
      EXPECT_EQ(ErrorGetCode(), ERROR_FILEOPEN);
      continue;
    }
    ASSERT_NE(h, 0u) << ErrorGetCode();
    std::vector<float> audio;
    std::vector<float> buf(4096);
    EXPECT_TRUE(WaitFor([&] {
      DWORD r = ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size() * 4));
      if (r != 0xFFFFFFFFu) audio.insert(audio.end(), buf.begin(), buf.begin() + r / 4);
      return r == 0xFFFFFFFFu;
    }, 15s));
    StreamFree(h);
    // The server's second of a 1 kHz sine, whole.
    ASSERT_EQ(audio.size(), 44100u);
    int crossings = 0;
    for (size_t i = 0; i + 1 < audio.size(); ++i) crossings += (audio[i] < 0) != (audio[i + 1] < 0);
    EXPECT_NEAR(crossings, 2000, 4);
  }
}

TEST(UrlStreamCheckTest, OnlyNetworkUrlsAndClosedPortsFailWithCodes) {
  EXPECT_EQ(StreamCreateURL("file:///etc/passwd", 0, STREAM_DECODE), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLPARAM);
  EXPECT_EQ(StreamCreateURL("concat:a|b", 0, STREAM_DECODE), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLPARAM);
  EXPECT_EQ(StreamCreateURL("http://127.0.0.1:" + std::to_string(FreePort()) + "/x.mp3", 0, STREAM_DECODE), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_FILEOPEN);
}

// The connection's wait is on the injectable clock: a server that takes the
// connection and says nothing holds the open exactly its time-out on a
// virtual clock, and a server that answers at once takes no virtual time.
TEST(UrlStreamCheckTest, TheConnectionTimeOutRunsOnTheClock) {
  const DWORD savedTimeout = GetConfig(CONFIG_NET_TIMEOUT), savedRead = GetConfig(CONFIG_NET_READTIMEOUT);
  SetConfig(CONFIG_NET_TIMEOUT, 4000);
  // FFmpeg's own read time-out is on real time: far beyond this test's.
  SetConfig(CONFIG_NET_READTIMEOUT, 60000);
  auto clock = std::make_shared<TVirtualClock>();
  {
    TClockScope scope(clock);
    skarvel::test::TSilentServer silent;
    struct TCase {
      std::string Url;
      int64_t Waits;  // virtual ms the open takes
      int Error;
    };
    for (const TCase& c : {TCase{silent.Url("/live"), 4000, ERROR_TIMEOUT},
                           TCase{"http://127.0.0.1:" + std::to_string(FreePort()) + "/x.mp3", 0, ERROR_FILEOPEN}}) {
      SCOPED_TRACE(c.Url);
      std::atomic<bool> done{false};
      HSTREAM stream = 1;
      int error = -1;
      int64_t finished = -1;
      TSimpleThread opener(false, [&] {
        stream = StreamCreateURL(c.Url, 0, STREAM_DECODE);
        error = ErrorGetCode();
        finished = TickCount64();
        done = true;
      }, "UrlOpener");
      const int64_t start = clock->TickCount64();
      clock->RunUntilIdle();
      if (c.Waits > 0) {
        clock->Advance(c.Waits - 1);
        EXPECT_FALSE(done) << "gave up before its time-out";
        clock->Advance(1);
      }
      ASSERT_TRUE(done) << "still waiting after its time-out on the clock";
      EXPECT_EQ(stream, 0u);
      EXPECT_EQ(error, c.Error);
      EXPECT_EQ(finished - start, c.Waits);
    }
    EXPECT_GE(silent.Connections(), 1);
  }
  SetConfig(CONFIG_NET_TIMEOUT, savedTimeout);
  SetConfig(CONFIG_NET_READTIMEOUT, savedRead);
}

}  // namespace
}  // namespace skarvel::audio::test
