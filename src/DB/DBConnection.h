#pragma once
// The base of every connection to the program's own database: its settings,
// the access objects through which every request goes, connecting with a
// check of the database's ID, the hour-playlist cache files and the play log.
#include <map>
#include <memory>
#include <string>

#include "Classes/lists/StringsInterface.h"
#include "DB/Database.h"
#include "DB/DBAccess.h"
#include "DB/DBConnectionTree.h"
#include "DB/DBPlayLogOutbox.h"

namespace skarvel {


// Change details of the connection's settings.
constexpr uint32_t CHANGE_DB_OPTIONS = 0x40000;

inline constexpr TDBOptions DefaultDBOptions{dboDatabaseButtonInPlayoutWindow, dboTemplatesMenu,
                                             dboStationsAlphaSort,             dboDisableLoggingOffAir,
                                             dboImportVoiceTracks,             dboPersistentSQLConnection};

class TBaseDBConnection : public TBaseDatabase, public virtual IDBConnection {
  SKARVEL_CLASS(TBaseDBConnection, TBaseDatabase)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.MessageQueue(mqtDefault);
    TFieldDeclarer<TBaseDBConnection> f(d);
    f.String("DatabaseID", &TBaseDBConnection::fDatabaseID);
    f.String("Station", &TBaseDBConnection::fDefaultStation, "1");
    f.String("InboxFolder", &TBaseDBConnection::fInboxFolder);
    f.String("AuthUser", &TBaseDBConnection::fAuthUser);
    f.Password("AuthPassword", &TBaseDBConnection::fAuthPassword);
    f.String("AuthToken", &TBaseDBConnection::fAuthToken);
    f.Integer("PlaylistCacheHours", &TBaseDBConnection::fPlaylistCacheHours, 24);
    f.Integer("PlaylistCacheInterval", &TBaseDBConnection::fPlaylistCacheInterval, 5);
  }
  static constexpr int64_t PlaylistCacheWait = 10000;  // ms between two looks of the cache thread

  explicit TBaseDBConnection(IInstanceData& iInstance);
  ~TBaseDBConnection() override;
  void BeforeDestruction() override;

  // IDatabase
  std::string GetUniqueID() override { return "SkarvelDB:" + GetDatabaseID(); }
  IPlaylistPtr GetPlaylist(TDateTime iSlot, int iSubPlaylist) override;
  IPlaylistItemPtr CreatePlaylistItem(const std::string& iID) override;
  void SavePlaylistItem(const IPlaylistItemPtr& iItem) override;
  IPlaylistItemPtr ReverseLookup(const std::string& iFilename) override;
  TDatabaseCapabilities GetCapabilities() override { return {dcUpdateItem, dcReverseLookup}; }
  // The definitions are fetched through an access of their own on the first
  // call (of an enabled connection) that finds them; a failure is swallowed
  // and the next call tries again.
  IStandardAttributeListPtr GetStandardAttributes() override;
  // The rules of the default station and the database's, while connected;
  // an empty list otherwise.
  std::shared_ptr<IAutoMixRuleList> GetAutoMixRules() override;

  // IDBConnection
  // Signs in with the connection's user and password; a connection that
  // keeps its user but no password takes the password from the environment
  // (SKARVEL_DBPASSWORD), and when it is refused the error says so.
  IDBAccessPtr CreateAccess(bool iPersistentBackend) override;
  IPlaylistPtr GetPlaylistWithVersion(TDateTime iSlot, int iSubPlaylist, std::string& oVersion) override;
  TDBOptions GetOptions() override { return ReadField(fOptions); }
  std::string GetDefaultStation() override { return ReadField(fDefaultStation); }
  void SavePlaylist(const IPlaylistPtr& iPlaylist, TDateTime iSlot, int iSubPlaylist) override;
  bool AdminPasswordChanged(const std::string& iOld, const std::string& iNew) override;

  // The sub-playlists the database defines while connected; otherwise the
  // master playlist and 64 numbered categories, each of an hour.
  std::vector<std::pair<std::string, int>> GetSubPlaylists() override;
  // Appends the items the database finds to iResult, in the database's
  // order, inside one update of iResult. Needs the connection.
  void SearchItems(const IPlaylistPtr& iResult, const std::string& iTerm, TDatabaseSearchFields iFields,
                   int iLimit);
  using TBaseDatabase::SearchItems;

  std::string GetDatabaseID() { return ReadField(fDatabaseID); }
  void SetDatabaseID(const std::string& iValue) { WriteField(fDatabaseID, iValue); }
  void SetDefaultStation(const std::string& iValue) { WriteFieldEx(fDefaultStation, iValue, 1); }
  void SetOptions(TDBOptions iValue) { WriteFieldEx(fOptions, iValue, CHANGE_DB_OPTIONS); }
  std::string GetInboxFolder() { return ReadField(fInboxFolder); }
  void SetInboxFolder(const std::string& iValue) { WriteFieldEx(fInboxFolder, iValue, 1); }
  int GetPlaylistCacheHours() { return ReadField(fPlaylistCacheHours); }
  void SetPlaylistCacheHours(int iValue) { WriteFieldEx(fPlaylistCacheHours, iValue, 1); }
  int GetPlaylistCacheInterval() { return ReadField(fPlaylistCacheInterval); }
  void SetPlaylistCacheInterval(int iValue) { WriteFieldEx(fPlaylistCacheInterval, iValue, 1); }
  TDBAuthData GetDefaultAuthData();
  void SetAuthData(const TDBAuthData& iValue);
  // The access of the open connection; ENotConnected "Not connected" without one.
  IDBAccessPtr GetCurrentAccess();
  // A tool that signed in makes its access the one the connection serves
  // through (nullptr gives it up); it is no setting and marks no change.
  void SetCurrentAccess(const IDBAccessPtr& iAccess) { WriteFieldEx(fCurrentAccess, iAccess, 0); }
  IDBAccessPtr CreateOrReuseAccess(bool iPersistentBackend);
  // What every access of this connection is made with, read under the read lock.
  TDBAccessConfig FillAccessConfig();
  // Connects on the calling thread with the stored credentials.
  void ConnectSync() { ConnectNow(false); }

