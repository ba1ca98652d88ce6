#pragma once
// The column list of a playlist used by every item list outside the playout
// window: number, start time, IDs, title, artist, duration and file name,
// rows in the item's (or its type's) colour, sorting by column, files dropped
// from outside inserted where they land. The rows are a model of our own over
// the playlist: they follow its messages without a reset.
#include <QSortFilterProxyModel>
#include <QTreeView>

class QMenu;

#include <functional>
#include <memory>

#include "Classes/core/Enums.h"
#include "GUI/ListModel.h"
#include "GUI/SkinManager.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IInstanceData;
class TVCLMessageQueue;
struct TMessageRec;

enum TTextPlaylistTreeViewColumn { colNumber, colTime, colID, colExternalID, colTitle, colArtist, colDuration, colFilename };
constexpr int TEXT_PLAYLIST_COLUMN_COUNT = colFilename + 1;
using TTextPlaylistTreeViewColumns = TSet<TTextPlaylistTreeViewColumn>;

enum TTextPlaylistTreeViewOption {
  tpoDragSource,
  tpoDragDestination,
  tpoSorting,
  tpoEditItem,
  tpoEditItemOnDblClick,
  tpoUnderruns,
  tpoExpandContainers,
  tpoItemColorsBackground,
  tpoItemColorsFont,
  tpoShowTotalDuration,
  tpoShowDisplayDuration,
  tpoMarkEmptyContainers
};
using TTextPlaylistTreeViewOptions = TSet<TTextPlaylistTreeViewOption>;
constexpr TTextPlaylistTreeViewOptions DEFAULT_TEXT_PLAYLIST_OPTIONS{tpoDragSource, tpoDragDestination, tpoSorting,
                                                                     tpoItemColorsBackground};

// The playlist as rows with the view's columns and colours.
class TTextPlaylistModel : public TObservableListModel {
  Q_OBJECT
public:
  // The start time of a row's item (a date-time; negative values as below).
  using TGetTimeValue = std::function<TDateTime(const IPlaylistItemPtr& iItem)>;

  TTextPlaylistModel(IInstanceData& iInstance, IPlaylistPtr iPlaylist, QObject* iParent = nullptr);
  QVariant data(const QModelIndex& iIndex, int iRole) const override;

  IPlaylistPtr Playlist() const { return fPlaylist; }
  IPlaylistItemPtr ItemAtRow(int iRow) const { return std::dynamic_pointer_cast<IPlaylistItem>(ItemAt(iRow)); }
  TTextPlaylistTreeViewOptions Options = DEFAULT_TEXT_PLAYLIST_OPTIONS;
  bool ArtistShown = true;
  TItemTypeColors ItemTypeColors = ICoreGUIModule::FilledItemTypeColors();
  TGetTimeValue OnGetTimeValue;
  // -4 excluded from backtiming, -2 overflowing, -3 padded, -1 no calculated start; else the start.
  TDateTime StartTimeOf(const IPlaylistItemPtr& iItem) const;
  // The title, with " - " and the artist when the Artist column is hidden.
  std::string TitleOf(const IPlaylistItemPtr& iItem) const;
  std::string CellText(const IPlaylistItemPtr& iItem, int iRow, int iColumn) const;
  // The item's own colour, else its type's; clNone for neither.
  TColor ItemColor(const IPlaylistItemPtr& iItem) const;
  // With tpoMarkEmptyContainers: a container (or any item made of others) with nothing in it.
  bool MarkedEmpty(const IPlaylistItemPtr& iItem) const;

private:
  IPlaylistPtr fPlaylist;
};

// The start value of a top-level row: -4 excluded from backtiming, -2
// overflowing, -3 padded, -1 without a calculated start, else that start.
TDateTime TextPlaylistStartTime(TTiming iTiming, TPlaylistItemStatusFlags iFlags, TTimeValue iPadding,
                                TDateTime iCalculatedStart);
// The Time cell of a start value: "-" overflowing, "?" unknown, empty for the
// other negatives, else the time of day.
std::string TextPlaylistTimeCell(TDateTime iStart);

class TTextPlaylistTreeView : public QTreeView {
  Q_OBJECT
public:
  TTextPlaylistTreeView(IInstanceData& iInstance, IPlaylistPtr iPlaylist, QWidget* iParent = nullptr);
  ~TTextPlaylistTreeView() override;

  TTextPlaylistModel& Model() const { return *fModel; }
  TTextPlaylistTreeViewOptions PlaylistOptions() const { return fModel->Options; }
  void SetPlaylistOptions(TTextPlaylistTreeViewOptions iOptions);
  // Shows exactly these columns.
  void UseColumns(TTextPlaylistTreeViewColumns iColumns);
  // The item of a row of the view (sorted or not).
  IPlaylistItemPtr ItemAt(int iViewRow) const;
  // Where new items go: before the focused row's item, else at the end.
  int GetInsertIndex() const;
  int InsertionIndexAt(const QPoint& iPos) const;
  // The view's menu: "Check playlist for errors", enabled while the list has items.
  QMenu* PopupMenu();

protected:
  void contextMenuEvent(QContextMenuEvent* iEvent) override;
  void dragEnterEvent(QDragEnterEvent* iEvent) override;
  void dragMoveEvent(QDragMoveEvent* iEvent) override;
  void dropEvent(QDropEvent* iEvent) override;

private:
  void Message(const TMessageRec& iMessage);

  IInstanceData& fInstance;
  std::unique_ptr<TTextPlaylistModel> fModel;
  QSortFilterProxyModel* fSorted;
  QMenu* fPopup = nullptr;
  QAction* fMIErrorCheck = nullptr;
  // The source of the item-type colours, followed when they change.
  ICoreGUIModulePtr fCoreGUIModule;
  std::unique_ptr<TVCLMessageQueue> fQueue;
};

}  // namespace skarvel
