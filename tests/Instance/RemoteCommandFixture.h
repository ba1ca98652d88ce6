#pragma once
// A test instance with a remote controller and a recorder of the command
// texts it hands out (MSG_EXECUTE), on a virtual clock: the base of the
// device remotes' tests.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/InstanceFixture.h"
#include "Instance/services/RemoteController.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"

namespace skarvel::test {

class RemoteCommandTestBase : public ::testing::Test {
protected:
  using TSettings = std::vector<std::pair<std::string, std::string>>;

  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::shared_ptr<TRemoteController> fController = [this] {
    auto controller = CreateInstanceObject<TRemoteController>(fInstance, true);
    fInstance.Provide<IRemoteController>(controller);
    fInstance.Provide<ICommandRouter>(controller);
    return controller;
  }();
  TMessageRecorder fExecuted{fInstance, fController};

  // The dispatch threads settle before the instance (and its dispatcher) goes:
  // a message still being handed on would reach a dispatcher being freed.
  void TearDown() override {
    fController->SetActive(false);
    fClock->RunUntilIdle();
  }

  static IConfigValuesPtr Settings(const TSettings& iSettings) {
    IConfigValuesPtr values = TConfigStringList::Create();
    for (const auto& [key, value] : iSettings) values->WriteString(key, value);
    return values;
  }
  // The remote made from its settings, in the controller, switched on.
  template <class T>
  std::shared_ptr<T> AddRemote(const TSettings& iSettings) {
    auto remote = CreateInstanceObject<T>(fInstance);
    remote->SetConfig(Settings(iSettings));
    fController->Add(remote);
    remote->SetActive(true);
    fClock->RunUntilIdle();
    return remote;
  }
  std::vector<std::string> Commands() {
    std::vector<std::string> result;
    for (const auto& e : fExecuted.Of(MSG_EXECUTE)) result.push_back(e.Data.at(0).AsString());
    return result;
  }
  // Waits (bounded, real time: devices and servers) for the number of
  // commands, then a little more for any that should not come.
  std::vector<std::string> CommandsAfter(size_t iCount) {
    WaitForNetwork([&] { return Commands().size() >= iCount; }, 10, fClock.get());
    WaitForNetwork([] { return false; }, 0.05, fClock.get());
    return Commands();
  }
  // The commands after a short quiet time, for when none should come.
  std::vector<std::string> CommandsAfterQuiet() {
    WaitForNetwork([] { return false; }, 0.3, fClock.get());
    return Commands();
  }
  // The commands that came after the first iBefore, waiting for iCount of
  // them (for a quiet time when none should come).
  std::vector<std::string> NewCommands(size_t iBefore, size_t iCount) {
    auto all = iCount ? CommandsAfter(iBefore + iCount) : CommandsAfterQuiet();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(iBefore, all.size())), all.end()};
  }
  bool LogHas(const std::string& iText) {
    for (const auto& entry : fInstance.Log().Entries())
      if (entry.Message.find(iText) != std::string::npos) return true;
    return false;
  }
};

}  // namespace skarvel::test
