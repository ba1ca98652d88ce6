/*
 * Turns calls on the library into requests such as GET /items, and the answers back into items,
 * playlists and maps. ProcessRequest and ProcessRequestForStation hand the requests to a backend.
 * DoReloadConfig fills the tables of stations, storages, attributes and rules, which are read
 * under fConfigLock, so LoadConfig has to run before they are used. Stored file names have the
 * form "/storages/<id>/files/<path>": items that arrive are translated to local names, and clones
 * are translated back before saving. fCacheLock guards the backend, the sub playlists and the
 * permissions that are kept after their first use.
 */
#include "DB/DBAccess.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>

#include "Classes/core/FileTimes.h"
#include "Classes/core/ParallelWork.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "Instance/services/NetworkMessages.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/FileNames.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {
namespace {

const std::string cStoragesPrefix = "/storages/";

// A null answer, or one that is no object, gives an empty map. A member that is no string keeps
// its name but gets an empty value: {"a":"x","b":5} becomes a = "x" and b = "".
std::map<std::string, std::string> DBAccessObjectToMap(const IPersistentStoragePtr& iAnswer) {
  std::map<std::string, std::string> result;
  if (!iAnswer || iAnswer->GetType() != ptObject) return result;
  auto object = iAnswer->AsObject();
  for (const auto& name : object->GetNamesArray()) {
    auto value = object->GetValue(name);
    result[name] = value && value->GetType() == ptString ? value->AsString()->GetValue() : std::string();
  }
  return result;
}

// A missing name and an empty value look the same to the caller, and DoReloadConfig treats them
// alike.
std::string DBAccessValue(const std::map<std::string, std::string>& iMap, const std::string& iName) {
  auto found = iMap.find(iName);
  return found == iMap.end() ? std::string() : found->second;
}

// Named parameters; one with an empty value is left out.
IStringsPtr DBAccessParameters(std::initializer_list<std::pair<const char*, std::string>> iNamed,
                               std::initializer_list<const char*> iWords = {}) {
  // A caller can switch a parameter off by passing an empty value, as SavePlaylistEx does with
  // "force". The other side of this: where an empty value would widen the request, the caller has
  // to test for it first, as GetPlaylistItemDataMulti and CreatePlaylistItem do.
  auto parameters = TStringsAdapter::Create();
  for (const auto& [name, value] : iNamed)
    if (!value.empty()) parameters->Add(std::string(name) + "=" + value);
  for (const char* word : iWords) parameters->Add(word);
  return parameters;
}

// {"4", "9"} gives "4,9"; no comma is written while the result is still empty.
std::string DBAccessJoinIDs(const std::vector<std::string>& iIDs) {
  std::string result;
  for (const auto& id : iIDs) result += (result.empty() ? "" : ",") + id;
  return result;
}

// A local folder prepared to take a relative name: left alone when it is no
// local path (URL, "dbserver:", "ram:", empty), else ending in a delimiter.
std::string DBAccessPreparedLocation(const std::string& iLocation) {
  if (GetFileLocationKind(iLocation) != flkFile) return iLocation;
  return IncludeTrailingPathDelimiter(iLocation);
}

// A local name inside a location: "/" separators; a "dbserver:" reference keeps "\".
std::string DBAccessJoinLocation(const std::string& iLocation, const std::string& iPath) {
  if (GetFileLocationKind(iLocation) == flkFile) return iLocation + StoredPathToNative(iPath);
  return iLocation + ReplaceAll(iPath, "/", "\\");
}

// Lets a general handler recognise the user's abort and raise it again instead of recording it as
// an error.
bool IsDBAccessAbort(const std::exception& iError) { return dynamic_cast<const EAbort*>(&iError) != nullptr; }

}  // namespace

// The counterpart of SplitDBStorageReference: ID "3" and path "pop/a.mp3" give
// "/storages/3/files/pop/a.mp3". The path is taken as it is, so the caller has to bring it to "/"
// separators first, as BackwardLocked does. With an empty path the result is the bare prefix that
// GetStorageFiles cuts off.
std::string DBStorageReference(const std::string& iStorageID, const std::string& iPath) {
  return cStoragesPrefix + iStorageID + "/files/" + iPath;
}

bool SplitDBStorageReference(const std::string& iReference, std::string& oStorageID, std::string& oPath) {
  // "/storages/<id>/files/<path>": the ID is the longest run without blanks
  // that a "/files/" follows, the path holds no line break. Every file name
  // of an import or export passes here, so it is parsed by hand.
  static constexpr std::string_view cFiles = "/files/";
  const std::string_view text = iReference;
  if (!text.starts_with(cStoragesPrefix)) return false;
  // For "/storages/3/files/pop/a.mp3" idStart is 10, "/files/" is found at 11, the ID is the one
  // character between them and the path starts at 18.
  const size_t idStart = std::string_view(cStoragesPrefix).size();
  const auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const size_t idEnd = static_cast<size_t>(
      std::find_if(text.begin() + static_cast<std::ptrdiff_t>(idStart), text.end(), isBlank) - text.begin());
  const size_t lineEnd = text.find_last_of("\r\n");
  // Searching backwards from the first blank gives the longest possible ID. A blank inside the
  // path does no harm, since it lies behind the "/files/" that is found.
  const size_t at = text.rfind(cFiles, idEnd);
  // at equal to idStart would mean an empty ID. A smaller value means that the match begins with
  // the slash that closes the prefix, as in "/storages/files/x", where at is 9 and idStart 10.
  if (at == std::string_view::npos || at <= idStart) return false;
  // Looking at the last line break is enough: if that one lies before the path, so do the others.
  if (lineEnd != std::string_view::npos && lineEnd >= at + cFiles.size()) return false;
  // The outputs are written after the last test, so a false answer leaves the caller's strings as
  // they were.
  oStorageID = std::string(text.substr(idStart, at - idStart));
  oPath = std::string(text.substr(at + cFiles.size()));
  return true;
}

// ---------------------------------------------------------------------------
// Construction, backend, requests

TDBAccess::TDBAccess(IInstanceData& iInstance, TDBAccessConfig iConfig, bool iPersistentBackend)
    : fInstance(iInstance), fConfig(std::move(iConfig)), fPersistentBackend(iPersistentBackend) {}

void TDBAccess::LoadConfig() { DoReloadConfig(); }

void TDBAccess::ReloadConfig() { DoReloadConfig(); }

// Without fPersistentBackend a call gets a backend of its own. With it, the first call creates one
// that later calls share, and the lock keeps two threads from creating two. If CreateBackend
// throws, nothing is kept and the next call tries again.
IDBBackendPtr TDBAccess::GetBackend() {
  if (!fPersistentBackend) return CreateBackend();
  std::lock_guard lock(fCacheLock);
  if (!fCachedBackend) fCachedBackend = CreateBackend();
  return fCachedBackend;
}

// Sends the request in the name of the default station; calls about a particular station's hours
// or settings use ProcessRequestForStation directly.
IPersistentStoragePtr TDBAccess::ProcessRequest(const std::string& iMethod, const std::string& iURL,
                                                const IStringsPtr& iParameters,
                                                const IPersistentStoragePtr& iUploadDocument,
                                                const IProgressIndicatorPtr& iProgressIndicator) {
  return ProcessRequestForStation(iMethod, iURL, fConfig.DefaultStation, iParameters, iUploadDocument,
                                  iProgressIndicator);
}

