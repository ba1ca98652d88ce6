/*
 * Keeps an ordered list of playlist items, each paired with a metadata entry that holds its ID,
 * state and calculated times. Additions, removals, moves and change messages reach the list hooks,
 * which note what the time calculation must look at again. The end of an update bracket leads to
 * DoUpdate, which mixes automatically if enabled and recalculates the times when an input changed.
 * Two caches, the interface casts and the counts of unique IDs, have to follow the entries.
 * Playlist files are read into a separate list first, so damage is raised only after the readable
 * part is in place.
 */
#include "Playlist/Playlist.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <boost/unordered/unordered_flat_map.hpp>

#include "Classes/core/InterfaceCast.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "Playlist/FileNames.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistLoadResult.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/PlaylistUniqueIDs.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "Playlist/ToolServices.h"

namespace skarvel {

namespace {

// Balancing and SkipToTime walk the list while holding the update bracket.
bool IsHistoryState(TPlaylistItemState iState) { return iState == pisPlayed || iState == pisSkipped; }

}  // namespace

// ---------------------------------------------------------------- class

void TPlaylist::DescribeClass(TClassDescription& d) {
  d.ClassID("TPlaylist")
      .XMLNodeName("Playlist")
      .ListGUIDs(IPlaylist::IID, IPlaylistItem::IID)
      .ChangeMessage(MSG_PLAYLIST_CHANGE)
      .ItemChangeMessages(MSG_PLAYLISTITEM_CHANGE, MSG_PLAYLIST_ITEMCHANGE)
      .MetadataChangeMessages(MSG_METADATA_CHANGE, MSG_PLAYLIST_METADATACHANGE);
  // Only the title and the base time are declared here, as XML attributes. The durations, the
  // counts and the end time are results of the calculation, and fAutoAutoMix is not declared
  // either.
  TFieldDeclarer<TPlaylist> f(d);
  f.String("Title", &TPlaylist::fTitle).XMLAttribute();
  f.DateTime("BaseTime", &TPlaylist::fBaseTime).XMLAttribute();
}

TPlaylist::TPlaylist(IInstanceData& iInstance, bool iOwnsObjects) : TSerializableList(iInstance, iOwnsObjects) {}

// The false is iOwnsObjects: the new list does not own the items put into it.
IBaseListPtr TPlaylist::CreateEmpty() { return CreateInstanceObject<TPlaylist>(Instance(), false); }

// The item is ignored; the metadata is tied to this list, whichever item it will accompany.
IInterfacePtr TPlaylist::CreateItemMetadata(const IInterfacePtr&) {
  return CreateInstanceObject<TPlaylistItemMetadata>(Instance(), this);
}

// Walks over the list ask for every entry in a row: the cast of the previous
// entry of the same class serves (a cross-cast walks the whole hierarchy).
IPlaylistItemPtr TPlaylist::DoGetPlaylistItem(int iIndex) const {
  CheckIndex(iIndex);
  return InterfaceCast<IPlaylistItem>(DoGetItem(iIndex));
}

IPlaylistItemMetadataPtr TPlaylist::DoGetPlaylistItemMetadata(int iIndex) const {
  CheckIndex(iIndex);
  return InterfaceCast<IPlaylistItemMetadata>(DoGetMetadata(iIndex));
}

IPlaylistItemMetadataPtr TPlaylist::GetPlaylistItemMetadata(int iIndex) {
  TReadScope read(*this);
  return DoGetPlaylistItemMetadata(iIndex);
}

IPlaylistItemPtr TPlaylist::GetItem(int iIndex) {
  TReadScope read(*this);
  return DoGetPlaylistItem(iIndex);
}

IPlaylistItemMetadataPtr TPlaylist::GetMetadata(int iIndex) { return GetPlaylistItemMetadata(iIndex); }

// Gives null for an item that is not in the list. The search and the access share one read scope,
// so the index cannot go stale between them.
IPlaylistItemMetadataPtr TPlaylist::GetMetadataOfItem(const IPlaylistItemPtr& iItem) {
  TReadScope read(*this);
  const int index = IndexOf(iItem);
  return index < 0 ? nullptr : DoGetPlaylistItemMetadata(index);
}

TItemPlaybackInfo TPlaylist::GetItemPlaybackInfo(int iIndex) {
  TReadScope read(*this);
  TItemPlaybackInfo info;
  DoGetItemPlaybackInfo(iIndex, info);
  return info;
}

// Counts only the unbroken run of played or skipped items at the top. For played, skipped, normal,
// played it gives 2, where GetTotalHistoryCount gives 3.
int TPlaylist::GetHistoryCount() {
  TReadScope read(*this);
  int result = 0;
  while (result < DoGetCount() && IsHistoryState(DoGetPlaylistItemMetadata(result)->GetState())) ++result;
  return result;
}

int TPlaylist::GetTotalHistoryCount() {
  TReadScope read(*this);
  int result = 0;
  for (int i = 0; i < DoGetCount(); ++i)
    if (IsHistoryState(DoGetPlaylistItemMetadata(i)->GetState())) ++result;
  return result;
}

// These getters return what the last calculation left in the fields and start none themselves. A
// caller that needs current times has to go through UpdateBacktiming first.
TTimeValue TPlaylist::GetDuration() { return ReadField(fDuration); }
TTimeValue TPlaylist::GetEffectiveDuration() { return ReadField(fEffectiveDuration); }
TTimeValue TPlaylist::GetActiveDuration() { return ReadField(fActiveDuration); }
TDateTime TPlaylist::GetBacktimingBaseTime() { return ReadField(fBacktimingBaseTime); }
TDateTime TPlaylist::GetEndTime() { return ReadField(fEndTime); }
int TPlaylist::GetRemainingCount() { return ReadField(fRemainingCount); }
int TPlaylist::GetErrorCount() { return ReadField(fErrorCount); }
int TPlaylist::GetUnderrunCount() { return ReadField(fUnderrunCount); }
TDateTime TPlaylist::GetNextFixedTime() { return ReadField(fNextFixedTime); }
IPlaylistItemPtr TPlaylist::GetNextFixedTimeItem() { return ReadField(fNextFixedTimeItem); }
TDateTime TPlaylist::GetBaseTime() { return ReadField(fBaseTime); }
void TPlaylist::SetBaseTime(TDateTime iValue) { WriteField(fBaseTime, iValue); }
std::string TPlaylist::GetTitle() { return ReadField(fTitle); }
void TPlaylist::SetTitle(const std::string& iValue) { WriteField(fTitle, iValue); }
bool TPlaylist::GetAutoAutoMix() { return ReadField(fAutoAutoMix); }
void TPlaylist::SetAutoAutoMix(bool iValue) { WriteFieldEx(fAutoAutoMix, iValue, PLAYLISTCHANGE_AUTOAUTOMIX); }

TDateTime TPlaylist::GetStartTime(int iIndex, TStartTimeType iType) {
  TReadScope read(*this);
  return DoGetPlaylistItemMetadata(iIndex)->GetStartTime(iType);
}

// Null stands both for the last item and for an item that is not in the list; callers cannot tell
// the two apart.
IPlaylistItemPtr TPlaylist::GetNext(const IPlaylistItemPtr& iItem) {
  TReadScope read(*this);
  const int index = IndexOf(iItem);
  if (index < 0 || index + 1 >= DoGetCount()) return nullptr;
  return DoGetPlaylistItem(index + 1);
}

// Searches the metadata entry by entry, because fUniqueIDs holds only how often an ID occurs and
// not where. The first match wins, and -1 means none.
int TPlaylist::IndexOfUniqueID(const std::string& iID) {
  TReadScope read(*this);
  for (int i = 0; i < DoGetCount(); ++i)
    if (DoGetPlaylistItemMetadata(i)->GetUniqueID() == iID) return i;
  return -1;
}

bool TPlaylist::ContainsSlot(TDateTime iSlot) {
  const TDateTimeParts p = DecodeDateTime(iSlot);
  char slot[64];
  // Slots are compared as text, so the padding with zeros matters: an hour of 7 has to come out as
  // 07. Fractions of a second are dropped.
  std::snprintf(slot, sizeof slot, "%.04d-%.02d-%.02dT%.02d:%.02d:%.02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second);
  TReadScope read(*this);
  for (int i = 0; i < DoGetCount(); ++i)
    if (DoGetPlaylistItem(i)->GetAttributes()->GetValue("$PLAYLISTSLOT") == slot) return true;
  return false;
}

// The union over all items; an empty list gives an empty set, not iDefault. Items without regions
// of their own, such as plain playable ones, contribute iDefault.
TSetOfByte TPlaylist::GetRegions(uint8_t iDefault) {
  TReadScope read(*this);
  TSetOfByte result;
  for (int i = 0; i < DoGetCount(); ++i) result = result | DoGetPlaylistItem(i)->GetRegions(iDefault);
  return result;
}

// ---------------------------------------------------------------- list hooks

void TPlaylist::DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TSerializableList::DoItemAdded(iItem, iMetadata, iIndex);
  // Every row from this place on may start at another time now, so the place is noted and not just
  // the one new row.
  NoteTimingPlaceChanged(iIndex);
  // A loading item gets its stored ID only after this; ItemLoaded checks it.
  if (!fLoading) EnsureUniqueID(InterfaceCast<IPlaylistItemMetadata>(iMetadata));
}

// The type is complete only here, so creating and deleting it go through NewCasts and TCastsFree.
// The keys are plain addresses, valid only while the list holds the object; ItemRemoved and
// DoClear therefore drop them.
struct TPlaylist::TCasts {
  boost::unordered_flat_map<const IInterface*, TCastItem> Items;
  boost::unordered_flat_map<const IInterface*, TCastMetadata> Metadata;
};

TPlaylist::TCasts* TPlaylist::NewCasts() { return new TCasts; }

void TPlaylist::TCastsFree::operator()(TCasts* iCasts) const { delete iCasts; }

// Sizes the casts and the ID index together with the list itself, so that a long load does not
// rehash them again and again.
void TPlaylist::ReserveItems(size_t iCount) {
  TSerializableList::ReserveItems(iCount);
  fCasts->Items.reserve(iCount);
  fCasts->Metadata.reserve(iCount);
  fUniqueIDs.reserve(iCount);
}

// The references stay good until the next cast is added.
const TPlaylist::TCastItem& TPlaylist::CastItem(int iIndex) {
  // The first request for an entry makes three casts and stores the results; later ones cost a
  // single look-up. An entry that is no IPlaylistItem throws before anything is stored, so a
  // cached Item is never null.
  const IInterfacePtr& raw = DoGetItem(iIndex);
  auto it = fCasts->Items.find(raw.get());
  if (it != fCasts->Items.end()) return it->second;
  TCastItem cast;
  cast.Item = InterfaceCast<IPlaylistItem>(raw.get());
  if (!cast.Item) throw EIntfCastError("Interface not supported");
  cast.IsBreak = InterfaceCast<IBreakPlaylistItem>(raw.get()) != nullptr;
  cast.IsError = InterfaceCast<IErrorPlaylistItem>(raw.get()) != nullptr;
  return fCasts->Items.emplace(raw.get(), cast).first->second;
}

const TPlaylist::TCastMetadata& TPlaylist::CastMetadata(int iIndex) {
  const IInterfacePtr& raw = DoGetMetadata(iIndex);
  auto it = fCasts->Metadata.find(raw.get());
  if (it != fCasts->Metadata.end()) return it->second;
  TCastMetadata cast;
  cast.Metadata = InterfaceCast<IPlaylistItemMetadata>(raw.get());
  if (!cast.Metadata) throw EIntfCastError("Interface not supported");
  // Own is not checked like Metadata above: it may be null when the entry is metadata of another
  // class, so users have to test it.
  cast.Own = InterfaceCast<TPlaylistItemMetadata>(raw.get());
  return fCasts->Metadata.emplace(raw.get(), cast).first->second;
}

void TPlaylist::ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TSerializableList::ItemRemoved(iItem, iMetadata, iIndex);
  // The address may come back as another object: no row may keep its casts.
  if (!TimingRowRemoved(iItem.get(), iMetadata.get(), iIndex)) fRowCastsValid = false;
  fCasts->Items.erase(iItem.get());
  fCasts->Metadata.erase(iMetadata.get());
  auto md = InterfaceCast<IPlaylistItemMetadata>(iMetadata);
  // With an invalid index there is nothing to keep in step, as EnsureUniqueID counts all entries
  // anew anyway.
  if (!md || !fUniqueIDsValid) return;
  auto it = fUniqueIDs.find(md->GetUniqueID());
  // The index counts occurrences, since two entries may carry the same ID. With a count of 2,
  // removing one entry leaves 1 and the ID stays taken; only the last removal erases it.
  if (it != fUniqueIDs.end() && --it->second <= 0) {
    fUniqueIDs.erase(it);
    // The pool keeps what the entry took: rebuilt when that outweighs the index.
    if (++fUniqueIDsErased > 1024 && fUniqueIDsErased > fUniqueIDs.size()) fUniqueIDsValid = false;
  }
}

