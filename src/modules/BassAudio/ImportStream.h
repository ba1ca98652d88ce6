#pragma once
// The decoding stream that reading a file's tags and length opened while its
// item is made, kept on that thread for the automatic cue search of the same
// item, which follows before the item is done: the file is opened, probed
// and measured once instead of twice. The stream is one only asked for its
// length, so it decodes from the start as a fresh one would.
#include <cstdint>
#include <memory>

#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IStream;

// The flags both open the stream with: decoded to floats, seeks exact.
uint32_t ImportStreamFlags();

// Keeps iHandle, decoding iStream, for iItem on this thread; a stream kept
// before on this thread is freed.
void KeepImportStream(const IFilePlaylistItemPtr& iItem, uint32_t iHandle, std::shared_ptr<IStream> iStream);
// The stream kept on this thread for iItem, handed over (the caller frees
// it and keeps oStream as long); 0 when there is none.
uint32_t TakeImportStream(const IFilePlaylistItemPtr& iItem, std::shared_ptr<IStream>& oStream);
// Frees the stream kept on this thread for iItem, if one is.
void ReleaseImportStream(const IFilePlaylistItem* iItem);

}  // namespace skarvel
