#pragma once
// A small instance for foundation tests: a real dispatcher, a system log that
// records its entries, settable options.
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/messages/MessageDispatcher.h"

namespace skarvel::test {

struct TLogEntry {
  TLogCategory Category;
  std::string Message;
};

class TRecordingSystemLog : public ISystemLog {
public:
  void Log(TLogCategory iCategory, const std::string& iMessage, const std::shared_ptr<IPersistentObject>&,
           bool) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fEntries.push_back({iCategory, iMessage});
  }
  std::vector<TLogEntry> Entries() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fEntries;
  }

private:
  std::mutex fMutex;
  std::vector<TLogEntry> fEntries;
};

class TTestInstance : public IInstanceData {
public:
  TTestInstance() : fLog(std::make_shared<TRecordingSystemLog>()) {
    fRoot = std::filesystem::temp_directory_path() / ("skarvel-test-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(fRoot);
  }
  ~TTestInstance() override {
    std::error_code ec;
    std::filesystem::remove_all(fRoot, ec);
  }
  IMessageDispatcher& GetMessageDispatcher() override { return fDispatcher; }
  ISystemLogPtr GetSystemLog() override { return fLog; }
  TGlobalOptions GetOptions() override {
    std::lock_guard<std::mutex> guard(fMutex);
    return fOptions;
  }
  std::string GetRootFolder() override { return fRoot.string() + "/"; }
  void SetOptions(TGlobalOptions iOptions) {
    std::lock_guard<std::mutex> guard(fMutex);
    fOptions = iOptions;
  }
  IFactory& GetFactory() override { return fFactory; }
  TFactoryRegistry& Factory() { return fFactory; }
  TRecordingSystemLog& Log() { return *fLog; }
  TMessageDispatcher& Dispatcher() { return fDispatcher; }

private:
  std::mutex fMutex;
  std::filesystem::path fRoot;
  std::shared_ptr<TRecordingSystemLog> fLog;
  TGlobalOptions fOptions;
  TFactoryRegistry fFactory;
  TMessageDispatcher fDispatcher;
};

}  // namespace skarvel::test