void TPlaylist::ItemMoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iOldIndex, int iNewIndex) {
  TSerializableList::ItemMoved(iItem, iMetadata, iOldIndex, iNewIndex);
  // A move shifts everything from the earlier of the two places on: from 7 to 3, or from 3 to 7,
  // the calculation has to look again from row 3.
  NoteTimingPlaceChanged(std::min(iOldIndex, iNewIndex));
}

void TPlaylist::DoClear() {
  TSerializableList::DoClear();
  NoteTimingPlaceChanged(0);
  fCasts->Items.clear();
  fCasts->Metadata.clear();
  fRowCastsValid = false;
  // An empty list has an empty index, which a load may then size; items that
  // refused to go are counted again when needed.
  ClearUniqueIDs();
  fUniqueIDsValid = DoGetCount() == 0;
}

void TPlaylist::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  // While this is set, DoItemAdded leaves the IDs alone and ItemLoaded assigns them once the
  // stored ones are known. The guard clears the flag also when loading throws; otherwise items
  // added later would get no ID check.
  fLoading = true;
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } end{fLoading};
  TSerializableList::DoLoadFromXML(iXML);
}

void TPlaylist::DoLoad(const IPersistentObjectPtr& iSource) {
  fLoading = true;
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } end{fLoading};
  TSerializableList::DoLoad(iSource);
}

