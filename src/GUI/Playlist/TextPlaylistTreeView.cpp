/*
 * Shows a playlist as a tree of text rows and lets the user copy, paste, drop, delete and edit its
 * items. The list model turns single items into cell texts and colours; the rows model builds
 * nodes for items, underruns, regions and container content over it; a sort proxy orders them for
 * the view, so a view index has to be mapped back before its node can be read. Changes run
 * upwards: the list model's row signals rebuild the nodes at once, the playlist's messages through
 * one queued Sync. Edits go straight to the playlist and return by that path. The options live in
 * the list model and steer the layers above it too.
 */
#include "GUI/Playlist/TextPlaylistTreeView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/InstanceRegions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/UpdateObject.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistChecks.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WindowPlacement.h"
#include "Playlist/ItemSourceServices.h"

namespace skarvel {

namespace {

// The look a column starts with. Shown counts just until UseColumns or a stored header layout says
// otherwise, and Width is also what a hidden column gets back when the added columns change.
struct TTextColumnLook {
  const char* Caption;
  int Width;
  bool Right;
  bool Shown;
};

// Indexed by column number, so an entry's place must match its TTextPlaylistTreeViewColumn value:
// alignment, width and visibility are looked up here by that number.
constexpr TTextColumnLook kTextColumns[TEXT_PLAYLIST_COLUMN_COUNT] = {
    {"#", 36, true, true},          {"Time", 64, false, true},   {"ID", 100, false, false},
    {"Ext. ID", 100, false, false}, {"Title", 200, false, true}, {"Artist", 200, false, true},
    {"Duration", 54, true, true},   {"Filename", 200, false, false}};

// Sorts by the column's value, not its text: numbers as numbers, texts in natural order.
class TTextPlaylistSortModel : public QSortFilterProxyModel {
public:
  explicit TTextPlaylistSortModel(TTextPlaylistRows& iSource, QObject* iParent)
      : QSortFilterProxyModel(iParent), fSource(iSource) {}

protected:
  // Item rows only; any other row compares equal.
  bool lessThan(const QModelIndex& iLeft, const QModelIndex& iRight) const override {
    // Qt hands lessThan indexes of the source model, so the nodes can be read without mapping. It
    // compares siblings only, which means items of one container are sorted among themselves and
    // stay below their parent.
    const TTextPlaylistNode& a = fSource.NodeOf(iLeft);
    const TTextPlaylistNode& b = fSource.NodeOf(iRight);
    if (a.Kind != tnkItem || b.Kind != tnkItem || !a.Item || !b.Item) return false;
    if (iLeft.column() >= TEXT_PLAYLIST_COLUMN_COUNT)
      return fSource.Cells() && fSource.Cells()->AddedColumnLess(a, b, iLeft.column());
    switch (iLeft.column()) {
      case colNumber:
        return a.ListIndex < b.ListIndex;
      case colTime:
        // The negative codes of TextPlaylistStartTime sort as numbers: in ascending order excluded
        // items (-4) come first, then padded (-3), overflowing (-2) and unknown ones (-1), and
        // after them the real times.
        return fSource.NodeStartTime(a) < fSource.NodeStartTime(b);
      case colDuration:
        // The stored durations, whatever the cells show.
        return a.Item->GetDuration() < b.Item->GetDuration();
      default:
        // The title's text includes the artist while the Artist column is hidden, so the order of
        // the Title column depends on that too.
        return CompareTextNatural(fSource.CellText(a, iLeft.column()), fSource.CellText(b, iRight.column())) < 0;
    }
  }

private:
  // A plain reference: the rows must outlive this proxy, which is why the view's destructor
  // deletes the proxy first.
  TTextPlaylistRows& fSource;
};

// Only the captions matter here. The getters return empty strings because TTextPlaylistModel::data
// makes the display text itself, with the row number and options a getter would not have.
std::vector<TListColumn> TextPlaylistColumns() {
  std::vector<TListColumn> columns;
  for (const auto& column : kTextColumns)
    columns.push_back({Translate(column.Caption), [](const IInterfacePtr&) { return std::string(); }});
  return columns;
}

}  // namespace

// The base class is initialised before the members, so it is given iPlaylist while the pointer is
// still filled; the move into fPlaylist comes after that.
TTextPlaylistModel::TTextPlaylistModel(IInstanceData& iInstance, IPlaylistPtr iPlaylist, QObject* iParent)
    : TObservableListModel(iInstance, iPlaylist, TextPlaylistColumns(), iParent), fPlaylist(std::move(iPlaylist)) {}

// Packs the reason for a missing start time into a negative number. The first match wins: an
// excluded item is -4 even if it also overflows, and a padding of 5 gives -3 although the
// calculated start is known. Any negative calculated start becomes -1, so it can't be mistaken for
// one of the other codes.
TDateTime TextPlaylistStartTime(TTiming iTiming, TPlaylistItemStatusFlags iFlags, TTimeValue iPadding,
                                TDateTime iCalculatedStart) {
  if (iTiming == timExcluded) return -4;
  if (iFlags.Contains(pisfOverflow)) return -2;
  if (iPadding > 0) return -3;
  return iCalculatedStart < 0 ? -1 : iCalculatedStart;
}

// Comparing with == works because the codes are small whole numbers, which a floating-point value
// holds exactly. Excluded (-4) and padded (-3) items get an empty cell; zero and above is a clock
// time.
std::string TextPlaylistTimeCell(TDateTime iStart) {
  if (iStart == -2) return "-";
  if (iStart == -1) return "?";
  return iStart < 0 ? std::string() : FormatPlaylistClock(iStart);
}

// A set OnGetTimeValue replaces the whole calculation, including the codes for excluded,
// overflowing and padded items. Otherwise an item without metadata counts as having no status
// flags and an unknown start, which shows as "?" unless its timing or padding decides first.
TDateTime TTextPlaylistModel::StartTimeOf(const IPlaylistItemPtr& iItem) const {
  if (OnGetTimeValue) return OnGetTimeValue(iItem);
  IPlaylistItemMetadataPtr metadata;
  {
    // The read scope covers just the lookup in the list; the shared pointer keeps the metadata
    // alive after it closes.
    TReadScope read(*fPlaylist);
    metadata = fPlaylist->GetMetadataOfItem(iItem);
  }
  return TextPlaylistStartTime(iItem->GetTiming(), metadata ? metadata->GetStatusFlags() : TPlaylistItemStatusFlags{},
                               iItem->GetPadding(), metadata ? metadata->GetStartTime(sttCalculated) : -1);
}

// With the Artist column hidden, the title "Song" of the artist "Band" reads "Song - Band", so the
// name isn't lost. UseColumns keeps ArtistShown in step with the column.
std::string TTextPlaylistModel::TitleOf(const IPlaylistItemPtr& iItem) const {
  const std::string artist = iItem->GetArtist();
  return !ArtistShown && !artist.empty() ? iItem->GetTitle() + " - " + artist : iItem->GetTitle();
}

// iRow is the zero-based place in the list and is used for the number alone, so row 0 shows "1".
std::string TTextPlaylistModel::CellText(const IPlaylistItemPtr& iItem, int iRow, int iColumn) const {
  switch (iColumn) {
    case colNumber:
      return std::to_string(iRow + 1);
    case colTime:
      return TextPlaylistTimeCell(StartTimeOf(iItem));
    case colID:
      return iItem->GetDatabaseID();
    case colExternalID:
      return iItem->GetExternalID();
    case colTitle:
      return TitleOf(iItem);
    case colArtist:
      return iItem->GetArtist();
    case colDuration:
      // When both duration options are set the total duration wins over the display duration; with
      // neither, the effective playback duration is shown.
      return FormatPlaylistDuration(Options.Contains(tpoShowTotalDuration)     ? iItem->GetDuration()
                                : Options.Contains(tpoShowDisplayDuration) ? iItem->GetEffectiveDisplayDuration()
                                                                           : iItem->GetEffectivePlaybackDuration(),
                                    true);
    case colFilename:
      if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(iItem)) return file->GetFilename();
      return {};
    default:
      return "?";
  }
}

