// The playlist window for the screenshot program: a morning playlist of a
// station, two songs played, one on air in the first player a minute and
// some seconds in, the next one loaded in the second, in the light and the
// dark skin. The players only keep their state (those of the playout tests)
// and stand at a fixed position. The program's other instance runs on the
// real clock, so this one does too: the times are those of the day.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "app/screenshots_modules.h"
#include "modules/Playout/PlaybackControl.h"
#include "modules/Playout/PlaybackTestSupport.h"

namespace skarvel {

namespace {

// A player that stands at a given position while it plays.
class TShotsPlaylistPlayer : public test::TFakePlayer {
  SKARVEL_CLASS(TShotsPlaylistPlayer, test::TFakePlayer)
public:
  using test::TFakePlayer::TFakePlayer;
  TTimeValue GetPosition() override { return GetState() == psPlaying ? Position : 0.0; }
  TTimeValue Position = 0;
};
}  // namespace

void SavePlaylistScreenshots(const TSaveScreenshot& iSave) {
  // The playout's threads report through the GUI queues: run them until the shot shows what it should.
  auto settle = [](const std::function<bool()>& iDone) {
    for (int i = 0; i < 100 && !iDone(); ++i) {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
  };
  const auto root = std::filesystem::temp_directory_path() / ("skarvel-shots-playlist-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "config");
  // A steady AUTO button: the shot may not catch it dark in its blink.
  std::ofstream(root / "config" / "gui.ini") << "[ControlBar0]\nAutomationFlash=off\n";
  {
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCoreGUIModule>()}};
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    settings.InstanceName = "Studio A";
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    {
      std::vector<std::shared_ptr<TShotsPlaylistPlayer>> players;
      TPlaybackControlClasses classes;
      classes.CreatePlayer = [&players](IInstanceData& iInstance, int, int iPlayer, IMutexPtr iLock) {
        players.push_back(CreateInstanceObject<TShotsPlaylistPlayer>(iInstance, iPlayer, std::move(iLock)));
        return IPlaylistPlayerControlPtr(players.back());
      };
      auto control = CreateInstanceObject<TPlaybackControl>(*instance, 0, classes);
      control->SetOptions(control->GetOptions() - TPlaybackControlOptions{plcoCleanUpHistory});
      for (const auto& song : kMorningPlaylist) {
        auto item = CreateInstanceObject<test::TTestSong>(*instance);
        item->SetTitle(song.Title);
        item->SetArtist(song.Artist);
        item->SetItemType(song.Type);
        item->SetDuration(song.Duration);
        control->Add(item);
      }
      control->SetItemState(control->GetItem(0), pisPlayed);
      control->SetItemState(control->GetItem(1), pisPlayed);
      control->SetAutomation(true);
      control->AutomationPlay();
      control->Invalidate();
      settle([&] { return players.front()->GetState() == psPlaying; });
      for (auto& player : players) player->Position = 72.4;
      {
        TPlaylistWindow window(*instance, control);
        window.resize(1040, 620);
        window.Click(cbbEndTime);  // the remaining time of the playlist
        settle([&] { return window.View().RowState(2).State == psPlaying; });
        window.View().setCurrentIndex(window.View().Model().index(5, 0));
        iSave(window, "playlist-window");
        GetInstanceSkinManager(*instance)->SetMode(smDark);
        settle([] { return QApplication::palette().color(QPalette::Window).lightness() < 128; });
        iSave(window, "playlist-window-dark");
        GetInstanceSkinManager(*instance)->SetMode(smLight);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
      }
      {
        // The same items as a browser or an editor lists them, coloured by type.
        TItemTypeColors colors = ICoreGUIModule::FilledItemTypeColors();
        colors[pitJingle] = RGBToColor(0xF9, 0xE7, 0x9F);
        colors[pitNews] = RGBToColor(0xAE, 0xD6, 0xF1);
        colors[pitAdvertising] = RGBToColor(0xF5, 0xB7, 0xB1);
        colors[pitPromo] = RGBToColor(0xD2, 0xB4, 0xDE);
        colors[pitStationID] = RGBToColor(0xA9, 0xDF, 0xBF);
        std::dynamic_pointer_cast<ICoreGUIModule>(instance->GetModules()->Find(ICoreGUIModule::IID, true))
            ->SetItemTypeColors(colors);
        TTextPlaylistTreeView list(*instance, control);
        list.resize(760, 420);
        list.setCurrentIndex(list.model()->index(3, colTitle));
        iSave(list, "text-playlist-list-view");
      }
      control.reset();
      players.clear();
    }
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
}

}  // namespace skarvel
