#pragma once
// TInfiniteStreamPlaylistItem: plays a network stream until it is stopped or faded out.
#include "Playlist/StreamPlaylistItem.h"

namespace skarvel {

class TInfiniteStreamPlaylistItem : public TStreamItemFields<TPlayablePlaylistItem>,
                                    public virtual IInfiniteStreamPlaylistItem {
  SKARVEL_CLASS(TInfiniteStreamPlaylistItem, TPlayablePlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TStreamItemFields<TPlayablePlaylistItem>::TStreamItemFields;

  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  IStringsPtr DoConsistencyCheck() override;
};

}  // namespace skarvel
