/*
 * Registers the command item with its text as a declared field, and gives new items their title,
 * type and a timing of timExcluded.
 */
#include "Playlist/CommandPlaylistItem.h"

namespace skarvel {

void TCommandPlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("Command").Description("Command");
  ItemCategoryAttribute(d, picCommand);
  TFieldDeclarer<TCommandPlaylistItem> f(d);
  f.String("Command", &TCommandPlaylistItem::fCommand);
}

void TCommandPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TPlaylistItem::AfterClassConfig(iConfig);
  fTitle = "COMMAND";
  fItemType = pitCommand;
  fTiming = timExcluded;
}

}  // namespace skarvel
