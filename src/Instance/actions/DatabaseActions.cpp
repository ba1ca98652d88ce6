/*
 * Fetches hour playlists from a database, prepares them and places them in a playout's playlist.
 * RetrievePlaylist works out the hour slots, has FetchHour load and prepare each one, and joins
 * them into a separate result. The target's items change only in the last step, according to the
 * placement, so an error while fetching leaves them as they were. The sync action takes a shorter
 * path and hands the chosen database to the target. The end of the code describes and registers
 * the concrete actions from one shared class list.
 */
#include "Instance/actions/DatabaseActions.h"

#include <cmath>

#include "Classes/core/DebugTools.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Instance/core/Modules.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

IDatabaseAction::~IDatabaseAction() = default;

namespace {

// Date values count in days, so an hour is a fraction and sums of it pick up rounding errors. That
// is why small tolerances and rounding appear below.
constexpr double DatabaseActionHour = 1.0 / 24;

// A local hour that a daylight-saving change skips does not exist.
bool DatabaseActionHourExists(TDateTime iSlot) {
  // The added 1e-8 day, just under a millisecond, keeps a slot that rounding left a hair below the
  // hour from decoding as the hour before.
  TDateTimeParts parts = DecodeDateTime(iSlot + 1e-8);
  int64_t seconds = 0;
  // A time that cannot be converted counts as existing, so its hour is fetched instead of being
  // passed over.
  if (!TryLocalDateTimeToUnixTime(parts, seconds)) return true;
  // A skipped hour does not survive the round trip: if 02:00 is missing that day, the way back
  // yields another hour.
  return DecodeDateTime(UnixTimeToLocalDateTime(seconds) + 1e-8).Hour == parts.Hour;
}

std::string DatabaseActionSlotText(TDateTime iSlot) {
  // Turns "2024-03-31T02:00:00" into "2024-03-31 02:00": the character at index 10 becomes a space
  // and the seconds are cut off.
  return DateTimeToISO8601(iSlot, false, false).replace(10, 1, " ").substr(0, 16);
}

}  // namespace

// ---------------------------------------------------------------- choosing the database

void TBaseDatabaseAction::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseDatabaseAction> f(d);
  f.String("DatabaseID", &TBaseDatabaseAction::fDatabaseID);
  f.Integer("SubPlaylist", &TBaseDatabaseAction::fSubPlaylist);
}

// A configured ID is binding: if it is unknown this throws and does not fall back to another
// database. The enabled flag is looked at only when no ID is set.
IDatabasePtr TBaseDatabaseAction::GetDatabase() {
  IDatabaseListPtr databases = Instance().GetDatabases();
  if (!databases) throw Exception("No active database connection found.");
  const std::string id = GetDatabaseID();
  TReadScope read(*databases);
  if (!id.empty()) {
    if (IDatabasePtr database = databases->FindByUniqueID(id)) return database;
    throw Exception("Unknown database: " + id);
  }
  for (int i = 0; i < databases->GetCount(); ++i)
    if (IDatabasePtr database = databases->GetItem(i); database->GetEnabled()) return database;
  throw Exception("No active database connection found.");
}

void TDatabaseSyncAction::DoExecute(int iDefaultPlaylist, int) {
  IPlaybackControlPtr control = GetTargetPlaybackControl(iDefaultPlaylist);
  auto target = std::dynamic_pointer_cast<IDatabasePlaylistTarget>(control);
  // Not every playback control can hold database hours, so the cast is checked before a database
  // is looked up.
  if (!target) throw EIntfCastError("Interface not supported: database playlists");
  target->SyncDatabasePlaylists(GetDatabase());
}

// ---------------------------------------------------------------- fetching hours

void TBaseDatabasePlaylistAction::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseDatabasePlaylistAction> f(d);
  f.Integer("Hours", &TBaseDatabasePlaylistAction::fHours, 1);
  f.EnumSet("PlaylistOptions", "PlaylistOption", &TBaseDatabasePlaylistAction::fPlaylistOptions);
  f.String("PostprocessingScript", &TBaseDatabasePlaylistAction::fPostprocessingScript);
}

void TBaseDatabasePlaylistAction::Log(TLogCategory iCategory, const std::string& iText) {
  if (auto log = Instance().GetSystemLog()) log->Log(iCategory, iText);
}

