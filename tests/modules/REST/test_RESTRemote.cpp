/*
 * Drives REST remotes of a test instance from outside, through curl, raw sockets and a headless
 * browser, and checks both the answer a client sees and the messages the server side sends out. A
 * typical test adds a user, starts a remote, hangs a waiter on the command router, the logger or
 * the remote, sends its requests one after the other and then compares what the waiter recorded.
 * URL() is used once fRemote is set, so a remote has to be started before a request line or a case
 * table is built. Where nothing may happen, the test waits a short while for one message more than
 * it expects. The two tests on permissions and configured remotes need no running server.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Instance/services/RemoteController.h"
#include "Net/Server/SimpleWSServer.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/REST/CoreRESTPlugins.h"
#include "modules/REST/RESTTestSupport.h"
#include "support/CommandControlCharacters.h"

namespace skarvel {
namespace {

using test::RESTInstanceFixture;
using test::TRESTMessageWaiter;

// Makes a text one argument of the curl command line, so that its spaces, semicolons, ampersands
// and question marks stay with it. Nothing is escaped: the text must hold no single quote of its
// own.
std::string RESTRemoteQuote(const std::string& iText) { return "'" + iText + "'"; }

// Quotes in the text form keep a comma inside a name, so three names are read here, not four. The
// summary joins them without quotes and is meant for reading; AsString() quotes the name again and
// can be read back.
TEST(RESTPermissions, TextFormAndSetOperations) {
  test::TTestInstance instance;
  auto a = CreateInstanceObject<TRESTPermissions>(instance);
  a->FromString("ExecuteCommand,GeneralRead,\"Odd, Name\"");
  EXPECT_EQ(a->GetSummary(), "ExecuteCommand, GeneralRead, Odd, Name");
  EXPECT_EQ(a->AsString(), "ExecuteCommand,GeneralRead,\"Odd, Name\"");
  auto b = CreateInstanceObject<TRESTPermissions>(instance);
  b->FromString("GeneralRead,FileServer");
  // Three names and two names give four, since GeneralRead is in both and counts once. The result
  // comes back as a base type, hence the cast before its names can be counted.
  auto unionText = std::dynamic_pointer_cast<TRESTPermissions>(a->Union(b))->GetPlugins();
  EXPECT_EQ(unionText->GetCount(), 4);
  auto both = a->Intersect(b);
  EXPECT_EQ(both->AsString(), "GeneralRead");
  // Operands stay as they were.
  EXPECT_EQ(b->AsString(), "GeneralRead,FileServer");
  EXPECT_EQ(a->Clone()->AsString(), a->AsString());
}

// Adds nothing to the fixture: it gives these tests their suite name and is the base for the suite
// that also replaces the clock.
class RESTRemoteTest : public RESTInstanceFixture {};

// Captions come from the instance the permissions belong to. On the plain test instance above the
// same keys read as keys; here the plug-ins are known and ExecuteCommand reads as "Command
// execution".
TEST_F(RESTRemoteTest, PermissionsReadAsThePlugInsCaptionsWhileTheKeysAreStored) {
  auto permissions = CreateInstanceObject<TRESTPermissions>(*fInstance);
  permissions->FromString("FileServer,GeneralRead,ExecuteCommand,Removed");
  // Each key reads as its plug-in's caption; one no plug-in answers to stays a key.
  EXPECT_EQ(permissions->GetSummary(),
            "File Server, General status (read-only), Command execution, Removed");
  EXPECT_EQ(permissions->AsString(), "FileServer,GeneralRead,ExecuteCommand,Removed");
  // An empty text gives an empty list, not a list with one blank name, so the summary is empty
  // too.
  permissions->FromString("");
  EXPECT_EQ(permissions->GetSummary(), "");
}

// The default has to work out of the box without being reachable from the network: that is why no
// login goes together with the loopback address here. A change to one of the two must keep the
// other in view.
TEST_F(RESTRemoteTest, WithoutConfiguredRemotesOneLocalRESTRemoteIsOffered) {
  auto controller = fInstance->GetService<IRemoteController>();
  ASSERT_EQ(controller->GetCount(), 1);
  auto remote = std::dynamic_pointer_cast<TRESTRemote>(controller->GetItem(0));
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->fPort, 9300);
  EXPECT_EQ(remote->fBindAddress, "127.0.0.1");
  EXPECT_EQ(remote->fServerMode, smHTTP);
  EXPECT_TRUE(remote->fLoopbackWithoutLogin);
}

// Uses an instance of its own in a folder of its own, because the list is read from
// "config/remote.ini" under the instance's root and the file has to be there first. The count of
// one shows that the default remote is not kept beside the configured one.
TEST_F(RESTRemoteTest, AConfiguredRemoteListReplacesTheDefault) {
  std::filesystem::path other = fRoot / "configured";
  std::filesystem::create_directories(other / "config");
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the new instance reads it.
  std::ofstream(other / "config" / "remote.ini") << "[Remote0]\nType=REST\nPort=9444\nLoopbackWithoutLogin=off\n";
  auto instance = NewRESTInstance(other);
  auto controller = instance->GetService<IRemoteController>();
  ASSERT_EQ(controller->GetCount(), 1);
  auto remote = std::dynamic_pointer_cast<TRESTRemote>(controller->GetItem(0));
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->fPort, 9444);
  EXPECT_FALSE(remote->fLoopbackWithoutLogin);
  // The safe defaults hold for what the file does not say.
  EXPECT_EQ(remote->fBindAddress, "127.0.0.1");
  // This instance was made by the test beside the fixture's fInstance, so the test ends it itself.
  instance->Finalize();
}

// "/execute" refuses what the TCP and UDP remotes refuse, unless the remote's "AllowedCommands" names it.
TEST_F(RESTRemoteTest, ExecuteRunsScriptsAndPausesOnlyWhenAllowed) {
  // The user holds the ExecuteCommand permission throughout, so a 403 below comes from the command
  // text and not from a missing right.
  AddUser("admin", "pw", "ExecuteCommand");
  fRemote = StartRemote();
  // Listed in lower case while the request says "RUNSCRIPT": the list is matched without regard to
  // case.
  auto allowing = StartRemote([](TRESTRemote& r) { r.fAllowedCommands = "runscript"; });
  // One waiter sees what reaches the router, the other what is logged about refusals. Both are in
  // place before the first request, so that a command handed over at once is not missed.
  TRESTMessageWaiter commands(*fInstance, fInstance->RequireService<ICommandRouter>());
  TRESTMessageWaiter log(*fInstance, std::dynamic_pointer_cast<IObservable>(fInstance->GetSystemLog()));
  struct TCase {
    const char* Name;
    std::shared_ptr<TRESTRemote> Remote;
    std::string Command;
    int Status;
  };
  // The status tells where a command ended: 403 is the remote's refusal before the router sees it,
  // 400 is the router's answer to a command nobody runs. The script gives 403 on one remote and
  // 400 on the other, though neither runs it.
  const TCase cases[] = {
      {"a script", fRemote, "RUNSCRIPT /tmp/x.sks", 403},
      {"a pause inside a sequence refuses it whole", fRemote, "SYSTEMLOG a;SLEEP 3000;SYSTEMLOG b", 403},
      {"an ordinary command", fRemote, "SYSTEMLOG plain", 200},
      // Let through to the router, which names it: this instance runs no scripts.
      {"a script where the remote allows it", allowing, "RUNSCRIPT /tmp/x.sks", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // With --data-urlencode curl encodes what follows "command=", so the blanks and semicolons of
    // a sequence arrive as they were written.
    auto answer = Curl("-u admin:pw --data-urlencode " + RESTRemoteQuote("command=" + c.Command) + " http://127.0.0.1:" +
                       std::to_string(c.Remote->GetBoundPort()) + "/execute");
    EXPECT_EQ(answer.Status, c.Status) << answer.Body;
  }
  auto executed = commands.WaitFor(MSG_EXECUTE, 2);
  std::vector<std::string> texts;
  for (const auto& e : executed) texts.push_back(e.Data[0].AsString());
  // The texts come in the order of the cases, since each request is answered before the next is
  // sent. Of the refused sequence not even "SYSTEMLOG a" is here, although it stands before the
  // SLEEP.
  EXPECT_EQ(texts, (std::vector<std::string>{"SYSTEMLOG plain", "RUNSCRIPT /tmp/x.sks"}));
  // Asks for a third message and gives up after a short wait: still two means that no refused
  // command came through late.
  EXPECT_EQ(commands.WaitFor(MSG_EXECUTE, 3, 300).size(), 2u);
  // Log entries of other kinds may come first. One whose data is not a TSystemLogEntry fails the
  // cast and is passed over. The text has to name SLEEP, the verb that caused the refusal, and not
  // the first verb of the sequence.
  auto refusal = log.WaitUntil(MSG_SYSTEMLOG_LOG, [](const test::TMessageRecorder::TEntry& iEntry) {
    auto data = std::dynamic_pointer_cast<TDataWrapper<TSystemLogEntry>>(iEntry.ExtData);
    return data && data->Data().LogMessage ==
                       "REST server: Command text refused from the network: \"SLEEP\" is not in \"AllowedCommands\"";
  });
  EXPECT_TRUE(refusal);
  // fRemote is the other remote of this test; this one was started beside it and is stopped here.
  allowing->SetActive(false);
}

// "/execute" reads a command as the router does, whatever control character
// stands between a restricted verb and its argument or before the verb: what
// the router would read as the verb is refused, unless the remote allows it.
TEST_F(RESTRemoteTest, ExecuteReadsEveryControlCharacterAsTheRouterDoes) {
  // Each control character is combined with four set-ups: two restricted verbs with a login, one
  // without a login from this computer, and one on a remote that allows the verb. The verbs are
  // spelled in upper, lower and mixed case, as case must not decide whether a command is refused.
  AddUser("admin", "pw", "ExecuteCommand");
  fRemote = StartRemote();
  auto allowing = StartRemote([](TRESTRemote& r) { r.fAllowedCommands = "runscript"; });
  // Any program on this computer, without a login.
  auto local = StartRemote([](TRESTRemote& r) { r.fLoopbackWithoutLogin = true; });
  // All three remotes belong to the same instance and hand their commands to the same router, so
  // one waiter records them all, in the order of the requests.
  TRESTMessageWaiter commands(*fInstance, fInstance->RequireService<ICommandRouter>());
  std::vector<std::string> handedOut;
  size_t refusals = 0;
  for (const test::TCommandControlCharacter& character : test::CommandControlCharacters()) {
    for (const auto& [remote, login, verb, argument, allowed] :
         {std::tuple{fRemote, "-u admin:pw ", "RUNSCRIPT", "/tmp/x.sks", false},
          std::tuple{fRemote, "-u admin:pw ", "runactionlist", "/tmp/x.ska", false},
          std::tuple{local, "", "RUNSCRIPT", "/tmp/x.sks", false},
          std::tuple{allowing, "-u admin:pw ", "RunScript", "/tmp/x.sks", true}}) {
      for (const test::TControlledCommand& command :
           test::ControlledCommands(character, verb, argument, "SYSTEMLOG harmless")) {
        // Each command is sent twice, by itself and within a sequence, since a verb has to be
        // recognised in both.
        for (const std::string& text : {command.Text, command.Sequence}) {
          SCOPED_TRACE(test::ControlCharacterName(character.Character) + " " + command.Place + " in \"" +
                       test::JSONEscapedCommand(text) + "\" through the " + (allowed ? "allowing" : "plain") +
                       " remote " + (*login ? "with" : "without") + " a login");
          // The test encodes the text itself and sends it with plain --data. A raw control
          // character would otherwise have to survive the shell's command line before it got to
          // the server.
          auto answer = Curl(std::string(login) + "--data " + RESTRemoteQuote("command=" + FormURLEncodeUTF8(text)) +
                             " http://127.0.0.1:" + std::to_string(remote->GetBoundPort()) + "/execute");
          // The table says whether a text has to be refused on a remote without exceptions; on the
          // allowing remote the same text must go through. Both outcomes are checked, so refusing
          // too much fails the test just as refusing too little does.
          if (command.Refused && !allowed) {
            EXPECT_EQ(answer.Status, 403) << answer.Body;
            EXPECT_EQ(answer.Body, "The command text holds a command that is not in \"AllowedCommands\"");
            ++refusals;
          } else {
            // Handed to the router, which names what it could not run: this
            // instance serves no command.
            EXPECT_EQ(answer.Status, 400) << answer.Body;
            // The router's own reading of the text gives the expected messages. A sequence is
            // handed out as its parts, so one request can add several entries, and comparing with
            // the raw text would fail.
            for (const TCommandPart& part : fInstance->RequireService<ICommandRouter>()->ReadText(text))
              handedOut.push_back(part.Text);
          }
        }
      }
    }
  }
  // If the table ever marked nothing as refused, the loops would pass without having tested a
  // refusal; this line notices that.
  EXPECT_GT(refusals, 0u);
  // Exactly the texts let through reached the router, none of the refused.
  auto executed = commands.WaitFor(MSG_EXECUTE, handedOut.size());
  std::vector<std::string> texts;
  for (const auto& e : executed) texts.push_back(e.Data[0].AsString());
  // Compares texts and order, not just the number: a refused command that took the place of an
  // allowed one would show here.
  EXPECT_EQ(texts, handedOut);
  // Waits briefly for one message more than was handed out, which must not come.
  EXPECT_EQ(commands.WaitFor(MSG_EXECUTE, handedOut.size() + 1, 300).size(), handedOut.size());
  allowing->SetActive(false);
  local->SetActive(false);
}

// Every core endpoint through curl, with the answers a client sees.
TEST_F(RESTRemoteTest, CoreEndpointsAnswerThroughCurl) {
  // The user holds the rights for all the endpoints in the table, so a 404 there means that the
  // thing asked for does not exist. The cases share one remote, and what they set off is checked
  // after the loop.
  AddUser("admin", "pw", "ExecuteCommand,GeneralRead,ItemLogger,PlaylistRead");
  fRemote = StartRemote();
  TRESTMessageWaiter commands(*fInstance, fInstance->RequireService<ICommandRouter>());
  TRESTMessageWaiter logger(*fInstance, std::dynamic_pointer_cast<IObservable>(fInstance->GetLogger()));
  // A real item in its stored form, put as it is into the JSON bodies below, so that the server
  // can build a playlist item from it again.
  std::string item = fInstance->GetFactory().CreateDummyPlaylistItem()->Save(0)->AsJSon(false, true);
  const std::string admin = "-u admin:pw ";
  struct TCase {
    const char* Name;
    std::string Arguments;
    int Status;
    std::string Body;  // exact, or a prefix when it ends with "*"
  };
  // Bodies are compared as sent: a JSON answer keeps its quotes, as in "\"ok\"", while an error is
  // plain text. The faulty item starts each leave out or spoil one thing the good one has, and
  // each must be named by its own message. Region 300 has to end in a range error and must not be
  // cut down to some other region.
  const TCase cases[] = {
      {"command by form POST", admin + "--data-urlencode 'command=SYSTEMLOG from rest' " + URL("/execute"), 200, "\"ok\""},
      {"command without text", admin + "-X POST " + URL("/execute"), 400, "Missing command"},
      {"command by GET with a remembered login", admin + RESTRemoteQuote(URL("/execute?command=X")), 405,
       "Commands are run by POST; GET needs an Authorization: Bearer token"},
      {"on air", admin + URL("/status/onair"), 200, "false"},
      {"runtime data", admin + URL("/runtimedata/Some/Name"), 200, "\"\""},
      {"unknown logic value", admin + URL("/logic/No/Such"), 404, "The requested resource was not found"},
      {"bug report", admin + URL("/bugreport"), 200, "*"},
      {"item start", admin + "-H 'Content-Type: application/json' --data " +
                         RESTRemoteQuote("{\"item\":" + item + ",\"region\":2,\"id\":\"abc\"}") + " " +
                         URL("/log/start"),
       200, "\"OK\""},
      {"item stop", admin + "-H 'Content-Type: application/json' --data " +
                        RESTRemoteQuote("{\"item\":" + item + ",\"region\":2,\"id\":\"abc\",\"duration\":183.5}") +
                        " " + URL("/log/stop"),
       200, "\"OK\""},
      {"item start without id", admin + "-H 'Content-Type: application/json' --data " +
                                    RESTRemoteQuote("{\"item\":" + item + "}") + " " + URL("/log/start"),
       400, "Missing ID"},
      {"item start without item", admin + "-H 'Content-Type: application/json' --data '{\"id\":\"x\"}' " +
                                      URL("/log/start"),
       400, "Missing item"},
      {"item start in region 300", admin + "-H 'Content-Type: application/json' --data " +
                                       RESTRemoteQuote("{\"item\":" + item + ",\"region\":300,\"id\":\"x\"}") + " " +
                                       URL("/log/start"),
       400, "Range check error"},
      {"nothing there", admin + URL("/nothing"), 404, "The requested resource was not found"},
      {"no login", URL("/status/onair"), 401, "*"},
      {"wrong password", "-u admin:bad " + URL("/status/onair"), 401, "*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto answer = Curl(c.Arguments);
    EXPECT_EQ(answer.Status, c.Status) << answer.Body;
    // The star is taken off and the rest must stand at the start of the body, as rfind() from
    // position 0 matches nowhere else. A star alone leaves an empty prefix, which fits whatever
    // the body is.
    if (!c.Body.empty() && c.Body.back() == '*') {
      EXPECT_EQ(answer.Body.rfind(c.Body.substr(0, c.Body.size() - 1), 0), 0u) << answer.Body;
    } else {
      EXPECT_EQ(answer.Body, c.Body);
    }
    // Without this header a browser or another HTTP client would not know that it can repeat the
    // request with a Basic login.
    if (c.Status == 401) {
      EXPECT_NE(answer.Headers.find("WWW-Authenticate: Basic realm=\"RESTRemote\""), std::string::npos);
    }
  }
  // Three cases go to "/execute", but the one without text and the one by GET must leave no trace
  // at the router.
  auto executed = commands.WaitFor(MSG_EXECUTE);
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(executed[0].Data[0].AsString(), "SYSTEMLOG from rest");
  // Four requests went to "/log/start" and one was complete; the other three must be turned down
  // before the logger tells its observers.
  auto starts = logger.WaitFor(MSG_ITEM_START);
  ASSERT_EQ(starts.size(), 1u);
  // The region is in Data[1] and the id in Data[3]; a stop carries the duration in Data[4].
  // Observers read these by position, so changing the order breaks them.
  EXPECT_EQ(starts[0].Data[1].AsInteger(), 2);
  EXPECT_TRUE(starts[0].Data[2].AsBoolean());
  EXPECT_EQ(starts[0].Data[3].AsString(), "abc");
  auto stops = logger.WaitFor(MSG_ITEM_STOP);
  ASSERT_EQ(stops.size(), 1u);
  // The half second must survive the way from JSON to the message; a duration cut to whole seconds
  // would be 183.
  EXPECT_DOUBLE_EQ(stops[0].Data[4].AsDouble(), 183.5);
}

// For a user without the right, the endpoint answers just as a path that does not exist, with 404
// and the same text, and not with 403. The login itself is valid, as the status request shows.
TEST_F(RESTRemoteTest, AReaderGetsStatusButNotCommands) {
  AddUser("reader", "pw", "GeneralRead");
  fRemote = StartRemote();
  EXPECT_EQ(Curl("-u reader:pw " + URL("/status/onair")).Status, 200);
  auto command = Curl("-u reader:pw --data 'command=X' " + URL("/execute"));
  EXPECT_EQ(command.Status, 404);
  EXPECT_EQ(command.Body, "The requested resource was not found");
}

// A wrong database name does not keep the remote from starting; it shows at the first request that
// needs a login. The answer is 500 and not 401, because no password could help. The configured
// name is kept as it was entered.
TEST_F(RESTRemoteTest, AnUnknownAuthenticationDatabaseAnswers500) {
  fRemote = StartRemote([](TRESTRemote& r) { r.fAuthDatabase = "{NO-SUCH-DATABASE}"; });
  auto answer = Curl("-u admin:pw " + URL("/status/onair"));
  EXPECT_EQ(answer.Status, 500);
  EXPECT_EQ(answer.Body, "Error creating authentication manager: Unknown database: {NO-SUCH-DATABASE}");
  EXPECT_EQ(fRemote->GetAuthDatabase(), "{NO-SUCH-DATABASE}");
}

// Follows one login through its life: password for tokens, token for requests, refresh token for a
// new pair, and the end of the old pair. The steps build on each other, so their order matters.
TEST_F(RESTRemoteTest, TokenFlow) {
  AddUser("admin", "pw", "ExecuteCommand,GeneralRead");
  fRemote = StartRemote();
  TRESTMessageWaiter commands(*fInstance, fInstance->RequireService<ICommandRouter>());
  auto grant = Curl("-d grant_type=password -d username=admin -d password=pw " + URL("/auth/token"));
  ASSERT_EQ(grant.Status, 200) << grant.Body;
  auto answer = JSONToPersistentStorage(grant.Body)->AsObject();
  std::string token = answer->FindString("access_token", "");
  std::string refresh = answer->FindString("refresh_token", "");
  EXPECT_EQ(token.size(), 16u);
  EXPECT_EQ(answer->FindString("token_type", ""), "bearer");
  // Ends with a blank, so that the URL can be put right behind it.
  const std::string bearer = "-H 'Authorization: Bearer " + token + "' ";
  EXPECT_EQ(Curl(bearer + URL("/status/onair")).Status, 200);
  // A token is what a program sends, not a browser: GET may run commands with it.
  auto byGet = Curl(bearer + RESTRemoteQuote(URL("/execute?command=SYSTEMLOG%20by%20get")));
  EXPECT_EQ(byGet.Status, 200);
  EXPECT_EQ(byGet.Body, "\"ok\"");
  auto executed = commands.WaitFor(MSG_EXECUTE);
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(executed[0].Data[0].AsString(), "SYSTEMLOG by get");
  // A lower-case scheme is not a token.
  EXPECT_EQ(Curl("-H 'Authorization: bearer " + token + "' " + URL("/status/onair")).Status, 401);
  // Wrong logins are the client's error.
  auto wrong = Curl("-d grant_type=password -d username=admin -d password=nope " + URL("/auth/token"));
  // The token endpoint answers a wrong password with 400, where a request with a Basic login gets
  // 401.
  EXPECT_EQ(wrong.Status, 400);
  EXPECT_EQ(wrong.Body, "Access denied");
  EXPECT_EQ(Curl("-d grant_type=magic " + URL("/auth/token")).Status, 400);
  // The refresh token buys a new pair once.
  auto refreshed = Curl("-d grant_type=refresh_token -d refresh_token=" + refresh + " " + URL("/auth/token"));
  ASSERT_EQ(refreshed.Status, 200) << refreshed.Body;
  std::string newToken = JSONToPersistentStorage(refreshed.Body)->AsObject()->FindString("access_token", "");
  // The new token works and the old one ends at the same moment, although its time was not up. The
  // refresh token is spent as well: using it a second time gives 400.
  EXPECT_EQ(Curl("-H 'Authorization: Bearer " + newToken + "' " + URL("/status/onair")).Status, 200);
  EXPECT_EQ(Curl("-H 'Authorization: Bearer " + token + "' " + URL("/status/onair")).Status, 401);
  EXPECT_EQ(Curl("-d grant_type=refresh_token -d refresh_token=" + refresh + " " + URL("/auth/token")).Status, 400);
}

// Being on this computer replaces the login but not the other checks: commands still need a POST,
// and a POST that names a foreign origin is turned down.
TEST_F(RESTRemoteTest, ThisComputerWithoutLoginButNotForForeignPages) {
  fRemote = StartRemote([](TRESTRemote& r) { r.fLoopbackWithoutLogin = true; });
  TRESTMessageWaiter commands(*fInstance, fInstance->RequireService<ICommandRouter>());
  auto posted = Curl("--data-urlencode 'command=SYSTEMLOG local' " + URL("/execute"));
  EXPECT_EQ(posted.Status, 200);
  EXPECT_EQ(commands.WaitFor(MSG_EXECUTE).size(), 1u);
  // A link or image on any page could do a GET.
  EXPECT_EQ(Curl(RESTRemoteQuote(URL("/execute?command=SYSTEMLOG%20x"))).Status, 405);
  // A form on a foreign page could do a POST: its browser names the page's origin.
  EXPECT_EQ(Curl("-H 'Origin: http://evil.example' --data 'command=SYSTEMLOG x' " + URL("/execute")).Status, 403);
  EXPECT_EQ(Curl(URL("/status/onair")).Status, 200);
  // Still the one command from the first request: neither the GET nor the POST with the foreign
  // origin reached the router.
  EXPECT_EQ(commands.WaitFor(MSG_EXECUTE, 2, 300).size(), 1u);
}

// A page whose name its owner rebinds to 127.0.0.1 is this computer to the
// server, but its browser names the page in Host.
TEST_F(RESTRemoteTest, ARebindingPageReadsNothingWithoutALogin) {
  // Needed for the last case alone, which logs in; the others come without a login.
  AddUser("admin", "pw", "GeneralRead,PlaylistRead");
  fRemote = StartRemote([](TRESTRemote& r) {
    r.fLoopbackWithoutLogin = true;
    r.fAllowedHosts = "studio.example";
  });
  const std::string port = std::to_string(fRemote->GetBoundPort());
  struct TCase {
    const char* Name;
    std::string Arguments;
    int Status;
  };
  // The header given with -H takes the place of curl's own Host, while the connection goes to the
  // same remote. A name is accepted with a port behind it, so the port must not take part in the
  // comparison. With a login the name no longer matters, since a page cannot supply the password.
  const TCase cases[] = {
      {"the bug report for a rebound name", "-H 'Host: evil.example:" + port + "' " + URL("/bugreport"), 403},
      {"the on-air state for a rebound name", "-H 'Host: evil.example' " + URL("/status/onair"), 403},
      {"an address", "-H 'Host: 127.0.0.1:" + port + "' " + URL("/status/onair"), 200},
      {"localhost", "-H 'Host: localhost:" + port + "' " + URL("/bugreport"), 200},
      {"a listed name", "-H 'Host: studio.example:" + port + "' " + URL("/status/onair"), 200},
      {"any name with a login of its own", "-u admin:pw -H 'Host: evil.example' " + URL("/status/onair"), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto answer = Curl(c.Arguments);
    EXPECT_EQ(answer.Status, c.Status) << answer.Body;
    if (c.Status == 403) {
      // The name has to open the message; whether a port follows it is left open, as the two
      // refused cases differ in that.
      EXPECT_EQ(answer.Body.rfind("Host not allowed: evil.example", 0), 0u) << answer.Body;
    }
  }
}

// The waits of the guesses run on a clock the test moves.
class RESTRemoteGuessTest : public RESTRemoteTest {
protected:
  // The clock must be declared before the scope, which takes it when it is built. As members both
  // exist before SetUp() runs, and the scope goes before the clock when the test ends.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fClockScope{fClock};
};

TEST_F(RESTRemoteGuessTest, PasswordGuessesAreLimitedPerAddress) {
  AddUser("admin", "pw", "GeneralRead");
  fRemote = StartRemote();
  // Fetched while no guess has been counted; later in the test the token endpoint would answer
  // 429.
  auto grant = Curl("-d grant_type=password -d username=admin -d password=pw " + URL("/auth/token"));
  ASSERT_EQ(grant.Status, 200) << grant.Body;
  const std::string bearer =
      "-H 'Authorization: Bearer " + JSONToPersistentStorage(grant.Body)->AsObject()->FindString("access_token", "") +
      "' ";
  struct TCase {
    const char* Name;
    std::string Arguments;
    int Times;
    int Status;
  };
  // The cases share one count and must run in this order. Eight requests without credentials add
  // nothing; four wrong passwords and one at the token endpoint make five guesses, and the next
  // attempt gets 429 although its password is right. The clock stands still meanwhile, so a slow
  // run cannot let the wait expire unnoticed.
  const TCase cases[] = {
      {"requests without credentials are no guesses", URL("/status/onair"), 8, 401},
      {"free guesses", "-u admin:wrong " + URL("/status/onair"), 4, 401},
      {"a guess at the token endpoint counts too", "-d grant_type=password -d username=admin -d password=x " +
                                                       URL("/auth/token"),
       1, 400},
      {"then even the right password waits", "-u admin:pw " + URL("/status/onair"), 1, 429},
      {"and the token endpoint with it", "-d grant_type=password -d username=admin -d password=pw " + URL("/auth/token"),
       1, 429},
      {"a token is no guess", bearer + URL("/status/onair"), 1, 200},
      {"a second later the right password counts", "", 1, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int i = 0; i < c.Times; ++i) {
      // Empty arguments mark the last case: the clock moves on by a second, and then the right
      // password is sent.
      if (c.Arguments.empty()) fClock->Advance(1000);
      auto answer = Curl(c.Arguments.empty() ? "-u admin:pw " + URL("/status/onair") : c.Arguments);
      EXPECT_EQ(answer.Status, c.Status) << answer.Body;
      if (c.Status == 429) {
        // The client is told to wait one second, the same second by which the last case moves the
        // clock.
        EXPECT_NE(answer.Headers.find("Retry-After: 1"), std::string::npos) << answer.Headers;
      }
    }
  }
}

TEST_F(RESTRemoteTest, FileServerStaysInsideItsRoot) {
  // The root is "web", and "secret.txt" lies beside it. The paths that climb out of the root all
  // aim at that file, so a leak would show its text.
  std::filesystem::path web = fRoot / "web";
  std::filesystem::create_directories(web / "sub");
  std::ofstream(web / "index.html") << "<h1>index</h1>";
  std::ofstream(web / "sub" / "a.txt") << "a";
  std::ofstream(fRoot / "secret.txt") << "secret";
  // The link itself lies inside the root and only its target is outside. Checking the path of the
  // request would not catch it; the resolved file has to be looked at.
  std::filesystem::create_symlink(fRoot / "secret.txt", web / "link.txt");
  fRemote = StartRemote([&](TRESTRemote& r) {
    r.fFileServerEnabled = true;
    r.fFileServerUnauthenticated = true;
    r.fFileServerPrefix = "/files";
    r.fFileServerDocumentRoot = web.string();
  });
  struct TCase {
    const char* Name;
    std::string Path;
    int Status;
    std::string Body;
  };
  const TCase cases[] = {
      {"folder gives its index", "/files/", 200, "<h1>index</h1>"},
      {"a file below", "/files/sub/a.txt", 200, "a"},
      {"parent segment", "/files/../secret.txt", 401, ""},
      {"encoded parent segment", "/files/%2e%2e/secret.txt", 401, ""},
      {"deeper parent segment", "/files/sub/../../secret.txt", 401, ""},
      {"link out of the root", "/files/link.txt", 401, ""},
      {"outside the prefix", "/other", 401, ""},
      {"missing file", "/files/none.txt", 401, ""},
  };
  // What the file server does not serve goes on to the login, which nobody passes here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without --path-as-is curl would resolve the ".." itself and ask for "/secret.txt", and the
    // server would never see a parent segment.
    auto answer = Curl("--path-as-is " + RESTRemoteQuote(URL(c.Path)));
    EXPECT_EQ(answer.Status, c.Status);
    if (c.Status == 200) {
      EXPECT_EQ(answer.Body, c.Body);
    } else {
      EXPECT_EQ(answer.Body.find("secret"), std::string::npos);
    }
  }
  EXPECT_NE(Curl(URL("/files/")).Headers.find("Content-Type: text/html"), std::string::npos);
}

// Switching the file server on is not enough: without a document root there is no folder to serve,
// so the plug-in is left out while the remote starts as usual.
TEST_F(RESTRemoteTest, FileServerWithoutRootIsNotBuilt) {
  fRemote = StartRemote([](TRESTRemote& r) { r.fFileServerEnabled = true; });
  for (const auto& plugin : fRemote->GetPlugins()) EXPECT_NE(plugin->GetObjectClassID(), "FileServer");
  // Keeps the loop above from passing on an empty list.
  EXPECT_FALSE(fRemote->GetPlugins().empty());
}

TEST_F(RESTRemoteTest, HTTPSWithATestCertificate) {
  testnet::TTempFolder certificates("rest-remote-tls");
  // The files have to exist before the remote starts, as its settings name them.
  testnet::MakeTestCertificate(certificates.Path());
  AddUser("admin", "pw", "GeneralRead");
  fRemote = StartRemote([&](TRESTRemote& r) {
    r.fServerMode = smHTTPS;
    r.fSSLCertificateFile = certificates / "cert.pem";
    r.fSSLKeyFile = certificates / "key.pem";
  });
  const std::string https = "https://127.0.0.1:" + std::to_string(fRemote->GetBoundSSLPort());
  // Curl accepts this certificate and no other as its authority, and it still checks that the
  // certificate belongs to 127.0.0.1.
  auto answer = Curl("--cacert " + RESTRemoteQuote(certificates / "cert.pem") + " -u admin:pw " + https +
                     "/status/onair");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "false");
  int status = 0;
  // The lowered security level makes openssl itself willing to offer TLS 1.1, which it may
  // otherwise refuse on its own. The input ends after one line, so the client does not wait for
  // more.
  std::string old = testnet::RunProgram("echo | timeout 10 openssl s_client -connect 127.0.0.1:" +
                                            std::to_string(fRemote->GetBoundSSLPort()) +
                                            " -tls1_1 -cipher DEFAULT@SECLEVEL=0",
                                        &status);
  EXPECT_NE(status, 0) << old;
}

// A plug-in that opens WebSockets on "/ws" and answers "ping" texts.
class TRESTRemoteTestWSPlugin : public TBaseRESTPlugin {
  SKARVEL_CLASS(TRESTRemoteTestWSPlugin, TBaseRESTPlugin)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestWS"); }
  using TBaseRESTPlugin::TBaseRESTPlugin;
  // Asked before any login, so the socket opens without one. Upgrade is set for "/ws" alone;
  // requests for other documents go on unchanged.
  void HandleRequestRawUnauthenticated(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) override {
    if (iRequest.Document == "/ws") oResponse.Upgrade = true;
  }
  void WSTextData(const TRESTWSTextDataEvent& iEvent) override {
    if (iEvent.Data == "ping") iEvent.Remote->WSSendText(iEvent.Document, iEvent.ConnectionInfo.ID, "pong");
    if (iEvent.Data.rfind("command:", 0) == 0) {
      // "command:" is eight characters long, so "command:SYSTEMLOG x" runs "SYSTEMLOG x". The
      // reply goes out after the call has returned, and to the connection the text came from, by
      // its ID.
      Instance().GetService<IRemoteController>()->ExecuteCommand(iEvent.Data.substr(8));
      iEvent.Remote->WSSendText(iEvent.Document, iEvent.ConnectionInfo.ID, "done: " + iEvent.Data.substr(8));
    }
  }
};

TEST_F(RESTRemoteTest, WebSocketEventsReachPluginsAndObservers) {
  // The class is registered before the remote starts, so that it is among the plug-ins the remote
  // is built with.
  fInstance->GetFactory().RegisterClass(
      IRESTPlugin::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TRESTRemoteTestWSPlugin::StaticClassInfo()),
      0);
  fRemote = StartRemote();
  TRESTMessageWaiter events(*fInstance, fRemote->Ref<IObservable>());
  testnet::TTestSocket socket(fRemote->GetBoundPort());
  socket.Send(testnet::WSHandshakeRequest("/ws", fRemote->GetBoundPort()));
  ASSERT_EQ(socket.ReadResponse().Status, 101);
  // Opcode 1 is a text frame. The plug-in's "pong" shows that the text reached it; the recorded
  // event below shows that observers of the remote got the same text.
  socket.Send(testnet::ClientFrame(1, "ping"));
  EXPECT_EQ(testnet::ReadServerFrame(socket).Payload, "pong");
  auto texts = events.WaitFor(MSG_WEBSOCKETSERVER_TEXTDATA);
  ASSERT_EQ(texts.size(), 1u);
  auto event = std::dynamic_pointer_cast<TDataWrapper<TRESTWSTextDataEvent>>(texts[0].ExtData);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Data().Data, "ping");
  EXPECT_EQ(event->Data().Document, "/ws");
  EXPECT_EQ(event->Data().ConnectionInfo.IP, "127.0.0.1");
  // The ID is what WSSendText() and WSCloseConnection() need to find this connection; the test
  // uses it again further down.
  EXPECT_GT(event->Data().ConnectionInfo.ID, 0u);
  EXPECT_EQ(events.WaitFor(MSG_WEBSOCKETSERVER_NEWCONNECTION).size(), 1u);
  // JSON goes out compact.
  auto object = CreatePersistentObject();
  // SetNumber() keeps a floating-point value, which is why the 1 is written as 1.0.
  object->SetString("a", "b")->SetNumber("n", 1);
  fRemote->WSBroadcastJSON("/ws", object);
  EXPECT_EQ(testnet::ReadServerFrame(socket).Payload, "{\"a\":\"b\",\"n\":1.0}");
  // A document without open sockets is an error for the caller and not silently ignored.
  EXPECT_THROW(fRemote->WSSendText("/nowhere", 1, "x"), Exception);
  fRemote->WSCloseConnection("/ws", event->Data().ConnectionInfo.ID);
  // Opcode 8 is the close frame: the client is told about the end before the observers' message is
  // checked.
  EXPECT_EQ(testnet::ReadServerFrame(socket).Opcode, 8);
  EXPECT_EQ(events.WaitFor(MSG_WEBSOCKETSERVER_CONNECTIONCLOSED).size(), 1u);
}

// A page served by the file server opens a WebSocket in a real browser,
// sends a command and shows the reply; the test reads the page's DOM.
TEST_F(RESTRemoteTest, BrowserPageSendsACommandOverWebSocket) {
  std::filesystem::path web = fRoot / "web";
  std::filesystem::create_directories(web);
  // The page takes host and port from its own address, so it finds the remote whatever port was
  // bound. It writes either the reply or "error" into "out", and the script below waits for one of
  // the two.
  std::ofstream(web / "index.html") << R"HTML(<!DOCTYPE html>
<html><body><div id="out">waiting</div>
<script>
const ws = new WebSocket("ws://" + location.host + "/ws");
ws.onopen = () => ws.send("command:SYSTEMLOG from the browser");
ws.onmessage = (e) => { document.getElementById("out").textContent = "reply=" + e.data; };
ws.onerror = () => { document.getElementById("out").textContent = "error"; };
</script></body></html>
)HTML";
  fInstance->GetFactory().RegisterClass(
      IRESTPlugin::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TRESTRemoteTestWSPlugin::StaticClassInfo()),
      0);
  // Page and socket are both served without a login, so the browser needs no password.
  fRemote = StartRemote([&](TRESTRemote& r) {
    r.fFileServerEnabled = true;
    r.fFileServerUnauthenticated = true;
    r.fFileServerPrefix = "/ui";
    r.fFileServerDocumentRoot = web.string();
  });
  TRESTMessageWaiter commands(*fInstance, fInstance->RequireService<ICommandRouter>());
  // The DevTools protocol lets the test read the page once the reply is in,
  // rather than at a guessed moment.
  testnet::TTempFolder scratch("rest-browser");
  // The browser picks a free debugging port and prints it to stderr, where the script reads it.
  // The page is then asked up to 200 times, 0.05 seconds apart, so for ten seconds and a little
  // more. After that the last text is printed, and a page still at "waiting" fails the comparison.
  // The browser is ended in either case.
  std::ofstream(scratch / "dom.py") << R"PY(
import asyncio, json, re, subprocess, sys, tempfile
import websockets

async def main(url):
    profile = tempfile.mkdtemp()
    browser = subprocess.Popen(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                "--remote-debugging-port=0", "--user-data-dir=" + profile, "about:blank"],
                               stderr=subprocess.PIPE, text=True)
    try:
        while True:
            line = browser.stderr.readline()
            if not line:
                raise SystemExit("browser ended")
            m = re.search(r"DevTools listening on (ws://\S+)", line)
            if m:
                break
        port = int(re.search(r":(\d+)/", m.group(1)).group(1))
        import urllib.request
        targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json"))
        page = next(t for t in targets if t["type"] == "page")
        async with websockets.connect(page["webSocketDebuggerUrl"], max_size=None) as ws:
            ids = iter(range(1, 1000))
            async def call(method, **params):
                i = next(ids)
                await ws.send(json.dumps({"id": i, "method": method, "params": params}))
                while True:
                    answer = json.loads(await ws.recv())
                    if answer.get("id") == i:
                        return answer
            await call("Page.navigate", url=url)
            text = ""
            for _ in range(200):
                r = await call("Runtime.evaluate", expression="document.getElementById('out') ? document.getElementById('out').textContent : ''")
                text = r["result"]["result"].get("value", "")
                if text.startswith("reply=") or text == "error":
                    break
                await asyncio.sleep(0.05)
            print(text)
    finally:
        browser.kill()
        browser.wait()

asyncio.run(main(sys.argv[1]))
)PY";
  int status = 0;
  // The limit of 90 seconds covers a browser that never reports its port. Messages on stderr are
  // dropped, so that the output is the text of the page alone.
  std::string dom = testnet::RunProgram(
      "timeout 90 /usr/bin/python3 '" + (scratch / "dom.py") + "' " + URL("/ui/") + " 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dom, "reply=done: SYSTEMLOG from the browser\n");
  // The reply proves that the plug-in answered; this proves that the command also went through the
  // controller to the router, and went there once.
  auto executed = commands.WaitFor(MSG_EXECUTE);
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(executed[0].Data[0].AsString(), "SYSTEMLOG from the browser");
}

}  // namespace
}  // namespace skarvel
