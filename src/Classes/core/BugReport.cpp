#include "Classes/core/BugReport.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <vector>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Classes/core/SimpleThread.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

constexpr int MAX_FRAMES = 128;

std::string Demangle(const std::string& iName) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(iName.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : iName;
}

}  // namespace

std::string FormatBacktraceSymbol(const std::string& iSymbol) {
  const size_t open = iSymbol.find('(');
  const size_t close = open == std::string::npos ? std::string::npos : iSymbol.find(')', open);
  if (close == std::string::npos) return iSymbol;
  const std::string module = iSymbol.substr(0, open);
  const std::string inside = iSymbol.substr(open + 1, close - open - 1);
  const size_t bracket = iSymbol.find('[', close);
  // Appended, not concatenated: g++ 12 misreads " " + substr(...) as an overlapping copy at -O3.
  std::string address;
  if (bracket != std::string::npos) address.append(" ").append(iSymbol, bracket, std::string::npos);
  const size_t plus = inside.rfind('+');
  const std::string name = inside.substr(0, plus);
  const std::string offset = plus == std::string::npos ? std::string() : inside.substr(plus);
  if (name.empty()) return module + offset + address;
  return Demangle(name) + offset + " in " + module + address;
}

namespace {

struct TSection {
  std::string Name;
  std::function<std::string()> Provider;
};
std::mutex gSectionsMutex;
std::vector<TSection> gSections;
// What the crash handler writes: the sections as last refreshed.
constexpr size_t SNAPSHOT_SIZE = 64 * 1024;
char gSectionSnapshot[SNAPSHOT_SIZE];
std::atomic<size_t> gSectionSnapshotLength{0};

std::string SectionsText() {
  std::vector<TSection> sections;
  {
    std::lock_guard<std::mutex> guard(gSectionsMutex);
    sections = gSections;
  }
  std::string text;
  for (const auto& section : sections) {
    std::string body;
    try {
      body = section.Provider();
    } catch (const std::exception& e) {
      body = std::string("(not available: ") + e.what() + ")";
    }
    text += "\n[" + section.Name + "]\n" + body;
    if (text.empty() || text.back() != '\n') text += "\n";
  }
  return text;
}

}  // namespace

void RegisterBugReportSection(const std::string& iName, std::function<std::string()> iProvider) {
  std::lock_guard<std::mutex> guard(gSectionsMutex);
  std::erase_if(gSections, [&](const TSection& s) { return s.Name == iName; });
  gSections.push_back({iName, std::move(iProvider)});
}

void UnregisterBugReportSection(const std::string& iName) {
  {
    std::lock_guard<std::mutex> guard(gSectionsMutex);
    std::erase_if(gSections, [&](const TSection& s) { return s.Name == iName; });
  }
  RefreshBugReportSections();
}

void RefreshBugReportSections() {
  const std::string text = SectionsText();
  static std::mutex refreshMutex;
  std::lock_guard<std::mutex> guard(refreshMutex);
  const size_t length = std::min(text.size(), SNAPSHOT_SIZE);
  gSectionSnapshotLength = 0;  // a crash meanwhile writes no half section
  std::memcpy(gSectionSnapshot, text.data(), length);
  gSectionSnapshotLength = length;
}

namespace {

// Everything above the call stack; a thread ID of 0 is not known.
std::string ReportHead(const std::string& iThreadName, uint32_t iThreadID, const std::string& iReason) {
  std::string head = std::string(PRODUCT_NAME) + " bug report\n";
  head += "date/time       : " + DateTimeToISO8601(Now(), false, true) + "\n";
  head += "program version : " + GetProgramVersionString(true, true) + "\n";
  head += "process ID      : " + std::to_string(getpid()) + "\n";
  head += "thread          : " + iThreadName;
  if (iThreadID != 0) head += " (ID " + std::to_string(iThreadID) + ")";
  head += "\nreason          : " + iReason + "\n";
  return head + "\ncall stack:\n";
}

std::string StackText(void* const* iFrames, int iCount) {
  if (iCount <= 0) return {};
  std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(iFrames, iCount), std::free);
  std::string text;
  for (int i = 0; i < iCount; ++i) {
    char address[32];
    std::snprintf(address, sizeof address, "[%p]", iFrames[i]);
    text += "  #" + std::to_string(i) + "  " + (symbols ? FormatBacktraceSymbol(symbols.get()[i]) : address) + "\n";
  }
  return text;
}

// ---- another thread's stack
//
// The requester names the thread and sends it the signal; the handler, on
// that thread, records its stack into the preallocated frames and answers
// through a semaphore, the one wake-up that is safe inside a handler. The
// state makes a late answer to a request that timed out harmless.

enum TStackState : int { ssIdle, ssRequested, ssRecording, ssAnswered };
std::atomic<int> gStackState{ssIdle};
std::atomic<pid_t> gStackTarget{0};
void* gStackFrames[MAX_FRAMES];
std::atomic<int> gStackCount{0};
sem_t gStackAnswer;

