/*
 * Gives file data a read position of its own, guarded by the stream's mutex. Seek keeps the
 * position within the data, and Read advances it by what was delivered.
 */
#include "Playlist/FileDataStream.h"

#include <algorithm>

namespace skarvel {

TFileDataStream::TFileDataStream(IFileDataPtr iFileData) : fFileData(std::move(iFileData)) {}

int64_t TFileDataStream::Seek(int64_t iOffset, TSeekOrigin iOrigin) {
  TMutexLocker lock(*fMutex);
  const int64_t size = fFileData->GetSize();
  int64_t target = iOffset;
  if (iOrigin == soCurrent) target = fPosition + iOffset;
  else if (iOrigin == soEnd) target = size - iOffset;
  fPosition = std::clamp<int64_t>(target, 0, size);
  return fPosition;
}

int TFileDataStream::Read(void* iBuffer, int iCount) {
  if (iCount <= 0) return 0;
  TMutexLocker lock(*fMutex);
  fFileData->WaitForPosition(fPosition + iCount);
  const int result = fFileData->Read(fPosition, iBuffer, iCount);
  if (result > 0) fPosition += result;
  // A negative result is reported as 0 and leaves the position alone.
  return std::max(result, 0);
}

}  // namespace skarvel