IPersistentStoragePtr TDBAccess::ProcessRequestForStation(const std::string& iMethod, const std::string& iURL,
                                                          const std::string& iStation, const IStringsPtr& iParameters,
                                                          const IPersistentStoragePtr& iUploadDocument,
                                                          const IProgressIndicatorPtr& iProgressIndicator) {
  TDBRequest request;
  request.Method = iMethod;
  request.Document = iURL;
  request.Station = iStation;
  request.Parameters = iParameters;
  request.UploadDocument = iUploadDocument;
  return GetBackend()->ProcessRequest(request, iProgressIndicator);
}

void TDBAccess::DoReloadConfig() {
  // Everything is read first and put in place at once, so that readers never
  // see a half-built table and no request runs under the lock.
  IDBBackendPtr backend = CreateBackend();
  // An error in this request, or in the ones for the stations and storages, leaves the method
  // before anything is replaced, and the former tables stay in use. The attribute texts and the
  // rules read further down may fail without ending the reload.
  auto config = DBAccessObjectToMap(backend->ProcessRequest2("GET", "/config", fConfig.DefaultStation));
  std::string databaseID = DBAccessValue(config, "dbid");

  TDBStationInfoArray stations;
  auto stationAnswer = backend->ProcessRequest2("GET", "/stations", "");
  for (const auto& element : *stationAnswer->AsArray()) {
    auto object = element->AsObject();
    stations.push_back({object->FindString("ID", ""), object->FindString("Name", "")});
  }

  std::map<std::string, TDBStorageInfo> storages;
  auto storageAnswer = backend->ProcessRequest2("GET", "/storages", "");
  for (const auto& element : *storageAnswer->AsArray()) {
    auto object = element->AsObject();
    TDBStorageInfo info;
    info.ID = object->FindString("ID", "");
    info.Name = object->FindString("Name", "");
    info.Description = object->FindString("Description", "");
    auto configured = [&](const std::map<std::string, std::string>& iMap) {
      auto found = iMap.find(info.ID);
      return found == iMap.end() ? std::string() : found->second;
    };
    std::string override = configured(fConfig.OverrideLocations);
    std::string defaultLocation = object->FindString("DefaultLocation", "");
    // An override from our own configuration goes first, then a "dbserver:" reference, then the
    // folder the server names. With database "main" and storage "3" the second form is
    // "dbserver:main:3:", to which DBAccessJoinLocation adds a path such as "pop\a.mp3".
    if (!override.empty())
      info.Location = IncludeTrailingPathDelimiter(override);
    else if (fConfig.UseDBServerURLs)
      info.Location = "dbserver:" + databaseID + ":" + info.ID + ":";
    else
      // A storage without a folder has no location: "/" would take in every file.
      info.Location = IncludeTrailingPathDelimiterIfNotEmpty(defaultLocation);
    // These two are kept as configured, without an added delimiter; TranslateForward prepares them
    // when it joins a path. An empty value means that the storage has no such location.
    info.BackupLocation = configured(fConfig.BackupLocations);
    info.CacheLocation = configured(fConfig.CacheLocations);
    storages[info.ID] = info;
  }

  // A list comes back even for an empty or broken text. GetStandardAttributes and
  // GetPlaylistStandardAttributes count on that and clone it without a null test.
  auto loadAttributes = [this](const std::string& iXML) {
    auto list = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
    if (!iXML.empty()) {
      try {
        list->LoadFromXML(CreateXMLDocFromXML(iXML)->GetDocumentElement());
      } catch (const std::exception&) {
        // A broken definition text keeps what was read of it.
      }
    }
    return list;
  };
  IStandardAttributeListPtr attributes = loadAttributes(DBAccessValue(config, "StandardAttributes"));
  IStandardAttributeListPtr playlistAttributes = loadAttributes(DBAccessValue(config, "PlaylistAttributes"));

  // Rules that cannot be read are no rules; a station's failure costs only its own.
  auto loadRules = [this](const std::string& iJSON) -> std::shared_ptr<TAutoMixRuleList> {
    if (iJSON.empty()) return nullptr;
    try {
      auto list = CreateInstanceObject<TAutoMixRuleList>(fInstance);
      list->Load(JSONToPersistentStorage(iJSON));
      return list;
    } catch (const std::exception&) {
      return nullptr;
    }
  };
  std::shared_ptr<TAutoMixRuleList> autoMixRules = loadRules(DBAccessValue(config, "AutoMixRules"));
  std::map<std::string, std::shared_ptr<TAutoMixRuleList>> stationAutoMixRules;
  for (const auto& station : stations) {
    try {
      auto values = DBAccessObjectToMap(
          backend->ProcessRequest2("GET", "/stations/" + station.ID + "/config", station.ID));
      // A station without readable rules gets no entry, so the pointers in this map are never null
      // and GetAutoMixRules can use one it finds without a test.
      if (auto rules = loadRules(DBAccessValue(values, "AutoMixRules"))) stationAutoMixRules[station.ID] = rules;
    } catch (const std::exception&) {
    }
  }

  int32_t firstDay = 1;
  // The default is set again on failure, so that it does not depend on what the conversion left in
  // firstDay. Numbers outside the week are moved to its nearest end further down: 0 becomes 1 and
  // 9 becomes 7.
  if (!TryStrToInt32(DBAccessValue(config, "FirstDayOfWeek"), firstDay)) firstDay = 1;

  std::unique_lock lock(fConfigLock);
  fDatabaseID = databaseID;
  // This is the mark that items of this database carry: "main" gives "SkarvelDB:main".
  // SavePlaylistEx compares it to decide whether an item's ID is one of ours.
  fDatabaseUniqueID = "SkarvelDB:" + databaseID;
  fStations = std::move(stations);
  fStorages = std::move(storages);
  fStandardAttributes = attributes;
  fPlaylistStandardAttributes = playlistAttributes;
  fAutoMixRules = std::move(autoMixRules);
  fStationAutoMixRules = std::move(stationAutoMixRules);
  fFirstDayOfWeek = std::clamp<int32_t>(firstDay, 1, 7);
}

// ---------------------------------------------------------------------------
// The configuration cache

std::string TDBAccess::GetDatabaseID() {
  std::shared_lock lock(fConfigLock);
  return fDatabaseID;
}

std::string TDBAccess::GetDatabaseUniqueID() {
  std::shared_lock lock(fConfigLock);
  return fDatabaseUniqueID;
}

TDBStationInfoArray TDBAccess::GetStations() {
  std::shared_lock lock(fConfigLock);
  return fStations;
}

TDBStorageInfoArray TDBAccess::GetStorages() {
  TDBStorageInfoArray result;
  {
    std::shared_lock lock(fConfigLock);
    for (const auto& [id, info] : fStorages) result.push_back(info);
  }
  // The copy is sorted after the lock is released. The map itself orders the IDs byte by byte,
  // which puts "10" before "2", so its order is not the one handed out.
  std::sort(result.begin(), result.end(),
            [](const TDBStorageInfo& a, const TDBStorageInfo& b) { return CompareTextNatural(a.ID, b.ID) < 0; });
  return result;
}

IStandardAttributeListPtr TDBAccess::GetStandardAttributes() {
  std::shared_lock lock(fConfigLock);
  // The caller gets a clone, which it may change while other threads read the shared list, and
  // which a later reload does not touch.
  return std::dynamic_pointer_cast<IStandardAttributeList>(fStandardAttributes->CloneList());
}

IStandardAttributeListPtr TDBAccess::GetPlaylistStandardAttributes() {
  std::shared_lock lock(fConfigLock);
  return std::dynamic_pointer_cast<IStandardAttributeList>(fPlaylistStandardAttributes->CloneList());
}

