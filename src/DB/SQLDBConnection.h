/*
 * Keeps the settings for reaching a database and opens connections from them on demand. The base
 * class builds opening, logging in and running SQL on two answers from its subclass: the server
 * type and the connection string. String settings go through ReadField and WriteFieldEx one at a
 * time, while the string builders read them together under one read scope. Static functions beside
 * them work from plain arguments and need no object.
 */
#pragma once
// The configured direct SQL connections to the program's own database: a
// local SQLite file and a PostgreSQL, SQL Server or MySQL server; each
// user of the database gets an SQL access of its own from them.
#include <string>

#include "DB/DBConnection.h"
#include "DB/SQLDBAccess.h"

namespace skarvel {

// A new kind of server needs a subclass that supplies GetSQLServerType and BuildConnectionString;
// the rest here works through those two.
class TBaseSQLDBConnection : public TBaseDBConnection {
  SKARVEL_CLASS(TBaseSQLDBConnection, TBaseDBConnection)

 public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseSQLDBConnection> f(d);
    // Carries the same filter value as SetExtraConnectionOptions passes when it writes the field.
    f.String("ExtraConnectionOptions", &TBaseSQLDBConnection::fExtraConnectionOptions).Filter(0x10004);
  }
  explicit TBaseSQLDBConnection(IInstanceData& iInstance);

  // Must fit the string from BuildConnectionString, since an access receives both and has nothing
  // else to tell the server's kind by.
  virtual TDBSQLServerType GetSQLServerType() = 0;
  // Every value in it is quoted for the driver: no setting can add or change another.
  virtual std::string BuildConnectionString() = 0;
  // Every call opens a new connection.
  ISQLConnectionPtr CreateSQLConnection();
  IDBAccessPtr CreateAccessWithAuthentication(const TDBAuthData& iAuthData, bool iPersistentBackend) override;
  std::string GetExtraConnectionOptions() { return ReadField(fExtraConnectionOptions); }
  void SetExtraConnectionOptions(const std::string& iValue) { WriteFieldEx(fExtraConnectionOptions, iValue, 0x10004); }

 protected:
  void DoExecuteSQL(const std::string& iSQL) override;
  void AfterClassConfig(const TClassConfig& iConfig) override;

  // Goes at the very end of the connection string, after the settings that have fields of their
  // own.
  std::string fExtraConnectionOptions;
};

// The server type is fixed, so the file and its synchronous mode are all this class adds to the
// base settings.
class TLocalSQLDBConnection : public TBaseSQLDBConnection {
  SKARVEL_CLASS(TLocalSQLDBConnection, TBaseSQLDBConnection)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DBLocalSQL")
        .OtherClassID("LocalDB")
        .OtherClassID("SkarvelLocalDB")
        .Priority(-2)
        .Description("SkarvelDB (Local Mode)");
  }
  using TBaseSQLDBConnection::TBaseSQLDBConnection;

  // Puts the text together without looking at the file, whereas BuildConnectionString below checks
  // file, extension and mode first.
  static std::string GetConnectionString(const std::string& iFilename, const std::string& iSynchronousMode,
                                         const std::string& iExtraOptions);
  static ISQLConnectionPtr CreateConnection(const std::string& iFilename, const std::string& iSynchronousMode,
                                            const std::string& iExtraOptions);

  TDBSQLServerType GetSQLServerType() override { return stSQLite; }
  // Throws EMessage when the settings cannot work, so opening a connection or creating an access
  // can fail before any database is touched.
  std::string BuildConnectionString() override;
  std::string GetFilename() { return ReadField(fFilename); }
  void SetFilename(const std::string& iValue) { WriteFieldEx(fFilename, iValue, 0x10004); }
  std::string GetSynchronousMode() { return ReadField(fSynchronousMode); }
  void SetSynchronousMode(const std::string& iValue) { WriteFieldEx(fSynchronousMode, iValue, 0x10004); }

 protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  std::string DoDescribeLocation() override { return "SQLite file " + fFilename; }

 private:
  // DoSetConfig fills it with the data folder expanded, and DoGetConfig collapses it again for
  // saving. SetFilename stores its argument as given.
  std::string fFilename;
  // Empty, OFF, NORMAL, FULL or EXTRA, in any letter case. The setter takes any text; a wrong one
  // shows up only when BuildConnectionString runs.
  std::string fSynchronousMode;
};

