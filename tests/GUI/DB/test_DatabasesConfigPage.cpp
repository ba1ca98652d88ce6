// The "Databases" page's "Test" on real databases: an SQLite file and, when
// the test servers run, PostgreSQL and MariaDB. The answer is the connection's
// own: OK, or its error in the error box; a database the test connected goes
// again, one that was connected stays.
#include <QAction>

#include "DB/DBObjectsTestSupport.h"
#include "DB/DBTestDatabase.h"
#include "DB/SQLDBConnection.h"
#include "GUI/Config/ListConfigPages.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Framework/ListTreeView.h"
#include "Instance/InstanceFixture.h"

namespace skarvel::test {
namespace {

// "Name=value;..." of a test server's definition.
std::string DefinitionValue(const std::string& iDefinition, const std::string& iName) {
  // With "Server=db1;Port=5432" and the name "Port", the first part "Server=db1" does not match,
  // the scan moves past the semicolon, and "Port=5432" yields "5432". The last part needs no
  // closing semicolon, because a failed find is turned into the end of the string.
  for (size_t start = 0; start < iDefinition.size();) {
    size_t end = iDefinition.find(';', start);
    if (end == std::string::npos) end = iDefinition.size();
    const std::string part = iDefinition.substr(start, end - start);
    // The search is pinned to position 0 and includes the "=", so a name matches only as a whole
    // key, never inside a value or as the start of a longer key. Case matters.
    if (part.rfind(iName + "=", 0) == 0) return part.substr(iName.size() + 1);
    start = end + 1;
  }
  // An absent name gives the same empty string as a name with nothing after its "=".
  return {};
}

// Each test body runs once per engine. The tests share one pattern: add connections, then build
// the page, then focus a row and test it.
class DatabasesConfigPageTest : public InstanceFixture, public ::testing::WithParamInterface<TDBTestEngine> {
protected:
  // Message boxes pile up here for the length of a test, so the expected count grows with each one
  // shown.
  TDialogServiceScope fDialogs;
  std::shared_ptr<TInstanceData> fInstance;
  std::unique_ptr<TDBTestDatabase> fDatabase;

