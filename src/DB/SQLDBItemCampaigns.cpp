/*
 * Reads and replaces the rows of item_campaigns and its three detail tables for stations, regions
 * and entries. On stPG one select brings the details along as JSON text; on other servers three
 * more selects fetch them, and a map keyed by item and campaign number finds the object each row
 * belongs to. Both ways share the mode conditions and one binding function, so a statement's text
 * and its parameters must change together. Writing deletes an item's rows and numbers the new
 * campaigns by position, so a campaign number is no lasting identity.
 */
#include "DB/SQLDBItemCampaigns.h"

#include <map>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {
namespace {

// A NULL limit is open. The start is included and the end is not: a campaign with not_after 10:00
// no longer counts at 10:00. The text begins with AND and uses the alias "ic", so it must follow
// another condition in a statement that has this alias.
const char* const cCampaignDateCondition =
    "AND (ic.not_before IS NULL OR ic.not_before <= :date) AND (ic.not_after IS NULL OR ic.not_after > :date)";

// Binds just the parameters that the mode puts into the statement; cqAllItems has none.
void BindCampaignQuery(const ISQLPreparedStatementPtr& iQuery, TDBCampaignQuery iMode, int iItem, int iStation,
                       TDateTime iDate) {
  if (iMode == cqOneItem) iQuery->SetIntByName("item", iItem);
  if (iMode == cqStationAtDate) {
    iQuery->SetIntByName("station", iStation);
    iQuery->SetTimestampByName("date", iDate);
  }
}

// Null or an empty text is "not set"; any other text that is no date-time is 0.
void BindOptionalDateTime(const ISQLPreparedStatementPtr& iStatement, const std::string& iName,
                          const IPersistentObjectPtr& iObject, const std::string& iMember) {
  std::string text = iObject->FindString(iMember, "");
  if (text.empty())
    iStatement->SetNullByName(iName, ftDateTime);
  else
    iStatement->SetTimestampByName(iName, ISO8601ToDateTime(text, 0));
}

// The range is checked before the cast because converting a double that does not fit is undefined
// in C++. A fraction is cut off, so 2.7 becomes 2.
int32_t Int32Of(double iValue) {
  if (iValue < -2147483648.0 || iValue > 2147483647.0) throw ERangeError("Range check error");
  return static_cast<int32_t>(iValue);
}

}  // namespace

