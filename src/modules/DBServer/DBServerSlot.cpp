/*
 * Serves one SQL database over HTTP or HTTPS as a REST interface. Turning the slot on takes a
 * snapshot of the storage folders and starts the server, whose requests arrive in
 * ServerHandleRequest. HandleRequest hands out tokens or authenticates the caller, checks the API
 * version, then answers itself, passes file requests to the storage methods or forwards the rest
 * to the database backend. Downloads may be transcoded on the way and copied into a cache. The log
 * and the storage map are shared state, each behind its own mutex.
 */
#include "modules/DBServer/DBServerSlot.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "Classes/core/Exceptions.h"
#include "Classes/core/FileTimes.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/FileTranscoder.h"
#include "Classes/interfaces/TemporaryFiles.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/RESTInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/DBAuthManager.h"
#include "DB/SQLDBConnection.h"
#include "Net/Server/SimpleRESTServer.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/DBServer/MultipartForm.h"

namespace skarvel {

namespace {

// All bits set: a change to any of these settings is reported with every change flag.
constexpr uint32_t cDBServerAllChanges = 0xFFFFFFFF;
// Uploads arrive whole in the request body.
constexpr uint64_t cDBServerMaxBodySize = uint64_t(1) << 30;

// Sent as a JSON array in answer to GET /capabilities.
const char* const cDBServerCapabilities[] = {"EditStations", "EditStorages", "EditSubplaylists", "EditFolders",
                                             "FolderConfig", "AssignFolders", "MultiFolders", "MiniScheduler",
                                             "AdScheduler", "EditItems", "CreateItems", "EditPlaylist",
                                             "PlaylistAttributes"};

void DBServerAnswerJSON(THTTPResponseInfo& oResponse, const std::string& iJSON) {
  oResponse.ResponseNo = 200;
  oResponse.ContentType = "application/json";
  oResponse.ContentText = iJSON;
}

// The extension is lowercased before the lookup, so "SONG.MP3" gives audio/mpeg; an unlisted or
// missing extension gives application/octet-stream.
std::string DBServerMimeType(const std::string& iFilename) {
  static const std::map<std::string, std::string> types = {
      {".mp3", "audio/mpeg"}, {".mp2", "audio/mpeg"},  {".wav", "audio/wav"},  {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},  {".opus", "audio/ogg"},  {".flac", "audio/flac"}, {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},  {".wma", "audio/x-ms-wma"}, {".json", "application/json"},
      {".xml", "application/xml"}, {".txt", "text/plain"}, {".jpg", "image/jpeg"}, {".png", "image/png"}};
  auto it = types.find(LowerCaseASCII(std::filesystem::path(iFilename).extension().string()));
  return it == types.end() ? "application/octet-stream" : it->second;
}

// The one byte range of a "bytes=first-last" header against a file of
// iSize bytes; false for a range the file cannot satisfy.
bool DBServerParseRange(const std::string& iSpec, uint64_t iSize, uint64_t& oFirst, uint64_t& oLast) {
  std::smatch m;
  // Both numbers are optional in the pattern, so a bare "-" matches it and has to be refused by
  // the length test.
  static const std::regex pattern(R"(^\s*(\d*)\s*-\s*(\d*)\s*$)");
  if (!std::regex_match(iSpec, m, pattern) || (m[1].length() == 0 && m[2].length() == 0)) return false;
  try {
    // With 1000 bytes, "-200" gives 800 to 999, while "-5000" gives the whole file, 0 to 999.
    if (m[1].length() == 0) {  // the last n bytes
      uint64_t count = std::stoull(m[2].str());
      if (count == 0 || iSize == 0) return false;
      oFirst = count >= iSize ? 0 : iSize - count;
      oLast = iSize - 1;
      return true;
    }
    oFirst = std::stoull(m[1].str());
    // An open or too large end is cut to the last byte: with 1000 bytes, "900-" and "900-5000"
    // both give 900 to 999.
    oLast = m[2].length() == 0 ? iSize - 1 : std::min<uint64_t>(std::stoull(m[2].str()), iSize - 1);
  } catch (const std::out_of_range&) {
    // Reached when a number has too many digits for stoull. Its other exception cannot occur,
    // since the pattern leaves only digits and empty groups are not converted.
    return false;
  }
  // Refuses a start past the end and a reversed range such as "5-2". It also covers an empty file,
  // where iSize - 1 has wrapped round but no start is below 0.
  return oFirst < iSize && oFirst <= oLast;
}

// Returns a finished JSON value: the change time in local time with its quotes included, or null
// when the file's stamp or the conversion fails.
std::string DBServerFileDate(const std::string& iFilename) {
  int64_t stamp = 0;
  if (!TryGetFileChangeStamp(iFilename, stamp)) return "null";
  // The stamp counts nanoseconds; floor brings it down to whole seconds, rounding towards the past
  // even before 1970.
  const std::time_t written = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(std::chrono::nanoseconds(stamp)).count());
  std::tm local{};
  if (!localtime_r(&written, &local)) return "null";
  char text[32];
  std::strftime(text, sizeof text, "\"%Y-%m-%dT%H:%M:%S\"", &local);
  return text;
}

}  // namespace

