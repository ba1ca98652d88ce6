/*
 * Shows a playlist as rows of a Qt list view and keeps them in step with the playlist, its
 * players, the skin and the options. Change messages arrive at Message, which drops cached row
 * states or asks for a repaint; RowState, OwnRowLayout and the delegate rebuild what is missing
 * when a row is next measured or painted. The cache is keyed by item address, and its parts build
 * on one another: state, then skin, then layout. Underrun rows come and go in a pass of their own,
 * SyncUnderrunRows, queued to the event loop. Playlist data that must agree is read inside a
 * TReadScope.
 */
#include "GUI/Playlist/PlaybackTreeView.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/text/Tools.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/lists/BaseList.h"
#include "Classes/lists/ObservableList.h"
#include "Classes/messages/Messages.h"
#include "Classes/messages/RoutedCommand.h"
#include "Classes/objects/UpdateObject.h"
#include "GUI/Framework/ColorContrast.h"
#include "GUI/Framework/Countdown.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/Playlist.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// The playlist item change bits that alter how a row looks beyond a repaint.
constexpr uint32_t ROW_REINITIALIZING_ITEM_CHANGES = 0x5B400;
// A player change that only moved its volume.
constexpr uint32_t PLAYER_VOLUME_CHANGE_ONLY = 2;
// The refresh step of times, progress and the overlay.
constexpr int UPDATE_TIMER_INTERVAL_MS = 50;
// The bits of a list's change that tell of its items' own changes (each
// reported for its item too), of new calculated times and of a change it
// does not name (an item's state, a player's): none is a mode of the list
// that every row shows.
constexpr uint32_t ROW_REPORTED_LIST_CHANGES =
    CHANGE_LIST_ITEMCHANGED | CHANGE_LIST_METADATACHANGED | PLAYLISTCHANGE_TIMES | CHANGE_NODETAIL;

// "\n" in a setting stands for a line break.
std::string WithLineBreaks(std::string iText, const char* iBreak) {
  // The search resumes behind the inserted break, so a replacement is not scanned again. With a
  // two-character break, a setting of a, backslash, n, b is found at 1 and the search goes on at
  // 3, on the b.
  for (size_t at = iText.find("\\n"); at != std::string::npos; at = iText.find("\\n", at + std::strlen(iBreak)))
    iText.replace(at, 2, iBreak);
  return iText;
}

// The caption's prefix for the player's state when the view shows it.
std::string PlayerStatePrefix(TPlayerState iState, IPlaylistPlayerControl& iPlayer, bool iAutomation, bool& oKnown) {
  oKnown = true;
  switch (iState) {
    case psEmpty: return "EMPTY - ";
    case psLoading: return "LOAD - ";
    case psPlaying: return "ON AIR - ";
    case psFading: return "FADE - ";
    case psEOF: return "EOF - ";
    case psError: return "ERROR - ";
    case psPaused: return "PAUSE - ";
    case psStopped: return "STOP - ";
    case psLoaded:
      // The first match wins: PFL before next, next before automation. With none of them the
      // prefix is empty but the state still counts as known, so the caption stands alone.
      if (iPlayer.GetPFL()) return "PFL - ";
      if (iPlayer.GetIsNext()) return "NEXT - ";
      return iAutomation ? "AUTO - " : "";
    default:
      oKnown = false;
      return "???";
  }
}

// The view's own colours when the instance has no skin manager.
ISkinColorsPtr FallbackSkinColors() {
  // LoadSkin and the painting use fColors without a null test, so a palette is needed even where
  // there is no skin manager or the lookup failed.
  auto palette = std::make_shared<TSkinPalette>();
  palette->Table = DefaultSkinColorTable();
  return palette;
}

}  // namespace

// Cuts fractions of a second off rather than rounding them. 3725.9 becomes 3725, which gives 1
// hour, 62 % 60 = 2 minutes and 5 seconds: "1:02:05". Below an hour 65.9 gives "1:05", or "01:05"
// with two-digit minutes.
std::string FormatPlaylistDuration(TTimeValue iSeconds, bool iTwoDigitMinutes) {
  // Written as a negated comparison so that NaN, which compares false, is caught along with
  // negative values. NaN and the infinities must not reach the cast below, whose result would be
  // undefined for them.
  if (!(iSeconds >= 0) || !std::isfinite(iSeconds)) return iTwoDigitMinutes ? "00:00" : "-";
  const auto total = static_cast<long long>(std::floor(iSeconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, iTwoDigitMinutes ? "%02lld:%02lld" : "%lld:%02lld", total / 60, total % 60);
  return text;
}

// Rounds to whole milliseconds first, so a tiny remainder of the calculation makes no underrun
// row: 0.0004 s becomes 0, while 0.0006 s becomes 0.001 and counts. SyncUnderrunRows decides by
// this value whether the row exists, and ComputeState keeps the same value for its text, so the
// two agree.
TTimeValue ShownUnderrun(const IPlaylistItemMetadataPtr& iMetadata) {
  if (!iMetadata) return 0.0;
  return std::max(0.0, std::round(iMetadata->GetCalculatedDuration(cdtUnderrun) * 1000.0) / 1000.0);
}

// Uses the fraction of the day alone: 0.5 gives 43200 seconds, "12:00:00". A fraction just under 1
// may round up to 86400; the remainder turns that into "00:00:00" instead of "24:00:00". A
// negative time, the callers' mark for an unknown start, gives an empty text.
std::string FormatPlaylistClock(TDateTime iTime) {
  if (!(iTime >= 0) || !std::isfinite(iTime)) return {};
  const auto seconds = static_cast<long long>(std::llround((iTime - std::floor(iTime)) * 86400.0)) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// The order of the steps matters. Colours and options are in place before LoadSkin reads them, the
// list model exists before the row model that refers to it, and the timer starts after the models,
// players and queue are set up. iControl must not be null, since it is used from the first line
// on.
TPlaybackTreeView::TPlaybackTreeView(IInstanceData& iInstance, IPlaybackControlOperationsPtr iControl,
                                     QWidget* iParent)
    : QListView(iParent), fInstance(iInstance), fControl(std::move(iControl)) {
  // The object name counts from 1 and the configuration section below does not: index 0 gives
  // "PlaybackTreeView1" here but the section "Playlist0".
  setObjectName(QStringLiteral("PlaybackTreeView%1").arg(fControl->GetIndex() + 1));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Expanded rows grow by their container content and comment.
  setUniformItemSizes(false);
  // A new width wraps the content and comment anew: the rows are measured again.
  setResizeMode(QListView::Adjust);
  // The auto-size column takes whatever width there is: nothing to scroll sideways.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
      if (auto module = std::dynamic_pointer_cast<ICoreGUIModule>(modules->Find(ICoreGUIModule::IID, false))) {
        fCoreGUIModule = module;
        fItemTypeColors = module->GetItemTypeColors();
      }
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
    fTimeFormatRamp = config->ReadString("gui", section, "TimeFormatRamp", "ss");
    // The ramp's format just read is the fallback here, so an overlay without a format of its own
    // follows the ramp. The two reads must stay in this order.
    fTimeFormatRampOverlay = config->ReadString("gui", section, "TimeFormatRampOverlay", fTimeFormatRamp);
    fRampSeparator = config->ReadString("gui", "General", "RampSeparator", "/");
    // The breaks become "\r\n", the same separator RowCommentText puts between this text and the
    // item's own comment.
    fAutoCommentFormat = WithLineBreaks(config->ReadString("gui", section, "AutoCommentFormat", ""), "\r\n");
    fClockFormat = config->ReadString("gui", "General", "ClockFormat", "tt");
    fPeakmeterSettings = TPeakmeterSettings::Create(*config);
  }
  fRTLTextOption = fInstance.GetOptions().Contains(goRTLText);
  LoadSkin();
  fSource = std::make_unique<TObservableListModel>(fInstance, fControl, std::vector<TListColumn>{
      {"Title", [](const IInterfacePtr& iItem) {
         auto item = std::dynamic_pointer_cast<IPlaylistItem>(iItem);
         return item ? item->GetTitle() : std::string();
       }}});
  fModel = std::make_unique<TPlaybackRowModel>(*fSource);
  setModel(fModel.get());
  // RowOfObject keeps a map from item to row, which an insert, removal, move or reset makes stale.
  // Setting a flag keeps these signals cheap: the map is rebuilt once, at the next lookup, however
  // many changes came before it.
  auto rowsMoved = [this] { fRowIndexDirty = true; };
  connect(fModel.get(), &QAbstractItemModel::rowsInserted, this, rowsMoved);
  connect(fModel.get(), &QAbstractItemModel::rowsRemoved, this, rowsMoved);
  connect(fModel.get(), &QAbstractItemModel::rowsMoved, this, rowsMoved);
  connect(fModel.get(), &QAbstractItemModel::modelReset, this, rowsMoved);
  connect(fSource.get(), &QAbstractItemModel::rowsInserted, this, [this] { UpdateArtwork(); });
  // New items may start late, others may start in time again.
  connect(fSource.get(), &QAbstractItemModel::rowsInserted, this, [this] { ScheduleUnderrunSync(); });
  connect(fSource.get(), &QAbstractItemModel::rowsMoved, this, [this] { ScheduleUnderrunSync(); });
  connect(fSource.get(), &QAbstractItemModel::rowsRemoved, this, [this] { ScheduleUnderrunSync(); });
  connect(fSource.get(), &QAbstractItemModel::modelReset, this, [this] { ScheduleUnderrunSync(); });
  // New rows start expanded or not as the option says when they come.
  connect(fSource.get(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int iFirst, int iLast) {
    // The flag is stored when the item arrives, so a later change of plgoExpandNewItems leaves
    // that row as it is. An item without an entry follows the option as it stands, see
    // RowExpanded.
    for (int row = iFirst; row <= iLast; ++row)
      fExpandedRows[fSource->ItemAt(row).get()] = fOptions.Contains(plgoExpandNewItems);
  });
  // A row's picture leaves with its item (whose address a new item may take).
  connect(fSource.get(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int iFirst, int iLast) {
            // This must happen before the rows go: the maps are keyed by address, and after the
            // removal ItemAt would answer with other items for these rows.
            for (int row = iFirst; row <= iLast; ++row) {
              fAlbumArtOfRow.erase(fSource->ItemAt(row).get());
              fPeakmeterOfRow.erase(fSource->ItemAt(row).get());
              fExpandedRows.erase(fSource->ItemAt(row).get());
            }
          });
  // A structural change moves indexes: every row's cached index is stale.
  connect(fModel.get(), &QAbstractItemModel::layoutChanged, this, [this] { InvalidateAll(); });
  fQueue = std::make_unique<TVCLMessageQueue>(fInstance, QtMessageLoop(), "TPlaybackTreeView", false);
  fQueue->SetOnMessageEx(
      [this](const TMessageRec& iMessage, int iRemaining, bool iBatchEnd) { Message(iMessage, iRemaining, iBatchEnd); });
  fQueue->BeginObserve(fControl);
  // A player's place in fPlayers is its number in the playlist. Message compares that place with
  // the InPlayer of the row states, so the vector has to keep the order of GetPlayer.
  for (int i = 0; i < fControl->GetPlayerCount(); ++i) {
    fPlayers.push_back(fControl->GetPlayer(i));
    fQueue->BeginObserve(fPlayers.back());
  }
  fQueue->SubscribeToMessage(MSG_SKIN_CHANGE);
  // New item-type colours from the configuration.
  if (auto module = ObservableOf(fCoreGUIModule)) fQueue->BeginObserve(module);
  BuildPopupMenu();
  ServeCommands();
  fUpdateTimer.setInterval(UPDATE_TIMER_INTERVAL_MS);
  connect(&fUpdateTimer, &TClockTimer::timeout, this, [this] { UpdateTimerStep(); });
  fUpdateTimer.start();
  SyncUnderrunRows();
}

// Takes the parts down so that nothing still calls into one already gone: timer, commands and
// artwork worker first, then the queue, which ends its observations while the players are still
// held. The view is detached from the row model before that is deleted, and the row model goes
// before fSource, to which it holds a reference.
TPlaybackTreeView::~TPlaybackTreeView() {
  fUpdateTimer.stop();
  // No command reaches the view once it goes.
  fCommandsServed.reset();
  // The worker posts to the queue: it ends first.
  fAlbumArt.reset();
  fQueue->EndObserve(fControl);
  for (const auto& player : fPlayers) fQueue->EndObserve(player);
  if (auto module = ObservableOf(fCoreGUIModule)) fQueue->EndObserve(module);
  fQueue.reset();
  setModel(nullptr);
  fModel.reset();
}

// Runs at construction and again for MSG_SKIN_CHANGE. The overrides from the skin manager go into
// fNodeSkin first, and the columns, overlay, progress bar and peak meter are all read from the
// result. Without a skin manager the override list stays empty. Cached rows are marked at the end
// rather than rebuilt, so the work falls to the rows that are looked at again.
void TPlaybackTreeView::LoadSkin() {
  std::vector<std::pair<std::string, std::string>> overrides;
  if (fSkinManager) {
    IStringsPtr lines =
        fSkinManager->GetSectionValuesEx({"Playlist", "Playlist" + std::to_string(fControl->GetIndex())})->AsStrings();
    for (int i = 0; i < lines->GetCount(); ++i) overrides.emplace_back(lines->GetName(i), lines->GetValueFromIndex(i));
  }
  fNodeSkin.Load(overrides);
  // Problems do not stop the loading: they are kept in fSkinProblems and logged as warnings, with
  // the playlist counted from 1.
  fSkinProblems = fColumns.Load(fNodeSkin, fOptions.Contains(plgoPlayerState));
  if (auto log = fInstance.GetSystemLog())
    for (const auto& problem : fSkinProblems)
      log->Log(lcWarning, "Playlist " + std::to_string(fControl->GetIndex() + 1) + ": " + problem);
  LoadOverlaySkin();
  fSkinDebugMode = fNodeSkin.Value("Debug", "off") == "on";
  auto text = TConfigStringList::Create();
  for (const auto& [name, value] : fNodeSkin.Text()) text->WriteString(name, value);
  fProgressBarSkin.LoadSkin(*text, "ProgressBar");
  fPeakmeterSkin = TPeakmeterSkin::LoadSkin(*text, "Peakmeter");
  // Qt fills an item view's viewport with the palette's Base colour, so this is what shows where
  // no row is painted, such as below the last one.
  const TColor background = fColors->GetEffectiveColor(
      TColorConfig::NewFromString(fNodeSkin.Value("BackgroundColor", ""), TColorConfig("#FFFFFF,#263238")));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, ColorToQColor(background));
  setPalette(palette);
  // A width of -1 matches no width OwnRowLayout works with, since those are cut off at 0. The next
  // look at the row therefore measures it anew with the new skin.
  for (auto& [item, state] : fRowStates) {
    state.SkinValid = false;
    state.LayoutWidth = -1;
  }
  scheduleDelayedItemsLayout();
  viewport()->update();
}

