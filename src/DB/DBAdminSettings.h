#pragma once
// What the administration dialog edits of a database's own settings, apart
// from the request families (storages, stations, sub-playlists): the
// database-wide and the station's values of the "config" rows it owns, read
// from the name/value lists the access answers and written back in a fixed
// order; and the sub-playlists' 65 slots with their document.
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

using TDBConfigPairs = std::vector<std::pair<std::string, std::string>>;

struct TDBAdminSettings {
  // The database's.
  std::string ArchivedFilenamesAttribute;
  bool AutoCreateErrorItem = false;
  std::string AutoCreateErrorItemFolder;  // a folder ID
  int WeekYear = 2017, WeekMonth = 1, WeekDay = 2;  // the reference date of week numbering
  int FirstDayOfWeek = 1;  // 1 Monday ... 7 Sunday
  std::string AlternativeArtistsAttribute, AlternativeTitlesAttribute;
  std::string OpenerAttribute, CloserAttribute;
  std::vector<std::vector<std::string>> ArtistGroups;
  std::vector<std::string> ArtistSeparators;
  bool RecursiveOpenerCloser = false;
  // The station's.
  std::string StationOpenerAttribute, StationCloserAttribute;
  bool ImportSettingsOverride = false;
  std::string VoiceTrackImportFolder;  // a folder ID
  // The file import defaults of the database and of the station: the
  // values stored under the prefix "Import", named without it. Written
  // back, prefix in front, after the error item's folder and after the
  // station's override switch.
  TDBConfigPairs DatabaseImport, StationImport;

  // Keys that could not be read, "ArtistGroups" and the like; their stored
  // texts are written back unchanged until the list is edited (see below).
  std::vector<std::string> Unreadable;
  // Set by the editor when the user changes the list: only then does an
  // unreadable stored text give way.
  bool ArtistGroupsEdited = false;
  bool ArtistSeparatorsEdited = false;

  void Load(const std::map<std::string, std::string>& iDatabase, const std::map<std::string, std::string>& iStation);
  // The database's values in their writing order.
  TDBConfigPairs DatabaseValues() const;
  TDBConfigPairs StationValues() const;

 private:
  std::string fStoredArtistGroups, fStoredArtistSeparators;  // as read, for Unreadable
};

// Sub-playlists: slot 0 is the master playlist.
inline constexpr int DBSubPlaylistSlots = 65;
struct TDBSubPlaylistSlot {
  std::string Name, Group;
  int TargetDuration = 3600;  // whole seconds
};
using TDBSubPlaylistSlots = std::array<TDBSubPlaylistSlot, DBSubPlaylistSlots>;

// The answer of "GET /subplaylists": element i fills slot i; elements beyond
// the last slot are ignored, their "ID" members are not read.
TDBSubPlaylistSlots ReadDBSubPlaylistSlots(const IPersistentStoragePtr& iAnswer);
// The ID of the first named slot that follows an unnamed one; -1 when the
// named slots have no gap.
int FindDBSubPlaylistGap(const TDBSubPlaylistSlots& iSlots);
// The document of "PUT /subplaylists": one element per named slot.
IPersistentArrayPtr DBSubPlaylistDocument(const TDBSubPlaylistSlots& iSlots);
// "hh:nn:ss" as a time of day (24 hours and more wrap around).
std::string FormatDBSubPlaylistDuration(int iSeconds);
// Seconds, minutes:seconds or hours:minutes:seconds, each with fractions
// allowed; truncated to whole seconds; text that does not parse gives 0.
int ParseDBSubPlaylistDuration(const std::string& iText);

}  // namespace skarvel
