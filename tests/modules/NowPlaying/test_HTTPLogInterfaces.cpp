// The HTTP, streaming-title and station-data outputs, captured byte for byte
// by a loopback server.
#include <cstdlib>
#include <ctime>

#include "Classes/core/TlsSettings.h"
#include "Instance/services/SystemLog.h"
#include "Mail/MailTestServer.h"
#include "NowPlayingTestSupport.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Checks the exact requests that the web, streaming and station-data outputs send. Each test
// points its outputs at a capture server on this machine, starts or stops items, and compares
// method, target, headers and body, with this helper building the expected Basic credentials.
// Outputs that insist on HTTPS use a second fixture, whose server has a certificate made for the
// test. The captured requests are expected in the order of their targets, not of the
// configuration, so a new output can shift the indexes.
std::string HTTPLogBasic(const std::string& iUserPassword) {
  return "Basic " + BytesToBase64(std::vector<uint8_t>(iUserPassword.begin(), iUserPassword.end()));
}

class HTTPLogInterfacesTest : public NowPlayingCaptureFixture {};

// A capture server speaking TLS with a certificate the process trusts.
class HTTPSLogInterfacesTest : public HTTPLogInterfacesTest {
protected:
  // Makes the process trust the test's own CA for as long as it exists.
  std::unique_ptr<TTlsSettingsScope> fTls;

  // Goes straight to NowPlayingFixture's SetUp, because the capture server has to be started here
  // with the TLS arguments.
  void SetUp() override {
    NowPlayingFixture::SetUp();
    // Static, so the keys and certificates are made once and shared by the tests in this process.
    static const mailtest::TTestPKI pki = mailtest::MakeTestPKI({"localhost"}, {"127.0.0.1"});
    // Returns the path as well, because the TLS settings and the server's arguments take file
    // names, not PEM text.
    const auto write = [&](const std::string& iName, const std::string& iText) {
      std::ofstream(Path(iName)) << iText;
      return Path(iName).string();
    };
    TTlsSettings settings;
    settings.CAFile = write("ca.pem", pki.CACertPEM);
    fTls = std::make_unique<TTlsSettingsScope>(settings);
    fServer = std::make_unique<TCaptureServer>(std::vector<std::string>{
        "--tls", write("cert.pem", pki.ServerCertPEM), write("key.pem", pki.ServerKeyPEM)});
    ASSERT_NE(fServer->Port(), 0) << "the capture server did not start";
    fServer->SetReader(*fInstance);
  }
  // The trust settings go last, after the base class has taken down what may still use them.
  void TearDown() override {
    HTTPLogInterfacesTest::TearDown();
    fTls.reset();
  }
};

// Local time one hour east of UTC while it lives.
class TLocalZoneScope {
public:
  // The old value is copied before setenv, which may invalidate the pointer from getenv. A flag
  // records whether TZ was set at all, since an empty value is not the same as none.
  explicit TLocalZoneScope(const char* iZone) {
    if (const char* old = std::getenv("TZ")) fOld = old;
    fHadOld = std::getenv("TZ") != nullptr;
    ::setenv("TZ", iZone, 1);
    ::tzset();
  }
  // Restores the variable or removes it, then has the C library read the zone again.
  ~TLocalZoneScope() {
    if (fHadOld) ::setenv("TZ", fOld.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

private:
  std::string fOld;
  bool fHadOld = false;
};

}  // namespace

TEST_F(HTTPLogInterfacesTest, GetReplacesTheQueryAndSendsCredentials) {
  // The query in BaseURL is dropped and rebuilt from the parameters. The password contains a
  // colon, which Basic credentials allow, since the user name ends at the first one.
  ConfigureOutputs({"Type=HTTPGET\nBaseURL=" + fServer->URL("/np.php?old=1") +
                        "\nUser=dj\nPassword=p@ss:w rd\nParam0=artist\nValue0=%a\nParam1=line\nValue1=%a - %b\n",
                    "Type=HTTPGET\nBaseURL=" + fServer->URL("/ansi") +
                        "\nUTF8Encoding=off\nParam0=t\nValue0=%b\nParam1=art\nValue1=%ALBUMART\n",
                    "Type=HTTPGET\nBaseURL=" + fServer->URL("/empty") + "\n"});
  Start(Item("Anna & Ben", "Caf\xC3\xA9 #1"));
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Method, "GET");
  // With UTF8Encoding off, the accented letter is the single byte E9 and a space is written as
  // %20. In the UTF-8 request below, the letter is two bytes and a space becomes "+".
  EXPECT_EQ(requests[0].Target, "/ansi?t=Caf%E9%20%231&art=LBUMART");  // "%A" is a placeholder like any other
  EXPECT_EQ(requests[1].Target, "/empty");
  EXPECT_EQ(requests[2].Target, "/np.php?artist=Anna+%26+Ben&line=Anna+%26+Ben+-+Caf%C3%A9+%231");
  EXPECT_EQ(requests[2].Header("Authorization"), HTTPLogBasic("dj:p@ss:w rd"));
  EXPECT_NE(requests[2].Header("User-Agent").find("Skarvel"), std::string::npos);
}

