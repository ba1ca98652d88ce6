/*
 * Turns the saved settings of a database connection into a connection string, and that string into
 * open SQL connections or accesses for a logged-in user. The base class does the opening and asks
 * its subclass for the string and the server type, so it needs no knowledge of the server. The
 * static functions do the same from plain arguments, without a configured object. Loading and
 * saving settings runs the base class first and then adds what the subclass keeps.
 */
#include "DB/SQLDBConnection.h"

#include <cmath>
#include <cstdio>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/DBAuthManager.h"
#include "DB/SQLDBConnections.h"
#include "Playlist/FileNames.h"

namespace skarvel {

// ---------------------------------------------------------------- connections

TBaseSQLDBConnection::TBaseSQLDBConnection(IInstanceData& iInstance) : TBaseDBConnection(iInstance) {}

void TBaseSQLDBConnection::AfterClassConfig(const TClassConfig& iConfig) {
  // The base class goes first, so that the login set below has the last word.
  TBaseDBConnection::AfterClassConfig(iConfig);
  // A connection never configured logs in as the administrator, with the
  // password the database accepts until one is stored (the setting's).
  fAuthUser = DB_ADMIN_USER;
  fAuthPassword = DBDefaultAdminPassword(Instance());
}

// The qualifier is needed: inside the class the plain name finds this method, which takes no
// argument. The string is built anew on each call, so changed settings apply from the next
// connection on.
ISQLConnectionPtr TBaseSQLDBConnection::CreateSQLConnection() { return ::skarvel::CreateSQLConnection(BuildConnectionString()); }

// Hands over the server type and the connection string side by side, so both must describe the
// same server. No connection is opened in this method itself.
IDBAccessPtr TBaseSQLDBConnection::CreateAccessWithAuthentication(const TDBAuthData& iAuthData,
                                                                  bool iPersistentBackend) {
  return TBaseSQLDBAccess::Create(Instance(), FillAccessConfig(), GetSQLServerType(), BuildConnectionString(),
                                  iAuthData, iPersistentBackend);
}

void TBaseSQLDBConnection::DoExecuteSQL(const std::string& iSQL) {
  // The statement gets a connection of its own, so nothing bound to a session, such as a temporary
  // table, carries over to the next call.
  CreateSQLConnection()->PrepareStatement(iSQL)->ExecuteUpdatePrepared();
}

std::string TLocalSQLDBConnection::GetConnectionString(const std::string& iFilename,
                                                       const std::string& iSynchronousMode,
                                                       const std::string& iExtraOptions) {
  return LocalSQLConnectionString(iFilename, iSynchronousMode, iExtraOptions);
}

// Goes without the checks of BuildLocalSQLConnectionString, so a file that does not exist yet is
// not turned down here. Unlike CreateLockedSQLConnection it takes no lock for the connection
// string.
ISQLConnectionPtr TLocalSQLDBConnection::CreateConnection(const std::string& iFilename,
                                                          const std::string& iSynchronousMode,
                                                          const std::string& iExtraOptions) {
  auto connection = ::skarvel::CreateSQLConnection(GetConnectionString(iFilename, iSynchronousMode, iExtraOptions));
  connection->SetLockWait(true);
  return connection;
}

std::string TLocalSQLDBConnection::BuildConnectionString() {
  // One read scope spans all three fields, so the string cannot mix old and new settings. The
  // builder throws EMessage for a missing file, a wrong extension or an unknown synchronous mode.
  TReadScope read(*this);
  return BuildLocalSQLConnectionString(fFilename, fSynchronousMode, fExtraConnectionOptions);
}

IConfigValuesPtr TLocalSQLDBConnection::DoGetConfig() {
  IConfigValuesPtr values = TBaseSQLDBConnection::DoGetConfig();
  // Stored in collapsed form and expanded again by DoSetConfig; the two calls must stay a pair, or
  // a saved path would not load as the same file.
  values->WriteString("Filename", CollapseDataFolderPath(Instance(), fFilename));
  // An empty mode is not written at all. DoSetConfig reads the missing entry as empty, so the
  // setting survives a save and a load.
  if (!fSynchronousMode.empty()) values->WriteString("Synchronous", fSynchronousMode);
  return values;
}

void TLocalSQLDBConnection::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseSQLDBConnection::DoSetConfig(iValues);
  fFilename = ExpandDataFolderPath(Instance(), iValues->ReadString("Filename", ""));
  fSynchronousMode = iValues->ReadString("Synchronous", "");
}

std::string TNetworkSQLDBConnection::GetConnectionString(TDBSQLServerType iServerType, const std::string& iHost,
                                                         const std::string& iPort, const std::string& iDatabase,
                                                         const std::string& iUser, const std::string& iPassword,
                                                         const std::string& iExtraOptions) {
  return NetworkSQLConnectionString(iServerType, iHost, iPort, iDatabase, iUser, iPassword, iExtraOptions);
}

ISQLConnectionPtr TNetworkSQLDBConnection::CreateConnection(TDBSQLServerType iServerType, const std::string& iHost,
                                                            const std::string& iPort, const std::string& iDatabase,
                                                            const std::string& iUser, const std::string& iPassword,
                                                            const std::string& iExtraOptions) {
  return ::skarvel::CreateSQLConnection(
      GetConnectionString(iServerType, iHost, iPort, iDatabase, iUser, iPassword, iExtraOptions));
}

std::string TNetworkSQLDBConnection::BuildConnectionString() {
  // Held while all the settings are read, so that host, login and password in one string belong
  // together.
  TReadScope read(*this);
  return NetworkSQLConnectionString(fServerType, fHost, fPort, fDatabase, fUser, fPassword, fExtraConnectionOptions);
}

// Gives a text such as "PostgreSQL server db1:5432, database radio, server login app". An empty
// port or user drops its part, and the password is never included. Any type not tested for by name
// is described as MySQL/MariaDB.
std::string TNetworkSQLDBConnection::DoDescribeLocation() {
  const TDBSQLServerType type = fServerType.load();
  const char* kind = type == stPG || type == stOldPG ? "PostgreSQL" : type == stMSSQL ? "SQL Server" : "MySQL/MariaDB";
  const std::string port = Trim(fPort);
  return std::string(kind) + " server " + fHost + (port.empty() ? "" : ":" + port) + ", database " + fDatabase +
         (fUser.empty() ? "" : ", server login " + fUser);
}

IConfigValuesPtr TNetworkSQLDBConnection::DoGetConfig() {
  IConfigValuesPtr values = TBaseSQLDBConnection::DoGetConfig();
  // Only the server type needs code here; host, port, database, user and password are declared as
  // fields in DescribeClass.
  values->WriteString("ServerType", DBEnumKey(fServerType.load()));
  return values;
}

void TNetworkSQLDBConnection::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseSQLDBConnection::DoSetConfig(iValues);
  TDBSQLServerType type = stPG;
  // A missing entry reads as "PG". An unknown key sets stPG again, so the result does not depend
  // on what the failed conversion left in type.
  if (!DBEnumFromKey(iValues->ReadString("ServerType", "PG"), type)) type = stPG;
  fServerType = type;
}

}  // namespace skarvel