// Resolves ".", ".." and repeated slashes as text, without looking at the disk. "/music/./a//../b"
// becomes "/music/b". A ".." with nothing left to remove is dropped, so "/../x" gives "/x". The
// result has no trailing slash except for "/" itself, which ResolveStorageFile relies on when it
// adds one.
std::string NormalizeDBServerPath(const std::string& iPath) {
  std::vector<std::string> segments;
  size_t pos = 0;
  bool absolute = !iPath.empty() && iPath[0] == '/';
  // Running up to and including the size lets the last segment through; after it, pos is size + 1
  // and the loop ends.
  while (pos <= iPath.size()) {
    size_t end = iPath.find('/', pos);
    if (end == std::string::npos) end = iPath.size();
    std::string segment = iPath.substr(pos, end - pos);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    pos = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < segments.size(); ++i) result += (i ? "/" : "") + segments[i];
  return result;
}

// Builds the header that names a download. The quoted name is always present; a name with bytes
// above 127 gets a second, percent-encoded form for clients that understand it.
std::string DBServerContentDisposition(const std::string& iFilename) {
  std::string quoted;
  bool plain = true;
  for (unsigned char c : iFilename) {
    // Control characters, line breaks among them, would end or break the header line, so each
    // becomes an underscore.
    if (c < 32 || c == 127) {
      quoted.push_back('_');
    } else if (c == '"' || c == '\\') {
      // Quotes and backslashes are escaped because they would otherwise end or alter the quoted
      // string.
      quoted.push_back('\\');
      quoted.push_back(static_cast<char>(c));
    } else {
      if (c > 127) plain = false;
      quoted.push_back(static_cast<char>(c));
    }
  }
  std::string result = "attachment; filename=\"" + quoted + "\"";
  if (!plain) {
    // RFC 5987: every byte outside the unreserved set percent-encoded.
    result += "; filename*=UTF-8''";
    for (unsigned char c : iFilename) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        result.push_back(static_cast<char>(c));
      } else {
        // Room for the percent sign, two digits and the closing zero; the byte C3 becomes "%C3".
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        result += hex;
      }
    }
  }
  return result;
}

// Declares the settings that TConfigObject loads and saves, with their defaults. The transcoding
// settings are not among them: DoGetConfig and DoSetConfig handle those by hand.
void TDBServerSlot::DescribeClass(TClassDescription& d) {
  d.ClassID("DBServerSlot").Description("DBServer slot");
  TFieldDeclarer<TDBServerSlot> f(d);
  const uint32_t all = cDBServerAllChanges;
  f.String("ServerMode", &TDBServerSlot::fServerMode, "HTTP").Change(all);
  f.Integer("Port", &TDBServerSlot::fPort, DBSERVER_DEFAULT_PORT).Change(all);
  f.Integer("SSLPort", &TDBServerSlot::fSSLPort, DBSERVER_DEFAULT_SSL_PORT).Change(all);
  f.String("SSLCertificateFile", &TDBServerSlot::fSSLCertificateFile).Change(all);
  f.String("SSLKeyFile", &TDBServerSlot::fSSLKeyFile).Change(all);
  f.String("SSLRootCertificateFile", &TDBServerSlot::fSSLRootCertificateFile).Change(all);
  // Other computers are the point of this server: every interface by default.
  f.String("BindAddress", &TDBServerSlot::fBindAddress, "0.0.0.0").Change(all);
  f.Integer("MaxCachedConnections", &TDBServerSlot::fMaxCachedConnections, 5).Change(all);
  // Bounds on the open HTTP connections, in total and per client address (0: none).
  f.Integer("MaxConnections", &TDBServerSlot::fMaxConnections, 256).Change(all);
  f.Integer("MaxConnectionsPerPeer", &TDBServerSlot::fMaxConnectionsPerPeer, 64).Change(all);
}

// Creates the HTTP server once and reuses it each time the slot is turned on and off. Its
// callbacks hold a bare pointer to this slot, so the server must be stopped before the slot goes
// away.
TDBServerSlot::TDBServerSlot(IInstanceData& iInstance, std::shared_ptr<TBaseSQLDBConnection> iDatabase)
    : TConfigObject(iInstance), fDatabase(std::move(iDatabase)), fServer(std::make_unique<TSimpleRESTServer>()) {
  fEnabled = false;
  fServer->ServerIdentification = std::string(PRODUCT_NAME) + "/" + GetProgramVersionString(true, false);
  fServer->MaxBodySize = cDBServerMaxBodySize;
  fServer->OnLogRequest = [this](const std::string& iLine) { AddLog(iLine); };
  fServer->OnLogError = [this](const std::string& iLine) { AddLog(iLine); };
  fServer->OnHandleRequestAuthenticated = [this](TRESTRequestState& ioState, bool& oHandled) {
    ServerHandleRequest(ioState, oHandled);
  };
}

TDBServerSlot::~TDBServerSlot() {
  try {
    // Stops the server while the members its callbacks use still exist. Exceptions are swallowed
    // because one leaving a destructor would end the program.
    fServer->SetActive(false);
  } catch (...) {
  }
}

std::string TDBServerSlot::DoGetCaption() { return "DBServer " + fDatabase->GetDatabaseID(); }

