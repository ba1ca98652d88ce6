#pragma once
// A test instance with a remote controller, a recorder of the commands it
// hands out and of what a remote tells its observers, on a virtual clock.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Instance/InstanceFixture.h"
#include "Instance/services/RemoteController.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"

namespace skarvel::test {

// What an observable sends, and the command texts of MSG_EXECUTE in order.
class TRemoteMessages : public TMessageRecorder {
public:
  using TMessageRecorder::TMessageRecorder;
  std::vector<std::string> Commands() {
    std::vector<std::string> result;
    for (const auto& e : Of(MSG_EXECUTE)) result.push_back(e.Data.at(0).AsString());
    return result;
  }
};

class RemoteTestBase : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::shared_ptr<TRemoteController> fController = [this] {
    auto controller = CreateInstanceObject<TRemoteController>(fInstance, true);
    fInstance.Provide<IRemoteController>(controller);
    fInstance.Provide<ICommandRouter>(controller);
    return controller;
  }();
  TRemoteMessages fExecuted{fInstance, fController};

  void TearDown() override { fController->SetActive(false); }

  // Adds the remote to the controller, sets its fields and switches it on.
  template <class T>
  std::shared_ptr<T> AddRemote(const std::vector<std::pair<std::string, TVariant>>& iFields) {
    auto remote = CreateInstanceObject<T>(fInstance);
    for (const auto& [key, value] : iFields) remote->SetField(key, value);
    fController->Add(remote);
    remote->SetActive(true);
    fClock->RunUntilIdle();
    return remote;
  }
  bool Until(const std::function<bool()>& iCondition, double iSeconds = 10) {
    return WaitForNetwork(iCondition, iSeconds, fClock.get());
  }
  std::vector<std::string> Commands() { return fExecuted.Commands(); }
  // Waits for the number of commands, then a little more for any that should not come.
  std::vector<std::string> CommandsAfter(size_t iCount) {
    Until([&] { return Commands().size() >= iCount; });
    WaitForNetwork([] { return false; }, 0.05, fClock.get());
    return Commands();
  }
  bool LogHas(const std::string& iText) {
    for (const auto& entry : fInstance.Log().Entries())
      if (entry.Message.find(iText) != std::string::npos) return true;
    return false;
  }
};

}  // namespace skarvel::test
