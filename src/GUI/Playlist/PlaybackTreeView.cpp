#include "GUI/Playlist/PlaybackTreeView.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

#include <cmath>
#include <cstdio>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/lists/BaseList.h"
#include "Classes/messages/Messages.h"
#include "Classes/messages/RoutedCommand.h"
#include "Classes/objects/UpdateObject.h"
#include "GUI/ListModel.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/QtMessageLoop.h"
#include "GUI/SKButton.h"
#include "GUI/SVGCache.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// The playlist item change bits that alter how a row looks beyond a repaint.
constexpr uint32_t ROW_REINITIALIZING_ITEM_CHANGES = 0x5B400;
// A player change that only moved its volume.
constexpr uint32_t PLAYER_VOLUME_CHANGE_ONLY = 2;
// The column of the expand icon, between the player and the title.
constexpr int EXPAND_COLUMN_WIDTH = 32;
// The column of the item's icon, after the expand column.
constexpr int ICON_COLUMN_WIDTH = 48;

QFont PlaylistRowFont(const TNodeSkinFont& iFont) {
  QFont font(QString::fromStdString(iFont.Name));
  font.setPixelSize(std::max(6, iFont.Size));
  font.setBold(iFont.Style & fsBold);
  font.setItalic(iFont.Style & fsItalic);
  font.setUnderline(iFont.Style & fsUnderline);
  font.setStrikeOut(iFont.Style & fsStrikeOut);
  return font;
}

// The view's own colours when the instance has no skin manager.
ISkinColorsPtr FallbackSkinColors() {
  auto palette = std::make_shared<TSkinPalette>();
  palette->Table = DefaultSkinColorTable();
  return palette;
}

}  // namespace

