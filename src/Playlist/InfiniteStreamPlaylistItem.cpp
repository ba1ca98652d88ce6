/*
 * Supplies the stream item that sets no end of its own, with its class description, its URL check
 * and the opened stream as its source.
 */
#include "Playlist/InfiniteStreamPlaylistItem.h"

namespace skarvel {

void TInfiniteStreamPlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("InfiniteStream").Description("Stream (infinite)");
  ItemCategoryAttribute(d, picStream);
  DeclareStreamFields<TInfiniteStreamPlaylistItem>(d, false);
}

void TInfiniteStreamPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TPlayablePlaylistItem::AfterClassConfig(iConfig);
  // Follows the base call, so this type stands whatever the base sets.
  fItemType = pitStream;
}

IStringsPtr TInfiniteStreamPlaylistItem::DoConsistencyCheck() {
  IStringsPtr messages = TPlayablePlaylistItem::DoConsistencyCheck();
  // The URL check works on the base's list, so one result carries both.
  CheckURL(messages);
  return messages;
}

IAudioSourcePtr TInfiniteStreamPlaylistItem::BuildSource(TAudioPurpose) { return OpenStream(); }

}  // namespace skarvel
