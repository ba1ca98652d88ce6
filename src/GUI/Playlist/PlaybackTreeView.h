#pragma once
// The playlist view of one playback control: a row per item, and an underrun
// row in front of every item the playlist runs dry before, drawn from the
// playlist skin, following the playout's messages on the GUI thread. The rows
// are a model of our own over the playlist (TObservableListModel, with the
// underrun rows put in by TPlaybackRowModel): a
// structural change is reconciled with the fewest row inserts, removes and
// moves; an item's change, its metadata's state or a player's change repaints
// only the rows concerned. Row state is read under the control's read bracket.
#include <QColor>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include "GUI/Framework/ClockTimer.h"

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "GUI/Framework/GUITypes.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUI/Playlist/AlbumArtWorker.h"
#include "GUI/Playlist/NodeSkin.h"
#include "GUI/Playlist/PlaybackRowModel.h"
#include "GUI/Playlist/PlaylistColumns.h"
#include "GUI/Playlist/PlaylistContentCommand.h"
#include "GUI/Waveform/ProgressBar.h"
#include "GUI/Framework/SkinManager.h"
#include "Classes/interfaces/UserTypes.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

class QAction;
class QMenu;
class QMimeData;

namespace skarvel {

class ICartwallControl;
class IInstanceData;
class TObservableListModel;
class TVCLMessageQueue;
struct TMessageRec;


// Where a drop lands relative to its target row.
enum TDropMode { dmAbove, dmOnNode, dmBelow };

// What a row paints from its item's metadata and the players: its calculated
// times read at each paint, its state and player kept in the row's state.
struct TPlaylistRowInputs {
  TDateTime Start = -1;
  TDateTime SinceLastBreak = -1;
  double Underrun = 0;
  TPlaylistItemStatusFlags Flags;
  TPlaylistItemState State = pisNormal;
  int InPlayer = -1;
  // The source opened ahead for the item: 0 none, 1 one, 2 one with a warning.
  int Source = 0;
  bool operator==(const TPlaylistRowInputs&) const = default;
};

// What the view shows of one row; cached until a message about the row.
struct TPlaylistRowState {
  TPlayerState State = psEmpty;
  int InPlayer = -1;
  int Index = -1;  // in the playlist, -1 once the item left it
  bool Valid = false;
  bool SkinValid = false;
  TNodeSkin Skin;
  // The seconds the playlist runs dry before the item's fixed time: the row
  // shows an underrun line in front of its own when it is positive.
  double Underrun = 0;
  TNodeSkin UnderrunSkin;
  // The texts of the attribute and template columns, lcAttribute1 first.
  std::array<std::string, 2 * CUSTOM_COLUMN_COUNT> CustomTexts;
  // The line's and areas' layout for LayoutWidth, relative to the item's line.
  mutable TNodeLayout Layout;
  mutable int LayoutWidth = -1;
  // What the row was last painted with (nothing before its first paint).
  mutable TPlaylistRowInputs PaintedInputs;
  mutable bool InputsPainted = false;
};

// The text over the rows: the skin's "Overlay..." keys.
struct TPlaylistOverlaySkin {
  TNodeSkinFont Font{"Arial", 144, fsBold, 0x0000FF};
  bool BackgroundSet = false;
  TColor Background = 0;
  TColor OutlineColor = 0xFFFFFF;
  int OutlineWidth = 2;
  std::string Position = "C";
  int PaddingX = 0, PaddingY = 0;
};

// How the rows are set apart and marked: the skin's grid and selection keys
// (colours as TColor, blue in the high byte).
struct TPlaylistTreeLook {
  bool GridLines = true;             // "GridLines": a line under each row
  bool VertGridLines = false;        // "VertGridLines": a line after each column
  bool SolidGridLines = false;       // "GridLineStyle" "solid"; anything else draws them dotted
  TColor GridLineColor = 0xC0C0C0;   // "GridLineColor"
  TColor SelectedFontColor = 0xFFFFFF;        // the text of selected rows while the view has the focus
  TColor FocusedSelectionColor = 0xD77800;    // "FocusedSelectionColor": deep enough for white text
  TColor UnfocusedSelectionColor = 0xF0F0F0;  // "UnfocusedSelectionColor"
  bool HideSelection = false;        // "HideSelection": no selection shown while the view has not the focus
  bool BlendedSelection = true;      // "UseBlendedSelection": the row shows through its selection
  TColor DropMarkColor = 0xD77800;   // "DropMarkColor": the line where a drag would land
};

class TPlaybackTreeView : public QListView {
  Q_OBJECT
public:
  TPlaybackTreeView(IInstanceData& iInstance, IPlaybackControlOperationsPtr iControl, QWidget* iParent = nullptr);
  ~TPlaybackTreeView() override;

