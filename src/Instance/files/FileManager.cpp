/*
 * Hands out shared stores for files, web addresses and database addresses. CreateFileDataForFile
 * builds a key from name, size and time, reuses the registry entry for it or creates a store, and
 * returns a new TFileManagerFileData that stands for one reference. That handle's destructor calls
 * ReleaseFileData, and the last release removes the entry and frees the store. The registry serves
 * the whole process under one lock. A monitored handle also polls its file through delayed
 * messages and notifies its observers once a change has settled.
 */
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Instance/files/FileManager.h"

#include <curl/curl.h>
#include <sys/vfs.h>

#include <charconv>
#include <map>
#include <mutex>
#include <system_error>

#include "Classes/core/FileTimes.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Instance/files/CachedFileData.h"
#include "Instance/files/FileData.h"
#include "Instance/files/Streams.h"
#include "Instance/services/HttpClient.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

constexpr const char* kMainCategory = "Skarvel";
constexpr const char* kSection = "FileManagement";

struct TFileManagerCacheInfo {
  IFileDataPtr FileData;
  TDateTime Created = 0;
  int64_t OrigSize = 0;
  TDateTime OrigDate = 0;
  // Counts the handles given out, not the copies of FileData; the entry lives until
  // ReleaseFileData brings it to 0.
  int RefCount = 0;
};

// The registry of shared stores, for the whole process.
struct TRegistry {
  // Recursive because a database address is resolved by calling CreateFileDataForFile again on the
  // same thread with the lock held.
  std::recursive_mutex Lock;
  std::map<std::string, std::unique_ptr<TFileManagerCacheInfo>> Entries;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

// The modification time exactly as read, so that two versions of one size
// written within one second are two entries.
std::string CacheKeyTime(TDateTime iValue) {
  // A time of 0 means none was read and gives an empty key part. Without a precision, to_chars
  // writes the shortest text that reads back as the same value, so different times give different
  // texts.
  if (iValue == 0) return {};
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, iValue);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

// A share path ("\\server\share", read as "//server/share") or a file on a
// network file system.
bool IsNetworkFile(const std::string& iNativePath) {
  // Share paths are recognised by their text alone, without asking the file system.
  if (iNativePath.size() >= 2 && iNativePath[0] == '/' && iNativePath[1] == '/') return true;
  struct statfs info{};
  // A path that cannot be queried, such as a missing file, counts as local.
  if (::statfs(iNativePath.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x564C:      // NCP
    case 0x65735546:  // FUSE (sshfs and others)
      return true;
    default:
      return false;
  }
}

}  // namespace

TWebAddress ParseWebAddress(const std::string& iURL) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  // The flag admits schemes libcurl does not know, so that an unsupported one is reported by
  // CreateFileDataForFile under its name. The message masks the password because it may end up in
  // logs.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, iURL.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    throw EMessage("Invalid URL: " + MaskURLPassword(iURL));
  // A part the address does not have becomes an empty text instead of an error. libcurl allocates
  // the value, so it is freed here after copying; curl_free accepts null.
  auto part = [&](CURLUPart iPart, unsigned int iFlags = 0) {
    char* value = nullptr;
    std::string result;
    if (curl_url_get(url.get(), iPart, &value, iFlags) == CURLUE_OK && value) result = value;
    curl_free(value);
    return result;
  };
  TWebAddress address;
  // Cut from the given text, so it keeps the caller's upper and lower case; comparisons have to
  // lower it first.
  address.Protocol = iURL.substr(0, iURL.find(':'));
  address.Host = part(CURLUPART_HOST);
  address.Port = part(CURLUPART_PORT);
  // Decoded for direct use as a remote file name: "/a%20b" becomes "/a b".
  address.Path = part(CURLUPART_PATH, CURLU_URLDECODE);
  address.User = part(CURLUPART_USER, CURLU_URLDECODE);
  address.Password = part(CURLUPART_PASSWORD, CURLU_URLDECODE);
  return address;
}

// ---------------------------------------------------------------- TFileManager

