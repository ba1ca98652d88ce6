#pragma once
// Items that play a network audio stream given by its address:
// TStreamPlaylistItem for the item's duration, cueable like a file;
// TInfiniteStreamPlaylistItem (own header) until stopped or faded out.
// Both share the stream settings of TStreamItemFields.
#include "Playlist/CueableItem.h"

namespace skarvel {

class IStreamPlaylistItem : public virtual IPlaylistItem {
 public:
  ~IStreamPlaylistItem() override;
  // May hold placeholders, expanded when the item's option says so.
  virtual std::string GetURL() = 0;
  virtual void SetURL(const std::string& iValue) = 0;
  // Seconds to reconnect after a lost connection; 0 retries for ever.
  virtual int GetTimeout() = 0;
  virtual void SetTimeout(int iValue) = 0;
  virtual int GetFadeIn() = 0;  // whole seconds
  virtual void SetFadeIn(int iValue) = 0;
  virtual int GetSilenceDetection() = 0;  // whole seconds; 0: off
  virtual void SetSilenceDetection(int iValue) = 0;
};
using IStreamPlaylistItemPtr = std::shared_ptr<IStreamPlaylistItem>;

class IFiniteStreamPlaylistItem : public virtual IStreamPlaylistItem {
 public:
  ~IFiniteStreamPlaylistItem() override;
};
class IInfiniteStreamPlaylistItem : public virtual IStreamPlaylistItem {
 public:
  ~IInfiniteStreamPlaylistItem() override;
};

// The stream settings and what both stream items do with them, on top of
// their different parents.
template <class TBase>
class TStreamItemFields : public TBase,
                          public virtual IStreamPlaylistItem,
                          public virtual IAddablePlaylistItem,
                          public virtual IDBAddablePlaylistItem {
 public:
  using TBase::TBase;

  std::string GetURL() override { return this->ReadField(fURL); }
  void SetURL(const std::string& iValue) override { this->WriteField(fURL, iValue); }
  int GetTimeout() override { return this->ReadField(fTimeout); }
  void SetTimeout(int iValue) override { this->WriteField(fTimeout, iValue); }
  int GetFadeIn() override { return this->ReadField(fFadeIn); }
  void SetFadeIn(int iValue) override { this->WriteField(fFadeIn, iValue); }
  int GetSilenceDetection() override { return this->ReadField(fSilenceDetection); }
  void SetSilenceDetection(int iValue) override { this->WriteField(fSilenceDetection, iValue); }

 protected:
  // The stored address is kept as it is; only the opened one is expanded.
  IAudioSourcePtr OpenStream();
  void DoExpandVariables(bool& oChanged, TDateTime iTime) override;
  void CheckURL(const IStringsPtr& iMessages);

  template <class T>
  static void DeclareStreamFields(TClassDescription& d, bool iTimeoutFirst) {
    TFieldDeclarer<T> f(d);
    if (iTimeoutFirst) f.Integer("Timeout", &T::fTimeout, 10);
    f.String("URL", &T::fURL).Filter(ITEMFILTER_URL);
    if (!iTimeoutFirst) f.Integer("Timeout", &T::fTimeout, 10);
    f.Integer("FadeIn", &T::fFadeIn);
    f.Integer("SilenceDetection", &T::fSilenceDetection);
  }

  std::string fURL;
  int fTimeout = 10;
  int fFadeIn = 0;
  int fSilenceDetection = 0;
};

extern template class TStreamItemFields<TCueablePlaylistItem>;
extern template class TStreamItemFields<TPlayablePlaylistItem>;

class TStreamPlaylistItem : public TStreamItemFields<TCueablePlaylistItem>, public virtual IFiniteStreamPlaylistItem {
  SKARVEL_CLASS(TStreamPlaylistItem, TCueablePlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TStreamItemFields<TCueablePlaylistItem>::TStreamItemFields;

  TPlaylistItemCapabilities GetCapabilities() override;
  std::string GetSummary() override;
  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  IStringsPtr DoConsistencyCheck() override;
};

}  // namespace skarvel
