// The program as a person meets it at the terminal: what its command line
// does before anything starts, what a first start prints, and what a start
// whose REST port is taken says and does. Each case runs the program in a
// process of its own on a temporary root folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "ProgramRunSupport.h"

namespace skarvel::test {
namespace {

std::string ReadTextFile(const fs::path& iFile) {
  std::ifstream in(iFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TextLines(const std::string& iText) {
  std::vector<std::string> lines;
  std::istringstream in(iText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The program in a child process on a root folder below a base folder of
// the test's own; its standard output and error go to files there.
class ProgramAtTheTerminal : public ::testing::Test {
protected:
  void TearDown() override {
    if (fChild > 0) {
      kill(fChild, SIGKILL);
      waitpid(fChild, nullptr, 0);
    }
    fs::remove_all(fBase);
  }

  struct TStartOptions {
    // The program's ports are its defaults' (REST on 127.0.0.1:9300): a
    // network of its own keeps other programs off them.
    bool PrivateNetwork = false;
    // A port the child takes before the program starts, so that it is busy.
    int BusyPort = 0;
  };

  void Start(const std::vector<std::string>& iArguments, const TStartOptions& iOptions) {
    fs::create_directories(fBase);
    // Everything the child needs is made before the fork: it only calls what is safe there.
    std::vector<std::string> arguments{SKARVEL_BINARY};
    arguments.insert(arguments.end(), iArguments.begin(), iArguments.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string outFile = (fBase / "stdout.txt").string(), errFile = (fBase / "stderr.txt").string();
    fChild = fork();
    ASSERT_GE(fChild, 0);
    if (fChild == 0) {
      const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0) _exit(126);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      if (iOptions.PrivateNetwork) EnterPrivateLoopback();
      // When somebody else holds the port already, it is busy all the same.
      if (iOptions.BusyPort) HoldLoopbackPortAcrossExec(iOptions.BusyPort);
      execv(SKARVEL_BINARY, argv.data());
      _exit(127);
    }
  }
  // The exit status once the program ended by itself; -1 when it did not
  // within the limit (which only keeps a broken program from hanging the test).
  int WaitForEnd(std::chrono::seconds iLimit = std::chrono::seconds(60)) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, fChild, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(std::chrono::milliseconds(iLimit).count()));
      close(pidfd);
      if (ready <= 0) return -1;
    }
    int status = 0;
    waitpid(fChild, &status, 0);
    fChild = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool WaitForLog(const std::string& iText) {
    return WaitForFileChanges({fBase, fRoot, fRoot / "Log"},
                              [&] { return ReadFolderText(fRoot / "Log").find(iText) != std::string::npos; },
                              std::chrono::seconds(60));
  }
  int StopWithSIGTERM() {
    kill(fChild, SIGTERM);
    return WaitForEnd();
  }
  bool Running() { return fChild > 0 && waitpid(fChild, nullptr, WNOHANG) == 0; }
  // The time a stop takes at most, as the program's help states it; 0 when it states none.
  static double StatedStopSeconds() {
    FILE* help = popen((std::string(SKARVEL_BINARY) + " --help").c_str(), "r");
    if (!help) return 0;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), help)) > 0;) text.append(buffer, n);
    pclose(help);
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(R"(SIGTERM or SIGINT \(Ctrl\+C\) stops [^.]*, within (\d+) seconds)")))
      return 0;
    return std::stod(match[1]);
  }
  // The exit status of a stop that overran, as the help states it; -1 when it states none.
  static int StatedOverrunStatus() {
    FILE* help = popen((std::string(SKARVEL_BINARY) + " --help").c_str(), "r");
    if (!help) return -1;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), help)) > 0;) text.append(buffer, n);
    pclose(help);
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(R"(A stop that takes longer [\s\S]*?exit status (\d+))"))) return -1;
    return std::stoi(match[1]);
  }
  std::string Out() { return ReadTextFile(fBase / "stdout.txt"); }
  std::string Err() { return ReadTextFile(fBase / "stderr.txt"); }
  void WriteRemote(int iPort) {
    fs::create_directories(fRoot / "config");
    std::ofstream(fRoot / "config" / "remote.ini")
        << "[Remote0]\nType=REST\nPort=" << iPort << "\nLoopbackWithoutLogin=on\n";
  }

  fs::path fBase = fs::temp_directory_path() / ("skarvel-terminal-" + std::to_string(::getpid()));
  fs::path fRoot = fBase / "root";
  pid_t fChild = -1;
};

