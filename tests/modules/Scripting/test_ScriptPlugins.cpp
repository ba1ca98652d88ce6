// Script plug-ins: functions a module adds to every script and events it
// raises in background scripts, reached through the factory; the REST
// module's plug-in against a loopback HTTP server.
#include <gtest/gtest.h>


#include "Classes/text/Tools.h"
#include "EchoServerSupport.h"
#include "ScriptingTestSupport.h"
#include "modules/Encoder/api/EncoderInterfaces.h"
#include "modules/REST/RESTModule.h"
#include "modules/REST/RESTScriptPlugin.h"
#include "modules/Scripting/ScriptHost.h"
#include "platform/script/Engine.h"

namespace skarvel::test {
namespace {

// What the plug-ins of a test saw, in order.
std::vector<std::string>& PluginTrace() {
  // Shared by all plug-in instances, so entries of several scripts mix in call order; SetUp()
  // clears it.
  static std::vector<std::string> trace;
  return trace;
}

// Records the stages of its life in the trace and adds two functions: one shows which playlist the
// plug-in was given, the other how the script resolves a file name.
class TTracingScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TTracingScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TracingScriptPlugin"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;
  // Passes the call on to the base class, which owns the fCurrentPlaylist that PluginPlaylistTitle
  // reads, and adds only the trace entry.
  void OnCreate(IScript& iScript) override {
    TBaseScriptPlugin::OnCreate(iScript);
    PluginTrace().push_back("create");
  }
  void OnCompile(IScript& iScript) override {
    PluginTrace().push_back("compile");
    // The lambda captures this, so the plug-in has to live as long as the script can call the
    // function. The playlist is looked at on each call, and a script without one gets "none".
    iScript.AddFunction("function PluginPlaylistTitle: string;", [this](script::TNativeCall& c) {
      c.Result = script::Value::Str8(fCurrentPlaylist ? fCurrentPlaylist->GetTitle() : "none");
    });
    // a file name the script gives names a file beside it
    iScript.AddFunction("function PluginPath(iName: string): string;",
                        [&iScript](script::TNativeCall& c) { c.Result = script::Value::Str8(iScript.ResolvePath(c.Text(0))); });
  }
  void Finalize() override { PluginTrace().push_back("finalize"); }
};

// Raises "OnTestPulse" with the message's number for every encoder input toggle.
class TPulseNotificationPlugin : public TBaseNotificationScriptPlugin {
  SKARVEL_CLASS(TPulseNotificationPlugin, TBaseNotificationScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PulseNotificationPlugin"); }
  using TBaseNotificationScriptPlugin::TBaseNotificationScriptPlugin;
  std::vector<TMessageType> GetSubscribedMessages() override { return {MSG_ENCODER_INPUTTOGGLE}; }
  // Asks once per compile whether the script declares the event, so that later messages need no
  // lookup. The name is asked for in upper case and called as "OnTestPulse"; both reach the same
  // procedure.
  void AfterCompile(IScript& iScript) override {
    fScript = &iScript;
    fHasPulse = iScript.HasProc("ONTESTPULSE");
  }
  // The same spelling that AfterCompile() asks HasProc() for.
  void GetCachedMethodNames(IStrings& iMethods) override { iMethods.Add("ONTESTPULSE"); }

protected:
  // A script without the event returns here, before any call is tried. An error raised by the
  // procedure is not caught in this method; it leaves through CallProc().
  void DoProcessMessage(const TMessageRec& iMessage) override {
    if (iMessage.MessageType != MSG_ENCODER_INPUTTOGGLE || !fHasPulse) return;
    std::vector<script::Value> args{script::Value::Int(iMessage.DataAt(0).AsInt64())};
    fScript->CallProc("OnTestPulse", args);
  }

private:
  // Null until AfterCompile(). DoProcessMessage() checks fHasPulse first, which stays false until
  // then, so the pointer isn't used before it is set.
  IScript* fScript = nullptr;
  bool fHasPulse = false;
};

class ScriptPluginTest : public ScriptingFixture {
protected:
  void SetUp() override {
    ScriptingFixture::SetUp();
    PluginTrace().clear();
  }
  // Registers T under the interface id given: IScriptPlugin for functions,
  // INotificationScriptPlugin for events. Do this before creating the scripts that should get the
  // plug-in.
  template <class T>
  void Register(const TGUID& iGUID) {
    Instance().GetFactory().RegisterClass(iGUID, std::make_shared<TInstanceObjectFactoryClassAdapter>(T::StaticClassInfo()), 0);
  }
  std::string Call(TSkarvelScript& iHost, const std::string& iName) { return iHost.Call(iName).ToUtf8(); }
};

TEST_F(ScriptPluginTest, APluginServesEachScriptFromItsFirstCompileToItsEnd) {
  Register<TTracingScriptPlugin>(IScriptPlugin::IID);
  // Used by both hosts below, so that only the playlist and the file name differ between them.
  const std::string source = "function Title: string; begin Result := PluginPlaylistTitle; end;\n"
                             "function Path: string; begin Result := PluginPath('jingles/a.wav'); end;\nbegin end.";
  auto playlist = Instance().GetFactory().CreatePlaylist();
  playlist->SetTitle("Morning");
  {
    // The block ends the life of both hosts, which is what brings the "finalize" entries.
    TSkarvelScript withPlaylist(Instance(), playlist);
    // The source comes from the string; the file name only says where the script stands. Beside
    // scripts/show.sks, 'jingles/a.wav' becomes scripts/jingles/a.wav.
    withPlaylist.SetSource(source, (fRoot / "scripts" / "show.sks").string());
    withPlaylist.Compile();
    EXPECT_EQ(Call(withPlaylist, "Title"), "Morning");
    EXPECT_EQ(Call(withPlaylist, "Path"), (fRoot / "scripts" / "jingles" / "a.wav").string());
    // A second host gets a plug-in of its own: the first one's playlist doesn't show through.
    TSkarvelScript without(Instance(), nullptr);
    without.SetSource(source);
    without.Compile();
    EXPECT_EQ(Call(without, "Title"), "none");
    // The calls of Title and Path leave no entry, and nothing is finalized while the hosts live.
    EXPECT_EQ(PluginTrace(), (std::vector<std::string>{"create", "compile", "create", "compile"}));
  }
  EXPECT_EQ(PluginTrace(), (std::vector<std::string>{"create", "compile", "create", "compile", "finalize", "finalize"}));
}

TEST_F(ScriptPluginTest, WithoutThePluginItsFunctionsAreUnknown) {
  TSkarvelScript host(Instance(), nullptr);
  host.SetSource("begin SystemLog(PluginPlaylistTitle); end.", "plain.sks");
  try {
    // The unknown name has to stop the compile itself; reaching the next line fails the test.
    host.Compile();
    ADD_FAILURE() << "compiled without the plug-in";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Unknown identifier 'PluginPlaylistTitle'"), std::string::npos) << e.what();
  }
}

class NotificationPluginTest : public ScriptPluginTest {
protected:
  void TearDown() override {
    // Stops the scripts before the base class takes the fixture down. The module may be missing,
    // hence the check.
    if (auto module = Scripting()) module->SetScriptsActive(false);
    ScriptPluginTest::TearDown();
  }
  // Waits after each message, so its log lines are there when this returns.
  void Pulse(int iNumber) {
    Instance().GetMessageDispatcher().BroadcastMessage(
        TMessageRec::Create(0, MSG_ENCODER_INPUTTOGGLE, MakeVariantArray({iNumber}), nullptr));
    Settle();
  }
};

TEST_F(NotificationPluginTest, ThePluginsMessagesReachTheScriptsThatDeclareTheEvent) {
  // Registered before the scripts are added, since a script without the plug-in would never see
  // the event.
  Register<TPulseNotificationPlugin>(INotificationScriptPlugin::IID);
  Scripting()->SetScriptsActive(true);
  Scripting()->AddNotificationScript(WriteScript("pulse.sks", R"(
procedure OnTestPulse(iNumber: integer);
begin
  SystemLog('pulse ' + IntToStr(iNumber));
  if iNumber = 2 then
    iNumber := iNumber div (iNumber - 2);
end;
)"));
  // a script without the event gets no call and raises no error
  Scripting()->AddNotificationScript(WriteScript("quiet.sks", "procedure OnLoad; begin SystemLog('quiet loaded'); end;"));
  Settle();
  // Makes sure the script without the event is really loaded when the pulses go out; otherwise its
  // silence would mean nothing.
  ASSERT_EQ(ScriptLines("quiet loaded").size(), 1u);
  Pulse(1);
  Pulse(2);
  Pulse(3);
  // "pulse 3" is the proof that the script went on after the error at 2.
  EXPECT_EQ(ScriptLines("pulse "), (std::vector<std::string>{"pulse 1", "pulse 2", "pulse 3"}));
  // the error of the plug-in's call is reported with the script and its line, and the script carries on
  ASSERT_EQ(CountLogged(lcError, "Runtime error"), 1);
  EXPECT_EQ(CountLogged(lcError, "pulse.sks (line 6,"), 1);
}

TEST_F(NotificationPluginTest, EncoderEventsReachTheScriptsWithTheirInputAndStates) {
  Scripting()->SetScriptsActive(true);
  // All lines begin with "input ", so one prefix collects them in the order they were logged. This
  // test registers no plug-in itself, so the events come from what the fixture already provides.
  Scripting()->AddNotificationScript(WriteScript("encoder.sks", R"(
procedure OnEncoderInputToggle(Input: TEncoderInput; NewState: boolean);
begin
  if NewState then SystemLog('input ' + IntToStr(Ord(Input)) + ' on')
  else SystemLog('input ' + IntToStr(Ord(Input)) + ' off');
  if Input = eiMic then SystemLog('input mic');
end;
procedure OnEncoderConnectionStateChange(Connection: IEncoderConnection; OldState, NewState: TEncoderConnectionState);
begin
  if (OldState = ecsConnecting) and (NewState = ecsError) and (Connection = nil) then SystemLog('input connection failed');
end;
procedure OnLoad;
begin
  if Encoder = nil then SystemLog('input no encoder');
end;
)"));
  Settle();
  auto& dispatcher = Instance().GetMessageDispatcher();
  // Enums travel as plain integers and arrive in the script as TEncoderInput. This message gives
  // two lines, "on" and "input mic"; the next one gives only "off".
  dispatcher.BroadcastMessage(TMessageRec::Create(0, MSG_ENCODER_INPUTTOGGLE, MakeVariantArray({static_cast<int>(eiMic), true}), nullptr));
  dispatcher.BroadcastMessage(TMessageRec::Create(0, MSG_ENCODER_INPUTTOGGLE, MakeVariantArray({static_cast<int>(eiLine), false}), nullptr));
  // The message carries no object, which the script sees as Connection = nil. Data holds the old
  // state first, then the new one.
  dispatcher.BroadcastMessage(TMessageRec::Create(
      0, MSG_ENCODERCONNECTION_STATECHANGE, MakeVariantArray({static_cast<int>(ecsConnecting), static_cast<int>(ecsError)}), nullptr));
  Settle();
  EXPECT_EQ(ScriptLines("input "),
            (std::vector<std::string>{"input no encoder", "input " + std::to_string(eiMic) + " on", "input mic",
                                      "input " + std::to_string(eiLine) + " off", "input connection failed"}));
  EXPECT_EQ(CountLogged(lcError, "Runtime error"), 0);
}

TEST_F(NotificationPluginTest, WindowEventsCallOnlyTheProceduresAScriptDeclares) {
  Scripting()->SetScriptsActive(true);
  // Builds one script with all six procedures, each logging its own name, so a message sent to the
  // wrong procedure shows by name.
  std::string every;
  for (const char* name : {"OnCartwallShow", "OnCartwallHide", "OnMixEditorShow", "OnMixEditorHide", "OnCueEditorShow",
                           "OnCueEditorHide"})
    every += std::string("procedure ") + name + "; begin SystemLog('every " + name + "'); end;\n";
  Scripting()->AddNotificationScript(WriteScript("every.sks", every));
  Scripting()->AddNotificationScript(
      WriteScript("cartwall.sks", "procedure OnCartwallShow; begin SystemLog('only cartwall shown'); end;"));
  // Declares none of the events; its "none loaded" line proves that it was running when the
  // messages were sent.
  Scripting()->AddNotificationScript(WriteScript("none.sks", "procedure OnLoad; begin SystemLog('none loaded'); end;"));
  Settle();
  ASSERT_EQ(ScriptLines("none loaded").size(), 1u);
  // Sent out of the order the events are declared in: each message names its own procedure.
  const struct {
    TMessageType Message;
    const char* Procedure;
  } cases[] = {{MSG_CUEEDITOR_HIDE, "OnCueEditorHide"}, {MSG_CARTWALL_HIDE, "OnCartwallHide"},
               {MSG_MIXEDITOR_SHOW, "OnMixEditorShow"}, {MSG_CARTWALL_SHOW, "OnCartwallShow"},
               {MSG_CUEEDITOR_SHOW, "OnCueEditorShow"}, {MSG_MIXEDITOR_HIDE, "OnMixEditorHide"}};
  // Grows by one entry per message and is compared in full each time. A missing, doubled or
  // misdirected call therefore fails at the message that caused it.
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    Instance().GetMessageDispatcher().BroadcastMessage(TMessageRec::Create(0, c.Message));
    Settle();
    expected.push_back(std::string("every ") + c.Procedure);
    EXPECT_EQ(ScriptLines("every "), expected) << MessageTypeToString(c.Message);
  }
  // Six messages were sent, but this script declares one procedure and so logs one line.
  EXPECT_EQ(ScriptLines("only "), (std::vector<std::string>{"only cartwall shown"}));
  // the scripts without the other procedures were not called and raised nothing
  EXPECT_EQ(CountLogged(lcError, "Runtime error"), 0);
}

// ---------------------------------------------------------------- the REST module's functions

class RESTScriptPluginTest : public ScriptPluginTest {
protected:
  void SetUp() override {
    ScriptPluginTest::SetUp();
    Register<TRESTScriptPlugin>(IScriptPlugin::IID);
    // Port 0 means the server is not running. A fatal failure in SetUp() keeps the test body from
    // running at all.
    ASSERT_NE(fServer.Port(), 0) << "the loopback HTTP server (python3) did not start";
  }
  // The echo server's answer to the script's request, as JSON.
  boost::json::object Echo(const std::string& iSource) {
    // The source passed in must declare a function "Ask" that returns the answer as JSON text. URL
    // is put in front of it as a constant, because the server's port is known only at run time.
    TSkarvelScript host(Instance(), nullptr);
    host.SetSource("const URL = '" + fServer.URL("") + "';\n" + iSource + "\nbegin end.");
    host.Compile();
    return EchoAnswer(host.Call("Ask").ToUtf8());
  }
  // Built with the fixture object, so it is already started when SetUp() looks at its port.
  TServerProcess fServer{FindPython("http.server"), {ServerScript("http_server.py")}};
};

TEST_F(RESTScriptPluginTest, TheRESTModuleRegistersItsScriptPlugin) {
  TModuleDescription d;
  // The description is filled by a static call; no module has to be created for it.
  TRESTModule::DescribeModule(d);
  bool found = false;
  // The id is compared first, so an adapter is created only for script plug-ins and then asked for
  // its class id.
  for (const auto& c : d.Classes)
    if (c.GUID == IScriptPlugin::IID && c.CreateAdapter()->GetClassID() == "RESTScriptPlugin") found = true;
  EXPECT_TRUE(found);
}

TEST_F(RESTScriptPluginTest, ClientsSendTheirLoginAndTheirBody) {
  // The password contains '@', ':' and '/', characters with a meaning in URLs, to show that it
  // reaches the header unchanged.
  auto basic = Echo(R"(
function Ask: string;
begin
  Result := CreateRESTClientWithCredentials(URL, 'studio', 'p@ss:w/rd').Get('/echo', nil).AsJSon(false, false);
end;)");
  EXPECT_EQ(basic.at("method").as_string(), "GET");
  EXPECT_EQ(basic.at("path").as_string(), "/echo");
  const std::string login = "studio:p@ss:w/rd";
  // Basic authentication sends name and password joined by a colon as Base64; the expected value
  // is worked out from the plain text here.
  EXPECT_EQ(EchoHeader(basic, "Authorization"), "Basic " + BytesToBase64(std::vector<uint8_t>(login.begin(), login.end())));

  // the token as issued is Base64; the header carries what it stands for
  auto token = Echo(R"(
function Ask: string;
begin
  Result := CreateRESTClientWithToken(URL, 'YWJjLmRlZg==').PostJSON('/echo', JSONToPersistentStorage('{"on": true}')).AsJSon(false, false);
end;)");
  EXPECT_EQ(token.at("method").as_string(), "POST");
  // The script wrote a blank after the colon and the body has none: the JSON was parsed and
  // written anew, not passed through as text.
  EXPECT_EQ(token.at("body").as_string(), R"({"on":true})");
  EXPECT_EQ(EchoHeader(token, "Authorization"), "Bearer abc.def");
  EXPECT_EQ(EchoHeader(token, "Content-Type"), "application/json");
}

TEST_F(RESTScriptPluginTest, ExecuteCommandSucceedsOrRaisesItsFailureIntoTheScript) {
  TSkarvelScript host(Instance(), nullptr);
  // The address is a parameter, so one compiled script serves both the successful and the failing
  // call.
  host.SetSource("procedure Send(iURL: string); begin RESTExecuteCommand(iURL, 'PLAYER 1 START'); end;\nbegin end.");
  host.Compile();
  // "/echo/execute" answers; "/status/404/execute" answers 404
  EXPECT_NO_THROW(host.Call("Send", {script::Value::Str8(fServer.URL("/echo"))}));
  try {
    // The failure of the native has to come out of Call() as EScriptError; another exception type
    // would pass the handler and fail the test.
    host.Call("Send", {script::Value::Str8(fServer.URL("/status/404"))});
    ADD_FAILURE() << "no error for a 404";
  } catch (const script::EScriptError& e) {
    // Looks only for the status number, leaving the rest of the wording open.
    EXPECT_NE(e.Message.find("404"), std::string::npos) << e.Message;
  }
}

}  // namespace
}  // namespace skarvel::test
