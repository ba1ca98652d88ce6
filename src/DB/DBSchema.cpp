/*
 * Keeps the database schema as one table of data, in which tables, columns and indices carry the
 * schema versions they belong to, and derives the SQL for each server from it. The scripts for
 * creation, indices and upgrade steps are built once on first use, kept in a map by name and run
 * through the script runner. Creation makes the tables, then the indices, then the first rows; an
 * upgrade goes one version at a time, each in a transaction together with the new version number.
 * The search indices are handled apart from the scripts: on SQLite, triggers collect changed items
 * in a pending table, which UpdateDBSearchIndices must work off before a search reads the search
 * tables.
 */
#include "DB/DBSchema.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "Classes/core/Guid.h"
#include "Classes/text/Tools.h"
#include "Classes/core/Enums.h"
#include "DB/DBTemplateForms.h"
#include "DB/SQLScriptRunner.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {
namespace {

// Logical types, turned into a server's own type by TypeText. ctAutoKey stands for the complete
// counted primary key, not only for a number type.
enum TColType { ctAutoKey, ctInt, ctReal, ctFloat, ctFixed, ctVarchar, ctText, ctDateTime, ctTimestamp, ctTime };
// The values index cSuffixes and the key texts in TypeText, and BuildResources loops from the
// first to the last, so a new dialect has to be added in these places as well.
enum TDialect { dlSQLite, dlPG, dlMSSQL, dlMySQL };

// The old server types share the dialect of their successors. SQLite leaves the switch and takes
// the final return.
TDialect DialectOf(TDBSQLServerType iType) {
  switch (iType) {
    case stPG:
    case stOldPG:
      return dlPG;
    case stMSSQL:
      return dlMSSQL;
    case stMySQL:
    case stOldMySQL:
      return dlMySQL;
    case stSQLite:
      break;
  }
  return dlSQLite;
}

// In the order of TDialect; the suffixes are part of the script names.
const char* const cSuffixes[] = {"sqlite", "pg", "mssql", "mysql"};

// One column over a range of versions. A column whose definition changed is listed twice under the
// same name with ranges that do not overlap, as "folder" in folder_config: one up to version 16,
// one from 17.
struct TColumn {
  std::string Name;
  TColType Type;
  std::string Fixed;  // the type text of ctFixed, the same everywhere
  bool NotNull = false;
  // SQL text that is inserted as it stands, so a text value brings its own quotes ("'Default'").
  // Empty means no DEFAULT clause, which is different from "NULL".
  std::string Default;
  bool Unique = false;
  std::string Ref;  // referenced table
  // For a key of one column. Keys of several columns belong in TTable::PrimaryKey; a table uses
  // one way or the other.
  bool PrimaryKey = false;
  std::string MSSQL, MySQL;  // the type on those servers when not by rule
  // The first version that has the column; 0 means it was there from the start of this
  // description.
  int Since = 0;
  int Until = DBSchemaVersion;  // the last version that has the column