TEST_F(HTTPLogInterfacesTest, PostSendsAFormAndOlderKeysWidenTheScope) {
  // The OnStop key is added to the Scope value and does not replace it, so this output posts
  // twice. The second has the default scope and posts for the start alone, which makes three
  // requests.
  ConfigureOutputs({"Type=HTTPPOST\nBaseURL=" + fServer->URL("/form") +
                        "\nScope=OnStart\nOnStop=on\nParam0=artist\nValue0=%a\nParam1=title\nValue1=%b\n",
                    "Type=HTTPPOST\nBaseURL=" + fServer->URL("/none") + "\n"});
  EXPECT_EQ(Output(0)->GetScope(), (TLoggingScopeOptions{lsoOnStart, lsoOnStop}));
  auto song = Item("Anna", "Caf\xC3\xA9 & more");
  Start(song);
  Settle();
  Stop(song);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(requests[i].Target, "/form");
    EXPECT_EQ(requests[i].Method, "POST");
    EXPECT_EQ(requests[i].Body, "artist=Anna&title=Caf%C3%A9+%26+more");
    EXPECT_EQ(requests[i].Header("Content-Type").rfind("application/x-www-form-urlencoded", 0), 0u);
  }
  EXPECT_EQ(requests[2].Target, "/none");
  // Without parameters the request is still sent, with an empty body.
  EXPECT_EQ(requests[2].Body, "");
}

TEST_F(HTTPLogInterfacesTest, MultipartPostsEveryFieldAndLeavesOutMissingArt) {
  ConfigureOutputs({"Type=HTTPPOSTMultipart\nBaseURL=" + fServer->URL("/multi") +
                        "\nParam0=artist\nValue0=%a\nParam1=cover\nValue1=%ALBUMART\nParam2=title\nValue2=%b\n",
                    "Type=HTTPPOSTMultipart\nBaseURL=" + fServer->URL("/plain") +
                        "\nUTF8Encoding=off\nParam0=title\nValue0=%b\n",
                    "Type=HTTPPOSTMultipart\nBaseURL=" + fServer->URL("/nothing") + "\n"});
  Start(Item("Anna", "Caf\xC3\xA9", pitStream));  // no file: no picture
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The boundary is read from the header of each request, as the expected body cannot be written
  // without it. The 9 is the length of "boundary=".
  auto boundaryOf = [](const TCapturedRequest& r) {
    const std::string type = r.Header("Content-Type");
    EXPECT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    return type.substr(type.find("boundary=") + 9);
  };
  // Builds one text field as it must appear on the wire, from its opening delimiter to the line
  // end after the value.
  const auto part = [](const std::string& b, const std::string& name, const std::string& type,
                       const std::string& value) {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\nContent-Type: " + type +
           "\r\nContent-Transfer-Encoding: binary\r\n\r\n" + value + "\r\n";
  };
  const std::string b0 = boundaryOf(requests[0]);
  EXPECT_EQ(requests[0].Target, "/multi");
  // The cover field is missing as a whole, headers included, and is not sent with an empty value.
  EXPECT_EQ(requests[0].Body, part(b0, "artist", "text/plain; charset=UTF-8", "Anna") +
                                  part(b0, "title", "text/plain; charset=UTF-8", "Caf\xC3\xA9") + "--" + b0 + "--\r\n");
  const std::string b1 = boundaryOf(requests[1]);
  EXPECT_EQ(requests[1].Target, "/nothing");
  // With no fields, the body is just the closing delimiter.
  EXPECT_EQ(requests[1].Body, "--" + b1 + "--\r\n");
  const std::string b2 = boundaryOf(requests[2]);
  // With UTF8Encoding off, the value is in ANSI bytes and the part names no charset.
  EXPECT_EQ(requests[2].Body, part(b2, "title", "text/plain", "Caf\xE9") + "--" + b2 + "--\r\n");
}

TEST_F(HTTPLogInterfacesTest, MultipartFailuresRaiseWithoutStoppingTheOutput) {
  TCaptureServer failing({"--status", "500"});
  failing.SetReader(*fInstance);
  ConfigureOutputs({"Type=HTTPPOSTMultipart\nBaseURL=" + failing.URL("/multi") + "\nParam0=t\nValue0=%b\n"});
  Start(Item("A", "One"));
  Settle();
  Start(Item("A", "Two"));
  Settle();
  EXPECT_EQ(failing.Requests().size(), 2u);  // the first failure was dropped, not retried
}

