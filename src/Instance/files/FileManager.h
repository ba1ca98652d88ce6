#pragma once
// TFileManager: turns file references into shared byte stores. One store per
// reference and file version lives in a process-wide registry, so that all
// readers of an unchanged file share one copy; watching readers hear when
// their file changes on disk.
#include <string>
#include <vector>

#include "Playlist/FileManagerInterface.h"

namespace skarvel {

struct TPathReplacement {
  std::string FromPath;
  std::string ToPath;
  bool operator==(const TPathReplacement&) const = default;
};
using TPathReplacementArray = std::vector<TPathReplacement>;

// The parts of a web address (user and password decoded); EMessage
// "Invalid URL: %s" (password masked) when it cannot be read.
struct TWebAddress {
  std::string Protocol, Host, Port, Path, User, Password;
};
TWebAddress ParseWebAddress(const std::string& iURL);

class TFileManager : public TUpdateObject, public virtual IFileManager {
  SKARVEL_CLASS(TFileManager, TUpdateObject)

public:
  // Reads [FileManagement] of the main settings.
  explicit TFileManager(IInstanceData& iInstance);

  bool GetEnabled() override { return ReadField(fEnabled); }
  void SetEnabled(bool iValue) override { WriteField(fEnabled, iValue); }
  TFileManagementOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TFileManagementOptions iValue) override { WriteField(fOptions, iValue); }
  int GetMemoryFileLimit() override { return ReadField(fMemoryFileLimit); }
  void SetMemoryFileLimit(int iValue) override { WriteField(fMemoryFileLimit, iValue); }
  TPathReplacementArray GetPathReplacements() { return ReadField(fPathReplacements); }
  void SetPathReplacements(const TPathReplacementArray& iValue);
  IFileDataPtr CreateFileDataForFile(const std::string& iFilename, TAudioPurpose iPurpose, bool iMonitor) override;

  // Called by each handed-out store when it goes.
  void ReleaseFileData(const std::string& iCacheID);

private:
  bool fEnabled = true;
  TFileManagementOptions fOptions{fmoCacheNetworkFiles};
  int fMemoryFileLimit = 0;  // KiB
  TPathReplacementArray fPathReplacements;
};

// What a caller of CreateFileDataForFile receives: one per request, on the
// shared store of its registry entry.
class TFileManagerFileData : public TUpdateObject, public virtual IFileData {
  SKARVEL_CLASS(TFileManagerFileData, TUpdateObject)

public:
  static constexpr int MONITOR_INTERVAL = 5000;

  TFileManagerFileData(IInstanceData& iInstance, std::shared_ptr<TFileManager> iFileManager, std::string iCacheID,
                       std::string iFilename, bool iMonitor, int64_t iOriginalSize, TDateTime iOriginalDate,
                       IFileDataPtr iChildFileData);
  ~TFileManagerFileData() override;

  int64_t GetSize() override { return fChildFileData->GetSize(); }
  int64_t GetDownloadPosition() override { return fChildFileData->GetDownloadPosition(); }
  void WaitForPosition(int64_t iPosition) override { fChildFileData->WaitForPosition(iPosition); }
  int Read(int64_t iOffset, void* iBuffer, int iCount) override {
    return fChildFileData->Read(iOffset, iBuffer, iCount);
  }
  bool IsIncomplete() override { return fChildFileData->IsIncomplete(); }
  bool WaitUntilComplete(int64_t iTimeoutMs) override { return fChildFileData->WaitUntilComplete(iTimeoutMs); }
  std::string GetSummary() override { return fChildFileData->GetSummary() + " (cached)"; }

  const std::string& GetCacheID() const { return fCacheID; }
  // The shared store of the registry entry.
  const IFileDataPtr& GetChildFileData() const { return fChildFileData; }
  bool IsMonitoring() const { return fMonitor; }
  // Posts the first check; the manager calls it once the object is whole.
  void StartMonitoring();

protected:
  TMessageQueueType GetMessageQueueType() const override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void CheckFile();

  std::shared_ptr<TFileManager> fFileManager;
  std::string fCacheID;
  std::string fFilename;
  bool fMonitor;
  int64_t fOriginalSize;
  TDateTime fOriginalDate;
  int64_t fLastSize = 0;
  TDateTime fLastDate = 0;
  IFileDataPtr fChildFileData;
};

// The registry as text, for crash reports ("filemanager").
std::string FileManagerCacheReport();
// The number of live stores on a registry entry; 0 when there is none.
int FileManagerRefCount(const std::string& iCacheID);

}  // namespace skarvel
