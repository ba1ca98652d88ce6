// Routes of the hour playlists: the overview of a period, loading and saving
// one hour with conflict detection, deleting periods, the hour attributes.
#include <cmath>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/text/Tools.h"
#include "DB/PlaylistVersionInfo.h"
#include "DB/SQLDBItemStorage.h"
#include "DB/SQLDBRoutes.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistItemMetadata.h"

namespace skarvel {
namespace {

using TPlaylistVersion = TDBPlaylistVersionInfo;

// The key of one stored hour, shared by the tables "playlist" and "playlist_info". Sub-playlist 0
// is the master playlist.
struct THour {
  int Station = 0;
  int SubPlaylist = 0;
  TDateTime Slot = 0;

  // The statement must have all three parameters. Those on playlist_attributes have no
  // :subplaylist and bind station and slot themselves.
  void Bind(const ISQLPreparedStatementPtr& iStatement) const {
    iStatement->SetIntByName("station", Station);
    iStatement->SetTimestampByName("slot", Slot);
    iStatement->SetIntByName("subplaylist", SubPlaylist);
  }
};

// Checks only that the number fits in 16 bits. Month 13 passes here and is refused when HourOf
// encodes the date.
int PathNumber(const TDBRequestContext& iContext, int iGroup) {
  int value = iContext.GroupInt(iGroup);
  if (value < 0 || value > 65535) throw ERangeError("Range check error");
  return value;
}

// The sub-playlist is the path group iSubPlaylistGroup, 0 when absent or when that is 0.
THour HourOf(const TDBRequestContext& iContext, int iSubPlaylistGroup) {
  TDateTimeParts parts;
  parts.Year = PathNumber(iContext, 1);
  parts.Month = PathNumber(iContext, 2);
  parts.Day = PathNumber(iContext, 3);
  parts.Hour = PathNumber(iContext, 4);
  THour hour;
  // Catches numbers that make no date together, such as 30 February, before any query uses the
  // slot.
  if (!TryEncodeDateTime(parts, hour.Slot)) throw EConvertError("Invalid argument to date encode");
  hour.Station = iContext.StationNumber;
  const std::string sub = iSubPlaylistGroup > 0 ? iContext.Group(iSubPlaylistGroup) : "";
  hour.SubPlaylist = sub.empty() ? 0 : TDBRequestContext::StrictInt(sub);
  return hour;
}

// An hour without a row in playlist_info gives the default record, and a NULL version gives "", so
// callers need no separate case for an hour never saved.
TPlaylistVersion LoadVersionInfo(const TDBRequestContext& iContext, const THour& iHour) {
  auto query = iContext.Prepare(
      "SELECT version, edit_user, edit_computer, edit_time FROM playlist_info WHERE station=:station AND slot=:slot "
      "AND subplaylist=:subplaylist");
  iHour.Bind(query);
  auto rows = query->ExecuteQueryPrepared();
  TPlaylistVersion version;
  if (rows->First()) {
    version.Version = rows->IsNull(1) ? "" : std::to_string(rows->GetInt(1));
    version.EditUser = rows->GetString(2);
    version.EditComputer = rows->GetString(3);
    version.EditTime = rows->IsNull(4) ? 0 : rows->GetTimestamp(4);
  }
  return version;
}

// The level is asked for the sub-playlist being written, not just for the station. Both ways of
// saving call this before they compare versions or change rows.
void RequireHourWriter(const TDBRequestContext& iContext, const THour& iHour) {
  iContext.Permissions().RequireUserLevel(iContext.StationText(), dbulDJ, std::to_string(iHour.SubPlaylist));
}

// The uploaded version record; a save over another version is a conflict
// unless "force" is given.
TPlaylistVersion CheckVersion(const TDBRequestContext& iContext, const THour& iHour,
                              const IPersistentObjectPtr& iUpload, TPlaylistVersion& oStored) {
  TPlaylistVersion uploaded;
  IPersistentObjectPtr info;
  // An upload without "VersionInfo" is compared with the version of a default record.
  if (iUpload->FindObject("VersionInfo", info)) uploaded.Load(info);
  oStored = LoadVersionInfo(iContext, iHour);
  // The versions are compared as text. With 7 stored and 6 uploaded the save ends here, and the
  // 409 answer carries the stored record, so the client can show whose edit it would overwrite.
  if (oStored.Version != uploaded.Version && iContext.Param("force").empty())
    throw EDBBackendException(409, "Conflict", oStored.Save()->AsJSon(true, true));
  int32_t stored = 0;
  // Counting goes on from the stored version, not the uploaded one: a forced save of version 5
  // over a stored 7 becomes 8. A stored version that is empty counts as 0, so the first save is 1.
  // User, computer and time stay as uploaded.
  if (!TryStrToInt32(oStored.Version, stored)) stored = 0;
  uploaded.Version = std::to_string(stored + 1);
  return uploaded;
}

void BindVersion(const ISQLPreparedStatementPtr& iStatement, const TPlaylistVersion& iVersion) {
  // CheckVersion has already turned the version into a number as text, so it must run before this.
  iStatement->SetIntByName("version", TDBRequestContext::StrictInt(iVersion.Version));
  iStatement->SetStringByName("edit_user", iVersion.EditUser);
  iStatement->SetStringByName("edit_computer", iVersion.EditComputer);
  // An edit time of 0 means unknown and is stored as NULL, which LoadVersionInfo turns back into
  // 0.
  iVersion.EditTime > 0 ? iStatement->SetTimestampByName("edit_time", iVersion.EditTime)
                        : iStatement->SetNullByName("edit_time", ftTimeStamp);
}

// SaveHour stores a fix time for these timings alone, and RestoreEntry reads it back for the same
// ones.
bool HasFixTime(TTiming iTiming) { return iTiming == timHard || iTiming == timSoft; }

// One entry of a stored hour: from its XML, a copy of the library item, or
// both; an entry that cannot be built becomes a dummy titled with the error.
IPlaylistItemPtr RestoreEntry(TDBRequestContext& iContext, const TDBItemDict& iLibrary, const ISQLResultSetPtr& r) {
  IInstanceData& instance = iContext.Backend.GetInstance();
  try {
    IPlaylistItemPtr item;
    // The three cases mirror what SaveHour writes: no item number means the XML is the whole
    // entry, a number without XML means the library item unchanged, and both mean a library item
    // customised in this hour.
    if (r->IsNull(1)) {
      item = CreatePlaylistItemFromXMLString(instance, r->GetMemo(2));
    } else {
      auto library = iLibrary.find(static_cast<int>(r->GetInt(1)));
      // This does not fail the request: the handler below catches it, and the message becomes the
      // title of the dummy.
      if (library == iLibrary.end()) throw EDBBackendException404("The requested resource was not found.");
      if (r->IsNull(2)) {
        // A clone, because the same library item can stand in the hour several times and the
        // timing set below belongs to one entry only.
        item = std::dynamic_pointer_cast<IPlaylistItem>(library->second.Item->Clone());
      } else {
        item = CreatePlaylistItemFromXMLString(instance, r->GetMemo(2));
        item->SetDatabaseID(std::to_string(r->GetInt(1)));
        // The library's current file name replaces the one from the XML, so a customised entry
        // follows when the library item gets another file.
        if (auto file = item->AsFile())
          if (auto libraryFile = library->second.Item->AsFile()) file->SetFilename(libraryFile->GetFilename());
      }
    }
    // SaveHour writes NULL for timNormal; the item then keeps the timing it was built with.
    if (!r->IsNull(3)) {
      TTiming timing = TEnum<TTiming>::FromKey(r->GetString(3), timNormal);
      item->SetTiming(timing);
      if (HasFixTime(timing) && !r->IsNull(4)) item->SetFixTime(r->GetTime(4));
    }
    return item;
  } catch (const std::exception& e) {
    // The dummy holds the place of the entry, so one broken entry neither fails the hour nor
    // shifts the others. LoadHour still gives it the state and unique ID of its row.
    auto dummy = CreateInstanceObject<TDummyPlaylistItem>(instance);
    dummy->SetTitle(e.what());
    return dummy;
  }
}

IPersistentStoragePtr LoadHour(TDBRequestContext& c) {
  c.Permissions().RequireStationRead(c.StationText());
  THour hour = HourOf(c, 6);
  // The library items are fetched together beforehand, so RestoreEntry looks them up in memory
  // instead of querying for each row. Entries without an item number live from their XML and are
  // left out.
  auto collect = c.Prepare(
      "SELECT item FROM playlist WHERE station=:station AND slot=:slot AND subplaylist=:subplaylist AND item IS NOT NULL");
  hour.Bind(collect);
  TDBItemDict library = LoadItemDict(c, ReadDBNumbers(collect), true);

  auto rows = c.Prepare(
      "SELECT item, xmldata, timing, fixtime, state, uniqueid, starttime, startposition, stoptime FROM playlist "
      "WHERE station=:station AND slot=:slot AND subplaylist=:subplaylist ORDER BY pos");
  hour.Bind(rows);
  auto entries = rows->ExecuteQueryPrepared();
  IInstanceData& instance = c.Backend.GetInstance();
  IPlaylistPtr playlist = instance.GetFactory().CreatePlaylist();
  TUpdateScope update(*playlist);
  while (entries->Next()) {
    IPlaylistItemPtr item = RestoreEntry(c, library, entries);
    auto metadata = CreateInstanceObject<TPlaylistItemMetadata>(instance);
    // An empty or unknown state key is read as pisNormal.
    metadata->SetState(TEnum<TPlaylistItemState>::FromKey(entries->GetString(5), pisNormal));
    metadata->SetUniqueID(entries->GetString(6));
    playlist->AddWithMetadata(item, metadata);
  }
  // Ended by hand, so that Save runs after the update is complete and not inside it.
  update.End();
  auto answer = playlist->Save(0);
  // The client sends this record back with its next save, where CheckVersion compares it.
  answer->SetObject("VersionInfo", LoadVersionInfo(c, hour).Save());
  return answer;
}

// Replaces the whole hour. The permission, the parsing of the upload and the version check come
// before the first DELETE, so a refused or conflicting save leaves the stored rows as they were.
IPersistentStoragePtr SaveHour(TDBRequestContext& c) {
  auto upload = c.UploadObject();
  THour hour = HourOf(c, 6);
  RequireHourWriter(c, hour);
  IPlaylistPtr playlist = c.Backend.GetInstance().GetFactory().CreatePlaylist();
  playlist->Load(upload);
  TPlaylistVersion stored;
  TPlaylistVersion version = CheckVersion(c, hour, upload, stored);

  auto del = c.Prepare("DELETE FROM playlist WHERE station=:station AND slot=:slot AND subplaylist=:subplaylist");
  hour.Bind(del);
  del->ExecuteUpdatePrepared();
  auto insert = c.Prepare(
      "INSERT INTO playlist (station, subplaylist, slot, pos, item, duration, xmldata, timing, fixtime, state, "
      "uniqueid, starttime, startposition, stoptime) VALUES (:station, :subplaylist, :slot, :pos, :item, :duration, "
      ":xmldata, :timing, :fixtime, :state, :uniqueid, :starttime, :startposition, :stoptime) ");
  {
    TReadScope read(*playlist);
    for (int i = 0; i < playlist->GetCount(); ++i) {
      IPlaylistItemPtr item = playlist->GetItem(i);
      auto metadata = playlist->GetMetadata(i);
      // The statement is reused for every entry, so each pass sets all parameters, the NULL ones
      // too; otherwise a value of the entry before could slip into this row.
      hour.Bind(insert);
      insert->SetIntByName("pos", i);
      int32_t library = 0;
      std::string id = item->GetDatabaseID();
      // Only an ID that is a number refers to the library. An entry with an empty or other ID is
      // stored complete as XML and does not depend on a library row.
      if (!id.empty() && TryStrToInt32(id, library)) {
        insert->SetIntByName("item", library);
        // XML is kept only where the entry may differ from its library item. With NULL,
        // RestoreEntry clones the library item, so later changes in the library show up in this
        // hour.
        if (item->GetCustomized() || item->HasSnapshot())
          insert->SetMemoByName("xmldata", item->GetFilteredXML(128));
        else
          insert->SetNullByName("xmldata", ftWideMemo);
      } else {
        insert->SetNullByName("item", ftInteger);
        insert->SetMemoByName("xmldata", item->GetXML(false));
      }
      // Stored with the entry so that the overview of a period can add up durations in SQL without
      // building the items.
      insert->SetFloatByName("duration", item->GetEffectivePlaybackDuration());
      TTiming timing = item->GetTiming();
      timing == timNormal ? insert->SetNullByName("timing", ftString)
                          : insert->SetStringByName("timing", TEnum<TTiming>::ToKey(timing));
      // The column holds a time of day, so the whole days are cut off: 45000.75 is stored as 0.75,
      // which is 18:00.
      HasFixTime(timing) ? insert->SetTimeByName("fixtime", item->GetFixTime() - std::floor(item->GetFixTime()))
                         : insert->SetNullByName("fixtime", ftTime);
      insert->SetStringByName("state", TEnum<TPlaylistItemState>::ToKey(metadata->GetState()));
      insert->SetStringByName("uniqueid", metadata->GetUniqueID());
      // A full save clears the play times; SaveHourInPart is what fills them in.
      insert->SetNullByName("starttime", ftDateTime);
      insert->SetNullByName("startposition", ftFloat);
      insert->SetNullByName("stoptime", ftDateTime);
      insert->ExecuteUpdatePrepared();
    }
  }
  // Deleting and inserting works the same whether or not the hour had a version row before.
  auto delInfo =
      c.Prepare("DELETE FROM playlist_info WHERE station=:station AND slot=:slot AND subplaylist=:subplaylist");
  hour.Bind(delInfo);
  delInfo->ExecuteUpdatePrepared();
  auto info = c.Prepare(
      "INSERT INTO playlist_info (station, slot, subplaylist, version, edit_user, edit_computer, edit_time) VALUES "
      "(:station, :slot, :subplaylist, :version, :edit_user, :edit_computer, :edit_time)");
  hour.Bind(info);
  BindVersion(info, version);
  info->ExecuteUpdatePrepared();
  // The client needs the new version number for its next save, or that one would be a conflict.
  return version.Save();
}

// Changes single entries found by their unique ID and leaves "pos" alone. Deletions leave gaps in
// the numbering, which do no harm to the order because LoadHour only sorts by it.
IPersistentStoragePtr SaveHourInPart(TDBRequestContext& c) {
  auto upload = c.UploadObject();
  THour hour = HourOf(c, 6);
  RequireHourWriter(c, hour);
  TPlaylistVersion stored;
  TPlaylistVersion version = CheckVersion(c, hour, upload, stored);
  IPersistentArrayPtr list;
  // Both lists are optional, and a missing or empty one is skipped. Deletions run first, so a
  // metadata update for an entry deleted in the same request matches no row.
  if (upload->FindArray("DeleteItems", list) && list->GetCount() > 0) {
    auto del = c.Prepare(
        "DELETE FROM playlist WHERE station=:station AND slot=:slot AND subplaylist=:subplaylist AND "
        "uniqueid=:uniqueid");
    for (const auto& id : *list) {
      hour.Bind(del);
      del->SetStringByName("uniqueid", id->AsString()->GetValue());
      del->ExecuteUpdatePrepared();
    }
  }
  if (upload->FindArray("UpdateMetadata", list) && list->GetCount() > 0) {
    auto update = c.Prepare(
        "UPDATE playlist SET state=:state, starttime=:starttime, startposition=:startposition, stoptime=:stoptime "
        "WHERE station=:station AND slot=:slot AND subplaylist=:subplaylist AND uniqueid=:uniqueid");
    for (const auto& element : *list) {
      auto entry = element->AsObject();
      hour.Bind(update);
      update->SetStringByName("uniqueid", entry->FindString("ID", ""));
      // The key is stored as sent; LoadHour reads one it does not know as pisNormal.
      update->SetStringByName("state", entry->FindString("State", ""));
      TDateTime start = ISO8601ToDateTime(entry->FindString("StartTime", ""), 0);
      TDateTime stop = ISO8601ToDateTime(entry->FindString("StopTime", ""), 0);
      // Without a readable start time the entry counts as not played, so a start position or stop
      // time sent along is dropped. A start without a stop is valid and leaves only stoptime NULL.
      if (start == 0) {
        update->SetNullByName("starttime", ftDateTime);
        update->SetNullByName("startposition", ftFloat);
        update->SetNullByName("stoptime", ftDateTime);
      } else {
        update->SetTimestampByName("starttime", start);
        update->SetFloatByName("startposition", entry->FindNumber("StartPosition", 0));
        stop == 0 ? update->SetNullByName("stoptime", ftDateTime) : update->SetTimestampByName("stoptime", stop);
      }
      update->ExecuteUpdatePrepared();
    }
  }
  auto info = c.Prepare(
      "UPDATE playlist_info SET version=:version, edit_user=:edit_user, edit_computer=:edit_computer, "
      "edit_time=:edit_time WHERE station=:station AND slot=:slot AND subplaylist=:subplaylist");
  hour.Bind(info);
  BindVersion(info, version);
  info->ExecuteUpdatePrepared();
  return version.Save();
}

// A missing or unreadable parameter gives 0.
TDateTime ParamDateTime(const TDBRequestContext& iContext, const std::string& iName) {
  return ISO8601ToDateTime(iContext.Param(iName), 0);
}

// A missing or unreadable number means the master playlist, 0.
int ParamSubPlaylist(const TDBRequestContext& iContext) {
  int32_t value = 0;
  return TryStrToInt32(iContext.Param("subplaylist"), value) ? value : 0;
}

}  // namespace

void AddPlaylistRoutes(std::vector<TDBRoute>& ioRoutes) {
  TDBRouteAdder add{ioRoutes};
  // The sub-playlist is group 6, inside the optional group 5 that also holds the slash.
  // ".../2024/3/5/14" therefore means sub-playlist 0 and ".../2024/3/5/14/2" sub-playlist 2.
  const char* const hourPattern = "^/playlists/(\\d+)/(\\d+)/(\\d+)/(\\d+)(/(\\d+))?$";

  add("GET", "^/playlists$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    c.Permissions().RequireStationRead(c.StationText());
    int subPlaylist = ParamSubPlaylist(c);
    TDateTime from = ParamDateTime(c, "from"), to = ParamDateTime(c, "to");
    auto answer = CreatePersistentArray();
    // Brings the two queries together by hour. The key is the time as text, so a match does not
    // hang on comparing floating-point values.
    std::map<std::string, IPersistentObjectPtr> bySlot;
    auto newEntry = [&](TDateTime iSlot) {
      auto entry = answer->AddObject();
      entry->SetString("Time", DBDateTimeText(iSlot))->SetNumber("ItemCount", 0)->SetNumber("Duration", 0);
      entry->CreateObject("Attributes");
      bySlot[DBDateTimeText(iSlot)] = entry;
      return entry;
    };
    // An entry without a duration of its own counts with that of its library item, and the LEFT
    // JOIN keeps entries that have none. The period includes "from" and excludes "to", so
    // adjoining periods share no hour.
    auto entries = c.Prepare(
        "SELECT p.slot, COUNT(p.pos), SUM(COALESCE(p.duration, i.duration)) FROM playlist p LEFT JOIN items i ON "
        "i.idx=p.item WHERE p.station=:station AND p.subplaylist=:subplaylist AND p.slot >= :slot1 AND p.slot < "
        ":slot2 GROUP BY p.slot ORDER BY p.slot");
    entries->SetIntByName("station", c.StationNumber);
    entries->SetIntByName("subplaylist", subPlaylist);
    entries->SetTimestampByName("slot1", from);
    entries->SetTimestampByName("slot2", to);
    auto rows = entries->ExecuteQueryPrepared();
    while (rows->Next()) {
      auto entry = newEntry(rows->GetTimestamp(1));
      entry->SetNumber("ItemCount", static_cast<double>(rows->GetInt(2)));
      entry->SetNumber("Duration", rows->IsNull(3) ? 0 : rows->GetFloat(3));
    }
    // Attributes belong to the hour, not to a sub-playlist, so the same ones appear whichever
    // sub-playlist is asked for.
    auto attributes = c.Prepare(
        "SELECT slot, name, value FROM playlist_attributes WHERE station=:station AND slot >= :slot1 AND slot < "
        ":slot2 ORDER BY slot, name {IF SQLite}COLLATE NOCASE{FI}");
    attributes->SetIntByName("station", c.StationNumber);
    attributes->SetTimestampByName("slot1", from);
    attributes->SetTimestampByName("slot2", to);
    rows = attributes->ExecuteQueryPrepared();
    while (rows->Next()) {
      TDateTime slot = rows->GetTimestamp(1);
      auto found = bySlot.find(DBDateTimeText(slot));
      // An hour that has attributes but no entries still appears, with count and duration 0. It is
      // added behind the hours found by the first query, so the answer as a whole need not be in
      // time order.
      auto entry = found != bySlot.end() ? found->second : newEntry(slot);
      entry->FindOrCreateObject("Attributes")->SetString(rows->GetString(2), rows->GetString(3));
    }
    return answer;
  });