// Compares encoder settings by their text, so two separate lists with the same content are equal,
// and a missing list equals one whose text is empty.
bool TDBServerTranscodeSettings::operator==(const TDBServerTranscodeSettings& iOther) const {
  auto text = [](const IConfigValuesPtr& iValues) { return iValues ? iValues->GetText() : std::string(); };
  return Enabled == iOther.Enabled && CacheFolder == iOther.CacheFolder &&
         text(FileEncoderSettings) == text(iOther.FileEncoderSettings);
}

// Accepts 0 to DBSERVER_QUALITY_COUNT - 1 and throws otherwise. The encoder settings in the result
// are never null, as a missing list is replaced by a new one.
TDBServerTranscodeSettings TDBServerSlot::GetTranscodeSettings(int iQuality) {
  if (iQuality < 0 || iQuality >= DBSERVER_QUALITY_COUNT) throw ERangeError("Range check error");
  TDBServerTranscodeSettings result = ReadField(fTranscodeSettings[iQuality]);
  result.FileEncoderSettings = result.FileEncoderSettings ? TConfigStringList::Create(result.FileEncoderSettings)
                                                          : TConfigStringList::Create();
  return result;
}

// Gives the stored settings a list of their own, as the getter does for its result, so a null list
// is never written.
void TDBServerSlot::SetTranscodeSettings(int iQuality, const TDBServerTranscodeSettings& iSettings) {
  if (iQuality < 0 || iQuality >= DBSERVER_QUALITY_COUNT) throw ERangeError("Range check error");
  TDBServerTranscodeSettings copy = iSettings;
  copy.FileEncoderSettings = iSettings.FileEncoderSettings ? TConfigStringList::Create(iSettings.FileEncoderSettings)
                                                           : TConfigStringList::Create();
  WriteFieldEx(fTranscodeSettings[iQuality], copy, cDBServerAllChanges);
}

IConfigValuesPtr TDBServerSlot::DoGetConfig() {
  // The base class delivers the declared fields; the settings of each quality are added under
  // "Transcode" plus the quality's key.
  IConfigValuesPtr values = TConfigObject::DoGetConfig();
  for (int q = 0; q < DBSERVER_QUALITY_COUNT; ++q) {
    const std::string prefix = std::string("Transcode") + DBServerQualityKeys[q];
    const TDBServerTranscodeSettings& t = fTranscodeSettings[q];
    values->WriteOnOff(prefix + "Enabled", t.Enabled);
    values->WriteString(prefix + "CacheFolder", t.CacheFolder);
    if (t.FileEncoderSettings) values->WriteValues(prefix, t.FileEncoderSettings);
  }
  return values;
}

// The counterpart of DoGetConfig, using the same prefixes. A quality missing from the values ends
// up disabled and without a cache folder.
void TDBServerSlot::DoSetConfig(const IConfigValuesPtr& iValues) {
  TConfigObject::DoSetConfig(iValues);
  for (int q = 0; q < DBSERVER_QUALITY_COUNT; ++q) {
    const std::string prefix = std::string("Transcode") + DBServerQualityKeys[q];
    TDBServerTranscodeSettings& t = fTranscodeSettings[q];
    t.Enabled = iValues->ReadOnOff(prefix + "Enabled", false);
    t.CacheFolder = iValues->ReadString(prefix + "CacheFolder", "");
    // The same prefix carries the two keys above: they are no format keys.
    t.FileEncoderSettings = iValues->ReadValues(prefix);
    for (const char* key : {"Enabled", "CacheFolder"}) t.FileEncoderSettings->DeleteKey(key);
  }
}

// Returns a copy made under the lock, as requests may add lines at the same time.
std::vector<std::string> TDBServerSlot::GetLog() {
  std::lock_guard<std::mutex> lock(fLogLock);
  return {fLog.begin(), fLog.end()};
}

// Replaces the handler; an empty one turns the notification off, while lines are still kept for
// GetLog.
void TDBServerSlot::SetOnLog(std::function<void(const std::string&)> iHandler) {
  std::lock_guard<std::mutex> lock(fLogLock);
  fOnLog = std::move(iHandler);
}

// Gives 0 while the server is not active, so a caller can tell from it whether turning on
// succeeded.
int TDBServerSlot::GetBoundPort() const { return fServer->GetActive() ? fServer->GetBoundPort() : 0; }
int TDBServerSlot::GetBoundSSLPort() const { return fServer->GetActive() ? fServer->GetBoundSSLPort() : 0; }

// Keeps the newest DBSERVER_LOG_LINES lines and passes each new one on to the handler.
void TDBServerSlot::AddLog(const std::string& iLine) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> lock(fLogLock);
    while (fLog.size() >= DBSERVER_LOG_LINES) fLog.pop_front();
    fLog.push_back(iLine);
    // The handler is copied under the lock and called after its release. It may therefore call
    // GetLog or SetOnLog itself, which would deadlock on this non-recursive mutex. A handler that
    // has just been replaced can still receive one last line.
    handler = fOnLog;
  }
  if (handler) handler(iLine);
}