  IPlaybackControlOperationsPtr PlaybackControl() const { return fControl; }
  // The rows as the view shows them, underrun rows included.
  TPlaybackRowModel& Model() const { return *fModel; }
  // The item of an item row; null for an underrun row.
  IPlaylistItemPtr ItemAt(int iRow) const;
  // The item the row belongs to: its own, or the one an underrun row stands before.
  IPlaylistItemPtr RowItem(int iRow) const;
  bool IsUnderrunRow(int iRow) const { return fModel->IsUnderrunRow(iRow); }
  // The row of the item, -1 when it has none.
  int RowOf(const IPlaylistItemPtr& iItem);
  // The underrun row in front of the item's row, -1 when the item starts in time.
  int UnderrunRowOf(const IPlaylistItemPtr& iItem);
  // The row's display state, brought up to date when a message invalidated it
  // (an underrun row shares the state of its item).
  const TPlaylistRowState& RowState(int iRow);
  const TPlaylistNodeSkin& NodeSkin() const { return fNodeSkin; }
  ISkinColors& Colors() const { return *fColors; }
  IInstanceData& Instance() const { return fInstance; }
  // The progress bar of the playing rows: the skin's "ProgressBar...Color" keys.
  const TProgressBarSkin& ProgressBarSkin() const { return fProgressBarSkin; }
  TProgressBarOptions ProgressBarOptions() const { return fProgressBarOptions; }
  // Reads the built-in skin and the sections "Playlist" and "Playlist<n>".
  // Column settings that are not valid keep their default and are logged.
  void LoadSkin();
  const TPlaylistColumnSettings& ColumnSettings() const { return fColumns; }
  // The ramp countdown's format ("TimeFormatRamp") and the text between two ramps ("RampSeparator").
  const std::string& TimeFormatRamp() const { return fTimeFormatRamp; }
  const std::string& RampSeparator() const { return fRampSeparator; }
  // The skin's "Debug": every column and area outlined and named.
  bool SkinDebugMode() const { return fSkinDebugMode; }
  // What the last skin load found wrong in the column settings.
  const std::vector<std::string>& SkinProblems() const { return fSkinProblems; }
  // The item row's line, columns and areas, in the viewport; empty for an underrun row.
  TNodeLayout RowLayout(int iRow);
  // The item row's layout relative to the row (measured without asking the list view).
  const TNodeLayout& OwnRowLayout(int iRow);
  // The height of an underrun row: its line between two row paddings.
  int UnderrunHeight(int iRow);
  // The height of a plain item row (not in a player, not expanded) in the
  // current skin, and the view's height that shows iRows of them in full.
  int PlainRowHeight() const;
  int HeightForRows(int iRows) const;
  // The underrun row in front of the item row iItemRow, in the viewport; empty when the item starts in time.
  QRect UnderrunRect(int iItemRow);
  // The layout of the underrun row iRow, in the viewport; empty for an item row.
  TNodeLayout UnderrunLayout(int iRow);
  // What the row's column shows as text ("" for an icon column or none): the
  // player's caption (with its state's prefix under "Show player state"), the
  // start time, the end type, the attribute and template columns.
  // An underrun row shows its start in the Time column and the gap in the Duration column.
  std::string ColumnText(int iRow, TLayoutColumn iColumn);
  // The underrun row's Time and Duration texts; "" for another column or row.
  std::string UnderrunText(int iRow, TLayoutColumn iColumn);
  // A calculated start as a time of day: as it is when the playlist reckoned
  // it from the clock (iTimeOfDay), else, reckoned from 0 while nothing plays,
  // that long from now. A negative start stays as it is.
  TDateTime ShownTimeOfDay(TDateTime iCalculated, bool iTimeOfDay);
  // The overlay now (the fixed text, then ramp and EOF countdowns of the
  // players), as the 50 ms step last made it.
  const std::string& OverlayText() const { return fOverlayString; }
  const TPlaylistOverlaySkin& OverlaySkin() const { return fOverlay; }
  const TPlaylistTreeLook& TreeLook() const { return fTreeLook; }
  // The colour a selected row is covered with now (invalid: none, hidden
  // while the view has not the focus), and the colour of its text (invalid: the skin's own).
  QColor SelectionFill(bool iSelected) const;
  QColor SelectedTextColor(bool iSelected) const;
  // Where the overlay text is drawn in the viewport; empty without a text.
  QRect OverlayRect();
  // The refresh step: the overlay text and the rows of the playing items.
  void UpdateTimerStep();
  // The playlist index where items dropped at iPos go (the row's, or the next
  // one in the lower half); the playlist's count below the last row.
  int InsertionIndexAt(const QPoint& iPos);
  // Before the focused row, or at the end when none is focused.
  int CurrentInsertionPoint();
  // Rows repainted because of a message, since the view was made.
  int RowRepaints() const { return fRowRepaints; }
  // How many items were looked at for late starts so far.
  int UnderrunLooks() const { return fUnderrunLooks; }
  // How many times a row's display state was worked out so far.
  int StateComputations() const { return fStateComputations; }
  // How many times a row's height was asked for so far (every row's when the rows are laid out anew).
  int RowMeasures() const { return fRowMeasures; }
  void CountRowMeasure() { ++fRowMeasures; }
  // Repaints the rows of items that players hold (their times move).
  void RefreshPlayingRows();
  // What the row paints from its item's metadata and the players now; kept
  // as what the row was painted with when iPainted.
  TPlaylistRowInputs RowInputs(int iRow, bool iPainted = false);
  // The rows in view painted with other inputs than they have now are painted
  // again (with their state worked out anew when their item's state or player
  // changed). How many rows it looked at since the view was made.
  void RepaintChangedRowsInView();
  int RowsInViewLooks() const { return fRowsInViewLooks; }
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

