#pragma once
// The system log as the tests stand it in: it keeps every entry, and a test
// that needs the log to do more (announce the entry, read settings as the
// real log does) gives it a callback.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/SystemLogInterface.h"

namespace skarvel::test {

struct TLogEntry {
  TLogCategory Category;
  std::string Message;
};

// Thread-safe. The callback runs after the entry is kept, outside the log's
// lock, on the thread that logs.
class TRecordingSystemLog : public ISystemLog {
public:
  using TOnLog = std::function<void(TLogCategory iCategory, const std::string& iMessage)>;

  void Log(TLogCategory iCategory, const std::string& iMessage, const std::shared_ptr<IPersistentObject>&,
           bool) override {
    TOnLog onLog;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fEntries.push_back({iCategory, iMessage});
      onLog = fOnLog;
    }
    if (onLog) onLog(iCategory, iMessage);
  }
  std::vector<TLogEntry> Entries() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fEntries;
  }
  void SetOnLog(TOnLog iOnLog) {
    std::lock_guard<std::mutex> guard(fMutex);
    fOnLog = std::move(iOnLog);
  }

private:
  std::mutex fMutex;
  std::vector<TLogEntry> fEntries;
  TOnLog fOnLog;
};

}  // namespace skarvel::test
