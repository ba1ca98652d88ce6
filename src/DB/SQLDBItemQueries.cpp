// The item list of the request language: the filters that select items,
// the search language, and the answer with usage dates, folders and
// restrictions; the lists of artists, titles and attributes.
#include "DB/SQLDBItemQueries.h"

#include <algorithm>
#include <map>
#include <set>

#include "Classes/core/Enums.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBItemStorage.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {


namespace {

const char* const cLike = "{IIF (PG, ILIKE, LIKE)}";

void InsertInto(TDBRequestContext& iContext, const std::string& iTable, const std::string& iSelect,
                const std::function<void(const ISQLPreparedStatementPtr&)>& iBind = nullptr) {
  auto statement = iContext.Prepare("INSERT INTO " + iTable + " " + iSelect);
  if (iBind) iBind(statement);
  statement->ExecuteUpdatePrepared();
}

// Every folder below the given one, at any depth; a circular tree ends.
void InsertFolderTreeItems(TDBRequestContext& iContext, const std::string& iTable, int iFolder) {
  std::multimap<int, int> children;
  auto rows = iContext.Prepare("SELECT idx, parent FROM folders")->ExecuteQueryPrepared();
  while (rows->Next())
    if (!rows->IsNull(2)) children.emplace(static_cast<int>(rows->GetInt(2)), static_cast<int>(rows->GetInt(1)));
  std::set<int> marked{iFolder};
  std::vector<int> pending{iFolder};
  while (!pending.empty()) {
    int folder = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(folder);
    for (auto it = first; it != last; ++it)
      if (marked.insert(it->second).second) pending.push_back(it->second);
  }
  TDBTempTable folders(iContext, false, "");
  auto insert = iContext.Prepare("INSERT INTO " + folders.Name() + " VALUES (:idx)");
  for (int f : marked) {
    insert->SetIntByName("idx", f);
    insert->ExecuteUpdatePrepared();
  }
  InsertInto(iContext, iTable,
             "SELECT item FROM item_folders WHERE folder IN (SELECT idx FROM " + folders.Name() + ")");
}

void InsertNumberList(TDBRequestContext& iContext, const std::string& iTable, const std::string& iList) {
  std::vector<std::string> numbers;
  auto flush = [&] {
    if (numbers.empty()) return;
    std::string values;
    for (const auto& n : numbers) values += (values.empty() ? "" : "),(") + n;
    iContext.Prepare("INSERT INTO " + iTable + " VALUES (" + values + ")")->ExecuteUpdatePrepared();
    numbers.clear();
  };
  size_t start = 0;
  while (start <= iList.size()) {
    size_t end = iList.find(',', start);
    if (end == std::string::npos) end = iList.size();
    int32_t number = 0;
    // Only numbers this program formats itself reach the statement's text.
    if (TryStrToInt32(iList.substr(start, end - start), number)) numbers.push_back(std::to_string(number));
    if (numbers.size() == 500) flush();
    start = end + 1;
  }
  flush();
}

struct TDurationTerm {
  std::string Comparison;
  double Seconds = 0;
  double Tolerance = 1;
};

bool ParseDurationTerm(const std::string& iTerm, TDurationTerm& oTerm) {
  static const std::regex cDuration("^((>|<)?=?)?\\s*(\\d[0123456789:]*)(\\+(\\d+))?");
  std::smatch match;
  if (!std::regex_search(iTerm, match, cDuration)) return false;
  oTerm.Comparison = match[1].str();
  oTerm.Seconds = StrToDuration(match[3].str());
  if (match[5].matched) oTerm.Tolerance = std::stod(match[5].str());
  return oTerm.Seconds > 0;
}

// The longest run of a LIKE pattern without wildcards, when it is long
// enough (three characters) for SQLite's full-text tables to find it; as an
// FTS5 phrase. Any value the pattern matches holds that run, in a letter
// case the tables fold alike, so they give every match and some more.
std::string ItemSearchPhrase(const std::string& iTerm) {
  std::string best, run;
  size_t bestLength = 0, runLength = 0;
  auto endRun = [&] {
    if (runLength > bestLength) best = run, bestLength = runLength;
    run.clear();
    runLength = 0;
  };
  for (char c : iTerm) {
    if (c == '%' || c == '_') {
      endRun();
      continue;
    }
    run += c;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++runLength;  // characters, not bytes
  }
  endRun();
  return bestLength >= 3 ? "\"" + ReplaceAll(best, "\"", "\"\"") + "\"" : std::string();
}

void Search(TDBRequestContext& iContext, const std::string& iTable) {
  std::string fieldsText = iContext.Param("fields");
  TDatabaseSearchFields fields = fieldsText.empty()
                                     ? TEnumSet<TDatabaseSearchFields>::AllValues() - TDatabaseSearchFields{dbsfEndType}
                                     : TEnumSet<TDatabaseSearchFields>::FromString(fieldsText, {});
  std::string text = iContext.Param("search");
  std::vector<std::string> terms;
  if (fields.Contains(dbsfAdvanced)) {
    static const std::regex cSpace("\\s+");
    for (std::sregex_token_iterator it(text.begin(), text.end(), cSpace, -1), end; it != end; ++it)
      if (it->length() > 0) terms.push_back(*it);
  } else if (!text.empty()) {
    terms.push_back(text);
  }
  const bool fullTextTables = iContext.Backend.GetServerType() == stSQLite && !terms.empty() &&
                              HasDBSearchIndices(iContext.Backend.GetConnection());
  if (fullTextTables) UpdateDBSearchIndices(iContext.Backend.GetConnection());
  TDBTempTable s(iContext, false, "");
  bool first = true;
  for (const auto& term : terms) {
    std::string pattern = fields.Contains(dbsfFullText) ? "%" + term + "%" : term + "%";
    // Without the tables, or for a term too short for them, every row is read.
    const std::string phrase = fullTextTables ? ItemSearchPhrase(term) : std::string();
    iContext.Prepare("DELETE FROM " + s.Name())->ExecuteUpdatePrepared();
    std::vector<std::string> conditions;
    const std::pair<TDatabaseSearchField, const char*> textFields[] = {{dbsfArtist, "artist"},
                                                                       {dbsfTitle, "title"},
                                                                       {dbsfComment, "comment"},
                                                                       {dbsfExternalID, "externalid"},
                                                                       {dbsfEndType, "endtype"}};
    std::string textColumns;
    for (auto [field, column] : textFields)
      if (fields.Contains(field)) {
        conditions.push_back(std::string(column) + " " + cLike + " :term");
        textColumns += (textColumns.empty() ? "" : " ") + std::string(column);
      }
    if (!phrase.empty() && !conditions.empty()) {
      std::string any;
      for (const auto& c : conditions) any += (any.empty() ? "" : " OR ") + c;
      conditions = {"(idx IN (SELECT rowid FROM " + std::string(DBItemSearchTable) + " WHERE " + DBItemSearchTable +
                    " MATCH :phrase) AND (" + any + "))"};
    }
    int32_t id = 0;
    bool byID = fields.Contains(dbsfID) && TryStrToInt32(term, id);
    if (byID) conditions.push_back("idx=:id");
    if (!conditions.empty()) {
      std::string where;
      for (const auto& c : conditions) where += (where.empty() ? "" : " OR ") + c;
      InsertInto(iContext, s.Name(), "SELECT idx FROM items WHERE " + where, [&](const ISQLPreparedStatementPtr& st) {
        if (where.find(":term") != std::string::npos) st->SetStringByName("term", pattern);
        if (where.find(":phrase") != std::string::npos) st->SetStringByName("phrase", "{" + textColumns + "} : " + phrase);
        if (byID) st->SetIntByName("id", id);
      });
    }
    TDurationTerm duration;
    if (fields.Contains(dbsfDuration) && ParseDurationTerm(term, duration)) {
      if (duration.Comparison.empty() || duration.Comparison == "=")
        InsertInto(iContext, s.Name(), "SELECT idx FROM items WHERE duration >= :dur1 AND duration < :dur2",
                   [&](const ISQLPreparedStatementPtr& st) {
                     st->SetFloatByName("dur1", duration.Seconds);
                     st->SetFloatByName("dur2", duration.Seconds + duration.Tolerance);
                   });
      else
        // The comparison is one of four texts the expression allows.
        InsertInto(iContext, s.Name(), "SELECT idx FROM items WHERE duration " + duration.Comparison + " :dur",
                   [&](const ISQLPreparedStatementPtr& st) { st->SetFloatByName("dur", duration.Seconds); });
    }
    std::string attributeSelect =
        std::string("SELECT DISTINCT item FROM item_attributes WHERE value ") + cLike + " :value";
    if (!phrase.empty())
      attributeSelect += std::string(" AND item IN (SELECT rowid FROM ") + DBAttributeSearchTable + " WHERE " +
                         DBAttributeSearchTable + " MATCH :phrase)";
    auto bindPhrase = [&](const ISQLPreparedStatementPtr& st) {
      if (!phrase.empty()) st->SetStringByName("phrase", phrase);
    };
    if (fields.Contains(dbsfAllAttributes)) {
      InsertInto(iContext, s.Name(), attributeSelect, [&](const ISQLPreparedStatementPtr& st) {
        st->SetStringByName("value", pattern);
        bindPhrase(st);
      });
    } else if (fields.Contains(dbsfStandardAttributes)) {
      auto standard = iContext.Backend.GetInstance().GetStandardAttributes();
      IStringsPtr names = standard ? standard->GetNames() : nullptr;
      if (names && names->GetCount() > 0) {
        std::string any;
        for (int i = 0; i < names->GetCount(); ++i)
          any += (i ? " OR " : "") + std::string("name=:name") + std::to_string(i);
        InsertInto(iContext, s.Name(), attributeSelect + " AND (" + any + ")", [&](const ISQLPreparedStatementPtr& st) {
          st->SetStringByName("value", pattern);
          bindPhrase(st);
          for (int i = 0; i < names->GetCount(); ++i)
            st->SetStringByName("name" + std::to_string(i), names->GetItem(i));
        });
      }
    }
    if (first)
      InsertInto(iContext, iTable, "SELECT * FROM " + s.Name());
    else
      iContext
          .Prepare("DELETE FROM " + iTable + " WHERE NOT EXISTS (SELECT 1 FROM " + s.Name() + " WHERE idx=" + iTable +
                   ".idx)")
          ->ExecuteUpdatePrepared();
    first = false;
  }
}

// LIKE patterns match the name literally: "%", "_" (and "[" on SQL Server)
// of a path are no wildcards.
std::string LikeLiteral(const std::string& iText) {
  std::string result;
  for (char c : iText) {
    if (c == '!' || c == '%' || c == '_' || c == '[') result += '!';
    result += c;
  }
  return result;
}

IPersistentStoragePtr FindByFileReference(TDBRequestContext& iContext, const std::string& iReference) {
  static const std::regex cReference("^/storages/(\\d+)/files/(.*)$");
  std::smatch match;
  if (!std::regex_match(iReference, match, cReference)) throw EInvalidRequest("Invalid filename: " + iReference);
  std::string p1 = match[2].str(), p2 = ReplaceAll(p1, "/", "\\");
  std::string condition;
  switch (iContext.Backend.GetServerType()) {
    case stPG:
    case stOldPG:
      condition = "(filename ILIKE :filename ESCAPE '!' OR filename ILIKE :filename2 ESCAPE '!')";
      break;
    case stMySQL:
    case stOldMySQL:
      condition = "(LOWER(filename)=LOWER(:filename) OR LOWER(filename)=LOWER(:filename2))";
      break;
    default:
      condition = "(filename LIKE :filename ESCAPE '!' OR filename LIKE :filename2 ESCAPE '!')";
  }
  bool mySQL = condition.starts_with("(LOWER");
  auto query = iContext.Prepare("SELECT idx FROM items WHERE storage=:storage AND " + condition);
  query->SetIntByName("storage", TDBRequestContext::StrictInt(match[1].str()));
  query->SetStringByName("filename", mySQL ? p1 : LikeLiteral(p1));
  query->SetStringByName("filename2", mySQL ? p2 : LikeLiteral(p2));
  auto rows = query->ExecuteQueryPrepared();
  if (!rows->First()) return CreatePersistentNull();
  return LoadItem(iContext, std::to_string(rows->GetInt(1)))->Save(0);
}

// Names with the latest hour they were planned in before the time; then the
// names of the configured alternative attribute, split at ";" and line ends.
IPersistentStoragePtr NameList(TDBRequestContext& iContext, const char* iColumn, const char* iConfigName,
                               TDateTime iTime) {
  auto answer = CreatePersistentArray();
  auto add = [&](const std::string& iName, const ISQLResultSetPtr& iRows) {
    answer->AddObject()
        ->SetString("Name", iName)
        ->SetString("LastUse", iRows->IsNull(2) ? "" : DBDateTimeText(iRows->GetTimestamp(2)));
  };
  auto own = iContext.Prepare(std::string("SELECT DISTINCT i.") + iColumn +
                              ", MAX(p.slot) FROM items i LEFT JOIN playlist p ON p.station=:station AND "
                              "p.item=i.idx AND p.slot<:slot GROUP BY i." +
                              iColumn + " ORDER BY i." + iColumn);
  own->SetIntByName("station", iContext.StationNumber);
  own->SetTimestampByName("slot", iTime);
  auto rows = own->ExecuteQueryPrepared();
  while (rows->Next()) add(rows->GetString(1), rows);
  auto alternative = iContext.Prepare(
      "SELECT DISTINCT ia.value, MAX(p.slot) FROM item_attributes ia JOIN config c ON c.name=:config AND "
      "c.value=ia.name LEFT JOIN playlist p ON p.station=:station AND p.item=ia.item AND p.slot<:slot GROUP BY "
      "ia.value ORDER BY ia.value");
  alternative->SetStringByName("config", iConfigName);
  alternative->SetIntByName("station", iContext.StationNumber);
  alternative->SetTimestampByName("slot", iTime);
  rows = alternative->ExecuteQueryPrepared();
  while (rows->Next()) {
    std::string value = ReplaceAll(rows->GetString(1), "\r\n", ";");
    size_t start = 0;
    while (start <= value.size()) {
      size_t end = value.find(';', start);
      if (end == std::string::npos) end = value.size();
      std::string part = Trim(value.substr(start, end - start));
      if (!part.empty()) add(part, rows);
      start = end + 1;
    }
  }
  return answer;
}

IPersistentStoragePtr TextList(const ISQLPreparedStatementPtr& iQuery) {
  auto answer = CreatePersistentArray();
  auto rows = iQuery->ExecuteQueryPrepared();
  while (rows->Next()) answer->AddString(rows->GetString(1));
  return answer;
}

}  // namespace