  // ---- what a row paints beyond its texts
  // How a row's text is drawn: right to left when the instance's option
  // "Enable optimizations for right-to-left languages" is on and the text
  // holds a Hebrew or Arabic letter (U+0590 to U+06FF); then right-aligned
  // too where the place allows it.
  struct TRowTextFlags {
    bool RightToLeft = false;
    bool RightAligned = false;
  };
  TRowTextFlags GetTextDrawFlags(const std::string& iText, bool iRightAlign) const;
  // The part of a row drawn in the elapsed colour under "Show player progress
  // as row background": position / duration of the on-air source of a
  // playing or paused item; -1 when the row shows no progress.
  double RowProgressFraction(int iRow);
  // The level meter of the row's item, brought up to date from the levels of
  // its on-air source while it plays; null when the row shows none.
  const TPeakmeterState* RowPeakmeter(int iRow);
  // The badges of the item icon: lower right the prebuffer or error mark
  // ("error", "prebuffer_error", "prebuffer_running", "prebuffer_warning",
  // "prebuffer_ok"), lower left the auto-mix mark ("automixlocked",
  // "automix"); empty when the row has none.
  std::string IconBadge(int iRow);
  std::string AutoMixBadge(int iRow);
  // The start time's format of items whose times follow the clock ("ClockFormat").
  const std::string& ClockFormat() const { return fClockFormat; }
  const TPeakmeterSkin& PeakmeterSkin() const { return fPeakmeterSkin; }
  const TPeakmeterSettings& PeakmeterSettings() const { return fPeakmeterSettings; }
  TPeakmeterOptions PeakmeterOptions() const { return fPeakmeterOptions; }

