#pragma once
// TMultiPlaylist: items placed on one time line rather than one after the
// other. Each item's metadata carries its offset (where position 0 of its
// audio lies), its region and its nesting level. Aggregated items, the mix
// editor and the offline mixdown lay their content out in one; the mixdown
// also writes its cue sheet from it.
#include "Playlist/Playlist.h"

namespace skarvel {

class TMultiPlaylistItemMetadata : public TPlaylistItemMetadata, public virtual IMultiPlaylistItemMetadata {
  SKARVEL_CLASS(TMultiPlaylistItemMetadata, TPlaylistItemMetadata)

 public:
  static void DescribeClass(TClassDescription& d);
  using TPlaylistItemMetadata::TPlaylistItemMetadata;

  int GetLevel() override { return ReadField(fLevel); }
  void SetLevel(int iValue) override { WriteField(fLevel, iValue); }
  int GetRegion() override { return ReadField(fRegion); }
  void SetRegion(int iValue) override { WriteField(fRegion, iValue); }
  bool GetExpanded() override { return ReadField(fExpanded); }
  void SetExpanded(bool iValue) override { WriteField(fExpanded, iValue); }
  TTimeValue GetOffset() override { return ReadField(fOffset); }
  void SetOffset(TTimeValue iValue) override { WriteField(fOffset, iValue); }

 protected:
  int32_t fLevel = 0;
  int32_t fRegion = 0;
  bool fExpanded = false;
  TTimeValue fOffset = 0;
};

class TMultiPlaylist : public TPlaylist, public virtual IMultiPlaylist {
  SKARVEL_CLASS(TMultiPlaylist, TPlaylist)

 public:
  static void DescribeClass(TClassDescription& d);
  using TPlaylist::TPlaylist;
  using TPlaylist::GetRegions;

  IMultiPlaylistItemMetadataPtr GetMultiMetadata(int iIndex) override;
  TSetOfByte GetRegions() override;
  void AddItem(const IPlaylistItemPtr& iItem, TTimeValue iOffset, bool iExpand, uint8_t iRegion, int iLevel,
               const IPlaylistPtr& iBlacklist) override;
  void AddPlaylist(const IPlaylistPtr& iList, TTimeValue iOffset, bool iExpand, uint8_t iRegion, int iLevel,
                   TTimeValue iExtraOffset, const IPlaylistPtr& iBlacklist) override;
  void AddMultiPlaylist(const IMultiPlaylistPtr& iList, TTimeValue iOffset, bool iExpand, uint8_t iRegion, int iLevel,
                        const IPlaylistPtr& iBlacklist) override;
  IStringsPtr CreateCueSheet(const std::string& iFilename, TTimeValue iMinCueIn, const TSetOfByte& iRegions,
                             TPlaylistItemTypes iItemTypes) override;

  IBaseListPtr CreateEmpty() override;

 protected:
  IInterfacePtr CreateItemMetadata(const IInterfacePtr& iItem) override;
  // Durations are the furthest fade end and playback end on the time line;
  // no start times are calculated.
  void RecalculateTimes(TDateTime iBaseTime) override;

 private:
  struct TPlacement {
    bool Expand;
    uint8_t Region;
    int Level;
  };
  void InternalAddItem(const IPlaylistItemPtr& iItem, TTimeValue iOffset, const TPlacement& iPlacement);
  void InternalAddMultiPlaylist(const IMultiPlaylistPtr& iList, TTimeValue iOffset, const TPlacement& iPlacement);
};

// Registers TMultiPlaylist ("TMultiPlaylist") under IPlaylist, where the
// factory's CreateMultiPlaylist looks.
void RegisterMultiPlaylistClass(TFactoryRegistry& iFactory);

// A cue sheet time: minutes (not limited to two digits), seconds, frames of 1/75 s.
std::string FormatCueSheetTime(TTimeValue iSeconds);

}  // namespace skarvel
