/*
 * Keeps the timeline data of a cueable item and derives its effective ends and durations from it.
 * Raw cue positions are stored as set, with 0 for unset, and pass through
 * DoGetEffectiveCuePositions before anything is calculated from them. The cue data and the
 * envelopes are made on first need and share the item's lock. Edits travel upwards: the cue data
 * list calls CueDataChange and the volume envelope's handler calls VolumeEnvelopeChange, and each
 * marks its change bit on the item. Both links hold a plain pointer to the item, so they have to
 * be cut before it is gone.
 */
#include "Playlist/CueableItem.h"

#include <algorithm>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/core/TimeValues.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/Envelope.h"

namespace skarvel {

namespace {

using T = TCueablePlaylistItem;

// Turns the type into an array index and throws for a value outside the enumeration. The position
// getters and the setter call it before they touch an array.
size_t CheckedIndex(TCuePositionType iType) {
  const int ordinal = static_cast<int>(iType);
  if (ordinal < 0 || ordinal >= CUE_POSITION_TYPE_COUNT) throw ERangeError("Range check error");
  return static_cast<size_t>(ordinal);
}

// The same key goes into the XML and into the storage object and is looked up again on loading, so
// a renamed key would leave positions already stored under the old one unread.
std::string PositionKey(int iOrdinal) { return DescribeEnum(TCuePositionType{}).Key(iOrdinal); }

// A stored position text; one that cannot be read is an unset position.
TTimeValue ParsePosition(const std::string& iText) {
  try {
    return StrToTimeValueDef(iText, 0);
  } catch (const Exception&) {
    return 0;  // a clock form beyond its range
  }
}

// The position type of a stored key; the older files' "Ramp" is the first ramp.
bool TryPositionType(const std::string& iKey, int& oOrdinal) {
  if (iKey == "Ramp") {
    oOrdinal = ptRamp1;
    return true;
  }
  return DescribeEnum(TCuePositionType{}).TryFromKey(iKey, oOrdinal);
}

// "Type"/"Position" attributes of one marker element into iPositions; an
// unknown type is skipped.
void ReadMarker(const ISXMLNodePtr& iMarker, TCuePositions& ioPositions) {
  int ordinal;
  if (!DescribeEnum(TCuePositionType{}).TryFromKey(iMarker->GetAttribute("Type"), ordinal)) return;
  // Of two markers with the same type, the later one stays.
  ioPositions[static_cast<size_t>(ordinal)] = ParsePosition(iMarker->GetAttribute("Position"));
}

// Writes only the types it finds and clears nothing, so the caller has to reset the array first.
void ReadMarkers(const ISXMLNodePtr& iElement, TCuePositions& ioPositions) {
  for (auto marker : iElement->GetChildNodes())
    if (marker->GetNodeName() == "Marker") ReadMarker(marker, ioPositions);
}

void SaveMarkersXML(const ISXMLNodePtr& iElement, const std::string& iName, const TCuePositions& iPositions) {
  // With no position set, the element is left out altogether; loading starts from zeros, so its
  // absence reads back as unset.
  if (std::all_of(iPositions.begin(), iPositions.end(), [](TTimeValue p) { return p == 0; })) return;
  ISXMLDocumentPtr document = iElement->GetOwnerDocument();
  ISXMLNodePtr markers = document->CreateElement(iName);
  iElement->AppendChild(markers);
  for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i) {
    const TTimeValue position = iPositions[static_cast<size_t>(i)];
    // Only 0 is skipped. A negative position is a real value, counted back from the end, and has
    // to be written.
    if (position == 0) continue;
    ISXMLNodePtr marker = document->CreateElement("Marker");
    markers->AppendChild(marker);
    marker->SetAttribute("Type", PositionKey(i));
    marker->SetAttribute("Position", TimeValueToStr(position));
  }
}

void SaveMarkersStorage(IPersistentObject& ioTarget, const std::string& iName, const TCuePositions& iPositions) {
  IPersistentObjectPtr markers = CreatePersistentObject();
  for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i)
    if (iPositions[static_cast<size_t>(i)] != 0) markers->SetNumber(PositionKey(i), iPositions[static_cast<size_t>(i)]);
  // The object is attached only when it received a position, in line with the XML form.
  if (markers->GetCount() > 0) ioTarget.SetObject(iName, markers);
}

