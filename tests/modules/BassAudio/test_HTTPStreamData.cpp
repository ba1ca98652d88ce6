// Shared HTTP stream data against real servers on loopback: an icecast2
// server fed by ffmpeg (one connection for every consumer, ICY titles, a
// source that goes away and comes back) and a small server of the test's own
// that can hold a connection open without answering (nobody waits for a
// connection but requests for the same URL). The network is real; the
// reconnection delays run on the virtual clock, driven by hand.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <map>
#include <thread>

#include "Classes/UpdateTestSupport.h"
#include "EngineTestSupport.h"
#include "Instance/InstanceFixture.h"
#include "modules/BassAudio/HTTPStreamData.h"
#include "platform/audio/IcecastServer.h"
#include "platform/audio/SilentServer.h"

namespace skarvel::test {
namespace {

using namespace std::chrono_literals;
using audio::test::IcecastServer;
using audio::test::WaitFor;

// Serves "/tone.mp3" (the body, then the end of the connection) and answers
// 404 to any other path. Connections to a held path get no answer until the
// path is released.
class TStubRadioServer {
public:
  explicit TStubRadioServer(std::string iBody) : fBody(std::move(iBody)) {
    fSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fSocket, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fSocket, 8);
    socklen_t l = sizeof a;
    getsockname(fSocket, reinterpret_cast<sockaddr*>(&a), &l);
    fPort = ntohs(a.sin_port);
    fAcceptor = std::thread([this] { Accept(); });
  }
  ~TStubRadioServer() {
    {
      std::lock_guard lock(fMutex);
      fStop = true;
      fHeld.clear();
    }
    fChanged.notify_all();
    fAcceptor.join();
    for (auto& t : fConnections) t.join();
    close(fSocket);
  }

