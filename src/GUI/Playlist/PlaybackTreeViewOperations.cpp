// What the playlist view does to the selected items and to its playlist: the
// operations behind the context menu, the keys and the text commands, the
// clipboard and dragging rows. Structural changes go through the playback
// control inside its update bracket, so that the rows follow once.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragLeaveEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/Countdown.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WorkerProgress.h"
#include "Instance/services/UserSession.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/ItemTools.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

namespace {

// Applies a switch to one value and returns the changed copy. A toggle on a set that lacks the
// value includes it; a toggle on one that has it falls to the else branch, as osOff does, and
// excludes it.
template <class E>
TSet<E> SwitchedOption(TSet<E> iSet, E iValue, TOptionSwitch iSwitch) {
  if (iSwitch == osOn || (iSwitch == osToggle && !iSet.Contains(iValue)))
    iSet.Include(iValue);
  else
    iSet.Exclude(iValue);
  return iSet;
}

// Copies the item pointers into a vector. The loops that delete or insert in the playlist run over
// this copy and so are not disturbed by shifting indexes.
std::vector<IPlaylistItemPtr> ItemsOf(const IPlaylistPtr& iList) {
  std::vector<IPlaylistItemPtr> items;
  for (int i = 0; i < iList->GetCount(); ++i) items.push_back(iList->GetItem(i));
  return items;
}

}  // namespace

// ---------------------------------------------------------------- options

void TPlaybackTreeView::SetOptions(TPlaylistGUIOptions iOptions) {
  // Takes the new set over before the skin and the album art are brought in line with it, and
  // tells the listener last, when the view already has the new state. The rows are not invalidated
  // here, so callers follow with ReinitializeAllNodes.
  fOptions = iOptions;
  LoadSkin();
  SetShowAlbumArt(fOptions.Contains(plgoAlbumArt));
  if (OnOptionsChange) OnOptionsChange(*this);
}

void TPlaybackTreeView::SetProgressBarOptions(TProgressBarOptions iOptions) {
  fProgressBarOptions = iOptions;
  ReinitializeAllNodes();
}

void TPlaybackTreeView::ReinitializeAllNodes() { InvalidateAll(); }

// Returns whether the key names an option, not whether anything changed: switching on an option
// that is already on also gives true. An unknown key leaves the options alone and gives false.
bool TPlaybackTreeView::SwitchGUIOption(const std::string& iKey, TOptionSwitch iSwitch) {
  const std::string key = Trim(iKey);
  for (int o = 0; o < TEnum<TPlaylistGUIOption>::Count(); ++o) {
    const auto option = TEnum<TPlaylistGUIOption>::FromOrd(o);
    if (!SameTextASCII(key, TEnum<TPlaylistGUIOption>::ToKey(option))) continue;
    SetOptions(SwitchedOption(fOptions, option, iSwitch));
    ReinitializeAllNodes();
    return true;
  }
  return false;
}

bool TPlaybackTreeView::SwitchProgressBarOption(const std::string& iKey, TOptionSwitch iSwitch) {
  const std::string key = Trim(iKey);
  for (int o = 0; o < TEnum<TProgressBarOption>::Count(); ++o) {
    const auto option = TEnum<TProgressBarOption>::FromOrd(o);
    if (!SameTextASCII(key, TEnum<TProgressBarOption>::ToKey(option))) continue;
    // The setter redraws the rows itself, so no further call is needed here, unlike for the view's
    // options above.
    SetProgressBarOptions(SwitchedOption(fProgressBarOptions, option, iSwitch));
    return true;
  }
  return false;
}

bool TPlaybackTreeView::UserMay(TUserTask iTask) {
  // An instance without sign-in keeps no one from anything.
  auto session = fInstance.GetService<IUserSession>();
  // Keys and text commands do not pass through the menu, which only hides its entries. The
  // operations that open item windows therefore ask this again themselves.
  return !session || session->UserCanPerformTask(iTask);
}

