/*
 * Implements the common part of a playlist item: its fields, its locking and change reporting, and
 * the fixed steps around the hooks that derived classes fill in. A description ties each stored
 * field to its key, its save filter and its change bits, and the setters pass a change bit along
 * with the new value. Public operations open a read or update bracket first and then call a Do...
 * hook, so the hooks run with the item's lock held. Attribute lists handed out lock through the
 * item as well, and edits to them come back as item changes. A separate table, guarded by its own
 * mutex, maps class configurations to item categories.
 */
#include "Playlist/PlaylistItem.h"

#include <cmath>
#include <map>
#include <mutex>

#include "Classes/objects/GeneralTools.h"
#include "Classes/lists/StringsAdapter.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

IPlaylistItemLoadReport::~IPlaylistItemLoadReport() = default;

// ---------------------------------------------------------------- item category per class

namespace {

// A function-local static is built on first use, so a class description that runs during static
// initialization still finds a working mutex. The table below is made the same way for the same
// reason.
std::mutex& CategoryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Keyed by the class configuration being built: the descriptions of a class
// and its ancestors all write into that one configuration, root first, so a
// derived class's declaration wins and a silent one inherits.
std::map<const TClassConfig*, TPlaylistItemCategory>& Categories() {
  static std::map<const TClassConfig*, TPlaylistItemCategory> categories;
  return categories;
}

}  // namespace

// Records the category for the configuration that the description is currently filling. The key is
// the address of that configuration, and entries are not removed here, so a configuration has to
// stay at its address for as long as it is looked up.
void ItemCategoryAttribute(TClassDescription& iDescription, TPlaylistItemCategory iCategory) {
  std::lock_guard<std::mutex> guard(CategoryMutex());
  // Plain assignment is needed here, because it overwrites. For a derived class, the base
  // description first stores picOther under the derived configuration, and the derived description
  // then replaces it; an insert would keep the first value and the derived declaration would be
  // lost.
  Categories()[&iDescription.Config()] = iCategory;
}

// A configuration without an entry is no error and counts as picOther. The result holds a
// reference to iConfig, not a copy, so it must not outlive that configuration.
TPlaylistItemClassConfig GetPlaylistItemClassConfig(const TClassConfig& iConfig) {
  std::lock_guard<std::mutex> guard(CategoryMutex());
  auto found = Categories().find(&iConfig);
  return {iConfig, found == Categories().end() ? picOther : found->second};
}

// ---------------------------------------------------------------- locks and views

// The item's lock as an IMutex for its attribute views. It forwards to the
// lock the item has at the moment, which changes when a playlist takes the
// item and makes it share the playlist's lock: a view that waited for the
// old lock while it was replaced takes the new one, as the item's brackets do.
class TPlaylistItem::TItemLock final : public IMutex {
 public:
  explicit TItemLock(TPlaylistItem& iItem) : fItem(iItem) {}
  void Lock() override { fItem.BeginRead(); }
  // Returns true only while holding the mutex that the item uses at that moment, and false as soon
  // as one wait fails, with nothing held.
  bool LockWithTimeout(uint32_t iTimeout) override {
    for (;;) {
      IMutex& mutex = fItem.Mutex();
      if (!mutex.LockWithTimeout(iTimeout)) return false;
      // The item may have changed its lock during the wait. If this call waited for mutex A and
      // the item now uses B, holding A protects nothing, so A is released and the loop goes on to
      // B.
      if (&mutex == &fItem.Mutex()) return true;
      mutex.Unlock();
    }
  }
  // Goes through the same loop, so that a try also cannot succeed with a lock the item has already
  // given up.
  bool TryLock() override { return LockWithTimeout(0); }
  void Unlock() override { fItem.EndRead(); }

 private:
  TPlaylistItem& fItem;
};

// A view of the attribute list handed to callers. It locks with the item's
// lock, so edits through it never race with the item's own use of the list,
// and it keeps the item alive, so a view kept longer never points at a
// freed list.
class TPlaylistItem::TAttributesView final : public TStringsAdapter {
 public:
  TAttributesView(TStringList& iList, IMutexPtr iLock, std::shared_ptr<TInstanceObject> iItem)
      : TStringsAdapter(TPrivate{}, &iList, std::move(iLock)), fItem(std::move(iItem)) {}

