#pragma once
// The decoding stream that reading a file's tags and length opened while its
// item is made, kept for the automatic cue search of the same item on the
// same thread, which follows before the item is done: the file is opened,
// probed and measured once instead of twice. The stream is one only asked for
// its length, so it decodes from the start as a fresh one would.
#include <cstdint>
#include <memory>

#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IStream;
class TImportStream;

// The flags both open the stream with: decoded to floats, seeks exact.
uint32_t ImportStreamFlags();

// Keeps iHandle, decoding iStream, for iItem: the cue search on this thread
// finds it while the object returned lives (its owner, the metadata handler,
// frees the stream with it unless the search took it).
std::shared_ptr<TImportStream> KeepImportStream(const IFilePlaylistItemPtr& iItem, uint32_t iHandle,
                                                std::shared_ptr<IStream> iStream);
// The stream kept on this thread for iItem, handed over (the caller frees
// it and keeps oStream as long); 0 when there is none.
uint32_t TakeImportStream(const IFilePlaylistItemPtr& iItem, std::shared_ptr<IStream>& oStream);

}  // namespace skarvel