// The item's own colour goes before the colour of its type. A type outside the colour table gives
// clNone, which callers take as "leave the view's colour".
TColor TTextPlaylistModel::ItemColor(const IPlaylistItemPtr& iItem) const {
  const TColor own = iItem->GetColor();
  if (own != clNone) return own;
  const int type = static_cast<int>(iItem->GetItemType());
  return type >= 0 && type < PLAYLIST_ITEM_TYPE_COLOR_COUNT ? ItemTypeColors[type] : clNone;
}

// Needs both the option and an aggregated item that reports no content; an item that isn't
// aggregated is not marked, whatever its duration.
bool TTextPlaylistModel::MarkedEmpty(const IPlaylistItemPtr& iItem) const {
  if (!Options.Contains(tpoMarkEmptyContainers)) return false;
  auto aggregated = std::dynamic_pointer_cast<IAggregatedPlaylistItem>(iItem);
  return aggregated && aggregated->IsContentEmpty();
}

QVariant TTextPlaylistModel::data(const QModelIndex& iIndex, int iRole) const {
  if (!iIndex.isValid()) return {};
  IPlaylistItemPtr item = ItemAtRow(iIndex.row());
  if (!item) return {};
  // The texts are answered here because they need the row number. The other roles go to ItemData,
  // which takes the item alone and can so be shared with the rows of TTextPlaylistRows.
  if (iRole == Qt::DisplayRole || iRole == Qt::ToolTipRole)
    return QString::fromStdString(CellText(item, iIndex.row(), iIndex.column()));
  return ItemData(item, iIndex.column(), iRole);
}

QVariant TTextPlaylistModel::ItemData(const IPlaylistItemPtr& iItem, int iColumn, int iRole) const {
  // Answered before the check for a missing item: underrun and region rows ask for their alignment
  // with a null item.
  if (iRole == Qt::TextAlignmentRole && iColumn >= 0 && iColumn < TEXT_PLAYLIST_COLUMN_COUNT)
    return static_cast<int>((kTextColumns[iColumn].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  const IPlaylistItemPtr& item = iItem;
  if (!item) return {};
  switch (iRole) {
    case Qt::BackgroundRole:
      if (Options.Contains(tpoItemColorsBackground) && ItemColor(item) != clNone)
        return ColorToQColor(ItemColor(item));
      return {};
    case Qt::ForegroundRole:
      if (Options.Contains(tpoItemColorsFont) && ItemColor(item) != clNone) return ColorToQColor(ItemColor(item));
      // Reached only if the font option has not already given a colour: text on an item-coloured
      // background is black instead of the palette's text colour.
      if (Options.Contains(tpoItemColorsBackground) && ItemColor(item) != clNone) return QColor(Qt::black);
      return {};
    case Qt::FontRole:
      if (MarkedEmpty(item)) {
        QFont font;
        font.setStrikeOut(true);
        return font;
      }
      return {};
    default:
      return {};
  }
}

// ---------------------------------------------------------------- rows

namespace {

// The region names the instance defines, up to the last named region.
std::vector<std::string> DefinedRegionNames(IInstanceData& iInstance) {
  const TAllRegionConfigArray regions = iInstance.GetAllRegionConfig();
  return NamesOfRegions(regions, LastNamedRegion(regions));
}

}  // namespace

// One row as it should be after a sync. Key is its identity: Kind tells an underrun row from the
// item row below it, which holds the same item, and Region tells the region rows of one container
// apart. Metadata, List and ListIndex stay out of the key since they change when an item merely
// moves; SyncChildren refreshes them on the node it keeps.
struct TTextPlaylistRows::TWanted {
  TTextPlaylistNodeKind Kind;
  IPlaylistItemPtr Item;
  IPlaylistItemMetadataPtr Metadata;
  int Region = 0;
  IPlaylistPtr List;
  int ListIndex = -1;
  auto Key() const { return std::make_tuple(static_cast<int>(Kind), Item.get(), Region); }
};

TTextPlaylistRows::TTextPlaylistRows(IInstanceData& iInstance, TTextPlaylistModel& iItems, QObject* iParent)
    : QAbstractItemModel(iParent), fItems(iItems) {
  // Read once at construction. WantedChildren makes one region row per name, and CellText takes
  // the titles from the same list.
  RegionNames = DefinedRegionNames(iInstance);
  fRoot.List = fItems.Playlist();
  // The item rows move with the list model at once; underruns, times and
  // container content follow the list's messages at the end of a batch.
  connect(&fItems, &QAbstractItemModel::rowsInserted, this, [this] { Sync(); });
  connect(&fItems, &QAbstractItemModel::rowsRemoved, this, [this] { Sync(); });
  connect(&fItems, &QAbstractItemModel::rowsMoved, this, [this] { Sync(); });
  connect(&fItems, &QAbstractItemModel::modelReset, this, [this] { Sync(); });
  connect(&fItems, &QAbstractItemModel::layoutChanged, this, [this] { Sync(); });
  // A list row isn't a tree row: with an underrun row above the first item, list row 1 is tree row
  // 2. The node is therefore found by its ListIndex. The repaint goes out at once, while the
  // scheduled sync catches underruns or container content that changed along with the item.
  connect(&fItems, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& iFrom, const QModelIndex& iTo) {
    for (int row = iFrom.row(); row <= iTo.row(); ++row)
      for (const auto& node : fRoot.Children)
        if (node->Kind == tnkItem && node->ListIndex == row)
          emit dataChanged(IndexOf(*node), IndexOf(*node, columnCount() - 1));
    ScheduleSync();
  });
  // A playlist that can't be observed still works; its rows then follow the list model's signals
  // alone.
  if (auto observable = std::dynamic_pointer_cast<IObservable>(fItems.Playlist())) {
    fQueue = std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TTextPlaylistRows", false);
    fQueue->SetOnMessage([this](const TMessageRec&) { ScheduleSync(); });
    fQueue->BeginObserve(observable);
  }
  // The first fill. From here on the nodes match the list model's rows.
  Sync();
}

TTextPlaylistRows::~TTextPlaylistRows() {
  // Observation ends before the queue goes, as its handler captures this object. fRoot.List is the
  // playlist given to BeginObserve.
  if (fQueue)
    if (auto observable = std::dynamic_pointer_cast<IObservable>(fRoot.List)) fQueue->EndObserve(observable);
  fQueue.reset();
}

// Folds a burst of messages into one rebuild: the first of fifty sets the flag and queues the
// call, the other 49 return here. A direct Sync in between clears the flag, and the queued call
// then does nothing. Qt drops the call if this object is destroyed first.
void TTextPlaylistRows::ScheduleSync() {
  if (fSyncPending) return;
  fSyncPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (fSyncPending) Sync();
      },
      Qt::QueuedConnection);
}

// An invalid index stands for the root, and so does an index of another model, so a view index
// passed in unmapped would silently give the root. The pointer in an index stays good while its
// row exists, because nodes are held by unique_ptr and don't move in memory when the child vectors
// shift.
const TTextPlaylistNode& TTextPlaylistRows::NodeOf(const QModelIndex& iIndex) const {
  if (!iIndex.isValid() || iIndex.model() != this) return fRoot;
  return *static_cast<const TTextPlaylistNode*>(iIndex.internalPointer());
}

