#pragma once
// TAggregatedPlaylistItem: the base of every item whose audio combines other
// items (containers, region containers, ...). A derived class only says what
// its content is; this class lays the content out as a multi-playlist, keeps
// a cached copy with the durations taken from it, and builds one multi audio
// source over it, leaving out what cannot be opened in failsafe mode.
#include "Playlist/CueableItem.h"

namespace skarvel {

class TAggregatedPlaylistItem : public TCueablePlaylistItem, public virtual IAggregatedPlaylistItem {
  SKARVEL_CLASS(TAggregatedPlaylistItem, TCueablePlaylistItem)

 public:
  using TCueablePlaylistItem::TCueablePlaylistItem;

  // A new multi-playlist of the content on every call.
  IMultiPlaylistPtr GetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) override;
  // The cached object itself, built on first use.
  IMultiPlaylistPtr GetCachedMultiPlaylist() override;
  bool IsContentEmpty() override;
  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override;

 protected:
  // Lays the content out, leaving out the items of the blacklist (by
  // identity); adds the content's error items to oErrorCount.
  virtual IMultiPlaylistPtr DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) = 0;
  virtual bool DoIsContentEmpty(bool /*iPlayedRegionsOnly*/) { return false; }

  void DoUpdate() override;
  bool DoIsEmpty() override { return DoIsContentEmpty(true); }
  TCuePositions DoGetEffectiveCuePositions(TCuePositionTypes iIgnore) override;
  // Rebuilds the cached multi-playlist and the durations; a content that
  // cannot be laid out is logged and leaves them as they were.
  void RefreshFromContent();

  bool fAutoStartNext = false;  // an unset start-next lies where the content ends
  TTimeValue fEffectiveDuration = 0;
  IMultiPlaylistPtr fCachedMultiplaylist;
};

}  // namespace skarvel
