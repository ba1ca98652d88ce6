// Routes of the items' folders, type, restrictions, campaigns and history.
#include "Classes/core/SkarvelTypes.h"
#include "DB/SQLDBItemCampaigns.h"
#include "DB/SQLDBItemQueries.h"
#include "DB/SQLDBItemStorage.h"
#include "DB/SQLDBRoutes.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {
namespace {

// Marks the item as changed at the request's time, for changes that leave its row in items alone,
// such as new folders. A number without a row matches nothing and passes silently.
void TouchItem(TDBRequestContext& iContext, int iItem) {
  auto update = iContext.Prepare("UPDATE items SET updated=:updated WHERE idx=:item");
  update->SetTimestampByName("updated", iContext.RequestTime());
  update->SetIntByName("item", iItem);
  update->ExecuteUpdatePrepared();
}

// "NotBefore"/"NotAfter": an empty member is no limit, any other text that is
// no date-time the zero date.
bool BindRestrictionDate(const ISQLPreparedStatementPtr& iInsert, const char* iName, const std::string& iText) {
  // The result tells the caller whether a limit was bound, so that a restriction without limits
  // need not be stored. Null still has to be bound, because the insert names the parameter either
  // way. Text that is no date-time counts as given.
  if (iText.empty()) {
    iInsert->SetNullByName(iName, ftDateTime);
    return false;
  }
  iInsert->SetTimestampByName(iName, ISO8601ToDateTime(iText, 0));
  return true;
}

}  // namespace

