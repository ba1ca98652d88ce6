#pragma once
// The scheduling server as one database of the instance: its categories and
// their songs in the database tree, songs as playlist items, the hour
// playlists taken from its schedule, song lists and categories as playlists,
// and item data written back to the server.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DB/Database.h"
#include "modules/Nexus/NexusBackend.h"

namespace skarvel {

class IPlaylist;
using IPlaylistPtr = std::shared_ptr<IPlaylist>;
class IPlaybackControl;
using IPlaybackControlPtr = std::shared_ptr<IPlaybackControl>;
class IPlaylistImportSettings;
class TPlaylistImportSettings;
class TPlaylistImportManager;
class IStrings;
class IAdContainerPlaylistItem;

// Regions 1 to 255 each may name the file name suffix of their variant of a song.
inline constexpr int NexusRegionCount = 255;
using TNexusRegionSuffixes = std::array<std::string, NexusRegionCount>;

class INexusDatabase : public virtual IDatabase {
public:
  static constexpr TGUID IID = "{F292B0AE-06F2-4E63-92E5-B173DE262F59}"_guid;
  ~INexusDatabase() override;
  virtual std::string GetNexusURL() = 0;
  virtual void SetNexusURL(const std::string& iValue) = 0;
  virtual std::string GetNexusStation() = 0;
  virtual void SetNexusStation(const std::string& iValue) = 0;
  virtual TNexusMetadataSource GetMetadataSource() = 0;
  virtual void SetMetadataSource(TNexusMetadataSource iValue) = 0;
  virtual std::string GetMetadataDatabase() = 0;
  virtual void SetMetadataDatabase(const std::string& iValue) = 0;
  virtual std::string GetMetadataDatabaseID() = 0;
  virtual void SetMetadataDatabaseID(const std::string& iValue) = 0;
  virtual std::string GetMetadataDatabaseIDRegEx() = 0;
  virtual void SetMetadataDatabaseIDRegEx(const std::string& iValue) = 0;
  virtual std::string GetVersionAttribute() = 0;
  virtual void SetVersionAttribute(const std::string& iValue) = 0;
  virtual std::string GetDefaultVersion() = 0;
  virtual void SetDefaultVersion(const std::string& iValue) = 0;
  virtual TNexusOptions GetOptions() = 0;
  virtual void SetOptions(TNexusOptions iValue) = 0;
  virtual std::string GetAdvertisingLogNotePrefix() = 0;
  virtual void SetAdvertisingLogNotePrefix(const std::string& iValue) = 0;
  virtual std::string GetExternalContentLogNotePrefix() = 0;
  virtual void SetExternalContentLogNotePrefix(const std::string& iValue) = 0;
  // Where advertising blocks are imported from: the object itself, edited in place.
  virtual std::shared_ptr<IPlaylistImportSettings> GetAdImportSettings() = 0;
  virtual TNexusRegionSuffixes GetRegionSuffixes() = 0;
  virtual void SetRegionSuffixes(const TNexusRegionSuffixes& iValue) = 0;
  // Name=value lines of the colour map; the list itself.
  virtual std::shared_ptr<IStrings> GetColors() = 0;
  // The ID of the song list of exactly that name; "Unknown song list: %s" when none.
  virtual std::string GetIDOfSongList(const std::string& iName) = 0;
  virtual IPlaylistPtr GetSongList(const std::string& iID) = 0;
  virtual IPlaylistPtr GetSongsByCategory(const std::string& iCode) = 0;
  // Unscheduled positions of the list that are not played yet take the
  // element that the schedule now holds in their place.
  virtual void UpdateUnscheduledPositions(const IPlaylistPtr& iList) = 0;
  // The part of the playlist that is not played yet follows the current
  // schedule, hour by hour, with as few changes as it takes.
  virtual void SyncPlaybackControl(const IPlaybackControlPtr& iPlaybackControl) = 0;
};
using INexusDatabasePtr = std::shared_ptr<INexusDatabase>;
SKARVEL_REGISTER_INTERFACE(INexusDatabase);

// Item attributes: which schedule element an item stands for, and its class.
inline constexpr const char* NexusHistoryIDAttribute = "$NEXUS_HISTORY_ID";
inline constexpr const char* NexusClassAttribute = "$NEXUS_CLASS";

// The hour and history ID that an item's "$NEXUS_HISTORY_ID" names, when it
// names an element of the schedule of iStation; false for any other text.
bool ParseNexusHistoryKey(const std::string& iKey, const std::string& iStation, TDateTime& oHour,
                          std::string& oHistoryID);

class TNexusDatabase : public TBaseDatabase, public virtual INexusDatabase {
  SKARVEL_CLASS(TNexusDatabase, TBaseDatabase)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TNexusDatabase(IInstanceData& iInstance);

