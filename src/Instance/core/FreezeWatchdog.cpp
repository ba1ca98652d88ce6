/*
 * A repeating timer check and a queue handler on the watched thread cooperate through two atomics,
 * the ping's send time and the reported flag. A check either posts a ping or, while one is
 * outstanding, measures its age. The handler clears both, so the next check pings again.
 */
#include "Instance/core/FreezeWatchdog.h"

#include "Classes/core/BugReport.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/core/SimpleThread.h"

namespace skarvel {

namespace {
constexpr int kCheckInterval = 1000;
constexpr const char* kWatchedThread = "DispatchThread Default";
// How long the frozen thread may take to hand over its call stack.
constexpr int kStackAnswerTimeout = 2000;
}  // namespace

TFreezeWatchdog::TFreezeWatchdog(IInstanceData& iInstance, std::string iReportFile)
    : fInstance(iInstance), fReportFile(std::move(iReportFile)) {
  fQueue = CreateMessageQueue(mqtDefault, iInstance, "TFreezeWatchdog", false);
  fQueue->SetOnMessage([this](const TMessageRec&) {
    fPingSent = 0;
    fReported = false;
  });
  // Started last, because Check uses fQueue as soon as the timer fires.
  fTimer = std::make_unique<TSimpleTimer>(kCheckInterval, [this] { Check(); }, "FreezeWatchdog");
}

TFreezeWatchdog::~TFreezeWatchdog() {
  fTimer.reset();  // no check runs after this
  fQueue.reset();
}

void TFreezeWatchdog::Check() {
  const int64_t now = Clock().TickCount64();
  // Read once, so an answer arriving during the check cannot turn the age into now - 0.
  const int64_t sent = fPingSent;
  if (sent == 0) {
    // Stored before posting: a quick answer would otherwise be overwritten and leave a ping that
    // looks unanswered.
    fPingSent = now;
    fInstance.GetMessageDispatcher().PostMessage(fQueue->Handle(), 0, MSG_TIMER,
                                                 MakeVariantArray({std::string("FreezeWatchdog")}));
    return;
  }
  const int timeout = GetFreezeTimeout();
  // The timeout is in seconds, and zero or less turns detection off. With 30, a ping sent at tick
  // 5000 is reported by the first check at or after 35000, once until answered.
  if (timeout <= 0 || fReported || now - sent < int64_t(timeout) * 1000) return;
  fReported = true;
  ++fReports;
  const std::string reason = "Freeze detected: the thread \"" + std::string(kWatchedThread) +
                             "\" has not answered for " + std::to_string((now - sent) / 1000) + " seconds";
  auto log = fInstance.GetSystemLog();
  if (log) log->Log(lcError, reason);
  // The frozen thread's stack says where it hangs; this thread's would only show the watchdog.
  std::string error;
  // An empty path skips gathering the stack; without a log the report is still written.
  if (!fReportFile.empty() &&
      !WriteBugReport(fReportFile, BuildThreadBugReport(kWatchedThread, reason, kStackAnswerTimeout), &error) && log)
    log->Log(lcError, "Error saving bug report " + fReportFile + ": " + error);
}

}  // namespace skarvel
