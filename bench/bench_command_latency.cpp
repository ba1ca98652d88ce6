// Command to reaction on the real clock, without the output period in the
// way: from handing a command text to the remote controller on this thread
// to the state it asks for being visible, over 200 commands of each kind: a
// cart player start (served on the "Audio" dispatcher) and "ON AIR"/"OFF AIR"
// (served by the instance on the "Default" dispatcher). The state is polled
// in a tight loop that yields, so the figures are the commands' own road.
// Prints the median and the 99th percentile in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Instance/services/RemoteInterfaces.h"
#include "CartBench.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Playout/PlayoutModule.h"

using namespace skarvel;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Microseconds from the command to iReached() being true; a negative value
// when it never came within a second.
double TimeCommand(IRemoteController& iController, const std::string& iCommand, const std::function<bool()>& iReached) {
  const auto begin = SteadyClock::now();
  iController.ExecuteCommand(iCommand);
  while (!iReached()) {
    if (SteadyClock::now() - begin > std::chrono::seconds(1)) return -1;
    std::this_thread::yield();
  }
  return std::chrono::duration<double, std::micro>(SteadyClock::now() - begin).count();
}

void Print(const char* iWhat, std::vector<double> iTimes) {
  if (iTimes.empty()) return;
  std::sort(iTimes.begin(), iTimes.end());
  std::printf("%s over %zu commands: median %.1f us, 99th percentile %.1f us\n", iWhat, iTimes.size(),
              iTimes[iTimes.size() / 2], iTimes[std::min(iTimes.size() - 1, iTimes.size() * 99 / 100)]);
}

}  // namespace

int main() {
  const auto root = std::filesystem::temp_directory_path() / "skarvel-commandlatency";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "config");
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  const auto tone = (root / "tone.wav").string();
  if (std::system(("sox -n -r 48000 -c 2 '" + tone + "' synth 5 sine 1000 gain -6 >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "sox could not make the cart\n");
    return 1;
  }
  int status = 0;
  {
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                   MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>()}};
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    {
      ICartwallControlPtr cartwall = CreateCartwallControl(*instance);
      ICartPlayerControlPtr player = bench::LoadFirstCart(*instance, *cartwall, tone);
      auto controller = instance->RequireService<IRemoteController>();
      if (!player) status = 1;
      std::vector<double> cart, onAir;
      for (int round = 0; status == 0 && round < 200; ++round) {
        const double started = TimeCommand(*controller, "CARTWALL 1 START", [&] { return player->GetState() == psPlaying; });
        const double stopped = TimeCommand(*controller, "CARTWALL 1 STOP", [&] { return player->GetState() != psPlaying; });
        const double on = TimeCommand(*controller, "ON AIR", [&] { return instance->GetOnAir(); });
        const double off = TimeCommand(*controller, "OFF AIR", [&] { return !instance->GetOnAir(); });
        if (started < 0 || stopped < 0 || on < 0 || off < 0) {
          std::fprintf(stderr, "a command was not served within a second\n");
          status = 1;
          break;
        }
        cart.push_back(started);
        onAir.push_back(on);
        onAir.push_back(off);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      Print("Cart start by command", cart);
      Print("On air by command", onAir);
      cartwall->StopAllPlayers();
    }
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
  return status;
}