IPersistentArrayPtr ServeItemList(TDBRequestContext& iContext, const std::string& iTable, const std::string& iID,
                                  TDateTime iTime, bool iIcons, int iLimit, bool iSorted) {
  if (!iID.empty()) {
    int32_t id = 0;
    if (!TryStrToInt32(iID, id)) id = 0;
    auto del = iContext.Prepare("DELETE FROM " + iTable + " WHERE idx <> :filterid");
    del->SetIntByName("filterid", id);
    del->ExecuteUpdatePrepared();
  } else if (iLimit > 0) {
    TDBTempTable limited(iContext, false, "");
    std::string limit = std::to_string(iLimit);
    InsertInto(iContext, limited.Name(),
               "SELECT {if MSSQL}TOP " + limit + "{fi} * FROM " + iTable + " {iif (MSSQL,,LIMIT " + limit + ")}");
    return ServeItemList(iContext, limited.Name(), iID, iTime, iIcons, 0, iSorted);
  }
  TDBSQLServerType type = iContext.Backend.GetServerType();
  // As in LoadItemDict: the planner needs the table's size to use the indices.
  if (type == stPG || type == stOldPG) iContext.Prepare("ANALYZE " + iTable)->ExecuteUpdatePrepared();
  TDBItemDict items = LoadItemDict(iContext, iTable, iIcons);

  auto usage = iContext.Prepare(
      "SELECT DISTINCT idx, (SELECT MAX(slot) FROM playlist WHERE station=:station AND item=t.idx AND slot < :slot), "
      "(SELECT MIN(slot) FROM playlist WHERE station=:station AND item=t.idx AND slot >= :slot), "
      "(SELECT MAX(starttime) FROM playlistlog WHERE station=:station AND item=t.idx AND starttime <= :slot) FROM " +
      iTable + " t");
  usage->SetIntByName("station", iContext.StationNumber);
  usage->SetTimestampByName("slot", iTime);
  auto rows = usage->ExecuteQueryPrepared();
  while (rows->Next()) {
    auto it = items.find(static_cast<int>(rows->GetInt(1)));
    if (it == items.end()) continue;
    const char* const names[] = {"LastUse", "NextUse", "LastPlayed"};
    for (int c = 0; c < 3; ++c)
      if (!rows->IsNull(2 + c)) it->second.Obj->SetString(names[c], DBDateTimeText(rows->GetTimestamp(2 + c)));
  }
  rows = iContext
             .Prepare(
                 "SELECT i_f.item, f.idx, f.name FROM folders f JOIN item_folders i_f ON i_f.folder=f.idx WHERE "
                 "i_f.item in (SELECT idx FROM " +
                 iTable + ") ORDER BY i_f.item, f.name")
             ->ExecuteQueryPrepared();
  while (rows->Next()) {
    auto it = items.find(static_cast<int>(rows->GetInt(1)));
    if (it == items.end()) continue;
    it->second.Obj->FindOrCreateArray("Folders")
        ->AddObject()
        ->SetString("ID", DBIDText(rows, 2))
        ->SetString("Name", rows->GetString(3));
  }
  auto restrictions = iContext.Prepare(
      "SELECT item, not_before, not_after, hours FROM item_restrictions WHERE station=:station AND item in (SELECT idx "
      "FROM " +
      iTable + ")");
  restrictions->SetIntByName("station", iContext.StationNumber);
  rows = restrictions->ExecuteQueryPrepared();
  while (rows->Next()) {
    auto it = items.find(static_cast<int>(rows->GetInt(1)));
    if (it == items.end()) continue;
    auto r = it->second.Obj->FindOrCreateObject("Restrictions");
    r->SetString("Hours", rows->GetString(4));
    if (!rows->IsNull(2)) r->SetString("NotBefore", DBDateTimeText(rows->GetTimestamp(2)));
    if (!rows->IsNull(3)) r->SetString("NotAfter", DBDateTimeText(rows->GetTimestamp(3)));
  }

  std::vector<TDBItemEntry*> order;
  for (auto& [id, entry] : items) order.push_back(&entry);
  if (iSorted)
    std::stable_sort(order.begin(), order.end(), [](TDBItemEntry* a, TDBItemEntry* b) {
      std::string artistA = a->Item->GetArtist(), artistB = b->Item->GetArtist();
      if (artistA != artistB) return artistA < artistB;
      return a->Item->GetTitle() < b->Item->GetTitle();
    });
  auto answer = CreatePersistentArray();
  for (auto* entry : order) answer->Add(entry->Obj);
  return answer;
}