TEST_F(HTTPLogInterfacesTest, ShoutcastAndIcecastGetTheTitle) {
  // The path in a Shoutcast URL is replaced by the fixed admin page. The two live.mp3 mounts
  // differ in the leading slash and must give the same request.
  ConfigureOutputs({"Type=Shoutcast\nURL=" + fServer->URL("/some/path") + "\nPassword=adm&in\nLogFormat=%a - %b\n",
                    "Type=Icecast2\nURL=" + fServer->URL("") + "\nMount=live.mp3\nUser=admin\nPassword=hack&me\n"
                        "LogFormat=%a - %b\n",
                    "Type=Icecast2\nURL=" + fServer->URL("") + "\nMount=/live.mp3\nUser=admin\nPassword=hack&me\n"
                        "LogFormat=%a - %b\n",
                    "Type=Icecast2\nURL=" + fServer->URL("") + "\nMount=x\nUser=admin\nPassword=p\n"});
  Start(Item("Anna", "Caf\xC3\xA9 \xE2\x9C\x93"));  // a check mark is outside the ANSI code page
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 4u);
  // Shoutcast takes the password in the query and the title in ANSI, where the check mark has no
  // code and becomes "?". Icecast gets UTF-8 and keeps it. This target sorts first because "."
  // comes before "/".
  EXPECT_EQ(requests[0].Target, "/admin.cgi?mode=updinfo&pass=adm%26in&song=Anna%20-%20Caf%E9%20?");
  EXPECT_EQ(requests[0].Header("Authorization"), "");
  const std::string icecast =
      "/admin/metadata?charset=UTF-8&mode=updinfo&mount=%2Flive.mp3&song=Anna%20-%20Caf%C3%A9%20%E2%9C%93";
  EXPECT_EQ(requests[1].Target, icecast);
  EXPECT_EQ(requests[2].Target, icecast);
  EXPECT_EQ(requests[1].Header("Authorization"), HTTPLogBasic("admin:hack&me"));
  EXPECT_EQ(requests[3].Target, "/admin/metadata?charset=UTF-8&mode=updinfo&mount=%2Fx&song=");  // empty format
}

TEST_F(HTTPLogInterfacesTest, FailedRequestsLogNoSecretOfTheQueryOrTheAddress) {
  TCaptureServer failing({"--status", "503"});
  failing.SetReader(*fInstance);
  // The three secrets share the prefix "hunter", so one search of the log covers them all. Two of
  // them travel in the query and the third in the Authorization header.
  ConfigureOutputs({"Type=Shoutcast\nURL=" + failing.URL("") + "\nPassword=hunter2\nLogFormat=%b\n",
                    "Type=TuneIn\nHost=" + failing.Authority() + "\nPartnerID=p\nPartnerKey=hunter3\n",
                    "Type=HTTPGET\nBaseURL=" + failing.URL("/np") + "\nUser=dj\nPassword=hunter4\n"});
  Start(Item("A", "Song"));
  Settle();
  ASSERT_EQ(failing.Requests().size(), 3u);
  int failures = 0;
  for (const auto& entry : std::dynamic_pointer_cast<TSystemLog>(fInstance->GetSystemLog())->GetEntries(0)) {
    EXPECT_EQ(entry.LogMessage.find("hunter"), std::string::npos) << entry.LogMessage;
    if (entry.LogMessage.rfind("HTTP call to ", 0) == 0) ++failures;
  }
  // One failure line per output proves that the search above had messages to examine.
  EXPECT_EQ(failures, 3);
}

TEST_F(HTTPLogInterfacesTest, TuneInReportsTheFirstItemAndMarksAdvertising) {
  ConfigureOutputs({"Type=TuneIn\nHost=" + fServer->Authority() +
                    "\nPartnerID=p1\nPartnerKey=k&2\nStationID=s3\nScope=OnStart,NotPlaying\nNotPlayingDelay=1\n"});
  auto values = Output(0)->GetConfig();
  EXPECT_NE(values->GetValue("PartnerKey"), "k&2");  // stored in the password form
  auto song = Item("Anna", "Song 1");
  song->GetAttributes()->SetValue("Album", "Best / Of");
  auto jingle = Item("Station", "Jingle", pitJingle);
  Start(song);
  Settle();
  Start(jingle);
  Settle();
  // Once the tickets are gone nothing is playing, so the one-second NotPlayingDelay runs out
  // within the 2000 ms below.
  fTickets.clear();
  fClock->Advance(2000);  // the not-playing event lists no item: nothing is sent for it
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The jingle comes first because its title sorts before "Song". Its missing album is sent as an
  // empty value, and the commercial flag is added for this item type.
  EXPECT_EQ(requests[0].Target,
            "/Playing.ashx?partnerId=p1&partnerKey=k%262&id=s3&title=Jingle&artist=Station&album=&commercial=true");
  EXPECT_EQ(requests[1].Target,
            "/Playing.ashx?partnerId=p1&partnerKey=k%262&id=s3&title=Song%201&artist=Anna&album=Best%20%2F%20Of");
}

