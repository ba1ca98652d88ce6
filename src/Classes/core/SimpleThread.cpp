#include "Classes/core/SimpleThread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <locale>
#include <mutex>
#include <vector>

#include "Classes/core/Exceptions.h"

namespace skarvel {

namespace {

thread_local TSimpleThread* tCurrent = nullptr;
thread_local std::string tThreadName;

// Never destroyed: detached threads may report while the process exits.
std::mutex& FaultMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
TThreadFaultHandler& FaultHandler() {
  static TThreadFaultHandler* handler = new TThreadFaultHandler;
  return *handler;
}

// The running TSimpleThreads, so that one can be found by name and signalled
// (a freeze report takes the frozen thread's stack). Never destroyed, like
// the fault handler.
struct TRegisteredThread {
  std::string Name;
  pthread_t Handle;
  pid_t ID;
};
std::mutex& ThreadRegistryMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::vector<TRegisteredThread>& ThreadRegistry() {
  static auto* registry = new std::vector<TRegisteredThread>;
  return *registry;
}

void RegisterCurrentThread(const std::string& iName) {
  std::lock_guard<std::mutex> guard(ThreadRegistryMutex());
  ThreadRegistry().push_back({iName, pthread_self(), gettid()});
}

void RenameCurrentThread(const std::string& iName) {
  std::lock_guard<std::mutex> guard(ThreadRegistryMutex());
  for (auto& thread : ThreadRegistry())
    if (thread.ID == gettid()) thread.Name = iName;
}

void UnregisterCurrentThread() {
  std::lock_guard<std::mutex> guard(ThreadRegistryMutex());
  std::erase_if(ThreadRegistry(), [id = gettid()](const TRegisteredThread& iThread) { return iThread.ID == id; });
}

std::string CompressWord(const std::string& iWord) {
  if (iWord.size() <= 4) return iWord;
  std::string out(1, iWord[0]);
  for (size_t i = 1; i < iWord.size(); ++i) {
    char c = iWord[i];
    if (std::string_view("aeiou").find(c) == std::string_view::npos) out += c;
  }
  return out;
}

}  // namespace

std::string KernelThreadName(const std::string& iName) {
  constexpr size_t kMax = 15;
  if (iName.size() <= kMax) return iName;
  // Drop lower-case vowels word by word so that "DispatchThread Default"
  // stays readable as "DsptchThrd Dflt".
  std::string out;
  size_t i = 0;
  while (i < iName.size()) {
    size_t j = iName.find(' ', i);
    if (j == std::string::npos) j = iName.size();
    if (!out.empty()) out += ' ';
    out += CompressWord(iName.substr(i, j - i));
    i = j + 1;
  }
  if (out.size() > kMax) out.resize(kMax);
  return out;
}

std::string CurrentThreadName() { return tThreadName; }

bool FindThreadByName(const std::string& iName, TThreadRef& oThread) {
  std::lock_guard<std::mutex> guard(ThreadRegistryMutex());
  const auto& registry = ThreadRegistry();
  for (auto it = registry.rbegin(); it != registry.rend(); ++it)
    if (it->Name == iName) {
      oThread = {it->Handle, static_cast<uint32_t>(it->ID)};
      return true;
    }
  return false;
}

bool SignalThread(const TThreadRef& iThread, int iSignal) {
  // Under the registry's lock: a thread still registered has not returned
  // from its procedure, so its handle cannot have been joined and reused.
  std::lock_guard<std::mutex> guard(ThreadRegistryMutex());
  for (const auto& thread : ThreadRegistry())
    if (thread.ID == static_cast<pid_t>(iThread.ID) && pthread_equal(thread.Handle, iThread.Handle))
      return pthread_kill(thread.Handle, iSignal) == 0;
  return false;
}

void SetThreadFaultHandler(TThreadFaultHandler iHandler) {
  std::lock_guard<std::mutex> guard(FaultMutex());
  FaultHandler() = std::move(iHandler);
}

void ReportThreadFault(const std::string& iThreadName, const std::string& iMessage) {
  try {
    std::lock_guard<std::mutex> guard(FaultMutex());
    if (FaultHandler()) FaultHandler()(iThreadName, iMessage);
    else std::fprintf(stderr, "Skarvel: unhandled exception in thread %s: %s\n", iThreadName.c_str(), iMessage.c_str());
  } catch (...) {
    // A failing fault handler must not take the thread down either.
  }
}

bool RunGuarded(const std::string& iThreadName, const std::function<void()>& iProc) noexcept {
  try {
    if (iProc) iProc();
    return true;
  } catch (const std::exception& e) {
    ReportThreadFault(iThreadName, e.what());
  } catch (...) {
    ReportThreadFault(iThreadName, "unknown exception");
  }
  return false;
}

// ---------------------------------------------------------------- TSimpleThread

TSimpleThread::TSimpleThread(bool iCreateSuspended, TThreadProc iProc, const std::string& iName)
    : fProc(std::move(iProc)), fName(iName) {
  if (!iCreateSuspended) Start();
}

TSimpleThread::~TSimpleThread() {
  Terminate();
  SignalEvent();
  if (fThread.joinable()) {
    if (IsCurrentThread()) {
      // Destroying a thread from itself would deadlock; let it run out instead.
      fThread.detach();
    } else {
      fThread.join();
    }
  }
}

void FillCharacterTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    for (int c = 0; c < 256; ++c) ctype.narrow(static_cast<char>(c), '\0');
  });
}

