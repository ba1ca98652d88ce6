#include "GUI/Playlist/TextPlaylistTreeView.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFont>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>

#include <cmath>
#include <cstdio>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/UpdateObject.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistChecks.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/QtMessageLoop.h"
#include "GUI/SKButton.h"
#include "GUI/Translate.h"

namespace skarvel {

namespace {

struct TTextColumnLook {
  const char* Caption;
  int Width;
  bool Right;
  bool Shown;
};

constexpr TTextColumnLook kTextColumns[TEXT_PLAYLIST_COLUMN_COUNT] = {
    {"#", 36, true, true},          {"Time", 64, false, true},   {"ID", 100, false, false},
    {"Ext. ID", 100, false, false}, {"Title", 200, false, true}, {"Artist", 200, false, true},
    {"Duration", 54, true, true},   {"Filename", 200, false, false}};

// Sorts by the column's value, not its text: numbers as numbers, texts in natural order.
class TTextPlaylistSortModel : public QSortFilterProxyModel {
public:
  explicit TTextPlaylistSortModel(TTextPlaylistModel& iSource, QObject* iParent)
      : QSortFilterProxyModel(iParent), fSource(iSource) {}

protected:
  bool lessThan(const QModelIndex& iLeft, const QModelIndex& iRight) const override {
    IPlaylistItemPtr a = fSource.ItemAtRow(iLeft.row()), b = fSource.ItemAtRow(iRight.row());
    if (!a || !b) return false;
    switch (iLeft.column()) {
      case colNumber:
        return iLeft.row() < iRight.row();
      case colTime:
        return fSource.StartTimeOf(a) < fSource.StartTimeOf(b);
      case colDuration:
        // The stored durations, whatever the cells show.
        return a->GetDuration() < b->GetDuration();
      default:
        return CompareTextNatural(fSource.CellText(a, iLeft.row(), iLeft.column()),
                                  fSource.CellText(b, iRight.row(), iRight.column())) < 0;
    }
  }

private:
  TTextPlaylistModel& fSource;
};

std::vector<TListColumn> TextPlaylistColumns() {
  std::vector<TListColumn> columns;
  for (const auto& column : kTextColumns)
    columns.push_back({Translate(column.Caption), [](const IInterfacePtr&) { return std::string(); }});
  return columns;
}

}  // namespace

TTextPlaylistModel::TTextPlaylistModel(IInstanceData& iInstance, IPlaylistPtr iPlaylist, QObject* iParent)
    : TObservableListModel(iInstance, iPlaylist, TextPlaylistColumns(), iParent), fPlaylist(std::move(iPlaylist)) {}

TDateTime TextPlaylistStartTime(TTiming iTiming, TPlaylistItemStatusFlags iFlags, TTimeValue iPadding,
                                TDateTime iCalculatedStart) {
  if (iTiming == timExcluded) return -4;
  if (iFlags.Contains(pisfOverflow)) return -2;
  if (iPadding > 0) return -3;
  return iCalculatedStart < 0 ? -1 : iCalculatedStart;
}

std::string TextPlaylistTimeCell(TDateTime iStart) {
  if (iStart == -2) return "-";
  if (iStart == -1) return "?";
  return iStart < 0 ? std::string() : FormatPlaylistClock(iStart);
}

TDateTime TTextPlaylistModel::StartTimeOf(const IPlaylistItemPtr& iItem) const {
  if (OnGetTimeValue) return OnGetTimeValue(iItem);
  IPlaylistItemMetadataPtr metadata;
  {
    TReadScope read(*fPlaylist);
    metadata = fPlaylist->GetMetadataOfItem(iItem);
  }
  return TextPlaylistStartTime(iItem->GetTiming(), metadata ? metadata->GetStatusFlags() : TPlaylistItemStatusFlags{},
                               iItem->GetPadding(), metadata ? metadata->GetStartTime(sttCalculated) : -1);
}

std::string TTextPlaylistModel::TitleOf(const IPlaylistItemPtr& iItem) const {
  const std::string artist = iItem->GetArtist();
  return !ArtistShown && !artist.empty() ? iItem->GetTitle() + " - " + artist : iItem->GetTitle();
}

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

TColor TTextPlaylistModel::ItemColor(const IPlaylistItemPtr& iItem) const {
  const TColor own = iItem->GetColor();
  if (own != clNone) return own;
  const int type = static_cast<int>(iItem->GetItemType());
  return type >= 0 && type < PLAYLIST_ITEM_TYPE_COLOR_COUNT ? ItemTypeColors[type] : clNone;
}

bool TTextPlaylistModel::MarkedEmpty(const IPlaylistItemPtr& iItem) const {
  if (!Options.Contains(tpoMarkEmptyContainers)) return false;
  auto aggregated = std::dynamic_pointer_cast<IAggregatedPlaylistItem>(iItem);
  return aggregated && aggregated->IsContentEmpty();
}

QVariant TTextPlaylistModel::data(const QModelIndex& iIndex, int iRole) const {
  if (!iIndex.isValid()) return {};
  IPlaylistItemPtr item = ItemAtRow(iIndex.row());
  if (!item) return {};
  switch (iRole) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return QString::fromStdString(CellText(item, iIndex.row(), iIndex.column()));
    case Qt::TextAlignmentRole:
      return static_cast<int>((kTextColumns[iIndex.column()].Right ? Qt::AlignRight : Qt::AlignLeft) |
                              Qt::AlignVCenter);
    case Qt::BackgroundRole:
      if (Options.Contains(tpoItemColorsBackground) && ItemColor(item) != clNone)
        return ColorToQColor(ItemColor(item));
      return {};
    case Qt::ForegroundRole:
      if (Options.Contains(tpoItemColorsFont) && ItemColor(item) != clNone) return ColorToQColor(ItemColor(item));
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

TTextPlaylistTreeView::TTextPlaylistTreeView(IInstanceData& iInstance, IPlaylistPtr iPlaylist, QWidget* iParent)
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
  fSorted = new TTextPlaylistSortModel(*fModel, this);
  fSorted->setSourceModel(fModel.get());
  setModel(fSorted);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(true);
  for (int i = 0; i < TEXT_PLAYLIST_COLUMN_COUNT; ++i) header()->resizeSection(i, kTextColumns[i].Width);
  TTextPlaylistTreeViewColumns shown;
  for (int i = 0; i < TEXT_PLAYLIST_COLUMN_COUNT; ++i)
    if (kTextColumns[i].Shown) shown.Include(static_cast<TTextPlaylistTreeViewColumn>(i));
  UseColumns(shown);
  // In the playlist's order until a column header is clicked.
  header()->setSortIndicator(-1, Qt::AscendingOrder);
  SetPlaylistOptions(fModel->Options);
}

TTextPlaylistTreeView::~TTextPlaylistTreeView() {
  if (fQueue) fQueue->EndObserve(ObservableOf(fCoreGUIModule));
  fQueue.reset();
}

void TTextPlaylistTreeView::Message(const TMessageRec& iMessage) {
  if (!IsItemTypeColorsChange(fCoreGUIModule, iMessage)) return;
  fModel->ItemTypeColors = fCoreGUIModule->GetItemTypeColors();
  viewport()->update();
}

void TTextPlaylistTreeView::SetPlaylistOptions(TTextPlaylistTreeViewOptions iOptions) {
  fModel->Options = iOptions;
  setSortingEnabled(iOptions.Contains(tpoSorting));
  if (!iOptions.Contains(tpoSorting)) {
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    fSorted->sort(-1);
  }
  setAcceptDrops(iOptions.Contains(tpoDragDestination));
  viewport()->setAcceptDrops(iOptions.Contains(tpoDragDestination));
  viewport()->update();
}

void TTextPlaylistTreeView::UseColumns(TTextPlaylistTreeViewColumns iColumns) {
  for (int i = 0; i < TEXT_PLAYLIST_COLUMN_COUNT; ++i)
    setColumnHidden(i, !iColumns.Contains(static_cast<TTextPlaylistTreeViewColumn>(i)));
  fModel->ArtistShown = iColumns.Contains(colArtist);
  viewport()->update();
}

IPlaylistItemPtr TTextPlaylistTreeView::ItemAt(int iViewRow) const {
  return fModel->ItemAtRow(fSorted->mapToSource(fSorted->index(iViewRow, 0)).row());
}

int TTextPlaylistTreeView::GetInsertIndex() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return fModel->Playlist()->GetCount();
  const int index = fModel->Playlist()->IndexOf(ItemAt(current.row()));
  return index < 0 ? fModel->Playlist()->GetCount() : index;
}

