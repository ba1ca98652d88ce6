/*
 * Collects the items of a folder as records for the playlist generator, together with their
 * restrictions, attributes and last use. There are two ways: direct SQL on the backend, which
 * leaves most items unloaded, and the general item request, which delivers them loaded. The SQL
 * functions return false when they cannot serve the access, so that the caller can take another
 * way. LoadDBGeneratorItems later adds the items to records that lack them.
 */
#include "DB/DBGeneratorLibrary.h"

#include <algorithm>
#include <set>

#include "Classes/core/Enums.h"
#include "Classes/core/Exceptions.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/SQLDBBackend.h"
#include "DB/SQLDBRoutes.h"

namespace skarvel {
namespace {

// A time as the item request hands it on: through its text, so that both
// forms of the load compare and sort alike.
TDateTime GeneratorLibraryTime(const std::string& iText, TDateTime iDefault) {
  // Empty text and text that cannot be read as a time both give the default.
  TDateTime value = 0;
  return !iText.empty() && TryISO8601ToDateTime(iText, value) ? value : iDefault;
}

TDateTime GeneratorLibraryTime(const ISQLResultSetPtr& iRows, int iColumn, TDateTime iDefault) {
  return iRows->IsNull(iColumn) ? iDefault : GeneratorLibraryTime(DBDateTimeText(iRows->GetTimestamp(iColumn)), iDefault);
}

TDateTime GeneratorLibraryTime(const IPersistentObjectPtr& iObject, const char* iName, TDateTime iDefault) {
  return GeneratorLibraryTime(iObject->FindString(iName, ""), iDefault);
}

std::vector<std::string> GeneratorLibraryFolderIDs(const IPersistentObjectPtr& iObject) {
  std::vector<std::string> result;
  IPersistentArrayPtr folders;
  if (iObject->FindArray("Folders", folders))
    for (const auto& f : *folders) result.push_back(f->AsObject()->FindString("ID", ""));
  return result;
}

// The folder and, when asked, every folder below it (a circular tree ends).
std::vector<int> GeneratorLibraryFolders(int iFolder, bool iRecursive,
                                         const std::map<std::string, std::string>& iFolderParents) {
  // The result is also the work list: the loop goes on while children are appended to it, which is
  // why it uses an index and not an iterator.
  std::vector<int> result{iFolder};
  if (!iRecursive) return result;
  std::multimap<std::string, std::string> children;
  // Turns the map from folder to parent around, so that the children of a folder can be found by
  // its number.
  for (const auto& [folder, parent] : iFolderParents) children.emplace(parent, folder);
  std::set<int> marked{iFolder};
  for (size_t next = 0; next < result.size(); ++next) {
    auto [first, last] = children.equal_range(std::to_string(result[next]));
    for (auto it = first; it != last; ++it) {
      int32_t child = 0;
      // A folder enters only once. If 2 lies below 1, 3 below 2 and 1 below 3, a start at 1 gives
      // 1, 2, 3 and stops, as 1 is already marked. IDs that are not numbers are left out.
      if (TryStrToInt32(it->second, child) && marked.insert(child).second) result.push_back(child);
    }
  }
  return result;
}

// oUndated: the records whose row has no duration.
void GeneratorLibraryReadRows(TDBRequestContext& iContext, const std::vector<int>& iFolders, TDateTime iTime,
                              std::vector<TDBGeneratorItemRecord>& oRecords, std::vector<size_t>& oUndated) {
  // Emptied inside the request, so a callback that runs again would start afresh instead of adding
  // to old rows.
  oRecords.clear();
  oUndated.clear();
  // Holds the numbers of the candidate items. All the queries below refer to it, so it has to stay
  // in scope until the last one is read.
  TDBTempTable candidates(iContext, true, "");
  const std::string& table = candidates.Name();
  // Only numbers this program formats reach the statement's text.
  for (size_t start = 0; start < iFolders.size(); start += 500) {
    // 1200 folders take three statements with 500, 500 and 200 numbers. DISTINCT removes repeats
    // within one statement, and the NOT IN of the later ones keeps out items that an earlier
    // statement has added.
    std::string list;
    for (size_t i = start; i < std::min(iFolders.size(), start + 500); ++i)
      list += (list.empty() ? "" : ",") + std::to_string(iFolders[i]);
    // Items of the first chunk's folders need no check against the table.
    iContext
        .Prepare("INSERT INTO " + table + " SELECT DISTINCT item FROM item_folders WHERE folder IN (" + list + ")" +
                 (start == 0 ? std::string() : " AND item NOT IN (SELECT idx FROM " + table + ")"))
        ->ExecuteUpdatePrepared();
  }
  TDBSQLServerType type = iContext.Backend.GetServerType();
  // A freshly filled temporary table has no statistics on these servers; ANALYZE gives the planner
  // its real size before the joins below.
  if (type == stPG || type == stOldPG) iContext.Prepare("ANALYZE " + table)->ExecuteUpdatePrepared();

  // The order by number is needed by the binary search in find. The subquery takes the last use at
  // this station strictly before the given time, so the hour being planned does not count.
  auto rows = iContext.Prepare(
      "SELECT i.idx, i.title, i.artist, i.type, i.duration, i.externalid, i.created, (SELECT MAX(slot) FROM "
      "playlist WHERE station=:station AND item=i.idx AND slot < :slot) FROM " +
      table + " t JOIN items i ON i.idx=t.idx ORDER BY t.idx");
  rows->SetIntByName("station", iContext.StationNumber);
  rows->SetTimestampByName("slot", iTime);
  auto result = rows->ExecuteQueryPrepared();
  std::vector<int64_t> numbers;  // ascending, as the rows come
  // The count only serves to reserve memory for both lists.
  auto count = iContext.Prepare("SELECT COUNT(*) FROM " + table)->ExecuteQueryPrepared();
  if (count->Next()) {
    oRecords.reserve(static_cast<size_t>(count->GetInt(1)));
    numbers.reserve(static_cast<size_t>(count->GetInt(1)));
  }
  // Remembers each type key already converted, since many items share few types.
  std::map<std::string, TPlaylistItemType> types;
  while (result->Next()) {
    TDBGeneratorItemRecord& record = oRecords.emplace_back();
    // Must grow in step with oRecords: the number at a position belongs to the record at the same
    // position.
    numbers.push_back(result->GetInt(1));
    record.ID = std::to_string(numbers.back());
    record.Title = result->GetString(2);
    record.Artist = result->GetString(3);
    if (!result->IsNull(4)) {
      std::string key = result->GetString(4);
      auto type = types.find(key);
      if (type == types.end())
        type = types.emplace(key, TEnum<TPlaylistItemType>::FromKey(key, pitUnknown)).first;
      record.ItemType = type->second;
    }
    // Notes the position and not a pointer, as positions stay valid if the list moves in memory.
    if (result->IsNull(5))
      oUndated.push_back(oRecords.size() - 1);
    else
      record.Duration = result->GetFloat(5);
    record.ExternalID = result->GetString(6);
    record.Created = GeneratorLibraryTime(result, 7, 0);
    record.LastUse = GeneratorLibraryTime(result, 8, 0);
  }
  // Finds a record by item number through a binary search and gives null for an unknown number.
  // oRecords must not be sorted or changed in size while it is in use.
  auto find = [&](int64_t iID) -> TDBGeneratorItemRecord* {
    auto it = std::lower_bound(numbers.begin(), numbers.end(), iID);
    return it == numbers.end() || *it != iID ? nullptr : &oRecords[static_cast<size_t>(it - numbers.begin())];
  };

  auto restrictions = iContext.Prepare(
      "SELECT item, not_before, not_after, hours FROM item_restrictions WHERE station=:station AND item in (SELECT "
      "idx FROM " +
      table + ")");
  restrictions->SetIntByName("station", iContext.StationNumber);
  result = restrictions->ExecuteQueryPrepared();
  while (result->Next())
    if (TDBGeneratorItemRecord* record = find(result->GetInt(1))) {
      // Set for every row, so with several rows for one item the hours of the last one count.
      record->SetRestrictionHours(result->GetString(4));
      // A later row of the item keeps the dates it leaves empty.
      if (!result->IsNull(2)) record->RestrictionNotBefore = GeneratorLibraryTime(result, 2, 0);
      if (!result->IsNull(3)) record->RestrictionNotAfter = GeneratorLibraryTime(result, 3, DBGeneratorNotAfterDefault);
    }

  // As the item loader reads them, so that a name stored twice ends alike.
  result = iContext.Prepare("SELECT item, name, value FROM item_attributes WHERE item IN (SELECT idx FROM " + table + ")")
               ->ExecuteQueryPrepared();
  while (result->Next())
    if (TDBGeneratorItemRecord* record = find(result->GetInt(1)))
      record->Attributes.SetValue(result->GetString(2), result->GetString(3));
}

// Fills the record from an object of the item request; the item is loaded.
void GeneratorLibraryFromObject(TDBAccess& iAccess, const IPersistentObjectPtr& iObject,
                                TDBGeneratorItemRecord& ioRecord) {
  // The item comes first because most fields below are copied from it. The duration is the item's
  // effective one, whereas the SQL way takes the stored column where it is filled.
  ioRecord.Item = iAccess.DeserializePlaylistItem(iObject);
  ioRecord.ID = iObject->FindString("DatabaseID", "");
  ioRecord.Title = ioRecord.Item->GetTitle();
  ioRecord.Artist = ioRecord.Item->GetArtist();
  ioRecord.ExternalID = ioRecord.Item->GetExternalID();
  ioRecord.ItemType = ioRecord.Item->GetItemType();
  ioRecord.Duration = ioRecord.Item->GetEffectivePlaybackDuration();
  ioRecord.Created = GeneratorLibraryTime(iObject, "Created", 0);
  ioRecord.LastUse = GeneratorLibraryTime(iObject, "LastUse", 0);
  ioRecord.Folders = GeneratorLibraryFolderIDs(iObject);
  IPersistentObjectPtr restrictions;
  // Without this object the record keeps the restriction values it already has.
  if (iObject->FindObject("Restrictions", restrictions)) {
    ioRecord.SetRestrictionHours(restrictions->FindString("Hours", ""));
    ioRecord.RestrictionNotBefore = GeneratorLibraryTime(restrictions, "NotBefore", 0);
    ioRecord.RestrictionNotAfter = GeneratorLibraryTime(restrictions, "NotAfter", DBGeneratorNotAfterDefault);
  }
  ioRecord.Attributes.Clear();
  if (auto attributes = ioRecord.Item->GetAttributes())
    for (int i = 0; i < attributes->GetCount(); ++i) ioRecord.Attributes.Add(attributes->GetItem(i));
}

}  // namespace

// Parsed on the first call and kept for the whole run, so the returned reference stays valid.
const TWeekdayHourFilter& DBGeneratorAllHours() {
  static const TWeekdayHourFilter cAll = StringToWeekdayHourFilter("", true);
  return cAll;
}

void TDBGeneratorItemRecord::SetRestrictionHours(const std::string& iText) {
  TWeekdayHourFilter hours = StringToWeekdayHourFilter(iText, true);
  // A filter that allows all hours is stored as null, which saves memory in large libraries.
  // Whoever reads fRestrictionHours must take null for DBGeneratorAllHours.
  fRestrictionHours = hours == DBGeneratorAllHours() ? nullptr : std::make_unique<TWeekdayHourFilter>(hours);
}

// False means that this way does not fit, and oRecords is then untouched. A missing item behind a
// row without duration raises an exception instead.
bool ReadDBGeneratorItemRecords(TDBAccess& iAccess, const std::string& iStation, const std::string& iFolder,
                                bool iRecursive, const std::map<std::string, std::string>& iFolderParents,
                                TDateTime iTime, std::vector<TDBGeneratorItemRecord>& oRecords) {
  int32_t folder = 0;
  // Accepts only the plain form of a number: "007" reads as 7, but differs from "7" and is
  // refused.
  if (!TryStrToInt32(iFolder, folder) || std::to_string(folder) != iFolder) return false;
  auto backend = std::dynamic_pointer_cast<TSQLDBBackend>(iAccess.GetBackend());
  if (!backend) return false;
  std::vector<int> folders = GeneratorLibraryFolders(folder, iRecursive, iFolderParents);
  TDBRequest request;
  request.Method = "GET";
  request.Document = "/items";
  request.Station = iStation;
  std::vector<size_t> undatedRows;
  backend->RunInRequest(request, [&](TDBRequestContext& iContext) {
    GeneratorLibraryReadRows(iContext, folders, iTime, oRecords, undatedRows);
  });
  // A row without the duration column (written by another program) takes
  // the duration its item works out.
  std::vector<TDBGeneratorItemRecord*> undated;
  // Pointers into oRecords are taken only now that the list has its final size; growth could move
  // the records.
  for (size_t row : undatedRows) undated.push_back(&oRecords[row]);
  LoadDBGeneratorItems(iAccess, undated);
  // These records keep the loaded item, so a later LoadDBGeneratorItems passes over them.
  for (TDBGeneratorItemRecord* record : undated) {
    if (!record->Item) throw EMessage("Item " + record->ID + " not found");
    record->Duration = record->Item->GetEffectivePlaybackDuration();
  }
  return true;
}

// Delivers pairs of a name and its last slot before iTime. A name may occur several times, once
// from the items' own column and again from attributes; the pairs are not merged here.
bool ReadDBGeneratorNameUses(TDBAccess& iAccess, const std::string& iStation, bool iArtists, TDateTime iTime,
                             std::vector<std::pair<std::string, TDateTime>>& oUses) {
  auto backend = std::dynamic_pointer_cast<TSQLDBBackend>(iAccess.GetBackend());
  if (!backend) return false;
  TDBRequest request;
  request.Method = "GET";
  request.Document = "/items";
  request.Station = iStation;
  // One of two fixed column names, so no outside text gets into the statement.
  const std::string column = iArtists ? "artist" : "title";
  backend->RunInRequest(request, [&](TDBRequestContext& iContext) {
    oUses.clear();
    // Runs either query; both must return the name in column 1 and the last slot in column 2. With
    // iSplit a value may hold several names, and each gets the same time.
    auto read = [&](const std::string& iSQL, bool iSplit) {
      auto query = iContext.Prepare(iSQL);
      query->SetIntByName("station", iContext.StationNumber);
      query->SetTimestampByName("slot", iTime);
      // Only the second query has this placeholder. It names the setting whose value is in turn
      // the name of the attribute to read.
      if (iSplit) query->SetStringByName("config", iArtists ? "AlternativeArtistsAttribute" : "AlternativeTitlesAttribute");
      auto rows = query->ExecuteQueryPrepared();
      while (rows->Next()) {
        TDateTime last = GeneratorLibraryTime(rows, 2, 0);
        if (!iSplit) {
          oUses.emplace_back(rows->GetString(1), last);
          continue;
        }
        // Line breaks and semicolons both separate names: "A; B", a line break and "C" give A, B
        // and C, trimmed and without empty parts.
        std::string value = ReplaceAll(rows->GetString(1), "\r\n", ";");
        for (size_t start = 0; start <= value.size();) {
          // Without a further semicolon the part runs to the end of the text; start then lies one
          // past the size, which ends the loop.
          size_t end = std::min(value.find(';', start), value.size());
          std::string part = Trim(value.substr(start, end - start));
          if (!part.empty()) oUses.emplace_back(part, last);
          start = end + 1;
        }
      }
    };
    read("SELECT i." + column + ", MAX(p.slot) FROM playlist p JOIN items i ON i.idx=p.item WHERE p.station=:station "
         "AND p.slot<:slot GROUP BY i." + column, false);
    read("SELECT ia.value, MAX(p.slot) FROM playlist p JOIN item_attributes ia ON ia.item=p.item JOIN config c ON "
         "c.name=:config AND c.value=ia.name WHERE p.station=:station AND p.slot<:slot GROUP BY ia.value", true);
  });
  return true;
}

// Goes through the access's item request and so needs no SQL backend. In return every item is
// deserialized at once, and the folder is passed on as text, whatever its form.
std::vector<TDBGeneratorItemRecord> RequestDBGeneratorItemRecords(TDBAccess& iAccess, const std::string& iStation,
                                                                  const std::string& iFolder, bool iRecursive,
                                                                  TDateTime iTime) {
  auto parameters = TStringsAdapter::Create();
  parameters->Add("folder=" + iFolder);
  parameters->Add("time=" + DateTimeToISO8601(iTime, true, false));
  if (iRecursive) parameters->Add("recursive=true");
  // The generator makes the order itself: the server need not sort.
  parameters->Add("sorted=false");
  auto answer = iAccess.ProcessRequestForStation("GET", "/items", iStation, parameters)->AsArray();
  std::vector<TDBGeneratorItemRecord> result(static_cast<size_t>(answer->GetCount()));
  for (int i = 0; i < answer->GetCount(); ++i)
    GeneratorLibraryFromObject(iAccess, answer->GetItem(i)->AsObject(), result[static_cast<size_t>(i)]);
  return result;
}

// Fills Item and Folders in place, with one request for all. Records that already have an item are
// left alone, and an ID given twice is requested once and fills the first of its records.
void LoadDBGeneratorItems(TDBAccess& iAccess, const std::vector<TDBGeneratorItemRecord*>& ioRecords) {
  std::map<std::string, TDBGeneratorItemRecord*> wanted;
  std::vector<std::string> ids;
  for (TDBGeneratorItemRecord* record : ioRecords)
    if (!record->Item && wanted.emplace(record->ID, record).second) ids.push_back(record->ID);
  if (ids.empty()) return;
  auto answer = iAccess.GetPlaylistItemDataMulti(ids, false, nullptr);
  for (const auto& element : *answer) {
    auto object = element->AsObject();
    // Answers are matched by ID, so their order does not matter. A record whose item is not in the
    // answer keeps a null Item, which the caller has to check.
    auto it = wanted.find(object->FindString("DatabaseID", ""));
    if (it == wanted.end()) continue;
    it->second->Folders = GeneratorLibraryFolderIDs(object);
    it->second->Item = iAccess.DeserializePlaylistItem(object);
  }
}

}  // namespace skarvel
