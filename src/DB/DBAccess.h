#pragma once
// The access object: how the program talks to one music and advertising
// database. Every operation becomes one or a few requests of the request
// language, handed to a backend that a descendant makes (a direct SQL
// connection, or a database server). It keeps a small cache of the
// database's configuration (ID, stations, storages with their local
// folders, attribute definitions, first day of the week) and translates file
// names between the stored form "/storages/<id>/files/<path>" and local paths.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "DB/DBBackend.h"
#include "DB/PlaylistVersionInfo.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IInstanceData;
class IStandardAttributeList;
using IStandardAttributeListPtr = std::shared_ptr<IStandardAttributeList>;
class IAutoMixRuleList;
using IAutoMixRuleListPtr = std::shared_ptr<IAutoMixRuleList>;
class TAutoMixRuleList;

// What the connection hands the access at its creation; never changed afterwards.
struct TDBAccessConfig {
  std::string DatabaseCaption;
  std::string DefaultStation;  // sent with every request that names no station
  std::string InboxFolder;
  // Storage ID -> local folder that replaces the storage's default location.
  std::map<std::string, std::string> OverrideLocations;
  std::map<std::string, std::string> BackupLocations;
  std::map<std::string, std::string> CacheLocations;
  // Storages without override are reached through "dbserver:" references.
  bool UseDBServerURLs = false;
  TDBOptions Options;
};

struct TDBStationInfo {
  std::string ID, Name;
};
struct TDBStorageInfo {
  std::string ID, Name, Description;
  std::string Location;  // a folder ending in a delimiter, or "dbserver:<db>:<storage>:"
  std::string BackupLocation, CacheLocation;  // as configured; may be empty
};
struct TDBSubPlaylistInfo {
  std::string Name;
  double TargetDuration = 0;  // seconds
};
using TDBStationInfoArray = std::vector<TDBStationInfo>;
using TDBStorageInfoArray = std::vector<TDBStorageInfo>;
using TDBSubPlaylistInfoArray = std::vector<TDBSubPlaylistInfo>;
using TDBSyncItemCallback = std::function<void(const TDBSyncItem&)>;

struct TDBSyncSettings {
  std::string Folder = "unsorted";  // folder ID the new items go to
  bool PreserveFolderStructure = false;  // the file's subfolders become database folders below Folder
  TPlaylistItemType ItemType = pitUnknown;  // pitUnknown: the type the file gives
  TFileImportTasks ImportTasks;
};

// Ends a run of many steps (an add of storage files) that otherwise records
// each step's failure and goes on.
SKARVEL_DECLARE_EXCEPTION(EAbort, Exception);

// Marker files of storage folders.
inline constexpr const char* DBExcludeMarker = "Skarvel-exclude.txt";
inline constexpr const char* DBExcludeThisMarker = "Skarvel-exclude-this.txt";
inline constexpr const char* DBIncludeMarker = "Skarvel-include.txt";

class TDBImportSettings;

class TDBAccess : public virtual IDBAccess, public virtual IItemLookup, public virtual IReverseLookupDatabase {
 public:
  ~TDBAccess() override = default;
  TDBAccess(const TDBAccess&) = delete;
  TDBAccess& operator=(const TDBAccess&) = delete;

  // --- Backend and requests
  virtual IDBBackendPtr CreateBackend() = 0;
  // The one backend of a persistent access, or a new one per call.
  IDBBackendPtr GetBackend();
  // Reads the configuration cache again; the backend, permission and
  // sub-playlist caches stay.
  void ReloadConfig();
  IPersistentStoragePtr ProcessRequest(const std::string& iMethod, const std::string& iURL,
                                       const IStringsPtr& iParameters = nullptr,
                                       const IPersistentStoragePtr& iUploadDocument = nullptr,
                                       const IProgressIndicatorPtr& iProgressIndicator = nullptr);
  IPersistentStoragePtr ProcessRequestForStation(const std::string& iMethod, const std::string& iURL,
                                                 const std::string& iStation,
                                                 const IStringsPtr& iParameters = nullptr,
                                                 const IPersistentStoragePtr& iUploadDocument = nullptr,
                                                 const IProgressIndicatorPtr& iProgressIndicator = nullptr);

