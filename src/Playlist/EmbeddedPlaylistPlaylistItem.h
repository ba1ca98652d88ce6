#pragma once
// TEmbeddedPlaylistPlaylistItem: carries a whole playlist inside one item
// until the playout unpacks it; its duration follows the playlist's.
#include "Playlist/PlaylistItem.h"

namespace skarvel {

class TEmbeddedPlaylistPlaylistItem : public TPlaylistItem, public virtual IEmbeddedPlaylistPlaylistItem {
  SKARVEL_CLASS(TEmbeddedPlaylistPlaylistItem, TPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TEmbeddedPlaylistPlaylistItem(IInstanceData& iInstance);

  // The item's own playlist, not a copy.
  IPlaylistPtr GetPlaylist() override { return ReadField(fPlaylist); }
  TPlaylistItemCapabilities GetCapabilities() override { return {}; }

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void AfterMessageQueueCreated() override;
  void SetMutex(IMutexPtr iMutex) override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoUpdate() override;
  std::string DoErrorCheck() override;
  void DoTraverse(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                  const TSetOfByte& iRegions) override;

  IPlaylistPtr fPlaylist;
};

}  // namespace skarvel
