/*
 * Carries database requests over HTTP to a database server and maps "dbserver:" references to
 * addresses there. DoProcessRequest gets a client with the login header from DBClientHTTP, sends
 * through DBClientSend, which turns HTTP refusals into EDBBackendException, and reads the answer
 * with DBClientParse. TDBClientAccess creates that backend and resolves references; deleting a
 * file or asking for its date runs as an ordinary request, while an upload builds and posts its
 * own multipart body. Login and base address are const members, so changed settings need a new
 * access.
 */
#include "modules/DBClient/DBClient.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Instance/services/AccessControl.h"
#include "Instance/services/HttpClient.h"
#include "Playlist/ItemTools.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// Indexed by the TAudioQuality value, so the order must stay that of the enum: aqMedium is 2 and
// picks "medium".
const char* const cDBClientQualityKeys[] = {"default", "high", "medium", "low"};

// A URL path: unreserved bytes and "/" stay, everything else is "%XX".
std::string DBClientEncodePath(const std::string& iPath) {
  std::string out;
  // The unsigned type matters: std::isalnum is undefined for the negative values that bytes from
  // 0x80 up have where char is signed. UTF-8 is escaped byte by byte, so "é" (C3 A9) becomes
  // "%C3%A9".
  for (unsigned char c : iPath) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The HTTP client of one request, logged in by header.
std::unique_ptr<TIdHTTPEx> DBClientHTTP(IInstanceData& iInstance, const TDBAuthData& iAuth, int iReadTimeout) {
  auto http = std::make_unique<TIdHTTPEx>(&iInstance, true, iReadTimeout);
  http->Request.Accept = "application/json";
  http->Request.CustomHeaders.push_back(DBClientAuthorizationHeader(iAuth));
  return http;
}

// Takes the call as a function so that one handler serves Get, Delete, Post and Put. Exceptions of
// other kinds pass through unchanged.
template <class F>
std::string DBClientSend(F iSend) {
  try {
    return iSend();
  } catch (const EIdHTTPProtocolException& e) {
    throw EDBBackendException(e.ErrorCode(), e.what(), e.ErrorMessage());
  }
}

// An empty string is not valid JSON, so an answer without a body becomes a null storage object
// instead of reaching the parser.
IPersistentStoragePtr DBClientParse(const std::string& iBody) {
  return iBody.empty() ? CreatePersistentNull() : JSONToPersistentStorage(iBody);
}

}  // namespace

std::string AudioQualityParameter(TAudioQuality iQuality) {
  // A value outside the enum would index past the table, so it is sent as "default".
  return cDBClientQualityKeys[iQuality >= aqDefault && iQuality <= aqLow ? iQuality : aqDefault];
}

std::string DBClientVersionedURL(const std::string& iBaseURL) {
  std::string url = iBaseURL;
  size_t scheme = url.find("://");
  size_t pathStart = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  // The missing path is tested first because an empty address has none either, and back() must not
  // be called on an empty string.
  if (pathStart == std::string::npos || url.back() != '/') url += "/";
  return url + "api/v" + std::to_string(DBRequestAPIVersion);
}

std::string DBClientAuthorizationHeader(const TDBAuthData& iAuth) {
  // User "a" with password "b" gives "Basic YTpi", the Base64 form of "a:b".
  if (iAuth.Method == amCredentials) {
    std::string pair = iAuth.User + ":" + iAuth.Password;
    return "Authorization: Basic " + BytesToBase64(std::vector<uint8_t>(pair.begin(), pair.end()));
  }
  if (iAuth.Method == amToken) return "Authorization: Bearer " + iAuth.Token;
  throw Exception("Unsupported auth method");
}

std::string DBClientQuery(const IStringsPtr& iParameters) {
  std::string query;
  for (int i = 0; iParameters && i < iParameters->GetCount(); ++i) {
    std::string entry = iParameters->GetItem(i);
    // Only the first "=" separates name and value, so "a=b=c" becomes "a=b%3Dc". A bare entry is
    // not encoded, so whoever adds one must supply text that is valid in a query.
    size_t equal = entry.find('=');
    if (!query.empty()) query += "&";
    query += equal == std::string::npos
                 ? entry
                 : FormURLEncodeUTF8(entry.substr(0, equal)) + "=" + FormURLEncodeUTF8(entry.substr(equal + 1));
  }
  return query;
}

