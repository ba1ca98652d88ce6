#include "DB/SQLDBConnection.h"

#include <cmath>
#include <cstdio>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/SQLDBConnections.h"
#include "Playlist/FileNames.h"

namespace skarvel {

// ---------------------------------------------------------------- access

TBaseSQLDBAccess::TBaseSQLDBAccess(IInstanceData& iInstance, TDBSQLServerType iServerType,
                                   std::string iConnectionString, TDBAuthData iAuthData, TDBOptions iOptions,
                                   bool iPersistentBackend)
    : fInstance(iInstance),
      fServerType(iServerType),
      fConnectionString(std::move(iConnectionString)),
      fAuthData(std::move(iAuthData)),
      fOptions(iOptions),
      fPersistentBackend(iPersistentBackend) {}

ISQLConnectionPtr TBaseSQLDBAccess::CreateSQLConnection() { return CreateLockedSQLConnection(fConnectionString); }

std::shared_ptr<TSQLDBBackend> TBaseSQLDBAccess::CreateBackend() {
  return CreateSQLDBBackend(fInstance, fConnectionString, fServerType, std::make_shared<TDBPermissions>(),
                            fOptions.Contains(dboCompatibilityMode));
}

std::shared_ptr<TSQLDBBackend> TBaseSQLDBAccess::Backend() {
  if (!fPersistentBackend) return CreateBackend();
  std::lock_guard guard(fLock);
  if (!fBackend) fBackend = CreateBackend();
  return fBackend;
}

IDBPermissionsPtr TBaseSQLDBAccess::GetPermissions() {
  // The credentials are not checked against the database's users here, so
  // they prove nothing: a login through this access gets no rights.
  auto none = std::make_shared<TDBPermissions>();
  none->UserLevel = dbulReadOnly;
  none->GeneralPermissions = {};
  none->LibraryPermissions = {};
  return none;
}

IPersistentStoragePtr TBaseSQLDBAccess::ProcessRequestForStation(const std::string& iMethod, const std::string& iURL,
                                                                 const std::string& iStation,
                                                                 const IStringsPtr& iParameters,
                                                                 const IPersistentStoragePtr& iUploadDocument) {
  TDBRequest request;
  request.Method = iMethod;
  request.Document = iURL;
  request.Station = iStation;
  request.Parameters = iParameters;
  request.UploadDocument = iUploadDocument;
  return Backend()->ProcessRequest(request, nullptr);
}

std::string TBaseSQLDBAccess::GetDatabaseID() {
  auto answer = ProcessRequestForStation("GET", "/config/dbid", "", nullptr, nullptr);
  return answer && answer->GetType() == ptString ? answer->AsString()->GetValue() : std::string();
}

std::string DBHourPlaylistPath(TDateTime iSlot, int iSubPlaylist) {
  TDateTimeParts p = DecodeDateTime(std::floor(iSlot * 24 + 1e-7) / 24 + 1e-8);
  char path[64];
  std::snprintf(path, sizeof path, "/playlists/%.4d/%.2d/%.2d/%.2d/%d", p.Year, p.Month, p.Day, p.Hour, iSubPlaylist);
  return path;
}

IPlaylistPtr TBaseSQLDBAccess::GetPlaylist(TDateTime iSlot, const std::string& iStation, int iSubPlaylist,
                                           std::string* oVersion) {
  auto answer = ProcessRequestForStation("GET", DBHourPlaylistPath(iSlot, iSubPlaylist), iStation, nullptr, nullptr);
  IPersistentObjectPtr info;
  if (oVersion) *oVersion = answer->AsObject()->FindObject("VersionInfo", info) ? info->FindString("Version", "") : "";
  IPlaylistPtr playlist = fInstance.GetFactory().CreatePlaylist();
  playlist->Load(answer);
  return playlist;
}

void TBaseSQLDBAccess::SavePlaylist(const std::string& iStation, TDateTime iSlot, int iSubPlaylist,
                                    const IPlaylistPtr& iData) {
  // Saved whatever version is stored now.
  auto parameters = TStringsAdapter::Create();
  parameters->Add("force=true");
  ProcessRequestForStation("PUT", DBHourPlaylistPath(iSlot, iSubPlaylist), iStation, parameters, iData->Save(0));
}

// ---------------------------------------------------------------- connections

TBaseSQLDBConnection::TBaseSQLDBConnection(IInstanceData& iInstance) : TBaseDBConnection(iInstance) {
  // A connection never configured logs in as the administrator.
  fAuthUser = "admin";
}

ISQLConnectionPtr TBaseSQLDBConnection::CreateSQLConnection() { return ::skarvel::CreateSQLConnection(BuildConnectionString()); }

IDBAccessPtr TBaseSQLDBConnection::CreateAccessWithAuthentication(const TDBAuthData& iAuthData,
                                                                  bool iPersistentBackend) {
  return std::make_shared<TBaseSQLDBAccess>(Instance(), GetSQLServerType(), BuildConnectionString(), iAuthData,
                                            GetOptions(), iPersistentBackend);
}

void TBaseSQLDBConnection::DoExecuteSQL(const std::string& iSQL) {
  CreateSQLConnection()->PrepareStatement(iSQL)->ExecuteUpdatePrepared();
}

std::string TLocalSQLDBConnection::GetConnectionString(const std::string& iFilename,
                                                       const std::string& iSynchronousMode,
                                                       const std::string& iExtraOptions) {
  return LocalSQLConnectionString(iFilename, iSynchronousMode, iExtraOptions);
}

ISQLConnectionPtr TLocalSQLDBConnection::CreateConnection(const std::string& iFilename,
                                                          const std::string& iSynchronousMode,
                                                          const std::string& iExtraOptions) {
  auto connection = ::skarvel::CreateSQLConnection(GetConnectionString(iFilename, iSynchronousMode, iExtraOptions));
  connection->SetLockWait(true);
  return connection;
}

std::string TLocalSQLDBConnection::BuildConnectionString() {
  TReadScope read(*this);
  return BuildLocalSQLConnectionString(fFilename, fSynchronousMode, fExtraConnectionOptions);
}

IConfigValuesPtr TLocalSQLDBConnection::DoGetConfig() {
  IConfigValuesPtr values = TBaseSQLDBConnection::DoGetConfig();
  values->WriteString("Filename", CollapseDataFolderPath(Instance(), fFilename));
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
  TReadScope read(*this);
  return NetworkSQLConnectionString(fServerType, fHost, fPort, fDatabase, fUser, fPassword, fExtraConnectionOptions);
}

IConfigValuesPtr TNetworkSQLDBConnection::DoGetConfig() {
  IConfigValuesPtr values = TBaseSQLDBConnection::DoGetConfig();
  values->WriteString("ServerType", DBEnumKey(fServerType.load()));
  return values;
}

void TNetworkSQLDBConnection::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseSQLDBConnection::DoSetConfig(iValues);
  TDBSQLServerType type = stPG;
  if (!DBEnumFromKey(iValues->ReadString("ServerType", "PG"), type)) type = stPG;
  fServerType = type;
}

}  // namespace skarvel
