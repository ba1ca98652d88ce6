#pragma once
// Named worker threads and periodic timers: every background thread of
// Skarvel is a TSimpleThread, every periodic job a TSimpleTimer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Classes/core/Clock.h"

namespace skarvel {

using TThreadProc = std::function<void()>;

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The C++ library fills the classic locale's table of narrowed characters on
// first use, without a lock, and every regular expression reads it: filled
// once before the first worker thread starts.
void FillCharacterTables();

class TSimpleThread {
public:
  // Created suspended when asked; users set their own fields and then Start().
  TSimpleThread(bool iCreateSuspended, TThreadProc iProc, const std::string& iName);
  // Tells the thread to terminate, wakes it and waits until it has finished.
  // Never call from the thread itself.
  ~TSimpleThread();
  TSimpleThread(const TSimpleThread&) = delete;
  TSimpleThread& operator=(const TSimpleThread&) = delete;

  void Start();
  void Terminate() { fTerminated.store(true, std::memory_order_release); }
  bool Terminated() const { return fTerminated.load(std::memory_order_acquire); }

  // Returns at once when told to terminate; otherwise waits until signalled or
  // iTimeout ms pass on the clock. A signal given while the thread was busy is
  // kept, so the next wait returns at once. True when signalled.
  bool WaitForEvent(int64_t iTimeout);
  void SignalEvent() { fEvent.SetEvent(); }
  // Forgets a signal given earlier, for a wait that must see only new ones.
  void ClearEvent() { fEvent.ResetEvent(); }
  // For a thread that polls on its timed waits (TEvent::SetPollCheck). Before Start.
  void SetPollCheck(std::function<bool()> iHasWork) { fEvent.SetPollCheck(std::move(iHasWork)); }

  void SetThreadName(const std::string& iName);
  std::string GetName() const;
  // Above normal, the system is asked for a lower nice value (higher:
  // -5, highest: -8, time-critical: -11), where it allows one; below normal
  // a thread keeps the normal share, so that background work is never
  // starved behind busy programs. At any time; applied from the start.
  void SetPriority(TThreadPriority iPriority);
  // For threads that wait on sockets or devices, never on the clock: a
  // virtual clock then does not wait for them to become idle. Before Start.
  void SetWaitsOutsideClock() { fCountsForClock = false; }
  TThreadPriority GetPriority() const { return fPriority.load(); }
  std::thread::id GetThreadID() const { return fThreadID.load(); }
  bool IsCurrentThread() const { return std::this_thread::get_id() == fThreadID.load(); }

  // The TSimpleThread running the calling code, or nullptr.
  static TSimpleThread* Current();

private:
  void Execute();

  TThreadProc fProc;
  TEvent fEvent;
  // Renamed from other threads while the thread starts.
  mutable std::mutex fNameMutex;
  std::string fName;
  std::thread fThread;
  std::atomic<std::thread::id> fThreadID{};
  std::atomic<bool> fTerminated{false};
  std::atomic<TThreadPriority> fPriority{tpNormal};
  std::atomic<int> fKernelID{0};  // while running
  IClock* fClock = nullptr;
  bool fCountsForClock = true;
};

// Calls a procedure at once and then every iInterval ms (plus the time the
// call takes) until freed. Freeing ends a running wait at once and waits for a
// running call.
class TSimpleTimer {
public:
  TSimpleTimer(int iInterval, TThreadProc iProc, const std::string& iName);
  ~TSimpleTimer();
  TSimpleTimer(const TSimpleTimer&) = delete;
  TSimpleTimer& operator=(const TSimpleTimer&) = delete;

  int GetInterval() const { return fInterval; }

private:
  int fInterval;
  TThreadProc fProc;
  std::unique_ptr<TSimpleThread> fThread;
};

// Full thread names: the kernel keeps only 15 characters, logs and bug
// reports read the full name from here.
std::string CurrentThreadName();

// A running TSimpleThread as the thread registry knows it.
struct TThreadRef {
  std::thread::native_handle_type Handle{};
  uint32_t ID = 0;  // the kernel's thread ID
};
// The running TSimpleThread of that full name (the one started last when
// several share it); false when none runs.
bool FindThreadByName(const std::string& iName, TThreadRef& oThread);
// Sends a signal to that thread; false when it has ended meanwhile.
bool SignalThread(const TThreadRef& iThread, int iSignal);
// The short form given to the kernel.
std::string KernelThreadName(const std::string& iName);

// Receives a fault that a thread procedure let escape; the thread then ends
// without taking the process down. The default writes to standard error.
using TThreadFaultHandler = std::function<void(const std::string& iThreadName, const std::string& iMessage)>;
void SetThreadFaultHandler(TThreadFaultHandler iHandler);
void ReportThreadFault(const std::string& iThreadName, const std::string& iMessage);
// Runs a procedure and reports instead of letting an exception escape.
// Returns false when the procedure failed.
bool RunGuarded(const std::string& iThreadName, const std::function<void()>& iProc) noexcept;

}  // namespace skarvel
