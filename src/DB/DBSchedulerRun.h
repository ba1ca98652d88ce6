#pragma once
// Scheduling hour playlists on demand, as the database manager runs it: the
// user's choices (period, hours, stations, run options, remembered per
// database and sub-playlist in the preferences), the hours they make with the
// templates assigned to each, the generated playlists of those hours, and
// storing many playlists with the question what to do with an hour that is
// stored already.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"
#include "DB/DBPlaylistGenerator.h"
#include "DB/DBTools.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IConfiguration;
class IInstanceData;
class IProgressIndicator;
class TDBAccess;

enum TDBSchedulerRuntimeOption {
  dbsroPreview,
  dbsroOverwritePrompt,
  dbsroSpecialAssignment,
  dbsroAdjustAssignment,
  dbsroJumpToFirstHour,
  dbsroDebugLog,
  dbsroDebugLogOpen,
  dbsroCount
};
// A set of runtime options, one bit each.
using TDBSchedulerRuntimeOptions = unsigned;
constexpr TDBSchedulerRuntimeOptions DBSchedulerOption(TDBSchedulerRuntimeOption iOption) { return 1u << iOption; }
constexpr bool HasDBSchedulerOption(TDBSchedulerRuntimeOptions iSet, TDBSchedulerRuntimeOption iOption) {
  return (iSet & DBSchedulerOption(iOption)) != 0;
}
// The option's key in the preferences ("Preview") and its caption.
const char* DBSchedulerOptionKey(TDBSchedulerRuntimeOption iOption);
const char* DBSchedulerOptionCaption(TDBSchedulerRuntimeOption iOption);

enum TDBSchedulerPeriodPreset {
  sppCustom,
  sppToday,
  sppTomorrow,
  sppTodayOneWeek,
  sppTomorrowOneWeek,
  sppNextWeek,
  sppCount
};
const char* DBSchedulerPresetKey(TDBSchedulerPeriodPreset iPreset);
const char* DBSchedulerPresetCaption(TDBSchedulerPeriodPreset iPreset);
// The preset of a key; "Tomorrow" for an unknown one.
TDBSchedulerPeriodPreset DBSchedulerPresetOfKey(const std::string& iKey);
// The days of a preset from today's date (1 = Monday ... 7 = Sunday is the
// database's first day of the week); "Custom" leaves both as they are.
void ApplyDBSchedulerPreset(TDBSchedulerPeriodPreset iPreset, TDateTime iToday, int iFirstDayOfWeek,
                            TDateTime& ioFirstDay, TDateTime& ioLastDay);

struct TDBSchedulerParameters {
  TDateTime FirstDay = 0, LastDay = 0;  // dates
  TByteSet Hours;                       // 0 ... 23
  TDBSchedulerRuntimeOptions Options = 0;
};

// What the scheduler window remembers for one database and sub-playlist
// (category "preferences", section DBSchedulerPreferencesSection).
struct TDBSchedulerChoices {
  TDBSchedulerPeriodPreset Preset = sppTomorrow;
  TByteSet Hours;
  std::vector<std::string> Stations;  // empty: the current station only
  TDBSchedulerRuntimeOptions Options = DBSchedulerOption(dbsroPreview) | DBSchedulerOption(dbsroOverwritePrompt);
};
std::string DBSchedulerPreferencesSection(const std::string& iDatabaseID, int iSubPlaylist);
TDBSchedulerChoices ReadDBSchedulerChoices(IConfiguration& iConfig, const std::string& iSection);
void WriteDBSchedulerChoices(IConfiguration& iConfig, const std::string& iSection, const TDBSchedulerChoices& iChoices);
// The hours as the window shows them: "All hours (0-23)" for all of them,
// else the hour text ("0-5, 8").
std::string DBSchedulerHoursText(const TByteSet& iHours);
TByteSet DBSchedulerAllHours();

// The full hours from the first day's midnight to the end of the last day
// whose hour is one of iHours, in order. Each hour is made from its date and
// hour, so a change to or from daylight-saving time changes nothing.
std::vector<TDateTime> DBSchedulerSlots(TDateTime iFirstDay, TDateTime iLastDay, const TByteSet& iHours);

inline constexpr int tkCount = tkTransitions + 1;
const char* DBTemplateRouteName(TDBTemplateKind iKind);  // "hour", "music", "transitions"

struct TDBSlotAssignment {
  TDateTime Slot = 0;
  std::array<std::string, tkCount> Templates;  // one ID per kind, empty: none
};

// The template assignments of one station and sub-playlist, read once, and
// the templates they give an hour.
class TDBTemplateAssignmentLookup {
 public:
  TDBTemplateAssignmentLookup(TDBAccess& iAccess, const std::string& iStation, int iSubPlaylist);
  TDBSlotAssignment Find(TDateTime iSlot, bool iSpecial) const;
  // The station's seasons and the database's week reference.
  const TDBSeasonConfigArray& Seasons() const { return fSeasons; }

 private:
  std::array<TAssignmentArray, tkCount> fAssignments;
  TDBSeasonConfigArray fSeasons;
  TDateTime fWeekReference = 0;
};
std::vector<TDBSlotAssignment> DBSchedulerAssignments(const TDBTemplateAssignmentLookup& iLookup,
                                                      const std::vector<TDateTime>& iSlots, bool iSpecial);

struct TDBSlotPlaylistsEntry {
  std::string Station;
  TDateTime Slot = 0;
  IPlaylistPtr Playlist;
};
using TDBSlotPlaylists = std::vector<TDBSlotPlaylistsEntry>;

// Generates the hours of iAssignments for the station with one generator
// (iReferenceSlot its reference hour), each playlist's base time its slot.
// An hour without hour template is skipped: its progress line says "No
// template". iLineSuffix follows each progress line (" - <station>").
// A generator error ends the run: nothing of it is kept.
TDBSlotPlaylists GenerateDBSlotPlaylists(IInstanceData& iInstance, const std::shared_ptr<TDBAccess>& iAccess,
                                         const std::string& iStation, int iSubPlaylist,
                                         const std::vector<TDBSlotAssignment>& iAssignments,
                                         TDateTime iReferenceSlot, const std::string& iLogFile,
                                         const TDBGeneratorOptions& iOptions,
                                         const std::shared_ptr<IProgressIndicator>& iProgress,
                                         const std::string& iLineSuffix = {});

// The answer to "Overwrite existing playlists".
enum TDBOverwriteAnswer { doaOverwrite, doaSkip, doaCancel };
// Asked with the hour's line ("Monday, 2 March 2026 07:00:00 (Station)"); sets
// oRemember when the answer holds for every later stored hour.
using TDBOverwriteQuestion = std::function<TDBOverwriteAnswer(const std::string& iLine, bool& oRemember)>;

struct TDBSavePlaylistsResult {
  int Stored = 0, Skipped = 0;
  bool Cancelled = false;
};
// Stores the entries in order, each stamped for this user, computer and
// time. A stored hour is overwritten when iOverwriteAll is set; otherwise
// iQuestion decides. Cancel ends it; what was stored stays stored. Any
// other failure raises.
TDBSavePlaylistsResult SaveDBSlotPlaylists(TDBAccess& iAccess, int iSubPlaylist, const TDBSlotPlaylists& iEntries,
                                           bool iOverwriteAll, const TDBOverwriteQuestion& iQuestion,
                                           const std::shared_ptr<IProgressIndicator>& iProgress);
// "dddddd t" of the slot, with " (<station name>)" when the database has
// several stations.
std::string DBSlotLine(TDBAccess& iAccess, const std::string& iStation, TDateTime iSlot);

}  // namespace skarvel
