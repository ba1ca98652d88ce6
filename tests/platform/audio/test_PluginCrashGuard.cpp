// The crash guard around calls into plug-in code: a fatal signal of the
// guarded call comes back as a failed call, again and again on one thread;
// any other crash still ends the process, through the handler that was there
// before when there is one. Crashes that must end a process happen in a
// child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/audio/CrashWithSignal.h"
#include "platform/audio/PluginCrashGuard.h"

namespace skarvel::audio {
namespace {

using test::CrashWithSignal;

// Recursion past the end of the stack: the handler needs the alternate stack.
volatile int gOverflowDepth = 1 << 30;
int Overflow(int iDepth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(iDepth);
  if (iDepth > gOverflowDepth) return frame[0];
  return Overflow(iDepth + 1) + frame[0];
}

TEST(PluginCrashGuard, EachFatalSignalOfTheCallComesBackAsAFailedCallAndTheThreadStaysGuarded) {
  InstallPluginCrashHandler();
  for (int round = 0; round < 2; ++round) {
    for (int expected : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
      SCOPED_TRACE(strsignal(expected));
      int signal = 0;
      bool after = false;
      EXPECT_FALSE(CallPluginGuarded(
          [&] {
            CrashWithSignal(expected);
            after = true;
          },
          &signal));
      EXPECT_EQ(signal, expected);
      EXPECT_FALSE(after);
    }
  }
  int signal = 0;
  EXPECT_FALSE(CallPluginGuarded([] { Overflow(0); }, &signal));
  EXPECT_EQ(signal, SIGSEGV);
  // A call that returns, and one that throws, pass as they are.
  int calls = 0;
  EXPECT_TRUE(CallPluginGuarded([&] { ++calls; }));
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(CallPluginGuarded([] { throw std::runtime_error("plug-in error"); }), std::runtime_error);
}

// Ended by the signal; under ThreadSanitizer, whose own handler takes
// crashes it is passed, by its report's exit code.
std::function<bool(int)> EndedBy(int iSignal) {
  return [iSignal](int iStatus) {
#if defined(__SANITIZE_THREAD__)
    if (WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 66) return true;
#endif
    return WIFSIGNALED(iStatus) && WTERMSIG(iStatus) == iSignal;
  };
}

// The crashes below end a child process (a death test).
class PluginCrashGuardDeathTest : public ::testing::Test {
protected:
  // In the child: its crashes are meant, no core files from them.
  static void InChild(const std::function<void()>& iRun) {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    iRun();
    _exit(0);
  }
};

TEST_F(PluginCrashGuardDeathTest, AnotherThreadCrashingWhileThisOneIsGuardedEndsTheProcess) {
  // The child starts a thread: it is run from the program's start, so that
  // no thread of this process is half copied into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(InChild([] {
                InstallPluginCrashHandler();
                (void)CallPluginGuarded([] {
                  std::thread crashing([] { CrashWithSignal(SIGSEGV); });
                  crashing.join();
                });
              }),
              EndedBy(SIGSEGV), "");
}

void PreviousHandler(int iSignal) { _exit(100 + iSignal); }

// Crashes outside any guard end the process: with the default action, or
// through the handler that was in place before (the crash report's).
TEST_F(PluginCrashGuardDeathTest, CrashesOutsideAGuardStillEndTheProcess) {
  struct Case {
    const char* Name;
    bool PreviousHandler;
    std::function<void()> Run;
    int Signal;
  } cases[] = {
      {"plain crash", false, [] { CrashWithSignal(SIGSEGV); }, SIGSEGV},
      {"after a guarded crash", false,
       [] {
         if (CallPluginGuarded([] { CrashWithSignal(SIGFPE); })) _exit(1);
         CrashWithSignal(SIGFPE);
       },
       SIGFPE},
      {"after a guarded throw", false,
       [] {
         try {
           (void)CallPluginGuarded([] { throw std::runtime_error("plug-in error"); });
         } catch (const std::exception&) {
         }
         CrashWithSignal(SIGILL);
       },
       SIGILL},
      {"to the previous handler", true, [] { CrashWithSignal(SIGBUS); }, SIGBUS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto run = [&] {
      InChild([&] {
        struct sigaction action {};
        action.sa_handler = c.PreviousHandler ? PreviousHandler : SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);
        InstallPluginCrashHandler();
        c.Run();
      });
    };
    if (c.PreviousHandler) EXPECT_EXIT(run(), ::testing::ExitedWithCode(100 + c.Signal), "");
    else EXPECT_EXIT(run(), EndedBy(c.Signal), "");
  }
}

}  // namespace
}  // namespace skarvel::audio
