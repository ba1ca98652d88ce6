#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "Classes/lists/StringsAdapter.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/Hotkeys/HotkeyRemotes.h"

extern char** environ;

using namespace skarvel;
using namespace skarvel::test;

namespace {

// An Xvfb display of the test's own; it names its number through a pipe.
class TTestXDisplay {
public:
  TTestXDisplay() {
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    const std::string fd = std::to_string(pipe[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&fPid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) fPid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // Xvfb writes the number, then a newline, when it takes clients; a
    // bounded wait for a process start. The pipe stays open for the newline:
    // Xvfb ends when it cannot write it.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fPid && text.find('\n') == std::string::npos && text.size() < 16) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{pipe[0], POLLIN, 0};
      char buffer[16];
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    if (const size_t end = text.find('\n'); end != std::string::npos && end > 0) fName = ":" + text.substr(0, end);
    ::close(pipe[0]);
  }
  ~TTestXDisplay() {
    if (fPid > 0) {
      ::kill(fPid, SIGTERM);
      ::waitpid(fPid, nullptr, 0);
    }
  }
  const std::string& Name() const { return fName; }
  // xdotool's key names, e.g. "ctrl+F5".
  // A new display sometimes refuses the first connections for a moment:
  // xdotool fails before it sends anything then, and is run again (bounded).
  bool SendKey(const std::string& iKeys) {
    const std::string command = "DISPLAY=" + fName + " xdotool key " + iKeys + " 2>&1";
    std::string said;
    for (int attempt = 0; attempt < 50; ++attempt) {
      said.clear();
      FILE* p = ::popen(command.c_str(), "r");
      if (!p) continue;
      char buffer[512];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) said.append(buffer, n);
      if (::pclose(p) == 0) return true;
      ::usleep(100000);
    }
    const bool ended = ::waitpid(fPid, nullptr, WNOHANG) == fPid;
    if (ended) fPid = 0;
    ADD_FAILURE() << "xdotool could not reach display " << fName << (ended ? " (Xvfb ended)" : " (Xvfb runs)")
                  << ": " << said;
    return false;
  }

private:
  pid_t fPid = 0;
  std::string fName;
};

class SystemHotkeyRemoteTest : public RemoteCommandTestBase {
protected:
  TTestXDisplay fDisplay;
  std::string fSavedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";

  void SetUp() override {
    ASSERT_FALSE(fDisplay.Name().empty()) << "Xvfb did not start (Debian package xvfb)";
    ::setenv("DISPLAY", fDisplay.Name().c_str(), 1);
  }
  void TearDown() override {
    RemoteCommandTestBase::TearDown();
    if (fSavedDisplay.empty()) ::unsetenv("DISPLAY");
    else ::setenv("DISPLAY", fSavedDisplay.c_str(), 1);
  }
};

using TTexts = std::vector<std::string>;

}  // namespace

TEST_F(SystemHotkeyRemoteTest, GrabbedKeysSentToTheDisplayRunTheirCommands) {
  auto remote = AddRemote<TSystemHotkeyRemote>({{"Key0", std::to_string(0x74 | kShortcutCtrl)},  // Ctrl+F5
                                                {"Action0", "PLAYER 1-1 START"},
                                                {"Key1", std::to_string('A' | kShortcutShift | kShortcutAlt)},
                                                {"Action1", "PLAYER 1-2 START"},
                                                {"Key2", std::to_string(0x74 | kShortcutCtrl)},  // taken: never fires
                                                {"Action2", "SECOND"},
                                                {"Key3", "32"},
                                                {"Action3", ""}});
  ASSERT_TRUE(remote->GetActive());
  ASSERT_TRUE(fDisplay.SendKey("ctrl+F5"));
  EXPECT_EQ(NewCommands(0, 1), (TTexts{"PLAYER 1-1 START"}));
  ASSERT_TRUE(fDisplay.SendKey("F5 shift+alt+a space"));  // F5 alone is no binding; space has no command
  EXPECT_EQ(NewCommands(1, 1), (TTexts{"PLAYER 1-2 START"}));
  remote->SetActive(false);
  ASSERT_TRUE(fDisplay.SendKey("ctrl+F5"));
  EXPECT_EQ(NewCommands(2, 0), TTexts{});
}

TEST_F(SystemHotkeyRemoteTest, BindingsLoadUpToTheFirstMissingKeyAndRoundTrip) {
  auto remote = CreateInstanceObject<TSystemHotkeyRemote>(fInstance);
  remote->SetConfig(Settings({{"Key0", "16500"}, {"Action0", "A"}, {"Key1", "65"}, {"Key3", "66"}, {"Action3", "C"}}));
  auto shortcuts = remote->GetShortcuts();
  ASSERT_EQ(shortcuts->GetCount(), 2);
  EXPECT_EQ(shortcuts->GetItem(0), "A");
  EXPECT_EQ(shortcuts->GetData(0), 16500u);
  EXPECT_EQ(shortcuts->GetItem(1), "");
  IConfigValuesPtr saved = remote->GetConfig();
  EXPECT_EQ(saved->ReadString("Key1", ""), "65");
  EXPECT_EQ(saved->ReadString("Key3", "absent"), "absent");
  auto replaced = TStringsAdapter::Create();
  replaced->AddObject("B", 66);
  remote->SetShortcuts(replaced);
  EXPECT_EQ(remote->GetConfig()->ReadString("Action0", ""), "B");
  auto broken = CreateInstanceObject<TSystemHotkeyRemote>(fInstance);
  EXPECT_THROW(broken->SetConfig(Settings({{"Key0", "F5"}})), EConvertError);
}

TEST(SystemHotkeysWithoutADisplay, SayWhyInTheLog) {
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  ::unsetenv("DISPLAY");
  TTestInstance instance;
  auto remote = CreateInstanceObject<TSystemHotkeyRemote>(instance);
  remote->SetActive(true);
  bool logged = false;
  for (const auto& entry : instance.Log().Entries()) logged |= entry.Message.find("no X display") != std::string::npos;
  EXPECT_TRUE(logged);
  remote->SetActive(false);
  if (!keep.empty()) ::setenv("DISPLAY", keep.c_str(), 1);
}

TEST(HotkeyKeys, VirtualKeysMapToKeysyms) {
  // X keysyms: a = 0x61, 0 = 0x30, F1 = 0xFFBE, Return = 0xFF0D.
  const struct {
    int VirtualKey;
    unsigned long Keysym;
  } cases[] = {{'A' | kShortcutCtrl, 0x61}, {'Z', 0x7A}, {'0', 0x30}, {0x70, 0xFFBE}, {0x87, 0xFFD5}, {0x0D, 0xFF0D}, {0xFF, 0}};
  for (const auto& c : cases) EXPECT_EQ(HotkeyKeysym(c.VirtualKey), c.Keysym) << c.VirtualKey;
}
