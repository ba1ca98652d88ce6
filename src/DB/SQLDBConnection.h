#pragma once
// The configured direct SQL connections to the program's own database: a
// local SQLite file and a PostgreSQL, SQL Server or MySQL server, and the
// access they create for each user of the database.
#include <string>

#include "DB/DBConnection.h"
#include "DB/SQLDBBackend.h"

namespace skarvel {

class ISQLDBAccess : public virtual IDBAccess {
 public:
  static constexpr TGUID IID = "{9E0B7C41-5A2D-4E63-B8F1-3C6D2A94E057}"_guid;
  // A new connection, opened while no other thread opens one to the same database.
  virtual ISQLConnectionPtr CreateSQLConnection() = 0;
  virtual TDBSQLServerType GetServerType() = 0;
};
using ISQLDBAccessPtr = std::shared_ptr<ISQLDBAccess>;

// An access that runs requests on an SQL backend of its own: one backend for
// its whole life when persistent, otherwise a new one per request.
class TBaseSQLDBAccess : public virtual ISQLDBAccess {
 public:
  TBaseSQLDBAccess(IInstanceData& iInstance, TDBSQLServerType iServerType, std::string iConnectionString,
                   TDBAuthData iAuthData, TDBOptions iOptions, bool iPersistentBackend);

  ISQLConnectionPtr CreateSQLConnection() override;
  TDBSQLServerType GetServerType() override { return fServerType; }
  // A backend after the schema version check.
  std::shared_ptr<TSQLDBBackend> CreateBackend();

  IDBPermissionsPtr GetPermissions() override;
  std::string GetDatabaseUniqueID() override { return "SkarvelDB:" + GetDatabaseID(); }
  IPersistentStoragePtr ProcessRequestForStation(const std::string& iMethod, const std::string& iURL,
                                                 const std::string& iStation, const IStringsPtr& iParameters,
                                                 const IPersistentStoragePtr& iUploadDocument) override;
  std::string GetDatabaseID() override;
  IPlaylistPtr GetPlaylist(TDateTime iSlot, const std::string& iStation, int iSubPlaylist,
                           std::string* oVersion = nullptr) override;
  void SavePlaylist(const std::string& iStation, TDateTime iSlot, int iSubPlaylist, const IPlaylistPtr& iData) override;

 private:
  std::shared_ptr<TSQLDBBackend> Backend();

  IInstanceData& fInstance;
  TDBSQLServerType fServerType;
  std::string fConnectionString;
  TDBAuthData fAuthData;
  TDBOptions fOptions;
  bool fPersistentBackend;
  std::mutex fLock;
  std::shared_ptr<TSQLDBBackend> fBackend;
};

// The request path of an hour playlist: "/playlists/yyyy/mm/dd/hh/sub".
std::string DBHourPlaylistPath(TDateTime iSlot, int iSubPlaylist);

class TBaseSQLDBConnection : public TBaseDBConnection {
  SKARVEL_CLASS(TBaseSQLDBConnection, TBaseDBConnection)

 public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseSQLDBConnection> f(d);
    f.String("ExtraConnectionOptions", &TBaseSQLDBConnection::fExtraConnectionOptions).Filter(0x10004);
  }
  explicit TBaseSQLDBConnection(IInstanceData& iInstance);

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

  std::string fExtraConnectionOptions;
};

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

  static std::string GetConnectionString(const std::string& iFilename, const std::string& iSynchronousMode,
                                         const std::string& iExtraOptions);
  static ISQLConnectionPtr CreateConnection(const std::string& iFilename, const std::string& iSynchronousMode,
                                            const std::string& iExtraOptions);

  TDBSQLServerType GetSQLServerType() override { return stSQLite; }
  std::string BuildConnectionString() override;
  std::string GetFilename() { return ReadField(fFilename); }
  void SetFilename(const std::string& iValue) { WriteFieldEx(fFilename, iValue, 0x10004); }
  std::string GetSynchronousMode() { return ReadField(fSynchronousMode); }
  void SetSynchronousMode(const std::string& iValue) { WriteFieldEx(fSynchronousMode, iValue, 0x10004); }

 protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

 private:
  std::string fFilename;
  std::string fSynchronousMode;
};

class TNetworkSQLDBConnection : public TBaseSQLDBConnection {
  SKARVEL_CLASS(TNetworkSQLDBConnection, TBaseSQLDBConnection)

 public:
  static void DescribeClass(TClassDescription& d) {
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
    f.Password("Password", &TNetworkSQLDBConnection::fPassword);
  }
  using TBaseSQLDBConnection::TBaseSQLDBConnection;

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
  void SetServerType(TDBSQLServerType iValue) { WriteFieldEx(fServerType, iValue, 0x10004); }
  void SetHost(const std::string& iValue) { WriteFieldEx(fHost, iValue, 0x10004); }
  void SetPort(const std::string& iValue) { WriteFieldEx(fPort, iValue, 0x10004); }
  void SetDatabase(const std::string& iValue) { WriteFieldEx(fDatabase, iValue, 0x10004); }
  void SetUser(const std::string& iValue) { WriteFieldEx(fUser, iValue, 0x10004); }
  void SetPassword(const std::string& iValue) { WriteFieldEx(fPassword, iValue, 0x10004); }

 protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

 private:
  std::atomic<TDBSQLServerType> fServerType{stPG};
  std::string fHost, fPort, fDatabase, fUser, fPassword;
};

}  // namespace skarvel