 private:
  std::shared_ptr<TInstanceObject> fItem;
};


// ---------------------------------------------------------------- class description

void TPlaylistItem::DescribeClass(TClassDescription& d) {
  using T = TPlaylistItem;
  // Filter names the bit that leaves a field out of a filtered save, and Change names the bits
  // reported for it. With ITEMFILTER_SIDECAR, which is 0x80 | 0x10 = 0x90, Database and DatabaseID
  // are both left out because both carry 0x80, while ExternalID with 0x40000 is kept.
  d.TypeDescription("Playlist item")
      .XMLNodeName("PlaylistItem")
      .MessageQueue(mqtDefault)
      .ChangeMessage(MSG_PLAYLISTITEM_CHANGE);
  // The base description runs for derived classes too, so this is the value that a derived class
  // without its own declaration ends up with.
  ItemCategoryAttribute(d, picOther);
  TFieldDeclarer<T> f(d);
  f.String("Title", &T::fTitle).Filter(ITEMFILTER_TITLE).Change(ITEMCHANGE_GENERAL);
  f.String("Artist", &T::fArtist).Filter(ITEMFILTER_ARTIST).Change(ITEMCHANGE_GENERAL);
  // The default given here is the one a new item receives in AfterClassConfig. It has to agree
  // with the initializer of the member in the class; the same goes for Timing and Color.
  f.Enum("Type", &T::fItemType, pitUnknown).Filter(ITEMFILTER_TYPE).Change(ITEMCHANGE_ITEMTYPE);
  f.TimeValue("Duration", &T::fDuration).Filter(ITEMFILTER_DURATION).Change(ITEMCHANGE_DURATION);
  f.String("EndType", &T::fEndType).Filter(ITEMFILTER_ENDTYPE).Change(ITEMCHANGE_GENERAL);
  f.String("Comment", &T::fComment).Filter(ITEMFILTER_COMMENT).Change(ITEMCHANGE_COMMENT);
  f.String("Database", &T::fDatabase).Filter(ITEMFILTER_DATABASE).Change(ITEMCHANGE_GENERAL);
  f.String("DatabaseID", &T::fDatabaseID).Filter(ITEMFILTER_DATABASE).Change(ITEMCHANGE_GENERAL);
  f.String("ExternalID", &T::fExternalID).Filter(ITEMFILTER_EXTERNALID).Change(ITEMCHANGE_GENERAL);
  f.Enum("Timing", &T::fTiming, timNormal).Filter(ITEMFILTER_TIMING).Change(ITEMCHANGE_GENERAL);
  f.String("IconFilename", &T::fIconFilename).Filter(ITEMFILTER_PICTURE).Change(ITEMCHANGE_PICTURE);
  f.Bytes("IconData", &T::fIconData).Filter(ITEMFILTER_PICTURE).Change(ITEMCHANGE_PICTURE);
  // Bound to the adapter instead of the raw list, so access through this field takes the item's
  // lock. The constructor therefore has to create the adapter.
  f.StringsMap("Attributes", "Item", "Name", "Value", false, &T::fAttributesAdapter)
      .Filter(ITEMFILTER_ATTRIBUTES)
      .Change(ITEMCHANGE_GENERAL);
  // An item's action lists are stored like any nested object, but copying an
  // item always copies the actions: a plain assignment would put the same
  // action objects into the lists of two items, each list then claiming to own
  // them and lending them its lock.
  constexpr TNestedFieldMode ownActions{.AlwaysDeepCopy = true, .OmitIfEmpty = true};
  f.Serializable("StartActions", &T::fStartActions, ownActions);
  f.Serializable("StopActions", &T::fStopActions, ownActions);
  f.EnumSet("Options", "", &T::fOptions).Filter(ITEMFILTER_OPTIONS).Change(ITEMCHANGE_GENERAL);
  f.Boolean("Customized", &T::fCustomized).Filter(ITEMFILTER_CUSTOMIZED).Change(ITEMCHANGE_CUSTOMIZED);
  f.Color("Color", &T::fColor, clNone).Filter(ITEMFILTER_COLOR).Change(ITEMCHANGE_COLOR);
  // Only the frame is declared as a field. fFixTime is missing from this description, so code that
  // works from the declared fields does not cover it; DoAssign copies it by hand.
  f.Integer("FixTimeFrame", &T::fFixTimeFrame).Change(CHANGE_ALL);
  f.Boolean("HasSnapshot", &T::fHasSnapshot).Filter(ITEMFILTER_SNAPSHOT).Change(CHANGE_ALL);
  f.Boolean("AutoMixLocked", &T::fAutoMixLocked).Filter(ITEMFILTER_SNAPSHOT).Change(CHANGE_ALL);
}