struct TCommandLineCase {
  const char* Name;
  std::vector<std::string> Arguments;  // after "-rootfolder <root>"
  int ExitStatus;
  std::vector<std::string> Out;  // each on standard output
  std::vector<std::string> Err;  // each on standard error
  bool RunsUntilStopped;
};

std::ostream& operator<<(std::ostream& os, const TCommandLineCase& c) { return os << c.Name; }

class ProgramCommandLine : public ProgramAtTheTerminal, public ::testing::WithParamInterface<TCommandLineCase> {};

TEST_P(ProgramCommandLine, EndsAtOnceOrRunsAsAsked) {
  const auto& c = GetParam();
  std::vector<std::string> arguments{"-rootfolder", fRoot.string()};
  arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
  // A normal start serves REST on a port of the test's; the others must not get as far as a port.
  if (c.RunsUntilStopped) WriteRemote(FreeLoopbackPort());
  Start(arguments, {});
  int status;
  if (c.RunsUntilStopped) {
    ASSERT_TRUE(WaitForLog("Playout running")) << Err();
    EXPECT_TRUE(Running());
    status = StopWithSIGTERM();
  } else {
    status = WaitForEnd(std::chrono::seconds(20));
  }
  EXPECT_EQ(status, c.ExitStatus) << Out() << Err();
  const std::string out = Out(), err = Err();
  for (const auto& text : c.Out) EXPECT_NE(out.find(text), std::string::npos) << text << " in:\n" << out;
  for (const auto& text : c.Err) EXPECT_NE(err.find(text), std::string::npos) << text << " in:\n" << err;
  if (c.RunsUntilStopped) {
    EXPECT_TRUE(fs::is_directory(fRoot / "Log"));
  } else {
    // Nothing started: not even the root folder was made.
    EXPECT_FALSE(fs::exists(fRoot)) << "the program made its root folder";
    // Help and version are answers, not complaints.
    if (c.ExitStatus == 0) {
      EXPECT_EQ(err, "");
    }
  }
}

const std::string kVersion = std::string("Skarvel ") + GetProgramVersionString(true, true) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramCommandLine,
    ::testing::Values(
        TCommandLineCase{"Help",
                         {"--help"},
                         0,
                         {"Usage: skarvel [OPTION]...", "-rootfolder DIR", "-mode ID", "-sleep SECONDS",
                          "playout (default)", "dbserver", "    -db ID", "config", "skarvel-gui -mode config",
                          "skarvel-gui -mode db"},
                         {},
                         false},
        TCommandLineCase{"ShortHelp", {"-h"}, 0, {"Usage: skarvel [OPTION]..."}, {}, false},
        TCommandLineCase{"HelpWinsOverAFault", {"-frobnicate", "-help"}, 0, {"Usage: skarvel"}, {}, false},
        TCommandLineCase{"Version", {"-version"}, 0, {kVersion}, {}, false},
        TCommandLineCase{"LongVersion", {"--version"}, 0, {kVersion}, {}, false},
        TCommandLineCase{"UnknownOption",
                         {"-frobnicate"},
                         2,
                         {},
                         {"skarvel: unknown option \"-frobnicate\"", "\"skarvel --help\" lists the options"},
                         false},
        TCommandLineCase{"OptionWithoutValue",
                         {"-instancename"},
                         2,
                         {},
                         {"the option -instancename needs a value: -instancename NAME"},
                         false},
        TCommandLineCase{"RunModeOptionWithoutValue",
                         {"-mode", "dbserver", "-db"},
                         2,
                         {},
                         {"the option -db needs a value: -db ID"},
                         false},
        TCommandLineCase{"AnotherRunModesOption",
                         {"-db", "MUSIC"},
                         2,
                         {},
                         {"the option -db is not used by the run mode playout", "dbserver"},
                         false},
        TCommandLineCase{"ConfigModeHasWindows",
                         {"-mode", "config"},
                         2,
                         {},
                         {"run skarvel-gui -mode config", "skarvel runs these modes: playout (default)", "dbserver"},
                         false},
        TCommandLineCase{"DatabaseManagerHasWindows",
                         {"-mode", "db"},
                         2,
                         {},
                         {"run skarvel-gui -mode db", "skarvel runs these modes: playout (default)"},
                         false},
        TCommandLineCase{"UnknownMode", {"-mode", "Playout"}, 2, {}, {"The run mode \"Playout\" is not available."}, false},
        // A value may begin with "-": the option takes the next argument whatever it is.
        TCommandLineCase{"NormalStartEndsOnSIGTERM",
                         {"-instancename", "-studio-"},
                         0,
                         {},
                         {"Playout running", "Playout stopping"},
                         true}),
    [](const ::testing::TestParamInfo<TCommandLineCase>& i) { return std::string(i.param.Name); });

