#include "Playlist/AdContainerPlaylistItem.h"

namespace skarvel {

void TAdContainerPlaylistItem::DescribeClass(TClassDescription& d) {
  using T = TAdContainerPlaylistItem;
  d.ClassID("AdContainer").Description("Advertising Container");
  TFieldDeclarer<T> f(d);
  f.String("AdDatabase", &T::fAdDatabase).XMLAttribute();
  f.String("AdStation", &T::fAdStation).XMLAttribute();
  f.DateTime("AdSlot", &T::fAdSlot).XMLAttribute();
  f.Integer("AdBlock", &T::fAdBlock).XMLAttribute();
  f.String("RegionMapping", &T::fRegionMapping).XMLAttribute();
}

void TAdContainerPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TContainerPlaylistItem::AfterClassConfig(iConfig);
  fTitle = "Advertising";
  fItemType = pitAdvertising;
  fOptions.Include(pioFailsafeContainerPlayback);
}

}  // namespace skarvel
