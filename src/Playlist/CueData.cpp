/*
 * Implements the markers placed along a piece of audio, the list that holds them and the loading
 * of that list from text files. A load parses the whole file first and then swaps the content
 * under a single update lock, so readers meet either the old markers or the new ones. Lookups and
 * enumeration hand items back by casting the list's generic entries to the marker interface, which
 * works because ValidateItem refuses anything else. A marker is ready for use only after
 * AfterClassConfig has followed its constructor.
 */
#include "Playlist/CueData.h"

#include <algorithm>
#include <mutex>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueSheet.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/FileNames.h"

namespace skarvel {

ICueDataItem::~ICueDataItem() = default;
IAddableCueDataItem::~IAddableCueDataItem() = default;
ITrackCueDataItem::~ITrackCueDataItem() = default;
ICueDataEnumerator::~ICueDataEnumerator() = default;
ICueData::~ICueData() = default;

namespace {

// The type of new track markers is one of the import settings; an instance
// without them leaves the type unset.
TPlaylistItemType DefaultTrackItemType(IInstanceData& iInstance) {
  if (auto settings = iInstance.GetService<IFactoryImportSettings>()) return settings->GetDefaultTrackCueDataItemType();
  return pitUnknown;
}

}  // namespace

// ---------------------------------------------------------------- TBaseCueDataItem

void TBaseCueDataItem::DescribeClass(TClassDescription& d) {
  d.TypeDescription("Cue data item").XMLNodeName("CueDataItem");
  TFieldDeclarer<TBaseCueDataItem> f(d);
  f.TimeValue("Position", &TBaseCueDataItem::fPosition).XMLAttribute();
}

// The position is only parked in fInitialPosition here; fPosition itself stays 0 until
// AfterClassConfig copies it over.
TBaseCueDataItem::TBaseCueDataItem(IInstanceData& iInstance, TTimeValue iPosition)
    : TSerializableObject(iInstance), fInitialPosition(iPosition) {}

void TBaseCueDataItem::AfterClassConfig(const TClassConfig& iConfig) {
  // The declared defaults are set here, after construction; the position
  // given to the constructor comes on top of them.
  TSerializableObject::AfterClassConfig(iConfig);
  fPosition = fInitialPosition;
}

// Takes the lock once and leaves the text to the virtual DoGetParameters, so overrides read their
// fields directly.
std::string TBaseCueDataItem::GetParameters() {
  TReadScope read(*this);
  return DoGetParameters();
}

// ---------------------------------------------------------------- TTrackCueDataItem

void TTrackCueDataItem::DescribeClass(TClassDescription& d) {
  using T = TTrackCueDataItem;
  d.ClassID("Track").Description("Track Marker");
  TFieldDeclarer<T> f(d);
  f.String("Title", &T::fTitle);
  f.String("Artist", &T::fArtist);
  f.String("Filename", &T::fFilename);
  f.String("DatabaseID", &T::fDatabaseID);
  f.StringsMap("Attributes", "Item", "Name", "Value", false, &T::fAttributes);
  f.Enum("ItemType", &T::fItemType, pitUnknown);
}

// The attribute list exists from construction on and is later changed in place, never replaced, so
// the accessors use it without a null check.
TTrackCueDataItem::TTrackCueDataItem(IInstanceData& iInstance, TTimeValue iPosition)
    : TBaseCueDataItem(iInstance, iPosition), fAttributes(iInstance.GetFactory().CreateStrings()) {}

void TTrackCueDataItem::AfterClassConfig(const TClassConfig& iConfig) {
  TBaseCueDataItem::AfterClassConfig(iConfig);
  // Must follow the base call, which puts in the declared default pitUnknown and would otherwise
  // overwrite the import setting.
  fItemType = DefaultTrackItemType(Instance());
}

IStringsPtr TTrackCueDataItem::GetAttributes() {
  TReadScope read(*this);
  return fAttributes->Clone();
}

// A null list clears the attributes.
void TTrackCueDataItem::SetAttributes(const IStringsPtr& iValue) {
  // Copied before taking our lock: the given list has a lock of its own.
  IStringsPtr lines = iValue ? iValue->Clone() : nullptr;
  TUpdateScope update(*this);
  if (lines)
    fAttributes->Assign(lines);
  else
    fAttributes->Clear();
  // The lines change inside the list object, so the change is flagged by hand, without comparing
  // old and new content.
  fChanged |= CHANGE_ALL;
}

// Artist "A" and title "B" give "A - B"; if one is empty the other stands alone without the dash,
// and if both are empty so is the result.
std::string TTrackCueDataItem::DoGetParameters() {
  std::string result = fArtist;
  if (!fTitle.empty()) {
    if (!result.empty()) result += " - ";
    result += fTitle;
  }
  return result;
}

// ---------------------------------------------------------------- TCueDataEnumerator

ICueDataItemPtr TCueDataEnumerator::GetCurrent() {
  // The index starts at -1, so reading before the first MoveNext fails just as reading past the
  // end does.
  if (fIndex < 0 || fIndex >= static_cast<int>(fItems.size())) throw EArgumentOutOfRange("Argument out of range");
  return std::dynamic_pointer_cast<ICueDataItem>(fItems[static_cast<size_t>(fIndex)]);
}

bool TCueDataEnumerator::MoveNext() {
  // The index stops at the item count. With two items it goes 0, 1, 2, and further calls stay at 2
  // and keep returning false.
  if (fIndex < static_cast<int>(fItems.size())) ++fIndex;
  return fIndex < static_cast<int>(fItems.size());
}

// ---------------------------------------------------------------- TCueData

ICueDataItemPtr TCueData::GetItem(int iIndex) {
  // Held over both the check and the access, so the list cannot shrink between them.
  TReadScope read(*this);
  CheckIndex(iIndex);
  return std::dynamic_pointer_cast<ICueDataItem>(DoGetItem(iIndex));
}

void TCueData::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TSerializableList::ValidateItem(iItem, iMetadata, iIndex);
  // The cast also yields nothing for a null item, so null is refused too.
  if (!std::dynamic_pointer_cast<ICueDataItem>(iItem)) throw EIntfCastError("Interface not supported");
}

