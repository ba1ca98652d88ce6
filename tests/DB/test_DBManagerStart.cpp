// How the database manager finds its database and signs in before any
// window: the candidates, the road of the sign-in, what the login dialog
// is pre-filled with, and the root's first local database, which keeps no
// built-in password and stores none in the program's configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "Classes/core/SimpleCmdLine.h"
#include "Classes/lists/DatabaseList.h"
#include "DB/DBAuthManager.h"
#include "DB/DBManagerStart.h"
#include "DB/DBSchema.h"
#include "DB/DBSetup.h"
#include "DB/SQLDBConnection.h"
#include "DBAccessTestSupport.h"

namespace skarvel {
namespace {

class DBManagerStart : public ::testing::Test {
 protected:
  // The list's and the connections' threads end before the instance they
  // read goes: the instance lets go of the list, which goes at once.
  ~DBManagerStart() override {
    fInstance.GetServices().Clear();
    Databases.reset();
  }

  std::shared_ptr<TLocalSQLDBConnection> AddConnection(const std::string& iID, TDBOptions iOptions = {},
                                                       bool iEnabled = true) {
    auto connection = CreateInstanceObject<TLocalSQLDBConnection>(fInstance);
    connection->SetDatabaseID(iID);
    connection->SetOptions(iOptions);
    connection->SetAuthData(TDBAuthData::NewCredentials("user-" + iID, "secret-" + iID));
    connection->SetEnabled(iEnabled);
    Databases->Add(connection);
    return connection;
  }
  std::vector<std::string> CandidateIDs(const std::string& iID) {
    std::vector<std::string> ids;
    for (const auto& c : DBManagerCandidates(fInstance, iID)) ids.push_back(c->GetDatabaseID());
    return ids;
  }

  TDBAccessTestInstance fInstance;
  std::shared_ptr<TDatabaseList> Databases =
      fInstance.Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(fInstance, true));
};

TEST_F(DBManagerStart, CandidatesAreTheEnabledConnectionsAndTheIDMustMatchExactly) {
  AddConnection("MUSIC");
  AddConnection("ADS", {}, false);
  AddConnection("NEWS");
  EXPECT_EQ(CandidateIDs(""), (std::vector<std::string>{"MUSIC", "NEWS"}));
  EXPECT_EQ(CandidateIDs("NEWS"), (std::vector<std::string>{"NEWS"}));
  EXPECT_TRUE(CandidateIDs("music").empty());  // letter case counts
  EXPECT_TRUE(CandidateIDs("ADS").empty());    // switched off
}

TEST_F(DBManagerStart, TheSignInTakesTheCommandLineTheConnectionOrTheDialog) {
  auto plain = AddConnection("PLAIN");
  auto demanding = AddConnection("LOGIN", TDBOptions{dboManagementLogin});
  auto importerOnly = AddConnection("IMPORT", TDBOptions{dboAutoImporterLogin});
  using TList = std::vector<std::shared_ptr<TBaseDBConnection>>;
  struct TCase {
    const char* Name;
    TList Candidates;
    TDBManagerFlags Flags;
    TDBLoginRoute Route;
  };
  const TCase cases[] = {
      {"nothing to connect to", {}, {}, dlrNoCandidate},
      {"one plain connection", {plain}, {}, dlrConfigured},
      {"one that demands the login", {demanding}, {}, dlrDialog},
      {"another tool's login is not this one's", {importerOnly}, {}, dlrConfigured},
      {"two connections", {plain, importerOnly}, {}, dlrDialog},
      {"user and password given", {demanding, plain}, {"", "admin", "pw"}, dlrCommandLine},
      {"a user without password", {demanding}, {"", "admin", ""}, dlrDialog},
      {"a password without user", {plain}, {"", "", "pw"}, dlrConfigured},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseDBLoginRoute(c.Candidates, c.Flags, dboManagementLogin), c.Route) << c.Name;
}

TEST_F(DBManagerStart, TheDialogIsPrefilledUnlessTheConnectionDemandsALoginWithoutDefaults) {
  struct TCase {
    TDBOptions Options;
    bool Filled;
  };
  const TCase cases[] = {{{}, true},
                         {{dboManagementLogin}, false},
                         {{dboManagementLogin, dboLoginDefaultCredentials}, true},
                         {{dboAutoImporterLogin}, true}};
  for (const auto& c : cases) {
    auto connection = AddConnection("DB");
    connection->SetOptions(c.Options);
    TDBAuthData preset = DBLoginDialogPreset(*connection, dboManagementLogin);
    EXPECT_EQ(preset.User, c.Filled ? "user-DB" : "");
    EXPECT_EQ(preset.Password, c.Filled ? "secret-DB" : "");
  }
}

TEST_F(DBManagerStart, ThePasswordNeverComesFromTheCommandLine) {
  TSimpleCmdLineParser line({"skarvel-gui", "-mode", "db", "-db", "MUSIC", "--dbuser", "anna", "-P", "typed"});
  TDBManagerFlags flags = TDBManagerFlags::From(line, "from-environment");
  EXPECT_EQ(flags.DatabaseID, "MUSIC");
  EXPECT_EQ(flags.User, "anna");
  EXPECT_EQ(flags.Password, "from-environment");
  EXPECT_EQ(TDBManagerFlags::From(line, nullptr).Password, "");
}

TEST_F(DBManagerStart, TheFirstLocalDatabaseHasTheChosenPasswordAStorageAndIsConfiguredWithoutIt) {
  const std::string file = fInstance.GetRootFolder() + "database.skdb";
  for (const std::string& refused : {std::string(), DBDefaultAdminPassword(fInstance)}) {
    EXPECT_THROW(SetUpFirstLocalDatabase(fInstance, refused), EMessage) << refused;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(Databases->GetCount(), 0);
  }

  auto database = SetUpFirstLocalDatabase(fInstance, "Our own 1");
  ASSERT_EQ(Databases->GetCount(), 1);
  EXPECT_EQ(database->GetDatabaseID(), ReadLocalDatabaseID(file, ""));
  // No password is kept: the manager and the folder importer both ask for the login.
  EXPECT_TRUE(database->GetOptions().Contains(dboManagementLogin));
  EXPECT_TRUE(database->GetOptions().Contains(dboAutoImporterLogin));
  EXPECT_EQ(database->GetDefaultAuthData().User, DB_ADMIN_USER);
  EXPECT_EQ(database->GetDefaultAuthData().Password, "");

  auto connection = TLocalSQLDBConnection::CreateConnection(file, "OFF", "");
  EXPECT_EQ(GetDBSchemaVersion(connection), DBSchemaVersion);
  EXPECT_EQ(CheckDBAdminPassword(fInstance, connection, "Our own 1"), alGranted);
  EXPECT_EQ(CheckDBAdminPassword(fInstance, connection, DBDefaultAdminPassword(fInstance)), alRefused);
  auto rows = connection->PrepareStatement("SELECT idx, name, defaultLocation FROM storages")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetString(2), "Music");
  EXPECT_EQ(rows->GetString(3), fInstance.GetRootFolder() + "Music/");
  const std::string storage = std::to_string(rows->GetInt(1));
  rows = connection->PrepareStatement("SELECT value FROM config WHERE name='ImportStorage'")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetMemo(1), storage);  // imports go there unless a folder says otherwise
  EXPECT_TRUE(std::filesystem::is_directory(fInstance.GetRootFolder() + "Music"));

  // What the configuration keeps of it: the file and the ID, never a password.
  auto sections = fInstance.Config->ReadMultiSectionValues("database", "Database");
  ASSERT_EQ(sections->GetCount(), 1);
  std::string stored;
  for (const auto& line : sections->GetItem(0)->ToStringArray()) stored += line + "\n";
  EXPECT_NE(stored.find(database->GetDatabaseID()), std::string::npos) << stored;
  EXPECT_EQ(stored.find("Our own 1"), std::string::npos) << stored;
}