  // ---- what a row shows below its line
  // The content of a container ("title (duration)" entries) and the item's
  // comment; a row that has neither cannot expand and counts as expanded.
  std::string RowContentText(int iRow);
  std::string RowCommentText(int iRow);
  bool RowCanExpand(int iRow);
  bool RowExpanded(int iRow);
  void SetRowExpanded(int iRow, bool iExpanded);
  // Every selected row, or every row.
  void SetSelectedRowsExpanded(TOptionSwitch iSwitch);
  void SetAllRowsExpanded(bool iExpanded);
  // Where a row draws its expand and link icons, in the view's viewport; empty when it draws none.
  QRect ExpandIconRect(int iRow);
  QRect LinkIconRect(int iRow);
  // The item's icon (its album art when shown): with "Click on playlist icon
  // toggles Extra PFL" a click there opens or closes the item's window.
  QRect ItemIconRect(int iRow);

  // ---- options of the view
  TPlaylistGUIOptions Options() const { return fOptions; }
  // Reloads the skin and tells OnOptionsChange.
  void SetOptions(TPlaylistGUIOptions iOptions);
  void SetProgressBarOptions(TProgressBarOptions iOptions);
  // Deleting items of these types asks first (none: never asks).
  void SetDeleteConfirmationItemTypes(TPlaylistItemTypes iTypes) { fDeleteConfirmationItemTypes = iTypes; }
  // Rows drawn again from their items and the skin.
  void ReinitializeAllNodes();

  // ---- what the host does for the view (each only when assigned)
  std::function<void(TPlaybackTreeView&)> OnEditItem;
  std::function<void(TPlaybackTreeView&, const IPlaylistPtr& iItems, bool iZoomToFirstMixpoint)> OnMixEditor;
  std::function<void(TPlaybackTreeView&, TPlaylistContentCommand iCommand)> OnPlaylistContentCommand;
  std::function<void(TPlaybackTreeView&)> OnOptionsChange;

  // ---- selection and focus
  // The selected items still in the playlist, in row order, with their metadata.
  IPlaylistPtr GetSelection();
  // The item of the focused row; null when no row is focused.
  IPlaylistItemPtr FocusedItem();
  // The focused item and the one before / after it in the playlist; empty when either is missing.
  IPlaylistPtr GetFocusedAndPrevious();
  IPlaylistPtr GetFocusedAndNext();
  // Focuses and selects only the row (scrolled into view); -1 clears both.
  void FocusRow(int iRow);
  // The playlist index for a drop on the row (-1: below the last row); -1 when there is none.
  int GetInsertionIndex(int iRow, TDropMode iMode);

  // ---- item operations (the context menu's, the keys' and the commands')
  // Removes the selected items inside one update bracket; unless it is a
  // move, asks first when an item's type needs a confirmation. The removed
  // items with their metadata; items the playlist keeps (on air) are not in it.
  IPlaylistPtr DeleteSelectedItems(bool iIsMove);
  void SetSelectedItemsState(TPlaylistItemState iState);
  void RecycleAll();
  void SkipToHere();
  void RecycleFromHere();
  void SetSelectedItemsOption(TPlaylistItemOption iOption, TOptionSwitch iSwitch);
  void SetFirstSelectedItemOption(TPlaylistItemOption iOption, bool iOn);
  void SetSelectedItemsTiming(TTiming iTiming);
  void SetFirstSelectedItemTiming(TTiming iTiming);
  // Moves the focused item by iStep places (1 or -1); the row follows it.
  void MoveFocusedItem(int iStep);
  // Moves the focused item before the playlist's next item.
  void MoveFocusedItemNext();
  void CursorStep(int iStep);
  void CursorCurrent();
  void CursorClear();
  void CopySelection();
  void CutSelection();
  void Paste();
  // A pasted list's XML from this size on is read on a worker behind "Pasting...".
  static constexpr size_t kLongPasteBytes = 256 * 1024;
  // Pre-listens the selection: one item in the item window, several as a container.
  void SelectionPFL();
  void PlaylistPFL();
  void MixEditor(int iWhich);  // -1: this and previous, 0: the selection, 1: this and next
  void CreateContainer();
  void CreateMultiTrackContainer();
  void CreateIndividualHooks();
  void CreateHookContainer();
  // Hooks of the selected items added to the cartwall (when the playout has one).
  void HooksToCartwall();
  void UnpackEmbeddedPlaylist();
  void MixSelection();
  void ResetSelection();
  void LockSelection(bool iLock);
  // The item window of the focused item: iSwitch opens, closes or toggles it.
  void ExtraPFL(TOptionSwitch iSwitch);
  // Loads the focused item into the player (0-based) of this playlist.
  void LoadPlayer(int iPlayer);
  // A text over the rows until iTimeoutMs (of the clock's tick count; 0: none) passes.
  void SetFixedOverlay(const std::string& iText, int64_t iTimeoutMs = 0);
  // The overlay text now, empty once it timed out.
  std::string FixedOverlay();
  // An option switched by name (letter case ignored); false when no option has that name.
  bool SwitchGUIOption(const std::string& iKey, TOptionSwitch iSwitch);
  bool SwitchProgressBarOption(const std::string& iKey, TOptionSwitch iSwitch);

