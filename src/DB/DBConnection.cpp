/*
 * Turns stored settings into database access objects and sends playlist, item, search and play log
 * requests through them. Reads mostly use the access that connecting stores in fCurrentAccess,
 * while saves, log sending and caching sign in separately so that they don't depend on it. Logger
 * messages about started and stopped items become entries in an outbox file, which is flushed at
 * once and again on the connected tick. A second thread, started once the message queue exists,
 * saves the coming hours' playlists to disk while connected. Settings shared between these threads
 * are read and written under the object's read and update scopes.
 */
#include "DB/DBConnection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "Classes/core/DebugTools.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/DBAuthManager.h"
#include "DB/DBManagerStart.h"
#include "Instance/services/InstanceRunInfo.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {
namespace {

// The keys of the storage location lists: override, backup, cache.
const char* const DBConnectionLocationKeys[] = {"StorageLocation", "BackupStorageLocation", "CacheStorageLocation"};
// Each outbox entry carries its request path, so an entry that still waits is later sent to the
// path it was queued with, whatever stands here by then.
constexpr const char* DBConnectionStartRequest = "/playlistlog/start";
constexpr const char* DBConnectionStopRequest = "/playlistlog/stop";

// Rounds down to the full hour in units of a day: 14:20 is 14.33 hours after midnight, floor gives
// 14, and 14 / 24 is the day fraction returned.
TDateTime DBConnectionHourStart(TDateTime iValue) {
  // A little over a millisecond, so that an hour's exact start is not taken for the hour before.
  return std::floor(iValue * 24 + 1e-7) / 24;
}

std::string DBConnectionHourName(TDateTime iHourStart) {
  // Hour starts are sums of 1/24 and may fall a hair short of the hour. Without the added 1e-8 of
  // a day, just under a millisecond, 14:00 could decode as 13:59:59 and name the file of hour 13.
  TDateTimeParts p = DecodeDateTime(iHourStart + 1e-8);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d.skp", p.Year, p.Month, p.Day, p.Hour);
  return text;
}

// True for errors by which the database refused the entry itself: sending
// it again would fail again and hold back every entry behind it.
bool DBConnectionEntryRefused(const std::exception& iError) {
  // These two count as a verdict on the entry's content although they carry no SQL error kind.
  if (dynamic_cast<const EDBBackendException*>(&iError) || dynamic_cast<const EConvertError*>(&iError)) return true;
  auto sql = dynamic_cast<const ESQLError*>(&iError);
  // An error of another type, such as a failed sign-in, says nothing about the entry, so it stays
  // queued.
  if (!sql) return false;
  switch (sql->GetKind()) {
    case ekSyntax:
    case ekObjectNotExists:
    case ekUniqueViolation:
    case ekForeignKeyViolation:
    case ekNotNullViolation:
      return true;
    // Any other SQL error kind is taken as passing trouble: the entry is kept and sent again
    // later.
    default:
      return false;
  }
}

}  // namespace

// The test is made byte by byte, so a letter outside ASCII becomes one underscore per byte. Dots
// are replaced too: ".." gives "__" and "main.1" gives "main_1". Different names can therefore end
// up the same, as "a b" and "a_b" do.
std::string DBSafeFileNamePart(const std::string& iText) {
  std::string result;
  for (char c : iText) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    result += plain ? c : '_';
  }
  // An empty name would make a path with an empty folder part or a file called just ".json".
  return result.empty() ? "_" : result;
}

TBaseDBConnection::TBaseDBConnection(IInstanceData& iInstance) : TBaseDatabase(iInstance) {}

TBaseDBConnection::~TBaseDBConnection() = default;

// The observer is registered here and not in the constructor because it needs the message handle,
// which belongs to the queue. The thread's loop calls virtual methods, which is a second reason to
// wait until construction is over.
void TBaseDBConnection::AfterMessageQueueCreated() {
  TBaseDatabase::AfterMessageQueueCreated();
  fPlaylistCacheThread = std::make_unique<TSimpleThread>(true, [this] { PlaylistCacheLoop(); }, "PlaylistCacheThread");
  fPlaylistCacheThread->Start();
  if (auto logger = Instance().GetLogger()) logger->AddObserver(GetMessageHandle());
}

