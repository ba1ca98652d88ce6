/*
 * Gives the regional advertising container its own class ID and the same five attributes as the
 * plain one.
 */
#include "Playlist/AdRegionContainerPlaylistItem.h"

namespace skarvel {

IAdRegionContainerPlaylistItem::~IAdRegionContainerPlaylistItem() = default;

void TAdRegionContainerPlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("AdRegionContainer").Description("Advertising Region Container");
  DeclareAdFields<TAdRegionContainerPlaylistItem>(d);
}

}  // namespace skarvel
