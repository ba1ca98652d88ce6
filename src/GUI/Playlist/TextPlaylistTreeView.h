#pragma once
// The column list of a playlist used by every item list outside the playout
// window: number, start time, IDs, title, artist, duration and file name,
// rows in the item's (or its type's) colour, sorting by column, files dropped
// from outside inserted where they land. The rows are a model of our own over
// the playlist: they follow its messages without a reset. On request the
// view shows underrun rows before the items that have one, and containers
// and region containers with their content as child rows.
#include <QSortFilterProxyModel>
#include <QTreeView>

class QMenu;
class QMimeData;

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Framework/SkinManager.h"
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
  // What an item's cell shows besides its text (alignment, colours, font).
  QVariant ItemData(const IPlaylistItemPtr& iItem, int iColumn, int iRole) const;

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

// A row of the view: an item, the underrun before an item, or a region of a
// region container.
enum TTextPlaylistNodeKind { tnkRoot = 0, tnkItem = 1, tnkUnderrun = 2, tnkRegion = 3 };

struct TTextPlaylistNode {
  TTextPlaylistNodeKind Kind = tnkRoot;
  // An item row's item; for an underrun row the item it precedes; for a
  // region row its region container.
  IPlaylistItemPtr Item;
  IPlaylistItemMetadataPtr Metadata;
  // The region of a region row, from 1.
  int Region = 0;
  // The list that holds an item row's item (or an underrun row's), and the index there.
  IPlaylistPtr List;
  int ListIndex = -1;
  TTextPlaylistNode* Parent = nullptr;
  int Row = 0;
  std::vector<std::unique_ptr<TTextPlaylistNode>> Children;
};

// What a view built on this one adds to its rows: columns after the eight
// (numbered on from TEXT_PLAYLIST_COLUMN_COUNT), and cell data asked before
// the rows' own, an invalid answer leaving the cell to them.
class ITextPlaylistCells {
public:
  virtual ~ITextPlaylistCells() = default;
  virtual int AddedColumnCount() const = 0;
  virtual std::string AddedColumnCaption(int iColumn) const = 0;
  virtual std::string AddedCellText(const TTextPlaylistNode& iNode, int iColumn) const = 0;
  // The order of two item rows in an added column.
  virtual bool AddedColumnLess(const TTextPlaylistNode& iA, const TTextPlaylistNode& iB, int iColumn) const = 0;
  virtual QVariant CellData(const TTextPlaylistNode& iNode, int iColumn, int iRole) const = 0;
};

// The rows of the view over the item rows of TTextPlaylistModel: underrun
// rows and the content of containers added as the options ask. Each
// synchronisation keeps the rows that stay, so selection and expansion
// survive it.
class TTextPlaylistRows : public QAbstractItemModel {
  Q_OBJECT
public:
  TTextPlaylistRows(IInstanceData& iInstance, TTextPlaylistModel& iItems, QObject* iParent = nullptr);
  ~TTextPlaylistRows() override;

  QModelIndex index(int iRow, int iColumn, const QModelIndex& iParent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& iIndex) const override;
  int rowCount(const QModelIndex& iParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& iParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& iIndex, int iRole) const override;
  QVariant headerData(int iSection, Qt::Orientation iOrientation, int iRole) const override;
  Qt::ItemFlags flags(const QModelIndex& iIndex) const override;

  // The root for an invalid index.
  const TTextPlaylistNode& NodeOf(const QModelIndex& iIndex) const;
  QModelIndex IndexOf(const TTextPlaylistNode& iNode, int iColumn = 0) const;
  // Brings the rows in line with the lists now (the messages of the list do it by themselves).
  void Sync();
  // -1 until known; see TextPlaylistStartTime. Below a row, its parent's
  // start plus the item's start inside the container.
  TDateTime NodeStartTime(const TTextPlaylistNode& iNode) const;
  std::string CellText(const TTextPlaylistNode& iNode, int iColumn) const;
  // The added columns and cell data of a derived view (null for none); the
  // rows are laid out anew. The cells must outlive the rows or be unset.
  void SetCells(const ITextPlaylistCells* iCells);
  const ITextPlaylistCells* Cells() const { return fCells; }
  // The region names of the instance, region 1 first.
  std::vector<std::string> RegionNames;

private:
  struct TWanted;
  void ScheduleSync();
  void SyncChildren(TTextPlaylistNode& iParent, std::vector<TWanted>& iWanted);
  void WantedOfList(const IPlaylistPtr& iList, bool iUnderruns, std::vector<TWanted>& oWanted) const;
  void WantedChildren(const TTextPlaylistNode& iNode, std::vector<TWanted>& oWanted) const;
  void Renumber(TTextPlaylistNode& iParent);
  void AnnounceChanges(TTextPlaylistNode& iParent);

  TTextPlaylistModel& fItems;
  const ITextPlaylistCells* fCells = nullptr;
  TTextPlaylistNode fRoot;
  bool fSyncPending = false;
  std::unique_ptr<TVCLMessageQueue> fQueue;
};

// Where dropped or pasted items go: the list and the index there; ListNode
// is the row that owns the list (null for the view's own list).
struct TTextPlaylistInsertionPoint {
  IPlaylistPtr List;
  int Index = -1;
  const TTextPlaylistNode* ListNode = nullptr;
  explicit operator bool() const { return List != nullptr; }
};
enum TTextPlaylistDropMode { tdmAbove, tdmOn, tdmBelow };

class TTextPlaylistTreeView : public QTreeView {
  Q_OBJECT
public:
  // iColumnConfigSection: where the column widths, order and sorting are
  // kept in "preferences" (read now, written when the view goes); empty for nowhere.
  TTextPlaylistTreeView(IInstanceData& iInstance, IPlaylistPtr iPlaylist, QWidget* iParent = nullptr,
                        std::string iColumnConfigSection = {});
  ~TTextPlaylistTreeView() override;

