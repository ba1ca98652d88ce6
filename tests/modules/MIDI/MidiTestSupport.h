#pragma once
// A test instance with the MIDI module on ports of the test's own (or on the
// library's), a remote controller and a recorder of the commands it hands out.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/Modules.h"
#include "Instance/services/RemoteController.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"
#include "modules/MIDI/MidiModule.h"
#include "modules/MIDI/MidiRemote.h"

namespace skarvel::test {

// Ports that the test feeds by hand, as the driver's thread would.
class TFakeMidiPorts : public IMidiPorts {
public:
  struct TState {
    std::mutex Mutex;
    std::vector<std::string> Inputs, Outputs;
    std::map<int, TReceive> Open;  // open inputs
    std::map<int, int> InputOpens;  // how often each input was opened
    std::map<int, std::vector<TMidiBytes>> Sent;
    bool FailOpen = false;
  };
  explicit TFakeMidiPorts(std::shared_ptr<TState> iState) : fState(std::move(iState)) {}

  std::vector<std::string> InputNames() override { return fState->Inputs; }
  std::vector<std::string> OutputNames() override { return fState->Outputs; }
  std::unique_ptr<IMidiInputPort> OpenInput(int iIndex, TReceive iReceive) override {
    std::lock_guard lock(fState->Mutex);
    if (fState->FailOpen) throw Exception("device busy");
    fState->Open[iIndex] = std::move(iReceive);
    ++fState->InputOpens[iIndex];
    return std::make_unique<TInput>(fState, iIndex);
  }
  std::unique_ptr<IMidiOutputPort> OpenOutput(int iIndex) override {
    if (fState->FailOpen) throw Exception("device busy");
    return std::make_unique<TOutput>(fState, iIndex);
  }

private:
  struct TInput : IMidiInputPort {
    TInput(std::shared_ptr<TState> iState, int iIndex) : State(std::move(iState)), Index(iIndex) {}
    ~TInput() override {
      std::lock_guard lock(State->Mutex);
      State->Open.erase(Index);
    }
    std::shared_ptr<TState> State;
    int Index;
  };
  struct TOutput : IMidiOutputPort {
    TOutput(std::shared_ptr<TState> iState, int iIndex) : State(std::move(iState)), Index(iIndex) {}
    void Send(const TMidiBytes& iMessage) override {
      std::lock_guard lock(State->Mutex);
      State->Sent[Index].push_back(iMessage);
    }
    std::shared_ptr<TState> State;
    int Index;
  };
  std::shared_ptr<TState> fState;
};

class MidiTestBase : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::shared_ptr<TRemoteController> fController = [this] {
    auto controller = CreateInstanceObject<TRemoteController>(fInstance, true);
    fInstance.Provide<IRemoteController>(controller);
    fInstance.Factory().RegisterClass<TMidiCommand>(IMidiCommand::IID);
    return controller;
  }();
  TMessageRecorder fExecuted{fInstance, fController};
  std::shared_ptr<TModuleList> fModules = std::make_shared<TModuleList>();
  std::shared_ptr<TMidiModule> fModule;

  void TearDown() override {
    fController->SetActive(false);
    if (fModule) fModule->Finalize();
  }
  // The module on the given ports (the library's when none).
  void StartModule(std::unique_ptr<IMidiPorts> iPorts) {
    fModule = CreateInstanceObject<TMidiModule>(fInstance);
    if (iPorts) fModule->SetPorts(std::move(iPorts));
    fModule->Initialize();
    fModules->Add(fModule);
    fInstance.Provide<IModuleList>(fModules);
  }
  static IConfigValuesPtr Settings(const std::vector<std::pair<std::string, std::string>>& iSettings) {
    IConfigValuesPtr values = TConfigStringList::Create();
    for (const auto& [key, value] : iSettings) values->WriteString(key, value);
    return values;
  }
  std::shared_ptr<TMidiRemote> AddRemote(const std::vector<std::pair<std::string, std::string>>& iSettings) {
    auto remote = CreateInstanceObject<TMidiRemote>(fInstance);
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
  // Waits for the number of commands, then a little more for any that should not come.
  std::vector<std::string> CommandsAfter(size_t iCount) {
    WaitForNetwork([&] { return Commands().size() >= iCount; }, 10, fClock.get());
    WaitForNetwork([] { return false; }, 0.05, fClock.get());
    return Commands();
  }
};

}  // namespace skarvel::test