void LoadMarkersStorage(const IPersistentObjectPtr& iSource, const std::string& iName, TCuePositions& oPositions) {
  // Resets the array before looking anything up, so a source without this object clears the
  // positions the item held before.
  oPositions.fill(0);
  IPersistentObjectPtr markers;
  if (!iSource->FindObject(iName, markers) || !markers) return;
  for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i)
    oPositions[static_cast<size_t>(i)] = markers->FindNumber(PositionKey(i), 0);
}

}  // namespace

// ---------------------------------------------------------------- class description and life cycle

void TCueablePlaylistItem::DescribeClass(TClassDescription& d) {
  // The cue positions are not declared here. Saving, loading, assigning and the snapshot methods
  // of this class handle them by hand, so a change to how they are held has to be made in each of
  // those.
  TFieldDeclarer<T> f(d);
  f.Float("Tempo", &T::fTempo);
  f.Float("Pitch", &T::fPitch);
  // The item's own lists (envelopes, cue data) are always copied entry by
  // entry: a plain assignment would put the same entry objects into two lists,
  // and an edit through one item would show in the other.
  constexpr TNestedFieldMode ownList{.AlwaysDeepCopy = true, .EmptyIsDefault = true, .OmitIfEmpty = true};
  // Most items never get cue data or an envelope: the lists are made when first needed.
  f.LazySerializable("CueData", &T::fCueData, &T::MadeCueData, ownList).Filter(ITEMFILTER_CUEDATA);
  // No filter is set for this envelope, whereas its snapshot is tied to ITEMFILTER_SNAPSHOT, the
  // same bit that leaves out the SnapshotMarkers.
  f.LazySerializable("VolumeEnvelope", &T::fVolumeEnvelope, &T::MadeVolumeEnvelope, ownList);
  f.LazySerializable("SnapshotVolumeEnvelope", &T::fSnapshotVolumeEnvelope, &T::MadeSnapshotVolumeEnvelope, ownList)
      .Filter(ITEMFILTER_SNAPSHOT);
}

// ---------------------------------------------------------------- TEmbeddedCueData

TEmbeddedCueData::TEmbeddedCueData(IInstanceData& iInstance, TCueablePlaylistItem* iOwner)
    : TCueData(iInstance), fOwner(iOwner) {}

// Gives a plain TCueData instead of another embedded list, which would need an owner and would
// report edits of the copy to it.
IBaseListPtr TEmbeddedCueData::CreateEmpty() {
  return CreateInstanceObject<TCueData>(Instance(), OwnsObjects());
}

// May run more than once: both BeforeDestruction and the destructor of the item call it, and the
// second call finds the pointer already null.
void TEmbeddedCueData::ReleaseOwner() {
  TUpdateScope update(*this);
  fOwner = nullptr;
}

void TEmbeddedCueData::NotifyChange() {
  // Read before the base call, which may use up fChanged; a test afterwards could miss the change
  // and leave the item uninformed.
  const bool changed = fChanged != 0;
  TCueData::NotifyChange();
  if (changed && fOwner) fOwner->CueDataChange();
}

void TEmbeddedCueData::ItemChanged(TObjectID iID, uint32_t iChanges) {
  TCueData::ItemChanged(iID, iChanges);
  // A marker edit is a change of the list as a whole for the item.
  fDeferChanged |= CHANGE_ALL;
}

// ---------------------------------------------------------------- TCueablePlaylistItem

TCueablePlaylistItem::TCueablePlaylistItem(IInstanceData& iInstance) : TPlayablePlaylistItem(iInstance) {}

// Made under the item's lock, which the lists then share.
ICueDataPtr TCueablePlaylistItem::MadeCueData() {
  TReadScope read(*this);
  // Tested inside the scope, so that callers arriving together end up with one list and not one
  // each.
  if (!fCueData) {
    auto cueData = CreateInstanceObject<TEmbeddedCueData>(Instance(), this);
    // The lock is set before the list goes into the field, so nobody can get hold of a list that
    // does not yet share the item's lock.
    cueData->SetSharedLock(MutexPtr());
    fCueData = cueData;
  }
  return fCueData;
}