  // This and the following modifiers return a changed copy, so calls can be chained and a column
  // taken from elsewhere stays as it was.
  TColumn NN() const {
    TColumn c = *this;
    c.NotNull = true;
    return c;
  }
  TColumn Def(std::string iValue) const {
    TColumn c = *this;
    c.Default = std::move(iValue);
    return c;
  }
  TColumn Uniq() const {
    TColumn c = *this;
    c.Unique = true;
    return c;
  }
  TColumn Refs(std::string iTable) const {
    TColumn c = *this;
    c.Ref = std::move(iTable);
    return c;
  }
  TColumn PK() const {
    TColumn c = *this;
    c.PrimaryKey = true;
    return c;
  }
  // SQLite and PostgreSQL take no notice of these texts and get their type from TypeText.
  TColumn W(std::string iMSSQL, std::string iMySQL) const {
    TColumn c = *this;
    c.MSSQL = std::move(iMSSQL);
    c.MySQL = std::move(iMySQL);
    return c;
  }
  // Widths of NVARCHAR(n) on SQL Server and VARCHAR(n) on MySQL.
  TColumn N(int iMSSQL, int iMySQL) const {
    // N(255, 191) gives NVARCHAR(255) on SQL Server and VARCHAR(191) on MySQL, while the column
    // stays a plain VARCHAR on the two other servers.
    return W("NVARCHAR(" + std::to_string(iMSSQL) + ")", "VARCHAR(" + std::to_string(iMySQL) + ")");
  }
  // From and To both include the version named: From(17).To(18) is a column of versions 17 and 18
  // only.
  TColumn From(int iVersion) const {
    TColumn c = *this;
    c.Since = iVersion;
    return c;
  }
  TColumn To(int iVersion) const {
    TColumn c = *this;
    c.Until = iVersion;
    return c;
  }
};

// Starts a chain of modifiers. iFixed has a meaning only together with ctFixed.
TColumn Col(std::string iName, TColType iType, std::string iFixed = {}) {
  TColumn c;
  c.Name = std::move(iName);
  c.Type = iType;
  c.Fixed = std::move(iFixed);
  return c;
}

TColumn LongText(std::string iName) { return Col(std::move(iName), ctVarchar).W("NVARCHAR(MAX)", "LONGTEXT"); }

// For references over several columns; a reference of a single column is given by TColumn::Ref.
struct TForeignKey {
  std::string Columns;  // "item, campaign"
  std::string Table;
  std::string RefColumns;  // named on MySQL only, unless Always
  bool Always = false;
};

// The order of Columns is the order in the created table. The version fields are not constructor
// arguments: BuildTables sets them after the list is made.
struct TTable {
  TTable(std::string iName, std::vector<TColumn> iColumns, std::vector<std::string> iPrimaryKey = {},
         std::vector<TForeignKey> iForeignKeys = {})
      : Name(std::move(iName)),
        Columns(std::move(iColumns)),
        PrimaryKey(std::move(iPrimaryKey)),
        ForeignKeys(std::move(iForeignKeys)) {}
  std::string Name;
  std::vector<TColumn> Columns;
  // May name columns that do not exist in every version; PrimaryKeyAt picks out those that do.
  std::vector<std::string> PrimaryKey;  // composite key, as a table constraint
  std::vector<TForeignKey> ForeignKeys;
  // Set for the tables whose name starts with "auth_". It switches the referenced key column to
  // "id" and selects other type texts and inline references on MySQL.
  bool Auth = false;
  int Since = 0;
  int Until = DBSchemaVersion;
  int KeySince = 0;  // the first version with the primary key
};

// There is no last version here: an index stays in the list for all versions from Since on.
struct TIndex {
  TIndex(std::string iName, std::string iTable, std::string iColumns, std::string iMySQLColumns, int iSince = 0)
      : Name(std::move(iName)),
        Table(std::move(iTable)),
        Columns(std::move(iColumns)),
        MySQLColumns(std::move(iMySQLColumns)),
        Since(iSince) {}
  std::string Name, Table, Columns;
  std::string MySQLColumns;  // empty: left out on MySQL
  int Since = 0;
};

// The hour, music and transition templates share this shape. The XML column starts at version 17,
// which for the hour templates is the step that moves the old item tables into it.
TTable Templates(const std::string& iName) {
  return {iName,
          {Col("idx", ctAutoKey), Col("name", ctVarchar).N(255, 2048), Col("description", ctVarchar).N(4000, 2048),
           Col("xmldata", ctText).From(17)}};
}

// The key names the columns of all versions at once. What remains of it is station, category,
// weekday and hour at version 18, subplaylist in place of category at 19, and condition in
// addition from 24.
TTable Assignment(const std::string& iName, const std::string& iTemplates) {
  return {iName,
          {Col("station", ctInt).NN().Refs("stations"), Col("category", ctInt).NN().Def("0").From(17).To(18),
           Col("subplaylist", ctInt).NN().Def("0").From(19),
           Col("condition", ctVarchar).NN().Def("'Default'").N(255, 32).From(24), Col("weekday", ctInt).NN(),
           Col("hour", ctInt).NN(), Col("template", ctInt).NN().Refs(iTemplates)},
          {"station", "category", "subplaylist", "condition", "weekday", "hour"}};
}

// The sub-playlists were called categories before version 19.
TTable SubPlaylists(const std::string& iName) {
  // The columns are the same under both table names, so step 19 can rename the table and keep its
  // rows. idx is a plain number and not a counted key: an insert has to supply it.
  return {iName,
          {Col("idx", ctInt).PK(), Col("name", ctVarchar).N(255, 2048), Col("groupname", ctVarchar).N(255, 2048),
           Col("target_duration", ctInt).NN().Def("3600")}};
}

// Makes a table that hangs on one campaign of one item. The given columns become NOT NULL and part
// of the key, so the entries table has the key item, campaign, weekday, hour, block and holds each
// combination once.
TTable CampaignDetail(const std::string& iName, const std::vector<TColumn>& iLast) {
  TTable t{iName, {Col("item", ctInt).NN(), Col("campaign", ctInt).NN()}, {"item", "campaign"}};
  for (const auto& c : iLast) {
    t.Columns.push_back(c.NN());
    t.PrimaryKey.push_back(c.Name);
  }
  // The pair refers to the composite key of item_campaigns, which a reference on a single column
  // could not express.
  t.ForeignKeys.push_back({"item, campaign", "item_campaigns", "item, campaign"});
  return t;
}

// The order of the list is the order of creation: a table must come after the tables it refers to,
// or a server that checks references refuses the CREATE statement.
std::vector<TTable> BuildTables() {
  // A token or session needs a row in auth_user_scopes for the same pair of user and scope, not
  // merely an existing user and an existing scope.
  const TForeignKey userScope{"user_id, scope_id", "auth_user_scopes", "user_id, scope_id", true};
  std::vector<TTable> t = {
      {"config", {Col("name", ctVarchar).PK().N(255, 191), LongText("value")}},
      {"stations", {Col("idx", ctAutoKey), Col("name", ctVarchar).NN().N(255, 191)}},
      {"station_config",
       {Col("station", ctInt).NN().Refs("stations"), Col("name", ctVarchar).NN().N(255, 191), LongText("value")},
       {"station", "name"}},
      // Before version 17 folders, their items and attributes had a station.
      {"folders",
       {Col("idx", ctAutoKey), Col("station", ctInt).To(16), Col("parent", ctInt).Def("NULL"), Col("name", ctVarchar).Def("NULL").N(255, 1024),
        Col("description", ctText)}},
      {"folder_config",
       {Col("folder", ctInt).Refs("folders").To(16), Col("folder", ctInt).NN().Refs("folders").From(17),
        Col("station", ctInt).NN().Refs("stations").To(16), Col("station", ctInt).Refs("stations").From(17),
        Col("name", ctVarchar).NN().N(255, 191), LongText("value")},
       {"folder", "station", "name"}},
      {"storages",
       {Col("idx", ctAutoKey), Col("name", ctVarchar).N(255, 1024), Col("description", ctVarchar).N(4000, 1024),
        Col("defaultLocation", ctVarchar).N(4000, 2048), Col("importfolder", ctVarchar).N(4000, 2048)}},
      {"items",
       {Col("idx", ctAutoKey),
        Col("externalid", ctVarchar).N(255, 1024),
        Col("title", ctVarchar).N(255, 1024),
        Col("artists", ctVarchar).N(4000, 1024).To(19),
        Col("artist", ctVarchar).N(4000, 1024).From(20),
        Col("type", ctVarchar).N(32, 1024),
        Col("duration", ctReal),
        Col("totalduration", ctReal).Def("NULL"),
        Col("fadeduration", ctReal),
        Col("amplification", ctReal),
        Col("pitch", ctReal),
        Col("tempo", ctReal),
        Col("comment", ctText),
        Col("endtype", ctVarchar).N(32, 1024),
        Col("color", ctVarchar).W("CHAR(7)", "CHAR(7)"),
        Col("storage", ctInt).Refs("storages").From(20),
        Col("filename", ctVarchar).N(4000, 4096).From(20),
        Col("level_peak", ctReal).From(24),
        Col("level_truepeak", ctReal).From(24),
        Col("level_loudness", ctReal).From(24),
        Col("options", ctVarchar).N(4000, 1024).From(24),
        Col("iconfilename", ctVarchar).N(448, 2048).To(18),
        Col("icondata", ctText).To(18),
        Col("xmltype", ctVarchar).N(32, 256),
        Col("xmldata", ctText),
        Col("created", ctTimestamp),
        Col("updated", ctTimestamp).From(20)}},
      // Before version 20 an item's file and artists had tables of their own.
      {"item_filenames",
       {Col("item", ctInt).NN().Refs("items"), Col("storage", ctInt).Refs("storages"),
        Col("filename", ctVarchar).N(4000, 4096)}},
      {"item_artists", {Col("item", ctInt).NN().Refs("items"), Col("artist", ctVarchar).N(255, 1024)}},
      {"item_folders",
       {Col("item", ctInt).NN().Refs("items"), Col("folder", ctInt).NN().Refs("folders"),
        Col("station", ctInt).NN().To(16)},
       {"item", "folder", "station"}},
      {"item_attributes",
       {Col("item", ctInt).NN().Refs("items"), Col("station", ctInt).NN().To(16),
        Col("name", ctVarchar).NN().N(255, 191), Col("value", ctVarchar).N(4000, 4096)},
       {"item", "station", "name"}},
      {"item_cuemarkers",
       {Col("item", ctInt).NN().Refs("items"), Col("type", ctVarchar).NN().N(32, 191), Col("value", ctReal).NN()},
       {"item", "type"}},
      {"item_cuedata",
       {Col("item", ctInt).NN().Refs("items"), Col("class", ctVarchar).NN().N(255, 191), Col("xmldata", ctText).NN()}},
      {"item_containercontent",
       {Col("item", ctInt).NN().Refs("items"), Col("pos", ctInt).NN(), Col("subitem", ctInt).Refs("items"),
        Col("xmldata", ctText).Def("NULL")},
       {"item", "pos"}},
      {"item_icons",
       {Col("item", ctInt).Refs("items").PK(), Col("filename", ctVarchar).N(448, 2048), Col("data", ctText)}},
      {"item_restrictions",
       {Col("item", ctInt).NN().Refs("items"), Col("station", ctInt).NN().Refs("stations"),
        Col("hours", ctFixed, "CHAR(168)"), Col("not_before", ctDateTime).From(20),
        Col("not_after", ctDateTime).From(20)},
       {"item", "station"}},
      {"item_campaigns",
       {Col("item", ctInt).NN().Refs("items"), Col("campaign", ctInt).NN(),
        Col("description", ctVarchar).W("VARCHAR(4000)", "VARCHAR(2048)"), Col("pos", ctFixed, "VARCHAR(32)"),
        Col("priority", ctInt).NN().Def("0"), Col("reminder", ctInt).Refs("items"), Col("not_before", ctDateTime),
        Col("not_after", ctDateTime), Col("enabled", ctInt).NN().Def("1")},
       {"item", "campaign"}},
      CampaignDetail("item_campaign_stations", {Col("station", ctInt).Refs("stations")}),
      CampaignDetail("item_campaign_regions", {Col("region", ctInt)}),
      CampaignDetail("item_campaign_entries", {Col("weekday", ctInt), Col("hour", ctInt), Col("block", ctInt)}),
      {"playlist",
       {Col("station", ctInt).NN().Refs("stations"), Col("category", ctInt).NN().Def("0").From(17).To(18),
        Col("subplaylist", ctInt).NN().Def("0").From(19), Col("slot", ctDateTime), Col("pos", ctInt),
        Col("item", ctInt).Refs("items"), Col("duration", ctReal).Def("NULL"),
        Col("xmltype", ctVarchar).N(32, 256).To(22), Col("xmldata", ctText).Def("NULL"),
        Col("metadata", ctText).From(17).To(22), Col("timing", ctVarchar).Def("NULL").N(32, 32).From(17),
        Col("fixtime", ctTime).Def("NULL").From(17), Col("starttime", ctDateTime).Def("NULL").From(17).To(22), Col("state", ctVarchar).Def("NULL").N(32, 32).From(23),
        Col("starttime", ctDateTime).Def("NULL").From(24), Col("startposition", ctReal).Def("NULL").From(24),
        Col("stoptime", ctDateTime).Def("NULL").From(24), Col("uniqueid", ctVarchar).Def("NULL").N(255, 2048).From(23)},
       {"station", "category", "subplaylist", "slot", "pos"}},
      // Older versions' artist groups; since version 23 in the config row "ArtistGroups".
      {"artistgroups", {Col("idx", ctInt).NN(), Col("artist", ctVarchar).NN().N(255, 1024)}},
      {"playlist_info",
       {Col("station", ctInt).NN().Refs("stations"), Col("subplaylist", ctInt).NN().Def("0"),
        Col("slot", ctTimestamp).NN(), Col("version", ctInt), Col("edit_user", ctVarchar).N(255, 2048),
        Col("edit_computer", ctVarchar).N(255, 2048), Col("edit_time", ctTimestamp), Col("duration", ctReal),
        Col("has_underrun", ctInt).NN().Def("0"), Col("has_error", ctInt).NN().Def("0")},
       {"station", "subplaylist", "slot"}},
      {"playlist_attributes",
       {Col("station", ctInt).NN().Refs("stations"), Col("slot", ctTimestamp).NN(),
        Col("name", ctVarchar).NN().N(255, 191), Col("value", ctVarchar).N(4000, 4096)},
       {"station", "slot", "name"}},
      SubPlaylists("playlist_categories"),
      SubPlaylists("subplaylists"),
      Templates("templates"),
      Templates("musictemplates"),
      Templates("transitiontemplates"),
      Assignment("template_assignment", "templates"),
      Assignment("musictemplate_assignment", "musictemplates"),
      Assignment("transitiontemplate_assignment", "transitiontemplates"),
      {"playlistlog",
       {Col("starttime", ctTimestamp).NN(), Col("station", ctInt).Refs("stations"),
        Col("studio", ctVarchar).N(255, 2048).From(17), Col("item", ctInt).NN().Refs("items"),
        Col("uniqueid", ctVarchar).N(255, 2048), Col("playlist_uniqueid", ctVarchar).N(255, 2048).From(23),
        Col("duration", ctFloat), Col("listeners_start", ctInt).From(23), Col("listeners_stop", ctInt).From(23),
        Col("info", ctVarchar).N(4000, 2048)}},
      // Hour templates kept their items in tables of their own before version 17.
      {"templateitems",
       {Col("template", ctInt).NN().Refs("templates"), Col("folder", ctInt), Col("itemtype", ctVarchar).N(32, 256),
        Col("pos", ctInt).NN()},
       {"template", "pos"}},
      {"templateitem_attributes",
       {Col("template", ctInt).NN(), Col("pos", ctInt).NN(), Col("name", ctVarchar).NN().N(255, 191),
        Col("value", ctVarchar).N(4000, 4096)},
       {"template", "pos", "name"}},
      {"auth_scopes",
       {Col("id", ctAutoKey), Col("name", ctVarchar).NN().Uniq().N(191, 191),
        Col("description", ctVarchar).N(1024, 1024)}},
      {"auth_clients",
       {Col("id", ctAutoKey), Col("name", ctVarchar).NN().Uniq().N(191, 191),
        Col("identifier", ctVarchar).NN().Uniq().N(191, 191), Col("secret", ctVarchar).N(1024, 1024),
        Col("redirect_url", ctVarchar).N(4000, 4096)}},
      {"auth_users",
       {Col("id", ctAutoKey), Col("name", ctVarchar).NN().Uniq().N(191, 191),
        Col("description", ctVarchar).N(1024, 1024), Col("pw_salt", ctVarchar).NN().N(1024, 1024),
        Col("pw_hash", ctVarchar).NN().N(1024, 1024)}},
      {"auth_user_scopes",
       {Col("user_id", ctInt).NN().Refs("auth_users"), Col("scope_id", ctInt).NN().Refs("auth_scopes"),
        Col("permissions", ctText)},
       {"user_id", "scope_id"}},
      {"auth_groups",
       {Col("id", ctAutoKey), Col("name", ctVarchar).NN().Uniq().N(191, 191),
        Col("description", ctVarchar).N(1024, 1024)}},
      {"auth_group_scopes",
       {Col("group_id", ctInt).NN().Refs("auth_groups"), Col("scope_id", ctInt).NN().Refs("auth_scopes"),
        Col("permissions", ctText)},
       {"group_id", "scope_id"}},
      {"auth_group_members",
       {Col("group_id", ctInt).NN().Refs("auth_groups"), Col("user_id", ctInt).NN().Refs("auth_users")},
       {"group_id", "user_id"}},
      {"auth_tokens",
       {Col("id", ctAutoKey), Col("user_id", ctInt).NN().Refs("auth_users"),
        Col("scope_id", ctInt).NN().Refs("auth_scopes"), Col("token", ctVarchar).NN().N(800, 191),
        Col("refresh_token", ctVarchar).N(800, 191), Col("auth_code", ctVarchar).N(800, 1024),
        Col("permissions", ctText), Col("created", ctTimestamp).NN().Def("CURRENT_TIMESTAMP"),
        Col("expires", ctTimestamp)},
       {},
       {userScope}},
      {"auth_sessions",
       {Col("id", ctAutoKey), Col("user_id", ctInt).NN().Refs("auth_users"),
        Col("scope_id", ctInt).NN().Refs("auth_scopes"), Col("sid", ctVarchar).NN().N(800, 4096),
        Col("expires", ctTimestamp), LongText("data")},
       {},
       {userScope}},
  };
  // The version ranges are set here by name. A table without an entry exists from the start up to
  // the current version, so a new table needs its Since here; the upgrade steps for versions 21,
  // 22 and 25 select their tables by it.
  for (auto& table : t) {
    if (table.Name.starts_with("auth_")) {
      table.Auth = true;
      table.Since = 25;
    }
    if (table.Name == "playlist_info") table.Since = 23;
    // Artist groups had a table in versions 20 to 22 only.
    if (table.Name == "artistgroups") {
      table.Since = 20;
      table.Until = 22;
    }
    if (table.Name == "item_filenames" || table.Name == "item_artists") table.Until = 19;
    // Ends where subplaylists begins: the same table, renamed by step 19.
    if (table.Name == "playlist_categories") {
      table.Since = 17;
      table.Until = 18;
    }
    // The prefix matches templateitems and templateitem_attributes, but neither templates nor
    // template_assignment.
    if (table.Name.starts_with("templateitem")) table.Until = 16;
    // Rows without a folder were allowed, so there was no key.
    if (table.Name == "folder_config") table.KeySince = 17;
    if (table.Name == "subplaylists" || table.Name == "item_icons") table.Since = 19;
    if (table.Name == "item_restrictions") table.Since = 18;
    if (table.Name == "station_config" || table.Name == "musictemplates" || table.Name == "musictemplate_assignment" ||
        table.Name.starts_with("item_campaign"))
      table.Since = 21;
    // Covers both the transition templates and their assignment table.
    if (table.Name.starts_with("transitiontemplate")) table.Since = 22;
  }
  return t;
}

// Built on the first call and unchanged afterwards, so pointers to its tables and columns stay
// valid for the rest of the run. FindTable and ColumnsAt hand out such pointers.
const std::vector<TTable>& Tables() {
  static const std::vector<TTable> cTables = BuildTables();
  return cTables;
}

// Returns null for an unknown name. The upgrade steps dereference the result directly, so the
// names they use must remain in the list even after a table is retired.
const TTable* FindTable(const std::string& iName) {
  for (const auto& t : Tables())
    if (t.Name == iName) return &t;
  return nullptr;
}

// The entries with an explicit MySQL text index only the start of a long column there, as
// title(240), or have an empty text that leaves the index out on that server.
const std::vector<TIndex>& Indices() {
  // For indices whose column list is the same on all servers.
  auto same = [](const char* n, const char* t, const char* c, int since = 0) { return TIndex{n, t, c, c, since}; };
  static const std::vector<TIndex> cIndices = {
      {"items_externalid", "items", "externalid", "externalid(240)"},
      {"items_artist", "items", "artist", "artist(240)", 20},
      {"items_title", "items", "title", "title(240)"},
      {"items_type", "items", "type", "type(32)"},
      {"items_xmltype", "items", "xmltype", "xmltype(32)"},
      {"items_storagefilename", "items", "storage, filename", "storage, filename(240)", 20},
      same("item_folders_folder", "item_folders", "folder", 17),
      same("item_attributes_itemname", "item_attributes", "item, name"),
      {"item_attributes_namevalue", "item_attributes", "name, value", "name, value(240)"},
      same("item_containercontent_subitem", "item_containercontent", "subitem"),
      same("playlist_stationitemslot", "playlist", "station, item, slot"),
      same("playlist_item", "playlist", "item"),
      same("playlistlog_station", "playlistlog", "station"),
      same("playlistlog_item", "playlistlog", "item"),
      same("playlistlog_stationitemstarttime", "playlistlog", "station, item, starttime"),
      same("playlistlog_uniqueid", "playlistlog", "uniqueid"),
      same("playlistlog_stationstarttime", "playlistlog", "station, starttime"),
      same("item_restrictions_not_before", "item_restrictions", "not_before", 20),
      same("item_restrictions_not_after", "item_restrictions", "not_after", 20),
      same("item_campaigns_not_before", "item_campaigns", "not_before", 21),
      same("item_campaigns_not_after", "item_campaigns", "not_after", 21),
      {"item_campaign_stations_item_campaign_idx", "item_campaign_stations", "item, campaign", "", 21},
      {"item_campaign_regions_item_campaign_idx", "item_campaign_regions", "item, campaign", "", 21},
      {"item_campaign_entries_item_campaign_idx", "item_campaign_entries", "item, campaign", "", 21},
      same("folders_parent_idx", "folders", "parent"),
      same("auth_users_name_idx", "auth_users", "name", 25),
      same("auth_user_scopes_userid_idx", "auth_user_scopes", "user_id", 25),
      same("auth_group_members_userid_idx", "auth_group_members", "user_id", 25),
      same("auth_tokens_scopeid_token_idx", "auth_tokens", "scope_id, token", 25),
      same("auth_tokens_userid_scopeid_idx", "auth_tokens", "user_id, scope_id", 25),
      same("auth_tokens_scope_refreshtoken_idx", "auth_tokens", "scope_id, refresh_token", 25),
      same("auth_sessions_userid_scopeid_idx", "auth_sessions", "user_id, scope_id", 25),
      // A prefix, as on the other long columns: MySQL refuses a key on the whole column.
      {"auth_sessions_sid_idx", "auth_sessions", "sid", "sid(240)", 25},
  };
  return cIndices;
}

// CONDITION is a reserved word in MySQL and must be quoted there.
std::string Quoted(const std::string& iName, TDialect iDialect) {
  return iDialect == dlMySQL && iName == "condition" ? "`condition`" : iName;
}

// On MySQL, "station" and "condition" become "station, `condition`". An empty list gives an empty
// text.
std::string QuotedList(const std::vector<std::string>& iNames, TDialect iDialect) {
  std::string s;
  for (const auto& n : iNames) s += (s.empty() ? "" : ", ") + Quoted(n, iDialect);
  return s;
}

// Takes the table that holds the reference, not the one referred to. That works because the auth
// tables refer only to one another, and likewise the library tables.
std::string RefColumn(const TTable& iTable) { return iTable.Auth ? "id" : "idx"; }

// A type given explicitly for SQL Server or MySQL wins over the rules in the switch.
std::string TypeText(const TTable& iTable, const TColumn& iColumn, TDialect iDialect) {
  if (iDialect == dlMSSQL && !iColumn.MSSQL.empty()) return iColumn.MSSQL;
  if (iDialect == dlMySQL && !iColumn.MySQL.empty()) return iColumn.MySQL;
  switch (iColumn.Type) {
    case ctAutoKey: {
      // In the order of TDialect. The text contains PRIMARY KEY already, so a column of this type
      // must not be marked with PK() as well.
      static const char* const cKeys[] = {"INTEGER PRIMARY KEY AUTOINCREMENT", "SERIAL PRIMARY KEY",
                                          "INT PRIMARY KEY IDENTITY", "INT NOT NULL AUTO_INCREMENT PRIMARY KEY"};
      if (iDialect == dlMySQL && iTable.Auth) return "INT PRIMARY KEY AUTO_INCREMENT";
      return cKeys[iDialect];
    }
    case ctInt:
      return "INT";
    case ctReal:
      return "REAL";
    case ctFloat:
      return "FLOAT";
    case ctFixed:
      return iColumn.Fixed;
    // Meant for SQLite and PostgreSQL, where no length is needed. A new ctVarchar column should
    // get its widths through N or W: MySQL refuses a VARCHAR without a length, and SQL Server
    // takes it as a single character.
    case ctVarchar:
      return "VARCHAR";
    case ctText:
      return iDialect == dlMSSQL ? "NVARCHAR(MAX)" : iDialect == dlMySQL ? "LONGTEXT" : "TEXT";
    case ctDateTime:
      return iDialect == dlPG ? "TIMESTAMP" : "DATETIME";
    // On SQL Server TIMESTAMP is a row version and not a date, hence DATETIME. On MySQL the auth
    // tables have TIMESTAMP and the library tables DATETIME.
    case ctTimestamp:
      return iDialect == dlMSSQL || (iDialect == dlMySQL && !iTable.Auth) ? "DATETIME" : "TIMESTAMP";
    case ctTime:
      return iDialect == dlMSSQL ? "DATETIME" : "TIME";
  }
  return {};
}

// Library tables on MySQL carry their references as table constraints, but
// for these two columns.
bool MySQLInlineReference(const TTable& iTable, const TColumn& iColumn) {
  return iTable.Auth || (iTable.Name == "playlist" && iColumn.Name == "item") ||
         (iTable.Name == "item_campaign_stations" && iColumn.Name == "station");
}

// Serves both CREATE TABLE and ALTER TABLE ADD, so an added column gets the same definition as in
// a new database. The assignment condition on MySQL becomes "`condition` VARCHAR(32) NOT NULL
// DEFAULT 'Default'".
std::string ColumnText(const TTable& iTable, const TColumn& iColumn, TDialect iDialect) {
  std::string s = Quoted(iColumn.Name, iDialect) + " " + TypeText(iTable, iColumn, iDialect);
  if (iColumn.NotNull) s += " NOT NULL";
  if (!iColumn.Default.empty()) s += " DEFAULT " + iColumn.Default;
  if (iColumn.Unique) s += " UNIQUE";
  if (!iColumn.Ref.empty()) {
    // References left out here on MySQL are written by CreateTableText as table constraints, using
    // the same test, so that each appears once.
    if (iDialect != dlMySQL || MySQLInlineReference(iTable, iColumn)) {
      s += " REFERENCES " + iColumn.Ref;
      // MySQL needs the referenced column named. The auth tables on SQL Server name it too;
      // elsewhere the reference means the primary key of the other table.
      if ((iTable.Auth && (iDialect == dlMSSQL || iDialect == dlMySQL)) || iDialect == dlMySQL)
        s += "(" + RefColumn(iTable) + ")";
    }
  }
  if (iColumn.PrimaryKey) s += " PRIMARY KEY";
  return s;
}

// Both ends are included. Without iUntil, the range reaches to the current version.
bool Exists(int iSince, int iVersion, int iUntil = DBSchemaVersion) { return iSince <= iVersion && iVersion <= iUntil; }

// Gives the columns of one version in table order, as pointers into iTable, which must outlive the
// result.
std::vector<const TColumn*> ColumnsAt(const TTable& iTable, TDialect iDialect, int iVersion) {
  std::vector<const TColumn*> columns;
  for (const auto& c : iTable.Columns)
    if (Exists(c.Since, iVersion, c.Until)) columns.push_back(&c);
  if (iDialect == dlPG && iTable.Name == "transitiontemplate_assignment") {
    // This server's table was made with the weekday before the condition.
    auto cond = std::find_if(columns.begin(), columns.end(), [](auto c) { return c->Name == "condition"; });
    auto day = std::find_if(columns.begin(), columns.end(), [](auto c) { return c->Name == "weekday"; });
    // Swapped only when both are present: before version 24 the table has no condition and keeps
    // its order.
    if (cond != columns.end() && day != columns.end()) std::iter_swap(cond, day);
  }
  return columns;
}

// Filters the key by the columns that exist at the version: item_folders has item, folder, station
// at 16 and item, folder at 17. An empty result means that no composite key is written.
std::vector<std::string> PrimaryKeyAt(const TTable& iTable, int iVersion) {
  std::vector<std::string> key;
  // Before KeySince the table has no key at all, even though its columns exist: folder_config at
  // version 16.
  if (iVersion < iTable.KeySince) return key;
  for (const auto& name : iTable.PrimaryKey)
    if (std::any_of(iTable.Columns.begin(), iTable.Columns.end(),
                    [&](auto& x) { return x.Name == name && Exists(x.Since, iVersion, x.Until); }))
      key.push_back(name);
  return key;
}

// Writes the columns first, then the composite key, then the foreign keys. Upgrade steps use it
// too, with their own version, so that they make a table as it was then and not as it is now.
std::string CreateTableText(const TTable& iTable, TDialect iDialect, int iVersion) {
  std::string s = "CREATE TABLE " + iTable.Name + " (";
  bool first = true;
  auto add = [&](const std::string& iPart) {
    s += (first ? "\r\n  " : ",\r\n  ") + iPart;
    first = false;
  };
  auto columns = ColumnsAt(iTable, iDialect, iVersion);
  for (const TColumn* c : columns) add(ColumnText(iTable, *c, iDialect));
  auto key = PrimaryKeyAt(iTable, iVersion);
  if (!key.empty()) add("PRIMARY KEY (" + QuotedList(key, iDialect) + ")");
  // The counterpart to ColumnText: these are the references it does not write inline on MySQL.
  if (iDialect == dlMySQL && !iTable.Auth)
    for (const TColumn* c : columns)
      if (!c->Ref.empty() && !MySQLInlineReference(iTable, *c))
        add("FOREIGN KEY (" + c->Name + ") REFERENCES " + c->Ref + "(idx)");
  // The referenced columns are named on MySQL or where Always is set; otherwise the reference
  // falls back on the primary key of the other table.
  for (const auto& fk : iTable.ForeignKeys)
    add("FOREIGN KEY (" + fk.Columns + ") REFERENCES " + fk.Table +
        (fk.Always || iDialect == dlMySQL ? "(" + fk.RefColumns + ")" : ""));
  return s + "\r\n);\r\n";
}

// The tables follow in the order of BuildTables, which puts referenced tables first.
std::string SchemaText(TDialect iDialect, int iVersion) {
  std::string s;
  for (const auto& t : Tables())
    if (Exists(t.Since, iVersion, t.Until)) s += CreateTableText(t, iDialect, iVersion);
  return s;
}

// An index belongs to the script when it exists at iVersion and, on MySQL, has a column text for
// that server.
std::string IndicesText(bool iMySQL, int iVersion) {
  std::string s;
  for (const auto& i : Indices()) {
    if (!Exists(i.Since, iVersion)) continue;
    const std::string& columns = iMySQL ? i.MySQLColumns : i.Columns;
    if (!columns.empty()) s += "CREATE INDEX " + i.Name + " ON " + i.Table + "(" + columns + ");\r\n";
  }
  return s;
}

// The item search looks for text anywhere in a value (LIKE '%word%'), which
// no ordinary index serves. On PostgreSQL trigram indices do; they need the
// pg_trgm extension, which a database owner may add since version 13. Where
// it cannot be added the search still works, only slower: the script runs
// with its errors ignored.
constexpr const char* DBSearchIndexScript = "sql_search_indices_pg";

// Each statement has IF NOT EXISTS, because EnsureDBSearchIndices runs this script again on a
// database that has the indices already.
std::string SearchIndicesText() {
  // The search by duration compares with a range.
  std::string s = "CREATE INDEX IF NOT EXISTS items_duration ON items(duration);\r\n";
  // Must come before the indices, whose gin_trgm_ops class belongs to this extension.
  s += "CREATE EXTENSION IF NOT EXISTS pg_trgm;\r\n";
  // The index names are put together from table and column, as "items_title_trgm". With fastupdate
  // off, new entries go straight into the index and not into a pending list that each search would
  // have to scan.
  const std::pair<const char*, const char*> columns[] = {
      {"items", "title"}, {"items", "artist"}, {"items", "comment"}, {"items", "externalid"},
      {"item_attributes", "value"}};
  for (auto [table, column] : columns)
    s += std::string("CREATE INDEX IF NOT EXISTS ") + table + "_" + column + "_trgm ON " + table +
         " USING gin (" + column + " gin_trgm_ops) WITH (fastupdate = off);\r\n";
  return s;
}

// SQLite's counterpart: FTS5 tables with the trigram tokenizer, which find
// a text of three or more characters anywhere in a value: one row per item
// with its text columns, and one with the values of its attributes, one
// line each (attribute rows have no stable number of their own). Triggers
// note every item whose text or attributes change, and the search brings
// the noted items up to date in one go before it reads the tables: an FTS5
// write per changed row, as a trigger makes it, flushed the table to disk
// each time and made a large import several times slower. The search checks
// each candidate against the exact condition, so the tables only narrow it
// down. Trigger bodies hold ";", so these statements do not go through the
// script runner.
std::vector<std::string> SQLiteSearchIndexStatements() {
  // UpdateDBSearchIndices spells out the same columns. A column added here has to be added there
  // too, or a refreshed item loses that text.
  const std::string columns = "artist, title, comment, externalid, endtype";
  const std::string items = DBItemSearchTable, attributes = DBAttributeSearchTable, pending = DBSearchPendingTable;
  // The item number is the primary key of the pending table, so OR IGNORE makes an item that
  // changes many times appear once.
  auto note = [&](const std::string& iItem) { return "INSERT OR IGNORE INTO " + pending + " (item) VALUES (" + iItem + ");"; };
  auto trigger = [&](const std::string& iName, const std::string& iEvent, const std::string& iBody) {
    return "CREATE TRIGGER " + iName + " AFTER " + iEvent + " BEGIN " + iBody + " END";
  };
  // The order matters: the tables come before the triggers that write to them, and the two fills
  // come last. The row number of a search row is the item's idx. The update triggers note both the
  // old and the new number, so a renumbered item leaves no row behind. The search and pending
  // tables are made without IF NOT EXISTS: on a half-made set the statements fail, and the caller
  // rolls back.
  return {
      // The search by duration compares with a range.
      "CREATE INDEX IF NOT EXISTS items_duration ON items(duration)",
      "CREATE VIRTUAL TABLE " + items + " USING fts5(" + columns + ", tokenize='trigram')",
      "CREATE VIRTUAL TABLE " + attributes + " USING fts5(value, tokenize='trigram')",
      "CREATE TABLE " + pending + " (item INTEGER PRIMARY KEY)",
      trigger(items + "_insert", "INSERT ON items", note("new.idx")),
      trigger(items + "_delete", "DELETE ON items", note("old.idx")),
      trigger(items + "_update", "UPDATE OF idx, " + columns + " ON items", note("old.idx") + " " + note("new.idx")),
      trigger(attributes + "_insert", "INSERT ON item_attributes", note("new.item")),
      trigger(attributes + "_delete", "DELETE ON item_attributes", note("old.item")),
      trigger(attributes + "_update", "UPDATE ON item_attributes", note("old.item") + " " + note("new.item")),
      "INSERT INTO " + items + " (rowid, " + columns + ") SELECT idx, " + columns + " FROM items",
      "INSERT INTO " + attributes +
          " (rowid, value) SELECT item, group_concat(value, char(10)) FROM item_attributes GROUP BY item",
  };
}

// SQLite and SQL Server cannot change a key in place: the table is copied
// aside, made anew and filled again.
std::string RebuildTableText(const TTable& iTable, TDialect iDialect, int iOldVersion, int iNewVersion) {
  // Collects the columns that both versions have, matched by name. Columns only in the old version
  // are lost and new ones get their default: from 22 to 23 the playlist loses xmltype, metadata
  // and starttime, and from 16 to 17 its category becomes 0. A renamed column would not be carried
  // over this way.
  std::vector<std::string> kept;
  auto newColumns = ColumnsAt(iTable, iDialect, iNewVersion);
  for (const TColumn* c : ColumnsAt(iTable, iDialect, iOldVersion))
    if (std::any_of(newColumns.begin(), newColumns.end(), [&](const TColumn* n) { return n->Name == c->Name; }))
      kept.push_back(c->Name);
  std::string columns = QuotedList(kept, iDialect);
  // SQL Server has no CREATE TABLE AS. The name "temp" is free again after each rebuild, which
  // lets several of them follow one another in a script.
  std::string s = iDialect == dlMSSQL ? "SELECT * INTO temp FROM " + iTable.Name + ";\r\n"
                                      : "CREATE TABLE temp AS SELECT * FROM " + iTable.Name + ";\r\n";
  s += "DROP TABLE " + iTable.Name + ";\r\n";
  s += CreateTableText(iTable, iDialect, iNewVersion);
  // The columns are named on both sides because their number and order may differ between the two
  // tables.
  s += "INSERT INTO " + iTable.Name + " (" + columns + ") SELECT " + columns + " FROM temp;\r\n";
  s += "DROP TABLE temp;\r\n";
  return s;
}

// Written as ADD without COLUMN, the form that SQL Server requires and the others accept.
std::string AddColumnText(const TTable& iTable, const TColumn& iColumn, TDialect iDialect) {
  return "ALTER TABLE " + iTable.Name + " ADD " + ColumnText(iTable, iColumn, iDialect) + ";\r\n";
}

// MySQL commits every change of a table at once, so a failed upgrade cannot
// be undone there: its steps are written so that running them again after
// the cause is mended completes the upgrade.
std::string UpgradeText(TDialect iDialect, int iVersion) {
  // Gives the step from the version before iVersion to iVersion. A version without a branch gives
  // an empty text; version 18 has a shared script of its own, made in BuildResources.
  std::string s;
  // Goes by the first version of a column, so columns that start in this step are added even if a
  // later step drops them again.
  auto addColumnsOf = [&](const TTable& iTable, bool iFailSafe) {
    for (const auto& c : iTable.Columns)
      if (c.Since == iVersion) s += (iFailSafe ? SQLFailSafePrefix : "") + AddColumnText(iTable, c, iDialect);
  };
  // On SQL Server the old name is qualified with the table and the new one is not.
  auto rename = [&](const std::string& iTable, const std::string& iFrom, const std::string& iTo) {
    s += iDialect == dlMSSQL ? "EXEC sp_rename '" + iTable + "." + iFrom + "', '" + iTo + "', 'COLUMN';\r\n"
                             : "ALTER TABLE " + iTable + " RENAME COLUMN " + iFrom + " TO " + iTo + ";\r\n";
  };
  if (iVersion == 17) {
    // The old template items were read before this step; the routine writes
    // them into the templates' XML after it.
    s += "DROP TABLE IF EXISTS artists;\r\nDROP TABLE IF EXISTS sequences;\r\n";
    // From here on the old items exist only in memory, in what ReadOldHourTemplates returned.
    s += "DROP TABLE templateitem_attributes;\r\nDROP TABLE templateitems;\r\n";
    // New key columns: the tables are made anew.
    s += RebuildTableText(*FindTable("playlist"), iDialect, 16, 17);
    s += RebuildTableText(*FindTable("template_assignment"), iDialect, 16, 17);
    // Adds the XML column that WriteOldHourTemplates fills once this script is through.
    addColumnsOf(*FindTable("templates"), false);
    s += CreateTableText(*FindTable("playlist_categories"), iDialect, 17);
    addColumnsOf(*FindTable("playlistlog"), false);
    // Without the station, rows of several stations become one: the same
    // folder once, an attribute with the value of the lowest station.
    auto rebuildWithout = [&](const char* iTable, const std::string& iColumns, const std::string& iSelect) {
      // CREATE TABLE AS is enough here, since this step is made for SQLite and PostgreSQL only.
      s += std::string("CREATE TABLE temp AS SELECT * FROM ") + iTable + ";\r\nDROP TABLE " + iTable + ";\r\n";
      s += CreateTableText(*FindTable(iTable), iDialect, 17);
      s += std::string("INSERT INTO ") + iTable + " (" + iColumns + ") " + iSelect + ";\r\nDROP TABLE temp;\r\n";
    };
    // The new key is item and folder, so the same pair from two stations must shrink to one row or
    // the insert fails.
    rebuildWithout("item_folders", "item, folder", "SELECT DISTINCT item, folder FROM temp");
    // If an item has an attribute "a" as "x" for station 1 and as "y" for station 2, the row with
    // "x" is kept.
    rebuildWithout("item_attributes", "item, name, value",
                   "SELECT item, name, value FROM temp t WHERE station=(SELECT MIN(station) FROM temp o WHERE "
                   "o.item=t.item AND o.name=t.name)");
    s += "ALTER TABLE folders DROP COLUMN station;\r\n";
    // The folder is NOT NULL and part of the key from this version on, so these rows could not be
    // copied by the rebuild that follows.
    s += "DELETE FROM folder_config WHERE folder IS NULL;\r\n";
    s += RebuildTableText(*FindTable("folder_config"), iDialect, 16, 17);
  } else if (iVersion == 19) {
    // The icons must be copied before the two columns of items are dropped below. Only items with
    // an icon file name get a row.
    s += CreateTableText(*FindTable("item_icons"), iDialect, 19);
    s += "INSERT INTO item_icons (item, filename, data) SELECT idx, iconfilename, icondata FROM items "
         "WHERE iconfilename IS NOT NULL AND iconfilename<>'';\r\n";
    for (const char* column : {"iconfilename", "icondata"})
      s += "ALTER TABLE items DROP COLUMN " + std::string(column) + ";\r\n";
    // Renamed and not made anew, so the rows and their numbers stay. On SQL Server the call has no
    // 'COLUMN' argument, since a table is renamed.
    s += iDialect == dlMSSQL ? "EXEC sp_rename 'playlist_categories', 'subplaylists';\r\n"
                             : "ALTER TABLE playlist_categories RENAME TO subplaylists;\r\n";
    // The only tables at this version that have the column: the music and transition assignments
    // come later and start with the new name.
    rename("playlist", "category", "subplaylist");
    rename("template_assignment", "category", "subplaylist");
  } else if (iVersion == 20) {
    s += "DROP TABLE item_artists;\r\n";
    // The artist text lives on in items under its new name; only the separate artist rows are
    // dropped.
    rename("items", "artists", "artist");
    // The artist column also counts as new in version 20, but the rename has just made it, so
    // adding it would fail.
    const TTable& items = *FindTable("items");
    for (const auto& c : items.Columns)
      if (c.Since == 20 && c.Name != "artist") s += AddColumnText(items, c, iDialect);
    // Must run between adding the two columns and dropping item_filenames. An item without a file
    // row gets NULL in both.
    for (const char* column : {"storage", "filename"})
      s += std::string("UPDATE items SET ") + column + "=(SELECT " + column +
           " FROM item_filenames WHERE item=idx);\r\n";
    s += "DROP TABLE item_filenames;\r\n";
    addColumnsOf(*FindTable("item_restrictions"), false);
    s += CreateTableText(*FindTable("artistgroups"), iDialect, 20);
  } else if (iVersion == 21 || iVersion == 22) {
    // New tables only; the assignment tables have no condition before 24.
    for (const auto& t : Tables())
      if (t.Since == iVersion) s += CreateTableText(t, iDialect, iVersion);
  } else if (iVersion == 23) {
    const TTable& playlist = *FindTable("playlist");
    // SQLite gets rid of the old columns by a rebuild; the other servers change the table in
    // place.
    if (iDialect == dlSQLite) {
      s += RebuildTableText(playlist, iDialect, 22, 23);
    } else {
      // SQL Server keeps the old type and metadata columns; PostgreSQL drops them too.
      for (const char* column : {"starttime", "xmltype", "metadata"})
        if (iDialect == dlPG || std::string(column) == "starttime")
          s += "ALTER TABLE playlist DROP COLUMN " + std::string(column) + ";\r\n";
      // Adds state and uniqueid, the playlist columns that start at version 23. The rebuild on
      // SQLite brings them by itself.
      addColumnsOf(playlist, false);
    }
    s += CreateTableText(*FindTable("playlist_info"), iDialect, 23);
    // UpgradeDatabaseSchema has read the groups before this script and writes them to the config
    // table after it.
    s += "DROP TABLE artistgroups;\r\n";
    addColumnsOf(*FindTable("playlistlog"), false);
  } else if (iVersion == 24) {
    // The condition joins the key of the three assignment tables, so one hour can have different
    // templates for different conditions. Existing rows take the default, 'Default'.
    for (const char* name : {"template_assignment", "musictemplate_assignment", "transitiontemplate_assignment"}) {
      const TTable& t = *FindTable(name);
      // Dereferenced without a check: the three tables come from Assignment, which lists this
      // column.
      const TColumn& condition =
          *std::find_if(t.Columns.begin(), t.Columns.end(), [](const TColumn& c) { return c.Name == "condition"; });
      // At this version the key is station, subplaylist, condition, weekday, hour.
      auto key = QuotedList(PrimaryKeyAt(t, 24), iDialect);
      switch (iDialect) {
        case dlSQLite:
        case dlMSSQL:
          s += RebuildTableText(t, iDialect, 23, 24);
          break;
        case dlPG:
          s += AddColumnText(t, condition, iDialect);
          // PostgreSQL names an unnamed primary key after its table with "_pkey", and
          // CreateTableText gives the key no name.
          s += "ALTER TABLE " + t.Name + " DROP CONSTRAINT " + t.Name + "_pkey;\r\n";
          s += "ALTER TABLE " + t.Name + " ADD PRIMARY KEY (" + key + ");\r\n";
          break;
        case dlMySQL:
          // After an upgrade that stopped later on, the column is there already when the step runs
          // again; the prefix marks the statement for that case.
          s += SQLFailSafePrefix + AddColumnText(t, condition, iDialect);
          // Dropping and adding the key in one statement means the table is at no time without
          // one, and the statement can be run again with the same result.
          s += "ALTER TABLE " + t.Name + " DROP PRIMARY KEY, ADD PRIMARY KEY (" + key + ");\r\n";
          break;
      }
    }
    // Adds the start and stop columns of the playlist and the level and options columns of the
    // items.
    for (const char* name : {"playlist", "items"}) {
      const TTable& t = *FindTable(name);
      for (const auto& c : t.Columns) {
        if (c.Since != 24) continue;
        // On MySQL the prefix goes on every added column, on SQLite and SQL Server only on
        // starttime, and on PostgreSQL on none.
        bool failSafe = iDialect == dlMySQL || ((iDialect == dlSQLite || iDialect == dlMSSQL) && c.Name == "starttime");
        s += (failSafe ? "#FAILSAFE# " : "") + AddColumnText(t, c, iDialect);
      }
    }
  } else if (iVersion == 25) {
    for (const auto& t : Tables()) {
      if (t.Since != 25) continue;
      std::string create = CreateTableText(t, iDialect, 25);
      // Gives "CREATE TABLE IF NOT EXISTS auth_scopes (...", so a repeated step passes over the
      // tables that an interrupted one had made.
      if (iDialect == dlMySQL) create.insert(std::string("CREATE TABLE ").size(), "IF NOT EXISTS ");
      s += create;
    }
  }
  return s;
}

// Builds the map of script names and texts. The names must be in lower case, because the lookups
// convert the requested name to lower case first.
std::map<std::string, std::string> BuildResources() {
  std::map<std::string, std::string> r;
  // Per dialect there is one schema script of the current version and one script for each upgrade
  // step that can occur there, such as "db_upgrade_24_pg".
  for (int d = dlSQLite; d <= dlMySQL; ++d) {
    auto dialect = static_cast<TDialect>(d);
    r[std::string("sql_schema_") + cSuffixes[d]] = SchemaText(dialect, DBSchemaVersion);
    // MySQL databases were first made at version 23.
    for (int v = dialect == dlMySQL ? 24 : DBOldestDescribedVersion + 1; v <= DBSchemaVersion; ++v)
      // Version 17 was only ever made on SQLite and PostgreSQL.
      if (v != 18 && (v != 17 || dialect == dlSQLite || dialect == dlPG))
        r["db_upgrade_" + std::to_string(v) + "_" + cSuffixes[d]] = UpgradeText(dialect, v);
  }
  // The one step that every dialect shares.
  r["db_upgrade_18"] = CreateTableText(*FindTable("item_restrictions"), dlSQLite, 18);
  // Always the full list of the current version. Run after an intermediate upgrade step, it names
  // columns that do not exist yet; those statements fail and are ignored, and the run after a
  // later step makes the indices.
  r["sql_indices"] = IndicesText(false, DBSchemaVersion);
  r[DBSearchIndexScript] = SearchIndicesText();
  r["sql_indices_mysql"] = IndicesText(true, DBSchemaVersion);
  // A new database starts with one station.
  r["sql_initdata"] = "INSERT INTO stations (name) VALUES('Default');\r\n";
  return r;
}

// The scripts are built on the first request and then kept for the rest of the run.
const std::map<std::string, std::string>& Resources() {
  static const std::map<std::string, std::string> cResources = BuildResources();
  return cResources;
}

std::string IndexScriptName(TDialect iDialect) { return iDialect == dlMySQL ? "sql_indices_mysql" : "sql_indices"; }

}  // namespace