IAutoMixRuleListPtr TDBAccess::GetAutoMixRules(const std::string& iStation) {
  auto result = CreateInstanceObject<TAutoMixRuleList>(fInstance);
  std::shared_lock lock(fConfigLock);
  auto station = fStationAutoMixRules.find(iStation);
  // The station's own rules come first and the general ones after them. A station that is unknown
  // or has no rules gets the general ones alone, and with neither the list is empty. Both parts
  // are clones, so the shared rules stay as they are.
  if (station != fStationAutoMixRules.end()) result->Append(station->second->CloneList(), true);
  if (fAutoMixRules) result->Append(fAutoMixRules->CloneList(), true);
  return result;
}

int TDBAccess::GetFirstDayOfWeek() {
  std::shared_lock lock(fConfigLock);
  return fFirstDayOfWeek;
}

TDBSubPlaylistInfoArray TDBAccess::GetSubPlaylists() {
  std::lock_guard lock(fCacheLock);
  // Requested on first use and copied out from then on. The cache is filled after the whole answer
  // has been read, so a request that fails leaves it empty and the next call asks again.
  if (!fCachedSubPlaylists) {
    auto list = std::make_unique<TDBSubPlaylistInfoArray>();
    IPersistentArrayPtr answer = ProcessRequest("GET", "/subplaylists")->AsArray();
    for (const auto& element : *answer) {
      auto object = element->AsObject();
      list->push_back({object->FindString("Name", ""), object->FindNumber("TargetDuration", 0)});
    }
    fCachedSubPlaylists = std::move(list);
  }
  return *fCachedSubPlaylists;
}

TDBPermissionsPtr TDBAccess::GetDBPermissions() {
  IDBBackendPtr backend;
  {
    // GetBackend may need fCacheLock itself, so it is called between two locked stretches. The
    // cache is tested again in the second one, because another thread may have filled it
    // meanwhile. Callers get a clone and cannot alter the cached permissions.
    std::lock_guard lock(fCacheLock);
    if (fCachedPermissions) return fCachedPermissions->CloneDB();
  }
  backend = GetBackend();
  std::lock_guard lock(fCacheLock);
  if (!fCachedPermissions) fCachedPermissions = backend->GetPermissions();
  return fCachedPermissions->CloneDB();
}

IDBPermissionsPtr TDBAccess::GetPermissions() { return GetDBPermissions(); }

// ---------------------------------------------------------------------------
// Configuration values

std::map<std::string, std::string> TDBAccess::GetAllConfigValues() {
  return DBAccessObjectToMap(ProcessRequest("GET", "/config"));
}

std::string TDBAccess::GetConfigValue(const std::string& iName, const std::string& iDefault) {
  auto answer = ProcessRequest("GET", "/config/" + iName);
  // The default stands in for an answer that is null or no string. An empty string is a value and
  // is returned as such, and a request that throws is passed on to the caller.
  return answer && answer->GetType() == ptString ? answer->AsString()->GetValue() : iDefault;
}

// Changes the value on the server and leaves our tables alone: a new "FirstDayOfWeek" shows in
// GetFirstDayOfWeek after the next ReloadConfig, but in GetConfigValue, which asks the server,
// without one.
void TDBAccess::SetConfigValue(const std::string& iName, const std::string& iValue) {
  auto body = CreatePersistentObject();
  body->SetString(iName, iValue);
  ProcessRequest("POST", "/config", nullptr, body);
}

std::map<std::string, std::string> TDBAccess::GetAllStationConfigValues(const std::string& iStation) {
  return DBAccessObjectToMap(ProcessRequestForStation("GET", "/stations/" + iStation + "/config", iStation));
}

std::string TDBAccess::GetStationConfigValue(const std::string& iStation, const std::string& iName,
                                             const std::string& iDefault) {
  auto answer = ProcessRequestForStation("GET", "/stations/" + iStation + "/config/" + iName, iStation);
  return answer && answer->GetType() == ptString ? answer->AsString()->GetValue() : iDefault;
}

void TDBAccess::SetStationConfigValue(const std::string& iStation, const std::string& iName,
                                      const std::string& iValue) {
  ProcessRequestForStation("PUT", "/stations/" + iStation + "/config/" + iName, iStation, nullptr,
                           CreatePersistentString(iValue));
}

// ---------------------------------------------------------------------------
// File names

const TDBStorageInfo* TDBAccess::FindStorage(const std::string& iID) const {
  // The caller has to hold fConfigLock for as long as it uses the pointer, since it points into
  // fStorages, which DoReloadConfig replaces as a whole.
  auto found = fStorages.find(iID);
  return found == fStorages.end() ? nullptr : &found->second;
}

// Needs fConfigLock held by the caller. With storage "3" at "/music/",
// "/storages/3/files/pop/a.mp3" becomes "/music/pop/a.mp3". A name that is no reference, or whose
// storage is unknown or has no location, comes back unchanged, so a local name passes through.
std::string TDBAccess::ForwardLocked(const std::string& iFilename) const {
  std::string storage, path;
  if (!SplitDBStorageReference(iFilename, storage, path)) return iFilename;
  const TDBStorageInfo* info = FindStorage(storage);
  if (!info || info->Location.empty()) return iFilename;
  return DBAccessJoinLocation(info->Location, path);
}

// Needs fConfigLock held by the caller. A result equal to the argument tells that no storage took
// the name in; DeleteFile relies on this.
std::string TDBAccess::BackwardLocked(const std::string& iFilename) const {
  const std::string lowered = LowerCaseFileName(iFilename);
  // The storages are tried in the map's order and the first whose location begins the name wins.
  // Because DoReloadConfig ends a folder in a delimiter, "/music/" does not claim
  // "/musicbox/a.mp3".
  for (const auto& [id, info] : fStorages) {
    // An empty location would be the beginning of every name, so it has to be passed over.
    if (info.Location.empty()) continue;
    const std::string location = LowerCaseFileName(info.Location);
    if (!lowered.starts_with(location)) continue;
    // The rest in its own case, after as many bytes as the location has.
    return DBStorageReference(id, ReplaceAll(iFilename.substr(info.Location.size()), "\\", "/"));
  }
  return iFilename;
}

// Names are worked out under our lock and set outside it: an item's lock is
// never taken inside ours (lists and items are filled under their own lock
// and then ask for ours).
void TDBAccess::TranslateForward(const IPlaylistItemPtr& iItem) const {
  if (!iItem || !iItem->IsFile()) return;
  IFilePlaylistItemPtr file = iItem->AsFile();
  std::string storage, path;
  // An item whose name is no reference is left entirely alone, its backup and cache names
  // included. This also makes a second translation of the same item harmless once its name is
  // local.
  if (!SplitDBStorageReference(file->GetFilename(), storage, path)) return;
  std::string name, backup, cache;
  {
    std::shared_lock lock(fConfigLock);
    const TDBStorageInfo* info = FindStorage(storage);
    if (!info || info->Location.empty()) return;
    // The three names share the path and differ in the location before it. For a storage without a
    // backup or cache location the name stays empty and is still set below, which clears one left
    // from before.
    name = DBAccessJoinLocation(DBAccessPreparedLocation(info->Location), path);
    if (!info->BackupLocation.empty()) backup = DBAccessJoinLocation(DBAccessPreparedLocation(info->BackupLocation), path);
    if (!info->CacheLocation.empty()) cache = DBAccessJoinLocation(DBAccessPreparedLocation(info->CacheLocation), path);
  }
  file->SetFilename(name);
  file->SetBackupFilename(backup);
  file->SetCacheFilename(cache);
}