int StackSignal() { return SIGRTMIN + 3; }

void StackSignalHandler(int) {
  const int savedErrno = errno;
  int expected = ssRequested;
  if (gettid() == gStackTarget.load() && gStackState.compare_exchange_strong(expected, ssRecording)) {
    gStackCount.store(backtrace(gStackFrames, MAX_FRAMES));
    gStackState.store(ssAnswered);
    sem_post(&gStackAnswer);
  }
  errno = savedErrno;
}

void InstallStackSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    sem_init(&gStackAnswer, 0, 0);
    // The first backtrace() loads the unwinder, which is not safe inside a handler.
    void* frames[4];
    backtrace(frames, 4);
    struct sigaction action {};
    action.sa_handler = StackSignalHandler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(StackSignal(), &action, nullptr);
  });
}

// Real time, not the program's clock: the answer comes from the kernel and
// the other thread, whatever the clock does, as with lock timeouts.
bool WaitForAnswer(int iTimeoutMs) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += iTimeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(iTimeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1000000000L;
  }
  while (gStackState.load() != ssAnswered) {
    if (sem_clockwait(&gStackAnswer, CLOCK_MONOTONIC, &deadline) == 0 || errno == EINTR) continue;
    return gStackState.load() == ssAnswered;
  }
  return true;
}

}  // namespace

std::string BuildBugReport(const std::string& iThreadName, const std::string& iReason) {
  void* frames[MAX_FRAMES];
  const int count = backtrace(frames, MAX_FRAMES);
  // Frame 0 is this function itself.
  return ReportHead(iThreadName, CurrentThreadID(), iReason) + StackText(frames + 1, count - 1) + SectionsText();
}

bool CaptureThreadStack(const std::string& iThreadName, int iTimeoutMs, std::vector<void*>& oFrames,
                        uint32_t& oThreadID, std::string& oError) {
  static std::mutex captureMutex;
  std::lock_guard<std::mutex> guard(captureMutex);
  InstallStackSignal();
  oFrames.clear();
  oThreadID = 0;
  TThreadRef thread;
  if (!FindThreadByName(iThreadName, thread)) {
    oError = "no thread of that name is running";
    return false;
  }
  oThreadID = thread.ID;
  // A handler that was still recording when an earlier request gave up may have finished since.
  int state = ssAnswered;
  gStackState.compare_exchange_strong(state, ssIdle);
  if (state == ssRecording) {
    oError = "an earlier capture has not ended";
    return false;
  }
  while (sem_trywait(&gStackAnswer) == 0) {
  }
  gStackTarget.store(static_cast<pid_t>(thread.ID));
  gStackState.store(ssRequested);
  if (!SignalThread(thread, StackSignal())) {
    gStackState.store(ssIdle);
    oError = "the thread has ended";
    return false;
  }
  if (!WaitForAnswer(iTimeoutMs)) {
    int expected = ssRequested;
    // Never taken up: the request is withdrawn. Otherwise the handler is recording and gets as long once more.
    if (gStackState.compare_exchange_strong(expected, ssIdle) || !WaitForAnswer(iTimeoutMs)) {
      oError = "the thread did not answer within " + std::to_string(iTimeoutMs) + " ms";
      return false;
    }
  }
  oFrames.assign(gStackFrames, gStackFrames + gStackCount.load());
  gStackState.store(ssIdle);
  return true;
}

std::string BuildThreadBugReport(const std::string& iThreadName, const std::string& iReason, int iTimeoutMs) {
  std::vector<void*> frames;
  uint32_t id = 0;
  std::string error;
  if (!CaptureThreadStack(iThreadName, iTimeoutMs, frames, id, error))
    return ReportHead(iThreadName, id, iReason) + "  (not available: " + error + ")\n" + SectionsText();
  // Frame 0 is the signal handler; the signal frame below it shows where the thread was stopped.
  return ReportHead(iThreadName, id, iReason) + StackText(frames.data() + 1, static_cast<int>(frames.size()) - 1) +
         SectionsText();
}

bool WriteBugReport(const std::string& iFilename, const std::string& iText, std::string* oError) {
  try {
    SaveBytesToFileAtomic(iFilename, iText);
    return true;
  } catch (const std::exception& e) {
    if (oError) *oError = e.what();
    return false;
  }
}

namespace {
std::mutex gSettingsMutex;
TBugReportSettings gSettings;
}  // namespace

void SetBugReportSettings(const TBugReportSettings& iSettings) {
  std::lock_guard<std::mutex> guard(gSettingsMutex);
  gSettings = iSettings;
}

TBugReportSettings GetBugReportSettings() {
  std::lock_guard<std::mutex> guard(gSettingsMutex);
  return gSettings;
}

// ---------------------------------------------------------------- crash handler
//
// The handler may only use async-signal-safe calls: everything it needs is
// prepared when it is installed (paths, the version text, the unwinder).

