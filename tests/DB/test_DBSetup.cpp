// Looking after a database itself: a new database and a new local file, the
// version check, the upgrade from the oldest version with the backup copy
// of a local file first, and the maintenance tasks, on every engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Classes/core/SkarvelTypes.h"
#include "DB/DBSchema.h"
#include "DB/DBSetup.h"
#include "DB/SQLDBConnection.h"
#include "DB/SQLDBConnections.h"
#include "DB/DBAuthManager.h"
#include "DB/DBManagerStart.h"
#include "DB/SQLDBAccess.h"
#include "DBAccessTestSupport.h"
#include "DBTestDatabase.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// A query that yields no row gives -1, so it can't be mistaken for a count of zero. The SQL must
// put the number in the first column.
int64_t CountOf(const ISQLConnectionPtr& iConnection, const std::string& iSQL) {
  auto rows = iConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
  return rows->First() ? rows->GetInt(1) : -1;
}

std::string StoredValue(const ISQLConnectionPtr& iConnection, const std::string& iName) {
  auto query = iConnection->PrepareStatement("SELECT value FROM config WHERE name=:name");
  query->SetStringByName("name", iName);
  auto rows = query->ExecuteQueryPrepared();
  return rows->First() ? rows->GetMemo(1) : "<none>";
}

// Without members of its own, the class gives these tests a separate suite name, so that the
// instantiation below runs them once per entry of DBTestEngines.
class DBSetupOnEngine : public DBEmptyEngineTest {};

INSTANTIATE_TEST_SUITE_P(Engines, DBSetupOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBSetupOnEngine, NewDatabaseGetsItsIdentityAndTheCurrentVersionOnce) {
  const std::string id = SetupNewDatabase(fConnection, Type());
  // The ID is a GUID in text form: 32 hex digits and 4 hyphens make 36 characters, and the two
  // braces bring it to 38.
  EXPECT_EQ(id.size(), 38u) << id;
  EXPECT_EQ(id.front(), '{');
  EXPECT_EQ(id.back(), '}');
  EXPECT_EQ(StoredValue(fConnection, "dbid"), id);
  // The version is written out here as in the cases of the next test, so a new schema version
  // means changing these literals along with DBSchemaVersion.
  EXPECT_EQ(StoredValue(fConnection, "schemaversion"), "25");
  EXPECT_EQ(CountOf(fConnection, "SELECT COUNT(*) FROM stations WHERE name='Default'"), 1);

  // A second set-up meets the tables and stops before it writes anything.
  EXPECT_ANY_THROW(SetupNewDatabase(fConnection, Type()));
  EXPECT_EQ(CountOf(fConnection, "SELECT COUNT(*) FROM config WHERE name='dbid'"), 1);
  EXPECT_EQ(StoredValue(fConnection, "dbid"), id);
}

TEST_P(DBSetupOnEngine, VersionCheckSaysWhatToDo) {
  CreateDatabaseSchema(fConnection, Type());
  struct TCase {
    std::string Stored;
    int Version;
    TDBSchemaState State;
    std::string Message;
  };
  // The tables are of the current version throughout and just the stored number changes, so the
  // check has to judge by that number: one equal to 25 passes, 16 asks for an upgrade, 26 is
  // refused. The too-new case must stay last, because the upgrade attempt after the loop relies on
  // 26 still being stored.
  const TCase cases[] = {
      {"25", 25, dssUpToDate, "Your database schema is up to date."},
      {"16", 16, dssNeedsUpgrade, "Your database schema needs to be upgraded."},
      {"26", 26, dssTooNew,
       "This software version is too old for database schema. Please upgrade the Skarvel software."},
  };
  for (const auto& c : cases) {
    auto update = fConnection->PrepareStatement("UPDATE config SET value=:v WHERE name='schemaversion'");
    update->SetStringByName("v", c.Stored);
    update->ExecuteUpdatePrepared();
    TDBSchemaCheck check = CheckDBSchema(fConnection);
    EXPECT_EQ(check.Version, c.Version) << c.Stored;
    EXPECT_EQ(check.State, c.State) << c.Stored;
    EXPECT_EQ(check.Message, c.Message) << c.Stored;
  }
  // Too new is never "upgraded": nothing is touched.
  EXPECT_THROW(UpgradeDatabase(fConnection, Type()), EMessage);
  EXPECT_EQ(StoredValue(fConnection, "schemaversion"), "26");
}

