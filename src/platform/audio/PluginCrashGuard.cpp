#include "platform/audio/PluginCrashGuard.h"

#include <setjmp.h>
#include <signal.h>

#include <iterator>
#include <mutex>

namespace skarvel::audio {

namespace {

constexpr int kPluginCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kPluginCrashSignalCount = static_cast<int>(std::size(kPluginCrashSignals));

struct TPluginCrashGuardFrame {
  sigjmp_buf Jump;
  volatile sig_atomic_t Signal = 0;
};

// Static TLS, so that the handler reads it without the dynamic loader's help.
__attribute__((tls_model("initial-exec"))) thread_local TPluginCrashGuardFrame* tPluginCrashArmed = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool tPluginCrashStackSet = false;
// A stack overflow inside the plug-in still finds room for the handler.
constexpr size_t kPluginCrashStackSize = 32 * 1024;
alignas(16) __attribute__((tls_model("initial-exec"))) thread_local char tPluginCrashStack[kPluginCrashStackSize];

// What was in place before ours, per signal; written under the mutex before
// ours goes in, read by the handler.
struct sigaction gPluginCrashPrevious[kPluginCrashSignalCount];
std::mutex gPluginCrashMutex;

int PluginCrashSignalIndex(int iSignal) {
  for (int i = 0; i < kPluginCrashSignalCount; ++i)
    if (kPluginCrashSignals[i] == iSignal) return i;
  return -1;
}

void PluginCrashHandler(int iSignal, siginfo_t*, void*) {
  if (TPluginCrashGuardFrame* frame = tPluginCrashArmed) {
    tPluginCrashArmed = nullptr;
    frame->Signal = iSignal;
    siglongjmp(frame->Jump, 1);
  }
  // Not ours: what was there before takes it, as if we had never been here.
  const int index = PluginCrashSignalIndex(iSignal);
  struct sigaction previous = gPluginCrashPrevious[index];
  if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
  sigaction(iSignal, &previous, nullptr);
  raise(iSignal);
}

void PluginCrashPrepareThread() {
  if (tPluginCrashStackSet) return;
  tPluginCrashStackSet = true;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // one is there already
  stack_t stack{};
  stack.ss_sp = tPluginCrashStack;
  stack.ss_size = sizeof tPluginCrashStack;
  sigaltstack(&stack, nullptr);
}

}  // namespace

void InstallPluginCrashHandler() {
  std::lock_guard lock(gPluginCrashMutex);
  for (int i = 0; i < kPluginCrashSignalCount; ++i) {
    struct sigaction current {};
    sigaction(kPluginCrashSignals[i], nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == PluginCrashHandler) continue;
    gPluginCrashPrevious[i] = current;
    struct sigaction action {};
    action.sa_sigaction = PluginCrashHandler;
    // SA_NODEFER: the jump back leaves the signal unblocked, so a second
    // crash is caught as well.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(kPluginCrashSignals[i], &action, nullptr);
  }
}

bool CallPluginGuardedRaw(void (*iCall)(void*), void* iContext, int* oSignal) {
  PluginCrashPrepareThread();
  TPluginCrashGuardFrame frame;
  TPluginCrashGuardFrame* const outer = tPluginCrashArmed;
  if (sigsetjmp(frame.Jump, 0) != 0) {
    // The mask is not saved at every call; a handler run with the crash
    // signals blocked (a sanitizer's in front of ours) would leave them so.
    sigset_t crashSignals;
    sigemptyset(&crashSignals);
    for (int signal : kPluginCrashSignals) sigaddset(&crashSignals, signal);
    pthread_sigmask(SIG_UNBLOCK, &crashSignals, nullptr);
    tPluginCrashArmed = outer;
    if (oSignal) *oSignal = frame.Signal;
    return false;
  }
  tPluginCrashArmed = &frame;
  try {
    iCall(iContext);
  } catch (...) {
    tPluginCrashArmed = outer;
    throw;
  }
  tPluginCrashArmed = outer;
  return true;
}

}  // namespace skarvel::audio
