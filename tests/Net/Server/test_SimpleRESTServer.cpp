#include "Net/Server/SimpleRESTServer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Classes/core/SimpleThread.h"
#include "Classes/lists/StringsAdapter.h"
#include "Net/Server/HTTPTestSupport.h"
#include "Net/Server/SimpleAuthRESTServer.h"

namespace skarvel {
namespace {

using testnet::HTTPRequest;
using testnet::TRecorder;
using testnet::TTestSocket;

std::vector<std::string> RESTServerLines(const IStringsPtr& iList) {
  std::vector<std::string> lines;
  for (int i = 0; i < iList->GetCount(); ++i) lines.push_back(iList->GetItem(i));
  return lines;
}

TEST(RESTParameters, DecodesQueryAndFormTexts) {
  struct TCase {
    const char* Name;
    std::string Text, CharSet;
    std::vector<std::string> Lines;
  };
  const TCase cases[] = {
      {"plus and percent blanks, UTF-8", "a=x+y%20z&b=%C3%A4", "", {"a=x y z", "b=\xC3\xA4"}},
      {"empty piece between two ampersands stays", "a=1&&b=2", "", {"a=1", "", "b=2"}},
      {"trailing ampersand adds nothing", "a=1&", "", {"a=1"}},
      {"encoded ampersand and equals stay inside the value", "q=a%26b%3Dc", "", {"q=a&b=c"}},
      {"a request in Latin-1", "n=%E4", "ISO-8859-1", {"n=\xC3\xA4"}},
      {"malformed escapes stay as they are", "a=%zz%4", "", {"a=%zz%4"}},
      {"nothing", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(RESTServerLines(DecodeRESTParameters(c.Text, c.CharSet)), c.Lines);
  }
}

TEST(RESTAccessLog, LineCarriesZoneOffsetStatusAndAgent) {
  // 2026-03-05 07:08:09 local
  const double when = 46086.0 + (7 * 3600 + 8 * 60 + 9) / 86400.0;
  struct TCase {
    int64_t Offset;
    const char* Zone;
  };
  const TCase cases[] = {{3600, "+0100"}, {0, "+0000"}, {-(3 * 3600 + 30 * 60), "-0330"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Zone);
    EXPECT_EQ(FormatRESTAccessLogLine("10.0.0.5", "GET /status HTTP/1.1", 404, "curl/8", when, c.Offset),
              std::string("10.0.0.5 - \"-\" [05/Mar/2026:07:08:09 ") + c.Zone +
                  "] \"GET /status HTTP/1.1\" 404 - \"-\" \"curl/8\"");
  }
}

// A server on a port the system picks, with hooks the test fills in.
class RESTServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fServer.Port = 0;
    fServer.OnLogRequest = [this](const std::string& iLine) { fRequests.Add(iLine); };
    fServer.OnLogError = [this](const std::string& iLine) { fErrors.Add(iLine); };
  }
  void TearDown() override { fServer.SetActive(false); }
  int Start() {
    fServer.SetActive(true);
    return fServer.GetBoundPort();
  }