void TPlaylist::ItemLoaded(const ISerializablePtr& iItem, const ISerializableListMetadataPtr& iMetadata) {
  TSerializableList::ItemLoaded(iItem, iMetadata);
  auto md = InterfaceCast<IPlaylistItemMetadata>(iMetadata);
  if (!md) return;
  // Nothing plays right after loading.
  if (md->GetState() == pisPlaying) md->SetState(pisNormal);
  // Comes after the stored metadata has been read, so a stored ID is kept unless it is empty or
  // already taken in this list.
  EnsureUniqueID(md);
}

void TPlaylist::EnsureUniqueID(const IPlaylistItemMetadataPtr& iMetadata) {
  if (!iMetadata) return;
  // The rebuild leaves out iMetadata, which may be in the list already. If it were counted here,
  // its own ID would look taken below and be replaced without need.
  if (!fUniqueIDsValid) {
    ClearUniqueIDs();
    fUniqueIDs.reserve(static_cast<size_t>(DoGetCount()));
    for (int i = 0; i < DoGetCount(); ++i) {
      const auto other = InterfaceCast<IPlaylistItemMetadata>(DoGetMetadata(i));
      if (other && other != iMetadata) CountUniqueID(other->GetUniqueID());
    }
    fUniqueIDsValid = true;
  }
  std::string id = iMetadata->GetUniqueID();
  // A new ID is counted in one look-up; an empty or taken one is replaced.
  if (!id.empty() && fUniqueIDs.try_emplace(std::pmr::string(id, &fUniqueIDPool), 1).second) return;
  {
    id = NewPlaylistItemUniqueID();
    // SetUniqueID can come back through MetadataChanged, which would take this for a change from
    // outside and invalidate the index. The flag prevents that, and the guard clears it even if
    // the call throws.
    fSettingUniqueID = true;
    struct TEnd {
      bool& Flag;
      ~TEnd() { Flag = false; }
    } end{fSettingUniqueID};
    iMetadata->SetUniqueID(id);
  }
  CountUniqueID(id);
}

