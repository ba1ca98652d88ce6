/*
 * Answers REST requests out of the program's own services. Constructors bind a method and a path
 * pattern to a handler with AddEndpoint; a handler returns the content to send or throws
 * ERESTException with the HTTP status. The bug report and the file server fill a raw response
 * instead and leave it untouched when the request is not theirs. Command execution also keeps a
 * list of running waits, which request handlers share with ServerStopping under a mutex.
 */
#include "modules/REST/CoreRESTPlugins.h"

#include <filesystem>

#include "Classes/core/BugReport.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/LogicEngineInterface.h"
#include "Classes/text/Tools.h"
#include "Instance/remotes/NetworkSafety.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/ItemTools.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace fs = std::filesystem;

// --- command execution -------------------------------------------------------

TExecuteCommandRESTPlugin::TExecuteCommandRESTPlugin(IInstanceData& iInstance) : TBaseRESTPlugin(iInstance) {
  const char* description = "Execute a fader start command (pass as \"command\")";
  AddEndpoint("POST", "/execute", description, [this](const TRESTRequest& r, const IStringsPtr&) { return Execute(r); });
  AddEndpoint("GET", "/execute", description, [this](const TRESTRequest& r, const IStringsPtr&) {
    // A browser sends remembered logins and cookies with any link a foreign
    // page embeds; only a bearer token proves that a program asked.
    if (!r.TokenAuthenticated)
      throw ERESTException(405, "Method Not Allowed",
                           "Commands are run by POST; GET needs an Authorization: Bearer token");
    return Execute(r);
  });
}

IPersistentStoragePtr TExecuteCommandRESTPlugin::Execute(const TRESTRequest& iRequest) {
  // A request without parameters is treated like one with an empty command and answered with 400.
  std::string command = iRequest.Parameters ? iRequest.Parameters->GetValue("command") : std::string();
  if (command.empty()) throw ERESTException(400, "Missing command");
  auto router = Instance().GetService<ICommandRouter>();
  if (!router) throw Exception("No command router");
  // The same commands as over TCP and UDP need the remote's allow-list; a
  // text that holds one runs not at all (the gate logs the refusal). The
  // router reads the text once, for the gate and for running it.
  // The commands that are served run even when others in the text are not.
  TCommandResult result =
      router->ExecuteCommand(command, TNetworkCommandFilter(iRequest.AllowedCommands).Gate(Instance(), "REST server"));
  if (result.Refused)
    throw ERESTException(403, "Forbidden", "The command text holds a command that is not in \"AllowedCommands\"");
  // "ok" means done: the answer waits until the commands have been handled
  // and names those that could not do their work; a server that stops lets
  // it go at once.
  std::shared_ptr<TCommandOutcome> outcome = result.Outcome;
  bool wait = true;
  if (outcome) {
    // The flag is tested and the outcome listed under one lock. So either ServerStopping finds the
    // outcome in the list and releases it, or this request sees fStopping and does not wait. With
    // two separate locks an outcome could slip in between and hold up the stop for the full 30
    // seconds.
    std::lock_guard<std::mutex> guard(fWaitsMutex);
    wait = !fStopping;
    if (wait) fWaits.push_back(outcome);
  }
  // Waits without holding the mutex, since ServerStopping needs it to release this very wait.
  const bool handled = result.WaitHandled(wait ? ExecuteWaitMs : 0);
  // Taken off the list before the throws below, which would otherwise leave a finished wait
  // behind.
  if (outcome) {
    std::lock_guard<std::mutex> guard(fWaitsMutex);
    std::erase(fWaits, outcome);
  }
  // A failure is reported ahead of the 202, which is left for commands that have not failed but
  // are not done in time.
  if (!result.Succeeded()) throw ERESTException(400, "Bad Request", result.Message());
  if (!handled) throw ERESTException(202, "Accepted", "The commands are still running");
  return CreatePersistentString("ok");
}

void TExecuteCommandRESTPlugin::ServerStopping() {
  std::lock_guard<std::mutex> guard(fWaitsMutex);
  // The flag stays set, so a request that comes in after the loop below waits 0 milliseconds.
  fStopping = true;
  for (const auto& outcome : fWaits) ReleaseCommandWaits(*outcome);
}

// --- general status ----------------------------------------------------------

TGeneralReadRESTPlugin::TGeneralReadRESTPlugin(IInstanceData& iInstance) : TBaseRESTPlugin(iInstance) {
  AddEndpoint("GET", "/status/onair", "Returns the current ON AIR status (true or false)",
              [this](const TRESTRequest&, const IStringsPtr&) { return CreatePersistentBoolean(Instance().GetOnAir()); });
  AddEndpoint("GET", "/runtimedata/(.+)", "Returns the value of a runtime data variable",
              [this](const TRESTRequest&, const IStringsPtr& iGroups) {
                // Item 1 is the part matched by the brackets: "/runtimedata/Studio" asks for
                // "Studio".
                return CreatePersistentString(Instance().GetRuntimeData(iGroups->GetItem(1)));
              });
  AddEndpoint("GET", "/logic/(.+)", "Returns the value of an internal logic state",
              [this](const TRESTRequest&, const IStringsPtr& iGroups) -> IPersistentStoragePtr {
                auto engine = std::dynamic_pointer_cast<ILogicEngine>(Instance().GetLogicEngine());
                TParameterValue value;
                // A missing logic engine and an unknown name give the same answer, a null result.
                if (!engine || !engine->TryGetParameterValue(iGroups->GetItem(1), value)) return nullptr;
                return value.ToPersistentStorage();
              });
}