  // --- The configuration cache
  std::string GetDatabaseCaption() const { return fConfig.DatabaseCaption; }
  std::string GetDatabaseID();
  std::string GetDatabaseUniqueID() override;
  std::string GetDefaultStation() const { return fConfig.DefaultStation; }
  std::string GetInboxFolder() const { return fConfig.InboxFolder; }
  TDBOptions GetOptions() const { return fConfig.Options; }
  TDBStationInfoArray GetStations();
  // By storage ID in natural order: 9 before 10.
  TDBStorageInfoArray GetStorages();
  // Copies; changing them changes nothing here.
  IStandardAttributeListPtr GetStandardAttributes();
  IStandardAttributeListPtr GetPlaylistStandardAttributes();
  int GetFirstDayOfWeek();
  // A new list: copies of the station's rules ("AutoMixRules" of its
  // configuration), then of the database's.
  IAutoMixRuleListPtr GetAutoMixRules(const std::string& iStation);
  // Read once per access object; position 0 is the master playlist.
  TDBSubPlaylistInfoArray GetSubPlaylists();
  // The backend's permissions, read once; each call returns a copy.
  IDBPermissionsPtr GetPermissions() override;
  TDBPermissionsPtr GetDBPermissions();

  // --- Configuration values
  std::map<std::string, std::string> GetAllConfigValues();
  std::string GetConfigValue(const std::string& iName, const std::string& iDefault);
  void SetConfigValue(const std::string& iName, const std::string& iValue);
  std::map<std::string, std::string> GetAllStationConfigValues(const std::string& iStation);
  std::string GetStationConfigValue(const std::string& iStation, const std::string& iName,
                                    const std::string& iDefault);
  void SetStationConfigValue(const std::string& iStation, const std::string& iName, const std::string& iValue);

  // --- File names (stored reference <-> local path)
  std::string AdjustSingleFilenameForward(const std::string& iFilename);
  std::string AdjustSingleFilenameBackward(const std::string& iFilename);
  // The item itself only (file, backup and cache names); callers traverse containers.
  void TranslateFilenamesForward(const IPlaylistItemPtr& iItem);
  void TranslateFilenamesBackwards(const IPlaylistItemPtr& iItem);
  // Empty for a storage that is not in the table.
  std::string GetStorageLocation(const std::string& iID);
  // Deletes a local file that lies in a registered storage.
  virtual void DeleteFile(const std::string& iFilename);
  virtual bool GetFileDate(const std::string& iFilename, TDateTime& oDate);

  // --- Items
  IPlaylistItemPtr DeserializePlaylistItem(const IPersistentObjectPtr& iObject);
  IPersistentArrayPtr GetPlaylistItemDataMulti(const std::vector<std::string>& iIDs, bool iWithIcons,
                                               const IProgressIndicatorPtr& iPI = nullptr);
  // Whether the library holds any item at all.
  bool HasAnyItem();
  IPersistentArrayPtr GetPlaylistItemDataAll(bool iWithIcons, const IProgressIndicatorPtr& iPI = nullptr);
  IPlaylistItemPtr CreatePlaylistItem(const std::string& iID, bool iExternal);
  IPlaylistPtr CreatePlaylistItemMulti(const std::vector<std::string>& iIDs, bool iWithIcons,
                                       const IProgressIndicatorPtr& iPI = nullptr);
  IPlaylistPtr CreatePlaylistItemAll(bool iWithIcons, const IProgressIndicatorPtr& iPI = nullptr);
  // The new item's ID; with a folder other than "" and "unsorted" it is filed there too.
  std::string AddPlaylistItem(const IPlaylistItemPtr& iItem, const std::string& iFolder);
  void UpdatePlaylistItem(const IPlaylistItemPtr& iItem);
  // All items of the list in one request.
  void UpdatePlaylistItems(const IPlaylistPtr& iItems, const IProgressIndicatorPtr& iPI = nullptr);
  // A library import in one request, so that it is stored whole or not at
  // all: the new items (filed into iFolder unless it is "" or "unsorted")
  // and the changed ones (by their database IDs). The new items' IDs in order.
  // iPI, not started yet, counts the items as they are written (the access of
  // this process; a server's store shows no steps of its own).
  virtual std::vector<std::string> StoreLibraryImport(const IPlaylistPtr& iNew, const IPlaylistPtr& iModified,
                                                      const std::string& iFolder,
                                                      const IProgressIndicatorPtr& iPI = nullptr);
  // The document of that request ("POST /items" with the word "import").
  IPersistentObjectPtr LibraryImportDocument(const IPlaylistPtr& iNew, const IPlaylistPtr& iModified,
                                             const std::string& iFolder);
  // A copy of the item as the database stores it: its files as storage references.
  IPlaylistItemPtr StoredCopy(const IPlaylistItemPtr& iItem) const;
  // The items of the list in order; none for no list.
  static std::vector<IPlaylistItemPtr> ListedItems(const IPlaylistPtr& iItems);
  // The local name of the file the deleted item used; the file stays.
  std::string DeletePlaylistItem(const std::string& iID);

