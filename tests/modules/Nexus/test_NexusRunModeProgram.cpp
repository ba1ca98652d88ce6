// The program itself in the run modes "nexusimporter" and "nexuseditor",
// without windows, against the simulated server: the connection read from
// the configuration, the new audio files imported, and the editor's answer
// that it needs windows.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Classes/core/Clock.h"
#include "NexusSimulator.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// Starts the real program as a child process and judges it by its exit status, its error output
// and what the simulated server then holds. The constructor builds a root folder with a
// configuration file and two audio files, one of them already known to the server; Run starts the
// program on that folder, and the destructor deletes it.
class NexusRunModeProgram : public ::testing::Test {
protected:
  NexusRunModeProgram() {
    fs::create_directories(fRoot / "config");
    fs::create_directories(fRoot / "audio" / "pop");
    std::ofstream(fRoot / "audio" / "pop" / "new.mp3") << "x";
    std::ofstream(fRoot / "audio" / "known.mp3") << "x";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the program reads it.
    std::ofstream(fRoot / "config" / "MusicMaster.ini")
        << "[NexusBackend0]\nType=NexusBackendSettings\nURL=" << fServer.URL() << "\nAudioPath=" << (fRoot / "audio").string()
        << "\nDefault_ID=FM1\nDefault_FixedField_Filename=20\n";
    fServer.Songs.push_back({"S1", "C1", "", {{20, "known.mp3"}, {103, "Known"}}});
  }
  ~NexusRunModeProgram() override {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code error;
    fs::remove_all(fRoot, error);
  }
  // The exit status; the standard error output in oError.
  int Run(const std::string& iArguments, std::string& oError) {
    const std::string errors = (fRoot / "stderr.txt").string();
    // The time limit keeps a hanging program from blocking the tests; the quotes allow for spaces
    // in the paths.
    const std::string command = "timeout -s KILL 60 " + std::string(SKARVEL_BINARY) + " -rootfolder '" + fRoot.string() +
                                "' " + iArguments + " 2>'" + errors + "' >/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    oError.assign(std::istreambuf_iterator<char>(in), {});
    // A shell ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The process ID keeps test processes running side by side apart.
  const fs::path fRoot = fs::temp_directory_path() / ("skarvel-nexus-run-" + std::to_string(::getpid()));
  test::TNexusSimulator fServer;
};

TEST_F(NexusRunModeProgram, TheImporterImportsTheNewFilesWithoutWindows) {
  std::string errors;
  // The station is stored as FM1; the name given matches in either letter case.
  EXPECT_EQ(Run("-mode nexusimporter -database fm1", errors), 0) << errors;
  EXPECT_NE(errors.find("1 files imported."), std::string::npos) << errors;
  ASSERT_EQ(fServer.Songs.size(), 2u);
  EXPECT_EQ(fServer.Songs[1].Fields[20], "pop/new.mp3");
}

TEST_F(NexusRunModeProgram, TheEditorSaysWhyItCannotRunWithoutWindows) {
  std::string errors;
  // The song is looked up before windows are asked for, so an unknown ID gives its own message.
  EXPECT_EQ(Run("-mode nexuseditor -database FM1 -songid S404", errors), 1);
  EXPECT_NE(errors.find("Invalid song ID: S404"), std::string::npos) << errors;
  EXPECT_EQ(Run("-mode nexuseditor -database FM1 -songid S1", errors), 1);
  EXPECT_NE(errors.find("The song editor needs the program with windows"), std::string::npos) << errors;
  for (const auto& command : fServer.Commands()) EXPECT_NE(command, "updateSongs");
}

}  // namespace
}  // namespace skarvel
