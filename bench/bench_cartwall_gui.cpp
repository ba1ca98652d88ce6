// The cartwall window on the no-sound output with the real clock (offscreen):
//  1. a click on a cart's face to the cart's first non-silent sample on the
//     output, over 60 clicks: the time until the output renders the block
//     that carries the cart, plus the cart's offset in that block (frames of
//     the output, 48 per ms); prints the median, the 90th and the 99th
//     percentile next to the goal of one output period plus 5 ms;
//  2. a page of 48 carts (8 x 6) with 8 of them playing, run for 10 s: the CPU
//     time of the GUI thread (this thread) against the wall time, next to the
//     goal of 10% of one core, and whether every playing face showed its
//     remaining time counting down.
#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/FilePlaylistItem.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Cartwall/GUI/CartwallForm.h"
#include "modules/Playout/PlayoutModule.h"
#include "platform/audio/AudioLibrary.h"
#include "platform/audio/SimDriver.h"

using namespace skarvel;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Counts the calling thread alone, so it must be called on the GUI thread; work on other threads,
// such as audio, stays out. Only the difference of two readings is of use.
double ThreadCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Waits while this thread keeps handling timers, paints and queued calls; a plain sleep would hold
// them all up.
void RunEvents(int iMilliseconds) {
  QEventLoop loop;
  QTimer::singleShot(iMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Sorts its own copy, so the caller's order stays. The list must not be empty, since size() - 1
// would wrap around. For 60 values, 50 percent picks index 30 and 99 picks 59; 100 would give 60
// and is held to 59.
double Percentile(std::vector<double> iValues, int iPercent) {
  std::sort(iValues.begin(), iValues.end());
  return iValues[std::min(iValues.size() - 1, iValues.size() * static_cast<size_t>(iPercent) / 100)];
}

// sendEvent delivers directly, not through the queue, so the face has handled both press and
// release when this returns. The release names the left button as its cause but reports no button
// still held.
void ClickFace(QWidget& iFace) {
  const QPointF at(iFace.width() / 2.0, iFace.height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, iFace.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&iFace, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, iFace.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&iFace, &release);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt picks its platform while the application is constructed, so the variable is set before
  // this. The 0 in setenv keeps a value already in the environment, which allows a run on a real
  // screen.
  QApplication application(argc, argv);
  const auto root = std::filesystem::temp_directory_path() / "skarvel-cartwallgui";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "config");
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  // 8 x 6 makes the 48 places that the carts below fill, the last at index 47. The temporary
  // stream closes at the end of the statement, so the file is complete before the instance starts.
  std::ofstream(root / "config" / "Skarvel.ini") << "[Cartwall]\nPlayerCountX=8\nPlayerCountY=6\n";
  // Returns the path of the tone, or an empty string when sox fails.
  auto tone = [&](int iFrequency, int iSeconds) {
    const auto file = (root / ("tone-" + std::to_string(iFrequency) + "-" + std::to_string(iSeconds) + ".wav")).string();
    const std::string command = "sox -n -r 48000 -c 2 '" + file + "' synth " + std::to_string(iSeconds) + " sine " +
                                std::to_string(iFrequency) + " gain -6 >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? file : std::string();
  };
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
      IPlaylistPtr items = instance->GetFactory().CreatePlaylist();
      for (int i = 0; i < 48; ++i) {
        // The first eight carts last 60 s, so they outlive the second part's 1 s lead and 10 s
        // measurement; the others last 3 s. Pitches repeat every eight carts: cart 47 gets 200 +
        // 100 * 7 = 900 Hz.
        const std::string file = tone(200 + 100 * (i % 8), i < 8 ? 60 : 3);
        if (file.empty()) {
          std::fprintf(stderr, "sox could not make the carts\n");
          return 1;
        }
        auto item = CreateInstanceObject<TFilePlaylistItem>(*instance);
        item->SetFilename(file);
        item->SetTitle("Jingle " + std::to_string(i + 1));
        items->Add(item);
      }
      cartwall->AddPlaylistItems(items);
      ICartwallPageControlPtr page = cartwall->GetActivePage();
      auto loaded = [&] {
        for (int i = 0; i < page->GetItems()->GetCount(); ++i)
          if (page->GetPlayerControl(i)->GetState() != psStopped) return false;
        return true;
      };
      // Up to 1000 rounds of 10 ms, about 10 s, with events handled in between because this is the
      // GUI thread.
      for (int wait = 0; wait < 1000 && !loaded(); ++wait) RunEvents(10);
      if (!loaded()) {
        std::fprintf(stderr, "the carts did not load\n");
        status = 1;
      }
      // Declared after the cartwall, so the window is destroyed before the control it shows.
      TCartwallForm window(nullptr, true, cartwall, *instance);
      window.resize(1200, 700);
      window.show();
      RunEvents(200);
      auto bass = GetBassAudioModule(*instance);
      audio::AudioCapture capture(bass->GetNoAudioMixer()->GetHandle());
      const double period = audio::GetConfig(audio::CONFIG_UPDATEPERIOD);

      // 1. click to first sample
      std::vector<double> latencyMs, offsetMs;
      // The last cart is clicked, not one of the eight that play in the second part. Without a
      // page form the face is null, no click happens, and the count check below reports the
      // failure.
      TCartPlayerForm* face = window.PageForm() ? window.PageForm()->FaceOf(page->GetItems()->GetItem(47)) : nullptr;
      // The pause before each click runs from 0 to 9548 microseconds: click 3 waits 1000 * (21 %
      // 10) + 137 * 3 = 1411.
      for (int click = 0; status == 0 && face && click < 60; ++click) {
        // Clicks fall anywhere in the output's period.
        std::this_thread::sleep_for(std::chrono::microseconds(1000 * (click * 7 % 10) + 137 * (click % 5)));
        capture.Take();
        const auto begin = SteadyClock::now();
        ClickFace(*face);
        // Frames rendered since the Take above, summed over the polls up to the first audible one.
        size_t frames = 0;
        bool heard = false;
        while (!heard && SteadyClock::now() - begin < std::chrono::seconds(1)) {
          const std::vector<float> samples = capture.Take();
          for (size_t s = 0; s < samples.size(); ++s)
            if (std::fabs(samples[s]) > 1e-4f) {
              // Samples are interleaved stereo, so two make a frame: sample 5 belongs to frame 2.
              frames += s / 2;
              heard = true;
              break;
            }
          if (!heard) {
            frames += samples.size() / 2;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }
        if (heard) {
          // Blocks of one period each: the cart's place in the block that carries it.
          const size_t block = static_cast<size_t>(period * 48);
          offsetMs.push_back(static_cast<double>(block ? frames % block : frames) / 48.0);
          // The recording shows a block as soon as it is rendered, before its sound would have
          // played up to the cart, so the offset is added: seen after 6.2 ms plus 0.83 gives 7.03
          // ms.
          latencyMs.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - begin).count() +
                              offsetMs.back());
        }
        page->GetPlayerControl(47)->Stop();
        // Lets the stop reach the output and the face before the next click, which needs a stopped
        // cart.
        RunEvents(30);
      }
      // One unheard click is enough to fail the run, and then no percentiles are printed.
      if (latencyMs.size() == 60) {
        std::printf("Click to first sample over %zu clicks: median %.2f ms, 90th %.2f ms, 99th %.2f ms, worst %.2f ms "
                    "(goal: at most %.2f ms, output period %.0f ms); of it the cart's offset in its first block: "
                    "median %.2f ms, worst %.2f ms\n",
                    latencyMs.size(), Percentile(latencyMs, 50), Percentile(latencyMs, 90), Percentile(latencyMs, 99),
                    Percentile(latencyMs, 100), period + 5, period, Percentile(offsetMs, 50),
                    Percentile(offsetMs, 100));
        // Of 60 values the 99th percentile is index 59, the slowest, so a single click over the
        // goal sets the exit status.
        if (Percentile(latencyMs, 99) > period + 5) status = 1;
      } else {
        std::fprintf(stderr, "only %zu of 60 clicks were heard\n", latencyMs.size());
        status = 1;
      }

      // 2. 48 carts, 8 playing
      std::vector<TCartPlayerForm*> playing;
      for (int i = 0; i < 8; ++i) {
        page->GetPlayerControl(i)->Play();
        playing.push_back(window.PageForm()->FaceOf(page->GetItems()->GetItem(i)));
      }
      // One second for the starts to settle, so their cost stays out of the measurement and the
      // captions read next are those of running carts.
      RunEvents(1000);
      std::vector<std::string> before;
      for (auto* f : playing) before.push_back(f->Captions()[2]);
      int repaintsBefore = 0;
      for (const auto& info : window.PageForm()->Items()) repaintsBefore += info->Face()->Repaints();
      const double cpu0 = ThreadCPUSeconds();
      const auto wall0 = SteadyClock::now();
      // The measured stretch: all GUI work of these 10 s runs inside this call, on the thread
      // whose CPU clock is read on both sides.
      RunEvents(10000);
      const double cpu = ThreadCPUSeconds() - cpu0;
      const double wall = std::chrono::duration<double>(SteadyClock::now() - wall0).count();
      // Starting from the negated sum leaves just the repaints of the measured stretch: 500 before
      // and 800 after give 300.
      int repaints = -repaintsBefore;
      for (const auto& info : window.PageForm()->Items()) repaints += info->Face()->Repaints();
      int counting = 0;
      // A face counts when its caption is not empty, differs from the one read before the 10 s,
      // and it is still refreshing.
      for (size_t i = 0; i < playing.size(); ++i)
        if (!playing[i]->Captions()[2].empty() && playing[i]->Captions()[2] != before[i] && playing[i]->Refreshing())
          ++counting;
      std::printf("48 carts, 8 playing, %.1f s: GUI thread %.3f s CPU = %.2f%% of one core (goal: under 10%%); "
                  "%d of 8 playing faces counted down (e.g. %s -> %s); %d face repaints\n",
                  wall, cpu, 100 * cpu / wall, counting, before[0].c_str(), playing[0]->Captions()[2].c_str(), repaints);
      // The share is CPU time over measured wall time: 0.95 s in 10 s is 9.5% and passes, 1.0 s
      // fails.
      if (counting != 8 || cpu / wall >= 0.10) status = 1;
      cartwall->StopAllPlayers();
      // Events raised by the stop are handled while the window and the cartwall still exist.
      RunEvents(100);
    }
    // Capture, window and cartwall ended with the inner block, so nothing here still uses the
    // instance as it shuts down.
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
  return status;
}
