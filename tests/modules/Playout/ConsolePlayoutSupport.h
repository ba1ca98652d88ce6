#pragma once
// What the console remotes' end-to-end tests stand on: the playout fixture's
// instance with the playout, the cartwall and one console module, the
// playout started as the headless program starts it, remotes added to the
// instance's remote controller, and a pump that moves the clock in steps
// while a console simulator answers on real sockets or lines.
//
//   class MyTest : public test::ConsolePlayoutFixture<TMyConsoleModule> {};
#include <chrono>
#include <functional>
#include <thread>

#include "Classes/objects/ConfigValues.h"
#include "Instance/core/InstanceData.h"
#include "Instance/services/RemoteInterfaces.h"
#include "PlayoutTestSupport.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Playout/PlayoutEngine.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel::test {

template <class ConsoleModule>
class ConsolePlayoutFixture : public PlayoutFixture {
protected:
  TModuleClassListScope fConsoleModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                         MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                         MakeModuleClass<ConsoleModule>()}};
  bool fPlayoutStarted = false;
  std::vector<IRemotePtr> fRemotes;

  void TearDown() override {
    for (const auto& remote : fRemotes) remote->SetActive(false);
    Settle();
    if (auto controller = Instance().GetService<IRemoteController>())
      for (const auto& remote : fRemotes) controller->Remove(remote);
    fRemotes.clear();
    StopPlayout();
    PlayoutFixture::TearDown();
  }
  TInstanceData& Data() { return static_cast<TInstanceData&>(Instance()); }
  std::shared_ptr<TPlayoutModule> Playout() {
    return std::dynamic_pointer_cast<TPlayoutModule>(Instance().GetModules()->Find(IPlayoutModule::IID, true));
  }
  void StartPlayout() {
    // The module made the players' nodes: on air to TEST:AIR, PFL to TEST:PFL.
    auto routing = Instance().GetPlaybackRouting();
    for (int p = 0; p < 2; ++p) {
      const std::string node = "Player0_" + std::to_string(p);
      routing->SetSingleAssignment(node, "TEST:AIR");
      routing->SetSingleAssignment(node + "_PFL", "TEST:PFL");
    }
    Playout()->InitializePlayout();
    StartPlayoutContent(Data(), *Playout()->GetEngineObject());
    fPlayoutStarted = true;
    Settle();
  }
  void StopPlayout() {
    if (!fPlayoutStarted) return;
    fPlayoutStarted = false;
    StopPlayoutContent(Data());
    Settle();
    Playout()->FinalizePlayout();
    Settle();
  }
  IPlaybackControlOperationsPtr Control(int iIndex = 0) {
    return std::dynamic_pointer_cast<IPlaybackControlOperations>(Playout()->GetEngineObject()->GetPlaybackControl(iIndex));
  }
  IPlaylistPlayerControlPtr Player(int iPlaylist, int iPlayer) { return Control(iPlaylist)->GetPlayer(iPlayer); }
  ICartwallControlPtr Cartwall() { return Playout()->GetEngineObject()->GetCartwallControl(); }
  // The remote made from its settings, in the instance's controller, switched on.
  template <class T>
  std::shared_ptr<T> AddConsoleRemote(const std::vector<std::pair<std::string, std::string>>& iSettings) {
    auto remote = CreateInstanceObject<T>(Instance());
    IConfigValuesPtr values = TConfigStringList::Create();
    for (const auto& [key, value] : iSettings) values->WriteString(key, value);
    remote->SetConfig(values);
    Instance().template RequireService<IRemoteController>()->Add(remote);
    remote->SetActive(true);
    fRemotes.push_back(remote);
    Settle();
    return remote;
  }
  // Moves the clock iStepMs at a time (the audio with it) until the
  // condition holds or iSeconds of real time went by: the simulator answers
  // on real sockets and lines, the remote's threads and the playout on the clock.
  bool PumpUntil(const std::function<bool()>& iCondition, int64_t iStepMs = 10, double iSeconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(iSeconds);
    for (;;) {
      Settle();
      if (iCondition()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      Play(iStepMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // A loaded player: the item at the end of the playlist, loaded by assist mode.
  void LoadTone(int iFrequency, double iSeconds, int iPlayer = 0) {
    Control()->Add(SineItem(iFrequency, iSeconds));
    Settle();
    if (Player(0, iPlayer)->GetState() == psEmpty) Control()->PlayerAutoLoad(iPlayer, false);
    Play(100);
  }
};

}  // namespace skarvel::test
