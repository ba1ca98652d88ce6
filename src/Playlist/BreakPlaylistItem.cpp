/*
 * Registers the break item under the class ID "Break" and, after the base configuration, sets its
 * title and type.
 */
#include "Playlist/BreakPlaylistItem.h"

namespace skarvel {

void TBreakPlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("Break").Description("Automation Break Point");
  ItemCategoryAttribute(d, picBreak);
}

void TBreakPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TPlaylistItem::AfterClassConfig(iConfig);
  fTitle = "BREAK";
  fItemType = pitBreak;
}

}  // namespace skarvel
