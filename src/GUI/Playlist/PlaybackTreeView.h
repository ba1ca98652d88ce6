#pragma once
// The playlist view of one playback control: a row per item, drawn from the
// playlist skin, following the playout's messages on the GUI thread. The rows
// are a model of our own over the playlist (TObservableListModel): a
// structural change is reconciled with the fewest row inserts, removes and
// moves; an item's change, its metadata's state or a player's change repaints
// only the rows concerned. Row state is read under the control's read bracket.
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <memory>
#include <unordered_map>
#include <vector>

#include "GUI/Playlist/AlbumArtWorker.h"
#include "GUI/Playlist/NodeSkin.h"
#include "GUI/Waveform/ProgressBar.h"
#include "GUI/SkinManager.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

class IInstanceData;
class TObservableListModel;
class TVCLMessageQueue;
struct TMessageRec;

// What the view shows of one row; cached until a message about the row.
struct TPlaylistRowState {
  TPlayerState State = psEmpty;
  int InPlayer = -1;
  int Index = -1;  // in the playlist, -1 once the item left it
  bool Valid = false;
  bool SkinValid = false;
  TNodeSkin Skin;
};

class TPlaybackTreeView : public QListView {
  Q_OBJECT
public:
  TPlaybackTreeView(IInstanceData& iInstance, IPlaybackControlOperationsPtr iControl, QWidget* iParent = nullptr);
  ~TPlaybackTreeView() override;

  IPlaybackControlOperationsPtr PlaybackControl() const { return fControl; }
  TObservableListModel& Model() const { return *fModel; }
  IPlaylistItemPtr ItemAt(int iRow) const;
  // The row of the item, -1 when it has none.
  int RowOf(const IPlaylistItemPtr& iItem);
  // The row's display state, brought up to date when a message invalidated it.
  const TPlaylistRowState& RowState(int iRow);
  const TPlaylistNodeSkin& NodeSkin() const { return fNodeSkin; }
  ISkinColors& Colors() const { return *fColors; }
  IInstanceData& Instance() const { return fInstance; }
  // The progress bar of the playing rows: the skin's "ProgressBar...Color" keys.
  const TProgressBarSkin& ProgressBarSkin() const { return fProgressBarSkin; }
  TProgressBarOptions ProgressBarOptions() const { return fProgressBarOptions; }
  // Reads the built-in skin and the sections "Playlist" and "Playlist<n>".
  void LoadSkin();
  // The playlist index where items dropped at iPos go (the row's, or the next
  // one in the lower half); the playlist's count below the last row.
  int InsertionIndexAt(const QPoint& iPos);
  // Before the focused row, or at the end when none is focused.
  int CurrentInsertionPoint();
  // Rows repainted because of a message, since the view was made.
  int RowRepaints() const { return fRowRepaints; }
  // Repaints the rows of items that players hold (their times move).
  void RefreshPlayingRows();
  // Rows of file items show the picture of their file (asked for on a worker).
  void SetShowAlbumArt(bool iShow);
  bool ShowAlbumArt() const { return fShowAlbumArt; }
  // The service the pictures come from; the core GUI module's unless set before showing them.
  void SetAlbumArtService(IAlbumArtServicePtr iService) { fAlbumArtService = std::move(iService); }
  // Hands finished pictures to their rows and asks for the rows still without one.
  void UpdateArtwork();
  // The picture of the row's file, null when it has none (yet).
  QPixmap RowAlbumArt(int iRow) const;
  TAlbumArtWorker* AlbumArtWorker() const { return fAlbumArt.get(); }

protected:
  void dragEnterEvent(QDragEnterEvent* iEvent) override;
  void dragMoveEvent(QDragMoveEvent* iEvent) override;
  void dropEvent(QDropEvent* iEvent) override;

private:
  void Message(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd);
  void InvalidateItem(const IInterfacePtr& iItem);
  void InvalidateRow(int iRow);
  void InvalidateAll();
  int RowOfObject(const IInterface* iItem);
  void ComputeState(const IPlaylistItemPtr& iItem, TPlaylistRowState& oState);

  IInstanceData& fInstance;
  IPlaybackControlOperationsPtr fControl;
  std::vector<IPlaylistPlayerControlPtr> fPlayers;
  ISkinManagerPtr fSkinManager;
  ISkinColorsPtr fColors;
  std::unique_ptr<TObservableListModel> fModel;
  std::unique_ptr<TVCLMessageQueue> fQueue;
  TPlaylistNodeSkin fNodeSkin;
  TProgressBarSkin fProgressBarSkin = TProgressBarSkin::CreateDefault();
  TProgressBarOptions fProgressBarOptions{pboEnabled, pboRamp};
  TItemTypeColors fItemTypeColors = ICoreGUIModule::FilledItemTypeColors();
  std::unordered_map<const IInterface*, TPlaylistRowState> fRowStates;
  std::unordered_map<const IInterface*, int> fRowOfItem;
  bool fRowIndexDirty = true;
  int fRowRepaints = 0;
  struct TRowAlbumArt {
    bool Processed = false;  // the row took its result, once in its life
    QPixmap Picture;
  };
  bool fShowAlbumArt = false;
  IAlbumArtServicePtr fAlbumArtService;
  std::unordered_map<const IInterface*, TRowAlbumArt> fAlbumArtOfRow;
  std::unique_ptr<TAlbumArtWorker> fAlbumArt;
};

// Paints one row: ribbon, start time, player, title and artist, duration,
// and for an item in a player the progress of its play.
class TPlaybackRowDelegate : public QStyledItemDelegate {
public:
  explicit TPlaybackRowDelegate(TPlaybackTreeView& iView) : QStyledItemDelegate(&iView), fView(iView) {}
  void paint(QPainter* iPainter, const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override;

private:
  TPlaybackTreeView& fView;
};

// "3:07", "1:02:03", truncated to whole seconds; "-" for an unknown length.
// With two-digit minutes "03:07" (and "00:00" for an unknown length).
std::string FormatPlaylistDuration(TTimeValue iSeconds, bool iTwoDigitMinutes = false);
// The time of day of a date-time, "14:03:27"; "" when unknown (negative).
std::string FormatPlaylistClock(TDateTime iTime);

}  // namespace skarvel
