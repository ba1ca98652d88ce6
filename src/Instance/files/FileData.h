#pragma once
// The simple byte stores: bytes held in memory, a wrapper over a platform
// stream, and an adapter that offers a platform stream as IWritableStream.
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/FileDataInterfaces.h"
#include "Classes/core/Mutex.h"

namespace skarvel {

class TStream;

// Bytes in memory, in chunks of one MiB: a growing download never copies
// what it already holds.
class TMemoryFileData : public TUpdateObject, public virtual IWritableFileData {
  SKARVEL_CLASS(TMemoryFileData, TUpdateObject)

public:
  static constexpr int CHUNK_SIZE = 1048576;

  explicit TMemoryFileData(IInstanceData& iInstance);

  int64_t GetSize() override;
  int64_t GetDownloadPosition() override { return GetSize(); }
  void WaitForPosition(int64_t) override {}
  int Read(int64_t iOffset, void* iBuffer, int iCount) override;
  bool IsIncomplete() override { return false; }
  bool WaitUntilComplete(int64_t) override { return true; }
  std::string GetSummary() override { return "MemoryFileData"; }
  int Append(const void* iBuffer, int iCount) override;

  size_t ChunkCount();

private:
  // Every chunk but the last is full; fSize is the sum of their sizes.
  std::vector<std::vector<uint8_t>> fChunks;
  int64_t fSize = 0;
  IMutexPtr fMutex = CreateMutex();
};

class TStreamFileData : public TUpdateObject, public virtual IWritableFileData {
  SKARVEL_CLASS(TStreamFileData, TUpdateObject)

public:
  // iOwned: the stream goes with this object.
  TStreamFileData(IInstanceData& iInstance, TStream* iStream, bool iOwned);
  ~TStreamFileData() override;

  int64_t GetSize() override;
  int64_t GetDownloadPosition() override { return GetSize(); }
  void WaitForPosition(int64_t) override {}
  int Read(int64_t iOffset, void* iBuffer, int iCount) override;
  bool IsIncomplete() override { return false; }
  bool WaitUntilComplete(int64_t) override { return true; }
  std::string GetSummary() override { return "StreamFileData"; }
  int Append(const void* iBuffer, int iCount) override;

private:
  TStream* fStream;
  bool fOwned;
  IMutexPtr fMutex = CreateMutex();
};

class TSkarvelStreamAdapter : public IWritableStream {
public:
  TSkarvelStreamAdapter(TStream* iStream, bool iOwned);
  ~TSkarvelStreamAdapter() override;
  TSkarvelStreamAdapter(const TSkarvelStreamAdapter&) = delete;
  TSkarvelStreamAdapter& operator=(const TSkarvelStreamAdapter&) = delete;

  void Lock() override { fMutex->Lock(); }
  void Unlock() override { fMutex->Unlock(); }
  int64_t Seek(int64_t iOffset, TSeekOrigin iOrigin) override;
  int Read(void* iBuffer, int iCount) override;
  int64_t GetSize() override;
  int Write(const void* iBuffer, int iCount) override;
  int Append(const void* iBuffer, int iCount) override;
  void CopyFrom(const IStreamPtr& iSource) override;

private:
  TStream* fStream;
  bool fOwned;
  IMutexPtr fMutex = CreateMutex();
};

}  // namespace skarvel
