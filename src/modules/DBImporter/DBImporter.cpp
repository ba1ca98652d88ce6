/*
 * Watches folders and moves the audio files found there, and playlists where a folder allows them,
 * into the database. Each pass of RunOnce scans the enabled folders and then imports the ready
 * entries one after another. An entry goes from waiting to ready once its size has settled, then
 * through uploading and perhaps converting to done, error or skipped. fEntries owns the entries
 * and fIndex finds them by path, both under fEntriesMutex; the log has its own fLogMutex. A source
 * file is deleted only after its upload has succeeded.
 */
#include "modules/DBImporter/DBImporter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Classes/core/DebugTools.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/FileTimes.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/text/PathTools.h"
#include "DB/DBAccess.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

namespace fs = std::filesystem;

namespace {

struct TDBImporterFileState {
  bool Exists = false;
  int64_t Size = 0;
  int64_t TimeStamp = 0;
};

// Exists turns true only when type, size and change stamp could all be read. A directory, a
// missing file or a failed query gives the same empty state, which ScanFolder passes over.
TDBImporterFileState DBImporterStat(const std::string& iPath) {
  TDBImporterFileState state;
  std::error_code ec;
  auto status = fs::status(iPath, ec);
  if (ec || !fs::is_regular_file(status)) return state;
  auto size = fs::file_size(iPath, ec);
  if (ec) return state;
  int64_t stamp = 0;
  if (!TryGetFileChangeStamp(iPath, stamp)) return state;
  state.Exists = true;
  state.Size = static_cast<int64_t>(size);
  state.TimeStamp = stamp;
  return state;
}

std::string DBImporterOverwritePolicyKey(TDBOverwritePolicy iPolicy) {
  switch (iPolicy) {
    case opRename: return "Rename";
    case opReplace: return "Replace";
    case opReplaceMetadata: return "ReplaceMetadata";
    case opSkip: return "Skip";
  }
  return "Rename";
}

}  // namespace

std::string ImportStateCaption(TImportState iState) {
  switch (iState) {
    case isWaiting: return "Waiting...";
    case isReady: return "Ready for upload";
    case isUploading: return "Uploading...";
    case isConverting: return "Converting...";
    case isDone: return "Done";
    case isError: return "Error";
    case isSkipped: return "Skipped";
  }
  return {};
}

// Gathers the settings once, so that a scan and the imports that follow from it work with the
// values read at the start of the pass.
TDBImporterFolderCopy TDBImporterFolderCopy::Of(const IDBImporterFolderPtr& iFolder) {
  TDBImporterFolderCopy copy;
  copy.Enabled = iFolder->GetEnabled();
  copy.Folder = iFolder->GetFolder();
  copy.DBFolder = iFolder->GetDBFolder();
  copy.ImportTasks = iFolder->GetImportTasks();
  copy.ImportSettingsOverride = iFolder->GetImportSettingsOverride();
  copy.ImportSettings = iFolder->GetImportSettings()->GetConfig();
  copy.Options = iFolder->GetOptions();
  return copy;
}

TDBImporter::TDBImporter(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                         IDBImporterFolderListPtr iFolders)
    : fInstance(iInstance), fAccess(std::move(iAccess)), fFolders(std::move(iFolders)) {}

TDBImporter::~TDBImporter() { Stop(); }

void TDBImporter::SetLogFilename(const std::string& iValue) {
  std::lock_guard lock(fLogMutex);
  fLogFilename = iValue;
}

std::string TDBImporter::GetLogFilename() {
  std::lock_guard lock(fLogMutex);
  return fLogFilename;
}

void TDBImporter::SetOnLog(std::function<void(const std::string&)> iOnLog) {
  std::lock_guard lock(fLogMutex);
  fOnLog = std::move(iOnLog);
}

// Does nothing while a thread exists. The first pass runs at once and the wait comes after it.
void TDBImporter::Start() {
  if (fThread) return;
  fThread = std::make_unique<TSimpleThread>(
      true,
      [this] {
        TSimpleThread* thread = TSimpleThread::Current();
        while (!thread->Terminated()) {
          RunOnce();
          thread->WaitForEvent(ScanIntervalMs);
        }
      },
      ThreadName);
  fThread->Start();
}

void TDBImporter::Stop() { fThread.reset(); }

