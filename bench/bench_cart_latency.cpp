// Cart start latency on the no-sound output with the real clock: from a
// cart player's start on this (control) thread to the first non-silent
// sample the output renders, over 100 starts of a loaded cart. The output
// is recorded as it renders, and the recording is polled every 0.2 ms, so
// a start is heard at most that much later than rendered. Prints the median
// and the 99th percentile next to the goal: one output period plus 5 ms.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Playout/PlayoutModule.h"
#include "platform/audio/AudioLibrary.h"
#include "platform/audio/SimDriver.h"

using namespace skarvel;
using SteadyClock = std::chrono::steady_clock;

int main() {
  const auto root = std::filesystem::temp_directory_path() / "skarvel-cartlatency";
  // Leftovers of an earlier run are cleared, so the instance reads just the settings written
  // below.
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
    // Declared before the instance and therefore destroyed after it, so the class list is in force
    // for the instance's whole life.
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                   MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>()}};
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    {
      ICartwallControlPtr cartwall = CreateCartwallControl(*instance);
      auto item = CreateInstanceObject<TFilePlaylistItem>(*instance);
      item->SetFilename(tone);
      IPlaylistPtr items = instance->GetFactory().CreatePlaylist();
      items->Add(item);
      cartwall->AddPlaylistItems(items);
      ICartPlayerControlPtr player = cartwall->GetActivePage()->GetPlayerControl(0);
      auto bass = GetBassAudioModule(*instance);
      // Recording starts before the cart has loaded; the Take at the top of each start discards
      // whatever has piled up by then.
      audio::AudioCapture capture(bass->GetNoAudioMixer()->GetHandle());
      // 500 waits of 10 ms give the cart 5 s to load. On failure status becomes 1, which skips the
      // starts but still runs the clean-up below.
      for (int wait = 0; wait < 500 && player->GetState() != psStopped; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (player->GetState() != psStopped) {
        std::fprintf(stderr, "the cart did not load: %s\n", player->GetErrorMessage().c_str());
        status = 1;
      }
      std::vector<double> latencies;
      for (int start = 0; status == 0 && start < 100; ++start) {
        // Empties the recording first, or the tail of the previous start would count as this one's
        // sound.
        capture.Take();
        // The clock is read before Play, so the time spent inside that call is part of the
        // latency.
        const auto begin = SteadyClock::now();
        player->Play();
        bool heard = false;
        // A start that stays silent for 1 s is given up and adds no value, so the count printed at
        // the end can be below 100.
        while (!heard && SteadyClock::now() - begin < std::chrono::seconds(1)) {
          // The threshold lies far under the tone: at 1 kHz, 48000 Hz and half amplitude, the
          // file's second sample is already about 0.065, so the sine's start at zero costs next to
          // nothing.
          for (float sample : capture.Take())
            if (std::fabs(sample) > 1e-4f) {
              heard = true;
              break;
            }
          if (!heard) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (heard) latencies.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - begin).count());
        player->Stop();
        // Leaves the output time to go quiet after the stop; what it renders meanwhile is dropped
        // by the next Take.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        const double median = latencies[latencies.size() / 2];
        // With 100 values the index is 100 * 99 / 100 = 99, the slowest start; with 50 it is 49.
        // The median above takes index 50 of 100, the upper of the two middle values.
        const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        // The goal is for the reader: missing it leaves the exit status at 0. A 10 ms period gives
        // 15 ms.
        const double goal = audio::GetConfig(audio::CONFIG_UPDATEPERIOD) + 5.0;
        std::printf("Cart start latency over %zu starts: median %.2f ms, 99th percentile %.2f ms (goal: at most %.2f ms)\n",
                    latencies.size(), median, p99, goal);
      } else if (status == 0) {
        std::fprintf(stderr, "no start was heard\n");
        status = 1;
      }
      cartwall->StopAllPlayers();
    }
    // The inner block has ended, so the capture, the player and the cartwall are gone before the
    // instance shuts down.
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
  return status;
}
