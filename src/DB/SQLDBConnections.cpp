/*
 * Builds the connection strings for the supported servers and leads from such a string to a
 * backend with a logged-in user. The steps of that path have a fixed order: open the connection,
 * check the schema version, then authenticate, because the login depends on the version found.
 * Opening is serialized per connection string by a table of locks that all threads share. A
 * separate helper lists the files of a storage over an open connection.
 */
#include "DB/SQLDBConnections.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBBackend.h"
#include "DB/SQLDBRoutes.h"

namespace skarvel {
namespace {

// Doubling inner quotes keeps the whole value in one piece: a"b;c becomes "a""b;c", so neither the
// quote nor the semicolon ends it early.
std::string QuotedValue(const std::string& iValue) { return "\"" + ReplaceAll(iValue, "\"", "\"\"") + "\""; }

std::string Pair(const char* iKey, const std::string& iValue) {
  return std::string(iKey) + "=" + QuotedValue(iValue) + ";";
}

// One lock per connection string for the life of the process.
std::mutex& ConnectionLock(const std::string& iConnectionString) {
  static std::mutex tableLock;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  // Guards the table only and is released on return. Entries are never erased, so the returned
  // reference stays valid for the caller to lock.
  std::lock_guard guard(tableLock);
  auto& lock = table[iConnectionString];
  // Looking up an unknown string has just added an empty pointer, which gets its mutex here on
  // first use.
  if (!lock) lock = std::make_unique<std::mutex>();
  return *lock;
}

}  // namespace

std::string LocalSQLConnectionString(const std::string& iFilename, const std::string& iSynchronousMode,
                                     const std::string& iExtraOptions) {
  // Write-ahead logging lets readers go on while another connection writes, and normal locking
  // keeps one connection from holding the file for itself.
  return "DriverID=SQLite;" + Pair("Database", iFilename) + "Synchronous=" + iSynchronousMode +
         ";OpenMode=CreateUTF8;SharedCache=False;LockingMode=Normal;JournalMode=WAL;StringFormat=Unicode;"
         "DateTimeFormat=String;" +
         iExtraOptions;
}

std::string BuildLocalSQLConnectionString(const std::string& iFilename, const std::string& iSynchronousMode,
                                          const std::string& iExtraOptions) {
  // With the error code, a path that cannot be examined counts as "not a file" and gets the
  // message below instead of a filesystem exception.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(iFilename, ec)) throw EMessage("File not found.");
  // Goes by the name alone and does not read the file. Letter case is ignored, so "Radio.SKDB"
  // passes.
  if (LowerCaseASCII(std::filesystem::path(iFilename).extension().string()) != ".skdb")
    throw EMessage(
        "This does not seem to be a Unicode database file. Please perform a Unicode conversion from the database "
        "connection properties dialog.");
  // Only the known modes: the value stands unquoted in the string.
  std::string mode = UpperCaseASCII(iSynchronousMode);
  // An empty mode is allowed and leaves the value after "Synchronous=" empty.
  if (!mode.empty() && mode != "OFF" && mode != "NORMAL" && mode != "FULL" && mode != "EXTRA")
    throw EMessage("Invalid synchronous mode: " + iSynchronousMode);
  return LocalSQLConnectionString(iFilename, iSynchronousMode, iExtraOptions);
}

std::string NetworkSQLConnectionString(TDBSQLServerType iServerType, const std::string& iHost, const std::string& iPort,
                                       const std::string& iDatabase, const std::string& iUser,
                                       const std::string& iPassword, const std::string& iExtraOptions) {
  // A port of blanks counts as none, and the driver then gets no port at all.
  std::string port = Trim(iPort);
  switch (iServerType) {
    case stPG:
    case stOldPG:
      return "DriverID=PG;" + Pair("Server", iHost) + (port.empty() ? "" : Pair("Port", port)) +
             Pair("Database", iDatabase) + Pair("User_name", iUser) + Pair("Password", iPassword) + iExtraOptions;
    case stMSSQL: {
      // SQL Server takes the port inside the server value after a comma, as in "db1,1433", where
      // the other drivers have a key for it.
      std::string server = Pair("Server", iHost + (port.empty() ? "" : "," + port));
      if (!iUser.empty())
        return "DriverID=MSSQL;" + server + Pair("Database", iDatabase) + Pair("User_name", iUser) +
               Pair("Password", iPassword) + iExtraOptions;
      // Without a user the operating system's account logs in, so a password that was set is
      // dropped.
      return "DriverID=MSSQL;" + server + Pair("Database", iDatabase) + "OSAuthent=True;" + iExtraOptions;
    }
    case stMySQL:
    case stOldMySQL:
      return "DriverID=MySQL;" + Pair("Server", iHost) + (port.empty() ? "" : Pair("Port", port)) +
             Pair("Database", iDatabase) + Pair("User_name", iUser) + Pair("Password", iPassword) +
             "CharacterSet=UTF8;" + iExtraOptions;
    // Listed without a default label, so a compiler can warn when a new server type is not
    // handled. SQLite leaves the switch and gets an empty string.
    case stSQLite:
      break;
  }
  return {};
}

ISQLConnectionPtr CreateLockedSQLConnection(const std::string& iConnectionString) {
  // Held until the function returns: threads with the same string open one after the other, those
  // with different strings do not wait. It does not guard the use of the connection afterwards.
  std::lock_guard guard(ConnectionLock(iConnectionString));
  auto connection = CreateSQLConnection(iConnectionString);
  connection->SetLockWait(true);
  return connection;
}

int CheckDBSchemaVersion(const ISQLConnectionPtr& iConnection, bool iCompatibilityMode) {
  // With N for DBSchemaVersion, compatibility mode accepts N-1 and N, and otherwise N alone
  // passes.
  int minimum = iCompatibilityMode ? DBSchemaVersion - 1 : DBSchemaVersion;
  int version = GetDBSchemaVersion(iConnection);
  if (version < minimum)
    throw EMessage("Invalid schema version (found " + std::to_string(version) + ", need " + std::to_string(minimum) +
                   "). Please upgrade your database.");
  // A newer schema is refused in compatibility mode too. The two errors differ because the remedy
  // does: upgrade the database there, the program here.
  if (version > DBSchemaVersion)
    throw EMessage("Invalid schema version (found " + std::to_string(version) + ", need " +
                   std::to_string(DBSchemaVersion) + "). Please upgrade the Skarvel software on this computer.");
  return version;
}

// Gives pairs of item number and file name, with each slash turned into a backslash: "a/b.mp3"
// comes out as "a\b.mp3". The order is that of the names as stored, before the change.
std::vector<std::pair<std::string, std::string>> GetSQLStorageFiles(const ISQLConnectionPtr& iConnection,
                                                                    const std::string& iStorageID) {
  auto query =
      iConnection->PrepareStatement("SELECT idx, filename FROM items WHERE storage=:storage ORDER BY filename");
  query->SetIntByName("storage", TDBRequestContext::StrictInt(iStorageID));
  std::vector<std::pair<std::string, std::string>> files;
  auto rows = query->ExecuteQueryPrepared();
  while (rows->Next()) files.emplace_back(std::to_string(rows->GetInt(1)), ReplaceAll(rows->GetString(2), "/", "\\"));
  return files;
}

std::shared_ptr<TSQLDBBackend> CreateSQLDBBackend(IInstanceData& iInstance, const std::string& iConnectionString,
                                                  TDBSQLServerType iServerType, const TDBAuthData& iAuthData,
                                                  bool iCompatibilityMode) {
  ISQLConnectionPtr connection = CreateLockedSQLConnection(iConnectionString);
  // Has to come before the login: CreateAuthenticated needs the version to know whether the
  // database has users of its own. A schema that does not fit throws, and no login is tried.
  int version = CheckDBSchemaVersion(connection, iCompatibilityMode);
  return TSQLDBBackend::CreateAuthenticated(iInstance, iServerType, std::move(connection), iAuthData, version);
}

}  // namespace skarvel