void TGeneralReadRESTPlugin::HandleRequestRaw(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) {
  if (iRequest.Method != "GET" || iRequest.Document != "/bugreport") return;
  SetRawResponse(oResponse, BuildBugReport("REST", "Bug report requested over REST"), "text/plain");
}

// --- file server ---------------------------------------------------------------

TFileServerRESTPlugin::TFileServerRESTPlugin(IInstanceData& iInstance, bool iUnauthenticated,
                                             const std::string& iDocumentRoot, const std::string& iPrefix)
    : TBaseRESTPlugin(iInstance), fUnauthenticated(iUnauthenticated), fDocumentRoot(iDocumentRoot), fPrefix(iPrefix) {}

// Of the two raw entry points just one serves files, chosen by fUnauthenticated; the other leaves
// the response as it is, so a folder meant for signed-in users is not served from here.
void TFileServerRESTPlugin::HandleRequestRawUnauthenticated(const TRawRESTRequest& iRequest,
                                                            TRawRESTResponse& oResponse) {
  if (fUnauthenticated) Serve(iRequest, oResponse);
}

void TFileServerRESTPlugin::HandleRequestRaw(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) {
  if (!fUnauthenticated) Serve(iRequest, oResponse);
}

// Works in two stages: first the text of the path is checked and tidied, then the file system
// tells where the file really lies. With the prefix "/files/" the document "/files/docs/" becomes
// "docs/index.html" below the root. Each refusal gives an empty string, without a reason.
std::string TFileServerRESTPlugin::ResolveFile(const std::string& iDocument) const {
  if (iDocument.compare(0, fPrefix.size(), fPrefix) != 0) return {};
  std::string rest = iDocument.substr(fPrefix.size());
  if (rest.empty() || rest.back() == '/') rest += "index.html";
  // Only plain names below the root: no parent or empty segments, no
  // backslashes or control characters that other layers might read apart.
  std::string relative;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t slash = rest.find('/', start);
    std::string segment = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment == "..") return {};
    for (char c : segment)
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return {};
    // Empty and "." segments are dropped, not refused: "a//./b.txt" becomes "a/b.txt". This also
    // removes a leading slash, which matters because joining the root with an absolute path would
    // discard the root.
    if (!segment.empty() && segment != ".") relative += (relative.empty() ? "" : "/") + segment;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (relative.empty()) return {};
  std::error_code error;
  // The root is resolved as well, so that a root which is itself reached through a link still
  // compares equal to the start of its files' paths.
  fs::path root = fs::canonical(fDocumentRoot, error);
  if (error) return {};
  // Resolving fails for a path that does not exist, so a missing file ends here too.
  fs::path file = fs::canonical(root / relative, error);
  if (error || !fs::is_regular_file(file, error)) return {};
  // Symbolic links may point anywhere: what counts is where the file really is.
  auto mismatch = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  // Compares whole path components, not characters: "/srv/www2/a" is not below "/srv/www",
  // although the text begins the same.
  if (mismatch.first != root.end()) return {};
  return file.string();
}

void TFileServerRESTPlugin::Serve(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) {
  std::string file = ResolveFile(iRequest.Document);
  // An unresolved document leaves the response untouched.
  if (file.empty()) return;
  oResponse.SendFile = true;
  oResponse.Filename = file;
}

// --- item logger -----------------------------------------------------------------

TItemLoggerRESTPlugin::TItemLoggerRESTPlugin(IInstanceData& iInstance) : TBaseRESTPlugin(iInstance) {
  AddEndpoint("POST", "/log/start", "Log item start",
              [this](const TRESTRequest& r, const IStringsPtr&) { return Log(r, false); });
  AddEndpoint("POST", "/log/stop", "Log item stop",
              [this](const TRESTRequest& r, const IStringsPtr&) { return Log(r, true); });
}

IPersistentStoragePtr TItemLoggerRESTPlugin::Log(const TRESTRequest& iRequest, bool iStop) {
  TLoggingEvent event;
  // Whatever fails while the body is read becomes a 400 with its own message; failures after this
  // block are not the client's and keep their type.
  try {
    if (!iRequest.UploadDocument || iRequest.UploadDocument->GetType() != ptObject)
      throw Exception("A JSON object is expected");
    IPersistentObjectPtr body = iRequest.UploadDocument->AsObject();
    IPersistentObjectPtr item;
    if (!body->FindObject("item", item)) throw Exception("Missing item");
    event.Item = CreatePlaylistItemFromPersistentObject(Instance(), item);
    if (!event.Item) throw Exception("Unknown item class");
    int64_t region = body->FindInteger("region", 0);
    // Checked before the cast to 8 bits, which would turn 256 into region 0. A body without a
    // region means region 0.
    if (region < 0 || region > 255) throw ERangeError("Range check error");
    event.Region = static_cast<uint8_t>(region);
    event.UniqueID = body->FindString("id", "");
    if (event.UniqueID.empty()) throw Exception("Missing ID");
    // A duration sent with a start is ignored.
    event.ActualDuration = iStop ? body->FindNumber("duration", 0) : 0;
  } catch (const std::exception& e) {
    throw ERESTException(400, "Bad request", e.what());
  }
  event.Scope = iStop ? lsoOnStop : lsoOnStart;
  event.OnAir = true;
  event.CurrentTimestamp = Instance().FakeNow();
  // Times are counted in days and the duration in seconds: a stop after 21600 seconds puts the
  // start 0.25 days back. The start time is thus worked out from the moment the stop arrives.
  event.StartTime = iStop ? event.CurrentTimestamp - event.ActualDuration / 86400.0 : event.CurrentTimestamp;
  auto logger = Instance().GetLogger();
  if (!logger) throw Exception("No logger");
  logger->Inject(event);
  return CreatePersistentString("OK");
}

}  // namespace skarvel