// Writes oURL only on success. For a purpose mapped to aqHigh, the tail "Music:News\Top 1.mp3"
// becomes "/storages/Music/files/News/Top%201.mp3?quality=high".
bool DBServerReferenceURL(const std::string& iReference, const std::string& iDatabaseID,
                          const TAudioQualityMapping& iMapping, TAudioPurpose iPurpose, std::string& oURL) {
  const std::string prefix = "dbserver:" + iDatabaseID + ":";
  if (iReference.compare(0, prefix.size(), prefix) != 0) return false;
  // The lazy first group stops at the first ":" that can end it, so later colons belong to the
  // path. A storage name with white space does not match.
  static const std::regex rest(R"(^(\S+?):(.*)$)");
  std::smatch m;
  // The match results hold iterators into the searched string, so the tail needs a variable that
  // lives as long as m.
  const std::string tail = iReference.substr(prefix.size());
  if (!std::regex_match(tail, m, rest)) return false;
  TAudioQuality quality = iPurpose >= 0 && iPurpose < static_cast<int>(iMapping.size()) ? iMapping[iPurpose] : aqDefault;
  // Backslashes are turned before the encoding; afterwards they would already be "%5C" and no
  // longer separate folders.
  oURL = "/storages/" + m[1].str() + "/files/" + DBClientEncodePath(ReplaceAll(m[2].str(), "\\", "/")) +
         "?quality=" + AudioQualityParameter(quality);
  return true;
}

// ---------------------------------------------------------------- backend

TDBClientBackend::TDBClientBackend(IInstanceData& iInstance, TDBAuthData iAuth, const std::string& iBaseURL)
    : fInstance(iInstance), fAuth(std::move(iAuth)), fURL(DBClientVersionedURL(iBaseURL)) {
  DBClientAuthorizationHeader(fAuth);  // an unusable login fails before any traffic
}

// The lock is held during the request, so callers arriving meanwhile wait and then share its
// result. fPermissions is set only after the answer has been parsed; if anything raises before
// that, the next call asks the server again.
TDBPermissionsPtr TDBClientBackend::GetPermissions() {
  std::lock_guard guard(fLock);
  if (!fPermissions) {
    TDBRequest request;
    request.Method = "GET";
    request.Document = "/permissions";
    IPersistentStoragePtr answer = ProcessRequest(request, nullptr);
    auto permissions = std::make_shared<TDBPermissions>();
    permissions->FromString(answer->AsJSon(false, false));
    fPermissions = permissions;
  }
  return fPermissions->CloneDB();
}

IPersistentStoragePtr TDBClientBackend::DoProcessRequest(const TDBRequest& iRequest, const IProgressIndicatorPtr&) {
  IStringsPtr parameters = iRequest.Parameters ? iRequest.Parameters->Clone() : TStringsAdapter::Create();
  // Runs backwards so that a deletion does not shift the entries still to be visited. Entries of
  // the form "station=..." are dropped because the request's own Station field decides; if that is
  // empty, none is sent.
  for (int i = parameters->GetCount() - 1; i >= 0; --i)
    if (parameters->GetName(i) == "station" && parameters->GetItem(i).find('=') != std::string::npos)
      parameters->Delete(i);
  if (!iRequest.Station.empty()) parameters->AddValue("station", iRequest.Station);
  std::string url = fURL + iRequest.Document;
  auto http = DBClientHTTP(fInstance, fAuth, TIdHTTPEx::DEFAULT_READ_TIMEOUT);
  std::string body;
  if (iRequest.Method == "GET" || iRequest.Method == "DELETE") {
    std::string query = DBClientQuery(parameters);
    if (!query.empty()) url += "?" + query;
    body = DBClientSend([&] { return iRequest.Method == "GET" ? http->Get(url) : http->Delete(url); });
  } else if (iRequest.Method == "POST" || iRequest.Method == "PUT") {
    // The document travels as one more form field, its JSON encoded by DBClientQuery like the
    // other values.
    if (iRequest.UploadDocument) parameters->AddValue("$doc", iRequest.UploadDocument->AsJSon(false, true));
    http->Request.ContentType = "application/x-www-form-urlencoded";
    std::string form = DBClientQuery(parameters);
    body = DBClientSend([&] { return iRequest.Method == "POST" ? http->Post(url, form) : http->Put(url, form); });
  } else {
    throw Exception("Invalid method");
  }
  return DBClientParse(body);
}