  TSimpleRESTServer fServer;
  TRecorder fRequests, fErrors;
};

TEST_F(RESTServerTest, UnservedRequestIs404AndLogged) {
  int port = Start();
  auto response = HTTPRequest(port, "GET", "/nothing/here");
  EXPECT_EQ(response.Status, 404);
  EXPECT_EQ(response.Reason, "Not found");
  EXPECT_EQ(response.Body, "The requested resource was not found");
  EXPECT_EQ(response.Header("server"), "Skarvel");
  ASSERT_TRUE(fRequests.WaitForCount(1));
  std::string line = fRequests.Entries()[0];
  EXPECT_EQ(line.rfind("127.0.0.1 - \"-\" [", 0), 0u) << line;
  EXPECT_NE(line.find("] \"GET /nothing/here HTTP/1.1\" 404 - \"-\" \"skarvel-test\""), std::string::npos) << line;
  EXPECT_TRUE(fErrors.Entries().empty());
}

TEST_F(RESTServerTest, AccessLogNeverShowsPasswordsOrTokens) {
  int port = Start();
  HTTPRequest(port, "POST", "/auth/token?grant_type=password&username=anna&Password=hunter2&refresh_token=R3fr3sh&x=1");
  ASSERT_TRUE(fRequests.WaitForCount(1));
  std::string line = fRequests.Entries()[0];
  EXPECT_NE(line.find("\"POST /auth/token?grant_type=password&username=anna&Password=***&refresh_token=***&x=1 HTTP/1.1\""),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("hunter2"), std::string::npos);
}

// What a stranger sends reaches the access log only cut short, without the
// passwords of stream addresses (plain or percent-encoded in the query), and
// without the control characters of a terminal escape (a head that holds
// them raw is refused before anything is logged).
TEST_F(RESTServerTest, AccessLogLinesOfHostileRequestsStayShortAndSafe) {
  fServer.OnHandleJSONRequestUnauthenticated = [](const TSimpleRESTJSONRequest&, IPersistentStoragePtr& o) {
    o = CreatePersistentString("ok");
  };
  const int port = Start();
  struct TCase {
    const char* Name;
    std::string Target;
    std::string Body;
    std::vector<std::string> Headers;
    int Status;
    std::string Shown;   // in the line
    std::string Hidden;  // never in it
  };
  const TCase cases[] = {
      {"a body of 15 MB", "/execute", std::string(15 << 20, 'x'), {}, 200, "\"POST /execute HTTP/1.1\" 200",
       "xxxxxxxx"},
      {"a target of 40 kB", "/execute?command=" + std::string(40 << 10, 'y'), "", {}, 200,
       "\"POST /execute?command=yyyy", std::string(4096, 'y')},
      {"a stream address in the query", "/execute?command=PLAYLIST%201%20LOAD%20icecast://source:hackme@radio.example/live",
       "", {}, 200, "command=PLAYLIST+1+LOAD+icecast%3A%2F%2Fsource%3A***%40radio.example%2Flive", "hackme"},
      {"the same percent-encoded",
       "/execute?command=PLAYLIST%201%20LOAD%20http%3A%2F%2Fsource%3Ahackme%40radio.example%2Flive&x=1", "", {}, 200,
       "source%3A***%40radio.example%2Flive&x=1", "hackme"},
      {"a query secret by name", "/execute?pass=x&password=hackme", "", {}, 200, "password=***", "hackme"},
      {"a terminal escape in the query", "/execute?command=SYSTEMLOG%20%1B]0;owned%07%1B[2J", "", {}, 200,
       "SYSTEMLOG%20%1B]0;owned%07%1B[2J", "\x1b"},
      {"a terminal escape in the agent", "/execute", "", {"User-Agent: a\x1b]0;owned\x07b"}, 400, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t before = fRequests.Entries().size();
    EXPECT_EQ(HTTPRequest(port, "POST", c.Target, c.Body, c.Headers).Status, c.Status);
    if (c.Status != 200) continue;
    ASSERT_TRUE(fRequests.WaitForCount(before + 1));
    const std::string line = fRequests.Entries()[before];
    EXPECT_LT(line.size(), 4096u);
    EXPECT_NE(line.find(c.Shown), std::string::npos) << line;
    EXPECT_EQ(line.find(c.Hidden), std::string::npos) << line;
  }
  {
    SCOPED_TRACE("an agent of 10 kB");
    const size_t before = fRequests.Entries().size();
    TTestSocket socket(port);
    socket.Send("POST /execute HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\nUser-Agent: " +
                std::string(10 << 10, 'z') + "\r\n\r\n");
    EXPECT_EQ(socket.ReadResponse().Status, 200);
    ASSERT_TRUE(fRequests.WaitForCount(before + 1));
    const std::string line = fRequests.Entries()[before];
    EXPECT_LT(line.size(), 4096u);
    EXPECT_NE(line.find("\"zzzz"), std::string::npos) << line;
  }
  for (const auto& line : fErrors.Entries()) {
    EXPECT_LT(line.size(), 4096u);
    EXPECT_EQ(line.find("hackme"), std::string::npos) << line;
  }
}

TEST_F(RESTServerTest, JSONUploadOnlyForExactMediaType) {
  std::vector<std::string> seen;
  std::mutex lock;
  fServer.OnHandleJSONRequestUnauthenticated = [&](const TSimpleRESTJSONRequest& r, IPersistentStoragePtr& o) {
    std::lock_guard<std::mutex> guard(lock);
    seen.push_back(r.UploadDocument ? r.UploadDocument->AsJSon(false, true) : "none");
    o = CreatePersistentString("ok");
  };
  int port = Start();
  const std::string body = "{\"a\":\"b\"}";
  struct TCase {
    const char* ContentType;
    std::string Expected;
  };
  const TCase cases[] = {{"application/json; charset=utf-8", body},
                         {"application/json", body},
                         {"text/plain", "none"},
                         {"APPLICATION/JSON", "none"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ContentType);
    auto response = HTTPRequest(port, "POST", "/x", body, {std::string("Content-Type: ") + c.ContentType});
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Header("content-type"), "application/json; charset=UTF-8");
    EXPECT_EQ(response.Body, "\"ok\"");
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), c.Expected);
  }
}

TEST_F(RESTServerTest, InvalidJSONBodyIsTheClientsErrorWithTheParserMessage) {
  fServer.OnHandleJSONRequestUnauthenticated = [](const TSimpleRESTJSONRequest&, IPersistentStoragePtr& o) {
    o = CreatePersistentString("never");
  };
  int port = Start();
  auto response = HTTPRequest(port, "POST", "/x", "{broken", {"Content-Type: application/json"});
  EXPECT_EQ(response.Status, 400);
  EXPECT_EQ(response.Reason, "Bad request");
  EXPECT_EQ(response.Body, "Invalid JSON: Unexpected JSON value class");
  ASSERT_TRUE(fRequests.WaitForCount(1));
  EXPECT_TRUE(fErrors.Entries().empty()) << "a client's mistake is no server error";
}

TEST_F(RESTServerTest, ErrorsOfHooksBecomeStatuses) {
  fServer.OnHandleRawRequestUnauthenticated = [](const TSimpleRESTRawRequest& r, TSimpleRESTRawResponse&) {
    if (r.Document == "/plain") throw Exception("disk on fire");
    if (r.Document == "/rest") throw ERESTException(409, "Conflict here", "already playing");
    if (r.Document == "/restnocontent") throw ERESTException(418, "Short and stout");
  };
  int port = Start();
  struct TCase {
    const char* Document;
    int Status;
    std::string Reason, Body;
  };
  const TCase cases[] = {{"/plain", 500, "Internal Server Error", "disk on fire"},
                         {"/rest", 409, "Conflict here", "already playing"},
                         {"/restnocontent", 418, "Short and stout", "Short and stout"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Document);
    auto response = HTTPRequest(port, "GET", c.Document);
    EXPECT_EQ(response.Status, c.Status);
    EXPECT_EQ(response.Reason, c.Reason);
    EXPECT_EQ(response.Body, c.Body);
  }
  ASSERT_TRUE(fRequests.WaitForCount(3));
  // Only the 500 goes to the error log, once.
  EXPECT_EQ(fErrors.Entries(), std::vector<std::string>{"disk on fire"});
}

