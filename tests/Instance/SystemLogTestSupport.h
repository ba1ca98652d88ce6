#pragma once
// What the system-log tests share: settings kept in memory, an instance that
// hands out the system log under test, and a queue that records what the
// system log announces.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Classes/messages/MessageQueue.h"
#include "Classes/TestInstance.h"
#include "Instance/services/SystemLog.h"
#include "support/MemoryConfiguration.h"

namespace skarvel::systemlogtest {

using test::TMemoryConfiguration;

// Hands out the system log under test (once set) and the settings in memory;
// the output classes are registered with its factory.
class TSystemLogTestInstance final : public test::TTestInstance {
public:
  TSystemLogTestInstance() : fConfig(Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>())) {
    RegisterSystemLogInterfaceClasses(Factory());
  }
  ~TSystemLogTestInstance() override { SetSystemLog(nullptr); }

  TMemoryConfiguration& Config() { return *fConfig; }

  // Without a log under test the recording log is the instance's again.
  void SetSystemLog(std::shared_ptr<TSystemLog> iLog) {
    std::shared_ptr<TSystemLog> old = std::exchange(fSystemLog, iLog);
    if (iLog)
      Provide<ISystemLog>(iLog);
    else
      UseRecordingLog();
    old.reset();  // its threads end outside the registry's lock
  }

private:
  std::shared_ptr<TMemoryConfiguration> fConfig;
  std::shared_ptr<TSystemLog> fSystemLog;
};

// Records the system log's announcements and other messages on a thread of its own.
class TLogRecorder {
public:
  explicit TLogRecorder(IInstanceData& iInstance)
      : fQueue(std::make_unique<TThreadMessageQueue>(iInstance, "TLogRecorder", false)) {
    fQueue->SetOnMessage([this](const TMessageRec& iMessage) {
      std::lock_guard<std::mutex> guard(fMutex);
      fMessages.push_back(iMessage);
    });
  }
  // The queue's thread stops before what it fills goes.
  ~TLogRecorder() { fQueue.reset(); }
  void Observe(const IObservablePtr& iObject) { fQueue->BeginObserve(iObject); }
  std::vector<TMessageRec> Messages() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fMessages;
  }
  std::vector<TMessageRec> Messages(TMessageType iType) {
    std::vector<TMessageRec> result;
    for (const auto& message : Messages())
      if (message.MessageType == iType) result.push_back(message);
    return result;
  }
  // The entries announced with MSG_SYSTEMLOG_LOG, in arrival order.
  std::vector<TSystemLogEntry> Entries() {
    std::vector<TSystemLogEntry> result;
    for (const auto& message : Messages(MSG_SYSTEMLOG_LOG))
      if (auto payload = std::dynamic_pointer_cast<TDataWrapper<TSystemLogEntry>>(message.ExtData))
        result.push_back(payload->GetData());
    return result;
  }

private:
  std::unique_ptr<TThreadMessageQueue> fQueue;
  std::mutex fMutex;
  std::vector<TMessageRec> fMessages;
};

inline std::string ReadFileText(const std::filesystem::path& iPath) {
  std::ifstream file(iPath, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The lines of a CR LF file without their ends; fails the test on a bare LF.
inline std::vector<std::string> ReadCRLFLines(const std::filesystem::path& iPath) {
  const std::string text = ReadFileText(iPath);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  if (start != text.size()) lines.push_back("<unterminated>" + text.substr(start));
  return lines;
}

// 2024-05-01 13:45:07.250, local time.
inline TDateTime TestStartTime() {
  TDateTime result = 0;
  TryEncodeDateTime({2024, 5, 1, 13, 45, 7, 250}, result);
  return result;
}

}  // namespace skarvel::systemlogtest