  std::string Url(const std::string& iPath) const { return "http://127.0.0.1:" + std::to_string(fPort) + iPath; }
  void Hold(const std::string& iPath) {
    std::lock_guard lock(fMutex);
    fHeld[iPath] = true;
  }
  void Release(const std::string& iPath) {
    {
      std::lock_guard lock(fMutex);
      fHeld.erase(iPath);
    }
    fChanged.notify_all();
  }
  int Requests(const std::string& iPath) {
    std::lock_guard lock(fMutex);
    return fRequests[iPath];
  }

private:
  void Accept() {
    for (;;) {
      pollfd p{fSocket, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        const int client = accept(fSocket, nullptr, nullptr);
        if (client >= 0) {
          std::lock_guard lock(fMutex);
          fConnections.emplace_back([this, client] { Serve(client); });
        }
      }
      std::lock_guard lock(fMutex);
      if (fStop) return;
    }
  }
  void Serve(int iClient) {
    std::string request;
    char buf[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = read(iClient, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    std::unique_lock lock(fMutex);
    ++fRequests[path];
    fChanged.wait(lock, [&] { return fStop || !fHeld.count(path); });
    lock.unlock();
    const std::string answer = path == "/tone.mp3" && !fStop
                                   ? "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + fBody
                                   : std::string("HTTP/1.0 404 Not Found\r\n\r\n");
    for (size_t done = 0; done < answer.size();) {
      const ssize_t n = write(iClient, answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(iClient);
  }

  std::string fBody;
  int fSocket = -1;
  int fPort = 0;
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::map<std::string, bool> fHeld;
  std::map<std::string, int> fRequests;
  bool fStop = false;
  std::thread fAcceptor;
  std::vector<std::thread> fConnections;
};

// What a consumer plays of its client stream, read as a player would.
struct TClientListener {
  explicit TClientListener(audio::HSTREAM iStream) : Stream(iStream) {
    audio::ChannelInfo info;
    if (audio::ChannelGetInfo(iStream, &info)) Chans = info.chans;
  }
  audio::HSTREAM Stream;
  size_t Chans = 1;
  std::vector<float> Audio;  // interleaved, 44.1 kHz
  void Read(int iMilliseconds) {
    std::vector<float> buf(static_cast<size_t>(44100 * iMilliseconds / 1000) * Chans);
    const audio::DWORD got = audio::ChannelGetData(Stream, buf.data(), static_cast<audio::DWORD>(buf.size() * 4));
    if (got != 0xFFFFFFFFu) Audio.insert(Audio.end(), buf.begin(), buf.begin() + got / 4);
  }
  // Zero crossings of the first channel in the last second.
  int CrossingsInLastSecond() const {
    int crossings = 0;
    const size_t from = Audio.size() > 44100 * Chans ? Audio.size() - 44100 * Chans : 0;
    for (size_t i = from; i + Chans < Audio.size(); i += Chans) crossings += (Audio[i] < 0) != (Audio[i + Chans] < 0);
    return crossings;
  }
  double RmsOfLast(size_t iFrames) const {
    double sum = 0;
    const size_t from = Audio.size() > iFrames * Chans ? Audio.size() - iFrames * Chans : 0;
    for (size_t i = from; i < Audio.size(); ++i) sum += double{Audio[i]} * Audio[i];
    return Audio.size() > from ? std::sqrt(sum / static_cast<double>(Audio.size() - from)) : 0.0;
  }
};

class HTTPStreamDataTest : public EngineFixture {
protected:
  void SetUp() override {
    if (!audio::test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed: it makes the stream";
    EngineFixture::SetUp();
    fSavedBuffer = audio::GetConfig(audio::CONFIG_NET_BUFFER);
    audio::SetConfig(audio::CONFIG_NET_BUFFER, 1000);
  }
  void TearDown() override {
    if (fSavedBuffer) audio::SetConfig(audio::CONFIG_NET_BUFFER, fSavedBuffer);
    EngineFixture::TearDown();
  }

  // Lets real time pass for the network while the clock and the no-audio
  // output follow it, until the condition holds.
  template <typename F>
  bool Pump(F iCondition, std::chrono::milliseconds iLimit = 20s) {
    return WaitFor(
        [&] {
          fDriver->Advance(20);
          for (TClientListener* client : fClients) client->Read(20);
          return iCondition();
        },
        iLimit);
  }
  // What the stream data logged about the URL.
  std::vector<std::string> Warnings(const std::string& iURL) {
    std::vector<std::string> result;
    for (const std::string& line : LogLines(lcWarning))
      if (line.find(iURL) != std::string::npos) result.push_back(line);
    return result;
  }

  std::vector<TClientListener*> fClients;
  audio::DWORD fSavedBuffer = 0;
};

class IcecastStreamDataTest : public HTTPStreamDataTest {
protected:
  void SetUp() override {
    if (const std::string missing = IcecastServer::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    HTTPStreamDataTest::SetUp();
    fServer = std::make_unique<IcecastServer>();
    ASSERT_TRUE(fServer->Running()) << "icecast2 did not start";
    ASSERT_TRUE(fServer->StartFeeder(kMount));
    ASSERT_TRUE(fServer->WaitForMount(kMount, 15s))
        << "the feeder did not reach the server: " << fServer->FeederReport();
  }
  void SetTitle(const std::string& iTitle) {
    const std::string answer = fServer->SetTitle(kMount, iTitle);
    ASSERT_NE(answer.find("Metadata update successful"), std::string::npos) << answer;
  }
  std::vector<std::string> Titles(TMessageRecorder& iRecorder) {
    std::vector<std::string> result;
    for (const auto& e : iRecorder.Of(MSG_STREAMDATA_SONGTITLE)) result.push_back(e.Data.at(0).AsString());
    return result;
  }

  static constexpr const char* kMount = "/radio.mp3";
  std::unique_ptr<IcecastServer> fServer;
};

TEST_F(IcecastStreamDataTest, ConsumersOfOneURLShareOneConnectionAndHearItsTitles) {
  const std::string url = fServer->Url(kMount);
  IStreamDataPtr data = AcquireBassHTTPStreamData(Instance(), url);
  EXPECT_EQ(AcquireBassHTTPStreamData(Instance(), url), data);
  // Another spelling is another URL: its own connection, here refused.
  std::string upper = url;
  upper.replace(upper.find("radio"), 5, "RADIO");
  EXPECT_EQ(FailureText([&] { AcquireBassHTTPStreamData(Instance(), upper); }).rfind("BASS_StreamCreateURL: ", 0), 0u);
  EXPECT_EQ(FailureText([&] { AcquireBassHTTPStreamData(Instance(), url + "/"); }).rfind("BASS_StreamCreateURL: ", 0),
            0u);

  auto http = std::dynamic_pointer_cast<IBassHTTPStreamData>(data);
  ASSERT_TRUE(http);
  EXPECT_EQ(http->GetURL(), url);
  EXPECT_EQ(data->GetDescription(), url);
  EXPECT_TRUE(data->HasDynamicTitle());
  EXPECT_TRUE(data->IsActive());
  TMessageRecorder recorder(Instance(), data);

  TClientListener first{data->CreateClientStream()}, second{data->CreateClientStream()};
  fClients = {&first, &second};
  audio::ChannelInfo info;
  ASSERT_TRUE(audio::ChannelGetInfo(first.Stream, &info));
  // The feeder's format: a mono stream at 44.1 kHz.
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_EQ(info.chans, 1u);
  // Both play the feeder's 1 kHz tone: 2000 zero crossings a second.
  ASSERT_TRUE(Pump([&] { return first.CrossingsInLastSecond() > 1980 && second.CrossingsInLastSecond() > 1980; }))
      << first.CrossingsInLastSecond() << " " << second.CrossingsInLastSecond();
  EXPECT_LT(first.CrossingsInLastSecond(), 2020);
  EXPECT_GT(first.RmsOfLast(44100), 0.05);
  EXPECT_EQ(fServer->Listeners(kMount), 1);

  SetTitle("First Song");
  ASSERT_TRUE(Pump([&] { return data->GetDynamicTitle() == "First Song"; }));
  fClock->RunUntilIdle();
  // The server repeats the title with each block of metadata: one message.
  Pump([] { return false; }, 1500ms);
  SetTitle("It's Rock';n Roll");
  ASSERT_TRUE(Pump([&] { return data->GetDynamicTitle() != "First Song"; }));
  // An apostrophe followed by a semicolon ends the title.
  EXPECT_EQ(data->GetDynamicTitle(), "It's Rock");
  fClock->RunUntilIdle();
  std::vector<std::string> titles = Titles(recorder);
  titles.erase(std::remove(titles.begin(), titles.end(), ""), titles.end());  // the feeder's own, if any
  EXPECT_EQ(titles, (std::vector<std::string>{"First Song", "It's Rock"}));

  // A consumer that goes leaves the other playing.
  data->FreeClientStream(second.Stream);
  fClients = {&first};
  first.Audio.clear();
  ASSERT_TRUE(Pump([&] { return first.CrossingsInLastSecond() > 1980; }));
  data->FreeClientStream(first.Stream);
  EXPECT_TRUE(Warnings(url).empty());
}

TEST_F(IcecastStreamDataTest, ALostSourceIsReportedRetriedWithAGrowingDelayAndPlaysAgainWhenBack) {
  const std::string url = fServer->Url(kMount);
  IStreamDataPtr data = AcquireBassHTTPStreamData(Instance(), url);
  TMessageRecorder recorder(Instance(), data);
  TClientListener client{data->CreateClientStream()};
  fClients = {&client};
  ASSERT_TRUE(Pump([&] { return client.CrossingsInLastSecond() > 1980; }));

  // The source goes: the server drops its listeners and the download ends.
  fServer->KillFeeder();
  ASSERT_TRUE(Pump([&] { return !recorder.Of(MSG_STREAMDATA_CONNECTIONLOST).empty(); }));
  EXPECT_FALSE(data->IsActive());
  EXPECT_EQ(data->GetDynamicTitle(), "Connection lost");
  EXPECT_EQ(Warnings(url), (std::vector<std::string>{"Stream connection to " + url + " lost"}));

  // Attempts while the mount is gone: after 1, 2, 4, 8 and 16 s, then every 16 s.
  // The client plays silence meanwhile and keeps its stream.
  auto lost = [&] {
    std::vector<int64_t> result;
    for (const auto& e : recorder.Of(MSG_STREAMDATA_CONNECTIONLOST)) result.push_back(e.Data.at(0).AsInt64());
    return result;
  };
  const int64_t start = fClock->TickCount64();
  while (lost().size() < 7) {
    fDriver->Advance(10);
    client.Read(10);
    ASSERT_LT(fClock->TickCount64() - start, 60000) << "no attempt";
  }
  EXPECT_EQ(lost(), (std::vector<int64_t>{0, 1000, 3000, 7000, 15000, 31000, 47000}));
  EXPECT_EQ(client.RmsOfLast(44100), 0.0);
  const std::string reason = data->GetDynamicTitle();
  EXPECT_EQ(reason.rfind("BASS_StreamCreateURL: ", 0), 0u) << reason;
  // One line for the loss and one for the failure, not one per attempt.
  const std::vector<std::string> warnings = Warnings(url);
  ASSERT_EQ(warnings.size(), 2u) << warnings.back();
  EXPECT_EQ(warnings[1], "Unable to reconnect to " + url + " after 1000 milliseconds: " + reason);

  // The source comes back; the next attempt, 16 s after the last, finds it.
  ASSERT_TRUE(fServer->StartFeeder(kMount));
  ASSERT_TRUE(fServer->WaitForMount(kMount, 15s)) << fServer->FeederReport();
  fDriver->Advance(15980);
  EXPECT_FALSE(data->IsActive());
  fDriver->Advance(30);
  EXPECT_TRUE(data->IsActive());
  EXPECT_EQ(Warnings(url).back(), "Reconnected to " + url + " after 63000 milliseconds");
  SetTitle("Back Again");
  client.Audio.clear();
  ASSERT_TRUE(Pump([&] { return client.CrossingsInLastSecond() > 1980 && data->GetDynamicTitle() == "Back Again"; }));
  EXPECT_EQ(fServer->Listeners(kMount), 1);
  data->FreeClientStream(client.Stream);
}

class StubStreamDataTest : public HTTPStreamDataTest {
protected:
  void SetUp() override {
    HTTPStreamDataTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(audio::test::RunInFixtureDir(
        "ffmpeg -y -f lavfi -i sine=frequency=1000:sample_rate=44100 -ac 2 -t 2 -c:a libmp3lame -b:a 128k stub.mp3"));
    fServer = std::make_unique<TStubRadioServer>(audio::test::ReadWholeFile(audio::test::FixtureDir() / "stub.mp3"));
  }
  std::unique_ptr<TStubRadioServer> fServer;
};

TEST_F(StubStreamDataTest, OnlyRequestsForTheSameURLWaitWhileItConnects) {
  fServer->Hold("/held.mp3");
  auto held = std::async(std::launch::async, [&] {
    return FailureText([&] { AcquireBassHTTPStreamData(Instance(), fServer->Url("/held.mp3")); });
  });
  ASSERT_TRUE(WaitFor([&] { return fServer->Requests("/held.mp3") == 1; }, 10s));
  auto again = std::async(std::launch::async, [&] {
    return FailureText([&] { AcquireBassHTTPStreamData(Instance(), fServer->Url("/held.mp3")); });
  });
  // Another URL connects while the first waits for its server.
  auto other =
      std::async(std::launch::async, [&] { return AcquireBassHTTPStreamData(Instance(), fServer->Url("/tone.mp3")); });
  const bool otherReady = other.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(otherReady) << "a connection to another URL waited for this one";
  // The same URL waits for the first request rather than connecting again.
  EXPECT_EQ(again.wait_for(200ms), std::future_status::timeout);
  EXPECT_EQ(fServer->Requests("/held.mp3"), 1);
  fServer->Release("/held.mp3");
  EXPECT_EQ(held.get().rfind("BASS_StreamCreateURL: ", 0), 0u);
  // The first failed, so the second tried for itself.
  EXPECT_EQ(again.get().rfind("BASS_StreamCreateURL: ", 0), 0u);
  EXPECT_EQ(fServer->Requests("/held.mp3"), 2);
  if (otherReady) {
    EXPECT_TRUE(other.get()->IsActive());
  }
}

TEST_F(StubStreamDataTest, AReconnectionWaitingForItsServerHoldsNoLock) {
  IStreamDataPtr data = AcquireBassHTTPStreamData(Instance(), fServer->Url("/tone.mp3"));
  auto object = std::dynamic_pointer_cast<TBassHTTPStreamData>(data);
  ASSERT_TRUE(object);
  TMessageRecorder recorder(Instance(), data);
  // The server's two seconds run out: the connection is lost.
  ASSERT_TRUE(Pump([&] { return !data->IsActive(); }));
  fClock->RunUntilIdle();
  ASSERT_EQ(recorder.Of(MSG_STREAMDATA_CONNECTIONLOST).size(), 1u);

  // The attempt a second later finds a server that does not answer yet. The
  // clock waits for the attempt, so it is driven on a thread of its own.
  fServer->Hold("/tone.mp3");
  auto driving = std::async(std::launch::async, [&] { fDriver->Advance(1000); });
  struct TLetGo {
    TStubRadioServer& Server;
    ~TLetGo() { Server.Release("/tone.mp3"); }
  } letGo{*fServer};
  ASSERT_TRUE(WaitFor([&] { return fServer->Requests("/tone.mp3") == 2; }, 10s));
  // Meanwhile the object answers and takes new consumers.
  ASSERT_TRUE(FreeForOtherThreads(*object));
  EXPECT_FALSE(data->IsActive());
  EXPECT_EQ(data->GetDynamicTitle(), "Connection lost");
  TClientListener client{data->CreateClientStream()};
  fServer->Release("/tone.mp3");
  driving.get();
  // The client made while disconnected plays once the attempt succeeded.
  fClients = {&client};
  EXPECT_TRUE(data->IsActive());
  ASSERT_TRUE(Pump([&] { return client.CrossingsInLastSecond() > 1900; }));
  EXPECT_EQ(Warnings(fServer->Url("/tone.mp3")).back(),
            "Reconnected to " + fServer->Url("/tone.mp3") + " after 1000 milliseconds");
  data->FreeClientStream(client.Stream);
}

TEST_F(StubStreamDataTest, ReleasingTheLastReferenceWhileDisconnectedEndsTheAttempts) {
  IStreamDataPtr data = AcquireBassHTTPStreamData(Instance(), fServer->Url("/tone.mp3"));
  ASSERT_TRUE(Pump([&] { return !data->IsActive(); }));
  data.reset();
  fDriver->Advance(5000);
  EXPECT_EQ(fServer->Requests("/tone.mp3"), 1);
  // The next consumer of the URL opens a new connection.
  data = AcquireBassHTTPStreamData(Instance(), fServer->Url("/tone.mp3"));
  EXPECT_TRUE(data->IsActive());
  EXPECT_EQ(fServer->Requests("/tone.mp3"), 2);
}

// Requests for a URL whose server takes the connection and says nothing
// wait on the clock, the first for its connection, the next for the first:
// neither holds the clock still. At the connection time-out the first fails
// with it, and the next tries for itself.
class SilentStreamDataTest : public EngineFixture {};

TEST_F(SilentStreamDataTest, RequestsForASilentServerWaitOnTheClock) {
  TSilentServer server;
  const std::string url = server.Url("/live");
  const auto timeout = static_cast<int64_t>(audio::GetConfig(audio::CONFIG_NET_TIMEOUT));
  const std::string timedOut = "BASS_StreamCreateURL: " + BassErrorText(audio::ERROR_TIMEOUT);
  std::string first, second;
  TSimpleThread one(false, [&] { first = FailureText([&] { AcquireBassHTTPStreamData(Instance(), url); }); }, "First");
  fClock->RunUntilIdle();
  TSimpleThread two(false, [&] { second = FailureText([&] { AcquireBassHTTPStreamData(Instance(), url); }); }, "Second");
  fClock->RunUntilIdle();
  EXPECT_EQ(server.Connections(), 1);
  fDriver->Advance(timeout - 10);
  EXPECT_EQ(first, "");
  fDriver->Advance(10);
  EXPECT_EQ(first, timedOut);
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(second, "");
  fDriver->Advance(timeout);
  EXPECT_EQ(second, timedOut);
}

}  // namespace
}  // namespace skarvel::test