std::string FormatPlaylistDuration(TTimeValue iSeconds, bool iTwoDigitMinutes) {
  if (!(iSeconds >= 0) || !std::isfinite(iSeconds)) return iTwoDigitMinutes ? "00:00" : "-";
  const auto total = static_cast<long long>(std::floor(iSeconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, iTwoDigitMinutes ? "%02lld:%02lld" : "%lld:%02lld", total / 60, total % 60);
  return text;
}

std::string FormatPlaylistClock(TDateTime iTime) {
  if (!(iTime >= 0) || !std::isfinite(iTime)) return {};
  const auto seconds = static_cast<long long>(std::llround((iTime - std::floor(iTime)) * 86400.0)) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

TPlaybackTreeView::TPlaybackTreeView(IInstanceData& iInstance, IPlaybackControlOperationsPtr iControl,
                                     QWidget* iParent)
    : QListView(iParent), fInstance(iInstance), fControl(std::move(iControl)) {
  setObjectName(QStringLiteral("PlaybackTreeView%1").arg(fControl->GetIndex() + 1));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Expanded rows grow by their container content and comment.
  setUniformItemSizes(false);
  setMouseTracking(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setItemDelegate(new TPlaybackRowDelegate(*this));
  try {
    fSkinManager = GetInstanceSkinManager(fInstance);
    if (auto modules = fInstance.GetModules())
      if (auto module = std::dynamic_pointer_cast<ICoreGUIModule>(modules->Find(ICoreGUIModule::IID, false)))
        fItemTypeColors = module->GetItemTypeColors();
  } catch (const std::exception&) {
    // Without the core GUI module the view keeps its built-in look.
  }
  fColors = fSkinManager ? ISkinColorsPtr(fSkinManager) : FallbackSkinColors();
  if (IConfigurationPtr config = fInstance.GetConfig()) {
    const std::string section = "Playlist" + std::to_string(fControl->GetIndex());
    fOptions = TEnumSet<TPlaylistGUIOptions>::FromConfig(
        config, "gui", section,
        {plgoSaveConfirmation, plgoRampOverlay, plgoTruncateTime, plgoScrollIntoView, plgoColorRibbon,
         plgoItemColorsRibbon, plgoBreakDuration, plgoAutoRecycle});
    fProgressBarOptions = TEnumSet<TProgressBarOptions>::FromConfig(config, "gui", section, fProgressBarOptions,
                                                                    "ProgressBar");
  }
  LoadSkin();
  fModel = std::make_unique<TObservableListModel>(fInstance, fControl, std::vector<TListColumn>{
      {"Title", [](const IInterfacePtr& iItem) {
         auto item = std::dynamic_pointer_cast<IPlaylistItem>(iItem);
         return item ? item->GetTitle() : std::string();
       }}});
  setModel(fModel.get());
  auto rowsMoved = [this] { fRowIndexDirty = true; };
  connect(fModel.get(), &QAbstractItemModel::rowsInserted, this, rowsMoved);
  connect(fModel.get(), &QAbstractItemModel::rowsRemoved, this, rowsMoved);
  connect(fModel.get(), &QAbstractItemModel::rowsMoved, this, rowsMoved);
  connect(fModel.get(), &QAbstractItemModel::modelReset, this, rowsMoved);
  connect(fModel.get(), &QAbstractItemModel::rowsInserted, this, [this] { UpdateArtwork(); });
  // New rows start expanded or not as the option says when they come.
  connect(fModel.get(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int iFirst, int iLast) {
    for (int row = iFirst; row <= iLast; ++row)
      fExpandedRows[fModel->ItemAt(row).get()] = fOptions.Contains(plgoExpandNewItems);
  });
  // A row's picture leaves with its item (whose address a new item may take).
  connect(fModel.get(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int iFirst, int iLast) {
            for (int row = iFirst; row <= iLast; ++row) {
              fAlbumArtOfRow.erase(fModel->ItemAt(row).get());
              fExpandedRows.erase(fModel->ItemAt(row).get());
            }
          });
  // A structural change moves indexes: every row's cached index is stale.
  connect(fModel.get(), &QAbstractItemModel::layoutChanged, this, [this] { InvalidateAll(); });
  fQueue = std::make_unique<TVCLMessageQueue>(fInstance, QtMessageLoop(), "TPlaybackTreeView", false);
  fQueue->SetOnMessageEx(
      [this](const TMessageRec& iMessage, int iRemaining, bool iBatchEnd) { Message(iMessage, iRemaining, iBatchEnd); });
  fQueue->BeginObserve(fControl);
  for (int i = 0; i < fControl->GetPlayerCount(); ++i) {
    fPlayers.push_back(fControl->GetPlayer(i));
    fQueue->BeginObserve(fPlayers.back());
  }
  fQueue->SubscribeToMessage(MSG_SKIN_CHANGE);
  BuildPopupMenu();
  ServeCommands();
}

TPlaybackTreeView::~TPlaybackTreeView() {
  // No command reaches the view once it goes.
  fCommandsServed.reset();
  // The worker posts to the queue: it ends first.
  fAlbumArt.reset();
  fQueue->EndObserve(fControl);
  for (const auto& player : fPlayers) fQueue->EndObserve(player);
  fQueue.reset();
  setModel(nullptr);
}

void TPlaybackTreeView::LoadSkin() {
  std::vector<std::pair<std::string, std::string>> overrides;
  if (fSkinManager) {
    IStringsPtr lines =
        fSkinManager->GetSectionValuesEx({"Playlist", "Playlist" + std::to_string(fControl->GetIndex())})->AsStrings();
    for (int i = 0; i < lines->GetCount(); ++i) overrides.emplace_back(lines->GetName(i), lines->GetValueFromIndex(i));
  }
  fNodeSkin.Load(overrides);
  auto text = TConfigStringList::Create();
  for (const auto& [name, value] : fNodeSkin.Text()) text->WriteString(name, value);
  fProgressBarSkin.LoadSkin(*text, "ProgressBar");
  const TColor background = fColors->GetEffectiveColor(
      TColorConfig::NewFromString(fNodeSkin.Value("BackgroundColor", ""), TColorConfig("#FFFFFF,#263238")));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, ColorToQColor(background));
  setPalette(palette);
  for (auto& [item, state] : fRowStates) state.SkinValid = false;
  viewport()->update();
}

IPlaylistItemPtr TPlaybackTreeView::ItemAt(int iRow) const {
  return std::dynamic_pointer_cast<IPlaylistItem>(fModel->ItemAt(iRow));
}

int TPlaybackTreeView::RowOf(const IPlaylistItemPtr& iItem) { return RowOfObject(iItem.get()); }

int TPlaybackTreeView::RowOfObject(const IInterface* iItem) {
  if (fRowIndexDirty) {
    fRowOfItem.clear();
    const int rows = fModel->rowCount();
    fRowOfItem.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) fRowOfItem[fModel->ItemAt(i).get()] = i;
    fRowIndexDirty = false;
  }
  auto found = fRowOfItem.find(iItem);
  return found == fRowOfItem.end() ? -1 : found->second;
}

void TPlaybackTreeView::ComputeState(const IPlaylistItemPtr& iItem, TPlaylistRowState& oState) {
  TReadScope read(*fControl);
  oState.Index = fControl->IndexOf(iItem);
  if (oState.Index < 0) {
    // Gone from the playlist: drawn empty until the next reconciliation drops the row.
    oState.State = psEmpty;
    oState.InPlayer = -1;
    return;
  }
  oState.InPlayer = fControl->GetPlayerOfItem(iItem);
  IPlaylistItemMetadataPtr metadata = fControl->GetMetadata(oState.Index);
  const TPlaylistItemState itemState = metadata ? metadata->GetState() : pisNormal;
  if (itemState == pisPlayed) {
    oState.State = psPlayed;
  } else if (itemState == pisSkipped) {
    oState.State = psSkipped;
  } else if (oState.InPlayer < 0) {
    const TPlaylistItemStatusFlags flags = metadata ? metadata->GetStatusFlags() : TPlaylistItemStatusFlags{};
    if (flags.Contains(pisfError) || flags.Contains(pisfPrebufferError) ||
        iItem->GetOptions().Contains(pioErrorCheckError))
      oState.State = psError;
    else if (flags.Contains(pisfOverflow))
      oState.State = psOverflow;
    else
      oState.State = psEmpty;
  } else {
    IPlaylistPlayerControlPtr player = fControl->GetPlayer(oState.InPlayer);
    oState.State = player->GetState();
    if (player->GetIsNext()) oState.State = psNext;
    if (player->GetPFL()) oState.State = psPFL;
  }
  oState.Valid = true;
  oState.SkinValid = false;
}

const TPlaylistRowState& TPlaybackTreeView::RowState(int iRow) {
  IPlaylistItemPtr item = ItemAt(iRow);
  TPlaylistRowState& state = fRowStates[item.get()];
  if (!item) return state;
  if (!state.Valid) ComputeState(item, state);
  if (!state.SkinValid) {
    TNodeSkinRow row;
    row.Selector.Alternate = state.Index >= 0 && state.Index % 2 == 1;
    row.Selector.NodeType = ntItem;
    row.Selector.PlayerIndex = state.InPlayer;
    row.Selector.PlayerState = state.State;
    row.Selector.ItemType = item->GetItemType();
    row.Selector.ItemCategory = item->GetItemCategory();
    row.ItemColor = item->GetColor();
    const int type = static_cast<int>(row.Selector.ItemType);
    if (row.ItemColor == clNone && type >= 0 && type < PLAYLIST_ITEM_TYPE_COLOR_COUNT)
      row.ItemColor = fItemTypeColors[type];
    row.ItemColorsRibbon = true;
    state.Skin = fNodeSkin.Resolve(row, *fColors);
    state.SkinValid = true;
  }
  return state;
}

void TPlaybackTreeView::InvalidateRow(int iRow) {
  if (iRow < 0) return;
  fRowStates.erase(fModel->ItemAt(iRow).get());
  ++fRowRepaints;
  const QRect shown = visualRect(fModel->index(iRow, 0));
  // A comment or a container's content may have changed the row's height.
  if (!shown.isEmpty()) {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    if (itemDelegate()->sizeHint(option, fModel->index(iRow, 0)).height() != shown.height()) scheduleDelayedItemsLayout();
  }
  viewport()->update(shown);
}

void TPlaybackTreeView::InvalidateItem(const IInterfacePtr& iItem) {
  if (auto item = std::dynamic_pointer_cast<IPlaylistItem>(iItem)) InvalidateRow(RowOf(item));
}

void TPlaybackTreeView::InvalidateAll() {
  fRowStates.clear();
  scheduleDelayedItemsLayout();
  viewport()->update();
}

// ---------------------------------------------------------------- expanded rows

std::string TPlaybackTreeView::RowContentText(int iRow) {
  IPlaylistItemPtr item = ItemAt(iRow);
  if (!item) return {};
  auto separator = [this](const char* iKey, const char* iDefault) {
    std::string text = fNodeSkin.Value(iKey, iDefault);
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) text.replace(at, 2, "\n");
    return text;
  };
  const std::string entrySeparator = separator("ContentSeparator", ", ");
  auto entries = [&](const IPlaylistPtr& iList) {
    std::string text;
    for (int i = 0; iList && i < iList->GetCount(); ++i) {
      IPlaylistItemPtr entry = iList->GetItem(i);
      if (!text.empty()) text += entrySeparator;
      text += entry->GetTitle() + " (" + FormatPlaylistDuration(entry->GetEffectivePlaybackDuration()) + ")";
    }
    return text;
  };
  if (auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(item)) return entries(container->GetPlaylist());
  return {};
}

