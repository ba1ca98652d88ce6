/*
 * Converts a station's advertising blocks and its campaigns between their stored form and memory,
 * and answers whether a campaign is booked for an hour and block. Blocks are numbered from 1, so
 * the block list carries an unused entry 0 that saving skips and loading puts back. A campaign
 * keeps weekly bookings in a bit set and dated ones in a list with a lookup set beside it. Both
 * kinds share one stored array and are told apart by the size of the weekday number.
 */
#include "modules/DBAdvertising/DBAdvertisingTools.h"

#include <cmath>
#include <cstdio>
#include <tuple>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/text/Tools.h"
#include "DB/DBAdBlockNames.h"

namespace skarvel {
namespace {

std::string AdToolsTimeText(TDateTime iTime) {
  // Only the fraction of the day counts. The final remainder catches rounding up to a full day:
  // 0.999999 gives 86399.9 seconds, rounds to 86400 and becomes 00:00:00 rather than 24:00:00.
  int64_t seconds = std::llround((iTime - std::floor(iTime)) * 86400.0) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

// In the order of TDBCampaignPosition: Save uses the enum value as index, and Load turns the index
// back into the enum.
const char* const cAdToolsPositionKeys[] = {"Anywhere", "Beginning", "End"};

}  // namespace

// ------------------------------------------------------------ configuration

TDBAdvertisingConfig::TDBAdvertisingConfig(IInstanceData& iInstance, const std::string& iJSON) {
  // Load fills these objects in place, so they must exist before LoadJSON runs.
  for (auto& source : ImportSources) source = CreateInstanceObject<TPlaylistImportSettings>(iInstance);
  LoadJSON(iJSON);
}

void TDBAdvertisingConfig::LoadDefaults() {
  // Emptied first so that SetBlockCount sees no kept blocks and resets all five entries, 0 to 4.
  Blocks.clear();
  SetBlockCount(4);
}

void TDBAdvertisingConfig::LoadJSON(const std::string& iJSON) {
  if (iJSON.empty()) return LoadDefaults();
  try {
    Load(JSONToPersistentStorage(iJSON)->AsObject());
  } catch (const std::exception&) {
    // An exception may leave Blocks partly filled; the defaults start by clearing it.
    LoadDefaults();
  }
}

void TDBAdvertisingConfig::SetBlockCount(int iValue) {
  const int oldLength = static_cast<int>(Blocks.size());
  // One entry more than blocks, for the unused entry 0. Growing from 2 to 4 blocks takes the size
  // from 3 to 5, and the loop below fills entries 3 and 4; when shrinking, it does not run.
  Blocks.resize(static_cast<size_t>(std::max(iValue + 1, 0)));
  // Only the entries the array gained get defaults; every kept block keeps its settings.
  for (int i = std::max(oldLength, 0); i <= iValue; ++i) {
    Blocks[static_cast<size_t>(i)] = TAdBlockInfo();
    Blocks[static_cast<size_t>(i)].ImportBlockNumber = i;
  }
}

std::string TDBAdvertisingConfig::GetBlockName(int iBlock, bool iWithPrefix) const {
  const bool configured = iBlock >= 1 && iBlock <= GetBlockCount();
  return DBAdBlockName(configured ? Blocks[static_cast<size_t>(iBlock)].Name : std::string(), iBlock, iWithPrefix);
}

// Starts at 1 because entry 0 also has Source 0 and would be counted.
int TDBAdvertisingConfig::GetInternalBlockCount() const {
  int count = 0;
  for (int b = 1; b <= GetBlockCount(); ++b)
    if (Blocks[b].Source == 0) ++count;
  return count;
}

IPersistentObjectPtr TDBAdvertisingConfig::Save() const {
  auto result = CreatePersistentObject();
  auto blocks = result->CreateArray(DBAdBlocksMember);
  for (int b = 1; b <= GetBlockCount(); ++b) {
    const TAdBlockInfo& block = Blocks[b];
    blocks->AddObject()
        ->SetString(DBAdBlockNameMember, block.Name)
        ->SetNumber("Source", block.Source)
        ->SetNumber("RegionCount", block.RegionCount)
        ->SetString("Opener", block.Opener)
        ->SetString("Closer", block.Closer)
        ->SetString("Inliner", block.Inliner)
        ->SetBoolean("AlwaysContainer", block.AlwaysContainer)
        ->SetString("ContainerArtist", block.ContainerArtist)
        ->SetString("ContainerTitle", block.ContainerTitle)
        ->SetString("ContainerItemType", TEnum<TPlaylistItemType>::ToKey(block.ContainerItemType))
        ->SetString("ContainerColor", ColorToHTML(block.ContainerColor))
        ->SetString("ContainerAutoFillMethod", TEnum<TAutoFillMethod>::ToKey(block.ContainerAutoFillMethod))
        ->SetString("ContainerFiller", block.ContainerFiller)
        ->SetNumber("ImportBlockNumber", block.ImportBlockNumber)
        ->SetNumber("AliasNumber", block.ImportBlockNumber)
        ->SetString("ProjectedTime", AdToolsTimeText(block.ProjectedTime));
  }
  auto sources = result->CreateArray("ImportSources");
  for (const auto& source : ImportSources) sources->Add(source->Save());
  return result;
}

void TDBAdvertisingConfig::Load(const IPersistentObjectPtr& iData) {
  IPersistentArrayPtr blocks;
  if (iData->FindArray(DBAdBlocksMember, blocks)) {
    // Resets every entry, so nothing of an earlier configuration shows through. Three stored
    // blocks give four entries, and stored element i becomes block i + 1.
    Blocks.assign(static_cast<size_t>(blocks->GetCount()) + 1, TAdBlockInfo());
    for (int i = 0; i < blocks->GetCount(); ++i) {
      auto o = blocks->GetItem(i)->AsObject();
      TAdBlockInfo& block = Blocks[i + 1];
      block.Name = o->FindString(DBAdBlockNameMember, "");
      block.Opener = o->FindString("Opener", "");
      block.Closer = o->FindString("Closer", "");
      block.Inliner = o->FindString("Inliner", "");
      block.ContainerArtist = o->FindString("ContainerArtist", "");
      block.ContainerTitle = o->FindString("ContainerTitle", "");
      block.ContainerFiller = o->FindString("ContainerFiller", "");
      block.Source = static_cast<int>(o->FindInteger("Source", 0));
      block.RegionCount = static_cast<int>(o->FindInteger("RegionCount", 0));
      block.AlwaysContainer = o->FindBoolean("AlwaysContainer", true);
      block.ContainerItemType =
          TEnum<TPlaylistItemType>::FromKey(o->FindString("ContainerItemType", ""), pitAdvertising);
      block.ContainerColor = StrToColorDef(o->FindString("ContainerColor", ""), 0x1FFFFFFF);
      block.ContainerAutoFillMethod =
          TEnum<TAutoFillMethod>::FromKey(o->FindString("ContainerAutoFillMethod", ""), afmNone);
      // A positive AliasNumber wins over ImportBlockNumber; Save writes the same value to both.
      // With neither stored, the block takes its own number: element 2 gives 3.
      int alias = static_cast<int>(o->FindInteger("AliasNumber", 0));
      block.ImportBlockNumber = alias > 0 ? alias : static_cast<int>(o->FindInteger("ImportBlockNumber", i + 1));
      std::string time = o->FindString("ProjectedTime", "");
      block.ProjectedTime = time.empty() ? 0 : ISO8601ToTime(time, 0);
    }
  } else {
    Blocks.clear();
  }
  IPersistentArrayPtr sources;
  // Stored sources beyond the eighth are ignored; if fewer are stored, the remaining objects keep
  // their settings.
  if (iData->FindArray("ImportSources", sources))
    for (int i = 0; i < sources->GetCount() && i < DBAdImportSources; ++i) ImportSources[i]->Load(sources->GetItem(i));
}

// ------------------------------------------------------------ campaigns

int TDBCampaign::EntryIndex(int iWeekday, int iHour, int iBlock) {
  if (iWeekday < 1 || iWeekday > 7 || iHour < 0 || iHour > 23 || iBlock < 1 || iBlock > DBAdMaxBlocks) return -1;
  // Blocks vary fastest, then hours, then weekdays. Weekday 2, hour 3, block 5 gives (24 + 3) *
  // 128 + 4 = 3460; the highest index, 21503, is the last bit of fEntries.
  return ((iWeekday - 1) * 24 + iHour) * DBAdMaxBlocks + (iBlock - 1);
}

// An index of -1 marks a position outside the week grid: it reads as not booked here, and SetEntry
// ignores it.
bool TDBCampaign::HasEntry(int iWeekday, int iHour, int iBlock) const {
  int index = EntryIndex(iWeekday, iHour, iBlock);
  return index >= 0 && fEntries.test(index);
}

void TDBCampaign::SetEntry(int iWeekday, int iHour, int iBlock, bool iValue) {
  int index = EntryIndex(iWeekday, iHour, iBlock);
  if (index >= 0) fEntries.set(index, iValue);
}

bool TDBCampaign::HasExtEntry(TDateTime iDay, int iHour, int iBlock) const {
  // Day is compared exactly, so a value with a time of day does not match an entry stored with the
  // bare date.
  return fExtEntriesCache.contains({iDay, iHour, iBlock});
}

void TDBCampaign::SetExtEntries(std::vector<TDBCampaignExtEntry> iEntries) {
  fExtEntries = std::move(iEntries);
  // The set mirrors the list for lookups and must be rebuilt with it; this is the one place that
  // changes either. The list keeps order and duplicates, which the set does not.
  fExtEntriesCache.clear();
  for (const auto& e : fExtEntries) fExtEntriesCache.insert({e.Day, e.Hour, e.Block});
}

IPersistentObjectPtr TDBCampaign::Save(bool iWithItem) const {
  auto result = CreatePersistentObject();
  if (iWithItem) result->SetString("Item", Item);
  result->SetString("Description", Description);
  result->SetString("Position", cAdToolsPositionKeys[Position]);
  result->SetNumber("Priority", Priority);
  if (!Reminder.empty()) result->SetString("Reminder", Reminder);
  // Zero means unset: the member is left out, and Load falls back to 0.
  if (NotBefore > 0) result->SetString("NotBefore", DateTimeToISO8601(NotBefore, false, false));
  if (NotAfter > 0) result->SetString("NotAfter", DateTimeToISO8601(NotAfter, false, false));
  result->SetBoolean("Enabled", Enabled);
  auto stations = result->CreateArray("Stations");
  for (const auto& station : Stations) stations->AddString(station);
  auto regions = result->CreateArray("Regions");
  for (int region : Regions) regions->AddNumber(region);
  auto entries = result->CreateArray("Entries");
  for (int w = 1; w <= 7; ++w)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= DBAdMaxBlocks; ++b)
        if (HasEntry(w, h, b))
          entries->AddObject()->SetNumber("Weekday", w)->SetNumber("Hour", h)->SetNumber("Block", b);
  // Dated bookings go into the same array, with the day number, such as 45000, where weekly ones
  // have 1 to 7.
  for (const auto& e : fExtEntries)
    entries->AddObject()
        ->SetNumber("Weekday", std::trunc(e.Day))
        ->SetNumber("Hour", e.Hour)
        ->SetNumber("Block", e.Block);
  return result;
}

void TDBCampaign::Load(const IPersistentObjectPtr& iData) {
  fEntries.reset();
  Stations.clear();
  Regions.clear();
  Item = iData->FindString("Item", "");
  Description = iData->FindString("Description", "");
  Reminder = iData->FindString("Reminder", "");
  Position = cpAnywhere;
  std::string position = iData->FindString("Position", "");
  for (int p = 0; p < 3; ++p)
    if (SameTextASCII(position, cAdToolsPositionKeys[p])) Position = static_cast<TDBCampaignPosition>(p);
  Priority = static_cast<int>(iData->FindInteger("Priority", 0));
  NotBefore = ISO8601ToDateTime(iData->FindString("NotBefore", ""), 0);
  NotAfter = ISO8601ToDateTime(iData->FindString("NotAfter", ""), 0);
  Enabled = iData->FindBoolean("Enabled", true);
  IPersistentArrayPtr list;
  if (iData->FindArray("Stations", list))
    for (const auto& station : *list)
      if (station->GetType() == ptString) Stations.push_back(station->AsString()->GetValue());
  if (iData->FindArray("Regions", list))
    for (const auto& region : *list)
      if (region->GetType() == ptNumber) {
        int64_t r = region->AsNumber()->GetIntValue();
        if (r >= 1 && r <= 255) Regions.insert(static_cast<int>(r));
      }
  std::vector<TDBCampaignExtEntry> dated;
  if (iData->FindArray("Entries", list))
    for (const auto& element : *list) {
      if (element->GetType() != ptObject) continue;
      auto o = element->AsObject();
      double weekday = o->FindNumber("Weekday", -1);
      int hour = static_cast<int>(o->FindInteger("Hour", -1)), block = static_cast<int>(o->FindInteger("Block", -1));
      if (hour < 0 || hour > 23 || block < 1 || block > DBAdMaxBlocks) continue;
      // The number's size decides the kind: 3 is a weekly booking, 45000 a single date.
      if (weekday >= 1 && weekday <= 7)
        SetEntry(static_cast<int>(weekday), hour, block, true);
      else
        dated.push_back({weekday, hour, block});
    }
  // Called for an empty list too, since it clears the dated bookings of an earlier load.
  SetExtEntries(std::move(dated));
}

}  // namespace skarvel