// Reads from fNodeSkin, so LoadSkin calls it after loading that. Both looks are filled as fresh
// locals and then assigned whole: a setting the new skin leaves out goes back to its fallback
// instead of keeping the previous skin's value.
void TPlaybackTreeView::LoadOverlaySkin() {
  auto text = TConfigStringList::Create();
  for (const auto& [name, value] : fNodeSkin.Text()) text->WriteString(name, value);
  TPlaylistOverlaySkin overlay;
  overlay.Font.Name = text->ReadString("OverlayFontName", "Arial");
  overlay.Font.Size = text->ReadInteger("OverlayFontSize", 144);
  overlay.Font.Style = StrToFontStylesDef(text->ReadString("OverlayFontStyle", "B"), fsBold);
  overlay.Font.Color = text->ReadColor("OverlayFontColor", RGBToColor(255, 0, 0));
  // An empty colour means that no background is set. The fallback on the next line could not tell
  // this from a skin that asks for black, hence the flag of its own.
  overlay.BackgroundSet = !text->ReadString("OverlayBackgroundColor", "").empty();
  overlay.Background = text->ReadColor("OverlayBackgroundColor", RGBToColor(0, 0, 0));
  overlay.OutlineWidth = text->ReadInteger("OverlayOutlineWidth", 2);
  overlay.OutlineColor = text->ReadColor("OverlayOutlineColor", RGBToColor(255, 255, 255));
  overlay.Position = text->ReadString("OverlayPosition", "C");
  overlay.PaddingX = text->ReadInteger("OverlayPaddingX", 0);
  overlay.PaddingY = text->ReadInteger("OverlayPaddingY", 0);
  fOverlay = overlay;
  // A second look that supplies the fallbacks for the reads below. The dark mode's adjustment is
  // made here and not on the result, so a colour the skin names itself still wins.
  TPlaylistTreeLook defaults;
  // In the dark mode a selection without the focus is a lighter shade of the dark rows, not a light grey.
  if (fSkinManager && fSkinManager->GetMode() == smDark) defaults.UnfocusedSelectionColor = RGBToColor(0x45, 0x55, 0x5C);
  TPlaylistTreeLook look;
  look.GridLines = text->ReadOnOff("GridLines", defaults.GridLines);
  look.VertGridLines = text->ReadOnOff("VertGridLines", defaults.VertGridLines);
  look.SolidGridLines = SameTextASCII(text->ReadString("GridLineStyle", "dotted"), "solid");
  look.GridLineColor = text->ReadColor("GridLineColor", defaults.GridLineColor);
  look.SelectedFontColor = text->ReadColor("SelectedFontColor", defaults.SelectedFontColor);
  look.FocusedSelectionColor = text->ReadColor("FocusedSelectionColor", defaults.FocusedSelectionColor);
  look.UnfocusedSelectionColor = text->ReadColor("UnfocusedSelectionColor", defaults.UnfocusedSelectionColor);
  look.HideSelection = text->ReadOnOff("HideSelection", defaults.HideSelection);
  look.BlendedSelection = text->ReadOnOff("UseBlendedSelection", defaults.BlendedSelection);
  look.DropMarkColor = text->ReadColor("DropMarkColor", defaults.DropMarkColor);
  fTreeLook = look;
}

// An invalid colour means nothing is to be filled, which the delegate tests with isValid.
// HideSelection takes effect just while the view lacks the focus. An alpha of 192 out of 255 lets
// about a quarter of the row's own colour through.
QColor TPlaybackTreeView::SelectionFill(bool iSelected) const {
  if (!iSelected) return {};
  const bool focused = hasFocus();
  if (!focused && fTreeLook.HideSelection) return {};
  QColor fill = ColorToQColor(focused ? fTreeLook.FocusedSelectionColor : fTreeLook.UnfocusedSelectionColor);
  // Blended, the row's own colour shows through a little.
  if (fTreeLook.BlendedSelection) fill.setAlpha(192);
  return fill;
}

// Valid for a selected row while the view has the focus. Otherwise the delegate keeps the skin's
// font colour and, over a selection fill, passes the row's own texts through ReadableOn.
QColor TPlaybackTreeView::SelectedTextColor(bool iSelected) const {
  return iSelected && hasFocus() ? ColorToQColor(fTreeLook.SelectedFontColor) : QColor();
}

IPlaylistItemPtr TPlaybackTreeView::ItemAt(int iRow) const {
  return std::dynamic_pointer_cast<IPlaylistItem>(fModel->ItemAt(iRow));
}

// For an underrun row this is the item behind it. The row states are looked up by this item, so an
// underrun row and its item's row share one cache entry.
IPlaylistItemPtr TPlaybackTreeView::RowItem(int iRow) const {
  return std::dynamic_pointer_cast<IPlaylistItem>(fModel->RowItem(iRow));
}

int TPlaybackTreeView::RowOf(const IPlaylistItemPtr& iItem) { return RowOfObject(iItem.get()); }

// Testing for a row above 0 covers both the first row, which has nothing in front of it, and the
// -1 of an item the list does not hold.
int TPlaybackTreeView::UnderrunRowOf(const IPlaylistItemPtr& iItem) {
  const int row = RowOf(iItem);
  return row > 0 && IsUnderrunRow(row - 1) ? row - 1 : -1;
}

// The item rows by item; the underrun rows are found beside them.
int TPlaybackTreeView::RowOfObject(const IInterface* iItem) {
  // The map holds rows of the list model, which ItemRow translates at each lookup. Underrun rows
  // coming and going thus never make a stored number wrong. The address is compared but not
  // followed, so one of an item already gone is harmless and gives -1, as does null.
  if (fRowIndexDirty) {
    fRowOfItem.clear();
    const int rows = fSource->rowCount();
    fRowOfItem.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) fRowOfItem[fSource->ItemAt(i).get()] = i;
    fRowIndexDirty = false;
  }
  auto found = fRowOfItem.find(iItem);
  return found == fRowOfItem.end() ? -1 : fModel->ItemRow(found->second);
}

