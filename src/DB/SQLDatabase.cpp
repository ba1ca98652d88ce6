#include "DB/SQLDatabase.h"

namespace skarvel {

ISQLConnectionPtr TBaseSQLDatabase::GetConnection() {
  TUpdateScope update(*this);
  CheckConnected();
  ISQLConnectionPtr connection = fConnection;
  update.End();
  return connection;
}

bool TBaseSQLDatabase::ConnectionAlive() { return !fPingServer || (fConnection && fConnection->PingServer()); }

void TBaseSQLDatabase::DoDisconnect() { fConnection.reset(); }

void TBaseSQLDatabase::DoExecuteSQL(const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }

std::string TBaseConfigurableSQLDatabase::GetUniqueID() {
  TReadScope read(*this);
  return GetObjectClassID() + ":" + fHost + ":" + fDatabase;
}

std::string TBaseConfigurableSQLDatabase::BuildConnectionString() {
  TReadScope read(*this);
  return "DriverID=" + fProtocol + ";Server=\"" + fHost + "\";Database=\"" + fDatabase + "\";User_name=\"" + fUser + "\";Password=\"" +
         fPassword + "\"";
}

std::string TBaseConfigurableSQLDatabase::GetDefaultCaption() {
  return GetObjectClassDescription() + " (" + ReadField(fHost) + ")";
}

void TBaseConfigurableSQLDatabase::DoConnect() { fConnection = CreateSQLConnection(BuildConnectionString()); }

}  // namespace skarvel
