// The headless playout as a person runs it: the program in a process of its
// own on a root folder, its default playlist played on the no-audio device,
// its Startup and Shutdown lists, a second start refused, SIGTERM obeyed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>

#include "Instance/ProgramRunSupport.h"
#include "Instance/actions/StandardActions.h"
#include "PlaybackTestSupport.h"
#include "Playlist/Actions.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"

namespace skarvel::test {
namespace {

class PlayoutProgram : public PlaybackLogicTest {
protected:
  pid_t fChild = -1;

  void TearDown() override {
    if (fChild > 0) {
      kill(fChild, SIGKILL);
      waitpid(fChild, nullptr, 0);
    }
    PlaybackLogicTest::TearDown();
  }
  // The program on the fixture's root folder, its standard error to a file.
  void StartProgram() {
    const fs::path console = fRoot / "stderr.txt";
    fChild = fork();
    ASSERT_GE(fChild, 0);
    if (fChild == 0) {
      const int err = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
      // Nothing configured: its default REST port is its own, whatever else runs.
      EnterPrivateLoopback();
      execl(SKARVEL_BINARY, SKARVEL_BINARY, "-rootfolder", fRoot.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  std::string Log() { return ReadFolderText(fRoot / "Log"); }
  // The limit only keeps a broken program from hanging the test.
  bool WaitForLog(const std::string& iText) {
    return WaitForFileChanges({fRoot, fRoot / "Log"}, [&] { return Log().find(iText) != std::string::npos; },
                              std::chrono::seconds(60));
  }
  // Asks it to stop; true when it ended within 2 s with status 0.
  void StopProgram() {
    const auto asked = std::chrono::steady_clock::now();
    kill(fChild, SIGTERM);
    int status = 0;
    waitpid(fChild, &status, 0);
    fChild = -1;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // One second of tone per title, as the config folder's default playlist.
  void WritePlaylistOfTones(std::initializer_list<const char*> iTitles) {
    IPlaylistPtr list = fInstance->GetFactory().CreatePlaylist();
    for (const char* title : iTitles) {
      const fs::path file = fRoot / (std::string(title) + ".wav");
      const std::string sox = "sox -n -r 44100 -c 2 " + file.string() + " synth 1 sine 440 2>/dev/null";
      ASSERT_EQ(std::system(sox.c_str()), 0);
      IPlaylistItemPtr item = CreateImportedFileItem(*fInstance, file.string(), {});
      item->SetTitle(title);
      item->SetDuration(1.0);
      list->Add(item);
    }
    list->SaveToFile((fRoot / "config" / "default0.skp").string());
  }
  void WriteCommands(TStandardActionList iKind, std::initializer_list<const char*> iCommands) {
    IActionListPtr list = fInstance->GetFactory().CreateActionList();
    for (const char* command : iCommands) {
      auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(
          fInstance->GetFactory().CreateObjectByClassID(IAction::IID, "ExecuteCommand"));
      ASSERT_TRUE(action);
      action->SetCommand(command);
      list->Add(action);
    }
    SaveStandardActionList(*fInstance, iKind, list);
  }
};

TEST_F(PlayoutProgram, PlaysItsDefaultPlaylistOnTheNoAudioDevice) {
  WritePlaylistOfTones({"first", "second", "third"});
  WriteCommands(salStartup, {"AUTOMATION 1 ON", "AUTOMATION 1 PLAY"});
  WriteCommands(salShutdown, {"AUTOMATION 1 STOP"});
  // What this in-process instance would write when it ends stays out of the program's way.
  Stop();

  StartProgram();
  ASSERT_TRUE(WaitForLog("Playlist 1: playing \\\"third\\\"")) << Log();
  const std::string log = Log();
  const auto startup = log.find("Running the Startup actions (2)");
  const auto first = log.find("Playlist 1: playing \\\"first\\\"");
  const auto second = log.find("Playlist 1: playing \\\"second\\\"");
  const auto third = log.find("Playlist 1: playing \\\"third\\\"");
  ASSERT_NE(startup, std::string::npos) << log;
  // The program's cartwall module gives the engine its cartwall.
  EXPECT_NE(log.find("Initializing Cartwall..."), std::string::npos) << log;
  EXPECT_LT(startup, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);

  // A second playout on the same root folder is refused; the first plays on.
  {
    int second = 0;
    const std::string output =
        RunCommandToEnd(std::string(SKARVEL_BINARY) + " -rootfolder " + fRoot.string() + " 2>&1", second);
    EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) != 0) << output;
    EXPECT_NE(output.find("a playout already runs on the root folder"), std::string::npos) << output;
    EXPECT_EQ(waitpid(fChild, nullptr, WNOHANG), 0) << "the first playout ended";
  }

  StopProgram();
  const std::string end = Log();
  const auto shutdown = end.find("Running the Shutdown actions (1)");
  EXPECT_NE(shutdown, std::string::npos) << end;
  EXPECT_LT(end.find("Playout stopping"), shutdown);
}

struct TPlayoutProgramStartCase {
  const char* Name;
  const char* DefaultPlaylist;  // nullptr: no file at all; "/": a folder in its place
  const char* Logged;           // what the log says about it
};

std::ostream& operator<<(std::ostream& os, const TPlayoutProgramStartCase& c) { return os << c.Name; }

class PlayoutProgramStart : public PlayoutProgram, public ::testing::WithParamInterface<TPlayoutProgramStartCase> {};

TEST_P(PlayoutProgramStart, StaysUpAndSaysWhy) {
  const auto& c = GetParam();
  const fs::path file = fRoot / "config" / "default0.skp";
  if (c.DefaultPlaylist && std::string(c.DefaultPlaylist) == "/") fs::create_directories(file);
  else if (c.DefaultPlaylist) std::ofstream(file) << c.DefaultPlaylist;
  Stop();
  StartProgram();
  ASSERT_TRUE(WaitForLog("Playout running")) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find(c.Logged), std::string::npos) << log;
  EXPECT_NE(log.find("No playlist loaded: put a playlist file at " + file.string()), std::string::npos) << log;
  EXPECT_EQ(waitpid(fChild, nullptr, WNOHANG), 0) << "the playout ended";
  StopProgram();
}

INSTANTIATE_TEST_SUITE_P(
    DefaultPlaylists, PlayoutProgramStart,
    ::testing::Values(TPlayoutProgramStartCase{"EmptyRootFolder", nullptr, "Starting Engine..."},
                      TPlayoutProgramStartCase{"CorruptFile", "<Playlist><Item Class=", "Playlist 1: cannot load "},
                      TPlayoutProgramStartCase{"NotAPlaylist", "just some words", "Playlist 1: cannot load "},
                      TPlayoutProgramStartCase{"Unreadable", "/", "Playlist 1: cannot load "}),
    [](const ::testing::TestParamInfo<TPlayoutProgramStartCase>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace skarvel::test
