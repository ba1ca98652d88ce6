/*
 * Prepares the sign-in to a database and sets up new ones. For an existing database the candidates
 * are filtered from the instance's list, ChooseDBLoginRoute() picks the way in, and
 * OpenDBManagerAccess() opens it with the credentials found. For a new one the administrator
 * password is checked before anything is created and is set as the last step on the database
 * itself. SetUpFirstLocalDatabase() joins both halves: it registers its connection with options
 * that lead the manager to the login dialog.
 */
#include "DB/DBManagerStart.h"

#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleCmdLine.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "DB/DBAuthManager.h"
#include "DB/DBImportSettings.h"
#include "DB/DBSetup.h"
#include "DB/SQLDBConnection.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"

namespace skarvel {

TDBManagerFlags TDBManagerFlags::From(const TSimpleCmdLineParser& iCommandLine, const char* iPassword) {
  return {iCommandLine.GetFlagValue("db", "db"), iCommandLine.GetFlagValue("U", "dbuser"),
          iPassword ? std::string(iPassword) : std::string()};
}

std::vector<std::shared_ptr<TBaseDBConnection>> DBManagerCandidates(IInstanceData& iInstance,
                                                                   const std::string& iDatabaseID) {
  std::vector<std::shared_ptr<TBaseDBConnection>> candidates;
  auto databases = iInstance.GetDatabases();
  if (!databases) return candidates;
  for (int i = 0; i < databases->GetCount(); ++i) {
    auto database = std::dynamic_pointer_cast<TBaseDBConnection>(databases->GetItem(i));
    // The cast gives null for entries of another kind, which are passed over like disabled ones.
    if (!database || !database->GetEnabled()) continue;
    if (!iDatabaseID.empty() && database->GetDatabaseID() != iDatabaseID) continue;
    candidates.push_back(database);
  }
  return candidates;
}

TDBLoginRoute ChooseDBLoginRoute(const std::vector<std::shared_ptr<TBaseDBConnection>>& iCandidates,
                                 const TDBManagerFlags& iFlags, TDBOption iLoginOption) {
  if (iCandidates.empty()) return dlrNoCandidate;
  // Both parts are needed: a user without a password falls through to the tests below. This test
  // comes first, so complete flags win even over a connection that demands a login.
  if (!iFlags.User.empty() && !iFlags.Password.empty()) return dlrCommandLine;
  // With two candidates somebody has to choose, so the dialog comes up even when neither demands a
  // login.
  if (iCandidates.size() == 1 && !iCandidates.front()->GetOptions().Contains(iLoginOption)) return dlrConfigured;
  return dlrDialog;
}

TDBAuthData DBLoginDialogPreset(TBaseDBConnection& iConnection, TDBOption iLoginOption) {
  const TDBOptions options = iConnection.GetOptions();
  if (options.Contains(iLoginOption) && !options.Contains(dboLoginDefaultCredentials)) return {};
  TDBAuthData auth = iConnection.GetDefaultAuthData();
  // Carries over the user and password alone, as fresh credentials.
  return TDBAuthData::NewCredentials(auth.User, auth.Password);
}

IDBAccessPtr OpenDBManagerAccess(TBaseDBConnection& iConnection, const TDBAuthData& iAuth, bool iPersistent) {
  return iConnection.CreateAccessWithAuthentication(iAuth, iPersistent);
}

std::string CreateLocalDatabaseWithStorage(IInstanceData& iInstance, const std::string& iFilename,
                                           const std::string& iExtraOptions, const std::string& iAdminPassword) {
  // Has to stay ahead of the folder and the file, so that a refused password leaves the disk
  // untouched.
  CheckNewDBAdminPassword(iInstance, iAdminPassword);
  const std::string music = iInstance.GetRootFolder() + "Music/";
  // Makes missing parent folders too and accepts a folder that is already there.
  std::filesystem::create_directories(music);
  const std::string id = CreateLocalDatabase(iFilename, iExtraOptions);
  auto connection = OpenLocalDatabaseForSetup(iFilename, iExtraOptions);
  auto storage = connection->PrepareStatement(
      "INSERT INTO storages (name, description, defaultLocation) VALUES (:name, :description, :location)");
  storage->SetStringByName("name", "Music");
  storage->SetStringByName("description", "");
  storage->SetStringByName("location", music);
  storage->ExecuteUpdatePrepared();
  // Files imported anywhere go to that storage until a folder says otherwise.
  auto rows = connection->PrepareStatement("SELECT MAX(idx) FROM storages")->ExecuteQueryPrepared();
  // The storage just inserted is the only one added here, and its idx is read back as the highest
  // in the table; config keeps it as text.
  if (rows->First()) {
    auto defaults = connection->PrepareStatement("INSERT INTO config (name, value) VALUES (:name, :value)");
    defaults->SetStringByName("name", std::string(TDBImportSettings::ConfigPrefix) + "Storage");
    defaults->SetMemoByName("value", std::to_string(rows->GetInt(1)));
    defaults->ExecuteUpdatePrepared();
  }
  // The new database starts with the default password, which is therefore handed over as the old
  // one.
  ChangeDBAdminPassword(iInstance, connection, DBDefaultAdminPassword(iInstance), iAdminPassword);
  return id;
}

std::string SetupNewDatabaseWithAdminPassword(IInstanceData& iInstance, const ISQLConnectionPtr& iConnection,
                                              TDBSQLServerType iServerType, const std::string& iAdminPassword) {
  CheckNewDBAdminPassword(iInstance, iAdminPassword);
  // Unlike the local case no storage is added, so imports get no default here.
  const std::string id = SetupNewDatabase(iConnection, iServerType);
  ChangeDBAdminPassword(iInstance, iConnection, DBDefaultAdminPassword(iInstance), iAdminPassword);
  return id;
}

std::shared_ptr<TLocalSQLDBConnection> SetUpFirstLocalDatabase(IInstanceData& iInstance,
                                                               const std::string& iAdminPassword) {
  const std::string file = iInstance.GetRootFolder() + "database.skdb";
  const std::string id = CreateLocalDatabaseWithStorage(iInstance, file, "", iAdminPassword);

  auto database = CreateInstanceObject<TLocalSQLDBConnection>(iInstance);
  database->SetFilename(file);
  database->SetDatabaseID(id);
  // With the options below, DBLoginDialogPreset() fills in this user name and leaves the password
  // field empty.
  database->SetAuthData(TDBAuthData::NewCredentials(DB_ADMIN_USER, ""));
  TDBOptions options = database->GetOptions();
  // No password is kept, so the folder importer asks for the login as well.
  options.Include(dboManagementLogin).Include(dboAutoImporterLogin).Include(dboLoginDefaultCredentials);
  database->SetOptions(options);
  auto databases = iInstance.GetDatabases();
  if (!databases) throw EMessage("This program keeps no database list.");
  databases->Add(database);
  // Without a configuration the entry lives only in the instance's list and is gone with it.
  if (auto config = iInstance.GetConfig()) {
    // Writes the whole list, the entries that were there before included.
    config->WriteMultiSectionValues("database", "Database", databases->GetConfig());
    config->Flush();
  }
  return database;
}

void DeclareDBManagerPreviewNode(IInstanceData& iInstance) {
  if (IPlaybackAudioRoutingPtr routing = iInstance.GetPlaybackRouting())
    routing->AddNode(DBMANAGER_PREVIEW_ROUTING_NODE, "DefaultPFL", "", "PFL\\Database Window", 4, ncPFL, {});
}

}  // namespace skarvel