  TTextPlaylistModel& Model() const { return *fModel; }
  TTextPlaylistRows& Rows() const { return *fRows; }
  // Reads the column settings of the section now and writes them there when the view goes.
  void SetColumnConfigSection(const std::string& iSection);
  const std::string& ColumnConfigSection() const { return fColumnConfigSection; }
  void SetReadOnly(bool iValue) { fReadOnly = iValue; }
  bool ReadOnly() const { return fReadOnly; }
  TTextPlaylistTreeViewOptions PlaylistOptions() const { return fModel->Options; }
  void SetPlaylistOptions(TTextPlaylistTreeViewOptions iOptions);
  // Shows exactly these columns.
  void UseColumns(TTextPlaylistTreeViewColumns iColumns);
  // A derived view's added columns and cell data (see ITextPlaylistCells);
  // the eight columns keep their widths and visibility, the added ones come
  // with the header's defaults.
  void SetCells(const ITextPlaylistCells* iCells);
  // Keeps the columns' look (all of them) and lets go of the cells: for a
  // derived view on its way out, before its cells go.
  void DropCells();
  // The item of a top-level row of the view (sorted or not); null for rows that show no item.
  IPlaylistItemPtr ItemAt(int iViewRow) const;
  // The row behind an index of the view.
  const TTextPlaylistNode& NodeAt(const QModelIndex& iViewIndex) const;
  QModelIndex ViewIndexOf(const TTextPlaylistNode& iNode) const;
  // The item of an item row; null for other rows.
  static IPlaylistItemPtr PlaylistItemOfNode(const TTextPlaylistNode& iNode);
  // Where new items go: before the focused row's item, else at the end.
  int GetInsertIndex() const;
  int InsertionIndexAt(const QPoint& iPos) const;
  // The list that holds a row's item: the view's own, a container's or a region's content.
  IPlaylistPtr GetList(const TTextPlaylistNode& iNode) const;
  // Where items dropped on the row (null: below the last row) go.
  TTextPlaylistInsertionPoint GetInsertionPoint(const TTextPlaylistNode* iNode, TTextPlaylistDropMode iMode) const;
  TTextPlaylistInsertionPoint InsertionPointAt(const QPoint& iPos) const;
  // A new playlist with the focused item and the nearest item row before
  // (after) it, with their metadata, in list order; empty unless both exist.
  IPlaylistPtr GetFocusedAndPrevious() const;
  IPlaylistPtr GetFocusedAndNext() const;
  // The top-level item at or above the focused row, and the item after it in the list.
  void GetVTItems(IPlaylistItemPtr& oA, IPlaylistItemPtr& oB) const;
  // The view's menu: "Cut", "Copy", "Paste", "Delete", "Check playlist for
  // errors" (while the list has items) and "Properties".
  QMenu* PopupMenu();
  // The properties of the focused item, modal; read-only when the view is.
  void PopupPropertiesClick();
  // The selected items with their metadata as a drag or the clipboard
  // carries them, marked as this view's; null without a selected item.
  QMimeData* SelectionMimeData() const;
  // The selected items, with their metadata, as the clipboard's playlist.
  void CopyToClipboard();
  void CutToClipboard();
  // The clipboard's playlist, else its files as new items, at the focused row.
  void PasteFromClipboard();
  // Removes the selected items from the lists that hold them.
  void DeleteSelected();
  // What the clipboard offers as items: its playlist, else its files
  // imported with the default tasks; null for nothing.
  IPlaylistPtr GetClipboardList();
  // The items go into the list at the index, after the held keys' item types.
  void InsertDragData(const IPlaylistPtr& iList, int iIndex, Qt::KeyboardModifiers iModifiers,
                      const IPlaylistPtr& iItems);

protected:
  // After the user's paste or drop put items into iList (the view's own
  // list or a container's); the base does nothing.
  virtual void ListEdited(const IPlaylistPtr& /*iList*/) {}
  // Around the properties dialog; the base does nothing.
  virtual void BeforeItemProperties(const IPlaylistItemPtr& /*iItem*/) {}
  virtual void AfterItemProperties(const IPlaylistItemPtr& /*iItem*/, int /*iModalResult*/, bool /*iChanged*/) {}
  void contextMenuEvent(QContextMenuEvent* iEvent) override;
  void keyPressEvent(QKeyEvent* iEvent) override;
  void startDrag(Qt::DropActions iActions) override;
  void dragEnterEvent(QDragEnterEvent* iEvent) override;
  void dragMoveEvent(QDragMoveEvent* iEvent) override;
  void dropEvent(QDropEvent* iEvent) override;
  // The selected item rows, top to bottom.
  std::vector<const TTextPlaylistNode*> SelectedItemNodes() const;

private:
  void Message(const TMessageRec& iMessage);
  void ApplyTreeLook();

  IInstanceData& fInstance;
  std::string fColumnConfigSection;
  bool fReadOnly = false;
  std::unique_ptr<TTextPlaylistModel> fModel;
  TTextPlaylistRows* fRows;
  QSortFilterProxyModel* fSorted;
  QMenu* fPopup = nullptr;
  QAction* fMIErrorCheck = nullptr;
  QAction* fMIProperties = nullptr;
  QAction* fMIPaste = nullptr;
  QAction* fMICut = nullptr;
  // The source of the item-type colours, followed when they change.
  ICoreGUIModulePtr fCoreGUIModule;
  std::unique_ptr<TVCLMessageQueue> fQueue;
};

}  // namespace skarvel
