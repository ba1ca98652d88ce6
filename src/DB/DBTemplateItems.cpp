#include "DB/DBTemplateItems.h"

#include <algorithm>

#include "Classes/core/Exceptions.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/DBGeneratorTemplates.h"
#include "Instance/core/Modules.h"
#include "Playlist/Playlist.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {
namespace {

TDBAttributeFilter TemplateItemAttributePairs(const IStringsPtr& iAttributes) {
  TDBAttributeFilter result;
  if (!iAttributes) return result;
  for (int i = 0; i < iAttributes->GetCount(); ++i)
    result.emplace_back(iAttributes->GetName(i), iAttributes->GetValueFromIndex(i));
  return result;
}

}  // namespace

// ------------------------------------------------------------ folder kinds

void TBaseFolderDBTemplateItem::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseFolderDBTemplateItem> f(d);
  f.String("Folder", &TBaseFolderDBTemplateItem::fFolder).XMLAttribute();
  f.Boolean("Recursive", &TBaseFolderDBTemplateItem::fRecursive).XMLAttribute();
}

void TBaseFolderDBTemplateItem::AfterClassConfig(const TClassConfig& iConfig) {
  TBaseDBTemplateItem::AfterClassConfig(iConfig);
  fFolder = "unsorted";  // the folder of the items in no folder
}

void TBaseFolderDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  TBaseDBTemplateItem::FillRecord(oRecord);
  oRecord.Folder = fFolder;
  oRecord.Recursive = fRecursive;
}

void TBaseRandomDBTemplateItem::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseRandomDBTemplateItem> f(d);
  f.Enum("ItemType", &TBaseRandomDBTemplateItem::fItemType, pitUnknown).XMLAttribute();
  f.StringsMap("Attributes", "Item", "Name", "Value", false, &TBaseRandomDBTemplateItem::fAttributes);
}

TBaseRandomDBTemplateItem::TBaseRandomDBTemplateItem(IInstanceData& iInstance)
    : TBaseFolderDBTemplateItem(iInstance), fAttributes(TStringsAdapter::Create()) {}

void TBaseRandomDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  TBaseFolderDBTemplateItem::FillRecord(oRecord);
  oRecord.ItemType = fItemType;
  oRecord.Attributes = TemplateItemAttributePairs(fAttributes);
}

void TRandomDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("Random").Description("Random item from folder").Color("TemplateItemRandom");
}

void TRandomFillDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("RandomFill").Description("Fill with random items").Color("TemplateItemRandom");
}

void TRandomFillDBTemplateItem::AfterClassConfig(const TClassConfig& iConfig) {
  TBaseRandomDBTemplateItem::AfterClassConfig(iConfig);
  fInfinite = true;
}

void TMostRecentDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("MostRecent").Description("Most recently added item").Color("TemplateItemRandom");
}

// ------------------------------------------------------------ specific and external items

void TSpecificDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("Specific").Description("Specific item").Color("TemplateItemFixed");
  TFieldDeclarer<TSpecificDBTemplateItem> f(d);
  f.String("Item", &TSpecificDBTemplateItem::fItem).XMLAttribute();
}

void TSpecificDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  TBaseDBTemplateItem::FillRecord(oRecord);
  oRecord.Item = fItem;
}

void TExternalDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("External").Description("External items").Color("TemplateItemFixed");
}

TExternalDBTemplateItem::TExternalDBTemplateItem(IInstanceData& iInstance)
    : TBaseDBTemplateItem(iInstance), fItems(CreateInstanceObject<TPlaylist>(iInstance, true)) {
  fItems->SetSharedLock(MutexPtr());
}

void TExternalDBTemplateItem::SetMutex(IMutexPtr iMutex) {
  TBaseDBTemplateItem::SetMutex(iMutex);
  if (fItems) fItems->SetSharedLock(iMutex);
}

std::string TExternalDBTemplateItem::DoGetSummary() {
  std::string result;
  for (int i = 0; i < fItems->GetCount(); ++i) {
    if (i > 0) result += ", ";
    result += fItems->GetItem(i)->GetTitle();
  }
  return result;
}

void TExternalDBTemplateItem::DoLoad(const IPersistentObjectPtr& iSource) {
  TBaseDBTemplateItem::DoLoad(iSource);
  IPersistentObjectPtr items;
  if (iSource->FindObject("Items", items)) fItems->Load(items);
  else fItems->Clear();
}

IPersistentObjectPtr TExternalDBTemplateItem::DoSave(uint32_t iFilter) {
  auto result = TBaseDBTemplateItem::DoSave(iFilter);
  if (fItems->GetCount() > 0) result->SetObject("Items", fItems->Save(iFilter));
  return result;
}

void TExternalDBTemplateItem::DoClear() {
  TBaseDBTemplateItem::DoClear();
  fItems->Clear();
}

