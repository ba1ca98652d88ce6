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

// Stored and shown as any error item; only the loader that made it knows the file.
class TDamagedPlaylistFileItem : public TErrorPlaylistItem, public virtual IDamagedPlaylistFileItem {
  SKARVEL_CLASS(TDamagedPlaylistFileItem, TErrorPlaylistItem)

 public:
  using TErrorPlaylistItem::TErrorPlaylistItem;
  // Titled "Damaged playlist file <file>, nothing could be read: <damage>", or with
  // iItemsRead above 0 "..., items after the first <n> are lost: <damage>".
  static std::shared_ptr<TDamagedPlaylistFileItem> Create(IInstanceData& iInstance, const std::string& iFilename,
                                                          const std::string& iDamage, int iItemsRead);

  std::string GetDamagedFilename() override { return ReadField(fDamagedFilename); }
  std::string GetDamage() override { return ReadField(fDamage); }
  int GetItemsRead() override { return ReadField(fItemsRead); }

 private:
  std::string fDamagedFilename;
  std::string fDamage;
  int fItemsRead = 0;
};

}  // namespace skarvel