std::string DBIndexScriptName(TDBSQLServerType iServerType) { return IndexScriptName(DialectOf(iServerType)); }

// UpgradeDatabaseSchema uses this to choose between a step shared by all dialects and one of its
// own.
bool HasSQLScriptResource(const std::string& iName) { return Resources().count(LowerCaseASCII(iName)) > 0; }

// The name is matched without regard to case; an unknown one raises an error and gives no empty
// script.
std::string GetSQLScriptResource(const std::string& iName) {
  auto it = Resources().find(LowerCaseASCII(iName));
  if (it == Resources().end()) throw EMessage("Resource " + iName + " not found");
  return it->second;
}

// Versions outside the described range raise an error, because the version filter would otherwise
// quietly give some set of tables that never belonged together.
std::string SQLSchemaScriptAtVersion(TDBSQLServerType iServerType, int iVersion) {
  if (iVersion < DBOldestDescribedVersion || iVersion > DBSchemaVersion)
    throw EArgumentOutOfRange("No schema of version " + std::to_string(iVersion));
  return SchemaText(DialectOf(iServerType), iVersion);
}

// Lists the tables that still exist in the current version, in creation order. Retired ones, such
// as item_filenames, end earlier and are left out.
std::vector<std::string> DBSchemaTableNames() {
  std::vector<std::string> names;
  for (const auto& t : Tables())
    if (t.Until == DBSchemaVersion) names.push_back(t.Name);
  return names;
}

