// The clone: a database copied from engine to engine keeps its items,
// templates and play log, and a clone that fails leaves its target alone.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "DB/DBAuthManager.h"
#include "DB/DBClone.h"
#include "DB/DBSchema.h"
#include "DBAccessTestSupport.h"
#include "DBObjectsTestSupport.h"
#include "Classes/objects/PersistentStorage.h"
#include "Sql/SimpleSQL.h"

namespace skarvel {
namespace {

// One cell as every engine can agree on it: numbers and date-times by value.
std::string CloneTestCell(const ISQLResultSetPtr& iRows, int iColumn) {
  // NULL gets a text of its own, so a clone that turns NULL into an empty text, or the other way
  // round, is noticed.
  if (iRows->IsNull(iColumn)) return "NULL";
  TVariant v = iRows->GetValue(iColumn);
  if (auto date = std::get_if<TVariantDate>(&v)) return DateTimeToISO8601(date->Value, false, false);
  // Rounded to six decimals, so the last binary digits of a floating-point column do not count as
  // a difference between engines.
  if (v.IsNumeric()) return FloatToJSON(std::round(v.AsDouble() * 1e6) / 1e6);
  std::string text = v.AsString();
  // Anchored at the start only, so a text with fractions of a second behind the time matches as
  // well. Being static, the expression is compiled once and not for each cell.
  static const std::regex timestamp(R"(^\d{4}-\d\d-\d\d[ T]\d\d:\d\d:\d\d)");
  TDateTime value = 0;
  if (std::regex_search(text, timestamp)) {
    // Position 10 is the separator behind the ten characters of the date: "2025-12-09 09:00:00"
    // becomes "2025-12-09T09:00:00" for the parser.
    text[10] = 'T';
    if (TryISO8601ToDateTime(text, value)) return DateTimeToISO8601(value, false, false);
  }
  return text;
}

// What to read from one table. Order has to settle the order of the rows completely, because dumps
// are compared line by line.
struct TCompared {
  const char* Table;
  const char* Columns;
  const char* Order;
};

// The play log is ordered by start time and play ID because its own key is not among the compared
// columns.
const TCompared cComparedTables[] = {
    {"items", "idx, title, artist, type, duration, storage, filename, xmltype, xmldata", "idx"},
    {"item_attributes", "item, name, value", "item, name"},
    {"templates", "idx, name, description, xmldata", "idx"},
    {"musictemplates", "idx, name, description, xmldata", "idx"},
    {"playlistlog", "starttime, station, studio, item, uniqueid, duration, listeners_start", "starttime, uniqueid"},
    {"config", "name, value", "name"},
};

// Turns the compared tables into lines such as "item_attributes | 2 | Genre | Rock", so two
// databases on different engines can be compared with ==, and a failure shows the rows that
// differ.
std::vector<std::string> CloneTestDump(const ISQLConnectionPtr& iConnection) {
  std::vector<std::string> lines;
  for (const auto& t : cComparedTables) {
    auto rows = iConnection
                    ->PrepareStatement(std::string("SELECT ") + t.Columns + " FROM " + t.Table + " ORDER BY " + t.Order)
                    ->ExecuteQueryPrepared();
    while (rows->Next()) {
      std::string line = t.Table;
      // Result columns are counted from 1.
      for (int k = 1; k <= rows->GetColumnCount(); ++k) line += " | " + CloneTestCell(rows, k);
      lines.push_back(line);
    }
  }
  return lines;
}

// Sets up the usual test database and adds rows that a careless copy would damage: umlauts,
// quotes, markup and durations with fractions.
void FillCloneSource(const ISQLConnectionPtr& iConnection) {
  SetUpTestDatabase(iConnection, stSQLite, "{SOURCE}");
  // The order counts: the item names storage 1, and the attributes and the second play name item
  // 2. That number holds because the set-up has stored one item already.
  for (const char* sql : {
           "INSERT INTO storages (name, description, defaultLocation) VALUES ('Archive', '', '')",
           "INSERT INTO items (title, artist, type, duration, storage, filename, xmltype, xmldata) VALUES "
           "('Grüße ''aus'' Köln', 'Bänd', 'Music', 187.25, 1, 'Pop/a.mp3', 'File', '<File Title=\"x\"/>')",
           "INSERT INTO item_attributes (item, name, value) VALUES (2, 'Genre', 'Rock')",
           "INSERT INTO item_attributes (item, name, value) VALUES (2, 'Mood', 'Ünder')",
           "INSERT INTO templates (name, description, xmldata) VALUES ('Morning', 'Früh', '<Template/>')",
           "INSERT INTO musictemplates (name, description) VALUES ('Pop', '')",
           "INSERT INTO playlistlog (starttime, station, studio, item, uniqueid, duration, listeners_start) VALUES "
           "('2025-12-09 09:00:00', 1, 'A', 1, 'p1', 180.5, 3)",
           "INSERT INTO playlistlog (starttime, station, studio, item, uniqueid, duration, listeners_start) VALUES "
           "('2025-12-09 09:03:00', 1, 'A', 2, 'p2', 187.25, 4)",
       })
    iConnection->PrepareStatement(sql)->ExecuteUpdatePrepared();
}

// The target in the separate parts CloneDatabase asks for. For SQLite, Database holds the file
// name and the others stay empty.
struct TServerTarget {
  std::string Host, Port, Database, User, Password;
};

// Takes the connection text of a test server apart again, since the clone wants host, port,
// database and login one by one.
TServerTarget ServerTargetOf(const TDBTestDatabase& iDatabase) {
  TSQLConnectionDefinition d(iDatabase.ConnectionString());
  return {d.Get("Server"), d.Get("Port"), d.Get("Database"), d.Get("User_name"), d.Get("Password")};
}

// Signs in as the database administrator, because a source opened by a lower user is refused, as
// OnlyTheSourcesAdministratorMayClone shows.
IDBAccessPtr SQLAccess(IInstanceData& iInstance, TDBSQLServerType iType, const std::string& iConnectionString) {
  TDBAccessConfig config;
  config.DefaultStation = "1";
  return TBaseSQLDBAccess::Create(iInstance, config, iType, iConnectionString,
                                  TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), false);
}

// Checks the list of tables alone, without a database: 33 tables with the three switches off, 38
// with the default switches and both limits set.
TEST(DBClone, TablesFollowTheOptions) {
  TDBCloneOptions none;
  none.IncludeIcons = none.IncludePlaylist = none.IncludeHistory = false;
  EXPECT_EQ(DBCloneTables(stPG, none).size(), 33u);
  TDBCloneOptions all;
  all.PlaylistLimit = all.HistoryLimit = 45352;  // 2024-03-01
  auto tables = DBCloneTables(stPG, all);
  ASSERT_EQ(tables.size(), 38u);
  // Gives an empty entry for an unknown name, so a table missing from the list fails the
  // comparison of its condition.
  auto find = [&](const std::string& iName) {
    for (const auto& t : tables)
      if (t.Name == iName) return t;
    return TDBCloneTable{};
  };
  EXPECT_EQ(find("playlist").WhereCondition, "WHERE slot >= '2024-03-01'");
  EXPECT_EQ(find("playlistlog").WhereCondition, "WHERE starttime >= '2024-03-01'");
  EXPECT_FALSE(find("playlistlog").Distinct);
  EXPECT_TRUE(find("items").Distinct);
  // SQL Server gets the date without dashes. The table is picked by its position, so this line has
  // to follow when the order of the list changes.
  EXPECT_EQ(DBCloneTables(stMSSQL, all)[18].WhereCondition, "WHERE slot >= '20240301'");
}

// A chain: each clone reads the database the one before has written, so a value lost on the way is
// missing from there on. It needs both servers and is skipped if one of them is away.
TEST(DBClone, SQLiteToPostgreSQLToMariaDBToSQLiteKeepsEveryRow) {
  TDBTestDatabase pg(DBTestEngines[1]), maria(DBTestEngines[2]);
  if (!pg.Available()) GTEST_SKIP() << pg.SkipReason();
  if (!maria.Available()) GTEST_SKIP() << maria.SkipReason();
  TDBObjectsTest test;
  const std::string first = test.Instance.GetRootFolder() + "first.skdb";
  const std::string last = test.Instance.GetRootFolder() + "last.skdb";
  FillCloneSource(TLocalSQLDBConnection::CreateConnection(first, "OFF", ""));
  const auto expected = CloneTestDump(TLocalSQLDBConnection::CreateConnection(first, "", ""));
  // The later dumps are compared with this one, so an empty list here would let a clone of nothing
  // pass.
  ASSERT_EQ(expected.size(), 10u);  // two items, two attributes, two templates, two plays, two settings

  TDBCloneOptions options;
  TServerTarget p = ServerTargetOf(pg);
  CloneDatabase(SQLAccess(test.Instance, stSQLite, TLocalSQLDBConnection::GetConnectionString(first, "", "")), stPG,
                p.Host, p.Port, p.Database, p.User, p.Password, "", options, nullptr);
  EXPECT_EQ(CloneTestDump(pg.Connect()), expected);

  TServerTarget m = ServerTargetOf(maria);
  CloneDatabase(SQLAccess(test.Instance, stPG, pg.ConnectionString()), stMySQL, m.Host, m.Port, m.Database, m.User,
                m.Password, "", options, nullptr);
  EXPECT_EQ(CloneTestDump(maria.Connect()), expected);

  // For SQLite the file takes the place of the database name; host, port, user and password stay
  // empty.
  CloneDatabase(SQLAccess(test.Instance, stMySQL, maria.ConnectionString()), stSQLite, "", "", last, "", "", "",
                options, nullptr);
  EXPECT_EQ(CloneTestDump(TLocalSQLDBConnection::CreateConnection(last, "", "")), expected);

  // Keys go on after the copied ones on PostgreSQL.
  auto insert = pg.Connect()->PrepareInsertStatement(
      "idx", "INSERT INTO items (title, xmltype) VALUES ('New', 'File')");
  // The clone brought items 1 and 2 with their keys, so the key PostgreSQL hands out next has to
  // be 3.
  EXPECT_EQ(insert->ExecuteInsert(), 3);
}

// A target on each engine: a file, or a database of its own on the server.
class DBCloneTarget : public ::testing::TestWithParam<TDBTestEngine> {
 protected:
  // For SQLite no server object is made, and fServer staying null is how the other methods tell a
  // file from a server. The target file itself is not created here, so a test starts with no
  // target unless it fills one.
  void SetUp() override {
    if (GetParam().ServerType == stSQLite) {
      fTarget.Database = fTest.Instance.GetRootFolder() + "target.skdb";
      return;
    }
    fServer = std::make_unique<TDBTestDatabase>(GetParam());
    // A skip in SetUp keeps the test body from running, so the tests need not ask for the server
    // again.
    if (!fServer->Available()) GTEST_SKIP() << fServer->SkipReason();
    fTarget = ServerTargetOf(*fServer);
  }
  ISQLConnectionPtr Connect() {
    return fServer ? fServer->Connect() : TLocalSQLDBConnection::CreateConnection(fTarget.Database, "", "");
  }
  // 0 means the target is as empty as before. For SQLite that is a missing file; a file that
  // exists gives -1 whatever it holds, so one left behind fails the test.
  int TargetTableCount() {
    if (!fServer) return std::filesystem::exists(fTarget.Database) ? -1 : 0;
    auto rows = Connect()
                    ->PrepareStatement(GetParam().ServerType == stPG
                                           ? "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='public'"
                                           : "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=DATABASE()")
                    ->ExecuteQueryPrepared();
    return rows->Next() ? static_cast<int>(rows->GetInt(1)) : -1;
  }
  // The clone's source; a broken one has a column in a late table that the
  // target lacks, so the clone fails after it has copied most tables.
  IDBAccessPtr Source(bool iBroken) {
    // The file name is fixed, because two tests open the same file again under that name.
    const std::string source = fTest.Instance.GetRootFolder() + "source.skdb";
    FillCloneSource(TLocalSQLDBConnection::CreateConnection(source, "OFF", ""));
    // The new column alone would not be enough to rely on, so a row with a value in it is added
    // too.
    if (iBroken)
      for (const char* sql : {"ALTER TABLE auth_scopes ADD COLUMN bogus INTEGER",
                              "INSERT INTO auth_scopes (name, bogus) VALUES ('x', 1)"})
        TLocalSQLDBConnection::CreateConnection(source, "", "")->PrepareStatement(sql)->ExecuteUpdatePrepared();
    return SQLAccess(fTest.Instance, stSQLite, TLocalSQLDBConnection::GetConnectionString(source, "", ""));
  }
  void Clone(const IDBAccessPtr& iSource) {
    CloneDatabase(iSource, GetParam().ServerType, fTarget.Host, fTarget.Port, fTarget.Database, fTarget.User,
                  fTarget.Password, "", TDBCloneOptions{}, nullptr);
  }

