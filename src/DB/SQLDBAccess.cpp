/*
 * Opens SQL connections for a library database, builds signed-in backends on them, and copies
 * uploaded media into a storage's folder. Each backend starts from a new connection, whose schema
 * version is read before the login, because the way of signing in depends on it. The login data
 * sits behind a lock of its own, since a password change may replace it while backends are being
 * made. An upload first settles the target path and the database record, then writes the file, and
 * only then touches the database. A library import runs as one request on the backend, so its
 * items are committed together or not at all.
 */
#include "DB/SQLDBAccess.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/SaveTemporaries.h"
#include "Classes/text/Tools.h"
#include "DB/DBAuthManager.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBBackend.h"
#include "DB/SQLDBConnections.h"
#include "DB/SQLDBItemStorage.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {
namespace {

constexpr size_t cUploadBlockSize = 1048576;

// Gives an empty string for an item that is not an instance object, so the comparisons with class
// names simply fail for it.
std::string UploadClassID(const IPlaylistItemPtr& iItem) {
  auto object = dynamic_cast<const TInstanceObject*>(iItem.get());
  return object ? object->GetObjectClassID() : std::string();
}

bool IsUploadErrorItem(const IPlaylistItemPtr& iItem) {
  return std::dynamic_pointer_cast<IErrorPlaylistItem>(iItem) != nullptr;
}

// The target of an upload inside the storage folder, or an error: names are
// relative, "\" counts as a separator (a Windows client reads it so), no
// ".." may lead out, and no link inside the storage may lead out either.
std::filesystem::path UploadTargetPath(const std::string& iLocation, const std::string& iFilename) {
  // Both paths are normalised as text before they are compared, so ".." steps are already folded
  // away: with the location "/media", "a/../../x.mp3" becomes "/x.mp3", whose relative path
  // "../x.mp3" starts with ".." and is refused.
  const std::filesystem::path location = std::filesystem::path(iLocation).lexically_normal();
  const std::string relative = StoredPathToNative(iFilename);
  auto outside = [&](const std::string& iPath) {
    return Exception("Destination filename " + iPath + " is outside storage location " + iLocation);
  };
  // This must run before the join below, because the path operator "/" drops its left side when
  // the right side is absolute, and the storage folder would be lost.
  if (relative.find('\0') != std::string::npos || !IsRelativeStoredPath(iFilename) ||
      std::filesystem::path(relative).is_absolute())
    throw outside(iLocation + iFilename);
  const std::filesystem::path target = (location / relative).lexically_normal();
  auto inside = [](const std::filesystem::path& iPath, const std::filesystem::path& iRoot) {
    // An empty result means that the paths have no relation, and "." means the root itself, which
    // is a folder and cannot be the file's target.
    auto rel = iPath.lexically_relative(iRoot);
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
  };
  if (!inside(target, location)) throw outside(target.string());
  std::error_code ec;
  // The text comparison cannot see links, so the check is made again on resolved paths. The weak
  // form resolves the part that exists and keeps the rest, which a target not yet written needs.
  const auto realRoot = std::filesystem::weakly_canonical(location, ec);
  const auto realTarget = std::filesystem::weakly_canonical(target, ec);
  if (!ec && !inside(realTarget, realRoot)) throw outside(target.string());
  return target;
}

// Written beside the target and renamed over it, so that a reader never sees half a file.
void WriteUploadedFile(std::istream& iStream, int64_t iLength, const std::filesystem::path& iTarget) {
  std::filesystem::create_directories(iTarget.parent_path());
  std::string created;
  // Only the reserved name is needed here. The descriptor is closed at once and the file is opened
  // again as a stream.
  const int handle = CreateSaveTemporary(iTarget.string(), created);
  if (handle < 0) throw EFileError("Cannot create file \"" + iTarget.string() + "\"");
  ::close(handle);
  const std::filesystem::path temporary = created;
  try {
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (!out) throw EFileError("Cannot create file \"" + iTarget.string() + "\"");
      // Length 0 stands for the whole stream: it is rewound and read to its end. The error state
      // is cleared first, since a seek on a failed stream does nothing. A positive length is read
      // from the current position instead.
      if (iLength == 0) {
        iStream.clear();
        iStream.seekg(0);
      }
      std::vector<char> buffer(cUploadBlockSize);
      int64_t left = iLength;
      while (iLength == 0 || left > 0) {
        // The last block is cut to what is left, so nothing beyond the given length is taken from
        // the stream: 2500000 bytes are read as 1048576, 1048576 and 402848.
        size_t want = iLength == 0 ? buffer.size() : static_cast<size_t>(std::min<int64_t>(left, buffer.size()));
        iStream.read(buffer.data(), static_cast<std::streamsize>(want));
        // A short read still delivers its bytes and sets the stream's fail state, so the count
        // decides about going on, not the state.
        std::streamsize got = iStream.gcount();
        if (got <= 0) break;
        out.write(buffer.data(), got);
        left -= got;
      }
      if (iLength > 0 && left > 0) throw EFileError("The stream ended before " + std::to_string(iLength) + " bytes");
      // Flushing before the test brings out errors of data still in the buffer, such as a full
      // disk, while the old target is untouched.
      out.flush();
      if (!out) throw EFileError("Cannot write file \"" + iTarget.string() + "\"");
    }
    // The inner block has closed the stream by now, so the complete file takes the target's name,
    // replacing a file that has it.
    std::filesystem::rename(temporary, iTarget);
  } catch (...) {
    // The error code form keeps a failed removal from throwing in place of the error that is being
    // passed on.
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    throw;
  }
}

}  // namespace