// Reads the storage locations, copies the settings into the server and starts it. Changes to
// either take effect only at the next start. A failure ends as a line in the log and is not thrown
// on to the caller.
void TDBServerSlot::DoTurnOn() {
  std::string mode = fServerMode;
  bool http = SameTextASCII(mode, "HTTP") || SameTextASCII(mode, "Both");
  bool https = SameTextASCII(mode, "HTTPS") || SameTextASCII(mode, "Both");
  try {
    // Filled without the lock, because reading the storages means database work, then moved in as
    // a whole. If that work fails, the previous map stays.
    std::map<std::string, std::string> locations;
    auto access = std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccess(false));
    if (!access) throw Exception("The database gives no access");
    for (const TDBStorageInfo& storage : access->GetStorages()) {
      std::string folder = storage.Location;
      // ResolveStorageFile appends the path directly to the folder, so "/music" must be held as
      // "/music/". Locations of other kinds are left as they are.
      if (GetFileLocationKind(folder) == flkFile && !folder.empty() && folder.back() != '/') folder += '/';
      locations[storage.ID] = folder;
    }
    {
      std::lock_guard<std::mutex> lock(fStorageLock);
      fStorageLocations = std::move(locations);
    }
    fServer->ServerMode = http && https ? smBoth : https ? smHTTPS : smHTTP;
    fServer->Port = fPort;
    fServer->SSLPort = fSSLPort;
    fServer->BindAddress = fBindAddress;
    fServer->SSLCertificateFile = fSSLCertificateFile;
    fServer->SSLKeyFile = fSSLKeyFile;
    fServer->SSLRootCertificateFile = fSSLRootCertificateFile;
    // Negative settings count as 0, which means no bound.
    fServer->Limits = {std::max(0, fMaxConnections), std::max(0, fMaxConnectionsPerPeer)};
    fServer->SetActive(true);
    if (http) AddLog("HTTP Server started on port " + std::to_string(fPort));
    if (https) AddLog("HTTPS Server started on port " + std::to_string(fSSLPort));
  } catch (const std::exception& e) {
    AddLog(std::string("Error starting server: ") + e.what());
  }
}

void TDBServerSlot::DoTurnOff() {
  // Read before the server stops, so that a slot whose start had failed logs no "stopped" lines.
  bool wasActive = fServer->GetActive();
  fServer->SetActive(false);
  if (!wasActive) return;
  std::string mode = fServerMode;
  if (SameTextASCII(mode, "HTTP") || SameTextASCII(mode, "Both"))
    AddLog("Server on port " + std::to_string(fPort) + " stopped");
  if (SameTextASCII(mode, "HTTPS") || SameTextASCII(mode, "Both"))
    AddLog("Server on port " + std::to_string(fSSLPort) + " stopped");
}

// Runs the request and turns database errors into REST errors. A backend error keeps its own code
// and content, a refusal becomes 403, and other exceptions pass through unchanged. oHandled is set
// only when HandleRequest returns normally.
void TDBServerSlot::ServerHandleRequest(TRESTRequestState& ioState, bool& oHandled) {
  try {
    HandleRequest(ioState);
  } catch (const EDBBackendException& e) {
    throw ERESTException(e.GetCode(), e.what(), e.GetContent());
  } catch (const EAccessDenied& e) {
    // A refusal of the database's own checks, not a fault of the server.
    throw ERESTException(403, e.what());
  }
  oHandled = true;
}

// The order of the checks matters: the token request comes before authentication because its
// caller has no token yet, and paths are looked at only once the caller has been authenticated.
void TDBServerSlot::HandleRequest(TRESTRequestState& ioState) {
  const THTTPRequestInfo& request = ioState.Request;
  THTTPResponseInfo& response = ioState.Response;
  if (request.GetHeader("User-Agent").find(DBSERVER_INCOMPATIBLE_AGENT) != std::string::npos)
    throw ERESTException(400, "Incompatible API");
  response.CharSet = "UTF-8";
  if (request.Method == "POST" && request.Document == "/auth/token") {
    HandleToken(ioState);
    return;
  }

  TDBAuthData auth;
  if (request.HasAuthorization && request.AuthUsername == REST_BEARER_USERNAME) {
    // The server delivers a bearer token as a password under the reserved name
    // REST_BEARER_USERNAME.
    auth = TDBAuthData::NewToken(request.AuthPassword);
  } else if (request.HasAuthorization && !request.AuthUsername.empty() && request.AuthUsername != DB_ADMIN_USER) {
    // DB_ADMIN_USER and an empty name do not get this far; they are answered with 401 like a
    // request without authorization.
    auth = TDBAuthData::NewCredentials(request.AuthUsername, request.AuthPassword);
  } else {
    // Filled in and returned rather than thrown, so that the realm goes out with the answer and
    // the client can ask for credentials.
    response.ResponseNo = 401;
    response.AuthRealm = "SkarvelDB " + fDatabase->GetDatabaseID();
    response.ContentText = "Authentication required";
    return;
  }
  auth.Remote = true;
  std::shared_ptr<TDBAccess> access;
  // Refused credentials give 403, unlike missing ones, which give 401 above.
  try {
    bool persistent = fDatabase->GetOptions().Contains(dboPersistentSQLConnection);
    access = std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccessWithAuthentication(auth, persistent));
  } catch (const EAccessDenied&) {
    throw ERESTException(403, "Access denied");
  }
  if (!access) throw Exception("The database gives no access");

  // Splits the path: for "/api/v1/storages/x" the first group is "1" and the second "/storages/x".
  // Patterns below see only the second part.
  static const std::regex versionPattern(R"(^/api/v(\d+)(/.*))");
  std::smatch version;
  if (!std::regex_match(request.Document, version, versionPattern)) throw ERESTException(404, "Not found");
  int32_t apiVersion = 0;
  // The conversion also fails for a number too large for 32 bits, which is then reported as an
  // invalid version.
  if (!TryStrToInt32(version[1].str(), apiVersion) || apiVersion != DBRequestAPIVersion)
    throw ERESTException(400, "Invalid API Version",
                         "Invalid API Version " + version[1].str() + ", supported by this server: " +
                             std::to_string(DBRequestAPIVersion) + " to " + std::to_string(DBRequestAPIVersion));
  const std::string rest = version[2].str();

  if (rest == "/permissions" || rest == "/capabilities") {
    if (request.Method != "GET") throw ERESTException(400, "Invalid method");
    if (rest == "/permissions") {
      DBServerAnswerJSON(response, JSONToPersistentStorage(access->GetDBPermissions()->AsString())->AsJSon(true, true));
    } else {
      auto list = CreatePersistentArray();
      for (const char* capability : cDBServerCapabilities) list->Add(CreatePersistentString(capability));
      DBServerAnswerJSON(response, list->AsJSon(true, true));
    }
    return;
  }
  // Uploads name only the storage, as the file name travels in the form; downloads and deletions
  // carry it in the path. What matches no pattern, or matches with another method, goes to the
  // backend.
  static const std::regex filePattern(R"(^/storages/(\S+)/files/(.*)$)");
  static const std::regex uploadPattern(R"(^/storages/(\S+)/files$)");
  std::smatch file;
  if (request.Method == "GET" && std::regex_match(rest, file, filePattern)) {
    DownloadFile(ioState, file[1].str(), file[2].str());
  } else if (request.Method == "DELETE" && std::regex_match(rest, file, filePattern)) {
    DeleteFile(ioState, *access, file[1].str(), file[2].str());
  } else if (request.Method == "POST" && std::regex_match(rest, file, uploadPattern)) {
    UploadFile(ioState, *access, file[1].str());
  } else {
    Forward(ioState, *access, rest);
  }
}