// One complete pass. The marks are cleared before the scan and set again for each file found, so
// an entry still unmarked afterwards has lost its file or its folder is no longer watched.
void TDBImporter::RunOnce() {
  try {
    std::vector<TDBImporterFolderCopy> folders;
    for (int i = 0; i < fFolders->GetCount(); ++i)
      if (auto folder = fFolders->GetItem(i)) folders.push_back(TDBImporterFolderCopy::Of(folder));
    {
      std::lock_guard lock(fEntriesMutex);
      for (auto& entry : fEntries) entry->Marked = false;
    }
    for (const TDBImporterFolderCopy& folder : folders)
      if (folder.Enabled && !folder.Folder.empty()) ScanFolder(folder);
    {
      std::lock_guard lock(fEntriesMutex);
      for (auto it = fEntries.begin(); it != fEntries.end();) {
        // A finished import has deleted its source and so stays unmarked; it is kept for display
        // until Refresh trims the list. Unmarked entries in other states are dropped here.
        if (!(*it)->Marked && (*it)->State != isDone) {
          fIndex.erase((*it)->Filename);
          it = fEntries.erase(it);
        } else {
          ++it;
        }
      }
    }
    Refresh();
    // The pointer stays valid during Import because Refresh removes only done, failed and skipped
    // entries. After Import the entry has such a state and the last Refresh may delete it, so it
    // must not be used again.
    while (TImportInfo* entry = TakeReady()) {
      Refresh();
      Import(*entry);
      Refresh();
    }
  } catch (const std::exception& e) {
    // The loop goes on at the next scan; nothing leaves the thread.
    Log(std::string("error: ") + e.what());
  }
}

void TDBImporter::ScanFolder(const TDBImporterFolderCopy& iFolder) {
  IFactory& factory = fInstance.GetFactory();
  const bool playlists = iFolder.Options.Contains(ifoEmbeddedPlaylists);
  std::vector<std::string> names;
  std::error_code ec;
  // If the folder cannot be read, the loop ends without an exception and the names collected so
  // far are used.
  for (fs::directory_iterator it(iFolder.Folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    if (factory.IsAudioFile(name) || (playlists && factory.IsPlaylistFile(name)))
      names.push_back(name);
  }
  // New entries are appended in this order and TakeReady picks from the front, so files ready
  // together are imported in natural name order.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareTextNatural(a, b) < 0; });

  // The path is the key of fIndex, so "/in" and "/in/" must give the same "/in/a.wav".
  std::string folder = iFolder.Folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const TDBImporterFileState file = DBImporterStat(path);
    if (!file.Exists) continue;
    // Collected under the lock and logged after its release, because Log calls a foreign callback
    // that may ask for GetEntries.
    std::vector<std::string> lines;
    {
      std::lock_guard lock(fEntriesMutex);
      const int64_t now = TickCount64();
      TImportInfo* entry = nullptr;
      if (auto found = fIndex.find(path); found != fIndex.end()) {
        entry = found->second;
        bool renew = false;
        // A file found under the name of a done entry counts as new, since the import deleted the
        // old one. A failed entry is tried again when the file changes or RetryMs has passed, a
        // skipped one only when the file changes. Renewing means dropping the entry, so that the
        // code below creates a fresh one in the waiting state.
        const bool unchanged = entry->FileSize == file.Size && entry->TimeStamp == file.TimeStamp;
        if (entry->State == isDone) renew = true;
        else if (entry->State == isError) renew = !unchanged || now - entry->ErrorTickCount >= RetryMs;
        else if (entry->State == isSkipped) renew = !unchanged;
        if (renew) {
          fIndex.erase(found);
          fEntries.erase(std::find_if(fEntries.begin(), fEntries.end(),
                                      [&](const auto& e) { return e.get() == entry; }));
          entry = nullptr;
        } else if (entry->State == isWaiting) {
          // A file still being copied keeps growing, and each change of size restarts the clock.
          // If the size last changed at tick 1000, the entry becomes ready at the first scan from
          // 1000 + StableMs on. The folder settings are attached then and stay those of this scan.
          if (entry->FileSize != file.Size) {
            lines.push_back(path + ": changed, " + std::to_string(file.Size) + " bytes");
            entry->FileSize = file.Size;
            entry->FileSizeAt = now;
          } else if (now - entry->FileSizeAt >= StableMs) {
            lines.push_back(path + ": ready, " + std::to_string(file.Size) + " bytes");
            entry->State = isReady;
            entry->Folder = std::make_shared<TDBImporterFolderCopy>(iFolder);
          }
        }
      }
      if (!entry) {
        lines.push_back(path + ": discovered, " + std::to_string(file.Size) + " bytes");
        auto created = std::make_unique<TImportInfo>();
        created->TimeFound = Now();
        created->Filename = path;
        created->FileSize = file.Size;
        created->FileSizeAt = now;
        entry = created.get();
        // The index holds bare pointers to objects owned by fEntries, so an entry must leave both
        // together. The objects keep their address when the list changes.
        fEntries.push_back(std::move(created));
        fIndex[path] = entry;
      }
      entry->Marked = true;
      entry->TimeStamp = file.TimeStamp;
    }
    for (const std::string& line : lines) Log(line);
  }
}