// Compares item pointers, so an equal copy in a player does not count. The search goes on after a
// player that holds the item but stands still, because another player may hold the same item and
// be playing it.
bool TPlaybackTreeView::IsPlaying(const IPlaylistItemPtr& iItem, bool iOrFading) {
  for (const auto& player : fPlayers) {
    if (player->GetItem() != iItem) continue;
    const TPlayerState state = player->GetState();
    if (state == psPlaying || (iOrFading && state == psFading)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- selection and focus

IPlaylistPtr TPlaybackTreeView::NewList() { return fInstance.GetFactory().CreateTemporaryPlaylist(); }

// Builds a new temporary list of the selected items in playlist order, together with their
// metadata. It is never null but may be empty, and it can be shorter than the number of selected
// rows. Most operations below start from it, and those that take item 0 mean the topmost selected
// item.
IPlaylistPtr TPlaybackTreeView::GetSelection() {
  IPlaylistPtr list = NewList();
  if (!selectionModel()) return list;
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  // Qt gives the selected rows in no promised order, for instance in the order they were clicked.
  // Sorting makes a selection of rows 7, 2, 4 come out as 2, 4, 7.
  std::sort(rows.begin(), rows.end());
  // The read scope holds the playlist still between finding an index and reading the metadata at
  // it. Without it, a change in between could pair an item with the metadata of its neighbour.
  TReadScope read(*fControl);
  for (int row : rows) {
    IPlaylistItemPtr item = ItemAt(row);
    const int index = item ? fControl->IndexOf(item) : -1;
    // A row may have no item, or one that has just left the playlist; such rows are passed over.
    if (index >= 0) list->AddWithMetadata(item, fControl->GetMetadata(index));
  }
  return list;
}

IPlaylistItemPtr TPlaybackTreeView::FocusedItem() {
  const QModelIndex index = currentIndex();
  return index.isValid() ? ItemAt(index.row()) : nullptr;
}

// Gives two items or none. With the focus on index 3 the list holds items 2 and 3, in that order.
// The first item has nothing before it, and an item no longer in the playlist has index -1; both
// end in an empty list.
IPlaylistPtr TPlaybackTreeView::GetFocusedAndPrevious() {
  IPlaylistPtr list = NewList();
  IPlaylistItemPtr focused = FocusedItem();
  if (!focused) return list;
  TReadScope read(*fControl);
  const int index = fControl->IndexOf(focused);
  if (index < 1) return list;
  list->AddWithMetadata(fControl->GetItem(index - 1), fControl->GetMetadata(index - 1));
  list->AddWithMetadata(focused, fControl->GetMetadata(index));
  return list;
}

IPlaylistPtr TPlaybackTreeView::GetFocusedAndNext() {
  IPlaylistPtr list = NewList();
  IPlaylistItemPtr focused = FocusedItem();
  if (!focused) return list;
  TReadScope read(*fControl);
  const int index = fControl->IndexOf(focused);
  // The same two-or-none rule as for the previous item: the last item has no successor, so the
  // list stays empty and the mix editor is not opened.
  if (index < 0 || index + 1 >= fControl->GetCount()) return list;
  list->AddWithMetadata(focused, fControl->GetMetadata(index));
  list->AddWithMetadata(fControl->GetItem(index + 1), fControl->GetMetadata(index + 1));
  return list;
}

// Makes the row the focus and the whole selection, replacing what was selected before. The number
// is a row of the model, not an index in the playlist. A row outside the list clears both, which
// CursorClear uses by passing -1.
void TPlaybackTreeView::FocusRow(int iRow) {
  if (iRow < 0 || iRow >= fModel->rowCount()) {
    clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    return;
  }
  const QModelIndex index = fModel->index(iRow, 0);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

// Turns a row into a playlist index, since underrun rows make the two differ. For a row with the
// item at index 4, dmAbove gives 4 and dmBelow 5, while the underrun row belonging to that item
// gives 4 both ways. A negative row means the end, and -1 says that the row's item is no longer in
// the playlist.
int TPlaybackTreeView::GetInsertionIndex(int iRow, TDropMode iMode) {
  TReadScope read(*fControl);
  if (iRow < 0) return fControl->GetCount();
  const int index = fControl->IndexOf(RowItem(iRow));
  if (index < 0) return -1;
  // An underrun row belongs to the item after it: what lands on it goes before that item.
  return iMode == dmBelow && !IsUnderrunRow(iRow) ? index + 1 : index;
}

// ---------------------------------------------------------------- item operations

IPlaylistPtr TPlaybackTreeView::DeleteSelectedItems(bool iIsMove) {
  IPlaylistPtr result = NewList();
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() == 0) return result;
  // The question names only the items whose type needs a confirmation, but the answer covers the
  // whole selection: a no keeps all of it. It is asked before the update begins, so the playlist
  // is not held in an open update while the dialog waits.
  if (!iIsMove && !fDeleteConfirmationItemTypes.Empty()) {
    std::string titles;
    for (const auto& item : ItemsOf(selection))
      if (fDeleteConfirmationItemTypes.Contains(item->GetItemType())) titles += item->GetTitle() + "\r";
    if (!titles.empty() && !ConfirmYesNo(Translate("Do you really want to delete these items?") + "\r\r" + titles))
      return result;
  }
  TUpdateScope update(*fControl);
  for (const auto& item : ItemsOf(selection)) {
    // The index is looked up for each item anew, because each deletion moves the items behind it.
    // Deleting indexes 2 and 3 by their old numbers would remove 2 and then the item that had been
    // at 4.
    const int index = fControl->IndexOf(item);
    if (index < 0) continue;
    // The metadata has to be fetched before the deletion, as the index means another item
    // afterwards.
    IPlaylistItemMetadataPtr metadata = fControl->GetMetadata(index);
    // The control keeps what plays on air.
    if (fControl->Delete(index)) result->AddWithMetadata(item, metadata);
  }
  update.End();
  return result;
}

void TPlaybackTreeView::SetSelectedItemsState(TPlaylistItemState iState) {
  IPlaylistPtr selection = GetSelection();
  TUpdateScope update(*fControl);
  for (const auto& item : ItemsOf(selection)) fControl->SetItemState(item, iState);
  update.End();
}

void TPlaybackTreeView::RecycleAll() {
  TUpdateScope update(*fControl);
  for (int i = 0; i < fControl->GetCount(); ++i) fControl->SetItemState(fControl->GetItem(i), pisNormal);
  update.End();
}

// The selection is in playlist order, so item 0 is the topmost selected one, whatever was clicked
// first.
void TPlaybackTreeView::SkipToHere() {
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() > 0) fControl->SkipTo(selection->GetItem(0));
}

void TPlaybackTreeView::RecycleFromHere() {
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() > 0) fControl->RecycleFrom(selection->GetItem(0));
}

// Each item is switched by its own state. A toggle over one linked and one unlinked item therefore
// swaps them and does not make them alike; osOn and osOff do.
void TPlaybackTreeView::SetSelectedItemsOption(TPlaylistItemOption iOption, TOptionSwitch iSwitch) {
  for (const auto& item : ItemsOf(GetSelection())) item->SetOptions(SwitchedOption(item->GetOptions(), iOption, iSwitch));
}

void TPlaybackTreeView::SetFirstSelectedItemOption(TPlaylistItemOption iOption, bool iOn) {
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() == 0) return;
  IPlaylistItemPtr item = selection->GetItem(0);
  item->SetOptions(SwitchedOption(item->GetOptions(), iOption, iOn ? osOn : osOff));
}

void TPlaybackTreeView::SetSelectedItemsTiming(TTiming iTiming) {
  for (const auto& item : ItemsOf(GetSelection())) item->SetTiming(iTiming);
}

void TPlaybackTreeView::SetFirstSelectedItemTiming(TTiming iTiming) {
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() > 0) selection->GetItem(0)->SetTiming(iTiming);
}

