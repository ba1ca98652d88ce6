#pragma once
// The tables of the music and advertising database, their indices and the
// steps that lift an older database to the current version. The scripts are
// made from one description of the tables, so that the four dialects cannot
// drift apart; they are looked up by name like the resources they replace.
#include <functional>
#include <string>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

inline constexpr int DBSchemaVersion = 25;
// The first version with the user store (users, groups, tokens).
inline constexpr int DBUserStoreSchemaVersion = 25;
// The oldest version whose tables this program can still describe: the
// oldest a database can be made at (for tests) and upgraded from, but on
// MySQL, whose databases start at version 23.
inline constexpr int DBOldestDescribedVersion = 16;
inline int DBOldestUpgradableVersion(TDBSQLServerType iServerType) {
  return iServerType == stMySQL || iServerType == stOldMySQL ? 23 : DBOldestDescribedVersion;
}

// The script text of a resource name ("sql_schema_pg", "sql_indices_mysql",
// "sql_initdata", "db_upgrade_24_sqlite", "simpleauth_authdb", ...), the name's
// letter case ignored. An unknown name raises EMessage "Resource %s not found".
std::string GetSQLScriptResource(const std::string& iName);
bool HasSQLScriptResource(const std::string& iName);
// "sql_indices_mysql" for MySQL, else "sql_indices".
std::string DBIndexScriptName(TDBSQLServerType iServerType);

// The schema script of a dialect as it stood at an older version (no older
// than DBOldestDescribedVersion); at DBSchemaVersion it is "sql_schema_...".
std::string SQLSchemaScriptAtVersion(TDBSQLServerType iServerType, int iVersion);

// The names of the tables and indices that a complete database of the
// dialect holds, in script order.
std::vector<std::string> DBSchemaTableNames();
std::vector<std::string> DBSchemaIndexNames(TDBSQLServerType iServerType);

// Whether a name is a column of a table of the current schema (letter case
// counts). Names taken from settings are checked with it before they become
// part of an SQL text.
bool IsDBSchemaColumn(const std::string& iTable, const std::string& iColumn);
// The columns of a table of the current schema, in script order (none for
// a name that is no such table).
std::vector<std::string> DBSchemaColumnNames(const std::string& iTable);

// Makes the tables, indices and initial rows of a new database at the
// current version on an empty database.
void CreateDatabaseSchema(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType);
// The same at an older version, with "schemaversion" set to it.
void CreateDatabaseSchemaAtVersion(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType, int iVersion);

// The stored "schemaversion" as a number (0 when it is no number); raises
// EMessage "Unable to retrieve schema version" when the row is missing.
int GetDBSchemaVersion(const ISQLConnectionPtr& iConnection);
// Sets a row of "config", inserting it when no row has that name.
void WriteDBConfigValue(const ISQLConnectionPtr& iConnection, const std::string& iName, const std::string& iValue);

// The indices of the item search that finds text anywhere in a value: on
// PostgreSQL trigram indices, on SQLite full-text tables (FTS5 with
// trigrams) kept in step with the items by triggers. Made when missing;
// where the engine lacks them the search works without, only slower.
// Nothing changes on the other engines.
void EnsureDBSearchIndices(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType);
// Whether SQLite's full-text tables of the item search are there.
bool HasDBSearchIndices(const ISQLConnectionPtr& iConnection);
// Brings SQLite's full-text tables up to the items and attributes changed
// since (in the connection's transaction); the search calls it before it
// reads them.
void UpdateDBSearchIndices(const ISQLConnectionPtr& iConnection);
// The SQLite full-text tables: items by their text columns, and per item
// the values of its attributes, one line each; and the items changed since
// the tables were brought up to date.
inline constexpr const char* DBItemSearchTable = "items_fts";
inline constexpr const char* DBAttributeSearchTable = "item_attributes_fts";
inline constexpr const char* DBSearchPendingTable = "items_fts_pending";

// Lifts the database one version at a time to the current one, each version
// in a transaction of its own; the versions done before a failure stay.
// A failure raises EMessage "Error upgrading to version %d: %s".
// iOnVersion hears of each version once it is committed.
void UpgradeDatabaseSchema(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType,
                           const std::function<void(int)>& iOnVersion = {});

}  // namespace skarvel
