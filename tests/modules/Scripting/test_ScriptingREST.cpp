// The scripting REST plug-in: requests of the REST server offered to the
// background scripts in list order until one answers, the request records as
// the scripts see them, and the HTTP errors scripts raise.
#include <gtest/gtest.h>

#include "ScriptingTestSupport.h"
#include "Instance/services/RemoteController.h"
#include "Instance/services/RemoteInterfaces.h"
#include "modules/Scripting/ScriptHost.h"
#include "modules/Scripting/ScriptingRESTPlugin.h"

namespace skarvel::test {
namespace {

// Hands REST requests, web socket events and remote lookups to scripts and checks what comes back.
// The REST fixture creates the plug-in on first use, switches scripts on, loads them in list order
// and calls the plug-in's handlers directly, with no network in between; a response that stays
// unset means that no script answered. The web socket fixture broadcasts event messages and reads
// the calls that scripts made on a recording remote. The last fixture puts recording remotes into
// the controller's list and lets a script reach them by index.
class ScriptingRESTTest : public ScriptingFixture {
protected:
  void TearDown() override {
    // The plug-in is released and the scripts are switched off while the instance still exists;
    // the base TearDown comes last for that reason.
    fPlugin.reset();
    if (auto module = Scripting()) module->SetScriptsActive(false);
    ScriptingFixture::TearDown();
  }
  IRESTPluginPtr Plugin() {
    // Created once and then reused, so the requests of a test go to the same plug-in. A failed
    // creation leaves the pointer null, and the next call tries again.
    if (!fPlugin) {
      fPlugin = std::dynamic_pointer_cast<IRESTPlugin>(
          Instance().GetFactory().CreateObjectByClassID(IRESTPlugin::IID, "Scripting"));
      // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. Callers
      // therefore check with ASSERT_TRUE(Plugin()) before they use the pointer.
      EXPECT_TRUE(fPlugin) << "the scripting module provides the REST plug-in \"Scripting\"";
    }
    return fPlugin;
  }
  void AddScripts(const std::vector<std::string>& iTexts) {
    // Without this call the added scripts stay unloaded and answer nothing, as the last test of
    // this fixture shows.
    Scripting()->SetScriptsActive(true);
    // The index gives each script a file of its own, rest0.sks, rest1.sks and so on, so a later
    // text does not overwrite an earlier one. The order of the vector is the order in which the
    // scripts are asked.
    for (size_t i = 0; i < iTexts.size(); ++i)
      Scripting()->AddNotificationScript(WriteScript("rest" + std::to_string(i) + ".sks", iTexts[i]));
    Settle();
  }
  TRESTRequest Request(const std::string& iDocument) {
    TRESTRequest request;
    request.Method = "GET";
    request.Document = iDocument;
    // The record holds a list interface, so a list has to be created before a parameter can be
    // added. Scripts read the 42 with GetValue('x').
    request.Parameters = Instance().GetFactory().CreateStrings();
    request.Parameters->Add("x=42");
    return request;
  }
  IRESTPluginPtr fPlugin;
};

TEST_F(ScriptingRESTTest, TheFirstScriptThatAnswersEndsTheRound) {
  // The first script leaves Response unset for anything but '/a', and that is what passes the
  // request on. The second spells the event OnRestRequest and is asked all the same, so case does
  // not matter in event names.
  AddScripts({R"(
procedure OnRESTRequest(const Request: TRESTRequest; var Response: IPersistentStorage);
begin
  SystemLog('asked first ' + Request.Document);
  if Request.Document = '/a' then
    Response := JSONToPersistentStorage('{"from": "first", "x": "' + Request.Parameters.GetValue('x') + '"}');
end;
)",
              R"(
procedure OnRestRequest(const Request: TRESTRequest; var Response: IPersistentStorage);
begin
  SystemLog('asked second ' + Request.Document);
  Response := JSONToPersistentStorage('{"from": "second", "method": "' + Request.Method + '"}');
end;
)"});
  ASSERT_TRUE(Plugin());
  IPersistentStoragePtr response;
  Plugin()->HandleRequest(Request("/a"), response);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->AsJSon(false, false), R"({"from":"first","x":"42"})");
  // Cleared so that the answer to '/a' cannot pass for an answer to '/b'.
  response.reset();
  Plugin()->HandleRequest(Request("/b"), response);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->AsJSon(false, false), R"({"from":"second","method":"GET"})");
  // Three lines for two requests: '/a' ended with the first script, so "asked second /a" is
  // missing.
  EXPECT_EQ(ScriptLines("asked "),
            (std::vector<std::string>{"asked first /a", "asked first /b", "asked second /b"}));
  // the unauthenticated request is another event: nobody declares it
  response.reset();
  Plugin()->HandleRequestUnauthenticated(Request("/a"), response);
  EXPECT_FALSE(response);
}