  TDBObjectsTest fTest;
  std::unique_ptr<TDBTestDatabase> fServer;
  TServerTarget fTarget;
};

TEST_P(DBCloneTarget, AFailedCloneLeavesAFilledTargetAsItWas) {
  if (fServer)
    SetUpTestDatabase(Connect(), GetParam().ServerType, "{TARGET}");
  else
    CreateSQLiteTestDatabase(fTarget.Database, "{TARGET}");
  // Read before the clone starts; the same dump afterwards shows that the target kept its rows.
  const auto before = CloneTestDump(Connect());
  // Takes any exception, because the error for the extra column comes from the target's engine and
  // differs in type and text.
  EXPECT_ANY_THROW(Clone(Source(true)));
  EXPECT_EQ(CloneTestDump(Connect()), before);
  // This concerns SQLite, where a ".clone" file may not stay beside the target. For a server,
  // Database is a plain name.
  EXPECT_FALSE(std::filesystem::exists(fTarget.Database + ".clone"));
}

TEST_P(DBCloneTarget, AFailedCloneLeavesAnEmptyTargetEmpty) {
  EXPECT_ANY_THROW(Clone(Source(true)));
  EXPECT_EQ(TargetTableCount(), 0);
}

// The comparison includes the config table, so the target ends up with the source's settings as
// well as its rows.
TEST_P(DBCloneTarget, ACompleteCloneReplacesAFilledTarget) {
  if (fServer)
    SetUpTestDatabase(Connect(), GetParam().ServerType, "{TARGET}");
  else
    CreateSQLiteTestDatabase(fTarget.Database, "{TARGET}");
  auto source = Source(false);
  Clone(source);
  EXPECT_EQ(CloneTestDump(Connect()),
            CloneTestDump(TLocalSQLDBConnection::CreateConnection(fTest.Instance.GetRootFolder() + "source.skdb", "",
                                                                  "")));
  // The clone searches as fast as its source.
  if (GetParam().ServerType == stSQLite) {
    // Asked of SQLite targets alone; the other engines are not checked for these indices.
    EXPECT_TRUE(HasDBSearchIndices(Connect()));
  }
}

// The clone copies the users' password hashes too: a login below the
// administrator is refused before anything is written, and the target stays.
TEST_P(DBCloneTarget, OnlyTheSourcesAdministratorMayClone) {
  if (fServer)
    SetUpTestDatabase(Connect(), GetParam().ServerType, "{TARGET}");
  else
    CreateSQLiteTestDatabase(fTarget.Database, "{TARGET}");
  const auto before = CloneTestDump(Connect());
  // Called for the file it creates; the administrator's access it returns is dropped, as the
  // manager's is used instead.
  Source(false);
  const std::string source = fTest.Instance.GetRootFolder() + "source.skdb";
  // This user has all permissions and lacks just the administrator's level, so a refusal has to
  // come from the level.
  AddDBTestUser(fTest.Instance, TLocalSQLDBConnection::CreateConnection(source, "", ""), "boss", "pw",
                R"({"UserLevel":"Manager","GeneralPermissions":"All","LibraryPermissions":"All"})");
  TDBAccessConfig config;
  config.DefaultStation = "1";
  // The login itself has to succeed: it stands outside the EXPECT_THROW below, so the refusal
  // counts only if it comes from the clone.
  auto manager = TBaseSQLDBAccess::Create(fTest.Instance, config, stSQLite,
                                          TLocalSQLDBConnection::GetConnectionString(source, "", ""),
                                          TDBAuthData::NewCredentials("boss", "pw"), false);
  // Names the exception type, so that another kind of failure does not pass for the refusal.
  EXPECT_THROW(Clone(manager), EDBBackendException);
  EXPECT_EQ(CloneTestDump(Connect()), before);
  EXPECT_FALSE(std::filesystem::exists(fTarget.Database + ".clone"));
}

INSTANTIATE_TEST_SUITE_P(Engines, DBCloneTarget, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST(DBClone, ASourceThatIsNoSQLAccessIsRefused) {
  // The least an access needs to exist. It is no SQL access, and the clone has to notice that from
  // its type.
  struct TOtherAccess : IDBAccess {
    IDBPermissionsPtr GetPermissions() override { return nullptr; }
    std::string GetDatabaseUniqueID() override { return {}; }
  };
  TDBObjectsTest test;
  EXPECT_THROW(CloneDatabase(std::make_shared<TOtherAccess>(), stSQLite, "", "",
                             test.Instance.GetRootFolder() + "x.skdb", "", "", "", {}, nullptr),
               EAssertionFailed);
}

}  // namespace
}  // namespace skarvel
