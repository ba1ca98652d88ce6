#pragma once
// The main window's automatic layout: the toolbar over the playlists (one
// filling the pane; several stacked, side by side or in tabs), the embedded
// cartwall below them, one row of player panels as high as the tallest
// panel wants, and the right pane with the browser host. The browser pane's
// width and whether the cartwall shows are remembered in "preferences".
#include <QWidget>

#include <memory>
#include <vector>

#include "GUI/Main/MainForm.h"

class QGridLayout;
class QSplitter;
class QTabWidget;
class QVBoxLayout;

namespace skarvel {

// The first sizes of several playlist panes over iExtent pixels: every pane
// but the last an equal share less its 2-pixel splitter, the last the rest.
std::vector<int> InitialPlaylistPaneSizes(int iExtent, int iCount);

// The playlist rows the automatic layout keeps in sight beside the cartwall.
constexpr int MIN_PLAYLIST_ROWS = 5;

class TAutoMainForm : public TMainForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAutoMainForm, TMainForm)

public:
  // Raises "Engine not found" without an engine.
  TAutoMainForm(IInstanceData& iInstance, IPlayoutEnginePtr iEngine, QWidget* iParent = nullptr);
  ~TAutoMainForm() override;

  QWidget* PlaylistsPane() const { return fPlaylists; }
  QWidget* PlayerRow() const { return fPlayerRow; }
  QWidget* RightPane() const { return fRight; }
  QTabWidget* PlaylistTabs() const { return fTabs; }
  QSplitter* PlaylistSplitter() const { return fPlaylistSplitter; }
  // The player row of a playlist's tab when each tab has its own; else the common row.
  QWidget* PlayerRowOf(int iPlaylist) const;
  // The height given to the player rows: the tallest panel's optimal height.
  void UpdatePlayerHeights();

protected:
  void PrepareLayout() override;
  void PlacePlaybackForm(int iIndex) override;
  void PlacePlayerForm(int iPlaylist, int iPlayer) override;
  void PlaceCartwall() override;
  void PlaceProgressPanel() override;
  void PlaceBrowser(QWidget* iHost) override;
  void PlaceToolWindow(TBaseToolWindowForm& iForm, bool iTop) override;
  void LayoutResized() override;
  void SaveLayout() override;

private:
  QWidget* MakePlayerRow(QWidget* iParent, int iColumns);
  // The embedded cartwall gives up height, down to its own minimum, while the
  // first playlist would show fewer than MIN_PLAYLIST_ROWS rows; it takes its
  // placement height back when the window grows again.
  void KeepPlaylistRowsInSight();

  QSplitter* fMainSplitter;
  QWidget* fMain;
  QWidget* fLeft;
  QVBoxLayout* fLeftLayout;
  QWidget* fPlaylistsCartwall;
  QVBoxLayout* fPlaylistsCartwallLayout;
  QWidget* fPlaylists;
  QVBoxLayout* fPlaylistsLayout;
  QWidget* fRight;
  QVBoxLayout* fRightLayout;
  QWidget* fPlayerRow;
  QTabWidget* fTabs = nullptr;
  QSplitter* fPlaylistSplitter = nullptr;
  std::vector<QWidget*> fPlaylistPanes;
  std::vector<QWidget*> fTabPlayerRows;
  bool fPlayersInTabs = false;
  bool fMustInitializeSplitters = false;
  int fLastMaxPlayerHeight = 0;
  std::vector<int> fTabPlayerHeights;
  std::vector<int> fNextPlayerColumn;
  int fTopToolWindows = 0;
};

}  // namespace skarvel
