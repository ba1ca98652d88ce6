/*
 * Works out the first hour to fill, skips hours that already have a playlist, and generates and
 * saves the others one after the other. DoExecute loads the template names, the assignments and
 * the season settings once, then picks the templates for each hour from them. One generator serves
 * the whole run and gets its script hook through GeneratorOptions. Hours are handled strictly in
 * ascending order, and the slot is rounded at each step.
 */
#include "DB/DBGeneratePlaylistsAction.h"

#include <cmath>
#include <map>

#include "Classes/core/Clock.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/DBAccess.h"
#include "DB/DBConnection.h"
#include "DB/DBTools.h"

namespace skarvel {
namespace {

// Times count in days, so an hour is a 24th. This has no exact binary form, which is why the loops
// below round the slot after adding it.
constexpr double GeneratePlaylistsHour = 1.0 / 24;

std::string GeneratePlaylistsSlotText(TDateTime iSlot) { return FormatDateTimeText("yyyy-mm-dd hh:nn", iSlot); }

}  // namespace

// The hook keeps a reference to the instance, which must therefore outlive it. The scripting
// module is looked up at each call, so its absence shows only when a script is to run.
std::function<void(const std::string&, const IPlaylistPtr&)> DBPostprocessingScriptHook(IInstanceData& iInstance) {
  return [&iInstance](const std::string& iScriptFile, const IPlaylistPtr& iPlaylist) {
    auto modules = iInstance.GetModules();
    auto module = modules ? std::dynamic_pointer_cast<IScriptingModule>(modules->Find(IScriptingModule::IID, true)) : nullptr;
    if (!module) throw Exception("Interface not supported: scripting");
    module->RunScript(iScriptFile, "", iPlaylist);
  };
}

TDBGeneratorOptions TDBGeneratePlaylistsAction::GeneratorOptions() {
  TDBGeneratorOptions options;
  options.RunScript = DBPostprocessingScriptHook(Instance());
  return options;
}

// The defaults given here repeat the initial values of the members in the class; change both
// together.
void TDBGeneratePlaylistsAction::DescribeClass(TClassDescription& d) {
  d.ClassID("DatabaseGeneratePlaylists").Description("Generate playlists").Category("Database");
  TFieldDeclarer<TDBGeneratePlaylistsAction> f(d);
  f.Integer("Hours", &TDBGeneratePlaylistsAction::fHours, 1);
  f.Boolean("IncludeCurrent", &TDBGeneratePlaylistsAction::fIncludeCurrent, false);
  f.Boolean("Overwrite", &TDBGeneratePlaylistsAction::fOverwrite, false);
  f.Boolean("OverwriteErrors", &TDBGeneratePlaylistsAction::fOverwriteErrors, false);
  f.Boolean("DebugLog", &TDBGeneratePlaylistsAction::fDebugLog, false);
}

// Without a system log the message is dropped and the run goes on.
void TDBGeneratePlaylistsAction::Log(TLogCategory iCategory, const std::string& iText) {
  if (auto log = Instance().GetSystemLog()) log->Log(iCategory, iText);
}

// The first argument is ignored; the sub-playlist comes from GetSubPlaylist.
void TDBGeneratePlaylistsAction::DoExecute(int, int iTimeOffset) {
  int hours = GetHours();
  if (hours == 0) return;
  auto connection = std::dynamic_pointer_cast<TBaseDBConnection>(GetDatabase());
  if (!connection) throw Exception("Invalid database type");
  auto access = std::dynamic_pointer_cast<TDBAccess>(connection->CreateAccess(true));
  if (!access) throw Exception("Invalid database type");
  const std::string caption = connection->GetCaption();
  const std::string station = connection->GetDefaultStation();
  const TDBSubPlaylistInfoArray subPlaylists = access->GetSubPlaylists();
  // With three sub-playlists the index is held to 0 to 2. An empty list gives 0, and the next
  // statement then falls back to 3600 as the target duration.
  const int subPlaylist = std::clamp(GetSubPlaylist(), 0, std::max(0, static_cast<int>(subPlaylists.size()) - 1));
  const double targetDuration =
      subPlaylist < static_cast<int>(subPlaylists.size()) ? subPlaylists[subPlaylist].TargetDuration : 3600;

  // This order is the index for names, assignments and the ids of each hour: 0 is the hour
  // template, 1 music, 2 transitions.
  const char* const kinds[] = {"hour", "music", "transitions"};
  std::map<std::string, std::string> names[3];
  TAssignmentArray assignments[3];
  for (int k = 0; k < 3; ++k) {
    // The names serve only the log text; the choice of a template rests on the assignments read
    // below.
    auto list = access->ProcessRequestForStation("GET", std::string("/templates/") + kinds[k] + "/items", station);
    if (list && list->GetType() == ptArray)
      for (const auto& element : *list->AsArray())
        if (element->GetType() == ptObject)
          names[k][element->AsObject()->FindString("ID", "")] = element->AsObject()->FindString("Name", "");
    auto rows = access->ProcessRequestForStation(
        "GET", std::string("/templates/") + kinds[k] + "/assignment/" + std::to_string(subPlaylist), station);
    LoadDBTemplateAssignments(rows && rows->GetType() == ptArray ? rows->AsArray() : nullptr, assignments[k]);
  }
  const TDateTime weekReference = DBWeekReference(access->GetConfigValue("WeekReference", ""));

  // The offsets are in seconds. At 14:35 with a total offset of 3600 the result is 15:00, and
  // 16:00 when the current hour is not included.
  TDateTime slot = TruncateToHour(Instance().FakeNow() + (GetTimeOffset() + iTimeOffset) / 86400.0);
  if (!GetIncludeCurrent()) slot += GeneratePlaylistsHour;

  std::string logFile;
  if (GetDebugLog())
    logFile = Instance().GetRootFolder() + "SchedulerLog-" + connection->GetDatabaseID() + "-" + station + "-" +
              FormatDateTimeText("yyyymmdd-hhnnss", Now()) + ".txt";

  auto existing = [&](TDateTime iSlot) {
    TDBPlaylistVersionInfo version;
    return access->GetPlaylist(iSlot, station, subPlaylist, version);
  };
  // Counts the unbroken run of filled hours at the start; an empty playlist ends it like a missing
  // one. With six hours asked for and the first two filled, four remain and the slot moves on by
  // two.
  int leading = 0;
  if (!GetOverwrite()) {
    TDateTime probe = slot;
    for (int h = 0; h < hours; ++h, probe += GeneratePlaylistsHour) {
      probe = RoundToHour(probe);
      auto playlist = existing(probe);
      if (!playlist || playlist->GetCount() == 0) break;
      ++leading;
    }
  }
  Log(lcInfo, caption + ": Initializing Scheduler");
  if (leading > 0) {
    Log(lcInfo, caption + ": " + std::to_string(leading) + " hours are already scheduled, advancing...");
    hours -= leading;
    slot = TruncateToHour(slot + leading * GeneratePlaylistsHour);
  }
  // When every hour is filled, the run ends before the season settings are read and a generator is
  // built.
  if (hours <= 0) return;

  TDBSeasonConfigArray seasons;
  LoadDBSeasonConfigs(access->GetAllStationConfigValues(station), seasons);
  // Built after the advance, so that it starts at the first hour still to be looked at.
  TDBPlaylistGenerator generator(Instance(), access, station, slot, logFile, GeneratorOptions());
  int faulty = 0, totalErrors = 0, totalUnderruns = 0;
  for (int h = 0; h < hours; ++h, slot += GeneratePlaylistsHour) {
    slot = RoundToHour(slot);
    const std::string label = GeneratePlaylistsSlotText(slot);
    // The run counted above ends at the first gap, so filled hours behind that gap are caught
    // here.
    if (!GetOverwrite()) {
      auto playlist = existing(slot);
      if (playlist && playlist->GetCount() > 0) {
        // Only errors lead to a new playlist; one with nothing but underruns is kept.
        if (GetOverwriteErrors() && playlist->GetErrorCount() > 0) {
          Log(lcInfo, caption + ": Playlist for " + label + " already exists, but has errors, re-generating");
        } else {
          Log(lcInfo, caption + ": Playlist for " + label + " already exists, skipping");
          continue;
        }
      }
    }
    std::string ids[3];
    for (int k = 0; k < 3; ++k) ids[k] = FindAssignedDBTemplate(assignments[k], seasons, false, slot, weekReference);
    // The hour template is required. Music and transition IDs may be empty and are passed on as
    // they are.
    if (ids[0].empty()) {
      Log(lcInfo, caption + ": No hour template set for " + label + ", skipping");
      continue;
    }
    auto name = [&](int k) {
      auto it = names[k].find(ids[k]);
      return it == names[k].end() ? std::string() : it->second;
    };
    Log(lcInfo, caption + ": Generating playlist for " + label + " with hour template \"" + name(0) +
                    "\", music template \"" + name(1) + "\", transition template \"" + name(2) + "\"");
    IPlaylistPtr playlist = generator.GenerateSinglePlaylist(ids[0], ids[1], ids[2], slot, targetDuration);
    // Each hour is saved before the next is generated, and also when it has errors or underruns.
    access->SavePlaylist(station, slot, subPlaylist, playlist);
    const int errors = playlist->GetErrorCount(), underruns = playlist->GetUnderrunCount();
    if (errors > 0) Log(lcWarning, "Playlist has " + std::to_string(errors) + " errors");
    if (underruns > 0) Log(lcWarning, "Playlist has " + std::to_string(underruns) + " underruns");
    // A playlist counts once however much is wrong: two errors and one underrun add 1 to faulty, 2
    // to totalErrors and 1 to totalUnderruns.
    if (errors > 0 || underruns > 0) {
      ++faulty;
      totalErrors += errors;
      totalUnderruns += underruns;
    }
  }
  if (faulty > 0)
    Log(lcWarning, std::to_string(faulty) + " generated playlists had errors or underruns (total errors: " +
                       std::to_string(totalErrors) + ", total underruns: " + std::to_string(totalUnderruns));
}

}  // namespace skarvel