IPersistentStoragePtr ServeItemsRequest(TDBRequestContext& c) {
  std::string id = c.Param("id");
  TDateTime time = 0;
  if (!TryISO8601ToDateTime(c.Param("time"), time)) time = c.RequestTime();
  bool icons = c.Param("icons") == "true";
  bool sorted = c.Param("sorted") != "false";
  int32_t limit = 0;
  if (!TryStrToInt32(c.Param("limit"), limit)) limit = 0;
  auto present = [&](const std::string& iName) {
    if (!c.Request.Parameters) return false;
    for (int i = 0; i < c.Request.Parameters->GetCount(); ++i) {
      std::string line = c.Request.Parameters->GetItem(i);
      size_t eq = line.find('=');
      if (eq != std::string::npos && SameTextASCII(line.substr(0, eq), iName)) return true;
    }
    return false;
  };

  std::string folder = c.Param("folder"), attribute = c.Param("attribute"), type = c.Param("type");
  std::string withCampaign = c.Param("withcampaign");
  TDBTempTable candidates(c, false, "");
  const std::string& table = candidates.Name();
  auto bindText = [](const char* iName, const std::string& iValue) {
    return [=](const ISQLPreparedStatementPtr& s) { s->SetStringByName(iName, iValue); };
  };
  if (folder == "unsorted") {
    InsertInto(c, table, "SELECT idx FROM items i WHERE NOT EXISTS (SELECT 1 FROM item_folders WHERE item=i.idx)");
  } else if (!folder.empty() && c.Param("recursive") == "true") {
    InsertFolderTreeItems(c, table, TDBRequestContext::StrictInt(folder));
  } else if (!folder.empty()) {
    int number = TDBRequestContext::StrictInt(folder);
    InsertInto(c, table, "SELECT DISTINCT item FROM item_folders WHERE folder=:folder",
               [&](const ISQLPreparedStatementPtr& s) { s->SetIntByName("folder", number); });
  } else if (present("artist")) {
    InsertInto(c, table, "SELECT DISTINCT idx FROM items WHERE artist=:artist", bindText("artist", c.Param("artist")));
  } else if (!attribute.empty() && !c.Param("value").empty()) {
    InsertInto(c, table, "SELECT DISTINCT item FROM item_attributes WHERE name=:name AND value=:value",
               [&](const ISQLPreparedStatementPtr& s) {
                 s->SetStringByName("name", attribute);
                 s->SetStringByName("value", c.Param("value"));
               });
  } else if (!attribute.empty() && !c.Param("prefix").empty()) {
    InsertInto(c, table, "SELECT DISTINCT item FROM item_attributes WHERE name=:name AND value LIKE :value",
               [&](const ISQLPreparedStatementPtr& s) {
                 s->SetStringByName("name", attribute);
                 s->SetStringByName("value", c.Param("prefix") + "%");
               });
  } else if (!attribute.empty()) {
    InsertInto(c, table, "SELECT DISTINCT item FROM item_attributes WHERE name=:name", bindText("name", attribute));
  } else if (!c.Param("storage").empty()) {
    int storage = TDBRequestContext::StrictInt(c.Param("storage"));
    InsertInto(c, table, "SELECT DISTINCT idx FROM items WHERE storage=:storage",
               [&](const ISQLPreparedStatementPtr& s) { s->SetIntByName("storage", storage); });
  } else if (present("externalid")) {
    InsertInto(c, table, "SELECT DISTINCT idx FROM items WHERE externalid=:externalid",
               bindText("externalid", c.Param("externalid")));
  } else if (!type.empty()) {
    TPlaylistItemType itemType = TEnum<TPlaylistItemType>::FromKey(type, pitUnknown);
    if (itemType == pitUnknown)
      InsertInto(c, table, "SELECT DISTINCT idx FROM items WHERE type IS NULL");
    else
      InsertInto(c, table, "SELECT DISTINCT idx FROM items WHERE type=:type",
                 bindText("type", TEnum<TPlaylistItemType>::ToKey(itemType)));
  } else if (!c.Param("class").empty()) {
    InsertInto(c, table, "SELECT DISTINCT idx FROM items WHERE xmltype=:xmltype",
               bindText("xmltype", c.Param("class")));
  } else if (withCampaign == "all") {
    InsertInto(c, table, "SELECT DISTINCT item FROM item_campaigns");
  } else if (withCampaign == "current") {
    InsertInto(c, table,
               "SELECT DISTINCT item FROM item_campaigns WHERE (not_before IS NULL OR not_before <= :now) AND "
               "(not_after IS NULL OR not_after > :now)",
               [&](const ISQLPreparedStatementPtr& s) { s->SetTimestampByName("now", c.RequestTime()); });
  } else if (present("ids")) {
    InsertNumberList(c, table, c.Param("ids"));
  } else if (!c.Param("search").empty()) {
    Search(c, table);
  } else if (!c.Param("filename").empty()) {
    return FindByFileReference(c, c.Param("filename"));
  } else if (c.HasWord("artists")) {
    return NameList(c, "artist", "AlternativeArtistsAttribute", time);
  } else if (c.HasWord("titles")) {
    return NameList(c, "title", "AlternativeTitlesAttribute", time);
  } else if (c.HasWord("attributes")) {
    return TextList(c.Prepare("SELECT DISTINCT name FROM item_attributes ORDER BY name {IF SQLite}COLLATE NOCASE{FI}"));
  } else if (c.HasWord("attributevalues")) {
    std::string prefix = c.Param("prefix");
    auto query = c.Prepare(
        prefix.empty()
            ? "SELECT DISTINCT value FROM item_attributes WHERE name=:name ORDER BY value"
            : "SELECT DISTINCT value FROM item_attributes WHERE name=:name AND value LIKE :value ORDER BY value");
    query->SetStringByName("name", c.Param("name"));
    if (!prefix.empty()) query->SetStringByName("value", prefix + "%");
    return TextList(query);
  } else {
    InsertInto(c, table, "SELECT idx FROM items");
  }
  return ServeItemList(c, table, id, time, icons, limit, sorted);
}

}  // namespace skarvel
