#pragma once
// The playlist generator: turns an hour template of the music database into
// a finished hour playlist. One generator serves one run: it is created for a
// station and a reference hour, asked for hours in ascending order, and
// destroyed, which writes the advanced-rotation positions back. It reads the
// library once and then works from memory; picks placed in one hour count
// for the separation rules of the next. Every pick writes why it was made to
// the optional log file. With a seed the run is reproducible: the same
// library, templates, history and seed give the same playlists.
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"
#include "DB/DBGeneratorLibrary.h"
#include "DB/DBGeneratorTemplates.h"
#include "DB/DBItemCache.h"
#include "DB/DBTools.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IInstanceData;
class TDBAccess;

// Uniform numbers for the generator (splitmix64 with rejection); the same
// seed gives the same numbers on every platform.
class TDBGeneratorRandom {
 public:
  void Seed(uint64_t iSeed) { fState = iSeed; }
  uint64_t Next();
  // 0 ... iCount - 1; 0 for iCount <= 1.
  int Uniform(int iCount);

 private:
  uint64_t fState = 0;
};

// The grid's cell of the time's ISO weekday and hour.
bool DBWeekdayHourAllows(const TWeekdayHourFilter& iFilter, TDateTime iTime);

// Upper-cased, trimmed and split at the separators (parts split again).
std::vector<std::string> DBSplitArtistNames(const std::string& iText, const std::vector<std::string>& iSeparators);
// The title with the first " [...]" run removed, upper-cased.
std::string DBNormalizeTitle(const std::string& iTitle);
// Split at ";" and line ends, trimmed, empty parts dropped.
std::vector<std::string> DBSplitValueList(const std::string& iText);
// Whole hours from iTime to iSlot, rounded half to even; 0 when negative.
int DBSeparationHours(TDateTime iSlot, TDateTime iTime);

struct TDBGeneratorOptions {
  // Without a seed every hour is seeded from the clock.
  std::optional<uint64_t> Seed;
  // Null: the templates are read from the database.
  IDBGeneratorTemplateSourcePtr Templates;
  // Runs an hour template's post-processing script (a file name) on the
  // finished playlist. Scripts need the script host; without this hook an
  // hour whose template names a script fails.
  std::function<void(const std::string& iScriptFile, const IPlaylistPtr& iPlaylist)> RunScript;
  // The advertising of one block and slot; without it the advertising
  // module's service is asked, and without that advertising items produce nothing.
  std::function<IPlaylistPtr(int iBlock, TDateTime iSlot)> GetAdBlock;
  // Reads the library through the item request with every item whole, as a
  // database without SQL backend is read: slower, the same picks.
  bool WholeItems = false;
};

class TDBPlaylistGenerator {
 public:
  // Reads the whole artist and title history of the station. An empty log
  // file name means no log; a log file that cannot be created raises.
  TDBPlaylistGenerator(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iDatabase, const std::string& iStation,
                       TDateTime iReferenceSlot, const std::string& iLogFileName, TDBGeneratorOptions iOptions = {});
  // Flushes the statistics and closes the log; errors of the flush are
  // swallowed here, call FlushStatistics to see them.
  ~TDBPlaylistGenerator();
  TDBPlaylistGenerator(const TDBPlaylistGenerator&) = delete;
  TDBPlaylistGenerator& operator=(const TDBPlaylistGenerator&) = delete;

  IPlaylistPtr GenerateSinglePlaylist(const std::string& iTemplateID, const std::string& iMusicTemplateID,
                                      const std::string& iTransitionTemplateID, TDateTime iSlot,
                                      double iTargetDuration);

  // One item of a folder by its scheduler settings; false with an error item
  // carrying the reason when nothing could be picked.
  bool PickFromFolder(const std::string& iFolder, bool iRecursive, TPlaylistItemType iItemType,
                      const TDBAttributeFilter& iAttributes, const std::vector<TSoftAttributeFilter>& iSoftAttributes,
                      const std::string& iArtist, bool iForceArtist, double iMinDuration, double iMaxDuration,
                      TDateTime iSlot, IPlaylistItemPtr& oItem, IPlaylistItemPtr& oOpener, IPlaylistItemPtr& oCloser);
  bool PickMostRecentFromFolder(const std::string& iFolder, bool iRecursive, TDateTime iSlot, IPlaylistItemPtr& oItem,
                                IPlaylistItemPtr& oOpener, IPlaylistItemPtr& oCloser);

  // Writes changed advanced-rotation positions back, once.
  void FlushStatistics();
  void CloseLogFile();

  int GetLogLineCount() const { return fLogLine; }

