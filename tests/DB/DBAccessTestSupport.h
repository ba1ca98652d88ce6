#pragma once
// An instance with the real factory and file-item creators (no audio
// engine: items get what file names and the Playlist layer give), a fresh
// database on one engine with one storage folder, and access objects on it
// for any user.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/MemoryConfiguration.h"
#include "Classes/TestInstance.h"
#include "DB/DBAuthManager.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBAccess.h"
#include "DBTestDatabase.h"
#include "Instance/core/Factory.h"
#include "Playlist/ItemTools.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/Playlist.h"

namespace skarvel {

class TDBAccessTestInstance : public test::TTestInstance {
 public:
  TDBAccessTestInstance() : fFactory(CreateFactoryServices(*this)) {
    TFactoryRegistry classes;
    RegisterPlaylistClasses(classes);
    RegisterPlaylistItemClasses(classes);
    classes.RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    for (const TGUID& guid : {IPlaylist::IID, IPlaylistItem::IID})
      for (const auto& c : classes.GetClasses(guid)) fFactory->RegisterClass(guid, c, 0);
    for (const char* extension : {"mp3", "wav"}) fFactory->RegisterAudioFileExtension(extension);
  }
  std::shared_ptr<test::TMemoryConfiguration> Config =
      Provide<IConfiguration>(std::make_shared<test::TMemoryConfiguration>());

 private:
  std::shared_ptr<TFactory> fFactory;
};

// Stored users get hashes this cheap: the slow count is the store's business, not the tests'.
inline constexpr int DBTestHashIterations = 1000;

// A stored user of the database's own store with these permissions (a JSON
// text, or SQL NULL when empty).
inline void AddDBTestUser(IInstanceData& iInstance, const ISQLConnectionPtr& iConnection, const std::string& iName,
                          const std::string& iPassword, const std::string& iPermissions) {
  TDBSimpleAuthManager manager(iInstance, iConnection);
  std::string salt, hash;
  TSimpleAuthManager::MakePasswordHash(iPassword, DBTestHashIterations, salt, hash);
  auto user = iConnection->PrepareInsertStatement(
      "id", "INSERT INTO auth_users (name, pw_salt, pw_hash) VALUES (:name, :salt, :hash)");
  user->SetStringByName("name", iName);
  user->SetStringByName("salt", salt);
  user->SetStringByName("hash", hash);
  int64_t id = user->ExecuteInsert();
  auto scope = iConnection->PrepareStatement(
      "INSERT INTO auth_user_scopes (user_id, scope_id, permissions) VALUES (:user, :scope, :permissions)");
  scope->SetIntByName("user", id);
  scope->SetIntByName("scope", manager.GetScopeID());
  iPermissions.empty() ? scope->SetNullByName("permissions", ftString)
                       : scope->SetMemoByName("permissions", iPermissions);
  scope->ExecuteUpdatePrepared();
}

class DBAccessOnEngine : public ::testing::TestWithParam<TDBTestEngine> {
 protected:
  void SetUp() override {
    fDatabase = std::make_unique<TDBTestDatabase>(GetParam());
    if (!fDatabase->Available()) GTEST_SKIP() << fDatabase->SkipReason();
    fConnection = fDatabase->Connect();
    CreateDatabaseSchema(fConnection, GetParam().ServerType);
    fStorage = fInstance.GetRootFolder() + "storage/";
    std::filesystem::create_directories(fStorage);
    auto insert = fConnection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
    insert->SetStringByName("l", fStorage);
    insert->ExecuteUpdatePrepared();
    Run("INSERT INTO stations (name) VALUES ('Second')");
  }

  void Run(const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }

  // A stored user with these permissions (a JSON text, or SQL NULL when empty).
  void AddUser(const std::string& iName, const std::string& iPassword, const std::string& iPermissions) {
    AddDBTestUser(fInstance, fConnection, iName, iPassword, iPermissions);
  }

  std::shared_ptr<TBaseSQLDBAccess> Access(const TDBAuthData& iAuth, TDBAccessConfig iConfig = {}) {
    if (iConfig.DefaultStation.empty()) iConfig.DefaultStation = "1";
    return TBaseSQLDBAccess::Create(fInstance, iConfig, GetParam().ServerType, fDatabase->ConnectionString(), iAuth,
                                    true);
  }
  std::shared_ptr<TBaseSQLDBAccess> AdminAccess() {
    return Access(TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD));
  }

  TDBAccessTestInstance fInstance;
  std::unique_ptr<TDBTestDatabase> fDatabase;
  ISQLConnectionPtr fConnection;
  std::string fStorage;  // storage 1's folder, ending in "/"
};

}  // namespace skarvel