void RequestDBClientToken(IInstanceData& iInstance, const std::string& iBaseURL, const std::string& iUser,
                          const std::string& iPassword, std::string& oToken, std::string& oRefreshToken) {
  // Cleared first, so a request that raises leaves empty strings behind and not the tokens of an
  // earlier login.
  oToken.clear();
  oRefreshToken.clear();
  TIdHTTPEx http(&iInstance, true, TIdHTTPEx::DEFAULT_READ_TIMEOUT);
  http.Request.ContentType = "application/x-www-form-urlencoded";
  IStringsPtr form = TStringsAdapter::Create();
  form->AddValue("grant_type", "password");
  form->AddValue("username", iUser);
  form->AddValue("password", iPassword);
  std::string url = iBaseURL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  auto answer = JSONToPersistentStorage(http.Post(url + "/auth/token", DBClientQuery(form)))->AsObject();
  oToken = answer->FindString("access_token", "");
  oRefreshToken = answer->FindString("refresh_token", "");
}

// ---------------------------------------------------------------- access

TDBClientAccess::TDBClientAccess(IInstanceData& iInstance, const TDBAccessConfig& iConfig, bool iPersistentBackend,
                                 const TAudioQualityMapping& iMapping, TDBAuthData iAuth, std::string iBaseURL)
    : TDBAccess(iInstance, iConfig, iPersistentBackend),
      fMapping(iMapping),
      fAuth(std::move(iAuth)),
      fBaseURL(std::move(iBaseURL)) {}

// LoadConfig runs after construction because virtual calls made during the base constructor would
// not reach this class's overrides, such as CreateBackend. The private constructor keeps callers
// from skipping that second step.
std::shared_ptr<TDBClientAccess> TDBClientAccess::Create(IInstanceData& iInstance, const TDBAccessConfig& iConfig,
                                                         bool iPersistentBackend, const TAudioQualityMapping& iMapping,
                                                         const TDBAuthData& iAuth, const std::string& iBaseURL) {
  std::shared_ptr<TDBClientAccess> access(
      new TDBClientAccess(iInstance, iConfig, iPersistentBackend, iMapping, iAuth, iBaseURL));
  access->LoadConfig();
  return access;
}

IDBBackendPtr TDBClientAccess::CreateBackend() {
  return std::make_shared<TDBClientBackend>(GetInstance(), fAuth, fBaseURL);
}

// Leaves oURL alone when it returns false. The relative form suits ProcessRequestForStation, since
// the backend puts its own versioned address in front.
bool TDBClientAccess::ResolveDBServerURL(const std::string& iReference, TAudioPurpose iPurpose, std::string& oURL,
                                         bool iAbsolute) {
  std::string url;
  if (!DBServerReferenceURL(iReference, GetDatabaseID(), fMapping, iPurpose, url)) return false;
  oURL = iAbsolute ? DBClientVersionedURL(fBaseURL) + url : url;
  return true;
}