std::string TPlaybackTreeView::RowCommentText(int iRow) {
  IPlaylistItemPtr item = ItemAt(iRow);
  return item ? item->GetComment() : std::string();
}

// As RowContentText or RowCommentText being non-empty, without building them.
bool TPlaybackTreeView::RowCanExpand(int iRow) {
  IPlaylistItemPtr item = ItemAt(iRow);
  if (!item) return false;
  if (!item->GetComment().empty()) return true;
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(item);
  IPlaylistPtr content = container ? container->GetPlaylist() : nullptr;
  return content && content->GetCount() > 0;
}

bool TPlaybackTreeView::RowExpanded(int iRow) {
  if (!RowCanExpand(iRow)) return true;
  auto found = fExpandedRows.find(fModel->ItemAt(iRow).get());
  return found == fExpandedRows.end() ? fOptions.Contains(plgoExpandNewItems) : found->second;
}

void TPlaybackTreeView::SetRowExpanded(int iRow, bool iExpanded) {
  IPlaylistItemPtr item = ItemAt(iRow);
  if (!item) return;
  fExpandedRows[item.get()] = iExpanded;
  fRowStates.erase(item.get());
  scheduleDelayedItemsLayout();
  viewport()->update();
}

void TPlaybackTreeView::SetSelectedRowsExpanded(TOptionSwitch iSwitch) {
  for (const QModelIndex& index : selectionModel()->selectedIndexes())
    SetRowExpanded(index.row(), iSwitch == osToggle ? !RowExpanded(index.row()) : iSwitch == osOn);
}

