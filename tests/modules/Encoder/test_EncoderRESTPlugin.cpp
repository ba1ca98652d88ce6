// The encoder's REST plug-in behind a real HTTP server on loopback, asked
// with curl: the summary, the encoder's state, listeners and silence, each
// connection by its 0-based number, and the stream title.
#include <gtest/gtest.h>

#include <mutex>

#include "EncoderTestSupport.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Net/Server/HTTPTestSupport.h"
#include "Net/Server/SimpleRESTServer.h"
#include "modules/Encoder/EncoderConnection.h"
#include "modules/Encoder/EncoderModule.h"
#include "modules/Encoder/EncoderRESTPlugin.h"

namespace skarvel::test {
namespace {

// A connection that only keeps the titles it is given.
class TTitleProbeConnection : public TBaseEncoderConnection {
  SKARVEL_CLASS(TTitleProbeConnection, TBaseEncoderConnection)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TitleProbe").Description("Title probe"); }
  using TBaseEncoderConnection::TBaseEncoderConnection;
  // Runs on a thread of the server while the test's own thread waits for curl, hence the lock. The
  // flag is folded into the text, so one string comparison checks both arguments.
  void SetStreamTitle(const std::string& iTitle, bool iImmediately) override {
    std::lock_guard lock(fTitlesMutex);
    fTitles.push_back(iTitle + (iImmediately ? " (now)" : ""));
  }
  // Hands out a copy made under the lock, so the caller can look through it while further titles
  // arrive.
  std::vector<std::string> Titles() {
    std::lock_guard lock(fTitlesMutex);
    return fTitles;
  }

private:
  std::mutex fTitlesMutex;
  std::vector<std::string> fTitles;
};

// Sets up the plug-in and a server whose handler passes each request to it. The tests add probe
// connections to the encoder, ask over HTTP through Curl or Get and compare the answer with what
// the probes were given.
class EncoderRESTPluginTest : public EncoderEngineFixture {
protected:
  // Built together with the fixture and therefore in force before SetUp runs, where the instance
  // with its encoder module is made ready.
  TModuleClassListScope fEncoderRESTModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TEncoderModule>()}};
  std::shared_ptr<TEncoderRESTPlugin> fPlugin;
  TSimpleRESTServer fServer;
  // The encoder's list holds the same objects; these references let a test read the titles back by
  // their own type.
  std::vector<std::shared_ptr<TTitleProbeConnection>> fProbes;

  void SetUp() override {
    EncoderEngineFixture::SetUp();
    fPlugin = CreateInstanceObject<TEncoderRESTPlugin>(Instance());
    // Port 0 lets the system pick a free port, so parallel test programs do not collide.
    // GetBoundPort gives the real one once the server is active.
    fServer.Port = 0;
    // The handler has to be in place before the server is activated. It only repacks the request;
    // the plug-in fills oResponse.
    fServer.OnHandleJSONRequestAuthenticated = [this](const TSimpleRESTJSONRequest& iRequest,
                                                      IPersistentStoragePtr& oResponse) {
      fPlugin->HandleRequest({iRequest.Method, iRequest.Document, iRequest.Parameters, iRequest.UploadDocument},
                             oResponse);
    };
    fServer.SetActive(true);
  }
  void TearDown() override {
    // The server stops first because its handler uses fPlugin. The plug-in and the probes go next,
    // while the instance they were created in still exists.
    fServer.SetActive(false);
    fPlugin.reset();
    fProbes.clear();
    EncoderEngineFixture::TearDown();
  }
  IBassStreamingEncoderPtr Encoder() { return GetEncoderModule(Instance())->GetEncoder(); }
  void AddConnection(const std::string& iCaption, bool iEnabled, int iListeners) {
    auto probe = CreateInstanceObject<TTitleProbeConnection>(Instance());
    probe->SetCustomCaption(iCaption);
    probe->SetEnabled(iEnabled);
    // A probe has no listeners of its own, so the offset serves as its listener count.
    probe->SetListenersOffset(iListeners);
    // The order of these calls gives the connections their numbers in the URL, from 0 up.
    Encoder()->GetConnections()->Add(probe);
    fProbes.push_back(probe);
  }
  // The body and the status, as curl gets them.
  std::pair<std::string, int> Curl(const std::string& iMethod, const std::string& iTarget) {
    // The -w option puts a line break and the status code after the body. The single quotes keep
    // "?" and "&" from the shell, so iTarget must not contain one itself. A server that does not
    // answer costs at most 10 s.
    const std::string out = testnet::RunProgram("curl -sS -m 10 -X " + iMethod + " -w '\\n%{http_code}' 'http://127.0.0.1:" +
                                                std::to_string(fServer.GetBoundPort()) + iTarget + "'");
    // The last line break is the one from -w; any earlier ones belong to the body. Without one
    // curl gave no status, and 0 is returned in its place.
    const size_t end = out.rfind('\n');
    if (end == std::string::npos) return {out, 0};
    return {out.substr(0, end), std::atoi(out.c_str() + end + 1)};
  }
  // The JSON answer in one compact form, so that layout and number forms do not count.
  std::string Get(const std::string& iTarget) {
    auto [body, status] = Curl("GET", iTarget);
    EXPECT_EQ(status, 200) << iTarget << ": " << body;
    return Json(body);
  }
  static std::string Json(const std::string& iText) {
    try {
      // Expected and received texts both go through this parse and rewrite, so they are compared
      // by content.
      return JSONToPersistentStorage(iText)->AsJSon(false, false);
    } catch (const std::exception& e) {
      // A body that cannot be parsed is carried along in the result, so a failed comparison shows
      // what the server really sent.
      return "not JSON: " + iText;
    }
  }
};

