/*
 * Supplies the live feed item that sets no end: it declares the shared feed fields and plays the
 * opened input.
 */
#include "Playlist/InfiniteLiveFeedPlaylistItem.h"

namespace skarvel {

void TInfiniteLiveFeedPlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("InfiniteLiveFeed").Description("Live Feed (infinite)");
  DeclareLiveFeedFields<TInfiniteLiveFeedPlaylistItem>(d);
}

IAudioSourcePtr TInfiniteLiveFeedPlaylistItem::BuildSource(TAudioPurpose) { return OpenInput(); }

}  // namespace skarvel
