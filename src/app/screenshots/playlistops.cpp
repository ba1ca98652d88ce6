// The playlist view's context menu for the screenshot program: an afternoon
// playlist on air, one song selected, the menu open beside it, and each of
// its submenus open beside the menu. The menus are drawn onto the window as
// they pop up over it; the players only keep their state.
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/ListModel.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "app/screenshots/Scenes.h"
#include "modules/Playout/PlaybackControl.h"
#include "modules/Playout/PlaybackTestSupport.h"

namespace skarvel {

namespace {

struct TMenuShotItem {
  const char* Title;
  const char* Artist;
  TPlaylistItemType Type;
  TTimeValue Duration;
  TTiming Timing;
};

constexpr TMenuShotItem kAfternoonPlaylist[] = {
    {"Afternoon Drive Intro", "", pitJingle, 9, timNormal},
    {"Copper Skies", "Ana Ribeiro", pitMusic, 221, timNormal},
    {"Lantern Street", "The Wide Awake", pitMusic, 196, timNormal},
    {"Traffic Update", "Studio B", pitNews, 60, timNormal},
    {"Low Orbit", "Magnus Hale", pitMusic, 238, timNormal},
    {"Harbour FM Sweeper", "", pitStationID, 5, timNormal},
    {"Winter Garden", "Saoirse Kennedy", pitMusic, 252, timNormal},
    {"Local Business Spot", "", pitAdvertising, 30, timNormal},
    {"Quiet Engines", "Pale Rivers", pitMusic, 207, timNormal},
    {"News at Four", "Studio B", pitNews, 180, timNormal},
    {"Tidewater", "Jonas Berg", pitMusic, 244, timNormal},
};

// The submenus shown, by their captions, and the names of their shots.
constexpr std::pair<const char*, const char*> kSubmenus[] = {
    {"Auto Mix", "auto-mix"},         {"This Playlist...", "this-playlist"}, {"Options", "options"},
    {"GUI Options", "gui-options"},   {"Progress Bar", "progress-bar"},      {"Item Options", "item-options"},
    {"Timing", "timing"},
};

// The window with the menu (and a submenu beside its entry) drawn over it.
QPixmap MenuOverWindow(QWidget& iWindow, QMenu& iMenu, const QPoint& iAt, QAction* iSubmenu) {
  const QPixmap window = iWindow.grab();
  // Shown, as a popup is, so that the style draws it whole (submenu arrows included).
  auto grabShown = [](QMenu& iPopup) {
    iPopup.popup(QPoint(0, 0));
    QApplication::processEvents();
    QPixmap picture = iPopup.grab();
    iPopup.hide();
    return picture;
  };
  const QPixmap menu = grabShown(iMenu);
  QPixmap submenu;
  QPoint subAt;
  if (iSubmenu && iSubmenu->menu()) {
    submenu = grabShown(*iSubmenu->menu());
    const QRect entry = iMenu.actionGeometry(iSubmenu);
    subAt = iAt + QPoint(menu.width() - 4, std::max(0, entry.top() - 4));
    // A long submenu opens upwards, as it would at the foot of the screen.
    const int bottom = std::max(window.height(), iAt.y() + menu.height());
    if (subAt.y() + submenu.height() > bottom) subAt.setY(std::max(0, bottom - submenu.height()));
  }
  const QSize size(std::max({window.width(), iAt.x() + menu.width(), subAt.x() + submenu.width()}) + 8,
                   std::max({window.height(), iAt.y() + menu.height(), subAt.y() + submenu.height()}) + 8);
  QPixmap canvas(size);
  canvas.fill(QColor(0x3C, 0x4A, 0x57));
  QPainter painter(&canvas);
  painter.drawPixmap(0, 0, window);
  auto shadowed = [&](const QPoint& iPos, const QPixmap& iPicture) {
    painter.fillRect(QRect(iPos + QPoint(4, 4), iPicture.size()), QColor(0, 0, 0, 70));
    painter.drawPixmap(iPos, iPicture);
  };
  shadowed(iAt, menu);
  if (!submenu.isNull()) {
    // The entry whose submenu is open is highlighted.
    const QRect entry = iMenu.actionGeometry(iSubmenu).translated(iAt);
    painter.fillRect(entry, QColor(0x33, 0x99, 0xFF, 70));
    shadowed(subAt, submenu);
  }
  return canvas;
}

}  // namespace

void SavePlaylistMenuScreenshots(const TSaveScreenshot& iSave) {
  auto settle = [](const std::function<bool()>& iDone) {
    for (int i = 0; i < 100 && !iDone(); ++i) {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
  };
  const auto root = std::filesystem::temp_directory_path() / ("skarvel-shots-playlistmenu-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "config");
  std::ofstream(root / "config" / "gui.ini") << "[ControlBar0]\nAutomationFlash=off\n";
  {
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCoreGUIModule>()}};
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    settings.InstanceName = "Studio B";
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    {
      std::vector<std::shared_ptr<test::TFakePlayer>> players;
      TPlaybackControlClasses classes;
      classes.CreatePlayer = [&players](IInstanceData& iInstance, int, int iPlayer, IMutexPtr iLock) {
        players.push_back(CreateInstanceObject<test::TFakePlayer>(iInstance, iPlayer, std::move(iLock)));
        return IPlaylistPlayerControlPtr(players.back());
      };
      auto control = CreateInstanceObject<TPlaybackControl>(*instance, 0, classes);
      control->SetOptions(control->GetOptions() - TPlaybackControlOptions{plcoCleanUpHistory});
      for (const auto& entry : kAfternoonPlaylist) {
        auto item = CreateInstanceObject<test::TTestSong>(*instance);
        item->SetTitle(entry.Title);
        item->SetArtist(entry.Artist);
        item->SetItemType(entry.Type);
        item->SetDuration(entry.Duration);
        item->SetTiming(entry.Timing);
        control->Add(item);
      }
      control->SetItemState(control->GetItem(0), pisPlayed);
      // The selected song's own options, ticked in its submenu.
      control->GetItem(4)->SetOptions(TPlaylistItemOptions{pioNoOverlap, pioFadeOnStop});
      control->SetAutomation(true);
      control->AutomationPlay();
      control->Invalidate();
      settle([&] { return players.front()->GetState() == psPlaying; });
      {
        TPlaylistWindow window(*instance, control);
        window.resize(1040, 560);
        TPlaybackTreeView& view = window.View();
        settle([&] { return view.Model().rowCount() == control->GetCount() && view.RowState(1).State == psPlaying; });
        // "Low Orbit" selected: the entries of one item show.
        const QModelIndex selected = view.Model().index(4, 0);
        view.selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
        view.PopupMenuPopup();
        const QRect row = view.visualRect(selected);
        const QPoint at = view.viewport()->mapTo(&window, row.topLeft() + QPoint(320, row.height() / 2));
        QLabel shot;
        shot.setPixmap(MenuOverWindow(window, view.PopupMenu(), at, nullptr));
        shot.resize(shot.pixmap().size());
        iSave(shot, "playlist-window-context-menu");
        for (const auto& [caption, name] : kSubmenus) {
          QAction* entry = view.MenuEntry(caption);
          if (!entry || !entry->isVisible()) continue;
          shot.setPixmap(MenuOverWindow(window, view.PopupMenu(), QPoint(at.x() - 180, 8), entry));
          shot.resize(shot.pixmap().size());
          iSave(shot, std::string("playlist-window-context-menu-") + name);
        }
      }
      control.reset();
      players.clear();
    }
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
}

}  // namespace skarvel
