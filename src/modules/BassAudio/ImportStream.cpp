/*
 * Hands the decoding stream opened for an item's tags over to the cue search of the same item on
 * the same thread. KeepImportStream returns the owning object and leaves only a weak reference in
 * the thread's slot; TakeImportStream goes through that slot and moves handle and data out. A
 * stream nobody takes is freed with its owner.
 */
#include "modules/BassAudio/ImportStream.h"

#include <mutex>
#include <utility>

#include "Classes/interfaces/FileDataInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

class TImportStream {
public:
  TImportStream(const IFilePlaylistItemPtr& iItem, uint32_t iHandle, std::shared_ptr<IStream> iStream)
      : fItem(iItem), fHandle(iHandle), fStream(std::move(iStream)) {}
  // The body runs before the members go, so the handle is freed while fStream still exists.
  ~TImportStream() {
    if (fHandle) audio::StreamFree(fHandle);
  }
  TImportStream(const TImportStream&) = delete;
  TImportStream& operator=(const TImportStream&) = delete;

  uint32_t Take(const IFilePlaylistItemPtr& iItem, std::shared_ptr<IStream>& oStream) {
    // The owner may end on another thread meanwhile.
    std::lock_guard<std::mutex> lock(fLock);
    if (!fHandle || fItem.lock() != iItem) return 0;
    oStream = std::move(fStream);
    // The zero left behind keeps the destructor from freeing a stream handed over, and makes a
    // second Take return 0.
    return std::exchange(fHandle, 0u);
  }

private:
  std::mutex fLock;
  std::weak_ptr<IFilePlaylistItem> fItem;
  uint32_t fHandle;
  std::shared_ptr<IStream> fStream;
};

namespace {

// The stream last kept on this thread; it lives with its owner.
thread_local std::weak_ptr<TImportStream> gKept;

}  // namespace

uint32_t ImportStreamFlags() { return audio::STREAM_DECODE | audio::SAMPLE_FLOAT | audio::STREAM_PRESCAN; }

std::shared_ptr<TImportStream> KeepImportStream(const IFilePlaylistItemPtr& iItem, uint32_t iHandle,
                                                std::shared_ptr<IStream> iStream) {
  auto kept = std::make_shared<TImportStream>(iItem, iHandle, std::move(iStream));
  gKept = kept;
  return kept;
}

uint32_t TakeImportStream(const IFilePlaylistItemPtr& iItem, std::shared_ptr<IStream>& oStream) {
  const std::shared_ptr<TImportStream> kept = gKept.lock();
  // A null item must stop here: in Take it would equal an fItem that has expired.
  if (!kept || !iItem) return 0;
  return kept->Take(iItem, oStream);
}

}  // namespace skarvel