  // ---- drag and drop
  // What a drag of the selection carries (as the clipboard gets it), marked as this view's own.
  QMimeData* SelectionMimeData();
  // Whether a drag of iData over iPos would be taken.
  bool CanDrop(const QMimeData& iData, const QPoint& iPos);
  // Drops at iPos: this view's own rows move there, other playlists and files are inserted.
  bool DropAt(const QMimeData& iData, const QPoint& iPos, Qt::KeyboardModifiers iModifiers);
  // Where the line of a drag over iPos goes in the viewport (the top of the
  // row it would land before); -1 where nothing can land.
  int DropMarkY(const QPoint& iPos);
  // The line a drag over the view shows now; -1 for none.
  int DropMark() const { return fDropMarkY; }

  // ---- context menu
  QMenu& PopupMenu() const { return *fPopup; }
  // Brings the entries' visibility, state and check marks up to date, as opening the menu does.
  void PopupMenuPopup();
  // The entry of the menu or one of its submenus with this (untranslated) caption; null when none.
  QAction* MenuEntry(const std::string& iCaption) const;

  // The verbs the view of playlist iIndex serves ("PLAYLIST <n> ...").
  static TCommandSet CommandSet(int iIndex, int iPlayerCount);

protected:
  void dragEnterEvent(QDragEnterEvent* iEvent) override;
  void dragMoveEvent(QDragMoveEvent* iEvent) override;
  void dragLeaveEvent(QDragLeaveEvent* iEvent) override;
  void dropEvent(QDropEvent* iEvent) override;
  void startDrag(Qt::DropActions iSupportedActions) override;
  void keyPressEvent(QKeyEvent* iEvent) override;
  void contextMenuEvent(QContextMenuEvent* iEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* iEvent) override;
  void mousePressEvent(QMouseEvent* iEvent) override;
  void mouseMoveEvent(QMouseEvent* iEvent) override;
  void mouseReleaseEvent(QMouseEvent* iEvent) override;
  void paintEvent(QPaintEvent* iEvent) override;
  void scrollContentsBy(int iDX, int iDY) override;
  // A change of a few rows paints them again; their items' messages lay the
  // rows out anew when one of them changed its height.
  void dataChanged(const QModelIndex& iTopLeft, const QModelIndex& iBottomRight,
                   const QList<int>& iRoles = QList<int>()) override;

private:
  void BuildPopupMenu();
  void ServeCommands();
  bool UserMay(TUserTask iTask);
  bool IsPlaying(const IPlaylistItemPtr& iItem, bool iOrFading);
  void InsertAt(int iIndex, const IPlaylistPtr& iList);
  void PasteLongList(const std::string& iXML);
  void InsertDroppedList(const IPlaylistPtr& iList, int iIndex, Qt::KeyboardModifiers iModifiers);
  void MoveSelectionTo(int iIndex);
  IPlaylistPtr NewList();
  // Inserts the container before the first selected item, then asks whether the items go.
  void InsertContainerOf(const IPlaylistPtr& iSelection, const IPlaylistItemPtr& iContainer);
  IPlaylistPtr HookItemsOf(const IPlaylistPtr& iItems);
  std::shared_ptr<ICartwallControl> Cartwall();
  void Message(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd);
  void InvalidateItem(const IInterfacePtr& iItem);
  void InvalidateRow(int iRow);
  void InvalidateAll();
  int RowOfObject(const IInterface* iItem);
  void ComputeState(const IPlaylistItemPtr& iItem, TPlaylistRowState& oState);
  // Underrun rows put in front of the items the playlist now runs dry before,
  // and taken from the others; rows whose underrun changed are drawn again.
  // All rows after a change of the sequence, else only the items whose
  // metadata reported a change (a new underrun is one of theirs).
  void SyncUnderrunRows();
  // Once the running messages and model changes are through: every row, or
  // the rows of the items named.
  void ScheduleUnderrunSync();
  void ScheduleUnderrunSync(const IInterfacePtr& iItem);
  int LayoutWidth() const;
  void LoadOverlaySkin();

