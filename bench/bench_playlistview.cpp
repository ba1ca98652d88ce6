// The playlist window over a playlist of 1,000 songs (or as many as the
// first argument says), one of them playing: what it costs the GUI thread
// (thread CPU time over wall time, offscreen platform, real clock) while its
// time displays are read ten times a second and the playing row moves; the
// same while another thread changes one item's state 100 times a second
// (the last item: skipped, then not, so that no other item's times move);
// then how many rows one item's change and one item's insertion touch (they
// must not depend on the playlist's length).
// The players only keep their state; their position follows the clock.
// Goal: under 10% of one core in both runs; one-item changes cost O(1) rows.
#include <QApplication>
#include <QAbstractItemModel>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Classes/core/Clock.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "modules/Playout/PlaybackControl.h"
#include "modules/Playout/PlaybackTestSupport.h"

namespace skarvel::bench {
namespace {

// A state-only player whose position runs with the clock while it plays.
class TClockedPlayer : public test::TFakePlayer {
  SKARVEL_CLASS(TClockedPlayer, test::TFakePlayer)
public:
  using test::TFakePlayer::TFakePlayer;
  bool DoStart() override {
    fStartTick = TickCount64();
    return test::TFakePlayer::DoStart();
  }
  TTimeValue GetPosition() override {
    return GetState() == psPlaying ? (TickCount64() - fStartTick) / 1000.0 : 0.0;
  }

private:
  int64_t fStartTick = 0;
};

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void RunEventsFor(int iMilliseconds) {
  QEventLoop loop;
  QTimer::singleShot(iMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

int Run(int iItems, int iSeconds) {
  const auto root = std::filesystem::temp_directory_path() / ("skarvel-bench-playlistview-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "config");
  int status = 0;
  {
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCoreGUIModule>()}};
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    {
      TPlaybackControlClasses classes;
      classes.CreatePlayer = [](IInstanceData& iInstance, int, int iPlayer, IMutexPtr iLock) {
        return IPlaylistPlayerControlPtr(CreateInstanceObject<TClockedPlayer>(iInstance, iPlayer, std::move(iLock)));
      };
      auto control = CreateInstanceObject<TPlaybackControl>(*instance, 0, classes);
      auto song = [&](int iNumber) {
        auto item = CreateInstanceObject<test::TTestSong>(*instance);
        item->SetTitle("Song number " + std::to_string(iNumber + 1));
        item->SetArtist("Artist " + std::to_string(iNumber % 37 + 1));
        item->SetItemType(pitMusic);
        item->SetDuration(180 + iNumber % 60);
        return item;
      };
      {
        TUpdateScope update(*control);
        for (int i = 0; i < iItems; ++i) control->Add(song(i));
        update.End();
      }
      control->SetAutomation(true);
      control->AutomationPlay();
      TPlaylistWindow window(*instance, control);
      window.resize(1000, 700);
      window.show();
      window.Click(cbbEndTime);  // the box counts the remaining time down every second
      RunEventsFor(1000);  // the start settles, the first paints are done
      const int labelsBefore = window.LabelUpdates();
      int ticks = 0;
      QTimer counter;
      counter.setInterval(TPlaylistWindow::TIME_DISPLAY_INTERVAL_MS);
      QObject::connect(&counter, &QTimer::timeout, [&] { ++ticks; });
      counter.start();
      const double cpu0 = ThreadSeconds(), wall0 = WallSeconds();
      RunEventsFor(iSeconds * 1000);
      const double cpu = ThreadSeconds() - cpu0, wall = WallSeconds() - wall0;
      const double share = 100.0 * cpu / wall;
      std::printf("playlist window, %d items, one playing: GUI thread %.2f%% of one core over %.1f s (goal < 10%%)\n",
                  iItems, share, wall);
      std::printf("time displays read %.1f times a second, %d label texts changed\n", ticks / wall,
                  window.LabelUpdates() - labelsBefore);
      if (share >= 10.0) status = 1;

      // One item's state changes 100 times a second, from another thread as
      // the playout's would.
      TPlaybackTreeView& view = window.View();
      {
        IPlaylistItemMetadataPtr last = control->GetMetadata(iItems - 1);
        std::atomic<bool> stop{false};
        std::atomic<int> changes{0};
        const int repaintsBefore = view.RowRepaints();
        const double stateCpu0 = ThreadSeconds(), stateWall0 = WallSeconds();
        std::thread changer([&] {
          // Paced on a schedule, not by a pause after each change, so that
          // a late wake-up or a slow change does not lower the rate.
          int64_t due = TickCount64();
          while (!stop) {
            due += 10;
            const int64_t wait = due - TickCount64();
            if (wait > 0) Sleep(wait);
            last->SetState(last->GetState() == pisNormal ? pisSkipped : pisNormal);
            ++changes;
          }
        });
        RunEventsFor(iSeconds * 1000);
        stop = true;
        changer.join();
        const double stateCpu = ThreadSeconds() - stateCpu0, stateWall = WallSeconds() - stateWall0;
        const double stateShare = 100.0 * stateCpu / stateWall;
        RunEventsFor(300);
        std::printf("with one item's state changing %.0f times a second: GUI thread %.2f%% of one core (goal < 10%%), "
                    "%.2f row repaints per change\n",
                    changes / stateWall, stateShare,
                    changes > 0 ? static_cast<double>(view.RowRepaints() - repaintsBefore) / changes : 0.0);
        if (stateShare >= 10.0) status = 1;
        last->SetState(pisNormal);
        RunEventsFor(300);
      }

      // One item's change and one insertion: rows touched, whatever the length.
      int inserted = 0, removed = 0, moved = 0, resets = 0;
      QObject context;
      QObject::connect(&view.Model(), &QAbstractItemModel::rowsInserted, &context, [&] { ++inserted; });
      QObject::connect(&view.Model(), &QAbstractItemModel::rowsRemoved, &context, [&] { ++removed; });
      QObject::connect(&view.Model(), &QAbstractItemModel::rowsMoved, &context, [&] { ++moved; });
      QObject::connect(&view.Model(), &QAbstractItemModel::modelReset, &context, [&] { ++resets; });
      const int repaints0 = view.RowRepaints();
      control->GetItem(iItems / 2)->SetTitle("A changed title");
      RunEventsFor(300);
      const int changeRows = view.RowRepaints() - repaints0;
      control->Insert(iItems / 2, song(iItems));
      RunEventsFor(300);
      std::printf("one item's change repainted %d row(s); one insertion: %d insert, %d remove, %d move, %d reset\n",
                  changeRows, inserted, removed, moved, resets);
      if (changeRows > 2 || inserted != 1 || removed + moved + resets != 0) status = 1;
      window.hide();
    }
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
  return status;
}

}  // namespace
}  // namespace skarvel::bench

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const int items = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  return skarvel::bench::Run(items, seconds);
}