// The lines of the terminal, as the system log echoes them.
const std::regex kConsoleLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (Info|Warning|Error) +\S.*)");

TEST_F(ProgramAtTheTerminal, AFreshRootsFirstStartSaysLittleAndWhereToReachIt) {
  // Nothing configured: the default REST remote, on its default port.
  Start({"-rootfolder", fRoot.string()}, {.PrivateNetwork = true});
  ASSERT_TRUE(WaitForLog("Playout running")) << Err();
  EXPECT_EQ(StopWithSIGTERM(), 0) << Err();
  const std::string err = Err();
  const std::vector<std::string> lines = TextLines(err);
  EXPECT_LE(lines.size(), 10u) << err;
  EXPECT_NE(err.find("127.0.0.1:9300"), std::string::npos) << err;
  // Only the system log's own lines: no library writes there by itself.
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, kConsoleLine)) << line;
  EXPECT_EQ(Out(), "");
  // The steps left off the terminal are in the daily log.
  const std::string log = ReadFolderText(fRoot / "Log");
  EXPECT_NE(log.find("Loading module Core..."), std::string::npos);
  EXPECT_EQ(err.find("Loading module"), std::string::npos);
}

TEST_F(ProgramAtTheTerminal, ABusyDefaultRESTPortEndsTheStartAndNamesTheWayOut) {
  // Nothing configured, and the default port taken: nobody could reach this playout.
  Start({"-rootfolder", fRoot.string()}, {.PrivateNetwork = true, .BusyPort = 9300});
  EXPECT_EQ(WaitForEnd(), 1) << Err();
  const std::string err = Err();
  EXPECT_NE(err.find("REST: cannot listen on 127.0.0.1:9300"), std::string::npos) << err;
  EXPECT_NE(err.find("another program uses port 9300"), std::string::npos) << err;
  // The setting that moves it: a REST remote of one's own in the remote list's file.
  EXPECT_NE(err.find((fRoot / "config" / "remote.ini").string()), std::string::npos) << err;
  EXPECT_NE(err.find("Type=REST, Port=<a free port> and LoopbackWithoutLogin=on"), std::string::npos) << err;
  EXPECT_EQ(err.find("Playout running"), std::string::npos) << err;
}

