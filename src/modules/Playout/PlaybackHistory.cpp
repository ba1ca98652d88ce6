// Item states set from outside, the two steps that keep the history short
// (repeat mode and the clean-up), and the way removed items reach the
// instance's recycle bin.
#include "modules/Playout/PlaybackHistory.h"

#include <algorithm>

#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/PlaylistServices.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

namespace {

bool HistoryStateOf(TPlaylistItemState iState) { return iState == pisPlayed || iState == pisSkipped; }

// The item's playlist slot ("$PLAYLISTSLOT"), empty when it has none.
std::string HistorySlotOf(IPlaylistItem& iItem) { return iItem.GetAttributes()->GetValue("$PLAYLISTSLOT"); }

}  // namespace

int TPlaybackHistory::GetMaxCount() { return fControl.ReadField(fMaxCount); }

void TPlaybackHistory::SetMaxCount(int iValue) { fControl.WriteFieldEx(fMaxCount, iValue, PLAYBACKCHANGE_OPTIONS); }

// An unknown item, or one that already has the state, changes nothing. A move to played or skipped
// is put to ItemDeleting first, as if the row were being deleted, and a refusal there leaves the
// state as it was. Going back to normal or to another state asks nobody.
void TPlaybackHistory::SetItemState(const IPlaylistItemPtr& iItem, TPlaylistItemState iState) {
  TUpdateScope update(fControl);
  const int index = fControl.IndexOf(iItem);
  if (index >= 0) {
    IPlaylistItemMetadataPtr metadata = fControl.DoGetPlaylistItemMetadata(index);
    if (metadata->GetState() != iState) {
      bool allow = true;
      if (HistoryStateOf(iState)) fControl.ItemDeleting(iItem, metadata, index, allow);
      if (allow) {
        metadata->SetState(iState);
        if (iState == pisNormal) fControl.CloseLoadedPlayersFrom(index);
      }
    }
  }
  update.End();
}

// The item itself keeps its state: with the item at row 3, rows 0, 1 and 2 are skipped. An item
// that is not in the list gives index -1, so the loop never runs.
void TPlaybackHistory::SkipTo(const IPlaylistItemPtr& iItem) {
  TUpdateScope update(fControl);
  const int index = fControl.IndexOf(iItem);
  for (int i = 0; i < index; ++i) {
    bool allow = true;
    IPlaylistItemMetadataPtr metadata = fControl.DoGetPlaylistItemMetadata(i);
    // Asked for each row on its own: a refusal keeps that row's state, and the rows after it are
    // still skipped.
    fControl.ItemDeleting(fControl.DoGetPlaylistItem(i), metadata, i, allow);
    if (allow) metadata->SetState(pisSkipped);
  }
  update.End();
}

// The given item and the rows below it wait again. The outer bracket holds the brackets that
// SetItemState opens for each row.
void TPlaybackHistory::RecycleFrom(const IPlaylistItemPtr& iItem) {
  TUpdateScope update(fControl);
  const int index = fControl.IndexOf(iItem);
  if (index >= 0)
    for (int i = index; i < fControl.DoGetCount(); ++i) SetItemState(fControl.DoGetPlaylistItem(i), pisNormal);
  update.End();
}

// Looks only at row 0, since each move brings the next row up to it, and stops at the first row
// that is not history. With A and B played and C waiting, the list A B C becomes C A B.
bool TPlaybackHistory::RepeatPlayedItems() {
  if (!fControl.fOptions.Contains(plcoRepeatMode)) return false;
  bool changed = false;
  // Each item moves at most once a pass: a list of history items only stays put.
  for (int moves = fControl.DoGetCount(); moves > 0 && fControl.DoGetCount() > 0; --moves) {
    IPlaylistItemMetadataPtr metadata = fControl.DoGetPlaylistItemMetadata(0);
    if (!HistoryStateOf(metadata->GetState())) break;
    metadata->SetState(pisNormal);
    // An item that starts its next round must not keep a source control from the last one.
    // Releasing it also wakes the prebuffer.
    if (auto playback = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(metadata))
      fControl.fPrebuffer.Release(*playback);
    fControl.Move(0, fControl.DoGetCount() - 1);
    changed = true;
  }
  return changed;
}

// Works from the top, so the oldest rows go first. With a maximum of 3 and five played rows at the
// top, row 0 is deleted twice and the loop ends at a total of 3. Repeat mode keeps its items, so
// nothing is deleted then.
bool TPlaybackHistory::CleanUpHistory() {
  if (!fControl.fOptions.Contains(plcoCleanUpHistory) || fControl.fOptions.Contains(plcoRepeatMode)) return false;
  bool changed = false;
  int index = 0;
  // Counted once: only the removals below change it.
  int total = fControl.TotalHistoryCount();
  while (index < fControl.DoGetCount() && total > fMaxCount) {
    IPlaylistItemMetadataPtr metadata = fControl.DoGetPlaylistItemMetadata(index);
    if (!HistoryStateOf(metadata->GetState())) {
      // With this option only the unbroken history at the top is cleaned; without it, history rows
      // below a waiting item go too.
      if (fControl.fOptions.Contains(plcoCleanUpHistoryTop)) break;
      ++index;
      continue;
    }
    const IPlaylistItemPtr item = fControl.DoGetPlaylistItem(index);
    if (fControl.fOptions.Contains(plcoCleanUpHistoryEndOfHour)) {
      const std::string slot = HistorySlotOf(*item);
      if (!slot.empty()) {
        // The slot's hour goes on while an item of it, or one before that
        // item, still waits.
        bool waiting = false, sameSlotBelow = false;
        for (int j = index + 1; j < fControl.DoGetCount(); ++j) {
          if (!HistoryStateOf(fControl.DoGetPlaylistItemMetadata(j)->GetState())) waiting = true;
          if (HistorySlotOf(*fControl.DoGetPlaylistItem(j)) == slot) {
            sameSlotBelow = true;
            break;
          }
        }
        if (sameSlotBelow && waiting) break;
      }
    }
    bool allow = true;
    fControl.ItemDeleting(item, metadata, index, allow);
    // After a deletion the next row has moved up to this index, so the index stays. A refused row
    // is stepped over and still counts in the total, so a later history row may go in its place.
    if (allow && fControl.Delete(index)) {
      --total;
      changed = true;
    } else {
      ++index;
    }
  }
  return changed;
}

void TPlaybackHistory::ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata) {
  if (!fControl.IsDeleting() && !fDontAddToRecycleBin && fControl.fOptions.Contains(plcoUseRecycleBin))
    fToRecycleBin.push_back({iItem, iMetadata});
}

void TPlaybackHistory::ItemAdded(const IInterfacePtr& iItem) {
  // Compared by object, so an equal copy of a removed item does not take it off the list.
  std::erase_if(fToRecycleBin, [&](const TRecycledItem& iEntry) { return iEntry.Item == iItem; });
}

void TPlaybackHistory::FlushRecycleBin() {
  if (fToRecycleBin.empty()) return;
  std::vector<TRecycledItem> items;
  // Emptied before the bin is touched, so no entry is handed over twice; without a bin the entries
  // are dropped here.
  items.swap(fToRecycleBin);
  IPlaylistPtr bin = fControl.Instance().GetRecycleBin();
  if (!bin) return;
  TUpdateScope update(*bin);
  // Rows 0, 1, 2 and so on put the items at the top of the bin in the order they were removed.
  for (size_t k = 0; k < items.size(); ++k)
    bin->InsertWithMetadata(static_cast<int>(k), items[k].Item, items[k].Metadata);
  update.End();
}

}  // namespace skarvel