  std::string GetUniqueID() override { return "Nexus:" + GetNexusURL() + ":" + GetNexusStation(); }
  IDatabaseSearchHandlerPtr SearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResult) override {
    return SearchSynchronously(iOptions, iResult);
  }
  TDatabaseCapabilities GetCapabilities() override;

  std::string GetNexusURL() override { return ReadField(fNexusURL); }
  void SetNexusURL(const std::string& iValue) override { WriteFieldEx(fNexusURL, iValue, 1); }
  std::string GetNexusStation() override { return ReadField(fNexusStation); }
  void SetNexusStation(const std::string& iValue) override { WriteFieldEx(fNexusStation, iValue, 1); }
  TNexusMetadataSource GetMetadataSource() override { return ReadField(fMetadataSource); }
  void SetMetadataSource(TNexusMetadataSource iValue) override { WriteFieldEx(fMetadataSource, iValue, 1); }
  std::string GetMetadataDatabase() override { return ReadField(fMetadataDatabase); }
  void SetMetadataDatabase(const std::string& iValue) override { WriteFieldEx(fMetadataDatabase, iValue, 1); }
  std::string GetMetadataDatabaseID() override { return ReadField(fMetadataDatabaseID); }
  void SetMetadataDatabaseID(const std::string& iValue) override { WriteFieldEx(fMetadataDatabaseID, iValue, 1); }
  std::string GetMetadataDatabaseIDRegEx() override { return ReadField(fMetadataDatabaseIDRegEx); }
  void SetMetadataDatabaseIDRegEx(const std::string& iValue) override {
    WriteFieldEx(fMetadataDatabaseIDRegEx, iValue, 1);
  }
  std::string GetVersionAttribute() override { return ReadField(fVersionAttribute); }
  void SetVersionAttribute(const std::string& iValue) override { WriteFieldEx(fVersionAttribute, iValue, 1); }
  std::string GetDefaultVersion() override { return ReadField(fDefaultVersion); }
  void SetDefaultVersion(const std::string& iValue) override { WriteFieldEx(fDefaultVersion, iValue, 1); }
  TNexusOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TNexusOptions iValue) override { WriteFieldEx(fOptions, iValue, 1); }
  std::string GetAdvertisingLogNotePrefix() override { return ReadField(fAdvertisingLogNotePrefix); }
  void SetAdvertisingLogNotePrefix(const std::string& iValue) override {
    WriteFieldEx(fAdvertisingLogNotePrefix, iValue, 1);
  }
  std::string GetExternalContentLogNotePrefix() override { return ReadField(fExternalContentLogNotePrefix); }
  void SetExternalContentLogNotePrefix(const std::string& iValue) override {
    WriteFieldEx(fExternalContentLogNotePrefix, iValue, 1);
  }

  std::shared_ptr<IPlaylistImportSettings> GetAdImportSettings() override;
  TNexusRegionSuffixes GetRegionSuffixes() override { return ReadField(fRegionSuffixes); }
  void SetRegionSuffixes(const TNexusRegionSuffixes& iValue) override { WriteFieldEx(fRegionSuffixes, iValue, 1); }
  std::shared_ptr<IStrings> GetColors() override { return fColors; }
  void UpdateUnscheduledPositions(const IPlaylistPtr& iList) override;
  void SyncPlaybackControl(const IPlaybackControlPtr& iPlaybackControl) override;

  std::string GetExternalContentDirectory() { return ReadField(fExternalContentDirectory); }
  void SetExternalContentDirectory(const std::string& iValue) { WriteFieldEx(fExternalContentDirectory, iValue, 1); }

  std::string GetIDOfSongList(const std::string& iName) override;
  IPlaylistPtr GetSongList(const std::string& iID) override;
  IPlaylistPtr GetSongsByCategory(const std::string& iCode) override;

  IPlaylistPtr GetPlaylist(TDateTime iSlot, int iSubPlaylist) override;
  IPlaylistItemPtr CreatePlaylistItem(const std::string& iID) override;
  void SavePlaylistItem(const IPlaylistItemPtr& iItem) override;
  IPlaylistItemPtr ReverseLookup(const std::string&) override { return nullptr; }
  void FillDatabaseTree(const IDatabaseTreePtr& iTree, uint32_t iParent, const TDatabaseNodeData& iParentData) override;
  void BeforeDestruction() override;