 private:
  struct TFolderCacheEntry;
  struct TItemCacheEntry : TDBGeneratorItemRecord {
    explicit TItemCacheEntry(TDBGeneratorItemRecord&& iRecord) : TDBGeneratorItemRecord(std::move(iRecord)) {}
    std::vector<std::string> ArtistGroups;
    bool ArtistGroupsDone = false;
    std::vector<TFolderCacheEntry*> InFolders;
    std::vector<std::string> AlternativeArtists, AlternativeTitles;
  };
  struct TFolderCacheEntry {
    std::string ID;
    std::vector<TItemCacheEntry*> Items;  // least recently used first
    std::vector<TItemCacheEntry*> SortedItems;
    TItemCacheEntry* MostRecentItem = nullptr;
    IPlaylistItemPtr Opener, Closer;
    TDBSchedulerSettings SchedulerSettings;
    int AdvancedRotationNextIndex = 0;
    int OriginalAdvancedRotationNextIndex = 0;
  };
  struct TMusicBlockInfo {
    const TDBMusicBlock* Block = nullptr;
    std::vector<bool> UsedItems;
    void ResetUsedItems() { UsedItems.assign(Block ? Block->Entries.size() : 0, false); }
    int UsedItemCount() const;
    bool IsUsedUp() const { return UsedItemCount() == static_cast<int>(UsedItems.size()); }
    int GetNextUnused() const;
    int GetRandomUnused(TDBGeneratorRandom& iRandom) const;
  };
  struct TSoftFilterHistory {
    std::string LastValue;
    int LastValueCount = 0;
    bool MustSkip(const TSoftAttributeFilterValue& iValue) const;
    void Update(const TSoftAttributeFilterValue& iValue);
  };
  class TSelection;

  // Log
  void Log(const std::string& iMessage);
  bool Logging() const { return fLogging; }
  IPlaylistItemPtr CreateErrorItem(const std::string& iMessage, const std::string& iDetail = "");

  // Hours
  IPlaylistPtr GenerateFromTemplate(const std::string& iTemplateID, const std::string& iTransitionTemplateID);
  IPlaylistPtr GenerateHour(const std::string& iTemplateID, const std::string& iTransitionTemplateID);
  void ExpandTemplateItem(const TDBGeneratorTemplateItem& iItem, const IPlaylistPtr& ioSelection, double iDuration);
  // The rules an hour whose template asks for automix is mixed with.
  IAutoMixRuleListPtr AutoMixRules();
  void PostprocessSelection(const IPlaylistPtr& ioSelection, const TDBGeneratorTemplateItem& iItem);
  void ApplyTransitionRules(const IPlaylistPtr& ioPlaylist, const TDBGeneratorTransitionRules& iRules);
  void ReseedForHour();

  // Music blocks
  void EnsureMusicTemplate();
  bool PickFromMusicBlock(int iBlock, bool iPartial, bool& oRandomPosition, bool& oReset, int& oIndex,
                          IPlaylistItemPtr& oCloser, IPlaylistItemPtr& oOpener, IPlaylistItemPtr& oItem,
                          double iMaxDuration, bool iRandomOrder, bool iRaiseIfEmpty);
  void ExpandMusicFill(const TDBGeneratorTemplateItem& iItem, const IPlaylistPtr& ioSelection, double iDuration);

  // Placing items
  void InsertPlaylistItem(const IPlaylistPtr& iPlaylist, int iIndex, const IPlaylistItemPtr& iItem);
  void AppendPlaylistItem(const IPlaylistPtr& iPlaylist, const IPlaylistItemPtr& iItem);
  void AppendPick(const IPlaylistPtr& iPlaylist, const IPlaylistItemPtr& iOpener, const IPlaylistItemPtr& iItem,
                  const IPlaylistItemPtr& iCloser);
  IPlaylistItemPtr CreateItemWithStatistics(const std::string& iID);
  void UpdateItemStatistics(const IPlaylistItemPtr& iItem);
  IPlaylistPtr NewPlaylist();
  IPlaylistPtr GetSubPlaylist(const TDBGeneratorTemplateItem& iItem);
  void MapRegions(const IPlaylistPtr& ioPlaylist, const std::string& iMapping);