TEST_P(DBSetupOnEngine, UpgradeFromTheOldestVersionReportsEveryStep) {
  // The oldest version that can be upgraded depends on the engine, so the start is asked for and
  // not written out.
  const int oldest = DBOldestUpgradableVersion(Type());
  CreateDatabaseSchemaAtVersion(fConnection, Type(), oldest);
  // This row goes in under the old schema and is counted again after the upgrade, to show that the
  // steps carry existing data along.
  Run("INSERT INTO items (title) VALUES ('Kept')");

  std::vector<int> reported;
  // The callback receives the version each step reaches, and the return value is the version
  // arrived at.
  EXPECT_EQ(UpgradeDatabase(fConnection, Type(), [&](int v) { reported.push_back(v); }), DBSchemaVersion);
  std::vector<int> expected;
  // The starting version itself is not reported. From 16 to 25, for example, the list would be 17,
  // 18 and so on up to 25, in that order and without gaps.
  for (int v = oldest + 1; v <= DBSchemaVersion; ++v) expected.push_back(v);
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(CheckDBSchema(fConnection).State, dssUpToDate);
  EXPECT_EQ(CountOf(fConnection, "SELECT COUNT(*) FROM items WHERE title='Kept'"), 1);
  // The user store of the current version is there.
  EXPECT_GE(CountOf(fConnection, "SELECT COUNT(*) FROM auth_scopes"), 0);

  // Up to date: a second run does nothing and reports nothing.
  reported.clear();
  EXPECT_EQ(UpgradeDatabase(fConnection, Type(), [&](int v) { reported.push_back(v); }), DBSchemaVersion);
  EXPECT_TRUE(reported.empty());
}