// Undoes AfterMessageQueueCreated before the base tears down: first no new play messages, then no
// cache thread, whose loop uses this object's methods and fields. It can't be left to the
// destructor, where the virtual calls of a class derived from this one would no longer reach it.
void TBaseDBConnection::BeforeDestruction() {
  if (auto logger = Instance().GetLogger()) logger->RemoveObserver(GetMessageHandle());
  fPlaylistCacheThread.reset();
  TBaseDatabase::BeforeDestruction();
}

// ---------------------------------------------------------------- settings

TDBAuthData TBaseDBConnection::GetDefaultAuthData() {
  TReadScope read(*this);
  return {fAuthMethod, fAuthUser, fAuthPassword, fAuthToken};
}

// The four fields change in one update, and GetDefaultAuthData reads them in one scope, so a
// sign-in doesn't pair a new user with an old password.
void TBaseDBConnection::SetAuthData(const TDBAuthData& iValue) {
  TUpdateScope update(*this);
  WriteField(fAuthMethod, iValue.Method);
  WriteField(fAuthUser, iValue.User);
  WriteField(fAuthPassword, iValue.Password);
  WriteField(fAuthToken, iValue.Token);
  update.End();
}

// oList must be one of this object's own lists, since the scope guards this object only.
void TBaseDBConnection::SetLocations(TLocationList& oList, const TLocationList& iValue) {
  TUpdateScope update(*this);
  oList = iValue;
  update.End();
}

IConfigValuesPtr TBaseDBConnection::DoGetConfig() {
  IConfigValuesPtr values = TBaseDatabase::DoGetConfig();
  values->WriteString("AuthMethod", DBEnumKey(fAuthMethod));
  const auto& options = DBEnumDescription<TDBOption>();
  // The option's number serves both as index into the key description and as enum value, so the
  // two must keep the same order.
  for (int i = 0; i < options.Count(); ++i)
    values->WriteString(options.Key(i), fOptions.Contains(static_cast<TDBOption>(i)) ? "on" : "off");
  // Each entry becomes one key made of prefix and storage number: storage 7 in the backup list is
  // written as "BackupStorageLocation7".
  for (const auto& [prefix, list] : {std::pair{DBConnectionLocationKeys[0], &fOverrideLocations},
                                     std::pair{DBConnectionLocationKeys[1], &fBackupLocations},
                                     std::pair{DBConnectionLocationKeys[2], &fCacheLocations}})
    for (const auto& [storage, folder] : *list) values->WriteString(prefix + storage, folder);
  return values;
}

void TBaseDBConnection::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseDatabase::DoSetConfig(iValues);
  // A missing or unknown key falls back to user and password.
  if (!DBEnumFromKey(iValues->ReadString("AuthMethod", ""), fAuthMethod)) fAuthMethod = amCredentials;
  const auto& options = DBEnumDescription<TDBOption>();
  for (int i = 0; i < options.Count(); ++i) {
    auto option = static_cast<TDBOption>(i);
    // The present state is the default, so an option the configuration doesn't mention stays as it
    // is.
    if (iValues->ReadOnOff(options.Key(i), fOptions.Contains(option)))
      fOptions.Include(option);
    else
      fOptions.Exclude(option);
  }
  // "<prefix><storage number>" keys; a suffix that is not all digits names no storage.
  TLocationList* lists[] = {&fOverrideLocations, &fBackupLocations, &fCacheLocations};
  // Lists are replaced, not merged: a storage missing from the configuration loses its folder.
  for (TLocationList* list : lists) list->clear();
  for (int i = 0; i < iValues->GetCount(); ++i) {
    const std::string name = iValues->GetName(i);
    for (size_t k = 0; k < 3; ++k) {
      const std::string prefix = DBConnectionLocationKeys[k];
      // The prefix must stand at the very start, so "CacheStorageLocation3" isn't also taken for
      // "StorageLocation" with a suffix. A bare prefix with no number is skipped as well.
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string storage = name.substr(prefix.size());
      // The number stays text, so "3" and "03" are different storages. With a repeated key the
      // first value wins, as emplace doesn't overwrite.
      if (std::all_of(storage.begin(), storage.end(), [](char c) { return c >= '0' && c <= '9'; }))
        lists[k]->emplace(storage, iValues->GetValueFromIndex(i));
    }
  }
}