  // Caches
  TFolderCacheEntry& DoLoadFolder(const std::string& iID, bool iRecursive);
  // The entry's whole item (loaded when first asked for); raises when it is gone.
  const IPlaylistItemPtr& EntryItem(TItemCacheEntry& ioEntry, const TFolderCacheEntry& iFolder);
  const std::map<std::string, std::string>& GetFolderConfig(const std::string& iID);
  std::map<std::string, std::string> RequestFolderConfig(const std::string& iID);
  const TDBGeneratorHourTemplate& LoadHourTemplate(const std::string& iID);
  const TDBGeneratorMusicTemplate& LoadMusicTemplate(const std::string& iID);
  const TDBGeneratorTransitionTemplate& LoadTransitionTemplate(const std::string& iID);
  std::vector<std::string> ExpandArtistGroups(const std::vector<std::string>& iNames) const;
  void CalculateItemArtistGroups(TItemCacheEntry& ioEntry);
  void KeepLatestUse(std::unordered_map<std::string, TDateTime>& ioCache, const std::string& iName, TDateTime iTime);
  void LoadArtistGroups(const std::string& iJSON);
  void LoadHistory();
  std::string FolderName(const std::string& iID) const;
  bool FolderHasAncestor(const std::string& iFolder, const std::string& iAncestor) const;

  // Selection
  int CalculateSeparationPenalty(TItemCacheEntry& iEntry, const TDBSchedulerSettings& iSettings, TDateTime iSlot,
                                 int& oTrackPenalty);
  // The wanted values with their placeholders expanded for the slot.
  TDBAttributeFilter ExpandAttributeFilter(const TDBAttributeFilter& iAttributes, TDateTime iSlot);
  static bool AttributesMatch(const TItemCacheEntry& iEntry, const TDBAttributeFilter& iExpanded);
  void FindOpenerCloser(const TItemCacheEntry& iEntry, const TFolderCacheEntry& iFolder, const std::string& iFolderID,
                        bool iRecursive, IPlaylistItemPtr& oOpener, IPlaylistItemPtr& oCloser);

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fDBAccess;
  std::string fStation;
  TDBGeneratorOptions fOptions;
  IDBGeneratorTemplateSourcePtr fTemplates;
  TDBGeneratorRandom fRandom;
  std::vector<std::string> fSubPlaylists;
  TDateTime fReferenceSlot = 0;
  int64_t fStartTS = 0;
  int fLogLine = 0;
  bool fLogFileClosed = false;
  bool fStatisticsFlushed = false;
  TDateTime fCurrentSlot = 0;
  std::string fCurrentMusicTemplateID;
  const TDBGeneratorMusicTemplate* fCurrentMusicTemplate = nullptr;
  TMusicBlockInfo fCurrentMusicTemplateBlocks[DBMusicBlockCount];
  std::set<std::string> fHourTemplatesInUse;
  std::map<std::string, IPlaylistPtr> fSubPlaylistCache;  // per generated playlist
  // Outside schedulers' playlists: one import manager per music template, the
  // imported block playlists per generated playlist.
  std::map<std::string, std::unique_ptr<TPlaylistImportManager>> fImportManagerCache;
  std::map<int, IPlaylistPtr> fImportedPlaylists;
  bool fLogging = false;
  std::ofstream fLogFile;
  std::map<std::string, std::string> fFolderNames;
  std::map<std::string, std::string> fFolderParents;
  TDBSchedulerSettings fDefaultSchedulerSettings;
  bool fRecursiveOpenerCloser = false;
  std::map<std::string, TDBGeneratorHourTemplate> fTemplateCache;
  std::map<std::string, TDBGeneratorMusicTemplate> fMusicTemplateCache;
  std::map<std::string, TDBGeneratorTransitionTemplate> fTransitionTemplateCache;
  std::unordered_map<std::string, std::unique_ptr<TItemCacheEntry>> fItemCache;
  std::map<std::string, std::unique_ptr<TFolderCacheEntry>> fFolderCache[2];
  std::map<std::string, std::map<std::string, std::string>> fFolderConfigCache;
  std::unordered_map<std::string, TDateTime> fArtistCache, fTitleCache;
  std::unique_ptr<TDBItemCache> fPlaylistItemCache;
  std::map<std::string, TSoftFilterHistory> fSoftAttributeFilterHistory;
  std::unordered_map<std::string, std::vector<std::string>> fArtistGroups;
  mutable std::unordered_map<std::string, std::vector<std::string>> fArtistGroupCache;
  std::vector<std::string> fArtistSeparators;
  std::string fAlternativeArtistAttribute, fAlternativeTitleAttribute;
  std::string fOpenerAttribute, fCloserAttribute;
  std::string fDatabaseAutoMixRules, fStationAutoMixRules;  // JSON texts of the settings
  std::string fDatabaseUniqueID;
  // Items whose timing goes back to normal once their hour is finished.
  std::set<IPlaylistItem*> fResetTiming;
};

}  // namespace skarvel