  void SetUp() override {
    InstanceFixture::SetUp();
    fDatabase = std::make_unique<TDBTestDatabase>(GetParam());
    // A skip leaves SetUp here, with fInstance still null; TearDown runs all the same.
    if (!fDatabase->Available()) GTEST_SKIP() << fDatabase->SkipReason();
    // Both branches give the database the ID "{T}", which the tests later match or deliberately
    // miss.
    if (GetParam().ServerType != stSQLite) SetUpTestDatabase(fDatabase->Connect(), GetParam().ServerType, "{T}");
    else CreateSQLiteTestDatabase(SQLiteFile(), "{T}");
    fInstance = NewInstance();
  }
  void TearDown() override {
    // Null when SetUp skipped before creating the instance.
    if (fInstance) {
      auto list = std::dynamic_pointer_cast<IBaseList>(fInstance->GetDatabases());
      for (int i = 0; i < list->GetCount(); ++i)
        std::dynamic_pointer_cast<IConfigObject>(list->GetListItem(i))->SetActive(false);
    }
    // The connections were switched off above; the instance goes next, and only then the database
    // they pointed to.
    fInstance.reset();
    fDatabase.reset();
    InstanceFixture::TearDown();
  }
  std::string SQLiteFile() { return (fRoot / "music.skdb").string(); }
  // The configured connection to the test database, as the page's "Add" would make it.
  std::shared_ptr<TBaseSQLDBConnection> Connection(const std::string& iDatabaseID) {
    // Held as the common base type, so that setting the ID and adding to the list are the same for
    // both kinds.
    std::shared_ptr<TBaseSQLDBConnection> result;
    if (GetParam().ServerType == stSQLite) {
      auto local = CreateInstanceObject<TLocalSQLDBConnection>(*fInstance);
      local->SetFilename(SQLiteFile());
      result = local;
    } else {
      const std::string definition = fDatabase->ConnectionString();
      auto network = CreateInstanceObject<TNetworkSQLDBConnection>(*fInstance);
      network->SetServerType(GetParam().ServerType);
      network->SetHost(DefinitionValue(definition, "Server"));
      network->SetPort(DefinitionValue(definition, "Port"));
      network->SetDatabase(DefinitionValue(definition, "Database"));
      network->SetUser(DefinitionValue(definition, "User_name"));
      network->SetPassword(DefinitionValue(definition, "Password"));
      result = network;
    }
    result->SetDatabaseID(iDatabaseID);
    // The order of calls decides the row: the first connection added is row 0 on the page, the
    // second row 1. Being in this list also gets the connection deactivated in TearDown.
    std::dynamic_pointer_cast<IBaseList>(fInstance->GetDatabases())->Add(result);
    return result;
  }
  static void Focus(TDatabasesConfigPageForm& iPage, int iRow) {
    iPage.TreeView()->setCurrentIndex(iPage.TreeView()->model()->index(iRow, 0));
  }
};

TEST_P(DatabasesConfigPageTest, TestSaysWhatTheConnectionSaysAndLeavesItAsItWas) {
  auto right = Connection("{T}");
  // It reaches the same database as the first one and differs only in the ID it expects, so the
  // failure can come from the ID check alone.
  auto wrong = Connection("{OTHER}");
  TDatabasesConfigPageForm page(nullptr, *fInstance, false);
  EXPECT_FALSE(page.TestAction()->isEnabled());  // nothing focused

  Focus(page, 0);
  ASSERT_TRUE(page.TestAction()->isEnabled());
  page.TestAction()->trigger();
  // An ASSERT, since the next line indexes the vector and must not run on an empty one.
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Database connection OK!");
  EXPECT_FALSE(right->GetActive());

  Focus(page, 1);
  page.TestAction()->trigger();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 2u);
  EXPECT_EQ(fDialogs->MessageBoxes[1].Caption, "Error");
  EXPECT_EQ(fDialogs->MessageBoxes[1].Text, "Database ID does not match. Expected: {OTHER}. Found: {T}");
  EXPECT_FALSE(wrong->GetActive());

  // a database the instance has connected is tested without being cut off
  right->SetActiveSync();
  ASSERT_TRUE(right->GetActive());
  Focus(page, 0);
  // Called directly instead of through the action, because trigger() hands back no result.
  EXPECT_TRUE(page.TestSelected());
  EXPECT_TRUE(right->GetActive());
  EXPECT_EQ(right->GetState(), dsConnected);
}

// The connection is spoiled before the page is built: SQLite gets a file in a folder that does not
// exist, a server gets a wrong password.
TEST_P(DatabasesConfigPageTest, AnUnreachableDatabaseShowsWhyAndStaysDisconnected) {
  auto connection = Connection("{T}");
  if (auto local = std::dynamic_pointer_cast<TLocalSQLDBConnection>(connection))
    local->SetFilename((fRoot / "no such folder" / "music.skdb").string());
  else
    std::dynamic_pointer_cast<TNetworkSQLDBConnection>(connection)->SetPassword("not the password");
  TDatabasesConfigPageForm page(nullptr, *fInstance, false);
  Focus(page, 0);
  EXPECT_FALSE(page.TestSelected());
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Caption, "Error");
  // The wording depends on the engine, so the test only asks for some text other than the success
  // message.
  EXPECT_FALSE(fDialogs->MessageBoxes[0].Text.empty());
  EXPECT_NE(fDialogs->MessageBoxes[0].Text, "Database connection OK!");
  EXPECT_FALSE(connection->GetActive());
  EXPECT_EQ(connection->GetState(), dsDisconnected);
}

// DBTestEngineName supplies the suffix that tells the engines apart in the test names.
INSTANTIATE_TEST_SUITE_P(Engines, DatabasesConfigPageTest, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel::test