// Appends the routes of the items to ioRoutes. The bracketed part of a path pattern is the item
// number, which the handlers read as text with Group(1) or as a number with GroupInt(1).
void AddItemRoutes(std::vector<TDBRoute>& ioRoutes) {
  TDBRouteAdder add{ioRoutes};

  add("GET", "^/items$", ServeItemsRequest);

  add("POST", "^/items$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    // One route serves five requests, and the first match wins: the words "deletefromallfolders",
    // "settype" and "import" in that order, then an array as the body, and last a single new item.
    // Each branch asks for its own rights before it writes.
    if (c.HasWord("deletefromallfolders")) {
      c.Permissions().RequireUserLevel("", dbulFolderManager, "");
      c.Permissions().RequireLibraryPermission(lpMoveItems);
      c.ExecuteForEachUploadItem(c.Prepare("DELETE FROM item_folders WHERE item=:item"));
      // The delete touches item_folders only, so the items need their new "updated" time
      // separately.
      TouchUploadedItems(c);
      return nullptr;
    }
    if (std::string key = c.Param("settype"); !key.empty()) {
      c.Permissions().RequireUserLevel("", dbulManager, "");
      c.Permissions().RequireLibraryPermission(lpEditItems);
      // A key that is no known type is not refused: it becomes pitUnknown and is stored as NULL,
      // which ApplyColumns reads back as pitUnknown. Sending such a key therefore clears the type.
      TPlaylistItemType type = TEnum<TPlaylistItemType>::FromKey(key, pitUnknown);
      auto update = c.Prepare("UPDATE items SET type=:type WHERE idx=:item");
      type == pitUnknown ? update->SetNullByName("type", ftString)
                         : update->SetStringByName("type", TEnum<TPlaylistItemType>::ToKey(type));
      c.ExecuteForEachUploadItem(update);
      return nullptr;
    }
    if (c.HasWord("import")) {
      // A library import as one whole: the new items, filed into one folder,
      // and the changed ones; one failure leaves the database as it was.
      auto upload = c.UploadObject();
      // No rights are asked for here, because StoreLibraryImportItems does it according to which
      // of the two lists has entries. Either list may be absent and then counts as empty.
      auto added = upload->FindArrayOrEmpty("New");
      auto changed = upload->FindArrayOrEmpty("Modified");
      // The objects are taken out of the upload beforehand, on this thread: the function for the
      // new items runs on several threads at once and then only reads its own slot of the vector.
      std::vector<IPersistentObjectPtr> objects;
      objects.reserve(static_cast<size_t>(added->GetCount()));
      for (const auto& element : *added) objects.push_back(element->AsObject());
      IInstanceData& instance = c.Backend.GetInstance();
      auto ids = CreatePersistentArray();
      // The answer has one number for each entry of "New", in the order of the upload, so the
      // client can match them by position. Changed items add nothing to it.
      for (int id : StoreLibraryImportItems(
               c, upload->FindString("Folder", ""), objects.size(),
               [&](size_t i) { return TDBStoreItem{CreatePlaylistItemFromStoredObject(instance, objects[i]), {}}; },
               static_cast<size_t>(changed->GetCount()), [&](size_t i) {
                 // Changed items are made one after the other on the calling thread, so this can
                 // read the upload directly. The number stays text here and is converted by
                 // StoreLibraryImportItems.
                 auto object = changed->GetItem(static_cast<int>(i))->AsObject();
                 return TDBChangedItem(object->FindString("DatabaseID", ""),
                                       {CreatePlaylistItemFromStoredObject(instance, object), {}});
               }))
        ids->AddString(std::to_string(id));
      return ids;
    }
    // An array updates existing items, each element naming its own through "DatabaseID". The
    // document may be absent, hence the test before its type is read.
    if (c.Request.UploadDocument && c.Request.UploadDocument->GetType() == ptArray) {
      c.Permissions().RequireUserLevel("", dbulManager, "");
      c.Permissions().RequireLibraryPermission(lpEditItems);
      auto items = c.UploadArray();
      for (const auto& element : *items) {
        auto object = element->AsObject();
        UpdateItem(c, TDBRequestContext::StrictInt(object->FindString("DatabaseID", "")), object);
      }
      return nullptr;
    }
    c.Permissions().RequireUserLevel("", dbulVTDJ, "");
    c.Permissions().RequireLibraryPermission(lpAddItems);
    // "folder": filed there in the same go, so an item that cannot be filed
    // is not added either.
    const std::string folder = c.Param("folder");
    // Filing needs a right of its own, asked for before the insert so that a refusal comes before
    // anything is written.
    if (!folder.empty()) c.Permissions().RequireLibraryPermission(lpMoveItems);
    auto item = CreatePlaylistItemFromStoredObject(c.Backend.GetInstance(), c.UploadObject());
    // The empty second member means that no separate file reference is given: the name comes from
    // the item itself.
    const int id = InsertItem(c, {item, {}});
    if (!folder.empty()) {
      auto file = c.Prepare("INSERT INTO item_folders (item, folder) VALUES (:item, :folder)");
      file->SetIntByName("item", id);
      file->SetIntByName("folder", TDBRequestContext::StrictInt(folder));
      file->ExecuteUpdatePrepared();
    }
    return CreatePersistentString(std::to_string(id));
  });

  add("GET", "^/items/(\\d+)?$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    // The number in the pattern is optional, so "/items/" lands here too. With "externalid" it is
    // refused with this message, without it the request ends in the 404 of LoadItem.
    if (!c.Param("externalid").empty()) throw Exception("Protocol error, please upgrade client");
    return LoadItem(c, c.Group(1))->Save(0);
  });

  add("PUT", "^/items/(\\d+)$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    c.Permissions().RequireUserLevel("", dbulManager, "");
    c.Permissions().RequireLibraryPermission(lpEditItems);
    UpdateItem(c, c.GroupInt(1), c.UploadObject());
    return nullptr;
  });

  add("DELETE", "^/items/(\\d+)$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    c.Permissions().RequireUserLevel("", dbulManager, "");
    c.Permissions().RequireLibraryPermission(lpDeleteItems);
    // The answer must be made before the deletes, as nothing could be loaded afterwards. It also
    // ends the request with a 404 for an unknown item before any table is touched.
    auto answer = LoadItem(c, c.Group(1))->Save(0);
    int item = c.GroupInt(1);
    // Everything that refers to the item goes with it; campaigns that used
    // it as their reminder keep running without one.
    for (const char* sql :
         {"DELETE FROM playlist WHERE item=:item", "DELETE FROM item_folders WHERE item=:item",
          "DELETE FROM item_attributes WHERE item=:item", "DELETE FROM item_cuemarkers WHERE item=:item",
          "DELETE FROM item_cuedata WHERE item=:item", "DELETE FROM item_restrictions WHERE item=:item",
          "DELETE FROM item_campaign_entries WHERE item=:item", "DELETE FROM item_campaign_stations WHERE item=:item",
          "DELETE FROM item_campaign_regions WHERE item=:item", "DELETE FROM item_campaigns WHERE item=:item",
          "UPDATE item_campaigns SET reminder=NULL WHERE reminder=:item",
          "DELETE FROM item_containercontent WHERE item=:item", "DELETE FROM item_containercontent WHERE subitem=:item",
          "DELETE FROM item_icons WHERE item=:item", "DELETE FROM playlistlog WHERE item=:item",
          "DELETE FROM items WHERE idx=:item"}) {
      // Every statement in the list calls its parameter :item, even where the column is idx,
      // subitem or reminder, so one binding serves them all. A new statement must keep to that
      // name. The row in items goes last, after those that refer to it.
      auto statement = c.Prepare(sql);
      statement->SetIntByName("item", item);
      statement->ExecuteUpdatePrepared();
    }
    return answer;
  });

  add("GET", "^/items/(\\S+)/folders$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    auto query = c.Prepare("SELECT folder FROM item_folders WHERE item=:item");
    query->SetIntByName("item", c.GroupInt(1));
    auto answer = CreatePersistentArray();
    auto rows = query->ExecuteQueryPrepared();
    while (rows->Next()) answer->AddString(DBIDText(rows, 1));
    return answer;
  });

  add("PUT", "^/items/(\\S+)/folders$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    c.Permissions().RequireUserLevel("", dbulVTDJ, "");
    c.Permissions().RequireLibraryPermission(lpMoveItems);
    auto folders = c.UploadArray();
    int item = c.GroupInt(1);
    // The upload replaces the folders as a whole: what it does not name is gone, and an empty
    // array takes the item out of every folder.
    auto del = c.Prepare("DELETE FROM item_folders WHERE item=:item");
    del->SetIntByName("item", item);
    del->ExecuteUpdatePrepared();
    auto insert = c.Prepare("INSERT INTO item_folders (item, folder) VALUES (:item, :folder)");
    for (const auto& folder : *folders) {
      insert->SetIntByName("item", item);
      insert->SetIntByName("folder", TDBRequestContext::StrictInt(folder->AsString()->GetValue()));
      insert->ExecuteUpdatePrepared();
    }
    TouchItem(c, item);
    return nullptr;
  });

  add("GET", "^/items/(\\S+)/restrictions$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    auto query =
        c.Prepare("SELECT hours, not_before, not_after FROM item_restrictions WHERE item=:item AND station=:station");
    query->SetIntByName("item", c.GroupInt(1));
    query->SetIntByName("station", c.StationNumber);
    auto answer = CreatePersistentObject();
    auto rows = query->ExecuteQueryPrepared();
    // An item without restrictions at this station gets an empty object. One row is enough to
    // read, since the PUT route deletes the old one before it inserts.
    if (rows->First()) {
      if (!rows->IsNull(1)) answer->SetString("Hours", rows->GetString(1));
      if (!rows->IsNull(2)) answer->SetString("NotBefore", DBDateTimeText(rows->GetTimestamp(2)));
      if (!rows->IsNull(3)) answer->SetString("NotAfter", DBDateTimeText(rows->GetTimestamp(3)));
    }
    return answer;
  });

  add("PUT", "^/items/(\\S+)/restrictions$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    // Restrictions are kept per station, so the user level is asked for at the station of the
    // request.
    c.Permissions().RequireUserLevel(c.StationText(), dbulManager, "");
    c.Permissions().RequireLibraryPermission(lpEditItems);
    int item = c.GroupInt(1);
    auto del = c.Prepare("DELETE FROM item_restrictions WHERE item=:item AND station=:station");
    del->SetIntByName("item", item);
    del->SetIntByName("station", c.StationNumber);
    del->ExecuteUpdatePrepared();
    const auto& upload = c.Request.UploadDocument;
    // Without an object in the body the request ends here with the old row already deleted, which
    // lifts the restrictions at this station.
    if (!upload || upload->GetType() != ptObject) return nullptr;
    auto restriction = upload->AsObject();
    auto insert = c.Prepare(
        "INSERT INTO item_restrictions (item, station, hours, not_before, not_after) "
        "VALUES (:item, :station, :hours, :not_before, :not_after)");
    insert->SetIntByName("item", item);
    insert->SetIntByName("station", c.StationNumber);
    std::string hours = restriction->FindString("Hours", "");
    hours.empty() ? insert->SetNullByName("hours", ftString) : insert->SetStringByName("hours", hours);
    bool given = !hours.empty();
    // The |= matters: a short-circuiting || would skip the second call once a limit is found and
    // leave :not_after unbound.
    given |= BindRestrictionDate(insert, "not_before", restriction->FindString("NotBefore", ""));
    given |= BindRestrictionDate(insert, "not_after", restriction->FindString("NotAfter", ""));
    // With hours and both dates empty no row is written, which the GET route answers just like an
    // item that was never restricted.
    if (given) insert->ExecuteUpdatePrepared();
    return nullptr;
  });

  add("GET", "^/items/(\\S+)/campaigns$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    return QueryItemCampaigns(c, cqOneItem, c.GroupInt(1), 0, 0);
  });

  add("PUT", "^/items/(\\S+)/campaigns$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    c.Permissions().RequireUserLevel("", dbulManager, "");
    WriteItemCampaigns(c, c.GroupInt(1), c.Request.UploadDocument);
    return nullptr;
  });

  add("GET", "^/items/(\\d+)/history$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    auto query = c.Prepare(
        "SELECT starttime, studio, uniqueid, duration, info, listeners_start, listeners_stop FROM playlistlog "
        "WHERE station=:station AND item=:item ORDER BY starttime");
    query->SetIntByName("station", c.StationNumber);
    query->SetIntByName("item", c.GroupInt(1));
    auto answer = CreatePersistentArray();
    auto rows = query->ExecuteQueryPrepared();
    while (rows->Next()) {
      auto play = answer->AddObject();
      // A missing start time gives an empty text, while a missing duration or info leaves its
      // member out. The columns count from 1 in the order of the SELECT.
      play->SetString("Time", rows->IsNull(1) ? "" : DBDateTimeText(rows->GetTimestamp(1)))
          ->SetString("Studio", rows->GetString(2))
          ->SetString("PlaybackID", rows->GetString(3));
      if (!rows->IsNull(4)) play->SetNumber("Duration", rows->GetFloat(4));
      if (!rows->IsNull(5)) play->SetString("Info", rows->GetString(5));
      play->SetNumber("ListenersStart", static_cast<double>(rows->GetInt(6)))
          ->SetNumber("ListenersStop", static_cast<double>(rows->GetInt(7)));
    }
    return answer;
  });
}

}  // namespace skarvel