// The root has no index of its own; Qt uses the invalid one for it. The result relies on the
// stored Row, so Renumber has to run before anyone asks for indexes after a change.
QModelIndex TTextPlaylistRows::IndexOf(const TTextPlaylistNode& iNode, int iColumn) const {
  if (&iNode == &fRoot || iNode.Kind == tnkRoot) return {};
  return createIndex(iNode.Row, iColumn, const_cast<TTextPlaylistNode*>(&iNode));
}

QModelIndex TTextPlaylistRows::index(int iRow, int iColumn, const QModelIndex& iParent) const {
  const TTextPlaylistNode& parent = NodeOf(iParent);
  if (iRow < 0 || iRow >= static_cast<int>(parent.Children.size()) || iColumn < 0 ||
      iColumn >= columnCount())
    return {};
  return IndexOf(*parent.Children[static_cast<size_t>(iRow)], iColumn);
}

QModelIndex TTextPlaylistRows::parent(const QModelIndex& iIndex) const {
  const TTextPlaylistNode& node = NodeOf(iIndex);
  return node.Parent ? IndexOf(*node.Parent) : QModelIndex();
}

int TTextPlaylistRows::rowCount(const QModelIndex& iParent) const {
  // By Qt's convention the children hang on column 0; the other cells of a row report none.
  if (iParent.isValid() && iParent.column() != 0) return 0;
  return static_cast<int>(NodeOf(iParent).Children.size());
}

int TTextPlaylistRows::columnCount(const QModelIndex&) const {
  // The added columns follow the fixed ones, so the first of them has the number
  // TEXT_PLAYLIST_COLUMN_COUNT.
  return TEXT_PLAYLIST_COLUMN_COUNT + (fCells ? fCells->AddedColumnCount() : 0);
}

QVariant TTextPlaylistRows::headerData(int iSection, Qt::Orientation iOrientation, int iRole) const {
  if (iOrientation == Qt::Horizontal && iSection >= TEXT_PLAYLIST_COLUMN_COUNT) {
    if (!fCells || iSection >= columnCount() || iRole != Qt::DisplayRole) return {};
    return QString::fromStdString(fCells->AddedColumnCaption(iSection));
  }
  return fItems.headerData(iSection, iOrientation, iRole);
}

// The column count changes with the cells, hence a full reset. The nodes stay as they are, but the
// view drops its selection, expanded rows and header layout. iCells is held as a raw pointer and
// not owned, so it must live until it is replaced or set to null.
void TTextPlaylistRows::SetCells(const ITextPlaylistCells* iCells) {
  beginResetModel();
  fCells = iCells;
  endResetModel();
}

// Item rows can be dragged but don't carry the drop flag. The view's own drag handlers choose the
// target from the mouse position and don't consult these flags.
Qt::ItemFlags TTextPlaylistRows::flags(const QModelIndex& iIndex) const {
  const Qt::ItemFlags flags = QAbstractItemModel::flags(iIndex);
  return iIndex.isValid() && NodeOf(iIndex).Kind == tnkItem ? flags | Qt::ItemIsDragEnabled
                                                           : flags | Qt::ItemIsDropEnabled;
}

// The read scope spans the loop so that count, item and metadata belong to the same state of the
// list. The entries hold shared pointers and remain valid after it closes.
void TTextPlaylistRows::WantedOfList(const IPlaylistPtr& iList, bool iUnderruns,
                                     std::vector<TWanted>& oWanted) const {
  TReadScope read(*iList);
  for (int i = 0; i < iList->GetCount(); ++i) {
    IPlaylistItemPtr item = iList->GetItem(i);
    IPlaylistItemMetadataPtr metadata = iList->GetMetadata(i);
    // The underrun row is put before the item that follows the gap, and it carries that item, its
    // metadata and its index.
    if (iUnderruns && ShownUnderrun(metadata) > 0) oWanted.push_back({tnkUnderrun, item, metadata, 0, iList, i});
    oWanted.push_back({tnkItem, item, metadata, 0, iList, i});
  }
}

// Leaves oWanted empty for a row without children, and for every row while containers aren't
// expanded; SyncChildren then removes children left from before. Lists inside containers get no
// underrun rows.
void TTextPlaylistRows::WantedChildren(const TTextPlaylistNode& iNode, std::vector<TWanted>& oWanted) const {
  if (!fItems.Options.Contains(tpoExpandContainers)) return;
  if (iNode.Kind == tnkItem) {
    if (auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(iNode.Item)) {
      if (IPlaylistPtr list = container->GetPlaylist()) WantedOfList(list, false, oWanted);
    } else if (auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(iNode.Item)) {
      // Region numbers start at 1, so region 1 has the name RegionNames[0], and they end at 255
      // because the playlist interface is called with a uint8_t. A region gets its row even when
      // it has no content.
      for (size_t r = 1; r <= RegionNames.size() && r <= 255; ++r)
        oWanted.push_back({tnkRegion, iNode.Item, nullptr, static_cast<int>(r), nullptr, -1});
    }
  } else if (iNode.Kind == tnkRegion) {
    auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(iNode.Item);
    const auto region = static_cast<uint8_t>(iNode.Region);
    if (regions && regions->HasContent(region)) WantedOfList(regions->GetContent(region), false, oWanted);
  }
}

// Row caches a node's place so that IndexOf needs no search. It must be redone inside each
// begin/end pair, before the end call makes Qt ask for indexes again.
void TTextPlaylistRows::Renumber(TTextPlaylistNode& iParent) {
  for (size_t i = 0; i < iParent.Children.size(); ++i) iParent.Children[i]->Row = static_cast<int>(i);
}

// Turns the present children into the wanted ones with single removals, moves and insertions
// instead of a reset, so the view keeps selection and expanded rows. From A, B, C to C, A: A is
// still wanted and stays, C is found at 2 and moved to 0, giving C, A, B; A then matches at 1, and
// B is left over at the end and removed.
void TTextPlaylistRows::SyncChildren(TTextPlaylistNode& iParent, std::vector<TWanted>& iWanted) {
  const QModelIndex parent = IndexOf(iParent);
  auto& children = iParent.Children;
  std::set<std::tuple<int, IPlaylistItem*, int>> wantedKeys;
  for (const auto& wanted : iWanted) wantedKeys.insert(wanted.Key());
  auto keyOf = [](const TTextPlaylistNode& iNode) {
    return std::make_tuple(static_cast<int>(iNode.Kind), iNode.Item.get(), iNode.Region);
  };
  size_t at = 0;
  for (const auto& wanted : iWanted) {
    // Rows no longer wanted go first, so the ones that stay are found in place.
    while (at < children.size() && !wantedKeys.count(keyOf(*children[at]))) {
      const int row = static_cast<int>(at);
      beginRemoveRows(parent, row, row);
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
      Renumber(iParent);
      endRemoveRows();
    }
    if (at >= children.size() || keyOf(*children[at]) != wanted.Key()) {
      // Places before "at" are settled, so the search starts there. If an item stands in a list
      // twice, both wanted rows have the same key, and this start gives each of them its own node.
      size_t found = at;
      while (found < children.size() && keyOf(*children[found]) != wanted.Key()) ++found;
      if (found < children.size()) {
        // The row found lies below "at", so this is an upward move, where Qt's destination row
        // equals the final position. A downward move would need one more.
        beginMoveRows(parent, static_cast<int>(found), static_cast<int>(found), parent, static_cast<int>(at));
        auto node = std::move(children[found]);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(found));
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
        Renumber(iParent);
        endMoveRows();
      } else {
        // Parent is a raw pointer to the node that owns this one. Row gets its value from Renumber
        // once the node is in the vector.
        auto node = std::make_unique<TTextPlaylistNode>();
        node->Kind = wanted.Kind;
        node->Item = wanted.Item;
        node->Region = wanted.Region;
        node->Parent = &iParent;
        const int row = static_cast<int>(at);
        beginInsertRows(parent, row, row);
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
        Renumber(iParent);
        endInsertRows();
      }
    }
    TTextPlaylistNode& node = *children[at];
    // Done for kept nodes as well as new ones: an item inserted above shifts ListIndex for those
    // below it without changing their keys.
    node.Metadata = wanted.Metadata;
    node.List = wanted.List;
    node.ListIndex = wanted.ListIndex;
    ++at;
  }
  if (at < children.size()) {
    beginRemoveRows(parent, static_cast<int>(at), static_cast<int>(children.size()) - 1);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(at), children.end());
    endRemoveRows();
  }
  // The next level is handled once this one is in its final order, since the parent index used for
  // Qt's calls depends on the node's Row. A child with nothing wanted is still visited while it
  // has old children, so that they are removed.
  for (auto& child : children) {
    std::vector<TWanted> grandChildren;
    WantedChildren(*child, grandChildren);
    if (!grandChildren.empty() || !child->Children.empty()) SyncChildren(*child, grandChildren);
  }
}

