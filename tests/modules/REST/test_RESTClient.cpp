#include <gtest/gtest.h>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Instance/services/HttpClient.h"
#include "Instance/services/RemoteController.h"
#include "Net/Server/SimpleRESTServer.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/REST/RESTClient.h"
#include "modules/REST/RESTLogInterface.h"
#include "modules/REST/RESTTestSupport.h"

namespace skarvel {
namespace {

using test::RESTInstanceFixture;
using test::TRESTMessageWaiter;

TEST(RESTClientEncoding, ParametersAndBaseURLs) {
  IStringsPtr list = TStringsAdapter::Create();
  list->Add("name=Hello World & more");
  list->Add("a=b=c");
  list->Add("flag");
  EXPECT_EQ(EncodeRESTParameters(list), "name=Hello+World+%26+more&a=b%3Dc&flag");
  EXPECT_EQ(EncodeRESTParameters(nullptr), "");

  struct TCase {
    const char* Name;
    TRESTTarget Target;
    std::string URL;
  };
  const TCase cases[] = {
      {"plain, no path", {"studio", 9300, false, "", "", "", ""}, "http://studio:9300"},
      {"TLS keeps the port", {"studio", 9301, true, "", "", "", ""}, "https://studio:9301"},
      {"path after the port", {"studio", 9300, false, "/api", "", "", ""}, "http://studio:9300/api"},
      {"login escaped", {"h", 1, false, "", "an@na", "p:w/d", ""}, "http://an%40na:p%3Aw%2Fd@h:1"},
      {"a token wins over the login", {"h", 1, false, "", "anna", "pw", "TOKEN"}, "http://___BEARER___:VE9LRU4%3D@h:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Target.GetBaseURL(), c.URL);
  }
}

// A loopback server that records what arrives and answers as the test says.
class TRESTCaptureServer {
public:
  struct TCaptured {
    std::string Method, Target, Authorization, ContentType, Body;
  };
  std::string AnswerType = "application/json";
  std::string AnswerBody = "\"ok\"";
  int AnswerStatus = 200;

  TRESTCaptureServer() {
    fServer.Port = 0;
    fServer.OnHandleRequestUnauthenticated = [this](TRESTRequestState& ioState, bool& oHandled) {
      std::lock_guard<std::mutex> lock(fLock);
      fCaptured.push_back({ioState.Request.Method, ioState.Request.Target, ioState.Request.GetHeader("Authorization"),
                           ioState.Request.GetHeader("Content-Type"), ioState.Request.Body});
      ioState.Response.ResponseNo = AnswerStatus;
      ioState.Response.ContentType = AnswerType;
      ioState.Response.CharSet.clear();
      ioState.Response.ContentText = AnswerBody;
      oHandled = true;
    };
    fServer.SetActive(true);
  }
  ~TRESTCaptureServer() { fServer.SetActive(false); }
  int Port() const { return fServer.GetBoundPort(); }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(Port()); }
  std::vector<TCaptured> Captured() {
    std::lock_guard<std::mutex> lock(fLock);
    return fCaptured;
  }

private:
  TSimpleRESTServer fServer;
  std::mutex fLock;
  std::vector<TCaptured> fCaptured;
};

class RESTClientTest : public RESTInstanceFixture {};

TEST_F(RESTClientTest, RequestsTakeTheirFormFromTheMethod) {
  TRESTCaptureServer capture;
  auto client = CreateInstanceObject<TRESTClient>(*fInstance, capture.URL(), "anna", "secret");
  IStringsPtr parameters = TStringsAdapter::Create();
  parameters->Add("y=2 3");
  auto answer = client->Get("/a?x=1", parameters);
  EXPECT_EQ(answer->AsJSon(false, true), "\"ok\"");
  client->Get("/status", nullptr);
  client->Delete("/a?x=1", nullptr);
  client->Post("/p?keep=1", parameters);
  client->Post("/empty", nullptr);
  auto upload = CreatePersistentObject();
  upload->SetString("k", "v");
  client->PutJSON("/j", upload);
  auto seen = capture.Captured();
  ASSERT_EQ(seen.size(), 6u);
  struct TExpected {
    std::string Method, Target, ContentType, Body;
  };
  const TExpected expected[] = {
      {"GET", "/a?y=2+3", "", ""},
      {"GET", "/status", "", ""},
      {"DELETE", "/a", "", ""},
      {"POST", "/p?keep=1", "application/x-www-form-urlencoded", "y=2+3"},
      {"POST", "/empty", "application/x-www-form-urlencoded", ""},
      {"PUT", "/j", "application/json", "{\"k\":\"v\"}"},
  };
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].Target);
    EXPECT_EQ(seen[i].Method, expected[i].Method);
    EXPECT_EQ(seen[i].Target, expected[i].Target);
    EXPECT_EQ(seen[i].ContentType, expected[i].ContentType);
    EXPECT_EQ(seen[i].Body, expected[i].Body);
    EXPECT_EQ(seen[i].Authorization, "Basic YW5uYTpzZWNyZXQ=");
  }
}

