#pragma once
// A database server slot on a fresh test database (SQLite, or the SQL
// servers scripts/test-servers.sh started), listening on a free loopback
// port, and curl as its client.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"
#include "DBAccessTestSupport.h"
#include "Sql/SimpleSQL.h"
#include "modules/DBServer/DBServerSlot.h"

namespace skarvel {

// A connection to the test database by its connection text, whatever its engine.
class TDBServerTestConnection : public TBaseSQLDBConnection {
  SKARVEL_CLASS(TDBServerTestConnection, TBaseSQLDBConnection)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBServerTestSQL"); }
  using TBaseSQLDBConnection::TBaseSQLDBConnection;
  TDBSQLServerType GetSQLServerType() override { return ServerType; }
  std::string BuildConnectionString() override { return ConnectionString; }
  TDBSQLServerType ServerType = stSQLite;
  std::string ConnectionString;
};

struct TCurlAnswer {
  int Status = 0;
  std::string Reason;
  std::map<std::string, std::string> Headers;  // names in lower case
  std::string Body;
  std::string Header(const std::string& iLowerName) const {
    auto it = Headers.find(iLowerName);
    return it == Headers.end() ? std::string() : it->second;
  }
};

// Runs curl with these arguments (each passed as one word) and reads the
// last answer's head and body from files.
inline TCurlAnswer RunCurl(const std::vector<std::string>& iArguments, const std::string& iFolder) {
  std::string head = iFolder + "/curl.head", body = iFolder + "/curl.body";
  std::filesystem::remove(head);
  std::filesystem::remove(body);
  std::string command = "curl -s -S --max-time 20 -D '" + head + "' -o '" + body + "'";
  for (const std::string& argument : iArguments) {
    std::string quoted = "'";
    for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  int rc = std::system(command.c_str());
  if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
    ADD_FAILURE() << "curl failed (" << rc << "): " << command;
    return {};
  }
  TCurlAnswer answer;
  std::ifstream headIn(head, std::ios::binary);
  std::string line;
  while (std::getline(headIn, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
      answer.Headers.clear();
      std::istringstream status(line);
      std::string version;
      status >> version >> answer.Status;
      std::getline(status, answer.Reason);
      if (!answer.Reason.empty() && answer.Reason[0] == ' ') answer.Reason.erase(0, 1);
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    answer.Headers[name] = value;
  }
  std::ifstream bodyIn(body, std::ios::binary);
  answer.Body.assign(std::istreambuf_iterator<char>(bodyIn), std::istreambuf_iterator<char>());
  return answer;
}

// A served test database for the program's "dbserver" run mode: one
// storage "Music" at iStorage, and the user "dj" with the password "pw" and
// no permissions of its own (it reads and downloads, it may not upload);
// config/database.ini of iRoot names it with the ID "MUSIC" (iSection: its
// type and where it is), and config/dbserver.ini serves it on iPort of
// 127.0.0.1.
inline void WriteServedTestDatabaseConfig(const std::filesystem::path& iRoot, const ISQLConnectionPtr& iConnection,
                                          TDBSQLServerType iType, const std::string& iSection,
                                          const std::filesystem::path& iStorage, int iPort,
                                          const std::string& iMoreDatabases) {
  std::filesystem::create_directories(iRoot / "config");
  std::filesystem::create_directories(iStorage);
  CreateDatabaseSchema(iConnection, iType);
  auto insert = iConnection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
  insert->SetStringByName("l", iStorage.string() + "/");
  insert->ExecuteUpdatePrepared();
  TDBAccessTestInstance instance;
  AddDBTestUser(instance, iConnection, "dj", "pw", "");
  std::ofstream(iRoot / "config" / "database.ini")
      << "[Database0]\n" << iSection << "DatabaseID=MUSIC\n" << iMoreDatabases;
  std::ofstream(iRoot / "config" / "dbserver.ini")
      << "[Database SkarvelDB:MUSIC]\nEnabled=on\nPort=" << iPort << "\nBindAddress=127.0.0.1\n";
}

// The served test database in the local database file iFile.
inline void WriteServedTestDatabase(const std::filesystem::path& iRoot, const std::filesystem::path& iFile,
                                    const std::filesystem::path& iStorage, int iPort,
                                    const std::string& iMoreDatabases = "") {
  std::filesystem::create_directories(iFile.parent_path());
  WriteServedTestDatabaseConfig(iRoot, TLocalSQLDBConnection::CreateConnection(iFile.string(), "OFF", ""), stSQLite,
                                "Type=DBLocalSQL\nFilename=" + iFile.string() + "\n", iStorage, iPort, iMoreDatabases);
}

// The served test database in a fresh database on any engine.
inline void WriteServedTestDatabase(const std::filesystem::path& iRoot, const TDBTestDatabase& iDatabase,
                                    const std::filesystem::path& iStorage, int iPort) {
  const TSQLConnectionDefinition definition(iDatabase.ConnectionString());
  const std::string section =
      iDatabase.ServerType() == stSQLite
          ? "Type=DBLocalSQL\nFilename=" + definition.Get("Database") + "\n"
          : "Type=DBNetworkSQL\nServerType=" + DBEnumKey(iDatabase.ServerType()) + "\nHost=" + definition.Get("Server") +
                "\nPort=" + definition.Get("Port") + "\nDatabase=" + definition.Get("Database") +
                "\nUser=" + definition.Get("User_name") + "\nPassword=" + EncodePassword(definition.Get("Password")) +
                "\n";
  WriteServedTestDatabaseConfig(iRoot, iDatabase.Connect(), iDatabase.ServerType(), section, iStorage, iPort, "");
}

class DBServerOnEngine : public DBAccessOnEngine {
protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    fFolder = fInstance.GetRootFolder() + "curl";
    std::filesystem::create_directories(fFolder);
    fDBConnection = CreateInstanceObject<TDBServerTestConnection>(fInstance);
    fDBConnection->ServerType = GetParam().ServerType;
    fDBConnection->ConnectionString = fDatabase->ConnectionString();
    fDBConnection->SetDatabaseID("TESTDB");
    fSlot = CreateInstanceObject<TDBServerSlot>(fInstance, fDBConnection);
    fSlot->SetBindAddress("127.0.0.1");
    fSlot->SetPort(0);
    fSlot->SetEnabled(true);
    fSlot->SetActive(true);
    ASSERT_GT(fSlot->GetBoundPort(), 0) << ::testing::PrintToString(fSlot->GetLog());
  }
  void TearDown() override {
    if (fSlot) fSlot->SetActive(false);
  }

  std::string URL(const std::string& iPath) { return "http://127.0.0.1:" + std::to_string(fSlot->GetBoundPort()) + iPath; }
  TCurlAnswer Curl(std::vector<std::string> iArguments) { return RunCurl(iArguments, fFolder); }
  // A request as a user with the password "pw".
  TCurlAnswer As(const std::string& iUser, std::vector<std::string> iArguments) {
    iArguments.insert(iArguments.begin(), {"-u", iUser + ":pw"});
    return Curl(iArguments);
  }
  void WriteFile(const std::string& iPath, const std::string& iData) {
    std::filesystem::path path = fStorage + iPath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << iData;
  }

  std::string fFolder;
  std::shared_ptr<TDBServerTestConnection> fDBConnection;
  std::shared_ptr<TDBServerSlot> fSlot;
};

}  // namespace skarvel