// iItem matters only for cqOneItem, iStation and iDate only for cqStationAtDate; the other modes
// ignore them.
IPersistentArrayPtr QueryItemCampaigns(TDBRequestContext& iContext, TDBCampaignQuery iMode, int iItem, int iStation,
                                       TDateTime iDate) {
  bool pg = iContext.Backend.GetServerType() == stPG;
  // The cells are read by position below, so the order of these columns, and of the three lists
  // that may follow as 10 to 12, must match the reading code.
  std::string sql =
      "SELECT ic.item, ic.campaign, ic.description, ic.pos, ic.priority, ic.reminder, ic.not_before, "
      "ic.not_after, ic.enabled ";
  // json_agg over no rows gives NULL, which COALESCE turns into an empty list. Stations are cast
  // to text and regions are not, so that they arrive as strings and numbers just as the other
  // servers' path adds them.
  if (pg)
    sql +=
        ", (SELECT COALESCE(json_agg(station::text), '[]')::text FROM item_campaign_stations WHERE item=ic.item "
        "AND campaign=ic.campaign) AS stations,"
        "(SELECT COALESCE(json_agg(region), '[]')::text FROM item_campaign_regions WHERE item=ic.item AND "
        "campaign=ic.campaign) AS regions, "
        "(SELECT COALESCE(json_agg(json_build_object('Weekday', weekday, 'Hour', hour, 'Block', block)), "
        "'[]')::text FROM item_campaign_entries WHERE item=ic.item AND campaign=ic.campaign) AS entries ";
  sql += "FROM item_campaigns ic ";
  if (iMode == cqOneItem) sql += "WHERE ic.item=:item";
  if (iMode == cqStationAtDate)
    sql +=
        "JOIN item_campaign_stations ibs ON ibs.item=ic.item AND ibs.campaign=ic.campaign WHERE "
        "ibs.station=:station " +
        std::string(cCampaignDateCondition);
  auto query = iContext.Prepare(sql + " ORDER BY ic.item, ic.campaign");
  BindCampaignQuery(query, iMode, iItem, iStation, iDate);

  auto answer = CreatePersistentArray();
  // Holds the same objects as the answer, so that details added through the map appear in the
  // answer.
  std::map<std::pair<int64_t, int64_t>, IPersistentObjectPtr> byKey;
  auto rows = query->ExecuteQueryPrepared();
  while (rows->Next()) {
    auto campaign = answer->AddObject();
    if (iMode != cqOneItem) campaign->SetString("Item", DBIDText(rows, 1));
    campaign->SetString("Description", rows->GetString(3))
        ->SetString("Position", rows->GetString(4))
        ->SetNumber("Priority", static_cast<double>(rows->GetInt(5)));
    // A NULL reminder or date limit leaves its member out rather than giving an empty one.
    if (!rows->IsNull(6)) campaign->SetString("Reminder", DBIDText(rows, 6));
    if (!rows->IsNull(7)) campaign->SetString("NotBefore", DBDateTimeText(rows->GetTimestamp(7)));
    if (!rows->IsNull(8)) campaign->SetString("NotAfter", DBDateTimeText(rows->GetTimestamp(8)));
    campaign->SetBoolean("Enabled", rows->GetInt(9) != 0);
    // The three lists are always there, empty or not, so that every server
    // answers alike.
    for (int column = 10; const char* member : {"Stations", "Regions", "Entries"})
      campaign->SetValue(member, pg ? JSONToPersistentStorage(rows->GetMemo(column++)) : CreatePersistentArray());
    byKey[{rows->GetInt(1), rows->GetInt(2)}] = campaign;
  }
  // The JSON columns have already filled the three lists.
  if (pg) return answer;

  // One detail table: its select, the alias that the item condition needs, the joins for the
  // one-station mode and the list member that takes its rows.
  struct TDetail {
    const char* Select;
    const char* Alias;
    const char* StationJoin;  // how the one-station mode reaches the station
    const char* Member;
  };
  // Every select begins with item and campaign, the key into byKey; the values follow from column
  // 3. DISTINCT keeps a detail row that the joins repeat from being listed twice.
  const TDetail details[] = {
      {"SELECT DISTINCT ics.item, ics.campaign, ics.station FROM item_campaign_stations ics ", "ics",
       "JOIN item_campaigns ic ON ic.item=ics.item AND ic.campaign=ics.campaign ", "Stations"},
      {"SELECT DISTINCT icr.item, icr.campaign, icr.region FROM item_campaign_regions icr ", "icr",
       "JOIN item_campaigns ic ON ic.item=icr.item AND ic.campaign=icr.campaign "
       "JOIN item_campaign_stations ics ON ics.item=icr.item AND ics.campaign=icr.campaign ",
       "Regions"},
      {"SELECT DISTINCT ice.item, ice.campaign, ice.weekday, ice.hour, ice.block FROM item_campaign_entries ice ",
       "ice",
       "JOIN item_campaigns ic ON ic.item=ice.item AND ic.campaign=ice.campaign "
       "JOIN item_campaign_stations ics ON ics.item=ice.item AND ics.campaign=ice.campaign ",
       "Entries"},
  };
  for (const auto& d : details) {
    std::string detailSQL = d.Select;
    if (iMode == cqOneItem) detailSQL += "WHERE " + std::string(d.Alias) + ".item=:item";
    // StationJoin supplies the alias "ic" for the date condition; "ics" comes from it too, or is
    // the detail table itself in the case of the stations.
    if (iMode == cqStationAtDate)
      detailSQL += std::string(d.StationJoin) + "WHERE ics.station=:station " + cCampaignDateCondition;
    auto detail = iContext.Prepare(detailSQL);
    BindCampaignQuery(detail, iMode, iItem, iStation, iDate);
    auto detailRows = detail->ExecuteQueryPrepared();
    while (detailRows->Next()) {
      // The details come from separate selects, so a row may belong to a campaign that the first
      // one did not return; it is skipped.
      auto found = byKey.find({detailRows->GetInt(1), detailRows->GetInt(2)});
      if (found == byKey.end()) continue;
      auto list = found->second->FindOrCreateArray(d.Member);
      // The member is a plain character pointer; as a std::string it is compared by its text and
      // not by its address.
      if (std::string(d.Member) == "Stations")
        list->AddString(DBIDText(detailRows, 3));
      else if (std::string(d.Member) == "Regions")
        list->AddNumber(static_cast<double>(detailRows->GetInt(3)));
      else
        list->AddObject()
            ->SetNumber("Weekday", static_cast<double>(detailRows->GetInt(3)))
            ->SetNumber("Hour", static_cast<double>(detailRows->GetInt(4)))
            ->SetNumber("Block", static_cast<double>(detailRows->GetInt(5)));
    }
  }
  return answer;
}

