#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Classes/core/Clock.h"
#include "support/MemoryConfiguration.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/TestInstance.h"
#include "Classes/core/TlsSettings.h"
#include "Classes/text/Tools.h"
#include "Instance/files/Streams.h"
#include "Instance/services/HttpClient.h"
#include "TestServers.h"
#include "support/RecordingProgress.h"

namespace skarvel {
namespace {

class THttpConfiguredInstance : public test::TTestInstance {
public:
  std::shared_ptr<test::TMemoryConfiguration> Config =
      Provide<IConfiguration>(std::make_shared<test::TMemoryConfiguration>());
};

IStringsPtr HeaderLines(std::initializer_list<const char*> iLines) {
  auto result = TStringsAdapter::Create();
  for (const char* line : iLines) result->Add(line);
  return result;
}

std::string HttpReadFile(const std::filesystem::path& iPath) {
  std::ifstream file(iPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// How often a JSON pair ["name", "value"] of the echo's header list occurs.
int HeaderCount(const std::string& iEcho, const std::string& iName, const std::string& iValue) {
  const std::string pair = "[\"" + iName + "\", \"" + iValue + "\"]";
  int count = 0;
  for (size_t pos = iEcho.find(pair); pos != std::string::npos; pos = iEcho.find(pair, pos + 1)) ++count;
  return count;
}

class HttpClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (fServer->Port() == 0) GTEST_SKIP() << "python3 is not installed";
  }
  std::string URL(const std::string& iPath) const { return fServer->URL(iPath); }
  std::string WithUserInfo(const std::string& iUserInfo, const std::string& iPath) const {
    return "http://" + iUserInfo + "@127.0.0.1:" + std::to_string(fServer->Port()) + iPath;
  }

  test::TServerProcess* fServer = &test::SharedHttpServer();
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  THttpConfiguredInstance fInstance;
  TTlsSettingsScope fTls{TTlsSettings{}};
};

TEST_F(HttpClientTest, RequestsCarryTheClientIdentityAndTheCustomHeaders) {
  const std::string echo =
      TIdHTTPEx::GetSync(fInstance, URL("/echo"), HeaderLines({"Accept=text/x-test", "X-Station=Skarvel FM"}));
  EXPECT_EQ(HeaderCount(echo, "User-Agent", HTTPUserAgent()), 1) << echo;
  EXPECT_EQ(HTTPUserAgent().rfind("Mozilla/5.0 (compatible; Skarvel", 0), 0u);
  EXPECT_EQ(HeaderCount(echo, "Accept", "text/x-test"), 1) << echo;
  EXPECT_EQ(HeaderCount(echo, "X-Station", "Skarvel FM"), 1) << echo;
}

TEST_F(HttpClientTest, OnlyTheExactNameAcceptSetsTheAcceptHeader) {
  const std::string echo = TIdHTTPEx::GetSync(fInstance, URL("/echo"), HeaderLines({"accept=lower"}));
  EXPECT_EQ(HeaderCount(echo, "accept", "lower"), 1) << echo;
  EXPECT_EQ(HeaderCount(echo, "Accept", "text/html, */*"), 1) << echo;
}

TEST_F(HttpClientTest, CredentialsInTheAddressBecomeOneAuthorizationHeader) {
  struct TCase {
    std::string UserInfo;
    std::string Expected;
  };
  const std::string token = "tok.en/42";
  for (const TCase& c :
       {TCase{"___BEARER___:" + BytesToBase64(std::vector<uint8_t>(token.begin(), token.end())), "Bearer " + token},
        TCase{"dj:p%40ss", "Basic " + BytesToBase64(AnsiStrToBytes("dj:p@ss"))}}) {
    SCOPED_TRACE(c.UserInfo);
    const std::string echo = TIdHTTPEx::GetSync(fInstance, WithUserInfo(c.UserInfo, "/echo"));
    EXPECT_EQ(HeaderCount(echo, "Authorization", c.Expected), 1) << echo;
    EXPECT_EQ(echo.find("\"Authorization\"", echo.find("\"Authorization\"") + 1), std::string::npos) << echo;
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowed) {
  EXPECT_NE(TIdHTTPEx::GetSync(fInstance, URL("/redirect")).find("\"path\": \"/echo\""), std::string::npos);
}

TEST_F(HttpClientTest, ErrorStatusesRaiseWithTheAnswersBody) {
  try {
    TIdHTTPEx::GetSync(fInstance, URL("/status/404"));
    FAIL() << "no exception";
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode(), 404);
    EXPECT_EQ(e.ErrorMessage(), "failure 404");
    EXPECT_NE(std::string(e.what()).find("404"), std::string::npos);
  }
  // Nobody listens on port 1.
  EXPECT_THROW(TIdHTTPEx::GetSync(fInstance, "http://127.0.0.1:1/echo"), EIdHTTPError);
}

TEST_F(HttpClientTest, FormPostsEncodeTheirFieldsInTheChosenEncoding) {
  struct TCase {
    TFormEncoding Encoding;
    std::string Body;
  };
  for (const TCase& c : {TCase{feUTF8, "name=M%C3%BCller+%26+S%C3%B6hne&x=1"}, TCase{feDefault, "name=M%C3%BCller+%26+S%C3%B6hne&x=1"},
                         TCase{feANSI, "name=M%FCller%20%26%20S%F6hne&x=1"}}) {
    SCOPED_TRACE(c.Body);
    const std::string echo =
        TIdHTTPEx::PostSync(fInstance, URL("/echo"), HeaderLines({"name=Müller & Söhne", "x=1"}), c.Encoding);
    EXPECT_NE(echo.find("\"body\": \"" + c.Body + "\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"method\": \"POST\""), std::string::npos);
    EXPECT_EQ(HeaderCount(echo, "Content-Type", "application/x-www-form-urlencoded"), 1) << echo;
  }
}

TEST_F(HttpClientTest, PutsSendRawBytesOrFormFields) {
  std::string echo = TIdHTTPEx::PutRawSync(fInstance, URL("/echo"), "{\"a\":1}", "application/json", HeaderLines({"X-Id=7"}));
  EXPECT_NE(echo.find("\"method\": \"PUT\""), std::string::npos);
  EXPECT_NE(echo.find(R"("body": "{\"a\":1}")"), std::string::npos) << echo;
  EXPECT_EQ(HeaderCount(echo, "Content-Type", "application/json"), 1);
  EXPECT_EQ(HeaderCount(echo, "X-Id", "7"), 1);

  // An HTML content type is no form: the fields go as a form.
  TIdHTTPEx client(&fInstance, true);
  client.Request.ContentType = "Text/HTML; charset=utf-8";
  echo = client.Put(URL("/echo"), HeaderLines({"a=b c"}));
  EXPECT_NE(echo.find("\"body\": \"a=b+c\""), std::string::npos) << echo;
  EXPECT_EQ(HeaderCount(echo, "Content-Type", "application/x-www-form-urlencoded"), 1) << echo;
}

TEST_F(HttpClientTest, TextAnswersInLatin1BecomeUTF8) {
  EXPECT_EQ(TIdHTTPEx::GetSync(fInstance, URL("/latin1")), "café");
}

TEST_F(HttpClientTest, GetFileSyncKeepsNoTargetAfterAFailure) {
  const std::string target = fInstance.GetRootFolder() + "download.bin";
  TIdHTTPEx::GetFileSync(fInstance, URL("/data/5000"), target);
  const auto expected = test::ServerPattern(5000);
  EXPECT_EQ(HttpReadFile(target), std::string(expected.begin(), expected.end()));

  for (const std::string& url : {URL("/status/500"), std::string("http://127.0.0.1:1/x")}) {
    SCOPED_TRACE(url);
    EXPECT_ANY_THROW(TIdHTTPEx::GetFileSync(fInstance, url, target));
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

TEST_F(HttpClientTest, TheReadTimeoutComesFromTheMainSettings) {
  EXPECT_EQ(TIdHTTPEx(&fInstance, true).GetReadTimeout(), 10000);
  fInstance.Config->WriteInteger("Skarvel", "Options", "HTTPTimeout", 30000);
  EXPECT_EQ(TIdHTTPEx(&fInstance, true).GetReadTimeout(), 30000);
  EXPECT_EQ(TIdHTTPEx(nullptr, true, 5000).GetReadTimeout(), 5000);
}

TEST_F(HttpClientTest, AFailedHandshakeOrAMissingCAFileRaises) {
  // The loopback server speaks plain HTTP: a TLS handshake with it must fail
  // rather than fall back.
  const std::string url = "https://127.0.0.1:" + std::to_string(fServer->Port()) + "/echo";
  EXPECT_THROW(TIdHTTPEx::GetSync(fInstance, url), EIdHTTPError);
  TTlsSettings settings;
  settings.CAFile = fInstance.GetRootFolder() + "missing.pem";
  SetTlsSettings(settings);
  EXPECT_THROW(TIdHTTPEx::GetSync(fInstance, URL("/echo")), EIdHTTPError);
}

TEST_F(HttpClientTest, HTTPSTrustsAnExtraCertificateOnlyWhenConfiguredOrWhenNotVerifying) {
  const std::string cert = fInstance.GetRootFolder() + "cert.pem", key = fInstance.GetRootFolder() + "key.pem";
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl is not installed";
  test::TServerProcess server(test::FindPython("ssl"), {test::ServerScript("http_server.py"), "--tls", cert, key});
  ASSERT_NE(server.Port(), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/echo";
  EXPECT_THROW(TIdHTTPEx::GetSync(fInstance, url), EIdHTTPError);  // self-signed: not trusted
  TTlsSettings settings;
  settings.CAFile = cert;
  SetTlsSettings(settings);
  EXPECT_NE(TIdHTTPEx::GetSync(fInstance, url).find("\"path\": \"/echo\""), std::string::npos);
  settings = {};
  settings.Verify = false;
  SetTlsSettings(settings);
  EXPECT_NE(TIdHTTPEx::GetSync(fInstance, url).find("\"path\": \"/echo\""), std::string::npos);
}

TEST_F(HttpClientTest, AsyncFailuresAreLoggedWithoutThePassword) {
  auto& instance = fInstance;
  auto& clock = fClock;
  TIdHTTPEx::GetAsync(instance, WithUserInfo("dj:secret", "/status/500"), 2000);
  TIdHTTPEx::PostRawAsync(instance, URL("/status/503"), "x", "text/plain", 0);
  clock->RunUntilIdle();
  EXPECT_EQ(instance.Log().Entries().size(), 1u);  // the GET still waits
  clock->Advance(2000);
  const auto entries = instance.Log().Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The POST without a pause came first.
  EXPECT_EQ(entries[0].Message.rfind("HTTP call to " + URL("/status/503") + " failed: ", 0), 0u) << entries[0].Message;
  EXPECT_EQ(entries[1].Message.rfind("HTTP call to " + WithUserInfo("dj:***", "/status/500") + " failed: ", 0), 0u)
      << entries[1].Message;
  for (const auto& e : entries) {
    EXPECT_EQ(e.Category, lcError);
    EXPECT_EQ(e.Message.find("secret"), std::string::npos);
  }
}

TEST(MaskURLPasswordTest, HidesOnlyThePassword) {
  struct TCase {
    const char* URL;
    const char* Masked;
  };
  for (const TCase& c : {TCase{"http://dj:secret@host/a", "http://dj:***@host/a"},
                         TCase{"ftp://u:p:q@host:21/x@y", "ftp://u:***@host:21/x@y"},
                         TCase{"http://host/a?b=c@d", "http://host/a?b=c@d"},
                         TCase{"http://user@host/", "http://user@host/"}, TCase{"no address", "no address"},
                         // Secrets some services take only in the query.
                         TCase{"http://h/admin.cgi?mode=updinfo&pass=s3&song=a#f",
                               "http://h/admin.cgi?mode=updinfo&pass=***&song=a#f"},
                         TCase{"https://u:p@h:24/?login=a&Password=p%26w&type=import",
                               "https://u:***@h:24/?login=a&Password=***&type=import"},
                         TCase{"http://h/Playing.ashx?partnerId=1&partnerKey=k&id=2",
                               "http://h/Playing.ashx?partnerId=1&partnerKey=***&id=2"},
                         TCase{"http://h/?passage=1&token", "http://h/?passage=1&token"}}) {
    EXPECT_EQ(MaskURLPassword(c.URL), c.Masked);
  }
}

TEST_F(HttpClientTest, ProgressIsReportedForTransfersOfKnownLength) {
  struct TCase {
    std::string Mode;
    bool Reported;
  };
  for (const TCase& c : {TCase{"length", true}, TCase{"chunked", false}, TCase{"close", false}}) {
    SCOPED_TRACE(c.Mode);
    auto read = std::make_shared<test::TRecordingProgress>();
    auto write = std::make_shared<test::TRecordingProgress>();
    TIdHTTPExWithProgress client(&fInstance, read, write, true);
    TMemoryStream body;
    client.Post(URL("/data/300000?mode=" + c.Mode), std::string(70000, 'x'), body);
    EXPECT_EQ(body.GetSize(), 300000);
    EXPECT_EQ(read->SimpleMaxima, c.Reported ? std::vector<int64_t>{300000} : std::vector<int64_t>{});
    EXPECT_EQ(read->Position, c.Reported ? 300000 : 0);
    EXPECT_EQ(write->SimpleMaxima, std::vector<int64_t>{70000});
    EXPECT_EQ(write->Position, 70000);
    EXPECT_EQ(write->RateMode, rmNumber);
  }
}

class FtpDownloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(fServed / "shows");
    const auto bytes = test::ServerPattern(200000);
    std::ofstream(fServed / "shows" / "morning show.mp3", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fExpected.assign(bytes.begin(), bytes.end());
    fServer = std::make_unique<test::TServerProcess>(
        test::FindPython("pyftpdlib"), std::vector<std::string>{test::ServerScript("ftp_server.py"), fServed.string()});
    if (fServer->Port() == 0) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  }
  std::string Port() const { return std::to_string(fServer->Port()); }

  test::TTestInstance fInstance;
  std::filesystem::path fServed = std::filesystem::path(fInstance.GetRootFolder()) / "served";
  std::string fTarget = fInstance.GetRootFolder() + "target.mp3";
  std::string fExpected;
  std::unique_ptr<test::TServerProcess> fServer;
};

TEST_F(FtpDownloadTest, DownloadsWithAUserOrAnonymously) {
  for (const char* user : {"skarvel", ""}) {
    SCOPED_TRACE(user);
    std::filesystem::remove(fTarget);
    DownloadFileFTP(fInstance, "127.0.0.1", Port(), "/shows/morning show.mp3", fTarget, user,
                    *user ? "secret" : "");
    EXPECT_EQ(HttpReadFile(fTarget), fExpected);
  }
}

TEST_F(FtpDownloadTest, AFailedDownloadLeavesTheTargetAsItWas) {
  std::ofstream(fTarget) << "old";
  EXPECT_ANY_THROW(DownloadFileFTP(fInstance, "127.0.0.1", Port(), "shows/missing.mp3", fTarget, "", ""));
  EXPECT_ANY_THROW(DownloadFileFTP(fInstance, "127.0.0.1", Port(), "shows/morning show.mp3", fTarget, "skarvel", "wrong"));
  EXPECT_EQ(HttpReadFile(fTarget), "old");
  EXPECT_FALSE(std::filesystem::exists(fTarget + ".part"));
}

TEST_F(FtpDownloadTest, ThePortTextFallsBackTo21AndIsRangeChecked) {
  for (const char* port : {"", "ftp"}) {
    try {
      DownloadFileFTP(fInstance, "127.0.0.1", port, "x", fTarget, "", "");
      ADD_FAILURE() << "a server answered on port 21";
    } catch (const EIdHTTPError& e) {
      EXPECT_NE(std::string(e.what()).find("port 21"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(DownloadFileFTP(fInstance, "127.0.0.1", "70000", "x", fTarget, "", ""), ERangeError);
  EXPECT_THROW(DownloadFileFTP(fInstance, "127.0.0.1/evil", Port(), "x", fTarget, "", ""), EIdHTTPError);
}

}  // namespace
}  // namespace skarvel
