#pragma once
// What is done to a database of this program itself, on an SQL connection
// of its own rather than through the request language: a new database and
// a new local file, the check of the schema version and the upgrade (with
// the backup copy of a local file first), and the maintenance tasks. The
// connection settings pages are one face of it; the tests and the run
// modes that need a database use it the same way.
#include <functional>
#include <string>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/DBTypes.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

enum TDBSchemaState {
  dssUpToDate,
  dssNeedsUpgrade,
  dssTooNew,
  dssDamaged  // the current version, but tables or columns of it are missing
};

struct TDBSchemaCheck {
  int Version = 0;
  TDBSchemaState State = dssUpToDate;
  // What the user is told about it (untranslated).
  std::string Message;
};

// The stored version against the one this program needs; at the current
// version also whether every table and column of it is there.
TDBSchemaCheck CheckDBSchema(const ISQLConnectionPtr& iConnection);

// What is missing of the current version's tables and columns: one entry
// each, "table x" or "column x.y"; empty for a whole schema. Tables and
// columns of the database's own making beyond those do not count.
std::vector<std::string> FindDBSchemaDamage(const ISQLConnectionPtr& iConnection);

// The schema, indices and first rows in an empty database, with a new
// database ID (a braced GUID), which is answered. A database that already
// holds the schema fails with the schema script's error; nothing is
// written then.
std::string SetupNewDatabase(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType);

// A connection to a local database file as the set-up works on it: full
// synchronous writes, foreign keys off (the upgrade steps rebuild tables).
ISQLConnectionPtr OpenLocalDatabaseForSetup(const std::string& iFilename, const std::string& iExtraOptions);
// A new local database in iFilename; a file of that name is deleted first.
// Answers the new database ID.
std::string CreateLocalDatabase(const std::string& iFilename, const std::string& iExtraOptions);
// The ID of an existing local database; EMessage "Database ID not found in
// config table." when it has none.
std::string ReadLocalDatabaseID(const std::string& iFilename, const std::string& iExtraOptions);

// The copy a local file gets before its upgrade: the file name, ".", the
// version it is at (database.skdb at 23 -> database.skdb.23).
std::string LocalDatabaseBackupName(const std::string& iFilename, int iVersion);
// Copies the file there without overwriting; answers the copy's name.
// EMessage "Error copying "%s" to "%s". Upgrade canceled." on failure, so
// that no upgrade starts without its backup.
std::string BackupLocalDatabase(const std::string& iFilename, int iVersion);

// The schema check, then the upgrade when one is needed. iOnVersion hears
// each version once it is committed. Answers the version reached.
int UpgradeDatabase(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType,
                    const std::function<void(int)>& iOnVersion = {});

enum TDBMaintenanceTask {
  dmtDeleteOldPlaylists,  // hour playlists older than the maximum age
  dmtCleanUpHistory,      // play-log rows older than the maximum age
  dmtDeleteItemIcons,     // every stored item icon
  dmtCheckIndices,        // the indices of the dialect, made where missing
  dmtVacuum               // SQLite: give the space of deleted rows back
};

// Runs one task. The age tasks delete what lies before iToday's date less
// iMaxAgeDays days (iToday's time of day is ignored). "VACUUM" on anything
// but SQLite raises EMessage.
void RunDBMaintenanceTask(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType,
                          TDBMaintenanceTask iTask, int iMaxAgeDays = 0, TDateTime iToday = 0);

}  // namespace skarvel
