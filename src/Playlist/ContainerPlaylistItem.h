#pragma once
// Containers: one item that holds a playlist and plays it as one item, its
// content one after the other. TContainerPlaylist is the content list;
// TBaseContainerPlaylistItem holds what every single-playlist container
// shares; TContainerPlaylistItem is the plain container.
#include "Playlist/AggregatedPlaylistItem.h"
#include "Playlist/Playlist.h"

namespace skarvel {

// The content of a container: stored without item metadata, timed from 0 so
// that each item's start time is its offset inside the container.
class TContainerPlaylist : public TPlaylist {
  SKARVEL_CLASS(TContainerPlaylist, TPlaylist)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TContainerPlaylist"); }
  explicit TContainerPlaylist(IInstanceData& iInstance, bool iOwnsObjects = false);

 protected:
  TDateTime DoGetBaseTime() override { return 0; }
};

class TBaseContainerPlaylistItem : public TAggregatedPlaylistItem,
                                   public virtual IContainerPlaylistItem,
                                   public virtual ISinglePlaylistAggregatedPlaylistItem,
                                   public virtual IContainerLikePlaylistItem {
  SKARVEL_CLASS(TBaseContainerPlaylistItem, TAggregatedPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TBaseContainerPlaylistItem(IInstanceData& iInstance);

  // The content itself, not a copy.
  IPlaylistPtr GetPlaylist() override { return ReadField(fPlaylist); }
  TTimeValue GetInnerFadeDuration() override { return ReadField(fInnerFadeDuration); }
  void SetInnerFadeDuration(TTimeValue iValue) override { WriteField(fInnerFadeDuration, iValue); }
  TSetOfByte GetRegions(uint8_t iDefault) override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void AfterMessageQueueCreated() override;
  void SetMutex(IMutexPtr iMutex) override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  std::string DoErrorCheck() override;
  void DoTraverse(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                  const TSetOfByte& iRegions) override;
  bool DoIsContentEmpty(bool iPlayedRegionsOnly) override;

  IPlaylistPtr fPlaylist;
  TTimeValue fInnerFadeDuration = 2.0;
};

class TContainerPlaylistItem : public TBaseContainerPlaylistItem {
  SKARVEL_CLASS(TContainerPlaylistItem, TBaseContainerPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Container").Description("Container"); }
  using TBaseContainerPlaylistItem::TBaseContainerPlaylistItem;

 protected:
  // The content in list order.
  IMultiPlaylistPtr DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) override;
};

}  // namespace skarvel