// Tries numbers upwards until a name is free, so with "a.mp3" and "a (1).mp3" present the answer
// is "a (2).mp3". A forced call skips the plain name even when no file has it. A path whose status
// cannot be read counts as free.
std::string MakeUniqueFileName(const std::string& iFilename, bool iForced) {
  auto taken = [](const std::string& iName) {
    std::error_code ec;
    auto status = std::filesystem::status(iName, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
  };
  if (!iForced && !taken(iFilename)) return iFilename;
  const std::filesystem::path path(iFilename);
  const std::string folder = path.has_parent_path() ? path.parent_path().string() + "/" : "";
  // Only the last extension is split off: "a.tar.gz" becomes "a.tar (1).gz".
  const std::string stem = path.stem().string(), extension = path.extension().string();
  for (int n = 1;; ++n) {
    std::string candidate = folder + stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
}

TBaseSQLDBAccess::TBaseSQLDBAccess(IInstanceData& iInstance, const TDBAccessConfig& iConfig,
                                   TDBSQLServerType iServerType, std::string iConnectionString, TDBAuthData iAuthData,
                                   bool iPersistentBackend)
    : TDBAccess(iInstance, iConfig, iPersistentBackend),
      fServerType(iServerType),
      fConnectionString(std::move(iConnectionString)),
      fAuthData(std::move(iAuthData)) {}

std::shared_ptr<TBaseSQLDBAccess> TBaseSQLDBAccess::Create(IInstanceData& iInstance, const TDBAccessConfig& iConfig,
                                                           TDBSQLServerType iServerType,
                                                           const std::string& iConnectionString,
                                                           const TDBAuthData& iAuthData, bool iPersistentBackend) {
  // The constructor is protected, which rules out std::make_shared. The pointer owns the object
  // before the configuration is loaded, so a load that throws also frees it.
  std::shared_ptr<TBaseSQLDBAccess> access(
      new TBaseSQLDBAccess(iInstance, iConfig, iServerType, iConnectionString, iAuthData, iPersistentBackend));
  access->LoadConfig();
  return access;
}

ISQLConnectionPtr TBaseSQLDBAccess::CreateSQLConnection() { return CreateLockedSQLConnection(fConnectionString); }

ISQLConnectionPtr TBaseSQLDBAccess::CreateAdminSQLConnection() {
  // Checked before connecting, so a refused user leaves no connection behind.
  GetDBPermissions()->RequireUserLevel({}, dbulAdmin, {});
  return CreateSQLConnection();
}

std::vector<std::string> TBaseSQLDBAccess::StoreLibraryImport(const IPlaylistPtr& iNew, const IPlaylistPtr& iModified,
                                                              const std::string& iFolder,
                                                              const IProgressIndicatorPtr& iPI) {
  // The direct path needs the backend class of this process, because it hands over work as a
  // function. With another kind of backend the base class does the import.
  auto backend = std::dynamic_pointer_cast<TSQLDBBackend>(GetBackend());
  if (!backend) return TDBAccess::StoreLibraryImport(iNew, iModified, iFolder, iPI);
  const std::vector<IPlaylistItemPtr> added = ListedItems(iNew), changed = ListedItems(iModified);
  TDBRequest request;
  // The work is called directly and not looked up by document, but the method still counts:
  // anything other than GET runs serializable and may bring SQLite's search tables up to date
  // before the commit.
  request.Method = "POST";
  request.Document = "/items";
  request.Station = GetDefaultStation();
  // An item without items inside is stored as it is, its file named by its
  // storage reference; only one that holds others is copied with their names changed.
  const auto store = [this](const IPlaylistItemPtr& iItem) {
    int items = 0;
    iItem->Traverse([&](const IPlaylistItemPtr&) { ++items; }, true);
    if (items > 1) return TDBStoreItem{StoredCopy(iItem), std::nullopt};
    IFilePlaylistItemPtr file = iItem->AsFile();
    if (!file) return TDBStoreItem{iItem, std::nullopt};
    return TDBStoreItem{iItem, AdjustSingleFilenameBackward(file->GetFilename())};
  };
  // The indicator counts the items as they are written, started once here:
  // a request run again after a busy database counts from 0 on the same
  // bar, and nothing inside the request starts the indicator a second time.
  ISimpleProgressIndicatorAccessPtr progress =
      iPI ? iPI->StartSimpleProgress(static_cast<int64_t>(added.size() + changed.size()), rmNumber) : nullptr;
  std::vector<int> numbers;
  backend->RunInRequest(
      request,
      [&](TDBRequestContext& iContext) {
        // Assigned, not appended, so a rerun after a conflict replaces the numbers of the attempt
        // that was rolled back.
        numbers = StoreLibraryImportItems(
            iContext, iFolder, added.size(), [&](size_t i) { return store(added[i]); }, changed.size(),
            [&](size_t i) { return TDBChangedItem(changed[i]->GetDatabaseID(), store(changed[i])); },
            progress.get());
      });
  std::vector<std::string> ids;
  ids.reserve(numbers.size());
  for (int number : numbers) ids.push_back(std::to_string(number));
  return ids;
}

// The order matters: the schema version must be known before the login, and the connection is
// given away to the backend, so everything that uses it here comes first.
IDBBackendPtr TBaseSQLDBAccess::CreateBackend() {
  ISQLConnectionPtr connection = CreateSQLConnection();
  int version = CheckDBSchemaVersion(connection, GetOptions().Contains(dboCompatibilityMode));
  // A library made before the item search had its full-text tables gets them once.
  if (fServerType == stSQLite && version == DBSchemaVersion && !fSearchIndicesChecked.exchange(true))
    EnsureDBSearchIndices(connection, fServerType);
  auto backend = TSQLDBBackend::CreateAuthenticated(GetInstance(), fServerType, std::move(connection), AuthData(), version);
  // The exchange lets just one of several backends made at the same time write the warning.
  if (backend->IsAdminPasswordChangeRequired() && !fAdminPasswordChangeRequired.exchange(true))
    if (auto log = GetInstance().GetSystemLog())
      log->Log(lcWarning, GetDatabaseCaption() + ": " + DBAdminPasswordChangeNotice);
  return backend;
}

// Returns a copy, so the caller can sign in without holding the lock while the password may be
// changing.
TDBAuthData TBaseSQLDBAccess::AuthData() {
  std::lock_guard lock(fAuthLock);
  return fAuthData;
}

void TBaseSQLDBAccess::ChangeAdminPassword(const std::string& iNewPassword) {
  const TDBAuthData auth = AuthData();
  // The old password comes from the login of this access, so a token login or another user cannot
  // make the change.
  if (auth.Method != amCredentials || auth.User != DB_ADMIN_USER) throw EAccessDenied("Access denied");
  // The database is changed first. If that throws, the remembered password stays the old one and
  // later backends go on signing in with it.
  ChangeDBAdminPassword(GetInstance(), CreateSQLConnection(), auth.Password, iNewPassword);
  {
    std::lock_guard lock(fAuthLock);
    fAuthData.Password = iNewPassword;
  }
  fAdminPasswordChangeRequired = false;
  if (auto log = GetInstance().GetSystemLog())
    log->Log(lcInfo, GetDatabaseCaption() + ": the database administrator's password was changed.");
}

std::vector<std::pair<std::string, std::string>> TBaseSQLDBAccess::GetStorageFiles(const std::string& iStorage) {
  // A new backend is made instead of a bare connection, so the listing also passes the schema
  // check and the login.
  auto backend = std::dynamic_pointer_cast<ISQLDBBackend>(CreateBackend());
  auto files = GetSQLStorageFiles(backend->GetConnection(), iStorage);
  for (auto& [id, name] : files) name = StoredPathToNative(name);
  return files;
}

// Decides which path and which record the upload gets before the first byte is written, so a
// refused upload leaves no file. The choice goes by the replace ID, then by a stored item with the
// same path, then by the external ID; an upload that matches none of them becomes a new item.
IFilePlaylistItemPtr TBaseSQLDBAccess::UploadFileFromStream(std::istream& iStream, int64_t iLength,
                                                            const IFilePlaylistItemPtr& iItem,
                                                            const std::string& iStorage, const std::string& iFilename,
                                                            const std::string& iFolder, const std::string& iReplaceID,
                                                            TDBOverwritePolicy iOverwritePolicy,
                                                            const IProgressIndicatorPtr&) {
  // The caller's item stays as it is; the path, database and ID are set on this copy, which is
  // returned.
  IFilePlaylistItemPtr result = std::dynamic_pointer_cast<IFilePlaylistItem>(iItem->Clone());
  if (iFilename.empty()) throw Exception("Filename was not specified");
  if (iStorage.empty()) throw Exception("Storage was not specified");
  std::string location;
  {
    // The location is copied out under the lock, so the configuration is not held during the file
    // copy.
    std::shared_lock lock(fConfigLock);
    const TDBStorageInfo* info = FindStorage(iStorage);
    if (!info) throw Exception("Unknown storage: " + iStorage);
    location = info->Location;
  }
  if (location.empty() || GetFileLocationKind(location) != flkFile)
    throw Exception("Invalid location for storage " + iStorage + ": " + location);

  std::string path = UploadTargetPath(location, iFilename).string();
  std::string replaceID = iReplaceID;
  bool moveIntoFolder = false;
  if (!replaceID.empty()) {
    IPlaylistItemPtr target = CreatePlaylistItem(replaceID, false);
    std::string classID = UploadClassID(target);
    // Only a placeholder may be filled this way; an item that already stands for something else is
    // refused.
    if (classID != "Dummy" && classID != "Error" && !IsUploadErrorItem(target))
      throw Exception("In \"replace ID\" mode, target must by a Dummy or Error item.");
    if (iOverwritePolicy != opRename)
      throw Exception("In \"replace ID\" mode, only the \"rename\" policy is currently supported.");
    // Not forced: the name stays if no file has it, else a number is added, so an existing file is
    // not overwritten in this mode.
    path = MakeUniqueFileName(path, false);
  } else if (IPlaylistItemPtr found = ReverseLookup(path)) {
    switch (iOverwritePolicy) {
      case opSkip:
        throw EFileExists("File already exists in database: " + path + " (ID " + found->GetDatabaseID() + ")");
      case opReplace: {
        // Replace keeps the stored item's own data and takes from the upload only what belongs to
        // the sound: the cue positions and, unless the item forbids it, the duration.
        auto kept = std::dynamic_pointer_cast<IFilePlaylistItem>(found->Clone());
        if (!kept) throw Exception("In \"replace\" mode, the stored item must be a file item.");
        if (!kept->GetOptions().Contains(pioDontUpdateDuration)) kept->SetDuration(iItem->GetDuration());
        for (int t = ptCueIn; t <= ptAnchor; ++t)
          kept->SetCuePosition(static_cast<TCuePositionType>(t), iItem->GetCuePosition(static_cast<TCuePositionType>(t)));
        // The points of the old envelope belong to the sound that is being replaced.
        if (auto envelope = kept->GetVolumeEnvelope()) envelope->Clear();
        result = kept;
        replaceID = found->GetDatabaseID();
        break;
      }
      case opReplaceMetadata:
        // The result is still the copy of the uploaded item, so under the old ID its metadata
        // takes the place of the stored.
        replaceID = found->GetDatabaseID();
        break;
      case opRename:
        // Forced, because the database already has this path even if the file itself is gone:
        // "a.mp3" becomes at least "a (1).mp3".
        path = MakeUniqueFileName(path, true);
        break;
    }
  } else if (std::string external = iItem->GetExternalID(); !external.empty()) {
    IPlaylistItemPtr byExternal;
    try {
      // A lookup that throws is taken as no match, and the upload goes on as a new item.
      byExternal = CreatePlaylistItem(external, true);
    } catch (const std::exception&) {
    }
    if (byExternal && !IsUploadErrorItem(byExternal))
      throw EFileExists("Item with External ID already exists in database: " + external + " (ID " +
                        byExternal->GetDatabaseID() + ")");
    if (byExternal) {
      // The external ID led to an error item, so the upload takes over its record and is moved to
      // the requested folder afterwards, as an update alone is given no folder.
      replaceID = byExternal->GetDatabaseID();
      moveIntoFolder = true;
    }
  }

  // The file comes before the record, so if the copy fails the database has not been changed.
  WriteUploadedFile(iStream, iLength, path);
  result->SetFilename(path);
  result->SetDatabase(GetDatabaseUniqueID());
  if (!replaceID.empty()) {
    result->SetDatabaseID(replaceID);
    UpdatePlaylistItem(result);
    if (moveIntoFolder && !iFolder.empty()) MoveItemToFolder(result, iFolder);
  } else {
    result->SetDatabaseID(AddPlaylistItem(result, iFolder));
  }
  return result;
}

}  // namespace skarvel
