// The schema on every engine: new databases, upgrades from older versions
// made with the schema's own steps, the generated dialect texts, the script
// runner and the version check.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "Classes/core/Guid.h"
#include "DB/DBSchema.h"
#include "DB/DBTemplateForms.h"
#include "DB/SQLDBConnections.h"
#include "DB/SQLScriptRunner.h"
#include "DBTestDatabase.h"
#include "Sql/SimpleSQL.h"

namespace skarvel {
namespace {

// Reads the first column of all rows into a set. Names are lower-cased so that engines reporting
// them in different letter case compare equal, and this applies to values too: 'Genre=Pop' has to
// be expected as "genre=pop".
std::set<std::string> Names(const ISQLConnectionPtr& iConnection, const std::string& iSQL) {
  std::set<std::string> names;
  auto rs = iConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
  while (rs->Next()) names.insert(LowerCaseASCII(rs->GetString(1)));
  return names;
}

// Lists the tables in the engine's own catalogue. The result is compared with the schema's list
// for equality, so a table left behind by an upgrade fails a test just as a missing one does.
std::set<std::string> TablesOf(const ISQLConnectionPtr& iConnection, TDBSQLServerType iType) {
  switch (iType) {
    case stSQLite:
      // The item search's full-text tables and their own tables are indices, not tables of the schema.
      return Names(iConnection,
                   "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' AND name NOT LIKE "
                   "'items_fts%' AND name NOT LIKE 'item_attributes_fts%'");
    case stPG:
      return Names(iConnection, "SELECT table_name FROM information_schema.tables WHERE table_schema='public'");
    // On MySQL the schema is the database itself, so DATABASE() limits the list to the one
    // connected to.
    default:
      return Names(iConnection, "SELECT table_name FROM information_schema.tables WHERE table_schema=DATABASE()");
  }
}

// The schema's own indices that exist (servers add indices of their own for keys).
std::set<std::string> SchemaIndicesOf(const ISQLConnectionPtr& iConnection, TDBSQLServerType iType) {
  std::set<std::string> all;
  switch (iType) {
    case stSQLite:
      all = Names(iConnection, "SELECT name FROM sqlite_master WHERE type='index'");
      break;
    case stPG:
      all = Names(iConnection, "SELECT indexname FROM pg_indexes WHERE schemaname='public'");
      break;
    default:
      all = Names(iConnection,
                  "SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema=DATABASE()");
  }
  std::set<std::string> known;
  // The PostgreSQL names serve as the full list for each engine. A name that an engine doesn't
  // have is simply not found, which is why MySQL ends with 30 instead of 33.
  for (const auto& name : DBSchemaIndexNames(stPG))
    if (all.count(name)) known.insert(name);
  return known;
}

std::string ConfigValue(const ISQLConnectionPtr& iConnection, const std::string& iName) {
  auto query = iConnection->PrepareStatement("SELECT value FROM config WHERE name=:name");
  query->SetStringByName("name", iName);
  auto rs = query->ExecuteQueryPrepared();
  return rs->First() ? rs->GetMemo(1) : "<none>";
}

// Takes text and not a number, so that a test can store a version that can't be read. It only
// updates: without the row nothing is written.
void SetSchemaVersion(const ISQLConnectionPtr& iConnection, const std::string& iValue) {
  auto update = iConnection->PrepareStatement("UPDATE config SET value=:value WHERE name='schemaversion'");
  update->SetStringByName("value", iValue);
  update->ExecuteUpdatePrepared();
}

// Tells whether a table or column exists by trying to read it. Only an SQL error counts as a no;
// any other exception reaches the test.
bool CanSelect(const ISQLConnectionPtr& iConnection, const std::string& iSQL) {
  try {
    iConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return true;
  } catch (const ESQLError&) {
    return false;
  }
}

// The statement that made one table, cut from a schema script.
std::string CreateStatementOf(const std::string& iScript, const std::string& iTable) {
  // The blank and the bracket belong to the search text, so that "playlist" doesn't find
  // "playlistlog".
  size_t start = iScript.find("CREATE TABLE " + iTable + " (");
  EXPECT_NE(start, std::string::npos) << iTable;
  // Cuts up to and including the first semicolon after the start, which ends the statement as long
  // as none stands inside it.
  return iScript.substr(start, iScript.find(";", start) - start + 1);
}

// Runs each of its tests once per engine. The base class supplies the empty database's connection,
// Type() for the engine and Run() for single statements; the tests choose the schema version to
// start from.
class DBSchemaOnEngine : public DBEmptyEngineTest {
 protected:
  // The upgrade stops at the version with the statement's error.
  void ExpectUpgradeFailsAt(int iVersion) {
    // Only the beginning of the message is compared, because the text after the quote comes from
    // the server and differs between engines.
    try {
      UpgradeDatabaseSchema(fConnection, Type());
      FAIL() << "the upgrade should fail";
    } catch (const EMessage& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("Error upgrading to version " + std::to_string(iVersion) +
                                                    ": SQL Error: \""))
          << e.what();
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, DBSchemaOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBSchemaOnEngine, NewDatabaseHoldsTheCurrentSchema) {
  CreateDatabaseSchema(fConnection, Type());

  auto tables = TablesOf(fConnection, Type());
  auto expected = DBSchemaTableNames();
  // The count is written out as well, since comparing the database with the schema's own list
  // can't notice a table missing from both.
  EXPECT_EQ(expected.size(), 38u);
  EXPECT_EQ(tables, std::set<std::string>(expected.begin(), expected.end()));
  auto indices = SchemaIndicesOf(fConnection, Type());
  // The MySQL index script has three indices fewer than the one the other engines share.
  EXPECT_EQ(indices.size(), Type() == stMySQL ? 30u : 33u);

  // The initial data consists of one station. Its number must be 1, because rows in the other
  // tests refer to it by that number.
  auto rs = fConnection->PrepareStatement("SELECT idx, name FROM stations")->ExecuteQueryPrepared();
  ASSERT_EQ(rs->GetCount(), 1);
  rs->First();
  EXPECT_EQ(rs->GetInt(1), 1);
  EXPECT_EQ(rs->GetString(2), "Default");
  EXPECT_EQ(ConfigValue(fConnection, "schemaversion"), "25");
  std::string dbid = ConfigValue(fConnection, "dbid");
  // A GUID in braces: 36 characters and the two braces.
  EXPECT_EQ(dbid.size(), 38u);
  EXPECT_EQ(dbid.front(), '{');
  EXPECT_EQ(GetDBSchemaVersion(fConnection), 25);

  // The index script again changes nothing, and so does an upgrade.
  ExecuteSQLScriptResource(fConnection, Type() == stMySQL ? "sql_indices_mysql" : "sql_indices", true);
  UpgradeDatabaseSchema(fConnection, Type());
  EXPECT_EQ(SchemaIndicesOf(fConnection, Type()), indices);
  EXPECT_EQ(ConfigValue(fConnection, "schemaversion"), "25");
}

// Builds a database at an older version, fills it through the columns of that version, upgrades it
// and reads the rows back through the current columns. One pass per starting version covers the
// steps that move data.
TEST_P(DBSchemaOnEngine, OlderDatabasesUpgradeToTheCurrentSchemaKeepingTheirRows) {
  int oldest = DBOldestUpgradableVersion(Type());
  EXPECT_EQ(oldest, Type() == stMySQL ? 23 : 16);
  // Each start meets other steps with data to move: icons and renamed
  // sub-playlists (19), files and artists (20), artist groups (23),
  // assignment conditions (24).
  for (int start : {17, 19, 22, 23}) {
    // Leaves only version 23 for MySQL, which has no upgrade steps from before that.
    if (start < oldest) continue;
    SCOPED_TRACE("made at version " + std::to_string(start));
    // Each starting version gets a database of its own. The fixture's connection is pointed at it,
    // so that Run and the other helpers work on this one.
    TDBTestDatabase database(GetParam());
    fConnection = database.Connect();
    CreateDatabaseSchemaAtVersion(fConnection, Type(), start);
    // Makes sure the database really is old; otherwise an upgrade that does nothing would pass.
    EXPECT_FALSE(CanSelect(fConnection, "SELECT level_peak FROM items"));
    // The first row gets number 1, which the file name inserted below refers to as its storage.
    Run("INSERT INTO storages (name) VALUES ('Music')");
    // Before version 19 icons are columns of the items and sub-playlists are called categories.
    // Until 20 the artist column is named artists.
    if (start < 19) {
      Run("INSERT INTO items (title, artists, iconfilename, icondata) VALUES ('Song', 'Band', 'icon.png', 'AQID')");
      Run("INSERT INTO playlist_categories (idx, name) VALUES (1, 'News')");
    } else if (start < 20) {
      Run("INSERT INTO items (title, artists) VALUES ('Song', 'Band')");
    }
    // From version 20 on, storage and file name are columns of the item; before that they have a
    // table of their own, which the upgrade has to fold into the item.
    if (start < 20) {
      Run("INSERT INTO item_filenames (item, storage, filename) VALUES (1, 1, 'Pop/song.mp3')");
    } else {
      Run("INSERT INTO items (title, artist, storage, filename) VALUES ('Song', 'Band', 1, 'Pop/song.mp3')");
    }
    // Of the four starting versions only 22 falls into this range, so the other three also check
    // that no groups are invented.
    bool groups = start >= 20 && start < 23;
    // The two names of group 1 stand around the one of group 2, so they must be gathered by number
    // and not by neighbouring rows. The quotes in the name check the escaping in the JSON.
    if (groups) Run("INSERT INTO artistgroups (idx, artist) VALUES (1, 'Ann'), (2, 'Cy \"C\"'), (1, 'Bo')");
    Run("INSERT INTO templates (name) VALUES ('Morning')");
    Run(std::string("INSERT INTO template_assignment (station, ") + (start < 19 ? "category" : "subplaylist") +
        ", weekday, hour, template) VALUES (1, 0, 2, 7, 1)");

    UpgradeDatabaseSchema(fConnection, Type());

    EXPECT_EQ(GetDBSchemaVersion(fConnection), 25);
    auto tables = TablesOf(fConnection, Type());
    auto expected = DBSchemaTableNames();
    EXPECT_EQ(tables, std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(SchemaIndicesOf(fConnection, Type()).size(), Type() == stMySQL ? 30u : 33u);
    auto rs = fConnection->PrepareStatement("SELECT title, artist, storage, filename, level_peak FROM items")
                  ->ExecuteQueryPrepared();
    ASSERT_TRUE(rs->First());
    EXPECT_EQ(rs->GetString(1), "Song");
    EXPECT_EQ(rs->GetString(2), "Band");
    EXPECT_EQ(rs->GetInt(3), 1);
    EXPECT_EQ(rs->GetString(4), "Pop/song.mp3");
    // Old items have no measured level, and the new column must say so with null instead of 0.
    EXPECT_TRUE(rs->IsNull(5));
    // CONDITION is a reserved word in MySQL and has to be quoted there.
    std::string condition = Type() == stMySQL ? "`condition`" : "condition";
    rs = fConnection->PrepareStatement("SELECT " + condition + ", hour FROM template_assignment")
             ->ExecuteQueryPrepared();
    ASSERT_TRUE(rs->First());
    // Assignments from before conditions existed must take the default one, or their hours would
    // lose their template.
    EXPECT_EQ(rs->GetString(1), "Default");
    EXPECT_EQ(rs->GetInt(2), 7);
    // The condition is part of the key now: a second condition for the same hour is allowed.
    Run("INSERT INTO template_assignment (station, subplaylist, " + condition +
        ", weekday, hour, template) VALUES (1, 0, 'Season1', 2, 7, 1)");
    // Checks the columns of the newest playlist table by using them: a missing one makes the
    // statement fail.
    Run("INSERT INTO playlist (station, subplaylist, slot, pos, state, uniqueid, starttime, startposition) "
        "VALUES (1, 0, '2024-01-01 10:00:00', 0, 'Played', 'u1', '2024-01-01 10:00:05', 1.5)");
    Run("INSERT INTO playlist_info (station, subplaylist, slot, version) VALUES (1, 0, '2024-01-01 10:00:00', 1)");
    // The groups of the old table, one array of names each, in the order of their numbers.
    EXPECT_EQ(ConfigValue(fConnection, "ArtistGroups"), groups ? R"([["Ann","Bo"],["Cy \"C\""]])" : "<none>");
    // The icon must have moved to a table of its own and the category must have become
    // sub-playlist 1 with the same name.
    if (start < 19) {
      rs = fConnection->PrepareStatement("SELECT item, filename, data FROM item_icons")->ExecuteQueryPrepared();
      ASSERT_EQ(rs->GetCount(), 1);
      rs->First();
      EXPECT_EQ(rs->GetString(2), "icon.png");
      EXPECT_EQ(rs->GetMemo(3), "AQID");
      rs = fConnection->PrepareStatement("SELECT name FROM subplaylists WHERE idx=1")->ExecuteQueryPrepared();
      ASSERT_TRUE(rs->First());
      EXPECT_EQ(rs->GetString(1), "News");
    }
    // The connection is a member and would outlive this round's database, so it is released before
    // the database goes out of scope.
    fConnection.reset();
  }
}

// Text anywhere in a value is found through trigram indices on PostgreSQL,
// in new databases and in those upgraded to the current version.
TEST_P(DBSchemaOnEngine, PostgreSQLGetsTrigramIndicesForTheTextSearch) {
  // Takes the connection as a parameter because two databases are looked at, a new one and an
  // upgraded one. Engines other than PostgreSQL give an empty set, which equals their empty
  // expectation.
  auto trigramIndices = [&](const ISQLConnectionPtr& iConnection) {
    std::set<std::string> found;
    if (Type() != stPG) return found;
    // The suffix has five characters, and a longer name is required so that taking the last five
    // can't start before the beginning of the name.
    for (const auto& name : Names(iConnection, "SELECT indexname FROM pg_indexes WHERE schemaname='public'"))
      if (name.size() > 5 && name.substr(name.size() - 5) == "_trgm") found.insert(name);
    return found;
  };
  const std::set<std::string> expected =
      Type() == stPG ? std::set<std::string>{"items_title_trgm", "items_artist_trgm", "items_comment_trgm",
                                             "items_externalid_trgm", "item_attributes_value_trgm"}
                     : std::set<std::string>{};
  CreateDatabaseSchema(fConnection, Type());
  EXPECT_EQ(trigramIndices(fConnection), expected);

  TDBTestDatabase older(GetParam());
  auto connection = older.Connect();
  // Starts one version below the current one, so the indices must come from the way to 25: they
  // are absent before it and complete after it.
  CreateDatabaseSchemaAtVersion(connection, Type(), 24);
  EXPECT_TRUE(trigramIndices(connection).empty());
  UpgradeDatabaseSchema(connection, Type());
  EXPECT_EQ(trigramIndices(connection), expected);
}

// Version 16: hour templates kept their items in tables of their own, and
// folders, their items and attributes belonged to a station.
class DBSchemaFromVersion16 : public DBSchemaOnEngine {
 protected:
  // Creates one row or more for each thing the step to version 17 has to convert, merge or drop.
  // The tests of this class rely on the numbers the rows get, starting at 1.
  void SetUp() override {
    DBSchemaOnEngine::SetUp();
    // A skip in the base class only returns from its own SetUp. Without this check the code would
    // go on with an engine that isn't available.
    if (IsSkipped()) return;
    if (Type() == stMySQL) GTEST_SKIP() << "MySQL databases start at version 23";
    CreateDatabaseSchemaAtVersion(fConnection, Type(), 16);
    Run("INSERT INTO stations (name) VALUES ('Second')");
    Run("INSERT INTO items (title, artists) VALUES ('Song', 'Band')");
    Run("INSERT INTO folders (station, parent, name) VALUES (1, NULL, 'Pop')");
    // The same item in the same folder for two stations, which must become a single row once
    // folders no longer belong to a station.
    Run("INSERT INTO item_folders (item, folder, station) VALUES (1, 1, 1), (1, 1, 2)");
    // Genre exists for both stations, and the row of station 2 is inserted first. The upgrade is
    // expected to keep "Pop" of station 1, so the order of insertion must not decide. Mood exists
    // for station 2 only and must survive.
    Run("INSERT INTO item_attributes (item, station, name, value) VALUES (1, 2, 'Genre', 'Rock'), "
        "(1, 1, 'Genre', 'Pop'), (1, 2, 'Mood', 'Calm')");
    Run("INSERT INTO folder_config (folder, station, name, value) VALUES (1, 1, 'SelectionMode', 'Rotation'), "
        "(NULL, 1, 'Orphan', 'x')");
    Run("INSERT INTO playlist (station, slot, pos, item, duration) VALUES (1, '2015-03-02 10:00:00', 0, 1, 200)");
    // One description with quotes and one that is null, the latter for a template without any
    // items.
    Run("INSERT INTO templates (name, description) VALUES ('Morning', 'Drive \"time\"'), ('Empty', NULL)");
    Run("INSERT INTO template_assignment (station, weekday, hour, template) VALUES (1, 2, 7, 1)");
    // Covers a normal item, one with an unknown type and one without a folder.
    Run("INSERT INTO templateitems (template, folder, itemtype, pos) VALUES (1, 1, 'Music', 0), (1, 1, 'Nonsense', 1), "
        "(1, NULL, 'Jingle', 2)");
    // Attributes belong to an item through template and position; the item at position 1 has none.
    // The ampersand and the angle brackets check the escaping in the XML.
    Run("INSERT INTO templateitem_attributes (template, pos, name, value) VALUES (1, 0, 'Tempo', 'Fast'), "
        "(1, 0, 'Genre', 'Pop & <Rock>'), (1, 2, 'Lang', 'de')");
    // A leftover table that isn't part of the current schema. The comparison of the tables after
    // the upgrade fails if it stays.
    Run("CREATE TABLE artists (idx INT, name VARCHAR(255))");
  }
  // Gives an empty text both when the template is missing and when its XML is null.
  std::string TemplateXML(int iID) {
    auto rs = fConnection->PrepareStatement("SELECT xmldata FROM templates WHERE idx=" + std::to_string(iID))
                  ->ExecuteQueryPrepared();
    return rs->First() && !rs->IsNull(1) ? rs->GetMemo(1) : std::string();
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, DBSchemaFromVersion16, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBSchemaFromVersion16, UpgradesToTheCurrentSchemaWithItsTemplatesInTheirXML) {
  UpgradeDatabaseSchema(fConnection, Type());

  EXPECT_EQ(GetDBSchemaVersion(fConnection), 25);
  auto expected = DBSchemaTableNames();
  EXPECT_EQ(TablesOf(fConnection, Type()), std::set<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(SchemaIndicesOf(fConnection, Type()).size(), 33u);

  // Each old item a random pick from its folder, with its type (unknown
  // keys become "Unknown") and its attributes.
  auto morning = DBTemplateXMLToObject(DBHourTemplateKind, TemplateXML(1));
  EXPECT_EQ(morning->FindString("Name", ""), "Morning");
  EXPECT_EQ(morning->FindString("Description", ""), "Drive \"time\"");
  auto items = morning->FindArrayOrEmpty("Items");
  ASSERT_EQ(items->GetCount(), 3);
  // Folder, type and attributes of each item in the order of their old positions. Genre is
  // expected before Tempo although Tempo was inserted first.
  const std::tuple<const char*, const char*, const char*> expectedItems[] = {
      {"1", "Music", R"({"Genre":"Pop & <Rock>","Tempo":"Fast"})"},
      {"1", "Unknown", "{}"},
      {"", "Jingle", R"({"Lang":"de"})"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto item = items->GetItem(i)->AsObject();
    EXPECT_EQ(item->FindString("Class", ""), "Random");
    EXPECT_EQ(item->FindString("Folder", ""), std::get<0>(expectedItems[i]));
    // The fallback is "Unknown" too, so an item passes whether that type is written out or left
    // out.
    EXPECT_EQ(item->FindString("ItemType", "Unknown"), std::get<1>(expectedItems[i]));
    IPersistentObjectPtr attributes;
    // An item without attributes may lack the object altogether, which counts as an empty one.
    std::string json = item->FindObject("Attributes", attributes) ? attributes->AsJSon(false, true) : "{}";
    EXPECT_EQ(json, std::get<2>(expectedItems[i]));
  }
  // A template without items is still converted: it has XML with its name and an empty list.
  auto empty = DBTemplateXMLToObject(DBHourTemplateKind, TemplateXML(2));
  EXPECT_EQ(empty->FindString("Name", ""), "Empty");
  EXPECT_EQ(empty->FindArrayOrEmpty("Items")->GetCount(), 0);

  // Rows of several stations became one; the folder settings without a folder went.
  EXPECT_EQ(Names(fConnection, "SELECT name || '=' || value FROM item_attributes WHERE item=1"),
            (std::set<std::string>{"genre=pop", "mood=calm"}));
  auto rs = fConnection->PrepareStatement("SELECT COUNT(*) FROM item_folders")->ExecuteQueryPrepared();
  ASSERT_TRUE(rs->First());
  EXPECT_EQ(rs->GetInt(1), 1);
  EXPECT_EQ(Names(fConnection, "SELECT name FROM folder_config"), (std::set<std::string>{"selectionmode"}));
  // The column itself must be gone from the folders, not just unused.
  EXPECT_FALSE(CanSelect(fConnection, "SELECT station FROM folders"));
  // The hour and its assignment kept, in sub-playlist 0.
  rs = fConnection->PrepareStatement("SELECT subplaylist, item, duration FROM playlist")->ExecuteQueryPrepared();
  ASSERT_TRUE(rs->First());
  // Version 16 had no sub-playlists, so the old hours must land in number 0, the main one.
  EXPECT_EQ(rs->GetInt(1), 0);
  EXPECT_EQ(rs->GetInt(2), 1);
  EXPECT_EQ(rs->GetFloat(3), 200);
  rs = fConnection->PrepareStatement("SELECT subplaylist, hour, template FROM template_assignment")
           ->ExecuteQueryPrepared();
  ASSERT_TRUE(rs->First());
  EXPECT_EQ(rs->GetInt(1), 0);
  EXPECT_EQ(rs->GetInt(2), 7);
  EXPECT_EQ(rs->GetInt(3), 1);
  rs = fConnection->PrepareStatement("SELECT title, artist FROM items")->ExecuteQueryPrepared();
  ASSERT_TRUE(rs->First());
  EXPECT_EQ(rs->GetString(2), "Band");
}

TEST_P(DBSchemaFromVersion16, AFailedStepToVersion17LeavesVersion16Usable) {
  // The step fails late, after the old template tables were dropped and the
  // hour playlists rebuilt.
  Run("DROP TABLE playlistlog");
  ExpectUpgradeFailsAt(17);
  // The step is undone as a whole. The checks below look for both sides of that: the old tables
  // and rows are back, and none of the new columns remain.
  EXPECT_EQ(GetDBSchemaVersion(fConnection), 16);
  EXPECT_TRUE(CanSelect(fConnection, "SELECT folder, itemtype, pos FROM templateitems"));
  EXPECT_TRUE(CanSelect(fConnection, "SELECT name, value FROM templateitem_attributes"));
  EXPECT_FALSE(CanSelect(fConnection, "SELECT category FROM playlist"));
  EXPECT_FALSE(CanSelect(fConnection, "SELECT xmldata FROM templates"));
  // All three attributes are there again, including "rock", which the merging of the stations
  // removes when the step succeeds.
  EXPECT_EQ(Names(fConnection, "SELECT name || '=' || value FROM item_attributes"),
            (std::set<std::string>{"genre=rock", "genre=pop", "mood=calm"}));
  auto rs = fConnection->PrepareStatement("SELECT COUNT(*) FROM playlist")->ExecuteQueryPrepared();
  ASSERT_TRUE(rs->First());
  EXPECT_EQ(rs->GetInt(1), 1);

  // Mended, the upgrade runs through.
  Run(CreateStatementOf(SQLSchemaScriptAtVersion(Type(), 16), "playlistlog"));
  // The missing table was made again from the text of version 16, so the step finds what it
  // expects. All three items arriving in the template shows that the failed run lost none of them.
  UpgradeDatabaseSchema(fConnection, Type());
  EXPECT_EQ(GetDBSchemaVersion(fConnection), 25);
  EXPECT_EQ(DBTemplateXMLToObject(DBHourTemplateKind, TemplateXML(1))->FindArrayOrEmpty("Items")->GetCount(), 3);
}

TEST_P(DBSchemaOnEngine, FailedUpgradeKeepsThePreviousVersionAndCanBeResumed) {
  CreateDatabaseSchemaAtVersion(fConnection, Type(), 23);
  Run("INSERT INTO templates (name) VALUES ('Morning')");
  Run("INSERT INTO template_assignment (station, subplaylist, weekday, hour, template) VALUES (1, 0, 2, 7, 1)");
  // Upgrade 24 changes the assignment tables one after the other; without
  // the second one it fails after the first has been changed.
  Run("DROP TABLE musictemplate_assignment");

  ExpectUpgradeFailsAt(24);
  // The version is raised only with a finished step, so the next upgrade begins with the same step
  // again.
  EXPECT_EQ(GetDBSchemaVersion(fConnection), 23);
  // Where the server undoes changes of tables, nothing of version 24 is left;
  // MySQL commits each of them at once.
  if (Type() != stMySQL) {
    EXPECT_FALSE(CanSelect(fConnection, "SELECT condition FROM template_assignment"));
  }
  auto rs = fConnection->PrepareStatement("SELECT hour FROM template_assignment")->ExecuteQueryPrepared();
  // The assignment must survive on each engine, also on MySQL, where its table has already been
  // changed at this point.
  ASSERT_EQ(rs->GetCount(), 1);

  Run(CreateStatementOf(SQLSchemaScriptAtVersion(Type(), 23), "musictemplate_assignment"));
  // The same step runs a second time. On MySQL it meets a first table that already has the
  // condition, and it must get past that to reach the second one.
  UpgradeDatabaseSchema(fConnection, Type());
  EXPECT_EQ(GetDBSchemaVersion(fConnection), 25);
  std::string condition = Type() == stMySQL ? "`condition`" : "condition";
  rs = fConnection->PrepareStatement("SELECT " + condition + " FROM template_assignment")->ExecuteQueryPrepared();
  ASSERT_TRUE(rs->First());
  EXPECT_EQ(rs->GetString(1), "Default");
}

TEST_P(DBSchemaOnEngine, VersionWithoutUpgradeStepStopsThere) {
  // MySQL databases have no step to version 23; the others none to 16.
  bool mySQL = Type() == stMySQL;
  // The step is looked up by the version it leads to. MySQL starts at 22 and asks for 23; the
  // others are made at 16 and then marked as 15, so that they ask for 16.
  CreateDatabaseSchemaAtVersion(fConnection, Type(), mySQL ? 22 : 16);
  if (!mySQL) SetSchemaVersion(fConnection, "15");
  // For the other engines the name of the resource goes on with the dialect, which is why only the
  // beginning is compared.
  const std::string expected = mySQL ? "Error upgrading to version 23: Resource db_upgrade_23_mysql not found"
                                     : "Error upgrading to version 16: Resource db_upgrade_16_";
  try {
    UpgradeDatabaseSchema(fConnection, Type());
    FAIL() << "no step";
  } catch (const EMessage& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(expected)) << e.what();
  }
  // A missing step must leave the stored version as it was.
  EXPECT_EQ(GetDBSchemaVersion(fConnection), mySQL ? 22 : 15);
}

TEST_P(DBSchemaOnEngine, VersionCheckAcceptsOnlyVersionsThisProgramKnows) {
  CreateDatabaseSchema(fConnection, Type());
  struct TCase {
    const char* Stored;
    bool Compatibility;
    const char* Error;  // nullptr: accepted
  };
  // Compatibility admits an older database but not a newer one: 24 passes with it and fails
  // without, 26 fails even with it. Text that is no number counts as version 0 and so asks for an
  // upgrade.
  const TCase cases[] = {
      {"25", false, nullptr},
      {"25", true, nullptr},
      {"24", true, nullptr},
      {"24", false, "Invalid schema version (found 24, need 25). Please upgrade your database."},
      {"26", true, "Invalid schema version (found 26, need 25). Please upgrade the Skarvel software on this computer."},
      {"x", false, "Invalid schema version (found 0, need 25). Please upgrade your database."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Stored) + (c.Compatibility ? " compatible" : ""));
    SetSchemaVersion(fConnection, c.Stored);
    if (!c.Error) {
      // An accepted version is returned as stored, so a caller in compatibility mode gets 24 and
      // not 25.
      EXPECT_EQ(CheckDBSchemaVersion(fConnection, c.Compatibility), std::stoi(c.Stored));
      continue;
    }
    try {
      CheckDBSchemaVersion(fConnection, c.Compatibility);
      ADD_FAILURE() << "accepted";
    } catch (const EMessage& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
  }
  Run("DELETE FROM config WHERE name='schemaversion'");
  // A missing row is an error of its own and not version 0. The inner catch compares the message
  // and throws again, so that the outer check still sees the type of the exception.
  EXPECT_THROW(
      {
        try {
          CheckDBSchemaVersion(fConnection, false);
        } catch (const EMessage& e) {
          EXPECT_STREQ(e.what(), "Unable to retrieve schema version");
          throw;
        }
      },
      EMessage);
}

// ---------------------------------------------------------------------------
// Dialect texts, also of SQL Server, which has no test server

TEST(DBSchemaScripts, EveryDialectCreatesTheSameTablesAndIndices) {
  for (const char* dialect : {"sqlite", "pg", "mssql", "mysql"}) {
    SCOPED_TRACE(dialect);
    // The name mixes upper and lower case on purpose of no test here; resources are found in any
    // letter case.
    std::string schema = GetSQLScriptResource(std::string("SQL_SCHEMA_") + dialect);
    for (const auto& table : DBSchemaTableNames())
      EXPECT_NE(schema.find("CREATE TABLE " + table + " (\r\n"), std::string::npos) << table;
    size_t count = 0;
    // Counts the statements as well, so that a table found in just one dialect, and not in the
    // list, is noticed.
    for (size_t p = schema.find("CREATE TABLE"); p != std::string::npos; p = schema.find("CREATE TABLE", p + 1))
      ++count;
    EXPECT_EQ(count, 38u);
  }
  // Each index is one statement, so the number of semicolons is the number of indices.
  auto countIndices = [](const std::string& iScript) { return std::count(iScript.begin(), iScript.end(), ';'); };
  EXPECT_EQ(countIndices(GetSQLScriptResource("sql_indices")), 33);
  EXPECT_EQ(countIndices(GetSQLScriptResource("sql_indices_mysql")), 30);
  EXPECT_NE(GetSQLScriptResource("sql_indices").find("CREATE INDEX items_externalid ON items(externalid);"),
            std::string::npos);
  // MySQL limits the length of an index key, so only the first 240 characters of the file name are
  // indexed there.
  EXPECT_NE(GetSQLScriptResource("sql_indices_mysql").find("ON items(storage, filename(240));"), std::string::npos);
}

TEST(DBSchemaScripts, DialectTextsFollowTheTypeRules) {
  struct TCase {
    const char* Resource;
    const char* Part;
  };
  // Each part is an exact piece of the script, including indentation and line ends, so it also
  // pins the order of columns and what follows them. The cases cover keys, text and date types,
  // references and the different ways the dialects rename or rebuild tables.
  const TCase cases[] = {
      {"sql_schema_sqlite", "CREATE TABLE items (\r\n  idx INTEGER PRIMARY KEY AUTOINCREMENT,"},
      {"sql_schema_sqlite", "  item INT REFERENCES items PRIMARY KEY,"},
      {"sql_schema_sqlite", "  FOREIGN KEY (item, campaign) REFERENCES item_campaigns\r\n"},
      {"sql_schema_pg", "CREATE TABLE stations (\r\n  idx SERIAL PRIMARY KEY,\r\n  name VARCHAR NOT NULL\r\n"},
      {"sql_schema_pg", "  slot TIMESTAMP,"},
      {"sql_schema_pg",
       "CREATE TABLE transitiontemplate_assignment (\r\n  station INT NOT NULL REFERENCES stations,\r\n"
       "  subplaylist INT NOT NULL DEFAULT 0,\r\n  weekday INT NOT NULL,\r\n"
       "  condition VARCHAR NOT NULL DEFAULT 'Default',"},
      {"sql_schema_pg",
       "CREATE TABLE template_assignment (\r\n  station INT NOT NULL REFERENCES stations,\r\n"
       "  subplaylist INT NOT NULL DEFAULT 0,\r\n  condition VARCHAR"},
      {"sql_schema_mssql", "CREATE TABLE config (\r\n  name NVARCHAR(255) PRIMARY KEY,\r\n  value NVARCHAR(MAX)\r\n"},
      {"sql_schema_mssql", "  idx INT PRIMARY KEY IDENTITY,"},
      {"sql_schema_mssql", "  description VARCHAR(4000),\r\n  pos VARCHAR(32),"},
      {"sql_schema_mssql", "  fixtime DATETIME DEFAULT NULL,"},
      {"sql_schema_mssql", "  comment NVARCHAR(MAX),"},
      {"sql_schema_mssql", "  user_id INT NOT NULL REFERENCES auth_users(id),"},
      {"sql_schema_mssql", "  created DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"},
      {"sql_schema_mysql", "  idx INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"},
      {"sql_schema_mysql", "  id INT PRIMARY KEY AUTO_INCREMENT,"},
      {"sql_schema_mysql", "  `condition` VARCHAR(32) NOT NULL DEFAULT 'Default',"},
      {"sql_schema_mysql",
       "  PRIMARY KEY (station, subplaylist, `condition`, weekday, hour),\r\n"
       "  FOREIGN KEY (station) REFERENCES stations(idx),\r\n"
       "  FOREIGN KEY (template) REFERENCES templates(idx)\r\n"},
      {"sql_schema_mysql", "  item INT REFERENCES items(idx),"},
      {"sql_schema_mysql", "  FOREIGN KEY (item, campaign) REFERENCES item_campaigns(item, campaign)"},
      {"sql_schema_mysql", "  created TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"},
      {"sql_schema_mysql", "  xmldata LONGTEXT,\r\n  created DATETIME,"},
      {"db_upgrade_18",
       "CREATE TABLE item_restrictions (\r\n  item INT NOT NULL REFERENCES items,\r\n"
       "  station INT NOT NULL REFERENCES stations,\r\n  hours CHAR(168),\r\n  PRIMARY KEY (item, station)\r\n);"},
      {"db_upgrade_19_mssql",
       "EXEC sp_rename 'playlist_categories', 'subplaylists';\r\n"
       "EXEC sp_rename 'playlist.category', 'subplaylist', 'COLUMN';"},
      {"db_upgrade_17_pg", "DROP TABLE IF EXISTS artists;\r\nDROP TABLE IF EXISTS sequences;\r\n"},
      {"db_upgrade_17_sqlite", "INSERT INTO item_folders (item, folder) SELECT DISTINCT item, folder FROM temp;"},
      {"db_upgrade_17_sqlite", "DELETE FROM folder_config WHERE folder IS NULL;"},
      {"db_upgrade_19_pg", "ALTER TABLE items DROP COLUMN icondata;"},
      {"db_upgrade_20_mssql",
       "DROP TABLE item_artists;\r\nEXEC sp_rename 'items.artists', 'artist', 'COLUMN';\r\n"
       "ALTER TABLE items ADD storage INT REFERENCES storages;"},
      {"db_upgrade_20_sqlite",
       "UPDATE items SET filename=(SELECT filename FROM item_filenames WHERE item=idx);\r\n"
       "DROP TABLE item_filenames;"},
      {"db_upgrade_21_mssql",
       "CREATE TABLE musictemplate_assignment (\r\n  station INT NOT NULL REFERENCES stations,\r\n"
       "  subplaylist INT NOT NULL DEFAULT 0,\r\n  weekday INT NOT NULL,"},
      {"db_upgrade_22_pg", "CREATE TABLE transitiontemplates (\r\n  idx SERIAL PRIMARY KEY,"},
      {"db_upgrade_23_sqlite", "CREATE TABLE temp AS SELECT * FROM playlist;\r\nDROP TABLE playlist;"},
      {"db_upgrade_23_sqlite",
       "INSERT INTO playlist (station, subplaylist, slot, pos, item, duration, xmldata, timing, "
       "fixtime) SELECT station, subplaylist, slot, pos, item, duration, xmldata, timing, fixtime "
       "FROM temp;"},
      {"db_upgrade_23_pg",
       "ALTER TABLE playlist DROP COLUMN metadata;\r\nALTER TABLE playlist ADD state VARCHAR DEFAULT NULL;"},
      {"db_upgrade_23_mssql",
       "ALTER TABLE playlist DROP COLUMN starttime;\r\nALTER TABLE playlist ADD state NVARCHAR(32) DEFAULT NULL;"},
      {"db_upgrade_23_mssql",
       "DROP TABLE artistgroups;\r\nALTER TABLE playlistlog ADD playlist_uniqueid NVARCHAR(255);"},
      {"db_upgrade_24_mssql", "SELECT * INTO temp FROM template_assignment;\r\nDROP TABLE template_assignment;"},
      {"db_upgrade_24_mssql", "#FAILSAFE# ALTER TABLE playlist ADD starttime DATETIME DEFAULT NULL;"},
      {"db_upgrade_24_sqlite", "#FAILSAFE# ALTER TABLE playlist ADD starttime DATETIME DEFAULT NULL;"},
      {"db_upgrade_24_pg", "ALTER TABLE musictemplate_assignment DROP CONSTRAINT musictemplate_assignment_pkey;"},
      {"db_upgrade_24_mysql",
       "ALTER TABLE template_assignment DROP PRIMARY KEY, ADD PRIMARY KEY "
       "(station, subplaylist, `condition`, weekday, hour);"},
      {"db_upgrade_24_mysql", "#FAILSAFE# ALTER TABLE items ADD level_peak REAL;"},
      {"db_upgrade_25_mssql", "CREATE TABLE auth_sessions (\r\n  id INT PRIMARY KEY IDENTITY,"},
      {"db_upgrade_25_mysql", "CREATE TABLE IF NOT EXISTS auth_sessions (\r\n  id INT PRIMARY KEY AUTO_INCREMENT,"},
      {"sql_initdata", "INSERT INTO stations (name) VALUES('Default');"},
  };
  // A part may stand anywhere in its script; the order between two parts is checked only where one
  // case contains both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Resource);
    EXPECT_NE(GetSQLScriptResource(c.Resource).find(c.Part), std::string::npos) << c.Part;
  }
  // On PostgreSQL a failed statement spoils the rest of its transaction, so a script can't simply
  // carry on after an error there as it does in the other dialects.
  EXPECT_EQ(GetSQLScriptResource("db_upgrade_24_pg").find("#FAILSAFE#"), std::string::npos);
  // Matches the oldest version MySQL can be upgraded from, which is 23.
  EXPECT_FALSE(HasSQLScriptResource("db_upgrade_23_mysql"));
  EXPECT_TRUE(HasSQLScriptResource("db_upgrade_17_pg"));
  EXPECT_FALSE(HasSQLScriptResource("db_upgrade_17_mssql"));  // made on SQLite and PostgreSQL only
  EXPECT_FALSE(HasSQLScriptResource("db_upgrade_17_mysql"));
  EXPECT_FALSE(HasSQLScriptResource("db_upgrade_18_pg"));  // one step for every dialect
  EXPECT_FALSE(HasSQLScriptResource("db_upgrade_20_mysql"));
  EXPECT_EQ(GetSQLScriptResource("db_upgrade_23_mssql").find("metadata"), std::string::npos);
  EXPECT_EQ(GetSQLScriptResource("sql_schema_pg").find("artistgroups"), std::string::npos);
  // Backquotes are MySQL's way of quoting names, and PostgreSQL would refuse them.
  EXPECT_EQ(GetSQLScriptResource("sql_schema_pg").find("`"), std::string::npos);
}

TEST(DBSchemaScripts, UnknownResourceIsReported) {
  // Step 19 exists only per dialect, so the name without one must not be found.
  EXPECT_FALSE(HasSQLScriptResource("db_upgrade_19"));
  EXPECT_TRUE(HasSQLScriptResource("DB_UPGRADE_18"));  // names in any letter case
  try {
    GetSQLScriptResource("db_upgrade_19_mysql");
    FAIL();
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "Resource db_upgrade_19_mysql not found");
  }
}

TEST(DBSchemaColumns, OnlyColumnsOfTheSchemaAreKnown) {
  EXPECT_TRUE(IsDBSchemaColumn("items", "title"));
  EXPECT_TRUE(IsDBSchemaColumn("items", "level_loudness"));
  EXPECT_FALSE(IsDBSchemaColumn("items", "artists"));  // of older versions only
  EXPECT_FALSE(IsDBSchemaColumn("artistgroups", "idx"));
  // Names must match in letter case too.
  EXPECT_FALSE(IsDBSchemaColumn("items", "Title"));
  // The whole text is compared, so something that merely begins with the name of a column is not a
  // column.
  EXPECT_FALSE(IsDBSchemaColumn("items", "title; DROP TABLE items"));
  EXPECT_FALSE(IsDBSchemaColumn("nothing", "idx"));
}

// ---------------------------------------------------------------------------
// Script runner

class SQLScriptRunner : public ::testing::Test {
 protected:
  void SetUp() override { fConnection = fDatabase.Connect(); }
  int64_t Count(const std::string& iTable) {
    auto rs = fConnection->PrepareStatement("SELECT COUNT(*) FROM " + iTable)->ExecuteQueryPrepared();
    rs->First();
    return rs->GetInt(1);
  }
  // The runner is tested on the first engine only. The database is declared before the connection
  // and is therefore destroyed after it.
  TDBTestDatabase fDatabase{DBTestEngines[0]};
  ISQLConnectionPtr fConnection;
};

// The script contains a blank line inside a statement, an empty statement between two semicolons,
// a statement over two lines and two on one line. Exactly two rows with the numbers 1 and 2 show
// that none was lost, split or run twice.
TEST_F(SQLScriptRunner, RunsEachStatementOnceWithTheKeyMacro) {
  ExecuteSQLScript(fConnection,
                   "CREATE TABLE t (id $PKEY$,\r\n\r\n name VARCHAR);;\r\n"
                   "INSERT INTO t (name)\r\n VALUES ('a');INSERT INTO t (name) VALUES ('b');",
                   false);
  auto rs = fConnection->PrepareStatement("SELECT id, name FROM t ORDER BY id")->ExecuteQueryPrepared();
  ASSERT_EQ(rs->GetCount(), 2);
  // Rows are counted from 0, so this is the second one.
  rs->Seek(1);
  EXPECT_EQ(rs->GetInt(1), 2);
  EXPECT_EQ(rs->GetString(2), "b");
}

TEST_F(SQLScriptRunner, FailSafeStatementsAndIgnoredErrorsDoNotStopTheScript) {
  ExecuteSQLScript(fConnection, "CREATE TABLE t (a INT)", false);
  const std::string add = "ALTER TABLE t ADD b INT DEFAULT NULL";
  // The first statement adds the column, and the second fails because it exists by then but is
  // passed over thanks to its marker. The last one has no semicolon and must run all the same.
  ExecuteSQLScript(fConnection, "#FAILSAFE# " + add + ";#FAILSAFE# " + add + ";INSERT INTO t (a) VALUES (1)", false);
  EXPECT_EQ(Count("t"), 1);

  struct TCase {
    std::string Statement;
    std::string Query;  // as the error names it
  };
  // Column b exists now, so adding it again fails. A marker in another form isn't recognised and
  // stays part of the statement, which is why the error quotes it.
  const TCase refused[] = {
      {add, add},
      {"#failsafe# " + add, "#failsafe# " + add},  // the marker's letter case counts
      {"#FAILSAFE#" + add, "#FAILSAFE#" + add},    // and so does its blank
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Statement);
    try {
      // The insert after the refused statement must not run; the count below, still 1, proves it.
      ExecuteSQLScript(fConnection, c.Statement + ";INSERT INTO t (a) VALUES (2)", false);
      ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      std::string message = e.what();
      EXPECT_TRUE(message.starts_with("SQL Error: \"")) << message;
      EXPECT_TRUE(message.ends_with("\". Query: \"" + c.Query + "\"")) << message;
    }
  }
  EXPECT_EQ(Count("t"), 1);

