/*
 * Keeps bytes and serves them under a mutex of each object. TMemoryFileData spreads them over
 * fixed-size chunks, while the other two classes forward to a TStream, which they delete only when
 * they own it. A stream has a single position, so positioning and transfer in the offset reads and
 * appends happen within one hold of the mutex. That protects only users who go through the same
 * object.
 */
#include "Instance/files/FileData.h"

#include <algorithm>
#include <cstring>

#include "Instance/files/Streams.h"

namespace skarvel {

TMemoryFileData::TMemoryFileData(IInstanceData& iInstance) : TUpdateObject(iInstance) {}

int64_t TMemoryFileData::GetSize() {
  TMutexLocker lock(*fMutex);
  return fSize;
}

size_t TMemoryFileData::ChunkCount() {
  TMutexLocker lock(*fMutex);
  return fChunks.size();
}

// With 1048570 bytes stored, appending 10 puts 6 into the last chunk and 4 into a new one.
int TMemoryFileData::Append(const void* iBuffer, int iCount) {
  TMutexLocker lock(*fMutex);
  const auto* source = static_cast<const uint8_t*>(iBuffer);
  int added = 0;
  while (iCount > 0) {
    // Zero in two cases, an empty store and a full last chunk; both need a new chunk.
    int64_t room = static_cast<int64_t>(fChunks.size()) * CHUNK_SIZE - fSize;
    if (room == 0) {
      // Reserving the full size up front means that filling the chunk never moves its bytes.
      fChunks.emplace_back().reserve(CHUNK_SIZE);
      room = CHUNK_SIZE;
    }
    const int n = static_cast<int>(std::min<int64_t>(iCount, room));
    fChunks.back().insert(fChunks.back().end(), source, source + n);
    fSize += n;
    source += n;
    iCount -= n;
    added += n;
  }
  return added;
}

int TMemoryFileData::Read(int64_t iOffset, void* iBuffer, int iCount) {
  TMutexLocker lock(*fMutex);
  if (iOffset < 0 || iCount <= 0) return 0;
  // An offset at or past the end leaves nothing remaining and yields 0; a range across the end is
  // cut short.
  int64_t remaining = std::min<int64_t>(iCount, fSize - iOffset);
  auto* target = static_cast<uint8_t*>(iBuffer);
  int copied = 0;
  while (remaining > 0) {
    // Offset 1048580 lies in chunk 1 at position 4. This division works only because chunks before
    // the last are full.
    const auto& chunk = fChunks[static_cast<size_t>(iOffset / CHUNK_SIZE)];
    const int64_t position = iOffset % CHUNK_SIZE;
    const int64_t n = std::min<int64_t>(remaining, static_cast<int64_t>(chunk.size()) - position);
    std::memcpy(target, chunk.data() + position, static_cast<size_t>(n));
    target += n;
    iOffset += n;
    remaining -= n;
    copied += static_cast<int>(n);
  }
  return copied;
}

TStreamFileData::TStreamFileData(IInstanceData& iInstance, TStream* iStream, bool iOwned)
    : TUpdateObject(iInstance), fStream(iStream), fOwned(iOwned) {}

TStreamFileData::~TStreamFileData() {
  if (fOwned) delete fStream;
}

int64_t TStreamFileData::GetSize() {
  TMutexLocker lock(*fMutex);
  return fStream->GetSize();
}

int TStreamFileData::Read(int64_t iOffset, void* iBuffer, int iCount) {
  TMutexLocker lock(*fMutex);
  if (iOffset < 0 || iCount <= 0) return 0;
  // Positioned for each read, since an append or another read may have moved the stream.
  fStream->SetPosition(iOffset);
  return static_cast<int>(fStream->Read(iBuffer, iCount));
}

int TStreamFileData::Append(const void* iBuffer, int iCount) {
  TMutexLocker lock(*fMutex);
  fStream->Seek(0, soEnd);
  return static_cast<int>(fStream->Write(iBuffer, iCount));
}

TSkarvelStreamAdapter::TSkarvelStreamAdapter(TStream* iStream, bool iOwned) : fStream(iStream), fOwned(iOwned) {}

TSkarvelStreamAdapter::~TSkarvelStreamAdapter() {
  if (fOwned) delete fStream;
}

// Moves the position that Read and Write continue from. Seek and a following Read lock separately,
// so another user of the adapter can move the position between them.
int64_t TSkarvelStreamAdapter::Seek(int64_t iOffset, TSeekOrigin iOrigin) {
  TMutexLocker lock(*fMutex);
  return fStream->Seek(iOffset, iOrigin);
}

int TSkarvelStreamAdapter::Read(void* iBuffer, int iCount) {
  TMutexLocker lock(*fMutex);
  return static_cast<int>(fStream->Read(iBuffer, iCount));
}

int64_t TSkarvelStreamAdapter::GetSize() {
  TMutexLocker lock(*fMutex);
  return fStream->GetSize();
}

int TSkarvelStreamAdapter::Write(const void* iBuffer, int iCount) {
  TMutexLocker lock(*fMutex);
  return static_cast<int>(fStream->Write(iBuffer, iCount));
}

int TSkarvelStreamAdapter::Append(const void* iBuffer, int iCount) {
  TMutexLocker lock(*fMutex);
  fStream->Seek(0, soEnd);
  return static_cast<int>(fStream->Write(iBuffer, iCount));
}

// Copies from the source's current position to this stream's current position and holds the mutex
// throughout, so no other call mixes into the written bytes.
void TSkarvelStreamAdapter::CopyFrom(const IStreamPtr& iSource) {
  constexpr int kBlock = 1048576;
  TMutexLocker lock(*fMutex);
  std::vector<uint8_t> buffer(kBlock);
  for (;;) {
    const int n = iSource->Read(buffer.data(), kBlock);
    if (n > 0) fStream->Write(buffer.data(), n);
    // A short block is taken as the end. A source of exactly two blocks needs a third read, which
    // returns 0.
    if (n < kBlock) break;
  }
}

}  // namespace skarvel
