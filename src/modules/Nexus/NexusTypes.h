#pragma once
// The shared types of the music scheduling server client: which station a
// request is for, the song properties mapped to numbered server fields, a
// station's field mapping, and a song's values as text.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

// The configuration category of the server connections.
inline constexpr const char* ccMusicMaster = "MusicMaster";

// The station a request addresses: the station itself ("default" or child)
// and, optionally, a parent station whose song data is shared.
enum TNexusStationType { nstDefault, nstMaster };
SKARVEL_DESCRIBE_ENUM(TNexusStationType, "nst", (nstDefault, "Default/Child"), (nstMaster, "Master/Parent"))
inline constexpr int NEXUS_STATION_TYPE_COUNT = nstMaster + 1;
using TNexusStationTypes = TSet<TNexusStationType>;

// Song properties kept in numbered fields of the server.
enum TNexusFixedField {
  nffArtist,
  nffArtistKeywords,
  nffTitle,
  nffTitleKeywords,
  nffDuration,
  nffFilename,
  nffComment,
  nffEndType,
  nffItemType,
  nffMetadata,
  nffIconFilename,
  nffID,
  nffCategory,
  nffNonMusic,
  nffRegionalized,
  nffRamp1Seconds,
  nffRamp2Seconds,
  nffRamp3Seconds,
  nffRamp1MMSS,
  nffRamp2MMSS,
  nffRamp3MMSS,
  nffColorKey
};
SKARVEL_DESCRIBE_ENUM(TNexusFixedField, "nff", (nffArtist, "Artist"), (nffArtistKeywords, "Artist Keywords"),
                      (nffTitle, "Title"), (nffTitleKeywords, "Title Keywords"), (nffDuration, "Duration"),
                      (nffFilename, "Filename"), (nffComment, "Comment"), (nffEndType, "End Type"),
                      (nffItemType, "Item Type"), (nffMetadata, "XML Metadata"), (nffIconFilename, "Icon Filename"),
                      (nffID, "ID"), (nffCategory, "Category"), (nffNonMusic, "NonMusic"),
                      (nffRegionalized, "Regionalized"), (nffRamp1Seconds, "Ramp 1 (seconds)"),
                      (nffRamp2Seconds, "Ramp 2 (seconds)"), (nffRamp3Seconds, "Ramp 3 (seconds)"),
                      (nffRamp1MMSS, "Ramp 1 (mm:ss)"), (nffRamp2MMSS, "Ramp 2 (mm:ss)"),
                      (nffRamp3MMSS, "Ramp 3 (mm:ss)"), (nffColorKey, "Color Key"))
inline constexpr int NEXUS_FIXED_FIELD_COUNT = nffColorKey + 1;
using TNexusFixedFields = TSet<TNexusFixedField>;

inline constexpr TNexusFixedFields AllNexusFixedFields = TNexusFixedFields::FromOrdinals(
    TOrdinalSet::Range(NEXUS_FIXED_FIELD_COUNT));
// Never written to the server.
inline constexpr TNexusFixedFields ReadOnlyNexusFixedFields{nffCategory, nffRegionalized, nffColorKey};
// Written when a song is imported, never when it is updated.
inline constexpr TNexusFixedFields NeverUpdateNexusFixedFields{nffArtistKeywords, nffTitleKeywords};

// The field numbers a new connection holds for both stations; 0: not mapped.
inline constexpr std::array<int32_t, NEXUS_FIXED_FIELD_COUNT> DefaultNexusFixedFieldNumbers = {
    102, 104, 103, 105, 12, 0, 144, 111, 0, 0, 0, 101, 3, 10, 0, 0, 0, 0, 0, 0, 0, 3};

// Where the item data of a scheduled song comes from.
enum TNexusMetadataSource { nmsMusicMaster, nmsMusicMasterReadOnly, nmsDatabaseInternalID, nmsDatabaseExternalID };
SKARVEL_DESCRIBE_ENUM(TNexusMetadataSource, "nms", (nmsMusicMaster, "MusicMaster (read/write)"),
                      (nmsMusicMasterReadOnly, "MusicMaster (read-only)"),
                      (nmsDatabaseInternalID, "Other database (by Internal ID)"),
                      (nmsDatabaseExternalID, "Other database (by External ID)"))

enum TNexusOption { noReconciliation, noDisableFieldUpdate };
SKARVEL_DESCRIBE_ENUM(TNexusOption, "no", (noReconciliation, "Reconciliation (report song start/stop)"),
                      (noDisableFieldUpdate, "Disable automatic update of MusicMaster fields for new files"))
using TNexusOptions = TSet<TNexusOption>;

struct TNexusAttributeField {
  std::string Name;  // a user attribute of playlist items
  int32_t Field = 0;
  bool operator==(const TNexusAttributeField&) const = default;
};
using TNexusAttributeFieldArray = std::vector<TNexusAttributeField>;

// The field mapping of one station.
struct TNexusStationConfig {
  std::string ID;  // the station's ID on the server
  std::array<int32_t, NEXUS_FIXED_FIELD_COUNT> FixedFields = DefaultNexusFixedFieldNumbers;
  TNexusAttributeFieldArray AttributeFields;
  std::array<int32_t, CUE_POSITION_TYPE_COUNT> CuePositionFields{};
  bool operator==(const TNexusStationConfig&) const = default;
};
using TNexusStationConfigs = std::array<TNexusStationConfig, NEXUS_STATION_TYPE_COUNT>;
using TNexusCuePositionFormats = std::array<std::string, CUE_POSITION_TYPE_COUNT>;

struct TNexusRequest {
  ISXMLDocumentPtr Document;
  ISXMLNodePtr Contents;  // the "contents" element callers add to
};

struct TNexusReply {
  ISXMLDocumentPtr Document;
  std::string Status;
  ISXMLNodePtr Contents;  // nullptr when the reply has none
  std::vector<std::string> Errors;
};

// One song's values as text.
struct TSongData {
  std::array<std::string, NEXUS_FIXED_FIELD_COUNT> FixedFieldValues;
  std::array<std::string, CUE_POSITION_TYPE_COUNT> CuePositionFieldValues;
  IStringsPtr AttributeValues;  // name=value
};

struct TSong {
  std::string SongID;
  std::string CutID;
  TSongData Data;
};

}  // namespace skarvel
