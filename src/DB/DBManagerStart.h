#pragma once
// How the database manager finds its database and signs in, before any
// window: the candidates among the configured databases, which road the
// sign-in takes (the command line's user and password, the connection's
// own settings, or the login dialog), and on a fresh root the first local
// database, made with an administrator password of the user's choosing
// (never a built-in one) and configured so that the manager asks for it.
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

class IInstanceData;
class TBaseDBConnection;
class TLocalSQLDBConnection;
class IDBAccess;
using IDBAccessPtr = std::shared_ptr<IDBAccess>;
class TSimpleCmdLineParser;

// "-db" and "-U"/"--dbuser" from the command line. The password never
// comes from there (every user of the computer can read a process's
// arguments): the caller hands it in from the environment
// (SKARVEL_DBPASSWORD), which only the process's own user can read.
struct TDBManagerFlags {
  std::string DatabaseID;
  std::string User;
  std::string Password;
  static TDBManagerFlags From(const TSimpleCmdLineParser& iCommandLine, const char* iPassword);
};
inline constexpr const char* DBManagerPasswordVariable = "SKARVEL_DBPASSWORD";

// The enabled databases that are SQL connections of this program, in list
// order; only the one whose ID equals iDatabaseID exactly when it is given.
std::vector<std::shared_ptr<TBaseDBConnection>> DBManagerCandidates(IInstanceData& iInstance,
                                                                   const std::string& iDatabaseID);

enum TDBLoginRoute {
  dlrNoCandidate,  // "No database connections found."
  dlrCommandLine,  // the first candidate with the command line's user and password
  dlrConfigured,   // the only candidate with its own settings, no login demanded
  dlrDialog        // the login dialog over the candidates
};

// The road of the sign-in; iLoginOption is the option by which a connection
// demands a login of this tool (dboManagementLogin for the manager).
TDBLoginRoute ChooseDBLoginRoute(const std::vector<std::shared_ptr<TBaseDBConnection>>& iCandidates,
                                 const TDBManagerFlags& iFlags, TDBOption iLoginOption);

// What the login dialog shows for a connection when it is selected: empty
// fields when it demands the login and does not pre-fill, else its own user
// and password.
TDBAuthData DBLoginDialogPreset(TBaseDBConnection& iConnection, TDBOption iLoginOption);

// A signed-in access on the connection (errors as the access raises them).
IDBAccessPtr OpenDBManagerAccess(TBaseDBConnection& iConnection, const TDBAuthData& iAuth, bool iPersistent);

// A new local database in iFilename (a file of that name is replaced) with
// a storage "Music" in the root's "Music" folder, which imports use until a
// folder says otherwise, and the administrator's password iAdminPassword
// (EMessage when it is empty or the default one; nothing is made then).
// Answers its database ID.
std::string CreateLocalDatabaseWithStorage(IInstanceData& iInstance, const std::string& iFilename,
                                           const std::string& iExtraOptions, const std::string& iAdminPassword);

// The schema, indices and first rows in the empty database on iConnection
// (a server's: its storages are the administrator's to add), with the
// administrator's password iAdminPassword checked first (EMessage when it
// is empty or the default one; nothing is made then). Without it the new
// database would only open over the network with a password that is no
// secret, which the login refuses. Answers its database ID.
std::string SetupNewDatabaseWithAdminPassword(IInstanceData& iInstance, const ISQLConnectionPtr& iConnection,
                                              TDBSQLServerType iServerType, const std::string& iAdminPassword);

// The root's first database: CreateLocalDatabaseWithStorage of the file
// "database.skdb" in the root folder, entered into the instance's database
// list and saved to its configuration. The connection keeps no password:
// the manager asks for it at the login, the playout takes it from the
// environment (SKARVEL_DBPASSWORD).
std::shared_ptr<TLocalSQLDBConnection> SetUpFirstLocalDatabase(IInstanceData& iInstance,
                                                               const std::string& iAdminPassword);

// The output the database manager's preview player plays into, a PFL node
// on the default PFL output until the engineer routes it elsewhere.
inline constexpr const char* DBMANAGER_PREVIEW_ROUTING_NODE = "SkarvelDB";
// Declares that node with the instance's playback routing (none: nothing to do).
void DeclareDBManagerPreviewNode(IInstanceData& iInstance);

}  // namespace skarvel
