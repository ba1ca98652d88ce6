#pragma once
// A stream with its own position over any file data; several streams may
// read the same data at once.
#include "Classes/core/Mutex.h"
#include "Playlist/FileData.h"

namespace skarvel {

class TFileDataStream : public IIncompleteStream {
 public:
  explicit TFileDataStream(IFileDataPtr iFileData);

  void Lock() override { fMutex->Lock(); }
  void Unlock() override { fMutex->Unlock(); }
  int64_t Seek(int64_t iOffset, TSeekOrigin iOrigin) override;
  // Waits until the wanted bytes have arrived (or the data is complete).
  int Read(void* iBuffer, int iCount) override;
  int64_t GetSize() override { return fFileData->GetSize(); }
  void WaitForPosition(int64_t iPosition) override { fFileData->WaitForPosition(iPosition); }

 private:
  IMutexPtr fMutex = CreateMutex();
  IFileDataPtr fFileData;
  int64_t fPosition = 0;  // under fMutex
};

}  // namespace skarvel