void TDBAccess::TranslateBackward(const IPlaylistItemPtr& iItem) const {
  if (!iItem || !iItem->IsFile()) return;
  IFilePlaylistItemPtr file = iItem->AsFile();
  const std::string local = file->GetFilename();
  std::string stored;
  {
    std::shared_lock lock(fConfigLock);
    stored = BackwardLocked(local);
  }
  file->SetFilename(stored);
  // TranslateForward works these two out again from the storage, so the stored form carries none.
  // They are cleared even when the main name lies in no storage and stays as it was.
  file->SetBackupFilename("");
  file->SetCacheFilename("");
}

std::string TDBAccess::AdjustSingleFilenameForward(const std::string& iFilename) {
  std::shared_lock lock(fConfigLock);
  return ForwardLocked(iFilename);
}

// Takes local names and finished references alike: a reference that no storage location begins
// comes back as it is.
std::string TDBAccess::AdjustSingleFilenameBackward(const std::string& iFilename) {
  std::shared_lock lock(fConfigLock);
  return BackwardLocked(iFilename);
}

void TDBAccess::TranslateFilenamesForward(const IPlaylistItemPtr& iItem) {
  TranslateForward(iItem);
}

// Changes the very item it is given, unlike StoredCopy, which leaves the caller's item alone and
// translates a clone.
void TDBAccess::TranslateFilenamesBackwards(const IPlaylistItemPtr& iItem) {
  TranslateBackward(iItem);
}

std::string TDBAccess::GetStorageLocation(const std::string& iID) {
  std::shared_lock lock(fConfigLock);
  const TDBStorageInfo* info = FindStorage(iID);
  return info ? info->Location : std::string();
}

void TDBAccess::DeleteFile(const std::string& iFilename) {
  if (GetFileLocationKind(iFilename) != flkFile) throw Exception("Cannot access " + iFilename + " from here");
  std::error_code ec;
  // The name is made absolute and its ".." parts are resolved in the text before the storages are
  // compared. Otherwise "/music/../other/a.mp3" would pass as a file of a storage at "/music/",
  // though it names "/other/a.mp3".
  std::string full = std::filesystem::absolute(iFilename, ec).lexically_normal().string();
  if (ec) full = iFilename;
  {
    std::shared_lock lock(fConfigLock);
    if (BackwardLocked(full) == full)
      throw Exception("The file " + iFilename +
                      " cannot be deleted because it is not located in one of the registered storages.");
  }
  // remove answers false without an error code when there was no such file, so both results have
  // to be tested, and that case needs a message of its own.
  if (!std::filesystem::remove(iFilename, ec) || ec)
    throw Exception("Error deleting " + iFilename + ": " +
                    (ec ? ec.message() : std::string("No such file or directory")));
}

bool TDBAccess::GetFileDate(const std::string& iFilename, TDateTime& oDate) {
  if (GetFileLocationKind(iFilename) != flkFile) throw Exception("Cannot access " + iFilename + " from here");
  return TryGetFileModificationTime(iFilename, oDate);
}

// ---------------------------------------------------------------------------
// Items

IPlaylistItemPtr TDBAccess::DeserializePlaylistItem(const IPersistentObjectPtr& iObject) {
  IPlaylistItemPtr item = CreatePlaylistItemFromStoredObject(fInstance, iObject);
  // Answers enter the program as items through this method. It stamps them with this database's
  // mark and gives them and the items inside them local names, so callers need not translate
  // again.
  item->SetDatabase(GetDatabaseUniqueID());
  item->Traverse([this](const IPlaylistItemPtr& iSub) { TranslateForward(iSub); }, true);
  return item;
}

IPlaylistItemPtr TDBAccess::ItemOfAnswer(const IPersistentObjectPtr& iObject) { return DeserializePlaylistItem(iObject); }

IPlaylistPtr TDBAccess::NewPlaylist() { return fInstance.GetFactory().CreateTemporaryPlaylist(); }

IPersistentArrayPtr TDBAccess::GetPlaylistItemDataMulti(const std::vector<std::string>& iIDs, bool iWithIcons,
                                                        const IProgressIndicatorPtr& iPI) {
  auto result = CreatePersistentArray();
  // This early return is needed: DBAccessParameters drops an empty "ids", and the request would
  // then be the one GetPlaylistItemDataAll sends for the whole library.
  if (iIDs.empty()) return result;
  auto answer = ProcessRequest("GET", "/items",
                               DBAccessParameters({{"ids", DBAccessJoinIDs(iIDs)}, {"icons", iWithIcons ? "true" : "false"}}),
                               nullptr, iPI);
  std::map<std::string, IPersistentStoragePtr> byID;
  for (const auto& element : *answer->AsArray()) byID[element->AsObject()->FindString("DatabaseID", "")] = element;
  // The result follows the order of iIDs and not that of the answer. An ID that was not found is
  // left out and one asked for twice appears twice: for 7, 3, 7 and an answer holding 3 and 7 the
  // result is 7, 3, 7.
  for (const auto& id : iIDs)
    if (auto found = byID.find(id); found != byID.end()) result->Add(found->second);
  return result;
}

// One entry is enough to decide, so the request is limited to that instead of counting the
// library.
bool TDBAccess::HasAnyItem() {
  auto answer = ProcessRequest("GET", "/items", DBAccessParameters({{"limit", "1"}}, {"keys"}));
  return answer && answer->GetType() == ptArray && answer->AsArray()->GetCount() > 0;
}

IPersistentArrayPtr TDBAccess::GetPlaylistItemDataAll(bool iWithIcons, const IProgressIndicatorPtr& iPI) {
  return ProcessRequest("GET", "/items", DBAccessParameters({{"icons", iWithIcons ? "true" : "false"}}), nullptr, iPI)
      ->AsArray();
}

IPlaylistItemPtr TDBAccess::CreatePlaylistItem(const std::string& iID, bool iExternal) {
  if (!iExternal) return ItemOfAnswer(ProcessRequest("GET", "/items/" + iID)->AsObject());
  // An empty ID would be dropped from the parameters, and the request would return whichever item
  // comes first.
  if (iID.empty()) throw Exception("External ID must not be empty");
  auto answer = ProcessRequest("GET", "/items", DBAccessParameters({{"externalid", iID}, {"limit", "1"}}))->AsArray();
  // A search without a match answers with an empty array and not with an error, so the 404 is
  // raised here.
  if (answer->GetCount() == 0) throw EDBBackendException(404, "External ID " + iID + " not found", "");
  return ItemOfAnswer(answer->GetItem(0)->AsObject());
}

IPlaylistPtr TDBAccess::CreatePlaylistItemMulti(const std::vector<std::string>& iIDs, bool iWithIcons,
                                                const IProgressIndicatorPtr& iPI) {
  auto data = GetPlaylistItemDataMulti(iIDs, iWithIcons, iPI);
  auto playlist = NewPlaylist();
  TUpdateScope update(*playlist);
  for (const auto& element : *data) playlist->Add(ItemOfAnswer(element->AsObject()));
  update.End();
  return playlist;
}

IPlaylistPtr TDBAccess::CreatePlaylistItemAll(bool iWithIcons, const IProgressIndicatorPtr& iPI) {
  auto data = GetPlaylistItemDataAll(iWithIcons, iPI);
  auto playlist = NewPlaylist();
  for (const auto& element : *data) playlist->Add(ItemOfAnswer(element->AsObject()));
  return playlist;
}