TFileManager::TFileManager(IInstanceData& iInstance) : TUpdateObject(iInstance) {
  auto config = iInstance.GetConfig();
  // Without a configuration the members keep their initial values.
  if (!config) return;
  fEnabled = config->ReadOnOff(kMainCategory, kSection, "Enabled", true);
  TFileManagementOptions options;
  // Only the caching of network files is on by default; the other two options have to be switched
  // on.
  for (auto option : {fmoCacheNetworkFiles, fmoCacheAllFiles, fmoLockFiles})
    if (config->ReadOnOff(kMainCategory, kSection, TEnum<TFileManagementOption>::ToKey(option),
                          option == fmoCacheNetworkFiles))
      options.Include(option);
  fOptions = options;
  fMemoryFileLimit = config->ReadInteger(kMainCategory, kSection, "MemoryFileLimit", 0);
  // The numbering starts at 0 and ends at the first gap: with entries 0 and 2 but no 1, only entry
  // 0 is read. An empty target is kept as given.
  for (int i = 0;; ++i) {
    const std::string from = config->ReadString(kMainCategory, kSection, "ReplacePathFrom" + std::to_string(i), "");
    if (from.empty()) break;
    fPathReplacements.push_back({from, config->ReadString(kMainCategory, kSection, "ReplacePathTo" + std::to_string(i), "")});
  }
}

void TFileManager::SetPathReplacements(const TPathReplacementArray& iValue) { WriteField(fPathReplacements, iValue); }