void TPlaylist::ClearUniqueIDs() {
  {
    // Swapping with an empty map destroys the old one, including its bucket array, at the end of
    // this block. That has to happen before the pool is released, because the map's memory comes
    // from it.
    decltype(fUniqueIDs) empty(&fUniqueIDPool);
    fUniqueIDs.swap(empty);
  }
  // Nothing of the pool is in use any more.
  fUniqueIDPool.release();
  fUniqueIDsErased = 0;
}

void TPlaylist::CountUniqueID(const std::string& iID) {
  auto it = fUniqueIDs.find(iID);
  // A new ID starts at 0 and is raised below, so the first occurrence gives 1.
  if (it == fUniqueIDs.end()) it = fUniqueIDs.emplace(iID, 0).first;
  ++it->second;
}

void TPlaylist::NoteInputChange() {
  // A change that arrives as a message is remembered by its sequence number and can be compared
  // with the start of a calculation. A direct call has no number, so a plain flag has to do.
  if (fHandledMessage != 0) fNewestInputMessage = std::max(fNewestInputMessage, fHandledMessage);
  else fDirectInputChange = true;
}

bool TPlaylist::TimesNeedCalculating() const {
  // These three bits alone ask for no calculation, because their causes are tracked more precisely
  // by the conditions below. Any other bit does. A message counts from equality on: with
  // fCalculatedFrom at 12, message 12 still needs a calculation, while message 11 is already
  // covered.
  constexpr uint32_t observed = CHANGE_LIST_ITEMCHANGED | CHANGE_LIST_METADATACHANGED | PLAYLISTCHANGE_TIMES;
  return (fChanged & ~observed) != 0 || fDirectInputChange || fNewestInputMessage >= fCalculatedFrom || TimingPending();
}

void TPlaylist::MessageReceived(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd) {
  // Has to be set before the base class dispatches the message, since NoteInputChange reads it
  // during the call. The guard resets it to 0, which stands for no message in hand.
  fHandledMessage = iMessage.Sequence;
  struct TEnd {
    uint64_t& Handled;
    ~TEnd() { Handled = 0; }
  } end{fHandledMessage};
  TSerializableList::MessageReceived(iMessage, iRemaining, iBatchEnd);
}

void TPlaylist::CheckChanged(bool& ioNeedsUpdate) {
  TSerializableList::CheckChanged(ioNeedsUpdate);
  // An input of the times changed (a start time, say) though nothing else of
  // the list did. Calculated values written from outside wait for the next run.
  if (!fTimingDirtyRows.empty()) ioNeedsUpdate = true;
}

bool TPlaylist::TryBeginProcessMessage() {
  if (!TSerializableList::TryBeginProcessMessage()) return false;
  // Raised only when the base class has agreed, so that it pairs with the decrement in
  // EndProcessMessage; a refused start must not be followed by an end.
  ++fProcessingMessage;
  return true;
}

void TPlaylist::EndProcessMessage() {
  // The bracket's end calculates: the message in hand is still in flight then.
  struct TEnd {
    std::atomic<int>& Count;
    ~TEnd() { --Count; }
  } end{fProcessingMessage};
  TSerializableList::EndProcessMessage();
}

// An item's change counts as an input of the times whatever iChanges contains; only metadata
// changes are sorted by kind.
void TPlaylist::ItemChanged(TObjectID iID, uint32_t iChanges) {
  NoteTimingRowChanged(iID, false);
  NoteInputChange();
  TSerializableList::ItemChanged(iID, iChanges);
}