std::string TDBAccess::AddPlaylistItem(const IPlaylistItemPtr& iItem, const std::string& iFolder) {
  // The names are translated back on a clone, so the caller's item keeps its local names and can
  // go on being played or edited.
  auto copy = std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
  copy->Traverse([this](const IPlaylistItemPtr& iSub) { TranslateBackward(iSub); }, true);
  // One request: an item that cannot be filed into its folder is not added either.
  const std::string folder = iFolder == "unsorted" ? std::string() : iFolder;
  // An "unsorted" folder has become an empty value by now and is left out of the request. The
  // answer is the ID of the new item as a string.
  return ProcessRequest("POST", "/items", DBAccessParameters({{"folder", folder}}), copy->Save(0))->AsString()->GetValue();
}

void TDBAccess::UpdatePlaylistItem(const IPlaylistItemPtr& iItem) {
  auto copy = std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
  copy->Traverse([this](const IPlaylistItemPtr& iSub) { TranslateBackward(iSub); }, true);
  ProcessRequest("PUT", "/items/" + iItem->GetDatabaseID(), nullptr, copy->Save(0));
}

void TDBAccess::UpdatePlaylistItems(const IPlaylistPtr& iItems, const IProgressIndicatorPtr& iPI) {
  auto copy = std::dynamic_pointer_cast<IPlaylist>(iItems->Clone());
  copy->Traverse([this](const IPlaylistItemPtr& iItem) { TranslateBackward(iItem); });
  // The request body is the bare array of items, taken out of the saved list, and not the list
  // with its other members.
  IPersistentArrayPtr items = copy->Save(0)->FindArrayOrEmpty("Items");
  ProcessRequest("POST", "/items", nullptr, items, iPI);
}

std::vector<IPlaylistItemPtr> TDBAccess::ListedItems(const IPlaylistPtr& iItems) {
  // Read once: a copy of the whole list would also copy its places and observe every item.
  std::vector<IPlaylistItemPtr> items;
  if (!iItems) return items;
  TReadScope read(*iItems);
  items.reserve(static_cast<size_t>(iItems->GetCount()));
  for (int i = 0; i < iItems->GetCount(); ++i) items.push_back(iItems->GetItem(i));
  return items;
}

// LibraryImportDocument calls this from several threads at once. That works because each call
// changes a clone of its own and takes fConfigLock, in its shared mode, just for the moment of the
// translation.
IPlaylistItemPtr TDBAccess::StoredCopy(const IPlaylistItemPtr& iItem) const {
  auto copy = std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
  copy->Traverse([this](const IPlaylistItemPtr& iSub) { TranslateBackward(iSub); }, true);
  return copy;
}

IPersistentObjectPtr TDBAccess::LibraryImportDocument(const IPlaylistPtr& iNew, const IPlaylistPtr& iModified,
                                                      const std::string& iFolder) {
  // The items are copied and saved apart from each other, a large import on
  // a few threads at once.
  const auto stored = [this](const IPlaylistPtr& iItems) {
    const std::vector<IPlaylistItemPtr> items = ListedItems(iItems);
    std::vector<IPersistentObjectPtr> objects(items.size());
    // The vector has its full size beforehand and each task writes to its own slot, so the threads
    // need no lock among them. The array is filled afterwards in one thread, which keeps the items
    // in the order of the list however the tasks finish.
    RunInParallel(items.size(), [&](size_t i) { objects[i] = StoredCopy(items[i])->Save(0); });
    auto result = CreatePersistentArray();
    for (const IPersistentObjectPtr& object : objects) result->Add(object);
    return result;
  };
  auto body = CreatePersistentObject();
  body->SetString("Folder", iFolder);
  body->SetArray("New", stored(iNew));
  body->SetArray("Modified", stored(iModified));
  return body;
}

std::vector<std::string> TDBAccess::StoreLibraryImport(const IPlaylistPtr& iNew, const IPlaylistPtr& iModified,
                                                       const std::string& iFolder, const IProgressIndicatorPtr& iPI) {
  auto answer = ProcessRequest("POST", "/items", DBAccessParameters({}, {"import"}),
                               LibraryImportDocument(iNew, iModified, iFolder), iPI);
  std::vector<std::string> ids;
  // An answer of another type gives an empty list instead of an error; a failed request still
  // throws.
  if (answer && answer->GetType() == ptArray)
    for (const auto& id : *answer->AsArray()) ids.push_back(id->AsString()->GetValue());
  return ids;
}

std::string TDBAccess::DeletePlaylistItem(const std::string& iID) {
  auto answer = ProcessRequest("DELETE", "/items/" + iID);
  std::string filename;
  if (answer && answer->GetType() == ptObject) filename = answer->AsObject()->FindString("Filename", "");
  // The returned name is the local one of the deleted item's file, so that the caller can decide
  // about the file, which is not touched here. Without a name in the answer the result is empty,
  // since an empty string is no reference and passes through unchanged.
  return AdjustSingleFilenameForward(filename);
}

// The dboUseExternalIDs option decides which kind of ID callers mean; the two methods below fix
// the kind regardless of it.
IPlaylistItemPtr TDBAccess::LookupByID(const std::string& iID) {
  return CreatePlaylistItem(iID, fConfig.Options.Contains(dboUseExternalIDs));
}
IPlaylistItemPtr TDBAccess::LookupByInternalID(const std::string& iID) { return CreatePlaylistItem(iID, false); }
IPlaylistItemPtr TDBAccess::LookupByExternalID(const std::string& iID) { return CreatePlaylistItem(iID, true); }
IPlaylistItemPtr TDBAccess::LookupByFilename(const std::string& iFilename) { return ReverseLookup(iFilename); }