void TSimpleThread::Start() {
  if (fThread.joinable()) return;
  FillCharacterTables();
  fClock = fCountsForClock ? &Clock() : nullptr;
  if (fClock) fClock->ThreadStarting();
  try {
    fThread = std::thread([this] { Execute(); });
    // Named from here too: the name is there when Start returns, not only
    // once the thread has got going.
    pthread_setname_np(fThread.native_handle(), KernelThreadName(GetName()).c_str());
  } catch (...) {
    if (fClock) fClock->ThreadEnded();
    throw;
  }
}

namespace {

// The process's own share: its main thread's nice value, which the program
// was started with (0 unless it was started under nice).
int NormalNice() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  return errno == 0 ? nice : 0;
}

// The nice value a priority asks for: a raised priority at least as high as
// the process's own share, any other the process's own share.
int NiceOf(TThreadPriority iPriority) {
  const int normal = NormalNice();
  switch (iPriority) {
    case tpHigher:
      return std::min(-5, normal);
    case tpHighest:
      return std::min(-8, normal);
    case tpTimeCritical:
      return std::min(-11, normal);
    default:
      return normal;
  }
}

// Best effort: without the right to raise (no CAP_SYS_NICE, a low
// RLIMIT_NICE) the thread runs at the normal share.
void ApplyNice(int iKernelID, TThreadPriority iPriority) {
  if (iKernelID == 0) return;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(iKernelID), NiceOf(iPriority));
}

}  // namespace

void TSimpleThread::SetPriority(TThreadPriority iPriority) {
  const TThreadPriority before = fPriority.exchange(iPriority);
  if (before != iPriority) ApplyNice(fKernelID.load(), iPriority);
}

void TSimpleThread::Execute() {
  // Kept locally: nothing of this object is touched once the procedure ends.
  IClock* const clock = fClock;
  const std::string name = GetName();
  fThreadID.store(std::this_thread::get_id());
  fKernelID.store(static_cast<int>(::gettid()));
  if (const TThreadPriority priority = fPriority.load(); priority > tpNormal) ApplyNice(fKernelID.load(), priority);
  tCurrent = this;
  tThreadName = name;
  SetCurrentThreadWorkerClock(clock);
  pthread_setname_np(pthread_self(), KernelThreadName(name).c_str());
  RegisterCurrentThread(name);
  RunGuarded(name, fProc);
  fKernelID.store(0);
  UnregisterCurrentThread();
  SetCurrentThreadWorkerClock(nullptr);
  tCurrent = nullptr;
  if (clock) clock->ThreadEnded();
}

bool TSimpleThread::WaitForEvent(int64_t iTimeout) {
  if (Terminated()) return false;
  return fEvent.WaitFor(iTimeout);
}

void TSimpleThread::SetThreadName(const std::string& iName) {
  {
    std::lock_guard lock(fNameMutex);
    fName = iName;
  }
  if (IsCurrentThread()) {
    tThreadName = iName;
    pthread_setname_np(pthread_self(), KernelThreadName(iName).c_str());
    RenameCurrentThread(iName);
  }
}

std::string TSimpleThread::GetName() const {
  std::lock_guard lock(fNameMutex);
  return fName;
}

TSimpleThread* TSimpleThread::Current() { return tCurrent; }

// ---------------------------------------------------------------- TSimpleTimer

TSimpleTimer::TSimpleTimer(int iInterval, TThreadProc iProc, const std::string& iName)
    : fInterval(iInterval), fProc(std::move(iProc)) {
  if (iInterval < 0) throw ERangeError("Range check error: negative timer interval");
  fThread = std::make_unique<TSimpleThread>(
      true,
      [this] {
        TSimpleThread* self = TSimpleThread::Current();
        while (!self->Terminated()) {
          RunGuarded(self->GetName(), fProc);
          self->WaitForEvent(fInterval);
        }
      },
      iName);
  fThread->Start();
}

TSimpleTimer::~TSimpleTimer() { fThread.reset(); }

}  // namespace skarvel
