/*
 * Builds the main window's automatic arrangement from nested box layouts and a splitter, then
 * keeps its heights fitting as things change. The constructor makes the skeleton of panes first,
 * because the Place methods put playlists, cartwall, players, browser and tool windows into them.
 * PrepareLayout decides how the playlists share their pane and where player rows go; the Place
 * methods read its results from fPlaylistPanes, fPlayersInTabs and fPlayerRow, so it has to run
 * before them. Later LayoutResized and the player panels' callbacks adjust the sizes, and
 * SaveLayout stores what the next start reads back.
 */
#include "GUI/Main/AutoMainForm.h"

#include <QGridLayout>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Main/MainTools.h"
#include "GUI/Player/PlayerForm.h"
#include "GUI/Player/ProgressPanel.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {
constexpr int DEFAULT_BROWSER_WIDTH = 276;
constexpr int SPLITTER_WIDTH = 2;
constexpr int CARTWALL_HEIGHT = 300;

// Passing iPane to the constructor installs the layout on it, which is why PlacePlaybackForm can
// fetch it again with pane->layout() and cast it to QVBoxLayout.
QVBoxLayout* PaneLayout(QWidget* iPane, int iMargin = 0) {
  auto* layout = new QVBoxLayout(iPane);
  layout->setContentsMargins(iMargin, iMargin, iMargin, iMargin);
  layout->setSpacing(iMargin);
  return layout;
}
}  // namespace

// The last pane takes what the integer division leaves over. For 1000 pixels and 3 panes, share is
// 333 - 2 = 331 and the last gets 1000 - 2 * 333 = 334; with two handles of 2 pixels that makes
// 1000 again. No panes give an empty list, which also avoids dividing by zero.
std::vector<int> InitialPlaylistPaneSizes(int iExtent, int iCount) {
  if (iCount <= 0) return {};
  const int share = iExtent / iCount - SPLITTER_WIDTH;
  std::vector<int> sizes(static_cast<size_t>(iCount - 1), share);
  sizes.push_back(std::max(iExtent - (iCount - 1) * (share + SPLITTER_WIDTH), 0));
  return sizes;
}

