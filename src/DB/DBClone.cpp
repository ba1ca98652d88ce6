/*
 * Copies a database into a target of the same or another server type. CloneDatabase decides how
 * the copy takes the target's place: SQLite gets a work file that is renamed, PostgreSQL and MySQL
 * a work database that is swapped in, and SQL Server is filled directly. Each way runs CloneInto,
 * which counts the rows, creates the schema, copies the tables in the order of DBCloneTables, and
 * then builds the search indices and adjusts what depends on the copied rows. Except on SQL
 * Server, an error while copying leaves the old target in place.
 */
#include "DB/DBClone.h"

#include <cstdio>
#include <filesystem>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"
#include "DB/SQLScriptRunner.h"

namespace skarvel {
namespace {

std::string CloneLimitDate(TDateTime iLimit, TDBSQLServerType iTargetType) {
  TDateTimeParts p = DecodeDateTime(iLimit);
  char text[16];
  // SQL Server reads the form without dashes the same way under each language setting; the dashed
  // form can swap day and month there. Day 7 of month 3 ends in 0307 or in 03-07. The time of day
  // is dropped, so the limit takes in its whole day.
  std::snprintf(text, sizeof text, iTargetType == stMSSQL ? "%04d%02d%02d" : "%04d-%02d-%02d", p.Year, p.Month, p.Day);
  return text;
}

bool ClonePG(TDBSQLServerType iType) { return iType == stPG || iType == stOldPG; }
bool CloneMySQL(TDBSQLServerType iType) { return iType == stMySQL || iType == stOldMySQL; }

// A database name as an identifier of the server: quoted, the quote doubled.
std::string CloneQuotedName(TDBSQLServerType iType, const std::string& iName) {
  // Doubling keeps a quote inside the name from ending the identifier: a"b becomes "a""b".
  const std::string quote = CloneMySQL(iType) ? "`" : "\"";
  return quote + ReplaceAll(iName, quote, quote + quote) + quote;
}

// Feeds the progress total and the overflow check. Rows that SELECT DISTINCT later merges are
// counted too, so the total can exceed the rows copied.
int64_t CloneCountRows(const ISQLConnectionPtr& iSource, const TDBCloneTable& iTable) {
  auto rows = iSource->PrepareStatement("SELECT COUNT(*) FROM " + iTable.Name + " " + iTable.WhereCondition)
                  ->ExecuteQueryPrepared();
  return rows->Next() ? rows->GetInt(1) : 0;
}

void CloneSetParameter(const ISQLPreparedStatementPtr& iInsert, const std::string& iName, const ISQLResultSetPtr& iRow,
                       int iColumn, TFieldType iType, TDBSQLServerType iTargetType) {
  // Handled before the typed getters, so a NULL arrives as NULL and not as 0 or an empty text. It
  // still carries the column's type for the driver.
  if (iRow->IsNull(iColumn)) {
    iInsert->SetNullByName(iName, iType);
    return;
  }
  // The type is that of the source column. Reading and writing through typed calls leaves it to
  // the two connections to translate between the servers' own notations, of dates for instance.
  switch (iType) {
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
    case ftGraphic:
    case ftTypedBinary:
      iInsert->SetBinaryStreamByName(iName, iRow->GetBinaryStream(iColumn));
      break;
    case ftDate:
      iInsert->SetDateByName(iName, iRow->GetDate(iColumn));
      break;
    case ftTime:
      iInsert->SetTimeByName(iName, iRow->GetTime(iColumn));
      break;
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
    case ftTimeStampOffset:
      iInsert->SetTimestampByName(iName, iRow->GetTimestamp(iColumn));
      break;
    case ftMemo:
    case ftWideMemo:
    case ftFmtMemo:
    case ftOraClob:
      iInsert->SetMemoByName(iName, iRow->GetMemo(iColumn));
      break;
    case ftWideString:
    case ftString:
    case ftFixedChar:
    case ftFixedWideChar:
    case ftGuid:
      // SQL Server takes long Unicode texts only as memos.
      if (iTargetType == stMSSQL && iType == ftWideString)
        iInsert->SetMemoByName(iName, iRow->GetString(iColumn));
      else
        iInsert->SetStringByName(iName, iRow->GetString(iColumn));
      break;
    case ftBoolean:
      iInsert->SetBooleanByName(iName, iRow->GetBoolean(iColumn));
      break;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle:
      iInsert->SetFloatByName(iName, iRow->GetFloat(iColumn));
      break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftLongWord:
    case ftShortint:
    case ftByte:
      iInsert->SetIntByName(iName, iRow->GetInt(iColumn));
      break;
    default:
      // Types without a case of their own travel as a generic value.
      iInsert->SetValueByName(iName, iRow->GetValue(iColumn));
      break;
  }
}

void CloneCopyTable(const ISQLConnectionPtr& iSource, const ISQLConnectionPtr& iTarget, TDBSQLServerType iTargetType,
                    const TDBCloneTable& iTable, const ISimpleProgressIndicatorAccessPtr& iProgress) {
  if (iProgress) iProgress->SetCurrentItem(iTable.Name);
  // DISTINCT drops rows that are equal in each column. The history table opts out in
  // DBCloneTables, so repeated log entries survive.
  auto rows = iSource
                  ->PrepareStatement(std::string(iTable.Distinct ? "SELECT DISTINCT * FROM " : "SELECT * FROM ") +
                                     iTable.Name + " " + iTable.WhereCondition)
                  ->ExecuteQueryPrepared();
  std::string columns, parameters;
  std::vector<TFieldType> types;
  bool generatedKey = false;
  for (int k = 1; k <= rows->GetColumnCount(); ++k) {
    std::string name = rows->GetColumnName(k);
    if (k > 1) {
      columns += ", ";
      parameters += ", ";
    }
    // The choice is resolved when the statement is prepared: MySQL gets the name in backquotes, so
    // a column named like a keyword works there, and other servers get it plain.
    columns += "{iif (MySQL,`" + name + "`," + name + ")}";
    // Numbered instead of named after the columns. The copy loop below builds the same names, p1,
    // p2 and so on; columns count from 1 but types from 0, hence its k - 1.
    parameters += ":p" + std::to_string(k);
    types.push_back(rows->GetColumnFieldType(k));
    // Recognized by name alone, so a table can be flagged although its column is no identity;
    // setIdentityInsert tolerates the refusal.
    generatedKey = generatedKey || name == "idx" || name == "id";
  }
  bool identityInsert = iTargetType == stMSSQL && generatedKey;
  // SQL Server rejects explicit values for an identity column unless this is ON. The rows must
  // keep their old numbers, because other tables refer to them.
  auto setIdentityInsert = [&](const char* iOnOff) {
    try {
      iTarget->PrepareStatement("SET IDENTITY_INSERT " + iTable.Name + " " + iOnOff)->ExecuteUpdatePrepared();
    } catch (const std::exception&) {
      // Tables whose key is no identity column refuse it; the inserts tell of real problems.
    }
  };
  if (identityInsert) setIdentityInsert("ON");
  // Prepared once and run for each row. Each pass sets all parameters again, NULLs included, so no
  // value of the previous row is left over.
  auto insert =
      iTarget->PrepareStatement("INSERT INTO " + iTable.Name + " (" + columns + ") VALUES (" + parameters + ")");
  while (rows->Next()) {
    for (int k = 1; k <= rows->GetColumnCount(); ++k)
      CloneSetParameter(insert, "p" + std::to_string(k), rows, k, types[k - 1], iTargetType);
    insert->ExecuteUpdatePrepared();
    if (iProgress) iProgress->StepIt();
  }
  // SQL Server allows this setting for one table per session at a time, so it has to be off before
  // the next table turns it on.
  if (identityInsert) setIdentityInsert("OFF");
}

// Rows inserted with explicit numbers do not advance a PostgreSQL sequence, and the next generated
// number would collide with a copied one. With a highest number of 41 the call is setval(41,
// true), and the next number is 42; without rows it is setval(1, false). The sequence name is the
// one PostgreSQL gives a serial column.
void CloneResetSequence(const ISQLConnectionPtr& iTarget, const std::string& iTable, const std::string& iColumn) {
  // An empty table starts again at 1.
  iTarget
      ->PrepareStatement("SELECT setval('" + iTable + "_" + iColumn + "_seq', COALESCE((SELECT MAX(" + iColumn +
                         ") FROM " + iTable + "), 1), (SELECT MAX(" + iColumn + ") FROM " + iTable +
                         ") IS NOT NULL)")
      ->ExecuteQueryPrepared();
}

// Fills a new, empty database from the source.
void CloneInto(const ISQLConnectionPtr& iSource, const ISQLConnectionPtr& iTarget, TDBSQLServerType iTargetType,
               const TDBCloneOptions& iOptions, const IProgressIndicatorPtr& iProgressIndicator) {
  std::vector<TDBCloneTable> tables = DBCloneTables(iTargetType, iOptions);
  int64_t total = 0;
  for (const auto& t : tables) total += CloneCountRows(iSource, t);
  // Tested before anything is written to the target.
  if (total > INT32_MAX) throw EIntOverflow("Integer overflow");
  // The old server types share the script of their newer ones: stOldPG takes "pg", and stOldMySQL
  // falls through to "mysql".
  ExecuteSQLScriptResource(iTarget, std::string("sql_schema_") + (iTargetType == stSQLite ? "sqlite"
                                                                  : ClonePG(iTargetType) ? "pg"
                                                                  : iTargetType == stMSSQL ? "mssql"
                                                                                           : "mysql"),
                           false);
  ExecuteSQLScriptResource(iTarget, CloneMySQL(iTargetType) ? "sql_indices_mysql" : "sql_indices", false);
  // Stays null without an indicator; CloneCopyTable tests for that.
  ISimpleProgressIndicatorAccessPtr progress =
      iProgressIndicator ? iProgressIndicator->StartSimpleProgress(total, rmNumber) : nullptr;
  for (const auto& t : tables) CloneCopyTable(iSource, iTarget, iTargetType, t, progress);
  // Made after the rows, which fills them once instead of row by row.
  EnsureDBSearchIndices(iTarget, iTargetType);
  if (!iOptions.ChangeDatabaseID.empty()) {
    // Has to follow the copying, since the row comes over with the config table. When the source
    // has no such row, this changes nothing.
    auto update = iTarget->PrepareStatement("UPDATE config SET value=:dbid WHERE name='dbid'");
    update->SetStringByName("dbid", iOptions.ChangeDatabaseID);
    update->ExecuteUpdatePrepared();
  }
  // Reads the highest copied numbers, so it must run after the rows are in. The two lists differ
  // in the name of the key column, idx or id; a new table with a generated key belongs in one of
  // them.
  if (ClonePG(iTargetType)) {
    for (const char* t : {"folders", "items", "musictemplates", "stations", "storages", "templates",
                          "transitiontemplates"})
      CloneResetSequence(iTarget, t, "idx");
    for (const char* t : {"auth_scopes", "auth_clients", "auth_users", "auth_groups", "auth_tokens", "auth_sessions"})
      CloneResetSequence(iTarget, t, "id");
  }
}

void CloneRemoveSQLiteFiles(const std::string& iFilename) {
  std::error_code ec;
  // The empty suffix stands for the database file itself, the others for the files SQLite keeps
  // beside it. Errors go into ec and are ignored, as some of these files usually do not exist.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(iFilename + suffix, ec);
}

}  // namespace

// The order is the order of copying: items come before item_folders and the other tables that hang
// on them, so a target that checks foreign keys finds the rows referred to. A new table goes after
// those it refers to.
std::vector<TDBCloneTable> DBCloneTables(TDBSQLServerType iTargetType, const TDBCloneOptions& iOptions) {
  // A limit of 0 means no limit and leaves the condition empty. The WHERE belongs to the text
  // because the queries append it as it stands.
  std::string playlistCondition =
      iOptions.PlaylistLimit != 0 ? "WHERE slot >= '" + CloneLimitDate(iOptions.PlaylistLimit, iTargetType) + "'" : "";
  std::string historyCondition =
      iOptions.HistoryLimit != 0 ? "WHERE starttime >= '" + CloneLimitDate(iOptions.HistoryLimit, iTargetType) + "'"
                                 : "";
  std::vector<TDBCloneTable> tables;
  auto add = [&](const char* iName, std::string iCondition = {}, bool iDistinct = true) {
    tables.push_back({iName, std::move(iCondition), iDistinct});
  };
  for (const char* t : {"config", "stations", "station_config", "folders", "folder_config", "storages", "items",
                        "item_folders", "item_attributes", "item_cuemarkers", "item_cuedata",
                        "item_containercontent"})
    add(t);
  if (iOptions.IncludeIcons) add("item_icons");
  for (const char* t : {"item_restrictions", "item_campaigns", "item_campaign_stations", "item_campaign_regions",
                        "item_campaign_entries"})
    add(t);
  // One condition on the slot serves the three tables, so no attributes are copied for hours that
  // are left out.
  if (iOptions.IncludePlaylist)
    for (const char* t : {"playlist", "playlist_info", "playlist_attributes"}) add(t, playlistCondition);
  for (const char* t : {"subplaylists", "templates", "musictemplates", "transitiontemplates", "template_assignment",
                        "musictemplate_assignment", "transitiontemplate_assignment"})
    add(t);
  if (iOptions.IncludeHistory) add("playlistlog", historyCondition, false);
  for (const char* t : {"auth_scopes", "auth_clients", "auth_users", "auth_user_scopes", "auth_groups",
                        "auth_group_scopes", "auth_group_members", "auth_tokens", "auth_sessions"})
    add(t);
  return tables;
}

void CloneDatabase(const IDBAccessPtr& iConnection, TDBSQLServerType iTargetType, const std::string& iHost,
                   const std::string& iPort, const std::string& iDatabase, const std::string& iUser,
                   const std::string& iPassword, const std::string& iExtraOptions, const TDBCloneOptions& iOptions,
                   const IProgressIndicatorPtr& iProgressIndicator) {
  // Only an SQL-based access can hand out a connection to read from; another kind ends here,
  // before the target is touched.
  auto sqlAccess = std::dynamic_pointer_cast<TBaseSQLDBAccess>(iConnection);
  if (!sqlAccess) throw EAssertionFailed("Assertion failed (DB\\DBClone)");
  // The copy holds everything, the users' password hashes too: the source's
  // administrator only.
  const ISQLConnectionPtr source = sqlAccess->CreateAdminSQLConnection();
  // Each call opens a connection of its own. Where the result is not kept, it is released at the
  // end of the statement, which matters for the renaming and dropping below.
  auto server = [&](const std::string& iName) {
    return TNetworkSQLDBConnection::CreateConnection(iTargetType, iHost, iPort, iName, iUser, iPassword,
                                                     iExtraOptions);
  };

  if (iTargetType == stSQLite) {
    // Beside the target, so the final rename stays within one directory and need not move data
    // between drives.
    const std::string work = iDatabase + ".clone";
    // Clears what an interrupted earlier run may have left behind.
    CloneRemoveSQLiteFiles(work);
    try {
      {
        // The inner block ends the life of this connection before the file is renamed; an open
        // database file cannot be renamed on Windows.
        auto target = TLocalSQLDBConnection::CreateConnection(work, "OFF", "ForeignKeys=Off;" + iExtraOptions);
        CloneInto(source, target, iTargetType, iOptions, iProgressIndicator);
      }
      // The old target's journal must not be applied to the new file.
      std::error_code ec;
      for (const char* suffix : {"-wal", "-shm", "-journal"}) std::filesystem::remove(iDatabase + suffix, ec);
      // Replaces an existing file, so the name leads to the old database until the finished copy
      // takes over.
      std::filesystem::rename(work, iDatabase);
    } catch (...) {
      // Reached by a failed rename as well as by a failed copy.
      CloneRemoveSQLiteFiles(work);
      throw;
    }
    return;
  }
  if (iTargetType == stMSSQL) {
    // No work copy here: the database must exist and be empty enough for the schema script, and
    // rows written before an error stay in it.
    CloneInto(source, server(iDatabase), iTargetType, iOptions, iProgressIndicator);
    return;
  }

  // Position 1 skips the opening brace of the GUID text, and the eight hex digits after it follow.
  // They keep the work and old names clear of those of other runs.
  const std::string suffix = LowerCaseASCII(TGUID::NewGUID().ToString()).substr(1, 8);
  const std::string work = iDatabase + "_clone_" + suffix;
  const std::string old = iDatabase + "_old_" + suffix;
  auto quoted = [&](const std::string& iName) { return CloneQuotedName(iTargetType, iName); };
  // PostgreSQL renames a database only while nobody is connected to it.
  auto maintenance = [&] { return ClonePG(iTargetType) ? server("postgres") : server(iDatabase); };
  // Sent over a connection to the target database, which therefore has to exist already. It stands
  // outside the try block, because after a failed CREATE there is nothing to drop.
  server(iDatabase)->PrepareStatement("CREATE DATABASE " + quoted(work))->ExecuteUpdatePrepared();
  try {
    // The connection to the work database is a temporary and is given up with this statement.
    // PostgreSQL could neither rename nor drop the database while it was open.
    CloneInto(source, server(work), iTargetType, iOptions, iProgressIndicator);
  } catch (...) {
    try {
      maintenance()->PrepareStatement("DROP DATABASE " + quoted(work))->ExecuteUpdatePrepared();
    } catch (const std::exception&) {
      // The clone's own error is the one to report.
    }
    // The inner handler has finished by now, so this rethrows the error of the clone, not that of
    // the DROP.
    throw;
  }
  auto admin = maintenance();
  if (ClonePG(iTargetType)) {
    // When somebody is still connected, this fails and the old database keeps its name. After it
    // succeeds, no database has the target's name until the next rename.
    admin->PrepareStatement("ALTER DATABASE " + quoted(iDatabase) + " RENAME TO " + quoted(old))
        ->ExecuteUpdatePrepared();
    try {
      admin->PrepareStatement("ALTER DATABASE " + quoted(work) + " RENAME TO " + quoted(iDatabase))
          ->ExecuteUpdatePrepared();
    } catch (...) {
      // Undoes the first rename, so clients find the old data under the usual name again.
      admin->PrepareStatement("ALTER DATABASE " + quoted(old) + " RENAME TO " + quoted(iDatabase))
          ->ExecuteUpdatePrepared();
      throw;
    }
  } else {
    // One RENAME TABLE moves every table at once: the old ones aside, the new ones in.
    admin->PrepareStatement("CREATE DATABASE " + quoted(old))->ExecuteUpdatePrepared();
    // Becomes one list of moves. For a table t it holds `db`.`t` TO `db_old_x`.`t` and later
    // `db_clone_x`.`t` TO `db`.`t`, with x for the suffix.
    std::string renames;
    auto addRenames = [&](const std::string& iFrom, const std::string& iTo) {
      auto query = admin->PrepareStatement(
          "SELECT table_name FROM information_schema.tables WHERE table_schema=:schema ORDER BY table_name");
      query->SetStringByName("schema", iFrom);
      auto rows = query->ExecuteQueryPrepared();
      while (rows->Next()) {
        std::string table = quoted(rows->GetString(1));
        renames += (renames.empty() ? "" : ", ") + quoted(iFrom) + "." + table + " TO " + quoted(iTo) + "." + table;
      }
    };
    // The old tables must be listed first: MySQL works through the list from left to right, and a
    // new table can move in only once its name is free.
    addRenames(iDatabase, old);
    addRenames(work, iDatabase);
    admin->PrepareStatement("RENAME TABLE " + renames)->ExecuteUpdatePrepared();
    // Its tables have moved out, so this removes an empty shell.
    admin->PrepareStatement("DROP DATABASE " + quoted(work))->ExecuteUpdatePrepared();
  }
  // The old data goes last, when the copy already bears the target's name. FORCE makes PostgreSQL
  // end sessions still connected to the old database, which would otherwise block the drop.
  admin->PrepareStatement("DROP DATABASE " + quoted(old) + (ClonePG(iTargetType) ? " WITH (FORCE)" : ""))
      ->ExecuteUpdatePrepared();
}

}  // namespace skarvel