  // With errors ignored, two failing statements are passed over and the insert at the end brings
  // the count to 2.
  ExecuteSQLScript(fConnection, "INSERT INTO nothing VALUES (1);" + add + ";INSERT INTO t (a) VALUES (3)", true);
  EXPECT_EQ(Count("t"), 2);
}

// ---------------------------------------------------------------------------
// Connection strings

TEST(SQLDBConnectionStrings, LocalFileString) {
  EXPECT_EQ(LocalSQLConnectionString("C:\\db\\radio.skdb", "NORMAL", ""),
            "DriverID=SQLite;Database=\"C:\\db\\radio.skdb\";Synchronous=NORMAL;OpenMode=CreateUTF8;"
            "SharedCache=False;LockingMode=Normal;JournalMode=WAL;StringFormat=Unicode;DateTimeFormat=String;");
  // An empty mode leaves the setting in place without a value instead of dropping it.
  EXPECT_NE(LocalSQLConnectionString("a.skdb", "", "ForeignKeys=Off;").find(";Synchronous=;"), std::string::npos);
  EXPECT_TRUE(LocalSQLConnectionString("a.skdb", "", "ForeignKeys=Off;").ends_with(";ForeignKeys=Off;"));
}

TEST(SQLDBConnectionStrings, ServerStrings) {
  struct TCase {
    TDBSQLServerType Type;
    const char* Port;
    const char* User;
    const char* Expected;
  };
  // Blanks around a port are removed, and a blank port is left out. SQL Server takes the port
  // after a comma in the server name, and without a user it logs on through the operating system.
  // SQLite has no server, so its string is empty.
  const TCase cases[] = {
      {stPG, " 5433 ", "u",
       "DriverID=PG;Server=\"h\";Port=\"5433\";Database=\"d\";User_name=\"u\";Password=\"p\";X=1;"},
      {stOldPG, "  ", "u", "DriverID=PG;Server=\"h\";Database=\"d\";User_name=\"u\";Password=\"p\";X=1;"},
      {stMSSQL, "1433", "sa", "DriverID=MSSQL;Server=\"h,1433\";Database=\"d\";User_name=\"sa\";Password=\"p\";X=1;"},
      {stMSSQL, "", "", "DriverID=MSSQL;Server=\"h\";Database=\"d\";OSAuthent=True;X=1;"},
      {stMySQL, "3307", "u",
       "DriverID=MySQL;Server=\"h\";Port=\"3307\";Database=\"d\";User_name=\"u\";Password=\"p\";"
       "CharacterSet=UTF8;X=1;"},
      {stOldMySQL, "", "u",
       "DriverID=MySQL;Server=\"h\";Database=\"d\";User_name=\"u\";Password=\"p\";CharacterSet=UTF8;X=1;"},
      {stSQLite, "1", "u", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(NetworkSQLConnectionString(c.Type, "h", c.Port, "d", c.User, "p", "X=1;"), c.Expected);
  }
}

TEST(SQLDBConnectionStrings, ValuesCannotAddSettingsOfTheirOwn) {
  // The value contains the quote and the semicolon that would end it, followed by a setting of its
  // own. Quoted correctly, it comes back whole when the string is parsed.
  std::string password = "pa\"ss;Database=\"other\";x";
  std::string text = NetworkSQLConnectionString(stPG, "h", "", "radio", "u", password, "");
  TSQLConnectionDefinition definition(text);
  EXPECT_EQ(definition.Get("Password"), password);
  EXPECT_EQ(definition.Get("Database"), "radio");
  // Driver, server, database, user and password; the empty port adds none, so a sixth value could
  // only have come out of the password.
  EXPECT_EQ(definition.Values().size(), 5u);

  std::string file = "/tmp/a\";Synchronous=OFF;x.skdb";
  TSQLConnectionDefinition local(LocalSQLConnectionString(file, "", ""));
  EXPECT_EQ(local.Get("Database"), file);
  // The mode must stay empty and not become the OFF that is part of the file name.
  EXPECT_EQ(local.Get("Synchronous"), "");
}

TEST(SQLDBConnectionStrings, LocalFileIsCheckedFirst) {
  // The process number keeps test runs at the same time out of each other's folder.
  auto folder = std::filesystem::temp_directory_path() / ("skarvel_conn_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // Writes an empty file. SQLite accepts one as a new database, so the same file can be opened
  // further down.
  auto write = [&](const char* iName) {
    auto path = folder / iName;
    FILE* f = fopen(path.c_str(), "w");
    fclose(f);
    return path.string();
  };
  // Returns the message of the error, or an empty text when nothing was thrown, so that a missing
  // error fails the comparison.
  auto message = [](const std::function<void()>& iProc) -> std::string {
    try {
      iProc();
    } catch (const EMessage& e) {
      return e.what();
    }
    return "";
  };
  std::string upper = write("RADIO.SKDB");
  // Exists and is as empty as the other file, so the difference in the outcome comes from the
  // extension alone; that one is accepted in capitals.
  std::string plain = write("radio.db");
  EXPECT_NE(BuildLocalSQLConnectionString(upper, "FULL", "").find("Synchronous=FULL;"), std::string::npos);
  EXPECT_EQ(message([&] { BuildLocalSQLConnectionString((folder / "none.skdb").string(), "", ""); }),
            "File not found.");
  EXPECT_EQ(message([&] { BuildLocalSQLConnectionString(plain, "", ""); }),
            "This does not seem to be a Unicode database file. Please perform a Unicode conversion from the "
            "database connection properties dialog.");
  // The mode stands unquoted in the string: only SQLite's words pass.
  EXPECT_EQ(message([&] { BuildLocalSQLConnectionString(upper, "OFF;ForeignKeys=Off", ""); }),
            "Invalid synchronous mode: OFF;ForeignKeys=Off");
  // An empty mode keeps SQLite's default and the file opens.
  auto connection = CreateLockedSQLConnection(BuildLocalSQLConnectionString(upper, "", ""));
  auto rs = connection->PrepareStatement("PRAGMA synchronous")->ExecuteQueryPrepared();
  ASSERT_TRUE(rs->First());
  EXPECT_EQ(rs->GetInt(1), 2);  // FULL, SQLite's own default
  // Closes the database before its folder is deleted.
  connection.reset();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace skarvel
