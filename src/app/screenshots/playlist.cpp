// The playlist window for the screenshot program: a morning playlist of a
// station, two songs played, one on air in the first player a minute and
// some seconds in, the next one loaded in the second, in the light and the
// dark skin. The players only keep their state (those of the playout tests)
// and stand at a fixed position. The program's other instance runs on the
// real clock, so this one does too: the times are those of the day.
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
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "app/screenshots/Scenes.h"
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

// A station's skin for the playlist: the items' mood and tempo attributes
// and the item type as a template column, a softer underrun line and a
// smaller overlay in the lower right corner.
const char* const kAttributeColumnsSkin =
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

// The playlist window with the columns that skin chooses: the items' mood
// and tempo, an expanded comment, the overlay text and the underrun line
// before the news on the hour, which the music runs out before; light and
// dark, and once with the skin's debug drawing, which outlines every column
// and area of the rows. The playlist is cut to its first eight items first.
void SaveViewColumnShots(TInstanceData& iInstance, const TPlaybackControlPtr& iControl,
                         const std::shared_ptr<TShotsPlaylistPlayer>& iOnAir, const std::filesystem::path& iSkinFile,
                         const std::function<void(const std::function<bool()>&)>& iSettle,
                         const TSaveScreenshot& iSave) {
  const struct {
    const char* Title;
    const char* Mood;
    const char* Tempo;
  } attributes[] = {{"Harbour Lights", "Warm", "96"},        {"Paper Kites Over Fjord Road", "Bright", "118"},
                    {"Sunday Drive", "Easy", "104"},         {"Glass Houses", "Driving", "128"},
                    {"Coastal Breakfast Promo", "Upbeat", ""}};
  while (iControl->GetCount() > 8) iControl->Delete(iControl->GetCount() - 1);
  int requestRow = -1;
  for (int i = 0; i < iControl->GetCount(); ++i) {
    IPlaylistItemPtr item = iControl->GetItem(i);
    for (const auto& a : attributes) {
      if (item->GetTitle() != a.Title) continue;
      item->GetAttributes()->SetValue("Mood", a.Mood);
      if (*a.Tempo) item->GetAttributes()->SetValue("Tempo", a.Tempo);
    }
    if (item->GetTitle() != "Sunday Drive") continue;
    requestRow = i;
    item->SetComment("Listener request from Anna in Bergen: play it for her grandfather, who turns ninety today");
  }
  // The news is fixed four minutes after the music runs out.
  auto news = CreateInstanceObject<test::TTestSong>(iInstance);
  news->SetTitle("News on the Hour");
  news->SetArtist("Studio A");
  news->SetItemType(pitNews);
  news->SetDuration(180);
  news->SetTiming(timHard);
  const TDateTime end = iControl->GetEndTime();
  news->SetFixTime(end - std::floor(end) + 240 / 86400.0);
  iControl->Add(news);
  auto skin = GetInstanceSkinManager(iInstance);
  for (bool debug : {false, true}) {
    std::ofstream(iSkinFile) << std::string(kAttributeColumnsSkin).replace(0, 10, debug ? "[Playlist]\nDebug=on" : "[Playlist]");
    skin->Reload();
    TPlaylistWindow window(iInstance, iControl);
    window.resize(1180, 640);
    TPlaybackTreeView& view = window.View();
    iSettle([&] { return view.Model().Source().rowCount() == iControl->GetCount() && view.UnderrunRowOf(news) >= 0; });
    view.SetRowExpanded(requestRow, true);
    iSettle([&] { return view.RowState(view.RowOf(iOnAir->GetItem())).State == psPlaying; });
    if (debug) {
      iSave(window, "playlist-window-layout-areas");
      continue;
    }
    view.SetFixedOverlay("Traffic flash after this song");
    view.setCurrentIndex(view.Model().index(6, 0));
    iSave(window, "playlist-window-attribute-columns");
    skin->SetMode(smDark);
    iSettle([] { return QApplication::palette().color(QPalette::Window).lightness() < 128; });
    iSettle([&] { return view.UnderrunRowOf(news) >= 0; });
    iSave(window, "playlist-window-attribute-columns-dark");
    skin->SetMode(smLight);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
}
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
        // A planned hour: the songs run out before the fixed news, whose
        // gap shows as an underrun row; the top of the hour opens into its items.
        IPlaylistPtr planned = instance->GetFactory().CreatePlaylist();
        planned->SetBaseTime(8.0 / 24);
        auto song = [&](const std::string& iTitle, const std::string& iArtist, TPlaylistItemType iType,
                        TTimeValue iDuration) {
          auto item = CreateInstanceObject<test::TTestSong>(*instance);
          item->SetTitle(iTitle);
          item->SetArtist(iArtist);
          item->SetItemType(iType);
          item->SetDuration(iDuration);
          return item;
        };
        auto top = instance->GetFactory().CreateContainerPlaylistItem();
        top->SetTitle("Top of the Hour");
        top->SetItemType(pitContainer);
        top->GetPlaylist()->Add(song("Station ID", "Skarvel FM", pitStationID, 8));
        top->GetPlaylist()->Add(song("Morning Headlines", "Newsroom", pitNews, 95));
        planned->Add(top);
        for (size_t i = 0; i < 4 && i < std::size(kMorningPlaylist); ++i)
          planned->Add(song(kMorningPlaylist[i].Title, kMorningPlaylist[i].Artist, kMorningPlaylist[i].Type,
                            kMorningPlaylist[i].Duration));
        auto news = song("News on the Half Hour", "Newsroom", pitNews, 180);
        news->SetTiming(timHard);
        news->SetFixTime(8.5 / 24);
        planned->Add(news);
        planned->Add(song("Traffic and Weather", "Newsroom", pitTraffic, 60));
        TTextPlaylistTreeView list(*instance, planned);
        list.SetPlaylistOptions(list.PlaylistOptions().Include(tpoUnderruns).Include(tpoExpandContainers));
        list.expandAll();
        list.resize(760, 420);
        list.setCurrentIndex(list.model()->index(3, colTitle));
        iSave(list, "text-playlist-list-view");
      }
      SaveViewColumnShots(*instance, control, players.front(), root / "config" / "skin.ini", settle, iSave);
      control.reset();
      players.clear();
    }
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
}

}  // namespace skarvel