// The playout signs in to the first database with the connection's user and
// the password of the environment, since the connection keeps none; when
// that fails, the error says where the password goes.
TEST_F(DBManagerStart, TheFirstDatabaseSignsInWithThePasswordOfTheEnvironment) {
  struct TEnvironmentScope {
    std::optional<std::string> Saved;
    TEnvironmentScope() {
      if (const char* value = std::getenv(DBManagerPasswordVariable)) Saved = value;
    }
    ~TEnvironmentScope() {
      if (Saved)
        setenv(DBManagerPasswordVariable, Saved->c_str(), 1);
      else
        unsetenv(DBManagerPasswordVariable);
    }
  } restore;
  auto database = SetUpFirstLocalDatabase(fInstance, "Our own 1");
  struct TCase {
    const char* Environment;  // nullptr: not set
    std::string Told;         // empty: signed in
  } cases[] = {
      {nullptr, "its connection keeps no password, give it in the environment variable SKARVEL_DBPASSWORD"},
      {"wrong", "its connection keeps no password, and the one in SKARVEL_DBPASSWORD is refused"},
      {"Our own 1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Environment ? c.Environment : "(not set)");
    if (c.Environment)
      setenv(DBManagerPasswordVariable, c.Environment, 1);
    else
      unsetenv(DBManagerPasswordVariable);
    try {
      IDBAccessPtr access = database->CreateAccess(false);
      EXPECT_TRUE(c.Told.empty());
      EXPECT_TRUE(access);
    } catch (const EAccessDenied& e) {
      EXPECT_NE(std::string(e.what()).find(c.Told), std::string::npos) << e.what();
      EXPECT_FALSE(c.Told.empty()) << e.what();
    }
  }
  // A password the connection keeps is used as it is.
  setenv(DBManagerPasswordVariable, "Our own 1", 1);
  database->SetAuthData(TDBAuthData::NewCredentials(DB_ADMIN_USER, "kept but wrong"));
  EXPECT_THROW(database->CreateAccess(false), EAccessDenied);
}

}  // namespace
}  // namespace skarvel
