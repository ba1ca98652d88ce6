// Routes of the playlist log: play reports and their statistics, and the
// campaign list of the advertising scheduler.
#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"
#include "DB/SQLDBItemCampaigns.h"
#include "DB/SQLDBRoutes.h"
#include "Sql/SimpleSQL.h"

namespace skarvel {
namespace {

// The values index cReports, and ReportTypeOf walks them from rtLog to rtItemTypeStats, so a new
// report needs its value and its cReports entry at the same position.
enum TDBReportType { rtLog, rtItemStats, rtArtistStats, rtItemTypeStats };

// The log route joins Head, cLogFrom, its conditions and Tail into one statement. ReportRow reads
// the columns of Head by number.
struct TReportShape {
  const char* Key;
  const char* Head;
  const char* Tail;
};

// The LEFT JOIN keeps plays whose item has no row in "items"; their item columns are NULL. The
// text ends in WHERE, so a condition must follow; the route starts with the station, which is why
// the others can all begin with AND.
const char* const cLogFrom = " FROM playlistlog l LEFT JOIN items i ON i.idx=l.item WHERE ";

// Adding or moving a column here means renumbering the matching case in ReportRow. In the
// statistics each column that is not aggregated must also stand in GROUP BY.
const TReportShape cReports[] = {
    {"Log",
     "SELECT l.starttime, i.idx, i.artist, i.title, i.type, i.duration, l.studio, l.duration, l.uniqueid, "
     "l.listeners_start, l.listeners_stop",
     "ORDER BY l.starttime"},
    {"ItemStats", "SELECT i.idx, i.artist, i.title, i.type, i.duration, COUNT(*) AS cnt, SUM(l.duration)",
     "GROUP BY i.idx, i.artist, i.title, i.type, i.duration ORDER BY cnt DESC, i.artist, i.title"},
    {"ArtistStats", "SELECT i.artist, COUNT(*) AS cnt, SUM(l.duration) AS duration, COUNT(DISTINCT l.item)",
     "GROUP BY i.artist ORDER BY cnt DESC, i.artist"},
    {"ItemTypeStats", "SELECT i.type, COUNT(*) AS cnt, SUM(l.duration) AS duration, COUNT(DISTINCT l.item)",
     "GROUP BY i.type ORDER BY cnt DESC, i.type"},
};

// Upper and lower case are the same here; a missing or unknown type gives the plain log.
TDBReportType ReportTypeOf(const std::string& iKey) {
  for (int i = rtLog; i <= rtItemTypeStats; ++i)
    if (SameTextASCII(iKey, cReports[i].Key)) return static_cast<TDBReportType>(i);
  return rtLog;
}

// 0 stands for "no day": the log route then leaves that limit out of the query.
TDateTime ReportDay(const std::string& iText) {
  TDateTime day = 0;
  return TryISO8601ToDate(iText, day) ? day : 0;
}

// Columns count from 1 in the order of the report's Head.
IPersistentObjectPtr ReportRow(TDBReportType iType, const ISQLResultSetPtr& r) {
  auto row = CreatePersistentObject();
  // NULL becomes 0. The start route sets no duration, and a SUM over nothing but NULL values is
  // itself NULL.
  auto number = [&](int c) { return r->IsNull(c) ? 0.0 : r->GetFloat(c); };
  switch (iType) {
    case rtLog:
      row->SetString("Time", r->IsNull(1) ? "" : DBDateTimeText(r->GetTimestamp(1)))
          ->SetString("Item", DBIDText(r, 2))
          ->SetString("Artist", r->GetString(3))
          ->SetString("Title", r->GetString(4))
          ->SetString("ItemType", r->GetString(5))
          ->SetString("ItemDuration", r->IsNull(6) ? "" : SQLFloatText(r->GetFloat(6)))
          ->SetString("Studio", r->GetString(7))
          ->SetNumber("Duration", number(8))
          ->SetString("PlaybackID", r->GetString(9))
          ->SetNumber("ListenersStart", number(10))
          ->SetNumber("ListenersStop", number(11));
      break;
    case rtItemStats:
      row->SetString("Item", DBIDText(r, 1))
          ->SetString("Artist", r->GetString(2))
          ->SetString("Title", r->GetString(3))
          ->SetString("ItemType", r->GetString(4))
          ->SetNumber("ItemDuration", number(5))
          ->SetNumber("Count", number(6))
          ->SetNumber("Duration", number(7));
      break;
    case rtArtistStats:
    // Both statistics select the same columns and differ just in what the first one holds.
    case rtItemTypeStats:
      row->SetString(iType == rtArtistStats ? "Artist" : "ItemType", r->GetString(1))
          ->SetNumber("Count", number(2))
          ->SetNumber("Duration", number(3))
          ->SetNumber("ItemCount", number(4));
      break;
  }
  return row;
}

}  // namespace

void AddPlaylistLogRoutes(std::vector<TDBRoute>& ioRoutes) {
  TDBRouteAdder add{ioRoutes};

  add("GET", "^/playlistlog$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    c.Permissions().RequireStationRead(c.StationText());
    TDBReportType type = ReportTypeOf(c.Param("type"));
    TDateTime firstDay = ReportDay(c.Param("firstday"));
    TDateTime lastDay = ReportDay(c.Param("lastday"));
    std::string item = c.Param("item"), artist = c.Param("artist"), itemType = c.Param("itemtype");
    // The text takes placeholders, never the values themselves. Each optional condition has its
    // binding below under the same test; the two must change together, or a parameter is left
    // unbound or unknown.
    std::string where = "l.station=:station";
    if (firstDay > 0) where += " AND l.starttime>=:firstday";
    if (lastDay > 0) where += " AND l.starttime<:lastday";
    if (!item.empty()) where += " AND l.item=:item";
    if (!artist.empty()) where += " AND i.artist=:artist";
    if (!itemType.empty()) where += " AND i.type=:type";
    auto query = c.Prepare(std::string(cReports[type].Head) + cLogFrom + where + " " + cReports[type].Tail);
    query->SetIntByName("station", TDBRequestContext::StrictInt(c.Request.Station));
    if (firstDay > 0) query->SetTimestampByName("firstday", firstDay);
    // The last day counts in full: for 5 March the limit is 6 March 0:00 with "<", so a play at
    // 23:59 on the 5th is still found.
    if (lastDay > 0) query->SetTimestampByName("lastday", lastDay + 1);
    if (!item.empty()) query->SetIntByName("item", TDBRequestContext::StrictInt(item));
    if (!artist.empty()) query->SetStringByName("artist", artist);
    if (!itemType.empty()) query->SetStringByName("type", itemType);
    auto answer = CreatePersistentArray();
    auto rows = query->ExecuteQueryPrepared();
    while (rows->Next()) answer->Add(ReportRow(type, rows));
    return answer;
  });

