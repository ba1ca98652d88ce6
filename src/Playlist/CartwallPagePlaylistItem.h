#pragma once
// TCartwallPagePlaylistItem: stands for a cartwall page file in a list; the
// cartwall opens the page it names. Not playable, and the page file itself is
// never stored in the playlist.
#include "Playlist/PlaylistItem.h"

namespace skarvel {

class ICartwallPagePlaylistItem : public virtual IPlaylistItem {
public:
  ~ICartwallPagePlaylistItem() override = default;
  virtual std::string GetFilename() = 0;
  virtual void SetFilename(const std::string& iValue) = 0;
};
using ICartwallPagePlaylistItemPtr = std::shared_ptr<ICartwallPagePlaylistItem>;

class TCartwallPagePlaylistItem : public TPlaylistItem, public virtual ICartwallPagePlaylistItem {
  SKARVEL_CLASS(TCartwallPagePlaylistItem, TPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TPlaylistItem::TPlaylistItem;

  std::string GetFilename() override { return ReadField(fFilename); }
  void SetFilename(const std::string& iValue) override { WriteFieldEx(fFilename, iValue, ITEMCHANGE_GENERAL); }

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;

  std::string fFilename;
};

}  // namespace skarvel