TEST_F(RESTServerTest, StagesRunInOrderUntilOneServes) {
  std::vector<std::string> order;
  std::mutex lock;
  auto note = [&](const std::string& iStage) {
    std::lock_guard<std::mutex> guard(lock);
    order.push_back(iStage);
  };
  fServer.OnHandleRequestUnauthenticated = [&](TRESTRequestState&, bool&) { note("request"); };
  fServer.OnHandleJSONRequestUnauthenticated = [&](const TSimpleRESTJSONRequest&, IPersistentStoragePtr&) {
    note("json");  // leaves the answer empty: the pipeline goes on
  };
  fServer.OnHandleRawRequestUnauthenticated = [&](const TSimpleRESTRawRequest&, TSimpleRESTRawResponse&) {
    note("raw");
  };
  fServer.OnHandleRequestAuthenticated = [&](TRESTRequestState&, bool&) { note("auth request"); };
  fServer.OnHandleJSONRequestAuthenticated = [&](const TSimpleRESTJSONRequest&, IPersistentStoragePtr&) {
    note("auth json");
  };
  fServer.OnHandleRawRequestAuthenticated = [&](const TSimpleRESTRawRequest& r, TSimpleRESTRawResponse& o) {
    note("auth raw");
    if (r.Document == "/served") {
      // No status given: success.
      o.Data = "raw body";
      o.ContentType = "text/plain";
      o.Handled = true;
    }
  };
  int port = Start();
  auto served = HTTPRequest(port, "GET", "/served");
  EXPECT_EQ(served.Status, 200);
  EXPECT_EQ(served.Body, "raw body");
  EXPECT_EQ(served.Header("content-type"), "text/plain");
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(order, (std::vector<std::string>{"request", "json", "raw", "auth request", "auth json", "auth raw"}));
}

TEST_F(RESTServerTest, FormBodyAndQueryBothGiveParameters) {
  std::vector<std::string> lines;
  std::mutex lock;
  fServer.OnHandleJSONRequestUnauthenticated = [&](const TSimpleRESTJSONRequest& r, IPersistentStoragePtr& o) {
    std::lock_guard<std::mutex> guard(lock);
    lines = RESTServerLines(r.Parameters);
    o = CreatePersistentBoolean(true);
  };
  int port = Start();
  HTTPRequest(port, "POST", "/p?q=1", "command=PLAYER+1-1+START", {"Content-Type: application/x-www-form-urlencoded"});
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(lines, (std::vector<std::string>{"command=PLAYER 1-1 START", "q=1"}));
  }
  // Another body type is not read as parameters.
  HTTPRequest(port, "POST", "/p?q=2", "command=X", {"Content-Type: text/plain"});
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(lines, (std::vector<std::string>{"q=2"}));
}

TEST_F(RESTServerTest, SendsFilesWithTheirType) {
  testnet::TTempFolder folder("restserver-files");
  std::ofstream(folder / "page.html") << "<p>hi</p>";
  std::string file = folder / "page.html";
  fServer.OnHandleRawRequestUnauthenticated = [&](const TSimpleRESTRawRequest& r, TSimpleRESTRawResponse& o) {
    if (r.Document != "/page") return;
    o.SendFile = true;
    o.Filename = file;
  };
  int port = Start();
  auto response = HTTPRequest(port, "GET", "/page");
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, "<p>hi</p>");
  EXPECT_EQ(response.Header("content-type"), "text/html; charset=UTF-8");
}

// A part of a file goes out as it is read: here ranges past 4 GiB of a
// sparse file, which a server that read the part into memory first could
// only serve with that much memory.
TEST_F(RESTServerTest, StreamsPartsOfFiles) {
  testnet::TTempFolder folder("restserver-parts");
  const std::string file = folder / "big.bin";
  const uint64_t base = 5ull << 30;
  {
    std::ofstream out(file, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(base));
    out << "0123456789";
  }
  struct TPartCase {
    uint64_t Offset;
    int64_t Length;
    std::string Body;
  };
  const TPartCase cases[] = {{base, 10, "0123456789"},     {base + 3, -1, "3456789"}, {base + 8, 100, "89"},
                             {base + 10, 5, ""},           {0, 4, std::string(4, '\0')}};
  const TPartCase* current = nullptr;
  fServer.OnHandleRequestUnauthenticated = [&](TRESTRequestState& ioState, bool& oHandled) {
    ioState.Response.ContentFile = file;
    ioState.Response.ContentFileOffset = current->Offset;
    ioState.Response.ContentFileLength = current->Length;
    ioState.Response.ContentType = "application/octet-stream";
    oHandled = true;
  };
  int port = Start();
  for (const TPartCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Offset) + "+" + std::to_string(c.Length));
    current = &c;
    TTestSocket socket(port);
    for (int i = 0; i < 2; ++i) {  // the connection stays usable after the part
      socket.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
      auto response = socket.ReadResponse();
      EXPECT_EQ(response.Status, 200);
      EXPECT_EQ(response.Header("content-length"), std::to_string(c.Body.size()));
      EXPECT_EQ(response.Body, c.Body);
    }
    auto head = HTTPRequest(port, "HEAD", "/big");
    EXPECT_EQ(head.Header("content-length"), std::to_string(c.Body.size()));
  }
}