// Moves by iStep places and stops at the ends: at index 0 a step of -1 gives target -1, and
// nothing moves.
void TPlaybackTreeView::MoveFocusedItem(int iStep) {
  IPlaylistItemPtr item = FocusedItem();
  if (!item) return;
  {
    TUpdateScope update(*fControl);
    const int index = fControl->IndexOf(item);
    const int target = index + iStep;
    // The index is tested as well as the target: for an item that has left the playlist the index
    // is -1, and a step of 1 would give the valid-looking target 0.
    if (index >= 0 && target >= 0 && target < fControl->GetCount()) fControl->Move(index, target);
    update.End();
  }
  // The rows are brought in line at once, after the update has ended, so that the scroll goes to
  // the item's new row and not to its former one.
  fModel->Reconcile();
  scrollTo(currentIndex());
}

void TPlaybackTreeView::MoveFocusedItemNext() {
  IPlaylistItemPtr item = FocusedItem();
  if (!item) return;
  {
    TUpdateScope update(*fControl);
    const int index = fControl->IndexOf(item);
    // The next index is read inside the update, together with the item's own, so both refer to the
    // same order. A value outside the list leaves the item where it is.
    const int next = fControl->GetNextIndex();
    if (index > 0 && next >= 0 && next < fControl->GetCount()) fControl->Move(index, next);
    update.End();
  }
  fModel->Reconcile();
  scrollTo(currentIndex());
}

// Steps over rows and wraps round. With 10 rows, a step down from row 9 gives 10 and goes to row
// 0; a step up from row 0 gives -1 and goes to row 9. With no current row, down starts at the top
// and up at the bottom. An empty view is left alone.
void TPlaybackTreeView::CursorStep(int iStep) {
  const int rows = fModel->rowCount();
  if (rows == 0) return;
  const QModelIndex current = currentIndex();
  int row = current.isValid() ? current.row() + iStep : -1;
  if (row < 0 || row >= rows) row = iStep < 0 ? rows - 1 : 0;
  FocusRow(row);
}

// Takes the first row from the top whose item is playing or fading, so during a crossfade it can
// be the item going out. If nothing plays, the current row stays, though the view has taken the
// keyboard focus.
void TPlaybackTreeView::CursorCurrent() {
  setFocus();
  for (int row = 0; row < fModel->rowCount(); ++row) {
    if (!IsPlaying(ItemAt(row), true)) continue;
    FocusRow(row);
    // FocusRow scrolls just far enough to show the row; this second scroll brings it to the
    // middle.
    scrollTo(fModel->index(row, 0), QAbstractItemView::PositionAtCenter);
    return;
  }
}

void TPlaybackTreeView::CursorClear() { FocusRow(-1); }

// ---------------------------------------------------------------- clipboard

void TPlaybackTreeView::CopySelection() {
  IPlaylistPtr selection = GetSelection();
  // An empty selection leaves the clipboard's former content in place.
  if (selection->GetCount() == 0) return;
  QApplication::clipboard()->setMimeData(TPlaylistDropTarget::CreateMimeData(*selection));
}

// The clipboard gets what was removed, not what was selected. Items the control refused to delete
// stay in the playlist and are not copied, and a declined question leaves the clipboard as it was.
void TPlaybackTreeView::CutSelection() {
  IPlaylistPtr removed = DeleteSelectedItems(false);
  if (removed->GetCount() > 0) QApplication::clipboard()->setMimeData(TPlaylistDropTarget::CreateMimeData(*removed));
}

// Inserts above the focused row, or at the end without one. The playlist form is tried before
// files, and a long playlist text goes to a worker before it is parsed here, because parsing it in
// place would hold up the window.
void TPlaybackTreeView::Paste() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data) return;
  const QModelIndex focused = currentIndex();
  const int index = GetInsertionIndex(focused.isValid() ? focused.row() : -1, dmAbove);
  if (index < 0) return;
  if (const std::string xml = TPlaylistDropTarget::PlaylistXML(*data); xml.size() >= kLongPasteBytes) {
    // The index found above is not handed on: it can be out of date by the time the reading ends,
    // so the worker's completion works it out again.
    PasteLongList(xml);
  } else if (IPlaylistPtr list = TPlaylistDropTarget::Playlist(fInstance, *data)) {
    InsertAt(index, list);
  } else if (TPlaylistDropTarget::Accepts(*data)) {
    if (IStringsPtr files = GetDroppedFileList(*data); files->GetCount() > 0)
      TPlaylistDropTarget::ImportFiles(fInstance, this, fControl, index, files,
                                       [this](const IPlaylistPtr& iItems, int iAt) { InsertAt(iAt, iItems); });
  }
}

void TPlaybackTreeView::PasteLongList(const std::string& iXML) {
  // Read on a worker behind "Pasting..." while the window goes on; the items
  // go in above the row focused when the reading ends.
  auto read = std::make_shared<IPlaylistPtr>();
  IInstanceData* instance = &fInstance;
  TWorkerProgressRun run;
  run.Title = Translate("Pasting...");
  run.ThreadName = "Playlist Paste";
  // The work captures the instance and its own copy of the text but not the view, so the worker
  // thread does not touch the widget.
  run.Work = [instance, iXML, read](const IProgressIndicatorPtr&) {
    *read = TPlaylistDropTarget::PlaylistFromXML(*instance, iXML);
  };
  run.Done = [this, read](const TWorkerOutcome& iOutcome) {
    // An aborted run inserts nothing, even if the list had already been read.
    if (iOutcome.Aborted) return;
    if (!iOutcome.Error.empty() || !*read) {
      const std::string why = TranslateFmt("The pasted items could not be read: %s", {iOutcome.Error});
      if (auto log = fInstance.GetSystemLog()) log->Log(lcWarning, why);
      GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), why, mbiWarning, {mrOK}, mrOK});
      return;
    }
    const QModelIndex focused = currentIndex();
    const int index = GetInsertionIndex(focused.isValid() ? focused.row() : -1, dmAbove);
    if (index >= 0) InsertAt(index, *read);
  };
  RunWithProgress(fInstance, this, std::move(run));
}

// The single place where pasted, dropped and imported lists enter the playlist. The index may have
// been worked out some time before, so it is clamped: an index of 12 in a playlist that now has 10
// items appends.
void TPlaybackTreeView::InsertAt(int iIndex, const IPlaylistPtr& iList) {
  TUpdateScope update(*fControl);
  fControl->InsertList(std::clamp(iIndex, 0, fControl->GetCount()), iList, true);
  update.End();
}