void TDBServerSlot::HandleToken(TRESTRequestState& ioState) {
  IStringsPtr parameters = ioState.Parameters;
  if (!parameters || parameters->GetValue("grant_type") != "password")
    throw ERESTException(400, "Invalid grant_type");
  std::string token, refreshToken;
  try {
    TDBSimpleAuthManager manager(Instance(), fDatabase->CreateSQLConnection());
    manager.RequestToken(parameters->GetValue("username"), parameters->GetValue("password"), token, refreshToken);
  } catch (const EAccessDenied&) {
    throw ERESTException(403, "Access denied");
  }
  auto answer = CreatePersistentObject();
  answer->SetString("access_token", token);
  answer->SetString("refresh_token", refreshToken);
  answer->SetString("token_type", "bearer");
  DBServerAnswerJSON(ioState.Response, answer->AsJSon(true, true));
}

// Translates the HTTP request into a TDBRequest for the backend. It works on a clone of the
// parameters, because the station and the document are taken out of the list before it is passed
// on.
void TDBServerSlot::Forward(TRESTRequestState& ioState, TDBAccess& iAccess, const std::string& iDocument) {
  const THTTPRequestInfo& request = ioState.Request;
  IStringsPtr parameters = ioState.Parameters ? ioState.Parameters->Clone() : TStringsAdapter::Create();
  TDBRequest dbRequest;
  dbRequest.Method = request.Method;
  dbRequest.Document = iDocument;
  dbRequest.Station = iAccess.GetDefaultStation();
  // Runs backwards because Delete shifts the later entries. The first non-empty station in the
  // list is thus assigned last and wins: "station=A&station=B" selects A. Without one, the
  // access's default station remains.
  for (int i = parameters->GetCount() - 1; i >= 0; --i)
    if (parameters->GetName(i) == "station" && parameters->GetItem(i).find('=') != std::string::npos) {
      std::string station = parameters->GetValueFromIndex(i);
      parameters->Delete(i);
      if (!station.empty()) dbRequest.Station = station;
    }
  std::string contentType = request.GetHeader("Content-Type");
  // Drops what follows the semicolon, so "application/json; charset=utf-8" counts as JSON too.
  if (Trim(contentType.substr(0, contentType.find(';'))) == "application/json") {
    if (!request.Body.empty()) dbRequest.UploadDocument = JSONToPersistentStorage(request.Body);
  } else {
    // Requests of other content types can carry their document in the "$doc" parameter, which is
    // removed so that the backend does not see it twice.
    int index = parameters->IndexOfName("$doc");
    if (index >= 0) {
      dbRequest.UploadDocument = JSONToPersistentStorage(parameters->GetValueFromIndex(index));
      parameters->Delete(index);
    }
  }
  dbRequest.Parameters = parameters;
  IPersistentStoragePtr answer = iAccess.GetBackend()->ProcessRequest(dbRequest, nullptr);
  // A backend call without a result still yields valid JSON, the word null.
  DBServerAnswerJSON(ioState.Response, answer ? answer->AsJSon(true, true) : "null");
}