IPlaylistItemPtr TDBAccess::ReverseLookup(const std::string& iFilename) {
  try {
    std::string reference = AdjustSingleFilenameBackward(iFilename);
    // A file outside the storages cannot be stored under a reference, so the answer is known
    // without a request. Null means "not found" as well as "could not be asked", since errors are
    // swallowed below.
    if (!reference.starts_with(cStoragesPrefix)) return nullptr;
    auto answer = ProcessRequest("GET", "/items", DBAccessParameters({{"filename", reference}, {"icons", "true"}}));
    if (!answer) return nullptr;
    if (answer->GetType() == ptObject) return ItemOfAnswer(answer->AsObject());
    // The item list answers with an array: its first element is the item.
    if (answer->GetType() == ptArray && answer->AsArray()->GetCount() > 0)
      return ItemOfAnswer(answer->AsArray()->GetItem(0)->AsObject());
  } catch (const std::exception&) {
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Hour playlists

namespace {

std::string DBAccessHourPath(TDateTime iSlot) {
  TDateTimeParts parts = DecodeDateTime(iSlot);
  char text[48];
  // 5 March 2024, 07:30 gives "/playlists/2024/03/05/07". Minutes and seconds are dropped, so
  // times within one hour lead to the same playlist.
  std::snprintf(text, sizeof text, "/playlists/%.4d/%.2d/%.2d/%.2d", parts.Year, parts.Month, parts.Day, parts.Hour);
  return text;
}

std::string DBAccessSlotPath(TDateTime iSlot, int iSubPlaylist) {
  return DBAccessHourPath(iSlot) + "/" + std::to_string(iSubPlaylist);
}

// A slot at 14:37:20 becomes 14:00:00. Going through the decoded parts gives the exact hour
// instead of a fraction of a day cut off by arithmetic.
TDateTime DBAccessFullHour(TDateTime iSlot) {
  TDateTimeParts parts = DecodeDateTime(iSlot);
  parts.Minute = parts.Second = parts.MilliSecond = 0;
  TDateTime result = iSlot;
  TryEncodeDateTime(parts, result);
  return result;
}

}  // namespace

IPlaylistPtr TDBAccess::GetPlaylist(TDateTime iSlot, const std::string& iStation, int iSubPlaylist,
                                    TDBPlaylistVersionInfo& oVersionInfo) {
  auto playlist = fInstance.GetFactory().CreatePlaylist();
  auto answer = ProcessRequestForStation("GET", DBAccessSlotPath(iSlot, iSubPlaylist), iStation)->AsObject();
  playlist->Load(answer);
  const std::string unique = GetDatabaseUniqueID();
  // Items without a database ID get no mark, because they are not entries of the library.
  // SavePlaylistEx later uses the mark to decide which IDs may be written back.
  playlist->Traverse([&unique](const IPlaylistItemPtr& iItem) {
    if (!iItem->GetDatabaseID().empty()) iItem->SetDatabase(unique);
  });
  playlist->Traverse([this](const IPlaylistItemPtr& iItem) { TranslateForward(iItem); });
  // Reset first, so that an answer without "VersionInfo" does not leave the caller with the
  // version of another hour.
  oVersionInfo = {};
  IPersistentObjectPtr version;
  if (answer->FindObject("VersionInfo", version)) oVersionInfo.Load(version);
  // The main playlist, number 0, is the one tied to the clock and starts at its full hour; sub
  // playlists get no base time.
  if (iSubPlaylist == 0) playlist->SetBaseTime(DBAccessFullHour(iSlot));
  return playlist;
}

TDBPlaylistVersionInfo TDBAccess::GetPlaylistVersionInfo(const std::string& iStation, TDateTime iSlot,
                                                       int iSubPlaylist) {
  TDBPlaylistVersionInfo info;
  info.Load(ProcessRequestForStation("GET", DBAccessSlotPath(iSlot, iSubPlaylist) + "/versioninfo", iStation)
                ->AsObject());
  return info;
}

void TDBAccess::SavePlaylistEx(const std::string& iStation, TDateTime iSlot, int iSubPlaylist,
                               const IPlaylistPtr& iData, TDBPlaylistVersionInfo& ioVersionInfo, bool iForce) {
  // The steps below clear IDs and change names, so they work on a clone while the caller's
  // playlist stays usable.
  auto copy = std::dynamic_pointer_cast<IPlaylist>(iData->Clone());
  const std::string unique = GetDatabaseUniqueID();
  copy->Traverse([&unique](const IPlaylistItemPtr& iItem) {
    // An ID has a meaning only within its own database. An item from elsewhere would otherwise
    // point to an unrelated entry here, so it is saved without database and ID.
    if (iItem->GetDatabase() != unique) {
      iItem->SetDatabase("");
      iItem->SetDatabaseID("");
    }
  });
  copy->Traverse([this](const IPlaylistItemPtr& iItem) { TranslateBackward(iItem); });
  auto body = copy->Save(0);
  body->SetValue("VersionInfo", ioVersionInfo.Save());
  // The version the caller last saw travels in the body, and "force" is sent only when it is set,
  // as an empty value is left out.
  auto answer = ProcessRequestForStation("PUT", DBAccessSlotPath(iSlot, iSubPlaylist), iStation,
                                         DBAccessParameters({{"force", iForce ? "true" : ""}}), body);
  TDBPlaylistVersionInfo saved;
  if (answer && answer->GetType() == ptObject) saved.Load(answer->AsObject());
  // The caller gets the version from the answer, to be handed in with its next save. If the
  // request throws, this line is not reached: the old version stays and no message goes out to the
  // network.
  ioVersionInfo = saved;
  if (auto network = fInstance.GetService<INetworkMessageSender>()) {
    auto message = CreatePersistentObject();
    message->SetString("Database", GetDatabaseID());
    // Receivers showing another station's hour leave this save alone.
    message->SetString("Station", iStation);
    message->SetString("Slot", DateTimeToISO8601(iSlot, false, false));
    message->SetNumber("SubPlaylist", iSubPlaylist);
    message->SetValue("VersionInfo", saved.Save());
    network->SendNetworkMessage("DB_PLAYLIST_CHANGE", message);
  }
}

void TDBAccess::SavePlaylist(const std::string& iStation, TDateTime iSlot, int iSubPlaylist,
                             const IPlaylistPtr& iData) {
  // Saves without a known version: an empty one goes along and the save is forced. Callers that
  // hold a version from GetPlaylist use SavePlaylistEx.
  TDBPlaylistVersionInfo version;
  SavePlaylistEx(iStation, iSlot, iSubPlaylist, iData, version, true);
}

void TDBAccess::AutoUpdateAdvertising(const std::string& iStation, int iSubPlaylist, TDateTime iFirstHour,
                                      int iNumHours) {
  if (iNumHours <= 0) return;
  auto advertising = fInstance.GetService<IDBAdvertisingUpdate>();
  // Tested before the first hour is loaded, so a missing service ends the call with nothing
  // changed.
  if (!advertising) throw Exception("Advertising update is not available");
  ISystemLogPtr log = fInstance.GetSystemLog();
  for (int i = 0; i < iNumHours; ++i) {
    // Times are counted in days, so one hour is 1/24: with i = 6 the slot lies 0.25 days after
    // iFirstHour.
    const TDateTime hour = iFirstHour + i / 24.0;
    const std::string caption = FormatDateTimeText("yyyy-mm-dd hh:nn:ss", hour);
    TDBPlaylistVersionInfo version;
    IPlaylistPtr playlist = GetPlaylist(hour, iStation, iSubPlaylist, version);
    TDBAdvertisingUpdateResult result = advertising->UpdateAdvertising(playlist);
    if (log) {
      for (const auto& message : result.Messages) log->Log(lcError, caption + ": " + message);
      log->Log(lcInfo, caption + ": Advertising containers inspected: " + std::to_string(result.Inspected) +
                           ", changed: " + std::to_string(result.Changed));
    }
    // Hours without a change are not written, which also spares other stations' clients a change
    // message. An error in one hour ends the loop, while the hours saved before it stay saved.
    if (result.Changed > 0) SavePlaylist(iStation, hour, iSubPlaylist, playlist);
  }
}

std::map<std::string, std::string> TDBAccess::GetPlaylistAttributes(const std::string& iStation, TDateTime iSlot) {
  // The attributes belong to the hour as a whole and are kept under its main playlist, hence the
  // fixed 0 in the path.
  return DBAccessObjectToMap(ProcessRequestForStation("GET", DBAccessHourPath(iSlot) + "/0/attributes", iStation));
}

void TDBAccess::SavePlaylistAttributes(const std::string& iStation, TDateTime iSlot,
                                       const std::map<std::string, std::string>& iAttributes) {
  auto body = CreatePersistentObject();
  for (const auto& [name, value] : iAttributes) body->SetString(name, value);
  ProcessRequestForStation("PUT", DBAccessHourPath(iSlot) + "/0/attributes", iStation, nullptr, body);
}

// ---------------------------------------------------------------------------
// Folders

IPersistentArrayPtr TDBAccess::GetFolders(const std::string& iParent) {
  // With an empty iParent the parameter is left out; AddStorageItemsWithCallback uses that form to
  // read its folder tree.
  return ProcessRequest("GET", "/folders", DBAccessParameters({{"parent", iParent}}))->AsArray();
}

std::string TDBAccess::CreateFolder(const std::string& iName, const std::string& iParent) {
  auto body = CreatePersistentObject();
  body->SetString("Name", iName);
  body->SetString("Parent", iParent);
  return ProcessRequest("POST", "/folders", nullptr, body)->AsObject()->FindString("ID", "");
}

IPlaylistPtr TDBAccess::GetFolderContent(const std::string& iID) {
  auto answer = ProcessRequest("GET", "/items", DBAccessParameters({{"folder", iID}, {"icons", "true"}}));
  auto playlist = fInstance.GetFactory().CreatePlaylist();
  for (const auto& element : *answer->AsArray()) playlist->Add(ItemOfAnswer(element->AsObject()));
  return playlist;
}

void TDBAccess::AddItemToFolder(const IPlaylistItemPtr& iItem, const std::string& iFolder) {
  // Adding and moving send the same body to the same address, an array with the item's ID; the
  // bare word "add" or "move" tells them apart.
  auto body = CreatePersistentArray();
  body->AddString(iItem->GetDatabaseID());
  ProcessRequest("POST", "/folders/" + iFolder + "/items", DBAccessParameters({}, {"add"}), body);
}

void TDBAccess::MoveItemToFolder(const IPlaylistItemPtr& iItem, const std::string& iFolder) {
  auto body = CreatePersistentArray();
  body->AddString(iItem->GetDatabaseID());
  ProcessRequest("POST", "/folders/" + iFolder + "/items", DBAccessParameters({}, {"move"}), body);
}

void TDBAccess::DeleteAllItemsFromFolder(const std::string& iFolder) {
  ProcessRequest("POST", "/folders/" + iFolder + "/items", DBAccessParameters({}, {"deleteall"}));
}

// ---------------------------------------------------------------------------
// Storages

std::vector<std::pair<std::string, std::string>> TDBAccess::GetStorageFiles(const std::string& iStorage) {
  std::vector<std::pair<std::string, std::string>> result;
  const std::string prefix = DBStorageReference(iStorage, "");
  auto answer = ProcessRequest("GET", "/items", DBAccessParameters({{"storage", iStorage}}));
  for (const auto& element : *answer->AsArray()) {
    auto object = element->AsObject();
    std::string name = object->FindString("Filename", "");
    // What remains is the path inside the storage: "/storages/3/files/pop/a.mp3" becomes
    // "pop/a.mp3". A name without the prefix is passed on whole.
    if (name.starts_with(prefix)) name.erase(0, prefix.size());
    result.emplace_back(object->FindString("DatabaseID", ""), name);
  }
  return result;
}

IFilePlaylistItemPtr TDBAccess::CreateFileItem(const std::string& iFilename, TFileImportTasks iTasks) {
  auto factory = fInstance.RequireService<IFilePlaylistItemFactory>();
  return factory->CreateFilePlaylistItem(iFilename, iTasks);
}

namespace {

bool DBAccessFileExists(const std::filesystem::path& iPath) {
  std::error_code ec;
  return std::filesystem::exists(iPath, ec);  // links followed
}

std::vector<std::string> DBAccessIncludePatterns(const std::filesystem::path& iFile) {
  std::vector<std::string> patterns;
  // No file, an empty one and one of blank lines all give an empty list, which ScanStorage takes
  // as "no restriction".
  if (!DBAccessFileExists(iFile)) return patterns;
  for (std::string line : LoadLinesFromFile(iFile.string())) {
    line = Trim(line);
    if (!line.empty()) patterns.push_back(line);
  }
  return patterns;
}

// The local root of a storage for scanning and adding.
std::string DBAccessStorageRoot(const TDBStorageInfo* iInfo) {
  // The callers hold fConfigLock while iInfo is in use and keep just the returned copy. A storage
  // addressed by a "dbserver:" reference is refused here, because there is no local folder to
  // walk.
  if (!iInfo) throw Exception("Invalid storage ID");
  std::string root = IncludeTrailingPathDelimiterIfNotEmpty(iInfo->Location);
  if (root.empty() || GetFileLocationKind(root) != flkFile)
    throw Exception("Cannot handle storage location: " + iInfo->Location);
  return root;
}

}  // namespace

void TDBAccess::ScanStorage(const std::string& iStorage, TDBSyncItemArray& oNewFiles, TDBSyncItemArray& oMissingFiles,
                            const IProgressIndicatorPtr& iPI) {
  oNewFiles.clear();
  oMissingFiles.clear();
  IProgressIndicatorPtr indicator = iPI;
  EnsureProgressIndicator(indicator);
  std::string root;
  {
    std::shared_lock lock(fConfigLock);
    root = DBAccessStorageRoot(FindStorage(iStorage));
  }

  // Starts as the files the database knows, keyed by lowered path. The walk removes those it
  // meets, so the entries left over at the end are the missing files, and a file met without an
  // entry is a new one.
  std::map<std::string, TDBSyncItem> known;
  for (const auto& [id, name] : GetStorageFiles(iStorage)) {
    std::string relative = StoredPathToNative(name);
    known[LowerCaseFileName(relative)] = TDBSyncItem{id, relative, ""};
  }

  IFactory& factory = fInstance.GetFactory();
  auto progress = indicator->StartProgress();
  // Holds folders relative to the root: the empty string is the root itself, the others end in
  // "/", so that a file name can be appended directly.
  std::deque<std::string> work{""};
  while (!work.empty()) {
    std::string relative = work.front();
    work.pop_front();
    const std::filesystem::path folder = std::filesystem::path(root + relative);
    // This marker shuts out the folder with everything below it. The DBExcludeThisMarker read next
    // shuts out just the folder's own files, and its subfolders are still walked.
    if (DBAccessFileExists(folder / DBExcludeMarker)) continue;
    const bool excludeThis = DBAccessFileExists(folder / DBExcludeThisMarker);
    const std::vector<std::string> patterns = DBAccessIncludePatterns(folder / DBIncludeMarker);
    std::string caption = root + relative;
    if (caption.size() > 1 && IsPathDelimiter(caption.back())) caption.pop_back();
    auto sub = progress->CreateProgressIndicator(caption, true, acNever)->StartProgress();

    std::vector<std::filesystem::directory_entry> entries;
    std::error_code ec;
    // The error code forms are used so that a folder that cannot be listed does not throw and end
    // the whole scan.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(*it);
    // Sorted because a directory is listed in no particular order; progress and walk then take the
    // same course each time.
    std::sort(entries.begin(), entries.end());
    int count = 0;
    std::vector<std::string> subfolders;
    for (const auto& entry : entries) {
      const std::string name = entry.path().filename().string();
      // The patterns apply to subfolders as well as files: with "*.mp3" alone, a subfolder "live"
      // is not entered. They hold for this folder and are not handed down to the ones below.
      if (!patterns.empty() && std::none_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
            return WildcardMatch(p, name);
          }))
        continue;
      std::error_code typeError;
      if (entry.is_directory(typeError)) {
        std::string lowered = LowerCaseFileName(name);
        if (lowered != ".appledouble" && lowered != "$recycle.bin") subfolders.push_back(relative + name + "/");
        continue;
      }
      if (excludeThis || name.starts_with("._") || !factory.IsAudioFile(name)) continue;
      sub->SetCurrentItem(name);
      ++count;
      const std::string path = relative + name;
      // Compared in lower case on both sides, so a file whose name differs from the stored one in
      // case alone is not taken for a new one.
      auto found = known.find(LowerCaseFileName(path));
      if (found != known.end())
        known.erase(found);
      else
        oNewFiles.push_back(TDBSyncItem{"", path, ""});
    }
    // Depth first, the subfolders in the order they were listed.
    work.insert(work.begin(), subfolders.begin(), subfolders.end());
    sub->SetResult(std::to_string(count) + " files");
  }

  for (auto& [key, item] : known) oMissingFiles.push_back(item);
  auto byName = [](const TDBSyncItem& a, const TDBSyncItem& b) { return CompareTextNatural(a.Filename, b.Filename) < 0; };
  std::sort(oNewFiles.begin(), oNewFiles.end(), byName);
  std::sort(oMissingFiles.begin(), oMissingFiles.end(), byName);
}

