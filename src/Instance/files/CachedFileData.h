#pragma once
// Local files handed out with an optional background copy into memory or a
// scrambled temporary file, and web addresses downloaded in the background
// while readers already read what has arrived.
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/FileDataInterfaces.h"

namespace skarvel {

class TFileStream;
class TIdHTTPEx;
class TSimpleThread;
class TStream;

// A new temporary file name of the instance with the extension (with its dot).
std::string TempFilenameFor(IInstanceData& iInstance, const std::string& iExtension);

class TCachedFileData : public TUpdateObject, public virtual IFileData {
  SKARVEL_CLASS(TCachedFileData, TUpdateObject)

public:
  // iCache asks for a copy, iMemory puts it into memory instead of a
  // temporary file, iLockStream keeps the source file write-protected.
  // The source file's open failure propagates.
  TCachedFileData(IInstanceData& iInstance, const std::string& iFilename, bool iCache, bool iMemory,
                  bool iLockStream);
  ~TCachedFileData() override;

  int64_t GetSize() override { return fOrigStreamSize; }
  int64_t GetDownloadPosition() override { return fOrigStreamSize; }
  void WaitForPosition(int64_t) override {}
  int Read(int64_t iOffset, void* iBuffer, int iCount) override;
  bool IsIncomplete() override { return false; }
  bool WaitUntilComplete(int64_t) override { return true; }
  std::string GetSummary() override;

  // True once reads are served from the copy.
  bool ReadsFromCopy();

protected:
  void BeforeDestruction() override;

private:
  void CopyThreadProc();

  std::unique_ptr<TFileStream> fOrigStream;
  int64_t fOrigStreamSize = 0;
  std::unique_ptr<TStream> fCacheStream;
  std::string fFilename;
  std::string fTempFilename;
  std::unique_ptr<TSimpleThread> fCacheThread;
  IFileDataPtr fCurrentStream;
  bool fLockStream;
  // The copy on disk is no plain copy of the audio file; the key lives only here.
  std::array<uint8_t, 256> fStreamKey{};
  bool fUseStreamKeyWriting = false;
  bool fUseStreamKeyReading = false;
};

enum TCacheState { csInitializing, csDownloading, csReady, csError };

class TCachedHTTPFileData : public TUpdateObject, public virtual IFileData {
  SKARVEL_CLASS(TCachedHTTPFileData, TUpdateObject)

public:
  // Returns once the download has started; raises when it could not start.
  // Bodies that announce a length up to iMemoryLimit stay in memory, all
  // others go to a temporary file.
  TCachedHTTPFileData(IInstanceData& iInstance, const std::string& iURL, int64_t iMemoryLimit);
  ~TCachedHTTPFileData() override;

  int64_t GetSize() override;
  int64_t GetDownloadPosition() override;
  // Blocks until the bytes have arrived, the download ended or failed (raises then).
  void WaitForPosition(int64_t iPosition) override;
  int Read(int64_t iOffset, void* iBuffer, int iCount) override;
  bool IsIncomplete() override;
  bool WaitUntilComplete(int64_t iTimeoutMs) override;
  std::string GetSummary() override;

  TCacheState GetState();

protected:
  void BeforeDestruction() override;

private:
  class TPassThroughStream;
  void DownloadThreadProc();
  void Download();
  void ReceiveBlock(const void* iBuffer, int64_t iCount);

  std::mutex fLock;  // guards the fields below; never held while waiting for the network
  std::condition_variable fChanged;
  TCacheState fState = csInitializing;
  bool fDownloadStarted = false;  // under fLock: errors from then on come with the reads
  std::string fURL;
  std::unique_ptr<TSimpleThread> fDownloadThread;
  IWritableFileDataPtr fData;
  int64_t fSize = -1;
  int64_t fDownloadedSize = 0;
  std::string fErrorMessage;
  TIdHTTPEx* fHTTP2 = nullptr;
  int64_t fMemoryLimit;
  std::atomic<bool> fStopping{false};
  // Set once the download thread is done: the download ended, failed or was
  // given up. Manual reset, so every waiter sees it; waited on the clock.
  TEvent fFinished{true};
};

}  // namespace skarvel