void TPlaylist::MetadataChanged(TObjectID iMetadataID, uint32_t iChanges, bool iBroadcast) {
  // The calculation's own results change nothing it reads, also when they
  // come back as a message.
  const bool ownResults = fCalculating && iChanges == METADATACHANGE_CALCULATED;
  if (!(ownResults && fHandledMessage == 0) &&
      (ownResults || NoteTimingRowChanged(iMetadataID, iChanges == METADATACHANGE_CALCULATED)))
    NoteInputChange();
  // An ID changed from outside: the index no longer tells.
  if ((iChanges & METADATACHANGE_UNIQUEID) && !fLoading && !fSettingUniqueID && FindByMetadataID(iMetadataID))
    fUniqueIDsValid = false;
  // This bit becomes PLAYLISTCHANGE_TIMES, which TimesNeedCalculating disregards, so it alone does
  // not set off another run. When no other bit is left, the base class is not told at all.
  if (iChanges & 2) {
    fChanged |= PLAYLISTCHANGE_TIMES;
    iChanges &= ~uint32_t(2);
  }
  if (iChanges == 0) return;
  TSerializableList::MetadataChanged(iMetadataID, iChanges, iBroadcast);
  // State and flags move items in or out of the calculation.
  if (iChanges & (4 | 16 | 32)) Invalidate();
}

void TPlaylist::DoUpdate() {
  TSerializableList::DoUpdate();
  // Mixing comes before the calculation because it may change the items that the times are
  // calculated from. It runs only when the entries or the setting itself changed, not at every
  // update.
  if (IsAutoAutoMixActive() && (fChanged & (CHANGE_LIST_ITEMS | PLAYLISTCHANGE_AUTOAUTOMIX))) AutoMix();
  if (!TimesNeedCalculating()) return;
  // Cleared first, so that it is set afterwards only if this very run has supplied the two counts.
  fCalculatedCountsFresh = false;
  RecalculateTimes(DoGetBaseTime());
  if (fCalculatedCountsFresh) {
    fErrorCount = fCalculatedErrorCount;
    fUnderrunCount = fCalculatedUnderrunCount;
    return;
  }
  // A subclass calculated in its own way: count from the metadata.
  fErrorCount = 0;
  fUnderrunCount = 0;
  for (int i = 0; i < DoGetCount(); ++i) {
    if (CastItem(i).IsError) ++fErrorCount;
    if (CastMetadata(i).Metadata->GetCalculatedDuration(cdtUnderrun) > 0) ++fUnderrunCount;
  }
}

std::string PlaylistItemClassNameFromXML(const ISXMLNodePtr& iNode) {
  // Both notations are read: a node named PlaylistItem carries the class in its Class attribute,
  // while for any other node the name itself is the class, as with a node named Dummy.
  const std::string name = iNode->GetNodeName();
  return name == "PlaylistItem" ? iNode->GetAttribute("Class") : name;
}

void TranslatePlaylistItemClassName(std::string& ioClassName) {
  // The separate classes per audio format are all read as File. The comparison is exact, including
  // upper and lower case, and other names pass through unchanged.
  for (std::string_view legacy : {"MP3File", "MP2File", "OggFile", "WAVFile", "FLACFile", "NetworkFile"})
    if (ioClassName == legacy) ioClassName = "File";
}

std::string TPlaylist::GetClassNameFromXML(const ISXMLNodePtr& iNode) { return PlaylistItemClassNameFromXML(iNode); }

void TPlaylist::TranslateClassName(std::string& ioClassName) {
  TSerializableList::TranslateClassName(ioClassName);
  TranslatePlaylistItemClassName(ioClassName);
}

// ---------------------------------------------------------------- steering defaults

void TPlaylist::DoGetItemPlaybackInfo(int, TItemPlaybackInfo& oInfo) { oInfo.IsPlaying = false; }
// The methods from here on are defaults that a subclass can replace: nothing is playing, no item
// is excluded, and the base time is the stored one.
TBacktimingOptions TPlaylist::GetBacktimingOptions() { return TBacktimingOptions{btoWaitHard}; }
TDateTime TPlaylist::DoGetBaseTime() { return fBaseTime; }
bool TPlaylist::IsItemExcluded(const IPlaylistItemPtr&) { return false; }
bool TPlaylist::IsAutoAutoMixActive() { return fAutoAutoMix; }
void TPlaylist::DoDynamicContentUpdated(int) {}

void TPlaylist::DoAutoMix(IAutoMixRuleListPtr& oRules) {
  // The caller gets a clone, so changing it does not touch the instance's own rules. Without rules
  // it stays null, and AutoMixWithRules then only reverts the snapshots.
  oRules = nullptr;
  if (auto rules = Instance().GetAutoMixRules()) oRules = std::dynamic_pointer_cast<IAutoMixRuleList>(rules->Clone());
}

// ---------------------------------------------------------------- operations

void TPlaylist::UpdateBacktiming() {
  // Whatever the caller changed before this, it changed before this number.
  const uint64_t asked = NextMessageSequence();
  TUpdateScope update(*this);
  // The outermost bracket calculates at its end anyway: once is enough.
  if (fUpdateCount > 1) RecalculateTimes(DoGetBaseTime());
  // Times that are already current are announced all the same.
  else fChanged |= TimesCoverChangesBefore(asked) ? PLAYLISTCHANGE_TIMES : CHANGE_NODETAIL;
  update.End();
}

