#pragma once
// TMultiTrackContainerPlaylistItem: a container that stores its own layout,
// a multi-playlist whose entries carry offset, track (level), region and
// expansion. Editors change the layout through GetPlaylist; playing takes a
// copy of it, so an edit never changes what is already playing.
#include "Playlist/AggregatedPlaylistItem.h"

namespace skarvel {

class IMultiTrackContainerPlaylistItem : public virtual IPlaylistItem {
 public:
  ~IMultiTrackContainerPlaylistItem() override;
  // The stored layout itself, not a copy.
  virtual IMultiPlaylistPtr GetPlaylist() = 0;
};
using IMultiTrackContainerPlaylistItemPtr = std::shared_ptr<IMultiTrackContainerPlaylistItem>;

class TMultiTrackContainerPlaylistItem : public TAggregatedPlaylistItem,
                                         public virtual IMultiTrackContainerPlaylistItem,
                                         public virtual IAddablePlaylistItem,
                                         public virtual IDBAddablePlaylistItem {
  SKARVEL_CLASS(TMultiTrackContainerPlaylistItem, TAggregatedPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TMultiTrackContainerPlaylistItem(IInstanceData& iInstance);

  IMultiPlaylistPtr GetPlaylist() override { return ReadField(fPlaylist); }

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void AfterMessageQueueCreated() override;
  void SetMutex(IMutexPtr iMutex) override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoUpdate() override;
  void DoTraverse(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                  const TSetOfByte& iRegions) override;
  IMultiPlaylistPtr DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) override;
  bool DoIsContentEmpty(bool iPlayedRegionsOnly) override;

  IMultiPlaylistPtr fPlaylist;
};

}  // namespace skarvel
