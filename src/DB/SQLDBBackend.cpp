/*
 * Runs library requests on one SQL connection, each inside a transaction that is repeated when the
 * database reports a passing conflict. A request is matched against a table of routes, and the
 * handler found gets a context with the parsed station, the matched groups, the uploaded document
 * and helpers for statements. Signing in happens once, before the backend exists, and its
 * permissions stay with the backend. A lock is held for the whole request including its repeats,
 * so requests on one backend run one after another.
 */
#include "DB/SQLDBBackend.h"

#include <unordered_set>

#include "Classes/core/Clock.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "DB/DBAuthManager.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBRoutes.h"

namespace skarvel {
namespace {

// Built at the first call and shared by every backend. The order of the calls is part of the
// behaviour, since the first route that fits a request wins.
const std::vector<TDBRoute>& Routes() {
  static const std::vector<TDBRoute> cRoutes = [] {
    std::vector<TDBRoute> routes;
    AddConfigRoutes(routes);
    AddFolderRoutes(routes);
    AddTemplateRoutes(routes);
    AddItemRoutes(routes);
    AddPlaylistRoutes(routes);
    AddPlaylistLogRoutes(routes);
    return routes;
  }();
  return cRoutes;
}

// By the error's class, which the drivers take from SQLSTATE and the servers'
// error numbers: the message text is the server's and may be in any language.
bool IsRetryable(const std::exception& iError) {
  auto sql = dynamic_cast<const ESQLError*>(&iError);
  return sql && sql->IsRetryable();
}

// A write that left many items noted for SQLite's search tables brings them
// up to date before it commits, so that no search pays for a large import
// or change. The few items of a small write wait for the next search (or
// the next large write), which brings them up to date itself: written item
// by item, the tables made an import several times slower.
constexpr int cSearchNotesForAWrite = 256;

void UpdateSearchTablesAfterLargeWrite(const ISQLConnectionPtr& iConnection) {
  // Asked first because the query below reads a table that belongs to those indices.
  if (!HasDBSearchIndices(iConnection)) return;
  // Skipping 255 rows and asking for one more finds a row only when at least 256 are waiting,
  // without counting them all.
  auto many = iConnection->PrepareStatement(std::string("SELECT 1 FROM ") + DBSearchPendingTable + " LIMIT 1 OFFSET " +
                                            std::to_string(cSearchNotesForAWrite - 1));
  if (many->ExecuteQueryPrepared()->First()) UpdateDBSearchIndices(iConnection);
}

}  // namespace

// ---------------------------------------------------------------------------
// The request context

TDBRequestContext::TDBRequestContext(TSQLDBBackend& iBackend, const TDBRequest& iRequest,
                                     IProgressIndicatorPtr iProgress)
    : Backend(iBackend),
      Request(iRequest),
      Progress(iProgress ? std::move(iProgress) : TDummyProgressIndicator::Create()) {
  // Text that is not a number raises nothing here; the station number then keeps its default.
  int32_t station = 0;
  if (TryStrToInt32(iRequest.Station, station)) StationNumber = station;
}

std::string TDBRequestContext::StationText() const {
  return Request.Station.empty() ? std::string() : StationText(StationNumber);
}

// Group 0 is the whole match and group 1 the first bracket of the route's pattern. An index beyond
// the end gives a static empty string, so the returned reference stays valid.
const std::string& TDBRequestContext::Group(size_t iIndex) const {
  static const std::string cEmpty;
  return iIndex < Groups.size() ? Groups[iIndex] : cEmpty;
}

// For values a request must have right: unlike the station in the constructor, bad text ends the
// request with an error.
int TDBRequestContext::StrictInt(const std::string& iText) {
  int32_t value = 0;
  if (!TryStrToInt32(iText, value)) throw EConvertError("'" + iText + "' is not a valid integer value");
  return value;
}

// The first line with the name wins, upper and lower case being equal. The line is split at its
// first "=", so "filter=a=b" gives "a=b" for "filter". A missing parameter and an empty value look
// the same to the caller.
std::string TDBRequestContext::Param(const std::string& iName) const {
  if (!Request.Parameters) return {};
  for (int i = 0, n = Request.Parameters->GetCount(); i < n; ++i) {
    std::string line = Request.Parameters->GetItem(i);
    size_t eq = line.find('=');
    if (eq != std::string::npos && SameTextASCII(line.substr(0, eq), iName)) return line.substr(eq + 1);
  }
  return {};
}

// Compares the whole line exactly, so "all" is found neither in "all=1" nor in "All".
bool TDBRequestContext::HasWord(const std::string& iWord) const {
  if (!Request.Parameters) return false;
  for (int i = 0, n = Request.Parameters->GetCount(); i < n; ++i)
    if (Request.Parameters->GetItem(i) == iWord) return true;
  return false;
}

namespace {
// Checks presence and type before a caller converts the document, so a wrong body is answered as
// an invalid request.
const IPersistentStoragePtr& RequireUpload(const TDBRequest& iRequest, TPersistentType iType) {
  if (!iRequest.UploadDocument) throw EInvalidRequest("Missing upload document");
  if (iRequest.UploadDocument->GetType() != iType) throw EInvalidRequest("Invalid upload document type");
  return iRequest.UploadDocument;
}
}  // namespace

IPersistentObjectPtr TDBRequestContext::UploadObject() const { return RequireUpload(Request, ptObject)->AsObject(); }
IPersistentArrayPtr TDBRequestContext::UploadArray() const { return RequireUpload(Request, ptArray)->AsArray(); }
std::string TDBRequestContext::UploadString() const { return RequireUpload(Request, ptString)->AsString()->GetValue(); }

ISQLPreparedStatementPtr TDBRequestContext::Prepare(const std::string& iSQL) const {
  return Backend.GetConnection()->PrepareStatement(iSQL);
}

// Only "item" is bound anew for each element; the caller must have bound all other parameters
// before. An element that is not an integer throws midway, and the rollback of the request takes
// back the rows already changed.
void TDBRequestContext::ExecuteForEachUploadItem(const ISQLPreparedStatementPtr& iStatement) const {
  auto elements = UploadArray();
  for (const auto& element : *elements) {
    iStatement->SetIntByName("item", StrictInt(element->AsString()->GetValue()));
    iStatement->ExecuteUpdatePrepared();
  }
}

// Fixed at the first call, so all rows written by one attempt carry the same time. A repeated
// request has a new context and so reads the clock again.
TDateTime TDBRequestContext::RequestTime() {
  if (fRequestTime == 0) fRequestTime = Now();
  return fRequestTime;
}

TDBTempTable::TDBTempTable(TDBRequestContext& iContext, bool iPrimaryKey, const std::string& iColumns)
    : fContext(iContext), fName(iContext.Backend.CreateTempTable(iPrimaryKey, iColumns)) {}

TDBTempTable::~TDBTempTable() {
  // A destructor that throws while another error is being passed on would end the program.
  try {
    fContext.Prepare("DROP TABLE " + fName)->ExecuteUpdatePrepared();
  } catch (...) {
    // The failed request's rollback or the connection's end removes it.
  }
}

// Keeps NULL apart from 0, which a plain integer read could not do.
std::string DBIDText(const ISQLResultSetPtr& iRows, int iColumn) {
  return iRows->IsNull(iColumn) ? std::string() : std::to_string(iRows->GetInt(iColumn));
}

std::string DBDateTimeText(TDateTime iValue) { return DateTimeToISO8601(iValue, true, false); }

void TouchUploadedItems(TDBRequestContext& iContext) {
  auto update = iContext.Prepare("UPDATE items SET updated=:updated WHERE idx=:item");
  // Bound once and kept for every row, while the loop over the uploaded IDs changes only the item.
  update->SetTimestampByName("updated", iContext.RequestTime());
  iContext.ExecuteForEachUploadItem(update);
}

// Reads the first column, leaving out NULLs and repeats but keeping the order of first appearance:
// 5, NULL, 3, 5 gives 5, 3.
std::vector<int> ReadDBNumbers(const ISQLPreparedStatementPtr& iStatement) {
  std::vector<int> numbers;
  std::unordered_set<int> seen;
  auto rows = iStatement->ExecuteQueryPrepared();
  while (rows->Next())
    if (!rows->IsNull(1)) {
      int number = static_cast<int>(rows->GetInt(1));
      if (seen.insert(number).second) numbers.push_back(number);
    }
  return numbers;
}

// Splits the numbers into comma-separated texts of at most iChunk each: 4, 7, 9 with a chunk of 2
// gives "4,7" and "9". No numbers give no list at all, so a caller looping over the result runs no
// statement. The chunk must not be 0, as it is used as a divisor.
std::vector<std::string> DBNumberLists(const std::vector<int>& iNumbers, size_t iChunk) {
  std::vector<std::string> lists;
  for (size_t i = 0; i < iNumbers.size(); ++i) {
    if (i % iChunk == 0) lists.emplace_back();
    lists.back() += (i % iChunk ? "," : "") + std::to_string(iNumbers[i]);
  }
  return lists;
}

// ---------------------------------------------------------------------------
// The backend

TSQLDBBackend::TSQLDBBackend(IInstanceData& iInstance, TDBSQLServerType iServerType, ISQLConnectionPtr iConnection,
                             TDBPermissionsPtr iPermissions, int iSchemaVersion)
    : fInstance(iInstance),
      fServerType(iServerType),
      fConnection(std::move(iConnection)),
      fPermissions(iPermissions ? std::move(iPermissions) : std::make_shared<TDBPermissions>()),
      fSchemaVersion(iSchemaVersion),
      fRandom(std::random_device{}()) {
  // The level until the first request; RunInRequest sets it again for each one.
  fConnection->SetIsolationLevel(ilSerializable);
  // The requests' temporary tables live for one request: on disk, SQLite
  // wrote and read a file for each of them.
  if (fServerType == stSQLite) fConnection->PrepareStatement("PRAGMA temp_store = MEMORY")->ExecuteUpdatePrepared();
}

std::shared_ptr<TSQLDBBackend> TSQLDBBackend::CreateAuthenticated(IInstanceData& iInstance,
                                                                  TDBSQLServerType iServerType,
                                                                  ISQLConnectionPtr iConnection,
                                                                  const TDBAuthData& iAuthData, int iSchemaVersion) {
  if (iAuthData.Method != amCredentials && iAuthData.Method != amToken) throw Exception("Unsupported auth method");
  TAuthInfo info;
  bool signedIn = false;
  bool mustChange = false;
  // Before this schema version only the built-in administrator can sign in, by password, and gets
  // all permissions. From it on the auth manager checks tokens and users and supplies the
  // permissions.
  if (iSchemaVersion < DBUserStoreSchemaVersion) {
    if (iAuthData.Method == amCredentials && iAuthData.User == DB_ADMIN_USER) {
      TDBAdminLogin login = CheckDBAdminPassword(iInstance, iConnection, iAuthData.Password);
      signedIn = login != alRefused;
      mustChange = login == alMustChangePassword;
      if (signedIn) info.Permissions = TDBPermissions::All();
    }
  } else {
    TDBSimpleAuthManager manager(iInstance, iConnection);
    if (iAuthData.Method == amToken)
      signedIn = manager.AuthToken(iAuthData.Token, info);
    else
      signedIn = manager.AuthLocalUser(iAuthData.User, iAuthData.Password, info, mustChange);
  }
  // A remote login whose password must still be changed is refused even though the password is
  // right; a local one gets in, and the backend carries the flag.
  if (signedIn && mustChange && iAuthData.Remote) signedIn = false;
  auto permissions = std::dynamic_pointer_cast<TDBPermissions>(info.Permissions);
  // Each failed sign-in ends in the same error, so the caller does not learn whether the user, the
  // password or the permissions were at fault.
  if (!signedIn || !permissions) throw EAccessDenied("Access denied");
  auto backend = std::make_shared<TSQLDBBackend>(iInstance, iServerType, std::move(iConnection),
                                                 std::move(permissions), iSchemaVersion);
  backend->fAdminPasswordChangeRequired = mustChange;
  return backend;
}

bool TSQLDBBackend::IsConnectionAlive() {
  // Waits for a running request, so the ping does not get between its statements.
  std::lock_guard guard(fLock);
  return fConnection->PingServer();
}

// The column text is put directly behind the idx column, so it must be empty or start with a
// comma. The random name keeps tables of one connection apart.
std::string TSQLDBBackend::CreateTempTable(bool iPrimaryKey, const std::string& iColumns) {
  std::uniform_int_distribution<uint32_t> part(0, 2147483646);
  char name[24];
  // Two numbers of eight hex digits and the closing zero take 17 of the 24 characters.
  std::snprintf(name, sizeof name, "%08X%08X", part(fRandom), part(fRandom));
  // SQL Server marks a temporary table by the "#" in its name, the others by the keyword
  // TEMPORARY.
  bool mssql = fServerType == stMSSQL;
  std::string table = (mssql ? "#TEMP" : "temp") + std::string(name);
  fConnection
      ->PrepareStatement("CREATE " + std::string(mssql ? "" : "TEMPORARY ") + " TABLE " + table +
                         (iPrimaryKey ? " (idx INT PRIMARY KEY" : " (idx INT") + iColumns + ")")
      ->ExecuteUpdatePrepared();
  return table;
}

void TSQLDBBackend::WaitBeforeRetry(int iMilliseconds) { Sleep(iMilliseconds); }

void TSQLDBBackend::RollbackQuietly() {
  try {
    fConnection->RollbackTransaction();
  } catch (...) {
    // The request's own error is the one the caller needs.
  }
}

// Takes the first route whose method and pattern both fit. A known document asked for with another
// method therefore ends in the same 404 as an unknown one.
IPersistentStoragePtr TSQLDBBackend::Dispatch(TDBRequestContext& iContext) {
  const TDBRequest& request = iContext.Request;
  for (const auto& route : Routes()) {
    if (route.Method != request.Method) continue;
    std::smatch match;
    // This searches within the text, so a pattern has to carry its own anchors if it means the
    // whole document.
    if (!std::regex_search(request.Document, match, route.Pattern)) continue;
    iContext.Groups.clear();
    // A group that took no part in the match is kept as an empty string, so the groups after it
    // keep their numbers.
    for (const auto& group : match) iContext.Groups.push_back(group.matched ? group.str() : std::string());
    IPersistentStoragePtr answer = route.Handler(iContext);
    // Handlers may return nothing; the caller still gets a document, holding null.
    return answer ? answer : CreatePersistentNull();
  }
  throw EDBBackendException404("The requested resource was not found.");
}

IPersistentStoragePtr TSQLDBBackend::DoProcessRequest(const TDBRequest& iRequest,
                                                      const IProgressIndicatorPtr& iProgressIndicator) {
  if (iRequest.APIVersion != DBRequestAPIVersion)
    throw EDBBackendException(400, "Invalid API Version",
                              "Invalid API Version " + std::to_string(iRequest.APIVersion) +
                                  ", supported by this server: " + std::to_string(DBRequestAPIVersion) + " to " +
                                  std::to_string(DBRequestAPIVersion));
  IPersistentStoragePtr answer;
  // The answer is set inside the request, but returned only after the commit has succeeded. A
  // repeat overwrites the answer of the failed attempt.
  RunInRequest(iRequest, [&](TDBRequestContext& iContext) { answer = Dispatch(iContext); }, iProgressIndicator);
  return answer;
}

// A request that only reads reads one snapshot of the last committed state
// and never waits behind another connection's write: on SQLite (WAL) a
// plain BEGIN takes no write lock until the first write; on PostgreSQL and
// MariaDB snapshot isolation reads without locks (MariaDB's serializable
// would lock every row read). A reading request that writes all the same
// (SQLite's search tables) after another connection wrote has its snapshot
// refused at the write, rolls back and runs again.
// Everything else runs serializable (SQLite: the write lock at the start).
TSQLIsolationLevel TSQLDBBackend::IsolationOf(const TDBRequest& iRequest) const {
  // Goes by the method alone, so a handler that writes should not be reached by GET.
  if (iRequest.Method != "GET") return ilSerializable;
  switch (fServerType) {
    case stSQLite:
      return ilReadCommitted;
    case stPG:
    case stOldPG:
    case stMySQL:
    case stOldMySQL:
      return ilSnapshot;
    default:
      return ilSerializable;
  }
}

// The work may run several times, so anything it changes outside the database must bear a repeat.
// It is over only when this returns: until then a later failure, even of the commit, can undo it.
void TSQLDBBackend::RunInRequest(const TDBRequest& iRequest, const std::function<void(TDBRequestContext&)>& iWork,
                                 const IProgressIndicatorPtr& iProgressIndicator) {
  std::lock_guard guard(fLock);
  fConnection->SetIsolationLevel(IsolationOf(iRequest));
  for (int attempt = 1;; ++attempt) {
    // Made anew for each attempt, so no matched groups or request time are left over from the one
    // that failed.
    TDBRequestContext context(*this, iRequest, iProgressIndicator);
    fConnection->BeginTransaction();
    try {
      iWork(context);
      // Done before the commit, so the search tables change together with the items or not at all.
      if (fServerType == stSQLite && iRequest.Method != "GET") UpdateSearchTablesAfterLargeWrite(fConnection);
      // Inside the try block, because a conflict may be reported only here and is then repeated
      // like one from a statement.
      fConnection->CommitTransaction();
      return;
    } catch (const std::exception& e) {
      RollbackQuietly();
      // Rolled back in either case; only a passing conflict with attempts left goes round again,
      // anything else reaches the caller unchanged.
      if (!IsRetryable(e) || attempt >= MaxAttempts) throw;
    } catch (...) {
      RollbackQuietly();
      throw;
    }
    // The random pause of 0 to 499 ms keeps two connections that met in a conflict from starting
    // again in step. The lock stays held meanwhile, so other requests on this backend wait too.
    WaitBeforeRetry(std::uniform_int_distribution<int>(0, 499)(fRandom));
  }
}

}  // namespace skarvel
