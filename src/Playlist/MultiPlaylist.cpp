/*
 * Lays out playlist items on one common time line, where each entry carries metadata with its
 * offset, region and nesting level. The add methods open an update bracket and place items through
 * InternalAddItem, which either stores one item with its metadata or, when expanding, replaces an
 * aggregate by its parts through InternalAddMultiPlaylist, which calls back for each part.
 * RecalculateTimes derives the list's durations from the offsets, and CreateCueSheet turns the
 * entries and their track markers into cue sheet text sorted by time.
 */
#include "Playlist/MultiPlaylist.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/CueSheet.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

// ---------------------------------------------------------------- metadata

void TMultiPlaylistItemMetadata::DescribeClass(TClassDescription& d) {
  using T = TMultiPlaylistItemMetadata;
  TFieldDeclarer<T> f(d);
  f.Integer("Level", &T::fLevel);
  f.Integer("Region", &T::fRegion);
  f.OnOff("Expanded", &T::fExpanded);
  f.TimeValue("Offset", &T::fOffset).Filter(0x80);
}

// ---------------------------------------------------------------- list

void TMultiPlaylist::DescribeClass(TClassDescription& d) { d.ClassID("TMultiPlaylist").XMLNodeName("MultiPlaylist"); }

void RegisterMultiPlaylistClass(TFactoryRegistry& iFactory) {
  iFactory.RegisterClass<TMultiPlaylist>(IPlaylist::IID);
  // The factory's CreateMultiPlaylist asks for it by its own interface.
  iFactory.RegisterClass<TMultiPlaylist>(IMultiPlaylist::IID);
}

IBaseListPtr TMultiPlaylist::CreateEmpty() { return CreateInstanceObject<TMultiPlaylist>(Instance(), false); }

IInterfacePtr TMultiPlaylist::CreateItemMetadata(const IInterfacePtr&) {
  return CreateInstanceObject<TMultiPlaylistItemMetadata>(Instance(), this);
}

IMultiPlaylistItemMetadataPtr TMultiPlaylist::GetMultiMetadata(int iIndex) {
  TReadScope read(*this);
  if (iIndex < 0 || iIndex >= GetCount()) throw EArgumentOutOfRange("Argument out of range");
  return std::dynamic_pointer_cast<IMultiPlaylistItemMetadata>(GetListItemMetadata(iIndex));
}

TSetOfByte TMultiPlaylist::GetRegions() {
  TReadScope read(*this);
  TSetOfByte result;
  for (int i = 0; i < GetCount(); ++i) {
    const int region = GetMultiMetadata(i)->GetRegion();
    // The set takes regions from 0 to 255, so a value outside that range raises here;
    // CreateCueSheet leaves such an item out instead.
    if (region < 0 || region > 255) throw ERangeError("Range check error");
    result.Include(region);
  }
  return result;
}

void TMultiPlaylist::AddItem(const IPlaylistItemPtr& iItem, TTimeValue iOffset, bool iExpand, uint8_t iRegion,
                             int iLevel, const IPlaylistPtr& iBlacklist) {
  TUpdateScope update(*this);
  if (iBlacklist && iBlacklist->Contains(iItem)) return;
  InternalAddItem(iItem, iOffset, {iExpand, iRegion, iLevel});
}

void TMultiPlaylist::AddMultiPlaylist(const IMultiPlaylistPtr& iList, TTimeValue iOffset, bool iExpand,
                                      uint8_t iRegion, int iLevel, const IPlaylistPtr&) {
  TUpdateScope update(*this);
  InternalAddMultiPlaylist(iList, iOffset, {iExpand, iRegion, iLevel});
}

void TMultiPlaylist::InternalAddItem(const IPlaylistItemPtr& iItem, TTimeValue iOffset, const TPlacement& iPlacement) {
  if (iPlacement.Expand) {
    // Parts go one level deeper with Expand still set, so aggregates inside aggregates are opened
    // as well. An item that is no aggregate is stored as it is.
    if (auto aggregate = std::dynamic_pointer_cast<IAggregatedPlaylistItem>(iItem)) {
      int errors = 0;
      InternalAddMultiPlaylist(aggregate->GetMultiPlaylist(nullptr, errors), iOffset,
                               {true, iPlacement.Region, iPlacement.Level + 1});
      return;
    }
  }
  auto metadata = CreateInstanceObject<TMultiPlaylistItemMetadata>(Instance(), this);
  metadata->SetOffset(iOffset);
  metadata->SetRegion(iPlacement.Region);
  metadata->SetLevel(iPlacement.Level);
  AddWithMetadata(iItem, metadata);
}

void TMultiPlaylist::InternalAddMultiPlaylist(const IMultiPlaylistPtr& iList, TTimeValue iOffset,
                                              const TPlacement& iPlacement) {
  TReadScope read(*iList);
  for (int i = 0; i < iList->GetCount(); ++i) {
    IPlaylistItemPtr item = iList->GetItem(i);
    if (!item->IsCueable()) throw Exception("Item '" + item->GetSummary() + "' is not cueable.");
    // Offsets add up: a part at 12 in a list placed at 100 lands at 112. Region and level come
    // from the placement; those in the inner list's metadata are not taken over.
    InternalAddItem(item, iList->GetMultiMetadata(i)->GetOffset() + iOffset, iPlacement);
  }
}