// Works out what the row's skin is chosen by. A played or skipped mark in the metadata wins over a
// player that holds the item. Without a player an error wins over an overflow. The read scope
// spans the whole method, so index, metadata and player come from the same state of the playlist.
void TPlaybackTreeView::ComputeState(const IPlaylistItemPtr& iItem, TPlaylistRowState& oState) {
  ++fStateComputations;
  TReadScope read(*fControl);
  oState.Index = fControl->IndexOf(iItem);
  if (oState.Index < 0) {
    // Gone from the playlist: drawn empty until the next reconciliation drops the row.
    oState.State = psEmpty;
    // Valid is not set on this way out, so the next RowState looks the item up again instead of
    // keeping the empty state.
    oState.InPlayer = -1;
    return;
  }
  oState.InPlayer = fControl->GetPlayerOfItem(iItem);
  IPlaylistItemMetadataPtr metadata = fControl->GetMetadata(oState.Index);
  oState.Underrun = ShownUnderrun(metadata);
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
    // Next is applied before PFL, so a player that is both shows as psPFL. Either one replaces the
    // player's own state.
    if (player->GetIsNext()) oState.State = psNext;
    if (player->GetPFL()) oState.State = psPFL;
  }
  // A new state may select another skin, so the skin is marked stale along with it. RowState
  // resolves it next and resets the layout, which was measured with the old one.
  oState.Valid = true;
  oState.SkinValid = false;
}

// Fills in what is missing of the row's cache entry, first the state with the custom texts, then
// the skin; the layout is left to OwnRowLayout. The reference points into fRowStates and must not
// be used after InvalidateRow, SetRowExpanded or InvalidateAll has dropped the entry. A row
// without an item gets the entry of the null address, whose state and skin are not filled in.
const TPlaylistRowState& TPlaybackTreeView::RowState(int iRow) {
  IPlaylistItemPtr item = RowItem(iRow);
  TPlaylistRowState& state = fRowStates[item.get()];
  if (!item) return state;
  if (!state.Valid) {
    ComputeState(item, state);
    // The attribute and template columns, outside the playlist's bracket.
    for (int c = lcAttribute1; c <= lcDynamic8; ++c) {
      const auto column = static_cast<TLayoutColumn>(c);
      // The slots count from lcAttribute1, which has slot 0. An attribute column shows the
      // attribute its mapping names, a template column its mapping with the variables expanded.
      // Clearing first leaves a hidden column, or an item without attributes, with an empty text.
      std::string& text = state.CustomTexts[c - lcAttribute1];
      text.clear();
      if (!fColumns.Visible(column)) continue;
      const std::string& mapping = fColumns.Mapping[c];
      if (IsAttributeColumn(column)) {
        if (IStringsPtr attributes = item->GetAttributes()) text = attributes->GetValue(mapping);
      } else {
        text = ExpandItemVariables(fInstance, item, mapping);
      }
    }
  }
  if (!state.SkinValid) {
    TNodeSkinRow row;
    // Goes by the position in the playlist and not by the view's row, so an underrun row does not
    // disturb the alternation: items at 1, 3 and 5 are the alternate ones, whatever stands between
    // them.
    row.Selector.Alternate = state.Index >= 0 && state.Index % 2 == 1;
    row.Selector.NodeType = ntItem;
    row.Selector.PlayerIndex = state.InPlayer;
    row.Selector.PlayerState = state.State;
    row.Selector.ItemType = item->GetItemType();
    row.Selector.ItemCategory = item->GetItemCategory();
    row.ItemColor = item->GetColor();
    const int type = static_cast<int>(row.Selector.ItemType);
    // The item's own colour comes first. The colour of its type stands in when the item has none,
    // provided the type lies within the table.
    if (row.ItemColor == clNone && type >= 0 && type < PLAYLIST_ITEM_TYPE_COLOR_COUNT)
      row.ItemColor = fItemTypeColors[type];
    row.ItemColorsRow = fOptions.Contains(plgoItemColorsRow);
    row.ItemColorsRibbon = fOptions.Contains(plgoItemColorsRibbon);
    row.FixedItemColors = fOptions.Contains(plgoFixedItemColors);
    state.Skin = fNodeSkin.Resolve(row, *fColors);
    // Resolved from the node type alone, without the item's colour, type or player. It is kept
    // here because the underrun row shares this entry with its item.
    TNodeSkinRow underrun;
    underrun.Selector.NodeType = ntUnderrun;
    state.UnderrunSkin = fNodeSkin.Resolve(underrun, *fColors);
    state.SkinValid = true;
    state.LayoutWidth = -1;
  }
  return state;
}

// Compares the row's height before and after the change: if it was 24 and still is, a repaint will
// do, but a growth to 60 has the rows laid out again. The old height has to be read before the
// entry is erased, since OwnRowLayout then builds a new one. A negative row is accepted, so
// callers can pass the result of a failed lookup.
void TPlaybackTreeView::InvalidateRow(int iRow) {
  if (iRow < 0) return;
  // The height the row was laid out with, when its layout is kept.
  int laidOut = -1;
  auto kept = fRowStates.find(fModel->RowItem(iRow).get());
  if (kept != fRowStates.end()) {
    if (kept->second.LayoutWidth >= 0) laidOut = kept->second.Layout.TotalHeight;
    fRowStates.erase(kept);
  }
  ++fRowRepaints;
  // The underrun row in front shows the item's times too.
  if (iRow > 0 && IsUnderrunRow(iRow - 1)) viewport()->update(visualRect(fModel->index(iRow - 1, 0)));
  // A comment, a container's content or a progress bar may have changed the
  // row's height: the rows are laid out anew, else only this one is painted.
  // (The list view's own rectangle of a row has the row's height of now.)
  if (laidOut < 0 || OwnRowLayout(iRow).TotalHeight != laidOut) scheduleDelayedItemsLayout();
  viewport()->update(visualRect(fModel->index(iRow, 0)));
}

void TPlaybackTreeView::dataChanged(const QModelIndex& iTopLeft, const QModelIndex& iBottomRight,
                                    const QList<int>& iRoles) {
  // The list view itself lays every row out again after any change of data,
  // since its rows differ in height: with thousands of rows that is every
  // row measured for one item's new state. The view's own message about the
  // item looks at its height (InvalidateRow); here the rows are only painted
  // again (a wide range goes the list view's way).
  constexpr int MAX_ROWS_REPAINTED = 32;
  // Rows 0 to 31 differ by 31 and take the short way; rows 0 to 32 differ by 32 and go to the list
  // view. So up to 32 rows are repainted without a new layout. The short way calls the base class
  // of QListView on purpose, past the override that would lay the rows out.
  if (!iTopLeft.isValid() || !iBottomRight.isValid() || iBottomRight.row() < iTopLeft.row() ||
      iBottomRight.row() - iTopLeft.row() >= MAX_ROWS_REPAINTED) {
    QListView::dataChanged(iTopLeft, iBottomRight, iRoles);
    return;
  }
  QAbstractItemView::dataChanged(iTopLeft, iBottomRight, iRoles);
}

// Null or an object of another kind fails the cast and is ignored, so Message can hand over what
// its lookups gave without testing it.
void TPlaybackTreeView::InvalidateItem(const IInterfacePtr& iItem) {
  if (auto item = std::dynamic_pointer_cast<IPlaylistItem>(iItem)) InvalidateRow(RowOf(item));
}

// Drops states, skins, layouts and the remembered painted inputs. Which rows are expanded, their
// pictures and their meters live in maps of their own and survive this.
void TPlaybackTreeView::InvalidateAll() {
  fRowStates.clear();
  scheduleDelayedItemsLayout();
  viewport()->update();
}

// ---------------------------------------------------------------- expanded rows


std::string TPlaybackTreeView::RowContentText(int iRow) {
  // Gives the container's entries with their durations. With the default separator, entries A of
  // 65 s and B of 3725 s read "A (1:05), B (1:02:05)". Underrun rows and items that are no
  // containers give an empty text, which RowCanExpand takes as nothing to unfold.
  IPlaylistItemPtr item = ItemAt(iRow);
  if (!item) return {};
  const std::string entrySeparator = WithLineBreaks(fNodeSkin.Value("ContentSeparator", ", "), "\n");
  auto entries = [&](const IPlaylistPtr& iList) {
    std::string text;
    for (int i = 0; iList && i < iList->GetCount(); ++i) {
      IPlaylistItemPtr entry = iList->GetItem(i);
      if (!text.empty()) text += entrySeparator;
      text += entry->GetTitle() + " (" + FormatPlaylistDuration(entry->GetEffectivePlaybackDuration()) + ")";
    }
    return text;
  };
  // Asked before the plain container, so an item that offers both interfaces is listed region by
  // region.
  if (auto regional = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item)) {
    // One section per defined region: its name, then what it plays there.
    const std::string sectionSeparator = WithLineBreaks(fNodeSkin.Value("ContentSectionSeparator", "\\n"), "\n");
    const TAllRegionConfigArray regions = fInstance.GetAllRegionConfig();
    std::string text;
    // Starts at 1, so region 0 gets no section, and regions without a name are passed over. A
    // named region without content keeps its heading with nothing behind it.
    for (size_t r = 1; r < regions.size(); ++r) {
      if (regions[r].Name.empty()) continue;
      if (!text.empty()) text += sectionSeparator;
      text += regions[r].Name + ": ";
      if (regional->HasContent(static_cast<uint8_t>(r))) text += entries(regional->GetContent(static_cast<uint8_t>(r)));
    }
    return text;
  }
  if (auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(item)) return entries(container->GetPlaylist());
  return {};
}

// Without an automatic format this is the item's comment as it stands. With one, the expanded
// format comes first and the item's own comment, if it has one, follows on a new line.
std::string TPlaybackTreeView::RowCommentText(int iRow) {
  IPlaylistItemPtr item = ItemAt(iRow);
  if (!item) return {};
  if (fAutoCommentFormat.empty()) return item->GetComment();
  std::string text = ExpandItemVariables(fInstance, item, fAutoCommentFormat);
  const std::string comment = item->GetComment();
  if (!comment.empty()) text += "\r\n" + comment;
  return text;
}

// As RowContentText or RowCommentText being non-empty, building them only when needed.
bool TPlaybackTreeView::RowCanExpand(int iRow) {
  IPlaylistItemPtr item = ItemAt(iRow);
  if (!item) return false;
  if (!item->GetComment().empty()) return true;
  if (!fAutoCommentFormat.empty() && !RowCommentText(iRow).empty()) return true;
  // The text itself has to be built here: a named region makes a section even without content, so
  // counting entries would not tell whether there is something to show.
  if (std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item)) return !RowContentText(iRow).empty();
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(item);
  IPlaylistPtr content = container ? container->GetPlaylist() : nullptr;
  return content && content->GetCount() > 0;
}

// A row with nothing to unfold counts as expanded, which is why OwnRowLayout asks RowCanExpand as
// well before it builds the texts. For the others the item's stored flag decides, or the option
// when none has been stored.
bool TPlaybackTreeView::RowExpanded(int iRow) {
  if (!RowCanExpand(iRow)) return true;
  auto found = fExpandedRows.find(ItemAt(iRow).get());
  return found == fExpandedRows.end() ? fOptions.Contains(plgoExpandNewItems) : found->second;
}