// A body made while it is sent goes out in chunks, and a producer that fails
// half-way ends the connection instead of leaving a short body looking whole;
// from a request handler and from a raw plug-in's answer alike.
TEST_F(RESTServerTest, StreamsProducedBodiesInChunks) {
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw answer" : "request handler");
    std::vector<std::string> pieces;
    std::atomic<bool> fail{false};  // the socket's end orders nothing the sanitizer sees
    auto producer = [&] {
      auto next = std::make_shared<size_t>(0);
      return [&, next](char* oBuffer, size_t iSize) -> size_t {
        if (*next == pieces.size()) {
          if (fail) throw Exception("encoder died");
          return 0;
        }
        const std::string& piece = pieces[(*next)++];
        EXPECT_LE(piece.size(), iSize);
        std::copy(piece.begin(), piece.end(), oBuffer);
        return piece.size();
      };
    };
    if (raw) {
      fServer.OnHandleRequestUnauthenticated = nullptr;
      fServer.OnHandleRawRequestUnauthenticated = [&](const TSimpleRESTRawRequest&, TSimpleRESTRawResponse& o) {
        o.ContentType = "audio/mpeg";
        o.Producer = producer();
        o.Handled = true;
      };
    } else {
      fServer.OnHandleRequestUnauthenticated = [&](TRESTRequestState& ioState, bool& oHandled) {
        ioState.Response.ContentType = "audio/mpeg";
        ioState.Response.ContentProducer = producer();
        oHandled = true;
      };
    }
    int port = Start();
    pieces = {"alpha", "beta"};
    {
      TTestSocket socket(port);
      for (int i = 0; i < 2; ++i) {
        socket.Send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
        auto response = socket.ReadResponse();
        EXPECT_EQ(response.Status, 200);
        EXPECT_EQ(response.Header("transfer-encoding"), "chunked");
        EXPECT_EQ(response.Header("content-length"), "");
        EXPECT_EQ(socket.ReadUntil("0\r\n\r\n"), "5\r\nalpha\r\n4\r\nbeta\r\n0\r\n\r\n");
      }
    }
    {
      TTestSocket socket(port);
      socket.Send("GET /stream HTTP/1.0\r\nHost: x\r\n\r\n");
      auto response = socket.ReadResponse(true);
      EXPECT_EQ(response.Header("transfer-encoding"), "") << "HTTP/1.0 knows no chunks";
      EXPECT_TRUE(socket.WaitForEnd());
      EXPECT_EQ(socket.Buffered(), "alphabeta");
    }
    fail = true;
    {
      TTestSocket socket(port);
      socket.Send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
      auto response = socket.ReadResponse(true);
      EXPECT_EQ(response.Status, 200);
      EXPECT_TRUE(socket.WaitForEnd());
      EXPECT_EQ(socket.Buffered().find("0\r\n\r\n"), std::string::npos) << "no last chunk after a failure";
    }
    EXPECT_TRUE(fErrors.WaitFor([](const std::vector<std::string>& e) {
      return !e.empty() && e.back().find("encoder died") != std::string::npos;
    }));
    fServer.SetActive(false);
  }
}

TEST_F(RESTServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  fServer.OnHandleJSONRequestUnauthenticated = [](const TSimpleRESTJSONRequest& r, IPersistentStoragePtr& o) {
    o = CreatePersistentString(r.Document);
  };
  int port = Start();
  TTestSocket socket(port);
  for (const char* document : {"/one", "/two", "/three"}) {
    socket.Send(std::string("GET ") + document + " HTTP/1.1\r\nHost: x\r\n\r\n");
    auto response = socket.ReadResponse();
    EXPECT_EQ(response.Body, std::string("\"") + document + "\"");
  }
}

// A finished connection wakes the listener to reap it; the wake-up must be
// consumed, or the listener polls without sleeping from then on.
TEST_F(RESTServerTest, AnIdleServerSleepsAfterItsConnectionsEnd) {
  int port = Start();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HTTPRequest(port, "GET", "/nothing").Status, 404);
  ASSERT_TRUE(fRequests.WaitForCount(3));
  const std::string listener = KernelThreadName("RESTServer Listener");
  // Let the connections' threads end and the listener reap them.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const testnet::TThreadsCPU cpu(listener);
  ASSERT_TRUE(cpu.Found()) << listener;
  const int64_t before = cpu.Milliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const int64_t used = cpu.Milliseconds() - before;
  EXPECT_LT(used, 60) << "the listener used " << used << " ms of CPU in 800 ms while idle";
}