// On MySQL, leaves out the indices that IndicesText does not create there, so the result matches
// what the script makes.
std::vector<std::string> DBSchemaIndexNames(TDBSQLServerType iServerType) {
  bool mySQL = DialectOf(iServerType) == dlMySQL;
  std::vector<std::string> names;
  for (const auto& i : Indices())
    if (!mySQL || !i.MySQLColumns.empty()) names.push_back(i.Name);
  return names;
}

// True only for a current column of a current table, with exact case: "items" has "artist", but no
// longer "artists". An unknown table gives false.
bool IsDBSchemaColumn(const std::string& iTable, const std::string& iColumn) {
  const TTable* t = FindTable(iTable);
  return t && t->Until == DBSchemaVersion && std::any_of(t->Columns.begin(), t->Columns.end(), [&](auto& c) {
           return c.Name == iColumn && c.Until == DBSchemaVersion;
         });
}

// An unknown or retired table gives an empty list. Names with two definitions appear once, as
// starttime in playlist, whose first definition ended at version 22.
std::vector<std::string> DBSchemaColumnNames(const std::string& iTable) {
  std::vector<std::string> names;
  const TTable* t = FindTable(iTable);
  if (!t || t->Until != DBSchemaVersion) return names;
  for (const auto& c : t->Columns)
    if (c.Until == DBSchemaVersion) names.push_back(c.Name);
  return names;
}