void TDBAccess::AddStorageItems(const std::string& iStorage, TDBSyncItemArray& ioItems,
                                const TDBSyncSettings& iSettings, const IProgressIndicatorPtr& iPI) {
  AddStorageItemsWithCallback(iStorage, ioItems, iPI, nullptr, iSettings);
}

void TDBAccess::AddStorageItemsWithCallback(const std::string& iStorage, TDBSyncItemArray& ioItems,
                                            const IProgressIndicatorPtr& iPI, const TDBSyncItemCallback& iCallback,
                                            const TDBSyncSettings& iSettings) {
  IProgressIndicatorPtr indicator = iPI;
  EnsureProgressIndicator(indicator);
  // The root is copied out under the lock, which is then released, since the work below sends
  // requests and reads files for a long time.
  std::string root;
  {
    std::shared_lock lock(fConfigLock);
    root = DBAccessStorageRoot(FindStorage(iStorage));
  }
  if (iSettings.PreserveFolderStructure && iSettings.Folder == "unsorted")
    throw EMessage(
        "Preserving the folder structure does not work with the \"Unsorted\" folder. Please select a different one.");

  // The folder tree: ID -> (parent, name).
  struct TFolder {
    std::string Parent, Name;
  };
  std::map<std::string, TFolder> folders;
  IPersistentArrayPtr tree = GetFolders("");
  for (const auto& element : *tree) {
    auto object = element->AsObject();
    folders[object->FindString("ID", "")] = {object->FindString("Parent", ""), object->FindString("Name", "")};
  }
  // The target has to exist before the first file is read; otherwise new folders would be created
  // under a parent nobody can find. "unsorted" is no entry of the tree and is let through.
  if (iSettings.Folder != "unsorted" && !folders.count(iSettings.Folder)) throw EAssertionFailed("Assertion failure");

  std::map<std::string, std::string> folderOfPath;  // relative folder -> database folder
  // Finds the database folder that mirrors a file's folder, creating what is missing. With target
  // "12" and "pop/live/a.mp3" it looks for "pop" below "12" and then for "live" below that. A file
  // directly in the root, or any file without PreserveFolderStructure, goes to the chosen folder
  // itself.
  auto targetFolder = [&](const std::string& iRelative) {
    size_t slash = iRelative.find_last_of("/\\");
    if (!iSettings.PreserveFolderStructure || slash == std::string::npos) return iSettings.Folder;
    std::string path = iRelative.substr(0, slash);
    // Files of one folder follow each other, so the walk through the tree is done once for each
    // folder and its result is kept.
    if (auto found = folderOfPath.find(path); found != folderOfPath.end()) return found->second;
    std::string current = iSettings.Folder;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find_first_of("/\\", start);
      if (end == std::string::npos) end = path.size();
      std::string part = path.substr(start, end - start);
      // Moving past the separator also ends the loop: after the last part, start is one more than
      // the length of the path. Empty parts, as in "pop//live", are skipped.
      start = end + 1;
      if (part.empty()) continue;
      std::string next;
      for (const auto& [id, folder] : folders)
        if (folder.Parent == current && LowerCaseFileName(folder.Name) == LowerCaseFileName(part)) {
          next = id;
          break;
        }
      if (next.empty()) {
        next = CreateFolder(part, current);
        // Entered into the local tree at once, so the next file with the same parent folder finds
        // it and does not create it twice.
        folders[next] = {current, part};
      }
      current = next;
    }
    folderOfPath[path] = current;
    return current;
  };

  TFileImportTasks tasks = iSettings.ImportTasks;
  // The file is about to become a new entry, so its import does not look it up in the database;
  // its database and ID are emptied below for the same reason.
  tasks.Exclude(fitDatabaseLookup);
  auto progress = indicator->StartProgressWithCount(static_cast<int64_t>(ioItems.size()), rmNumber);
  for (auto& element : ioItems) {
    auto sub = progress->CreateProgressIndicator(element.Filename, true, acNever);
    auto subAccess = sub->StartProgress();
    try {
      IFilePlaylistItemPtr item = CreateFileItem(root + StoredPathToNative(element.Filename), tasks);
      item->SetDatabase("");
      item->SetDatabaseID("");
      if (iSettings.ItemType != pitUnknown) item->SetItemType(iSettings.ItemType);
      // The folder is determined after the file has been read, so a file that fails on reading
      // creates no folders. An error in creating a folder counts against this one file.
      element.ID = AddPlaylistItem(item, targetFolder(element.Filename));
      element.ErrorMessage.clear();
    } catch (const std::exception& e) {
      // An abort ends the whole run, while another error is noted in the element and the next file
      // follows. Items added before the abort stay, with their IDs in ioItems.
      if (IsDBAccessAbort(e)) throw;
      element.ErrorMessage = e.what();
      subAccess->SetError(e.what());
    }
    // The file's progress is closed before the callback runs, so the callback's time does not
    // count as part of it.
    subAccess.reset();
    if (iCallback) {
      // The callback only reports on the element. Whatever it throws is dropped, so that it cannot
      // stop the import.
      try {
        iCallback(element);
      } catch (...) {
      }
    }
  }
}