TEST_F(EncoderRESTPluginTest, TheSummaryListsEveryConnectionAndSumsTheirListeners) {
  // Without connections the list is present but empty, and the sums are still given.
  EXPECT_EQ(Get("/encoder/summary"), Json(R"({"Connections":[],"Connected":false,"Listeners":0})"));
  AddConnection("First", true, 3);
  AddConnection("Second \"B\"", false, 4);
  // The disabled connection is listed and counted like the other: 3 + 4 = 7. The quotes in its
  // name must come back escaped.
  EXPECT_EQ(Get("/encoder/summary"),
            Json(R"({"Connections":[{"Name":"First","Enabled":true,"Connected":false,"Listeners":3},)"
                 R"({"Name":"Second \"B\"","Enabled":false,"Connected":false,"Listeners":4}],)"
                 R"("Connected":false,"Listeners":7})"));
  // A single value is answered as bare JSON, not wrapped in an object.
  EXPECT_EQ(Get("/encoder/connected"), "false");
  EXPECT_EQ(Get("/encoder/listeners"), Json(std::to_string(Encoder()->GetListeners())));
}

TEST_F(EncoderRESTPluginTest, ConnectionsAreAddressedFromZero) {
  AddConnection("First", true, 3);
  AddConnection("Second", false, 4);
  const struct {
    const char* Target;
    const char* Body;
  } cases[] = {
      {"/encoder/connection/0/name", R"("First")"},
      {"/encoder/connection/1/name", R"("Second")"},
      {"/encoder/connection/0/enabled", "true"},
      {"/encoder/connection/1/enabled", "false"},
      {"/encoder/connection/1/connected", "false"},
      {"/encoder/connection/1/listeners", "4"},
      {"/encoder/connection/0/summary", R"({"Name":"First","Enabled":true,"Connected":false,"Listeners":3})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(c.Target), Json(c.Body)) << c.Target;
  // Beyond the list: the server's error answer; not a number: no endpoint.
  EXPECT_EQ(Curl("GET", "/encoder/connection/5/name").second, 500);
  // All digits, so it still reaches the endpoint, but too large for a 32-bit number. It has to end
  // like an index beyond the list and not wrap round to a valid one.
  EXPECT_EQ(Curl("GET", "/encoder/connection/99999999999/name").second, 500);
  EXPECT_EQ(Curl("GET", "/encoder/connection/x/name").second, 404);
  // The method is part of the match: a name can only be read, so POST finds no endpoint.
  EXPECT_EQ(Curl("POST", "/encoder/connection/0/name").second, 404);
}

TEST_F(EncoderRESTPluginTest, TheStreamTitleGoesToEveryConnection) {
  AddConnection("First", true, 0);
  AddConnection("Second", true, 0);
  const struct {
    const char* Query;
    const char* Title;
  } cases[] = {
      {"?title=Artist%20-%20Song&immediately=1", "Artist - Song (now)"},
      {"?title=Later&immediately=true", "Later"},  // only "1" counts
      {"", ""},
  };
  // The last row sends no query at all, and the blank title must still reach the probes.
  for (const auto& c : cases) {
    const auto [body, status] = Curl("POST", std::string("/encoder/streamtitle") + c.Query);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Json(body), Json(R"("ok")"));
    for (const auto& probe : fProbes) {
      // An assertion, because back() on an empty list is undefined.
      ASSERT_FALSE(probe->Titles().empty());
      // Titles pile up over the cases, so only the newest belongs to this one.
      EXPECT_EQ(probe->Titles().back(), c.Title) << c.Query;
    }
  }
  EXPECT_EQ(Curl("GET", "/encoder/streamtitle").second, 404);
}

TEST_F(EncoderRESTPluginTest, SilenceIsWholeSecondsSinceTheLastSound) {
  fDriver->Advance(2900);
  // 2.9 s of silence: 2 whole seconds.
  EXPECT_EQ(Get("/encoder/silence"), Json(std::to_string(static_cast<int>(Encoder()->GetSilenceDuration()))));
  // The literal pins the result down: 2900 ms are cut to 2, not rounded to 3. The clock moves only
  // by Advance, so the time curl takes adds nothing.
  EXPECT_EQ(Get("/encoder/silence"), Json("2"));
  // The exact number of endpoints; it has to change along with the plug-in's list.
  EXPECT_EQ(fPlugin->GetEndpoints().size(), 10u);
  EXPECT_EQ(fPlugin->GetObjectClassID(), "Encoder");
}

}  // namespace
}  // namespace skarvel::test
