// The program in the run mode "dbserver": it serves its one SQL database
// until SIGTERM, refuses a second server for the same database, transcodes
// with the program's audio module, and names what is missing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"
#include "DBServerTestSupport.h"
#include "Instance/ProgramRunSupport.h"
#include "modules/BassAudio/TranscoderTestSupport.h"
#include "Net/Server/HTTPTestSupport.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// Runs the real program as a child process and talks to it over loopback with curl. SetUp writes a
// fresh root folder, database and storage, Start forks the server and waits for its log to report
// the start, and Stop sends SIGTERM and hands back the exit code. TearDown calls Stop again, so a
// test that ends early still stops its server. Settings a test adds must be written before Start.
// Command builds a shell line for separate, short runs on the same root folder.
class DBServerRunModeTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::remove_all(fBase);
    fPort = test::FreeLoopbackPort();
    WriteServedTestDatabase(fRoot, fBase / "music.skdb", fBase / "storage", fPort,
                            "[Database1]\nType=DBLocalSQL\nEnabled=off\nFilename=x.skdb\nDatabaseID=OFF\n");
    std::ofstream(fBase / "storage" / "song.mp3") << "song data";
  }
  void TearDown() override {
    Stop();
    fs::remove_all(fBase);
  }

  std::string Command(const std::string& iExtra) {
    // A program that does not end fails the test instead of stalling it.
    return "timeout -s KILL 60 " + std::string(SKARVEL_BINARY) + " -rootfolder '" + fRoot.string() + "' -mode dbserver" + iExtra;
  }
  void Start() {
    fChild = fork();
    ASSERT_GE(fChild, 0);
    // The child becomes the server without a shell in between, so fChild is the server's own
    // process ID and the SIGTERM from Stop reaches it directly.
    if (fChild == 0) {
      execl(SKARVEL_BINARY, SKARVEL_BINARY, "-rootfolder", fRoot.c_str(), "-mode", "dbserver",
            static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit leaves without running the exit handlers and stream
      // flushes copied from the test process.
      _exit(127);
    }
    // The child may not have made the log folder yet, and it has to exist to be watched. An
    // existing folder is no error here.
    fs::create_directories(fRoot / "Log");
    ASSERT_TRUE(test::WaitForFileChanges(
        {fRoot, fRoot / "Log"},
        [&] { return test::ReadFolderText(fRoot / "Log").find("HTTP Server started") != std::string::npos; },
        std::chrono::seconds(60)))
        << test::ReadFolderText(fRoot / "Log");
  }
  int Stop() {
    // Makes a second call harmless after a test's own Stop. It also keeps -1 away from kill, which
    // would signal every process this user may signal.
    if (fChild <= 0) return -1;
    kill(fChild, SIGTERM);
    int status = 0;
    waitpid(fChild, &status, 0);
    fChild = -1;
    // A server ended by the signal itself gives -1, so a result of 0 shows that it handled SIGTERM
    // and exited normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The process ID keeps test processes running side by side out of each other's folders. fRoot is
  // built from this field, so it must stay declared after it.
  fs::path fBase = fs::temp_directory_path() / ("skarvel-dbserver-mode-" + std::to_string(getpid()));
  fs::path fRoot = fBase / "root";
  int fPort = 0;
  pid_t fChild = -1;
};

TEST_F(DBServerRunModeTest, ServesItsDatabaseUntilStopped) {
  Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(fPort);
  TCurlAnswer answer = RunCurl({"-u", "dj:pw", base + "/api/v1/storages/1/files/song.mp3"}, fBase.string());
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "song data");
  EXPECT_EQ(RunCurl({base + "/api/v1/capabilities"}, fBase.string()).Header("www-authenticate"),
            "Basic realm=\"SkarvelDB MUSIC\"");

  // The server from Start still runs on the same root folder, so this second run has to give up by
  // itself with exit code 1.
  int status = 0;
  std::string output = testnet::RunProgram(Command(""), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("already runs"), std::string::npos) << output;

  EXPECT_EQ(Stop(), 0);
  EXPECT_NE(test::ReadFolderText(fRoot / "Log").find("stopped"), std::string::npos);
}

// The program's audio module gives the server its transcoder; the quality's
// format comes from the slot's section.
TEST_F(DBServerRunModeTest, TranscodesAQualityWithTheAudioModule) {
  test::MakeToneFile((fBase / "storage" / "tone.wav").string(), 1.0);
  // Appended lines fall into whichever section stands last in the file.
  std::ofstream(fRoot / "config" / "dbserver.ini", std::ios::app)
      << "TranscodeLowEnabled=on\nTranscodeLowAudioFormat=MP3\nTranscodeLowMode=mono\n";
  Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(fPort);
  TCurlAnswer answer = RunCurl({"-u", "dj:pw", base + "/api/v1/storages/1/files/tone.wav?quality=LOW"}, fBase.string());
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("transfer-encoding"), "chunked");
  const std::string file = (fBase / "low.mp3").string();
  std::ofstream(file, std::ios::binary) << answer.Body;
  const audio::test::ProbedFile probed = audio::test::ProbeAudioFile(file);
  ASSERT_TRUE(probed.Ok) << answer.Body.substr(0, 200);
  EXPECT_EQ(probed.Codec, "mp3");
  EXPECT_EQ(probed.Channels, 1);
  EXPECT_NEAR(probed.Duration, 1.0, 0.05);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(DBServerRunModeTest, NamesAMissingDatabase) {
  // OFF is the entry SetUp wrote with Enabled=off: a disabled database counts as missing, just
  // like a name that is not there.
  for (const char* flag : {" -db music", " -db OFF", " -db NONE"}) {
    int status = 0;
    std::string output = testnet::RunProgram(Command(flag), &status);
    EXPECT_EQ(status, 1) << flag;
    EXPECT_NE(output.find("No database connections found."), std::string::npos) << flag << ": " << output;
  }
}

}  // namespace
}  // namespace skarvel
