#pragma once
// TNewsContainerPlaylistItem: news items framed by up to five role items on
// one time line: an opener before the content, a music bed under it, a
// bumper between two content items, a bumper between the parts of a
// contained container, and a closer after it. The layout is made from
// clones on every call, so playing never changes the stored items.
#include <array>

#include "Playlist/AggregatedPlaylistItem.h"

namespace skarvel {

enum TNewsContainerItemRole { ncirOpener, ncirMusicBed, ncirBumper, ncirContainerContentBumper, ncirCloser };
SKARVEL_DESCRIBE_ENUM(TNewsContainerItemRole, "ncir", (ncirOpener, "Opener"), (ncirMusicBed, "Music Bed"),
                      (ncirBumper, "Bumper"), (ncirContainerContentBumper, "Container content bumper"),
                      (ncirCloser, "Closer"))
constexpr int NEWS_ROLE_COUNT = 5;

class INewsContainerPlaylistItem : public virtual IPlaylistItem {
 public:
  ~INewsContainerPlaylistItem() override;
  // The content itself, not a copy.
  virtual IPlaylistPtr GetContent() = 0;
  // None when the role is not set.
  virtual IPlaylistItemPtr GetItem(TNewsContainerItemRole iRole) = 0;
  // None removes the role's item.
  virtual void SetItem(TNewsContainerItemRole iRole, const IPlaylistItemPtr& iValue) = 0;
};
using INewsContainerPlaylistItemPtr = std::shared_ptr<INewsContainerPlaylistItem>;

class TNewsContainerPlaylistItem : public TAggregatedPlaylistItem,
                                   public virtual INewsContainerPlaylistItem,
                                   public virtual IAddablePlaylistItem,
                                   public virtual IDBAddablePlaylistItem {
  SKARVEL_CLASS(TNewsContainerPlaylistItem, TAggregatedPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TNewsContainerPlaylistItem(IInstanceData& iInstance);

  IPlaylistPtr GetContent() override { return ReadField(fContent); }
  IPlaylistItemPtr GetItem(TNewsContainerItemRole iRole) override;
  void SetItem(TNewsContainerItemRole iRole, const IPlaylistItemPtr& iValue) override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void AfterMessageQueueCreated() override;
  void SetMutex(IMutexPtr iMutex) override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoClear() override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;
  void DoTraverse(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                  const TSetOfByte& iRegions) override;
  bool DoIsContentEmpty(bool iPlayedRegionsOnly) override;
  IMultiPlaylistPtr DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) override;
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  bool IsKnownStoredName(const std::string& iName) override;

  IPlaylistPtr fContent;
  std::array<IPlaylistItemPtr, NEWS_ROLE_COUNT> fItems;

 private:
  // The role's item when it takes part in a layout without the blacklist's items.
  IPlaylistItemPtr TakingPart(TNewsContainerItemRole iRole, const IPlaylistPtr& iBlacklist) const;
};

}  // namespace skarvel