// ---------------------------------------------------------------- item windows, containers, mixing

void TPlaybackTreeView::SelectionPFL() {
  if (!UserMay(utItemProperties)) return;
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() == 1) {
    // The flag tells the window whether a player is playing the item now; a fading item does not
    // count. The container below is new and in no player, so it gets a plain false.
    OpenItemProperties(this, fInstance, selection->GetItem(0), IsPlaying(selection->GetItem(0), false));
  } else if (selection->GetCount() > 1) {
    auto container = CreateContainerFromPlaylist(fInstance, selection, true);
    container->SetTitle(Translate("Selection PFL"));
    container->SetFadeDuration(fInstance.GetDefaultFadeDuration());
    container->SetInnerFadeDuration(fInstance.GetDefaultFadeDuration());
    OpenItemProperties(this, fInstance, container, false);
  }
}

// Opens a window on the whole playlist in one container, as SelectionPFL does for several items.
// The items are collected under the read scope, which ends before the container is built and the
// window opens, so the playlist is not held meanwhile.
void TPlaybackTreeView::PlaylistPFL() {
  if (!UserMay(utItemProperties)) return;
  IPlaylistPtr whole = NewList();
  {
    TReadScope read(*fControl);
    for (int i = 0; i < fControl->GetCount(); ++i) whole->AddWithMetadata(fControl->GetItem(i), fControl->GetMetadata(i));
  }
  if (whole->GetCount() == 0) return;
  auto container = CreateContainerFromPlaylist(fInstance, whole, true);
  container->SetTitle(Translate("Playlist PFL"));
  container->SetFadeDuration(fInstance.GetDefaultFadeDuration());
  container->SetInnerFadeDuration(fInstance.GetDefaultFadeDuration());
  OpenItemProperties(this, fInstance, container, false);
}

// Closing a window needs no right, while opening and toggling do. A user who may not open item
// windows can still have one closed.
void TPlaybackTreeView::ExtraPFL(TOptionSwitch iSwitch) {
  IPlaylistItemPtr item = FocusedItem();
  if (!item) return;
  if (iSwitch == osOff) {
    CloseItemProperties(item);
  } else if (UserMay(utItemProperties)) {
    if (iSwitch == osOn)
      OpenItemProperties(this, fInstance, item, IsPlaying(item, false));
    else
      ToggleItemProperties(this, fInstance, item, IsPlaying(item, false));
  }
}

// iPlayer counts from 0. A number without a player is ignored, so a command for a player this view
// does not have does no harm. The metadata is read under the read scope, and the player opens the
// item after that scope has ended.
void TPlaybackTreeView::LoadPlayer(int iPlayer) {
  IPlaylistItemPtr item = FocusedItem();
  if (!item || iPlayer < 0 || iPlayer >= static_cast<int>(fPlayers.size())) return;
  IPlaylistItemMetadataPtr metadata;
  {
    TReadScope read(*fControl);
    metadata = fControl->GetMetadataOfItem(item);
  }
  fPlayers[static_cast<size_t>(iPlayer)]->Open(item, metadata, nullptr);
}

// The sign of iWhich chooses the items: negative for the focused item and the one before, positive
// for it and the one after, 0 for the selection. The last argument handed on is true for the two
// pairs and false for the selection.
void TPlaybackTreeView::MixEditor(int iWhich) {
  if (!OnMixEditor) {
    // A command reached a view that no mix editor stands behind: say so rather than drop it unseen.
    if (auto log = fInstance.GetSystemLog())
      log->Log(lcWarning, "Playlist " + std::to_string(fControl->GetIndex() + 1) + ": no mix editor in this program");
    return;
  }
  IPlaylistPtr items = iWhich < 0 ? GetFocusedAndPrevious() : iWhich > 0 ? GetFocusedAndNext() : GetSelection();
  if (items->GetCount() > 0) OnMixEditor(*this, items, iWhich != 0);
}

void TPlaybackTreeView::CreateContainer() {
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() == 0) return;
  InsertContainerOf(selection, CreateContainerFromPlaylist(fInstance, selection, true));
}

void TPlaybackTreeView::CreateMultiTrackContainer() {
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() == 0) return;
  auto container = CreateInstanceObject<TMultiTrackContainerPlaylistItem>(fInstance);
  // The container gets clones, because the originals stay in the playlist until the user agrees to
  // delete them, and may stay for good.
  container->GetPlaylist()->AddPlaylist(std::dynamic_pointer_cast<IPlaylist>(selection->CloneList()), 0, true, 0, 0, 0,
                                        nullptr);
  InsertContainerOf(selection, container);
}

// Puts the container before the topmost selected item and then offers to remove the originals. The
// update is closed before the question, so the playlist goes on while the dialog is open, and a
// second one covers the deletions.
void TPlaybackTreeView::InsertContainerOf(const IPlaylistPtr& iSelection, const IPlaylistItemPtr& iContainer) {
  {
    TUpdateScope update(*fControl);
    // The search starts at the end of the list. If none of the items is left in the playlist, the
    // container is appended.
    int lowest = fControl->GetCount();
    for (const auto& item : ItemsOf(iSelection)) {
      const int index = fControl->IndexOf(item);
      if (index >= 0) lowest = std::min(lowest, index);
    }
    fControl->Insert(lowest, iContainer);
    update.End();
  }
  if (!ConfirmYesNo(Translate("Container has been created. Delete original items?"), true)) return;
  TUpdateScope update(*fControl);
  for (const auto& item : ItemsOf(iSelection)) {
    // The container has moved the originals down by one: items at 2, 3 and 5 now stand at 3, 4 and
    // 6. The index is therefore looked up again, which also passes over items that left while the
    // question was open.
    const int index = fControl->IndexOf(item);
    if (index >= 0) fControl->Delete(index);
  }
  update.End();
}