  // IItemLookup
  IPlaylistItemPtr LookupByID(const std::string& iID) override;
  IPlaylistItemPtr LookupByInternalID(const std::string& iID) override;
  IPlaylistItemPtr LookupByExternalID(const std::string& iID) override;
  IPlaylistItemPtr LookupByFilename(const std::string& iFilename) override;
  // The library item of a local file; nullptr when there is none or on any failure.
  IPlaylistItemPtr ReverseLookup(const std::string& iFilename) override;

  // --- Hour playlists (of the slot only year, month, day and hour count)
  // Items from this database carry its unique ID; for sub-playlist 0 the
  // playlist's base time is the slot's full hour.
  IPlaylistPtr GetPlaylist(TDateTime iSlot, const std::string& iStation, int iSubPlaylist,
                           TDBPlaylistVersionInfo& oVersionInfo);
  TDBPlaylistVersionInfo GetPlaylistVersionInfo(const std::string& iStation, TDateTime iSlot, int iSubPlaylist);
  // Saves a copy: items of other databases lose their database reference.
  // Without iForce a playlist changed since ioVersionInfo was read is a
  // conflict (EDBBackendException 409) and nothing changes; after a save
  // ioVersionInfo holds the new version and "DB_PLAYLIST_CHANGE" goes out.
  void SavePlaylistEx(const std::string& iStation, TDateTime iSlot, int iSubPlaylist, const IPlaylistPtr& iData,
                      TDBPlaylistVersionInfo& ioVersionInfo, bool iForce);
  // Always overwrites.
  void SavePlaylist(const std::string& iStation, TDateTime iSlot, int iSubPlaylist, const IPlaylistPtr& iData);
  // The hour's attributes (they belong to the hour, not to a sub-playlist).
  std::map<std::string, std::string> GetPlaylistAttributes(const std::string& iStation, TDateTime iSlot);
  void SavePlaylistAttributes(const std::string& iStation, TDateTime iSlot,
                              const std::map<std::string, std::string>& iAttributes);

  // Schedules the advertising of iNumHours hour playlists again, an hour
  // apart from iFirstHour, through the advertising module's service: each
  // hour's counts are logged, an hour whose containers changed is saved
  // (overwritten). The first hour that fails ends it; the hours before stay saved.
  void AutoUpdateAdvertising(const std::string& iStation, int iSubPlaylist, TDateTime iFirstHour, int iNumHours);

  // --- Folders
  IPersistentArrayPtr GetFolders(const std::string& iParent);
  std::string CreateFolder(const std::string& iName, const std::string& iParent);
  IPlaylistPtr GetFolderContent(const std::string& iID);
  void AddItemToFolder(const IPlaylistItemPtr& iItem, const std::string& iFolder);
  void MoveItemToFolder(const IPlaylistItemPtr& iItem, const std::string& iFolder);
  void DeleteAllItemsFromFolder(const std::string& iFolder);