// Each successful call returns a handle of its own, while callers asking for the same unchanged
// file share one store. Names that are empty or stand for memory data raise.
IFileDataPtr TFileManager::CreateFileDataForFile(const std::string& iFilename, TAudioPurpose iPurpose, bool iMonitor) {
  TFileManagementOptions options;
  int memoryLimit;
  TPathReplacementArray replacements;
  {
    // The settings are copied within the read scope, so the slow file and network work below does
    // not hold this object's lock.
    TReadScope read(*this);
    options = fOptions;
    memoryLimit = fMemoryFileLimit;
    replacements = fPathReplacements;
  }
  std::string filename = iFilename;
  // Each replacement works on the result of the one before, so their order matters: A to B
  // followed by B to C turns A into C.
  for (const auto& replacement : replacements) filename = ReplacePathPrefix(replacement.FromPath, replacement.ToPath, filename);

  const TFileLocationKind kind = GetFileLocationKind(filename);
  const std::string native = StoredPathToNative(filename);
  int64_t size = 0;
  TDateTime date = 0;
  if (kind == flkFile) {
    // Opening the file here also makes an unreadable one fail before the registry is touched.
    size = TFileStream(native, fomRead).GetSize();
    TryGetFileModificationTime(native, date);
  }
  // A rewritten file gets a new key and so a new store, while older handles keep theirs. Other
  // kinds have size 0 and no time, so a web address ends in "_0_" and repeated requests share one
  // download.
  const std::string cacheID = filename + "_" + std::to_string(size) + "_" + CacheKeyTime(date);

  TRegistry& registry = Registry();
  // Held until the entry is registered; otherwise two threads asking for the same key could both
  // miss it and build two stores.
  std::lock_guard<std::recursive_mutex> guard(registry.Lock);
  IFileDataPtr store;
  auto found = registry.Entries.find(cacheID);
  if (found != registry.Entries.end()) {
    store = found->second->FileData;
  } else {
    switch (kind) {
      case flkFile: {
        // The setting counts in units of 1024 bytes: 512 allows files up to and including 524288
        // bytes, and 0 turns memory copies off.
        const int64_t limit = static_cast<int64_t>(memoryLimit) * 1024;
        const bool lock = options.Contains(fmoLockFiles);
        // Small files are copied to memory, monitored ones and those selected by the options to a
        // temporary file, and the rest are read in place. A monitored file is not write-protected,
        // since its changes are what the monitoring waits for.
        if (limit > 0 && limit >= size)
          store = CreateInstanceObject<TCachedFileData>(Instance(), native, true, true, lock && !iMonitor);
        else if (iMonitor || options.Contains(fmoCacheAllFiles) ||
                 (options.Contains(fmoCacheNetworkFiles) && IsNetworkFile(native)))
          store = CreateInstanceObject<TCachedFileData>(Instance(), native, true, false, lock && !iMonitor);
        else
          store = CreateInstanceObject<TCachedFileData>(Instance(), native, false, false, lock);
        break;
      }
      case flkInternet: {
        const TWebAddress address = ParseWebAddress(filename);
        const std::string protocol = LowerCaseASCII(address.Protocol);
        if (protocol == "http" || protocol == "https") {
          // The memory limit of 0 sends received data to a temporary file.
          store = CreateInstanceObject<TCachedHTTPFileData>(Instance(), filename, 0);
        } else if (protocol == "ftp") {
          const std::string temp = TempFilenameFor(Instance(), ".tmp");
          TIdFTPEx ftp(&Instance(), TIdHTTPEx::DEFAULT_READ_TIMEOUT);
          ftp.Host = address.Host;
          ftp.Port = address.Port.empty() ? 21 : std::stoi(address.Port);
          ftp.Username = address.User.empty() ? "anonymous" : address.User;
          ftp.Password = address.User.empty() && address.Password.empty() ? "anonymous@example.com" : address.Password;
          // Unlike the web download, this transfer runs to its end before the store is created, so
          // the size is known at once. The store then owns the stream on the local copy.
          ftp.Get(address.Path, temp);
          store = CreateInstanceObject<TStreamFileData>(Instance(), new TTempFileStream(temp, fomRead), true);
        } else {
          throw EMessage("Invalid protocol: " + address.Protocol);
        }
        break;
      }
      case flkDBServer: {
        std::string resolved;
        bool resolvedOK = false;
        if (auto databases = Instance().GetDatabases()) {
          // Keeps the list stable while it is searched. Entries that are no client database are
          // skipped, and the first one that resolves the address wins.
          TReadScope read(*databases);
          for (int i = 0; i < databases->GetCount() && !resolvedOK; ++i)
            if (auto client = std::dynamic_pointer_cast<IDBClientDatabase>(databases->GetItem(i)))
              resolvedOK = client->ResolveDBUrl(filename, iPurpose, true, resolved);
        }
        if (!resolvedOK) throw EMessage("Cannot resolve URL: " + filename);
        // Returned directly, because the inner call has already registered and counted the store
        // under the resolved name; the database address itself gets no entry.
        return CreateFileDataForFile(resolved, iPurpose, iMonitor);
      }
      case flkMemory:
        throw EMessage("Cannot access RAM data from here.");
      case flkEmpty:
        throw EMessage("No filename given");
    }
    // Reached only with a finished store, so a failed opening leaves no entry behind.
    auto entry = std::make_unique<TFileManagerCacheInfo>();
    entry->FileData = store;
    entry->Created = Clock().Now();
    entry->OrigSize = size;
    entry->OrigDate = date;
    found = registry.Entries.emplace(cacheID, std::move(entry)).first;
  }
  // The handle holds a shared pointer to the manager, which keeps it alive for the release in the
  // handle's destructor. Monitoring is passed on only for local files.
  auto result = CreateInstanceObject<TFileManagerFileData>(
      Instance(), std::static_pointer_cast<TFileManager>(Ref<TUpdateObject>()), cacheID, filename,
      iMonitor && kind == flkFile, size, date, store);
  // Matches the single ReleaseFileData call that the handle's destructor makes.
  ++found->second->RefCount;
  if (result->IsMonitoring()) result->StartMonitoring();
  return result;
}

void TFileManager::ReleaseFileData(const std::string& iCacheID) {
  IFileDataPtr released;  // freed after the lock: a download's end may take a moment
  {
    TRegistry& registry = Registry();
    std::lock_guard<std::recursive_mutex> guard(registry.Lock);
    auto found = registry.Entries.find(iCacheID);
    if (found == registry.Entries.end()) throw Exception("Attempt to free unknown FileManager stream: " + iCacheID);
    if (found->second->RefCount < 1) AssertionFailure("FileManager", 338);
    // With two handles, the first release leaves 1 and returns here; the second goes on to remove
    // the entry.
    if (--found->second->RefCount > 0) return;
    // Moved out so that erase has no store left to destroy; otherwise the store's destructor would
    // run with the registry locked.
    released = std::move(found->second->FileData);
    registry.Entries.erase(found);
  }
}