TAutoMainForm::TAutoMainForm(IInstanceData& iInstance, IPlayoutEnginePtr iEngine, QWidget* iParent)
    : TMainForm(iInstance, std::move(iEngine), iParent) {
  auto* root = PaneLayout(this);
  root->setSpacing(0);
  fMainSplitter = new QSplitter(Qt::Horizontal, this);
  fMainSplitter->setHandleWidth(SPLITTER_WIDTH);
  fMainSplitter->setChildrenCollapsible(false);
  fMain = new QWidget(fMainSplitter);
  auto* mainLayout = PaneLayout(fMain);
  fLeft = new QWidget(fMain);
  fLeftLayout = PaneLayout(fLeft);
  mainLayout->addWidget(fLeft, 1);
  fPlaylistsCartwall = new QWidget(fLeft);
  fPlaylistsCartwallLayout = PaneLayout(fPlaylistsCartwall);
  fLeftLayout->addWidget(fPlaylistsCartwall, 1);
  fPlaylists = new QWidget(fPlaylistsCartwall);
  fPlaylistsLayout = PaneLayout(fPlaylists);
  fPlaylistsCartwallLayout->addWidget(fPlaylists, 1);
  fRight = new QWidget(fMainSplitter);
  fRight->setMinimumWidth(16);
  fRightLayout = PaneLayout(fRight);
  fMainSplitter->addWidget(fMain);
  fMainSplitter->addWidget(fRight);
  // Extra width from resizing the window goes to the main part, while the right pane keeps its
  // width.
  fMainSplitter->setStretchFactor(0, 1);
  fMainSplitter->setStretchFactor(1, 0);
  root->addWidget(fMainSplitter, 1);
  // The header gives this pointer no initial value. PrepareLayout sets it just for layouts with a
  // common player row, and the test after CreateWindows reads it in every case.
  fPlayerRow = nullptr;

  CreateWindows();

  // The toolbar spans the left part only, so the right pane runs beside it.
  mainLayout->insertWidget(0, fToolbar);
  if (fPlayerRow) {
    // Inside the left layout the row ends where the right pane begins, so the browser reaches down
    // beside it. In the root layout the row lies below the splitter and spans the whole window.
    if (fSettings.BrowserFullHeight)
      fLeftLayout->addWidget(fPlayerRow);
    else
      root->addWidget(fPlayerRow);
  }
  // Added after the player row, so that the status bar stays at the very bottom.
  root->addWidget(fStatusBar);
  for (TOrdinaryPlayerForm* panel : AllPlayerPanels())
    panel->OnAppearanceChanged = [this](TBasePlayerForm*) { UpdatePlayerHeights(); };
  auto config = Instance().GetConfig();
  if (fCartwallForm && !fSettings.CartwallOwnWindow) {
    // Without playlists the cartwall has the pane to itself: it gets the stretch and no upper
    // limit on its height, matching PlaceCartwall, which fixes the height just when there are
    // playlists.
    if (PlaylistWindowCount() == 0) {
      fPlaylistsCartwallLayout->setStretchFactor(fCartwallForm, 1);
      fCartwallForm->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    fCartwallForm->setVisible(!config || config->ReadOnOff("preferences", "Cartwall", "Visible", true));
  }
  const int browserWidth =
      config ? config->ReadInteger("preferences", "MainForm", "BrowserWidth", DEFAULT_BROWSER_WIDTH)
             : DEFAULT_BROWSER_WIDTH;
  // A stored width of 276 in a window 1000 wide gives 724 and 276. The lower bounds keep both
  // sizes positive when the window is still small or the stored value is odd.
  fMainSplitter->setSizes({std::max(width() - browserWidth, 100), std::max(browserWidth, 16)});
  UpdateActions();
}

// Here, not in the base's destructor, so that this layout's sizes are saved.
TAutoMainForm::~TAutoMainForm() { SaveAndRelease(); }

// Gives a grid with one equally stretched column per player. The fixed height is a starting value
// until UpdatePlayerHeights knows what the panels want.
QWidget* TAutoMainForm::MakePlayerRow(QWidget* iParent, int iColumns) {
  auto* row = new QWidget(iParent);
  row->setObjectName("gpPlayers");
  auto* grid = new QGridLayout(row);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(2);
  for (int c = 0; c < iColumns; ++c) grid->setColumnStretch(c, 1);
  row->setFixedHeight(153);
  return row;
}

// Handles four cases: no playlist hides the pane, one playlist needs no panes, several get tabs or
// a splitter. PlacePlaybackForm takes an empty fPlaylistPanes as the sign for a single playlist.
void TAutoMainForm::PrepareLayout() {
  const int count = std::min(Engine().GetPlaybackControlCount(), 32);
  int totalPlayers = 0;
  std::vector<int> players;
  for (int i = 0; i < count; ++i) {
    auto control = std::dynamic_pointer_cast<IPlaybackControlOperations>(Engine().GetPlaybackControl(i));
    // A control without the operations interface counts as having no players but still gets an
    // entry, so that players[i] keeps belonging to playlist i.
    players.push_back(control ? control->GetPlayerCount() : 0);
    totalPlayers += players.back();
  }
  const TMainFormOptions options = fSettings.Options;
  // Player rows inside tabs need both options and more than one playlist; otherwise the players
  // share one row below.
  fPlayersInTabs = count > 1 && options.Contains(mfoPlaylistTabs) && options.Contains(mfoPlayerTabs);
  if (totalPlayers > 0 && !fPlayersInTabs) fPlayerRow = MakePlayerRow(this, totalPlayers);
  fNextPlayerColumn.assign(static_cast<size_t>(count), 0);
  if (count == 0) {
    fPlaylists->hide();
    return;
  }
  if (count == 1) return;
  if (options.Contains(mfoPlaylistTabs)) {
    fTabs = new QTabWidget(fPlaylists);
    fPlaylistsLayout->setContentsMargins(3, 3, 3, 3);
    fPlaylistsLayout->addWidget(fTabs);
    auto config = Instance().GetConfig();
    for (int i = 0; i < count; ++i) {
      auto* sheet = new QWidget(fTabs);
      PaneLayout(sheet);
      const std::string fallback = TranslateFmt("Playlist %s", {std::to_string(i + 1)});
      // The section counts from 0 and the visible number from 1: the first tab reads "Playlist0"
      // and falls back to "Playlist 1".
      const std::string caption =
          config ? config->ReadString("gui", "Playlist" + std::to_string(i), "TabCaption", fallback) : fallback;
      fTabs->addTab(sheet, QString::fromStdString(caption));
      fPlaylistPanes.push_back(sheet);
      if (fPlayersInTabs) {
        // The row is a child of the sheet but not yet in its layout. PlacePlaybackForm adds it
        // after the playlist window, so that it ends up underneath.
        QWidget* row = MakePlayerRow(sheet, players[static_cast<size_t>(i)]);
        row->setFixedHeight(150);
        fTabPlayerRows.push_back(row);
      }
    }
    // Zero differs from any height UpdatePlayerHeights accepts, so its first usable result is
    // applied.
    fTabPlayerHeights.assign(fTabPlayerRows.size(), 0);
    return;
  }
  fPlaylistSplitter =
      new QSplitter(options.Contains(mfoPlaylistsSideBySide) ? Qt::Horizontal : Qt::Vertical, fPlaylists);
  fPlaylistSplitter->setHandleWidth(SPLITTER_WIDTH);
  fPlaylistSplitter->setChildrenCollapsible(false);
  fPlaylistsLayout->addWidget(fPlaylistSplitter);
  for (int i = 0; i < count; ++i) {
    auto* pane = new QWidget(fPlaylistSplitter);
    PaneLayout(pane);
    fPlaylistSplitter->addWidget(pane);
    fPlaylistPanes.push_back(pane);
  }
  // The pane has no dependable size yet, so the even split waits for LayoutResized.
  fMustInitializeSplitters = true;
}

void TAutoMainForm::PlacePlaybackForm(int iIndex) {
  TPlaylistWindow* window = PlaylistWindow(iIndex);
  if (fPlaylistPanes.empty()) {
    fPlaylistsLayout->setContentsMargins(3, 3, 3, 3);
    fPlaylistsLayout->addWidget(window);
    return;
  }
  QWidget* pane = fPlaylistPanes.at(static_cast<size_t>(iIndex));
  window->setParent(pane);
  // Index 0 and stretch 1 put the window on top and give it the free height; the player row below
  // keeps its fixed one.
  static_cast<QVBoxLayout*>(pane->layout())->insertWidget(0, window, 1);
  if (fPlayersInTabs) static_cast<QVBoxLayout*>(pane->layout())->addWidget(fTabPlayerRows.at(static_cast<size_t>(iIndex)));
}

// The common row is null when no playlist has players, so callers have to test the result.
QWidget* TAutoMainForm::PlayerRowOf(int iPlaylist) const {
  return fPlayersInTabs ? fTabPlayerRows.at(static_cast<size_t>(iPlaylist)) : fPlayerRow;
}

// In a common row the columns run on across playlists. If playlist 0 has 2 players, player 1 of
// playlist 1 goes to column 2 + 1 = 3. The panel counts of the earlier playlists must therefore be
// final by now, or panels would share a column.
void TAutoMainForm::PlacePlayerForm(int iPlaylist, int iPlayer) {
  QWidget* row = PlayerRowOf(iPlaylist);
  if (!row) return;
  int column = 0;
  if (fPlayersInTabs) {
    column = iPlayer;
  } else {
    for (int i = 0; i < iPlaylist; ++i) column += PlayerPanelCount(i);
    column += iPlayer;
  }
  TOrdinaryPlayerForm* panel = PlayerPanel(iPlaylist, iPlayer);
  panel->setParent(row);
  static_cast<QGridLayout*>(row->layout())->addWidget(panel, 0, column);
}

void TAutoMainForm::PlaceCartwall() {
  fCartwallForm->setParent(fPlaylistsCartwall);
  fCartwallForm->setContentsMargins(3, 3, 3, 3);
  fPlaylistsCartwallLayout->addWidget(fCartwallForm);
  // Beside playlists the cartwall starts at its full height; KeepPlaylistRowsInSight may lower it
  // later.
  if (PlaylistWindowCount() > 0) fCartwallForm->setFixedHeight(CARTWALL_HEIGHT);
}

void TAutoMainForm::PlaceProgressPanel() {
  fProgressPanel->setParent(fPlaylistsCartwall);
  fProgressPanel->setContentsMargins(3, 3, 3, 3);
  fPlaylistsCartwallLayout->addWidget(fProgressPanel);
}

// May be called without a host. fBrowserShowHideControl is set to what showing and hiding the
// browser acts on: the host itself when it has its own window, else the whole right pane.
void TAutoMainForm::PlaceBrowser(QWidget* iHost) {
  // Configured screen objects keep the right pane, even disabled ones: only
  // without any has a browser in its own window nothing to leave there.
  const bool toolWindows = fRightLayout->count() > 0 || ScreenObjectCount() > 0;
  if (fSettings.BrowserSeparateWindow) {
    fBrowserShowHideControl = iHost;
    if (iHost) {
      // setParent resets the window flags, so Qt::Tool has to be set after it.
      iHost->setParent(nullptr);
      iHost->setWindowFlag(Qt::Tool);
      iHost->setVisible(fSettings.BrowserVisibleAtStartup);
    }
    fRight->setVisible(toolWindows);
    return;
  }
  fBrowserShowHideControl = fRight;
  if (!iHost) {
    // Until a browser host arrives an empty pane only takes room.
    fRight->setVisible(toolWindows);
    return;
  }
  iHost->setParent(fRight);
  // Goes right below the top objects placed so far and takes the pane's free height through its
  // stretch of 1.
  fRightLayout->insertWidget(fTopToolWindows, iHost, 1);
  iHost->show();
  fRight->setVisible(fSettings.BrowserVisibleAtStartup);
}

// With two top objects and an embedded browser, a bottom object is inserted at index 2 + 1 = 3,
// directly under the browser, and pushes earlier bottom ones down. fTopToolWindows must count the
// top layouts exactly, as PlaceBrowser uses it as its index too.
void TAutoMainForm::PlaceToolWindow(TBaseToolWindowForm& iForm, bool iTop) {
  iForm.setParent(fRight);
  QLayout* room = ToolWindowRoom(iForm, true);
  // Top objects stack in list order above the browser; bottom ones sit below
  // it, the first at the very bottom and each later one above it.
  if (iTop)
    fRightLayout->insertLayout(fTopToolWindows++, room);
  else
    fRightLayout->insertLayout(fTopToolWindows + (fBrowserHost && fBrowserHost->parentWidget() == fRight ? 1 : 0),
                               room);
  // PlaceBrowser may have hidden the pane while it was empty.
  fRight->show();
}

void TAutoMainForm::LayoutResized() {
  // Runs once, as soon as the pane has a width. Repeating it on later resizes would undo the
  // positions to which the user dragged the handles.
  if (fMustInitializeSplitters && fPlaylistSplitter && fPlaylists->width() > 0) {
    fMustInitializeSplitters = false;
    const int count = static_cast<int>(fPlaylistPanes.size());
    const bool sideBySide = fPlaylistSplitter->orientation() == Qt::Horizontal;
    const int extent = sideBySide ? fPlaylists->width() : fPlaylists->height();
    QList<int> sizes;
    for (int size : InitialPlaylistPaneSizes(extent, count)) sizes << size;
    fPlaylistSplitter->setSizes(sizes);
  }
  KeepPlaylistRowsInSight();
  UpdatePlayerHeights();
}

// Surplus is the room the first playlist has beyond its minimum rows, and the cartwall absorbs it.
// If the view is 80 high and its rows need 110, a cartwall of 300 shrinks to 270; if the view
// later has 90 to spare, 270 + 90 is cut back to 300.
void TAutoMainForm::KeepPlaylistRowsInSight() {
  if (!fCartwallForm || fSettings.CartwallOwnWindow || fCartwallForm->isHidden() || PlaylistWindowCount() == 0) return;
  const TPlaybackTreeView& view = PlaylistWindow(0)->View();
  // Before the first layout the view's height means nothing yet.
  if (!view.isVisible()) return;
  const int surplus = view.height() - view.HeightForRows(MIN_PLAYLIST_ROWS);
  // Limiting the lower bound to CARTWALL_HEIGHT keeps it from exceeding the upper one, which
  // std::clamp requires.
  const int least = std::min(fCartwallForm->minimumSizeHint().height(), CARTWALL_HEIGHT);
  const int height = std::clamp(fCartwallForm->height() + surplus, least, CARTWALL_HEIGHT);
  // setFixedHeight sets the maximum at once, while height() may lag until the layout has run, so
  // the maximum tells what was last asked for.
  if (height != fCartwallForm->maximumHeight()) fCartwallForm->setFixedHeight(height);
}

// Sets a row's height to its tallest panel plus 4, the row's upper and lower margins of 2 pixels.
// A result of exactly 4 means that no panel wants height, and the row keeps what it has. The last
// heights are remembered so that an unchanged result does not touch the layout.
void TAutoMainForm::UpdatePlayerHeights() {
  if (!fPlayersInitialized) return;
  auto tallest = [this](int iPlaylist) {
    int height = 0;
    for (int j = 0; j < PlayerPanelCount(iPlaylist); ++j)
      height = std::max(height, PlayerPanel(iPlaylist, j)->GetOptimalHeight());
    return height;
  };
  if (fPlayersInTabs) {
    for (int i = 0; i < PlaylistWindowCount(); ++i) {
      const int height = tallest(i) + 4;
      int& last = fTabPlayerHeights.at(static_cast<size_t>(i));
      if (height != last && height > 4) {
        last = height;
        fTabPlayerRows.at(static_cast<size_t>(i))->setFixedHeight(height);
      }
    }
    return;
  }
  if (!fPlayerRow) return;
  int height = 0;
  for (int i = 0; i < PlaylistWindowCount(); ++i) height = std::max(height, tallest(i));
  height += 4;
  if (height != fLastMaxPlayerHeight && height > 4) {
    fLastMaxPlayerHeight = height;
    fPlayerRow->setFixedHeight(height);
  }
}

// The cartwall's state comes from isHidden, which tells whether it was hidden itself; isVisible
// would also be false while the window around it is not shown.
void TAutoMainForm::SaveLayout() {
  auto config = Instance().GetConfig();
  if (!config) return;
  if (fCartwallForm && !fSettings.CartwallOwnWindow)
    config->WriteOnOff("preferences", "Cartwall", "Visible", !fCartwallForm->isHidden());
  // The right pane is there for the browser, or for the screen objects beside a browser window.
  if ((!fSettings.BrowserSeparateWindow && fBrowserHost) || (fSettings.BrowserSeparateWindow && ScreenObjectCount() > 0))
    config->WriteInteger("preferences", "MainForm", "BrowserWidth", fRight->width());
}

}  // namespace skarvel