TEST_F(ProgramAtTheTerminal, ABusyConfiguredRESTPortIsNamedAndThePlayoutRunsOn) {
  // The test holds the port; the configured remote cannot have it. Other
  // configured remotes could still reach this playout, so it plays on.
  const int busy = HoldLoopbackPortAcrossExec(0);
  ASSERT_GE(busy, 0);
  sockaddr_in sa{};
  socklen_t length = sizeof(sa);
  ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr*>(&sa), &length), 0);
  const int port = ntohs(sa.sin_port);
  WriteRemote(port);
  Start({"-rootfolder", fRoot.string()}, {});
  ASSERT_TRUE(WaitForLog("Playout running")) << Err();
  const std::string err = Err();
  EXPECT_NE(err.find("REST: cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << err;
  EXPECT_NE(err.find("change \"Port\" of the REST remote in " + (fRoot / "config" / "remote.ini").string()),
            std::string::npos)
      << err;
  EXPECT_TRUE(Running());
  EXPECT_EQ(StopWithSIGTERM(), 0);
  close(busy);
}


TEST_F(ProgramAtTheTerminal, AStopRequestEndsALongPlaylistLoadAndTheProgram) {
  // A list of 20,000 distinct files that each take a while to read: the
  // program looks for the first and last sound of every file it lists (its
  // automatic cue points), and in a file of silence that is the whole file,
  // decoded. The list takes many minutes; the stop must not wait for it.
  const int port = FreeLoopbackPort();
  WriteRemote(port);
  const fs::path songs = fBase / "songs";
  fs::create_directories(songs);
  const fs::path silence = songs / "silence.mp3";
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -t wav - trim 0 60 2>/dev/null | lame --quiet -b 32 - " +
                         silence.string())
                            .c_str()),
            0);
  // And among them a named pipe that nobody writes to: read as a file, it
  // would hold its reader for ever.
  const fs::path pipe = songs / "pipe.mp3";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path list = fBase / "long.m3u";
  {
    std::ofstream out(list);
    out << pipe.string() << "\n";
    for (int i = 0; i < 20000; ++i) {
      const fs::path song = songs / ("song" + std::to_string(i) + ".mp3");
      fs::create_hard_link(silence, song);
      out << song.string() << "\n";
    }
  }
  Start({"-rootfolder", fRoot.string()}, {});
  ASSERT_TRUE(WaitForLog("Playout running")) << Err();
  const std::string post = "curl -s -o /dev/null -w '%{http_code}' --data-urlencode 'command=PLAYLIST 1 LOAD " +
                           list.string() + "' http://127.0.0.1:" + std::to_string(port) + "/execute";
  // The answer waits for the load: it comes once the stop has ended it.
  FILE* curl = popen(post.c_str(), "r");
  ASSERT_NE(curl, nullptr);
  ASSERT_TRUE(WaitForLog("Reading playlist file " + list.string())) << Err();
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(StopWithSIGTERM(), 0) << Err();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  char code[8] = {};
  fgets(code, sizeof(code), curl);
  pclose(curl);
  EXPECT_STRNE(code, "200") << "a load that never ended was answered \"ok\"";
  // Reading the whole list takes many minutes; a stop takes what the program
  // says it takes at most, also under the sanitizers.
  const double stated = StatedStopSeconds();
  ASSERT_GT(stated, 0.0) << "the help states no time for a stop";
  EXPECT_LT(seconds, stated) << "the program ended only after the list";
  EXPECT_EQ(ReadFolderText(fRoot / "Log").find("Loaded " + list.string()), std::string::npos)
      << "the list was read whole before the stop";
}

TEST_F(ProgramAtTheTerminal, AStopThatOverrunsItsTimeIsReportedAndEndsTheProgram) {
  // The station's actions at stop retry a failing action every second for
  // ten minutes: a stop that really takes that long. With a shutdown time of
  // two seconds set, the program ends at that time, says what it was doing,
  // in the daily log and on the terminal, and ends with the status its help
  // names.
  WriteRemote(FreeLoopbackPort());
  std::ofstream(fRoot / "config" / "Skarvel.ini") << "[Options]\nStopTimeout=2\n";
  std::ofstream(fRoot / "config" / "ShutdownActions.ska")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ActionList><Action Class=\"ShufflePlaylist\">"
         "<Playlist>99</Playlist><RetryCount>600</RetryCount><RetryDelay>1</RetryDelay></Action></ActionList>\n";
  Start({"-rootfolder", fRoot.string()}, {});
  ASSERT_TRUE(WaitForLog("Playout running")) << Err();
  const auto stopped = std::chrono::steady_clock::now();
  const int status = StopWithSIGTERM();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  const int stated = StatedOverrunStatus();
  ASSERT_GT(stated, 0) << "the help names no status for a stop that overran";
  EXPECT_EQ(status, stated) << Err();
  // Not before its time; after it, only the log's last writes (at most 2 s).
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 10.0) << "the program waited for the actions";
  const std::string report = "The stop overran its shutdown time of 2 seconds while the Shutdown actions run";
  EXPECT_NE(ReadFolderText(fRoot / "Log").find(report), std::string::npos) << ReadFolderText(fRoot / "Log");
  EXPECT_NE(Err().find(report), std::string::npos) << Err();
}

}  // namespace
}  // namespace skarvel::test