// ioEnvelope refers to the item's own field, so the test and the store both happen within the
// scope. The handler holds a plain pointer to the item and has to be detached before the item
// goes. Only the volume envelope gets one, because an edit of the snapshot is no change of the
// item.
IEnvelopePtr TCueablePlaylistItem::MadeEnvelope(IEnvelopePtr& ioEnvelope, bool iReportsChanges) {
  TReadScope read(*this);
  if (!ioEnvelope) {
    auto envelope = CreateInstanceObject<TEnvelope>(Instance());
    envelope->SetSharedLock(MutexPtr());
    if (iReportsChanges)
      envelope->SetOnSyncChange([this](TUpdateObject*, TObjectID, TMessageType, uint32_t) { VolumeEnvelopeChange(); });
    // Stored last, when the lock and the handler are in place, so that no edit through the field
    // goes unreported.
    ioEnvelope = envelope;
  }
  return ioEnvelope;
}

IEnvelopePtr TCueablePlaylistItem::MadeVolumeEnvelope() { return MadeEnvelope(fVolumeEnvelope, true); }
IEnvelopePtr TCueablePlaylistItem::MadeSnapshotVolumeEnvelope() { return MadeEnvelope(fSnapshotVolumeEnvelope, false); }

ICueDataPtr TCueablePlaylistItem::CueDataIfMade() { return ReadField(fCueData); }
IEnvelopePtr TCueablePlaylistItem::VolumeEnvelopeIfMade() { return ReadField(fVolumeEnvelope); }

ICueDataPtr ItemCueDataIfAny(const IPlaylistItemPtr& iItem) {
  if (!iItem || !iItem->IsCueable()) return nullptr;
  // Asks the implementing class directly, because GetCueData would make the list. A cueable item
  // of another class falls through to its own GetCueData.
  if (auto* cueable = dynamic_cast<TCueablePlaylistItem*>(iItem->GetImplementor())) return cueable->CueDataIfMade();
  return iItem->GetCueData();
}

void TCueablePlaylistItem::BeforeDestruction() {
  // The envelope's change handler runs on its own message thread; it is
  // detached (under the lock that handler runs in) while the item is whole.
  if (fVolumeEnvelope) fVolumeEnvelope->SetOnSyncChange(nullptr);
  if (auto* cueData = dynamic_cast<TEmbeddedCueData*>(fCueData.get())) cueData->ReleaseOwner();
  // The base class comes last, when neither the envelope nor the cue data can call back into the
  // item any more.
  TPlayablePlaylistItem::BeforeDestruction();
}

TCueablePlaylistItem::~TCueablePlaylistItem() {
  // Set before the lists are let go: CueDataChange tests it and returns without opening an update
  // on an item being destroyed.
  SetDeleting();
  // A caller may still hold the list; it must not call back into a dead item.
  if (auto* cueData = dynamic_cast<TEmbeddedCueData*>(fCueData.get())) cueData->ReleaseOwner();
  // Gives up only the item's own reference; a caller that holds the list keeps it alive, now
  // without an owner.
  fCueData.reset();
  // The envelope may outlive the item in a caller's hands.
  if (fVolumeEnvelope) fVolumeEnvelope->SetOnSyncChange(nullptr);
  fVolumeEnvelope.reset();
  fSnapshotVolumeEnvelope.reset();
}

void TCueablePlaylistItem::SetMutex(IMutexPtr iMutex) {
  // A list not made yet needs nothing here, as it takes the lock current at the time it is made.
  TPlayablePlaylistItem::SetMutex(iMutex);
  // The cue data and the envelopes go with the item to whatever lock it shares.
  if (fCueData) fCueData->SetSharedLock(iMutex);
  if (fVolumeEnvelope) fVolumeEnvelope->SetSharedLock(iMutex);
  if (fSnapshotVolumeEnvelope) fSnapshotVolumeEnvelope->SetSharedLock(iMutex);
}

TPlaylistItemCapabilities TCueablePlaylistItem::GetCapabilities() {
  return TPlayablePlaylistItem::GetCapabilities() | TPlaylistItemCapabilities{picCueable};
}

// ---------------------------------------------------------------- positions

TTimeValue TCueablePlaylistItem::GetCuePosition(TCuePositionType iType) {
  const size_t index = CheckedIndex(iType);
  return ReadField(fCuePosition[index]);
}

void TCueablePlaylistItem::SetCuePosition(TCuePositionType iType, TTimeValue iValue) {
  const size_t index = CheckedIndex(iType);
  // The value is kept as given in sign: a negative one is resolved on reading against the duration
  // of that moment. With a duration of 200, a stored -5 is effective at 195, and it moves along
  // when the duration changes.
  WriteTimeValueEx(fCuePosition[index], ITEMCHANGE_CUEPOSITIONS, iValue, 0.001);
}