// A dataChanged range has to lie under one parent, so there is one signal per level. Rows that
// stayed in place are announced too, because a change further up can shift their start times and
// numbers.
void TTextPlaylistRows::AnnounceChanges(TTextPlaylistNode& iParent) {
  if (iParent.Children.empty()) return;
  emit dataChanged(IndexOf(*iParent.Children.front()),
                   IndexOf(*iParent.Children.back(), columnCount() - 1));
  for (auto& child : iParent.Children) AnnounceChanges(*child);
}

// Clears the flag first, so a message that comes in during the rebuild can queue another one.
void TTextPlaylistRows::Sync() {
  fSyncPending = false;
  // The top-level items are the list model's rows, so both agree on every row.
  std::vector<TWanted> wanted;
  const bool underruns = fItems.Options.Contains(tpoUnderruns);
  {
    // The scope closes before SyncChildren emits row signals, so the views that react to them
    // don't run under this read lock.
    IPlaylistPtr list = fItems.Playlist();
    TReadScope read(*list);
    for (int row = 0; row < fItems.rowCount(); ++row) {
      IPlaylistItemPtr item = fItems.ItemAtRow(row);
      IPlaylistItemMetadataPtr metadata = item ? list->GetMetadataOfItem(item) : nullptr;
      if (underruns && ShownUnderrun(metadata) > 0) wanted.push_back({tnkUnderrun, item, metadata, 0, list, row});
      wanted.push_back({tnkItem, item, metadata, 0, list, row});
    }
  }
  SyncChildren(fRoot, wanted);
  AnnounceChanges(fRoot);
}

// A time of day in days. For a row inside a container, the parent's start and the item's
// calculated offset are added: a container at 0.5 (12:00:00) and an offset of 30 s, about
// 0.000347, give 12:00:30. A negative code of the parent passes down unchanged, so content of an
// excluded container has an empty time as well. A region row adds nothing of its own.
TDateTime TTextPlaylistRows::NodeStartTime(const TTextPlaylistNode& iNode) const {
  if (iNode.Parent && iNode.Parent->Kind != tnkRoot) {
    TDateTime value = NodeStartTime(*iNode.Parent);
    if (value >= 0 && iNode.Kind == tnkItem && iNode.Metadata) {
      // Offsets inside a container add up.
      const TDateTime inner = iNode.Metadata->GetStartTime(sttCalculated);
      value = inner < 0 ? -1 : value + inner;
    }
    return value;
  }
  if (iNode.Kind != tnkItem || !iNode.Item) return -1;
  return fItems.StartTimeOf(iNode.Item);
}

std::string TTextPlaylistRows::CellText(const TTextPlaylistNode& iNode, int iColumn) const {
  if (iColumn >= TEXT_PLAYLIST_COLUMN_COUNT) return fCells ? fCells->AddedCellText(iNode, iColumn) : std::string();
  switch (iNode.Kind) {
    case tnkItem:
      // Only top-level items are numbered; those inside a container leave the cell empty.
      if (iColumn == colNumber) return iNode.Parent && iNode.Parent->Kind == tnkRoot ? std::to_string(iNode.ListIndex + 1) : "";
      // Taken from the node rather than from the list model, which doesn't know the offset of the
      // enclosing container.
      if (iColumn == colTime) return TextPlaylistTimeCell(NodeStartTime(iNode));
      return fItems.CellText(iNode.Item, iNode.ListIndex, iColumn);
    case tnkUnderrun: {
      const TTimeValue underrun = ShownUnderrun(iNode.Metadata);
      if (iColumn == colTime) {
        TDateTime start = iNode.Metadata ? iNode.Metadata->GetStartTime(sttCalculated) : -1;
        // Past this point the metadata is known to exist, since without it the start is -1.
        if (start < 0) return {};
        // A waiting fixed item: the gap starts where the items before it end.
        if (iNode.Metadata->GetStatusFlags().Contains(pisfFixedStartWait)) start -= underrun / 86400.0;
        return FormatPlaylistClock(start);
      }
      if (iColumn == colTitle) return Translate("Underrun");
      if (iColumn == colDuration) return FormatPlaylistDuration(underrun, true);
      return {};
    }
    case tnkRegion: {
      if (iColumn == colTitle)
        return iNode.Region >= 1 && iNode.Region <= static_cast<int>(RegionNames.size())
                   ? RegionNames[static_cast<size_t>(iNode.Region) - 1]
                   : std::string();
      if (iColumn == colDuration) {
        auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(iNode.Item);
        const auto region = static_cast<uint8_t>(iNode.Region);
        TTimeValue duration = 0;
        // The duration is read from the content list under that list's own read scope. A region
        // without content shows a duration of 0, not an empty cell.
        if (regions && regions->HasContent(region)) {
          IPlaylistPtr content = regions->GetContent(region);
          TReadScope read(*content);
          duration = content->GetDuration();
        }
        return FormatPlaylistDuration(duration, true);
      }
      return {};
    }
    default:
      return {};
  }
}

QVariant TTextPlaylistRows::data(const QModelIndex& iIndex, int iRole) const {
  if (!iIndex.isValid()) return {};
  const TTextPlaylistNode& node = NodeOf(iIndex);
  // The added cells are asked first for every role and column, including the fixed ones. An
  // invalid QVariant means they have no answer and the default look applies.
  if (fCells)
    if (QVariant own = fCells->CellData(node, iIndex.column(), iRole); own.isValid()) return own;
  if (node.Kind == tnkItem) {
    if (iRole == Qt::DisplayRole || iRole == Qt::ToolTipRole)
      return QString::fromStdString(CellText(node, iIndex.column()));
    // The item's look, in the added columns too.
    return fItems.ItemData(node.Item, iIndex.column(), iRole);
  }
  switch (iRole) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return QString::fromStdString(CellText(node, iIndex.column()));
    case Qt::TextAlignmentRole:
      return fItems.ItemData(nullptr, iIndex.column(), iRole);
    case Qt::BackgroundRole:
      if (node.Kind == tnkUnderrun) return QColor(Qt::red);
      return {};
    case Qt::ForegroundRole:
      if (node.Kind == tnkUnderrun) return QColor(Qt::white);
      return {};
    default:
      return {};
  }
}