// Expects a database without these tables, as the CREATE statements do not test for existing ones.
// No transaction is opened here. The tables must succeed, while errors in the index scripts and
// the first data are ignored.
void CreateDatabaseSchemaAtVersion(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType, int iVersion) {
  TDialect dialect = DialectOf(iServerType);
  ExecuteSQLScript(iConnection, SQLSchemaScriptAtVersion(iServerType, iVersion), false);
  ExecuteSQLScript(iConnection, IndicesText(dialect == dlMySQL, iVersion), true);
  // Only for the current version, whose item columns the search indices are written for.
  if (iVersion == DBSchemaVersion) EnsureDBSearchIndices(iConnection, iServerType);
  ExecuteSQLScriptResource(iConnection, "sql_initdata", true);
  // Names no columns, so it relies on config having exactly name and value, in this order. The
  // statement is prepared once and bound twice.
  auto insert = iConnection->PrepareStatement("INSERT INTO config VALUES(:name, :value)");
  insert->SetStringByName("name", "dbid");
  // Each new database gets an ID of its own.
  insert->SetStringByName("value", TGUID::NewGUID().ToString());
  insert->ExecuteUpdatePrepared();
  // Written last: GetDBSchemaVersion reads this row, and without it an upgrade stops with an
  // error.
  insert->SetStringByName("name", "schemaversion");
  insert->SetStringByName("value", std::to_string(iVersion));
  insert->ExecuteUpdatePrepared();
}