// ---------------------------------------------------------------- life cycle

TPlaylistItem::TPlaylistItem(IInstanceData& iInstance) : TSerializableObject(iInstance) {
  fItemLock = std::make_shared<TItemLock>(*this);
  fAttributes.SetCaseSensitive(true);
  // Edits reach the list through adapters and bypass the setters, so this callback is what turns
  // them into an item change. It captures the bare item pointer, which is why the destructor
  // removes it.
  fAttributes.OnChange = [this] {
    BeginUpdate();
    fChanged |= ITEMCHANGE_GENERAL;
    EndUpdate();
  };
  fAttributesAdapter = TStringsAdapter::Create(fAttributes, fItemLock);
  // One look-up of the class serves both lists.
  const IFactoryClassPtr actionListClass = FindHighestPriorityClass(iInstance, IActionList::IID);
  fStartActions = NewActionList(iInstance, actionListClass);
  fStopActions = NewActionList(iInstance, actionListClass);
}

// The callback is removed before the members go, so that clearing the list cannot open an update
// bracket on an item that is being destroyed. The adapter is dropped while the list it points to
// still exists.
TPlaylistItem::~TPlaylistItem() {
  SetDeleting();
  fAttributes.OnChange = nullptr;
  fAttributesAdapter.reset();
  fStartActions.reset();
  fStopActions.reset();
}

void TPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  // The fields take their declared defaults here; what a new item differs in
  // comes after that.
  TSerializableObject::AfterClassConfig(iConfig);
  // Has to follow the base call, which would otherwise overwrite the title with its declared
  // default. A new item thus starts out titled with the description of its class.
  fTitle = iConfig.Description;
}

// Gives null when there is no class, and also when the created object does not implement
// IActionList. An item can therefore exist without action lists.
IActionListPtr TPlaylistItem::NewActionList(IInstanceData& iInstance, const IFactoryClassPtr& iClass) {
  if (!iClass) return nullptr;
  return std::dynamic_pointer_cast<IActionList>(iClass->CreateInstance(iInstance));
}

// Both helpers are declared noreturn, which is what lets the getters further down have a result
// type but no return statement.
void TPlaylistItem::RaiseNotPlayable() { throw Exception("Item is not playable"); }
void TPlaylistItem::RaiseNotCueable() { throw Exception("Item is not cueable"); }

// ---------------------------------------------------------------- plain fields

std::string TPlaylistItem::GetTitle() { return ReadField(fTitle); }
void TPlaylistItem::SetTitle(const std::string& iValue) { WriteFieldEx(fTitle, iValue, ITEMCHANGE_GENERAL); }
std::string TPlaylistItem::GetArtist() { return ReadField(fArtist); }
void TPlaylistItem::SetArtist(const std::string& iValue) { WriteFieldEx(fArtist, iValue, ITEMCHANGE_GENERAL); }
std::string TPlaylistItem::GetComment() { return ReadField(fComment); }
void TPlaylistItem::SetComment(const std::string& iValue) { WriteFieldEx(fComment, iValue, ITEMCHANGE_COMMENT); }
TPlaylistItemType TPlaylistItem::GetItemType() { return ReadField(fItemType); }
void TPlaylistItem::SetItemType(TPlaylistItemType iValue) { WriteFieldEx(fItemType, iValue, ITEMCHANGE_ITEMTYPE); }
TTimeValue TPlaylistItem::GetDuration() { return ReadField(fDuration); }
void TPlaylistItem::SetDuration(TTimeValue iValue) { WriteTimeValueEx(fDuration, ITEMCHANGE_DURATION, iValue, 0.001); }