bool TPlaylist::TimesCoverChangesBefore(uint64_t iSequence) {
  // A known change that is not yet in the times rules out everything that follows, however recent
  // the last calculation is.
  if (fDirectInputChange || fNewestInputMessage >= fCalculatedFrom || TimingPending()) return false;
  // A calculation that began later saw everything.
  if (fCalculatedFrom > iSequence) return true;
  // Otherwise the last one must have ended within the precision of stored
  // times (they depend on the clock too), and every change message made so far
  // must have been handled: a change whose message still waits (or is being
  // handled, waiting for our lock) is not in the times yet.
  constexpr TDateTime MILLISECOND = 0.001 / 86400.0;
  if (Instance().FakeNow() - fCalculatedUntil >= MILLISECOND) return false;
  TMessageQueue* queue = MessageQueue();
  return queue && queue->IsIdle();
}

void TPlaylist::AutoMix() {
  TUpdateScope update(*this);
  IAutoMixRuleListPtr rules;
  DoAutoMix(rules);
  AutoMixWithRules(rules);
  update.End();
}

void TPlaylist::AutoMixWithRules(const IAutoMixRuleListPtr& iRules) {
  TUpdateScope update(*this);
  const int count = DoGetCount();
  std::vector<IPlaylistItemPtr> items(static_cast<size_t>(count));
  std::vector<bool> locked(static_cast<size_t>(count));
  // All reverts come before the first rule. Each item but the first and the last belongs to two
  // pairs, so reverting it between them would undo what the pair before had set.
  for (int i = 0; i < count; ++i) {
    items[i] = DoGetPlaylistItem(i);
    locked[i] = items[i]->GetAutoMixLocked();
    if (!locked[i]) items[i]->RevertSnapshot();
  }
  // A locked item blocks both pairs it belongs to: with A, B and C and only B locked, neither A-B
  // nor B-C is mixed.
  if (iRules)
    for (int i = 0; i + 1 < count; ++i)
      if (!locked[i] && !locked[i + 1]) iRules->Execute(items[i], items[i + 1]);
  update.End();
}

bool TPlaylist::HandleDynamicContent(bool iAllItems) {
  std::vector<IPlaylistItemPtr> collected;
  {
    // The read scope covers only the collecting. The vector's shared pointers keep the items alive
    // once the lock is gone.
    TReadScope read(*this);
    for (int i = 0; i < DoGetCount(); ++i) {
      IPlaylistItemPtr item = DoGetPlaylistItem(i);
      if (iAllItems || item->IsDynamicContent()) collected.push_back(item);
    }
  }
  // Updating may take long: no lock of the playlist meanwhile.
  std::erase_if(collected, [](const IPlaylistItemPtr& iItem) { return !iItem->UpdateDynamicContent(); });
  if (collected.empty()) return false;
  TUpdateScope update(*this);
  for (const auto& item : collected) {
    // The list was unlocked during the update, so an item may have moved or gone. Its index is
    // looked up afresh, and a missing item is skipped.
    const int index = IndexOf(item);
    if (index >= 0) DoDynamicContentUpdated(index);
  }
  if (IsAutoAutoMixActive()) AutoMix();
  update.End();
  return false;
}

void TPlaylist::SkipToTime(TDateTime iTime) {
  TUpdateScope update(*this);
  // The search below relies on calculated start times, so they are brought up to date first.
  RecalculateTimes(DoGetBaseTime());
  int found = -1;
  TDateTime start = -1;
  // Searching from the end finds the last item that has started by iTime. With starts at 10:00,
  // 10:04 and 10:09 and a target of 10:05, that is the second item. If none qualifies, the list
  // stays as it is.
  for (int i = DoGetCount() - 1; i >= 0; --i) {
    start = DoGetPlaylistItemMetadata(i)->GetStartTime(sttCalculated);
    if (start <= iTime) {
      found = i;
      break;
    }
  }
  if (found >= 0) {
    // Each deletion moves the rest up, so index 0 is the next one to go every time, and the item
    // found ends up first.
    for (int i = 0; i < found; ++i) Delete(0);
    IPlaylistItemPtr first = DoGetPlaylistItem(0);
    // An item without a calculated start has no distance to skip into.
    if (first->IsCueable() && start != -1)
      first->SetCuePosition(ptCueIn, first->GetCuePosition(ptCueIn) + (iTime - start) * 86400.0);
  }
  update.End();
}

void TPlaylist::Traverse(const TItemCallback& iCallback) { TraverseEx(iCallback, nullptr, ALL_REGIONS); }

void TPlaylist::TraverseEx(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                           const TSetOfByte& iRegions) {
  TReadScope read(*this);
  for (int i = 0; i < DoGetCount(); ++i) DoGetPlaylistItem(i)->TraverseEx(iBeforeCallback, iAfterCallback, iRegions, true);
}

// The enumerator walks the array taken at this moment, so entries added or removed later do not
// disturb a running loop.
IPlaylistEnumeratorPtr TPlaylist::GetEnumerator() { return std::make_shared<TPlaylistEnumerator>(ToArray()); }