// ---------------------------------------------------------------- the view

TTextPlaylistTreeView::TTextPlaylistTreeView(IInstanceData& iInstance, IPlaylistPtr iPlaylist, QWidget* iParent,
                                             std::string iColumnConfigSection)
    : QTreeView(iParent), fInstance(iInstance) {
  setObjectName(QStringLiteral("TextPlaylistTreeView"));
  fModel = std::make_unique<TTextPlaylistModel>(iInstance, std::move(iPlaylist));
  try {
    if (auto modules = iInstance.GetModules())
      if (auto module = std::dynamic_pointer_cast<ICoreGUIModule>(modules->Find(ICoreGUIModule::IID, false))) {
        fCoreGUIModule = module;
        fModel->ItemTypeColors = module->GetItemTypeColors();
      }
  } catch (const std::exception&) {
    // Without the core GUI module the rows keep the view's colours.
  }
  if (auto module = ObservableOf(fCoreGUIModule)) {
    fQueue = std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TTextPlaylistTreeView", false);
    fQueue->SetOnMessageEx([this](const TMessageRec& iMessage, int, bool) { Message(iMessage); });
    fQueue->BeginObserve(module);
  }
  // Built from the bottom up: the rows refer to fModel and the proxy to the rows. The destructor
  // takes them down in the opposite order.
  fRows = new TTextPlaylistRows(iInstance, *fModel, this);
  fSorted = new TTextPlaylistSortModel(*fRows, this);
  fSorted->setSourceModel(fRows);
  setModel(fSorted);
  // Lets Qt measure one row and use its height for the rest, which keeps long playlists quick to
  // lay out.
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(true);
  // Has to come after setModel, since the header has no sections to resize before that.
  for (int i = 0; i < TEXT_PLAYLIST_COLUMN_COUNT; ++i) header()->resizeSection(i, kTextColumns[i].Width);
  TTextPlaylistTreeViewColumns shown;
  for (int i = 0; i < TEXT_PLAYLIST_COLUMN_COUNT; ++i)
    if (kTextColumns[i].Shown) shown.Include(static_cast<TTextPlaylistTreeViewColumn>(i));
  UseColumns(shown);
  // In the playlist's order until a column header is clicked.
  header()->setSortIndicator(-1, Qt::AscendingOrder);
  // Enabling sorting makes Qt sort at once by the header's indicator, so this must follow the
  // reset to -1 above; otherwise the list would open sorted by a column.
  SetPlaylistOptions(fModel->Options);
  // Last among the layout steps, so that a stored layout overrides the default widths and
  // visibility.
  if (!iColumnConfigSection.empty()) SetColumnConfigSection(iColumnConfigSection);
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& iIndex) {
    // Both options are required: tpoEditItem permits the dialog at all, tpoEditItemOnDblClick
    // permits this way to it. The clicked row is made current because PopupPropertiesClick works
    // on the current row.
    if (fReadOnly || !fModel->Options.Contains(tpoEditItem) || !fModel->Options.Contains(tpoEditItemOnDblClick)) return;
    if (NodeAt(iIndex).Kind != tnkItem) return;
    setCurrentIndex(iIndex);
    PopupPropertiesClick();
  });
}

TTextPlaylistTreeView::~TTextPlaylistTreeView() {
  // Saved while the model is still attached; after setModel(nullptr) the header has no sections
  // left to store.
  if (!fColumnConfigSection.empty())
    if (auto config = fInstance.GetConfig())
      SaveTreeHeaderSettings(*config, "preferences", fColumnConfigSection, *header(), "");
  if (fQueue) fQueue->EndObserve(ObservableOf(fCoreGUIModule));
  fQueue.reset();
  // The rows read the list model, which goes with this object's members.
  setModel(nullptr);
  // The proxy reads the rows and the rows read fModel. They are deleted by hand because their
  // QObject parent, this view, would delete them only after its members, fModel among them, are
  // gone.
  delete fSorted;
  delete fRows;
}

// An empty name turns off both loading now and saving in the destructor.
void TTextPlaylistTreeView::SetColumnConfigSection(const std::string& iSection) {
  fColumnConfigSection = iSection;
  if (iSection.empty()) return;
  if (auto config = fInstance.GetConfig()) LoadTreeHeaderSettings(*config, "preferences", iSection, *header(), "");
}

void TTextPlaylistTreeView::Message(const TMessageRec& iMessage) {
  if (!IsItemTypeColorsChange(fCoreGUIModule, iMessage)) return;
  // The colours are read when a cell is painted, so a repaint is enough and no model signal is
  // needed.
  fModel->ItemTypeColors = fCoreGUIModule->GetItemTypeColors();
  viewport()->update();
}

void TTextPlaylistTreeView::ApplyTreeLook() {
  const bool tree = fModel->Options.Contains(tpoExpandContainers);
  setRootIsDecorated(tree);
  setItemsExpandable(tree);
}

void TTextPlaylistTreeView::SetPlaylistOptions(TTextPlaylistTreeViewOptions iOptions) {
  const TTextPlaylistTreeViewOptions before = fModel->Options;
  fModel->Options = iOptions;
  setSortingEnabled(iOptions.Contains(tpoSorting));
  // Turning sorting off leaves the rows in their last sorted order; sorting by column -1 brings
  // back the playlist's order.
  if (!iOptions.Contains(tpoSorting)) {
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    fSorted->sort(-1);
  }
  setAcceptDrops(iOptions.Contains(tpoDragDestination));
  viewport()->setAcceptDrops(iOptions.Contains(tpoDragDestination));
  setDragEnabled(iOptions.Contains(tpoDragSource));
  ApplyTreeLook();
  // Of the options, these two decide which rows exist, so only a change in them needs a rebuild.
  // The others affect texts, colours or input.
  if (before.Contains(tpoExpandContainers) != iOptions.Contains(tpoExpandContainers) ||
      before.Contains(tpoUnderruns) != iOptions.Contains(tpoUnderruns))
    fRows->Sync();
  viewport()->update();
}

void TTextPlaylistTreeView::UseColumns(TTextPlaylistTreeViewColumns iColumns) {
  for (int i = 0; i < TEXT_PLAYLIST_COLUMN_COUNT; ++i)
    setColumnHidden(i, !iColumns.Contains(static_cast<TTextPlaylistTreeViewColumn>(i)));
  // The title cell takes over the artist's name as soon as the Artist column is hidden.
  fModel->ArtistShown = iColumns.Contains(colArtist);
  viewport()->update();
}

void TTextPlaylistTreeView::SetCells(const ITextPlaylistCells* iCells) {
  // The new layout starts the header afresh: the columns' look goes over.
  std::vector<std::pair<int, bool>> look;
  // A hidden column tells no width: it gets its default one back.
  for (int i = 0; i < TEXT_PLAYLIST_COLUMN_COUNT; ++i)
    look.emplace_back(isColumnHidden(i) ? kTextColumns[i].Width : header()->sectionSize(i), isColumnHidden(i));
  fRows->SetCells(iCells);
  for (int i = 0; i < TEXT_PLAYLIST_COLUMN_COUNT; ++i) {
    header()->resizeSection(i, look[static_cast<size_t>(i)].first);
    setColumnHidden(i, look[static_cast<size_t>(i)].second);
  }
  if (!fModel->Options.Contains(tpoSorting)) header()->setSortIndicator(-1, Qt::AscendingOrder);
}

