#pragma once
// TInfiniteLiveFeedPlaylistItem: plays a live input until it is stopped or faded out.
#include "Playlist/FiniteLiveFeedPlaylistItem.h"

namespace skarvel {

class TInfiniteLiveFeedPlaylistItem : public TLiveFeedItemFields<TPlayablePlaylistItem>,
                                      public virtual IInfiniteLiveFeedPlaylistItem {
  SKARVEL_CLASS(TInfiniteLiveFeedPlaylistItem, TPlayablePlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TLiveFeedItemFields<TPlayablePlaylistItem>::TLiveFeedItemFields;

  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override;
};

}  // namespace skarvel
