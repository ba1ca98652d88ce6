#pragma once
// A fresh, empty database per test on one of the test servers: an SQLite
// file, or a database of its own on the PostgreSQL or MariaDB server, so
// that test processes can run side by side. Removed again at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/text/Tools.h"
#include "DB/SQLDBConnections.h"
#include "Sql/SQLTestServers.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

struct TDBTestEngine {
  TSQLTestDriver Driver;
  TDBSQLServerType ServerType;
};

inline constexpr TDBTestEngine DBTestEngines[] = {
    {SQLTestSQLite, stSQLite}, {SQLTestPG, stPG}, {SQLTestMariaDB, stMySQL}};

inline void PrintTo(const TDBTestEngine& iEngine, std::ostream* oStream) { *oStream << iEngine.Driver.Name; }
inline std::string DBTestEngineName(const ::testing::TestParamInfo<TDBTestEngine>& iInfo) {
  return iInfo.param.Driver.Name;
}

class TDBTestDatabase {
 public:
  // Empty when the engine's server was not started (Skipped() then says why).
  explicit TDBTestDatabase(const TDBTestEngine& iEngine) : fEngine(iEngine) {
    static std::atomic<int> counter{0};
    std::string name = "skarvel_t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    if (!iEngine.Driver.EnvVar) {
      fFolder = std::filesystem::temp_directory_path() / name;
      std::filesystem::create_directories(fFolder);
      fConnectionString = LocalSQLConnectionString((fFolder / "test.skdb").string(), "OFF", "");
      return;
    }
    fServerDefinition = SQLTestServerDefinition(iEngine.Driver);
    if (fServerDefinition.empty()) return;
    fAdmin = CreateSQLConnection(fServerDefinition);
    fAdmin->PrepareStatement("CREATE DATABASE " + name)->ExecuteUpdatePrepared();
    fName = name;
    fConnectionString = ReplaceAll(fServerDefinition, ";Database=skarvel;", ";Database=" + name + ";");
  }

  ~TDBTestDatabase() {
    if (!fFolder.empty()) std::filesystem::remove_all(fFolder);
    if (fAdmin && !fName.empty()) {
      try {
        bool pg = fEngine.ServerType == stPG;
        fAdmin->PrepareStatement("DROP DATABASE " + fName + (pg ? " WITH (FORCE)" : ""))->ExecuteUpdatePrepared();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot drop " << fName << ": " << e.what();
      }
    }
  }

  TDBTestDatabase(const TDBTestDatabase&) = delete;
  TDBTestDatabase& operator=(const TDBTestDatabase&) = delete;

  bool Available() const { return !fConnectionString.empty(); }
  std::string SkipReason() const { return SQLTestSkipReason(fEngine.Driver); }
  TDBSQLServerType ServerType() const { return fEngine.ServerType; }
  const std::string& ConnectionString() const { return fConnectionString; }
  ISQLConnectionPtr Connect() const { return CreateSQLConnection(fConnectionString); }
  // The database file of an SQLite database; empty for the servers'.
  std::string Filename() const { return fFolder.empty() ? std::string() : (fFolder / "test.skdb").string(); }

 private:
  TDBTestEngine fEngine;
  std::filesystem::path fFolder;
  std::string fServerDefinition;
  std::string fConnectionString;
  std::string fName;
  ISQLConnectionPtr fAdmin;
};

// A test on an empty database of each engine, with one connection to it.
class DBEmptyEngineTest : public ::testing::TestWithParam<TDBTestEngine> {
 protected:
  void SetUp() override {
    fDatabase = std::make_unique<TDBTestDatabase>(GetParam());
    if (!fDatabase->Available()) GTEST_SKIP() << fDatabase->SkipReason();
    fConnection = fDatabase->Connect();
  }
  void TearDown() override {
    fConnection.reset();
    fDatabase.reset();
  }
  TDBSQLServerType Type() const { return GetParam().ServerType; }
  void Run(const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }

  std::unique_ptr<TDBTestDatabase> fDatabase;
  ISQLConnectionPtr fConnection;
};

}  // namespace skarvel