// Follows a change of the administrator's password, but only if this connection signs in as that
// user with exactly the old password. Otherwise nothing is written and the result is false.
bool TBaseDBConnection::AdminPasswordChanged(const std::string& iOld, const std::string& iNew) {
  TDBAuthData auth = GetDefaultAuthData();
  if (auth.Method != amCredentials || auth.User != DB_ADMIN_USER || auth.Password != iOld) return false;
  auth.Password = iNew;
  SetAuthData(auth);
  return true;
}

// ---------------------------------------------------------------- accesses and connecting

IDBAccessPtr TBaseDBConnection::CreateAccess(bool iPersistentBackend) {
  TDBAuthData auth = GetDefaultAuthData();
  // A connection that names its user but keeps no password (the root's first
  // database keeps none) signs in with the password of the environment.
  const bool passwordOfEnvironment = auth.Method == amCredentials && !auth.User.empty() && auth.Password.empty();
  // Stays null when the variable isn't set. The sign-in is then still tried with an empty
  // password, and the null pointer later selects the wording of the error.
  const char* password = passwordOfEnvironment ? std::getenv(DBManagerPasswordVariable) : nullptr;
  if (password) auth.Password = password;
  try {
    return CreateAccessWithAuthentication(auth, iPersistentBackend);
  } catch (const EAccessDenied& e) {
    // A refused token has nothing to do with the password hints below, so that error passes on
    // unchanged.
    if (auth.Method != amCredentials) throw;
    if (!passwordOfEnvironment)
      throw EAccessDenied(std::string(e.what()) + " to the user " + auth.User + " of database " + GetDatabaseID() +
                          ": the user and password its connection keeps are refused; change them in the connection's "
                          "settings, or clear the password there and give it in the environment variable " +
                          DBManagerPasswordVariable);
    throw EAccessDenied(std::string(e.what()) + " to the user " + auth.User + " of database " + GetDatabaseID() +
                        ": its connection keeps no password, " +
                        (password ? std::string("and the one in ") + DBManagerPasswordVariable + " is refused"
                                  : std::string("give it in the environment variable ") + DBManagerPasswordVariable));
  }
}

std::string TBaseDBConnection::DoDescribeConnection() {
  std::string details = "ID " + (fDatabaseID.empty() ? std::string("not set") : fDatabaseID);
  if (const std::string location = DoDescribeLocation(); !location.empty()) details += ", " + location;
  if (fAuthMethod == amToken)
    details += ", signed in by token";
  else if (!fAuthUser.empty())
    details += ", user " + fAuthUser;
  return TBaseDatabase::DoDescribeConnection() + " (" + details + ")";
}

// A null access fails the cast too, so callers get an exception and needn't check the result.
std::shared_ptr<TDBAccess> TBaseDBConnection::AccessOf(const IDBAccessPtr& iAccess) {
  auto access = std::dynamic_pointer_cast<TDBAccess>(iAccess);
  if (!access) throw EIntfCastError("Interface not supported");
  return access;
}

// One scope spans the reads, so an access isn't built from settings caught halfway through a
// change.
TDBAccessConfig TBaseDBConnection::FillAccessConfig() {
  TReadScope read(*this);
  TDBAccessConfig config;
  config.DatabaseCaption = DoGetCaption();
  config.DefaultStation = fDefaultStation;
  config.InboxFolder = fInboxFolder;
  config.OverrideLocations = fOverrideLocations;
  config.BackupLocations = fBackupLocations;
  config.CacheLocations = fCacheLocations;
  config.Options = fOptions;
  return config;
}

IPlaylistPtr TBaseDBConnection::GetPlaylistWithVersion(TDateTime iSlot, int iSubPlaylist, std::string& oVersion) {
  TDBPlaylistVersionInfo version;
  IPlaylistPtr playlist = AccessOf(CreateAccess(true))->GetPlaylist(iSlot, GetDefaultStation(), iSubPlaylist, version);
  oVersion = version.Version;
  return playlist;
}