TEST_P(DBSetupOnEngine, AgeTasksDeleteOnlyWhatIsOlderThanTheirOwnLimit) {
  CreateDatabaseSchema(fConnection, Type());
  // The log and playlist rows below refer to this item as 1, which relies on the first key handed
  // out in a new table being 1.
  Run("INSERT INTO items (title, artist, type, duration, xmltype) VALUES ('Song', 'Band', 'Music', 200, 'File')");
  // A fixed day keeps the test independent of the clock. TDateTime counts in days, so whole
  // numbers move the date and fractions the time of day.
  const TDateTime midnight = ISO8601ToDate("2026-06-30", 0);
  ASSERT_GT(midnight, 0);
  // 0.75 of a day is 18:00. If the limit were counted back from this moment and not from midnight,
  // the rows at noon of the 30th day would be deleted and the counts below would change.
  const TDateTime today = midnight + 0.75;  // the time of day does not count
  constexpr TDateTime kSecond = 1.0 / 86400;
  // A row iDaysAgo days before today, at iTimeOfDay of that day.
  auto addLog = [&](int iDaysAgo, TDateTime iTimeOfDay = 0.5) {
    auto insert = fConnection->PrepareStatement(
        "INSERT INTO playlistlog (starttime, station, item, uniqueid) VALUES (:t, 1, 1, :u)");
    // With iDaysAgo 30 and the default 0.5 this is 31 May 2026 at 12:00.
    insert->SetTimestampByName("t", midnight - iDaysAgo + iTimeOfDay);
    insert->SetStringByName("u", std::to_string(iDaysAgo) + "@" + std::to_string(iTimeOfDay));
    insert->ExecuteUpdatePrepared();
  };
  auto addPlaylist = [&](int iDaysAgo, TDateTime iTimeOfDay = 10.0 / 24) {
    auto insert = fConnection->PrepareStatement(
        "INSERT INTO playlist (station, subplaylist, slot, pos, item) VALUES (1, 0, :t, 0, 1)");
    insert->SetTimestampByName("t", midnight - iDaysAgo + iTimeOfDay);
    insert->ExecuteUpdatePrepared();
  };
  // The days lie closely around both limits, 29 to 31 and 179 to 181, with some well inside and
  // well outside. Both tables get the same nine days, so each task can be seen to leave the
  // other's table alone.
  for (int days : {1, 29, 30, 31, 100, 179, 180, 181, 400}) {
    addLog(days);
    addPlaylist(days);
  }
  // The limit day itself is not older than the limit, from its first
  // instant on; the last second before it is.
  addLog(30, 0);
  // A negative time of day falls on the day before: with a limit of 30 days the cutoff is 31 May
  // 00:00:00, and this row is at 30 May 23:59:59.
  addLog(30, -kSecond);
  addPlaylist(180, 0);
  // Here the cutoff is 1 January 2026 00:00:00, so this row lies in the last second of 2025.
  addPlaylist(180, -kSecond);
  Run("INSERT INTO item_icons (item, filename, data) VALUES (1, 'a.png', 'x')");

  RunDBMaintenanceTask(fConnection, Type(), dmtCleanUpHistory, 30, today);
  // 1, 29 and 30 days old, and the first instant of the 30th day.
  EXPECT_EQ(CountOf(fConnection, "SELECT COUNT(*) FROM playlistlog"), 4);
  // Nine days plus the two boundary rows make 11, all still there.
  EXPECT_EQ(CountOf(fConnection, "SELECT COUNT(*) FROM playlist"), 11);  // the history's limit only

  RunDBMaintenanceTask(fConnection, Type(), dmtDeleteOldPlaylists, 180, today);
  // 181 and 400 days old and the last second before the 180th day went.
  EXPECT_EQ(CountOf(fConnection, "SELECT COUNT(*) FROM playlist"), 8);
  EXPECT_EQ(CountOf(fConnection, "SELECT COUNT(*) FROM item_icons"), 1);

  // This task takes neither a limit nor a day. It empties the icon table, while the item the icon
  // belonged to must stay.
  RunDBMaintenanceTask(fConnection, Type(), dmtDeleteItemIcons);
  EXPECT_EQ(CountOf(fConnection, "SELECT COUNT(*) FROM item_icons"), 0);
  EXPECT_EQ(CountOf(fConnection, "SELECT COUNT(*) FROM items"), 1);
}

