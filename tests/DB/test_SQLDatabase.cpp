// SQL databases of other systems: the connection string made of the settings,
// the unique ID and caption, the connection handed out only while connected,
// statements run on it, and a driver error failing the connect.
#include <gtest/gtest.h>

#include "DB/SQLDatabase.h"
#include "DBObjectsTestSupport.h"
#include "SQLDatabaseDoubles.h"

namespace skarvel {
namespace {

// Takes a TPlainSQLDatabase with SQLite settings through connecting, running statements,
// disconnecting and a failed connect. Database only fills in the fields; the connection is opened
// by SetActiveSync, and until then GetConnection and ExecuteSQL throw.
class SQLDatabaseTest : public ::testing::Test {
 protected:
  // The settings are set by field name, so a test can replace a single one afterwards, as the
  // driver error test does with Protocol.
  std::shared_ptr<TPlainSQLDatabase> Database(const std::string& iHost, const std::string& iFile) {
    auto database = CreateInstanceObject<TPlainSQLDatabase>(fTest.Instance);
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"Protocol", "SQLite"}, {"Host", iHost}, {"Database", iFile}, {"User", "dj"}, {"Password", "secret"}})
      database->SetField(key, TVariant(value));
    return database;
  }
  // The name is appended as it is, with no separator added after the root folder.
  std::string File(const char* iName) { return fTest.Instance.GetRootFolder() + iName; }
  TDBObjectsTest fTest;
};

TEST_F(SQLDatabaseTest, TheSettingsMakeTheConnectionStringTheIDAndTheCaption) {
  auto database = Database("studio", File("songs.db"));
  // Each value except the driver ID is put in quotes.
  EXPECT_EQ(database->BuildConnectionString(),
            "DriverID=SQLite;Server=\"studio\";Database=\"" + File("songs.db") + "\";User_name=\"dj\";Password=\"secret\"");
  // The ID is made of host and database; user and password do not show up in it.
  EXPECT_EQ(database->GetUniqueID(), "PlainSQL:studio:" + File("songs.db"));
  EXPECT_EQ(database->GetCaption(), "Plain SQL (studio)");
}

TEST_F(SQLDatabaseTest, TheConnectionIsHandedOutOnlyWhileConnected) {
  auto database = Database("studio", File("songs.db"));
  EXPECT_THROW(database->GetConnection(), Exception);
  EXPECT_THROW(database->ExecuteSQL("CREATE TABLE songlist (ID INTEGER PRIMARY KEY, title VARCHAR)"), Exception);
  // The state can be checked right after this call, without waiting.
  database->SetActiveSync();
  ASSERT_EQ(database->GetState(), dsConnected);
  database->ExecuteSQL("CREATE TABLE songlist (ID INTEGER PRIMARY KEY, title VARCHAR)");
  database->ExecuteSQL("INSERT INTO songlist (title) VALUES ('Sunrise')");
  auto connection = database->GetConnection();
  ASSERT_TRUE(connection);
  // The row written through ExecuteSQL must be visible on the connection that was handed out.
  auto rows = connection->PrepareStatement("SELECT title FROM songlist")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "Sunrise");
  database->SetActive(false);
  EXPECT_EQ(database->GetState(), dsDisconnected);
  // Written as try and catch because the message is checked too; without ADD_FAILURE a call that
  // does not throw would pass unnoticed.
  try {
    database->GetConnection();
    ADD_FAILURE() << "a disconnected database handed out its connection";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not connected.");
  }
}

TEST_F(SQLDatabaseTest, ADriverErrorLeavesTheDatabaseDisconnectedWithTheDriversMessage) {
  auto database = Database("studio", File("songs.db"));
  database->SetField("Protocol", TVariant(std::string("NoSuchDriver")));
  EXPECT_ANY_THROW(database->SetActiveSync());
  EXPECT_EQ(database->GetState(), dsDisconnected);
  // The driver's message stays readable on the database object after the exception has been
  // handled.
  EXPECT_EQ(database->GetErrorMessage(), "Unknown SQL driver: NoSuchDriver");
  EXPECT_THROW(database->GetConnection(), Exception);
}

}  // namespace
}  // namespace skarvel