// Saves while the added columns are still there, so that their layout is stored too. Clearing the
// section name afterwards keeps the destructor from overwriting it with the fixed columns alone.
void TTextPlaylistTreeView::DropCells() {
  if (!fRows->Cells()) return;
  if (!fColumnConfigSection.empty())
    if (auto config = fInstance.GetConfig())
      SaveTreeHeaderSettings(*config, "preferences", fColumnConfigSection, *header(), "");
  fColumnConfigSection.clear();
  fRows->SetCells(nullptr);
}

// Takes an index of the view or of the rows; an invalid one gives the root. The reference holds
// until a sync removes that row.
const TTextPlaylistNode& TTextPlaylistTreeView::NodeAt(const QModelIndex& iViewIndex) const {
  const QModelIndex source = iViewIndex.model() == fSorted ? fSorted->mapToSource(iViewIndex) : iViewIndex;
  return fRows->NodeOf(source);
}

QModelIndex TTextPlaylistTreeView::ViewIndexOf(const TTextPlaylistNode& iNode) const {
  return fSorted->mapFromSource(fRows->IndexOf(iNode));
}

IPlaylistItemPtr TTextPlaylistTreeView::PlaylistItemOfNode(const TTextPlaylistNode& iNode) {
  return iNode.Kind == tnkItem ? iNode.Item : nullptr;
}

// iViewRow counts top-level rows in the order shown, underrun rows included. An underrun row or a
// row out of range gives null.
IPlaylistItemPtr TTextPlaylistTreeView::ItemAt(int iViewRow) const {
  return PlaylistItemOfNode(NodeAt(fSorted->index(iViewRow, 0)));
}

// A place in the top-level playlist, in front of the current row. A row inside a container counts
// as its outermost container, and an underrun row as the item after the gap. With no current row,
// or an item that has left the playlist, it is the end.
int TTextPlaylistTreeView::GetInsertIndex() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return fModel->Playlist()->GetCount();
  const TTextPlaylistNode* node = &NodeAt(current);
  while (node->Parent && node->Parent->Kind != tnkRoot) node = node->Parent;
  const int index = fModel->Playlist()->IndexOf(node->Item);
  return index < 0 ? fModel->Playlist()->GetCount() : index;
}

// The list that holds the node, not the one it contains: the view's playlist for top-level rows, a
// region's content below a region row, otherwise the playlist of the container above.
IPlaylistPtr TTextPlaylistTreeView::GetList(const TTextPlaylistNode& iNode) const {
  if (iNode.Kind == tnkRoot || !iNode.Parent || iNode.Parent->Kind == tnkRoot) return fModel->Playlist();
  if (iNode.Parent->Kind == tnkRegion) {
    auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(iNode.Parent->Item);
    return regions ? regions->GetContent(static_cast<uint8_t>(iNode.Parent->Region)) : nullptr;
  }
  if (auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(iNode.Parent->Item))
    return container->GetPlaylist();
  return nullptr;
}

// Gives the list, the index in it and the row that owns the list, null for the top level. A point
// without a list means that nothing can be inserted there, and callers test for that.
TTextPlaylistInsertionPoint TTextPlaylistTreeView::GetInsertionPoint(const TTextPlaylistNode* iNode,
                                                                   TTextPlaylistDropMode iMode) const {
  TTextPlaylistInsertionPoint point;
  IPlaylistPtr list = fModel->Playlist();
  if (!list) return point;
  if (!iNode || iNode->Kind == tnkRoot) {
    TReadScope read(*list);
    return {list, list->GetCount(), nullptr};
  }
  switch (iNode->Kind) {
    case tnkItem: {
      // Dropping on the middle of an expandable container appends to its content. Other items have
      // no inside, so tdmOn falls through and acts like tdmAbove.
      if (iMode == tdmOn && fModel->Options.Contains(tpoExpandContainers))
        if (auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(iNode->Item)) {
          IPlaylistPtr content = container->GetPlaylist();
          TReadScope read(*content);
          return {content, content->GetCount(), iNode};
        }
      IPlaylistPtr holder = GetList(*iNode);
      if (!holder) return point;
      const TTextPlaylistNode* owner = iNode->Parent && iNode->Parent->Kind != tnkRoot ? iNode->Parent : nullptr;
      TReadScope read(*holder);
      const int index = holder->IndexOf(iNode->Item);
      if (index < 0) return {holder, holder->GetCount(), owner};
      // For an item at index 3, above gives 3 and below gives 4.
      return {holder, iMode == tdmBelow ? index + 1 : index, owner};
    }
    case tnkRegion: {
      // The space between region rows belongs to no list, so above a region is refused, while on
      // it or below it appends to that region.
      if (iMode == tdmAbove) return point;
      auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(iNode->Item);
      if (!regions) return point;
      IPlaylistPtr content = regions->GetContent(static_cast<uint8_t>(iNode->Region));
      TReadScope read(*content);
      return {content, content->GetCount(), iNode};
    }
    case tnkUnderrun: {
      // Underrun rows exist only at the top level. Whatever the mode, the new items go before the
      // item that follows the gap, which places them in the gap.
      TReadScope read(*list);
      const int index = list->IndexOf(iNode->Item);
      return {list, index < 0 ? list->GetCount() : index, nullptr};
    }
    default:
      return point;
  }
}

TTextPlaylistInsertionPoint TTextPlaylistTreeView::InsertionPointAt(const QPoint& iPos) const {
  const QModelIndex at = indexAt(iPos);
  if (!at.isValid()) return GetInsertionPoint(nullptr, tdmBelow);
  const QRect rect = visualRect(at);
  // Divides a row into three zones. With a top of 0 and a height of 18, a third is 6 and bottom()
  // is 17: 0 to 5 is above, 6 to 10 on, 11 to 17 below. The minimum of 1 keeps an edge zone in
  // very low rows.
  const int third = std::max(1, rect.height() / 3);
  const TTextPlaylistDropMode mode = iPos.y() < rect.top() + third       ? tdmAbove
                                     : iPos.y() >= rect.bottom() - third ? tdmBelow
                                                                         : tdmOn;
  return GetInsertionPoint(&NodeAt(at), mode);
}

// Works on the top-level playlist alone and splits the row in halves. Over a row inside a
// container, the lower half gives the place after the outermost container.
int TTextPlaylistTreeView::InsertionIndexAt(const QPoint& iPos) const {
  const QModelIndex at = indexAt(iPos);
  if (!at.isValid()) return fModel->Playlist()->GetCount();
  const TTextPlaylistNode* node = &NodeAt(at);
  while (node->Parent && node->Parent->Kind != tnkRoot) node = node->Parent;
  const int index = fModel->Playlist()->IndexOf(node->Item);
  if (index < 0) return fModel->Playlist()->GetCount();
  if (node->Kind == tnkUnderrun) return index;
  return iPos.y() > visualRect(at).center().y() ? index + 1 : index;
}

namespace {

// The nearest item row above (iStep -1) or below (+1) the index, in the view's order.
QModelIndex NearestItemRow(const TTextPlaylistTreeView& iView, QModelIndex iIndex, int iStep) {
  // Walks the visible rows, children of expanded containers included, and passes over underrun and
  // region rows. It ends with an invalid index when no item row is left in that direction.
  for (;;) {
    iIndex = iStep < 0 ? iView.indexAbove(iIndex) : iView.indexBelow(iIndex);
    if (!iIndex.isValid() || iView.NodeAt(iIndex).Kind == tnkItem) return iIndex;
  }
}

// The result is either both items, in the order given, or an empty playlist, so callers never get
// just one of the pair.
IPlaylistPtr TwoItems(IInstanceData& iInstance, const TTextPlaylistNode* iFirst, const TTextPlaylistNode* iSecond) {
  IPlaylistPtr result = iInstance.GetFactory().CreatePlaylist();
  if (!iFirst || !iSecond) return result;
  for (const TTextPlaylistNode* node : {iFirst, iSecond})
    result->AddWithMetadata(node->Item, node->Metadata);
  return result;
}

}  // namespace

