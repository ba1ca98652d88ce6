#include "Playlist/ErrorPlaylistItem.h"

namespace skarvel {

void TErrorPlaylistItem::DescribeClass(TClassDescription& d) { d.ClassID("Error").Description("Error"); }

void TErrorPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TPlaylistItem::AfterClassConfig(iConfig);
  fTitle.clear();
  fArtist = "ERROR";
  fItemType = pitError;
  fOptions.Include(pioErrorCheckError);
}

std::shared_ptr<TErrorPlaylistItem> TErrorPlaylistItem::CreateWithMessage(IInstanceData& iInstance,
                                                                          const std::string& iMessage) {
  auto item = CreateInstanceObject<TErrorPlaylistItem>(iInstance);
  item->SetTitle(iMessage);
  return item;
}

TPlaylistItemCapabilities TErrorPlaylistItem::GetCapabilities() {
  return TPlaylistItem::GetCapabilities() | TPlaylistItemCapabilities{picEditDuration};
}

std::shared_ptr<TDamagedPlaylistFileItem> TDamagedPlaylistFileItem::Create(IInstanceData& iInstance,
                                                                          const std::string& iFilename,
                                                                          const std::string& iDamage, int iItemsRead) {
  auto item = CreateInstanceObject<TDamagedPlaylistFileItem>(iInstance);
  item->fDamagedFilename = iFilename;
  item->fDamage = iDamage;
  item->fItemsRead = iItemsRead;
  item->SetTitle("Damaged playlist file " + iFilename +
                 (iItemsRead > 0 ? ", items after the first " + std::to_string(iItemsRead) + " are lost: "
                                 : std::string(", nothing could be read: ")) +
                 iDamage);
  return item;
}

}  // namespace skarvel
