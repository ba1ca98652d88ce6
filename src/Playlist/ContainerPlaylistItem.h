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

// Plays the hooks of the songs it holds: opener, hook, sweeper, hook, ...,
// closer. The frame items are the instance's repository items at creation;
// they are not stored.
class THookContainerPlaylistItem : public TBaseContainerPlaylistItem, public virtual IHookContainerPlaylistItem {
  SKARVEL_CLASS(THookContainerPlaylistItem, TBaseContainerPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("HookContainer").Description("Hook Container"); }
  using TBaseContainerPlaylistItem::TBaseContainerPlaylistItem;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  // Also lists the songs, in playing order, in the comment.
  IMultiPlaylistPtr DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) override;

  IPlaylistItemPtr fOpenerItem;
  IPlaylistItemPtr fSweeperItem;
  IPlaylistItemPtr fCloserItem;
};

// A hook container whose songs the playout keeps set to those that follow it.
class TAutoHookContainerPlaylistItem : public THookContainerPlaylistItem,
                                       public virtual IAutoHookContainerPlaylistItem {
  SKARVEL_CLASS(TAutoHookContainerPlaylistItem, THookContainerPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using THookContainerPlaylistItem::THookContainerPlaylistItem;

  int GetCount() override { return ReadField(fCount); }
  void SetCount(int iValue) override { WriteField(fCount, iValue); }
  // Takes copies of the songs when they are other objects than last time.
  void SetCurrentItems(const IPlaylistPtr& iItems) override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;

  int32_t fCount = 3;
  IPlaylistPtr fCurrentItems;  // the playlist's own item objects
};

class TAutoHookContainerMarkerPlaylistItem : public TPlaylistItem,
                                             public virtual IAutoHookContainerMarkerPlaylistItem {
  SKARVEL_CLASS(TAutoHookContainerMarkerPlaylistItem, TPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("AutoHookContainerMarker").Description("Automatic Hook Container Marker");
  }
  using TPlaylistItem::TPlaylistItem;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
};

}  // namespace skarvel