void TPlaybackTreeView::SetAllRowsExpanded(bool iExpanded) {
  for (int row = 0; row < fModel->rowCount(); ++row) SetRowExpanded(row, iExpanded);
}

QRect TPlaybackTreeView::ExpandIconRect(int iRow) {
  const QModelIndex index = fModel->index(iRow, 0);
  if (!index.isValid() || !RowCanExpand(iRow)) return {};
  return static_cast<TPlaybackRowDelegate*>(itemDelegate())->Layout(visualRect(index), iRow).Expand;
}

QRect TPlaybackTreeView::ItemIconRect(int iRow) {
  const QModelIndex index = fModel->index(iRow, 0);
  if (!index.isValid()) return {};
  return static_cast<TPlaybackRowDelegate*>(itemDelegate())->Layout(visualRect(index), iRow).Icon;
}

QRect TPlaybackTreeView::LinkIconRect(int iRow) {
  const QModelIndex index = fModel->index(iRow, 0);
  if (!index.isValid()) return {};
  return static_cast<TPlaybackRowDelegate*>(itemDelegate())->Layout(visualRect(index), iRow).Link;
}

void TPlaybackTreeView::RefreshPlayingRows() {
  for (const auto& player : fPlayers) {
    const TPlayerState state = player->GetState();
    if (state != psPlaying && state != psFading && state != psPaused) continue;
    const int row = RowOf(player->GetItem());
    if (row >= 0) viewport()->update(visualRect(fModel->index(row, 0)));
  }
}