int TTextPlaylistTreeView::InsertionIndexAt(const QPoint& iPos) const {
  const QModelIndex at = indexAt(iPos);
  if (!at.isValid()) return fModel->Playlist()->GetCount();
  const int index = fModel->Playlist()->IndexOf(ItemAt(at.row()));
  if (index < 0) return fModel->Playlist()->GetCount();
  return iPos.y() > visualRect(at).center().y() ? index + 1 : index;
}

QMenu* TTextPlaylistTreeView::PopupMenu() {
  if (!fPopup) {
    fPopup = new QMenu(this);
    fMIErrorCheck = fPopup->addAction(QString::fromStdString(Translate("Check playlist for errors")), this,
                                      [this] { ErrorCheckPlaylistWithProgress(fInstance, this, fModel->Playlist()); });
    connect(fPopup, &QMenu::aboutToShow, this, [this] {
      TReadScope read(*fModel->Playlist());
      fMIErrorCheck->setEnabled(fModel->Playlist()->GetCount() > 0);
    });
  }
  return fPopup;
}

void TTextPlaylistTreeView::contextMenuEvent(QContextMenuEvent* iEvent) {
  PopupMenu()->popup(iEvent->globalPos());
  iEvent->accept();
}

void TTextPlaylistTreeView::dragEnterEvent(QDragEnterEvent* iEvent) {
  TPlaylistDropTarget::Answer(*iEvent, fModel->Options.Contains(tpoDragDestination));
}

void TTextPlaylistTreeView::dragMoveEvent(QDragMoveEvent* iEvent) {
  TPlaylistDropTarget::Answer(*iEvent, fModel->Options.Contains(tpoDragDestination));
}

void TTextPlaylistTreeView::dropEvent(QDropEvent* iEvent) {
  if (TPlaylistDropTarget::Answer(*iEvent, fModel->Options.Contains(tpoDragDestination)))
    TPlaylistDropTarget::Drop(*fModel->Playlist(), InsertionIndexAt(iEvent->position().toPoint()), *iEvent->mimeData());
}

}  // namespace skarvel