TEST_F(HTTPLogInterfacesTest, RadioplayerV2PostsItsFieldsInTheQuery) {
  // POSIX zone strings count westward, so "-1" means one hour east of UTC. The local start at
  // 12:00 must be sent as 11:00.
  TLocalZoneScope zone("TEST-1");
  // When both station ids are set, StationUID wins and is sent as rpuid. The second output has
  // just StationID and sends rpid.
  ConfigureOutputs({"Type=Radioplayer2\nURL=" + fServer->URL("/v2/a") +
                        "\nUser=rp\nPassword=pw\nStationID=id1\nStationUID=uid1\nDescriptionFormat=by %a\n",
                    "Type=Radioplayer2\nURL=" + fServer->URL("/v2/b") + "\nStationID=id1\nScope=OnStop\n"});
  auto song = Item("Anna", "Caf\xC3\xA9 & co");
  Start(song);
  Settle();
  // 83.9 seconds are cut to whole seconds, not rounded: the stop reports a duration of 83 and the
  // time 11:01:23.
  fClock->Advance(83900);
  Stop(song);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Target, "/v2/a?rpuid=uid1&startTime=2026-12-12T11%3A00%3A00&duration=0&title=Caf%C3%A9+%26+co"
                                "&artist=Anna&description=by+Anna");
  EXPECT_EQ(requests[0].Body, "");
  EXPECT_EQ(requests[0].Header("Authorization"), HTTPLogBasic("rp:pw"));
  EXPECT_EQ(requests[1].Target,
            "/v2/b?rpid=id1&startTime=2026-12-12T11%3A01%3A23&duration=83&title=Caf%C3%A9+%26+co&artist=Anna");
}

TEST_F(HTTPLogInterfacesTest, PanedaPostsJSONWithTheBearerToken) {
  // The setting holds the token in its encoded form, and the header must carry the decoded one.
  const std::string token = "c2PcofB6RUVzr9Nn";  // "secret-token"
  ConfigureOutputs({"Type=PanedaAPI\nURL=" + fServer->URL("/dls") + "\nToken=" + token + "\n"});
  Start(Item("Anna \"A\"", "Song"));
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer secret-token");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  // Parsing the body and writing it out again keeps the comparison free of differences in spacing.
  // With no format configured, the text is artist, dash and title.
  EXPECT_EQ(JSONToPersistentStorage(requests[0].Body)->AsJSon(false, false), R"({"mimeType":"text/plain","text":"Anna \"A\" - Song"})");
}

TEST_F(HTTPSLogInterfacesTest, RadioplayerV1PostsAFormOverHTTPSWithTheStartInUTC) {
  TLocalZoneScope zone("TEST-1");
  ConfigureOutputs({"Type=Radioplayer\nHost=" + fServer->Authority() +
                    "\nUser=rp\nPassword=pw\nStationID=st\nDelay=10\nImageURLFormat=http://img/%a.jpg\n"});
  Start(Item("Anna", "Song"));
  // Delay is in seconds, so the post is due exactly at 10000 ms. The reported start moves with it,
  // from 11:00:00 to 11:00:10 UTC.
  fClock->Advance(10000);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Target, "/ingestor/metadata/v1/np/");
  EXPECT_EQ(requests[0].Header("Authorization"), HTTPLogBasic("rp:pw"));
  EXPECT_EQ(requests[0].Body,
            "rpId=st&startTime=2026-12-12T11%3A00%3A10&duration=0&title=Song&artist=Anna"
            "&imageUrl=http%3A%2F%2Fimg%2FAnna.jpg");
}

TEST_F(HTTPSLogInterfacesTest, MediaBroadcastPADImportsTheLabelOverHTTPS) {
  ConfigureOutputs({"Type=MediaBroadcastPAD\nHost=127.0.0.1\nPort=" + std::to_string(fServer->Port()) +
                    "\nLogin=studio\nPassword=p&w\n"});
  Start(Item("Anna", "Caf\xC3\xA9"));
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "GET");
  // The label is sent in ANSI, so the accented letter is the one byte E9.
  EXPECT_EQ(requests[0].Target, "/?login=studio&password=p%26w&type=import&really=1&content=Anna%20-%20Caf%E9");
  ConfigureOutputs({"Type=MediaBroadcastPAD\n"});
  // The fallback passed here is 0, so reading 24 shows that the output writes its default port
  // into the configuration it returns.
  EXPECT_EQ(Output(0)->GetConfig()->ReadInteger("Port", 0), 24);
}