TEST_P(DBSetupOnEngine, IndexCheckRemakesAMissingIndex) {
  CreateDatabaseSchema(fConnection, Type());
  const std::set<std::string> schemaIndices = [&] {
    std::set<std::string> names;
    for (const auto& name : DBSchemaIndexNames(Type())) names.insert(name);
    return names;
  }();
  // The maintenance task can only be expected to remake an index that the schema lists, so the
  // test stops here if the name is no longer among them.
  ASSERT_TRUE(schemaIndices.count("playlistlog_uniqueid"));
  // MySQL's DROP INDEX needs the table named as well; the other two engines find the index by its
  // name alone.
  Run(Type() == stMySQL ? "DROP INDEX playlistlog_uniqueid ON playlistlog" : "DROP INDEX playlistlog_uniqueid");
  // Each engine keeps its list of indices in a catalogue of its own, so the question is put three
  // ways but gives the same answer, 0 or 1.
  auto indexCount = [&] {
    switch (Type()) {
      case stSQLite:
        return CountOf(fConnection, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='playlistlog_uniqueid'");
      case stPG:
        return CountOf(fConnection, "SELECT COUNT(*) FROM pg_indexes WHERE indexname='playlistlog_uniqueid'");
      default:
        // The statistics view has one row per column of an index, hence the DISTINCT, and it
        // covers all databases of the server, hence the limit to the current one.
        return CountOf(fConnection,
                       "SELECT COUNT(DISTINCT index_name) FROM information_schema.statistics WHERE "
                       "table_schema=DATABASE() AND index_name='playlistlog_uniqueid'");
    }
  };
  // The index must be seen to be gone first; otherwise the 1 after the task would prove nothing.
  ASSERT_EQ(indexCount(), 0);
  RunDBMaintenanceTask(fConnection, Type(), dmtCheckIndices);
  EXPECT_EQ(indexCount(), 1);
  // Run again over complete indices, nothing fails.
  EXPECT_NO_THROW(RunDBMaintenanceTask(fConnection, Type(), dmtCheckIndices));

  // Vacuuming is offered for SQLite alone. On the server engines the task must answer with an
  // error and not pass silently.
  if (Type() == stSQLite)
    EXPECT_NO_THROW(RunDBMaintenanceTask(fConnection, Type(), dmtVacuum));
  else
    EXPECT_THROW(RunDBMaintenanceTask(fConnection, Type(), dmtVacuum), EMessage);
}

TEST_P(DBSetupOnEngine, ADamagedSchemaIsReportedAndNeverUpgradedOver) {
  struct TCase {
    const char* Damage;
    std::string Missing;
  };
  // Each case takes away one thing, a whole table or a single column, and gives the exact name
  // under which it must be reported.
  const TCase cases[] = {
      {"DROP TABLE item_icons", "table item_icons"},
      {"ALTER TABLE storages DROP COLUMN importfolder", "column storages.importfolder"},
  };
  for (const auto& c : cases) {
    // The connection is let go before the database it belongs to is replaced. The first case would
    // otherwise leave its damage behind for the second.
    fConnection.reset();  // each case on a database of its own
    fDatabase = std::make_unique<TDBTestDatabase>(GetParam());
    fConnection = fDatabase->Connect();
    CreateDatabaseSchema(fConnection, Type());
    // An intact schema must give an empty list, so that what is found after the damage comes from
    // the damage.
    ASSERT_EQ(FindDBSchemaDamage(fConnection), std::vector<std::string>{}) << "whole schema";
    Run(c.Damage);
    EXPECT_EQ(FindDBSchemaDamage(fConnection), std::vector<std::string>{c.Missing}) << c.Damage;
    const TDBSchemaCheck check = CheckDBSchema(fConnection);
    // The stored version is still the current one, so the number alone would say "up to date"; the
    // state has to come from comparing the tables.
    EXPECT_EQ(check.Version, DBSchemaVersion);
    EXPECT_EQ(check.State, dssDamaged) << c.Damage;
    EXPECT_NE(check.Message.find("damaged"), std::string::npos) << check.Message;
    EXPECT_NE(check.Message.find(c.Missing), std::string::npos) << check.Message;
    // The upgrade says so instead of answering "up to date".
    try {
      UpgradeDatabase(fConnection, Type());
      // This is reached only if the upgrade returns normally. ADD_FAILURE records the failure
      // without throwing, so the handler below doesn't see it.
      ADD_FAILURE() << "a damaged schema passed as up to date: " << c.Damage;
    } catch (const EMessage& e) {
      EXPECT_EQ(e.what(), check.Message);
    }
  }
}

TEST_P(DBSetupOnEngine, ANewDatabaseOpensOnlyWithTheAdministratorPasswordChosenForIt) {
  TDBAccessTestInstance instance;
  // The built-in password is refused before anything is made.
  EXPECT_THROW(SetupNewDatabaseWithAdminPassword(instance, fConnection, Type(), DBDefaultAdminPassword(instance)),
               EMessage);
  EXPECT_THROW(SetupNewDatabaseWithAdminPassword(instance, fConnection, Type(), ""), EMessage);
  // The version can't be read because there are no tables yet, which shows that both refusals came
  // before the schema was made.
  EXPECT_ANY_THROW(GetDBSchemaVersion(fConnection));

  const std::string id = SetupNewDatabaseWithAdminPassword(instance, fConnection, Type(), "Wren-42-lantern");
  EXPECT_EQ(StoredValue(fConnection, "dbid"), id);
  EXPECT_EQ(CheckDBSchema(fConnection).State, dssUpToDate);
  // The stored value must not contain the password in clear text.
  EXPECT_EQ(StoredValue(fConnection, "adminpassword").find("Wren-42-lantern"), std::string::npos);

  TDBAccessConfig config;
  config.DefaultStation = "1";
  // Each call signs in anew through the connection string, so every password is tried against the
  // database as it was set up.
  auto open = [&](const std::string& iPassword) {
    TDBAuthData auth = TDBAuthData::NewCredentials(DB_ADMIN_USER, iPassword);
    auth.Remote = true;  // as a server's users sign in
    return TBaseSQLDBAccess::Create(instance, config, Type(), fDatabase->ConnectionString(), auth, false);
  };
  // Usable: the administrator signs in over the network and reads and adds.
  auto access = open("Wren-42-lantern");
  // The cast gives null if the answer is not an array, and the assertion then stops the test
  // before the pointer is used.
  auto stations = std::dynamic_pointer_cast<IPersistentArray>(access->ProcessRequest("GET", "/stations"));
  ASSERT_TRUE(stations);
  ASSERT_EQ(stations->GetCount(), 1);
  auto storage = CreatePersistentObject();
  storage->SetString("Name", "Archive");
  storage->SetString("DefaultLocation", "/srv/archive/");
  access->ProcessRequest("POST", "/storages", nullptr, storage);
  // The count goes through the fixture's connection and not through the access object, so it sees
  // what really reached the database.
  EXPECT_EQ(CountOf(fConnection, "SELECT COUNT(*) FROM storages WHERE name='Archive'"), 1);
  // The built-in password is tried again here: once another was chosen, it must not open the
  // database.
  for (const std::string& wrong : {std::string("wrong"), DBDefaultAdminPassword(instance)})
    EXPECT_ANY_THROW(open(wrong)) << wrong;
}

// A local database file: made new over an old file, opened, backed up before
// its upgrade.
class LocalDatabaseFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(fFolder); }
  // This runs after the test body has ended, when the connections held in its local variables have
  // been released.
  void TearDown() override { fs::remove_all(fFolder); }

  // The process number keeps test programs running side by side out of each other's folder. fFile
  // is built from fFolder, and members are initialised in the order they are declared, so fFolder
  // has to come first.
  fs::path fFolder = fs::temp_directory_path() / ("skarvel-dbsetup-" + std::to_string(getpid()));
  std::string fFile = (fFolder / "database.skdb").string();
};