TEST_F(ScriptingRESTTest, EachOperationAsksItsOwnEvent) {
  // Three of the four events are declared. The plain OnRESTRequest is left out on purpose, so that
  // a request sent to the wrong event would show up below.
  AddScripts({R"(
procedure OnRESTRequestUnauthenticated(const Request: TRESTRequest; var Response: IPersistentStorage);
begin Response := JSONToPersistentStorage('"unauthenticated"'); end;
procedure OnRESTRequestRaw(const Request: TRawRESTRequest; var Response: TRawRESTResponse);
begin
  Response.Handled := True; Response.ResponseNo := 201; Response.ContentType := 'text/plain';
  Response.Data := 'raw ' + Request.Method + ' ' + Request.Document + ' ' + Request.Parameters.GetValue('x');
end;
procedure OnRESTRequestRawUnauthenticated(const Request: TRawRESTRequest; var Response: TRawRESTResponse);
begin Response.SendFile := True; Response.Filename := '/srv/' + Request.Document; end;
)"});
  ASSERT_TRUE(Plugin());
  IPersistentStoragePtr json;
  Plugin()->HandleRequestUnauthenticated(Request("/u"), json);
  ASSERT_TRUE(json);
  // The answer is a bare JSON string with its quotes, so a response need not be an object.
  EXPECT_EQ(json->AsJSon(false, false), "\"unauthenticated\"");
  json.reset();
  Plugin()->HandleRequest(Request("/u"), json);
  // The script has an event for unauthenticated requests alone, and it must not be used for the
  // authenticated one.
  EXPECT_FALSE(json);

  TRawRESTRequest raw{"POST", "/r", Instance().GetFactory().CreateStrings()};
  raw.Parameters->Add("x=7");
  TRawRESTResponse answer;
  // The raw events pass a plain record both ways: the fields that the script sets on Response have
  // to arrive in the caller's record.
  Plugin()->HandleRequestRaw(raw, answer);
  EXPECT_TRUE(answer.Handled);
  EXPECT_EQ(answer.ResponseNo, 201);
  EXPECT_EQ(answer.ContentType, "text/plain");
  EXPECT_EQ(answer.Data, "raw POST /r 7");
  TRawRESTResponse file;
  Plugin()->HandleRequestRawUnauthenticated(raw, file);
  EXPECT_TRUE(file.SendFile);
  // The script set SendFile and Filename but not Handled, and the plug-in does not derive one from
  // the other.
  EXPECT_FALSE(file.Handled);
  // '/srv/' joined to the document '/r' gives the double slash, so the filename arrives exactly as
  // the script built it.
  EXPECT_EQ(file.Filename, "/srv//r");
}

TEST_F(ScriptingRESTTest, ScriptErrorsReachTheServerWithTheirStatus) {
  // One script covers three outcomes by document: an HTTP error that leaves the script, one that
  // the script catches itself, and a run-time error of another kind.
  AddScripts({R"(
procedure OnRESTRequest(const Request: TRESTRequest; var Response: IPersistentStorage);
var N: Integer;
begin
  if Request.Document = '/missing' then _RESTError(404, 'Not Found', 'no such thing');
  if Request.Document = '/caught' then
  try
    _RESTError(409, 'Conflict', '');
  except
    Response := JSONToPersistentStorage('"recovered"');
  end;
  if Request.Document = '/crash' then begin N := 0; N := 10 div N; end;
end;
)"});
  ASSERT_TRUE(Plugin());
  IPersistentStoragePtr response;
  try {
    Plugin()->HandleRequest(Request("/missing"), response);
    // Reached when the call returns normally, since a missing exception would otherwise go
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const ERESTException& e) {
    // The three arguments of _RESTError come back as the code, the exception's message and the
    // content, in that order.
    EXPECT_EQ(e.Code(), 404);
    EXPECT_STREQ(e.what(), "Not Found");
    EXPECT_EQ(e.Content(), "no such thing");
  }
  Plugin()->HandleRequest(Request("/caught"), response);
  ASSERT_TRUE(response);
  // The script handled the 409 itself, so the caller gets the normal answer and no exception.
  EXPECT_EQ(response->AsJSon(false, false), "\"recovered\"");
  // an error of another kind is not taken for the last HTTP error of this thread
  EXPECT_THROW(
      {
        try {
          // Two HTTP errors were raised before this request, so a stale one could be mistaken for
          // the division by zero; the order of the three requests matters.
          Plugin()->HandleRequest(Request("/crash"), response);
        } catch (const ERESTException&) {
          // The outer check accepts any std::exception and could not tell the kinds apart, so an
          // HTTP error is caught and reported here.
          ADD_FAILURE() << "a division by zero answered as an HTTP error";
        }
      },
      std::exception);
}

TEST_F(ScriptingRESTTest, NoLoadedScriptLeavesTheRequestToTheServer) {
  // The script is added without SetScriptsActive(true), so it is on the list but not loaded.
  Scripting()->AddNotificationScript(WriteScript("idle.sks", R"(
procedure OnRESTRequest(const Request: TRESTRequest; var Response: IPersistentStorage);
begin Response := JSONToPersistentStorage('1'); end;
)"));
  ASSERT_TRUE(Plugin());
  IPersistentStoragePtr response;
  Plugin()->HandleRequest(Request("/a"), response);
  EXPECT_FALSE(response);
  TRawRESTResponse raw;
  // A marker that shows whether the plug-in touches the record when nobody answers. The null
  // parameter list below is never read by a script, since none runs.
  raw.Data = "kept";
  Plugin()->HandleRequestRaw(TRawRESTRequest{"GET", "/a", nullptr}, raw);
  EXPECT_EQ(raw.Data, "kept");
  EXPECT_FALSE(raw.Handled);
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// Covers the events of the web socket server. A test switches scripts on, adds one, settles and
// then sends events; what the script does is read from the remote's list of calls.
class ScriptWebSocketEvents : public ScriptingFixture {
protected:
  void TearDown() override {
    if (auto module = Scripting()) module->SetScriptsActive(false);
    ScriptingFixture::TearDown();
  }
  void Send(TMessageType iType, IInterfacePtr iEvent) {
    Instance().GetMessageDispatcher().BroadcastMessage(TMessageRec::Create(0, iType, std::move(iEvent)));
    // The scripts' reactions are awaited here, so tests can look at the recorded calls right after
    // Send.
    Settle();
  }
  std::shared_ptr<TRecordingRESTRemote> fRemote = std::make_shared<TRecordingRESTRemote>();
  // As the expected calls show, 17 is the connection's ID, 50000 the port, 3 the user ID and
  // "anna" the user name.
  TRESTWSConnectionInfo fInfo{17, "127.0.0.1", 50000, 3, "anna"};
};

TEST_F(ScriptWebSocketEvents, ScriptsHearConnectionsAndTextAndAnswerThroughTheRemote) {
  Scripting()->SetScriptsActive(true);
  Scripting()->AddNotificationScript(WriteScript("ws.sks", R"(
procedure OnWebSocketServerNewConnection(const Event: TRESTWSNewConnectionEvent);
begin
  Event.Remote.WSBroadcastExceptText(Event.Document, Event.ConnectionInfo.ID,
    'joined ' + Event.ConnectionInfo.UserName + '@' + Event.ConnectionInfo.IP + ':' + IntToStr(Event.ConnectionInfo.Port));
end;
procedure OnWebSocketServerTextData(const Event: TRESTWSTextDataEvent);
begin
  Event.Remote.WSSendJSON(Event.Document, Event.ConnectionInfo.ID, JSONToPersistentStorage('{"echo": "' + Event.Data + '"}'));
end;
procedure OnWebSocketServerConnectionClosed(const Event: TRESTWSConnectionClosedEvent);
begin Event.Remote.WSBroadcastText(Event.Document, 'left ' + IntToStr(Event.ConnectionInfo.UserID)); end;
)"));
  Settle();
  Send(MSG_WEBSOCKETSERVER_NEWCONNECTION, WrapData(TRESTWSNewConnectionEvent{fRemote, "/ws", fInfo}));
  Send(MSG_WEBSOCKETSERVER_TEXTDATA, WrapData(TRESTWSTextDataEvent{fRemote, "/ws", fInfo, "hi"}));
  Send(MSG_WEBSOCKETSERVER_CONNECTIONCLOSED, WrapData(TRESTWSConnectionClosedEvent{fRemote, "/ws", fInfo}));
  // The connection event uses ID, name, address and port, the text event wraps "hi" into JSON for
  // connection 17, and the closing event uses the user ID 3. The list also fixes the order of the
  // three.
  EXPECT_EQ(fRemote->Calls, (std::vector<std::string>{"broadcast except 17 /ws joined anna@127.0.0.1:50000",
                                                       "send json 17 /ws {\"echo\":\"hi\"}", "broadcast /ws left 3"}));
}

TEST_F(ScriptWebSocketEvents, AScriptWithoutTheEventsIsNotDisturbed) {
  Scripting()->SetScriptsActive(true);
  Scripting()->AddNotificationScript(WriteScript("quiet.sks", "procedure OnTimer(ID: string); begin end;\n"));
  Settle();
  Send(MSG_WEBSOCKETSERVER_TEXTDATA, WrapData(TRESTWSTextDataEvent{fRemote, "/ws", fInfo, "hi"}));
  Send(MSG_WEBSOCKETSERVER_NEWCONNECTION, nullptr);  // a payload of the wrong kind is ignored too
  EXPECT_TRUE(fRemote->Calls.empty());
  // Besides making no calls, the script must not cause errors: neither an undeclared event nor the
  // null payload may be logged as one.
  EXPECT_TRUE(LogLines(lcError).empty());
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// A remote of the remote controller's list that is a REST remote.
class TScriptTestRESTRemote : public TConfigObject, public virtual IRemote, public TRecordingRESTRemote {
  SKARVEL_CLASS(TScriptTestRESTRemote, TConfigObject)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ScriptTestRESTRemote"); }
  using TConfigObject::TConfigObject;
};

class ScriptRESTRemoteFunction : public ScriptingFixture {};

TEST_F(ScriptRESTRemoteFunction, CountsOnlyRESTRemotesAndNamesAMissingOne) {
  auto controller = Data().RequireService<IRemoteController>();
  ASSERT_TRUE(controller);
  // Remembered because the list is not empty at the start; the index that a script passes to
  // RESTRemote does not count these entries.
  const int before = controller->GetCount();  // the default remotes, none of them REST remotes
  auto first = CreateInstanceObject<TScriptTestRESTRemote>(Instance());
  auto second = CreateInstanceObject<TScriptTestRESTRemote>(Instance());
  controller->Add(first);
  controller->Add(second);
  ASSERT_EQ(controller->GetCount(), before + 2);
  TSkarvelScript host(Instance(), nullptr);
  // The second remote is addressed before the first, so the result depends on the index and not on
  // the order of calls. The indexes 2 and -1 lie just outside the valid range of 0 to 1 on either
  // side.
  host.SetSource(R"(
var Failed: string;
begin
  RESTRemote(1).WSBroadcastText('/b', 'second');
  RESTRemote(0).WSBroadcastText('/a', 'first');
  try RESTRemote(2); except Failed := GetExceptionMessage; end;
  SystemLog('remote error ' + Failed);
  try RESTRemote(-1); except Failed := GetExceptionMessage; end;
  SystemLog('remote error ' + Failed);
end.)");
  host.Compile();
  host.Execute();
  // Each remote holds its own text and nothing else, so index 0 is the first REST remote even
  // though the default remotes precede it in the list.
  EXPECT_EQ(first->Calls, std::vector<std::string>{"broadcast /a first"});
  EXPECT_EQ(second->Calls, std::vector<std::string>{"broadcast /b second"});
  EXPECT_EQ(ScriptLines("remote error "), (std::vector<std::string>{"remote error Unable to locate remote: No such item",
                                                                     "remote error Unable to locate remote: No such item"}));
  controller->Remove(first);
  controller->Remove(second);
}

}  // namespace
}  // namespace skarvel::test