// Changes the state under the same lock as the search, so that an entry is handed out once. Null
// means nothing is ready and ends the loop in RunOnce.
TImportInfo* TDBImporter::TakeReady() {
  std::lock_guard lock(fEntriesMutex);
  for (auto& entry : fEntries) {
    if (entry->State != isReady) continue;
    entry->State = isUploading;
    return entry.get();
  }
  return nullptr;
}

std::string TDBImporter::Upload(TImportInfo& iEntry, const std::string& iPath, const TDBImporterFolderCopy& iFolder) {
  auto factory = fInstance.RequireService<IPlaylistItemFileFactory>();
  IPlaylistItemPtr item = factory->CreatePlaylistItemFromFile(iPath, iFolder.ImportTasks);
  if (!item) throw Exception("Unable to create an item from " + iPath);
  item->SetDatabase("");
  item->SetDatabaseID("");

  auto settings = CreateInstanceObject<TDBImportSettings>(fInstance);
  // The folder's own settings win if it overrides them; otherwise those stored for the target
  // database folder apply.
  if (iFolder.ImportSettingsOverride)
    settings->SetConfig(iFolder.ImportSettings);
  else
    settings->LoadForFolder(*fAccess, fAccess->GetDefaultStation(), iFolder.DBFolder);
  if (settings->GetItemType() != pitUnknown) item->SetItemType(settings->GetItemType());

  auto fileItem = std::dynamic_pointer_cast<IFilePlaylistItem>(item);
  // An item without a file has nothing to convert or transfer, so it is added directly.
  if (!fileItem) return fAccess->AddPlaylistItem(item, iFolder.DBFolder);

  const std::string problem = fileItem->ErrorCheck();
  if (!problem.empty()) throw Exception(problem);
  // The converted copy, when there is one, lives until the upload is over, however it ends.
  TDBImportTranscode converted(fInstance, *settings, fileItem->GetFilename(), nullptr, [&] {
    Log(iPath + ": converting");
    {
      std::lock_guard lock(fEntriesMutex);
      // Import sets the final state later; until then neither isUploading nor isConverting lets
      // Refresh delete the entry.
      iEntry.State = isConverting;
    }
    Refresh();
  });
  if (converted.Transcoded()) fileItem->SetFilename(converted.GetFilename());

  // The subfolder "News" and the file "/in/a.wav" give "News/a.wav"; an empty subfolder gives
  // "a.wav". The name is taken after a conversion, so it is that of the converted copy if there is
  // one.
  std::string target = ExpandItemVariables(fInstance, item, settings->GetStorageSubfolder());
  if (!target.empty()) target += "/";
  target += ExtractFileNameAnySeparator(fileItem->GetFilename());
  Log(iPath + ": uploading: storage " + settings->GetStorage() + ", filename " + target + ", folder " +
      iFolder.DBFolder + ", policy " + DBImporterOverwritePolicyKey(settings->GetOverwritePolicy()));
  IFilePlaylistItemPtr stored = fAccess->UploadFile(fileItem->GetFilename(), fileItem, settings->GetStorage(), target,
                                                    iFolder.DBFolder, "", settings->GetOverwritePolicy());
  return stored ? stored->GetDatabaseID() : std::string();
}

