// The local database module and the SQL server module loaded into an
// instance: the database class the factory prefers, and the ODBC driver for
// Microsoft SQL Server that the settings name, as a connection uses it.
#include <gtest/gtest.h>

#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "DB/DBTemplateItems.h"
#include "DB/DBTemplateMusic.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Sql/SimpleSQL.h"
#include "modules/LocalDB/LocalDBModule.h"
#include "modules/ServerDB/ServerDBModule.h"

namespace skarvel::test {
namespace {

constexpr const char* DriverDefault = "ODBC Driver 18 for SQL Server";

class DBModules : public InstanceFixture {
 protected:
  TModuleClassListScope fModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TLocalDBModule>(), MakeModuleClass<TDBProModule>()}};

  void TearDown() override {
    if (fInstance) fInstance->Finalize();
    fInstance.reset();
    SetMSSQLODBCDriver("");
    InstanceFixture::TearDown();
  }
  void Start(const std::string& iMainConfig) {
    if (fInstance) fInstance->Finalize();
    WriteMain(iMainConfig);
    fInstance = NewInstance();
    fInstance->Initialize();
  }
  // The message of a connection attempt through the SQL Server driver.
  static std::string MSSQLRefusal() {
    try {
      CreateSQLConnection("DriverID=MSSQL;Server=127.0.0.1;Port=9;Database=radio;User_name=sa;Password=x");
    } catch (const std::exception& e) {
      return e.what();
    }
    return "connected";
  }

  std::shared_ptr<TInstanceData> fInstance;
};

TEST_F(DBModules, TheServerConnectionIsThePreferredDatabaseAndTheLocalFileComesNext) {
  Start("");
  std::vector<std::string> ids;
  for (const auto& c : fInstance->GetFactory().GetClasses(IDatabase::IID)) ids.push_back(c->GetClassID());
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[0], "DBNetworkSQL");
  EXPECT_EQ(ids[1], "DBLocalSQL");
  EXPECT_TRUE(std::dynamic_pointer_cast<TNetworkSQLDBConnection>(fInstance->GetFactory().CreateObject(IDatabase::IID, 0)));
}

// The local database module offers the hour template items in their order, and
// the music template's blocks and the transition template's rules by interface, and
// declares the database window's pre-listen node.
TEST_F(DBModules, TheTemplateClassesAreMadeByTheirInterfaces) {
  Start("");
  IFactory& factory = fInstance->GetFactory();
  std::vector<std::string> items;
  for (const auto& c : factory.GetClasses(IDBTemplateItem::IID)) items.push_back(c->GetClassID());
  EXPECT_EQ(items.size(), 16u);
  EXPECT_TRUE(std::dynamic_pointer_cast<TDBMusicBlockConfigItem>(factory.CreateObject(IDBMusicBlockConfigItem::IID, 0)));
  EXPECT_TRUE(std::dynamic_pointer_cast<TDBTransitionRule>(factory.CreateObject(IDBTransitionRule::IID, 0)));
  // The database window's pre-listen, on the program's pre-listen unless assigned.
  TAudioRoutingNode preview;
  ASSERT_TRUE(fInstance->GetPlaybackRouting()->TryGetNode("SkarvelDB", preview));
  EXPECT_EQ(preview.DefaultNodeID, "DefaultPFL");
  EXPECT_EQ(preview.ReadablePath, "PFL\\Database Window");
  EXPECT_EQ(preview.Priority, 4);
  EXPECT_EQ(preview.Class, ncPFL);
}

TEST_F(DBModules, TheConfiguredODBCDriverIsUsedAndWithoutOneTheDefaultComesBack) {
  struct TCase {
    const char* MainConfig;
    const char* Driver;
  };
  // In this order: a setting left by an earlier start must not outlive it.
  const TCase cases[] = {
      {"[MSSQL]\nODBCDriver=Skarvel Test SQL Driver\n", "Skarvel Test SQL Driver"},
      {"[General]\nInstance=1\n", DriverDefault},
      {"[MSSQL]\nODBCDriver=\n", DriverDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.MainConfig);
    Start(c.MainConfig);
    EXPECT_EQ(GetMSSQLODBCDriver(), c.Driver);
  }
  // The name reaches the driver manager, which has no such driver.
  Start("[MSSQL]\nODBCDriver=Skarvel Test SQL Driver\n");
  EXPECT_NE(MSSQLRefusal().find("Skarvel Test SQL Driver"), std::string::npos) << MSSQLRefusal();
}

}  // namespace
}  // namespace skarvel::test
