// One simulated hour of automation: a playback control with its ordinary
// players plays a playlist of four-minute songs, each starting under the end
// of the one before, through the audio engine on the no-sound output, the
// clock driven by hand in 10 ms steps. Measured in CPU time of the whole
// process (every thread: the step loop, players, file readers, rendering).
// Goal: under 5 s for the hour.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Classes/core/Clock.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Playout/PlaybackControl.h"
#include "platform/audio/SimDriver.h"
#include "modules/Playout/PlaybackTestSupport.h"

using namespace skarvel;

namespace {

constexpr int kSongSeconds = 240;
constexpr int kSongs = 15;  // one hour

std::filesystem::path PlayoutBenchRoot() {
  static const std::filesystem::path root = [] {
    auto path = std::filesystem::temp_directory_path() / ("skarvel-playout-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path / "config");
    std::ofstream(path / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
    const std::string song = (path / "song.wav").string();
    const std::string command = "sox -n -r 48000 -c 2 -b 16 '" + song + "' synth " + std::to_string(kSongSeconds) +
                                " sine 440 gain -12 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "could not make the song (sox)\n");
      std::exit(1);
    }
    return path;
  }();
  return root;
}

void BM_AutomationHour(benchmark::State& state) {
  const std::filesystem::path root = PlayoutBenchRoot();
  for (auto _ : state) {
    state.PauseTiming();
    auto clock = std::make_shared<TVirtualClock>(46368.5);
    TClockScope scope(clock);
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>()}};
    auto driver = std::make_unique<audio::SimDriver>(*clock);
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    for (int p = 0; p < 2; ++p) {
      const std::string node = "Player0_" + std::to_string(p);
      instance->GetPlaybackRouting()->AddNode(node, "Default", "", node, 0, ncOther, {});
      instance->GetPlaybackRouting()->AddNode(node + "_PFL", "DefaultPFL", "", node + " PFL", 0, ncOther, {});
    }
    auto control = CreateInstanceObject<TPlaybackControl>(*instance, 0, OrdinaryPlaybackControlClasses());
    for (int i = 0; i < kSongs; ++i) {
      auto song = CreateInstanceObject<TFilePlaylistItem>(*instance);
      song->SetFilename((root / "song.wav").string());
      song->SetTitle("Song " + std::to_string(i + 1));
      song->SetDuration(kSongSeconds);
      song->SetCuePosition(ptStartNext, -3);
      control->Add(song);
    }
    clock->RunUntilIdle();
    state.ResumeTiming();

    if (state.range(0)) {
      control->SetAutomation(true);
      control->AutomationPlay();
    }
    driver->Advance(int64_t(kSongs) * kSongSeconds * 1000);

    state.PauseTiming();
    int played = 0;
    for (int i = 0; i < control->GetCount(); ++i) played += control->GetMetadata(i)->GetState() == pisPlayed;
    state.counters["played"] = played;  // what the history keeps of them
    state.counters["left"] = control->GetCount() - played;  // never played (the last one may still play)
    control.reset();
    clock->RunUntilIdle();
    instance->Finalize();
    instance.reset();
    driver.reset();
    state.ResumeTiming();
  }
}
// The playback control alone: the same hour of songs on players that only
// keep their state, each song ended when its time is up, the clock moved in
// the update thread's 100 ms ticks. What the step loop, the update thread and
// the time calculation cost without any audio.
void BM_AutomationHourLogic(benchmark::State& state) {
  const std::filesystem::path root = PlayoutBenchRoot();
  for (auto _ : state) {
    state.PauseTiming();
    auto clock = std::make_shared<TVirtualClock>(46368.5);
    TClockScope scope(clock);
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>()}};
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    std::vector<std::shared_ptr<test::TFakePlayer>> players;
    TPlaybackControlClasses classes;
    classes.CreatePlayer = [&players](IInstanceData& iInstance, int, int iPlayer, IMutexPtr iLock) {
      players.push_back(CreateInstanceObject<test::TFakePlayer>(iInstance, iPlayer, std::move(iLock)));
      return IPlaylistPlayerControlPtr(players.back());
    };
    auto control = CreateInstanceObject<TPlaybackControl>(*instance, 0, classes);
    for (int i = 0; i < kSongs; ++i) {
      auto song = CreateInstanceObject<test::TTestSong>(*instance);
      song->SetTitle("Song " + std::to_string(i + 1));
      song->SetItemType(pitMusic);
      song->SetDuration(kSongSeconds);
      control->Add(song);
    }
    clock->RunUntilIdle();
    state.ResumeTiming();

    control->SetAutomation(true);
    control->AutomationPlay();
    for (int64_t ms = 100; ms <= int64_t(kSongs) * kSongSeconds * 1000; ms += 100) {
      clock->Advance(100);
      if (ms % (kSongSeconds * 1000) == 0)
        for (auto& player : players)
          if (player->GetState() == psPlaying) player->Finish();
    }
    clock->RunUntilIdle();

    state.PauseTiming();
    int played = 0;
    for (int i = 0; i < control->GetCount(); ++i) played += control->GetMetadata(i)->GetState() == pisPlayed;
    state.counters["played"] = played;  // what the history keeps of them
    state.counters["left"] = control->GetCount() - played;  // never played (the last one may still play)
    control.reset();
    players.clear();
    clock->RunUntilIdle();
    instance->Finalize();
    instance.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AutomationHourLogic)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();

// Argument 0: the same hour with automation off (nothing plays), what the
// clock driver and the engine's threads cost by themselves.
BENCHMARK(BM_AutomationHour)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