// Turns a storage ID and a client's path into a full file name inside that storage, or throws 400.
// With the folder "/music/", "a/../b.mp3" gives "/music/b.mp3", while "../x" gives "/x" and is
// refused.
std::string TDBServerSlot::ResolveStorageFile(const std::string& iStorage, const std::string& iPath) {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(fStorageLock);
    auto it = fStorageLocations.find(iStorage);
    if (it == fStorageLocations.end()) throw ERESTException(400, "Invalid storage");
    // Copied so that the lock is not held while the path is worked on.
    folder = it->second;
  }
  // Only an absolute folder in the file system can be served from; storages of other kinds have no
  // file to open here.
  if (GetFileLocationKind(folder) != flkFile || folder.empty() || folder[0] != '/')
    throw ERESTException(400, "Invalid storage type");
  // Both sides in the same textual form, so that the prefix test means "inside".
  std::string root = NormalizeDBServerPath(folder) + "/";
  std::string filename = NormalizeDBServerPath(folder + iPath);
  // The slash at the end of root keeps "/music2/a" from passing as part of "/music". The storage
  // folder itself is refused as well.
  if (filename.compare(0, root.size(), root) != 0 || filename.size() == root.size())
    throw ERESTException(400, "Invalid filename: " + filename);
  return filename;
}

// Answers in one of three ways: the file's date for the parameter "date", a transcoded version for
// a usable "quality", or the stored file, whole or as one byte range.
void TDBServerSlot::DownloadFile(TRESTRequestState& ioState, const std::string& iStorage, const std::string& iPath) {
  std::string filename = ResolveStorageFile(iStorage, iPath);
  std::error_code error;
  if (!std::filesystem::is_regular_file(filename, error)) throw ERESTException(404, "File not found");
  THTTPResponseInfo& response = ioState.Response;
  if (ioState.Parameters && ioState.Parameters->IndexOf("date") >= 0) {
    DBServerAnswerJSON(response, DBServerFileDate(filename));
    return;
  }
  if (ioState.Parameters) {
    const int index = ioState.Parameters->IndexOfName("quality");
    const std::string quality = index >= 0 ? ioState.Parameters->GetValueFromIndex(index) : std::string();
    // An unknown or disabled quality makes ServeAudioFile return false, and the request goes on to
    // the original file.
    if (!quality.empty() && ServeAudioFile(ioState, filename, quality)) return;
  }
  std::string range = ioState.Request.GetHeader("Range");
  uint64_t size = std::filesystem::file_size(filename, error);
  if (error) throw EFileError("Cannot read file \"" + filename + "\": " + error.message());
  response.ContentType = DBServerMimeType(filename);
  // HandleRequest has preset UTF-8, which does not apply to a file's bytes.
  response.CharSet.clear();
  response.CustomHeaders.emplace_back("Accept-Ranges", "bytes");
  if (!range.empty()) {
    // One range per request is supported; a list such as "bytes=0-9,20-29" or another unit gives
    // 416.
    if (!StartsTextASCII(range, "bytes=") || range.find(',') != std::string::npos) {
      response.ResponseNo = 416;
      return;
    }
    uint64_t first = 0, last = 0;
    // Six is the length of "bytes=". On failure the answer names the file's size so that the
    // client can ask again with a fitting range.
    if (!DBServerParseRange(range.substr(6), size, first, last)) {
      response.ResponseNo = 416;
      response.CustomHeaders.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    response.ResponseNo = 206;
    response.ContentFile = filename;
    response.ContentFileOffset = first;
    // Both ends are included, hence the one added: 800 to 999 is 200 bytes.
    response.ContentFileLength = static_cast<int64_t>(last - first + 1);
    response.CustomHeaders.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                             std::to_string(last) + "/" + std::to_string(size));
    return;
  }
  response.ResponseNo = 200;
  response.ContentFile = filename;
  response.CustomHeaders.emplace_back("Content-Disposition",
                                      DBServerContentDisposition(std::filesystem::path(filename).filename().string()));
}

namespace {

// A file's change stamp, or nullopt when it cannot be read.
std::optional<int64_t> DBServerFileTime(const std::string& iFilename) {
  int64_t stamp = 0;
  if (!TryGetFileChangeStamp(iFilename, stamp)) return std::nullopt;
  return stamp;
}

// One transcoded answer: the encoder's bytes go to the client and, when the
// quality keeps copies, into a temporary file beside the cache file, which
// takes the cache file's place once the whole file is encoded. A client that
// goes away early does not stop the copy: the rest is encoded for the cache.
class TDBServerTranscodeAnswer {
public:
  TDBServerTranscodeAnswer(std::unique_ptr<ITranscodeStream> iStream, std::string iCacheFile,
                           std::function<void(const std::string&)> iLog)
      : fStream(std::move(iStream)), fCacheFile(std::move(iCacheFile)), fLog(std::move(iLog)) {
    // An empty fTempFile means "no copy" throughout the class. It stays empty without a cache file
    // and is cleared when the temporary file cannot be opened; the client is served in both cases.
    if (fCacheFile.empty()) return;
    try {
      // Created in the cache file's own folder, because a rename replaces a file in one step only
      // within one file system.
      fTempFile = TTemporaryFiles(std::filesystem::path(fCacheFile).parent_path().string() + "/").GetTempFilename(".tmp");
      fCopy.open(fTempFile, std::ios::binary | std::ios::trunc);
      if (!fCopy) throw EFileError(std::strerror(errno));
    } catch (const std::exception& e) {
      fLog("Error creating temporary file " + fTempFile + ": " + e.what());
      fCopy = std::ofstream();
      fTempFile.clear();
    }
  }
  ~TDBServerTranscodeAnswer() {
    if (fTempFile.empty()) return;
    try {
      // Only an answer that was begun and not finished is encoded to its end. One that was never
      // read from is dropped together with its temporary file.
      if (fStarted && !fEnded) {
        std::vector<char> buffer(65536);
        while (size_t n = fStream->Read(buffer.data(), buffer.size())) Copy(buffer.data(), n);
        Finish();
      }
    } catch (const std::exception& e) {
      fLog(std::string("Error encoding for the cache: ") + e.what());
    }
    // A copy that was not finished is never used.
    std::error_code ignored;
    // Finish clears the name after a successful rename, so this removes only copies that did not
    // reach the cache.
    if (!fTempFile.empty()) std::filesystem::remove(fTempFile, ignored);
  }
  // Copying is ruled out because two objects would finish and remove the same temporary file.
  TDBServerTranscodeAnswer(const TDBServerTranscodeAnswer&) = delete;
  TDBServerTranscodeAnswer& operator=(const TDBServerTranscodeAnswer&) = delete;