void TExternalDBTemplateItem::DoAssign(TSerializableObject& iSource, bool iCopy) {
  TBaseDBTemplateItem::DoAssign(iSource, iCopy);
  if (auto* source = dynamic_cast<TExternalDBTemplateItem*>(&iSource))
    std::dynamic_pointer_cast<ISerializableList>(fItems)->Copy(
        std::dynamic_pointer_cast<ISerializableList>(source->fItems));
}

void TExternalDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  TBaseDBTemplateItem::FillRecord(oRecord);
  // A copy with a lock of its own: the record outlives the template.
  oRecord.Items = std::dynamic_pointer_cast<IPlaylist>(fItems->CloneList());
}

// ------------------------------------------------------------ music kinds

void TBaseMusicDBTemplateItem::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseMusicDBTemplateItem> f(d);
  f.Integer("Block", &TBaseMusicDBTemplateItem::fBlock, 1).XMLAttribute();
}

void TBaseMusicDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  TBaseDBTemplateItem::FillRecord(oRecord);
  oRecord.Block = fBlock;
}

void TMusicOneSongDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("MusicOneSong").Description("Music (one song)").Color("TemplateItemMusic");
}

void TMusicOneSongDBTemplateItem::AfterClassConfig(const TClassConfig& iConfig) {
  TBaseMusicDBTemplateItem::AfterClassConfig(iConfig);
  fDuration = 210;
}

void TMusicBlockDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("MusicBlock").Description("Music block").Color("TemplateItemMusic");
}

void TMusicFillDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("MusicFill").Description("Fill with music").Color("TemplateItemMusic");
}

void TMusicFillDBTemplateItem::AfterClassConfig(const TClassConfig& iConfig) {
  TBaseMusicDBTemplateItem::AfterClassConfig(iConfig);
  fInfinite = true;
}

// ------------------------------------------------------------ placeholders and markers

void TBaseDummyDBTemplateItem::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseDummyDBTemplateItem> f(d);
  f.String("ItemTitle", &TBaseDummyDBTemplateItem::fItemTitle).XMLAttribute();
  f.String("ItemArtist", &TBaseDummyDBTemplateItem::fItemArtist).XMLAttribute();
  f.Enum("ItemType", &TBaseDummyDBTemplateItem::fItemType, pitUnknown).XMLAttribute();
  f.Color("ItemColor", &TBaseDummyDBTemplateItem::fItemColor, clNone).XMLAttribute();
}

void TBaseDummyDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  TBaseDBTemplateItem::FillRecord(oRecord);
  oRecord.ItemTitle = fItemTitle;
  oRecord.ItemArtist = fItemArtist;
  oRecord.ItemType = fItemType;
  oRecord.ItemColor = fItemColor;
}

void TDummyDBTemplateItem::DescribeClass(TClassDescription& d) { d.ClassID("Dummy").Description("Dummy"); }

void TStartOfHourDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("StartOfHour").Description("Start of hour marker").Color("TemplateItemMarker");
}

void TStartOfHourDBTemplateItem::AfterClassConfig(const TClassConfig& iConfig) {
  TBaseDummyDBTemplateItem::AfterClassConfig(iConfig);
  fItemTitle = "Start of hour";
  fTiming = timHard;
  fFixTime = 0;
  fOptions.Include(tioPreventFloat);
}

void TEndOfHourDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("EndOfHour").Description("End of hour marker").Color("TemplateItemMarker");
}

void TEndOfHourDBTemplateItem::AfterClassConfig(const TClassConfig& iConfig) {
  TBaseDummyDBTemplateItem::AfterClassConfig(iConfig);
  fItemTitle = "End of hour";
  fTiming = timHard;
  fFixTime = 1.0 / 24;
  fOptions.Include(tioPreventFloat);
}

// ------------------------------------------------------------ sub-playlist kinds

void TBaseSubPlaylistDBTemplateItem::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseSubPlaylistDBTemplateItem> f(d);
  f.Integer("SubPlaylist", &TBaseSubPlaylistDBTemplateItem::fSubPlaylist).XMLAttribute();
  f.String("Station", &TBaseSubPlaylistDBTemplateItem::fStation).XMLAttribute();
  f.Integer("HourOffset", &TBaseSubPlaylistDBTemplateItem::fHourOffset).XMLAttribute();
  f.String("RegionMapping", &TBaseSubPlaylistDBTemplateItem::fRegionMapping).XMLAttribute();
  f.Boolean("Reset", &TBaseSubPlaylistDBTemplateItem::fReset).XMLAttribute();
}

void TBaseSubPlaylistDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  TBaseDBTemplateItem::FillRecord(oRecord);
  oRecord.SubPlaylist = fSubPlaylist;
  oRecord.Station = fStation;
  oRecord.HourOffset = fHourOffset;
  oRecord.RegionMapping = fRegionMapping;
  oRecord.Reset = fReset;
}

void TSubPlaylistContainerDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("SubPlaylistContainer").Description("Sub-playlist as container");
  TFieldDeclarer<TSubPlaylistContainerDBTemplateItem> f(d);
  f.String("Title", &TSubPlaylistContainerDBTemplateItem::fTitle).XMLAttribute();
  f.String("Artist", &TSubPlaylistContainerDBTemplateItem::fArtist).XMLAttribute();
  f.Enum("ItemType", &TSubPlaylistContainerDBTemplateItem::fItemType, pitUnknown).XMLAttribute();
}

void TSubPlaylistContainerDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  TBaseSubPlaylistDBTemplateItem::FillRecord(oRecord);
  oRecord.Title = fTitle;
  oRecord.Artist = fArtist;
  oRecord.ItemType = fItemType;
}

void TNextFromSubPlaylistDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("NextFromSubPlaylist").Description("Next from sub-playlist");
}

void TAllFromSubPlaylistDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("AllFromSubPlaylist").Description("All from sub-playlist");
}

// ------------------------------------------------------------ include

void TIncludeDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("Include").Description("Include hour template");
  TFieldDeclarer<TIncludeDBTemplateItem> f(d);
  f.String("TemplateID", &TIncludeDBTemplateItem::fTemplateID).XMLAttribute();
}

void TIncludeDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  TBaseDBTemplateItem::FillRecord(oRecord);
  oRecord.TemplateID = fTemplateID;
}

// ------------------------------------------------------------ region container

void TRegionContainerDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("RegionContainer").Description("Region Container");
  TFieldDeclarer<TRegionContainerDBTemplateItem> f(d);
  f.String("Title", &TRegionContainerDBTemplateItem::fTitle).XMLAttribute();
  f.String("Artist", &TRegionContainerDBTemplateItem::fArtist).XMLAttribute();
  f.Enum("ItemType", &TRegionContainerDBTemplateItem::fItemType, pitUnknown).XMLAttribute();
  f.Enum("AutoFill", &TRegionContainerDBTemplateItem::fAutoFillMethod, afmSilence);
  f.String("Filler", &TRegionContainerDBTemplateItem::fFiller);
}

int TRegionContainerDBTemplateItem::GetSubPlaylist(uint8_t iRegion) {
  if (iRegion == 0) throw ERangeError("Range check error");
  TReadScope read(*this);
  return fSubPlaylists[iRegion];
}

void TRegionContainerDBTemplateItem::SetSubPlaylist(uint8_t iRegion, int iValue) {
  if (iRegion == 0) throw ERangeError("Range check error");
  WriteField(fSubPlaylists[iRegion], static_cast<int32_t>(iValue));
}

void TRegionContainerDBTemplateItem::DoLoad(const IPersistentObjectPtr& iSource) {
  TBaseDBTemplateItem::DoLoad(iSource);
  fSubPlaylists.fill(0);
  IPersistentObjectPtr mapping;
  if (!iSource->FindObject("Mapping", mapping)) return;
  for (int region = 1; region <= DBTemplateRegionCount; ++region)
    fSubPlaylists[static_cast<size_t>(region)] =
        static_cast<int32_t>(mapping->FindInteger(std::to_string(region), 0));
}

IPersistentObjectPtr TRegionContainerDBTemplateItem::DoSave(uint32_t iFilter) {
  auto result = TBaseDBTemplateItem::DoSave(iFilter);
  auto mapping = result->CreateObject("Mapping");  // written also when no region has a sub-playlist
  for (int region = 1; region <= DBTemplateRegionCount; ++region)
    if (int value = fSubPlaylists[static_cast<size_t>(region)]; value != 0)
      mapping->SetNumber(std::to_string(region), value);
  return result;
}

void TRegionContainerDBTemplateItem::DoClear() {
  TBaseDBTemplateItem::DoClear();
  fSubPlaylists.fill(0);
}

void TRegionContainerDBTemplateItem::DoAssign(TSerializableObject& iSource, bool iCopy) {
  TBaseDBTemplateItem::DoAssign(iSource, iCopy);
  if (auto* source = dynamic_cast<TRegionContainerDBTemplateItem*>(&iSource)) {
    TReadScope read(*source);
    fSubPlaylists = source->fSubPlaylists;
  }
}

void TRegionContainerDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  TBaseDBTemplateItem::FillRecord(oRecord);
  oRecord.Title = fTitle;
  oRecord.Artist = fArtist;
  oRecord.ItemType = fItemType;
  oRecord.AutoFillMethod = fAutoFillMethod;
  oRecord.Filler = fFiller;
  oRecord.RegionSubPlaylists.assign(fSubPlaylists.begin(), fSubPlaylists.end());
}

// ------------------------------------------------------------ registration

void DescribeDBTemplateItemClasses(TModuleDescription& d) {
  d.ProvidesClass<TRandomDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TRandomFillDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TMostRecentDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TSpecificDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TExternalDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TMusicOneSongDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TMusicBlockDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TMusicFillDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TDummyDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TStartOfHourDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TEndOfHourDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TRegionContainerDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TSubPlaylistContainerDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TNextFromSubPlaylistDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TAllFromSubPlaylistDBTemplateItem>(IDBTemplateItem::IID)
      .ProvidesClass<TIncludeDBTemplateItem>(IDBTemplateItem::IID);
}

}  // namespace skarvel
