/*
 * Registers the cartwall page item with its filename as a declared field, and sets its item type
 * once the base configuration has run.
 */
#include "Playlist/CartwallPagePlaylistItem.h"

namespace skarvel {

void TCartwallPagePlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("CartwallPage").Description("Cartwall Page");
  TFieldDeclarer<TCartwallPagePlaylistItem> f(d);
  f.String("Filename", &TCartwallPagePlaylistItem::fFilename);
}

void TCartwallPagePlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TPlaylistItem::AfterClassConfig(iConfig);
  fItemType = pitCartwallPage;
}

}  // namespace skarvel