  // --- Storages: scan, add, synchronise, import, upload
  // (item ID, name relative to the storage with "/" separators) of every item of the storage.
  virtual std::vector<std::pair<std::string, std::string>> GetStorageFiles(const std::string& iStorage);
  // Compares the storage's folder with its items: files not in the database,
  // items whose file is gone. Both sorted naturally by name.
  void ScanStorage(const std::string& iStorage, TDBSyncItemArray& oNewFiles, TDBSyncItemArray& oMissingFiles,
                   const IProgressIndicatorPtr& iPI = nullptr);
  // Adds the files; each element gets its new ID or its error. Only EAbort ends the run.
  void AddStorageItems(const std::string& iStorage, TDBSyncItemArray& ioItems, const TDBSyncSettings& iSettings,
                       const IProgressIndicatorPtr& iPI = nullptr);
  void AddStorageItemsWithCallback(const std::string& iStorage, TDBSyncItemArray& ioItems,
                                   const IProgressIndicatorPtr& iPI, const TDBSyncItemCallback& iCallback,
                                   const TDBSyncSettings& iSettings);
  // Scan, then add the new files and delete the items of vanished ones, as asked; logged.
  void AutoSyncStorage(const std::string& iStorage, const TDBSyncSettings& iSettings, bool iAdd, bool iDelete);
  IFilePlaylistItemPtr UploadFile(const std::string& iLocalFilename, const IFilePlaylistItemPtr& iItem,
                                  const std::string& iStorage, const std::string& iFilename,
                                  const std::string& iFolder, const std::string& iReplaceID,
                                  TDBOverwritePolicy iOverwritePolicy,
                                  const IProgressIndicatorPtr& iProgressIndicator = nullptr);
  // Imports one local file into the storage the import settings name (made
  // for iFolder and iStation when none are given), as a new item or in place
  // of iReplaceID. Without iItem the item is read from the file. Settings
  // that ask for transcoding have it done by the instance's transcoder (the
  // audio module's) into a temporary copy, which is what gets uploaded.
  IFilePlaylistItemPtr ImportFile(const std::string& iLocalFilename, IFilePlaylistItemPtr iItem,
                                  const std::string& iStation, const std::string& iFolder,
                                  const std::string& iReplaceID, std::shared_ptr<TDBImportSettings> iSettings,
                                  IProgressIndicatorPtr iProgressIndicator = nullptr);
  // iLength 0: the whole stream from its beginning.
  virtual IFilePlaylistItemPtr UploadFileFromStream(std::istream& iStream, int64_t iLength,
                                                    const IFilePlaylistItemPtr& iItem, const std::string& iStorage,
                                                    const std::string& iFilename, const std::string& iFolder,
                                                    const std::string& iReplaceID,
                                                    TDBOverwritePolicy iOverwritePolicy,
                                                    const IProgressIndicatorPtr& iProgressIndicator) = 0;

  IInstanceData& GetInstance() const { return fInstance; }

 protected:
  TDBAccess(IInstanceData& iInstance, TDBAccessConfig iConfig, bool iPersistentBackend);
  // Descendants call this once they are whole: it sends requests through CreateBackend.
  void LoadConfig();
  // The storage entry, or nullptr; callers hold fConfigLock.
  const TDBStorageInfo* FindStorage(const std::string& iID) const;
  // The file item made from a local file with these tasks.
  IFilePlaylistItemPtr CreateFileItem(const std::string& iFilename, TFileImportTasks iTasks);

  mutable std::shared_mutex fConfigLock;  // the configuration cache

 private:
  void DoReloadConfig();
  std::string ForwardLocked(const std::string& iFilename) const;
  std::string BackwardLocked(const std::string& iFilename) const;
  void TranslateForward(const IPlaylistItemPtr& iItem) const;
  void TranslateBackward(const IPlaylistItemPtr& iItem) const;
  IPlaylistItemPtr ItemOfAnswer(const IPersistentObjectPtr& iObject);
  IPlaylistPtr NewPlaylist();

  IInstanceData& fInstance;
  const TDBAccessConfig fConfig;
  const bool fPersistentBackend;

  std::string fDatabaseID;
  std::string fDatabaseUniqueID;
  TDBStationInfoArray fStations;
  std::map<std::string, TDBStorageInfo> fStorages;
  IStandardAttributeListPtr fStandardAttributes;
  IStandardAttributeListPtr fPlaylistStandardAttributes;
  std::shared_ptr<TAutoMixRuleList> fAutoMixRules;  // nullptr: none
  std::map<std::string, std::shared_ptr<TAutoMixRuleList>> fStationAutoMixRules;
  int fFirstDayOfWeek = 1;

  std::recursive_mutex fCacheLock;  // the three lazily filled caches; filling one may make the backend
  IDBBackendPtr fCachedBackend;
  TDBPermissionsPtr fCachedPermissions;
  std::unique_ptr<TDBSubPlaylistInfoArray> fCachedSubPlaylists;
};
using TDBAccessPtr = std::shared_ptr<TDBAccess>;

// The stored reference of a path inside a storage: "/storages/<id>/files/<path>".
std::string DBStorageReference(const std::string& iStorageID, const std::string& iPath);
// Splits a reference; false when the name is none. The storage ID reaches to the last "/files/".
bool SplitDBStorageReference(const std::string& iReference, std::string& oStorageID, std::string& oPath);

}  // namespace skarvel
