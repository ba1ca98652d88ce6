#include "modules/BassAudio/ImportStream.h"

#include <utility>

#include "Classes/interfaces/FileDataInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

namespace {

struct TKeptImportStream {
  std::weak_ptr<IFilePlaylistItem> Item;
  const IFilePlaylistItem* ItemAddress = nullptr;
  uint32_t Handle = 0;
  std::shared_ptr<IStream> Stream;

  void Free() {
    if (Handle) audio::StreamFree(Handle);
    Handle = 0;
    Stream.reset();
    Item.reset();
    ItemAddress = nullptr;
  }
  ~TKeptImportStream() { Free(); }
};

thread_local TKeptImportStream gKept;

}  // namespace

uint32_t ImportStreamFlags() { return audio::STREAM_DECODE | audio::SAMPLE_FLOAT | audio::STREAM_PRESCAN; }

void KeepImportStream(const IFilePlaylistItemPtr& iItem, uint32_t iHandle, std::shared_ptr<IStream> iStream) {
  gKept.Free();
  gKept.Item = iItem;
  gKept.ItemAddress = iItem.get();
  gKept.Handle = iHandle;
  gKept.Stream = std::move(iStream);
}

uint32_t TakeImportStream(const IFilePlaylistItemPtr& iItem, std::shared_ptr<IStream>& oStream) {
  // Another item's stream stays for that item (its handler may still ask).
  if (!gKept.Handle || !iItem || gKept.ItemAddress != iItem.get() || gKept.Item.lock() != iItem) return 0;
  const uint32_t handle = std::exchange(gKept.Handle, 0u);
  oStream = std::move(gKept.Stream);
  gKept.Free();
  return handle;
}

void ReleaseImportStream(const IFilePlaylistItem* iItem) {
  if (gKept.Handle && gKept.ItemAddress == iItem) gKept.Free();
}

}  // namespace skarvel