ICueDataEnumeratorPtr TCueData::GetEnumerator() { return std::make_shared<TCueDataEnumerator>(ToArray()); }

ISerializablePtr TCueData::CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID) {
  if (SameTextASCII(iClassID, "Marker")) return nullptr;
  return TSerializableList::CreateItem(iClasses, iClassID);
}

void TCueData::LoadFromCueSheet(const std::string& iFilename) {
  // A sheet that parses to no markers empties the list, as ReplaceItems clears before it adds.
  ReplaceItems(ParseCueSheet(Instance(), LoadLinesFromFile(iFilename)));
}

void TCueData::LoadFromAuditionCSV(const std::string& iFilename) {
  const std::vector<std::string> lines = LoadLinesFromFile(iFilename);
  if (lines.size() < 2) return;  // a header alone changes nothing
  ReplaceItems(ParseMarkerList(Instance(), lines));
}

void TCueData::ReplaceItems(const std::vector<ICueDataItemPtr>& iItems) {
  // The file is read in full before the list changes, so a file that fails
  // leaves the old markers in place; observers see one change.
  TUpdateScope update(*this);
  DoClear();
  for (const auto& item : iItems)
    if (item) Add(item);
}

// One class under two interface IDs: the list looks up its item classes by the first, the choice
// of markers to add by hand uses the second.
void RegisterCueDataClasses(TFactoryRegistry& iFactory) {
  iFactory.RegisterClass<TTrackCueDataItem>(ICueDataItem::IID);
  iFactory.RegisterClass<TTrackCueDataItem>(IAddableCueDataItem::IID);
}

}  // namespace skarvel
