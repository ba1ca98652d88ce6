#pragma once
// A test instance with the MIDI module on ports of the test's own (or on the
// library's), a remote controller and a recorder of the commands it hands out.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Instance/RemoteCommandFixture.h"
#include "Instance/core/Modules.h"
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
    // Hands the message on as the driver's thread would; false when the input is not open.
    bool Feed(int iDevice, const TMidiBytes& iMessage) {
      TReceive receive;
      {
        std::lock_guard lock(Mutex);
        auto it = Open.find(iDevice);
        if (it == Open.end()) return false;
        receive = it->second;
      }
      receive(iMessage);
      return true;
    }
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

class MidiTestBase : public RemoteCommandTestBase {
protected:
  std::shared_ptr<TModuleList> fModules = std::make_shared<TModuleList>();
  std::shared_ptr<TMidiModule> fModule;

  MidiTestBase() { fInstance.Factory().RegisterClass<TMidiCommand>(IMidiCommand::IID); }
  void TearDown() override {
    RemoteCommandTestBase::TearDown();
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
  std::shared_ptr<TMidiRemote> AddRemote(const TSettings& iSettings) {
    return RemoteCommandTestBase::AddRemote<TMidiRemote>(iSettings);
  }
};

}  // namespace skarvel::test