IPlaylistItemPtr TPlaylistEnumerator::GetCurrent() {
  // The checked access throws for an index outside the array; a negative one becomes a huge size_t
  // and throws as well.
  return std::dynamic_pointer_cast<IPlaylistItem>(fItems.at(static_cast<size_t>(fIndex)));
}

// ---------------------------------------------------------------- error checks

std::string TPlaylist::ErrorCheckItem(int iIndex) {
  TUpdateScope update(*this);
  IPlaylistItemPtr item = DoGetPlaylistItem(iIndex);
  IPlaylistItemMetadataPtr md = DoGetPlaylistItemMetadata(iIndex);
  const std::string result = item->ErrorCheck();
  // The flags are read, changed in one place and written back, so the others survive. An item that
  // passes loses an error flag left by an earlier check.
  TPlaylistItemStatusFlags flags = md->GetStatusFlags();
  if (result.empty()) flags.Exclude(pisfError);
  else flags.Include(pisfError);
  md->SetStatusFlags(flags);
  update.End();
  return result;
}

int TPlaylist::ErrorCheck(const IStringsPtr& iMessages, const IProgressIndicatorPtr& iProgressIndicator) {
  TReadScope read(*this);
  // A dummy takes the place of a missing indicator, so the loop needs no null tests. iMessages may
  // be null too and is tested where it is used.
  IProgressIndicatorPtr indicator = iProgressIndicator ? iProgressIndicator : TDummyProgressIndicator::Create();
  IProgressIndicatorAccessPtr progress = indicator->StartProgressWithCount(DoGetCount(), rmNumber);
  int result = 0;
  for (int i = 0; i < DoGetCount(); ++i) {
    IPlaylistItemPtr item = DoGetPlaylistItem(i);
    IPlaylistItemMetadataPtr md = DoGetPlaylistItemMetadata(i);
    const std::string summary = item->GetSummary();
    IProgressIndicatorPtr sub = progress->CreateProgressIndicator(summary, true, acNever);
    IProgressIndicatorAccessPtr subAccess = sub->StartProgress();
    const std::string text = item->ErrorCheck();
    TPlaylistItemStatusFlags flags = md->GetStatusFlags();
    if (!text.empty()) {
      sub->SetError(text);
      if (iMessages) iMessages->Add(summary + ": " + text);
      // Counts the items with an error, not the messages, and an error does not end the loop:
      // every item is checked.
      ++result;
      flags.Include(pisfError);
    } else {
      flags.Exclude(pisfError);
    }
    md->SetStatusFlags(flags);
  }
  return result;
}

// ---------------------------------------------------------------- files

int TPlaylist::InsertFile(int iIndex, const std::string& iFilename, TFileImportTasks iTasks) {
  IFactory& factory = Instance().GetFactory();
  // A damaged playlist file is inserted as far as it could be read, then its damage is raised.
  if (iTasks.Contains(fitUnpackPlaylists) && factory.IsPlaylistFile(iFilename)) {
    // The count is taken from the loaded list, so the result is the number of entries inserted.
    // When there is damage the exception takes the place of the result, although the entries are
    // already in this list.
    TPlaylistLoadResult loaded = LoadPlaylistFile(Instance(), iFilename);
    const int count = loaded.Playlist->GetCount();
    InsertList(iIndex, loaded.Playlist, true);
    if (loaded.Damage) throw EDamagedPlaylistFile(std::move(*loaded.Damage));
    return count;
  }
  IPlaylistItemPtr item;
  try {
    item = Instance().RequireService<IPlaylistItemFileFactory>()->CreatePlaylistItemFromFile(iFilename, iTasks);
  } catch (EDamagedPlaylistFile& e) {
    // The exception may carry the part that could be read. It is inserted before the exception
    // goes on, so the caller sees both the item and the damage.
    if (e.Item) Insert(iIndex, e.Item);
    throw;
  }
  Insert(iIndex, item);
  return 1;
}

int TPlaylist::InsertDirectory(int iIndex, const std::string& iDirectory, TFileImportTasks iTasks) {
  IStringsPtr names = TStringsAdapter::Create();
  std::vector<std::string> entries;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(iDirectory, error))
    entries.push_back((std::filesystem::path(iDirectory) / entry.path().filename()).string());
  // The file system lists entries in no particular order; sorting gives the same playlist each
  // time. A directory that cannot be opened yields no entries, and nothing is inserted.
  std::sort(entries.begin(), entries.end());
  names->AddStringArray(entries);
  return InsertFiles(iIndex, names, iTasks);
}

int TPlaylist::InsertFiles(int iIndex, const IStringsPtr& iFiles, TFileImportTasks iTasks) {
  return InsertFilesEx(iIndex, iFiles, iTasks, TDummyProgressIndicator::Create());
}

