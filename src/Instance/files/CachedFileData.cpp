/*
 * Serves bytes by offset from sources that change underneath while readers use them.
 * TCachedFileData reads the local file at once while a thread copies it, and the finished copy
 * replaces fCurrentStream under the mutex that Read takes. TCachedHTTPFileData downloads on a
 * thread: each block passes through TPassThroughStream into fData, and readers wait on fChanged
 * until their bytes are there or the download is over. Both classes free their thread in
 * BeforeDestruction, ahead of the base class's own step, because the threads use the object and
 * its instance.
 */
#include "Instance/files/CachedFileData.h"

#include <openssl/rand.h>

#include <filesystem>
#include <vector>

#include "Classes/interfaces/TemporaryFiles.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Instance/files/FileData.h"
#include "Instance/files/Streams.h"
#include "Instance/services/HttpClient.h"

namespace skarvel {

namespace {

constexpr int kBlockSize = 1048576;

// XOR with a key byte chosen by file position is its own inverse, so the same call scrambles and
// restores. Position 300 uses key byte 44 (300 - 256), whichever block or read it belongs to, so a
// read may start anywhere.
void Scramble(uint8_t* ioBytes, int64_t iCount, int64_t iOffset, const std::array<uint8_t, 256>& iKey) {
  for (int64_t i = 0; i < iCount; ++i) ioBytes[i] ^= iKey[static_cast<size_t>((iOffset + i) & 0xFF)];
}

}  // namespace

std::string TempFilenameFor(IInstanceData& iInstance, const std::string& iExtension) {
  if (auto files = iInstance.GetService<ITemporaryFiles>()) return files->GetTempFilename(iExtension);
  return TTemporaryFiles().GetTempFilename(iExtension);
}

// ---------------------------------------------------------------- TCachedFileData

TCachedFileData::TCachedFileData(IInstanceData& iInstance, const std::string& iFilename, bool iCache, bool iMemory,
                                 bool iLockStream)
    : TUpdateObject(iInstance), fFilename(iFilename), fLockStream(iLockStream) {
  fOrigStream = std::make_unique<TFileStream>(iFilename, fomRead, iLockStream ? fsmDenyWrite : fsmDenyNone);
  // Taken once: GetSize reports this value from now on, and CopyThreadProc accepts only a copy of
  // exactly this length.
  fOrigStreamSize = fOrigStream->GetSize();
  // The wrapper does not own the stream (false), so it has to be replaced or freed before
  // fOrigStream is.
  fCurrentStream = CreateInstanceObject<TStreamFileData>(iInstance, fOrigStream.get(), false);
  if (!iCache) return;
  if (!iMemory) {
    const std::string extension = std::filesystem::path(iFilename).extension().string();
    fTempFilename = TempFilenameFor(iInstance, extension.empty() ? ".tmp" : extension);
    fUseStreamKeyWriting = true;
    // Without random key bytes the creation fails rather than writing a copy under a key that was
    // not drawn.
    if (RAND_bytes(fStreamKey.data(), static_cast<int>(fStreamKey.size())) != 1)
      throw Exception("Cannot draw the cache key for " + iFilename);
  }
  int priority = 1;
  if (auto config = iInstance.GetConfig()) priority = config->ReadInteger("bass", "General", "FileCacheThreadPriority", 1);
  fCacheThread = std::make_unique<TSimpleThread>(true, [this] { CopyThreadProc(); }, "CacheThread " + iFilename);
  // Brings the configured number into the range of the enumeration before the cast; -3, for
  // instance, becomes 0.
  fCacheThread->SetPriority(static_cast<TThreadPriority>(std::clamp(priority, 0, static_cast<int>(tpTimeCritical))));
  // Started last, because CopyThreadProc reads the temporary name, the key and the size without a
  // lock; they must be final by now.
  fCacheThread->Start();
}

// The order matters: first the thread that uses the members, then the wrapper that points into a
// stream, then the streams themselves.
TCachedFileData::~TCachedFileData() {
  fCacheThread.reset();
  fCurrentStream.reset();
  fCacheStream.reset();  // a temporary copy goes with its stream
  fOrigStream.reset();
}

void TCachedFileData::BeforeDestruction() {
  fCacheThread.reset();
  TUpdateObject::BeforeDestruction();
}

void TCachedFileData::CopyThreadProc() {
  TSimpleThread* const thread = TSimpleThread::Current();
  try {
    // The copy uses a handle of its own, so its reading does not move the position of fOrigStream
    // under a concurrent Read.
    TFileStream source(fFilename, fomRead);
    std::unique_ptr<TStream> target;
    if (!fTempFilename.empty()) {
      target = std::make_unique<TTempFileStream>(fTempFilename, fomCreate);
    } else {
      auto memory = std::make_unique<TMemoryStream>();
      memory->SetCapacity(fOrigStreamSize);
      target = std::move(memory);
    }
    std::vector<uint8_t> buffer(kBlockSize);
    int64_t copied = 0;
    while (!thread->Terminated()) {
      const int64_t n = source.Read(buffer.data(), kBlockSize);
      if (n == 0) break;
      // copied is the block's position in the file, the same offset that Read later passes, so
      // both sides pick the same key bytes.
      if (fUseStreamKeyWriting) Scramble(buffer.data(), n, copied, fStreamKey);
      target->Write(buffer.data(), n);
      copied += n;
    }
    // A copy of another length (the file grew or shrank meanwhile) is dropped:
    // reads stay with the source file.
    if (thread->Terminated() || copied != fOrigStreamSize) return;
    // The swap and the key flag change under one lock, so a reader sees either the source without
    // a key or the copy with it. fCurrentStream is replaced before fOrigStream goes, since the old
    // wrapper still points there.
    TMutexLocker lock(Mutex());
    fCacheStream = std::move(target);
    fCurrentStream = CreateInstanceObject<TStreamFileData>(Instance(), fCacheStream.get(), false);
    // With fLockStream the source handle stays open, because closing it would end the write
    // protection.
    if (!fLockStream) fOrigStream.reset();
    fUseStreamKeyReading = fUseStreamKeyWriting;
  } catch (const std::exception& e) {
    // A failed copy is only a warning: fCurrentStream still points to the source and reads go on
    // from there.
    if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, "Error caching " + fFilename + ": " + e.what());
  }
}