namespace {

constexpr size_t PATH_SIZE = 4096;
char gReportPath[PATH_SIZE];
char gTemporaryPath[PATH_SIZE + 8];
char gVersion[128];
std::atomic<bool> gHandling{false};
alignas(16) char gAlternateStack[64 * 1024];

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void WriteAll(int fd, const char* iData, size_t iLength) {
  while (iLength > 0) {
    const ssize_t n = write(fd, iData, iLength);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    iData += n;
    iLength -= static_cast<size_t>(n);
  }
}

void WriteText(int fd, const char* iText) { WriteAll(fd, iText, std::strlen(iText)); }

void WriteNumber(int fd, unsigned long long iValue, unsigned iBase = 10, int iMinDigits = 1) {
  char buffer[32];
  int p = sizeof buffer;
  do {
    buffer[--p] = "0123456789abcdef"[iValue % iBase];
    iValue /= iBase;
  } while ((iValue != 0 || static_cast<int>(sizeof buffer) - p < iMinDigits) && p > 0);
  WriteAll(fd, buffer + p, sizeof buffer - p);
}

// UTC from the epoch seconds by the civil calendar, without the C library's time functions.
void WriteUTC(int fd, long long iSeconds) {
  long long days = iSeconds / 86400, rest = iSeconds % 86400;
  days += 719468;
  const long long era = days / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  WriteNumber(fd, year, 10, 4);
  WriteText(fd, "-");
  WriteNumber(fd, month, 10, 2);
  WriteText(fd, "-");
  WriteNumber(fd, day, 10, 2);
  WriteText(fd, "T");
  WriteNumber(fd, rest / 3600, 10, 2);
  WriteText(fd, ":");
  WriteNumber(fd, rest / 60 % 60, 10, 2);
  WriteText(fd, ":");
  WriteNumber(fd, rest % 60, 10, 2);
  WriteText(fd, "Z");
}

const char* SignalName(int iSignal) {
  switch (iSignal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "signal";
  }
}

void CrashHandler(int iSignal, siginfo_t* iInfo, void*) {
  // A second thread crashing meanwhile waits: the first one ends the process.
  if (gHandling.exchange(true)) {
    for (;;) pause();
  }
  const int fd = open(gTemporaryPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    WriteText(fd, PRODUCT_NAME);
    WriteText(fd, " crash report\ndate/time       : ");
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    WriteUTC(fd, now.tv_sec);
    WriteText(fd, "\nprogram version : ");
    WriteText(fd, gVersion);
    WriteText(fd, "\nprocess ID      : ");
    WriteNumber(fd, static_cast<unsigned long long>(getpid()));
    char threadName[17] = {};
    prctl(PR_GET_NAME, threadName, 0, 0, 0);
    WriteText(fd, "\nthread          : ");
    WriteText(fd, threadName);
    WriteText(fd, " (ID ");
    WriteNumber(fd, static_cast<unsigned long long>(gettid()));
    WriteText(fd, ")\nreason          : ");
    WriteText(fd, SignalName(iSignal));
    if (iInfo && (iSignal == SIGSEGV || iSignal == SIGBUS)) {
      WriteText(fd, " at address 0x");
      WriteNumber(fd, reinterpret_cast<uintptr_t>(iInfo->si_addr), 16);
    }
    WriteText(fd, "\n\ncall stack:\n");
    void* frames[MAX_FRAMES];
    const int count = backtrace(frames, MAX_FRAMES);
    backtrace_symbols_fd(frames, count, fd);
    WriteAll(fd, gSectionSnapshot, gSectionSnapshotLength);
    fsync(fd);
    close(fd);
    rename(gTemporaryPath, gReportPath);
  }
  // The handler was reset to the default on entry; the raised signal is
  // delivered when the handler returns.
  raise(iSignal);
}

}  // namespace

void InstallCrashHandler(const std::string& iFilename) {
  if (iFilename.size() + 1 > PATH_SIZE) throw EArgumentOutOfRange("Argument out of range");
  std::strcpy(gReportPath, iFilename.c_str());
  std::strcpy(gTemporaryPath, (iFilename + ".tmp").c_str());
  const std::string version = GetProgramVersionString(true, true);
  std::snprintf(gVersion, sizeof gVersion, "%s", version.c_str());
  // The first backtrace() loads the unwinder, which is not safe inside a signal handler.
  void* frames[4];
  backtrace(frames, 4);
  // Room to report a stack overflow of the installing thread.
  stack_t stack{};
  stack.ss_sp = gAlternateStack;
  stack.ss_size = sizeof gAlternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = CrashHandler;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : CRASH_SIGNALS) sigaction(signal, &action, nullptr);
}

namespace {
std::atomic<int> gFreezeTimeout{60};
}  // namespace

void SetFreezeTimeout(int iSeconds) { gFreezeTimeout = iSeconds < 0 ? 0 : iSeconds; }

int GetFreezeTimeout() { return gFreezeTimeout; }

}  // namespace skarvel