TEST_F(RESTServerTest, BrowserPagesOfOtherSitesCannotChangeAnything) {
  fServer.AllowedOrigins = {"https://studio.example"};
  std::atomic<int> calls{0};
  fServer.OnHandleJSONRequestUnauthenticated = [&](const TSimpleRESTJSONRequest&, IPersistentStoragePtr& o) {
    ++calls;
    o = CreatePersistentString("ok");
  };
  int port = Start();
  std::string own = "Origin: http://127.0.0.1:" + std::to_string(port);
  struct TCase {
    const char* Name;
    std::string Method;
    std::vector<std::string> Headers;
    int Status;
  };
  const TCase cases[] = {
      {"no origin: not a browser", "POST", {}, 200},
      {"the server's own page", "POST", {own}, 200},
      {"a listed origin", "POST", {"Origin: https://studio.example"}, 200},
      {"a foreign page", "POST", {"Origin: http://evil.example"}, 403},
      {"a name that may be rebound to this host", "POST", {"Origin: http://evil.example:1", "Host: evil.example:1"}, 403},
      {"reading is not changing", "GET", {"Origin: http://evil.example"}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int before = calls.load();
    auto response = HTTPRequest(port, c.Method, "/execute", "", c.Headers);
    EXPECT_EQ(response.Status, c.Status);
    EXPECT_EQ(calls.load() - before, c.Status == 200 ? 1 : 0);
  }
}

TEST_F(RESTServerTest, PortInUseRaisesAndLeavesNothingOpen) {
  int port = Start();
  TSimpleRESTServer second;
  second.Port = port;
  EXPECT_THROW(second.SetActive(true), Exception);
  EXPECT_FALSE(second.GetActive());
}

TEST_F(RESTServerTest, DeactivationEndsOpenConnections) {
  int port = Start();
  TTestSocket idle(port);
  fServer.SetActive(false);
  EXPECT_TRUE(idle.WaitForEnd());
  EXPECT_THROW(TTestSocket again(port), std::runtime_error);
}

// --- bounds against exhaustion ------------------------------------------------

// One GET from iSource on a new connection.
TTestSocket::TResponse RESTServerGetFrom(int iPort, const std::string& iSource, const std::string& iTarget) {
  TTestSocket socket(iPort, "127.0.0.1", iSource);
  socket.Send("GET " + iTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  return socket.ReadResponse();
}

TEST_F(RESTServerTest, AtItsBoundsTheLongestWaitingConnectionGivesWay) {
  fServer.OnHandleJSONRequestUnauthenticated = [](const TSimpleRESTJSONRequest&, IPersistentStoragePtr& o) {
    o = CreatePersistentString("ok");
  };
  // Other loopback addresses stand for other computers.
  struct TCase {
    const char* Name;
    TConnectionLimits Limits;
    std::vector<std::string> Idle;  // the idle connections' addresses, in order
    std::string Requester;
    size_t GivesWay;  // the index of the idle connection that ends
  };
  const TCase cases[] = {
      {"the server's bound: the oldest stranger goes", {3, 0}, {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, "127.0.0.1", 0},
      {"an address's bound: its own oldest goes", {0, 2}, {"127.0.0.3", "127.0.0.2", "127.0.0.2"}, "127.0.0.2", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fServer.Limits = c.Limits;
    int port = Start();
    std::vector<std::unique_ptr<TTestSocket>> idle;
    for (const auto& address : c.Idle) idle.push_back(std::make_unique<TTestSocket>(port, "127.0.0.1", address));
    // A request on an idle connection of the set shows that all of them are accepted.
    auto response = RESTServerGetFrom(port, c.Requester, "/x");
    EXPECT_EQ(response.Status, 200);
    for (size_t i = 0; i < idle.size(); ++i)
      EXPECT_EQ(idle[i]->WaitForEnd(i == c.GivesWay ? 5000 : 200), i == c.GivesWay) << "idle connection " << i;
    fServer.SetActive(false);
  }
}

TEST_F(RESTServerTest, WhenEveryConnectionWorksANewOneIsRefusedWith503) {
  std::mutex lock;
  std::condition_variable changed;
  int working = 0;
  bool release = false;
  fServer.OnHandleJSONRequestUnauthenticated = [&](const TSimpleRESTJSONRequest&, IPersistentStoragePtr& o) {
    std::unique_lock<std::mutex> guard(lock);
    ++working;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
    o = CreatePersistentString("done");
  };
  auto releaseAll = [&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      release = true;
    }
    changed.notify_all();
  };
  // The working requests are let go however the test ends, so that the
  // server can end.
  struct TOnExit {
    std::function<void()> Run;
    ~TOnExit() { Run(); }
  } letGo{releaseAll};
  fServer.Limits = {2, 0};
  int port = Start();
  TTestSocket first(port), second(port);
  for (TTestSocket* socket : {&first, &second}) socket->Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(5), [&] { return working == 2; }));
  }
  TTestSocket third(port);
  int thirdStatus = 0;
  try {
    thirdStatus = third.ReadResponse().Status;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the third connection got no answer: " << e.what();
  }
  EXPECT_EQ(thirdStatus, 503);
  EXPECT_TRUE(third.WaitForEnd());
  releaseAll();
  EXPECT_EQ(first.ReadResponse().Body, "\"done\"");
  EXPECT_EQ(second.ReadResponse().Body, "\"done\"");
  EXPECT_TRUE(fErrors.WaitFor([](const std::vector<std::string>& e) {
    return !e.empty() && e.back().find("Refused 1 connection(s): at most 2 connections") != std::string::npos;
  }));
}

