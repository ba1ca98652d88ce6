/*
 * Collects audio files as tasks, previews them as playlist items and imports them into a database
 * folder. The task list is the state these steps share: adding a file sets its name and
 * replacement ID, the preview adds the item or an error, and the import passes both item and ID on
 * and stores the result. A file that fails keeps the message in its own task and the loop goes on;
 * only an abort ends an import midway.
 */
#include "DB/DBImportFiles.h"

#include <algorithm>
#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "DB/DBAccess.h"
#include "DB/DBImportSettings.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

void TDBImportFileTaskList::AddFile(const std::string& iFilename, const std::string& iReplaceID) {
  TDBImportFileTask task;
  task.LocalFilename = iFilename;
  task.ReplaceID = iReplaceID;
  fTasks.push_back(std::move(task));
}

void TDBImportFileTaskList::AddFiles(const IStringsPtr& iFilenames) {
  if (!iFilenames) return;
  for (int i = 0; i < iFilenames->GetCount(); ++i) AddFile(iFilenames->GetItem(i));
}

void TDBImportFileTaskList::AddItem(const IPlaylistItemPtr& iItem, const std::string& iReplaceID) {
  // Checked before anything is added, so a rejected item leaves the list as it was.
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(iItem);
  if (!file) throw EMessage("Only file items can be imported.");
  AddFile(file->GetFilename(), iReplaceID);
  // AddFile has just appended the task, so the last one is the new one. With its item set, the
  // preview skips it.
  fTasks.back().Item = file;
}

// One name per task in task order, duplicates included: "a/x.mp3" and "b/x.mp3" give "x.mp3"
// twice.
std::vector<std::string> TDBImportFileTaskList::ToStrings() const {
  std::vector<std::string> names;
  for (const auto& task : fTasks) names.push_back(std::filesystem::path(task.LocalFilename).filename().string());
  return names;
}

TDBImportFileTaskList DBImportTasksOfFolder(IInstanceData& iInstance, const std::string& iFolder, bool iRecursive) {
  std::vector<std::string> names =
      FindAudioFiles(iInstance, (std::filesystem::path(iFolder) / "*").string(), iRecursive)->ToStringArray();
  // Makes the task order independent of the order in which the files were found. The comparison is
  // by character code, so "B.mp3" comes before "a.mp3".
  std::sort(names.begin(), names.end());
  TDBImportFileTaskList tasks;
  for (const auto& name : names) tasks.AddFile(name);
  return tasks;
}

namespace {

// The tasks the import reads a file with, as TDBAccess::ImportFile does.
TFileImportTasks DBImportPreviewTasks(IInstanceData& iInstance) {
  // Without a settings service every task is on; the two tasks below are taken out in either case.
  TFileImportTasks tasks = TEnumSet<TFileImportTasks>::AllValues();
  if (auto settings = iInstance.GetService<IFactoryImportSettings>()) tasks = settings->GetDefaultImportTasks();
  return tasks - TFileImportTasks{fitUnpackPlaylists, fitAutoSaveSMD};
}

}  // namespace

void PreviewDBImportFiles(IInstanceData& iInstance, TDBImportFileTaskList& ioTasks) {
  auto factory = iInstance.RequireService<IFilePlaylistItemFactory>();
  const TFileImportTasks tasks = DBImportPreviewTasks(iInstance);
  for (auto& task : ioTasks) {
    // A task that failed earlier has no item, so another preview tries it again.
    if (task.Item) continue;
    try {
      // The factory makes an item of a name alone; the preview must show what is missing.
      if (!std::filesystem::is_regular_file(task.LocalFilename))
        throw EFileError("File not found: \"" + task.LocalFilename + "\"");
      task.Item = factory->CreateFilePlaylistItem(task.LocalFilename, tasks);
      task.Error.clear();
    } catch (const std::exception& e) {
      task.Error = e.what();
    }
  }
}

bool ImportDBFiles(TDBAccess& iAccess, const std::string& iStation, const std::string& iFolder,
                   TDBImportFileTaskList& ioTasks, std::shared_ptr<TDBImportSettings> iSettings,
                   IProgressIndicatorPtr iProgressIndicator) {
  if (!iSettings) {
    iSettings = CreateInstanceObject<TDBImportSettings>(iAccess.GetInstance());
    iSettings->LoadForFolder(iAccess, iStation, iFolder);
  }
  // Checked before any progress is started or file imported: a missing storage fails the whole
  // call, not each task.
  if (iSettings->GetStorage().empty()) throw EMessage("Error: Destination storage not specified");
  EnsureProgressIndicator(iProgressIndicator);
  IStringsPtr names = TStringsAdapter::Create();
  names->AddStringArray(ioTasks.ToStrings());
  IProgressIndicatorAccessPtr progress = iProgressIndicator->StartProgressWithItems(names);
  bool any = false;
  for (auto& task : ioTasks) {
    IProgressIndicatorPtr line = progress->CreateProgressIndicator(
        std::filesystem::path(task.LocalFilename).filename().string(), true, acNever);
    try {
      task.ResultItem =
          iAccess.ImportFile(task.LocalFilename, task.Item, iStation, iFolder, task.ReplaceID, iSettings, line);
      // A null result without an exception also clears the error, so an empty error alone does not
      // mean the file was imported.
      task.WasImported = task.ResultItem != nullptr;
      task.Error.clear();
      any = any || task.WasImported;
    } catch (const EAbort&) {
      // Must leave the loop instead of becoming one file's error. Finished tasks keep their
      // results, and later ones are not started.
      throw;
    } catch (const std::exception& e) {
      task.Error = e.what();
      line->SetError(e.what());
    }
  }
  // True as soon as one file was imported, even if others failed; false for an empty list.
  return any;
}

}  // namespace skarvel