// The flag is stored by item, so it follows the item when rows move. The cached entry goes with
// the change because its layout has the height of the other form. Underrun rows are passed over,
// since ItemAt gives null for them.
void TPlaybackTreeView::SetRowExpanded(int iRow, bool iExpanded) {
  IPlaylistItemPtr item = ItemAt(iRow);
  if (!item) return;
  fExpandedRows[item.get()] = iExpanded;
  fRowStates.erase(item.get());
  scheduleDelayedItemsLayout();
  viewport()->update();
}

// Toggling turns over one row at a time, so a mixed selection is inverted and not brought to one
// form. Expanding alters heights but adds and removes no rows, so the selected indexes stay good
// throughout the loop.
void TPlaybackTreeView::SetSelectedRowsExpanded(TOptionSwitch iSwitch) {
  for (const QModelIndex& index : selectionModel()->selectedIndexes())
    SetRowExpanded(index.row(), iSwitch == osToggle ? !RowExpanded(index.row()) : iSwitch == osOn);
}

void TPlaybackTreeView::SetAllRowsExpanded(bool iExpanded) {
  for (int row = 0; row < fModel->rowCount(); ++row) SetRowExpanded(row, iExpanded);
}

namespace {

// A square of iSize centred in the column (smaller when the column is).
QRect IconInColumn(const QRect& iColumn, int iSize) {
  // The smallest of wanted size, width and height decides. An icon of 16 in a column 30 wide and
  // 12 high becomes 12, placed 9 from the left and 0 from the top. A null column gives a null
  // rectangle.
  if (iColumn.isNull()) return {};
  const int size = std::max(0, std::min({iSize, iColumn.width(), iColumn.height()}));
  return QRect(iColumn.left() + (iColumn.width() - size) / 2, iColumn.top() + (iColumn.height() - size) / 2, size, size);
}

}  // namespace

int TPlaybackTreeView::LayoutWidth() const { return viewport()->width(); }

// Gives the layout as if the row's columns began at the origin; RowLayout moves a copy into place.
// It is kept per row together with the width it was made for, so scrolling and repainting cost no
// new measuring, while a resize does. The reference shares the life of the cache entry. An
// underrun row gets an empty layout.
const TNodeLayout& TPlaybackTreeView::OwnRowLayout(int iRow) {
  static const TNodeLayout none;
  if (IsUnderrunRow(iRow)) return none;
  const TPlaylistRowState& state = RowState(iRow);
  const TNodeSkin& skin = state.Skin;
  // The columns get what the ribbon and its padding leave: 390 of a viewport of 400 with a ribbon
  // of 6 and a padding of 4. A viewport narrower than the ribbon gives 0, not a negative width.
  const int width = std::max(0, LayoutWidth() - skin.Dimensions[dtRibbonWidth] - skin.Dimensions[dtRibbonPadding]);
  if (state.LayoutWidth != width) {
    TNodeLayoutInput input;
    // The bar takes up height, so a player that starts or stops can change the height of its row.
    // InvalidateRow finds this out by measuring the row again after a player's change.
    if (state.InPlayer >= 0 && fProgressBarOptions.Contains(pboEnabled)) {
      const TPlayerState playerState = fControl->GetPlayer(state.InPlayer)->GetState();
      input.ProgressBar = playerState == psPlaying || playerState == psFading || playerState == psEOF;
    }
    input.Expanded = RowCanExpand(iRow) && RowExpanded(iRow);
    if (input.Expanded) {
      input.Content = RowContentText(iRow);
      input.Comment = RowCommentText(iRow);
    }
    state.Layout = ComputeNodeLayout(fColumns, skin, width, input);
    state.LayoutWidth = width;
  }
  return state.Layout;
}

// The padding counts above and below the line: a padding of 2 and a row height of 20 make 24.
int TPlaybackTreeView::UnderrunHeight(int iRow) {
  const TPlaylistRowState& state = RowState(iRow);
  return 2 * state.UnderrunSkin.Dimensions[dtRowPadding] + state.UnderrunSkin.Dimensions[dtRowHeight];
}

// Measured with the skin of a default selector and without an item, so it gives a height for an
// empty playlist too. The width is kept at 1 or more for a viewport that has none yet.
int TPlaybackTreeView::PlainRowHeight() const {
  const TNodeSkin skin = fNodeSkin.Resolve(TNodeSkinRow{}, *fColors);
  return ComputeNodeLayout(fColumns, skin, std::max(viewport()->width(), 1), TNodeLayoutInput{}).TotalHeight;
}

// Spacing counts on both sides of a row. Three rows of 24 with a spacing of 1 and a frame of 1,
// without margins, need 3 * 26 + 2 = 80. Expanded and underrun rows are not reckoned with.
int TPlaybackTreeView::HeightForRows(int iRows) const {
  const QMargins margins = viewportMargins();
  return iRows * (PlainRowHeight() + 2 * spacing()) + 2 * frameWidth() + margins.top() + margins.bottom();
}

// Works on a copy of the cached layout. The move to the row's present place, past the ribbon, must
// not touch the cached one, which is used again after scrolling.
TNodeLayout TPlaybackTreeView::RowLayout(int iRow) {
  const QModelIndex index = fModel->index(iRow, 0);
  if (!index.isValid() || IsUnderrunRow(iRow)) return {};
  TNodeLayout layout = OwnRowLayout(iRow);
  const TNodeSkin& skin = RowState(iRow).Skin;
  const QRect rect = visualRect(index);
  layout.Translate(QPoint(rect.left() + skin.Dimensions[dtRibbonWidth] + skin.Dimensions[dtRibbonPadding], rect.top()));
  return layout;
}

// Takes the row of the item and looks at the one in front of it, unlike UnderrunLayout, which
// takes the underrun row itself.
QRect TPlaybackTreeView::UnderrunRect(int iItemRow) {
  if (IsUnderrunRow(iItemRow) || !IsUnderrunRow(iItemRow - 1)) return {};
  return visualRect(fModel->index(iItemRow - 1, 0));
}

// Reckoned anew from the row's present rectangle and not cached. PaintUnderrun makes the same
// calculation for the rectangle it is given, so the two have to change together if the result is
// to match what is painted.
TNodeLayout TPlaybackTreeView::UnderrunLayout(int iRow) {
  if (!IsUnderrunRow(iRow)) return {};
  const QRect band = visualRect(fModel->index(iRow, 0));
  if (band.isEmpty()) return {};
  const TNodeSkin& skin = RowState(iRow).UnderrunSkin;
  const int ribbon = skin.Dimensions[dtRibbonWidth] + skin.Dimensions[dtRibbonPadding];
  TNodeLayoutInput input;
  input.Underrun = true;
  TNodeLayout layout = ComputeNodeLayout(fColumns, skin, std::max(0, band.width() - ribbon), input);
  layout.Translate(band.topLeft() + QPoint(ribbon, 0));
  return layout;
}

// Asks for a pass over the whole list, which makes the single items noted so far needless. A pass
// already posted is widened instead of posted twice. Queueing it also keeps SetUnderrun from
// changing the row model while the list model is still announcing a change of its own.
void TPlaybackTreeView::ScheduleUnderrunSync() {
  fUnderrunSyncAll = true;
  fUnderrunSyncItems.clear();
  if (fUnderrunSyncPending) return;
  fUnderrunSyncPending = true;
  QMetaObject::invokeMethod(this, [this] { SyncUnderrunRows(); }, Qt::QueuedConnection);
}

// Notes one item for the next pass, unless that will look at the whole list anyway. The stored
// pointer keeps the item alive until then. The same item may be noted repeatedly; the pass sorts
// that out.
void TPlaybackTreeView::ScheduleUnderrunSync(const IInterfacePtr& iItem) {
  if (!iItem || fUnderrunSyncAll) return;
  fUnderrunSyncItems.push_back(iItem);
  if (fUnderrunSyncPending) return;
  fUnderrunSyncPending = true;
  QMetaObject::invokeMethod(this, [this] { SyncUnderrunRows(); }, Qt::QueuedConnection);
}

// Collects first and changes afterwards: the read scope covers the look at the playlist and has
// ended when SetUnderrun alters the rows and the view reacts. The requests are taken over and the
// flags reset at the start, so one that comes in during the pass posts another pass and is not
// lost.
void TPlaybackTreeView::SyncUnderrunRows() {
  fUnderrunSyncPending = false;
  const bool all = fUnderrunSyncAll;
  std::vector<IInterfacePtr> items;
  items.swap(fUnderrunSyncItems);
  fUnderrunSyncAll = false;
  // Per row of the list model looked at: whether the item starts late; the
  // rows whose shown underrun changed are drawn again.
  std::vector<std::pair<int, bool>> late;
  std::vector<const IInterface*> changed;
  {
    TReadScope read(*fControl);
    // Called for its side effect alone: it rebuilds fRowOfItem if that is stale, and the lookups
    // below read the map directly.
    RowOfObject(nullptr);
    auto look = [&](const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata) {
      ++fUnderrunLooks;
      auto found = fRowOfItem.find(iItem.get());
      // An item the list model does not hold yet has no row to mark. When its row is inserted,
      // that signal asks for a new full pass.
      if (found == fRowOfItem.end()) return;
      const double underrun = ShownUnderrun(iMetadata);
      late.emplace_back(found->second, underrun > 0);
      auto state = fRowStates.find(iItem.get());
      // A repaint is asked for from half a second of difference on: from 12.0 to 12.3 nothing
      // happens, from 12.0 to 12.5 the row is redrawn. The comparison is with the value the cached
      // state holds, so small steps add up until they count.
      if (state != fRowStates.end() && state->second.Valid && std::abs(underrun - state->second.Underrun) >= 0.5)
        changed.push_back(iItem.get());
    };
    if (all) {
      const int count = fControl->GetCount();
      late.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) look(fControl->GetItem(i), fControl->GetMetadata(i));
    } else {
      // An item may have been reported several times since the last pass. Sorting brings equal
      // pointers together, which unique needs to drop the repeats.
      std::sort(items.begin(), items.end());
      items.erase(std::unique(items.begin(), items.end()), items.end());
      for (const IInterfacePtr& object : items)
        if (auto item = std::dynamic_pointer_cast<IPlaylistItem>(object)) look(item, fControl->GetMetadataOfItem(item));
    }
  }
  if (all) {
    // Rows of items the list no longer holds lose their underrun row too.
    std::vector<char> marked(static_cast<size_t>(fSource->rowCount()), 0);
    for (const auto& [row, isLate] : late)
      if (row >= 0 && row < static_cast<int>(marked.size())) marked[static_cast<size_t>(row)] = isLate;
    // SetUnderrun goes by rows of the list model. Those do not shift when an underrun row is put
    // in or taken out, so the numbers gathered above hold to the end of the loop.
    for (size_t source = 0; source < marked.size(); ++source)
      fModel->SetUnderrun(static_cast<int>(source), marked[source] != 0);
  } else {
    for (const auto& [row, isLate] : late) fModel->SetUnderrun(row, isLate);
  }
  // Comes after the rows have been changed, because the view's row numbers shift with them.
  // RowOfObject gives the numbers as they are now.
  for (const IInterface* item : changed) InvalidateRow(RowOfObject(item));
}