protected:
  std::string GetDefaultCaption() override { return "MusicMaster (" + fNexusStation + ")"; }
  // Only the regions that have a suffix are stored; a region not stored has none.
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoConnect() override;
  void DoDisconnect() override;
  // The server offers no search of its own to this client: nothing is found.
  void DoSearchItems(const TDatabaseSearchOptions&, const IPlaylistPtr&) override {}
  // Observes the logger: with reconciliation on, the start and the end of
  // every scheduled element that plays on air are reported to the server.
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  friend class TNexusRegionSuffixField;
  // Under the update lock, connected.
  TNexusBackend& Backend();
  // The "fields" element of this database: every mapped fixed and attribute field of the default station.
  void AddDatabaseFields(const TNexusRequest& iRequest);
  void AddSortKeys(const TNexusRequest& iRequest, const ISXMLNodePtr& iQuery);
  bool CanStoreMetadata();
  void StoreItemData(const IPlaylistItemPtr& iItem, bool iMetadataOnly);
  // The item of a song element: its version (empty: none) and, when asked,
  // a region container of its regional variants.
  IPlaylistItemPtr ItemFromSong(const ISXMLNodePtr& iSong, const std::string& iVersion = {},
                                bool iRegionalVariants = false);
  IPlaylistItemPtr RegionalVariants(const IPlaylistItemPtr& iItem);
  // The hour's playlist from the schedule. With a manager, advertising
  // containers receive their block's playlist from it.
  IPlaylistPtr HourPlaylist(TDateTime iSlot, TPlaylistImportManager* iAdvertising);
  std::unique_ptr<TPlaylistImportManager> AdvertisingImportManager();
  void FillAdvertisingBlock(const std::shared_ptr<IAdContainerPlaylistItem>& iContainer,
                            TPlaylistImportManager& iAdvertising);
  // The hour's playlist under the database's lock, connected.
  IPlaylistPtr CurrentHourPlaylist(TDateTime iHour, bool iResolveAdvertising);
  void SyncHour(const IPlaybackControlPtr& iControl, const std::string& iStation, TDateTime iHour);
  IPlaylistPtr PlaylistOfSongs(const TNexusReply& iReply);
  // Sends one "reconcileElements" for the item when it stands for an element
  // of this station's schedule; iRuntime below 0 for the start of the play.
  void Reconcile(const IPlaylistItemPtr& iItem, double iRuntime);
  // A copy of the item of the external content file a log note names: the
  // first item of a playlist file, else the audio file; an error item that
  // says why when it cannot be had. Kept until the next disconnect.
  IPlaylistItemPtr ExternalContentItem(const std::string& iName);

  std::string fNexusURL, fNexusStation;
  TNexusMetadataSource fMetadataSource = nmsMusicMaster;
  std::string fMetadataDatabase, fMetadataDatabaseID = "$SONGID", fMetadataDatabaseIDRegEx;
  std::string fVersionAttribute = "transition", fDefaultVersion;
  TNexusOptions fOptions;
  std::shared_ptr<TPlaylistImportSettings> fAdImportSettings;
  std::string fAdvertisingLogNotePrefix = "Traffic", fExternalContentLogNotePrefix = "EXTERNAL",
              fExternalContentDirectory;
  std::shared_ptr<IStrings> fColors;
  TNexusRegionSuffixes fRegionSuffixes;
  std::shared_ptr<TNexusBackendSettings> fBackendSettings;
  TNexusBackendPtr fBackend;  // only while connected
  // The database that song data comes from, when it is another one: only while connected.
  std::shared_ptr<IDatabase> fOtherDatabase;
  std::map<std::string, IPlaylistItemPtr> fExternalContentCache;  // by expanded name, until the next disconnect
};

}  // namespace skarvel
