#pragma once
// TPlayablePlaylistItem: the base of every item that produces sound; it adds
// the fade duration, the amplification and the padding with its snapshot, and
// leaves building the audio source to its subclasses.
// TDummyPlaylistItem: the placeholder item with a title and a duration that
// takes its place in the time calculation and plays nothing.
#include "Playlist/PlaylistItem.h"

namespace skarvel {

class TPlayablePlaylistItem : public TPlaylistItem {
  SKARVEL_CLASS(TPlayablePlaylistItem, TPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TPlaylistItem::TPlaylistItem;

  TPlaylistItemCapabilities GetCapabilities() override;
  TTimeValue GetFadeDuration() override;
  void SetFadeDuration(TTimeValue iValue) override;
  double GetAmplification() override;
  void SetAmplification(double iValue) override;
  TTimeValue GetPadding() override;
  void SetPadding(TTimeValue iValue) override;
  TTimeValue GetSnapshotPadding() override;
  TSetOfByte GetRegions(uint8_t iDefault) override;

 protected:
  void DoCreateSnapshot() override;
  void DoDeleteSnapshot() override;
  void DoRevertSnapshot() override;

  TTimeValue fFadeDuration = 0;  // seconds; 0 = the instance's default fade
  double fAmplification = 0;     // dB
  TTimeValue fPadding = 0;
  TTimeValue fSnapshotPadding = 0;
};

class IDummyPlaylistItem : public virtual IPlaylistItem {
 public:
  ~IDummyPlaylistItem() override;
};
using IDummyPlaylistItemPtr = std::shared_ptr<IDummyPlaylistItem>;

class TDummyPlaylistItem : public TPlaylistItem, public virtual IDummyPlaylistItem {
  SKARVEL_CLASS(TDummyPlaylistItem, TPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TPlaylistItem::TPlaylistItem;

  TPlaylistItemCapabilities GetCapabilities() override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
};

}  // namespace skarvel