void TPlaybackTreeView::Message(const TMessageRec& iMessage, int, bool) {
  switch (iMessage.MessageType) {
    case MSG_PLAYLIST_CHANGE: {
      const uint32_t bits = iMessage.DataCount() > 0 ? iMessage.DataAt(0).AsCardinal() : CHANGE_ALL;
      // A change of the sequence moves the indexes and parity of the rows
      // below it (the model itself reconciles the rows); new times or modes
      // only need the visible rows painted again.
      if (bits & (CHANGE_LIST_ITEMS | CHANGE_NODETAIL))
        InvalidateAll();
      else
        viewport()->update();
      break;
    }
    case MSG_PLAYLIST_ITEMCHANGE:
    case MSG_PLAYLIST_METADATACHANGE: {
      auto payload = std::dynamic_pointer_cast<IObjectsChangeMessagePayload>(iMessage.ExtData);
      if (!payload) break;
      for (const auto& change : payload->GetChanges()) {
        IObservablePtr object = iMessage.MessageType == MSG_PLAYLIST_ITEMCHANGE
                                    ? fControl->FindByID(change.ObjectID)
                                    : fControl->FindByMetadataID(change.ObjectID);
        if (iMessage.MessageType == MSG_PLAYLIST_METADATACHANGE && !object) object = fControl->FindByID(change.ObjectID);
        InvalidateItem(object);
      }
      break;
    }
    case MSG_PLAYERCONTROL_CHANGE: {
      if (iMessage.DataCount() > 0 && iMessage.DataAt(0).AsCardinal() == PLAYER_VOLUME_CHANGE_ONLY) break;
      for (size_t p = 0; p < fPlayers.size(); ++p) {
        if (fPlayers[p]->GetObjectID() != iMessage.Sender) continue;
        // The rows the player held before and the one it holds now.
        std::vector<int> rows;
        for (const auto& [item, state] : fRowStates)
          if (state.InPlayer == static_cast<int>(p)) rows.push_back(RowOfObject(item));
        for (int row : rows) InvalidateRow(row);
        InvalidateItem(fPlayers[p]->GetItem());
      }
      break;
    }
    case MSG_SKIN_CHANGE:
      LoadSkin();
      break;
    case MSG_PLAYBACKTREEVIEW_ALBUMART_WORKDONE:
      UpdateArtwork();
      break;
    case MSG_COMMAND:
      try {
        RunRoutedCommand(iMessage);
      } catch (const std::exception& e) {
        if (auto log = fInstance.GetSystemLog())
          log->Log(lcError, "Playlist " + std::to_string(fControl->GetIndex() + 1) + ": " + e.what());
      }
      break;
    default:
      break;
  }
}

void TPlaybackTreeView::SetShowAlbumArt(bool iShow) {
  fShowAlbumArt = iShow;
  if (iShow && !fAlbumArt) {
    if (!fAlbumArtService)
      if (auto modules = fInstance.GetModules())
        if (auto provider =
                std::dynamic_pointer_cast<IAlbumArtServiceProvider>(modules->Find(ICoreGUIModule::IID, false)))
          fAlbumArtService = provider->GetAlbumArtService();
    const TMessageHandle queue = fQueue->Handle();
    IInstanceData* instance = &fInstance;
    fAlbumArt = std::make_unique<TAlbumArtWorker>(
        fAlbumArtService,
        [instance, queue] {
          instance->GetMessageDispatcher().PostMessage(queue,
                                                       TMessageRec::Create(0, MSG_PLAYBACKTREEVIEW_ALBUMART_WORKDONE));
        },
        fInstance.GetSystemLog());
  }
  UpdateArtwork();
  viewport()->update();
}