TEST_F(RESTClientTest, AnswersOtherThanJSONAreNullAndBrokenJSONRaises) {
  TRESTCaptureServer capture;
  auto client = CreateInstanceObject<TRESTClient>(*fInstance, capture.URL(), "", "");
  capture.AnswerType = "text/plain";
  capture.AnswerBody = "\"looks like JSON\"";
  EXPECT_EQ(client->Get("/x", nullptr)->GetType(), ptNull);
  capture.AnswerType = "application/json; charset=utf-8";
  capture.AnswerBody = "{\"n\":2}";
  EXPECT_EQ(client->Get("/x", nullptr)->AsObject()->FindInteger("n", 0), 2);
  capture.AnswerType = "application/json";
  capture.AnswerBody = "";
  EXPECT_THROW(client->Get("/x", nullptr), EJSONError);
  capture.AnswerStatus = 404;
  capture.AnswerBody = "gone";
  EXPECT_THROW(client->Get("/x", nullptr), EIdHTTPProtocolException);
  EXPECT_THROW(client->PerformRequest("PATCH", "/x", nullptr, nullptr), Exception);
  EXPECT_EQ(capture.Captured().size(), 4u);
}

// Instance A's action and "RPC" command reach instance B's REST server.
class RESTTwoInstancesTest : public RESTInstanceFixture {
protected:
  void SetUp() override {
    RESTInstanceFixture::SetUp();
    fB = NewRESTInstance(fRoot / "B");
    AddUser("operator", "pw", "ExecuteCommand", fB.get());
    fRemote = StartRemote(nullptr, fB.get());
  }
  void TearDown() override {
    if (fRemote) fRemote->SetActive(false);
    fRemote.reset();
    fB->Finalize();
    fB.reset();
    RESTInstanceFixture::TearDown();
  }
  std::shared_ptr<TInstanceData> fB;
};

TEST_F(RESTTwoInstancesTest, ActionRunsACommandOnTheOtherInstance) {
  TRESTMessageWaiter commands(*fB, fB->RequireService<ICommandRouter>());
  auto action = CreateInstanceObject<TRESTExecuteCommandAction>(*fInstance);
  action->fHost = "127.0.0.1";
  action->fPort = fRemote->GetBoundPort();
  action->fUser = "operator";
  action->fPassword = "pw";
  action->fCommand = "SYSTEMLOG from A";
  action->Execute(0, 0);
  auto executed = commands.WaitFor(MSG_EXECUTE);
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(executed[0].Data[0].AsString(), "SYSTEMLOG from A");
  // A wrong password fails the action.
  action->fPassword = "wrong";
  EXPECT_THROW(action->Execute(0, 0), EIdHTTPProtocolException);
  // The token and password are stored in the password form, never in clear.
  action->fPassword = "pw-secret";
  action->fToken = "tok-secret";
  std::string stored = action->Save(0)->AsJSon(false, true);
  EXPECT_EQ(stored.find("pw-secret"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("tok-secret"), std::string::npos) << stored;
}

TEST_F(RESTTwoInstancesTest, ActionWithATokenSendsOnlyTheBearerHeader) {
  TRESTCaptureServer capture;
  auto action = CreateInstanceObject<TRESTExecuteCommandAction>(*fInstance);
  action->fHost = "127.0.0.1";
  action->fPort = capture.Port();
  action->fUser = "operator";
  action->fPassword = "pw";
  action->fToken = "T0KEN/with+odd=chars";
  action->fCommand = "PLAYER 1-1 START";
  action->Execute(0, 0);
  auto seen = capture.Captured();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Target, "/execute");
  EXPECT_EQ(seen[0].Authorization, "Bearer T0KEN/with+odd=chars");
  EXPECT_EQ(seen[0].Body, "command=PLAYER+1-1+START");
}

