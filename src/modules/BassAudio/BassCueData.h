#pragma once
// TBassCueData: the cue data of library sources. Every marker in the list
// keeps one position sync on the source's channel, re-armed at the end of an
// update bracket when the marker moved or the channel's time base shifted.
// The sync reports its handle to the source, which finds the marker with
// FindItem.
#include <cstdint>

#include "Playlist/CueData.h"

namespace skarvel {

struct TBassCallbackInfo;

class IBassCueDataItemMetadata : public virtual IUpdateObject {
public:
  ~IBassCueDataItemMetadata() override;
  virtual uint32_t GetSync() = 0;
  virtual void SetSync(uint32_t iValue) = 0;
  virtual TTimeValue GetPosition() = 0;
  virtual void SetPosition(TTimeValue iValue) = 0;
};
using IBassCueDataItemMetadataPtr = std::shared_ptr<IBassCueDataItemMetadata>;

class IBassCueData : public virtual ICueData {
public:
  ~IBassCueData() override;
  virtual void SetChannel(uint32_t iValue) = 0;
  virtual void SetCallbackInfo(TBassCallbackInfo* iValue) = 0;
  // Seconds of the item's time line at the channel's byte 0.
  virtual void SetStartPos(TTimeValue iValue) = 0;
  // The marker whose sync this is; nullptr when none holds it.
  virtual ICueDataItemPtr FindItem(uint32_t iSync) = 0;
};
using IBassCueDataPtr = std::shared_ptr<IBassCueData>;

// One marker's sync and the position it was armed for.
class TBassCueDataItemMetadata : public TUpdateObject, public virtual IBassCueDataItemMetadata {
  SKARVEL_CLASS(TBassCueDataItemMetadata, TUpdateObject)

public:
  using TUpdateObject::TUpdateObject;
  uint32_t GetSync() override { return ReadField(fSync); }
  void SetSync(uint32_t iValue) override { WriteField(fSync, iValue); }
  TTimeValue GetPosition() override { return ReadField(fPosition); }
  void SetPosition(TTimeValue iValue) override { WriteField(fPosition, iValue); }

private:
  uint32_t fSync = 0;
  TTimeValue fPosition = -1.0;
};

class TBassCueData : public TCueData, public virtual IBassCueData {
  SKARVEL_CLASS(TBassCueData, TCueData)

public:
  explicit TBassCueData(IInstanceData& iInstance) : TCueData(iInstance) {}

  void SetChannel(uint32_t iValue) override;
  void SetCallbackInfo(TBassCallbackInfo* iValue) override;
  void SetStartPos(TTimeValue iValue) override;
  ICueDataItemPtr FindItem(uint32_t iSync) override;

protected:
  void DoUpdate() override;
  void ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  IInterfacePtr CreateItemMetadata(const IInterfacePtr& iItem) override;

private:
  uint32_t fChannel = 0;
  TBassCallbackInfo* fCallbackInfo = nullptr;
  TTimeValue fStartPos = 0;
  TTimeValue fLastStartPos = 0;
};

// The cue data class of the cueable library sources (TCueDataClass).
ICueDataPtr CreateBassCueData(IInstanceData& iInstance);

}  // namespace skarvel
