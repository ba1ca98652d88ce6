#include "Playlist/Envelope.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Playlist/CueHelpers.h"

namespace skarvel {

// Out of line: one vtable and type identity for each interface.
IEnvelopePoint::~IEnvelopePoint() = default;
IEnvelope::~IEnvelope() = default;

namespace {

// Position order with anything unreadable (NaN) last, so that sorting and
// searching stay well defined whatever a file held.
bool PositionBefore(TTimeValue iA, TTimeValue iB) { return iA < iB || (!std::isnan(iA) && std::isnan(iB)); }

}  // namespace

TEnvelopeValue EnvelopeValueAtPosition(std::span<const TTimeValue> iPositions,
                                       std::span<const TEnvelopeValue> iValues, TEnvelopeValue iBegin,
                                       TEnvelopeValue iEnd, TTimeValue iPosition, TTimeValue iDuration) noexcept {
  // Before the start there is no audio: extrapolating there would make it louder than any point.
  const TTimeValue p = std::max(std::min(iPosition, iDuration), 0.0);
  const size_t count = std::min(iPositions.size(), iValues.size());
  const auto positions = iPositions.first(count);
  // The first point not before p: a point at p gives its own level, the one
  // before it is the left neighbour.
  const size_t k = static_cast<size_t>(std::lower_bound(positions.begin(), positions.end(), p, PositionBefore) -
                                       positions.begin());
  if (k < count && positions[k] == p) return iValues[k];
  TTimeValue leftPosition = 0, rightPosition = iDuration;
  TEnvelopeValue leftValue = iBegin, rightValue = iEnd;
  if (k > 0) {
    leftPosition = positions[k - 1];
    leftValue = iValues[k - 1];
  }
  if (k < count) {
    rightPosition = positions[k];
    rightValue = iValues[k];
  }
  const double left = DBToLinear(static_cast<float>(leftValue));
  const double right = DBToLinear(static_cast<float>(rightValue));
  const double span = std::max(rightPosition - leftPosition, 1.0);
  const double factor = left + (p - leftPosition) * (right - left) / span;
  return LinearToDB(static_cast<float>(factor));
}

// ---------------------------------------------------------------- TEnvelope

TEnvelope::TEnvelope(IInstanceData& iInstance, TEnvelopeValue iBegin, TEnvelopeValue iEnd)
    : TSerializableList(iInstance, false), fBegin(iBegin), fEnd(iEnd) {}

std::shared_ptr<TEnvelopePoint> TEnvelope::NewPoint(TTimeValue iPosition, TEnvelopeValue iValue,
                                                    const std::string& iTag) {
  auto point = CreateInstanceObject<TEnvelopePoint>(Instance());
  point->fPosition = iPosition;
  point->fValue = iValue;
  point->fTag = iTag;
  point->SetSharedLock(MutexPtr());
  return point;
}

IEnvelopePointPtr TEnvelope::AddPoint(TTimeValue iPosition, TEnvelopeValue iValue, const std::string& iTag) {
  auto point = NewPoint(iPosition, iValue, iTag);
  Add(point);
  return point;
}

TTimeValue TEnvelope::GetPosition(int iIndex) {
  TReadScope read(*this);
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= fSortedPositions.size()) throw ERangeError("Range check error");
  return fSortedPositions[static_cast<size_t>(iIndex)];
}

TEnvelopeValue TEnvelope::GetValue(int iIndex) {
  TReadScope read(*this);
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= fSortedValues.size()) throw ERangeError("Range check error");
  return fSortedValues[static_cast<size_t>(iIndex)];
}

void TEnvelope::GetSortedPoints(TTimeValueArray& oPositions, TEnvelopeValueArray& oValues) {
  TReadScope read(*this);
  oPositions.assign(fSortedPositions.begin(), fSortedPositions.end());
  oValues.assign(fSortedValues.begin(), fSortedValues.end());
}

