#pragma once
// TErrorPlaylistItem: stands where an item could not be made; its title is
// the reason, and the error check always reports it.
#include "Playlist/PlaylistItem.h"
#include "Playlist/PlaylistLoadResult.h"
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

// The damage of a load shown in a list users look at; stored and shown as
// any error item, only the list that made it knows the file.
class TDamagedPlaylistFileItem : public TErrorPlaylistItem, public virtual IDamagedPlaylistFileItem {
  SKARVEL_CLASS(TDamagedPlaylistFileItem, TErrorPlaylistItem)

 public:
  using TErrorPlaylistItem::TErrorPlaylistItem;
  // Titled as the damage describes itself.
  static std::shared_ptr<TDamagedPlaylistFileItem> Create(IInstanceData& iInstance, const TPlaylistFileDamage& iDamage);

  std::string GetDamagedFilename() override { return ReadField(fDamagedFilename); }
  std::string GetDamage() override { return ReadField(fDamage); }
  int GetItemsRead() override { return ReadField(fItemsRead); }

 private:
  std::string fDamagedFilename;
  std::string fDamage;
  int fItemsRead = 0;
};

}  // namespace skarvel