void TDBAccess::AutoSyncStorage(const std::string& iStorage, const TDBSyncSettings& iSettings, bool iAdd,
                                bool iDelete) {
  TDBSyncItemArray newFiles, missingFiles;
  // The scan is complete before anything is changed, so items added below cannot turn up among the
  // missing ones. It throws for a storage without a local folder, and then nothing is added or
  // deleted.
  ScanStorage(iStorage, newFiles, missingFiles, nullptr);
  auto log = [this](const std::string& iText) {
    if (auto systemLog = fInstance.GetSystemLog()) systemLog->Log(lcInfo, "Synchronize: " + iText);
  };
  if (iAdd)
    AddStorageItemsWithCallback(
        iStorage, newFiles, nullptr,
        [&log](const TDBSyncItem& iItem) {
          if (iItem.ErrorMessage.empty())
            log("Added new item: " + iItem.Filename + " (" + iItem.ID + ")");
          else
            log("Error adding " + iItem.Filename + ": " + iItem.ErrorMessage);
        },
        iSettings);
  if (iDelete) {
    for (const auto& missing : missingFiles) {
      try {
        // Removes the database entry of a file that is gone from the disk. The returned file name
        // is of no use here and is ignored, and an error is logged so that the remaining entries
        // still get their turn.
        DeletePlaylistItem(missing.ID);
        log("Deleted item: " + missing.Filename + " (" + missing.ID + ")");
      } catch (const std::exception& e) {
        log("Error deleting " + missing.Filename + " (" + missing.ID + "): " + e.what());
      }
    }
  }
}

IFilePlaylistItemPtr TDBAccess::UploadFile(const std::string& iLocalFilename, const IFilePlaylistItemPtr& iItem,
                                           const std::string& iStorage, const std::string& iFilename,
                                           const std::string& iFolder, const std::string& iReplaceID,
                                           TDBOverwritePolicy iOverwritePolicy,
                                           const IProgressIndicatorPtr& iProgressIndicator) {
  // Opened in binary mode so that the bytes go out unchanged, and tested here so that an
  // unreadable file fails with its name before a request is made. The stream belongs to this call
  // and ends with it.
  std::ifstream stream(iLocalFilename, std::ios::binary);
  if (!stream) throw EFileError("Cannot open file \"" + iLocalFilename + "\"");
  return UploadFileFromStream(stream, 0, iItem, iStorage, iFilename, iFolder, iReplaceID, iOverwritePolicy,
                              iProgressIndicator);
}

}  // namespace skarvel
