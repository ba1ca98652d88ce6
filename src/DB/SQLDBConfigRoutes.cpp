// Routes of the database configuration, stations, storages and sub-playlists.
#include "Classes/text/Tools.h"
#include "DB/DBAuthManager.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBRoutes.h"

namespace skarvel {
namespace {

// Secret settings (the stored administrator password, any other password,
// secret or token) never leave or enter through these routes. Names are
// compared without letter case: some servers match them that way.
bool IsSecretDBConfigName(const std::string& iName) {
  // Lower-casing first makes the checks below hold for any spelling, so "SMTP_Password" is tested
  // as "smtp_password". The key constant on the next line can only match if it is in lower case
  // itself.
  std::string name = LowerCaseASCII(iName);
  if (name == DB_ADMIN_PASSWORD_CONFIGKEY) return true;
  // A substring match refuses too much rather than too little: a harmless name such as
  // "TokenCount" is held back as well.
  for (const char* word : {"password", "secret", "token"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

// Asks for administrator level with an empty station, whereas the station setting route passes the
// station's text. Routes that need it call it as their first step, before the upload is read or a
// statement runs.
void RequireAdmin(const TDBRequestContext& iContext) { iContext.Permissions().RequireUserLevel("", dbulAdmin, ""); }

// Covers each name that IsSecretDBConfigName recognises, not just the administrator password.
// Callers run it ahead of their query, so the refusal does not depend on whether the setting
// exists.
void RefuseAdminPassword(const std::string& iName) {
  if (IsSecretDBConfigName(iName)) throw EAccessDenied("Access denied");
}

// Expects the name in column 1 and the value in column 2 of the query. With iSkipSecrets a secret
// row is left out silently, while the route for a single setting refuses the request.
IPersistentStoragePtr NameValueObject(const ISQLPreparedStatementPtr& iQuery, bool iSkipSecrets = false) {
  auto answer = CreatePersistentObject();
  auto rows = iQuery->ExecuteQueryPrepared();
  while (rows->Next()) {
    std::string name = rows->GetString(1);
    if (iSkipSecrets && IsSecretDBConfigName(name)) continue;
    answer->SetString(name, rows->GetMemo(2));
  }
  return answer;
}

// Takes the first row alone. No row at all gives an empty string rather than a 404, so a client
// cannot tell a missing setting from an empty one.
IPersistentStoragePtr FirstValue(const ISQLPreparedStatementPtr& iQuery) {
  auto rows = iQuery->ExecuteQueryPrepared();
  return CreatePersistentString(rows->First() ? rows->GetMemo(1) : std::string());
}

// Reads by position, so the column order of cStorageSelect is part of its contract: idx, name,
// description, default location, item count. The caller must already stand on a row.
IPersistentObjectPtr StorageObject(const ISQLResultSetPtr& iRows) {
  auto storage = CreatePersistentObject();
  storage->SetString("ID", DBIDText(iRows, 1));
  storage->SetString("Name", iRows->GetString(2));
  storage->SetString("Description", iRows->GetString(3));
  storage->SetString("DefaultLocation", iRows->GetString(4));
  storage->SetNumber("ItemCount", static_cast<double>(iRows->GetInt(5)));
  return storage;
}

// Shared by the list and the single storage routes, which append their own WHERE and ORDER BY
// through the alias s. The count is a subquery so that a storage without items still gives a row,
// with 0.
const char* const cStorageSelect =
    "SELECT s.idx, s.name, s.description, s.defaultLocation,  (SELECT COUNT(*) FROM items WHERE storage=s.idx) "
    "FROM storages s";

// Fills the three parameters that the INSERT and the UPDATE name alike; the UPDATE binds idx
// itself. A field absent from the upload is bound as an empty string, so a PUT holding just "Name"
// also clears the description and the default location.
void BindStorageFields(const ISQLPreparedStatementPtr& iStatement, const IPersistentObjectPtr& iUpload) {
  iStatement->SetStringByName("name", iUpload->FindString("Name", ""));
  iStatement->SetStringByName("description", iUpload->FindString("Description", ""));
  iStatement->SetStringByName("defaultLocation", iUpload->FindString("DefaultLocation", ""));
}

// Rows that belong to a station, removed before the station itself.
const char* const cStationTables[] = {"folder_config",
                                      "template_assignment",
                                      "musictemplate_assignment",
                                      "transitiontemplate_assignment",
                                      "playlistlog",
                                      "playlist_info",
                                      "playlist_attributes",
                                      "playlist",
                                      "item_restrictions",
                                      "item_campaign_stations",
                                      "station_config"};

// The length lives in the config table because the master playlist has no row in subplaylists. A
// missing row or a text that is no number gives 3600; a stored "1800" gives 1800, and a stored "0"
// stays 0.
int MasterTargetDuration(const TDBRequestContext& iContext) {
  auto query = iContext.Prepare("SELECT value FROM config WHERE name=:name");
  query->SetStringByName("name", "MasterPlaylistTargetDuration");
  auto rows = query->ExecuteQueryPrepared();
  int32_t value = 0;
  return rows->First() && TryStrToInt32(rows->GetMemo(1), value) ? value : 3600;
}

}  // namespace

// The first match wins, so a loose pattern added ahead of a stricter one of the same method would
// take its requests. Handlers neither commit nor roll back: the request's transaction does, which
// makes their multi-step writes all or nothing. As a request may run again after a serialization
// failure, a handler must keep no state outside its context.
void AddConfigRoutes(std::vector<TDBRoute>& ioRoutes) {
  TDBRouteAdder add{ioRoutes};

  add("GET", "^/ping$", [](TDBRequestContext&) -> IPersistentStoragePtr { return CreatePersistentString("pong"); });

  add("GET", "^/config$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    // The true leaves secret settings out of the list, in step with the refusal in the route
    // below.
    return NameValueObject(c.Prepare("SELECT name, value FROM config"), true);
  });

  add("GET", "^/config/(.+)$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RefuseAdminPassword(c.Group(1));
    auto query = c.Prepare("SELECT value FROM config WHERE name=:name");
    query->SetStringByName("name", c.Group(1));
    return FirstValue(query);
  });

  add("POST", "^/config$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RequireAdmin(c);
    auto upload = c.UploadObject();
    auto names = upload->GetNamesArray();
    // One request writes one setting: the first name counts and further ones are ignored. An empty
    // object has no first name and ends here, before names[0] is touched.
    if (names.empty()) throw EListError("List index out of bounds (0)");
    RefuseAdminPassword(names[0]);
    WriteDBConfigValue(c.Backend.GetConnection(), names[0], upload->GetValue(names[0])->AsString()->GetValue());
    return nullptr;
  });

