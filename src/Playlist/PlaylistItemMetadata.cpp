/*
 * Holds the metadata of one playlist item in two layers. The persistent layer describes its ID,
 * state and flags as fields under fixed keys, while the derived layer adds status flags, start
 * times and calculated durations that no field description covers. Single setters write through
 * WriteFieldEx, and SetCalculatedTimes writes a whole group of values in one update bracket. For
 * the calculated values the change is found by comparison: AfterBeginUpdate takes a snapshot and
 * BeforeEndUpdate sets the change bit if something differs from it.
 */
#include "Playlist/PlaylistItemMetadata.h"

#include "Playlist/PlaylistItem.h"

namespace skarvel {

namespace {

// The play state: always written, so that a reader can tell an item of a
// list with metadata from one without.
class TStateField final : public TPersistentFieldInfo {
 public:
  using T = TPersistentPlaylistItemMetadata;
  explicit TStateField(TPlaylistItemState T::*iMember) : fMember(iMember) {
    Key = "State";
    Kind = pkEnum;
  }
  void SetDefault(TSerializableObject& o) const override { Ref(o) = pisNormal; }
  bool IsDefault(TSerializableObject&) const override { return false; }
  std::string ToText(TSerializableObject& o) const override { return Type().Key(Ref(o)); }
  // A null text and an unknown key both end in pisNormal, so loading overwrites whatever state was
  // there before. The ordinal is read only after TryFromKey has succeeded, since it starts
  // uninitialized.
  void FromText(TSerializableObject& o, const std::string* iText) const override {
    int ordinal;
    Ref(o) = iText && Type().TryFromKey(*iText, ordinal) ? static_cast<TPlaylistItemState>(ordinal) : pisNormal;
  }
  void ToStorage(TSerializableObject& o, IPersistentObject& t) const override { t.SetString(Key, ToText(o)); }
  // A missing member or one that is not a string, such as a number, goes to FromText as null and
  // so loads pisNormal instead of failing.
  void FromStorage(TSerializableObject& o, const IPersistentStoragePtr& m) const override {
    if (m && m->GetType() == ptString) {
      const std::string text = m->AsString()->GetValue();
      FromText(o, &text);
    } else {
      FromText(o, nullptr);
    }
  }
  void Copy(TSerializableObject& t, TSerializableObject& s, bool) const override { Ref(t) = Ref(s); }
  TVariant GetVariant(TSerializableObject& o) const override { return TVariant(int64_t(Ref(o))); }
  // The result tells whether the state changed; writing the present state again returns false and
  // leaves the field alone.
  bool SetVariant(TSerializableObject& o, const TVariant& v) const override {
    const auto value = static_cast<TPlaylistItemState>(detail::EnumOrdinalFromVariant(Type(), v));
    if (Ref(o) == value) return false;
    Ref(o) = value;
    return true;
  }
  const TEnumTypeInfo* EnumType() const override { return &Type(); }