TEST_F(LocalDatabaseFileTest, NewDatabaseReplacesAnExistingFile) {
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // database is made over it.
  std::ofstream(fFile) << "an old file that is no database";
  std::ofstream(fFile + "-wal") << "a stale journal";
  const std::string id = CreateLocalDatabase(fFile, "");
  // The new database may have a journal of its own, so the file's existence alone is no failure.
  // 15 bytes is the length of the text written above and marks the stale one.
  EXPECT_FALSE(fs::exists(fFile + "-wal") && fs::file_size(fFile + "-wal") == 15);
  EXPECT_EQ(ReadLocalDatabaseID(fFile, ""), id);
  auto connection = OpenLocalDatabaseForSetup(fFile, "");
  EXPECT_EQ(CheckDBSchema(connection).State, dssUpToDate);

  // Made anew, the file is another database.
  connection.reset();
  EXPECT_NE(CreateLocalDatabase(fFile, ""), id);
}

TEST_F(LocalDatabaseFileTest, OpeningSomethingThatIsNoDatabaseSaysSo) {
  struct TCase {
    const char* Name;
    std::function<void(const std::string&)> Make;
    std::string Message;
  };
  // Make brings the file into the state to be tested. The last two differ in how far a reader
  // gets, no config table at all or one without the "dbid" row, yet both must give the same
  // message.
  const TCase cases[] = {
      {"missing", [](const std::string&) {}, "File not found."},
      {"empty SQLite file",
       [](const std::string& f) {
         TLocalSQLDBConnection::CreateConnection(f, "OFF", "")
             ->PrepareStatement("CREATE TABLE other (x INTEGER)")
             ->ExecuteUpdatePrepared();
       },
       "Database ID not found in config table."},
      {"config without an ID",
       [](const std::string& f) {
         auto c = TLocalSQLDBConnection::CreateConnection(f, "OFF", "");
         c->PrepareStatement("CREATE TABLE config (name VARCHAR(255), value TEXT)")->ExecuteUpdatePrepared();
         c->PrepareStatement("INSERT INTO config VALUES ('schemaversion', '25')")->ExecuteUpdatePrepared();
       },
       "Database ID not found in config table."},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case has its own file, case1.skdb and so on, so nothing made by one is found by the
    // next.
    const std::string file = (fFolder / ("case" + std::to_string(++n) + ".skdb")).string();
    c.Make(file);
    try {
      ReadLocalDatabaseID(file, "");
      ADD_FAILURE() << c.Name << " was taken for a database";
    } catch (const EMessage& e) {
      EXPECT_EQ(std::string(e.what()), c.Message) << c.Name;
    }
  }
  EXPECT_THROW(OpenLocalDatabaseForSetup("", ""), EMessage);
}