// Makes a hook for each item it can. An item that fails is logged and left out, so the result can
// be shorter than iItems or empty, and one bad item does not stop the rest.
IPlaylistPtr TPlaybackTreeView::HookItemsOf(const IPlaylistPtr& iItems) {
  IPlaylistPtr hooks = NewList();
  for (const auto& item : ItemsOf(iItems)) {
    try {
      hooks->Add(CreateHookItem(fInstance, item));
    } catch (const std::exception& e) {
      // An item without audio to cue has no hook.
      if (auto log = fInstance.GetSystemLog()) log->Log(lcWarning, item->GetTitle() + ": " + e.what());
    }
  }
  return hooks;
}

void TPlaybackTreeView::CreateIndividualHooks() {
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() == 0) return;
  // The hooks are made before the update begins, so the playlist is not held in an open update
  // while they are built. They then go in together above the topmost selected item, and the
  // originals stay.
  IPlaylistPtr hooks = HookItemsOf(selection);
  TUpdateScope update(*fControl);
  int lowest = fControl->GetCount();
  for (const auto& item : ItemsOf(selection)) {
    const int index = fControl->IndexOf(item);
    if (index >= 0) lowest = std::min(lowest, index);
  }
  fControl->InsertList(lowest, hooks, false);
  update.End();
}

// Null when the instance has no playout engine or the engine has no cartwall. The menu hides its
// entry on that, and HooksToCartwall tests it again because a command can call it directly.
ICartwallControlPtr TPlaybackTreeView::Cartwall() {
  IPlayoutEnginePtr engine;
  return TryGetPlayoutEngine(fInstance, engine) && engine ? engine->GetCartwallControl() : nullptr;
}

void TPlaybackTreeView::HooksToCartwall() {
  IPlaylistPtr selection = GetSelection();
  ICartwallControlPtr cartwall = Cartwall();
  if (selection->GetCount() == 0 || !cartwall) return;
  cartwall->AddPlaylistItems(HookItemsOf(selection));
}

void TPlaybackTreeView::CreateHookContainer() {
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() == 0) return;
  // The namespace is needed: inside this class the bare name finds the method itself, which hides
  // the free function of the same name.
  auto container = skarvel::CreateHookContainer(fInstance, selection);
  TUpdateScope update(*fControl);
  int lowest = fControl->GetCount();
  for (const auto& item : ItemsOf(selection)) {
    const int index = fControl->IndexOf(item);
    if (index >= 0) lowest = std::min(lowest, index);
  }
  // The container is added above the selected items and they are kept. Unlike InsertContainerOf,
  // this path does not offer to delete them.
  fControl->Insert(lowest, container);
  update.End();
}

void TPlaybackTreeView::UnpackEmbeddedPlaylist() {
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() != 1) return;
  fControl->UnpackEmbeddedPlaylist(selection->GetItem(0));
}

void TPlaybackTreeView::MixSelection() {
  IPlaylistPtr selection = GetSelection();
  // A mix needs two neighbours, so one item is left alone. The temporary list holds the playlist's
  // own items, and items that are apart in the playlist are neighbours in it.
  if (selection->GetCount() > 1) selection->AutoMix();
}

void TPlaybackTreeView::ResetSelection() {
  for (const auto& item : ItemsOf(GetSelection())) item->RevertSnapshot();
}

// Both locking and unlocking mark the item as customized; unlocking does not take that mark away.
void TPlaybackTreeView::LockSelection(bool iLock) {
  for (const auto& item : ItemsOf(GetSelection())) {
    item->SetAutoMixLocked(iLock);
    item->SetCustomized(true);
  }
}

// ---------------------------------------------------------------- overlay

void TPlaybackTreeView::SetFixedOverlay(const std::string& iText, int64_t iTimeoutMs) {
  fFixedOverlayString = iText;
  fFixedOverlayTimeout = iTimeoutMs;
  UpdateTimerStep();
}

// The text expires when it is asked for: the first call at or after the end tick clears it.
// Resetting the timeout to 0 as well keeps a later check from testing an old tick.
std::string TPlaybackTreeView::FixedOverlay() {
  if (fFixedOverlayTimeout != 0 && Clock().TickCount64() >= fFixedOverlayTimeout) {
    fFixedOverlayString.clear();
    fFixedOverlayTimeout = 0;
  }
  return fFixedOverlayString;
}