// An underrun row has text in two columns: the length of the gap and the time it starts. For a
// waiting fixed item the gap's length is taken off its start: starting at 12:00:00 after a gap of
// 90 s, the row shows 11:58:30.
std::string TPlaybackTreeView::UnderrunText(int iRow, TLayoutColumn iColumn) {
  if (!IsUnderrunRow(iRow)) return {};
  const TPlaylistRowState& state = RowState(iRow);
  if (iColumn == lcDuration) return FormatPlaylistDuration(state.Underrun);
  if (iColumn != lcTime) return {};
  // Stays at -1 when there is no metadata. ShownTimeOfDay passes that through and
  // FormatPlaylistClock makes an empty text of it.
  TDateTime start = -1;
  bool timeOfDay = true;
  {
    TReadScope read(*fControl);
    if (IPlaylistItemMetadataPtr metadata = fControl->GetMetadataOfItem(RowItem(iRow))) {
      start = metadata->GetStartTime(sttCalculated);
      timeOfDay = metadata->GetStatusFlags().Contains(pisfRealtime);
      // A waiting fixed item: the gap starts where the items before it end.
      if (start >= 0 && metadata->GetStatusFlags().Contains(pisfFixedStartWait)) start -= state.Underrun / 86400.0;
    }
  }
  return FormatPlaylistClock(ShownTimeOfDay(start, timeOfDay));
}

// Times are counted in days. A start that is no time of day is an offset from now: 0.25 at 08:00
// is shown as 14:00. Such a text goes out of date as the clock moves on, which fShowsTimesFromNow
// records. A negative, unknown start passes through unchanged.
TDateTime TPlaybackTreeView::ShownTimeOfDay(TDateTime iCalculated, bool iTimeOfDay) {
  if (iCalculated < 0 || iTimeOfDay) return iCalculated;
  // Reckoned from 0 while nothing plays: the items would start that long from now.
  fShowsTimesFromNow = true;
  return fInstance.FakeNow() + iCalculated;
}

// Gives the texts of columns that read as plain text, and the delegate paints its player, time and
// duration columns from here. Hidden columns give nothing, nor do those without a case of their
// own, such as the title and the ramp, which the delegate puts together itself.
std::string TPlaybackTreeView::ColumnText(int iRow, TLayoutColumn iColumn) {
  if (IsUnderrunRow(iRow)) return UnderrunText(iRow, iColumn);
  IPlaylistItemPtr item = ItemAt(iRow);
  if (!item || !fColumns.Visible(iColumn)) return {};
  const TPlaylistRowState& state = RowState(iRow);
  if (IsCustomColumn(iColumn)) return state.CustomTexts[iColumn - lcAttribute1];
  switch (iColumn) {
    case lcEndType:
      return item->GetEndType();
    case lcPlayer: {
      if (state.InPlayer < 0) return {};
      IPlaylistPlayerControlPtr player = fControl->GetPlayer(state.InPlayer);
      std::string caption = player->GetCaption();
      // A player without a caption is named by its number counted from 1: index 0 shows as "P1".
      if (caption.empty()) caption = "P" + std::to_string(state.InPlayer + 1);
      if (!fOptions.Contains(plgoPlayerState)) return caption;
      bool known;
      const std::string prefix = PlayerStatePrefix(player->GetState(), *player, fControl->GetAutomation(), known);
      return known ? prefix + caption : prefix;
    }
    case lcDuration: {
      // A break: the time since the last one (when asked for); an item a player
      // plays or holds: the countdown of what is left; else its duration.
      if (std::dynamic_pointer_cast<IBreakPlaylistItem>(item)) {
        if (!fOptions.Contains(plgoBreakDuration)) return {};
        TReadScope read(*fControl);
        if (auto metadata = fControl->GetMetadataOfItem(item)) {
          // The metadata counts in days, the formatting in seconds: 0.25 becomes 21600 and reads
          // "6:00:00". A negative value leaves the column empty.
          const TDateTime since = metadata->GetStartTime(sttSinceLastBreak);
          if (since >= 0) return FormatPlaylistDuration(since * 86400.0);
        }
        return {};
      }
      if (state.InPlayer >= 0) {
        IPlaylistPlayerControlPtr player = fControl->GetPlayer(state.InPlayer);
        // Playing, fading and paused players show what is left with a minus sign, "-1:05" for 65
        // s. With the player in another state, such as loaded or at its end, the item's full
        // duration below is shown.
        const TPlayerState playerState = player ? player->GetState() : psEmpty;
        if (playerState == psPlaying || playerState == psFading || playerState == psPaused)
          return "-" + FormatPlaylistDuration(CountdownSeconds(item->GetEffectiveDisplayEnd(), player->GetPosition()));
      }
      const TTimeValue duration = item->GetEffectiveDisplayDuration();
      if (duration > 0) return FormatPlaylistDuration(duration);
      return fOptions.Contains(plgoAlwaysShowDuration) ? FormatPlaylistDuration(0) : std::string();
    }
    case lcTime: {
      // Excluded from the timing: nothing; overflowed: "-"; padded: a blank; not reckoned: "?".
      TDateTime start = -1;
      TPlaylistItemStatusFlags flags;
      {
        TReadScope read(*fControl);
        if (IPlaylistItemMetadataPtr metadata = fControl->GetMetadataOfItem(item)) {
          start = metadata->GetStartTime(sttCalculated);
          flags = metadata->GetStatusFlags();
        }
      }
      // The order of these tests decides which mark wins: an overflowed item with padding shows
      // "-" and not the blank, and an excluded one shows nothing even if it overflows.
      if (item->GetTiming() == timExcluded) return {};
      if (flags.Contains(pisfOverflow)) return "-";
      if (item->GetPadding() > 0) return " ";
      if (start < 0) return "?";
      // Times of day in the station's own format ("tt": the long time of day).
      start = ShownTimeOfDay(start, flags.Contains(pisfRealtime));
      if (!fClockFormat.empty() && fClockFormat != "tt") return FormatDateTimeText(fClockFormat, start);
      return FormatPlaylistClock(start);
    }
    default:
      return {};
  }
}

// The icon rectangles here and in the next two methods come from the same IconInColumn and skin
// sizes the delegate paints with, so they cover what is on the screen. A row that cannot expand
// gives a null rectangle.
QRect TPlaybackTreeView::ExpandIconRect(int iRow) {
  if (!fModel->index(iRow, 0).isValid() || !RowCanExpand(iRow)) return {};
  return IconInColumn(RowLayout(iRow).ColumnRect[lcExpand], RowState(iRow).Skin.Dimensions[dtExpandIconSize]);
}

QRect TPlaybackTreeView::ItemIconRect(int iRow) {
  if (!fModel->index(iRow, 0).isValid() || IsUnderrunRow(iRow)) return {};
  return IconInColumn(RowLayout(iRow).ColumnRect[lcIcon], RowState(iRow).Skin.Dimensions[dtIconSize]);
}

QRect TPlaybackTreeView::LinkIconRect(int iRow) {
  if (!fModel->index(iRow, 0).isValid() || IsUnderrunRow(iRow)) return {};
  return IconInColumn(RowLayout(iRow).ColumnRect[lcLink], RowState(iRow).Skin.Dimensions[dtLinkIconSize]);
}

// Gathers the playlist's values that a row's look depends on. With iPainted, as paint calls it,
// they are also remembered in the row's state as what the screen shows; RepaintChangedRowsInView
// calls it without and compares. Source becomes 2 for an audio source with a warning and 1 for
// another source control, and keeps its default without one.
TPlaylistRowInputs TPlaybackTreeView::RowInputs(int iRow, bool iPainted) {
  TPlaylistRowInputs inputs;
  IPlaylistItemPtr item = RowItem(iRow);
  if (!item) return inputs;
  {
    TReadScope read(*fControl);
    if (IPlaylistItemMetadataPtr metadata = fControl->GetMetadataOfItem(item)) {
      inputs.Start = metadata->GetStartTime(sttCalculated);
      inputs.SinceLastBreak = metadata->GetStartTime(sttSinceLastBreak);
      inputs.Underrun = metadata->GetCalculatedDuration(cdtUnderrun);
      inputs.Flags = metadata->GetStatusFlags();
      inputs.State = metadata->GetState();
      if (auto playout = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(metadata))
        if (ISourceControlPtr control = playout->GetSourceControl()) {
          IAudioSourcePtr source = control->GetSource();
          inputs.Source = source && source->GetOptions().Contains(asoWarning) ? 2 : 1;
        }
    }
    inputs.InPlayer = fControl->GetPlayerOfItem(item);
  }
  if (iPainted) {
    const TPlaylistRowState& state = RowState(iRow);
    state.PaintedInputs = inputs;
    state.InputsPainted = true;
  }
  return inputs;
}

// Looks at the rows between the top and bottom edges of the viewport, so its cost does not grow
// with the playlist. If no row lies at the bottom edge, the list ends above it and the last row is
// the limit. With nothing at the top there is nothing to compare.
void TPlaybackTreeView::RepaintChangedRowsInView() {
  const QRect shown = viewport()->rect();
  const QModelIndex top = indexAt(shown.topLeft());
  if (!top.isValid()) return;
  const QModelIndex bottom = indexAt(shown.bottomLeft());
  const int last = bottom.isValid() ? bottom.row() : fModel->rowCount() - 1;
  for (int row = top.row(); row <= last; ++row) {
    // An underrun row shows its item's times: it is looked at with the item's row.
    if (IsUnderrunRow(row)) continue;
    ++fRowsInViewLooks;
    auto state = fRowStates.find(RowItem(row).get());
    // Without remembered inputs there is nothing to compare with. The methods that drop an entry
    // ask for a repaint themselves, which remembers the inputs anew.
    if (state == fRowStates.end() || !state->second.InputsPainted) continue;
    const TPlaylistRowInputs painted = state->second.PaintedInputs, now = RowInputs(row);
    if (now == painted) continue;
    // State, player and flags take part in choosing the skin, so the cached entry must go and the
    // height be checked. Where just times or the source differ, painting the row again is enough,
    // along with the underrun row in front, which shows the same item's times.
    if (now.State != painted.State || now.InPlayer != painted.InPlayer || !(now.Flags == painted.Flags)) {
      InvalidateRow(row);
    } else {
      viewport()->update(visualRect(fModel->index(row, 0)));
      if (row > 0 && IsUnderrunRow(row - 1)) viewport()->update(visualRect(fModel->index(row - 1, 0)));
    }
  }
}