TTimeValue TCueablePlaylistItem::GetSnapshotCuePosition(TCuePositionType iType) {
  const size_t index = CheckedIndex(iType);
  return ReadField(fSnapshotCuePosition[index]);
}

// Nothing is cached; each call resolves the stored positions anew. The ends and durations below
// all start from this virtual method, so positions added by an override count in every one of
// them.
TCuePositions TCueablePlaylistItem::DoGetEffectiveCuePositions(TCuePositionTypes iIgnore) {
  return ResolveCuePositions(fCuePosition, iIgnore, fDuration);
}

TTimeValue TCueablePlaylistItem::GetEffectiveCuePosition(TCuePositionType iType) {
  const size_t index = CheckedIndex(iType);
  TReadScope read(*this);
  // Resolves the whole set for a single entry, so that the result agrees with
  // GetEffectiveCuePositions, including what an override adds.
  return DoGetEffectiveCuePositions({})[index];
}

TCuePositions TCueablePlaylistItem::GetEffectiveCuePositions() {
  TReadScope read(*this);
  return DoGetEffectiveCuePositions({});
}

// ---------------------------------------------------------------- effective ends and durations

TTimeValue TCueablePlaylistItem::GetEffectivePlaybackEndEx(TCuePositionTypes iIgnoreCuePositions) {
  // The scope covers the positions and the duration, so both belong to the same state of the item.
  TReadScope read(*this);
  return CalculatePlaybackEnd(DoGetEffectiveCuePositions(iIgnoreCuePositions), fDuration);
}

// Opens no scope of its own; the caller has to hold the item's lock.
TTimeValue TCueablePlaylistItem::EffectivePlaybackDurationLocked(TCuePositionTypes iIgnoreCuePositions) {
  const TCuePositions positions = DoGetEffectiveCuePositions(iIgnoreCuePositions);
  // Playback starts at the later of the two positions. With cue-in 2, preroll 5 and a playback end
  // of 180 the duration is 175; an end before the start gives 0.
  const TTimeValue start = std::max(positions[ptCueIn], positions[ptPreroll]);
  return std::max(CalculatePlaybackEnd(positions, fDuration) - start, 0.0);
}

TTimeValue TCueablePlaylistItem::GetEffectiveDisplayEnd() {
  TReadScope read(*this);
  return CalculateDisplayEnd(Instance(), DoGetEffectiveCuePositions({}), fDuration);
}

TTimeValue TCueablePlaylistItem::GetEffectiveDisplayDuration() {
  TReadScope read(*this);
  // GetEffectiveDisplayEnd opens a second read scope inside this one, so the lock has to allow
  // nesting on one thread. The outer scope keeps the end and the cue-in from different states of
  // the item from being mixed.
  return std::max(GetEffectiveDisplayEnd() - DoGetEffectiveCuePositions({})[ptCueIn], 0.0);
}

TTimeValue TCueablePlaylistItem::GetEffectivePreroll() {
  TReadScope read(*this);
  const TCuePositions positions = DoGetEffectiveCuePositions({});
  // With cue-in 2 and preroll 5 the result is 3. A preroll before the cue-in, or an unset one,
  // would come out negative and gives 0.
  return std::max(positions[ptPreroll] - positions[ptCueIn], 0.0);
}

TTimeValue TCueablePlaylistItem::GetFadeEnd() {
  TReadScope read(*this);
  return CalculateFadeEnd(Instance(), DoGetEffectiveCuePositions({}), fFadeDuration, fDuration);
}

TTimeValue TCueablePlaylistItem::GetAudibleDuration() {
  TReadScope read(*this);
  // Measured from the cue-in, not from the preroll, up to the end of the fade; GetFadeEnd nests
  // its scope in this one.
  return std::max(GetFadeEnd() - DoGetEffectiveCuePositions({})[ptCueIn], 0.0);
}

// ---------------------------------------------------------------- cue data, envelopes, tempo and pitch

ICueDataPtr TCueablePlaylistItem::GetCueData() { return MadeCueData(); }
// Asking here makes the envelope when there is none. Code that only wants to know whether one
// exists uses VolumeEnvelopeIfMade.
IEnvelopePtr TCueablePlaylistItem::GetVolumeEnvelope() { return MadeVolumeEnvelope(); }
IEnvelopePtr TCueablePlaylistItem::GetSnapshotVolumeEnvelope() { return MadeSnapshotVolumeEnvelope(); }

