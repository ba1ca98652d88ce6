#pragma once
// A station's advertising blocks (stored as the JSON text of the station
// value "AdvertisingConfig") and the campaigns that book spots into them,
// weekly (weekday, hour, block) or on single dates (date, hour, block).
#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class IInstanceData;

inline constexpr int DBAdMaxBlocks = 128;
inline constexpr int DBAdImportSources = 8;

struct TAdBlockInfo {
  std::string Name;
  int Source = 0;  // 0: from campaigns; 1 ... 8: import source
  int RegionCount = 0;
  std::string Opener, Closer, Inliner;
  bool AlwaysContainer = true;
  std::string ContainerArtist = "Advertising";
  std::string ContainerTitle;
  TPlaylistItemType ContainerItemType = pitAdvertising;
  TColor ContainerColor = 0x1FFFFFFF;
  TAutoFillMethod ContainerAutoFillMethod = afmNone;
  std::string ContainerFiller;
  int ImportBlockNumber = 0;
  TDateTime ProjectedTime = 0;  // within the hour

  bool operator==(const TAdBlockInfo&) const = default;
};

class TDBAdvertisingConfig {
 public:
  TDBAdvertisingConfig(IInstanceData& iInstance, const std::string& iJSON);

  void LoadDefaults();
  // Never fails: unreadable text gives the defaults.
  void LoadJSON(const std::string& iJSON);
  int GetBlockCount() const { return static_cast<int>(Blocks.size()) - 1; }
  void SetBlockCount(int iValue);
  std::string GetBlockName(int iBlock, bool iWithPrefix) const;
  int GetInternalBlockCount() const;
  IPersistentObjectPtr Save() const;
  void Load(const IPersistentObjectPtr& iData);

  // Entry 0 holds no block; block n is entry n.
  std::vector<TAdBlockInfo> Blocks;
  std::array<IPlaylistImportSettingsPtr, DBAdImportSources> ImportSources;
};

enum TDBCampaignPosition { cpAnywhere, cpBeginning, cpEnd };

struct TDBCampaignExtEntry {
  TDateTime Day = 0;
  int Hour = 0;
  int Block = 0;
  bool operator==(const TDBCampaignExtEntry&) const = default;
};

class TDBCampaign {
 public:
  std::string Item, Description;
  TDBCampaignPosition Position = cpAnywhere;
  int Priority = 0;
  std::string Reminder;
  TDateTime NotBefore = 0, NotAfter = 0;
  bool Enabled = true;
  std::vector<std::string> Stations;
  std::set<int> Regions;  // 1 ... 255; empty: every region

  bool HasEntry(int iWeekday, int iHour, int iBlock) const;
  void SetEntry(int iWeekday, int iHour, int iBlock, bool iValue);
  bool HasExtEntry(TDateTime iDay, int iHour, int iBlock) const;
  const std::vector<TDBCampaignExtEntry>& GetExtEntries() const { return fExtEntries; }
  void SetExtEntries(std::vector<TDBCampaignExtEntry> iEntries);

  IPersistentObjectPtr Save(bool iWithItem) const;
  void Load(const IPersistentObjectPtr& iData);

 private:
  static int EntryIndex(int iWeekday, int iHour, int iBlock);
  std::bitset<7 * 24 * DBAdMaxBlocks> fEntries;
  std::vector<TDBCampaignExtEntry> fExtEntries;
  std::set<std::tuple<TDateTime, int, int>> fExtEntriesCache;
};
using TDBCampaignPtr = std::shared_ptr<TDBCampaign>;

}  // namespace skarvel
