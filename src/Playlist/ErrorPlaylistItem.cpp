/*
 * Builds a placeholder item that shows an error message as its title and "ERROR" as its artist.
 * CreateWithMessage makes the item first and sets the title afterwards, since AfterClassConfig
 * clears it.
 */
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
  // Adds duration editing to whatever the base class allows.
  return TPlaylistItem::GetCapabilities() | TPlaylistItemCapabilities{picEditDuration};
}

}  // namespace skarvel