IPlaylistPtr TTextPlaylistTreeView::GetFocusedAndPrevious() const {
  const QModelIndex focused = currentIndex();
  if (!focused.isValid() || NodeAt(focused).Kind != tnkItem) return TwoItems(fInstance, nullptr, nullptr);
  const QModelIndex previous = NearestItemRow(*this, focused, -1);
  return TwoItems(fInstance, previous.isValid() ? &NodeAt(previous) : nullptr, &NodeAt(focused));
}

IPlaylistPtr TTextPlaylistTreeView::GetFocusedAndNext() const {
  const QModelIndex focused = currentIndex();
  if (!focused.isValid() || NodeAt(focused).Kind != tnkItem) return TwoItems(fInstance, nullptr, nullptr);
  const QModelIndex next = NearestItemRow(*this, focused, +1);
  return TwoItems(fInstance, &NodeAt(focused), next.isValid() ? &NodeAt(next) : nullptr);
}

// The neighbours in the playlist's own order, whatever the view is sorted by. For an underrun row
// above item 4 the index drops to 3, which gives items 3 and 4. Above item 0 it drops to -1 and
// both stay null. At the last item oB is null.
void TTextPlaylistTreeView::GetVTItems(IPlaylistItemPtr& oA, IPlaylistItemPtr& oB) const {
  oA = nullptr;
  oB = nullptr;
  const QModelIndex focused = currentIndex();
  IPlaylistPtr list = fModel->Playlist();
  if (!focused.isValid() || !list) return;
  const TTextPlaylistNode* node = &NodeAt(focused);
  while (node->Parent && node->Parent->Kind != tnkRoot) node = node->Parent;
  TReadScope read(*list);
  int index = list->IndexOf(node->Item);
  // An underrun row stands above its item: the item at or above it is the one before.
  if (node->Kind == tnkUnderrun && index >= 0) --index;
  if (index < 0) return;
  oA = list->GetItem(index);
  if (index + 1 < list->GetCount()) oB = list->GetItem(index + 1);
}

// The selection model lists rows in the order they were selected, so they are sorted by position
// to copy as they are seen. The pointers hold until a sync removes the rows; callers that change
// the playlist must take what they need from the nodes first.
std::vector<const TTextPlaylistNode*> TTextPlaylistTreeView::SelectedItemNodes() const {
  std::vector<const TTextPlaylistNode*> nodes;
  if (!selectionModel()) return nodes;
  QModelIndexList rows = selectionModel()->selectedRows();
  // In the view's order, top to bottom.
  std::sort(rows.begin(), rows.end(),
            [this](const QModelIndex& iA, const QModelIndex& iB) { return visualRect(iA).top() < visualRect(iB).top(); });
  for (const QModelIndex& row : rows)
    if (const TTextPlaylistNode& node = NodeAt(row); node.Kind == tnkItem) nodes.push_back(&node);
  return nodes;
}

void TTextPlaylistTreeView::PopupPropertiesClick() {
  const QModelIndex focused = currentIndex();
  if (!focused.isValid() || !fModel->Options.Contains(tpoEditItem)) return;
  // The shared pointer keeps the item alive while the dialog runs its own event loop, during which
  // a sync may remove the node.
  IPlaylistItemPtr item = PlaylistItemOfNode(NodeAt(focused));
  if (!item) return;
  BeforeItemProperties(item);
  // Compared with the hash after the dialog, this tells AfterItemProperties whether the item
  // really changed, independently of how the dialog was closed.
  const std::string hash = item->GetHash(0);
  int result = QDialog::Rejected;
  {
    TEditPlaylistItemForm dialog(this, fInstance, item, omDefault, false, fReadOnly, false);
    result = RunModalItemDialog(dialog);
  }
  AfterItemProperties(item, result, item->GetHash(0) != hash);
}

// The caller takes over the data; null means no item row is selected. The source mark is what lets
// this view recognise its own rows in a drag.
QMimeData* TTextPlaylistTreeView::SelectionMimeData() const {
  const auto nodes = SelectedItemNodes();
  if (nodes.empty()) return nullptr;
  IPlaylistPtr copy = fInstance.GetFactory().CreatePlaylist();
  for (const TTextPlaylistNode* node : nodes) copy->AddWithMetadata(node->Item, node->Metadata);
  QMimeData* data = TPlaylistDropTarget::CreateMimeData(*copy);
  TPlaylistDropTarget::MarkSource(*data, this);
  // The lists from the first row's own up to the view's: a row inside a
  // container lies a level below the list that holds the container.
  std::vector<IPlaylistPtr> path;
  // For an item in a container that lies in the playlist, the path is the container's list, then
  // the playlist. Region rows are skipped because they are no list members themselves. Only the
  // first selected row is followed.
  for (const TTextPlaylistNode* node = nodes.front(); node && node->Kind != tnkRoot; node = node->Parent) {
    if (node->Kind != tnkItem) continue;
    IPlaylistPtr list = GetList(*node);
    if (list && (path.empty() || path.back() != list)) path.push_back(list);
  }
  TPlaylistDropTarget::MarkListPath(*data, path);
  return data;
}

void TTextPlaylistTreeView::CopyToClipboard() {
  if (QMimeData* data = SelectionMimeData()) QApplication::clipboard()->setMimeData(data);
}

void TTextPlaylistTreeView::startDrag(Qt::DropActions) {
  if (!fModel->Options.Contains(tpoDragSource)) return;
  QMimeData* data = SelectionMimeData();
  if (!data) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // Offers copying only, so the dragged rows stay in this playlist whatever the target does.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void TTextPlaylistTreeView::DeleteSelected() {
  if (fReadOnly) return;
  const auto nodes = SelectedItemNodes();
  // Lists and items are gathered before the first removal, since a removal can lead to a sync that
  // deletes the nodes. The shared pointers also keep a container's list usable if the container
  // itself is removed earlier in the loop.
  std::vector<std::pair<IPlaylistPtr, IPlaylistItemPtr>> doomed;
  for (const TTextPlaylistNode* node : nodes)
    if (IPlaylistPtr list = GetList(*node)) doomed.emplace_back(list, node->Item);
  for (const auto& [list, item] : doomed) {
    TUpdateScope update(*list);
    list->Remove(item);
  }
}

void TTextPlaylistTreeView::CutToClipboard() {
  if (fReadOnly) return;
  // The copy must come first, because deleting also ends the selection it is made from.
  CopyToClipboard();
  DeleteSelected();
}

IPlaylistPtr TTextPlaylistTreeView::GetClipboardList() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data) return nullptr;
  return TPlaylistDropTarget::Playlist(fInstance, *data);
}

void TTextPlaylistTreeView::InsertDragData(const IPlaylistPtr& iList, int iIndex, Qt::KeyboardModifiers iModifiers,
                                           const IPlaylistPtr& iItems) {
  if (!iList || !iItems || iItems->GetCount() == 0) return;
  ApplyDropShiftState(fInstance, iItems, iModifiers);
  TUpdateScope update(*iList);
  // The index may be out of date by now, as an import of files delivers its items later. Index 8
  // in a list that has shrunk to 5 items becomes 5 and appends.
  iList->InsertList(std::clamp(iIndex, 0, iList->GetCount()), iItems, true);
}

