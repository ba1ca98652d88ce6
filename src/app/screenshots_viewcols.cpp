// The playlist window with the columns a station's skin chooses: the items'
// mood and tempo attributes, a template column with the item type, the
// progress bar of the item on air, an expanded comment, the overlay text and
// the underrun line before the news on the hour, which the music runs out
// before; light and dark, and once with the skin's debug drawing, which
// outlines every column and area of the rows. The players only keep their
// state and stand at a fixed position; the instance runs on the real clock.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "app/screenshots_modules.h"
#include "modules/Playout/PlaybackControl.h"
#include "modules/Playout/PlaybackTestSupport.h"

namespace skarvel {

namespace {

// A player that stands at a given position while it plays.
class TViewColumnsShotsPlayer : public test::TFakePlayer {
  SKARVEL_CLASS(TViewColumnsShotsPlayer, test::TFakePlayer)
public:
  using test::TFakePlayer::TFakePlayer;
  TTimeValue GetPosition() override { return GetState() == psPlaying ? Position : 0.0; }
  TTimeValue Position = 0;
};

struct TViewColumnsSong {
  const char* Title;
  const char* Artist;
  TPlaylistItemType Type;
  TTimeValue Duration;
  const char* Mood;
  const char* Tempo;
  const char* Comment;
};

const TViewColumnsSong kViewColumnsSongs[] = {
    {"Morning Show Opener", "", pitJingle, 12, "", "", ""},
    {"Harbour Lights", "The Northern Quay", pitMusic, 214, "Warm", "96", ""},
    {"Paper Kites Over Fjord Road", "Liv Amundsen", pitMusic, 247, "Bright", "118", ""},
    {"Sunday Drive", "Marla & The Lanterns", pitMusic, 198, "Easy", "104",
     "Listener request from Anna in Bergen: play it for her grandfather, who turns ninety today"},
    {"Station ID Short", "", pitStationID, 6, "", "", ""},
    {"Glass Houses", "Odd Remington", pitMusic, 231, "Driving", "128", ""},
    {"After the Rain", "Helena Varga", pitMusic, 263, "Calm", "82", ""},
};

const char* const kViewColumnsSkin =
    "[Playlist]\n"
    "Attribute1=Mood\n"
    "Attribute2=Tempo\n"
    "Dynamic1=%J\n"
    "Attribute1ColumnWidth=90\n"
    "Attribute2ColumnWidth=60\n"
    "Attribute2ColumnAlignment=Right\n"
    "Dynamic1ColumnWidth=110\n"
    "Columns=Player, Timing, Time, Expand, Icon, Title, Attribute1, Attribute2, Dynamic1, Duration, Link\n"
    "OverlayFontSize=28\n"
    "OverlayPosition=SE\n"
    "OverlayPaddingX=16\n"
    "OverlayPaddingY=12\n"
    "UnderrunRowColor=#FFF3CD\n"
    "UnderrunRowHeight=40\n"
    "[Playlist.Dark]\n"
    "UnderrunRowColor=#5D4A12\n";

}  // namespace

void SaveViewColumnsScreenshots(const TSaveScreenshot& iSave) {
  auto settle = [](const std::function<bool()>& iDone) {
    for (int i = 0; i < 100 && !iDone(); ++i) {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
  };
  const auto root = std::filesystem::temp_directory_path() / ("skarvel-shots-viewcols-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "config");
  std::ofstream(root / "config" / "gui.ini") << "[ControlBar0]\nAutomationFlash=off\n";
  const auto skinFile = root / "config" / "skin.ini";
  std::ofstream(skinFile) << kViewColumnsSkin;
  {
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCoreGUIModule>()}};
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    settings.InstanceName = "Studio A";
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    {
      std::vector<std::shared_ptr<TViewColumnsShotsPlayer>> players;
      TPlaybackControlClasses classes;
      classes.CreatePlayer = [&players](IInstanceData& iInstance, int, int iPlayer, IMutexPtr iLock) {
        players.push_back(CreateInstanceObject<TViewColumnsShotsPlayer>(iInstance, iPlayer, std::move(iLock)));
        return IPlaylistPlayerControlPtr(players.back());
      };
      auto control = CreateInstanceObject<TPlaybackControl>(*instance, 0, classes);
      control->SetOptions(control->GetOptions() - TPlaybackControlOptions{plcoCleanUpHistory});
      TTimeValue total = 0;
      for (const auto& song : kViewColumnsSongs) {
        auto item = CreateInstanceObject<test::TTestSong>(*instance);
        item->SetTitle(song.Title);
        item->SetArtist(song.Artist);
        item->SetItemType(song.Type);
        item->SetDuration(song.Duration);
        item->SetComment(song.Comment);
        if (*song.Mood) item->GetAttributes()->SetValue("Mood", song.Mood);
        if (*song.Tempo) item->GetAttributes()->SetValue("Tempo", song.Tempo);
        control->Add(item);
        total += song.Duration;
      }
      // The news is fixed four minutes after the music runs out.
      auto news = CreateInstanceObject<test::TTestSong>(*instance);
      news->SetTitle("News on the Hour");
      news->SetArtist("Studio A");
      news->SetItemType(pitNews);
      news->SetDuration(180);
      news->SetTiming(timHard);
      const TDateTime now = instance->FakeNow();
      news->SetFixTime(now - std::floor(now) + (total + 240) / 86400.0);
      control->Add(news);
      control->SetItemState(control->GetItem(0), pisPlayed);
      control->SetAutomation(true);
      control->AutomationPlay();
      control->Invalidate();
      settle([&] { return players.front()->GetState() == psPlaying; });
      for (auto& player : players) player->Position = 81.6;
      {
        TPlaylistWindow window(*instance, control);
        window.resize(1180, 640);
        TPlaybackTreeView& view = window.View();
        settle([&] { return view.RowState(1).State == psPlaying; });
        view.SetRowExpanded(3, true);
        view.SetFixedOverlay("Traffic flash after this song");
        const int news = view.Model().rowCount() - 1;
        settle([&] { return !view.UnderrunRect(news).isEmpty(); });
        view.setCurrentIndex(view.Model().index(5, 0));
        iSave(window, "playlist-window-attribute-columns");
        GetInstanceSkinManager(*instance)->SetMode(smDark);
        settle([] { return QApplication::palette().color(QPalette::Window).lightness() < 128; });
        settle([&] { return !view.UnderrunRect(news).isEmpty(); });
        iSave(window, "playlist-window-attribute-columns-dark");
        GetInstanceSkinManager(*instance)->SetMode(smLight);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
      }
      {
        // The skin's debug drawing: every column and area of a row outlined and named.
        std::ofstream(skinFile) << std::string(kViewColumnsSkin).replace(0, 10, "[Playlist]\nDebug=on\n");
        GetInstanceSkinManager(*instance)->Reload();
        TPlaylistWindow window(*instance, control);
        window.resize(1180, 640);
        TPlaybackTreeView& view = window.View();
        view.SetRowExpanded(3, true);
        settle([&] { return view.RowState(1).State == psPlaying; });
        iSave(window, "playlist-window-layout-areas");
      }
      control.reset();
      players.clear();
    }
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
}

}  // namespace skarvel