  IInstanceData& fInstance;
  IPlaybackControlOperationsPtr fControl;
  std::vector<IPlaylistPlayerControlPtr> fPlayers;
  ISkinManagerPtr fSkinManager;
  ISkinColorsPtr fColors;
  bool fRTLTextOption = false;
  std::string fClockFormat = "tt";
  // Set while rows show start times reckoned from now; the second they were drawn for.
  bool fShowsTimesFromNow = false;
  long long fShownSecond = -1;
  TPeakmeterSkin fPeakmeterSkin = TPeakmeterSkin::CreateDefault();
  TPeakmeterSettings fPeakmeterSettings;
  TPeakmeterOptions fPeakmeterOptions{pmoVisible};
  std::unordered_map<const IInterface*, TPeakmeterState> fPeakmeterOfRow;
  std::unique_ptr<TObservableListModel> fSource;
  std::unique_ptr<TPlaybackRowModel> fModel;
  bool fUnderrunSyncPending = false;
  // The first look goes over every row.
  bool fUnderrunSyncAll = true;
  std::vector<IInterfacePtr> fUnderrunSyncItems;
  std::unique_ptr<TVCLMessageQueue> fQueue;
  TPlaylistNodeSkin fNodeSkin;
  TPlaylistColumnSettings fColumns;
  std::vector<std::string> fSkinProblems;
  TPlaylistOverlaySkin fOverlay;
  TPlaylistTreeLook fTreeLook;
  std::string fOverlayString;
  int fDropMarkY = -1;
  // Where the left button went down on a row, until it comes up on that row
  // (a click) or the mouse moves off to drag; the row is -1 without one.
  int fPressedRow = -1;
  QPoint fPressedAt;
  void SetDropMark(int iY);
  bool fSkinDebugMode = false;
  // Expanded for every item before its comment ("AutoCommentFormat").
  std::string fAutoCommentFormat;
  std::string fTimeFormatRamp = "ss", fTimeFormatRampOverlay = "ss", fRampSeparator = "/";
  // What the refresh step last drew of each player's row.
  struct TPlayingRowLook {
    const void* Item = nullptr;
    long long Second = -1;
    int BarPixel = -1;
    bool operator==(const TPlayingRowLook&) const = default;
  };
  std::unordered_map<const void*, TPlayingRowLook> fPlayingRowLooks;
  TClockTimer fUpdateTimer;
  TProgressBarSkin fProgressBarSkin = TProgressBarSkin::CreateDefault();
  TProgressBarOptions fProgressBarOptions{pboEnabled, pboRamp};
  ICoreGUIModulePtr fCoreGUIModule;
  TItemTypeColors fItemTypeColors = ICoreGUIModule::FilledItemTypeColors();
  std::unordered_map<const IInterface*, TPlaylistRowState> fRowStates;
  std::unordered_map<const IInterface*, int> fRowOfItem;
  bool fRowIndexDirty = true;
  int fRowRepaints = 0;
  int fUnderrunLooks = 0;
  int fStateComputations = 0;
  int fRowMeasures = 0;
  int fRowsInViewLooks = 0;
  struct TRowAlbumArt {
    bool Processed = false;  // the row took its result, once in its life
    QPixmap Picture;
  };
  bool fShowAlbumArt = false;
  IAlbumArtServicePtr fAlbumArtService;
  std::unordered_map<const IInterface*, TRowAlbumArt> fAlbumArtOfRow;
  std::unordered_map<const IInterface*, bool> fExpandedRows;  // rows not in it follow "Expand new items"
  std::unique_ptr<TAlbumArtWorker> fAlbumArt;
  TPlaylistGUIOptions fOptions;
  TPlaylistItemTypes fDeleteConfirmationItemTypes;
  std::string fFixedOverlayString;
  int64_t fFixedOverlayTimeout = 0;
  QMenu* fPopup = nullptr;
  std::vector<std::pair<std::string, QAction*>> fMenuEntries;
  QAction *fMIExtraPFL = nullptr, *fMIMixEditorThisAndPrevious = nullptr, *fMIMixEditorSelection = nullptr,
          *fMIMixEditorThisAndNext = nullptr, *fMIAutoMix = nullptr, *fMIAutoAutoMix = nullptr,
          *fMIMixdownSelection = nullptr, *fMIContainer = nullptr, *fMIMultiTrackContainer = nullptr, *fMIHookContainer = nullptr,
          *fMICreateHooks = nullptr, *fMIHookToCart = nullptr, *fMIUnpack = nullptr, *fMIThisPlaylist = nullptr, *fMIPlaylistPFL = nullptr,
          *fMIPlaylistMixdown = nullptr, *fMIPlaylistErrorCheck = nullptr, *fMIPlaybackControlOptions = nullptr,
          *fMIPlaylistGUIOptions = nullptr, *fMIProgressBarOptions = nullptr, *fMIAutomation = nullptr,
          *fMICopy = nullptr, *fMICut = nullptr, *fMIPaste = nullptr, *fMIDeleteItem = nullptr, *fMISkip = nullptr,
          *fMISkipToHere = nullptr, *fMIRecycle = nullptr, *fMIRecycleFromHere = nullptr, *fMIItemOptions = nullptr,
          *fMITiming = nullptr, *fMIMassEditItem = nullptr, *fMIEditItem = nullptr;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
};

// Paints one row: its underrun line when it has one, then the ribbon, the
// columns of the skin's order and the areas below the line.
class TPlaybackRowDelegate : public QStyledItemDelegate {
public:
  explicit TPlaybackRowDelegate(TPlaybackTreeView& iView) : QStyledItemDelegate(&iView), fView(iView) {}
  void paint(QPainter* iPainter, const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override;

private:
  void PaintUnderrun(QPainter& iPainter, const QRect& iRect, int iRow) const;
  // The skin's line under the row and, when asked for, after each of its columns.
  void PaintGridLines(QPainter& iPainter, const QRect& iRect, const TNodeLayout& iLayout) const;
  TPlaybackTreeView& fView;
};

// "3:07", "1:02:03", truncated to whole seconds; "-" for an unknown length.
// With two-digit minutes "03:07" (and "00:00" for an unknown length).
std::string FormatPlaylistDuration(TTimeValue iSeconds, bool iTwoDigitMinutes = false);
// iText, or black or white, whichever reads better, where iText is too faint on
// iBackground (a contrast below 4.5 to 1).
QColor ReadableOn(const QColor& iText, const QColor& iBackground);
// The gap before the item as a list shows it: whole milliseconds, so that a
// gap reckoned from day fractions (80 seconds as 79.9999999) is not cut to
// the second below when it is shown; 0 without metadata.
TTimeValue ShownUnderrun(const IPlaylistItemMetadataPtr& iMetadata);
// The time of day of a date-time, "14:03:27"; "" when unknown (negative).
std::string FormatPlaylistClock(TDateTime iTime);

}  // namespace skarvel