void TTextPlaylistTreeView::PasteFromClipboard() {
  if (fReadOnly) return;
  const QModelIndex focused = currentIndex();
  // Pastes in front of the focused row, or at the end without one. On a focused region row
  // tdmAbove gives no point, so nothing is pasted.
  TTextPlaylistInsertionPoint point = GetInsertionPoint(focused.isValid() ? &NodeAt(focused) : nullptr, tdmAbove);
  if (!point) return;
  // Playlist data goes before files. An empty playlist ends the paste here and does not fall back
  // to the files.
  if (IPlaylistPtr items = GetClipboardList()) {
    if (items->GetCount() == 0) return;
    InsertDragData(point.List, point.Index, Qt::NoModifier, items);
    ListEdited(point.List);
    return;
  }
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data || !TPlaylistDropTarget::Accepts(*data)) return;
  IStringsPtr files = GetDroppedFileList(*data);
  if (files->GetCount() == 0) return;
  TPlaylistDropTarget::ImportFiles(fInstance, this, point.List, point.Index, files,
                                   [this, list = point.List](const IPlaylistPtr& iItems, int iIndex) {
                                     if (!iItems || iItems->GetCount() == 0) return;
                                     InsertDragData(list, iIndex, Qt::NoModifier, iItems);
                                     ListEdited(list);
                                   });
}

QMenu* TTextPlaylistTreeView::PopupMenu() {
  // The menu is made on first use and kept. What can change between two openings is set in the
  // aboutToShow handler.
  if (!fPopup) {
    fPopup = new QMenu(this);
    fMICut = fPopup->addAction(QString::fromStdString(Translate("Cut")), this, [this] { CutToClipboard(); });
    fPopup->addAction(QString::fromStdString(Translate("Copy")), this, [this] { CopyToClipboard(); });
    fMIPaste = fPopup->addAction(QString::fromStdString(Translate("Paste")), this, [this] { PasteFromClipboard(); });
    QAction* remove = fPopup->addAction(QString::fromStdString(Translate("Delete")), this, [this] { DeleteSelected(); });
    fPopup->addSeparator();
    fMIErrorCheck = fPopup->addAction(QString::fromStdString(Translate("Check playlist for errors")), this,
                                      [this] { ErrorCheckPlaylistWithProgress(fInstance, this, fModel->Playlist()); });
    fPopup->addSeparator();
    fMIProperties = fPopup->addAction(QString::fromStdString(Translate("Properties")), this,
                                      [this] { PopupPropertiesClick(); });
    fPopup->setDefaultAction(fMIProperties);
    connect(fPopup, &QMenu::aboutToShow, this, [this, remove] {
      const bool selected = !SelectedItemNodes().empty();
      fMICut->setEnabled(!fReadOnly && selected);
      remove->setEnabled(!fReadOnly && selected);
      const QMimeData* data = QApplication::clipboard()->mimeData();
      fMIPaste->setEnabled(!fReadOnly && data &&
                           (TPlaylistDropTarget::HasPlaylist(*data) || TPlaylistDropTarget::Accepts(*data)));
      {
        TReadScope read(*fModel->Playlist());
        fMIErrorCheck->setEnabled(fModel->Playlist()->GetCount() > 0);
      }
      // A read-only view still offers the properties, because the form receives the same flag and
      // opens accordingly.
      fMIProperties->setEnabled(fModel->Options.Contains(tpoEditItem) && currentIndex().isValid() &&
                                NodeAt(currentIndex()).Kind == tnkItem);
    });
  }
  return fPopup;
}

void TTextPlaylistTreeView::contextMenuEvent(QContextMenuEvent* iEvent) {
  PopupMenu()->popup(iEvent->globalPos());
  iEvent->accept();
}

void TTextPlaylistTreeView::keyPressEvent(QKeyEvent* iEvent) {
  if (iEvent == QKeySequence::Copy) CopyToClipboard();
  else if (iEvent == QKeySequence::Cut) CutToClipboard();
  else if (iEvent == QKeySequence::Paste) PasteFromClipboard();
  else QTreeView::keyPressEvent(iEvent);
}

void TTextPlaylistTreeView::dragEnterEvent(QDragEnterEvent* iEvent) {
  // A drag of the view's own rows is for views that move rows.
  if (TPlaylistDropTarget::IsFrom(*iEvent->mimeData(), this)) {
    iEvent->ignore();
    return;
  }
  if (!fReadOnly && fModel->Options.Contains(tpoDragDestination) && TPlaylistDropTarget::HasPlaylist(*iEvent->mimeData()) &&
      !TPlaylistDropTarget::IsFrom(*iEvent->mimeData(), this)) {
    iEvent->acceptProposedAction();
    return;
  }
  TPlaylistDropTarget::Answer(*iEvent, !fReadOnly && fModel->Options.Contains(tpoDragDestination));
}

void TTextPlaylistTreeView::dragMoveEvent(QDragMoveEvent* iEvent) {
  if (TPlaylistDropTarget::IsFrom(*iEvent->mimeData(), this)) {
    iEvent->ignore();
    return;
  }
  // Asked again at each move, since the answer depends on the position: the upper third of a
  // region row, for instance, gives no insertion point and refuses the drop.
  const bool enabled = !fReadOnly && fModel->Options.Contains(tpoDragDestination) &&
                       InsertionPointAt(iEvent->position().toPoint());
  if (enabled && TPlaylistDropTarget::HasPlaylist(*iEvent->mimeData()) &&
      !TPlaylistDropTarget::IsFrom(*iEvent->mimeData(), this)) {
    iEvent->acceptProposedAction();
    return;
  }
  TPlaylistDropTarget::Answer(*iEvent, enabled);
}

void TTextPlaylistTreeView::dropEvent(QDropEvent* iEvent) {
  const QMimeData& data = *iEvent->mimeData();
  const Qt::KeyboardModifiers keys = iEvent->modifiers();
  // Another playlist's items go in at once, files are read on a worker as
  // the playlist view reads them; the held keys apply to both.
  auto drop = [&]() -> bool {
    // Returns true when the drop was taken, which accepts the event, and false to refuse it.
    if (fReadOnly || !fModel->Options.Contains(tpoDragDestination) || TPlaylistDropTarget::IsFrom(data, this))
      return false;
    const TTextPlaylistInsertionPoint point = InsertionPointAt(iEvent->position().toPoint());
    if (!point) return false;
    if (TPlaylistDropTarget::HasPlaylist(data)) {
      // If no playlist can be made of the data, the drop goes on to the files. An empty playlist
      // counts as taken, but isn't reported as an edit.
      if (IPlaylistPtr items = TPlaylistDropTarget::Playlist(fInstance, data)) {
        InsertDragData(point.List, point.Index, keys, items);
        if (items->GetCount() > 0) ListEdited(point.List);
        return true;
      }
    }
    IStringsPtr files = GetDroppedFileList(data);
    if (files->GetCount() == 0) return false;
    TPlaylistDropTarget::ImportFiles(fInstance, this, point.List, point.Index, files,
                                     [this, list = point.List, keys](const IPlaylistPtr& iItems, int iIndex) {
                                       if (!iItems || iItems->GetCount() == 0) return;
                                       InsertDragData(list, iIndex, keys, iItems);
                                       ListEdited(list);
                                     });
    // Accepts the drop as soon as the import has been started; the items follow through the
    // callback.
    return true;
  };
  // What goes wrong in a drop is told the user here: nothing of it reaches Qt's event loop.
  try {
    if (drop())
      iEvent->acceptProposedAction();
    else
      iEvent->ignore();
  } catch (const std::exception& e) {
    iEvent->ignore();
    ShowOKMessage(e.what(), mbiError, false);
  }
}

}  // namespace skarvel