TTimeValue TPlaylistItem::GetEffectivePlaybackDuration() { return GetEffectivePlaybackDurationEx({}); }
// Final in the class: derived classes change the result by overriding
// EffectivePlaybackDurationLocked, which also serves callers that already hold the read bracket.
// The base version ignores the cue position set and returns fDuration, so an item of 180 seconds
// answers 180.
TTimeValue TPlaylistItem::GetEffectivePlaybackDurationEx(TCuePositionTypes iIgnoreCuePositions) {
  TReadScope read(*this);
  return EffectivePlaybackDurationLocked(iIgnoreCuePositions);
}
TTimeValue TPlaylistItem::GetEffectivePlaybackEnd() { return GetEffectivePlaybackEndEx({}); }
// Without cue positions playback starts at 0, so the end equals the duration. A derived class
// whose start can move has to override the end and the display values as well as the duration.
TTimeValue TPlaylistItem::GetEffectivePlaybackEndEx(TCuePositionTypes) { return GetDuration(); }
TTimeValue TPlaylistItem::GetEffectiveDisplayDuration() { return GetDuration(); }
TTimeValue TPlaylistItem::GetEffectiveDisplayEnd() { return GetDuration(); }
TTimeValue TPlaylistItem::GetEffectivePreroll() { return 0; }
TTimeValue TPlaylistItem::GetAudibleDuration() { return GetDuration(); }

std::string TPlaylistItem::GetEndType() { return ReadField(fEndType); }
void TPlaylistItem::SetEndType(const std::string& iValue) { WriteFieldEx(fEndType, iValue, ITEMCHANGE_GENERAL); }
TColor TPlaylistItem::GetColor() { return ReadField(fColor); }
void TPlaylistItem::SetColor(TColor iValue) { WriteFieldEx(fColor, iValue, ITEMCHANGE_COLOR); }
std::string TPlaylistItem::GetDatabase() { return ReadField(fDatabase); }
void TPlaylistItem::SetDatabase(const std::string& iValue) { WriteFieldEx(fDatabase, iValue, ITEMCHANGE_GENERAL); }
std::string TPlaylistItem::GetDatabaseID() { return ReadField(fDatabaseID); }
void TPlaylistItem::SetDatabaseID(const std::string& iValue) { WriteFieldEx(fDatabaseID, iValue, ITEMCHANGE_GENERAL); }
std::string TPlaylistItem::GetExternalID() { return ReadField(fExternalID); }
void TPlaylistItem::SetExternalID(const std::string& iValue) { WriteFieldEx(fExternalID, iValue, ITEMCHANGE_GENERAL); }

// Each call makes a new view on the same list, so edits through one view are visible in the
// others. The view needs the item as well as the lock, because the lock object itself only refers
// to the item.
IStringsPtr TPlaylistItem::GetAttributes() {
  TReadScope read(*this);
  // Gives null when no shared_ptr owns the item, as in a constructor. Such a view does not extend
  // the item's life and must not be kept longer than the item.
  std::shared_ptr<TInstanceObject> self = weak_from_this().lock();
  return std::make_shared<TAttributesView>(fAttributes, fItemLock, std::move(self));
}

// IsPlayable and IsCueable are derived from this set, so a derived class that can play or cue
// declares it here, and replaces the raising methods below that it then supports.
TPlaylistItemCapabilities TPlaylistItem::GetCapabilities() { return {}; }
TPlaylistItemOptions TPlaylistItem::GetOptions() { return ReadField(fOptions); }
void TPlaylistItem::SetOptions(TPlaylistItemOptions iValue) { WriteFieldEx(fOptions, iValue, ITEMCHANGE_GENERAL); }
bool TPlaylistItem::GetCustomized() { return ReadField(fCustomized); }
void TPlaylistItem::SetCustomized(bool iValue) { WriteFieldEx(fCustomized, iValue, ITEMCHANGE_CUSTOMIZED); }
TTiming TPlaylistItem::GetTiming() { return ReadField(fTiming); }
void TPlaylistItem::SetTiming(TTiming iValue) { WriteFieldEx(fTiming, iValue, ITEMCHANGE_GENERAL); }
TDateTime TPlaylistItem::GetFixTime() { return ReadField(fFixTime); }
void TPlaylistItem::SetFixTime(TDateTime iValue) { WriteFieldEx(fFixTime, iValue, CHANGE_ALL); }
int TPlaylistItem::GetFixTimeFrame() { return ReadField(fFixTimeFrame); }
void TPlaylistItem::SetFixTimeFrame(int iValue) { WriteFieldEx(fFixTimeFrame, iValue, CHANGE_ALL); }