TEnvelopeValue TEnvelope::GetValueAtPosition(TTimeValue iPosition, TTimeValue iDuration) {
  TReadScope read(*this);
  return EnvelopeValueAtPosition(fSortedPositions, fSortedValues, fBegin, fEnd, iPosition, iDuration);
}

IEnvelopePointPtr TEnvelope::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<IEnvelopePoint>(GetListItem(iIndex));
}

void TEnvelope::RemoveByTag(const std::string& iTag) {
  TUpdateScope update(*this);
  for (int i = DoGetCount() - 1; i >= 0; --i)
    if (std::dynamic_pointer_cast<IEnvelopePoint>(DoGetItem(i))->GetTag() == iTag) Delete(i);
}

IEnvelopePtr TEnvelope::Merge(const IEnvelopePtr& iValue, TTimeValue iDuration) {
  if (!iValue) throw EArgumentOutOfRange("Argument out of range");
  auto result = CreateInstanceObject<TEnvelope>(Instance(), fBegin, fEnd);
  // The sources are locked before the result, as a copy of the result into
  // one of them locks that one first: the two never wait for each other.
  TReadScope read(*this);
  TReadScope readOther(*iValue);
  // One bracket: the result sorts its points once.
  TUpdateScope update(*result);
  for (int i = 0; i < DoGetCount(); ++i) {
    auto point = std::dynamic_pointer_cast<IEnvelopePoint>(DoGetItem(i));
    const TTimeValue position = point->GetPosition();
    result->AddPoint(position, point->GetValue() + iValue->GetValueAtPosition(position, iDuration), point->GetTag());
  }
  for (int i = 0; i < iValue->GetCount(); ++i) {
    IEnvelopePointPtr point = iValue->GetItem(i);
    const TTimeValue position = point->GetPosition();
    result->AddPoint(position, point->GetValue() + GetValueAtPosition(position, iDuration), point->GetTag());
  }
  return result;
}

IBaseListPtr TEnvelope::CreateEmpty() {
  IBaseListPtr list = TSerializableList::CreateEmpty();
  if (auto* envelope = dynamic_cast<TEnvelope*>(list->GetImplementor())) {
    envelope->fBegin = fBegin;
    envelope->fEnd = fEnd;
  }
  return list;
}

void TEnvelope::DoUpdate() {
  TSerializableList::DoUpdate();
  const int count = DoGetCount();
  TTimeValueArray positions(static_cast<size_t>(count));
  TEnvelopeValueArray values(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto point = std::dynamic_pointer_cast<IEnvelopePoint>(DoGetItem(i));
    positions[static_cast<size_t>(i)] = point->GetPosition();
    values[static_cast<size_t>(i)] = point->GetValue();
  }
  // Stable: of points at the same position the one earlier in the list comes first.
  std::vector<size_t> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return PositionBefore(positions[a], positions[b]); });
  fSortedPositions.resize(order.size());
  fSortedValues.resize(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    fSortedPositions[i] = positions[order[i]];
    fSortedValues[i] = values[order[i]];
  }
}

void TEnvelope::ItemChanged(TObjectID iID, uint32_t iChanges) {
  TSerializableList::ItemChanged(iID, iChanges);
  // A moved or changed point: the closing bracket re-sorts and reports the envelope changed.
  fChanged = CHANGE_ALL;
}

void TEnvelope::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  if (!std::dynamic_pointer_cast<IEnvelopePoint>(iItem)) throw EIntfCastError("Interface not supported");
  TSerializableList::ValidateItem(iItem, iMetadata, iIndex);
}

void TEnvelope::DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TSerializableList::DoItemAdded(iItem, iMetadata, iIndex);
  // Copies (clones, merges) come with locks of their own; reading the sorted
  // points and changing a point must exclude each other.
  std::dynamic_pointer_cast<IUpdateObject>(iItem)->SetSharedLock(MutexPtr());
}

ISerializablePtr TEnvelope::CreateItem(const std::vector<IFactoryClassPtr>&, const std::string&) {
  return NewPoint(0, 0, {});
}

}  // namespace skarvel
