#pragma once
// The region container: one item with a separate content playlist for each
// region (1..255). All regions start together; each output region of the
// instance plays the content region its mapping names, and regions shorter
// than the longest are filled by the auto-fill method.
#include <array>

#include "Playlist/AggregatedPlaylistItem.h"
#include "Playlist/Playlist.h"

namespace skarvel {

// The content of one region: timed from 0, stored with its item metadata.
class TRegionContentPlaylist : public TPlaylist {
  SKARVEL_CLASS(TRegionContentPlaylist, TPlaylist)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TRegionContentPlaylist").XMLNodeName("RegionContent"); }
  using TPlaylist::TPlaylist;

 protected:
  TDateTime DoGetBaseTime() override { return 0; }
};

constexpr uint32_t ITEMCHANGE_AUTOFILL = 0x80000;

class TRegionContainerPlaylistItem : public TAggregatedPlaylistItem, public virtual IRegionContainerPlaylistItem {
  SKARVEL_CLASS(TRegionContainerPlaylistItem, TAggregatedPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TAggregatedPlaylistItem::TAggregatedPlaylistItem;
  ~TRegionContainerPlaylistItem() override;

  bool HasContent(uint8_t iRegion) override;
  IPlaylistPtr GetContent(uint8_t iRegion) override;
  TAutoFillMethod GetAutoFillMethod() override { return ReadField(fAutoFillMethod); }
  void SetAutoFillMethod(TAutoFillMethod iValue) override { WriteFieldEx(fAutoFillMethod, iValue, ITEMCHANGE_AUTOFILL); }
  IPlaylistItemPtr GetFiller() override { return ReadField(fFiller); }
  void SetFiller(const IPlaylistItemPtr& iValue) override { WriteFieldEx(fFiller, iValue, ITEMCHANGE_AUTOFILL); }
  // The union of the regions that the content of each region plays in.
  TSetOfByte GetRegions(uint8_t iDefault) override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void SetMutex(IMutexPtr iMutex) override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoUpdate() override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;
  std::string DoErrorCheck() override;
  void DoTraverse(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                  const TSetOfByte& iRegions) override;
  IMultiPlaylistPtr DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) override;
  bool DoIsContentEmpty(bool iPlayedRegionsOnly) override;
  bool IsKnownStoredName(const std::string& iName) override;

  IPlaylistPtr GetOrCreateContent(int iRegion);
  void DeleteContent(int iRegion);
  // Called under the lock.
  bool DoHasContent(int iRegion) const;

  std::array<IPlaylistPtr, 256> fContent;  // entry 0 unused
  TAutoFillMethod fAutoFillMethod = afmSilence;
  IPlaylistItemPtr fFiller;

 private:
  void FillRegion(const IPlaylistPtr& ioWorking, TTimeValue iLongestDuration, TTimeValue iLongestEffective,
                  TTimeValue iFillerLength, TTimeValue& oExtraOffset);
};

}  // namespace skarvel
