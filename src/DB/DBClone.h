#pragma once
// Copies a whole database, reached through an SQL access, into a database on
// any of the engines. The copy is made in a new database beside the target
// and takes the target's place only once it is complete, so a clone that
// fails leaves the target as it was.
#include <string>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/ProgressInterfaces.h"

namespace skarvel {

struct TDBCloneOptions {
  bool IncludeIcons = true;
  bool IncludePlaylist = true;
  TDateTime PlaylistLimit = 0;  // 0: every hour
  bool IncludeHistory = true;
  TDateTime HistoryLimit = 0;  // 0: the whole log
  std::string ChangeDatabaseID;  // empty: the copy keeps the source's ID
};

// The target is given like a connection: for stSQLite iDatabase is the file
// name and the server settings are not used; for the servers iDatabase must
// exist and the user must be allowed to create, rename and drop databases.
// SQL Server targets are written in place.
void CloneDatabase(const IDBAccessPtr& iConnection, TDBSQLServerType iTargetType, const std::string& iHost,
                   const std::string& iPort, const std::string& iDatabase, const std::string& iUser,
                   const std::string& iPassword, const std::string& iExtraOptions, const TDBCloneOptions& iOptions,
                   const IProgressIndicatorPtr& iProgressIndicator);

// The tables a clone copies, in order, with the condition of their SELECT.
struct TDBCloneTable {
  std::string Name;
  std::string WhereCondition;
  bool Distinct = true;
};
std::vector<TDBCloneTable> DBCloneTables(TDBSQLServerType iTargetType, const TDBCloneOptions& iOptions);

}  // namespace skarvel