  // Called repeatedly by the server for the next block; 0 marks the end and completes the cache
  // copy before the server learns of it.
  size_t Produce(char* oBuffer, size_t iSize) {
    fStarted = true;
    const size_t n = fStream->Read(oBuffer, iSize);
    if (n == 0) {
      Finish();
      return 0;
    }
    Copy(oBuffer, n);
    return n;
  }

private:
  void Copy(const char* iData, size_t iSize) {
    if (fTempFile.empty()) return;
    // A failed write is not reported here. The stream remembers it, the client keeps receiving
    // data, and Finish then rejects the copy.
    fCopy.write(iData, static_cast<std::streamsize>(iSize));
  }
  // The complete copy replaces the cache file in one step: readers see the
  // old copy or the new one, never a part.
  void Finish() {
    // Set before anything can go wrong, so that the destructor does not read on from a stream that
    // has ended.
    fEnded = true;
    if (fTempFile.empty()) return;
    // Closing writes out what is still buffered, so the failure test must come after it to notice
    // a full disk.
    fCopy.close();
    std::error_code error;
    if (fCopy.fail()) {
      fLog("Error copying temporary file " + fTempFile + " to " + fCacheFile + ": the copy could not be written");
    } else {
      std::filesystem::rename(fTempFile, fCacheFile, error);
      if (error)
        fLog("Error copying temporary file " + fTempFile + " to " + fCacheFile + ": " + error.message());
      else
        fTempFile.clear();
    }
  }

  std::unique_ptr<ITranscodeStream> fStream;
  std::string fCacheFile;
  std::function<void(const std::string&)> fLog;
  std::string fTempFile;
  std::ofstream fCopy;
  bool fStarted = false;
  bool fEnded = false;
};

}  // namespace

// Returns false with the response untouched when the quality is unknown or disabled, so that
// DownloadFile can carry on with the original. Otherwise it answers from the cache or by encoding
// while sending.
bool TDBServerSlot::ServeAudioFile(TRESTRequestState& ioState, const std::string& iFilename,
                                   const std::string& iQuality) {
  int quality = -1;
  for (int q = 0; q < DBSERVER_QUALITY_COUNT && quality < 0; ++q)
    if (LowerCaseASCII(iQuality) == LowerCaseASCII(DBServerQualityKeys[q])) quality = q;
  if (quality < 0) return false;
  const TDBServerTranscodeSettings settings = GetTranscodeSettings(quality);
  if (!settings.Enabled) return false;
  IFileTranscoderPtr transcoder = GetFileTranscoder(Instance());
  THTTPResponseInfo& response = ioState.Response;
  response.ResponseNo = 200;
  response.CharSet.clear();
  response.ContentType = transcoder->GetEffectiveMimeType(settings.FileEncoderSettings);

  std::string cacheFile;
  if (!settings.CacheFolder.empty()) {
    std::string folder = settings.CacheFolder;
    if (folder.back() != '/') folder += '/';
    // Hashing the full source path gives a flat, valid file name and keeps files of the same name
    // in different folders apart.
    cacheFile = folder + StringToMD5Hex(iFilename) + "." +
                transcoder->GetEffectiveExtension(settings.FileEncoderSettings);
    auto cached = DBServerFileTime(cacheFile), source = DBServerFileTime(iFilename);
    // The copy must be strictly newer than the source; with equal stamps the file is encoded
    // again, as the order of the two cannot be told.
    if (cached && source && *cached > *source) {
      response.ContentFile = cacheFile;
      return true;
    }
  }
  // Shared ownership because std::function needs a copyable target and the answer is not copyable.
  // When the last copy of the producer goes, the answer's destructor completes or discards the
  // cache copy.
  auto answer = std::make_shared<TDBServerTranscodeAnswer>(
      transcoder->OpenTranscodeStream(settings.FileEncoderSettings, iFilename), cacheFile,
      [this](const std::string& iLine) { AddLog(iLine); });
  response.ContentProducer = [answer](char* oBuffer, size_t iSize) { return answer->Produce(oBuffer, iSize); };
  return true;
}