std::string TPlaylistItem::GetIconFilename() { return ReadField(fIconFilename); }
void TPlaylistItem::SetIconFilename(const std::string& iValue) {
  WriteFieldEx(fIconFilename, iValue, ITEMCHANGE_PICTURE);
}
TBytes TPlaylistItem::GetIconData() { return ReadField(fIconData); }
void TPlaylistItem::SetIconData(const TBytes& iValue) { WriteFieldEx(fIconData, iValue, ITEMCHANGE_PICTURE); }

std::string TPlaylistItem::GetSummary() { return GetObjectClassDescription() + " (" + GetTitle() + ")"; }

TPlaylistItemCategory TPlaylistItem::GetItemCategory() { return GetItemClassConfig().ItemCategory; }
bool TPlaylistItem::IsPlayable() { return GetCapabilities().Contains(picPlayable); }
bool TPlaylistItem::IsCueable() { return GetCapabilities().Contains(picCueable); }
// Decided by the implemented interface and not by a capability: a derived class becomes a file
// item by implementing IFilePlaylistItem, with no override needed here.
bool TPlaylistItem::IsFile() { return dynamic_cast<IFilePlaylistItem*>(this) != nullptr; }
IFilePlaylistItemPtr TPlaylistItem::AsFile() { return Ref<IFilePlaylistItem>(); }

// The public method takes the lock and the hook answers under it. Overrides of DoIsEmpty and of
// the similar hooks can read the fields directly.
bool TPlaylistItem::IsEmpty() {
  TReadScope read(*this);
  return DoIsEmpty();
}

bool TPlaylistItem::IsDynamicContent() {
  TReadScope read(*this);
  // The option can only add to the answer of the class: setting it makes an item dynamic, but
  // clearing it does not make a dynamic class static.
  return fOptions.Contains(pioDynamicContent) || DoIsDynamicContent();
}

// The base item has no regions, so the default offered by the caller is ignored and the set is
// empty.
TSetOfByte TPlaylistItem::GetRegions(uint8_t) { return {}; }
// Null when no action list class was available at construction, so callers have to check.
// Otherwise this is the item's own list, shared with the caller and not copied.
IActionListPtr TPlaylistItem::GetStartActions() { return ReadField(fStartActions); }
IActionListPtr TPlaylistItem::GetStopActions() { return ReadField(fStopActions); }

bool TPlaylistItem::HasSnapshot() { return ReadField(fHasSnapshot); }
bool TPlaylistItem::GetAutoMixLocked() { return ReadField(fAutoMixLocked); }
void TPlaylistItem::SetAutoMixLocked(bool iValue) { WriteFieldEx(fAutoMixLocked, iValue, CHANGE_ALL); }

// ---------------------------------------------------------------- what only playable or cueable items do

