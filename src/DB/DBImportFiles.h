#pragma once
// Audio files into the library: the list of files to import (new items, or
// a new file for an existing item), what the import will make of each of
// them before anything is written, and the import itself into a folder with
// the import settings that apply there. One file's failure is reported on
// its own progress line and the others follow.
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/ProgressInterfaces.h"

namespace skarvel {

class IInstanceData;
class TDBAccess;
class TDBImportSettings;
class IStrings;
using IStringsPtr = std::shared_ptr<IStrings>;
class IPlaylistItem;
class IFilePlaylistItem;
using IPlaylistItemPtr = std::shared_ptr<IPlaylistItem>;
using IFilePlaylistItemPtr = std::shared_ptr<IFilePlaylistItem>;

struct TDBImportFileTask {
  std::string LocalFilename;
  IFilePlaylistItemPtr Item;  // describes the file; its metadata goes in with it
  std::string ReplaceID;      // the item whose file this replaces; empty for a new item
  bool WasImported = false;
  IFilePlaylistItemPtr ResultItem;
  std::string Error;  // why the import of this file failed
};

class TDBImportFileTaskList {
 public:
  void AddFile(const std::string& iFilename, const std::string& iReplaceID = "");
  void AddFiles(const IStringsPtr& iFilenames);
  // iItem must be a file item (EMessage otherwise); its file is the one imported.
  void AddItem(const IPlaylistItemPtr& iItem, const std::string& iReplaceID);
  // The file names without their folders, in list order.
  std::vector<std::string> ToStrings() const;

  size_t Count() const { return fTasks.size(); }
  TDBImportFileTask& operator[](size_t iIndex) { return fTasks.at(iIndex); }
  const TDBImportFileTask& operator[](size_t iIndex) const { return fTasks.at(iIndex); }
  std::vector<TDBImportFileTask>::iterator begin() { return fTasks.begin(); }
  std::vector<TDBImportFileTask>::iterator end() { return fTasks.end(); }

 private:
  std::vector<TDBImportFileTask> fTasks;
};

// The audio files of a folder (its subfolders too with iRecursive), by name.
TDBImportFileTaskList DBImportTasksOfFolder(IInstanceData& iInstance, const std::string& iFolder, bool iRecursive);

// Reads the item of every task that has none from its file, as the import
// would (title, artist, duration, cue points), so that it can be shown
// before anything is written. A file that cannot be read keeps no item and
// gets its error; the import then reports it again.
void PreviewDBImportFiles(IInstanceData& iInstance, TDBImportFileTaskList& ioTasks);

// Imports every task in list order into iFolder for iStation with iSettings
// (loaded for the folder when none are given). No destination storage in
// them: EMessage "Error: Destination storage not specified" before anything
// is imported. Each file has a progress line of its own named after it; an
// abort (EAbort) ends the whole import, any other error is shown on the
// file's line and kept in its task. True when at least one file was imported.
bool ImportDBFiles(TDBAccess& iAccess, const std::string& iStation, const std::string& iFolder,
                   TDBImportFileTaskList& ioTasks, std::shared_ptr<TDBImportSettings> iSettings,
                   IProgressIndicatorPtr iProgressIndicator = nullptr);

}  // namespace skarvel
