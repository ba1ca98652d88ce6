/*
 * Declares a playlist item that carries a command text and sets its defaults in AfterClassConfig.
 */
#pragma once
// TCommandPlaylistItem: runs its command text when the automation reaches it.
#include "Playlist/PlaylistItem.h"

namespace skarvel {

class TCommandPlaylistItem : public TPlaylistItem, public virtual ICommandPlaylistItem {
  SKARVEL_CLASS(TCommandPlaylistItem, TPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TPlaylistItem::TPlaylistItem;

  // The empty set means that the item claims none of the playlist item capabilities.
  TPlaylistItemCapabilities GetCapabilities() override { return {}; }
  std::string GetCommand() override { return ReadField(fCommand); }
  // Passes ITEMCHANGE_GENERAL as the kind of change a new text counts as.
  void SetCommand(const std::string& iValue) override { WriteFieldEx(fCommand, iValue, ITEMCHANGE_GENERAL); }

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;

  std::string fCommand;
};

}  // namespace skarvel
