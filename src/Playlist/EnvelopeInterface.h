#pragma once
// The volume envelope of a playlist item: points that each give a level in dB
// at a position of the item's audio. Cueable items hold one (and a snapshot
// copy); the audio engine merges envelopes and reads their sorted points.
#include <memory>
#include <string>
#include <vector>

#include "Classes/lists/SerializableList.h"

namespace skarvel {

using TEnvelopeValue = double;  // dB
using TTimeValueArray = std::vector<TTimeValue>;
using TEnvelopeValueArray = std::vector<TEnvelopeValue>;

class IEnvelopePoint : public virtual ISerializable {
public:
  static constexpr TGUID IID = "{D4CFCD93-DD70-4991-9B33-383BFC16483F}"_guid;
  ~IEnvelopePoint() override;
  virtual TTimeValue GetPosition() = 0;
  virtual void SetPosition(TTimeValue iValue) = 0;
  virtual TEnvelopeValue GetValue() = 0;
  virtual void SetValue(TEnvelopeValue iValue) = 0;
  virtual std::string GetTag() = 0;
  virtual void SetTag(const std::string& iValue) = 0;
};
using IEnvelopePointPtr = std::shared_ptr<IEnvelopePoint>;

class IEnvelope;
using IEnvelopePtr = std::shared_ptr<IEnvelope>;

class IEnvelope : public virtual ISerializableList {
public:
  static constexpr TGUID IID = "{5E0A29EA-EBCB-4416-B6B5-D2141CCEE92E}"_guid;
  ~IEnvelope() override;
  // Appends a new point that shares the envelope's lock.
  virtual IEnvelopePointPtr AddPoint(TTimeValue iPosition, TEnvelopeValue iValue, const std::string& iTag) = 0;
  // The iIndex-th point in position order, as of the end of the last update
  // bracket; ERangeError outside.
  virtual TTimeValue GetPosition(int iIndex) = 0;
  virtual TEnvelopeValue GetValue(int iIndex) = 0;
  // Copies of the position-ordered points; the arrays' storage is reused.
  virtual void GetSortedPoints(TTimeValueArray& oPositions, TEnvelopeValueArray& oValues) = 0;
  // The level at a position of audio lasting iDuration seconds, interpolated
  // in linear amplitude between the neighbouring points.
  virtual TEnvelopeValue GetValueAtPosition(TTimeValue iPosition, TTimeValue iDuration) = 0;
  // The iIndex-th point in list (insertion) order.
  virtual IEnvelopePointPtr GetItem(int iIndex) = 0;
  // Deletes every point whose tag is exactly iTag.
  virtual void RemoveByTag(const std::string& iTag) = 0;
  // A new envelope whose points are those of both, each raised by the other's
  // level at its position.
  virtual IEnvelopePtr Merge(const IEnvelopePtr& iValue, TTimeValue iDuration) = 0;
};

}  // namespace skarvel
