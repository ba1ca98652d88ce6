/*
 * Gives the advertising container its class ID and takes its stored fields from the shared
 * template.
 */
#include "Playlist/AdContainerPlaylistItem.h"

namespace skarvel {

void TAdContainerPlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("AdContainer").Description("Advertising Container");
  DeclareAdFields<TAdContainerPlaylistItem>(d);
}

}  // namespace skarvel