  // Storage number -> folder on this computer: where a storage is found
  // instead of its default location, its backup and its cache folder.
  // Copies; a set list replaces the stored one and marks no change.
  using TLocationList = std::map<std::string, std::string>;
  TLocationList GetOverrideLocations() { return ReadField(fOverrideLocations); }
  TLocationList GetBackupLocations() { return ReadField(fBackupLocations); }
  TLocationList GetCacheLocations() { return ReadField(fCacheLocations); }
  void SetOverrideLocations(const TLocationList& iValue) { SetLocations(fOverrideLocations, iValue); }
  void SetBackupLocations(const TLocationList& iValue) { SetLocations(fBackupLocations, iValue); }
  void SetCacheLocations(const TLocationList& iValue) { SetLocations(fCacheLocations, iValue); }

  // The file of one hour's cached playlist, and the folder of those files.
  std::string GetPlaylistCacheFilename(TDateTime iHourStart);
  std::string GetPlaylistCacheFolder();
  // One run of the cache: the coming hours fetched and saved, passed hours deleted.
  void CachePlaylists();

  // Adds the children of the node iParentData describes under iParent. At
  // most two read requests; ENotConnected without a current access.
  void FillDatabaseTree(const IDatabaseTreePtr& iTree, uint32_t iParent, const TDatabaseNodeData& iParentData) override;

  // Play log: entries go to the outbox first and leave it when the database took them.
  void LogPlayStart(const IPlaylistItemPtr& iItem, bool iOnAir, const std::string& iPlaybackID);
  void LogPlayStop(const IPlaylistItemPtr& iItem, const std::string& iPlaybackID, double iDuration);
  // Sends what waits; true when nothing is left.
  bool FlushPlayLog();
  size_t PendingPlayLogEntries();

 protected:
  std::string GetDefaultCaption() override { return "Database"; }
  // The caption with the database's ID, where it is and the user it signs
  // in as (never a password).
  std::string DoDescribeConnection() override;
  // Under the lock: where the database is, as people name it (a file, a
  // server); empty where the connection cannot tell.
  virtual std::string DoDescribeLocation() { return {}; }
  void DoConnect() override;
  void DoDisconnect() override;
  void DoConnectedTick() override;
  void DoSearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResult) override {
    SearchItems(iResult, iOptions.Term, iOptions.Fields, iOptions.Limit);
  }
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void AfterMessageQueueCreated() override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  // Only the playout keeps cache files.
  virtual bool KeepsPlaylistCache();
  // Whether the advertising branch shows in the tree; no module of this
  // program schedules advertising yet.
  virtual bool AdvertisingModuleAvailable() { return false; }
  // The current listener count of the streaming encoder; 0 without one.
  virtual int GetListenerCount();

  std::string fDatabaseID;
  std::string fDefaultStation = "1";
  std::string fInboxFolder;
  TDBOptions fOptions = DefaultDBOptions;
  std::string fAuthUser;
  std::string fAuthPassword;
  std::string fAuthToken;
  TDBAuthenticationMethod fAuthMethod = amCredentials;
  int32_t fPlaylistCacheHours = 24;
  int32_t fPlaylistCacheInterval = 5;
  TLocationList fOverrideLocations, fBackupLocations, fCacheLocations;
  IDBAccessPtr fCurrentAccess;

 private:
  void PlaylistCacheLoop();
  // The access layer's object behind an access of this connection.
  static std::shared_ptr<TDBAccess> AccessOf(const IDBAccessPtr& iAccess);
  // Tree helpers (DBConnectionTree.cpp).
  IPersistentStoragePtr TreeRequest(const std::vector<std::string>& iParameters, const char* iDocument = "/items");
  void AddTreeItems(const IDatabaseTreePtr& iTree, uint32_t iParent, std::vector<std::string> iParameters,
                    bool iWithArtist);
  void AddTreeFolders(const IDatabaseTreePtr& iTree, uint32_t iParent, const std::string& iParentFolder);
  void AddTreeValues(const IDatabaseTreePtr& iTree, uint32_t iParent, std::vector<std::string>& ioValues,
                     const std::string& iPattern, const std::string& iAttribute, TDatabaseTreeNodeType iChildType,
                     int iChildLevel);
  void QueuePlayLog(const std::string& iRequest, const IPersistentObjectPtr& iBody);
  bool BelongsHere(const IPlaylistItemPtr& iItem);
  TDBPlayLogOutbox& Outbox();

  void SetLocations(TLocationList& oList, const TLocationList& iValue);

  bool fStandardAttributesFetched = false;
  std::unique_ptr<TSimpleThread> fPlaylistCacheThread;
  std::mutex fOutboxLock;
  std::unique_ptr<TDBPlayLogOutbox> fOutbox;  // opened for the database ID it was made for
  std::string fOutboxDatabaseID;
  TDateTime fLastCacheRun = 0;
};

// A name made safe to stand as one folder or file name: letters, digits and
// "-_." stay, everything else (separators, "..") becomes "_".
std::string DBSafeFileNamePart(const std::string& iText);

}  // namespace skarvel