IEnvelopePtr TCueablePlaylistItem::GetEffectiveVolumeEnvelope() {
  TReadScope read(*this);
  // Goes through MadeVolumeEnvelope, so an item without an envelope still has an empty one to
  // clone. The cast is needed to get back from the list type to the envelope type.
  return std::dynamic_pointer_cast<IEnvelope>(MadeVolumeEnvelope()->CloneList());
}

double TCueablePlaylistItem::GetPitch() { return ReadField(fPitch); }
void TCueablePlaylistItem::SetPitch(double iValue) { WriteFieldEx(fPitch, iValue, ITEMCHANGE_PITCH); }
double TCueablePlaylistItem::GetTempo() { return ReadField(fTempo); }
void TCueablePlaylistItem::SetTempo(double iValue) { WriteFieldEx(fTempo, iValue, ITEMCHANGE_TEMPO); }

void TCueablePlaylistItem::CueDataChange() {
  // The embedded list calls this from its NotifyChange, which can still happen while the item is
  // being destroyed.
  if (IsDeleting()) return;
  TUpdateScope update(*this);
  fChanged |= ITEMCHANGE_CUEDATA;
}

void TCueablePlaylistItem::DoProcessMessage(const TMessageRec& iMessage) {
  TPlayablePlaylistItem::DoProcessMessage(iMessage);
  // A second way for cue data changes to reach the item, by message. The sender's ID is compared
  // so that a change of some other list does not mark this item.
  if (iMessage.MessageType == MSG_LIST_CHANGE && fCueData && iMessage.Sender == fCueData->GetObjectID())
    fDeferChanged |= ITEMCHANGE_CUEDATA;
}

// Has no test for destruction as CueDataChange has; it relies on the handler being detached in
// BeforeDestruction.
void TCueablePlaylistItem::VolumeEnvelopeChange() {
  TUpdateScope update(*this);
  fChanged |= ITEMCHANGE_VOLUMEENVELOPE;
}

// ---------------------------------------------------------------- snapshots and copying

void TCueablePlaylistItem::DoCreateSnapshot() {
  TPlayablePlaylistItem::DoCreateSnapshot();
  fSnapshotCuePosition = fCuePosition;
  // Three cases: a filled envelope is copied, an empty or missing one clears an existing snapshot,
  // and with neither nothing is made. Without the clearing, the curve of an earlier snapshot would
  // remain and come back on a revert.
  if (fVolumeEnvelope && !fVolumeEnvelope->IsEmpty())
    MadeSnapshotVolumeEnvelope()->AssignCopy(fVolumeEnvelope);
  else if (fSnapshotVolumeEnvelope)
    fSnapshotVolumeEnvelope->Clear();
}

void TCueablePlaylistItem::DoDeleteSnapshot() {
  TPlayablePlaylistItem::DoDeleteSnapshot();
  // Zeros stand for unset, so SaveMarkersXML and SaveMarkersStorage then write no snapshot
  // markers.
  fSnapshotCuePosition.fill(0);
  if (fSnapshotVolumeEnvelope) fSnapshotVolumeEnvelope->Clear();
}

void TCueablePlaylistItem::DoRevertSnapshot() {
  TPlayablePlaylistItem::DoRevertSnapshot();
  // Does not ask whether a snapshot was taken: with an empty one, every position becomes unset and
  // the envelope is cleared.
  fCuePosition = fSnapshotCuePosition;
  // The existing envelope is filled or cleared, not replaced, so it keeps its handler and shared
  // lock, and callers holding it see the reverted curve.
  if (fSnapshotVolumeEnvelope && !fSnapshotVolumeEnvelope->IsEmpty())
    MadeVolumeEnvelope()->AssignCopy(fSnapshotVolumeEnvelope);
  else if (fVolumeEnvelope)
    fVolumeEnvelope->Clear();
}

void TCueablePlaylistItem::DoAssign(TSerializableObject& iSource, bool iCopy) {
  TPlayablePlaylistItem::DoAssign(iSource, iCopy);
  auto* source = dynamic_cast<IPlaylistItem*>(&iSource);
  // A source that cannot be cued leaves the positions of this item as they are.
  if (!source || !source->IsCueable()) return;
  for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i) {
    const auto type = static_cast<TCuePositionType>(i);
    // Takes the raw position, not the effective one, so a negative entry stays relative to the end
    // in the copy. The getters work for any cueable source, not just one of this class.
    fCuePosition[static_cast<size_t>(i)] = source->GetCuePosition(type);
    fSnapshotCuePosition[static_cast<size_t>(i)] = source->GetSnapshotCuePosition(type);
  }
}