void CreateDatabaseSchema(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType) {
  CreateDatabaseSchemaAtVersion(iConnection, iServerType, DBSchemaVersion);
}

// A missing row raises an error, whereas a value that is not a number gives 0.
int GetDBSchemaVersion(const ISQLConnectionPtr& iConnection) {
  auto query = iConnection->PrepareStatement("SELECT value FROM config WHERE name=:name");
  query->SetStringByName("name", "schemaversion");
  auto rs = query->ExecuteQueryPrepared();
  if (!rs->First()) throw EMessage("Unable to retrieve schema version");
  int32_t version = 0;
  return TryStrToInt32(Trim(rs->GetMemo(1)), version) ? version : 0;
}

// Updates first and inserts only when no row was changed, so a name keeps a single row. Opens no
// transaction, which lets the upgrade write the version number within its own.
void WriteDBConfigValue(const ISQLConnectionPtr& iConnection, const std::string& iName, const std::string& iValue) {
  auto update = iConnection->PrepareStatement("UPDATE config SET value=:value WHERE name=:name");
  update->SetMemoByName("value", iValue);
  update->SetStringByName("name", iName);
  if (update->ExecuteUpdatePrepared() > 0) return;
  auto insert = iConnection->PrepareStatement("INSERT INTO config (name, value) VALUES (:name, :value)");
  insert->SetStringByName("name", iName);
  insert->SetMemoByName("value", iValue);
  insert->ExecuteUpdatePrepared();
}