std::string FileManagerCacheReport() {
  TRegistry& registry = Registry();
  std::lock_guard<std::recursive_mutex> guard(registry.Lock);
  std::string report = "File Manager Cache: \r\n\r\n";
  for (const auto& [id, entry] : registry.Entries)
    report += "Created " + DateTimeToISO8601(entry->Created, true, false) + " for " + entry->FileData->GetSummary() +
              ", size " + std::to_string(entry->OrigSize) +
              ", date " + DateTimeToISO8601(entry->OrigDate, true, false) + "\r\n";
  return report;
}

// An unknown key gives 0, the same as an entry that no handle refers to.
int FileManagerRefCount(const std::string& iCacheID) {
  TRegistry& registry = Registry();
  std::lock_guard<std::recursive_mutex> guard(registry.Lock);
  auto found = registry.Entries.find(iCacheID);
  return found == registry.Entries.end() ? 0 : found->second->RefCount;
}

// ---------------------------------------------------------------- TFileManagerFileData

TFileManagerFileData::TFileManagerFileData(IInstanceData& iInstance, std::shared_ptr<TFileManager> iFileManager,
                                           std::string iCacheID, std::string iFilename, bool iMonitor,
                                           int64_t iOriginalSize, TDateTime iOriginalDate, IFileDataPtr iChildFileData)
    : TUpdateObject(iInstance),
      fFileManager(std::move(iFileManager)),
      fCacheID(std::move(iCacheID)),
      fFilename(std::move(iFilename)),
      fMonitor(iMonitor),
      fOriginalSize(iOriginalSize),
      fOriginalDate(iOriginalDate),
      fChildFileData(std::move(iChildFileData)) {}

TFileManagerFileData::~TFileManagerFileData() {
  // A destructor must not throw: a bookkeeping fault is logged instead.
  try {
    fFileManager->ReleaseFileData(fCacheID);
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, e.what());
  }
}

TMessageQueueType TFileManagerFileData::GetMessageQueueType() const {
  return fMonitor ? mqtThread : TUpdateObject::GetMessageQueueType();
}

// Posts a single message, not a repeating timer; CheckFile calls this again at its end for as long
// as the monitoring goes on.
void TFileManagerFileData::StartMonitoring() {
  PostMessageDelayedData(GetMessageHandle(), MONITOR_INTERVAL, MSG_FILEMANAGER_MONITOR, nullptr);
}

void TFileManagerFileData::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  // The flag is tested again so that a message arriving after the monitoring has ended is ignored.
  if (iMessage.MessageType == MSG_FILEMANAGER_MONITOR && fMonitor) CheckFile();
}

// Reports a change only when two checks in a row see the same new state, so a file still being
// written is not announced half done. If 1000 bytes become 1500, then 2000, then stay at 2000, the
// fourth state seen triggers the notice, provided the time has settled too.
void TFileManagerFileData::CheckFile() {
  const std::string native = StoredPathToNative(fFilename);
  int64_t size = 0;
  bool readable = false;
  try {
    size = TFileStream(native, fomRead).GetSize();
    readable = true;
  } catch (const std::exception&) {
  }
  TDateTime date = 0;  // stays 0 while the file is gone
  TryGetFileModificationTime(native, date);
  // A file that cannot be opened keeps size 0, which must not count as a new size; only its time
  // can then show a change.
  const bool changed = (readable && size != fOriginalSize) || date != fOriginalDate;
  if (changed && size == fLastSize && date == fLastDate) {
    // The change has held for one interval.
    fMonitor = false;
    NotifyObserversData(MSG_FILEDATA_FILECHANGE, MakeVariantArray({TVariant(fFilename), TVariant(size), TVariant(date)}));
    return;
  }
  if (changed) {
    fLastSize = size;
    fLastDate = date;
  }
  StartMonitoring();
}

}  // namespace skarvel