// The steps build on each other: advertising is updated before empty containers are removed, the
// pin goes on whatever is then first, the script sees the prepared hour, and the counts include
// the script's changes. oVersion stays empty for a database that is no IDBConnection.
IPlaylistPtr TBaseDatabasePlaylistAction::FetchHour(TDateTime iSlot, TDBPlaylistActionOptions iOptions,
                                                    std::string& oVersion) {
  IDatabasePtr database = GetDatabase();
  auto connection = std::dynamic_pointer_cast<IDBConnection>(database);
  const int subPlaylist = GetSubPlaylist();
  IPlaylistPtr hour;
  oVersion.clear();
  if (connection)
    hour = connection->GetPlaylistWithVersion(iSlot, subPlaylist, oVersion);
  else
    hour = database->GetPlaylist(iSlot, subPlaylist);

  if (iOptions.Contains(paoUpdateAdvertising)) {
    TDBAdvertisingUpdateResult result;
    // Advertising is optional to the hour: a missing service or a failed update is logged as a
    // warning and the playlist is still used.
    try {
      auto advertising = Instance().GetService<IDBAdvertisingUpdate>();
      if (!advertising) throw Exception("Advertising update is not available");
      result = advertising->UpdateAdvertising(hour);
      for (const auto& message : result.Messages) Log(lcError, message);
      Log(lcInfo, "Advertising containers inspected: " + std::to_string(result.Inspected) +
                      ", changed: " + std::to_string(result.Changed));
    } catch (const std::exception& e) {
      Log(lcWarning, std::string("Error updating advertising: ") + e.what());
      SaveDebugBugReport(Instance(), false);
    }
    // Saving comes before the removal, pinning and script steps, so none of their changes reach
    // the database. A failed save is only logged.
    if (iOptions.Contains(paoUpdateAdvertisingSave) && result.Changed > 0) {
      try {
        if (!connection) throw Exception("Invalid database type");
        connection->SavePlaylist(hour, iSlot, subPlaylist);
      } catch (const std::exception& e) {
        Log(lcWarning, std::string("Error saving playlist: ") + e.what());
        SaveDebugBugReport(Instance(), false);
      }
    }
  }
  if (iOptions.Contains(paoRemoveEmptyAdvertising)) {
    TUpdateScope update(*hour);
    // The index stays put after a deletion because the next item moves into that place; advancing
    // would miss the second of two adjacent empty containers.
    for (int i = 0; i < hour->GetCount();) {
      IPlaylistItemPtr item = hour->GetItem(i);
      auto ad = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(item);
      auto regional = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(item);
      bool empty = (ad && ad->IsContentEmpty()) || (regional && regional->IsContentEmpty());
      if (empty)
        hour->Delete(i);
      else
        ++i;
    }
    update.End();
  }
  // An hour without items gets neither a pin nor a dummy.
  if (iOptions.Contains(paoFixedTime) && hour->GetCount() > 0) {
    if (iOptions.Contains(paoFixedTimeDummy)) {
      auto dummy = CreateInstanceObject<TDummyPlaylistItem>(Instance());
      std::string title = "Top of the hour";
      if (auto config = Instance().GetConfig()) title = config->ReadString("Skarvel", "Options", "FixTimeDummyTitle", title);
      dummy->SetTitle(title);
      // The dummy becomes item 0 and takes the fixed time below, so the original first item keeps
      // its own timing.
      hour->Insert(0, dummy);
    }
    IPlaylistItemPtr first = hour->GetItem(0);
    first->SetTiming(iOptions.Contains(paoSoftFixedTime) ? timSoft : timHard);
    // Keeps only the time of day: slot 45000.5 gives 0.5, which is noon. The 1e-9 stops a midnight
    // slot slightly below a whole day from becoming almost 24 hours.
    first->SetFixTime(iSlot - std::floor(iSlot + 1e-9));
  }
  const std::string script = GetPostprocessingScript();
  if (!script.empty()) {
    try {
      auto module = std::dynamic_pointer_cast<IScriptingModule>(Instance().GetModules()->Find(IScriptingModule::IID, true));
      if (!module) throw Exception("Interface not supported: scripting");
      module->RunScript(script, "", hour);
    } catch (const std::exception& e) {
      Log(lcError, e.what());
      // Without this option a script error is only logged and the hour goes on as the script left
      // it. With it, the whole retrieval ends here.
      if (iOptions.Contains(paoErrorIfPostprocessingFails)) throw;
    }
  }
  if (iOptions.Contains(paoSystemLogWarnings)) {
    if (int errors = hour->GetErrorCount(); errors >= 1)
      Log(lcWarning, "Playlist has " + std::to_string(errors) + " errors");
    if (int underruns = hour->GetUnderrunCount(); underruns >= 1)
      Log(lcWarning, "Playlist has " + std::to_string(underruns) + " underruns");
  }
  return hour;
}

