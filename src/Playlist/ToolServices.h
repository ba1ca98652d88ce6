#pragma once
// What the placeholder and file-name tools ask of neighbouring subsystems:
// the playlist importers and the streaming encoder (the now-playing logger's
// event record comes from Classes/LoggerInterfaces.h).
// Their owners implement them; only what the tools call is declared here.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/interfaces/EncoderInterfaces.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/ClassConfig.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

// Playlist importer classes are registered with the factory under this interface.
class IPlaylistImporter : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = PLAYLIST_IMPORTER_GUID;
  // The lookup that resolves database items while loading; may be empty.
  virtual void SetItemLookup(const IItemLookupPtr& iLookup) = 0;
  // A new playlist with the file's content; an empty indicator is replaced by a dummy one.
  virtual IPlaylistPtr LoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) = 0;
};
using IPlaylistImporterPtr = std::shared_ptr<IPlaylistImporter>;

// The streaming encoder (IEncoderModule, IBassStreamingEncoder): Classes/interfaces/EncoderInterfaces.h.

}  // namespace skarvel