TEST_F(RESTServerTest, IdleAndSlowRequestsTimeOut) {
  fServer.OnHandleJSONRequestUnauthenticated = [](const TSimpleRESTJSONRequest&, IPersistentStoragePtr& o) {
    o = CreatePersistentString("ok");
  };
  struct TCase {
    const char* Name;
    int IdleMs, RequestMs, TransferMs;
    std::string Sent;
    int Answers;  // requests answered 200 before the end
    int Status;   // what the end says (0: nothing)
  };
  const TCase cases[] = {
      {"a new connection that sends nothing", 200, 60000, 60000, "", 0, 0},
      {"a keep-alive connection after its request", 200, 60000, 60000, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", 1, 0},
      {"a head that never ends", 60000, 300, 60000, "GET /a HTTP/1.1\r\nHost: x\r\n", 0, 408},
      {"a WebSocket upgrade that never ends", 60000, 300, 60000,
       "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n", 0,
       408},
      {"a body that stalls", 60000, 60000, 300, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", 0, 408},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fServer.IdleTimeoutMs = c.IdleMs;
    fServer.RequestTimeoutMs = c.RequestMs;
    fServer.TransferTimeoutMs = c.TransferMs;
    int port = Start();
    TTestSocket socket(port);
    if (!c.Sent.empty()) socket.Send(c.Sent);
    for (int i = 0; i < c.Answers; ++i) {
      EXPECT_EQ(socket.ReadResponse().Status, 200);
    }
    if (c.Status != 0) {
      EXPECT_EQ(socket.ReadResponse().Status, c.Status);
    }
    EXPECT_TRUE(socket.WaitForEnd(5000));
    EXPECT_TRUE(socket.Buffered().empty()) << socket.Buffered();
    fServer.SetActive(false);
  }
}

TEST_F(RESTServerTest, ConnectionsOfAllServersLeaveTheProcessItsReserveOfDescriptors) {
  fServer.OnHandleJSONRequestUnauthenticated = [](const TSimpleRESTJSONRequest&, IPersistentStoragePtr& o) {
    o = CreatePersistentString("ok");
  };
  int port = Start();
  // Stands for the connections of other servers: the budget is spent.
  int taken = 0;
  while (TConnectionDescriptors::TryAcquire()) ++taken;
  struct TGiveBack {
    int& Count;
    ~TGiveBack() {
      while (Count-- > 0) TConnectionDescriptors::Release();
    }
  } giveBack{taken};
  EXPECT_EQ(TConnectionDescriptors::InUse(), TConnectionDescriptors::Capacity());
  // Nothing waits that could give way: refused.
  TTestSocket refused(port);
  EXPECT_EQ(refused.ReadResponse().Status, 503);
  // One descriptor comes free and an idle connection takes it; a request then takes its place.
  TConnectionDescriptors::Release();
  --taken;
  TTestSocket idle(port);
  EXPECT_EQ(HTTPRequest(port, "GET", "/x").Status, 200);
  EXPECT_TRUE(idle.WaitForEnd());
}

TEST_F(RESTServerTest, OutOfDescriptorsTheListenerShedsAndPausesInsteadOfSpinning) {
  int port = Start();
  ASSERT_EQ(HTTPRequest(port, "GET", "/x").Status, 404);
  ASSERT_TRUE(fRequests.WaitForCount(1));
  // The server closes its side of that request a moment after answering; the
  // descriptors are counted once it has, or its descriptor comes free later
  // and admits a connection that should have been shed.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (TConnectionDescriptors::InUse() != 0 && std::chrono::steady_clock::now() < settled)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(TConnectionDescriptors::InUse(), 0);
  // The listener's CPU time is read from files opened before the descriptors run out.
  const testnet::TThreadsCPU cpu(KernelThreadName("RESTServer Listener"));
  ASSERT_TRUE(cpu.Found());
  testnet::TDescriptorsSpent spent;
  const int64_t before = cpu.Milliseconds();
  spent.FreeOne();
  TTestSocket shed(port);
  // Each hears at once that it was refused instead of hanging in the backlog.
  EXPECT_TRUE(shed.WaitForEnd());
  spent.FreeOne();
  TTestSocket shedToo(port);
  EXPECT_TRUE(shedToo.WaitForEnd());
  // A window of real time in which a listener that spins on its error would burn it all.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int64_t used = cpu.Milliseconds() - before;
  EXPECT_LT(used, 100) << "the listener used " << used << " ms of CPU in 500 ms";
  EXPECT_TRUE(fErrors.WaitFor([](const std::vector<std::string>& e) {
    return !e.empty() && e.front().find("Cannot accept connections: Too many open files") != std::string::npos;
  }));
  spent.Restore();
  EXPECT_EQ(HTTPRequest(port, "GET", "/x").Status, 404);
  EXPECT_TRUE(fErrors.WaitFor([](const std::vector<std::string>& e) {
    return e.back().find("Accepting connections again; 2 refused while descriptors were short") != std::string::npos;
  }));
  EXPECT_EQ(fErrors.Entries().size(), 2u) << "one report at the start and one at the end of the episode";
}

// Descriptors that run out as soon as the server has started (its listener
// thread may not have run yet) still leave it the spare descriptor it turns
// connections away with: the peer hears at once and the listener rests.
TEST_F(RESTServerTest, DescriptorsSpentAsTheServerStartsStillTurnConnectionsAway) {
  const int port = Start();
  // The listener's CPU time is read, and the client's socket made, while
  // there are descriptors.
  const testnet::TThreadsCPU cpu(KernelThreadName("RESTServer Listener"));
  ASSERT_TRUE(cpu.Found());
  TTestSocket turnedAway{TTestSocket::Unconnected{}};
  {
    testnet::TDescriptorsSpent spent;
    const int64_t before = cpu.Milliseconds();
    turnedAway.Connect(port);
    EXPECT_TRUE(turnedAway.WaitForEnd(20000)) << "the connection was left hanging in the backlog";
    // A window of real time in which a listener that spins on its error would burn it all.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t used = cpu.Milliseconds() - before;
    EXPECT_LT(used, 100) << "the listener used " << used << " ms of CPU in 500 ms";
  }
  EXPECT_EQ(HTTPRequest(port, "GET", "/x").Status, 404);
  EXPECT_TRUE(fErrors.WaitFor([](const std::vector<std::string>& e) {
    return !e.empty() && e.front().find("Cannot accept connections: Too many open files") != std::string::npos &&
           e.back().find("Accepting connections again; 1 refused while descriptors were short") != std::string::npos;
  }));
}

// --- the login step ---------------------------------------------------------

class TRESTTestAuthManager : public IRESTAuthManager {
public:
  std::atomic<int>* Created;
  explicit TRESTTestAuthManager(std::atomic<int>* iCreated) : Created(iCreated) { ++*Created; }
  bool HandleOAuth(const THTTPRequestInfo& iRequest, const IStringsPtr&, THTTPResponseInfo& oResponse,
                   const std::string& iPrefix) override {
    if (iRequest.Method != "POST" || iRequest.Document != iPrefix + "/token") return false;
    oResponse.ResponseNo = 200;
    oResponse.ContentText = "token";
    return true;
  }
  bool HTTPAuth(const THTTPRequestInfo& iRequest, THTTPResponseInfo& oResponse, TRESTAuthInfo& oInfo) override {
    if ((iRequest.AuthUsername == "anna" && iRequest.AuthPassword == "secret") ||
        (iRequest.AuthUsername == REST_BEARER_USERNAME && iRequest.AuthPassword == "TOKEN")) {
      oInfo.UserID = 7;
      oInfo.UserName = "anna";
      return true;
    }
    oResponse.ResponseNo = 401;
    oResponse.AuthRealm = "RESTRemote";
    return false;
  }
};

class RESTAuthServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fServer.OnGetAuthManager = [this] { return std::make_unique<TRESTTestAuthManager>(&fManagers); };
    fServer.OnHandleJSONRequestUnauthenticated = [](const TSimpleRESTJSONRequest& r, IPersistentStoragePtr& o) {
      if (r.Document == "/public") o = CreatePersistentString("public");
    };
    fServer.OnHandleJSONRequestAuthenticated = [](const TSimpleRESTJSONRequest& r, IPersistentStoragePtr& o) {
      TRESTAuthInfo info = r.Context->GetAuthInfo();
      o = CreatePersistentString(info.UserName + "/" + std::to_string(info.Kind));
    };
  }
  THTTPResponseInfo Run(const std::string& iMethod, const std::string& iDocument, const std::string& iPeer,
                        bool iSecure, const std::string& iAuthorization = std::string()) {
    THTTPRequestInfo request;
    request.Method = iMethod;
    request.Target = request.Document = iDocument;
    request.Version = "HTTP/1.1";
    request.PeerIP = iPeer;
    request.Secure = iSecure;
    if (!iAuthorization.empty()) {
      request.Headers.emplace_back("Authorization", iAuthorization);
      request.HasAuthorization = true;
      if (iAuthorization.rfind("Bearer ", 0) == 0) {
        request.AuthUsername = REST_BEARER_USERNAME;
        request.AuthPassword = iAuthorization.substr(7);
      } else {
        request.AuthUsername = "anna";
        request.AuthPassword = iAuthorization == "Basic good" ? "secret" : "wrong";
      }
    }
    THTTPResponseInfo response;
    fServer.CommandAll(fServer.CreateContext(), request, response, nullptr);
    return response;
  }

  TSimpleAuthRESTServer fServer;
  std::atomic<int> fManagers{0};
};