namespace {

// The artist groups of versions before 23: rows with the same number form a group.
std::vector<std::vector<std::string>> ReadArtistGroups(const ISQLConnectionPtr& iConnection) {
  // The rows (1, A), (1, B), (3, C) give the groups {A, B} and {C}; the numbers themselves are not
  // kept.
  std::vector<std::vector<std::string>> groups;
  auto rows =
      iConnection->PrepareStatement("SELECT idx, artist FROM artistgroups ORDER BY idx")->ExecuteQueryPrepared();
  int64_t last = 0;
  while (rows->Next()) {
    // Relies on the ORDER BY to bring the rows of a group together. The test for an empty list
    // opens the first group whatever its number is, even 0.
    if (groups.empty() || rows->GetInt(1) != last) groups.emplace_back();
    last = rows->GetInt(1);
    groups.back().push_back(rows->GetString(2));
  }
  return groups;
}

// No groups leave no row, as in a new database.
void WriteArtistGroups(const ISQLConnectionPtr& iConnection, const std::vector<std::vector<std::string>>& iGroups) {
  if (iGroups.empty()) return;
  // An array of arrays, such as [["A","B"],["C"]].
  auto json = CreatePersistentArray();
  for (const auto& group : iGroups) {
    auto artists = CreatePersistentArray();
    for (const auto& artist : group) artists->AddString(artist);
    json->Add(artists);
  }
  WriteDBConfigValue(iConnection, "ArtistGroups", json->AsJSon(false, true));
}

// Hour templates of versions before 17 as their XML: each item of the old
// tables a random pick from its folder with its item type and attributes.
std::vector<std::pair<int64_t, std::string>> ReadOldHourTemplates(const ISQLConnectionPtr& iConnection) {
  // Must be called before the script of version 17, which drops the tables read here. The two
  // inner statements are prepared once and bound again for each template and item.
  std::vector<std::pair<int64_t, std::string>> result;
  auto items = iConnection->PrepareStatement(
      "SELECT folder, itemtype, pos FROM templateitems WHERE template=:template ORDER BY pos");
  auto attributes = iConnection->PrepareStatement(
      "SELECT name, value FROM templateitem_attributes WHERE template=:template AND pos=:pos ORDER BY name");
  auto templates =
      iConnection->PrepareStatement("SELECT idx, name, description FROM templates ORDER BY idx")->ExecuteQueryPrepared();
  while (templates->Next()) {
    int64_t id = templates->GetInt(1);
    // Name and description are set only where the row has them; NULL leaves them out of the tree.
    auto tree = CreatePersistentObject();
    if (!templates->IsNull(2)) tree->SetString("Name", templates->GetString(2));
    if (!templates->IsNull(3)) tree->SetString("Description", templates->GetString(3));
    auto list = tree->CreateArray("Items");
    items->SetIntByName("template", id);
    auto rows = items->ExecuteQueryPrepared();
    while (rows->Next()) {
      auto item = list->AddObject();
      item->SetString("Class", "Random");
      if (!rows->IsNull(1)) item->SetString("Folder", std::to_string(rows->GetInt(1)));
      // The stored type goes through the enum and back, so a text that is no known type becomes
      // the key of pitUnknown.
      item->SetString("ItemType",
                      TEnum<TPlaylistItemType>::ToKey(TEnum<TPlaylistItemType>::FromKey(rows->GetString(2), pitUnknown)));
      attributes->SetIntByName("template", id);
      attributes->SetIntByName("pos", rows->GetInt(3));
      auto pairs = attributes->ExecuteQueryPrepared();
      // Made with the first attribute, so an item without any gets no empty "Attributes" object.
      IPersistentObjectPtr map;
      while (pairs->Next()) {
        if (!map) map = item->CreateObject("Attributes");
        map->SetString(pairs->GetString(1), pairs->GetString(2));
      }
    }
    result.emplace_back(id, DBTemplateObjectToXML(DBHourTemplateKind, tree));
  }
  return result;
}

// Must be called after the script of version 17, which adds the xmldata column.
void WriteOldHourTemplates(const ISQLConnectionPtr& iConnection,
                           const std::vector<std::pair<int64_t, std::string>>& iTemplates) {
  auto update = iConnection->PrepareStatement("UPDATE templates SET xmldata=:xmldata WHERE idx=:idx");
  for (const auto& [id, xml] : iTemplates) {
    update->SetMemoByName("xmldata", xml);
    update->SetIntByName("idx", id);
    update->ExecuteUpdatePrepared();
  }
}

}  // namespace

