#pragma once
// TBreakPlaylistItem: stops the automation when it reaches the item.
#include "Playlist/PlaylistItem.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

class TBreakPlaylistItem : public TPlaylistItem, public virtual IBreakPlaylistItem {
  SKARVEL_CLASS(TBreakPlaylistItem, TPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TPlaylistItem::TPlaylistItem;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
};

}  // namespace skarvel