  add("POST", "^/playlistlog/start$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    auto upload = c.UploadObject();
    int32_t station = 0;
    // A station that is no number becomes 0, and the permission check and the new row both use
    // that value.
    if (!TryStrToInt32(upload->FindString("Station", ""), station)) station = 0;
    // The entry goes to the station it names, so that station is the one checked.
    c.Permissions().RequireUserLevel(c.StationText(station), dbulStudio, "");
    // A play is logged once: a start sent again after a lost answer changes nothing.
    std::string playbackID = upload->FindString("PlaybackID", "");
    // A start without a PlaybackID cannot be recognised again, so it is inserted without this
    // test.
    if (!playbackID.empty()) {
      auto seen = c.Prepare("SELECT COUNT(*) FROM playlistlog WHERE uniqueid=:uniqueid");
      seen->SetStringByName("uniqueid", playbackID);
      auto rows = seen->ExecuteQueryPrepared();
      // The repeated start gets the same empty answer as the first, so the sender need not tell
      // them apart.
      if (rows->Next() && rows->GetInt(1) > 0) return nullptr;
    }
    auto insert = c.Prepare(
        "INSERT INTO playlistlog (starttime, station, studio, item, uniqueid, listeners_start) "
        "VALUES (:starttime, :station, :studio, :item, :uniqueid, :listeners_start)");
    insert->SetTimestampByName("starttime", ISO8601ToDateTime(upload->FindString("Time", ""), 0));
    insert->SetIntByName("station", station);
    insert->SetStringByName("studio", upload->FindString("Studio", ""));
    insert->SetIntByName("item", TDBRequestContext::StrictInt(upload->FindString("Item", "")));
    insert->SetStringByName("uniqueid", upload->FindString("PlaybackID", ""));
    insert->SetIntByName("listeners_start", upload->FindInteger("Listeners", 0));
    insert->ExecuteUpdatePrepared();
    return nullptr;
  });

  add("POST", "/playlistlog/stop", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    auto upload = c.UploadObject();
    // The PlaybackID sent with the start finds the row to complete. An ID that was never logged
    // matches no row, and the answer is the same.
    auto update =
        c.Prepare("UPDATE playlistlog SET duration=:duration, listeners_stop=:listeners_stop WHERE uniqueid=:uniqueid");
    update->SetFloatByName("duration", upload->FindNumber("Duration", 0));
    update->SetIntByName("listeners_stop", upload->FindInteger("Listeners", 0));
    update->SetStringByName("uniqueid", upload->FindString("PlaybackID", ""));
    update->ExecuteUpdatePrepared();
    return nullptr;
  });

  add("GET", "^/campaigns$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    std::string date = c.Param("date");
    // Without a date the query is bound to no station or day; with one it takes the request's
    // station and that day.
    if (date.empty()) return QueryItemCampaigns(c, cqAllItems, 0, 0, 0);
    return QueryItemCampaigns(c, cqStationAtDate, 0, c.StationNumber, ReportDay(date));
  });
}

}  // namespace skarvel
