#pragma once
// What the playlist generator reads of the hour, music and transition
// templates and of the scheduler settings: plain records, made from the
// template objects (DBTemplate.h, DBTemplateMusic.h).
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class IDBTemplate;
class IInstanceData;
class TDBAccess;

// A folder's (or the database's) scheduler settings.
struct TDBSchedulerSettings {
  TDBSelectionMode SelectionMode = smSmart;
  int TrackSeparation = 3;
  int TrackSeparationPenalty = 2;
  int ArtistSeparation = 2;
  int ArtistSeparationPenalty = 1;
  int TitleSeparation = 3;
  int TitleSeparationPenalty = 1;
  int MaxPenalty = 0;
  int Variance = 50;
  TDBAdvancedRotationSortOrder AdvancedRotationSortOrder = soID;
  std::string AdvancedRotationSortOrderAttribute;

  // Missing or unreadable values (an unknown key of an enumeration too) give
  // the defaults, whatever the record held before.
  void Load(const std::map<std::string, std::string>& iValues);
  // All keys; an empty attribute removes its key.
  void Save(std::map<std::string, std::string>& ioValues) const;
};

using TDBAttributeFilter = std::vector<std::pair<std::string, std::string>>;  // name, wanted value

struct TDBGeneratorTemplateItem {
  std::string ClassID;  // "Random", "RandomFill", "MusicFill", ...
  std::string Description;  // of the kind, as the log names it
  // Folder kinds
  std::string Folder;
  bool Recursive = false;
  TPlaylistItemType ItemType = pitUnknown;
  TDBAttributeFilter Attributes;
  // Specific, music and include kinds
  std::string Item;
  int Block = 0;
  std::string TemplateID;
  // Dummy and marker kinds
  std::string ItemTitle, ItemArtist;
  TColor ItemColor = 0x1FFFFFFF;  // no colour
  // Sub-playlist kinds: the hour playlist of that number, station (empty:
  // the generator's) and hour offset; Reset reads it afresh.
  int SubPlaylist = 0;
  std::string Station;
  int HourOffset = 0;
  std::string RegionMapping;
  bool Reset = false;
  std::string Title, Artist;  // of a container made of a sub-playlist or regions
  // Region containers: the sub-playlist of each region (index = region, 0
  // unused; 0: none), how short regions are filled and the filler item.
  std::vector<int> RegionSubPlaylists;
  TAutoFillMethod AutoFillMethod = afmSilence;
  std::string Filler;
  // External items: the items kept in the template.
  IPlaylistPtr Items;
  // Duration of a fill, an include or a dummy; a fill that is infinite runs
  // to the next fixed time plus its extra duration.
  double Duration = 0;
  bool Infinite = false;
  double ExtraDuration = 0;
  // Shared by every kind
  TTiming Timing = timNormal;
  TDateTime FixTime = 0;  // within the hour
  int FixTimeFrame = 0;
  std::string Opener, Closer;
  // The filler of region containers in the selection: an item, or a pick from a folder.
  std::string RegionContainerFillerItem, RegionContainerFillerFolder;
  TDBTemplateItemOptions Options;
  std::string HourRestrictions;  // weekday-hour grid text; empty: always
  std::string ReplaceTitle;

  std::string GetSummary() const;
};

struct TDBGeneratorHourTemplate {
  std::string ID, Name;
  TDBTemplateOptions Options;
  std::string PostprocessingScript;  // a script file name
  std::vector<TDBGeneratorTemplateItem> Items;
};

struct TDBMusicBlockEntry {
  TDBMusicBlockConfigItemMode Mode = imFolder;
  std::string Folder;
  bool Recursive = false;
  TPlaylistItemType ItemType = pitUnknown;
  TDBAttributeFilter Attributes;
  std::vector<TSoftAttributeFilter> SoftAttributeFilters;
  std::string Item, Opener, Closer;
  bool NoOverrun = false;
};

struct TDBMusicBlock {
  TDBMusicSource Source = msInternal;
  TDBMusicBlockMode Mode = mbmExactRepeat;
  std::vector<TDBMusicBlockEntry> Entries;
};

struct TDBGeneratorTransitionRule {
  int MusicItemCount = 1;
  int MinAheadCount = 0;
  std::string Item1AttributeName, Item1AttributeValue;
  std::string Item2AttributeName, Item2AttributeValue;
  std::string Folder;  // empty: the rule never applies
  bool Recursive = false;
  bool MatchArtist = false;
};
using TDBGeneratorTransitionRules = std::vector<TDBGeneratorTransitionRule>;

inline constexpr int DBMusicBlockCount = 16;

struct TDBGeneratorMusicTemplate {
  std::string ID, Name;
  // Stored form of the import settings of external and hybrid blocks; null: none.
  IPersistentStoragePtr ImportSettings;
  std::array<TDBMusicBlock, DBMusicBlockCount> Blocks;  // blocks 1 ... 16
  TDBGeneratorTransitionRules TransitionRules;
};

struct TDBGeneratorTransitionTemplate {
  std::string ID, Name;
  TDBGeneratorTransitionRules Rules;
};

// The records of the template objects: the stored value tree is loaded into
// the objects (an item of an unknown class raises "Unknown class: %s") and
// read from them, so that one reading serves the editors and the generator.
TDBGeneratorHourTemplate DBHourTemplateRecord(IDBTemplate& iTemplate);
TDBGeneratorHourTemplate DBHourTemplateFromObject(IInstanceData& iInstance, const IPersistentObjectPtr& iObject);
TDBGeneratorMusicTemplate DBMusicTemplateFromObject(IInstanceData& iInstance, const IPersistentObjectPtr& iObject);
TDBGeneratorTransitionTemplate DBTransitionTemplateFromObject(IInstanceData& iInstance,
                                                              const IPersistentObjectPtr& iObject);

// Where the generator gets its templates: from the database by default, from
// memory in tools that edit templates before storing them.
class IDBGeneratorTemplateSource {
 public:
  virtual ~IDBGeneratorTemplateSource() = default;
  virtual TDBGeneratorHourTemplate LoadHourTemplate(const std::string& iID) = 0;
  virtual TDBGeneratorMusicTemplate LoadMusicTemplate(const std::string& iID) = 0;
  virtual TDBGeneratorTransitionTemplate LoadTransitionTemplate(const std::string& iID) = 0;
};
using IDBGeneratorTemplateSourcePtr = std::shared_ptr<IDBGeneratorTemplateSource>;

// Sends "GET /templates/<kind>/items/<id>" for the database's default station.
IDBGeneratorTemplateSourcePtr CreateDBRequestTemplateSource(IInstanceData& iInstance,
                                                            const std::shared_ptr<TDBAccess>& iAccess);

}  // namespace skarvel