  add("GET", "^/stations$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    auto answer = CreatePersistentArray();
    auto rows = c.Prepare("SELECT idx, name FROM stations ORDER BY idx")->ExecuteQueryPrepared();
    while (rows->Next()) answer->AddObject()->SetString("ID", DBIDText(rows, 1))->SetString("Name", rows->GetString(2));
    return answer;
  });

  add("POST", "^/stations$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RequireAdmin(c);
    std::string name = c.UploadObject()->FindString("Name", "");
    // The first argument names the key column whose new value ExecuteInsert returns. The answer
    // needs it, as the client does not choose the ID.
    auto insert =
        c.Backend.GetConnection()->PrepareInsertStatement("idx", "INSERT INTO stations (name) VALUES (:name)");
    insert->SetStringByName("name", name);
    int64_t id = insert->ExecuteInsert();
    return CreatePersistentObject()->SetString("ID", std::to_string(id))->SetString("Name", name);
  });

  add("PUT", "^/stations/(\\d+)$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RequireAdmin(c);
    auto update = c.Prepare("UPDATE stations SET name=:name WHERE idx=:idx");
    update->SetStringByName("name", c.UploadObject()->FindString("Name", ""));
    update->SetIntByName("idx", c.GroupInt(1));
    // The number of changed rows is not looked at, so an unknown station number changes nothing
    // and is answered like a success.
    update->ExecuteUpdatePrepared();
    return nullptr;
  });

  add("DELETE", "^/stations/(\\d+)", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RequireAdmin(c);
    int station = c.GroupInt(1);
    // A parameter cannot stand for a table name, so the name is joined into the text; it comes
    // from the constant list alone, and the station number is bound. A new table with a station
    // column needs an entry in cStationTables, or its rows outlive the station.
    for (const char* table : cStationTables) {
      auto del = c.Prepare(std::string("DELETE FROM ") + table + " WHERE station=:station");
      del->SetIntByName("station", station);
      del->ExecuteUpdatePrepared();
    }
    auto del = c.Prepare("DELETE FROM stations WHERE idx=:station");
    del->SetIntByName("station", station);
    del->ExecuteUpdatePrepared();
    return nullptr;
  });

  add("GET", "^/stations/(\\d+)/config$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    // The right to read is checked for the very station in the path, before its settings are
    // queried.
    c.Permissions().RequireStationRead(c.StationText(c.GroupInt(1)));
    auto query = c.Prepare("SELECT name, value FROM station_config WHERE station=:station");
    query->SetIntByName("station", c.GroupInt(1));
    return NameValueObject(query);
  });

  add("GET", "^/stations/(\\d+)/config/(.+)$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    c.Permissions().RequireStationRead(c.StationText(c.GroupInt(1)));
    auto query = c.Prepare("SELECT value FROM station_config WHERE station=:station AND name=:name");
    query->SetIntByName("station", c.GroupInt(1));
    query->SetStringByName("name", c.Group(2));
    return FirstValue(query);
  });

  add("PUT", "^/stations/(\\d+)/config/(.+)$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    // The station of the path is the one written, whatever the request names.
    c.Permissions().RequireUserLevel(c.StationText(c.GroupInt(1)), dbulAdmin, "");
    std::string value = c.UploadString();
    // Deleting first and inserting after serves new and existing settings alike, with no upsert
    // syntax that differs between servers. Both steps share the request's transaction, so a failed
    // insert brings the old value back.
    auto del = c.Prepare("DELETE FROM station_config WHERE station=:station AND name=:name");
    del->SetIntByName("station", c.GroupInt(1));
    del->SetStringByName("name", c.Group(2));
    del->ExecuteUpdatePrepared();
    // An empty value means removal: no row is written, and reading the setting afterwards gives an
    // empty string through FirstValue.
    if (!value.empty()) {
      auto insert = c.Prepare("INSERT INTO station_config (station, name, value) VALUES (:station, :name, :value)");
      insert->SetIntByName("station", c.GroupInt(1));
      insert->SetStringByName("name", c.Group(2));
      insert->SetMemoByName("value", value);
      insert->ExecuteUpdatePrepared();
    }
    return nullptr;
  });

  add("GET", "^/storages$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    auto answer = CreatePersistentArray();
    auto rows = c.Prepare(std::string(cStorageSelect) + " ORDER BY s.idx")->ExecuteQueryPrepared();
    while (rows->Next()) answer->Add(StorageObject(rows));
    return answer;
  });

  add("POST", "^/storages$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RequireAdmin(c);
    auto upload = c.UploadObject();
    auto insert = c.Backend.GetConnection()->PrepareInsertStatement(
        "idx",
        "INSERT INTO storages (name, description, defaultLocation) VALUES (:name, :description, :defaultLocation)");
    BindStorageFields(insert, upload);
    // The answer is the uploaded object itself with the new ID added, so the client gets its own
    // fields back along with it.
    upload->SetString("ID", std::to_string(insert->ExecuteInsert()));
    return upload;
  });

  add("GET", "^/storages/(\\d+)$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    auto query = c.Prepare(std::string(cStorageSelect) + " WHERE s.idx=:idx ORDER BY s.idx");
    query->SetIntByName("idx", c.GroupInt(1));
    auto rows = query->ExecuteQueryPrepared();
    // An unknown storage is a 404 here, unlike an unknown setting, which FirstValue answers with
    // an empty string.
    if (!rows->First()) throw EDBBackendException404("The requested resource was not found.");
    return StorageObject(rows);
  });

  add("PUT", "^/storages/(\\d+)", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RequireAdmin(c);
    auto update = c.Prepare(
        "UPDATE storages SET name=:name, description=:description, defaultLocation=:defaultLocation WHERE idx=:idx");
    BindStorageFields(update, c.UploadObject());
    update->SetIntByName("idx", c.GroupInt(1));
    update->ExecuteUpdatePrepared();
    return nullptr;
  });

  add("DELETE", "^/storages/(\\S+)$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RequireAdmin(c);
    int storage = c.GroupInt(1);
    // Items refer to their storage by number, so removing one in use would leave them pointing
    // nowhere. The count runs in the same transaction as the delete.
    auto count = c.Prepare("SELECT COUNT(*) FROM items WHERE storage=:storage");
    count->SetIntByName("storage", storage);
    auto rows = count->ExecuteQueryPrepared();
    if (rows->First() && rows->GetInt(1) > 0)
      throw EInvalidRequest("The storage cannot be removed because it is in use.");
    auto del = c.Prepare("DELETE FROM storages WHERE idx=:storage");
    del->SetIntByName("storage", storage);
    del->ExecuteUpdatePrepared();
    return nullptr;
  });

  add("GET", "^/subplaylists$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    auto answer = CreatePersistentArray();
    // The master playlist is made up here as element 0, ahead of the stored rows. The PUT route
    // relies on the same layout, so a client can send back the list it received.
    answer->AddObject()
        ->SetString("Name", "Master Playlist")
        ->SetString("Group", "")
        ->SetNumber("TargetDuration", MasterTargetDuration(c));
    auto rows = c.Prepare("SELECT idx, name, groupname, target_duration FROM subplaylists ORDER BY idx")
                    ->ExecuteQueryPrepared();
    while (rows->Next())
      answer->AddObject()
          ->SetString("Name", rows->GetString(2))
          ->SetString("Group", rows->GetString(3))
          ->SetNumber("TargetDuration", static_cast<double>(rows->GetInt(4)));
    return answer;
  });

  add("PUT", "^/subplaylists$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RequireAdmin(c);
    auto upload = c.UploadArray();
    // Element 0, the master playlist, must be there before anything is removed.
    int master = static_cast<int>(upload->GetItem(0)->AsObject()->FindInteger("TargetDuration", 0));
    // The upload replaces the whole list. For [master with 1800, A, B] the table ends up with A as
    // 1 and B as 2, and the config setting holds 1800. An upload with the master alone leaves no
    // sub-playlists.
    c.Prepare("DELETE FROM subplaylists")->ExecuteUpdatePrepared();
    auto insert = c.Prepare(
        "INSERT INTO subplaylists (idx, name, groupname, target_duration) "
        "VALUES (:idx, :name, :groupname, :target_duration)");
    // Starts at 1 because element 0 is the master, whose name and group are not stored. The
    // position becomes idx, which the GET route sorts by, so the order of the upload is kept.
    for (int i = 1; i < upload->GetCount(); ++i) {
      auto element = upload->GetItem(i)->AsObject();
      // The statement is prepared once and run per element, so each parameter is bound anew in
      // every round; one left out could carry over the previous element's value.
      insert->SetIntByName("idx", i);
      insert->SetStringByName("name", element->FindString("Name", ""));
      insert->SetStringByName("groupname", element->FindString("Group", ""));
      insert->SetIntByName("target_duration", element->FindInteger("TargetDuration", 0));
      insert->ExecuteUpdatePrepared();
    }
    // Written over the backend's own connection and so within the same transaction as the rows. A
    // master without "TargetDuration" is stored as "0", which MasterTargetDuration returns as 0,
    // not as 3600.
    WriteDBConfigValue(c.Backend.GetConnection(), "MasterPlaylistTargetDuration", std::to_string(master));
    return nullptr;
  });
}

}  // namespace skarvel
