#pragma once
// TSilencePlaylistItem: silence of the item's own duration, played by the
// ordinary file source so that cue points, fades and envelope apply as to a file.
#include "Playlist/CueableItem.h"

namespace skarvel {

class ISilencePlaylistItem : public virtual IPlaylistItem {
 public:
  ~ISilencePlaylistItem() override;
};
using ISilencePlaylistItemPtr = std::shared_ptr<ISilencePlaylistItem>;

class TSilencePlaylistItem : public TCueablePlaylistItem,
                             public virtual ISilencePlaylistItem,
                             public virtual IAddablePlaylistItem,
                             public virtual IDBAddablePlaylistItem {
  SKARVEL_CLASS(TSilencePlaylistItem, TCueablePlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TCueablePlaylistItem::TCueablePlaylistItem;

  TPlaylistItemCapabilities GetCapabilities() override;
  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  IStringsPtr DoConsistencyCheck() override;
};

}  // namespace skarvel