// One class serves PostgreSQL, SQL Server and MySQL. They differ by fServerType alone, which
// selects the driver and the form of the connection string.
class TNetworkSQLDBConnection : public TBaseSQLDBConnection {
  SKARVEL_CLASS(TNetworkSQLDBConnection, TBaseSQLDBConnection)

 public:
  static void DescribeClass(TClassDescription& d) {
    // The IDs that name a particular server lead to this same class. The ID does not set
    // fServerType here; that comes from the "ServerType" entry in DoSetConfig.
    d.ClassID("DBNetworkSQL")
        .OtherClassID("ServerDB")
        .OtherClassID("SkarvelServerDB")
        .OtherClassID("SkarvelServerDBMSSQL")
        .OtherClassID("SkarvelServerDBMySQL")
        .Priority(-3)
        .Description("SkarvelDB (SQL)")
        .MessageQueue(mqtThread);
    TFieldDeclarer<TNetworkSQLDBConnection> f(d);
    f.String("Host", &TNetworkSQLDBConnection::fHost);
    f.String("Port", &TNetworkSQLDBConnection::fPort);
    f.String("Database", &TNetworkSQLDBConnection::fDatabase);
    f.String("User", &TNetworkSQLDBConnection::fUser);
    // Declared through Password instead of String, which sets it apart from the plain text
    // settings.
    f.Password("Password", &TNetworkSQLDBConnection::fPassword);
  }
  using TBaseSQLDBConnection::TBaseSQLDBConnection;

  // For stSQLite the result is an empty string, as that type has no server to reach.
  static std::string GetConnectionString(TDBSQLServerType iServerType, const std::string& iHost,
                                         const std::string& iPort, const std::string& iDatabase,
                                         const std::string& iUser, const std::string& iPassword,
                                         const std::string& iExtraOptions);
  static ISQLConnectionPtr CreateConnection(TDBSQLServerType iServerType, const std::string& iHost,
                                            const std::string& iPort, const std::string& iDatabase,
                                            const std::string& iUser, const std::string& iPassword,
                                            const std::string& iExtraOptions);

  TDBSQLServerType GetSQLServerType() override { return fServerType; }
  std::string BuildConnectionString() override;
  // Changes the type alone. Host, port and login stay as they are and go into the next string for
  // the new driver, so a port that belongs to the old server has to be changed too.
  void SetServerType(TDBSQLServerType iValue) { WriteFieldEx(fServerType, iValue, 0x10004); }
  std::string GetHost() { return ReadField(fHost); }
  std::string GetPort() { return ReadField(fPort); }
  std::string GetDatabase() { return ReadField(fDatabase); }
  std::string GetUser() { return ReadField(fUser); }
  // The server login's password, for the settings dialog's masked field.
  std::string GetPassword() { return ReadField(fPassword); }
  void SetHost(const std::string& iValue) { WriteFieldEx(fHost, iValue, 0x10004); }
  void SetPort(const std::string& iValue) { WriteFieldEx(fPort, iValue, 0x10004); }
  void SetDatabase(const std::string& iValue) { WriteFieldEx(fDatabase, iValue, 0x10004); }
  void SetUser(const std::string& iValue) { WriteFieldEx(fUser, iValue, 0x10004); }
  void SetPassword(const std::string& iValue) { WriteFieldEx(fPassword, iValue, 0x10004); }

 protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  // The server's kind and address, the database on it and the server's login.
  std::string DoDescribeLocation() override;

 private:
  // Atomic, so GetSQLServerType can read it without a read scope. The initial stPG is also what
  // DoSetConfig falls back to for an unknown key.
  std::atomic<TDBSQLServerType> fServerType{stPG};
  // An empty port is left out of the connection string. An empty user makes SQL Server log in with
  // the operating system's account, and the password is then not used.
  std::string fHost, fPort, fDatabase, fUser, fPassword;
};

}  // namespace skarvel