 private:
  static const TEnumTypeInfo& Type() { return DescribeEnum(TPlaylistItemState{}); }
  // The cast is unchecked, so this field may only be used with objects of the class whose
  // description declares it.
  TPlaylistItemState& Ref(TSerializableObject& o) const { return static_cast<T&>(o).*fMember; }
  TPlaylistItemState T::*fMember;
};

template <class A>
bool SameValues(const A& iA, const A& iB) {
  for (size_t i = 0; i < iA.size(); ++i)
    if (!SameValue(iA[i], iB[i])) return false;
  return true;
}

// Valid indexes run from 0 to iCount - 1. With START_TIME_TYPE_COUNT being sttExpected + 1,
// sttExpected itself passes and the next ordinal throws, as does a negative one.
template <class E>
size_t CheckedIndex(E iType, size_t iCount) {
  if (static_cast<int>(iType) < 0 || static_cast<size_t>(iType) >= iCount) throw ERangeError("Range check error");
  return static_cast<size_t>(iType);
}

}  // namespace

// ---------------------------------------------------------------- TPersistentPlaylistItemMetadata

void TPersistentPlaylistItemMetadata::DescribeClass(TClassDescription& d) {
  using T = TPersistentPlaylistItemMetadata;
  TFieldDeclarer<T> f(d);
  // The keys ID, State and Flags also stand in TPlaylistItem::IsKnownStoredName, because item and
  // metadata share one stored object. A key renamed only here would turn up in the item's load
  // report as an unknown element. The change bits must match those the setters below pass.
  f.String("ID", &T::fUniqueID).XMLAttribute().Filter(ITEMFILTER_METADATA).Change(METADATACHANGE_UNIQUEID);
  f.Add(std::make_shared<TStateField>(&T::fState))
      .XMLAttribute()
      .Filter(ITEMFILTER_METADATA)
      .Change(METADATACHANGE_STATE);
  f.EnumSet("Flags", "Flag", &T::fFlags).Filter(ITEMFILTER_METADATA).Change(METADATACHANGE_FLAGS);
}

TPersistentPlaylistItemMetadata::TPersistentPlaylistItemMetadata(IInstanceData& iInstance, TSerializableList* iOwner)
    : TSerializableListMetadata(iInstance, iOwner) {}

std::string TPersistentPlaylistItemMetadata::GetUniqueID() { return ReadField(fUniqueID); }
void TPersistentPlaylistItemMetadata::SetUniqueID(const std::string& iValue) {
  WriteFieldEx(fUniqueID, iValue, METADATACHANGE_UNIQUEID);
}
TPlaylistItemState TPersistentPlaylistItemMetadata::GetState() { return ReadField(fState); }
void TPersistentPlaylistItemMetadata::SetState(TPlaylistItemState iValue) {
  WriteFieldEx(fState, iValue, METADATACHANGE_STATE);
}
TPlaylistItemFlags TPersistentPlaylistItemMetadata::GetFlags() { return ReadField(fFlags); }
void TPersistentPlaylistItemMetadata::SetFlags(TPlaylistItemFlags iValue) {
  WriteFieldEx(fFlags, iValue, METADATACHANGE_FLAGS);
}

// ---------------------------------------------------------------- TPlaylistItemMetadata

TPlaylistItemMetadata::TPlaylistItemMetadata(IInstanceData& iInstance, TSerializableList* iOwner)
    : TPersistentPlaylistItemMetadata(iInstance, iOwner) {
  // The start time arrays have no initializer in the class, unlike the durations, which begin at
  // zero. Without the fill they would hold indeterminate values instead of -1 for unknown.
  fStartTimes.fill(-1);
  fLastStartTimes.fill(-1);
}

TPlaylistItemStatusFlags TPlaylistItemMetadata::GetStatusFlags() { return ReadField(fStatusFlags); }
// The calculated part carries no bits of its own: the bracket compares it as a whole.
void TPlaylistItemMetadata::SetStatusFlags(TPlaylistItemStatusFlags iValue) { WriteFieldEx(fStatusFlags, iValue, 0); }

TDateTime TPlaylistItemMetadata::GetStartTime(TStartTimeType iType) {
  const size_t index = CheckedIndex(iType, fStartTimes.size());
  return ReadField(fStartTimes[index]);
}

void TPlaylistItemMetadata::SetStartTime(TStartTimeType iType, TDateTime iValue) {
  const size_t index = CheckedIndex(iType, fStartTimes.size());
  WriteFieldEx(fStartTimes[index], iValue, 0);
}

TTimeValue TPlaylistItemMetadata::GetCalculatedDuration(TCalculatedDurationType iType) {
  const size_t index = CheckedIndex(iType, fCalculatedDurations.size());
  return ReadField(fCalculatedDurations[index]);
}

void TPlaylistItemMetadata::SetCalculatedDuration(TCalculatedDurationType iType, TTimeValue iValue) {
  const size_t index = CheckedIndex(iType, fCalculatedDurations.size());
  WriteFieldEx(fCalculatedDurations[index], iValue, 0);
}

// Reads the fields directly under a single read scope, so state, start and calculated values
// belong to the same moment.
TTimingInputs TPlaylistItemMetadata::GetTimingInputs() {
  TReadScope read(*this);
  return TTimingInputs{fState, fStartTimes[sttStarted], CurrentCalculatedTimes()};
}

TCalculatedTimes TPlaylistItemMetadata::CurrentCalculatedTimes() const {
  // The values are matched to the members of TCalculatedTimes by position. The three durations
  // share a type, so swapping two of them would still compile.
  return TCalculatedTimes{fStatusFlags,
                          fStartTimes[sttCalculated],
                          fStartTimes[sttSinceLastBreak],
                          fCalculatedDurations[cdtUnderrun],
                          fCalculatedDurations[cdtRemaining],
                          fCalculatedDurations[cdtOffset]};
}

void TPlaylistItemMetadata::SetCalculatedTimes(const TCalculatedTimes& iTimes) {
  // The caller found them different already: one bracket, in which equal
  // values (changed back meanwhile) report no change.
  TUpdateScope update(*this);
  // Plain assignments are enough here, as BeforeEndUpdate does the comparing. The sttStarted entry
  // is an input of the calculation and is not written.
  fStatusFlags = iTimes.Flags;
  fStartTimes[sttCalculated] = iTimes.Calculated;
  fStartTimes[sttSinceLastBreak] = iTimes.SinceLastBreak;
  fCalculatedDurations[cdtUnderrun] = iTimes.Underrun;
  fCalculatedDurations[cdtRemaining] = iTimes.Remaining;
  fCalculatedDurations[cdtOffset] = iTimes.Offset;
  update.End();
}

void TPlaylistItemMetadata::AfterBeginUpdate() {
  TPersistentPlaylistItemMetadata::AfterBeginUpdate();
  fLastStatusFlags = fStatusFlags;
  fLastStartTimes = fStartTimes;
  fLastCalculatedDurations = fCalculatedDurations;
}

void TPlaylistItemMetadata::BeforeEndUpdate() {
  // Compares with the snapshot, not with each write: a start time going from -1 to 45000.5 and
  // back to -1 within one bracket sets no bit. The arrays are compared whole, so a changed
  // sttStarted counts as well. The bit is set before the inherited call so that it is already in
  // fChanged there.
  if (!(fStatusFlags == fLastStatusFlags) || !SameValues(fStartTimes, fLastStartTimes) ||
      !SameValues(fCalculatedDurations, fLastCalculatedDurations))
    fChanged |= METADATACHANGE_CALCULATED;
  TPersistentPlaylistItemMetadata::BeforeEndUpdate();
}

void TPlaylistItemMetadata::DoAssign(TSerializableObject& iSource, bool iCopy) {
  // The check comes before the inherited assignment, so a source without the calculated interface
  // throws while this object is still unchanged.
  auto* source = dynamic_cast<IPlaylistItemMetadata*>(&iSource);
  if (!source) throw EIntfCastError("Interface not supported");
  TPersistentPlaylistItemMetadata::DoAssign(iSource, iCopy);
  // Only when playback started travels with a copy; the rest is recalculated.
  fStartTimes[sttStarted] = source->GetStartTime(sttStarted);
}

}  // namespace skarvel
