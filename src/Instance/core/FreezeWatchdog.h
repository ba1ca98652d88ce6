#pragma once
// Freeze detection: a timer pings the shared "Default" dispatch thread, which
// carries the instance's messages; when a ping stays unanswered for the
// freeze timeout (GetFreezeTimeout), the freeze is logged and one report of
// that thread's call stack is written. The thread answering again arms the
// watchdog for the next freeze.
#include <atomic>
#include <memory>
#include <string>

namespace skarvel {

class IInstanceData;
class TMessageQueue;
class TSimpleTimer;

class TFreezeWatchdog {
public:
  // iReportFile empty: the freeze is only logged.
  TFreezeWatchdog(IInstanceData& iInstance, std::string iReportFile);
  ~TFreezeWatchdog();
  TFreezeWatchdog(const TFreezeWatchdog&) = delete;
  TFreezeWatchdog& operator=(const TFreezeWatchdog&) = delete;

  int ReportCount() const { return fReports; }

private:
  void Check();

  IInstanceData& fInstance;
  std::string fReportFile;
  std::unique_ptr<TMessageQueue> fQueue;
  std::atomic<int64_t> fPingSent{0};  // tick of the unanswered ping; 0 when none
  std::atomic<bool> fReported{false};
  std::atomic<int> fReports{0};
  std::unique_ptr<TSimpleTimer> fTimer;
};

}  // namespace skarvel