void TMultiPlaylist::AddPlaylist(const IPlaylistPtr& iList, TTimeValue iOffset, bool iExpand, uint8_t iRegion,
                                 int iLevel, TTimeValue iExtraOffset, const IPlaylistPtr& iBlacklist) {
  TUpdateScope update(*this);
  TReadScope read(*iList);
  const TPlacement placement{iExpand, iRegion, iLevel};
  // position is the time at which the next item's cue in is due, before preroll; the offset stored
  // for an item is where its own time 0 lies. From 0 and without extra offset, a first item with
  // cue in 2, no preroll and playback duration 180 is placed at -2 and moves position to 180; a
  // second with cue in 1 and preroll 5 then lands at 180 - 1 - 5 = 174.
  TTimeValue position = iOffset;
  for (int i = 0; i < iList->GetCount(); ++i) {
    IPlaylistItemPtr item = iList->GetItem(i);
    if (dynamic_cast<IErrorPlaylistItem*>(item.get()) || (iBlacklist && iBlacklist->Contains(item)) ||
        !item->IsCueable())
      continue;
    const TTimeValue preroll = item->GetEffectivePreroll();
    TTimeValue start = position - item->GetEffectiveCuePosition(ptCueIn);
    if (i > 0) start -= preroll;
    const TTimeValue padding = item->GetPadding();
    if (padding > 0) {
      // A padded item is shifted by its padding and does not advance position, so the next item is
      // reckoned from the same point.
      InternalAddItem(item, start + padding, placement);
      continue;
    }
    InternalAddItem(item, start, placement);
    position += item->GetEffectivePlaybackDuration() + iExtraOffset;
    // The first item was not pulled forward by its preroll, so what follows is placed later by
    // that amount instead.
    if (i == 0) position += preroll;
  }
}

// Items may overlap, so the durations are the latest end and not a sum: an item at 100 with its
// fade end at 200 gives 300, and another at 250 with its fade end at 30 leaves that unchanged. An
// empty list gives 0.
void TMultiPlaylist::RecalculateTimes(TDateTime) {
  fDuration = 0;
  fEffectiveDuration = 0;
  for (int i = 0; i < GetCount(); ++i) {
    IPlaylistItemPtr item = DoGetPlaylistItem(i);
    // An item without a timeline (placed by AddItem) has no end to measure;
    // asking it would raise inside the closing of an update bracket.
    if (!item->IsCueable()) continue;
    const TTimeValue offset = std::dynamic_pointer_cast<IMultiPlaylistItemMetadata>(DoGetMetadata(i))->GetOffset();
    fDuration = std::max(fDuration, offset + item->GetFadeEnd());
    fEffectiveDuration = std::max(fEffectiveDuration, offset + item->GetEffectivePlaybackEnd());
  }
}

// ---------------------------------------------------------------- cue sheets

std::string FormatCueSheetTime(TTimeValue iSeconds) {
  // Negative times count as 0, and the rest is rounded to whole milliseconds: 12.3456 gives 12346.
  return FormatCueSheetIndex(std::llround(std::max(iSeconds, 0.0) * 1000));
}

namespace {

struct TTrackInfo {
  double Position = 0;
  std::string Artist;
  std::string Title;
  TPlaylistItemType ItemType = pitUnknown;
};

}  // namespace

IStringsPtr TMultiPlaylist::CreateCueSheet(const std::string& iFilename, TTimeValue iMinCueIn,
                                           const TSetOfByte& iRegions, TPlaylistItemTypes iItemTypes) {
  TReadScope read(*this);
  IStringsPtr lines = TStringsAdapter::Create();
  lines->Add("FILE \"" + ExtractFileNameAnySeparator(iFilename) + "\" " + CueSheetFileType(iFilename));
  // Keyed by time: a later entry at the same time replaces the earlier one.
  std::map<double, TTrackInfo> tracks;
  for (int i = 0; i < GetCount(); ++i) {
    IPlaylistItemPtr item = DoGetPlaylistItem(i);
    const int region = GetMultiMetadata(i)->GetRegion();
    if (!iItemTypes.Contains(item->GetItemType()) || region < 0 || region > 255 || !iRegions.Contains(region))
      continue;
    const TTimeValue cueIn = item->GetEffectiveCuePosition(ptCueIn);
    const TTimeValue end = item->GetEffectivePlaybackEnd();
    // An item at offset 98 with cue in 2 and iMinCueIn 1.5 starts at 98.5; a result below 0
    // becomes 0.
    const double start = std::max(0.0, GetMultiMetadata(i)->GetOffset() + cueIn - iMinCueIn);
    tracks[start] = {start, item->GetArtist(), item->GetTitle(), item->GetItemType()};
    ICueDataPtr cueData = item->GetCueData();
    if (!cueData) continue;
    for (const IInterfacePtr& entry : cueData->ToArray()) {
      auto marker = std::dynamic_pointer_cast<ITrackCueDataItem>(entry);
      if (!marker) continue;
      const TTimeValue position = marker->GetPosition();
      const TPlaylistItemType type = marker->GetItemType();
      // Markers outside the played part are dropped. One without a type passes whatever types were
      // asked for.
      if (position < cueIn || position > end || !(type == pitUnknown || iItemTypes.Contains(type))) continue;
      // With the item starting at 100 and its cue in at 2, a marker at 62 gives a track at 160.
      const double at = start + (position - cueIn);
      tracks[at] = {at, marker->GetArtist(), marker->GetTitle(), type};
    }
  }
  int number = 0;
  for (const auto& [time, track] : tracks) {
    char header[32];
    std::snprintf(header, sizeof header, "  TRACK %.2d AUDIO", ++number);
    lines->Add(header);
    lines->Add("    TITLE \"" + track.Title + "\"");
    lines->Add("    PERFORMER \"" + track.Artist + "\"");
    // REM is a comment in cue sheets, so other readers can pass over this line.
    if (track.ItemType != pitUnknown)
      lines->Add("    REM SKARVEL_ITEMTYPE \"" + TEnum<TPlaylistItemType>::ToKey(track.ItemType) + "\"");
    lines->Add("    INDEX 01 " + FormatCueSheetTime(time));
  }
  return lines;
}

}  // namespace skarvel