// Copies path and folder under the lock and then works without it, so GetEntries is not held up by
// a long upload. The outcome is collected in local variables and written to the entry in one step
// at the end.
void TDBImporter::Import(TImportInfo& iEntry) {
  std::string path, id;
  std::shared_ptr<TDBImporterFolderCopy> folder;
  {
    std::lock_guard lock(fEntriesMutex);
    path = iEntry.Filename;
    folder = iEntry.Folder;
  }
  TImportState state = isDone;
  std::string message;
  try {
    const TDBImporterFileState file = DBImporterStat(path);
    // fUploaded remembers files that were stored but could not be deleted. When such an entry is
    // retried with the same size and stamp, the upload is left out and only the deletion is tried
    // again, which avoids a second copy in the database.
    auto uploaded = fUploaded.find(path);
    if (uploaded != fUploaded.end() && uploaded->second.Size == file.Size &&
        uploaded->second.TimeStamp == file.TimeStamp) {
      id = uploaded->second.ID;
      Log(path + ": already uploaded, ID: " + id);
    } else {
      if (uploaded != fUploaded.end()) fUploaded.erase(uploaded);  // a new file of that name
      if (!folder) throw Exception("No watched folder for " + path);
      id = Upload(iEntry, path, *folder);
    }
    int error = 0;
    if (!DeleteSourceFile(path, error)) {
      fUploaded[path] = TUploadedFile{file.Size, file.TimeStamp, id};
      throw EOSError("Unable to delete file, error " + std::to_string(error));
    }
    fUploaded.erase(path);
    std::error_code ec;
    // For "/in/a.wav" this is "/in/a", so "/in/a.wav.smd" and "/in/a.xml" are among the files
    // removed. A missing one is no error, and a failure here is ignored because the import itself
    // is complete.
    const std::string stem = (fs::path(path).parent_path() / fs::path(path).stem()).string();
    for (const std::string& sidecar : {path + ".smd", path + ".pfmd", stem + ".dbe", stem + ".dbx", stem + ".xml",
                                       stem + ".txt"})
      fs::remove(sidecar, ec);
    Log(path + ": done, ID: " + id);
  } catch (const EFileExists& e) {
    // Handlers are tried in order, so this one must stand before the general one; otherwise an
    // existing file would count as an error and be retried after RetryMs.
    state = isSkipped;
    message = e.what();
  } catch (const std::exception& e) {
    state = isError;
    message = e.what();
    SaveDebugBugReport(fInstance, false);  // written only in debug mode
  }
  if (state != isDone) Log(path + ": error: " + message);
  std::lock_guard lock(fEntriesMutex);
  iEntry.State = state;
  iEntry.ID = id;
  iEntry.ErrorMessage = message;
  if (state == isError) iEntry.ErrorTickCount = TickCount64();
  iEntry.Folder.reset();
}

bool TDBImporter::DeleteSourceFile(const std::string& iPath, int& oError) {
  std::error_code ec;
  if (fs::remove(iPath, ec) && !ec) return true;
  // fs::remove reports a missing file by returning false without an error code, so ENOENT is
  // filled in for the message.
  oError = ec ? ec.value() : ENOENT;
  return false;
}

void TDBImporter::Refresh() {
  std::lock_guard lock(fEntriesMutex);
  // Finished entries leave from the front; waiting and ready ones stay.
  for (auto it = fEntries.begin(); fEntries.size() > MaxEntries && it != fEntries.end();) {
    TImportState state = (*it)->State;
    if (state == isDone || state == isError || state == isSkipped) {
      auto indexed = fIndex.find((*it)->Filename);
      // The index may already point to a newer entry for the same path, which must stay reachable;
      // hence the comparison before erasing.
      if (indexed != fIndex.end() && indexed->second == it->get()) fIndex.erase(indexed);
      it = fEntries.erase(it);
    } else {
      ++it;
    }
  }
}

// Callback and file name are copied under the lock and used outside it, so the callback may call
// GetLog without blocking itself. It receives the message without the time stamp. A failed write
// to the file raises nothing; it adds a second line to the log in memory, where the oldest lines
// go beyond MaxLogLines.
void TDBImporter::Log(const std::string& iMessage) {
  const std::string line = FormatDateTimeText("yyyy-mm-dd hh:nn:ss", Now()) + ": " + iMessage;
  std::function<void(const std::string&)> onLog;
  std::string filename;
  {
    std::lock_guard lock(fLogMutex);
    onLog = fOnLog;
    filename = fLogFilename;
  }
  std::vector<std::string> lines{line};
  if (!filename.empty()) {
    const std::string expanded = ExpandVariables(fInstance, filename);
    std::ofstream out(expanded, std::ios::app | std::ios::binary);
    if (out) out << line << "\n";
    out.flush();
    if (!out) lines.push_back("Error writing to log file " + expanded + ": " + std::strerror(errno));
  }
  {
    std::lock_guard lock(fLogMutex);
    for (const std::string& each : lines) {
      fLog.push_back(each);
      if (fLog.size() > MaxLogLines) fLog.pop_front();
    }
  }
  if (onLog) onLog(iMessage);
}

// Returns copies because a running pass changes and deletes the entries themselves.
std::vector<TImportInfo> TDBImporter::GetEntries() {
  std::lock_guard lock(fEntriesMutex);
  std::vector<TImportInfo> copies;
  for (const auto& entry : fEntries) copies.push_back(*entry);
  return copies;
}

std::vector<std::string> TDBImporter::GetLog() {
  std::lock_guard lock(fLogMutex);
  return {fLog.begin(), fLog.end()};
}

}  // namespace skarvel