int TPlaylist::InsertFilesEx(int iIndex, const IStringsPtr& iFiles, TFileImportTasks iTasks,
                             const IProgressIndicatorPtr& iProgressIndicator) {
  IProgressIndicatorPtr indicator = iProgressIndicator ? iProgressIndicator : TDummyProgressIndicator::Create();
  IFactory& factory = Instance().GetFactory();
  std::vector<std::string> names;
  for (int i = 0; i < iFiles->GetCount(); ++i) {
    const std::string name = iFiles->GetItem(i);
    std::error_code error;
    // A path that is no directory is taken as named, without a test of its type. Only what is
    // found inside a directory has to pass IsAudioFile.
    if (!std::filesystem::is_directory(name, error)) {
      names.push_back(name);
      continue;
    }
    IStringsPtr found = FindFiles(IncludeTrailingPathDelimiterIfNotEmpty(name) + "*.*", true);
    for (int k = 0; k < found->GetCount(); ++k)
      if (factory.IsAudioFile(found->GetItem(k))) names.push_back(found->GetItem(k));
  }
  // The files are gathered in a list of their own and inserted in one step. If something other
  // than damage is thrown on the way, this list has not received any of them.
  IPlaylistPtr list = factory.CreatePlaylist();
  ISimpleProgressIndicatorAccessPtr progress =
      indicator->StartSimpleProgress(static_cast<int64_t>(names.size()), rmNumber);
  // Damaged playlist files give what could be read; the others are inserted
  // whole, and the damage of all of them is raised at the end.
  std::vector<TPlaylistFileDamage> damages;
  {
    TUpdateScope update(*this);
    for (const auto& name : names) {
      progress->SetCurrentItem(name);
      try {
        // Appends at the current end, so the order of the names is kept even when a playlist file
        // brings in several entries.
        list->InsertFile(list->GetCount(), name, iTasks);
      } catch (const EDamagedPlaylistFile& e) {
        damages.insert(damages.end(), e.Damages.begin(), e.Damages.end());
      }
      progress->StepIt();
    }
    InsertList(iIndex, list, true);
    update.End();
  }
  if (!damages.empty()) throw EDamagedPlaylistFile(std::move(damages));
  // This is the number of files processed. An unpacked playlist with ten entries counts as 1 here,
  // unlike in InsertFile.
  return static_cast<int>(names.size());
}

void TPlaylist::LoadFromFileEx(const std::string& iFilename, const IItemLookupPtr& iLookup,
                               const IProgressIndicatorPtr& iProgressIndicator) {
  // A damaged file leaves what could be read, then its damage is raised.
  TPlaylistLoadResult loaded = LoadPlaylistFile(Instance(), iFilename, iLookup, iProgressIndicator);
  // Assign replaces the present content only after the file has been read; if the reading itself
  // throws, the list stays as it was.
  Assign(loaded.Playlist);
  if (loaded.Damage) throw EDamagedPlaylistFile(std::move(*loaded.Damage));
}

void TPlaylist::LoadFromFile(const std::string& iFilename) { LoadFromFileEx(iFilename, nullptr, nullptr); }

void TPlaylist::SaveToFileWithFilter(const std::string& iFilename, const std::string& iFilter) {
  try {
    // The exporter gets a copy, so changes made to this list while the file is being written do
    // not reach it.
    auto clone = std::dynamic_pointer_cast<IPlaylist>(Clone());
    const std::string extension = ExtractFileExtAnySeparator(iFilename);
    // Exporters are asked for the extension without its dot: ".xyz" becomes "xyz". The test for an
    // empty one guards substr(1), which would throw on an empty string.
    const std::string bare = extension.empty() ? extension : extension.substr(1);
    IFactoryClassPtr found;
    for (const IFactoryClassPtr& candidate : Instance().GetFactory().GetClasses(IPlaylistExporter::IID)) {
      // A filter names the class ID and takes precedence, so the extension is not consulted at
      // all. Without one, the first exporter that supports the extension is used.
      if (!iFilter.empty()) {
        if (candidate->GetClassID() == iFilter) found = candidate;
      } else if (auto storage = std::dynamic_pointer_cast<IFileStorageClass>(candidate)) {
        if (storage->SupportsExtension(bare)) found = candidate;
      }
      if (found) break;
    }
    if (!found) {
      if (!iFilter.empty()) throw EMessage("Unknown file filter: " + iFilter);
      throw EMessage("Unknown file extension: " + extension);
    }
    auto exporter = std::dynamic_pointer_cast<IPlaylistExporter>(found->CreateInstance(Instance()));
    if (!exporter) throw EIntfCastError("Interface not supported");
    exporter->SavePlaylist(clone, iFilename, TDummyProgressIndicator::Create());
  } catch (const std::exception& e) {
    // Every standard exception, including the two about an unknown filter or extension, leaves as
    // one type with a common prefix, so callers have a single type to catch.
    throw Exception(std::string("Error saving playlist: ") + e.what());
  }
}

void TPlaylist::SaveToFile(const std::string& iFilename) { SaveToFileWithFilter(iFilename, ""); }

// ---------------------------------------------------------------- registration

void RegisterPlaylistClasses(TFactoryRegistry& iFactory) {
  // Both classes are registered under the same interface, so a look-up by IPlaylist::IID has to
  // reckon with more than one candidate.
  iFactory.RegisterClass<TPlaylist>(IPlaylist::IID);
  iFactory.RegisterClass<TTemporaryPlaylist>(IPlaylist::IID);
}

}  // namespace skarvel
