// The program in the run mode "dbimporter": it watches the folders of the
// database it was started for until SIGTERM, keeps its settings, and names
// a missing database.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "DB/DBAuthManager.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"
#include "Instance/ProgramRunSupport.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

class DBImporterRunModeTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::remove_all(fBase);
    fs::create_directories(fRoot / "config");
    fs::create_directories(fBase / "storage");
    fs::create_directories(fBase / "watch");
    auto connection = TLocalSQLDBConnection::CreateConnection((fBase / "music.skdb").string(), "OFF", "");
    CreateDatabaseSchema(connection, stSQLite);
    auto insert = connection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
    insert->SetStringByName("l", (fBase / "storage").string() + "/");
    insert->ExecuteUpdatePrepared();
    std::ofstream(fRoot / "config" / "database.ini")
        << "[Database0]\nType=DBLocalSQL\nFilename=" << (fBase / "music.skdb").string()
        << "\nDatabaseID=MUSIC\n[Database1]\nType=DBLocalSQL\nEnabled=off\nFilename=x.skdb\nDatabaseID=OFF\n";
    std::ofstream(fRoot / "config" / "dbimporter.ini")
        << "[Options]\nLogfile=" << (fBase / "import.log").string() << "\n"
        << "[MUSIC_Folder0]\nType=Folder\nFolder=" << (fBase / "watch").string()
        << "\nImportSettingsOverride=on\nImportSettingsStorage=1\n"
        << "[OTHER_Folder0]\nType=Folder\nFolder=/srv/other\n";
  }
  void TearDown() override {
    if (fChild > 0) {
      kill(fChild, SIGKILL);
      waitpid(fChild, nullptr, 0);
    }
    fs::remove_all(fBase);
  }
  std::string Command(const std::string& iExtra) {
    // A program that does not end fails the test instead of stalling it.
    return "timeout -s KILL 60 " + std::string(SKARVEL_BINARY) + " -rootfolder '" + fRoot.string() +
           "' -mode dbimporter" + iExtra;
  }
  std::string Text(const fs::path& iFile) {
    std::ifstream in(iFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The program started on the watched folder with a file in it (signed in
  // as iUser with the built-in password from the environment when given),
  // until its log says the file was found.
  ::testing::AssertionResult StartAndSeeTheFileFound(const char* iUser) {
    std::ofstream(fBase / "watch" / "song.wav") << "RIFF";
    fChild = fork();
    if (fChild < 0) return ::testing::AssertionFailure() << "fork failed";
    if (fChild == 0) {
      if (iUser) {
        setenv("SKARVEL_DBPASSWORD", DB_ADMIN_PASSWORD, 1);
        execl(SKARVEL_BINARY, SKARVEL_BINARY, "-rootfolder", fRoot.c_str(), "-mode", "dbimporter", "-U", iUser,
              static_cast<char*>(nullptr));
      } else {
        execl(SKARVEL_BINARY, SKARVEL_BINARY, "-rootfolder", fRoot.c_str(), "-mode", "dbimporter",
              static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    const std::string wanted = (fBase / "watch" / "song.wav").string() + ": discovered, 4 bytes";
    if (test::WaitForFileChanges(
            {fBase}, [&] { return Text(fBase / "import.log").find(wanted) != std::string::npos; },
            std::chrono::seconds(60)))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Text(fBase / "import.log") << test::ReadFolderText(fRoot / "Log");
  }

  fs::path fBase = fs::temp_directory_path() / ("skarvel-dbimporter-mode-" + std::to_string(getpid()));
  fs::path fRoot = fBase / "root";
  pid_t fChild = -1;
};

TEST_F(DBImporterRunModeTest, WatchesTheFoldersOfItsDatabaseUntilStopped) {
  ASSERT_TRUE(StartAndSeeTheFileFound(nullptr));

  kill(fChild, SIGTERM);
  int status = 0;
  // A program that does not end fails the test (TearDown kills it) instead of stalling it.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pid_t ended = 0;
  while ((ended = waitpid(fChild, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
    usleep(20000);
  ASSERT_EQ(ended, fChild) << "the program did not end within 60 s of SIGTERM";
  fChild = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The system log writes its file behind the importer's own: read it once the program ended.
  EXPECT_NE(test::ReadFolderText(fRoot / "Log").find("DBImporter: "), std::string::npos);
  const std::string settings = Text(fRoot / "config" / "dbimporter.ini");
  EXPECT_NE(settings.find("Folder=" + (fBase / "watch").string()), std::string::npos) << settings;
  EXPECT_NE(settings.find("Folder=/srv/other"), std::string::npos) << "another database's list stays: " << settings;
  EXPECT_NE(settings.find("Logfile=" + (fBase / "import.log").string()), std::string::npos) << settings;
}

// A database that demands the importer's login is not opened with the
// configured user: the command line names the user, the environment gives
// the password, and a wrong one is refused by the database.
TEST_F(DBImporterRunModeTest, SignsInWithTheCommandLinesUserWhereTheDatabaseDemandsIt) {
  std::ofstream(fRoot / "config" / "database.ini")
      << "[Database0]\nType=DBLocalSQL\nFilename=" << (fBase / "music.skdb").string()
      << "\nDatabaseID=MUSIC\nAutoImporterLogin=on\nAuthUser=admin\n";
  const struct {
    const char* Environment;
    const char* Flags;
    const char* Told;
  } refused[] = {
      {"", "", "Database MUSIC asks for a login: give the user with -U and the password in SKARVEL_DBPASSWORD"},
      {"SKARVEL_DBPASSWORD=", " -U admin", "asks for a login"},  // no password: no sign-in
      {"SKARVEL_DBPASSWORD=guessed", " -U admin", "Error connecting to database MUSIC: "},
  };
  for (const auto& c : refused) {
    int status = 0;
    const std::string command =
        "env -u SKARVEL_DBPASSWORD " + std::string(c.Environment) + " " + Command(c.Flags) + " 2>&1";
    const std::string output = test::RunCommandToEnd(command, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.Flags << ": " << status;
    EXPECT_NE(output.find(c.Told), std::string::npos) << c.Flags << ": " << output;
  }

  EXPECT_TRUE(StartAndSeeTheFileFound("admin"));
}

TEST_F(DBImporterRunModeTest, NamesAMissingDatabase) {
  // Databases that never connect: the choice is all this is about.
  std::ofstream(fRoot / "config" / "database.ini")
      << "[Database0]\nType=DBLocalSQL\nFilename=" << (fBase / "missing" / "music.skdb").string()
      << "\nDatabaseID=MUSIC\n[Database1]\nType=DBLocalSQL\nEnabled=off\nFilename=x.skdb\nDatabaseID=OFF\n";
  for (const char* flag : {" -db music", " -db OFF", " -db NONE"}) {
    int status = 0;
    std::string output = test::RunCommandToEnd(Command(flag) + " 2>&1", status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << flag << ": " << status;
    EXPECT_NE(output.find("No database connections found."), std::string::npos) << flag << ": " << output;
  }
}

}  // namespace
}  // namespace skarvel