int TCachedFileData::Read(int64_t iOffset, void* iBuffer, int iCount) {
  TMutexLocker lock(Mutex());
  const int n = fCurrentStream->Read(iOffset, iBuffer, iCount);
  if (fUseStreamKeyReading && n > 0) Scramble(static_cast<uint8_t*>(iBuffer), n, iOffset, fStreamKey);
  return n;
}

bool TCachedFileData::ReadsFromCopy() {
  TMutexLocker lock(Mutex());
  return fCacheStream != nullptr;
}

std::string TCachedFileData::GetSummary() {
  return "Source: " + fFilename + ", target: " + (fTempFilename.empty() ? std::string("RAM") : fTempFilename);
}

// ---------------------------------------------------------------- TCachedHTTPFileData

// Hands every block the client receives to its owner.
class TCachedHTTPFileData::TPassThroughStream final : public TStream {
public:
  explicit TPassThroughStream(TCachedHTTPFileData& iOwner) : fOwner(iOwner) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* iBuffer, int64_t iCount) override {
    fOwner.ReceiveBlock(iBuffer, iCount);
    // The whole block counts as written even if ReceiveBlock dropped it while stopping; the
    // transfer is then ended by the disconnect.
    return iCount;
  }
  int64_t Seek(int64_t iOffset, TSeekOrigin) override { return iOffset; }

private:
  TCachedHTTPFileData& fOwner;
};

TCachedHTTPFileData::TCachedHTTPFileData(IInstanceData& iInstance, const std::string& iURL, int64_t iMemoryLimit)
    : TUpdateObject(iInstance), fURL(iURL), fMemoryLimit(iMemoryLimit) {
  fDownloadThread =
      std::make_unique<TSimpleThread>(true, [this] { DownloadThreadProc(); }, "DownloadThread " + MaskURLPassword(iURL));
  fDownloadThread->Start();
  std::unique_lock<std::mutex> lock(fLock);
  fChanged.wait(lock, [this] { return fState != csInitializing; });
  // Only a failure before the download started fails the creation; a refused
  // request raises on the reads, however fast it came.
  if (fState == csError && !fDownloadStarted) {
    // The text is copied while the lock protects it; the lock is then released before the thread
    // goes, because Download takes it too.
    const std::string message = fErrorMessage;
    lock.unlock();
    fDownloadThread.reset();
    throw Exception(message);
  }
}

TCachedHTTPFileData::~TCachedHTTPFileData() {
  fStopping.store(true);
  fDownloadThread.reset();
}

void TCachedHTTPFileData::BeforeDestruction() {
  {
    std::lock_guard<std::mutex> guard(fLock);
    fStopping.store(true);
    // A server that has gone quiet must not hold the destruction for the read time-out.
    if (fHTTP2) fHTTP2->Disconnect();
  }
  fDownloadThread.reset();
  TUpdateObject::BeforeDestruction();
}

// The event is set however Download ends, including its early return, so WaitUntilComplete does
// not sleep on after a cancelled download.
void TCachedHTTPFileData::DownloadThreadProc() {
  Download();
  fFinished.SetEvent();
}