// Repaints without dropping cached state: the position of a player changes texts, progress and
// meters, but not the skin or height of the row. A player whose item is not in the list gives row
// -1 and is passed over.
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
      // A message without data does not say what changed, so it is taken as a change of
      // everything.
      const uint32_t bits = iMessage.DataCount() > 0 ? iMessage.DataAt(0).AsCardinal() : CHANGE_ALL;
      // A change of the sequence moves the indexes and parity of the rows
      // below it (the model itself reconciles the rows); a new mode needs
      // the rows in view painted again. The list's bare "looked at again"
      // (its loop ran, a player reported) and new times name no row: the
      // items, metadata and players that changed report that themselves.
      if (bits & CHANGE_LIST_ITEMS) {
        InvalidateAll();
      } else if (bits & ~ROW_REPORTED_LIST_CHANGES) {
        // A mode or an option of the list: every row in view may show it.
        viewport()->update();
      } else {
        // The changed items report themselves; the rows in view are checked
        // all the same, since another kind of metadata may not (a new gap
        // before a fixed item is reported by its metadata: no row beyond
        // the view is looked at here).
        RepaintChangedRowsInView();
      }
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
        // An ID that matches no metadata is tried as an item's ID before the change is given up.
        if (iMessage.MessageType == MSG_PLAYLIST_METADATACHANGE && !object) object = fControl->FindByID(change.ObjectID);
        InvalidateItem(object);
        // A new underrun is reported by the late item's own metadata.
        if (iMessage.MessageType == MSG_PLAYLIST_METADATACHANGE) ScheduleUnderrunSync(object);
      }
      break;
    }
    case MSG_PLAYERCONTROL_CHANGE: {
      // Tests for equality and not for the bit, so a change that brings something else along with
      // the volume is still handled.
      if (iMessage.DataCount() > 0 && iMessage.DataAt(0).AsCardinal() == PLAYER_VOLUME_CHANGE_ONLY) break;
      for (size_t p = 0; p < fPlayers.size(); ++p) {
        if (fPlayers[p]->GetObjectID() != iMessage.Sender) continue;
        // The rows the player held before and the one it holds now.
        std::vector<int> rows;
        // The cached InPlayer still names the player's former row, which the player itself no
        // longer knows. The rows are collected first because InvalidateRow erases and adds entries
        // in fRowStates, which must not happen while the loop runs over it.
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
    case MSG_CHANGE:
      if (IsItemTypeColorsChange(fCoreGUIModule, iMessage)) {
        fItemTypeColors = fCoreGUIModule->GetItemTypeColors();
        InvalidateAll();
        viewport()->update();
      }
      break;
    case MSG_PLAYBACKTREEVIEW_ALBUMART_WORKDONE:
      UpdateArtwork();
      break;
    case MSG_COMMAND:
      // A command that throws is logged under the playlist's number, and the exception does not
      // reach the queue that delivered the message.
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

// The service and the worker are made when pictures are first shown. Hiding them keeps the worker
// and the pictures loaded so far, so showing them again starts from there.
void TPlaybackTreeView::SetShowAlbumArt(bool iShow) {
  fShowAlbumArt = iShow;
  if (iShow && !fAlbumArt) {
    if (!fAlbumArtService)
      if (auto modules = fInstance.GetModules())
        if (auto provider =
                std::dynamic_pointer_cast<IAlbumArtServiceProvider>(modules->Find(ICoreGUIModule::IID, false)))
          fAlbumArtService = provider->GetAlbumArtService();
    // The callback holds the queue's handle and the instance, not the view, and does no more than
    // post a message. The loading of pictures into rows is thus left to Message, which calls
    // UpdateArtwork.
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

// One pass over the rows, repeated when rows are inserted or the worker reports. A row for which
// Ask returns false stays unprocessed and is asked for again in the next pass. Files without a
// picture, or with one that cannot be read, are marked processed too, so they are not tried again.
// EndPass follows the last question of the pass.
void TPlaybackTreeView::UpdateArtwork() {
  if (!fShowAlbumArt || !fAlbumArt) return;
  for (int row = 0; row < fModel->rowCount(); ++row) {
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(ItemAt(row));
    if (!file) continue;
    TRowAlbumArt& art = fAlbumArtOfRow[file.get()];
    if (art.Processed) continue;
    // An icon of the item's own stands instead of any picture of its file.
    if (!file->GetIconData().empty()) {
      art.Processed = true;
      continue;
    }
    // The local copy, where there is one, is read rather than the original.
    std::string filename = file->GetCacheFilename();
    // With the error code, exists answers false instead of throwing when a path cannot be
    // examined; the original file is then used.
    std::error_code error;
    if (filename.empty() || !std::filesystem::exists(filename, error)) filename = file->GetFilename();
    TAlbumArtInfo result;
    if (!fAlbumArt->Ask(filename, result)) continue;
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

// A null pixmap stands for no picture, and the delegate then draws the icon of the item's type.
QPixmap TPlaybackTreeView::RowAlbumArt(int iRow) const {
  const IInterfacePtr item = fModel->ItemAt(iRow);
  if (!item) return QPixmap();
  auto found = fAlbumArtOfRow.find(item.get());
  return found == fAlbumArtOfRow.end() ? QPixmap() : found->second.Picture;
}

// ---------------------------------------------------------------- painting helpers

TPlaybackTreeView::TRowTextFlags TPlaybackTreeView::GetTextDrawFlags(const std::string& iText, bool iRightAlign) const {
  // One character from the Hebrew or Arabic blocks of Unicode, 0x0590 to 0x06FF, is enough to make
  // the text read from right to left. iRightAlign takes effect just for such a text, so others
  // stay on the left. Without the option no flag is set.
  TRowTextFlags flags;
  if (!fRTLTextOption) return flags;
  for (QChar c : QString::fromStdString(iText)) {
    if (c.unicode() < 0x0590 || c.unicode() > 0x06FF) continue;
    flags.RightToLeft = true;
    flags.RightAligned = iRightAlign;
    break;
  }
  return flags;
}

namespace {

// The on-air source control of the player holding the row's item; null when there is none.
ISourceControlPtr OnAirControlOf(IPlaybackControlOperations& iControl, const TPlaylistRowState& iState,
                                 TPlayerState& oPlayerState) {
  // Set before the early return, so a caller reads psEmpty when no player holds the item. The
  // number comes from a cached state and is checked against the player count before it is used.
  oPlayerState = psEmpty;
  if (iState.InPlayer < 0 || iState.InPlayer >= iControl.GetPlayerCount()) return nullptr;
  IPlaylistPlayerControlPtr player = iControl.GetPlayer(iState.InPlayer);
  oPlayerState = player->GetState();
  return player->GetOnAirSourceControl();
}

}  // namespace

// Gives -1 when the row shows no progress, and paint then uses the plain row colour. Otherwise 45
// s of 180 s give 0.25, which colours 100 of 400 pixels as elapsed. A duration of 0 or NaN fails
// the comparison and is never divided by; a position past the end is held at 1.
double TPlaybackTreeView::RowProgressFraction(int iRow) {
  if (!fOptions.Contains(plgoPlayerProgress) || IsUnderrunRow(iRow) || !ItemAt(iRow)) return -1;
  TPlayerState playerState;
  ISourceControlPtr control = OnAirControlOf(*fControl, RowState(iRow), playerState);
  if (!control || (playerState != psPlaying && playerState != psPaused)) return -1;
  if (!control->GetSource() || !control->IsCueable()) return -1;
  const TTimeValue duration = control->GetDuration();
  if (!(duration > 0)) return -1;
  return std::clamp(control->GetPosition() / duration, 0.0, 1.0);
}

// Null means there is no meter to draw. The meter is kept by item between paints and brought up to
// date with the present levels at each call. The pointer leads into fPeakmeterOfRow, whose entry
// goes when the item's row is removed, so it is meant for immediate use.
const TPeakmeterState* TPlaybackTreeView::RowPeakmeter(int iRow) {
  IPlaylistItemPtr item = ItemAt(iRow);
  if (!item || !fColumns.Visible(lcPeakmeter)) return nullptr;
  TPlayerState playerState;
  ISourceControlPtr control = OnAirControlOf(*fControl, RowState(iRow), playerState);
  // A player without an on-air source control shows no level.
  if (!control || (playerState != psPlaying && playerState != psFading)) return nullptr;
  TPeakmeterState& meter = fPeakmeterOfRow[item.get()];
  ILevelInfoPtr levels = control->GetLevelInfo();
  meter.Update(levels.get());
  return &meter;
}

// The first match wins: the error of a played item, then a failed prebuffering, then a running
// one. After these the item's source control decides between warning and ok, and without one there
// is no badge. The names are those of SVGs in the "playlist" category.
std::string TPlaybackTreeView::IconBadge(int iRow) {
  IPlaylistItemPtr item = ItemAt(iRow);
  if (!item) return {};
  const TPlayerState state = RowState(iRow).State;
  TReadScope read(*fControl);
  IPlaylistItemMetadataPtr metadata = fControl->GetMetadataOfItem(item);
  if (!metadata) return {};
  const TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
  if (state == psPlayed && flags.Contains(pisfError)) return "error";
  if (flags.Contains(pisfPrebufferError)) return "prebuffer_error";
  if (flags.Contains(pisfPrebuffering)) return "prebuffer_running";
  auto playout = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(metadata);
  ISourceControlPtr control = playout ? playout->GetSourceControl() : nullptr;
  if (!control) return {};
  IAudioSourcePtr source = control->GetSource();
  return source && source->GetOptions().Contains(asoWarning) ? "prebuffer_warning" : "prebuffer_ok";
}

// A lock wins over a snapshot: an item with both shows the locked mark.
std::string TPlaybackTreeView::AutoMixBadge(int iRow) {
  IPlaylistItemPtr item = ItemAt(iRow);
  if (!item) return {};
  if (item->GetAutoMixLocked()) return "automixlocked";
  return item->HasSnapshot() ? "automix" : std::string();
}

// Gives a position in the playlist and not a row of the view, so underrun rows do not count. Over
// the item at position 4, painted from y 100 with a height of 24, y 105 gives 4 and y 115 gives 5.
// Below the rows, or on an item that has left the playlist, it is the end.
int TPlaybackTreeView::InsertionIndexAt(const QPoint& iPos) {
  const QModelIndex index = indexAt(iPos);
  if (!index.isValid()) return fControl->GetCount();
  const int position = fControl->IndexOf(RowItem(index.row()));
  if (position < 0) return fControl->GetCount();
  // On an underrun row: before its item; else by the half of the item's row.
  if (IsUnderrunRow(index.row())) return position;
  return iPos.y() > visualRect(index).center().y() ? position + 1 : position;
}

// Gives the position of the current row's item, so what is inserted there lands before it. Without
// a current row, or with its item gone, it is the end of the playlist.
int TPlaybackTreeView::CurrentInsertionPoint() {
  const QModelIndex index = currentIndex();
  if (!index.isValid()) return fControl->GetCount();
  const int position = fControl->IndexOf(RowItem(index.row()));
  return position < 0 ? fControl->GetCount() : position;
}

namespace {

// The SVG names of the timing marks, by TTiming.
const char* const TIMING_ICONS[] = {"normal", "hard", "soft", "backtimed", "fixed", "excluded"};

Qt::Alignment ColumnAlignment(TLayoutColumnAlignment iAlignment) {
  switch (iAlignment) {
    case lcaLeft:
      return Qt::AlignLeft;
    case lcaRight:
      return Qt::AlignRight;
    default:
      return Qt::AlignHCenter;
  }
}

}  // namespace

// The height comes from the cached layout, so a new pass of the list view over the rows is cheap
// where state and width are unchanged.
QSize TPlaybackRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& iIndex) const {
  fView.CountRowMeasure();
  const int width = fView.viewport()->width();
  if (fView.IsUnderrunRow(iIndex.row())) return {width, fView.UnderrunHeight(iIndex.row())};
  return {width, fView.OwnRowLayout(iIndex.row()).TotalHeight};
}

// Changes the painter's font and pen without putting them back; paint saves and restores them
// around the call. Columns the underrun layout leaves out have null boxes and are skipped.
void TPlaybackRowDelegate::PaintUnderrun(QPainter& iPainter, const QRect& iRect, int iRow) const {
  const TPlaylistRowState& state = fView.RowState(iRow);
  const TNodeSkin& skin = state.UnderrunSkin;
  iPainter.fillRect(iRect, ColorToQColor(skin.Colors[ctRow]));
  if (fView.Options().Contains(plgoColorRibbon))
    iPainter.fillRect(QRect(iRect.left(), iRect.top() + 1, skin.Dimensions[dtRibbonWidth], iRect.height() - 2),
                      ColorToQColor(skin.Colors[ctRibbon]));
  const int ribbon = skin.Dimensions[dtRibbonWidth] + skin.Dimensions[dtRibbonPadding];
  TNodeLayoutInput input;
  input.Underrun = true;
  TNodeLayout layout = ComputeNodeLayout(fView.ColumnSettings(), skin, std::max(0, iRect.width() - ribbon), input);
  layout.Translate(iRect.topLeft() + QPoint(ribbon, 0));
  const TPlaylistColumnSettings& columns = fView.ColumnSettings();
  auto text = [&](TLayoutColumn iColumn, const std::string& iText) {
    const QRect box = layout.ColumnRect[iColumn];
    if (box.isNull()) return;
    const TNodeSkinFont& font = skin.Fonts[ColumnFontCategory(iColumn)];
    iPainter.setFont(PlaylistRowFont(font));
    iPainter.setPen(ColorToQColor(font.Color));
    iPainter.drawText(box, ColumnAlignment(columns.Columns[iColumn].Alignment) | Qt::AlignVCenter | Qt::TextSingleLine,
                      iPainter.fontMetrics().elidedText(QString::fromStdString(iText), Qt::ElideRight, box.width()));
  };
  text(lcTime, fView.UnderrunText(iRow, lcTime));
  text(lcDuration, fView.UnderrunText(iRow, lcDuration));
  const QRect title = layout.ColumnRect[lcTitle];
  if (!title.isNull()) {
    const TNodeSkinFont& font = skin.Fonts[plfcTitle];
    iPainter.setFont(PlaylistRowFont(font));
    iPainter.setPen(ColorToQColor(font.Color));
    const QString caption = QString::fromStdString(Translate("Underrun"));
    const int textHeight = iPainter.fontMetrics().height();
    const int textWidth = iPainter.fontMetrics().horizontalAdvance(caption);
    // Mark and caption are centred as a pair with a gap of 8. A text 16 high and 60 wide makes 84,
    // which starts 58 into a title column of 200. In a column that is too narrow the pair starts
    // at the left edge, so the mark stays in view.
    const int total = textHeight + 8 + textWidth;
    const int left = title.left() + std::max(0, (title.width() - total) / 2);
    const QRect icon(left, title.top() + (title.height() - textHeight) / 2, textHeight, textHeight);
    try {
      iPainter.drawPixmap(icon, TSVGCache::Instance().GetSVG("timing", "warning", false)->Pixmap(icon.width()));
    } catch (const std::exception&) {
      // The line is drawn without the mark.
    }
    iPainter.drawText(QRect(icon.right() + 1 + 8, title.top(), title.right() - icon.right() - 8, title.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
  }
}

// Keeps the text's colour from a contrast of 4.5 on, else takes black or white, whichever stands
// out more, and black when they are equal. The background is rebuilt without its alpha, so a
// blended selection is judged as if it were opaque.
QColor ReadableOn(const QColor& iText, const QColor& iBackground) {
  constexpr double kReadable = 4.5;
  const QColor background(iBackground.red(), iBackground.green(), iBackground.blue());
  if (ContrastRatio(iText, background) >= kReadable) return iText;
  return ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background) ? QColor(Qt::black)
                                                                                     : QColor(Qt::white);
}

// Paints an item row from the bottom up: row colour or progress, selection, ribbon, columns, the
// areas below the line, debug frames and grid lines. The order matters, since a fill painted later
// would cover the texts. An underrun row takes the short branch at the start.
void TPlaybackRowDelegate::paint(QPainter* iPainter, const QStyleOptionViewItem& iOption,
                                 const QModelIndex& iIndex) const {
  const int row = iIndex.row();
  if (fView.IsUnderrunRow(row)) {
    iPainter->save();
    PaintUnderrun(*iPainter, iOption.rect, row);
    if (const QColor fill = fView.SelectionFill(iOption.state & QStyle::State_Selected); fill.isValid())
      iPainter->fillRect(iOption.rect, fill);
    PaintGridLines(*iPainter, iOption.rect, {});
    iPainter->restore();
    return;
  }
  IPlaylistItemPtr item = fView.ItemAt(row);
  if (!item) return;
  // Remembered before the drawing, so a value that changes while the row is painted still differs
  // from the remembered one at the next check and is not missed.
  fView.RowInputs(row, true);
  // The references into the cache last through the painting because none of the view's methods
  // called below drops the row's entry.
  const TPlaylistRowState& state = fView.RowState(row);
  const TNodeSkin& skin = state.Skin;
  const TPlaylistColumnSettings& columns = fView.ColumnSettings();
  const TPlaylistGUIOptions options = fView.Options();
  iPainter->save();
  const QRect rect = iOption.rect;
  const bool selected = iOption.state & QStyle::State_Selected;
  const double progress = fView.RowProgressFraction(row);
  if (progress >= 0) {
    // The row itself shows how far the item has played.
    iPainter->fillRect(rect, ColorToQColor(skin.Colors[ctRemaining]));
    iPainter->fillRect(QRect(rect.left(), rect.top(), static_cast<int>(rect.width() * progress), rect.height()),
                       ColorToQColor(skin.Colors[ctElapsed]));
  } else {
    iPainter->fillRect(rect, ColorToQColor(skin.Colors[ctRow]));
  }
  // Over the row's colours and under its texts and icons.
  const QColor selectionFill = fView.SelectionFill(selected);
  if (selectionFill.isValid()) iPainter->fillRect(rect, selectionFill);
  const QColor selectedText = fView.SelectedTextColor(selected);
  if (options.Contains(plgoColorRibbon))
    iPainter->fillRect(QRect(rect.left(), rect.top() + 1, skin.Dimensions[dtRibbonWidth], rect.height() - 2),
                       ColorToQColor(skin.Colors[ctRibbon]));
  const TNodeLayout layout = fView.RowLayout(row);

  auto svg = [&](const std::string& iCategory, const std::string& iName, bool iGray, const QRect& iBox) {
    if (iBox.isEmpty()) return;
    try {
      iPainter->drawPixmap(iBox, TSVGCache::Instance().GetSVG(iCategory, iName, iGray)->Pixmap(iBox.width()));
    } catch (const std::exception&) {
      // A row is drawn without an icon it cannot have.
    }
  };
  auto drawText = [&](TPlaylistFontCategory iFont, const QRect& iBox, Qt::Alignment iAlignment,
                      const std::string& iText, bool iReadingOrder = false) {
    if (iBox.isNull() || iText.empty()) return;
    iPainter->setFont(PlaylistRowFont(skin.Fonts[iFont]));
    // The player's name stays on its own colour; the debug labels keep theirs.
    const bool own = iFont == plfcPlayer || iFont == plfcDebug || !selectedText.isValid();
    QColor ink = own ? ColorToQColor(skin.Fonts[iFont].Color) : selectedText;
    // A row's own text stays readable on a selection that does not bring a text colour of its own.
    if (own && selectionFill.isValid() && iFont != plfcPlayer) ink = ReadableOn(ink, selectionFill);
    iPainter->setPen(ink);
    // Only the title follows the reading order of its text; it stays on the left.
    const bool rtl = iReadingOrder && fView.GetTextDrawFlags(iText, false).RightToLeft;
    // The direction settles the reading order of the text. AlignAbsolute keeps Qt from swapping
    // left and right along with it, and the direction is set back at the end because later texts
    // use the same painter.
    iPainter->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    iPainter->drawText(iBox, iAlignment | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine,
                       iPainter->fontMetrics().elidedText(QString::fromStdString(iText), Qt::ElideRight, iBox.width()));
    iPainter->setLayoutDirection(Qt::LeftToRight);
  };
  auto columnText = [&](TLayoutColumn iColumn, const std::string& iText) {
    drawText(ColumnFontCategory(iColumn), layout.ColumnRect[iColumn],
             ColumnAlignment(columns.Columns[iColumn].Alignment), iText);
  };

  // What the playlist knows of the item's timing.
  TPlaylistItemStatusFlags flags;
  {
    // The scope ends before the drawing begins. ColumnText and IconBadge open scopes of their own
    // when they read the playlist.
    TReadScope read(*fView.PlaybackControl());
    if (IPlaylistItemMetadataPtr metadata = fView.PlaybackControl()->GetMetadataOfItem(item))
      flags = metadata->GetStatusFlags();
  }
  IPlaylistPlayerControlPtr player = state.InPlayer >= 0 ? fView.PlaybackControl()->GetPlayer(state.InPlayer) : nullptr;
  const TPlayerState playerState = player ? player->GetState() : psEmpty;
  // True implies that there is a player. The ramp column and the progress bar below rely on this
  // when they use player without a test.
  const bool playing = player && (playerState == psPlaying || playerState == psFading);
  const bool grey = state.State == psPlayed || state.State == psSkipped;

  // A column the row's layout leaves out has a null box, which the svg and drawText helpers skip.
  for (TLayoutColumn column : columns.Order) {
    const QRect box = layout.ColumnRect[column];
    switch (column) {
      case lcPlayer: {
        if (!player) break;
        const int height = std::min(box.height(), skin.Dimensions[dtPlayerNameHeight]);
        // One pixel short each way, because Qt draws the outline of a one-pixel pen past the right
        // and bottom of the rectangle; the frame thus stays inside its column.
        const QRect name(box.left(), box.top() + (box.height() - height) / 2, box.width() - 1, height - 1);
        iPainter->setPen(ColorToQColor(skin.Colors[ctPlayerBorder]));
        iPainter->setBrush(ColorToQColor(
            fView.Colors().GetEffectiveColor(TColorConfig::NewFromString(player->GetColor(), TColorConfig("#FFFFFF")))));
        iPainter->drawRoundedRect(name, 4, 4);
        iPainter->setBrush(Qt::NoBrush);
        drawText(plfcPlayer, name, Qt::AlignHCenter, fView.ColumnText(row, lcPlayer));
        break;
      }
      case lcTiming: {
        const QRect icon = IconInColumn(box, skin.Dimensions[dtTimingIconSize]);
        // The first match wins. A played item keeps its played mark even after an error, which
        // IconBadge then shows on the icon instead. The timing is held within 0 to 5, the six
        // names of the table, and its icon is grey for an item that overflows.
        if (state.State == psPlayed)
          svg("playlist", "played", true, icon);
        else if (state.State == psSkipped)
          svg("playlist", "skipped", false, icon);
        else if (flags.Contains(pisfError))
          svg("playlist", "error", false, icon);
        else if (item->GetPadding() > 0)
          svg("timing", "padding", false, icon);
        else
          svg("timing", TIMING_ICONS[std::clamp(static_cast<int>(item->GetTiming()), 0, 5)],
              flags.Contains(pisfOverflow), icon);
        break;
      }
      case lcTime: {
        columnText(column, fView.ColumnText(row, lcTime));
        break;
      }
      case lcExpand:
        if (fView.RowCanExpand(row))
          svg("playlist", "expand", !fView.RowExpanded(row), IconInColumn(box, skin.Dimensions[dtExpandIconSize]));
        break;
      case lcIcon: {
        const QRect icon = IconInColumn(box, skin.Dimensions[dtIconSize]);
        const QPixmap picture = fView.ShowAlbumArt() ? fView.RowAlbumArt(row) : QPixmap();
        if (!picture.isNull())
          iPainter->drawPixmap(icon, picture);
        else
          svg("itemtype", LowerCaseASCII(TEnum<TPlaylistItemType>::ToKey(item->GetItemType())), grey, icon);
        if (icon.isEmpty()) break;
        const int side = std::min(icon.width(), icon.height());
        if (const std::string badge = fView.IconBadge(row); !badge.empty()) {
          // A third of the icon's side, in the bottom right corner: 16 for an icon of 48. The
          // added 1 makes up for QRect's right and bottom, which lie on the last pixel and not
          // behind it.
          const int size = std::max(1, side / 3);
          svg("playlist", badge, false, QRect(icon.right() + 1 - size, icon.bottom() + 1 - size, size, size));
        }
        if (const std::string badge = fView.AutoMixBadge(row); !badge.empty()) {
          // This skin size is a percentage of the icon's side and not a pixel count: 40 on an icon
          // of 48 gives 19. The bottom left corner keeps it apart from the badge on the right.
          const int size = std::max(1, side * skin.Dimensions[dtAutoMixIconSize] / 100);
          svg("playlist", badge, false, QRect(icon.left(), icon.bottom() + 1 - size, size, size));
        }
        break;
      }
      case lcTitle: {
        const std::string title = item->GetTitle(), artist = item->GetArtist();
        const std::string separator = fView.NodeSkin().Value("TitleSeparator", "\xC2\xB7");
        // Sets the separator between two texts just when both have something in them, so a title
        // with a blank artist stands alone without a trailing dot.
        auto joined = [&](const std::string& iFirst, const std::string& iSecond) {
          if (Trim(iFirst).empty()) return iSecond;
          if (Trim(iSecond).empty()) return iFirst;
          return iFirst + " " + separator + " " + iSecond;
        };
        switch (skin.TitleDisplayMode) {
          case tdmTitle:
            drawText(plfcTitle, box, Qt::AlignLeft, title, true);
            break;
          case tdmJoinTitleArtist:
            drawText(plfcTitle, box, Qt::AlignLeft, joined(title, artist), true);
            break;
          case tdmJoinArtistTitle:
            drawText(plfcTitle, box, Qt::AlignLeft, joined(artist, title), true);
            break;
          default:
            drawText(plfcTitle, layout.SplitTitleRect, Qt::AlignLeft, title, true);
            drawText(plfcArtist, layout.SplitArtistRect, Qt::AlignLeft, artist, true);
            break;
        }
        break;
      }
      case lcRamp: {
        const IAudioSourcePtr source = playing ? player->GetSource() : nullptr;
        columnText(column, FormatRampTimeValues(item, source, fView.TimeFormatRamp(), fView.RampSeparator(),
                                                options.Contains(plgoAlwaysShowRamp),
                                                options.Contains(plgoTruncateTime), options.Contains(plgoNearestRamp)));
        break;
      }
      case lcDuration:
        columnText(column, fView.ColumnText(row, lcDuration));
        break;
      case lcEndType:
        columnText(column, item->GetEndType());
        break;
      // The item's own link option comes first. An item in a link chain that is not itself linked
      // onward is shown as the end of the chain.
      case lcLink:
        svg("playlist",
            item->GetOptions().Contains(pioLinked) ? "linked" : flags.Contains(pisfInLinkChain) ? "endofchain" : "notlinked",
            false, IconInColumn(box, skin.Dimensions[dtLinkIconSize]));
        break;
      case lcPeakmeter:
        if (const TPeakmeterState* meter = fView.RowPeakmeter(row))
          DrawPeakmeter(*iPainter, box, poVertical, fView.PeakmeterSkin(), fView.PeakmeterOptions(),
                        fView.PeakmeterSettings(), *meter);
        break;
      default:
        if (IsCustomColumn(column)) columnText(column, state.CustomTexts[column - lcAttribute1]);
        break;
    }
  }

  // The areas below the line.
  if (layout.VisibleAreas[laProgressBar] && playing) {
    const QRect bar = layout.AreaRect[laProgressBar];
    if (IAudioSourcePtr source = player->GetSource()) {
      DrawProgressBar(item, fView.Instance(), source, false, fView.ProgressBarOptions(), fView.Colors(),
                      fView.ProgressBarSkin(), bar, *iPainter);
    } else {
      // A player without a source to read: the row's elapsed and remaining colours.
      const TTimeValue duration = item->GetEffectivePlaybackDuration();
      const double part = duration > 0 ? std::clamp(player->GetPosition() / duration, 0.0, 1.0) : 0.0;
      // The two parts meet at split without gap or overlap. For a bar of 200 from x 10, half
      // played, split is 110: the elapsed part covers 10 to 109 and the remaining one 110 to 209,
      // where the added 1 counts the last pixel in.
      const int split = bar.left() + static_cast<int>(bar.width() * part);
      iPainter->fillRect(QRect(bar.left(), bar.top(), split - bar.left(), bar.height()),
                         ColorToQColor(skin.Colors[ctElapsed]));
      iPainter->fillRect(QRect(split, bar.top(), bar.right() - split + 1, bar.height()),
                         ColorToQColor(skin.Colors[ctRemaining]));
    }
  }
  // Unlike the column texts these wrap over several lines from the top and are not shortened. A
  // text that reads from right to left is also aligned right here, while a title keeps to the
  // left.
  auto area = [&](TLayoutArea iArea, TPlaylistFontCategory iFont, const std::string& iText) {
    if (!layout.VisibleAreas[iArea]) return;
    iPainter->setFont(PlaylistRowFont(skin.Fonts[iFont]));
    iPainter->setPen(ColorToQColor(skin.Fonts[iFont].Color));
    const TPlaybackTreeView::TRowTextFlags flags = fView.GetTextDrawFlags(iText, true);
    iPainter->setLayoutDirection(flags.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    iPainter->drawText(layout.AreaRect[iArea],
                       (flags.RightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop |
                           Qt::TextWordWrap,
                       QString::fromStdString(iText));
    iPainter->setLayoutDirection(Qt::LeftToRight);
  };
  area(laContent, plfcContent, fView.RowContentText(row));
  area(laComment, plfcComment, fView.RowCommentText(row));

  if (fView.SkinDebugMode()) {
    iPainter->setPen(ColorToQColor(skin.Colors[ctDebug]));
    iPainter->setBrush(Qt::NoBrush);
    for (TLayoutColumn column : columns.Order) {
      // Drawn one pixel smaller each way, so the outline stays inside the box and does not run
      // into the neighbouring column.
      iPainter->drawRect(layout.ColumnRect[column].adjusted(0, 0, -1, -1));
      drawText(plfcDebug, layout.ColumnRect[column], Qt::AlignLeft, TEnum<TLayoutColumn>::ToKey(column));
    }
    for (int a = 0; a < LAYOUT_AREA_COUNT; ++a) {
      if (!layout.VisibleAreas[a]) continue;
      iPainter->setPen(ColorToQColor(skin.Colors[ctDebug]));
      iPainter->drawRect(layout.AreaRect[a].adjusted(0, 0, -1, -1));
      drawText(plfcDebug, layout.AreaRect[a], Qt::AlignHCenter,
               TEnum<TLayoutArea>::ToKey(static_cast<TLayoutArea>(a)));
    }
  }
  PaintGridLines(*iPainter, rect, layout);
  iPainter->restore();
}

// The horizontal line lies on the row's last line of pixels, the vertical ones on the right edge
// of the columns that have a box. Underrun rows are passed an empty layout, whose null boxes leave
// them without vertical lines.
void TPlaybackRowDelegate::PaintGridLines(QPainter& iPainter, const QRect& iRect, const TNodeLayout& iLayout) const {
  const TPlaylistTreeLook& look = fView.TreeLook();
  QPen pen(ColorToQColor(look.GridLineColor));
  pen.setStyle(look.SolidGridLines ? Qt::SolidLine : Qt::DotLine);
  iPainter.setPen(pen);
  if (look.GridLines) iPainter.drawLine(iRect.bottomLeft(), iRect.bottomRight());
  if (!look.VertGridLines) return;
  for (TLayoutColumn column : fView.ColumnSettings().Order) {
    const QRect box = iLayout.ColumnRect[column];
    if (box.isNull()) continue;
    iPainter.drawLine(QPoint(box.right(), iRect.top()), QPoint(box.right(), iRect.bottom()));
  }
}

}  // namespace skarvel