// Runs with the view's timer and after a change of the fixed text. It puts the overlay text
// together and asks for a repaint only where something visible has changed, so a frequent call
// stays cheap.
void TPlaybackTreeView::UpdateTimerStep() {
  // Start times reckoned from now move on with the clock: drawn again each second.
  const auto second = static_cast<long long>(std::floor(fInstance.FakeNow() * 86400.0));
  // The clock value is in days, so 86400 turns it into seconds, and the block runs once per second
  // however often the step is called. The flag is taken down with the repaint, so a view that
  // shows no such times is not redrawn for them.
  if (second != fShownSecond) {
    fShownSecond = second;
    if (std::exchange(fShowsTimesFromNow, false)) viewport()->update();
  }
  std::string text = FixedOverlay();
  const bool rampOverlay = fOptions.Contains(plgoRampOverlay), eofOverlay = fOptions.Contains(plgoEOFWarningOverlay);
  const bool repaintRows = fProgressBarOptions.Contains(pboEnabled) || fColumns.Visible(lcPeakmeter) ||
                           fOptions.Contains(plgoPlayerProgress);
  if (repaintRows || rampOverlay || eofOverlay) {
    // Joins the parts with a slash: the fixed text "News" and a player at its end give "News /
    // EOF". Empty parts are dropped, so no slash is left hanging.
    auto append = [&](const std::string& iPart) {
      if (iPart.empty()) return;
      text += (text.empty() ? "" : " / ") + iPart;
    };
    for (const auto& player : fPlayers) {
      const TPlayerState state = player->GetState();
      IPlaylistItemPtr item = player->GetItem();
      if (eofOverlay && state == psEOF) {
        append("EOF");
      } else if (item && (state == psPlaying || state == psFading)) {
        IAudioSourcePtr source = player->GetSource();
        const bool cueable = source && item->IsCueable();
        if (rampOverlay && cueable)
          append(FormatRampTimeValues(item, source, fTimeFormatRampOverlay, fRampSeparator, false, fOptions.Contains(plgoTruncateTime),
                                      fOptions.Contains(plgoNearestRamp)));
        // With the end at 180, a warning of 15 and the position at 170, 170 lies past 165 and the
        // overlay shows a minus and the 10 that remain. Exactly at the end it still counts, and
        // beyond it the text becomes "EOF". A warning of 0 switches this off.
        const TTimeValue warning = player->GetEOFWarning();
        if (eofOverlay && warning > 0 && cueable) {
          const TTimeValue end = item->GetEffectiveDisplayEnd(), position = player->GetPosition();
          if (position > end - warning)
            append(position > end ? "EOF" : "-" + FormatPlaylistDuration(CountdownSeconds(end, position), true));
        }
      }
      if (repaintRows && item && (player->GetPFL() || state == psPlaying || state == psFading) &&
          fProgressBarOptions.Contains(pboEnabled)) {
        // Drawn again only when its remaining time or its bar moved on.
        const TTimeValue position = player->GetPosition(), duration = item->GetEffectivePlaybackDuration();
        // What the row would show, reduced to steps the eye can see: the rounded remaining time
        // and the bar's width in pixels. In a view 400 wide, position 50 of a duration of 200
        // gives 100. A duration of 0 gives an empty bar and avoids the division.
        const TPlayingRowLook look{item.get(),
                                   std::llround(CountdownSeconds(item->GetEffectiveDisplayEnd(), position)),
                                   duration > 0 ? static_cast<int>(viewport()->width() * position / duration) : 0};
        // Looking up a new player makes an empty entry, which differs from the look of a real
        // item, so the first step draws the row. The entry is updated even when the item has no
        // row.
        TPlayingRowLook& last = fPlayingRowLooks[player.get()];
        const int row = RowOf(item);
        if (row >= 0 && !(look == last)) viewport()->update(visualRect(fModel->index(row, 0)));
        last = look;
      }
    }
  }
  // The comparison is with the text last shown, so an unchanged overlay costs no repaint. A
  // changed one redraws the whole view, because the new box may be smaller than the old and would
  // leave its edges behind.
  if (text != fOverlayString) {
    fOverlayString = text;
    viewport()->update();
  }
}

// Measures the text and places it by the letters in the position: "NE" is top right, and an axis
// without a letter is centred. In a view 800 wide, a text of 200 stands at x = 300 centred, or at
// 590 with E and a padding of 10. W goes before E and N before S. Without text the rectangle is
// empty, and paintEvent draws nothing.
QRect TPlaybackTreeView::OverlayRect() {
  if (fOverlayString.empty()) return {};
  const QFontMetrics metrics(PlaylistRowFont(fOverlay.Font));
  const QString text = QString::fromStdString(fOverlayString);
  const int width = metrics.horizontalAdvance(text), height = metrics.height();
  const QRect view = viewport()->rect();
  const std::string& at = fOverlay.Position;
  auto has = [&](char iLetter) { return at.find(iLetter) != std::string::npos; };
  const int x = has('W') ? fOverlay.PaddingX
                : has('E') ? view.width() - width - fOverlay.PaddingX
                           : (view.width() - width) / 2;
  const int y = has('N') ? fOverlay.PaddingY
                : has('S') ? view.height() - height - fOverlay.PaddingY
                           : (view.height() - height) / 2;
  return QRect(x, y, width, height);
}

void TPlaybackTreeView::paintEvent(QPaintEvent* iEvent) {
  // The rows are painted first and the rest goes on top. The painter below is made only after this
  // call, since a widget can have just one active painter at a time.
  QListView::paintEvent(iEvent);
  QPainter painter(viewport());
  const QRect box = OverlayRect();
  if (!box.isEmpty()) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(PlaylistRowFont(fOverlay.Font));
    const QString text = QString::fromStdString(fOverlayString);
    // With a background the box is filled and the text drawn plainly in it. Without one the
    // letters get an outline, which keeps them readable over rows of any colour.
    if (fOverlay.BackgroundSet) {
      painter.fillRect(box, ColorToQColor(fOverlay.Background));
      painter.setPen(ColorToQColor(fOverlay.Font.Color));
      painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
    } else {
      painter.setPen(QPen(ColorToQColor(fOverlay.OutlineColor), fOverlay.OutlineWidth));
      painter.setBrush(ColorToQColor(fOverlay.Font.Color));
      DrawOutlinedText(painter, box.left(), box.top(), text);
    }
    painter.restore();
  }
  // Where a drag would land, over everything else: two pixels across the view.
  if (fDropMarkY >= 0) painter.fillRect(0, fDropMarkY - 1, viewport()->width(), 2, ColorToQColor(fTreeLook.DropMarkColor));
}

void TPlaybackTreeView::scrollContentsBy(int iDX, int iDY) {
  // Scrolling may shift pixels that are already drawn, and the overlay with them, instead of
  // painting them anew.
  QListView::scrollContentsBy(iDX, iDY);
  // The overlay stays where it is: the whole view is drawn again.
  if ((iDX || iDY) && !fOverlayString.empty()) viewport()->update();
}

// ---------------------------------------------------------------- drag and drop

QMimeData* TPlaybackTreeView::SelectionMimeData() {
  QMimeData* data = TPlaylistDropTarget::CreateMimeData(*GetSelection());
  // The mark is how CanDrop, DropAt and dropEvent recognise the view's own rows coming back and
  // move them instead of inserting them a second time.
  TPlaylistDropTarget::MarkSource(*data, this);
  // The rows are the playlist's own top-level items.
  TPlaylistDropTarget::MarkListPath(*data, {std::dynamic_pointer_cast<IPlaylist>(fControl)});
  return data;
}

