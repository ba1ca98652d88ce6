#pragma once
// A small instance for foundation tests: a real dispatcher, a system log that
// records its entries (support/RecordingLog.h), settable options. The log and
// the factory are its services; doubles derived from it register theirs in
// their constructors.
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/messages/MessageDispatcher.h"
#include "support/RecordingLog.h"

namespace skarvel::test {

class TTestInstance : public IInstanceData {
public:
  TTestInstance() : fLog(std::make_shared<TRecordingSystemLog>()) {
    fRoot = std::filesystem::temp_directory_path() / ("skarvel-test-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(fRoot);
    UseRecordingLog();
    ProvideUnowned<IFactory>(fFactory);
  }
  ~TTestInstance() override {
    // Services registered by derived doubles go while the dispatcher is still here.
    fServices.Clear();
    std::error_code ec;
    std::filesystem::remove_all(fRoot, ec);
  }
  IMessageDispatcher& GetMessageDispatcher() override { return fDispatcher; }
  TServiceRegistry& GetServices() override { return fServices; }
  // Registers the service under I's ID, replacing an earlier one; returns it
  // for the member that keeps it.
  template <class I, class T>
  std::shared_ptr<T> Provide(std::shared_ptr<T> iService) {
    fServices.RegisterService<I>(iService);
    return iService;
  }
  // Registers a member of the double under each of the interfaces I.
  template <class... I, class T>
  void ProvideUnowned(T& iObject) {
    (Provide<I>(Unowned<I>(iObject)), ...);
  }
  TGlobalOptions GetOptions() override {
    std::lock_guard<std::mutex> guard(fMutex);
    return fOptions;
  }
  std::string GetRootFolder() override { return fRoot.string() + "/"; }
  void SetOptions(TGlobalOptions iOptions) {
    std::lock_guard<std::mutex> guard(fMutex);
    fOptions = iOptions;
  }
  TFactoryRegistry& Factory() { return fFactory; }
  TRecordingSystemLog& Log() { return *fLog; }
  // Makes the recording log the instance's system log again.
  void UseRecordingLog() { Provide<ISystemLog>(fLog); }
  TMessageDispatcher& Dispatcher() { return fDispatcher; }

private:
  // First, so that it is still there, empty, while the members below go.
  TServiceRegistry fServices;
  std::mutex fMutex;
  std::filesystem::path fRoot;
  std::shared_ptr<TRecordingSystemLog> fLog;
  TGlobalOptions fOptions;
  TFactoryRegistry fFactory;
  TMessageDispatcher fDispatcher;
};

}  // namespace skarvel::test
