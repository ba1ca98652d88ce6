/*
 * Keeps one SQL connection for a foreign database and builds the connection string that opens it.
 * DoConnect fills fConnection, GetConnection hands it out after checking the state, and
 * DoDisconnect drops it. The settings are read under a read scope.
 */
#include "DB/SQLDatabase.h"

namespace skarvel {

ISQLConnectionPtr TBaseSQLDatabase::GetConnection() {
  TUpdateScope update(*this);
  CheckConnected();
  // Copied before the bracket ends, so the member is read only inside it.
  ISQLConnectionPtr connection = fConnection;
  update.End();
  return connection;
}

// With fPingServer unset the answer is true without a look at fConnection; otherwise a missing
// connection counts as dead.
bool TBaseSQLDatabase::ConnectionAlive() { return !fPingServer || (fConnection && fConnection->PingServer()); }

void TBaseSQLDatabase::DoDisconnect() { fConnection.reset(); }

void TBaseSQLDatabase::DoExecuteSQL(const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }

std::string TBaseConfigurableSQLDatabase::GetUniqueID() {
  TReadScope read(*this);
  return GetObjectClassID() + ":" + fHost + ":" + fDatabase;
}

std::string TBaseConfigurableSQLDatabase::BuildConnectionString() {
  TReadScope read(*this);
  // The settings have no port of their own: a host written "name:port" (not
  // an IPv6 address, whose colons are its own) names a server on another port.
  std::string host = fHost, port;
  // "db1:3307" becomes host "db1" and port "3307". "::1" has two colons and "db1:" no digits, so
  // both stay whole.
  if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon &&
                                            colon + 1 < host.size() &&
                                            host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
    port = host.substr(colon + 1);
    host.resize(colon);
  }
  return "DriverID=" + fProtocol + ";Server=\"" + host + "\";Database=\"" + fDatabase + "\";User_name=\"" + fUser +
         "\";Password=\"" + fPassword + "\"" + (port.empty() ? std::string() : ";Port=" + port);
}

std::string TBaseConfigurableSQLDatabase::GetDefaultCaption() {
  return GetObjectClassDescription() + " (" + ReadField(fHost) + ")";
}

void TBaseConfigurableSQLDatabase::DoConnect() { fConnection = CreateSQLConnection(BuildConnectionString()); }

}  // namespace skarvel