IDBAccessPtr TBaseDBConnection::GetCurrentAccess() {
  TReadScope read(*this);
  if (!fCurrentAccess) throw ENotConnected("Not connected");
  return fCurrentAccess;
}

// iPersistentBackend matters only when a new access has to be made; an open one is returned as it
// is. The scope stays open over CreateAccess, which reads the sign-in data in a nested one.
IDBAccessPtr TBaseDBConnection::CreateOrReuseAccess(bool iPersistentBackend) {
  TReadScope read(*this);
  return fCurrentAccess ? fCurrentAccess : CreateAccess(iPersistentBackend);
}

void TBaseDBConnection::DoConnect() {
  fCurrentAccess = CreateAccess(false);
  auto access = AccessOf(fCurrentAccess);
  std::string found = access->GetDatabaseID();
  // The comparison is exact. It keeps plays and cache files, which are filed under the configured
  // ID, from being mixed with those of another database reached at the same address.
  if (found != fDatabaseID)
    throw EMessage("Database ID does not match. Expected: " + fDatabaseID + ". Found: " + found);
  // The list object is refilled and not replaced, so those who already hold it from
  // GetStandardAttributes see the new definitions.
  fStandardAttributes->Clear();
  if (auto attributes = access->GetStandardAttributes()) fStandardAttributes->Merge(attributes);
}

void TBaseDBConnection::DoDisconnect() { fCurrentAccess.reset(); }

IStandardAttributeListPtr TBaseDBConnection::GetStandardAttributes() {
  TReadScope read(*this);
  if (fEnabled && !fStandardAttributesFetched) {
    try {
      // An access of its own: the connection may not be open yet.
      auto attributes = AccessOf(CreateAccess(false))->GetStandardAttributes();
      // Reached only once the fetch has succeeded, so a failure leaves the former definitions in
      // place. A null answer counts as fetched and leaves the list empty.
      fStandardAttributes->Clear();
      if (attributes) fStandardAttributes->Merge(attributes);
      fStandardAttributesFetched = true;
    } catch (const std::exception&) {
      // Tried again on the next call.
    }
  }
  return fStandardAttributes;
}

std::shared_ptr<IAutoMixRuleList> TBaseDBConnection::GetAutoMixRules() {
  TReadScope read(*this);
  if (fCurrentAccess) return AccessOf(fCurrentAccess)->GetAutoMixRules(fDefaultStation);
  return CreateInstanceObject<TAutoMixRuleList>(Instance());
}

// Plays left over from a failed send get another try here. Otherwise they would wait until the
// next play is queued.
void TBaseDBConnection::DoConnectedTick() { FlushPlayLog(); }

// ---------------------------------------------------------------- IDatabase through the current access

IPlaylistPtr TBaseDBConnection::GetPlaylist(TDateTime iSlot, int iSubPlaylist) {
  TDBPlaylistVersionInfo unused;
  return AccessOf(GetCurrentAccess())->GetPlaylist(iSlot, GetDefaultStation(), iSubPlaylist, unused);
}

IPlaylistItemPtr TBaseDBConnection::CreatePlaylistItem(const std::string& iID) {
  return AccessOf(GetCurrentAccess())->CreatePlaylistItem(iID, false);
}

void TBaseDBConnection::SavePlaylistItem(const IPlaylistItemPtr& iItem) {
  // An access of its own: the save must not wait for, or disturb, the connect thread's access.
  auto access = AccessOf(CreateAccess(false));
  // An item of another database has no record here to update, so it's added; an item of this one
  // is updated.
  if (iItem->GetDatabase() != GetUniqueID())
    access->AddPlaylistItem(iItem, "");
  else
    access->UpdatePlaylistItem(iItem);
}

void TBaseDBConnection::SavePlaylist(const IPlaylistPtr& iPlaylist, TDateTime iSlot, int iSubPlaylist) {
  AccessOf(CreateAccess(false))->SavePlaylist(GetDefaultStation(), iSlot, iSubPlaylist, iPlaylist);
}

