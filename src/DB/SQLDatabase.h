#pragma once
// Databases read from another system's SQL server: TBaseSQLDatabase owns the
// one connection while connected and hands it out; TBaseConfigurableSQLDatabase
// opens it from the settings the user gives (driver, host, database, login).
// Each kind of foreign library derives from them with its own queries.
#include <memory>
#include <string>

#include "DB/Database.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

class TBaseSQLDatabase : public TBaseDatabase, public virtual ISQLDatabase {
  SKARVEL_CLASS(TBaseSQLDatabase, TBaseDatabase)

 public:
  using TBaseDatabase::TBaseDatabase;

  // Inside the update bracket: "Not connected." unless connected.
  ISQLConnectionPtr GetConnection() override;

 protected:
  // Asks the server only when fPingServer is set.
  bool ConnectionAlive() override;
  void DoDisconnect() override;
  // Prepared on the connection and run as an update.
  void DoExecuteSQL(const std::string& iSQL) override;

  bool fPingServer = false;
  ISQLConnectionPtr fConnection;  // present only while connected
};

class TBaseConfigurableSQLDatabase : public TBaseSQLDatabase, public virtual IConfigurableSQLDatabase {
  SKARVEL_CLASS(TBaseConfigurableSQLDatabase, TBaseSQLDatabase)

 public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseConfigurableSQLDatabase> f(d);
    f.String("Protocol", &TBaseConfigurableSQLDatabase::fProtocol);
    f.String("Host", &TBaseConfigurableSQLDatabase::fHost);
    f.String("Database", &TBaseConfigurableSQLDatabase::fDatabase);
    f.String("User", &TBaseConfigurableSQLDatabase::fUser);
    f.Password("Password", &TBaseConfigurableSQLDatabase::fPassword);
  }
  using TBaseSQLDatabase::TBaseSQLDatabase;

  // Class ID, host and database name, joined by ":".
  std::string GetUniqueID() override;
  // The driver ID unquoted, then server, database, user and password each in
  // double quotes, as the driver manager reads them; nothing is escaped.
  std::string BuildConnectionString();

 protected:
  // The class description followed by the host in parentheses.
  std::string GetDefaultCaption() override;
  void DoConnect() override;

  std::string fProtocol, fHost, fDatabase, fUser, fPassword;
};

}  // namespace skarvel
