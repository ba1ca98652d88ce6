#pragma once
// A whole instance on a temporary root folder and a virtual clock, with a
// recorder of what the instance tells its observers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/messages/MessageQueue.h"
#include "Instance/core/InstanceData.h"
#include "Instance/services/ObserveAdapter.h"

namespace skarvel::test {

class InstanceFixture : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(46368.5);  // 2026-12-12 12:00
  TClockScope fScope{fClock};
  std::filesystem::path fRoot =
      std::filesystem::temp_directory_path() /
      ("skarvel-instance-" + std::to_string(::getpid()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());

  void SetUp() override {
    std::filesystem::remove_all(fRoot);
    std::filesystem::create_directories(fRoot / "config");
  }
  void TearDown() override { std::filesystem::remove_all(fRoot); }

  // Writes config/<iCategory>.ini.
  void WriteConfig(const std::string& iCategory, const std::string& iText) {
    std::ofstream(fRoot / "config" / (iCategory + ".ini")) << iText;
  }
  void WriteMain(const std::string& iText) { WriteConfig("Skarvel", iText); }
  // The run mode of the instances NewInstance makes.
  TInstanceRunMode fRunMode = rmOther;
  std::shared_ptr<TInstanceData> NewInstance(const std::string& iName = "") {
    TInstanceSettings settings;
    settings.RootFolder = fRoot.string();
    settings.InstanceName = iName;
    settings.Config.RunMode = fRunMode;
    return std::make_shared<TInstanceData>(settings);
  }
};

// Records the messages an observable sends, with their data as texts.
class TMessageRecorder {
public:
  struct TEntry {
    TMessageType Type;
    std::vector<TVariant> Data;
    IInterfacePtr ExtData;
  };

  TMessageRecorder(IInstanceData& iInstance, const IObservablePtr& iObservable)
      : fObservable(iObservable), fQueue(CreateMessageQueue(mqtThread, iInstance, "TMessageRecorder", false)) {
    fQueue->SetOnMessage([this](const TMessageRec& iMessage) {
      TEntry entry{iMessage.MessageType, {}, iMessage.ExtData};
      for (size_t i = 0; i < iMessage.DataCount(); ++i) entry.Data.push_back(iMessage.DataAt(i));
      std::lock_guard<std::mutex> guard(fMutex);
      fEntries.push_back(std::move(entry));
    });
    fQueue->BeginObserve(iObservable);
  }
  ~TMessageRecorder() {
    fQueue->EndObserve(fObservable);
    fQueue.reset();  // its thread writes the entries below
  }

  std::vector<TEntry> Of(TMessageType iType) {
    std::lock_guard<std::mutex> guard(fMutex);
    std::vector<TEntry> result;
    for (const auto& e : fEntries)
      if (e.Type == iType) result.push_back(e);
    return result;
  }
  std::vector<TMessageType> Types() {
    std::lock_guard<std::mutex> guard(fMutex);
    std::vector<TMessageType> result;
    for (const auto& e : fEntries) result.push_back(e.Type);
    return result;
  }

private:
  IObservablePtr fObservable;
  std::unique_ptr<TMessageQueue> fQueue;
  std::mutex fMutex;
  std::vector<TEntry> fEntries;
};

}  // namespace skarvel::test