std::vector<std::pair<std::string, int>> TBaseDBConnection::GetSubPlaylists() {
  std::vector<std::pair<std::string, int>> result;
  if (GetState() != dsConnected) {
    result = TBaseDatabase::GetSubPlaylists();
    for (int i = 1; i <= 64; ++i) result.emplace_back("Category " + std::to_string(i), 3600);
    return result;
  }
  // Durations lose their fraction: 3599.9 seconds becomes 3599.
  for (const auto& sub : AccessOf(GetCurrentAccess())->GetSubPlaylists())
    result.emplace_back(sub.Name, static_cast<int>(std::trunc(sub.TargetDuration)));
  return result;
}

void TBaseDBConnection::SearchItems(const IPlaylistPtr& iResult, const std::string& iTerm,
                                    TDatabaseSearchFields iFields, int iLimit) {
  TUpdateScope update(*iResult);
  auto access = AccessOf(GetCurrentAccess());
  auto parameters = TStringsAdapter::Create();
  parameters->Add("search=" + iTerm);
  parameters->Add("fields=" + TEnumSet<TDatabaseSearchFields>::ToString(iFields));
  parameters->Add("icons=true");
  parameters->Add("limit=" + std::to_string(iLimit));
  auto answer = access->ProcessRequestForStation("GET", "/items", GetDefaultStation(), parameters)->AsArray();
  // The access that answered also builds the items, and they are added in the order of the answer.
  for (const auto& element : *answer) iResult->Add(access->DeserializePlaylistItem(element->AsObject()));
  update.End();
}

IPlaylistItemPtr TBaseDBConnection::ReverseLookup(const std::string& iFilename) {
  return AccessOf(GetCurrentAccess())->ReverseLookup(iFilename);
}

// ---------------------------------------------------------------- play log

bool TBaseDBConnection::BelongsHere(const IPlaylistItemPtr& iItem) {
  // The item's GetDatabaseID is its own ID inside its database, not the database's. A file without
  // such an ID, or an item from elsewhere, would have no matching record to log against.
  return iItem && !iItem->GetDatabaseID().empty() && iItem->GetDatabase() == GetUniqueID();
}

TDBPlayLogOutbox& TBaseDBConnection::Outbox() {
  // Read before fOutboxLock is taken, so that the connection's lock isn't requested while holding
  // the outbox's.
  std::string id = GetDatabaseID();
  std::lock_guard guard(fOutboxLock);
  // A changed database ID opens another file, so plays waiting for the former database aren't sent
  // to the new one. The returned reference is good only as long as the ID stays the same.
  if (!fOutbox || fOutboxDatabaseID != id) {
    fOutbox = std::make_unique<TDBPlayLogOutbox>(Instance().GetRootFolder() + "PlayLogOutbox/" +
                                                 DBSafeFileNamePart(id) + ".json");
    fOutboxDatabaseID = id;
  }
  return *fOutbox;
}

void TBaseDBConnection::QueuePlayLog(const std::string& iRequest, const IPersistentObjectPtr& iBody) {
  // The entry is stored before sending is tried, so a failed send loses nothing. The station is
  // fixed now: changing the default station later doesn't move plays that already wait.
  Outbox().Add({iRequest, GetDefaultStation(), iBody});
  FlushPlayLog();
}

int TBaseDBConnection::GetListenerCount() { return CurrentListenerCount(Instance()); }

void TBaseDBConnection::LogPlayStart(const IPlaylistItemPtr& iItem, bool iOnAir, const std::string& iPlaybackID) {
  TDBOptions options = GetOptions();
  if (options.Contains(dboDisableInternalLogging) || !BelongsHere(iItem)) return;
  if (!iOnAir && options.Contains(dboDisableLoggingOffAir)) return;
  TDateTimeParts t = DecodeDateTime(Instance().FakeNow());
  // The time is stamped when the play starts, so an entry sent hours later still tells when the
  // item ran.
  char time[32];
  std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second);
  auto body = CreatePersistentObject();
  body->SetString("Item", iItem->GetDatabaseID())
      ->SetString("Time", time)
      ->SetString("Studio", Instance().GetInstanceName())
      ->SetString("Station", GetDefaultStation())
      ->SetString("PlaybackID", iPlaybackID)
      ->SetNumber("Listeners", GetListenerCount());
  QueuePlayLog(DBConnectionStartRequest, body);
}