TEST_F(LocalDatabaseFileTest, UpgradeKeepsACopyOfTheOldFileAndNeverOverwritesOne) {
  {
    // The file doesn't exist yet, so opening it for set-up creates it. The braces end the
    // connection's life before the file is opened again and copied.
    auto connection = OpenLocalDatabaseForSetup(fFile, "");
    CreateDatabaseSchemaAtVersion(connection, stSQLite, DBOldestDescribedVersion);
  }
  // The connection is a temporary and is gone after this statement, so it doesn't hold the file
  // open while the backup copies it.
  const int version = CheckDBSchema(OpenLocalDatabaseForSetup(fFile, "")).Version;
  ASSERT_EQ(version, 16);
  const std::string backup = BackupLocalDatabase(fFile, version);
  // The copy's name is the full file name with the version it holds appended.
  EXPECT_EQ(backup, fFile + ".16");
  EXPECT_EQ(UpgradeDatabase(OpenLocalDatabaseForSetup(fFile, ""), stSQLite), DBSchemaVersion);

  // The copy is the old database, whole.
  EXPECT_EQ(CheckDBSchema(TLocalSQLDBConnection::CreateConnection(backup, "OFF", "")).Version, 16);
  // The upgrade keeps the database's identity, so the copy and the upgraded file carry the same
  // ID.
  EXPECT_EQ(ReadLocalDatabaseID(backup, ""), ReadLocalDatabaseID(fFile, ""));

  // A second copy for the same version would overwrite the first: refused.
  const auto sizeBefore = fs::file_size(backup);
  try {
    // The version is given as 16 although the file has moved on, so that the name of the existing
    // copy comes up again.
    BackupLocalDatabase(fFile, 16);
    ADD_FAILURE() << "the backup was overwritten";
  } catch (const EMessage& e) {
    EXPECT_EQ(std::string(e.what()), "Error copying \"" + fFile + "\" to \"" + backup + "\". Upgrade canceled.");
  }
  EXPECT_EQ(fs::file_size(backup), sizeBefore);
  // The file itself is now at the current version, so a copy that had been overwritten would no
  // longer answer 16.
  EXPECT_EQ(CheckDBSchema(TLocalSQLDBConnection::CreateConnection(backup, "OFF", "")).Version, 16);
}

}  // namespace
}  // namespace skarvel
