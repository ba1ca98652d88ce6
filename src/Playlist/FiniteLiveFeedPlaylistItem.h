#pragma once
// Items that put a live input on air. The input is named by number: input n
// is the record routing node "LiveFeed_Input<n>", which each studio maps to
// one of its record devices, so playlists stay portable.
// TFiniteLiveFeedPlaylistItem plays the input for the item's duration, cueable
// like a file; TInfiniteLiveFeedPlaylistItem (own header) until stopped or
// faded out. Both share the input settings of TLiveFeedItemFields.
#include "Playlist/CueableItem.h"

namespace skarvel {

class ILiveFeedPlaylistItem : public virtual IPlaylistItem {
 public:
  ~ILiveFeedPlaylistItem() override;
  // 1 to 16: the number in the routing node's ID.
  virtual int GetRecordDeviceIndex() = 0;
  virtual void SetRecordDeviceIndex(int iValue) = 0;
  // Seconds the input is played late.
  virtual TTimeValue GetDelay() = 0;
  virtual void SetDelay(TTimeValue iValue) = 0;
  virtual int GetFadeIn() = 0;  // whole seconds
  virtual void SetFadeIn(int iValue) = 0;
  virtual int GetSilenceDetection() = 0;  // whole seconds; 0: off
  virtual void SetSilenceDetection(int iValue) = 0;
};
using ILiveFeedPlaylistItemPtr = std::shared_ptr<ILiveFeedPlaylistItem>;

class IFiniteLiveFeedPlaylistItem : public virtual ILiveFeedPlaylistItem {
 public:
  ~IFiniteLiveFeedPlaylistItem() override;
};
class IInfiniteLiveFeedPlaylistItem : public virtual ILiveFeedPlaylistItem {
 public:
  ~IInfiniteLiveFeedPlaylistItem() override;
};

// The routing node of live feed input iIndex.
std::string LiveFeedNodeID(int iIndex);

template <class TBase>
class TLiveFeedItemFields : public TBase,
                            public virtual ILiveFeedPlaylistItem,
                            public virtual IAddablePlaylistItem,
                            public virtual IDBAddablePlaylistItem {
 public:
  using TBase::TBase;

  int GetRecordDeviceIndex() override { return this->ReadField(fRecordDeviceIndex); }
  void SetRecordDeviceIndex(int iValue) override { this->WriteField(fRecordDeviceIndex, iValue); }
  TTimeValue GetDelay() override { return this->ReadField(fDelay); }
  void SetDelay(TTimeValue iValue) override { this->WriteField(fDelay, iValue); }
  int GetFadeIn() override { return this->ReadField(fFadeIn); }
  void SetFadeIn(int iValue) override { this->WriteField(fFadeIn, iValue); }
  int GetSilenceDetection() override { return this->ReadField(fSilenceDetection); }
  void SetSilenceDetection(int iValue) override { this->WriteField(fSilenceDetection, iValue); }

 protected:
  // The record source on the device the routing assigns to the input.
  IAudioSourcePtr OpenInput();

  template <class T>
  static void DeclareLiveFeedFields(TClassDescription& d) {
    TFieldDeclarer<T> f(d);
    f.Integer("RecordDeviceIndex", &T::fRecordDeviceIndex, 1);
    f.TimeValue("RecordDelay", &T::fDelay);
    f.Integer("FadeIn", &T::fFadeIn);
    f.Integer("SilenceDetection", &T::fSilenceDetection);
  }

  int32_t fRecordDeviceIndex = 1;
  TTimeValue fDelay = 0;
  int32_t fFadeIn = 0;
  int32_t fSilenceDetection = 0;
};

extern template class TLiveFeedItemFields<TCueablePlaylistItem>;
extern template class TLiveFeedItemFields<TPlayablePlaylistItem>;

class TFiniteLiveFeedPlaylistItem : public TLiveFeedItemFields<TCueablePlaylistItem>,
                                    public virtual IFiniteLiveFeedPlaylistItem {
  SKARVEL_CLASS(TFiniteLiveFeedPlaylistItem, TCueablePlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TLiveFeedItemFields<TCueablePlaylistItem>::TLiveFeedItemFields;

  TPlaylistItemCapabilities GetCapabilities() override;
  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override;

 protected:
  IStringsPtr DoConsistencyCheck() override;
};

}  // namespace skarvel
