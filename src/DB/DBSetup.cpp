/*
 * Sets up, checks, upgrades and maintains a database directly over an SQL connection. The set-up
 * functions build on one another: a new local file is cleared, opened and then filled by the same
 * routine that serves any other empty database, which answers the ID read back from "config". The
 * upgrade starts from the schema check and goes on only for an older version. It makes no backup
 * itself, so a caller that wants one must make it before that call. Failures reach the caller as
 * exceptions, mostly EMessage with a text fit for the user.
 */
#include "DB/DBSetup.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"
#include "DB/SQLScriptRunner.h"
#include "Playlist/FileNames.h"

namespace skarvel {

// Only a database at the current version is searched for damage, because the list of expected
// tables describes that version alone: one at 24 would seem to lack whatever 25 added. With the
// current version at 25, a stored 24 needs an upgrade and 26 is too new. A version that is no
// number reads as 0 and so counts as old, while a missing row raises out of here.
TDBSchemaCheck CheckDBSchema(const ISQLConnectionPtr& iConnection) {
  TDBSchemaCheck check;
  check.Version = GetDBSchemaVersion(iConnection);
  if (check.Version == DBSchemaVersion) {
    const std::vector<std::string> damage = FindDBSchemaDamage(iConnection);
    if (damage.empty()) {
      check.State = dssUpToDate;
      check.Message = "Your database schema is up to date.";
    } else {
      std::string missing;
      for (const auto& entry : damage) missing += (missing.empty() ? "" : ", ") + entry;
      check.State = dssDamaged;
      check.Message = "Your database schema is damaged; missing: " + missing +
                      ". Please restore a backup of the database.";
    }
  } else if (check.Version < DBSchemaVersion) {
    check.State = dssNeedsUpgrade;
    check.Message = "Your database schema needs to be upgraded.";
  } else {
    check.State = dssTooNew;
    check.Message = "This software version is too old for database schema. Please upgrade the Skarvel software.";
  }
  return check;
}

// Compares the expected names with what the database itself answers, so one query form serves all
// dialects. Names are compared in lower case, as engines differ in the case they report.
std::vector<std::string> FindDBSchemaDamage(const ISQLConnectionPtr& iConnection) {
  std::vector<std::string> damage;
  for (const std::string& table : DBSchemaTableNames()) {
    // The names are the schema's own, never a user's.
    std::vector<std::string> found;
    try {
      // The condition is never true, so no rows are read, however large the table; the result
      // still carries its column names. Columns are numbered from 1.
      auto rows = iConnection->PrepareStatement("SELECT * FROM " + table + " WHERE 1=0")->ExecuteQueryPrepared();
      for (int i = 1; i <= rows->GetColumnCount(); ++i) found.push_back(LowerCaseASCII(rows->GetColumnName(i)));
    } catch (const ESQLError&) {
      // An SQL error here counts as a missing table, which gets a single entry instead of one for
      // each of its columns.
      damage.push_back("table " + table);
      continue;
    }
    for (const std::string& column : DBSchemaColumnNames(table))
      if (std::find(found.begin(), found.end(), LowerCaseASCII(column)) == found.end())
        damage.push_back("column " + table + "." + column);
  }
  return damage;
}

// The ID is not made here but read back from the row that the schema creation stored, so the
// answer is what the database really holds.
std::string SetupNewDatabase(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType) {
  CreateDatabaseSchema(iConnection, iServerType);
  auto query = iConnection->PrepareStatement("SELECT value FROM config WHERE name=:name");
  query->SetStringByName("name", "dbid");
  auto rows = query->ExecuteQueryPrepared();
  if (!rows->First()) throw EMessage("Database ID not found in config table.");
  return rows->GetMemo(1);
}

ISQLConnectionPtr OpenLocalDatabaseForSetup(const std::string& iFilename, const std::string& iExtraOptions) {
  if (iFilename.empty()) throw EMessage("Please select a database file first.");
  auto connection = TLocalSQLDBConnection::CreateConnection(iFilename, "FULL", iExtraOptions);
  connection->PrepareStatement("PRAGMA foreign_keys=OFF")->ExecuteUpdatePrepared();
  return connection;
}

std::string CreateLocalDatabase(const std::string& iFilename, const std::string& iExtraOptions) {
  if (iFilename.empty()) throw EMessage("Please select a database file first.");
  std::error_code error;
  // The journal files of an earlier database of that name would be read
  // back into the new one.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    // The empty suffix stands for the database file itself. Removing a file that does not exist
    // sets no error, so only a real failure, such as a file in use, stops the creation.
    std::filesystem::remove(iFilename + suffix, error);
    if (error) throw EMessage("Cannot delete \"" + iFilename + suffix + "\": " + error.message());
  }
  return SetupNewDatabase(OpenLocalDatabaseForSetup(iFilename, iExtraOptions), stSQLite);
}

