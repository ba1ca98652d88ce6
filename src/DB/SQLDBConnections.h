#pragma once
// Direct SQL connections to a database of this program: the connection
// strings of a local SQLite file and of a server, connections opened one at
// a time per database, and the schema version check before a backend is made.
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "DB/DBPermissions.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

// The string of an SQLite file: UTF-8, write-ahead journal, normal locking,
// no shared cache, date-times as text. iExtraOptions is appended unchanged.
// Values stand in double quotes; a quote inside a value is doubled, so that
// no value can end its field and add settings of its own.
std::string LocalSQLConnectionString(const std::string& iFilename, const std::string& iSynchronousMode,
                                     const std::string& iExtraOptions);
// The same after checking the file: EMessage "File not found." when it is
// missing, and the Unicode-conversion message when its extension (any case)
// is not ".skdb".
std::string BuildLocalSQLConnectionString(const std::string& iFilename, const std::string& iSynchronousMode,
                                          const std::string& iExtraOptions);
// The string of a server; stSQLite gives the empty string. iPort is trimmed;
// SQL Server without a user logs in with the operating system's account.
std::string NetworkSQLConnectionString(TDBSQLServerType iServerType, const std::string& iHost, const std::string& iPort,
                                       const std::string& iDatabase, const std::string& iUser,
                                       const std::string& iPassword, const std::string& iExtraOptions);

// A new connection for the string, opened while no other thread opens one
// to the same string; lock waiting is switched on.
ISQLConnectionPtr CreateLockedSQLConnection(const std::string& iConnectionString);

// The stored schema version when the program can work with it: 25, or 24
// with iCompatibilityMode. Otherwise EMessage "Invalid schema version (found
// %d, need %d). ..." asking to upgrade the database or this program.
int CheckDBSchemaVersion(const ISQLConnectionPtr& iConnection, bool iCompatibilityMode);

// The (item number, path with "\" separators) pairs of a storage's items,
// by path; a storage text that is no number raises EConvertError.
std::vector<std::pair<std::string, std::string>> GetSQLStorageFiles(const ISQLConnectionPtr& iConnection,
                                                                    const std::string& iStorageID);

class IInstanceData;
class TSQLDBBackend;
// A backend on a new connection for the string, after the version check,
// for the user that iAuthData logs in.
std::shared_ptr<TSQLDBBackend> CreateSQLDBBackend(IInstanceData& iInstance, const std::string& iConnectionString,
                                                  TDBSQLServerType iServerType, const TDBAuthData& iAuthData,
                                                  bool iCompatibilityMode);

}  // namespace skarvel