TTimeValue TPlaylistItem::GetFadeDuration() { RaiseNotPlayable(); }
void TPlaylistItem::SetFadeDuration(TTimeValue) { RaiseNotPlayable(); }
double TPlaylistItem::GetAmplification() { RaiseNotPlayable(); }
void TPlaylistItem::SetAmplification(double) { RaiseNotPlayable(); }
// Unlike the fade and amplification getters, reading the padding does not raise: 0 is a valid
// answer for an item without padding, so it can be summed over mixed items. Only setting it is
// refused.
TTimeValue TPlaylistItem::GetPadding() { return 0; }
void TPlaylistItem::SetPadding(TTimeValue) { RaiseNotPlayable(); }
TTimeValue TPlaylistItem::GetSnapshotPadding() { return 0; }
IAudioSourcePtr TPlaylistItem::BuildSource(TAudioPurpose) { RaiseNotPlayable(); }
TTimeValue TPlaylistItem::GetCuePosition(TCuePositionType) { RaiseNotCueable(); }
void TPlaylistItem::SetCuePosition(TCuePositionType, TTimeValue) { RaiseNotCueable(); }
TTimeValue TPlaylistItem::GetSnapshotCuePosition(TCuePositionType) { RaiseNotCueable(); }
TTimeValue TPlaylistItem::GetEffectiveCuePosition(TCuePositionType) { RaiseNotCueable(); }
TCuePositions TPlaylistItem::GetEffectiveCuePositions() { RaiseNotCueable(); }
ICueDataPtr TPlaylistItem::GetCueData() { RaiseNotCueable(); }
IEnvelopePtr TPlaylistItem::GetVolumeEnvelope() { RaiseNotCueable(); }
IEnvelopePtr TPlaylistItem::GetSnapshotVolumeEnvelope() { RaiseNotCueable(); }
IEnvelopePtr TPlaylistItem::GetEffectiveVolumeEnvelope() { RaiseNotCueable(); }
double TPlaylistItem::GetPitch() { RaiseNotCueable(); }
void TPlaylistItem::SetPitch(double) { RaiseNotCueable(); }
double TPlaylistItem::GetTempo() { RaiseNotCueable(); }
void TPlaylistItem::SetTempo(double) { RaiseNotCueable(); }
TTimeValue TPlaylistItem::GetFadeEnd() { RaiseNotCueable(); }

// Validates the type before it goes into the set, since an enum value cast from a stored or
// foreign number may lie outside 0 to CUE_POSITION_TYPE_COUNT - 1. Derived classes only need to
// override AutoSearchPositions to support both calls.
void TPlaylistItem::AutoSearchPosition(TCuePositionType iType) {
  if (static_cast<int>(iType) < 0 || static_cast<int>(iType) >= CUE_POSITION_TYPE_COUNT)
    throw ERangeError("Range check error");
  AutoSearchPositions(TCuePositionTypes{iType});
}

void TPlaylistItem::AutoSearchPositions(TCuePositionTypes) { throw Exception("Item does not support auto cue"); }

// ---------------------------------------------------------------- checks

std::string TPlaylistItem::ErrorCheck() {
  // An update bracket: the check may take the duration from the audio.
  TUpdateScope update(*this);
  // The order decides when both options are set: ignoring wins and the item counts as free of
  // errors. An empty text means no error throughout these checks.
  if (fOptions.Contains(pioErrorCheckIgnore)) return {};
  if (fOptions.Contains(pioErrorCheckError)) return "Item marked as erroneous in options";
  return DoErrorCheck();
}