std::string ReadLocalDatabaseID(const std::string& iFilename, const std::string& iExtraOptions) {
  // Opening a name that is no file would make an empty database there.
  if (!std::filesystem::is_regular_file(iFilename)) throw EMessage("File not found.");
  auto connection = TLocalSQLDBConnection::CreateConnection(iFilename, "FULL", iExtraOptions);
  std::string id;
  try {
    auto rows = connection->PrepareStatement("SELECT value FROM config WHERE name='dbid'")->ExecuteQueryPrepared();
    if (rows->First()) id = rows->GetMemo(1);
  } catch (const ESQLError&) {
    // A file without the table is no database of this program either.
  }
  // A missing table, a missing row and an empty value all end here with the same message.
  if (id.empty()) throw EMessage("Database ID not found in config table.");
  return id;
}

std::string LocalDatabaseBackupName(const std::string& iFilename, int iVersion) {
  return iFilename + "." + std::to_string(iVersion);
}

std::string BackupLocalDatabase(const std::string& iFilename, int iVersion) {
  const std::string target = LocalDatabaseBackupName(iFilename, iVersion);
  try {
    CopyFileOrRaise(iFilename, target, false);
  } catch (const std::exception&) {
    // The cause of the failed copy is not passed on; the message names both paths instead.
    throw EMessage("Error copying \"" + iFilename + "\" to \"" + target + "\". Upgrade canceled.");
  }
  return target;
}

int UpgradeDatabase(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType,
                    const std::function<void(int)>& iOnVersion) {
  TDBSchemaCheck check = CheckDBSchema(iConnection);
  // A damaged schema is not made whole by an upgrade: it needs its backup.
  if (check.State == dssTooNew || check.State == dssDamaged) throw EMessage(check.Message);
  if (check.State == dssUpToDate) return check.Version;
  UpgradeDatabaseSchema(iConnection, iServerType, iOnVersion);
  // The version is read again from the database, so the answer is the one stored there after the
  // last step.
  return GetDBSchemaVersion(iConnection);
}

void RunDBMaintenanceTask(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType,
                          TDBMaintenanceTask iTask, int iMaxAgeDays, TDateTime iToday) {
  auto deleteBefore = [&](const char* iSQL) {
    auto statement = iConnection->PrepareStatement(iSQL);
    // Whole days are counted back from midnight: for 45000.75 and 30 days the limit is 44970.0.
    // The comparison is strict, so a row at exactly 44970.0 stays. With 0 days everything before
    // today goes.
    statement->SetTimestampByName("date", std::floor(iToday) - iMaxAgeDays);
    statement->ExecuteUpdatePrepared();
  };
  switch (iTask) {
    case dmtDeleteOldPlaylists:
      deleteBefore("DELETE FROM playlist WHERE slot<:date");
      break;
    case dmtCleanUpHistory:
      deleteBefore("DELETE FROM playlistlog WHERE starttime<:date");
      break;
    case dmtDeleteItemIcons:
      iConnection->PrepareStatement("DELETE FROM item_icons")->ExecuteUpdatePrepared();
      break;
    case dmtCheckIndices:
      ExecuteSQLScriptResource(iConnection, DBIndexScriptName(iServerType), true);
      // A database at an older version, say 24, gets only the indices of the script; those of the
      // item search wait until it has been upgraded.
      if (GetDBSchemaVersion(iConnection) == DBSchemaVersion) EnsureDBSearchIndices(iConnection, iServerType);
      break;
    case dmtVacuum:
      // SQLite refuses VACUUM inside a transaction, so the connection must have none open when
      // this task runs.
      if (iServerType != stSQLite) throw EMessage("VACUUM is only available for local databases.");
      iConnection->PrepareStatement("VACUUM")->ExecuteUpdatePrepared();
      break;
  }
}

}  // namespace skarvel