void TPlaybackTreeView::startDrag(Qt::DropActions) {
  if (GetSelection()->GetCount() == 0) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(SelectionMimeData());
  // This call returns when the drag is over. Its result is not used: the view removes rows only in
  // its own drop handling, so dragging to another target leaves them here.
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

bool TPlaybackTreeView::CanDrop(const QMimeData& iData, const QPoint& iPos) {
  if (TPlaylistDropTarget::IsFrom(iData, this)) {
    // Not onto the rows that move.
    const QModelIndex target = indexAt(iPos);
    return !(target.isValid() && selectionModel()->isSelected(target));
  }
  return TPlaylistDropTarget::HasPlaylist(iData) || TPlaylistDropTarget::Accepts(iData);
}

// Decides where the data lands and hands it to the fitting insertion. Below the middle of a row
// means after it, above means before it, and empty space means the end. It returns false when
// nothing was taken, which dropEvent turns into an ignored event.
bool TPlaybackTreeView::DropAt(const QMimeData& iData, const QPoint& iPos, Qt::KeyboardModifiers iModifiers) {
  if (!CanDrop(iData, iPos)) return false;
  const QModelIndex target = indexAt(iPos);
  int index = fControl->GetCount();
  if (target.isValid()) {
    const QRect rect = visualRect(target);
    index = GetInsertionIndex(target.row(), iPos.y() > rect.center().y() ? dmBelow : dmAbove);
    if (index < 0) return false;
  }
  // The view's own rows must be caught before the playlist test: their data also contains a
  // playlist, which would otherwise be inserted as a copy beside the originals.
  if (TPlaylistDropTarget::IsFrom(iData, this)) {
    MoveSelectionTo(index);
    return true;
  }
  if (IPlaylistPtr list = TPlaylistDropTarget::Playlist(fInstance, iData)) {
    InsertDroppedList(list, index, iModifiers);
    return true;
  }
  IStringsPtr files = GetDroppedFileList(iData);
  if (files->GetCount() == 0) return false;
  TPlaylistDropTarget::ImportFiles(
      fInstance, this, fControl, index, files,
      [this, iModifiers](const IPlaylistPtr& iItems, int iAt) { InsertDroppedList(iItems, iAt, iModifiers); });
  return true;
}

// Moves the selection within one update. The target is remembered as items, because the deletion
// shifts the indexes. In A B C D E, moving B and C to index 4 keeps E as the anchor; after the
// deletion E stands at 2, and the result is A D B C E.
void TPlaybackTreeView::MoveSelectionTo(int iIndex) {
  TUpdateScope update(*fControl);
  IPlaylistItemPtr anchor = iIndex < fControl->GetCount() ? fControl->GetItem(iIndex) : nullptr;
  IPlaylistItemPtr before = iIndex > 0 && iIndex - 1 < fControl->GetCount() ? fControl->GetItem(iIndex - 1) : nullptr;
  IPlaylistPtr moved = DeleteSelectedItems(true);
  int index = anchor ? fControl->IndexOf(anchor) : -1;
  // The anchor may itself be one of the moved items, as when B is dropped right below A. The item
  // before the target then gives the place: A at 0 leads to 1. If neither is left, the items go to
  // the end.
  if (index < 0 && before && fControl->IndexOf(before) >= 0) index = fControl->IndexOf(before) + 1;
  if (index < 0) index = fControl->GetCount();
  // With this option, items that land at the next index, behind it or at the end become playable
  // again. Items moved to a place before the next index keep their state.
  if (fOptions.Contains(plgoAutoRecycle) && (index >= fControl->GetCount() || index >= fControl->GetNextIndex()))
    for (int i = 0; i < moved->GetCount(); ++i)
      if (IPlaylistItemMetadataPtr metadata = moved->GetMetadata(i)) metadata->SetState(pisNormal);
  if (index >= fControl->GetCount())
    fControl->Append(moved, true);
  else
    fControl->InsertList(index, moved, true);
  update.End();
}

void TPlaybackTreeView::InsertDroppedList(const IPlaylistPtr& iList, int iIndex, Qt::KeyboardModifiers iModifiers) {
  // The list is cloned before the shift state is applied, so the modifier keys change the inserted
  // items and not the list that was dropped.
  auto list = std::dynamic_pointer_cast<IPlaylist>(iList->CloneList());
  if (!list) return;
  ApplyDropShiftState(fInstance, list, iModifiers);
  InsertAt(iIndex, list);
}

void TPlaybackTreeView::dragEnterEvent(QDragEnterEvent* iEvent) {
  if (CanDrop(*iEvent->mimeData(), iEvent->position().toPoint()))
    iEvent->acceptProposedAction();
  else
    iEvent->ignore();
}

// The answer can change from row to row, because the view's own rows may not land on the
// selection. The mark follows it: it moves with the pointer and disappears where a drop would be
// refused.
void TPlaybackTreeView::dragMoveEvent(QDragMoveEvent* iEvent) {
  const QPoint pos = iEvent->position().toPoint();
  if (CanDrop(*iEvent->mimeData(), pos)) {
    iEvent->acceptProposedAction();
    SetDropMark(DropMarkY(pos));
  } else {
    iEvent->ignore();
    SetDropMark(-1);
  }
}

void TPlaybackTreeView::dragLeaveEvent(QDragLeaveEvent* iEvent) {
  SetDropMark(-1);
  QListView::dragLeaveEvent(iEvent);
}

int TPlaybackTreeView::DropMarkY(const QPoint& iPos) {
  // The same choice as the drop: above or below the row under the point, else the end.
  const QModelIndex target = indexAt(iPos);
  if (target.isValid()) {
    const QRect rect = visualRect(target);
    const bool below = iPos.y() > rect.center().y();
    // Where DropAt would give up, no mark is shown.
    if (GetInsertionIndex(target.row(), below ? dmBelow : dmAbove) < 0) return -1;
    // QRect's bottom is the last pixel row inside: a row at 40 with a height of 20 has bottom 59,
    // so 60 is the border to the next row. Below the last row the mark stands at that row's lower
    // edge, and in an empty view at the top.
    return below ? rect.bottom() + 1 : rect.top();
  }
  const int rows = fModel->rowCount();
  return rows == 0 ? 0 : visualRect(fModel->index(rows - 1, 0)).bottom() + 1;
}

void TPlaybackTreeView::SetDropMark(int iY) {
  // Drag moves arrive in quick succession, mostly with the same mark, and this spares the repaint
  // for them.
  if (iY == fDropMarkY) return;
  fDropMarkY = iY;
  viewport()->update();
}

void TPlaybackTreeView::dropEvent(QDropEvent* iEvent) {
  // A drop ends the drag without a leave event, so the mark has to be taken away here.
  SetDropMark(-1);
  const bool own = TPlaylistDropTarget::IsFrom(*iEvent->mimeData(), this);
  if (!DropAt(*iEvent->mimeData(), iEvent->position().toPoint(), iEvent->modifiers())) {
    iEvent->ignore();
    return;
  }
  // A move inside the view is done here: the drag must not remove the rows again.
  if (own) iEvent->setDropAction(Qt::CopyAction);
  iEvent->accept();
}

// ---------------------------------------------------------------- keys and mouse

void TPlaybackTreeView::keyPressEvent(QKeyEvent* iEvent) {
  const bool focused = currentIndex().isValid();
  if (iEvent->key() == Qt::Key_Space && fOptions.Contains(plgoSpacebarAutomationNext)) {
    fControl->AutomationNext();
  } else if (iEvent->key() == Qt::Key_Escape && fOptions.Contains(plgoEscapeAutomationStop)) {
    fControl->AutomationStop();
  } else if (iEvent->key() == Qt::Key_Escape && fOptions.Contains(plgoEscapeAutomationBreak)) {
    fControl->AutomationBreak();
  } else if (iEvent->matches(QKeySequence::Delete) || iEvent->key() == Qt::Key_Delete) {
    if (focused) DeleteSelectedItems(false);
  } else if (iEvent->matches(QKeySequence::Copy)) {
    if (focused) CopySelection();
  } else if (iEvent->matches(QKeySequence::Cut)) {
    if (focused) CutSelection();
  } else if (iEvent->matches(QKeySequence::Paste)) {
    // Paste needs no focused row, as it then inserts at the end. Delete, Copy and Cut do nothing
    // without one, yet the key still counts as handled and does not reach the list view.
    Paste();
  } else if (iEvent->key() == Qt::Key_P && iEvent->modifiers() == Qt::ControlModifier) {
    SelectionPFL();
  } else {
    QListView::keyPressEvent(iEvent);
    return;
  }
  iEvent->accept();
}

// The icons act on a click, at the point the button went down: a press that
// starts a drag leaves the link and the row as they were.
void TPlaybackTreeView::mousePressEvent(QMouseEvent* iEvent) {
  const QPoint at = iEvent->position().toPoint();
  const QModelIndex index = indexAt(at);
  // Only a left press on a row can become a click on an icon. For the other cases -1 also clears
  // what an earlier press may have left.
  fPressedRow = iEvent->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
  fPressedAt = at;
  QListView::mousePressEvent(iEvent);
}

// A click counts when the button goes up over the row it went down on. The icon is then judged by
// the point of the press, so a small slip within the row does not lose it. At most one icon acts,
// the item icon being tested first.
void TPlaybackTreeView::mouseReleaseEvent(QMouseEvent* iEvent) {
  const int row = fPressedRow;
  // Cleared before anything is done, so one press leads to at most one action.
  fPressedRow = -1;
  const QModelIndex index = indexAt(iEvent->position().toPoint());
  if (iEvent->button() == Qt::LeftButton && row >= 0 && index.isValid() && index.row() == row) {
    const QPoint at = fPressedAt;
    if (fOptions.Contains(plgoIconClickPFL) && ItemIconRect(row).contains(at)) {
      if (IPlaylistItemPtr item = ItemAt(row); item && UserMay(utItemProperties))
        ToggleItemProperties(this, fInstance, item, IsPlaying(item, false));
    } else if (LinkIconRect(row).contains(at)) {
      if (IPlaylistItemPtr item = ItemAt(row)) item->SetOptions(SwitchedOption(item->GetOptions(), pioLinked, osToggle));
    } else if (ExpandIconRect(row).contains(at)) {
      SetRowExpanded(row, !RowExpanded(row));
    }
  }
  QListView::mouseReleaseEvent(iEvent);
}

void TPlaybackTreeView::mouseMoveEvent(QMouseEvent* iEvent) {
  const QPoint at = iEvent->position().toPoint();
  // Past Qt's drag distance the press counts as a drag and no longer as a click. It stays so even
  // if the pointer comes back before the button is released.
  if (fPressedRow >= 0 && (at - fPressedAt).manhattanLength() >= QApplication::startDragDistance()) fPressedRow = -1;
  const QModelIndex index = indexAt(at);
  const bool onIcon = index.isValid() && (LinkIconRect(index.row()).contains(at) || ExpandIconRect(index.row()).contains(at) ||
                                          (fOptions.Contains(plgoIconClickPFL) && ItemIconRect(index.row()).contains(at)));
  viewport()->setCursor(onIcon ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QListView::mouseMoveEvent(iEvent);
}

void TPlaybackTreeView::mouseDoubleClickEvent(QMouseEvent* iEvent) {
  const QModelIndex index = indexAt(iEvent->position().toPoint());
  // A double click on an icon is two clicks on it, no more: its release is the second.
  if (index.isValid() && (LinkIconRect(index.row()).contains(iEvent->position().toPoint()) ||
                          ExpandIconRect(index.row()).contains(iEvent->position().toPoint()))) {
    if (iEvent->button() == Qt::LeftButton) {
      // Qt sends this event in place of the second press, so the press is noted here for the
      // release that follows. A double click on the link icon thus switches the link twice and
      // leaves it as it was.
      fPressedRow = index.row();
      fPressedAt = iEvent->position().toPoint();
    }
    iEvent->accept();
    return;
  }
  if (index.isValid()) setCurrentIndex(index);
  // With modifier keys held, making the row current need not select it, so the selection is tested
  // before the properties are opened.
  if (index.isValid() && selectionModel()->isSelected(index) && UserMay(utItemProperties) && OnEditItem)
    OnEditItem(*this);
  iEvent->accept();
}

void TPlaybackTreeView::contextMenuEvent(QContextMenuEvent* iEvent) {
  // The entries must be worked out before the menu runs, because exec returns only after it has
  // closed.
  PopupMenuPopup();
  fPopup->exec(iEvent->globalPos());
  iEvent->accept();
}

}  // namespace skarvel
