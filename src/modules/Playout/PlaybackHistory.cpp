// Item states set from outside, the two steps that keep the history short
// (repeat mode and the clean-up), and the way removed items reach the
// instance's recycle bin.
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

void TPlaybackControl::SetItemState(const IPlaylistItemPtr& iItem, TPlaylistItemState iState) {
  TUpdateScope update(*this);
  const int index = IndexOf(iItem);
  if (index >= 0) {
    IPlaylistItemMetadataPtr metadata = DoGetPlaylistItemMetadata(index);
    if (metadata->GetState() != iState) {
      bool allow = true;
      if (HistoryStateOf(iState)) ItemDeleting(iItem, metadata, index, allow);
      if (allow) {
        metadata->SetState(iState);
        if (iState == pisNormal) CloseLoadedPlayersFrom(index);
      }
    }
  }
  update.End();
}

void TPlaybackControl::SkipTo(const IPlaylistItemPtr& iItem) {
  TUpdateScope update(*this);
  const int index = IndexOf(iItem);
  for (int i = 0; i < index; ++i) {
    bool allow = true;
    IPlaylistItemMetadataPtr metadata = DoGetPlaylistItemMetadata(i);
    ItemDeleting(DoGetPlaylistItem(i), metadata, i, allow);
    if (allow) metadata->SetState(pisSkipped);
  }
  update.End();
}

void TPlaybackControl::RecycleFrom(const IPlaylistItemPtr& iItem) {
  TUpdateScope update(*this);
  const int index = IndexOf(iItem);
  if (index >= 0)
    for (int i = index; i < DoGetCount(); ++i) SetItemState(DoGetPlaylistItem(i), pisNormal);
  update.End();
}

bool TPlaybackControl::RepeatPlayedItems() {
  if (!fOptions.Contains(plcoRepeatMode)) return false;
  bool changed = false;
  // Each item moves at most once a pass: a list of history items only stays put.
  for (int moves = DoGetCount(); moves > 0 && DoGetCount() > 0; --moves) {
    IPlaylistItemMetadataPtr metadata = DoGetPlaylistItemMetadata(0);
    if (!HistoryStateOf(metadata->GetState())) break;
    metadata->SetState(pisNormal);
    if (auto playback = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(metadata))
      ReleasePrebuffered(*playback);
    Move(0, DoGetCount() - 1);
    changed = true;
  }
  return changed;
}

bool TPlaybackControl::CleanUpHistory() {
  if (!fOptions.Contains(plcoCleanUpHistory) || fOptions.Contains(plcoRepeatMode)) return false;
  bool changed = false;
  int index = 0;
  while (index < DoGetCount() && GetTotalHistoryCount() > fMaxHistoryCount) {
    IPlaylistItemMetadataPtr metadata = DoGetPlaylistItemMetadata(index);
    if (!HistoryStateOf(metadata->GetState())) {
      if (fOptions.Contains(plcoCleanUpHistoryTop)) break;
      ++index;
      continue;
    }
    const IPlaylistItemPtr item = DoGetPlaylistItem(index);
    if (fOptions.Contains(plcoCleanUpHistoryEndOfHour)) {
      const std::string slot = HistorySlotOf(*item);
      if (!slot.empty()) {
        // The slot's hour goes on while an item of it, or one before that
        // item, still waits.
        bool waiting = false, sameSlotBelow = false;
        for (int j = index + 1; j < DoGetCount(); ++j) {
          if (!HistoryStateOf(DoGetPlaylistItemMetadata(j)->GetState())) waiting = true;
          if (HistorySlotOf(*DoGetPlaylistItem(j)) == slot) {
            sameSlotBelow = true;
            break;
          }
        }
        if (sameSlotBelow && waiting) break;
      }
    }
    bool allow = true;
    ItemDeleting(item, metadata, index, allow);
    if (allow && Delete(index)) {
      changed = true;
    } else {
      ++index;
    }
  }
  return changed;
}

void TPlaybackControl::ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TPlaylist::ItemRemoved(iItem, iMetadata, iIndex);
  if (!IsDeleting() && !fDontAddToRecycleBin && fOptions.Contains(plcoUseRecycleBin))
    fToRecycleBin.push_back({iItem, iMetadata});
}

void TPlaybackControl::DoClear() {
  const bool before = fDontAddToRecycleBin;
  fDontAddToRecycleBin = true;
  try {
    TPlaylist::DoClear();
  } catch (...) {
    fDontAddToRecycleBin = before;
    throw;
  }
  fDontAddToRecycleBin = before;
}

void TPlaybackControl::FlushRecycleBin() {
  if (fToRecycleBin.empty()) return;
  std::vector<TRecycledItem> items;
  items.swap(fToRecycleBin);
  IPlaylistPtr bin = Instance().GetRecycleBin();
  if (!bin) return;
  TUpdateScope update(*bin);
  for (size_t k = 0; k < items.size(); ++k)
    bin->InsertWithMetadata(static_cast<int>(k), items[k].Item, items[k].Metadata);
  update.End();
}

}  // namespace skarvel
