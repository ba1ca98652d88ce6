#pragma once
// The folder importer's work: one thread scans the watched folders, waits
// until each audio file's size stopped changing, turns the file into an
// item, uploads it into the database and deletes it with its sidecars.
// Timing (the stability wait, the retry after an error, the pause between
// scans) reads the injectable clock only.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/core/SimpleThread.h"
#include "modules/DBImporter/DBImporterFolder.h"

namespace skarvel {

class IInstanceData;
class TDBAccess;

enum TImportState { isWaiting, isReady, isUploading, isConverting, isDone, isError, isSkipped };
std::string ImportStateCaption(TImportState iState);

// What the import of one file works with, taken from its watched folder when
// the file became ready: later edits of the folder never meet it.
struct TDBImporterFolderCopy {
  bool Enabled = true;
  std::string Folder;
  std::string DBFolder;
  TFileImportTasks ImportTasks;
  bool ImportSettingsOverride = false;
  IConfigValuesPtr ImportSettings;
  TDBImporterFolderOptions Options;
  static TDBImporterFolderCopy Of(const IDBImporterFolderPtr& iFolder);
};

struct TImportInfo {
  TDateTime TimeFound = 0;
  std::string Filename;
  int64_t FileSize = 0;
  int64_t FileSizeAt = 0;  // tick count
  int64_t TimeStamp = 0;   // last-write time, as TryGetFileChangeStamp gives it
  TImportState State = isWaiting;
  std::string ErrorMessage;
  int64_t ErrorTickCount = 0;
  std::string ID;
  bool Marked = false;
  std::shared_ptr<TDBImporterFolderCopy> Folder;
};

class TDBImporter {
public:
  static constexpr const char* ThreadName = "DBImporter MonitorThread";
  static constexpr int64_t StableMs = 10000;
  static constexpr int64_t RetryMs = 60000;
  static constexpr int64_t ScanIntervalMs = 5000;
  static constexpr size_t MaxLogLines = 50;
  static constexpr size_t MaxEntries = 200;

  TDBImporter(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess, IDBImporterFolderListPtr iFolders);
  // Descendants that replace DeleteSourceFile call Stop() in their own destructor.
  virtual ~TDBImporter();
  TDBImporter(const TDBImporter&) = delete;
  TDBImporter& operator=(const TDBImporter&) = delete;

  // The log file's name; %-variables are expanded at each line.
  void SetLogFilename(const std::string& iValue);
  std::string GetLogFilename();
  // Each logged message (without the date and time of the line) also goes
  // here, on the importer's thread.
  void SetOnLog(std::function<void(const std::string&)> iOnLog);

  void Start();
  void Stop();
  // One turn of the loop without its wait: scan, drop vanished files, import what is ready.
  void RunOnce();

  // Copies of the entries in list order, read under the entries' lock.
  std::vector<TImportInfo> GetEntries();
  // The newest lines of the log, oldest first.
  std::vector<std::string> GetLog();

protected:
  // Deletes the watched file; false with the system's error code when it cannot.
  virtual bool DeleteSourceFile(const std::string& iPath, int& oError);

private:
  struct TUploadedFile {
    int64_t Size = 0;
    int64_t TimeStamp = 0;
    std::string ID;
  };

  void ScanFolder(const TDBImporterFolderCopy& iFolder);
  // The next ready entry, now uploading; nullptr when none is left.
  TImportInfo* TakeReady();
  void Import(TImportInfo& iEntry);
  // The file into the database (converted first when the import settings
  // ask for it); the stored item's ID.
  std::string Upload(TImportInfo& iEntry, const std::string& iPath, const TDBImporterFolderCopy& iFolder);
  void Refresh();
  void Log(const std::string& iMessage);

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  IDBImporterFolderListPtr fFolders;

  std::mutex fEntriesMutex;
  std::deque<std::unique_ptr<TImportInfo>> fEntries;
  std::map<std::string, TImportInfo*> fIndex;  // by full path: letter case counts here
  // Files that reached the database but could not be deleted: imported again
  // they would be stored twice, so only the delete is tried again.
  std::map<std::string, TUploadedFile> fUploaded;

  std::mutex fLogMutex;
  std::deque<std::string> fLog;
  std::string fLogFilename;
  std::function<void(const std::string&)> fOnLog;

  std::unique_ptr<TSimpleThread> fThread;
};

}  // namespace skarvel