void TBaseDBConnection::LogPlayStop(const IPlaylistItemPtr& iItem, const std::string& iPlaybackID, double iDuration) {
  if (GetOptions().Contains(dboDisableInternalLogging) || !BelongsHere(iItem)) return;
  auto body = CreatePersistentObject();
  // No time is sent; the playback ID ties this entry to its start, and the duration tells how long
  // it ran.
  body->SetString("Item", iItem->GetDatabaseID())
      ->SetString("PlaybackID", iPlaybackID)
      ->SetNumber("Duration", iDuration)
      ->SetNumber("Listeners", GetListenerCount());
  QueuePlayLog(DBConnectionStopRequest, body);
}

bool TBaseDBConnection::FlushPlayLog() {
  TDBPlayLogOutbox& outbox = Outbox();
  if (outbox.Count() == 0) return true;
  // What needs the connection's own lock is taken before the outbox's: the
  // connect thread holds the connection's lock while it looks at the outbox.
  const std::string caption = GetCaption();
  std::shared_ptr<TDBAccess> access;
  std::string error;
  try {
    // An access of its own: the current one may sit on a connection the server dropped.
    access = AccessOf(CreateAccess(false));
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (access)
    outbox.Flush(
        [&](const TDBPlayLogEntry& e) {
          try {
            access->ProcessRequestForStation("POST", e.Request, e.Station, nullptr, e.Body);
          } catch (const std::exception& error) {
            // Rethrowing makes the send count as failed, so the entry is kept. Swallowing a
            // refusal lets Flush treat the entry as done and go on to the next.
            if (!DBConnectionEntryRefused(error)) throw;
            Log(lcError, "Error writing log entry into database " + caption + ": " + error.what() +
                             " (entry dropped: " + e.Body->AsJSon(false, false) + ")");
          }
        },
        error);
  if (!error.empty()) {
    // Covers both a failed sign-in, where the outbox wasn't touched, and a send that broke off.
    Log(lcError, "Error writing log entry into database " + caption + ": " + error);
    return false;
  }
  return true;
}

size_t TBaseDBConnection::PendingPlayLogEntries() { return Outbox().Count(); }

void TBaseDBConnection::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseDatabase::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_ITEM_START && iMessage.MessageType != MSG_ITEM_STOP) return;
  // Plays are kept while the database is away; only a connection that was turned off drops them.
  if (!fActive || !fEnabled) return;
  try {
    // Null when the message carries something other than a playlist item; BelongsHere then turns
    // it away. A start holds the on-air flag at 2 and the playback ID at 3, a stop the playback ID
    // at 3 and the duration at 4.
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(iMessage.ExtData);
    if (iMessage.MessageType == MSG_ITEM_START)
      LogPlayStart(item, iMessage.DataAt(2).AsBoolean(), iMessage.DataAt(3).AsString());
    else
      LogPlayStop(item, iMessage.DataAt(3).AsString(), iMessage.DataAt(4).AsDouble());
  } catch (const std::exception& e) {
    Log(lcError, "Error writing log entry into database " + GetCaption() + ": " + e.what());
    SaveDebugBugReport(Instance(), false);
  }
}

// ---------------------------------------------------------------- hour-playlist cache

bool TBaseDBConnection::KeepsPlaylistCache() {
  auto runInfo = Instance().GetService<IInstanceRunInfo>();
  return runInfo && runInfo->GetRunMode() == rmPlayout;
}

std::string TBaseDBConnection::GetPlaylistCacheFolder() {
  TReadScope read(*this);
  // Both names come from settings: neither may lead out of the cache folder.
  return Instance().GetRootFolder() + "PlaylistCache/" + DBSafeFileNamePart(fDatabaseID) + "/" +
         DBSafeFileNamePart(fDefaultStation) + "/";
}

std::string TBaseDBConnection::GetPlaylistCacheFilename(TDateTime iHourStart) {
  return GetPlaylistCacheFolder() + DBConnectionHourName(iHourStart);
}