TEST_F(RESTAuthServerTest, LoginDecidesWhoReachesTheAuthenticatedStages) {
  fServer.LoopbackWithoutLogin = false;
  struct TCase {
    const char* Name;
    std::string Method, Document, Peer;
    bool Secure;
    std::string Authorization;
    int Status;
    std::string Body;
  };
  const TCase cases[] = {
      {"no credentials", "GET", "/status", "127.0.0.1", false, "", 401, ""},
      {"basic from this host", "GET", "/status", "127.0.0.1", false, "Basic good", 200, "\"anna/2\""},
      {"token from this host", "GET", "/status", "::1", false, "Bearer TOKEN", 200, "\"anna/3\""},
      {"wrong password", "GET", "/status", "127.0.0.1", false, "Basic bad", 401, ""},
      {"basic over HTTPS from elsewhere", "GET", "/status", "192.0.2.7", true, "Basic good", 200, "\"anna/2\""},
      {"basic in clear from elsewhere", "GET", "/status", "192.0.2.7", false, "Basic good", 403,
       "Credentials are accepted over HTTPS only"},
      {"token in clear from elsewhere", "GET", "/status", "192.0.2.7", false, "Bearer TOKEN", 403,
       "Credentials are accepted over HTTPS only"},
      {"password grant in clear from elsewhere", "POST", "/auth/token", "192.0.2.7", false, "", 403,
       "Credentials are accepted over HTTPS only"},
      {"token endpoint", "POST", "/auth/token", "127.0.0.1", false, "", 200, "token"},
      {"token endpoint only on POST", "GET", "/auth/token", "127.0.0.1", false, "", 401, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto response = Run(c.Method, c.Document, c.Peer, c.Secure, c.Authorization);
    EXPECT_EQ(response.ResponseNo, c.Status);
    EXPECT_EQ(response.ContentText, c.Body);
    if (c.Status == 401) {
      EXPECT_EQ(response.AuthRealm, "RESTRemote");
    }
  }
}

TEST_F(RESTAuthServerTest, InsecureCredentialsWhenAllowed) {
  fServer.AllowInsecureCredentials = true;
  auto response = Run("GET", "/status", "192.0.2.7", false, "Basic good");
  EXPECT_EQ(response.ResponseNo, 200);
}

TEST_F(RESTAuthServerTest, LoopbackWithoutLoginOnlyForThisHostWithoutCredentials) {
  fServer.LoopbackWithoutLogin = true;
  EXPECT_EQ(Run("GET", "/status", "127.0.0.1", false).ContentText, "\"/1\"");
  EXPECT_EQ(Run("GET", "/status", "192.0.2.7", false).ResponseNo, 401);
  // Credentials that are sent are checked, even from this host.
  EXPECT_EQ(Run("GET", "/status", "127.0.0.1", false, "Basic bad").ResponseNo, 401);
}

TEST_F(RESTAuthServerTest, UnauthenticatedHandlersNeedNoManager) {
  auto response = Run("GET", "/public", "192.0.2.7", false);
  EXPECT_EQ(response.ContentText, "\"public\"");
  EXPECT_EQ(fManagers.load(), 0);
  Run("GET", "/status", "127.0.0.1", false, "Basic good");
  EXPECT_EQ(fManagers.load(), 1);
}

TEST_F(RESTAuthServerTest, ManagerProblemsAre500) {
  fServer.OnGetAuthManager = []() -> std::unique_ptr<IRESTAuthManager> { throw Exception("Unknown database: X"); };
  auto failing = Run("GET", "/status", "127.0.0.1", false, "Basic good");
  EXPECT_EQ(failing.ResponseNo, 500);
  EXPECT_EQ(failing.ContentText, "Error creating authentication manager: Unknown database: X");
  fServer.OnGetAuthManager = []() -> std::unique_ptr<IRESTAuthManager> { return nullptr; };
  auto none = Run("GET", "/status", "127.0.0.1", false, "Basic good");
  EXPECT_EQ(none.ResponseNo, 500);
  EXPECT_EQ(none.ContentText, "No authentication manager supplied");
}

TEST_F(RESTAuthServerTest, BearerSchemeIsExactAndTheChallengeIsSent) {
  fServer.Port = 0;
  fServer.SetActive(true);
  int port = fServer.GetBoundPort();
  auto token = HTTPRequest(port, "GET", "/status", "", {"Authorization: Bearer TOKEN"});
  EXPECT_EQ(token.Status, 200);
  auto lower = HTTPRequest(port, "GET", "/status", "", {"Authorization: bearer TOKEN"});
  EXPECT_EQ(lower.Status, 401);
  EXPECT_EQ(lower.Header("www-authenticate"), "Basic realm=\"RESTRemote\"");
  // "anna:secret"
  auto basic = HTTPRequest(port, "GET", "/status", "", {"Authorization: Basic YW5uYTpzZWNyZXQ="});
  EXPECT_EQ(basic.Status, 200);
  EXPECT_EQ(basic.Body, "\"anna/2\"");
  fServer.SetActive(false);
}

// --- TLS --------------------------------------------------------------------

class RESTServerTLSTest : public RESTServerTest {
protected:
  void SetUp() override {
    RESTServerTest::SetUp();
    testnet::MakeTestCertificate(fFolder.Path());
    fServer.SSLCertificateFile = fFolder / "cert.pem";
    fServer.SSLKeyFile = fFolder / "key.pem";
    fServer.SSLPort = 0;
    fServer.OnHandleJSONRequestUnauthenticated = [](const TSimpleRESTJSONRequest& r, IPersistentStoragePtr& o) {
      o = CreatePersistentString(r.Document);
    };
  }
  testnet::TTempFolder fFolder{"restserver-tls"};
};

TEST_F(RESTServerTLSTest, BothModeAnswersPlainAndTLSOnTheirPorts) {
  fServer.ServerMode = smBoth;
  fServer.SetActive(true);
  int plain = fServer.GetBoundPort(), secure = fServer.GetBoundSSLPort();
  int status = 0;
  std::string out = testnet::RunProgram("curl -sS --cacert '" + (fFolder / "cert.pem") + "' https://127.0.0.1:" +
                                            std::to_string(secure) + "/tls",
                                        &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "\"/tls\"");
  EXPECT_EQ(HTTPRequest(plain, "GET", "/plain").Body, "\"/plain\"");
  // The TLS port does not speak plain HTTP.
  out = testnet::RunProgram("curl -sS -m 5 http://127.0.0.1:" + std::to_string(secure) + "/x", &status);
  EXPECT_NE(status, 0);
}

TEST_F(RESTServerTLSTest, HTTPSOnlyOpensNoPlainListenerAndRefusesOldTLS) {
  fServer.ServerMode = smHTTPS;
  fServer.SetActive(true);
  EXPECT_EQ(fServer.GetBoundPort(), 0);
  std::string port = std::to_string(fServer.GetBoundSSLPort());
  int status = 0;
  std::string old = testnet::RunProgram(
      "echo | timeout 10 openssl s_client -connect 127.0.0.1:" + port + " -tls1_1 -cipher DEFAULT@SECLEVEL=0", &status);
  EXPECT_NE(status, 0) << old;
  EXPECT_EQ(old.find("BEGIN CERTIFICATE"), std::string::npos) << old;
  // The handshake is what counts: how s_client ends afterwards depends on
  // whether the server's close reaches it before the socket does.
  std::string current =
      testnet::RunProgram("echo | timeout 10 openssl s_client -connect 127.0.0.1:" + port + " -tls1_2", &status);
  EXPECT_NE(current.find("Protocol  : TLSv1.2"), std::string::npos) << current;
}

TEST_F(RESTServerTLSTest, UnusableKeyFailsTheHandshakeOnly) {
  fServer.ServerMode = smBoth;
  fServer.SSLKeyFile = fFolder / "missing.pem";
  fServer.SetActive(true);
  EXPECT_EQ(HTTPRequest(fServer.GetBoundPort(), "GET", "/plain").Body, "\"/plain\"");
  int status = 0;
  testnet::RunProgram("curl -sS -k -m 5 https://127.0.0.1:" + std::to_string(fServer.GetBoundSSLPort()) + "/x",
                      &status);
  EXPECT_NE(status, 0);
  ASSERT_TRUE(fErrors.WaitForCount(1));
  EXPECT_NE(fErrors.Entries()[0].find("missing.pem"), std::string::npos);
}

}  // namespace
}  // namespace skarvel
