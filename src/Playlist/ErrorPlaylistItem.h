#pragma once
// TErrorPlaylistItem: stands where an item could not be made; its title is
// the reason, and the error check always reports it.
#include "Playlist/PlaylistItem.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

class TErrorPlaylistItem : public TPlaylistItem, public virtual IErrorPlaylistItem {
  SKARVEL_CLASS(TErrorPlaylistItem, TPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TPlaylistItem::TPlaylistItem;
  static std::shared_ptr<TErrorPlaylistItem> CreateWithMessage(IInstanceData& iInstance, const std::string& iMessage);

  TPlaylistItemCapabilities GetCapabilities() override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
};

}  // namespace skarvel