TEST_F(RESTTwoInstancesTest, RPCCommandForwardsAndReportsFailuresWithoutTheLogin) {
  TRESTMessageWaiter commands(*fB, fB->RequireService<ICommandRouter>());
  const std::string base = "http://operator:pw@127.0.0.1:" + std::to_string(fRemote->GetBoundPort());
  // Text after ";" is split off by the controller and runs here.
  fInstance->RequireService<ICommandRouter>()->ExecuteCommand("RPC " + base + " SYSTEMLOG via rpc");
  fInstance->RequireService<ICommandRouter>()->ExecuteCommand("rpc " + base + " SYSTEMLOG lower case");
  fInstance->RequireService<ICommandRouter>()->ExecuteCommand("RPC " + base);
  auto executed = commands.WaitFor(MSG_EXECUTE);
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(executed[0].Data[0].AsString(), "SYSTEMLOG via rpc");
  EXPECT_EQ(commands.WaitFor(MSG_EXECUTE, 2, 300).size(), 1u);

  TRESTMessageWaiter log(*fInstance, std::dynamic_pointer_cast<IObservable>(fInstance->GetSystemLog()));
  fInstance->RequireService<ICommandRouter>()->ExecuteCommand("RPC http://operator:hunter2@127.0.0.1:1 SYSTEMLOG lost");
  auto messageOf = [](const test::TMessageRecorder::TEntry& iEntry) {
    auto data = std::dynamic_pointer_cast<TDataWrapper<TSystemLogEntry>>(iEntry.ExtData);
    return data ? data->Data().LogMessage : std::string();
  };
  auto entry = log.WaitUntil(MSG_SYSTEMLOG_LOG, [&](const test::TMessageRecorder::TEntry& iEntry) {
    return messageOf(iEntry).rfind("Error executing REST command to", 0) == 0;
  });
  ASSERT_TRUE(entry);
  std::string line = messageOf(*entry);
  EXPECT_EQ(line.rfind("Error executing REST command to http://operator:***@127.0.0.1:1: ", 0), 0u) << line;
  EXPECT_EQ(line.find("hunter2"), std::string::npos);
}

class TRESTLogInterfaceProbe : public TRESTLogInterface {
  SKARVEL_CLASS(TRESTLogInterfaceProbe, TRESTLogInterface)
public:
  using TRESTLogInterface::TRESTLogInterface;
  using TRESTLogInterface::DoLog;
};

// A start event of a dummy item, as the logger hands it to its outputs.
TInternalLoggingEvent RESTClientLogEvent(IInstanceData& iInstance, uint8_t iRegion, const std::string& iID) {
  TInternalLoggingEvent event;
  event.Items = iInstance.GetFactory().CreatePlaylist();
  event.Items->Add(iInstance.GetFactory().CreateDummyPlaylistItem());
  event.Event.Region = iRegion;
  event.Event.UniqueID = iID;
  event.Event.Scope = lsoOnStart;
  return event;
}

TEST_F(RESTClientTest, LogInterfacePostsStartsAndStopsWithABearerToken) {
  TRESTCaptureServer capture;
  capture.AnswerBody = "\"OK\"";
  auto output = CreateInstanceObject<TRESTLogInterfaceProbe>(*fInstance);
  output->fHost = "127.0.0.1";
  output->fPort = capture.Port();
  output->fUser = "never-sent";
  output->fPassword = "never-sent";
  output->fToken = "TOKEN16CHARSXXXX";
  TInternalLoggingEvent event = RESTClientLogEvent(*fInstance, 2, "{ID}");
  output->DoLog(event);
  event.Event.Scope = lsoOnStop;
  event.Event.ActualDuration = 183.5;
  output->DoLog(event);
  event.Event.Scope = lsoCurrentTitle;
  output->DoLog(event);
  auto seen = capture.Captured();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Target, "/log/start");
  EXPECT_EQ(seen[1].Target, "/log/stop");
  for (const auto& request : seen) {
    EXPECT_EQ(request.Authorization, "Bearer TOKEN16CHARSXXXX");
    EXPECT_EQ(request.ContentType, "application/json");
  }
  auto start = JSONToPersistentStorage(seen[0].Body)->AsObject();
  EXPECT_EQ(start->GetNamesArray(), (std::vector<std::string>{"item", "region", "id"}));
  EXPECT_EQ(start->FindInteger("region", 0), 2);
  EXPECT_EQ(start->FindString("id", ""), "{ID}");
  auto stop = JSONToPersistentStorage(seen[1].Body)->AsObject();
  EXPECT_DOUBLE_EQ(stop->FindNumber("duration", 0), 183.5);
}

TEST_F(RESTTwoInstancesTest, LogInterfaceFeedsTheOtherInstancesLogger) {
  AddUser("logger", "pw", "ItemLogger", fB.get());
  TRESTMessageWaiter starts(*fB, std::dynamic_pointer_cast<IObservable>(fB->GetLogger()));
  auto output = CreateInstanceObject<TRESTLogInterfaceProbe>(*fInstance);
  output->fHost = "127.0.0.1";
  output->fPort = fRemote->GetBoundPort();
  output->fUser = "logger";
  output->fPassword = "pw";
  output->DoLog(RESTClientLogEvent(*fInstance, 3, "{PLAY}"));
  auto received = starts.WaitFor(MSG_ITEM_START);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Data[1].AsInteger(), 3);
  EXPECT_EQ(received[0].Data[3].AsString(), "{PLAY}");
}

}  // namespace
}  // namespace skarvel