void WriteItemCampaigns(TDBRequestContext& iContext, int iItem, const IPersistentStoragePtr& iUpload) {
  // The detail rows go before the campaigns they belong to.
  for (const char* table :
       {"item_campaign_entries", "item_campaign_regions", "item_campaign_stations", "item_campaigns"}) {
    auto del = iContext.Prepare(std::string("DELETE FROM ") + table + " WHERE item=:item");
    del->SetIntByName("item", iItem);
    del->ExecuteUpdatePrepared();
  }
  // Stands after the deletes on purpose of the order: a null upload or one that is no array still
  // clears the item's campaigns.
  if (!iUpload || iUpload->GetType() != ptArray) return;
  // The four inserts are prepared once and run again with new values for each campaign and detail
  // row.
  auto insert = iContext.Prepare(
      "INSERT INTO item_campaigns (item, campaign, description, pos, priority, reminder, not_before, not_after, "
      "enabled) VALUES (:item, :campaign, :description, :pos, :priority, :reminder, :not_before, :not_after, "
      ":enabled)");
  auto station = iContext.Prepare(
      "INSERT INTO item_campaign_stations (item, campaign, station) VALUES (:item, :campaign, :station)");
  auto region =
      iContext.Prepare("INSERT INTO item_campaign_regions (item, campaign, region) VALUES (:item, :campaign, :region)");
  auto entry = iContext.Prepare(
      "INSERT INTO item_campaign_entries (item, campaign, weekday, hour, block) "
      "VALUES (:item, :campaign, :weekday, :hour, :block)");
  auto campaigns = iUpload->AsArray();
  for (int i = 0; i < campaigns->GetCount(); ++i) {
    auto campaign = campaigns->GetItem(i)->AsObject();
    // Ties the detail rows to their campaign: the second element of the upload gets 2, and so do
    // its stations, regions and entries.
    int number = i + 1;
    insert->SetIntByName("item", iItem);
    insert->SetIntByName("campaign", number);
    insert->SetStringByName("description", campaign->FindString("Description", ""));
    insert->SetStringByName("pos", campaign->FindString("Position", ""));
    insert->SetIntByName("priority", Int32Of(campaign->FindNumber("Priority", 0)));
    // The reminder travels as text, as the query answers it; a missing or empty one is stored as
    // NULL.
    std::string reminder = campaign->FindString("Reminder", "");
    reminder.empty() ? insert->SetNullByName("reminder", ftInteger)
                     : insert->SetIntByName("reminder", TDBRequestContext::StrictInt(reminder));
    BindOptionalDateTime(insert, "not_before", campaign, "NotBefore");
    BindOptionalDateTime(insert, "not_after", campaign, "NotAfter");
    // A campaign that does not say otherwise is enabled.
    insert->SetIntByName("enabled", campaign->FindBoolean("Enabled", true) ? 1 : 0);
    insert->ExecuteUpdatePrepared();
    // A missing list counts as empty, so the campaign simply gets no rows in that table.
    auto stations = campaign->FindArrayOrEmpty("Stations");
    for (const auto& s : *stations) {
      station->SetIntByName("item", iItem);
      station->SetIntByName("campaign", number);
      // Stations are texts holding numbers, while the regions below are JSON numbers, in line with
      // what QueryItemCampaigns returns.
      station->SetIntByName("station", TDBRequestContext::StrictInt(s->AsString()->GetValue()));
      station->ExecuteUpdatePrepared();
    }
    auto regions = campaign->FindArrayOrEmpty("Regions");
    for (const auto& r : *regions) {
      region->SetIntByName("item", iItem);
      region->SetIntByName("campaign", number);
      region->SetIntByName("region", Int32Of(r->AsNumber()->GetValue()));
      region->ExecuteUpdatePrepared();
    }
    auto entries = campaign->FindArrayOrEmpty("Entries");
    for (const auto& e : *entries) {
      auto fields = e->AsObject();
      entry->SetIntByName("item", iItem);
      entry->SetIntByName("campaign", number);
      // A field left out counts as 0: an entry with Weekday 2 and Hour 14 alone is stored with
      // block 0.
      entry->SetIntByName("weekday", Int32Of(fields->FindNumber("Weekday", 0)));
      entry->SetIntByName("hour", Int32Of(fields->FindNumber("Hour", 0)));
      entry->SetIntByName("block", Int32Of(fields->FindNumber("Block", 0)));
      entry->ExecuteUpdatePrepared();
    }
  }
}

}  // namespace skarvel