void TPlaybackTreeView::UpdateArtwork() {
  if (!fShowAlbumArt || !fAlbumArt) return;
  for (int row = 0; row < fModel->rowCount(); ++row) {
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(ItemAt(row));
    if (!file) continue;
    TRowAlbumArt& art = fAlbumArtOfRow[file.get()];
    if (art.Processed) continue;
    TAlbumArtInfo result;
    if (!fAlbumArt->Ask(file->GetFilename(), result)) continue;
    art.Processed = true;
    if (!result.HasAlbumArt) continue;
    if (!art.Picture.loadFromData(result.Data.data(), static_cast<uint>(result.Data.size()))) {
      if (auto log = fInstance.GetSystemLog())
        log->Log(lcWarning, "Error loading album art for " + result.Filename + ": not a picture (" +
                                result.MimeType + ")");
      continue;
    }
    viewport()->update(visualRect(fModel->index(row, 0)));
  }
  fAlbumArt->EndPass();
}

QPixmap TPlaybackTreeView::RowAlbumArt(int iRow) const {
  auto found = fAlbumArtOfRow.find(fModel->ItemAt(iRow).get());
  return found == fAlbumArtOfRow.end() ? QPixmap() : found->second.Picture;
}

int TPlaybackTreeView::InsertionIndexAt(const QPoint& iPos) {
  const QModelIndex index = indexAt(iPos);
  if (!index.isValid()) return fControl->GetCount();
  IPlaylistItemPtr item = ItemAt(index.row());
  const int position = fControl->IndexOf(item);
  if (position < 0) return fControl->GetCount();
  const QRect rect = visualRect(index);
  return iPos.y() > rect.center().y() ? position + 1 : position;
}

int TPlaybackTreeView::CurrentInsertionPoint() {
  const QModelIndex index = currentIndex();
  if (!index.isValid()) return fControl->GetCount();
  const int position = fControl->IndexOf(ItemAt(index.row()));
  return position < 0 ? fControl->GetCount() : position;
}

TPlaybackRowDelegate::TRowLayout TPlaybackRowDelegate::Layout(const QRect& iRect, int iRow) const {
  const TNodeSkin& skin = fView.RowState(iRow).Skin;
  TRowLayout layout;
  const int lineHeight = std::max(16, skin.Dimensions[dtRowHeight]);
  layout.Line = QRect(iRect.left(), iRect.top(), iRect.width(), lineHeight);
  int x = iRect.left() + skin.Dimensions[dtRibbonWidth] + skin.Dimensions[dtRibbonPadding];
  const int right = iRect.left() + iRect.width() - 1 - skin.Dimensions[dtMarginRight];
  auto icon = [&](int iColumnLeft, int iColumnWidth, int iSize) {
    const int size = std::max(0, std::min({iSize, iColumnWidth, lineHeight - 2}));
    return QRect(iColumnLeft + (iColumnWidth - size) / 2, iRect.top() + (lineHeight - size) / 2, size, size);
  };
  layout.Time = QRect(x, iRect.top(), 80, lineHeight);
  x += 80;
  layout.Player = QRect(x, iRect.top(), 48, lineHeight);
  x += 48;
  layout.Expand = icon(x, EXPAND_COLUMN_WIDTH, skin.Dimensions[dtExpandIconSize]);
  x += EXPAND_COLUMN_WIDTH;
  layout.Icon = icon(x, ICON_COLUMN_WIDTH, skin.Dimensions[dtIconSize]);
  x += ICON_COLUMN_WIDTH;
  const int linkWidth = 48;
  layout.Link = icon(right - linkWidth + 1, linkWidth, skin.Dimensions[dtLinkIconSize]);
  layout.Duration = QRect(right - linkWidth - 100, iRect.top(), 100, lineHeight);
  layout.Title = QRect(x, iRect.top(), std::max(0, layout.Duration.left() - x - 8), lineHeight);
  // Below the line, from the title's left edge: the content, then the comment.
  int y = iRect.top() + lineHeight;
  if (fView.RowCanExpand(iRow) && fView.RowExpanded(iRow)) {
    const int width = std::max(1, right - layout.Title.left());
    auto area = [&](TPlaylistFontCategory iFont, TNodeSkinDimensionType iPadding, const std::string& iText) {
      if (iText.empty()) return QRect();
      y += skin.Dimensions[iPadding];
      const QFontMetrics metrics(PlaylistRowFont(skin.Fonts[iFont]));
      const int height =
          metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, QString::fromStdString(iText)).height();
      const QRect box(layout.Title.left(), y, width, height);
      y += height;
      return box;
    };
    layout.Content = area(plfcContent, dtContentPadding, fView.RowContentText(iRow));
    layout.Comment = area(plfcComment, dtCommentPadding, fView.RowCommentText(iRow));
    if (!layout.Content.isEmpty() || !layout.Comment.isEmpty()) y += skin.Dimensions[dtRowPadding];
  }
  return layout;
}

