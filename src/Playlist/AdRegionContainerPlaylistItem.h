#pragma once
// TAdRegionContainerPlaylistItem: an advertising break with regional
// variants, one content playlist per region, and the database, station,
// slot and block it was scheduled for plus the region mapping the generator
// applied. It plays as a region container, in failsafe mode.
#include "Playlist/AdContainerPlaylistItem.h"
#include "Playlist/RegionContainerPlaylistItem.h"

namespace skarvel {

class IAdRegionContainerPlaylistItem : public virtual IRegionContainerPlaylistItem, public virtual IAdContainer {
 public:
  ~IAdRegionContainerPlaylistItem() override;
  virtual std::string GetRegionMapping() = 0;
  virtual void SetRegionMapping(const std::string& iValue) = 0;
};
using IAdRegionContainerPlaylistItemPtr = std::shared_ptr<IAdRegionContainerPlaylistItem>;

class TAdRegionContainerPlaylistItem
    : public TAdContainerFields<TRegionContainerPlaylistItem, IAdRegionContainerPlaylistItem> {
  SKARVEL_CLASS(TAdRegionContainerPlaylistItem, TRegionContainerPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TAdContainerFields<TRegionContainerPlaylistItem, IAdRegionContainerPlaylistItem>::TAdContainerFields;
};

}  // namespace skarvel
