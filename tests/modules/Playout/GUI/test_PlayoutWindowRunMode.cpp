// The program with windows as a person starts it: on a fresh root folder it
// opens the playout's window on the no-audio device; a second start on the
// same folder (spelled with a trailing slash) brings the first one's window
// to the front and ends quietly; SIGTERM closes the window without a question.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "Instance/ProgramRunSupport.h"
#include "Net/Server/HTTPTestSupport.h"
#include "modules/Playout/GUI/PlayoutWindowRunMode.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class PlayoutWindowProgram : public ::testing::Test {
protected:
  fs::path fRoot = fs::temp_directory_path() / ("skarvel-playout-window-" + std::to_string(getpid()));
  pid_t fFirst = -1;

  void SetUp() override {
    fs::remove_all(fRoot);
    fs::create_directories(fRoot / "Log");
  }
  void TearDown() override {
    if (fFirst > 0) {
      kill(fFirst, SIGKILL);
      waitpid(fFirst, nullptr, 0);
    }
    fs::remove_all(fRoot);
  }
  // The program on iRoot on the offscreen platform, its standard error to iConsole.
  pid_t Start(const std::string& iRoot, const fs::path& iConsole) {
    const pid_t child = fork();
    if (child == 0) {
      const int err = open(iConsole.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // The same network namespace for both: the second finds the first through a local socket.
      execl(SKARVEL_GUI_BINARY, SKARVEL_GUI_BINARY, "-rootfolder", iRoot.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  }
  std::string Log() { return ReadFolderText(fRoot / "Log"); }
  bool WaitForLog(const std::string& iText) {
    return WaitForFileChanges({fRoot, fRoot / "Log"}, [&] { return Log().find(iText) != std::string::npos; },
                              std::chrono::seconds(60));
  }
  // The exit status, or -1 when it did not end by itself within the limit.
  static int WaitForExit(pid_t iChild, std::chrono::seconds iLimit) {
    const auto until = std::chrono::steady_clock::now() + iLimit;
    int status = 0;
    while (waitpid(iChild, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return -1;
      usleep(20000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(PlayoutWindowProgram, OpensItsWindowOnceAndASecondStartFindsTheFirst) {
  fFirst = Start(fRoot.string(), fRoot / "first.txt");
  ASSERT_GT(fFirst, 0);
  ASSERT_TRUE(WaitForLog("Playout window open: 1 playlist(s), 2 player(s), the cartwall")) << Log();
  EXPECT_NE(Log().find("plays on No audio output (NOAUDIO)"), std::string::npos) << Log();

  const pid_t second = Start(fRoot.string() + "/", fRoot / "second.txt");
  ASSERT_GT(second, 0);
  const int secondStatus = WaitForExit(second, std::chrono::seconds(60));
  if (secondStatus < 0) {
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
  }
  EXPECT_EQ(secondStatus, 0);
  EXPECT_TRUE(WaitForLog("Another start on this root folder brought the playout window to the front")) << Log();
  std::ifstream console(fRoot / "second.txt");
  const std::string said((std::istreambuf_iterator<char>(console)), std::istreambuf_iterator<char>());
  EXPECT_EQ(said.find("already runs"), std::string::npos) << said;

  // SIGTERM closes the window with no question and ends the playout.
  kill(fFirst, SIGTERM);
  const int firstStatus = WaitForExit(fFirst, std::chrono::seconds(60));
  fFirst = -1;
  EXPECT_EQ(firstStatus, 0);
  EXPECT_NE(Log().find("Playout application closing"), std::string::npos);
}

TEST(PlayoutWindowName, IsOneForSpellingsOfOneFolderAndAnotherForAnotherFolder) {
  EXPECT_EQ(PlayoutWindowName("/srv/Radio"), PlayoutWindowName("/srv/radio/"));
  EXPECT_EQ(PlayoutWindowName("/srv/radio"), PlayoutWindowName("/srv/RADIO//"));
  EXPECT_NE(PlayoutWindowName("/srv/radio"), PlayoutWindowName("/srv/radio2"));
  EXPECT_LE(PlayoutWindowName("/a/very/long/root/folder/name/that/goes/on/and/on").size(), 63u);
}

TEST(PlayoutWindowBeacon, AnswersARingOnlyWhileItListens) {
  const std::string name = PlayoutWindowName("/beacon-test-" + std::to_string(getpid()));
  EXPECT_FALSE(TPlayoutWindowBeacon::Ring(name));
  int rung = 0;
  {
    TPlayoutWindowBeacon beacon(name);
    std::string failure;
    ASSERT_TRUE(beacon.Listen(failure)) << failure;
    QObject::connect(&beacon, &TPlayoutWindowBeacon::Rung, [&] { ++rung; });
    // A second listener under the same name is refused.
    TPlayoutWindowBeacon other(name);
    EXPECT_FALSE(other.Listen(failure));
    // The ring waits for the answer, which comes from this thread's event loop.
    std::thread ringer([&] { EXPECT_TRUE(TPlayoutWindowBeacon::Ring(name)); });
    for (int i = 0; i < 20000 && rung == 0; ++i) QCoreApplication::processEvents();
    ringer.join();
    EXPECT_EQ(rung, 1);
  }
  EXPECT_FALSE(TPlayoutWindowBeacon::Ring(name));
}

// The CPU time of the calling thread in milliseconds.
int64_t BeaconThreadCPUMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Out of descriptors a ring cannot be taken in: it is turned away at once
// instead of left waiting, and the window's thread rests instead of being
// woken again and again by the still readable socket. Rings are answered
// again once descriptors are free.
TEST(PlayoutWindowBeacon, OutOfDescriptorsTurnsARingAwayWithoutKeepingTheWindowBusy) {
  const std::string name = PlayoutWindowName("/beacon-spent-" + std::to_string(getpid()));
  TPlayoutWindowBeacon beacon(name);
  std::string failure;
  ASSERT_TRUE(beacon.Listen(failure)) << failure;
  int rung = 0;
  QObject::connect(&beacon, &TPlayoutWindowBeacon::Rung, [&] { ++rung; });
  // Runs the event loop until iDone holds or iMs of real time passed; the
  // ticking timer wakes the wait now and then.
  QTimer tick;
  tick.start(20);
  const auto runFor = [](int iMs, const std::function<bool()>& iDone) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    while (std::chrono::steady_clock::now() < end && !iDone())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  };
  std::atomic<bool> finished{false};
  bool answered = true;
  int64_t used = 0;
  bool turnedAway = false;
  std::thread ringer;
  {
    testnet::TDescriptorsSpent spent;
    spent.FreeOne();  // for the ringing socket
    ringer = std::thread([&] {
      answered = TPlayoutWindowBeacon::Ring(name);
      finished = true;
    });
    // A window of real time in which a notifier firing without pause would burn it all.
    const int64_t before = BeaconThreadCPUMs();
    runFor(500, [] { return false; });
    used = BeaconThreadCPUMs() - before;
    runFor(20000, [&] { return finished.load(); });
    turnedAway = finished;
  }
  // A ring left waiting is answered once descriptors are free.
  runFor(20000, [&] { return finished.load(); });
  ringer.join();
  EXPECT_TRUE(turnedAway) << "the ring waited while descriptors were short";
  EXPECT_FALSE(answered);
  EXPECT_EQ(rung, 0);
  EXPECT_LT(used, 100) << "the window's thread used " << used << " ms of CPU in 500 ms";

  std::thread again([&] { EXPECT_TRUE(TPlayoutWindowBeacon::Ring(name)); });
  runFor(20000, [&] { return rung != 0; });
  again.join();
  EXPECT_EQ(rung, 1);
}

}  // namespace
}  // namespace skarvel::test
