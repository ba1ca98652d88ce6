// The playlist window with its edit bar and waveform strip open on the
// selected song of a morning playlist on air, the underrun row before the
// news the music runs out before, light and dark.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/PeakAnalyzer.h"
#include "modules/Playout/PlaybackControl.h"
#include "modules/Playout/PlaybackTestSupport.h"
#include "Playlist/FilePlaylistItem.h"

namespace skarvel {

// Builds a complete program instance in a temporary folder, puts a playlist on air with fake
// players and saves its window with the edit bar open, first light and then dark. The order
// carries the scene: settings and tone file come before the instance, playback starts before the
// end time is read, and the fixed news is placed from that time. The window is saved only once the
// underrun row and the peaks have had time to appear. Objects go in reverse: window, control and
// players first, then the instance is finalized and the folder removed.
void SavePlaylistEditScreenshots(const TSaveScreenshot& iSave) {
  // Runs the event loop in steps of 20 ms until the condition holds, for 200 steps or about four
  // seconds. It returns either way, so a condition that never comes true delays the picture but
  // does not stop it.
  auto settle = [](const std::function<bool()>& iDone) {
    for (int i = 0; i < 200 && !iDone(); ++i) {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
  };
  const auto root = std::filesystem::temp_directory_path() / ("skarvel-shots-playlistedit-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "config");
  // Written before Initialize so that the instance can find it. The setting keeps the automation
  // button from being caught in the dark half of its blink.
  std::ofstream(root / "config" / "gui.ini") << "[ControlBar0]\nAutomationFlash=off\n";
  const std::string tone = (root / "Paper Kites Over Fjord Road.wav").string();
  WriteToneFile(tone, 60);
  {
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCoreGUIModule>()}};
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    settings.InstanceName = "Studio A";
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    {
      // Keeps the players under their concrete type so their state can be polled below. It is
      // declared before the control because the factory holds a reference to it.
      std::vector<std::shared_ptr<test::TFakePlayer>> players;
      TPlaybackControlClasses classes;
      classes.CreatePlayer = [&players](IInstanceData& iInstance, int, int iPlayer, IMutexPtr iLock) {
        players.push_back(CreateInstanceObject<test::TFakePlayer>(iInstance, iPlayer, std::move(iLock)));
        return IPlaylistPlayerControlPtr(players.back());
      };
      auto control = CreateInstanceObject<TPlaybackControl>(*instance, 0, classes);
      control->SetOptions(control->GetOptions() - TPlaybackControlOptions{plcoCleanUpHistory});
      IPlaylistItemPtr selected;
      // Needs at least eight songs in kMorningPlaylist. All items point to the same 60-second
      // tone, while their durations come from the table.
      for (int i = 0; i < 8; ++i) {
        const TShotsSong& song = kMorningPlaylist[i];
        auto item = CreateInstanceObject<TFilePlaylistItem>(*instance);
        item->SetFilename(tone);
        item->SetTitle(song.Title);
        item->SetArtist(song.Artist);
        item->SetItemType(song.Type);
        item->SetDuration(song.Duration);
        // The fourth item is remembered here because the edit bar is later opened on it.
        if (i == 3) {
          item->SetComment("Dedication for Marit in Kvalsund");
          item->SetEndType("F");
          selected = item;
        }
        control->Add(item);
      }
      auto news = CreateInstanceObject<test::TTestSong>(*instance);
      news->SetTitle("News on the Hour");
      news->SetItemType(pitNews);
      news->SetDuration(180);
      news->SetTiming(timHard);
      control->SetItemState(control->GetItem(0), pisPlayed);
      control->SetAutomation(true);
      control->AutomationPlay();
      control->Invalidate();
      settle([&] { return players.front()->GetState() == psPlaying || players.back()->GetState() == psPlaying; });
      const TDateTime end = control->GetEndTime();
      // The end time without its whole days is the time of day, and 300 / 86400 adds five minutes:
      // an end at noon, 0.5, puts the news at about 0.50347, or 12:05. The end is read before the
      // news is added, otherwise the news would count towards it.
      news->SetFixTime(end - std::floor(end) + 300 / 86400.0);
      control->Add(news);
      TPlaylistWindow window(*instance, control);
      window.resize(1180, 680);
      window.Waveform().PeakSourceFactory = [&instance](const IPlaylistItemPtr& iItem) -> IPeakAnalyzerPtr {
        auto analyzer = CreateInstanceObject<TBassPeakAnalyzer>(*instance);
        analyzer->Initialize(iItem);
        return analyzer;
      };
      window.show();
      TPlaybackTreeView& view = window.View();
      settle([&] { return view.UnderrunRowOf(news) >= 0; });
      window.Click(cbbEditBar);
      view.FocusRow(view.RowOf(selected));
      // The comma makes each round prepare the waveform before testing it. The limit is 300 rounds
      // of 20 ms, about six seconds.
      for (int i = 0; i < 300 && (window.Waveform().Prepare(), window.Waveform().IsDataIncomplete()); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      iSave(window, "playlist-window-edit-bar");
      GetInstanceSkinManager(*instance)->SetMode(smDark);
      // The mode change reaches the application's palette through events, so the dark picture
      // waits until the window colour is in the darker half of the 0 to 255 range.
      settle([] { return QApplication::palette().color(QPalette::Window).lightness() < 128; });
      iSave(window, "playlist-window-edit-bar-dark");
      // The palette belongs to the whole application, so light mode is restored, and a few rounds
      // of events let it take effect while the window still exists.
      GetInstanceSkinManager(*instance)->SetMode(smLight);
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    instance->Finalize();
  }
  // With an error code the removal does not throw, so a leftover temporary folder cannot end the
  // program.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace skarvel
