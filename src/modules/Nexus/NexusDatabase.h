#pragma once
// The scheduling server as one database of the instance: its categories and
// their songs in the database tree, songs as playlist items, the hour
// playlists taken from its schedule, song lists and categories as playlists,
// and item data written back to the server.
#include <map>
#include <memory>
#include <string>

#include "DB/Database.h"
#include "modules/Nexus/NexusBackend.h"

namespace skarvel {

class IPlaylist;
using IPlaylistPtr = std::shared_ptr<IPlaylist>;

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
  // The ID of the song list of exactly that name; "Unknown song list: %s" when none.
  virtual std::string GetIDOfSongList(const std::string& iName) = 0;
  virtual IPlaylistPtr GetSongList(const std::string& iID) = 0;
  virtual IPlaylistPtr GetSongsByCategory(const std::string& iCode) = 0;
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
  void DoConnect() override;
  void DoDisconnect() override;
  // The server offers no search of its own to this client: nothing is found.
  void DoSearchItems(const TDatabaseSearchOptions&, const IPlaylistPtr&) override {}
  // Observes the logger: with reconciliation on, the start and the end of
  // every scheduled element that plays on air are reported to the server.
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  // Under the update lock, connected.
  TNexusBackend& Backend();
  // The "fields" element of this database: every mapped fixed and attribute field of the default station.
  void AddDatabaseFields(const TNexusRequest& iRequest);
  void AddSortKeys(const TNexusRequest& iRequest, const ISXMLNodePtr& iQuery);
  bool CanStoreMetadata();
  void StoreItemData(const IPlaylistItemPtr& iItem, bool iMetadataOnly);
  IPlaylistItemPtr ItemFromSong(const ISXMLNodePtr& iSong);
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
  std::string fAdvertisingLogNotePrefix = "Traffic", fExternalContentLogNotePrefix = "EXTERNAL",
              fExternalContentDirectory;
  std::shared_ptr<TNexusBackendSettings> fBackendSettings;
  TNexusBackendPtr fBackend;  // only while connected
  std::map<std::string, IPlaylistItemPtr> fExternalContentCache;  // by expanded name, until the next disconnect
};

}  // namespace skarvel
