// The headless program driven over REST by curl.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "Instance/ProgramRunSupport.h"
#include "Net/Server/HTTPTestSupport.h"
#include "modules/REST/RESTTestSupport.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// The program on a root folder of its own with a REST remote for this computer.
class HeadlessRESTTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::remove_all(fBase);
    fs::create_directories(fRoot / "config");
    fPort = test::FreeLoopbackPort();
    std::ofstream(fRoot / "config" / "remote.ini")
        << "[Remote0]\nType=REST\nPort=" << fPort << "\nLoopbackWithoutLogin=on\n";
    int status = 0;
    std::string out = testnet::RunProgram("sox -n -r 48000 -c 2 '" + (fBase / "tone.wav").string() +
                                              "' synth 4 sine 440",
                                          &status);
    ASSERT_EQ(status, 0) << out;
    std::ofstream(fBase / "list.m3u") << (fBase / "tone.wav").string() << "\n";
  }
  void TearDown() override {
    Stop();
    fs::remove_all(fBase);
  }

  // iWaitForLog false: the log may not show it (a size limit cuts it), so the
  // REST port is asked instead.
  void Start(bool iWaitForLog = true) {
    int terminal[2] = {-1, -1};
    ASSERT_EQ(pipe(terminal), 0);
    fChild = fork();
    ASSERT_GE(fChild, 0);
    if (fChild == 0) {
      // Standard error into a pipe, which no file-size limit cuts.
      dup2(terminal[1], STDERR_FILENO);
      close(terminal[0]);
      close(terminal[1]);
      if (fFileSizeLimit > 0) {
        rlimit limit{fFileSizeLimit, fFileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      }
      // Under the thread checker the program reports what it finds but plays
      // on: its own threads are other tests' business, this one is about REST.
      if (const char* options = getenv("TSAN_OPTIONS"))
        setenv("TSAN_OPTIONS", (std::string(options) + " halt_on_error=0").c_str(), 1);
      execl(SKARVEL_BINARY, SKARVEL_BINARY, "-rootfolder", fRoot.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(terminal[1]);
    fTerminalReader = std::thread([this, from = terminal[0]] {
      char buffer[4096];
      for (ssize_t n; (n = read(from, buffer, sizeof buffer)) > 0;) {
        std::lock_guard<std::mutex> guard(fTerminalMutex);
        fTerminal.append(buffer, static_cast<size_t>(n));
      }
      close(from);
    });
    if (iWaitForLog) {
      ASSERT_TRUE(WaitForLog("REST server listening")) << Log();
      return;
    }
    bool answered = false;
    for (int attempt = 0; attempt < 900 && !answered && Alive(); ++attempt) {
      answered = testnet::RunProgram("curl -sS -o /dev/null -w '%{http_code}' " + URL("/status/onair")) == "200";
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(answered) << Log();
  }
  bool Alive() { return fChild > 0 && waitpid(fChild, nullptr, WNOHANG) == 0; }
  void Stop() {
    if (fChild <= 0) return;
    kill(fChild, SIGTERM);
    int status = 0;
    waitpid(fChild, &status, 0);
    fChild = -1;
    if (fTerminalReader.joinable()) fTerminalReader.join();
  }
  // What the program wrote to standard error so far.
  std::string Terminal() {
    std::lock_guard<std::mutex> guard(fTerminalMutex);
    return fTerminal;
  }
  std::string Log() { return test::ReadFolderText(fRoot / "Log"); }
  bool WaitForLog(const std::string& iText) {
    fs::create_directories(fRoot / "Log");
    return test::WaitForFileChanges(
        {fRoot, fRoot / "Log"}, [&] { return Log().find(iText) != std::string::npos; }, std::chrono::seconds(90));
  }
  std::string FirstItemState() {
    std::string content = testnet::RunProgram("curl -sS " + URL("/playlist/0/content"));
    try {
      auto items = JSONToPersistentStorage(content)->AsObject()->FindArrayOrEmpty("Items");
      return items->GetCount() > 0 ? items->GetItem(0)->AsObject()->FindString("State", "") : "";
    } catch (const std::exception&) {
      return "";
    }
  }
  // The program runs on the real clock: its state is asked for until it
  // shows, within a bound for a hang.
  bool WaitForFirstItemState(const std::string& iState) {
    for (int attempt = 0; attempt < 900; ++attempt) {
      if (FirstItemState() == iState) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string URL(const std::string& iDocument) { return "http://127.0.0.1:" + std::to_string(fPort) + iDocument; }
  std::string Post(const std::string& iCommand) {
    return testnet::RunProgram("curl -sS --data-urlencode 'command=" + iCommand + "' " + URL("/execute"));
  }
  // The answer's status code, a blank, then its body.
  std::string PostWithStatus(const std::string& iCommand) {
    return testnet::RunProgram("curl -sS -o /dev/stdout -w ' %{http_code}' --data-urlencode 'command=" + iCommand +
                               "' " + URL("/execute"));
  }
  // Log lines are JSON: a quote in a message is written \".
  static std::string AsLogged(const std::string& iText) {
    std::string result;
    for (char c : iText) result += c == '"' ? std::string("\\\"") : std::string(1, c);
    return result;
  }
  size_t LogCount(const std::string& iText) {
    const std::string log = Log(), logged = AsLogged(iText);
    size_t count = 0;
    for (size_t at = log.find(logged); at != std::string::npos; at = log.find(logged, at + logged.size())) ++count;
    return count;
  }

  fs::path fBase = fs::temp_directory_path() / ("skarvel-headless-rest-" + std::to_string(::getpid()));
  fs::path fRoot = fBase / "root";
  int fPort = 0;
  pid_t fChild = -1;
  rlim_t fFileSizeLimit = 0;  // RLIMIT_FSIZE of the program; 0: the test's own
  std::thread fTerminalReader;
  std::mutex fTerminalMutex;
  std::string fTerminal;
};

TEST_F(HeadlessRESTTest, PostedPlayerStartPlaysTheItem) {
  Start();
  EXPECT_EQ(Post("PLAYLIST 1 LOAD " + (fBase / "list.m3u").string()), "\"ok\"");
  ASSERT_TRUE(WaitForLog("Loaded ")) << Log();
  // A start reaches only a player that holds the item: the player loads it
  // after the list, which takes a while on a slow machine.
  ASSERT_TRUE(WaitForFirstItemState("buffered")) << Log();
  EXPECT_EQ(Post("PLAYER 1-1 START"), "\"ok\"");
  ASSERT_TRUE(WaitForLog("Start: " + (fBase / "tone.wav").string())) << Log();
  // The status endpoint shows the item playing in the first player.
  std::string content = testnet::RunProgram("curl -sS " + URL("/playlist/0/content"));
  auto item = JSONToPersistentStorage(content)->AsObject()->FindArrayOrEmpty("Items")->GetItem(0)->AsObject();
  EXPECT_EQ(item->FindString("State", ""), "playing") << content;
  EXPECT_EQ(item->FindInteger("Player", -1), 0) << content;
  EXPECT_TRUE(item->HasName("PlaybackPosition")) << content;
  std::string xml = testnet::RunProgram("curl -sS " + URL("/playlist/0/content.xml"));
  EXPECT_NE(xml.find("State=\"playing\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Playlist Version="), std::string::npos) << xml;
  // Asking for what is not there is the client's mistake, and no error of the program's.
  for (const auto& [document, status] : std::vector<std::pair<std::string, std::string>>{
           {"/playlist/9/content", "404"}, {"/playlist/9/content.xml", "404"}, {"/playlist/0/content?filter=-1", "400"}}) {
    SCOPED_TRACE(document);
    EXPECT_EQ(testnet::RunProgram("curl -sS -o /dev/null -w '%{http_code}' " + URL(document)), status);
  }
  EXPECT_EQ(Log().find("REST server: No playlist"), std::string::npos);
}

}  // namespace
}  // namespace skarvel

namespace skarvel {
namespace {

// The log reaches the file-size limit: its writes fail like on a full disk,
// the program plays on, and the file keeps only whole lines.
TEST_F(HeadlessRESTTest, AFileSizeLimitOnTheLogEndsNothing) {
  // Room for the start-up lines whole: the limit is met by the filling
  // lines, each shorter than the error line about it, which then fails too.
  fFileSizeLimit = 16384;
  // The notice that follows goes to the terminal alone, not into this computer's system log.
  std::ofstream(fRoot / "config" / "systemlog.ini") << "[SystemLog]\nSyslog=off\n";
  Start(false);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(Post("SYSTEMLOG filling the log " + std::to_string(100 + i)), "\"ok\"");
  EXPECT_TRUE(Alive());
  // Still answering, and its playout still on air as it started.
  EXPECT_EQ(testnet::RunProgram("curl -sS " + URL("/status/onair")), "true");
  size_t lines = 0;
  for (const auto& entry : fs::directory_iterator(fRoot / "Log")) {
    EXPECT_LE(fs::file_size(entry.path()), static_cast<uintmax_t>(fFileSizeLimit)) << entry.path();
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line); ++lines) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_NO_THROW(JSONToPersistentStorage(line)) << "a cut line: " << line;
    }
  }
  EXPECT_GT(lines, 0u);
  // Whoever watches the terminal is told once that the log loses its lines.
  Stop();
  const std::string terminal = Terminal();
  const std::string notice = "Cannot write the log file \"";
  const size_t first = terminal.find(notice);
  ASSERT_NE(first, std::string::npos) << terminal;
  EXPECT_NE(terminal.find("\": File too large. Its entries are lost until it can be written again", first), std::string::npos)
      << terminal;
  EXPECT_EQ(terminal.find(notice, first + 1), std::string::npos) << terminal;
}

// A fresh root folder: commands no one serves are answered as failures that
// name them, each logged once; a served command is answered "ok".
TEST_F(HeadlessRESTTest, CommandsNoOneServesAreAnsweredAsFailures) {
  Start();
  const struct {
    const char* Command;
    const char* Answer;  // the body, then the status
  } cases[] = {
      {"FOO BAR", "Unknown command \"FOO BAR\" 400"},
      {"PFL PLAY", "Unknown command \"PFL PLAY\" 400"},
      {"AUTOMATION 1 ON", "\"ok\" 200"},
  };
  for (const auto& c : cases) EXPECT_EQ(PostWithStatus(c.Command), c.Answer) << c.Command;
  // A text of several: the known one runs, the answer names the other.
  EXPECT_EQ(PostWithStatus("AUTOMATION 1 OFF;CARTWALL SHOW"), "Unknown command \"CARTWALL SHOW\" 400");
  ASSERT_TRUE(WaitForLog(AsLogged("Unknown command \"CARTWALL SHOW\""))) << Log();
  for (const char* unknown : {"FOO BAR", "PFL PLAY", "CARTWALL SHOW"})
    EXPECT_EQ(LogCount(std::string("Unknown command \"") + unknown + "\""), 1u) << unknown << "\n" << Log();
  EXPECT_EQ(LogCount("Unknown command \"AUTOMATION"), 0u) << Log();
}

// A playlist file that names its files only: each file item without a stored
// title shows the title, artist and length of the file's tags; an item with
// a stored title stays as stored.
TEST_F(HeadlessRESTTest, FileItemsStoredWithoutTitlesShowTheirFilesTags) {
  int status = 0;
  const std::string tagged = (fBase / "tagged.mp3").string(), stored = (fBase / "stored.flac").string();
  std::string out = testnet::RunProgram("lame --quiet --tt 'Auflösen' --ta 'Die Ärzte' '" +
                                            (fBase / "tone.wav").string() + "' '" + tagged + "'",
                                        &status);
  ASSERT_EQ(status, 0) << out;
  out = testnet::RunProgram("flac -s -T 'TITLE=Tag title' -T 'ARTIST=Tag artist' '" + (fBase / "tone.wav").string() +
                                "' -o '" + stored + "'",
                            &status);
  ASSERT_EQ(status, 0) << out;
  std::ofstream(fBase / "list.skp") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Playlist>"
                                    << "<PlaylistItem Class=\"File\"><Filename>" << tagged << "</Filename></PlaylistItem>"
                                    << "<PlaylistItem Class=\"File\"><Title>Stored title</Title><Filename>" << stored
                                    << "</Filename></PlaylistItem></Playlist>\n";
  Start();
  EXPECT_EQ(Post("PLAYLIST 1 LOAD " + (fBase / "list.skp").string()), "\"ok\"");
  ASSERT_TRUE(WaitForLog("Loaded ")) << Log();
  const std::string content = testnet::RunProgram("curl -sS " + URL("/playlist/0/content"));
  auto items = JSONToPersistentStorage(content)->AsObject()->FindArrayOrEmpty("Items");
  ASSERT_EQ(items->GetCount(), 2) << content;
  const struct {
    const char* Title;
    const char* Artist;
    double Duration;
  } expected[] = {{"Auflösen", "Die Ärzte", 4.0}, {"Stored title", "", 0.0}};  // a stored title: the item as stored
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto item = items->GetItem(i)->AsObject();
    EXPECT_EQ(item->FindString("Title", ""), expected[i].Title) << content;
    EXPECT_EQ(item->FindString("Artist", ""), expected[i].Artist) << content;
    EXPECT_NEAR(item->FindNumber("Duration", 0), expected[i].Duration, 0.001) << content;
  }
}

}  // namespace
}  // namespace skarvel
