// One simulated hour of automation: a playback control with its ordinary
// players plays a playlist of four-minute songs, each starting under the end
// of the one before, through the audio engine on the no-sound output, the
// clock driven by hand in 10 ms steps. Measured in CPU time of the whole
// process (every thread: the step loop, players, file readers, rendering).
// Goal: under 5 s for the hour. A run in which not every song played (or,
// with automation off, in which any did) is reported as an error, not timed,
// and so is one whose players do not go to the no-sound output;
// the history keeps every song, so that all of them can be counted. The
// song and the root folder are removed at the end.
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
#include "support/TestEnvironment.h"

using namespace skarvel;

namespace {

constexpr int kSongSeconds = 240;
constexpr int kSongs = 15;  // one hour

std::filesystem::path gPlayoutBenchRoot;

std::filesystem::path PlayoutBenchRoot() {
  static const std::filesystem::path root = [] {
    auto path = std::filesystem::temp_directory_path() / ("skarvel-playout-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path / "config");
    std::ofstream(path / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
    const std::string song = (path / "song.wav").string();
    const std::string command = "sox -n -r 48000 -c 2 -b 16 '" + song + "' synth " + std::to_string(kSongSeconds) +
                                " sine 440 gain -12 >/dev/null 2>&1";
    gPlayoutBenchRoot = path;
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "could not make the song (sox)\n");
      std::filesystem::remove_all(path);
      std::exit(1);
    }
    return path;
  }();
  return root;
}

// The songs the history shows as played, as counters; a complaint when that is not every one of them
// (or, when nothing was to play, not none), for after the timed loop.
std::string CountPlayed(benchmark::State& iState, const std::shared_ptr<TPlaybackControl>& iControl, int iExpected) {
  int played = 0;
  for (int i = 0; i < iControl->GetCount(); ++i) played += iControl->GetMetadata(i)->GetState() == pisPlayed;
  iState.counters["played"] = played;
  iState.counters["left"] = iControl->GetCount() - played;
  if (played == iExpected) return {};
  return "played " + std::to_string(played) + " of the songs where " + std::to_string(iExpected) + " should have";
}

void BM_AutomationHour(benchmark::State& state) {
  const std::filesystem::path root = PlayoutBenchRoot();
  std::string complaint;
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
    // Every output on the no-sound output, which the driver moves: left to
    // the default, the songs would go to whatever sound server or card this
    // computer offers first and play there in real time, and none would end
    // within the few seconds the simulated hour takes.
    std::string elsewhere;
    {
      // Released before the instance is.
      auto routing = instance->GetPlaybackRouting();
      routing->SetSingleAssignment("Default", NOAUDIO_DEVICE_ID);
      routing->SetSingleAssignment("DefaultPFL", NOAUDIO_DEVICE_ID);
      for (int p = 0; p < 2; ++p) {
        const std::string node = "Player0_" + std::to_string(p);
        routing->AddNode(node, "Default", "", node, 0, ncOther, {});
        routing->AddNode(node + "_PFL", "DefaultPFL", "", node + " PFL", 0, ncOther, {});
        routing->SetSingleAssignment(node, NOAUDIO_DEVICE_ID);
        const TAudioDeviceLookupResult device = routing->Resolve(node).DeviceLookupResult;
        if (device.Device != NOAUDIO_DEVICE_ID) elsewhere = node + " plays on " + device.DeviceCaption;
      }
    }
    auto control = CreateInstanceObject<TPlaybackControl>(*instance, 0, OrdinaryPlaybackControlClasses());
    control->SetMaxHistoryCount(kSongs);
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

    if (elsewhere.empty()) {
      if (state.range(0)) {
        control->SetAutomation(true);
        control->AutomationPlay();
      }
      driver->Advance(int64_t(kSongs) * kSongSeconds * 1000);
    }

    state.PauseTiming();
    complaint = elsewhere.empty() ? CountPlayed(state, control, state.range(0) ? kSongs : 0)
                                  : elsewhere + ", not on the simulated output";
    control.reset();
    clock->RunUntilIdle();
    instance->Finalize();
    instance.reset();
    driver.reset();
    state.ResumeTiming();
  }
  if (!complaint.empty()) state.SkipWithError(complaint.c_str());
}
// The playback control alone: the same hour of songs on players that only
// keep their state, each song ended when its time is up, the clock moved in
// the update thread's 100 ms ticks. What the step loop, the update thread and
// the time calculation cost without any audio.
void BM_AutomationHourLogic(benchmark::State& state) {
  const std::filesystem::path root = PlayoutBenchRoot();
  std::string complaint;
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
    control->SetMaxHistoryCount(kSongs);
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
    // a second beyond the hour, for the update thread to see the last song end
    for (int64_t ms = 100; ms <= int64_t(kSongs) * kSongSeconds * 1000 + 1000; ms += 100) {
      clock->Advance(100);
      if (ms % (kSongSeconds * 1000) == 0)
        for (auto& player : players)
          if (player->GetState() == psPlaying) player->Finish();
    }
    clock->RunUntilIdle();

    state.PauseTiming();
    complaint = CountPlayed(state, control, kSongs);
    control.reset();
    players.clear();
    clock->RunUntilIdle();
    instance->Finalize();
    instance.reset();
    state.ResumeTiming();
  }
  if (!complaint.empty()) state.SkipWithError(complaint.c_str());
}
BENCHMARK(BM_AutomationHourLogic)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();

// Argument 0: the same hour with automation off (nothing plays), what the
// clock driver and the engine's threads cost by themselves.
BENCHMARK(BM_AutomationHour)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  // The same work on a desktop as on a build machine: no sound server of the
  // user's for the instance to find and talk to.
  test::IsolateTestEnvironment();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gPlayoutBenchRoot.empty()) std::filesystem::remove_all(gPlayoutBenchRoot);
  return 0;
}
