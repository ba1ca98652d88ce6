#pragma once
// Runs a procedure once on a new named thread that frees itself, for work that
// must not block the caller and whose result comes back by other means
// (messages, shared state). Nothing joins these threads at shutdown: the
// procedures finish their work or check for shutdown themselves.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace skarvel {

class TSimpleThread;

using TAsyncProc = std::function<void()>;

class TAsyncThread {
public:
  // Starts iProc at once on a thread named iName (CurrentThreadName() inside
  // iProc gives it); the caller keeps no reference. An exception that iProc
  // lets escape ends the thread and goes to ReportThreadFault, never further.
  static void Run(TAsyncProc iProc, const std::string& iName);
  // Waits until every run has ended and its thread is freed, up to
  // iTimeoutMs on the clock (INFINITE_WAIT: no limit); false when some still
  // run. The process waits so, for up to 10 s, at its exit.
  static bool WaitForAll(int64_t iTimeoutMs);

  TAsyncThread(const TAsyncThread&) = delete;
  TAsyncThread& operator=(const TAsyncThread&) = delete;
  ~TAsyncThread();

private:
  TAsyncThread(TAsyncProc iProc, const std::string& iName);
  void Execute();

  TAsyncProc fProc;
  std::string fName;
  std::unique_ptr<TSimpleThread> fThread;
};

}  // namespace skarvel