// Uses the building of the on-air source as the test: whatever exception that raises becomes the
// error text. Items that are not playable pass without a test, since BuildSource would raise for
// them. It may write the duration, so it must run inside the update bracket that ErrorCheck opens.
std::string TPlaylistItem::DoErrorCheck() {
  if (!IsPlayable()) return {};
  try {
    IAudioSourcePtr source = BuildSource(apOnAir);
    // A null source is not reported as an error. A stored duration of 180 becomes 182.5 if a
    // cueable source reports that, unless pioDontUpdateDuration protects the stored value.
    if (source && source->IsCueable() && !fOptions.Contains(pioDontUpdateDuration))
      WriteTimeValueEx(fDuration, CHANGE_ALL, source->GetDuration(), 0.001);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

IStringsPtr TPlaylistItem::ConsistencyCheck() {
  TReadScope read(*this);
  return DoConsistencyCheck();
}

// Returns a new empty list instead of null, so an override can call this and add its findings to
// the result.
IStringsPtr TPlaylistItem::DoConsistencyCheck() { return TStringsAdapter::Create(); }

// ---------------------------------------------------------------- walks over contained items

void TPlaylistItem::Traverse(const TItemCallback& iCallback, bool iIncludeCurrent) {
  TraverseEx(iCallback, nullptr, ALL_REGIONS, iIncludeCurrent);
}

// Calls the first callback before the contained items and the second after them, which lets a
// caller track nesting. Either may be empty, so overrides of DoTraverse must test them too. The
// callbacks run with this item's read bracket held, so slow work in them keeps writers waiting.
// iIncludeCurrent concerns this item only.
void TPlaylistItem::TraverseEx(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                               const TSetOfByte& iRegions, bool iIncludeCurrent) {
  TReadScope read(*this);
  if (iIncludeCurrent && iBeforeCallback) iBeforeCallback(Ref<IPlaylistItem>());
  DoTraverse(iBeforeCallback, iAfterCallback, iRegions);
  if (iIncludeCurrent && iAfterCallback) iAfterCallback(Ref<IPlaylistItem>());
}

void TPlaylistItem::DoTraverse(const TItemCallback&, const TItemCallback&, const TSetOfByte&) {}

void TPlaylistItem::ExpandVariables(TDateTime iTime, bool& oChanged) {
  TUpdateScope update(*this);
  // This also ends the walk: contained items are not reached from here when their container lacks
  // the option, even if they have it themselves.
  if (!fOptions.Contains(pioExpandVariables)) return;
  bool changed = false;
  DoExpandVariables(changed, iTime);
  // Each contained item acts only when it has the option itself.
  Traverse([&](const IPlaylistItemPtr& iItem) { iItem->ExpandVariables(iTime, changed); }, false);
  // The result is only ever set to true, so a caller can pass one flag through many items and
  // learn whether at least one of them changed.
  if (changed) oChanged = true;
}

void TPlaylistItem::DoExpandVariables(bool&, TDateTime) {}

// Works in two passes. The walk only collects the file items, including this one if it is a file,
// and the sources are built after the walk's read bracket has closed, so opening files does not
// hold that lock. The collected references keep items alive even if they leave their container in
// between. The result is true when a duration differed from its source.
bool TPlaylistItem::UpdateDynamicContent() {
  std::vector<IPlaylistItemPtr> files;
  Traverse(
      [&](const IPlaylistItemPtr& iItem) {
        if (iItem->IsFile()) files.push_back(iItem);
      },
      true);
  bool changed = false;
  for (const auto& item : files) {
    try {
      IAudioSourcePtr source = item->BuildSource(apUpdateDynamicContent);
      if (!source) continue;
      const TTimeValue duration = source->GetDuration();
      if (duration != item->GetDuration()) {
        item->SetDuration(duration);
        changed = true;
      }
    } catch (const std::exception&) {
      // One unreadable file does not keep the others from being updated.
    }
  }
  return changed;
}

// ---------------------------------------------------------------- snapshots

void TPlaylistItem::CreateSnapshot(bool iForce) {
  TUpdateScope update(*this);
  if (fHasSnapshot && !iForce) return;
  DoCreateSnapshot();
  // Set only after the hook has returned: if the hook throws, the item does not claim a snapshot
  // that was not completed.
  fHasSnapshot = true;
  fChanged |= CHANGE_ALL;
}

void TPlaylistItem::DeleteSnapshot() {
  TUpdateScope update(*this);
  if (!fHasSnapshot) return;
  DoDeleteSnapshot();
  fHasSnapshot = false;
  fChanged |= CHANGE_ALL;
}

// Reverting uses up the snapshot. The flag is cleared and DoDeleteSnapshot is not called, so an
// override of DoRevertSnapshot has to drop its saved data itself. A separate change bit marks the
// revert.
void TPlaylistItem::RevertSnapshot() {
  TUpdateScope update(*this);
  if (!fHasSnapshot) return;
  DoRevertSnapshot();
  fHasSnapshot = false;
  fChanged |= ITEMCHANGE_SNAPSHOTREVERTED;
}

// ---------------------------------------------------------------- copying

void TPlaylistItem::DoAssign(TSerializableObject& iSource, bool iCopy) {
  // Checked first, so that a refused source leaves this item as it was.
  auto* source = dynamic_cast<IPlaylistItem*>(&iSource);
  if (!source) throw EIntfCastError("Interface not supported");
  TSerializableObject::DoAssign(iSource, iCopy);
  // The fixed time is not among the declared fields, so it is copied here after the base has done
  // its part. It is read through the interface, so the source can be an item of another class.
  fFixTime = source->GetFixTime();
}

// Returned as a copy, so later changes to the item's list do not reach the caller.
std::vector<std::string> TPlaylistItem::GetLoadProblems() { return ReadField(fLoadProblems); }

}  // namespace skarvel