  add("POST", "^/playlists$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    // Deleting is the one operation of this route, and it must be named, so a bare POST removes
    // nothing.
    if (!c.HasWord("delete")) throw EInvalidRequest("Invalid operation");
    int subPlaylist = ParamSubPlaylist(c);
    c.Permissions().RequireUserLevel(c.StationText(), dbulDJ, std::to_string(subPlaylist));
    std::vector<std::string> statements = {
        "DELETE FROM playlist WHERE station=:station AND subplaylist=:subplaylist AND slot>=:slot1 AND slot<:slot2",
        "DELETE FROM playlist_info WHERE station=:station AND subplaylist=:subplaylist AND slot>=:slot1 AND "
        "slot<:slot2"};
    // The hour attributes go with the master playlist.
    if (subPlaylist == 0)
      statements.push_back("DELETE FROM playlist_attributes WHERE station=:station AND slot>=:slot1 AND slot<:slot2");
    for (const auto& sql : statements) {
      auto del = c.Prepare(sql);
      del->SetIntByName("station", c.StationNumber);
      // The statement for the attributes lacks this parameter, so the text decides whether to bind
      // it.
      if (sql.find(":subplaylist") != std::string::npos) del->SetIntByName("subplaylist", subPlaylist);
      del->SetTimestampByName("slot1", ParamDateTime(c, "from"));
      del->SetTimestampByName("slot2", ParamDateTime(c, "to"));
      del->ExecuteUpdatePrepared();
    }
    return nullptr;
  });

  add("GET", hourPattern, LoadHour);
  add("PUT", hourPattern, SaveHour);
  add("POST", hourPattern, SaveHourInPart);

  const char* const attributesPattern = "^/playlists/(\\d+)/(\\d+)/(\\d+)/(\\d+)/(\\d+)/attributes$";
  add("GET", attributesPattern, [](TDBRequestContext& c) -> IPersistentStoragePtr {
    c.Permissions().RequireStationRead(c.StationText());
    // The pattern demands a fifth number, but 0 makes HourOf ignore it, as attributes are stored
    // by station and slot alone.
    THour hour = HourOf(c, 0);
    auto query = c.Prepare(
        "SELECT name, value FROM playlist_attributes WHERE station=:station AND slot=:slot ORDER BY name "
        "{IF SQLite}COLLATE NOCASE{FI}");
    query->SetIntByName("station", hour.Station);
    query->SetTimestampByName("slot", hour.Slot);
    auto answer = CreatePersistentObject();
    auto rows = query->ExecuteQueryPrepared();
    while (rows->Next()) answer->SetString(rows->GetString(1), rows->GetString(2));
    return answer;
  });
  add("PUT", attributesPattern, [](TDBRequestContext& c) -> IPersistentStoragePtr {
    auto upload = c.UploadObject();
    // The attributes go with the master playlist, so the right is asked for sub-playlist 0
    // whatever number the path holds.
    c.Permissions().RequireUserLevel(c.StationText(), dbulDJ, "0");
    THour hour = HourOf(c, 0);
    // The upload replaces the whole set: a name it does not contain is gone afterwards, and an
    // empty object clears the hour.
    auto del = c.Prepare("DELETE FROM playlist_attributes WHERE station=:station AND slot=:slot");
    del->SetIntByName("station", hour.Station);
    del->SetTimestampByName("slot", hour.Slot);
    del->ExecuteUpdatePrepared();
    auto insert = c.Prepare(
        "INSERT INTO playlist_attributes (station, slot, name, value) VALUES (:station, :slot, :name, :value)");
    for (const auto& name : upload->GetNamesArray()) {
      insert->SetIntByName("station", hour.Station);
      insert->SetTimestampByName("slot", hour.Slot);
      insert->SetStringByName("name", name);
      insert->SetStringByName("value", upload->GetValue(name)->AsString()->GetValue());
      insert->ExecuteUpdatePrepared();
    }
    return nullptr;
  });
  add("GET", "^/playlists/(\\d+)/(\\d+)/(\\d+)/(\\d+)/(\\d+)/versioninfo$",
      [](TDBRequestContext& c) -> IPersistentStoragePtr {
        c.Permissions().RequireStationRead(c.StationText());
        THour hour = HourOf(c, 0);
        // Here the sub-playlist is required and has no group around it, so it is group 5 and not 6
        // as in hourPattern.
        hour.SubPlaylist = c.GroupInt(5);
        return LoadVersionInfo(c, hour).Save();
      });
}

}  // namespace skarvel
