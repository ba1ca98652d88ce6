#pragma once
// The file item that the metadata readers fill, with the rules they share
// for storing texts, attributes and markers.
#include <string>
#include <vector>

#include "Playlist/FactoryImportSettings.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

class TMetadataTarget {
public:
  TMetadataTarget(IInstanceData& iInstance, IFilePlaylistItemPtr iItem) : fInstance(iInstance), fItem(std::move(iItem)) {}

  IFilePlaylistItem& Item() { return *fItem; }
  IInstanceData& Instance() { return fInstance; }
  // The import options as they stand now; none without import settings.
  TFileImportOptions Options() const;
  bool HasOption(TFileImportOption iOption) const { return Options().Contains(iOption); }

  // Trimmed with fioStripWhitespace, else unchanged.
  std::string ApplyTextOptions(const std::string& iText) const;
  // An empty value leaves the attribute as it is.
  void SetAttribute(const std::string& iName, const std::string& iValue);
  // The value as it is, even empty.
  void SetAttributeExactly(const std::string& iName, const std::string& iValue);
  // Lines joined with "/"; nothing for no lines.
  void SetListAttribute(const std::string& iName, const std::vector<std::string>& iLines);
  // Appends name=number for a number above 0.
  void AddIntegerAttribute(const std::string& iName, int64_t iNumber);
  // Sets the marker while it is wanted and takes it off the wanted set.
  void SetWantedMarker(TCuePositionTypes& ioWanted, TCuePositionType iType, TTimeValue iPosition);

private:
  IInstanceData& fInstance;
  IFilePlaylistItemPtr fItem;
};

// Whole milliseconds of a text as seconds; a text that is no number is 0.
double MillisecondsText(const std::string& iText);
// A number with "." or "," as decimal separator; 0 when it is none.
double SecondsText(const std::string& iText);

constexpr TMetadataParts ALL_METADATA_PARTS =
    TMetadataParts{mpGeneral, mpComment, mpAttributes, mpDuration, mpCueData, mpLoudness, mpNormalization, mpArtwork};
inline TCuePositionTypes AllCueMarkers() {
  return TCuePositionTypes::FromOrdinals(TOrdinalSet::Range(CUE_POSITION_TYPE_COUNT));
}

}  // namespace skarvel
