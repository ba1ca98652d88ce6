#pragma once
// TEnvelope: the volume envelope of an item as a serializable list of points.
// Besides the points in insertion order it keeps a position-sorted copy,
// rebuilt at the end of every update bracket that changed something, so that
// the level at a position is a binary search and one interpolation.
#include <span>
#include <string>

#include "Playlist/EnvelopeInterface.h"

namespace skarvel {

class TEnvelopePoint : public TSerializableObject, public virtual IEnvelopePoint {
  SKARVEL_CLASS(TEnvelopePoint, TSerializableObject)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("EnvelopePoint").PersistencyUseClassName(false);
    TFieldDeclarer<TEnvelopePoint> f(d);
    f.TimeValue("Position", &TEnvelopePoint::fPosition).XMLAttribute();
    f.Float("Value", &TEnvelopePoint::fValue).XMLAttribute();
    f.String("Tag", &TEnvelopePoint::fTag).XMLAttribute();
  }
  using TSerializableObject::TSerializableObject;

  TTimeValue GetPosition() override { return ReadField(fPosition); }
  void SetPosition(TTimeValue iValue) override { WriteField(fPosition, iValue); }
  TEnvelopeValue GetValue() override { return ReadField(fValue); }
  void SetValue(TEnvelopeValue iValue) override { WriteField(fValue, iValue); }
  std::string GetTag() override { return ReadField(fTag); }
  void SetTag(const std::string& iValue) override { WriteField(fTag, iValue); }

private:
  friend class TEnvelope;
  TTimeValue fPosition = 0;
  TEnvelopeValue fValue = 0;
  std::string fTag;
};

class TEnvelope : public TSerializableList, public virtual IEnvelope {
  SKARVEL_CLASS(TEnvelope, TSerializableList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("VolumeEnvelope")
        .ListGUIDs(IEnvelope::IID, IEnvelopePoint::IID)
        .ChangeMessage(MSG_ENVELOPE_CHANGE);
  }
  // iBegin and iEnd are the levels before the first and after the last point;
  // they are not stored.
  explicit TEnvelope(IInstanceData& iInstance, TEnvelopeValue iBegin = 0, TEnvelopeValue iEnd = 0);

  IEnvelopePointPtr AddPoint(TTimeValue iPosition, TEnvelopeValue iValue, const std::string& iTag) override;
  TTimeValue GetPosition(int iIndex) override;
  TEnvelopeValue GetValue(int iIndex) override;
  void GetSortedPoints(TTimeValueArray& oPositions, TEnvelopeValueArray& oValues) override;
  TEnvelopeValue GetValueAtPosition(TTimeValue iPosition, TTimeValue iDuration) override;
  IEnvelopePointPtr GetItem(int iIndex) override;
  void RemoveByTag(const std::string& iTag) override;
  IEnvelopePtr Merge(const IEnvelopePtr& iValue, TTimeValue iDuration) override;
  // Copies keep the begin and end levels.
  IBaseListPtr CreateEmpty() override;

  TEnvelopeValue GetBegin() const { return fBegin; }
  TEnvelopeValue GetEnd() const { return fEnd; }

protected:
  void DoUpdate() override;
  void ItemChanged(TObjectID iID, uint32_t iChanges) override;
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  ISerializablePtr CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID) override;

private:
  std::shared_ptr<TEnvelopePoint> NewPoint(TTimeValue iPosition, TEnvelopeValue iValue, const std::string& iTag);

  TEnvelopeValue fBegin;
  TEnvelopeValue fEnd;
  TTimeValueArray fSortedPositions;
  TEnvelopeValueArray fSortedValues;
};

// The level of sorted envelope points at a position, as GetValueAtPosition
// answers it, for callers that hold a copy of the points (GetSortedPoints)
// and must neither lock nor allocate. The position is taken within
// 0..iDuration; the neighbours are the nearest points on either side, or the
// begin level at 0 and the end level at iDuration; the factor between them is
// linear over a span of at least one second.
TEnvelopeValue EnvelopeValueAtPosition(std::span<const TTimeValue> iPositions,
                                       std::span<const TEnvelopeValue> iValues, TEnvelopeValue iBegin,
                                       TEnvelopeValue iEnd, TTimeValue iPosition, TTimeValue iDuration) noexcept;

}  // namespace skarvel