// Saves first and deletes afterwards. If signing in fails, the outer handler is reached before
// either step, so the files on disk stay usable while the database is away.
void TBaseDBConnection::CachePlaylists() {
  try {
    Log(lcDebug, "Caching playlists for " + GetCaption());
    TDateTime hour = DBConnectionHourStart(Now());
    const TDateTime currentHour = hour;
    std::shared_ptr<TDBAccess> access = AccessOf(CreateAccess(false));
    TSimpleThread* thread = TSimpleThread::Current();
    for (int i = 0; i < GetPlaylistCacheHours(); ++i) {
      // Checked before each hour, so that shutdown waits for one playlist at most and not for the
      // whole run. The pointer may be null when the caller isn't such a thread.
      if (thread && thread->Terminated()) return;
      std::string filename = GetPlaylistCacheFilename(hour);
      // A failed hour is logged and the loop goes on with the next. If the fetch was what failed,
      // that hour's earlier file is left as it was.
      try {
        std::filesystem::create_directories(std::filesystem::path(filename).parent_path());
        TDBPlaylistVersionInfo unused;
        IPlaylistPtr playlist = access->GetPlaylist(hour, GetDefaultStation(), 0, unused);
        playlist->SaveToFile(filename);
      } catch (const std::exception& e) {
        Log(lcError, "Error creating playlist cache file " + filename + ": " + e.what());
        SaveDebugBugReport(Instance(), false);
      }
      hour += 1.0 / 24;
    }
    if (thread && thread->Terminated()) return;
    // Only names of the form DBConnectionHourName writes are considered, so other files in the
    // folder are left alone. The two must change together.
    static const std::regex pattern(R"(^(\d\d\d\d)-(\d\d)-(\d\d)-(\d\d)\.skp)");
    std::string folder = GetPlaylistCacheFolder();
    std::error_code ec;
    // With the error code given, a folder that doesn't exist yields no entries instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      std::string name = entry.path().filename().string();
      std::smatch m;
      if (!entry.is_regular_file() || !std::regex_search(name, m, pattern)) continue;
      try {
        TDateTimeParts parts;
        parts.Year = std::stoi(m[1]);
        parts.Month = std::stoi(m[2]);
        parts.Day = std::stoi(m[3]);
        parts.Hour = std::stoi(m[4]);
        TDateTime start = 0;
        // Digits can fit the pattern without being a date, such as month 13. That file is logged
        // and kept.
        if (!TryEncodeDateTime(parts, start)) throw EConvertError("'" + name + "' is not a valid date and time");
        // At 14:20 the current hour is 14:00: the file of hour 13 goes and that of hour 14 stays.
        // The margin of about 9 ms keeps rounding from deleting the current hour's file.
        if (start < currentHour - 1e-7) {
          Log(lcDebug, "Deleting playlist cache file " + folder + name);
          std::filesystem::remove(entry.path(), ec);
        }
      } catch (const std::exception& e) {
        Log(lcError, "Error deleting playlist cache file " + folder + name + ": " + e.what());
      }
    }
  } catch (const std::exception& e) {
    Log(lcError, std::string("Error caching playlists: ") + e.what());
    SaveDebugBugReport(Instance(), false);
  }
}

// Looks every PlaylistCacheWait whether a run is due. A return inside the lambda ends only that
// look; the wait still follows.
void TBaseDBConnection::PlaylistCacheLoop() {
  TSimpleThread* thread = TSimpleThread::Current();
  while (!thread->Terminated()) {
    RunGuarded("PlaylistCacheThread", [this] {
      if (!KeepsPlaylistCache() || GetState() != dsConnected || GetPlaylistCacheHours() <= 0) return;
      TDateTime now = Now();
      // Zero means no run yet, so the first one starts as soon as the database is connected. The
      // interval is in minutes and a day has 1440: 5 minutes are about 0.0035 days.
      if (fLastCacheRun != 0 && now - fLastCacheRun <= GetPlaylistCacheInterval() / 1440.0) return;
      CachePlaylists();
      // Set after the run, so the interval counts from its end. CachePlaylists handles its own
      // errors, so a failed run also waits out the full interval before the next.
      fLastCacheRun = Now();
    });
    thread->WaitForEvent(PlaylistCacheWait);
  }
}

}  // namespace skarvel
