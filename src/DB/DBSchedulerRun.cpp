/*
 * Carries a scheduling run from remembered choices to stored playlists, one stage feeding the
 * next. A preset yields the first and last day, those days and the chosen hours become a list of
 * slots, and the assignment lookup gives each slot its template IDs. The generator then turns
 * slots that have an hour template into playlists, and the save loop stores them and asks about
 * hours that are taken. The stages share no state: each takes the previous result as an argument,
 * so a caller can show or change it in between.
 */
#include "DB/DBSchedulerRun.h"

#include <cmath>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/core/Clock.h"
#include "DB/DBAccess.h"

namespace skarvel {
namespace {

// The key is what the preferences store, so changing one loses the users' saved choice; the
// caption is only shown.
struct TOptionText {
  const char* Key;
  const char* Caption;
};
// Indexed directly by TDBSchedulerRuntimeOption, so the rows must stay in the order of the enum. A
// row left out would still compile and leave null pointers at the end.
constexpr TOptionText cOptions[dbsroCount] = {
    {"Preview", "Preview playlists before saving"},
    {"OverwritePrompt", "Prompt before overwriting existing playlists"},
    {"SpecialAssignment", "Use \"Special\" template assignment for all days"},
    {"AdjustAssignment", "Adjust template assigment before scheduling"},
    {"JumpToFirstHour", "Jump to first scheduled hour when finished"},
    {"DebugLog", "Generate debug log file"},
    {"DebugLogOpen", "Open debug log file after scheduling"},
};
// Indexed by TDBSchedulerPeriodPreset in the same way; the keys are also what
// DBSchedulerPresetOfKey searches.
constexpr TOptionText cPresets[sppCount] = {
    {"Custom", "Custom"},
    {"Today", "Today"},
    {"Tomorrow", "Tomorrow"},
    {"TodayOneWeek", "One week, from today"},
    {"TomorrowOneWeek", "One week, from tomorrow"},
    {"NextWeek", "Next week"},
};

// 1 = Monday ... 7 = Sunday.
int WeekdayOf(TDateTime iDate) {
  // Floor drops the time of day and rounds down for negative values too. Day 2 (1900-01-01) gives
  // (2 + 5) % 7 = 0, plus 1 is 1, a Monday; day 0 gives 5 + 1 = 6, a Saturday. The second modulo
  // keeps days before day 0 within 1 to 7.
  const int64_t day = static_cast<int64_t>(std::floor(iDate));
  // Day 0 (1899-12-30) was a Saturday.
  return static_cast<int>(((day + 5) % 7 + 7) % 7) + 1;
}

// Parts are trimmed and empty ones dropped, so "a, ,b" gives "a" and "b", and an empty text gives
// an empty list.
std::vector<std::string> SplitCommas(const std::string& iText) {
  std::vector<std::string> result;
  std::string part;
  // The added comma closes the last part, which would otherwise never reach the push below.
  for (char c : iText + ",") {
    if (c != ',') {
      part += c;
      continue;
    }
    std::string trimmed = Trim(part);
    if (!trimmed.empty()) result.push_back(trimmed);
    part.clear();
  }
  return result;
}

}  // namespace

// These accessors index the tables without a range check: the Count values of the enums must not
// be passed.
const char* DBSchedulerOptionKey(TDBSchedulerRuntimeOption iOption) { return cOptions[iOption].Key; }
const char* DBSchedulerOptionCaption(TDBSchedulerRuntimeOption iOption) { return cOptions[iOption].Caption; }
const char* DBSchedulerPresetKey(TDBSchedulerPeriodPreset iPreset) { return cPresets[iPreset].Key; }
const char* DBSchedulerPresetCaption(TDBSchedulerPeriodPreset iPreset) { return cPresets[iPreset].Caption; }

// The comparison is exact, including case. The fallback is the same preset that a missing
// preference gives.
TDBSchedulerPeriodPreset DBSchedulerPresetOfKey(const std::string& iKey) {
  for (int p = 0; p < sppCount; ++p)
    if (iKey == cPresets[p].Key) return static_cast<TDBSchedulerPeriodPreset>(p);
  return sppTomorrow;
}

// Both days are included, so a week ends six days after its first day: with today at 45000,
// sppTodayOneWeek gives 45000 to 45006 and sppTomorrowOneWeek 45001 to 45007.
void ApplyDBSchedulerPreset(TDBSchedulerPeriodPreset iPreset, TDateTime iToday, int iFirstDayOfWeek,
                            TDateTime& ioFirstDay, TDateTime& ioLastDay) {
  const TDateTime today = std::floor(iToday);
  switch (iPreset) {
    case sppCustom:
      return;
    case sppToday:
      ioFirstDay = ioLastDay = today;
      return;
    case sppTomorrow:
      ioFirstDay = ioLastDay = today + 1;
      return;
    case sppTodayOneWeek:
      ioFirstDay = today;
      ioLastDay = today + 6;
      return;
    case sppTomorrowOneWeek:
      ioFirstDay = today + 1;
      ioLastDay = today + 7;
      return;
    case sppNextWeek: {
      // The first day after today that starts a week: never today itself.
      TDateTime day = today + 1;
      // A value outside 1 to 7 counts as Monday. Without this the loop below would never end,
      // because WeekdayOf returns only 1 to 7.
      const int first = iFirstDayOfWeek >= 1 && iFirstDayOfWeek <= 7 ? iFirstDayOfWeek : 1;
      while (WeekdayOf(day) != first) day += 1;
      // With Monday as first day, a Sunday gives the very next day, while a Monday starts at
      // Tuesday and steps six days on to the following Monday.
      ioFirstDay = day;
      ioLastDay = day + 6;
      return;
    }
    case sppCount:
      return;
  }
}

// The text is the storage key of the choices, for example "DBScheduler <id> SubPlaylist 0";
// another format would no longer find what was saved.
std::string DBSchedulerPreferencesSection(const std::string& iDatabaseID, int iSubPlaylist) {
  return "DBScheduler " + iDatabaseID + " SubPlaylist " + std::to_string(iSubPlaylist);
}

// Only bits 0 to 23 are set. DBSchedulerHoursText compares whole sets, so a set with a further bit
// does not count as all hours.
TByteSet DBSchedulerAllHours() {
  TByteSet hours;
  for (int h = 0; h < 24; ++h) hours.set(h);
  return hours;
}

std::string DBSchedulerHoursText(const TByteSet& iHours) {
  return iHours == DBSchedulerAllHours() ? std::string("All hours (0-23)") : ByteSetToString(iHours);
}

// Absent preferences give tomorrow, the hours 0-23, no stations, and preview and overwrite prompt
// switched on.
TDBSchedulerChoices ReadDBSchedulerChoices(IConfiguration& iConfig, const std::string& iSection) {
  TDBSchedulerChoices choices;
  choices.Preset = DBSchedulerPresetOfKey(iConfig.ReadString("preferences", iSection, "PeriodPreset", "Tomorrow"));
  choices.Hours = StringToByteSet(iConfig.ReadString("preferences", iSection, "Hours", "0-23"), DBSchedulerAllHours());
  choices.Stations = SplitCommas(iConfig.ReadString("preferences", iSection, "Stations", ""));
  // The struct starts with two options set. They are cleared first, since the loop only adds bits
  // and a saved "off" would otherwise have no effect.
  choices.Options = 0;
  for (int o = 0; o < dbsroCount; ++o) {
    // Keep these defaults equal to the initial Options of TDBSchedulerChoices.
    const bool byDefault = o == dbsroPreview || o == dbsroOverwritePrompt;
    if (iConfig.ReadOnOff("preferences", iSection, cOptions[o].Key, byDefault))
      choices.Options |= DBSchedulerOption(static_cast<TDBSchedulerRuntimeOption>(o));
  }
  return choices;
}

// Uses the same names and formats as ReadDBSchedulerChoices, so the two must change together.
// Options are written whether on or off, which keeps a default-on option off once the user has
// cleared it.
void WriteDBSchedulerChoices(IConfiguration& iConfig, const std::string& iSection, const TDBSchedulerChoices& iChoices) {
  iConfig.WriteString("preferences", iSection, "PeriodPreset", cPresets[iChoices.Preset].Key);
  iConfig.WriteString("preferences", iSection, "Hours", ByteSetToString(iChoices.Hours));
  std::string stations;
  // Joined without quoting and split again by SplitCommas, so an ID is expected to hold no comma.
  for (const auto& id : iChoices.Stations) stations += (stations.empty() ? "" : ",") + id;
  iConfig.WriteString("preferences", iSection, "Stations", stations);
  for (int o = 0; o < dbsroCount; ++o)
    iConfig.WriteOnOff("preferences", iSection, cOptions[o].Key,
                       HasDBSchedulerOption(iChoices.Options, static_cast<TDBSchedulerRuntimeOption>(o)));
}

// Two days with the hours 0 and 7 give four slots: 0:00 and 7:00 of the first day, then of the
// second. A last day before the first gives an empty list. Computing h / 24.0 afresh for each slot
// keeps rounding errors from adding up.
std::vector<TDateTime> DBSchedulerSlots(TDateTime iFirstDay, TDateTime iLastDay, const TByteSet& iHours) {
  std::vector<TDateTime> slots;
  for (TDateTime day = std::floor(iFirstDay); day <= std::floor(iLastDay); day += 1)
    for (int h = 0; h < 24; ++h)
      if (iHours.test(h)) slots.push_back(day + h / 24.0);
  return slots;
}

// The names are part of the request path in TDBTemplateAssignmentLookup, and their order must
// follow TDBTemplateKind.
const char* DBTemplateRouteName(TDBTemplateKind iKind) {
  static const char* const cKeys[tkCount] = {"hour", "music", "transitions"};
  return cKeys[iKind];
}

// Makes one request per template kind, such as "/templates/hour/assignment/0", and then reads the
// seasons and the week reference. Find works on these copies alone, so assignments changed later
// need a new lookup.
TDBTemplateAssignmentLookup::TDBTemplateAssignmentLookup(TDBAccess& iAccess, const std::string& iStation,
                                                         int iSubPlaylist) {
  for (int k = 0; k < tkCount; ++k) {
    auto rows = iAccess.ProcessRequestForStation(
        "GET",
        std::string("/templates/") + DBTemplateRouteName(static_cast<TDBTemplateKind>(k)) + "/assignment/" +
            std::to_string(iSubPlaylist),
        iStation);
    // No answer, or one that is not an array, is handed on as null.
    LoadDBTemplateAssignments(rows && rows->GetType() == ptArray ? rows->AsArray() : nullptr, fAssignments[k]);
  }
  LoadDBSeasonConfigs(iAccess.GetAllStationConfigValues(iStation), fSeasons);
  fWeekReference = DBWeekReference(iAccess.GetConfigValue("WeekReference", ""));
}

TDBSlotAssignment TDBTemplateAssignmentLookup::Find(TDateTime iSlot, bool iSpecial) const {
  TDBSlotAssignment result;
  result.Slot = iSlot;
  for (int k = 0; k < tkCount; ++k)
    result.Templates[k] = FindAssignedDBTemplate(fAssignments[k], fSeasons, iSpecial, iSlot, fWeekReference);
  return result;
}

// Gives one entry per slot in the same order, including slots for which no template was found;
// GenerateDBSlotPlaylists is what leaves those out.
std::vector<TDBSlotAssignment> DBSchedulerAssignments(const TDBTemplateAssignmentLookup& iLookup,
                                                      const std::vector<TDateTime>& iSlots, bool iSpecial) {
  std::vector<TDBSlotAssignment> result;
  result.reserve(iSlots.size());
  for (TDateTime slot : iSlots) result.push_back(iLookup.Find(slot, iSpecial));
  return result;
}

TDBSlotPlaylists GenerateDBSlotPlaylists(IInstanceData& iInstance, const std::shared_ptr<TDBAccess>& iAccess,
                                         const std::string& iStation, int iSubPlaylist,
                                         const std::vector<TDBSlotAssignment>& iAssignments,
                                         TDateTime iReferenceSlot, const std::string& iLogFile,
                                         const TDBGeneratorOptions& iOptions,
                                         const std::shared_ptr<IProgressIndicator>& iProgress,
                                         const std::string& iLineSuffix) {
  const TDBSubPlaylistInfoArray subPlaylists = iAccess->GetSubPlaylists();
  // The target is in seconds. A sub-playlist number outside the list gets a full hour.
  const double target = iSubPlaylist >= 0 && iSubPlaylist < static_cast<int>(subPlaylists.size())
                            ? subPlaylists[iSubPlaylist].TargetDuration
                            : 3600;
  // The dummy takes the place of a missing indicator, so the loop needs no null checks.
  IProgressIndicatorPtr indicator = iProgress ? iProgress : TDummyProgressIndicator::Create();
  auto progress = indicator->StartProgressWithCount(static_cast<int64_t>(iAssignments.size()), rmNumber);
  TDBPlaylistGenerator generator(iInstance, iAccess, iStation, iReferenceSlot, iLogFile, iOptions);
  TDBSlotPlaylists result;
  for (const auto& assignment : iAssignments) {
    auto line = progress->CreateProgressIndicator(
        FormatDateTimeText("dddd, d mmmm yyyy hh:nn", assignment.Slot) + iLineSuffix, false, acAlways);
    // Only the hour template is required; empty music or transition IDs go on to the generator as
    // they are.
    if (assignment.Templates[tkHour].empty()) {
      line->SetError("No template");
      continue;
    }
    IPlaylistPtr playlist =
        generator.GenerateSinglePlaylist(assignment.Templates[tkHour], assignment.Templates[tkMusic],
                                         assignment.Templates[tkTransitions], assignment.Slot, target);
    playlist->SetBaseTime(assignment.Slot);
    result.push_back({iStation, assignment.Slot, playlist});
  }
  // Reached only after the last hour: an exception from the generator leaves the function before
  // this.
  generator.FlushStatistics();
  generator.CloseLogFile();
  return result;
}

// The station list is fetched on each call. An ID that is not in it adds no name.
std::string DBSlotLine(TDBAccess& iAccess, const std::string& iStation, TDateTime iSlot) {
  std::string line = FormatDateTimeText("dddd, d mmmm yyyy hh:nn", iSlot);
  const TDBStationInfoArray stations = iAccess.GetStations();
  if (stations.size() > 1)
    for (const auto& station : stations)
      if (station.ID == iStation) line += " (" + station.Name + ")";
  return line;
}

// Each entry is first tried with the current overwrite setting, and only a refusal with code 409
// leads to the question. Three stored hours answered once with skip and remember give Skipped 3
// after a single question.
TDBSavePlaylistsResult SaveDBSlotPlaylists(TDBAccess& iAccess, int iSubPlaylist, const TDBSlotPlaylists& iEntries,
                                           bool iOverwriteAll, const TDBOverwriteQuestion& iQuestion,
                                           const std::shared_ptr<IProgressIndicator>& iProgress) {
  TDBSavePlaylistsResult result;
  IProgressIndicatorPtr indicator = iProgress ? iProgress : TDummyProgressIndicator::Create();
  auto progress = indicator->StartProgressWithCount(static_cast<int64_t>(iEntries.size()), rmNumber);
  bool overwriteAll = iOverwriteAll, skipAll = false;
  for (const auto& entry : iEntries) {
    const std::string line = DBSlotLine(iAccess, entry.Station, entry.Slot);
    auto step = progress->CreateProgressIndicator(line, false, acAlways);
    // The version stamp is made inside the lambda, so a second, forced attempt carries the time of
    // that attempt and not the time before the question.
    auto save = [&](bool iForce) {
      TDBPlaylistVersionInfo version;
      version.EditUser = GetLocalUserName();
      version.EditComputer = GetLocalComputerName();
      version.EditTime = Now();
      iAccess.SavePlaylistEx(entry.Station, entry.Slot, iSubPlaylist, entry.Playlist, version, iForce);
    };
    try {
      save(overwriteAll);
      ++result.Stored;
    } catch (const EDBBackendException& e) {
      // Other backend errors pass to the caller, and the counts gathered so far are lost with
      // them.
      if (e.GetCode() != 409) throw;
      if (skipAll) {
        ++result.Skipped;
        continue;
      }
      bool remember = false;
      // Without a question function the answer is cancel, so nothing is overwritten that nobody
      // agreed to.
      const TDBOverwriteAnswer answer = iQuestion ? iQuestion(line, remember) : doaCancel;
      if (answer == doaCancel) {
        result.Cancelled = true;
        return result;
      }
      if (answer == doaSkip) {
        skipAll = remember;
        ++result.Skipped;
        continue;
      }
      // A remembered answer makes the first attempt of later entries a forced one, so they are not
      // asked about again.
      overwriteAll = remember;
      // This runs outside the try block: a failure of the forced save goes to the caller and does
      // not lead to another question.
      save(true);
      ++result.Stored;
    }
  }
  return result;
}

}  // namespace skarvel
