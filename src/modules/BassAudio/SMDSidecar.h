#pragma once
// Sidecar metadata files: the program's own SMD file (the file item's XML
// without its file names, so one sidecar describes the audio in any folder)
// and the companions that other broadcast systems write next to their audio
// files, read only when there is no SMD file.
#include <string>

#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

class TBassMetadataHandler;
class TMetadataTarget;

// The audio file's name with ".smd" appended.
std::string SMDSidePath(const std::string& iFilename);
// iFolder + the audio file's name (without its folder) + ".smd"; empty without a folder.
std::string SMDCentralPath(const std::string& iFolder, const std::string& iFilename);

// Reads the SMD file (central path first, then the side path) or, without
// one, a foreign sidecar. Never raises: a broken sidecar leaves what it did
// not supply wanted.
void ReadSidecarFiles(TBassMetadataHandler& iHandler, TMetadataTarget& iTarget, const std::string& iSMDFolder,
                      TMetadataParts& ioWantedParts, TCuePositionTypes& ioWantedCueMarkers);

// The SMD document text of the item, indented.
std::string SMDDocumentText(IPlaylistItem& iItem);

}  // namespace skarvel