void TCachedHTTPFileData::Download() {
  if (fStopping.load()) return;
  try {
    TIdHTTPEx http(&Instance(), true, TIdHTTPEx::DEFAULT_READ_TIMEOUT);
    {
      std::lock_guard<std::mutex> guard(fLock);
      fHTTP2 = &http;
      fState = csDownloading;
      fDownloadStarted = true;
    }
    fChanged.notify_all();
    // A stop may have come after the first test but before fHTTP2 was published, when
    // BeforeDestruction had no client to disconnect; this second test catches it.
    if (fStopping.load()) http.Disconnect();
    TPassThroughStream target(*this);
    http.Get(fURL, target);
    {
      std::lock_guard<std::mutex> guard(fLock);
      fHTTP2 = nullptr;
      // An empty body never reaches ReceiveBlock; the empty store lets GetSize answer 0 in the
      // ready state.
      if (!fData) fData = CreateInstanceObject<TMemoryFileData>(Instance());
      fState = csReady;
    }
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> guard(fLock);
    fHTTP2 = nullptr;
    fErrorMessage = e.what();
    fState = csError;
  }
  fChanged.notify_all();
}

// Runs on the download thread, inside http.Get. The store is chosen at the first block, when the
// response headers are known.
void TCachedHTTPFileData::ReceiveBlock(const void* iBuffer, int64_t iCount) {
  {
    std::lock_guard<std::mutex> guard(fLock);
    if (fStopping.load()) {
      if (fHTTP2) fHTTP2->Disconnect();
      return;
    }
    if (!fData) {
      // Only a body of announced, small enough length is kept in memory; one
      // without a length may never end (a live stream) and goes to disk.
      const int64_t length = fHTTP2->ResponseChunked() ? -1 : fHTTP2->ResponseContentLength();
      // With a limit of 1000, an announced 1000 bytes stay in memory, while 1001 bytes or a
      // chunked body go to disk.
      if (length >= 0 && length <= fMemoryLimit)
        fData = CreateInstanceObject<TMemoryFileData>(Instance());
      else
        fData = CreateInstanceObject<TStreamFileData>(
            Instance(), new TTempFileStream(TempFilenameFor(Instance(), ".tmp"), fomCreate), true);
    }
    fData->Append(iBuffer, static_cast<int>(iCount));
    // Raised under the lock and after the append, so a reader woken by this count finds the bytes
    // in fData.
    fDownloadedSize += iCount;
  }
  fChanged.notify_all();
}

void TCachedHTTPFileData::WaitForPosition(int64_t iPosition) {
  std::unique_lock<std::mutex> lock(fLock);
  // A finished download also ends the wait, so a position beyond the end returns normally and the
  // read comes out short.
  fChanged.wait(lock, [&] { return fState != csDownloading || fDownloadedSize >= iPosition; });
  if (fState == csError) throw Exception(fErrorMessage);
}

int TCachedHTTPFileData::Read(int64_t iOffset, void* iBuffer, int iCount) {
  // Waits for the full range: on a body of 100 bytes, asking for 40 from offset 80 waits for the
  // end and then delivers 20.
  WaitForPosition(iOffset + iCount);
  std::lock_guard<std::mutex> guard(fLock);
  // The lock was free since the wait, so the download may have failed in between.
  if (fState == csError) throw Exception(fErrorMessage);
  return fData ? fData->Read(iOffset, iBuffer, iCount) : 0;
}

int64_t TCachedHTTPFileData::GetSize() {
  std::lock_guard<std::mutex> guard(fLock);
  if (fState == csError) throw Exception(fErrorMessage);
  // Until the download is complete the result is -1, even when the server announced a length.
  return fState == csReady ? fData->GetSize() : fSize;
}

int64_t TCachedHTTPFileData::GetDownloadPosition() {
  std::lock_guard<std::mutex> guard(fLock);
  return fDownloadedSize;
}

bool TCachedHTTPFileData::IsIncomplete() {
  std::lock_guard<std::mutex> guard(fLock);
  return fState == csInitializing || fState == csDownloading;
}

bool TCachedHTTPFileData::WaitUntilComplete(int64_t iTimeoutMs) {
  // The state settles before the event is set, so the second test still answers true when the
  // time-out falls in between. A failed download counts as complete too.
  return fFinished.WaitFor(iTimeoutMs) || !IsIncomplete();
}

TCacheState TCachedHTTPFileData::GetState() {
  std::lock_guard<std::mutex> guard(fLock);
  return fState;
}

std::string TCachedHTTPFileData::GetSummary() { return "CachedHTTPFileData for " + MaskURLPassword(fURL); }

}  // namespace skarvel
