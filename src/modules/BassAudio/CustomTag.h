#pragma once
// The program's own tag inside an MP3 file: one ID3v2 user text frame
// described "Skarvel" whose value is the file item's XML (without its file
// names), so that the audio file carries its complete item with it.
#include <string>

namespace skarvel {

class TBassMetadataHandler;
struct TCollectedTags;

inline constexpr const char* CUSTOM_TAG_DESCRIPTION = "Skarvel";

// The frame value without a leading XML declaration.
std::string CustomTagXML(const std::string& iValue);

// Loads every custom frame of the tags into the handler's item, in tag
// order (the last one decides where they differ). A frame whose XML is
// broken is skipped and logged as a warning. True when one loaded.
bool ReadCustomTagFrames(TBassMetadataHandler& iHandler, const TCollectedTags& iTags, const std::string& iFilename);

// Replaces the frames described exactly "Skarvel" by one holding iXML and
// refreshes the title and lead artist frames; written atomically.
void WriteCustomTagToFile(const std::string& iFilename, const std::string& iTitle, const std::string& iArtist,
                          const std::string& iXML);

}  // namespace skarvel