// Moves one version at a time and commits each, so where the server can undo table changes a
// failure leaves the database at the last finished version, and the next call goes on from there.
// A database that is already current gets no step.
void UpgradeDatabaseSchema(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType,
                           const std::function<void(int)>& iOnVersion) {
  TDialect dialect = DialectOf(iServerType);
  int version = GetDBSchemaVersion(iConnection);
  while (version < DBSchemaVersion) {
    int next = version + 1;
    iConnection->BeginTransaction();
    try {
      // What the script is about to drop is read into memory first and written back in its new
      // form after it, within the same transaction.
      std::vector<std::vector<std::string>> artistGroups;
      if (next == 23) artistGroups = ReadArtistGroups(iConnection);
      std::vector<std::pair<int64_t, std::string>> templates;
      if (next == 17) templates = ReadOldHourTemplates(iConnection);
      // Version 18 finds the shared "db_upgrade_18"; version 24 on PostgreSQL finds none and uses
      // "db_upgrade_24_pg".
      std::string shared = "db_upgrade_" + std::to_string(next);
      ExecuteSQLScriptResource(iConnection, HasSQLScriptResource(shared) ? shared : shared + "_" + cSuffixes[dialect],
                               false);
      if (next == 23) WriteArtistGroups(iConnection, artistGroups);
      if (next == 17) WriteOldHourTemplates(iConnection, templates);
      // In the same transaction as the changes, so that the number and the tables agree after a
      // commit as well as after a rollback.
      WriteDBConfigValue(iConnection, "schemaversion", std::to_string(next));
      iConnection->CommitTransaction();
    } catch (const std::exception& e) {
      // A rollback may fail too, for example on a lost connection. Its error is swallowed so that
      // it does not hide the first one.
      try {
        iConnection->RollbackTransaction();
      } catch (...) {
        // The upgrade's own error is the one to report.
      }
      // Names the version that could not be reached; iOnVersion is not called for it.
      throw EMessage("Error upgrading to version " + std::to_string(next) + ": " + e.what());
    }
    // Outside the transaction: an index that exists already fails on its own.
    ExecuteSQLScriptResource(iConnection, IndexScriptName(dialect), true);
    version = next;
    // Called after the commit and the indices, so the version reported is in place.
    if (iOnVersion) iOnVersion(version);
  }
  // Also for a database made at this version before the search had its indices.
  if (version == DBSchemaVersion) EnsureDBSearchIndices(iConnection, iServerType);
}

// For SQLite only, as it asks sqlite_master.
bool HasDBSearchIndices(const ISQLConnectionPtr& iConnection) {
  auto query = iConnection->PrepareStatement(
      "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND (name=:items OR name=:attributes OR name=:pending)");
  query->SetStringByName("items", DBItemSearchTable);
  query->SetStringByName("attributes", DBAttributeSearchTable);
  query->SetStringByName("pending", DBSearchPendingTable);
  auto rows = query->ExecuteQueryPrepared();
  // All three tables must be there; a part of the set counts as none.
  return rows->First() && rows->GetInt(1) == 3;
}

// The search tables must exist, and this must run before a search reads them, since the triggers
// only note which items changed.
void UpdateDBSearchIndices(const ISQLConnectionPtr& iConnection) {
  const std::string items = DBItemSearchTable, attributes = DBAttributeSearchTable, pending = DBSearchPendingTable;
  // Costs one short query when nothing has changed, which is the usual case for repeated searches.
  auto rows = iConnection->PrepareStatement("SELECT 1 FROM " + pending + " LIMIT 1")->ExecuteQueryPrepared();
  if (!rows->First()) return;
  const std::string noted = " IN (SELECT item FROM " + pending + ")";
  // Deletes the noted rows and inserts them afresh from the current data. A deleted item is thus
  // removed and finds nothing to insert. The pending table is emptied last because the statements
  // before it read it; if one of them fails, the items stay noted, and a repeated run gives the
  // same result.
  for (const std::string& statement :
       {"DELETE FROM " + items + " WHERE rowid" + noted,
        "INSERT INTO " + items + " (rowid, artist, title, comment, externalid, endtype) SELECT idx, artist, title, "
        "comment, externalid, endtype FROM items WHERE idx" + noted,
        "DELETE FROM " + attributes + " WHERE rowid" + noted,
        "INSERT INTO " + attributes + " (rowid, value) SELECT item, group_concat(value, char(10)) FROM "
        "item_attributes WHERE item" + noted + " GROUP BY item",
        "DELETE FROM " + pending})
    iConnection->PrepareStatement(statement)->ExecuteUpdatePrepared();
}

// Can be called at any time on an existing database. PostgreSQL runs its script each time, SQLite
// makes its tables only when they are missing, and for SQL Server and MySQL nothing happens.
void EnsureDBSearchIndices(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType) {
  TDialect dialect = DialectOf(iServerType);
  if (dialect == dlPG) {
    ExecuteSQLScriptResource(iConnection, DBSearchIndexScript, true);
    return;
  }
  if (dialect != dlSQLite || HasDBSearchIndices(iConnection)) return;
  // One transaction around tables, triggers and the first fill: either the whole set is there
  // afterwards or none of it, which is what HasDBSearchIndices tests.
  iConnection->BeginTransaction();
  try {
    // Another connection may have made them meanwhile.
    if (!HasDBSearchIndices(iConnection))
      for (const auto& statement : SQLiteSearchIndexStatements())
        iConnection->PrepareStatement(statement)->ExecuteUpdatePrepared();
    // Also closes the transaction when another connection was faster and nothing was made.
    iConnection->CommitTransaction();
  } catch (const std::exception&) {
    // A library without FTS5 (or with a half-made set, which the rollback
    // removes) keeps searching without them.
    try {
      // A failure here is swallowed as well: the caller learns of missing search tables only
      // through HasDBSearchIndices.
      iConnection->RollbackTransaction();
    } catch (...) {
    }
  }
}

}  // namespace skarvel