void TDBServerSlot::DeleteFile(TRESTRequestState& ioState, TDBAccess& iAccess, const std::string& iStorage,
                               const std::string& iPath) {
  TDBPermissionsPtr permissions = iAccess.GetDBPermissions();
  // Both permissions are required before the path is looked at, so the check for the file's
  // existence comes only after them.
  permissions->RequireUserLevel("", dbulManager, "");
  permissions->RequireGeneralPermission(gpDeleteFiles);
  std::string filename = ResolveStorageFile(iStorage, iPath);
  std::error_code error;
  if (!std::filesystem::is_regular_file(filename, error)) throw ERESTException(404, "File not found");
  // remove returns false without an error when the file vanished after the check above, which
  // explains the "not found" text.
  if (!std::filesystem::remove(filename, error) || error)
    throw EFileError("Cannot delete file \"" + filename + "\": " + (error ? error.message() : "not found"));
  DBServerAnswerJSON(ioState.Response, "\"OK\"");
}

// Takes a multipart form with the part "file" and optional text parts, stores the file through the
// database access and answers with the stored item as JSON.
void TDBServerSlot::UploadFile(TRESTRequestState& ioState, TDBAccess& iAccess, const std::string& iStorage) {
  iAccess.GetDBPermissions()->RequireUserLevel("", dbulVTDJ, "");
  const std::string& body = ioState.Request.Body;
  if (body.empty()) throw ERESTException(400, "Form data missing");
  std::vector<TMultipartPart> parts =
      ParseMultipartForm(body, MultipartBoundary(ioState.Request.GetHeader("Content-Type")));
  // The parts are offsets into the request body, which must stay unchanged while they are in use.
  // A missing part reads as empty text, the same as an empty one.
  auto text = [&](const char* iName) {
    const TMultipartPart* part = FindMultipartPart(parts, iName);
    return part ? body.substr(part->DataOffset, part->DataLength) : std::string();
  };
  const TMultipartPart* file = FindMultipartPart(parts, "file");
  if (!file) throw ERESTException(400, "No file data found");
  if (iStorage.empty()) throw ERESTException(400, "Storage was not specified");
  std::string filename = text("filename");
  // An explicit "filename" part takes precedence over the name sent with the file's own part.
  if (filename.empty()) filename = file->Filename;
  int policy = DBEnumDescription<TDBOverwritePolicy>().FromKey(text("overwritePolicy"));
  // A missing or unknown policy key gives a negative number and falls back to opRename.
  TDBOverwritePolicy overwrite = policy < 0 ? opRename : static_cast<TDBOverwritePolicy>(policy);

  IFilePlaylistItemPtr item =
      Instance().RequireService<IFilePlaylistItemFactory>()->CreateFilePlaylistItem(filename, {});
  std::string itemJSON = text("item");
  // Optional: properties sent by the client are loaded into the item before it is stored.
  if (!itemJSON.empty()) item->Load(JSONToPersistentStorage(itemJSON));
  std::istringstream data(body.substr(file->DataOffset, file->DataLength));
  IFilePlaylistItemPtr stored =
      iAccess.UploadFileFromStream(data, static_cast<int64_t>(file->DataLength), item, iStorage, filename,
                                   text("folder"), text("replaceID"), overwrite, nullptr);
  stored->SetFilename(iAccess.AdjustSingleFilenameBackward(stored->GetFilename()));
  DBServerAnswerJSON(ioState.Response, stored->Save()->AsJSon(true, true));
}

TDBServerSlotClassAdapter::TDBServerSlotClassAdapter()
    : TBaseFactoryClassAdapter(GetClassConfig(TDBServerSlot::StaticClassInfo())),
      fInner(TDBServerSlot::StaticClassInfo()) {}

// The general factory call has no database to pass on, so it always throws; CreateSlot is the way
// to get a slot.
std::shared_ptr<IInterface> TDBServerSlotClassAdapter::CreateInstance(IInstanceData&) {
  throw EAssertionFailed("A database server slot is created for the database it serves");
}

std::shared_ptr<IDBServerSlot> TDBServerSlotClassAdapter::CreateSlot(IInstanceData& iInstance,
                                                                     std::shared_ptr<TBaseSQLDBConnection> iDatabase) {
  // Refused here because the slot uses its database without testing it, for example in
  // DoGetCaption.
  if (!iDatabase) throw EAssertionFailed("A database server slot needs a database");
  return CreateInstanceObject<TDBServerSlot>(iInstance, std::move(iDatabase));
}

// Uses the first registered class that can create slots and skips the others. The database is
// moved at most once, as the loop returns right after the call.
std::shared_ptr<IDBServerSlot> CreateDBServerSlot(IInstanceData& iInstance,
                                                  std::shared_ptr<TBaseSQLDBConnection> iDatabase) {
  for (const auto& c : iInstance.GetFactory().GetClasses(IDBServerSlot::IID))
    if (auto slotClass = std::dynamic_pointer_cast<IDBServerSlotClass>(c))
      return slotClass->CreateSlot(iInstance, std::move(iDatabase));
  throw EAssertionFailed("No database server slot class is registered");
}

}  // namespace skarvel
