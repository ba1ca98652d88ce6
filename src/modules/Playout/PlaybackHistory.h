#pragma once
// TPlaybackHistory: what a playback control does with the items that have
// had their turn. It sets item states from outside, keeps the history short
// (repeat mode, the clean-up beyond MaxHistoryCount) and collects removed
// items for the instance's recycle bin until the end of the update pass. It
// lives inside its control and works under the control's lock.
#include <vector>

#include "Classes/core/Interface.h"
#include "Playlist/Playlist.h"

namespace skarvel {

class TPlaybackControl;

class TPlaybackHistory {
public:
  explicit TPlaybackHistory(TPlaybackControl& iControl) : fControl(iControl) {}
  TPlaybackHistory(const TPlaybackHistory&) = delete;
  TPlaybackHistory& operator=(const TPlaybackHistory&) = delete;

  // At creation, before another thread sees the control.
  void InitMaxCount(int iValue) { fMaxCount = iValue; }
  // Read and written in the control's brackets; a change raises its options bit.
  int GetMaxCount();
  void SetMaxCount(int iValue);

  // Each in one update bracket of the control.
  void SetItemState(const IPlaylistItemPtr& iItem, TPlaylistItemState iState);
  void SkipTo(const IPlaylistItemPtr& iItem);
  void RecycleFrom(const IPlaylistItemPtr& iItem);

  // Steps of the update pass; each tells whether it changed something.
  // Repeat mode: played items go back to the end as new.
  bool RepeatPlayedItems();
  // Deletes history items beyond the maximum count, as the options allow.
  bool CleanUpHistory();
  // Items removed during the pass reach the instance's recycle bin at its end.
  void FlushRecycleBin();

  // The list's hooks: a removed item is collected for the recycle bin, one
  // added again within the same pass never left.
  void ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata);
  void ItemAdded(const IInterfacePtr& iItem);

  // While one lives, removed items stay out of the recycle bin (clearing the
  // list, a new version of a database hour); the previous setting comes back
  // after it, also on an error.
  class TKeepOutOfRecycleBin {
  public:
    explicit TKeepOutOfRecycleBin(TPlaybackHistory& iHistory)
        : fHistory(iHistory), fBefore(iHistory.fDontAddToRecycleBin) {
      fHistory.fDontAddToRecycleBin = true;
    }
    ~TKeepOutOfRecycleBin() { fHistory.fDontAddToRecycleBin = fBefore; }
    TKeepOutOfRecycleBin(const TKeepOutOfRecycleBin&) = delete;
    TKeepOutOfRecycleBin& operator=(const TKeepOutOfRecycleBin&) = delete;

  private:
    TPlaybackHistory& fHistory;
    bool fBefore;
  };

private:
  struct TRecycledItem {
    IInterfacePtr Item, Metadata;
  };

  TPlaybackControl& fControl;
  // The history items to keep ("MaxHistoryCount").
  int fMaxCount = 3;
  std::vector<TRecycledItem> fToRecycleBin;
  bool fDontAddToRecycleBin = false;
};

}  // namespace skarvel