IFilePlaylistItemPtr TDBClientAccess::UploadFileFromStream(std::istream& iStream, int64_t iLength,
                                                           const IFilePlaylistItemPtr& iItem,
                                                           const std::string& iStorage, const std::string& iFilename,
                                                           const std::string& iFolder, const std::string& iReplaceID,
                                                           TDBOverwritePolicy iOverwritePolicy,
                                                           const IProgressIndicatorPtr&) {
  std::string data;
  // A positive length reads exactly that many bytes from the current position. Zero or a negative
  // length means the size is not given: the stream is rewound and read to its end, so it must be
  // seekable.
  if (iLength > 0) {
    data.resize(static_cast<size_t>(iLength));
    if (!iStream.read(data.data(), iLength)) throw EFileError("The stream ended before " + std::to_string(iLength) + " bytes");
  } else {
    iStream.seekg(0);
    data.assign(std::istreambuf_iterator<char>(iStream), std::istreambuf_iterator<char>());
  }
  // A boundary that the data does not contain.
  std::string boundary;
  do {
    boundary = "----SkarvelUpload" + TSimpleAuthManager::GetRandomChars(24);
  } while (data.find(boundary) != std::string::npos);
  // iHeaders is set directly behind the quoted name, so it either continues that line, as ";
  // filename=" does, or begins with a line break to open a new header.
  auto part = [&](const std::string& iName, const std::string& iHeaders, const std::string& iValue) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + iName + "\"" + iHeaders +
           "\r\nContent-Transfer-Encoding: binary\r\n\r\n" + iValue + "\r\n";
  };
  // Backslashes are doubled before quotes are escaped; the other way round, the backslashes added
  // for the quotes would be doubled too. The name a"b\c becomes a\"b\\c.
  std::string quotedName = ReplaceAll(ReplaceAll(iFilename, "\\", "\\\\"), "\"", "\\\"");
  // Without iItem the "item" part is still sent, but empty. The final boundary needs its closing
  // "--", which marks the end of the body.
  std::string body =
      part("file", "; filename=\"" + quotedName + "\"\r\nContent-Type: application/octet-stream", data) +
      part("item", "\r\nContent-Type: application/json; charset=UTF-8",
           iItem ? iItem->Save()->AsJSon(false, true) : std::string()) +
      part("filename", "\r\nContent-Type: text/plain; charset=UTF-8", iFilename) +
      part("folder", "\r\nContent-Type: text/plain; charset=UTF-8", iFolder) +
      part("replaceID", "\r\nContent-Type: text/plain; charset=UTF-8", iReplaceID) +
      part("overwritePolicy", "\r\nContent-Type: text/plain; charset=UTF-8",
           DBEnumDescription<TDBOverwritePolicy>().Key(iOverwritePolicy)) +
      "--" + boundary + "--\r\n";
  auto http = DBClientHTTP(GetInstance(), fAuth, 0);
  http->Request.ContentType = "multipart/form-data; boundary=" + boundary;
  std::string answer;
  try {
    answer = http->Post(DBClientVersionedURL(fBaseURL) + "/storages/" + iStorage + "/files", body);
  } catch (const EIdHTTPProtocolException& e) {
    throw Exception(e.ErrorMessage() + " (" + e.what() + ")");
  }
  IPlaylistItemPtr item =
      CreatePlaylistItemFromPersistentObject(GetInstance(), JSONToPersistentStorage(answer)->AsObject());
  item->Traverse([this](const IPlaylistItemPtr& iSub) { TranslateFilenamesForward(iSub); }, true);
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item);
  if (!file) throw Exception("The server stored no file item");
  return file;
}

// Names outside this database are left to the base class. For the others the query is cut off, so
// "a.mp3?quality=default" is addressed as "a.mp3"; a "?" in the file path is already "%3F" and
// does not end it early.
void TDBClientAccess::DeleteFile(const std::string& iFilename) {
  std::string url;
  if (!ResolveDBServerURL(iFilename, apOther, url, false)) return TDBAccess::DeleteFile(iFilename);
  ProcessRequestForStation("DELETE", url.substr(0, url.find('?')), GetDefaultStation());
}

// Sends the bare entry "date" to the address that DeleteFile would use. An answer that is no
// string, or a date of 0, returns false and leaves oDate unchanged.
bool TDBClientAccess::GetFileDate(const std::string& iFilename, TDateTime& oDate) {
  std::string url;
  if (!ResolveDBServerURL(iFilename, apOther, url, false)) return TDBAccess::GetFileDate(iFilename, oDate);
  IStringsPtr parameters = TStringsAdapter::Create();
  parameters->Add("date");
  IPersistentStoragePtr answer =
      ProcessRequestForStation("GET", url.substr(0, url.find('?')), GetDefaultStation(), parameters);
  if (!answer || answer->GetType() != ptString) return false;
  TDateTime date = ISO8601ToDateTime(answer->AsString()->GetValue(), 0);
  if (date == 0) return false;
  oDate = date;
  return true;
}

}  // namespace skarvel