// ---------------------------------------------------------------- stored forms

bool TCueablePlaylistItem::IsKnownStoredName(const std::string& iName) {
  // The names the loaders of this class handle themselves, older forms included, in addition to
  // what the base knows. A name newly read in DoLoadFromXML belongs here too. The ordinal is
  // needed only for the call.
  int ordinal;
  return iName == "Markers" || iName == "SnapshotMarkers" || iName == "CueData" || TryPositionType(iName, ordinal) ||
         TPlayablePlaylistItem::IsKnownStoredName(iName);
}

void TCueablePlaylistItem::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) {
  TPlayablePlaylistItem::DoSaveXMLData(iElement, iFilter);
  // A set filter bit leaves a part out, so a filter of 0 writes both sets of positions.
  if (!(iFilter & ITEMFILTER_MARKERS)) SaveMarkersXML(iElement, "Markers", fCuePosition);
  if (!(iFilter & ITEMFILTER_SNAPSHOT)) SaveMarkersXML(iElement, "SnapshotMarkers", fSnapshotCuePosition);
}

IPersistentObjectPtr TCueablePlaylistItem::DoSave(uint32_t iFilter) {
  IPersistentObjectPtr result = TPlayablePlaylistItem::DoSave(iFilter);
  // Uses the same element names and filter bits as the XML form, so both forms leave out the same
  // parts.
  if (!(iFilter & ITEMFILTER_MARKERS)) SaveMarkersStorage(*result, "Markers", fCuePosition);
  if (!(iFilter & ITEMFILTER_SNAPSHOT)) SaveMarkersStorage(*result, "SnapshotMarkers", fSnapshotCuePosition);
  return result;
}

void TCueablePlaylistItem::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  // Cleared before the base class loads: the envelope is one of the declared fields, and clearing
  // it afterwards would discard what was just read.
  if (fVolumeEnvelope) fVolumeEnvelope->Clear();
  TPlayablePlaylistItem::DoLoadFromXML(iXML);
  // The marker readers write only the types they find, so without this reset old positions would
  // survive the load.
  fCuePosition.fill(0);
  fSnapshotCuePosition.fill(0);
  // Document order: of two forms of one position the later one wins.
  for (auto child : iXML->GetChildNodes()) {
    const std::string name = child->GetNodeName();
    // Names beginning with # belong to nodes that are no elements, such as text and comments.
    if (name.empty() || name[0] == '#') continue;
    if (name == "Markers")
      ReadMarkers(child, fCuePosition);
    else if (name == "SnapshotMarkers")
      ReadMarkers(child, fSnapshotCuePosition);
    else
      LoadOlderMarkerForm(child, name);
  }
}

void TCueablePlaylistItem::LoadOlderMarkerForm(const ISXMLNodePtr& iChild, const std::string& iName) {
  if (iName == "CueData") {
    // Markers once lived in the cue data list; its other entries are the list's own.
    for (auto entry : iChild->GetChildNodes())
      if (entry->GetNodeName() == "CueDataItem" && entry->GetAttribute("Class") == "Marker")
        ReadMarker(entry, fCuePosition);
    // The name is settled here, so it is not tried as a position type as well.
    return;
  }
  int ordinal;
  // Every child with no other reader in the loop arrives here, including elements of the base
  // class, so an unknown name is no error.
  if (!TryPositionType(iName, ordinal)) return;
  // In this form the element is named after the position and holds the number in a Value child: a
  // Ramp element with the value 12.5 sets ptRamp1 to 12.5. Only the current positions have this
  // form, not the snapshot.
  for (auto value : iChild->GetChildNodes()) {
    if (value->GetNodeName() != "Value") continue;
    std::string text;
    try {
      text = value->GetNodeText();
    } catch (const EXMLError&) {
      text.clear();  // markup where the number belongs reads as unset
    }
    fCuePosition[static_cast<size_t>(ordinal)] = ParsePosition(text);
  }
}

void TCueablePlaylistItem::DoLoad(const IPersistentObjectPtr& iSource) {
  TPlayablePlaylistItem::DoLoad(iSource);
  // No reset is needed here as in DoLoadFromXML, because LoadMarkersStorage clears each array
  // itself.
  LoadMarkersStorage(iSource, "Markers", fCuePosition);
  LoadMarkersStorage(iSource, "SnapshotMarkers", fSnapshotCuePosition);
}

}  // namespace skarvel