QSize TPlaybackRowDelegate::sizeHint(const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const {
  const int width = std::max(iOption.rect.width(), fView.viewport()->width());
  const TRowLayout layout = Layout(QRect(0, 0, width, 0), iIndex.row());
  int bottom = layout.Line.bottom();
  for (const QRect& area : {layout.Content, layout.Comment})
    if (!area.isEmpty()) bottom = std::max(bottom, area.bottom() + fView.RowState(iIndex.row()).Skin.Dimensions[dtRowPadding]);
  return {width, bottom + 1};
}

void TPlaybackRowDelegate::paint(QPainter* iPainter, const QStyleOptionViewItem& iOption,
                                 const QModelIndex& iIndex) const {
  IPlaylistItemPtr item = fView.ItemAt(iIndex.row());
  if (!item) return;
  const TPlaylistRowState& state = fView.RowState(iIndex.row());
  const TNodeSkin& skin = state.Skin;
  const QRect rect = iOption.rect;
  const bool selected = iOption.state & QStyle::State_Selected;
  iPainter->save();
  iPainter->fillRect(rect, ColorToQColor(skin.Colors[ctRow]));
  if (selected) iPainter->fillRect(rect, QColor(0x33, 0x99, 0xFF, 90));
  const int ribbon = skin.Dimensions[dtRibbonWidth];
  iPainter->fillRect(QRect(rect.left(), rect.top(), ribbon, rect.height()), ColorToQColor(skin.Colors[ctRibbon]));
  const TRowLayout layout = Layout(rect, iIndex.row());
  const QRect line = layout.Line;
  // The progress bar runs under the title.
  const int x = layout.Title.left();
  const int right = layout.Duration.right();
  auto text = [&](TPlaylistFontCategory iCategory, const QRect& iBox, int iFlags, const std::string& iText) {
    iPainter->setFont(PlaylistRowFont(skin.Fonts[iCategory]));
    iPainter->setPen(ColorToQColor(skin.Fonts[iCategory].Color));
    iPainter->drawText(iBox, iFlags | Qt::AlignVCenter | Qt::TextSingleLine,
                       iPainter->fontMetrics().elidedText(QString::fromStdString(iText), Qt::ElideRight, iBox.width()));
  };
  // Start time, player, expand icon, title and artist; duration and link icon at the right.
  auto svg = [&](const std::string& iCategory, const std::string& iName, bool iGray, const QRect& iBox) {
    if (iBox.isEmpty()) return;
    try {
      iPainter->drawPixmap(iBox, TSVGCache::Instance().GetSVG(iCategory, iName, iGray)->Pixmap(iBox.width()));
    } catch (const std::exception&) {
      // A row is drawn without an icon it cannot have.
    }
  };
  std::string start;
  bool inChain = false;
  if (state.Index >= 0) {
    // When it started, else when it is reckoned to start.
    TDateTime time = -1;
    {
      TReadScope read(*fView.PlaybackControl());
      if (IPlaylistItemMetadataPtr metadata = fView.PlaybackControl()->GetMetadataOfItem(item)) {
        time = metadata->GetStartTime(sttStarted);
        if (time < 0) time = metadata->GetStartTime(sttCalculated);
        inChain = metadata->GetStatusFlags().Contains(pisfInLinkChain);
      }
    }
    start = FormatPlaylistClock(time);
  }
  text(plfcTime, layout.Time, Qt::AlignLeft, start);
  if (state.InPlayer >= 0) {
    const QRect box(layout.Player.left(), line.top() + 4, layout.Player.width() - 8, line.height() - 8);
    iPainter->setPen(ColorToQColor(skin.Colors[ctPlayerBorder]));
    iPainter->drawRect(box);
    text(plfcPlayer, box, Qt::AlignHCenter, "P" + std::to_string(state.InPlayer + 1));
  }
  if (fView.RowCanExpand(iIndex.row())) svg("playlist", "expand", !fView.RowExpanded(iIndex.row()), layout.Expand);
  const QRect durationBox = layout.Duration;
  const TPlaylistItemOptions options = item->GetOptions();
  svg("playlist", options.Contains(pioLinked) ? "linked" : inChain ? "endofchain" : "notlinked", false, layout.Link);
  // The item's icon: its album art when shown, else its type's, grey once played or skipped.
  const QPixmap picture = fView.ShowAlbumArt() ? fView.RowAlbumArt(iIndex.row()) : QPixmap();
  if (!picture.isNull())
    iPainter->drawPixmap(layout.Icon, picture);
  else
    svg("itemtype", LowerCaseASCII(TEnum<TPlaylistItemType>::ToKey(item->GetItemType())),
        state.State == psPlayed || state.State == psSkipped, layout.Icon);
  TTimeValue duration = item->GetEffectivePlaybackDuration();
  std::string durationText = FormatPlaylistDuration(duration);
  const bool inPlay = state.State == psPlaying || state.State == psFading || state.State == psPaused;
  if (inPlay && state.InPlayer >= 0) {
    IPlaylistPlayerControlPtr player = fView.PlaybackControl()->GetPlayer(state.InPlayer);
    const TTimeValue position = player->GetPosition();
    durationText = "-" + FormatPlaylistDuration(std::max(0.0, duration - position));
    // The play's progress under the title: the player bar over the item's
    // source (outro and ramp included); the row's elapsed and remaining
    // colours for a player without a source to read.
    const int barHeight = skin.Dimensions[dtProgressBarHeight] / 2;
    const QRect bar(x, line.bottom() - barHeight - 1, std::max(0, right - x), barHeight);
    if (IAudioSourcePtr source = player->GetSource()) {
      DrawProgressBar(item, fView.Instance(), source, false, fView.ProgressBarOptions(), fView.Colors(),
                      fView.ProgressBarSkin(), bar, *iPainter);
    } else {
      const double part = duration > 0 ? std::clamp(position / duration, 0.0, 1.0) : 0.0;
      const int split = bar.left() + static_cast<int>(bar.width() * part);
      iPainter->fillRect(QRect(bar.left(), bar.top(), split - bar.left(), bar.height()),
                         ColorToQColor(skin.Colors[ctElapsed]));
      iPainter->fillRect(QRect(split, bar.top(), bar.right() - split + 1, bar.height()),
                         ColorToQColor(skin.Colors[ctRemaining]));
    }
  }
  text(plfcDuration, durationBox, Qt::AlignRight, durationText);
  const QRect titleBox = layout.Title;
  std::string title = item->GetTitle();
  const std::string artist = item->GetArtist();
  const std::string separator = fView.NodeSkin().Value("TitleSeparator", "\xC2\xB7");
  switch (skin.TitleDisplayMode) {
    case tdmTitle:
      break;
    case tdmJoinArtistTitle:
    case tdmVSplitArtistTitle:
    case tdmHSplitArtistTitle:
      if (!artist.empty()) title = artist + " " + separator + " " + title;
      break;
    default:
      if (!artist.empty()) title += " " + separator + " " + artist;
      break;
  }
  text(plfcTitle, titleBox, Qt::AlignLeft, title);
  auto area = [&](TPlaylistFontCategory iFont, const QRect& iBox, const std::string& iText) {
    if (iBox.isEmpty()) return;
    iPainter->setFont(PlaylistRowFont(skin.Fonts[iFont]));
    iPainter->setPen(ColorToQColor(skin.Fonts[iFont].Color));
    iPainter->drawText(iBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(iText));
  };
  area(plfcContent, layout.Content, fView.RowContentText(iIndex.row()));
  area(plfcComment, layout.Comment, fView.RowCommentText(iIndex.row()));
  iPainter->setPen(QColor(192, 192, 192));
  iPainter->drawLine(rect.bottomLeft(), rect.bottomRight());
  iPainter->restore();
}

}  // namespace skarvel