void TBaseDatabasePlaylistAction::RetrievePlaylist(int iDefaultPlaylist, int iTimeOffset,
                                                   TDBPlaylistPlacement iPlacement) {
  TDBPlaylistActionOptions options;
  int hours = 0;
  int32_t ownOffset = 0;
  {
    // The three settings are copied under one lock so they belong together, and the lock is
    // released before the slow database and script work.
    TReadScope read(*this);
    options = fPlaylistOptions;
    hours = fHours;
    ownOffset = fTimeOffset;
  }
  // Both offsets are in seconds. Widening to 64 bits first keeps their sum from overflowing.
  const TDateTime start = Instance().FakeNow() + (int64_t{iTimeOffset} + ownOffset) / 86400.0;
  // Rounds down to the full hour: 45000.51 is 12:14:24 and gives 45000.5, or 12:00. With
  // paoNextPlaylist it becomes 13:00.
  TDateTime slot = std::floor(start * 24 + 1e-7) / 24;
  if (options.Contains(paoNextPlaylist)) slot += DatabaseActionHour;
  const TDateTime firstSlot = slot;

  const TTarget target = GetTarget(iDefaultPlaylist);
  auto versions = std::dynamic_pointer_cast<IDatabasePlaylistTarget>(target.Control);
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  int loaded = 0;
  // Hours already loaded count towards the number asked for, but hours missing from the local day
  // do not. Three hours from 01:00 on a day without 02:00 are 01:00, 03:00 and 04:00.
  for (int counted = 0; counted < hours;) {
    if (!DatabaseActionHourExists(slot)) {
      slot += DatabaseActionHour;
      continue;
    }
    // Snaps back to the exact hour, since repeatedly adding 1/24 drifts.
    slot = std::round(slot * 24) / 24;
    if (options.Contains(paoSkipExistingHours) && target.Control->ContainsSlot(slot)) {
      Log(lcInfo, "Playlist for " + DatabaseActionSlotText(slot) + " is already loaded, skipping");
      slot += DatabaseActionHour;
      ++counted;
      continue;
    }
    std::string version;
    IPlaylistPtr hour = FetchHour(slot, options, version);
    if (versions) versions->SetLastKnownDatabasePlaylistVersion(slot, version);
    result->Append(hour, true);
    ++loaded;
    slot += DatabaseActionHour;
    ++counted;
  }
  // Leaves before the target is touched, so a load whose hours were all skipped does not clear the
  // playlist.
  if (loaded == 0) {
    Log(lcInfo, "No playlists were loaded");
    return;
  }
  // Here hours were fetched, but together they hold no items.
  if (options.Contains(paoErrorIfEmpty) && result->GetCount() == 0)
    throw EMessage("The retrieved database playlist is empty.");
  if (options.Contains(paoSkipToCurrentTime)) {
    result->SetBaseTime(firstSlot);
    const TDateTime now = Instance().FakeNow();
    TUpdateScope update(*result);
    for (int t = 0; t < result->GetCount(); ++t) {
      IPlaylistItemMetadataPtr metadata = result->GetMetadata(t);
      TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
      if (metadata->GetState() != pisNormal || flags.Contains(pisfOverflow) || !flags.Contains(pisfRealtime)) continue;
      // Looks for the first item t that starts after now. With starts at 12:00, 12:04 and 12:08
      // and now at 12:05, t is 2, so only item 0 is marked skipped and item 1 stays. If no item
      // starts later, nothing is marked.
      if (result->GetStartTime(t, sttCalculated) <= now) continue;
      // The element before the first one still to come is the one on air now.
      for (int i = 0; i <= t - 2; ++i) result->GetMetadata(i)->SetState(pisSkipped);
      break;
    }
    update.End();
  }
  TUpdateScope update(*target.Control);
  switch (iPlacement) {
    case dppLoad:
      target.Control->Assign(result);
      break;
    case dppLoadAndPlay:
      target.Control->Assign(result);
      Start(target, target.Automation->IsPlaying());
      break;
    case dppInsert:
    case dppInsertAndPlay:
      target.Control->InsertList(InsertPosition(target), result, true);
      if (iPlacement == dppInsertAndPlay) Start(target, target.Automation->IsPlaying());
      break;
    case dppAppend:
      target.Control->Append(result, true);
      break;
  }
  update.End();
}

// ---------------------------------------------------------------- registration

namespace {

// In the order in which stored lists, dialogs and menus meet them.
template <class... T>
struct TDatabaseActionClassList {
  // The fold visits the classes from left to right. Describe and Register expand the same list, so
  // their order and content cannot drift apart.
  static void Describe(TModuleDescription& d) { (d.ProvidesClass<T>(IAction::IID), ...); }
  static void Register(TFactoryRegistry& iFactory) { (iFactory.RegisterClass<T>(IAction::IID), ...); }
};
using TDatabaseActionClasses =
    TDatabaseActionClassList<TDatabaseLoadPlaylistAction, TDatabaseLoadAndPlayPlaylistAction,
                             TDatabaseInsertPlaylistAction, TDatabaseInsertAndPlayPlaylistAction,
                             TDatabaseAppendPlaylistAction, TDatabaseSyncAction>;

}  // namespace

void DescribeDatabaseActions(TModuleDescription& d) { TDatabaseActionClasses::Describe(d); }

void RegisterDatabaseActions(TFactoryRegistry& iFactory) { TDatabaseActionClasses::Register(iFactory); }

}  // namespace skarvel
