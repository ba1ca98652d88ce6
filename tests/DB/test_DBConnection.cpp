// The database and connection objects: connection texts, the connect
// states, the play log with its outbox (an unreachable database, a stopped
// server, a killed process) and the hour-playlist cache.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "DBObjectsTestSupport.h"
#include "Classes/objects/ConfigValues.h"
#include "DB/DBAdminPasswordRunMode.h"
#include "DB/DBAdvertisingService.h"
#include "DB/DBManagerStart.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/StandardAttributes.h"
#include "Instance/WatchedMutex.h"
#include "Playlist/ToolTestDoubles.h"
#include "Sql/SimpleSQL.h"
#include "Sql/SQLTestServers.h"

// POSIX leaves the declaration to the program. It stands outside the namespaces, since inside one
// it would name another variable. The outbox test copies the environment from here for its child
// process.
extern char** environ;

namespace skarvel {
namespace {

// Creates the connection and gives it the database ID it expects. Connecting compares this ID with
// the one stored in the database, and items name their database by it.
template <class T>
std::shared_ptr<T> NewConnection(IInstanceData& iInstance, const std::string& iDatabaseID) {
  auto connection = CreateInstanceObject<T>(iInstance);
  connection->SetDatabaseID(iDatabaseID);
  return connection;
}

// Sets names only. Nothing is opened or created here, so the file may be missing, which several
// tests rely on.
std::shared_ptr<TLocalSQLDBConnection> NewLocalConnection(IInstanceData& iInstance, const std::string& iFilename,
                                                          const std::string& iDatabaseID) {
  auto connection = NewConnection<TLocalSQLDBConnection>(iInstance, iDatabaseID);
  connection->SetFilename(iFilename);
  return connection;
}

// The log's play IDs in the order of their start times, with duplicates.
std::vector<std::string> LoggedPlays(const ISQLConnectionPtr& iConnection) {
  std::vector<std::string> plays;
  // The play ID settles the order of plays that start at the same moment, so the result does not
  // depend on the engine.
  auto rows = iConnection->PrepareStatement("SELECT uniqueid FROM playlistlog ORDER BY starttime, uniqueid")
                  ->ExecuteQueryPrepared();
  while (rows->Next()) plays.push_back(rows->GetString(1));
  return plays;
}

// The names DBPlayLog::Play gives its plays: PlayIDs(3, 2) is "play-3" and "play-4".
std::vector<std::string> PlayIDs(int iFirst, int iCount) {
  std::vector<std::string> ids;
  for (int i = iFirst; i < iFirst + iCount; ++i) ids.push_back("play-" + std::to_string(i));
  return ids;
}

// ---------------------------------------------------------------- connection texts

struct TConnectionTextCase {
  // Also the name of the test instance, so letters and digits only.
  const char* Name;
  TDBSQLServerType Type;
  std::string Host, Port, Database, User, Password;
};

class DBConnectionText : public ::testing::TestWithParam<TConnectionTextCase> {};

// Builds the connection text and parses it again. A quote that ended its value early would bring
// up a second setting, and one of the fields read back would differ.
TEST_P(DBConnectionText, QuotesInSettingsStayInsideTheirValues) {
  TDBObjectsTest test;
  const auto& c = GetParam();
  auto connection = CreateInstanceObject<TNetworkSQLDBConnection>(test.Instance);
  connection->SetServerType(c.Type);
  connection->SetHost(c.Host);
  connection->SetPort(c.Port);
  connection->SetDatabase(c.Database);
  connection->SetUser(c.User);
  connection->SetPassword(c.Password);
  TSQLConnectionDefinition definition(connection->BuildConnectionString());
  // SQL Server takes the port within the server value, "srv,1433", so the Port setting is expected
  // to be empty there.
  EXPECT_EQ(definition.Get("Server"), c.Type == stMSSQL && !c.Port.empty() ? c.Host + "," + c.Port : c.Host);
  EXPECT_EQ(definition.Get("Database"), c.Database);
  EXPECT_EQ(definition.Get("User_name"), c.User);
  EXPECT_EQ(definition.Get("Password"), c.Password);
  EXPECT_EQ(definition.Get("Port"), c.Type == stMSSQL ? "" : c.Port);
}

// Each case hides a further setting in one value. For PGHost the host is db";Database="other and
// must come back whole as the server, while the database stays "radio".
INSTANTIATE_TEST_SUITE_P(
    Servers, DBConnectionText,
    ::testing::Values(
        TConnectionTextCase{"PGHost", stPG, R"(db";Database="other)", "5432", "radio", "dj", "secret"},
        TConnectionTextCase{"PGPassword", stPG, "db", "", "radio", "dj", R"(p";Database="other";x=")"},
        TConnectionTextCase{"MySQLUser", stMySQL, "db", "3306", "radio", R"(root";Password=")", "pw"},
        TConnectionTextCase{"MSSQLDatabase", stMSSQL, "srv", "1433", R"(a";OSAuthent=True;x=")", "sa", "pw"}),
    [](const auto& iInfo) { return std::string(iInfo.param.Name); });

// The same for a file name. Connecting proves more than the parsed text: a name cut at the quote
// would open another file or none.
TEST(DBLocalConnection, FileNameWithQuoteNamesThatFile) {
  TDBObjectsTest test;
  std::string filename = test.Instance.GetRootFolder() + R"(radio";Database="other.skdb)";
  CreateSQLiteTestDatabase(filename, "{L}");
  auto connection = NewLocalConnection(test.Instance, filename, "{L}");
  EXPECT_EQ(TSQLConnectionDefinition(connection->BuildConnectionString()).Get("Database"), filename);
  connection->SetActiveSync();
  EXPECT_EQ(connection->GetState(), dsConnected);
}

// ---------------------------------------------------------------- connecting

class DBConnectionStates : public ::testing::Test {
 protected:
  std::string File(const char* iName) { return fTest.Instance.GetRootFolder() + iName; }
  TDBObjectsTest fTest;
};

TEST_F(DBConnectionStates, SyncConnectChecksTheSwitchAndTheDatabaseID) {
  CreateSQLiteTestDatabase(File("a.skdb"), "{A}");
  auto disabled = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  disabled->SetEnabled(false);
  // The inner try checks the text and throws again, so that EXPECT_THROW still sees the exception
  // and can check its type.
  EXPECT_THROW(
      {
        try {
          disabled->SetActiveSync();
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Cannot connect to database because connection is disabled.");
          throw;
        }
      },
      Exception);
  EXPECT_EQ(disabled->GetState(), dsDisconnected);

  // The file holds {A} and the connection expects {B}. The file can be opened, but a database with
  // another ID counts as the wrong one.
  auto other = NewLocalConnection(fTest.Instance, File("a.skdb"), "{B}");
  EXPECT_THROW(other->SetActiveSync(), EMessage);
  // The reason is kept with the connection after the exception has gone, so it can still be read
  // later.
  EXPECT_EQ(other->GetErrorMessage(), "Database ID does not match. Expected: {B}. Found: {A}");
  EXPECT_EQ(other->GetState(), dsDisconnected);
  EXPECT_FALSE(other->GetActive());

  auto right = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  right->SetActiveSync();
  EXPECT_EQ(right->GetState(), dsConnected);
  EXPECT_TRUE(right->GetActive());
  // The unique ID is the database ID behind the "SkarvelDB:" prefix. Playlist items carry this
  // text to say where they come from.
  EXPECT_EQ(right->GetUniqueID(), "SkarvelDB:{A}");
}

TEST_F(DBConnectionStates, TheConnectThreadRetriesEveryFiveSecondsUntilTheDatabaseIsThere) {
  auto connection = NewLocalConnection(fTest.Instance, File("late.skdb"), "{L}");
  connection->SetActive(true);
  // Lets the connect thread make its first attempt without moving the clock. The file is missing,
  // so the attempt fails and the state stays at connecting.
  fTest.Clock->RunUntilIdle();
  EXPECT_EQ(connection->GetState(), dsConnecting);
  CreateSQLiteTestDatabase(File("late.skdb"), "{L}");
  // The file is there now, but the next attempt is due 5000 ms after the first: nothing happens at
  // 4000, and the second advance of 1000 brings it.
  fTest.Clock->Advance(4000);
  EXPECT_EQ(connection->GetState(), dsConnecting);
  fTest.Clock->Advance(1000);
  EXPECT_EQ(connection->GetState(), dsConnected);
  // The lines name the database, its file and the user it signs in as.
  const std::string where = "Database (ID {L}, SQLite file " + File("late.skdb") + ", user admin)";
  // The failure is compared by its start, because more text may follow the reason; the success
  // line has to match as a whole.
  bool failed = false, connected = false;
  for (const auto& e : fTest.Instance.Log().Entries()) {
    failed = failed || e.Message.rfind("Error connecting to " + where + ": File not found.", 0) == 0;
    connected = connected || e.Message == "Connected to " + where;
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(connected);
  connection->SetActive(false);
  EXPECT_EQ(connection->GetState(), dsDisconnected);
  // A connection that is switched off has no current access to hand out, and asking for it is an
  // error rather than a null pointer.
  EXPECT_THROW(connection->GetCurrentAccess(), ENotConnected);
}

TEST_F(DBConnectionStates, ARepeatedConnectFailureIsLoggedOnceUntilItChanges) {
  // Collects the lines afresh on each call, so the counts below are totals since the test began.
  auto errors = [&] {
    std::vector<std::string> lines;
    for (const auto& e : fTest.Instance.Log().Entries())
      if (e.Message.rfind("Error connecting to Database (ID {L}, ", 0) == 0) lines.push_back(e.Message);
    return lines;
  };
  auto connection = NewLocalConnection(fTest.Instance, File("away.skdb"), "{L}");
  connection->SetActive(true);
  fTest.Clock->RunUntilIdle();
  // Four more attempts fail in the same way and add no line.
  fTest.Clock->Advance(4 * TBaseDatabase::ConnectInterval);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("File not found."), std::string::npos);

  // The failure changes: the file exists now but has another ID. That is a second line, and the
  // attempts after it are silent again.
  CreateSQLiteTestDatabase(File("away.skdb"), "{OTHER}");
  fTest.Clock->Advance(3 * TBaseDatabase::ConnectInterval);
  ASSERT_EQ(errors().size(), 2u);
  EXPECT_NE(errors()[1].find("Database ID does not match"), std::string::npos);
  EXPECT_EQ(connection->GetState(), dsConnecting);

  // switched on again, the same failure is news again
  connection->SetActive(false);
  connection->SetActive(true);
  // The new start logs the failure once and the repeats do not, which makes three lines in all.
  fTest.Clock->Advance(2 * TBaseDatabase::ConnectInterval);
  EXPECT_EQ(errors().size(), 3u);
  connection->SetActive(false);
}

// The error line of a connection names the database's ID, where it is and
// the user, says what to set when the kept password is refused, and never
// shows a password.
TEST_F(DBConnectionStates, TheConnectLinesSayWhereAndAsWhomNeverWithWhichPassword) {
  CreateSQLiteTestDatabase(File("a.skdb"), "{A}");
  auto local = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  local->SetAuthData(TDBAuthData::NewCredentials("admin", "Kept but wrong 3"));
  // A server that is not there: port 1 of the loopback takes no connection.
  auto network = NewConnection<TNetworkSQLDBConnection>(fTest.Instance, "{N}");
  network->SetHost("127.0.0.1");
  network->SetPort("1");
  network->SetDatabase("music");
  network->SetUser("radio");
  network->SetPassword("Server secret 5");
  network->SetAuthData(TDBAuthData::NewCredentials("anna", "Kept but wrong 3"));
  // The start of the line is also used to find it in the log, so it has to differ from case to
  // case.
  struct TCase {
    std::shared_ptr<TBaseDBConnection> Connection;
    std::string Line;  // how the error line starts
    std::string Told;  // what it says further on
  };
  std::vector<TCase> cases{
      {local, "Error connecting to Database (ID {A}, SQLite file " + File("a.skdb") + ", user admin): ",
       "Access denied to the user admin of database {A}: the user and password its connection keeps are refused; "
       "change them in the connection's settings, or clear the password there and give it in the environment "
       "variable SKARVEL_DBPASSWORD"},
      {network,
       "Error connecting to Database (ID {N}, PostgreSQL server 127.0.0.1:1, database music, server login radio, "
       "user anna): ",
       "127.0.0.1"},
  };
  // The test server with a server password of ours: refused, or taken where
  // the server trusts the loopback, whereupon the database is not ours.
  const std::string definition = SQLTestServerDefinition(SQLTestPG);
  std::smatch host, port, database, user;
  // All four settings are needed to build the connection and its expected line. If the definition
  // lacks one, the third case is left out.
  if (std::regex_search(definition, host, std::regex("Server=([^;]*)")) &&
      std::regex_search(definition, port, std::regex("Port=([^;]*)")) &&
      std::regex_search(definition, database, std::regex("Database=([^;]*)")) &&
      std::regex_search(definition, user, std::regex("User_name=([^;]*)"))) {
    auto server = NewConnection<TNetworkSQLDBConnection>(fTest.Instance, "{P}");
    server->SetHost(host[1]);
    server->SetPort(port[1]);
    server->SetDatabase(database[1]);
    server->SetUser(user[1]);
    server->SetPassword("Server secret 5");
    server->SetAuthData(TDBAuthData::NewCredentials("anna", "Kept but wrong 3"));
    // The empty Told is found in any line, so this case checks the start alone; how the error goes
    // on depends on how the server treats the login.
    cases.push_back({server,
                     "Error connecting to Database (ID {P}, PostgreSQL server " + host[1].str() + ":" + port[1].str() +
                         ", database " + database[1].str() + ", server login " + user[1].str() + ", user anna): ",
                     ""});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    c.Connection->SetActive(true);
    fTest.Clock->RunUntilIdle();
    std::vector<std::string> lines;
    for (const auto& e : fTest.Instance.Log().Entries())
      if (e.Message.rfind(c.Line, 0) == 0) lines.push_back(e.Message);
    // Exactly one line per connection. The assertion also guards lines[0] below.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(fTest.Instance.Log().Entries().size());
    // The search begins behind the start of the line. For the network case that matters: its
    // address is part of the start already and has to turn up again in the reason.
    EXPECT_NE(lines[0].find(c.Told, c.Line.size()), std::string::npos) << lines[0];
    c.Connection->SetActive(false);
  }
  // Goes through the whole log and not just the error lines, so neither password may appear in
  // another message either.
  for (const auto& e : fTest.Instance.Log().Entries()) {
    EXPECT_EQ(e.Message.find("Kept but wrong 3"), std::string::npos) << e.Message;
    EXPECT_EQ(e.Message.find("Server secret 5"), std::string::npos) << e.Message;
  }
}

TEST_F(DBConnectionStates, ImportersFindItemsThroughTheDatabaseList) {
  CreateSQLiteTestDatabase(File("a.skdb"), "{A}");
  auto connection = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  // Added before it connects, because the list switches a database off when it takes it in.
  fTest.Instance.Databases->Add(connection);
  connection->SetActiveSync();
  // The list hands out a database; the cast asks whether it can look up items too, which is how an
  // importer comes by it.
  auto lookup = std::dynamic_pointer_cast<IItemLookup>(fTest.Instance.Databases->FindByUniqueID("SkarvelDB:{A}"));
  ASSERT_TRUE(lookup);
  IPlaylistItemPtr item = lookup->LookupByID("1");
  EXPECT_EQ(item->GetTitle(), "Song");
  EXPECT_EQ(item->GetDatabaseID(), "1");
  EXPECT_EQ(item->GetDatabase(), "SkarvelDB:{A}");
  // An unknown number is an error and gives no empty item. Looking up by an external ID throws as
  // well.
  EXPECT_THROW(lookup->LookupByID("77"), EDBBackendException);
  EXPECT_THROW(lookup->LookupByExternalID("X1"), Exception);
  fTest.Instance.Databases->Clear();
}

// A database joins the instance's list, which gives it the list's lock, while
// its connect thread waits for the lock it had before: the pass must run and
// end under the lock the database uses from then on.
TEST_F(DBConnectionStates, ALockReplacedWhileTheConnectThreadWaitsIsNotLeftHeld) {
  CreateSQLiteTestDatabase(File("a.skdb"), "{A}");
  auto connection = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  // Lets the connect thread settle first, so that the lock is exchanged while nobody uses it.
  fTest.Clock->RunUntilIdle();
  auto previous = std::make_shared<test::TWatchedMutex>();
  // A lock that can tell when another thread waits for it. That makes the moment the test needs
  // certain instead of a matter of timing.
  connection->SetSharedLock(previous);

  previous->Lock();
  connection->SetActive(true);  // wakes the connect thread, which now waits for the lock
  // Without this wait the list could replace the lock before the connect thread had asked for the
  // old one, and the case would not be tested.
  ASSERT_TRUE(previous->WaitForAWaiter());
  // Exchanges the lock while the thread still waits for the old one, which this thread holds until
  // the next line.
  fTest.Instance.Databases->Add(connection);
  previous->Unlock();
  // The thread gets the old lock, finds that the database uses another one by now, and has to end
  // its pass with the right one released.
  fTest.Clock->RunUntilIdle();

  for (const auto& e : fTest.Instance.Log().Entries())
    EXPECT_EQ(e.Message.find("Unlock of a lock"), std::string::npos) << e.Message;
  // The connect thread left the lock it no longer needed.
  ASSERT_TRUE(previous->TryLock());
  previous->Unlock();
  // The list switched it off as it took it; it connects under the list's lock now.
  connection->SetActive(true);
  fTest.Clock->RunUntilIdle();
  EXPECT_EQ(connection->GetState(), dsConnected);
  connection->SetActive(false);
  fTest.Instance.Databases->Clear();
}

// A database freed by a thread that holds its lock (a list that clears itself
// does) while its connect thread waits for that lock: both go on.
TEST_F(DBConnectionStates, ADatabaseFreedUnderItsLockEndsItsWaitingConnectThread) {
  CreateSQLiteTestDatabase(File("a.skdb"), "{A}");
  auto connection = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  // The connect thread has to be at rest before it is given the lock that the rest of the test
  // watches.
  fTest.Clock->RunUntilIdle();
  auto lock = std::make_shared<test::TWatchedMutex>();
  connection->SetSharedLock(lock);
  // Carries out of the thread whether the connect thread really waited, since a test without that
  // wait would prove nothing.
  std::promise<bool> freed;
  auto done = freed.get_future();
  // A thread of its own, so that a deadlock fails the test instead of stalling it.
  std::thread owner([lock, connection = std::move(connection), freed = std::move(freed)]() mutable {
    lock->Lock();
    connection->SetActive(true);  // wakes the connect thread, which now waits for the lock
    const bool waited = lock->WaitForAWaiter();
    connection.reset();  // the last reference: joins the connect thread
    // Given back after the reset, so the whole destruction runs with the lock held and the connect
    // thread has to get out without it. The lambda has its own reference to the lock, which
    // therefore outlives the database.
    lock->Unlock();
    freed.set_value(waited);
  });
  // Real time, not the test clock: a deadlock would keep that clock from helping.
  const bool ended = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) {
    // Joining a stuck thread would hang the test, and destroying a std::thread that is neither
    // joined nor detached ends the program.
    owner.detach();
    FAIL() << "freeing the database waits for its connect thread, which waits for the lock";
  }
  owner.join();
  EXPECT_TRUE(done.get()) << "the connect thread never waited for the lock";
}

// The connection's stored credentials decide what its accesses may do.
TEST_F(DBConnectionStates, AccessesLogInWithTheStoredCredentials) {
  CreateSQLiteTestDatabase(File("a.skdb"), "{A}");
  auto connection = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  // No credentials have been stored yet, so the connection's defaults sign in, with the
  // administrator's level.
  EXPECT_EQ(connection->CreateAccess(false)->GetPermissions()->GetUserLevel(), dbulAdmin);
  // The refusal may come when the access is created or when its permissions are first asked for;
  // both are inside the expectation.
  EXPECT_ANY_THROW(connection->CreateAccessWithAuthentication(TDBAuthData::NewCredentials("admin", "guess"), false)
                       ->GetPermissions());
  // The wrong password is stored with the connection now, so connecting itself fails and not just
  // a single access.
  connection->SetAuthData(TDBAuthData::NewCredentials("admin", "guess"));
  EXPECT_THROW(connection->SetActiveSync(), Exception);
  EXPECT_EQ(connection->GetState(), dsDisconnected);
}

// The database ID and the station become part of the cache path, and both try to climb out of the
// folder here.
TEST_F(DBConnectionStates, CacheFilesStayBelowTheCacheFolderWhateverTheSettingsSay) {
  auto connection = NewLocalConnection(fTest.Instance, File("x.skdb"), "../../../etc");
  connection->SetDefaultStation("../1");
  std::string name = connection->GetPlaylistCacheFilename(test::At(13, 0));
  std::string folder = fTest.Instance.GetRootFolder() + "PlaylistCache/";
  // rfind with position 0 asks whether the name starts with the folder.
  EXPECT_EQ(name.rfind(folder, 0), 0u) << name;
  EXPECT_EQ(name.find(".."), std::string::npos) << name;
  // The last 17 characters are the file's own name, made from day and hour: "2025-12-09-13.skp"
  // for 13:00 on 9 December.
  EXPECT_EQ(name.substr(name.size() - 17), "2025-12-09-13.skp");
}

// ---------------------------------------------------------------- the administrator's password without a window

TEST_F(DBConnectionStates, TheHeadlessPasswordChangeReadsStandardInputAndTheConnectionFollows) {
  // One run of the password change: what the connection has stored, what is typed, and the error
  // expected.
  struct TCase {
    const char* Name;
    const char* StoredUser;  // the connection's stored credentials
    const char* StoredPassword;
    const char* Input;
    const char* Error;  // empty: changed to "n3w secret"
  };
  const TCase cases[] = {
      {"new password, repeated", "admin", "qovet", "n3w secret\nn3w secret\n", ""},
      {"one line, with a carriage return", "admin", "qovet", "n3w secret\r\n", ""},
      {"another user stored: the default password signs in", "dj", "pw", "n3w secret\n", ""},
      {"repeated wrongly", "admin", "qovet", "n3w secret\nn3w secre\n", "The two passwords differ."},
      {"nothing read", "admin", "qovet", "", "The administrator's password cannot be empty."},
      {"the default password", "admin", "qovet", "qovet\n",
       "The default password cannot be the administrator's password. Please choose another one."},
      {"a stored administrator password that is wrong", "admin", "guess", "n3w secret\n",
       "The administrator's password stored with the database connection is refused."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = File("admin.skdb");
    // Each case starts with a new database, since a password changed by the case before would
    // otherwise still be set.
    std::filesystem::remove(file);
    CreateSQLiteTestDatabase(file, "{A}");
    auto connection = NewLocalConnection(fTest.Instance, file, "{A}");
    connection->SetAuthData(TDBAuthData::NewCredentials(c.StoredUser, c.StoredPassword));
    std::istringstream input(c.Input);
    std::string error;
    try {
      // Reads the new password, and a repetition if there is a second line, from the stream that
      // stands in for standard input.
      SetDBAdminPasswordFromInput(*connection, input);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // The text stays empty when nothing was thrown, so one comparison covers both success and
    // failure.
    EXPECT_EQ(error, c.Error);
    // Tries a password and gives one of three answers: "refused", "asks" when it is let in but has
    // to choose a new password, and "in" when it is simply let in.
    auto signIn = [&](const std::string& iPassword) {
      try {
        return connection->CreateAccessWithAuthentication(TDBAuthData::NewCredentials("admin", iPassword), false)
                   ->IsAdminPasswordChangeRequired()
                   ? "asks"
                   : "in";
      } catch (const EAccessDenied&) {
        return "refused";
      }
    };
    const bool changed = *c.Error == 0;
    // After a change the default password is refused. After a failed change it still signs in and
    // is still asked for a new one, so nothing was half done.
    EXPECT_STREQ(signIn("qovet"), changed ? "refused" : "asks");
    EXPECT_STREQ(signIn("n3w secret"), changed ? "in" : "refused");
    // Stored credentials of the administrator follow; another user's stay.
    const TDBAuthData stored = connection->GetDefaultAuthData();
    EXPECT_EQ(stored.User, c.StoredUser);
    // Two conditions: the change succeeded, and the stored user is the administrator. For "dj" the
    // database changes but the stored password stays "pw".
    const bool follows = changed && std::string(c.StoredUser) == "admin";
    EXPECT_EQ(stored.Password, follows ? "n3w secret" : c.StoredPassword);
  }
}

TEST_F(DBConnectionStates, ANeverConfiguredConnectionSignsInWithTheDefaultPasswordOfTheSetting) {
  // Written before the connection is made, so the connection can take its default password from
  // the setting.
  fTest.Instance.Config->WriteString("Skarvel", "Database", "DefaultAdminPassword", "site default");
  CreateSQLiteTestDatabase(File("a.skdb"), "{A}");
  auto connection = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  EXPECT_EQ(connection->GetDefaultAuthData().Password, "site default");
  EXPECT_NO_THROW(connection->SetActiveSync());
  // The default password lets the connection in, and the access says that it should be replaced.
  EXPECT_TRUE(connection->GetCurrentAccess()->IsAdminPasswordChangeRequired());
  connection->SetActive(false);
}

// The stored user is not the administrator, so the change can sign in with the default password
// alone. That works once; after it the default password is gone and a second change has nothing to
// sign in with.
TEST_F(DBConnectionStates, TheHeadlessPasswordChangeNeedsTheDefaultPasswordOrTheStoredOne) {
  CreateSQLiteTestDatabase(File("a.skdb"), "{A}");
  auto connection = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  connection->SetAuthData(TDBAuthData::NewCredentials("dj", "pw"));
  std::istringstream first("first one\n");
  SetDBAdminPasswordFromInput(*connection, first);
  std::istringstream second("second one\n");
  try {
    SetDBAdminPasswordFromInput(*connection, second);
    ADD_FAILURE() << "changed without the current password";
  } catch (const EAccessDenied& e) {
    EXPECT_STREQ(e.what(), "The database administrator has a password already; it is not the default one.");
  }
  // The refused second change altered nothing: the password of the first one still signs in.
  EXPECT_NO_THROW(
      connection->CreateAccessWithAuthentication(TDBAuthData::NewCredentials("admin", "first one"), false));
}

// The root's first database keeps no password with its connection: the
// change signs in with the password of the environment, as the playout does,
// and the connection still keeps none.
TEST_F(DBConnectionStates, TheHeadlessPasswordChangeTakesTheEnvironmentsPasswordWhenNoneIsKept) {
  const char* saved = std::getenv(DBManagerPasswordVariable);
  // Copied right away, because the pointer from getenv need not stay valid once setenv has changed
  // the variable.
  const std::string restore = saved ? saved : "";
  CreateSQLiteTestDatabase(File("a.skdb"), "{A}");
  auto connection = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  connection->SetAuthData(TDBAuthData::NewCredentials("dj", "pw"));
  std::istringstream first("first one\n");
  SetDBAdminPasswordFromInput(*connection, first);
  // The administrator without a password: this is the state in which the one from the environment
  // is taken.
  connection->SetAuthData(TDBAuthData::NewCredentials("admin", ""));
  setenv(DBManagerPasswordVariable, "first one", 1);
  std::istringstream second("second one\n");
  // EXPECT_NO_THROW catches a failure here, so the lines that put the variable back are reached in
  // any case.
  EXPECT_NO_THROW(SetDBAdminPasswordFromInput(*connection, second));
  // The environment belongs to the whole process, so later tests must find it as it was, including
  // a variable that was not set at all.
  if (saved)
    setenv(DBManagerPasswordVariable, restore.c_str(), 1);
  else
    unsetenv(DBManagerPasswordVariable);
  EXPECT_NO_THROW(
      connection->CreateAccessWithAuthentication(TDBAuthData::NewCredentials("admin", "second one"), false));
  EXPECT_EQ(connection->GetDefaultAuthData().Password, "");
}

// ---------------------------------------------------------------- items, searches and sub-playlists

class DBConnectionServices : public DBConnectionStates {
 protected:
  // Leaves three items: 1 is "Song" from the test database, 2 "Sunrise" and 3 "Band Theme". Tests
  // count on these numbers, and on 4 being the next one. The connection is prepared but not
  // switched on.
  DBConnectionServices() {
    CreateSQLiteTestDatabase(File("a.skdb"), "{A}");
    auto sql = TLocalSQLDBConnection::CreateConnection(File("a.skdb"), "OFF", "");
    // A file that can be stored again as it is.
    sql->PrepareStatement("UPDATE items SET filename='https://radio.example/song.mp3' WHERE idx=1")
        ->ExecuteUpdatePrepared();
    sql->PrepareStatement("INSERT INTO items (title, artist, type, duration, xmltype) VALUES "
                          "('Sunrise', 'Other Band', 'Music', 180, 'File')")
        ->ExecuteUpdatePrepared();
    sql->PrepareStatement("INSERT INTO items (title, artist, type, duration, xmltype) VALUES "
                          "('Band Theme', 'Solo', 'Jingle', 20, 'File')")
        ->ExecuteUpdatePrepared();
    fConnection = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  }
  // Switched off here, while the test instance it works with still exists.
  ~DBConnectionServices() override { fConnection->SetActive(false); }
  std::vector<std::string> Titles(const IPlaylistPtr& iPlaylist) {
    std::vector<std::string> titles;
    for (int i = 0; i < iPlaylist->GetCount(); ++i) titles.push_back(iPlaylist->GetItem(i)->GetTitle());
    return titles;
  }
  std::shared_ptr<TLocalSQLDBConnection> fConnection;
};

// Before connecting the list is made up: the master playlist and "Category 1" to "Category 64", 65
// entries. Once connected, the database's own entries take the place of the numbered ones, leaving
// the master playlist and "News".
TEST_F(DBConnectionServices, SubPlaylistsAreTheDatabasesOnceConnectedAndNumberedCategoriesBefore) {
  auto away = fConnection->GetSubPlaylists();
  ASSERT_EQ(away.size(), 65u);
  EXPECT_EQ(away[0], (std::pair<std::string, int>{"Master Playlist", 3600}));
  EXPECT_EQ(away[1], (std::pair<std::string, int>{"Category 1", 3600}));
  EXPECT_EQ(away[64], (std::pair<std::string, int>{"Category 64", 3600}));

  TLocalSQLDBConnection::CreateConnection(File("a.skdb"), "OFF", "")
      ->PrepareStatement("INSERT INTO subplaylists (idx, name, target_duration) VALUES (1, 'News', 300)")
      ->ExecuteUpdatePrepared();
  fConnection->SetActiveSync();
  auto connected = fConnection->GetSubPlaylists();
  ASSERT_EQ(connected.size(), 2u);
  EXPECT_EQ(connected[0].first, "Master Playlist");
  EXPECT_EQ(connected[1], (std::pair<std::string, int>{"News", 300}));
}

TEST_F(DBConnectionServices, SearchesFillTheResultInTheDatabasesOrder) {
  auto result = fTest.Instance.GetFactory().CreatePlaylist();
  // A search needs a connection: it throws instead of giving an empty result that looks like
  // nothing found.
  EXPECT_THROW(fConnection->SearchItems(result, "Band", {dbsfArtist}, 10), ENotConnected);
  fConnection->SetActiveSync();
  struct TCase {
    const char* Term;
    TDatabaseSearchFields Fields;
    int Limit;
    std::vector<std::string> Titles;
  } cases[] = {
      {"Band", {dbsfArtist}, 10, {"Song"}},
      {"Band", {dbsfArtist, dbsfTitle}, 10, {"Song", "Band Theme"}},
      {"Band", {dbsfFullText, dbsfArtist, dbsfTitle}, 10, {"Song", "Sunrise", "Band Theme"}},
      {"Band", {dbsfFullText, dbsfArtist, dbsfTitle}, 2, {"Song", "Sunrise"}},
      {"Band", {}, 10, {}},
  };
  // With these items, artist and title match from their start: "Band" misses the artist "Other
  // Band" until the full text is searched too. A limit of 2 cuts off the third hit, and no fields
  // at all find nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Term + std::string(" in ") + TEnumSet<TDatabaseSearchFields>::ToString(c.Fields));
    // One playlist serves all cases, so the hits of the case before are removed first.
    result->Clear();
    fConnection->SearchItems(result, c.Term, c.Fields, c.Limit);
    EXPECT_EQ(Titles(result), c.Titles);
    // A hit carries the unique ID of its database, so it can be traced back to its entry later.
    for (int i = 0; i < result->GetCount(); ++i) EXPECT_EQ(result->GetItem(i)->GetDatabase(), "SkarvelDB:{A}");
  }
}

// An item is updated only when both its database and its number belong here. The second item has
// number 1 as well but comes from {OTHER}, so it becomes the new entry 4 and entry 1 keeps its
// edited title.
TEST_F(DBConnectionServices, SavingUpdatesItsOwnItemsAndAddsOthers) {
  fConnection->SetActiveSync();
  IPlaylistItemPtr own = fConnection->CreatePlaylistItem("1");
  own->SetTitle("Song (edit)");
  fConnection->SavePlaylistItem(own);
  EXPECT_EQ(fConnection->CreatePlaylistItem("1")->GetTitle(), "Song (edit)");

  IPlaylistItemPtr foreign = fTest.DatabaseItem("SkarvelDB:{OTHER}", "1");
  // A web address, like that of the fixture's first item, so the file can be stored as it stands.
  foreign->AsFile()->SetFilename("https://radio.example/other.mp3");
  foreign->SetTitle("From elsewhere");
  fConnection->SavePlaylistItem(foreign);
  EXPECT_EQ(fConnection->CreatePlaylistItem("1")->GetTitle(), "Song (edit)");
  EXPECT_EQ(fConnection->CreatePlaylistItem("4")->GetTitle(), "From elsewhere");
}

TEST_F(DBConnectionServices, AReferenceIsFilledWithItsEntryInPlace) {
  fConnection->SetActiveSync();
  IPlaylistItemPtr reference = fTest.DatabaseItem("SkarvelDB:{A}", "2");
  auto playlist = fTest.Instance.GetFactory().CreatePlaylist();
  // The reference sits in a playlist, so the test can tell whether that very object was filled or
  // another one put in its place.
  playlist->Add(reference);
  fConnection->LoadInlineData(reference);
  // Compares pointers: the playlist must still hold the object it was given.
  EXPECT_EQ(playlist->GetItem(0), reference);
  EXPECT_EQ(reference->GetTitle(), "Sunrise");
  EXPECT_EQ(reference->GetArtist(), "Other Band");
  EXPECT_EQ(reference->GetDatabaseID(), "2");
  // another database's item, an item without an entry, an entry the database lacks, and none at all
  struct TCase {
    IPlaylistItemPtr Item;
    const char* What;
  } refused[] = {{fTest.DatabaseItem("SkarvelDB:{OTHER}", "2"), "other database"},
                 {fTest.DatabaseItem("SkarvelDB:{A}", ""), "no entry"},
                 {fTest.DatabaseItem("SkarvelDB:{A}", "99"), "missing entry"},
                 {nullptr, "no item"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.What);
    EXPECT_THROW(fConnection->LoadInlineData(c.Item), Exception);
    if (c.Item) {
      // A refused item is left alone and still has the title it came with.
      EXPECT_EQ(c.Item->GetTitle(), "File");
    }
  }
}

TEST_F(DBConnectionServices, StorageLocationsOfTheSectionReachEveryAccess) {
  auto sql = TLocalSQLDBConnection::CreateConnection(File("a.skdb"), "OFF", "");
  // The storages get the numbers 1 for Music and 2 for Jingles, and the setting names below end in
  // these numbers.
  for (const char* name : {"Music", "Jingles"}) {
    auto insert = sql->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES (:name, '/srv/default')");
    // Bound by name, so the statement can be prepared anew for each storage without putting the
    // name into its text.
    insert->SetStringByName("name", name);
    insert->ExecuteUpdatePrepared();
  }
  IConfigValuesPtr values = fConnection->GetConfig();
  values->WriteString("StorageLocation1", "/mnt/music");
  // No number at the end, so it belongs to no storage. It is dropped when the section is read and
  // does not come back when it is written.
  values->WriteString("StorageLocationX", "/mnt/nothing");
  values->WriteString("BackupStorageLocation1", "/backup/music");
  values->WriteString("CacheStorageLocation2", "/cache/jingles");
  // Hands the section over; the three location lists below are read from it, each from its own
  // prefix.
  fConnection->SetConfig(values);
  using TList = TBaseDBConnection::TLocationList;
  EXPECT_EQ(fConnection->GetOverrideLocations(), (TList{{"1", "/mnt/music"}}));
  EXPECT_EQ(fConnection->GetBackupLocations(), (TList{{"1", "/backup/music"}}));
  EXPECT_EQ(fConnection->GetCacheLocations(), (TList{{"2", "/cache/jingles"}}));
  // Written again from the lists and not from the section handed in, which is why the name without
  // a number is missing.
  IConfigValuesPtr written = fConnection->GetConfig();
  EXPECT_EQ(written->ReadString("StorageLocation1", ""), "/mnt/music");
  EXPECT_EQ(written->ReadString("CacheStorageLocation2", ""), "/cache/jingles");
  EXPECT_EQ(written->IndexOfName("StorageLocationX"), -1);

  // A new access takes the lists over: storage 1 gets the location of the section, and storage 2
  // keeps the default of its table row. The main location ends with a slash, while the backup and
  // cache locations stay as they were written.
  auto storages = std::dynamic_pointer_cast<TDBAccess>(fConnection->CreateAccess(false))->GetStorages();
  ASSERT_EQ(storages.size(), 2u);
  EXPECT_EQ(storages[0].Location, "/mnt/music/");
  EXPECT_EQ(storages[0].BackupLocation, "/backup/music");
  EXPECT_EQ(storages[1].Location, "/srv/default/");
  EXPECT_EQ(storages[1].CacheLocation, "/cache/jingles");

  // A list set by the caller replaces the stored one for the next access.
  fConnection->SetOverrideLocations({{"2", "/mnt/jingles"}});
  storages = std::dynamic_pointer_cast<TDBAccess>(fConnection->CreateAccess(false))->GetStorages();
  // Storage 1 has lost its override with the old list and falls back to the default of the
  // database.
  EXPECT_EQ(storages[0].Location, "/srv/default/");
  EXPECT_EQ(storages[1].Location, "/mnt/jingles/");
  EXPECT_EQ(fConnection->GetCapabilities(), (TDatabaseCapabilities{dcUpdateItem, dcReverseLookup}));
}

// The database's attribute definitions are there before the connection
// opens, fetched once; a database out of reach gives none and is asked
// again on the next call; a switched-off connection asks nobody.
TEST_F(DBConnectionServices, AttributeDefinitionsAreFetchedOnFirstUseAndAgainAfterAFailure) {
  auto definitions = CreateInstanceObject<TStandardAttributeList>(fTest.Instance, true);
  auto mood = CreateInstanceObject<TStandardAttribute>(fTest.Instance);
  mood->SetName("Mood");
  definitions->Add(mood);
  auto admin = std::dynamic_pointer_cast<TDBAccess>(fConnection->CreateAccess(false));
  // Stored as XML under the config name that the connections below read their definitions from.
  admin->SetConfigValue("StandardAttributes", definitions->GetXML(false));

  // The same file that has the definition, so the empty list can come only from the connection
  // being switched off.
  auto off = NewLocalConnection(fTest.Instance, File("a.skdb"), "{A}");
  off->SetEnabled(false);
  EXPECT_EQ(off->GetStandardAttributes()->GetCount(), 0);

  auto later = NewLocalConnection(fTest.Instance, File("later.skdb"), "{A}");
  // The file does not exist yet. The empty answer must not be kept, or the call after the copy
  // would still find nothing.
  EXPECT_EQ(later->GetStandardAttributes()->GetCount(), 0);
  std::filesystem::copy_file(File("a.skdb"), File("later.skdb"), std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(later->GetStandardAttributes()->FindByName("Mood"));
  // Fetching the definitions works without opening the connection, so its state has not changed.
  EXPECT_EQ(later->GetState(), dsDisconnected);
  // Once fetched, a change waits for the next connect.
  TLocalSQLDBConnection::CreateConnection(File("later.skdb"), "OFF", "")
      ->PrepareStatement("DELETE FROM config WHERE name='StandardAttributes'")
      ->ExecuteUpdatePrepared();
  // The row is gone from the database by now, so this answer comes from what was kept.
  EXPECT_TRUE(later->GetStandardAttributes()->FindByName("Mood"));
}

TEST_F(DBConnectionServices, AutoMixRulesAreTheStationsFollowedByTheDatabases) {
  // The rules are stored as JSON and built again by class, so the factory has to know the class
  // first.
  fTest.Instance.ItemsFactory().RegisterClass<TRampOverlayAutoMixRule>(IAutoMixRule::IID);
  // Gives the stored text of a list with a single rule. The duck level serves as a mark: it tells
  // later which list a rule came from.
  auto rules = [&](int iDuckLevel) {
    auto list = CreateInstanceObject<TAutoMixRuleList>(fTest.Instance);
    auto rule = CreateInstanceObject<TRampOverlayAutoMixRule>(fTest.Instance);
    rule->SetDuckLevel(iDuckLevel);
    list->Add(rule);
    return list->Save()->AsJSon(false, false);
  };
  auto duckLevels = [](const IAutoMixRuleListPtr& iRules) {
    std::vector<int> levels;
    for (int i = 0; i < iRules->GetCount(); ++i)
      levels.push_back(std::dynamic_pointer_cast<IOverlayAutoMixRule>(iRules->GetItem(i))->GetDuckLevel());
    return levels;
  };
  TLocalSQLDBConnection::CreateConnection(File("a.skdb"), "OFF", "")
      ->PrepareStatement("INSERT INTO stations (name) VALUES ('Two')")
      ->ExecuteUpdatePrepared();
  // One list for the whole database, marked -6, one for station 1, marked -12, and for station 2 a
  // text that cannot be read.
  auto admin = std::dynamic_pointer_cast<TDBAccess>(fConnection->CreateAccess(false));
  admin->SetConfigValue("AutoMixRules", rules(-6));
  admin->SetStationConfigValue("1", "AutoMixRules", rules(-12));
  admin->SetStationConfigValue("2", "AutoMixRules", "{not json");

  EXPECT_EQ(fConnection->GetAutoMixRules()->GetCount(), 0);  // not connected
  fConnection->SetActiveSync();
  IAutoMixRuleListPtr own = fConnection->GetAutoMixRules();
  // The station's rule comes first and the database's after it.
  EXPECT_EQ(duckLevels(own), (std::vector<int>{-12, -6}));
  own->Clear();  // a copy
  // The caller emptied the list it was given, and a second call still has both rules.
  EXPECT_EQ(duckLevels(fConnection->GetAutoMixRules()), (std::vector<int>{-12, -6}));
  auto access = std::dynamic_pointer_cast<TDBAccess>(fConnection->CreateAccess(false));
  // An unreadable list is passed over and the database's rules still count. Station 9 has no list
  // at all and gets the same.
  EXPECT_EQ(duckLevels(access->GetAutoMixRules("2")), (std::vector<int>{-6}));
  EXPECT_EQ(duckLevels(access->GetAutoMixRules("9")), (std::vector<int>{-6}));
}

// Marks every "ad" item of an hour as scheduled anew; fails on a "broken" item.
class TDBTestAdvertisingUpdate : public IDBAdvertisingUpdate {
 public:
  TDBAdvertisingUpdateResult UpdateAdvertising(const IPlaylistPtr& iPlaylist) override {
    TDBAdvertisingUpdateResult result;
    for (int i = 0; i < iPlaylist->GetCount(); ++i) {
      IPlaylistItemPtr item = iPlaylist->GetItem(i);
      if (item->GetTitle() == "broken") throw Exception("no block");
      // Titles that start with "ad" are inspected, but just the exact "ad" is changed. So "ad
      // (old)" is counted without a change, and "ad (new)" is not changed a second time.
      if (item->GetTitle().rfind("ad", 0) != 0) continue;
      ++result.Inspected;
      if (item->GetTitle() == "ad") {
        item->SetTitle("ad (new)");
        ++result.Changed;
      }
    }
    return result;
  }
};

TEST_F(DBConnectionServices, AdvertisingUpdatesSaveOnlyTheHoursThatChangedAndStopAtAFailure) {
  auto access = std::dynamic_pointer_cast<TDBAccess>(fConnection->CreateAccess(false));
  const TDateTime day = test::At(0, 0);
  // Hours as fractions of a day, counted from midnight of the test day.
  auto hour = [&](int iHour) { return day + iHour / 24.0; };
  auto save = [&](int iHour, std::vector<std::string> iTitles) {
    auto playlist = fTest.Instance.GetFactory().CreatePlaylist();
    for (const auto& title : iTitles) {
      auto item = CreateInstanceObject<TDummyPlaylistItem>(fTest.Instance);
      item->SetTitle(title);
      playlist->Add(item);
    }
    access->SavePlaylist("1", hour(iHour), 0, playlist);
  };
  auto titles = [&](int iHour) {
    TDBPlaylistVersionInfo version;
    return Titles(access->GetPlaylist(hour(iHour), "1", 0, version));
  };
  // Hour 11 has an entry that needs no change, hour 13 has no playlist, and hour 15 holds the item
  // that makes the update fail.
  save(10, {"news", "ad"});
  save(11, {"ad (old)"});
  save(12, {"ad"});
  save(14, {"ad"});
  save(15, {"broken"});
  save(16, {"ad"});

  EXPECT_NO_THROW(access->AutoUpdateAdvertising("1", 0, hour(10), 0));  // nothing to do, nothing asked
  EXPECT_THROW(access->AutoUpdateAdvertising("1", 0, hour(10), 1), Exception);  // no advertising module
  // Registered after the two calls above, which need the service to be missing.
  fTest.Instance.GetServices().RegisterService<IDBAdvertisingUpdate>(std::make_shared<TDBTestAdvertisingUpdate>());

  // Noted before the update: the version would be another one if the hour were saved again.
  const std::string before11 = access->GetPlaylistVersionInfo("1", hour(11), 0).Version;
  // Starts at 10:30 and still includes hour 10: three hours from there are 10, 11 and 12.
  access->AutoUpdateAdvertising("1", 0, hour(10) + 0.5 / 24, 3);
  EXPECT_EQ(titles(10), (std::vector<std::string>{"news", "ad (new)"}));
  EXPECT_EQ(titles(12), (std::vector<std::string>{"ad (new)"}));
  EXPECT_EQ(access->GetPlaylistVersionInfo("1", hour(11), 0).Version, before11);  // unchanged, not saved
  int counts = 0;
  for (const auto& e : fTest.Instance.Log().Entries())
    if (e.Message.find("Advertising containers inspected: 1, changed: ") != std::string::npos) ++counts;
  // One line for each of the three hours, hour 11 included: it is inspected and reported although
  // nothing in it changed.
  EXPECT_EQ(counts, 3);

  // Hour 15 fails: 14 stays saved, 16 is not reached.
  EXPECT_THROW(access->AutoUpdateAdvertising("1", 0, hour(14), 3), Exception);
  EXPECT_EQ(titles(14), (std::vector<std::string>{"ad (new)"}));
  // The exception ended the run at hour 15. Hours are saved one by one, so hour 14 is kept while
  // hour 16 still has its old title.
  EXPECT_EQ(titles(16), (std::vector<std::string>{"ad"}));
  // Taken out again, as the registration belongs to this test alone.
  fTest.Instance.GetServices().RemoveService(IDBAdvertisingUpdate::IID);
}

// ---------------------------------------------------------------- play log

class DBPlayLogOnEngine : public ::testing::TestWithParam<TDBTestEngine> {};

// A start that arrives again (its answer was lost, or the program ended
// before it could note it as sent) must not count the play twice.
TEST_P(DBPlayLogOnEngine, AStartSentTwiceIsLoggedOnce) {
  TDBTestDatabase database(GetParam());
  if (!database.Available()) GTEST_SKIP() << database.SkipReason();
  TDBObjectsTest test;
  SetUpTestDatabase(database.Connect(), GetParam().ServerType, "{E}");
  // Works on the backend directly, below the connection and its outbox, so the second request
  // really reaches the database.
  TSQLDBBackend backend(test.Instance, GetParam().ServerType, database.Connect(), TDBPermissions::All(),
                        DBSchemaVersion);
  auto start = JSONToPersistentStorage(
      R"({"Item":"1","Time":"2025-12-09T09:00:00","Studio":"A","Station":"1","PlaybackID":"p1","Listeners":0})");
  // The same request twice, with the same playback ID "p1": that ID is how the second start can be
  // recognised.
  for (int i = 0; i < 2; ++i)
    backend.ProcessRequest(MakeDBRequest("POST", "/playlistlog/start", "1", {}, start), nullptr);
  EXPECT_EQ(LoggedPlays(database.Connect()), std::vector<std::string>{"p1"});
}

INSTANTIATE_TEST_SUITE_P(Engines, DBPlayLogOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

class DBPlayLog : public ::testing::Test {
 protected:
  std::string File(const char* iName) { return fTest.Instance.GetRootFolder() + iName; }
  // One play makes two entries, a start and a stop. The clock moves on a second in between, so no
  // two plays start at the same time and ordering the log by start time gives the order of play.
  void Play(TBaseDBConnection& iConnection, const std::string& iUniqueID, int iIndex) {
    auto item = fTest.DatabaseItem(iUniqueID, "1");
    std::string id = "play-" + std::to_string(iIndex);
    iConnection.LogPlayStart(item, true, id);
    fTest.Clock->Advance(1000);
    iConnection.LogPlayStop(item, id, 1);
  }
  TDBObjectsTest fTest;
};

// Three plays are written at once, five wait, and the last two are played after the file is back.
// The log must show all ten in order.
TEST_F(DBPlayLog, EntriesWaitWhileTheDatabaseIsAwayAndArriveInOrder) {
  CreateSQLiteTestDatabase(File("log.skdb"), "{P}");
  auto connection = NewLocalConnection(fTest.Instance, File("log.skdb"), "{P}");
  connection->SetActiveSync();
  for (int i = 0; i < 3; ++i) Play(*connection, "SkarvelDB:{P}", i);
  // Moving the file away makes the database unreachable without closing the connection.
  std::filesystem::rename(File("log.skdb"), File("away.skdb"));
  for (int i = 3; i < 8; ++i) Play(*connection, "SkarvelDB:{P}", i);
  // Five plays with a start and a stop each.
  EXPECT_EQ(connection->PendingPlayLogEntries(), 10u);
  std::filesystem::rename(File("away.skdb"), File("log.skdb"));
  for (int i = 8; i < 10; ++i) Play(*connection, "SkarvelDB:{P}", i);
  // No extra waiting is needed: the plays logged after the return take the waiting entries along.
  EXPECT_EQ(connection->PendingPlayLogEntries(), 0u);
  EXPECT_EQ(LoggedPlays(TLocalSQLDBConnection::CreateConnection(File("log.skdb"), "", "")), PlayIDs(0, 10));
}

TEST_F(DBPlayLog, AnEntryTheDatabaseRefusesDoesNotHoldBackTheOthers) {
  CreateSQLiteTestDatabase(File("log.skdb"), "{P}");
  auto connection = NewLocalConnection(fTest.Instance, File("log.skdb"), "{P}");
  connection->SetActiveSync();
  // The database has no item 999 and refuses the entry. Trying it again would fail again, so it
  // may not stay at the head of the queue.
  connection->LogPlayStart(fTest.DatabaseItem("SkarvelDB:{P}", "999"), true, "unknown-item");
  connection->LogPlayStart(fTest.DatabaseItem("SkarvelDB:{P}", "1"), true, "known-item");
  // Nothing waits any more: the refused entry is given up and not kept for later.
  EXPECT_EQ(connection->PendingPlayLogEntries(), 0u);
  EXPECT_EQ(LoggedPlays(TLocalSQLDBConnection::CreateConnection(File("log.skdb"), "", "")),
            std::vector<std::string>{"known-item"});
}

// Four plays are held back for different reasons or let through by an option; just "offair-kept"
// may reach the log.
TEST_F(DBPlayLog, OnlyItemsOfThisDatabaseAreLoggedAndOptionsAreHeeded) {
  CreateSQLiteTestDatabase(File("log.skdb"), "{P}");
  auto connection = NewLocalConnection(fTest.Instance, File("log.skdb"), "{P}");
  connection->SetActiveSync();
  // An item of another database has a number that means something else here, so it is not logged.
  connection->LogPlayStart(fTest.DatabaseItem("SkarvelDB:{Other}", "1"), true, "other");
  connection->LogPlayStart(fTest.DatabaseItem("SkarvelDB:{P}", "1"), false, "offair");  // off air: default off
  // The default options include the one that leaves out plays off air. With it taken away, the
  // same play is logged.
  connection->SetOptions(DefaultDBOptions - TDBOptions{dboDisableLoggingOffAir});
  connection->LogPlayStart(fTest.DatabaseItem("SkarvelDB:{P}", "1"), false, "offair-kept");
  // This play is on air, so the off-air option cannot be what stops it; that leaves the option
  // that turns the logging off.
  connection->SetOptions(DefaultDBOptions | TDBOptions{dboDisableInternalLogging});
  connection->LogPlayStart(fTest.DatabaseItem("SkarvelDB:{P}", "1"), true, "disabled");
  EXPECT_EQ(LoggedPlays(TLocalSQLDBConnection::CreateConnection(File("log.skdb"), "", "")),
            std::vector<std::string>{"offair-kept"});
}

// The listener counts of a play are the streaming module's at its start and
// at its stop; without such a module they are 0.
TEST_F(DBPlayLog, ListenersAreTheStreamingEncodersAtStartAndStop) {
  CreateSQLiteTestDatabase(File("log.skdb"), "{P}");
  auto connection = NewLocalConnection(fTest.Instance, File("log.skdb"), "{P}");
  connection->SetActiveSync();
  auto item = fTest.DatabaseItem("SkarvelDB:{P}", "1");
  // Played before the instance has a module list, so both counts are 0.
  connection->LogPlayStart(item, true, "no-encoder");
  connection->LogPlayStop(item, "no-encoder", 1);
  auto modules = fTest.Instance.Provide<IModuleList>(std::make_shared<test::TFakeModuleList>());
  auto module = std::make_shared<test::TFakeListenerCountModule>();
  modules->Add(IListenerCountModule::IID, module);
  module->Listeners = 12;
  connection->LogPlayStart(item, true, "streamed");
  // Changed between start and stop: 12 and 30 show that each count is taken at its own moment.
  module->Listeners = 30;
  connection->LogPlayStop(item, "streamed", 1);
  auto rows = TLocalSQLDBConnection::CreateConnection(File("log.skdb"), "", "")
                  ->PrepareStatement("SELECT uniqueid, listeners_start, listeners_stop FROM playlistlog ORDER BY uniqueid")
                  ->ExecuteQueryPrepared();
  std::vector<std::string> logged;
  while (rows->Next())
    logged.push_back(rows->GetString(1) + " " + std::to_string(rows->GetInt(2)) + " " + std::to_string(rows->GetInt(3)));
  EXPECT_EQ(logged, (std::vector<std::string>{"no-encoder 0 0", "streamed 12 30"}));
}

// Plays 0 to 29 go to the running server, 30 to 69 find it stopped, and from 70 on it is back. The
// result must be 100 plays in order, none missing and none twice.
TEST_F(DBPlayLog, AStoppedServerLosesNoneOfAHundredPlays) {
  TOwnPGServer server;
  if (!server.Available()) GTEST_SKIP() << "PostgreSQL 15 cannot be started here";
  auto setup =
      TNetworkSQLDBConnection::CreateConnection(stPG, "127.0.0.1", server.Port(), "skarvel", "postgres", "", "");
  SetUpTestDatabase(setup, stPG, "{PG}");
  // Closes the connection used for the set-up, so that it does not stay open into the time when
  // the server is stopped.
  setup.reset();
  auto connection = NewConnection<TNetworkSQLDBConnection>(fTest.Instance, "{PG}");
  connection->SetServerType(stPG);
  connection->SetHost("127.0.0.1");
  connection->SetPort(server.Port());
  connection->SetDatabase("skarvel");
  connection->SetUser("postgres");
  connection->SetActiveSync();
  for (int i = 0; i < 100; ++i) {
    if (i == 30) {
      // If the server did not stop, all plays would go straight through and the test would prove
      // nothing.
      ASSERT_TRUE(server.Stop());
    }
    if (i == 70) {
      ASSERT_TRUE(server.Start());
    }
    Play(*connection, "SkarvelDB:{PG}", i);
  }
  // Gives the connect thread one more turn, for entries that may still wait after the last play.
  fTest.Clock->Advance(TBaseDatabase::ConnectInterval);
  EXPECT_EQ(connection->PendingPlayLogEntries(), 0u);
  auto check =
      TNetworkSQLDBConnection::CreateConnection(stPG, "127.0.0.1", server.Port(), "skarvel", "postgres", "", "");
  EXPECT_EQ(LoggedPlays(check), PlayIDs(0, 100));
  // The list above counts starts. A duration of 1 is set by the stop, so this shows that the stops
  // have arrived too.
  auto stopped = check->PrepareStatement("SELECT COUNT(*) FROM playlistlog WHERE duration=1")->ExecuteQueryPrepared();
  ASSERT_TRUE(stopped->Next());
  EXPECT_EQ(stopped->GetInt(1), 100);
  connection->SetActive(false);
}

// The child's half of the next test: it plays into an unreachable database,
// says so and waits to be killed.
TEST(DBPlayLogChild, PlaysWhileTheDatabaseIsAway) {
  // Set by the parent test alone. In an ordinary run the variable is missing and this case is
  // skipped.
  const char* root = std::getenv("SKARVEL_PLAYLOG_CHILD_ROOT");
  if (!root) GTEST_SKIP() << "started only by DBPlayLog.EntriesWaitingInTheOutboxSurviveAKilledProcess";
  TDBObjectsTest test;
  // The parent's folder instead of a temporary one: what is written there has to outlast this
  // process.
  test.Instance.Root = root;
  auto connection = NewLocalConnection(test.Instance, std::string(root) + "log.skdb", "{K}");
  // SetActive and not SetActiveSync, which would throw here because the file does not exist.
  connection->SetActive(true);
  for (int i = 0; i < 5; ++i)
    connection->LogPlayStart(test.DatabaseItem("SkarvelDB:{K}", "1"), true, "play-" + std::to_string(i));
  // Checked before READY is printed. If it fails, the process ends without the word and the parent
  // reports that.
  ASSERT_EQ(connection->PendingPlayLogEntries(), 5u);
  // endl flushes; without it the word could stay in the buffer while the parent waits for it.
  std::cout << "READY" << std::endl;
  char c;
  // Blocks until the parent kills this process. Should the parent end first, its end of the pipe
  // closes and read returns 0.
  while (read(0, &c, 1) > 0) {
  }
}

// Starts this test program again as a child that logs plays with no database there, kills it, and
// opens the same folder with a new connection. The entries can come only from what the child had
// written to disk.
TEST_F(DBPlayLog, EntriesWaitingInTheOutboxSurviveAKilledProcess) {
  std::string root = File("shared/");
  std::filesystem::create_directories(root);
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads its standard input from one pipe and writes its standard output to the other.
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  // The parent's ends are closed in the child. If the child kept the writing end of its own input,
  // it would not see the end of that input.
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  posix_spawn_file_actions_addclose(&actions, fromChild[0]);
  // The running program itself, so the child is the same build whatever it is called or wherever
  // it lies.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=DBPlayLogChild.PlaysWhileTheDatabaseIsAway";
  // The filter leaves just the child's case. The list has to end with a null pointer, as
  // posix_spawn expects.
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> env = {"SKARVEL_PLAYLOG_CHILD_ROOT=" + root};
  // Not the sharding of this run: the child runs its one case whatever shard we are.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 6) != "GTEST_") env.emplace_back(*e);
  // The pointers are taken once all texts are in env, because adding another text could move the
  // ones already there.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends. Otherwise the read below would not end if the child
  // stopped without saying READY.
  close(toChild[0]);
  close(fromChild[1]);
  std::string output;
  char buffer[256];
  ssize_t n;
  // A read may bring any part of the output, so the word is searched in everything collected so
  // far. The loop also ends when the child closes its output.
  while (output.find("READY") == std::string::npos && (n = read(fromChild[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, n);
  // SIGKILL cannot be caught: no destructor runs and no buffer is flushed, as in a real crash.
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone, so that it no longer holds any file in the folder.
  waitpid(child, &status, 0);
  close(toChild[1]);
  close(fromChild[0]);
  // The assertions come after the pipes are closed and the child is collected, since a failing one
  // leaves the test at once.
  ASSERT_NE(output.find("READY"), std::string::npos) << output;
  // Makes sure the child died from the signal and did not end by itself, which could have given it
  // time to save.
  ASSERT_TRUE(WIFSIGNALED(status));

  fTest.Instance.Root = root;
  // Created only now, so the child cannot have written anything into the database itself.
  CreateSQLiteTestDatabase(root + "log.skdb", "{K}");
  auto connection = NewLocalConnection(fTest.Instance, root + "log.skdb", "{K}");
  // The new connection finds the entries before it is switched on: five starts, as the child
  // logged no stops.
  EXPECT_EQ(connection->PendingPlayLogEntries(), 5u);
  connection->SetActiveSync();
  fTest.Clock->Advance(TBaseDatabase::ConnectInterval);
  EXPECT_EQ(connection->PendingPlayLogEntries(), 0u);
  EXPECT_EQ(LoggedPlays(TLocalSQLDBConnection::CreateConnection(root + "log.skdb", "", "")), PlayIDs(0, 5));
  connection->SetActive(false);
}

// ---------------------------------------------------------------- hour-playlist cache

class TPlayoutLocalConnection : public TLocalSQLDBConnection {
 public:
  using TLocalSQLDBConnection::TLocalSQLDBConnection;

 protected:
  // The cache is kept only by connections that say so here; this class turns it on for the tests
  // below.
  bool KeepsPlaylistCache() override { return true; }
};

class DBPlaylistCache : public ::testing::Test {
 protected:
  // The cache is set to three hours. The test clock stands in hour 9, so those are 9, 10 and 11.
  void SetUp() override {
    CreateSQLiteTestDatabase(File("c.skdb"), "{C}");
    fConnection = CreateInstanceObject<TPlayoutLocalConnection>(fTest.Instance);
    fConnection->SetDatabaseID("{C}");
    fConnection->SetFilename(File("c.skdb"));
    fConnection->SetPlaylistCacheHours(3);
  }
  void TearDown() override { fConnection->SetActive(false); }
  std::string File(const char* iName) { return fTest.Instance.GetRootFolder() + iName; }
  // Saves an hour with one element of that title.
  void SaveHour(int iHour, const std::string& iTitle) {
    auto playlist = fTest.Instance.GetFactory().CreatePlaylist();
    // Belongs to no database, so the hour holds the item itself with the title it is given.
    auto item = fTest.DatabaseItem("", "");
    item->SetTitle(iTitle);
    playlist->Add(item);
    std::dynamic_pointer_cast<TDBAccess>(fConnection->CreateAccess(false))
        ->SavePlaylist("1", test::At(iHour, 0), 0, playlist);
  }
  std::string CacheFile(int iHour) { return fConnection->GetPlaylistCacheFilename(test::At(iHour, 0)); }
  // A missing file gives an empty text, so a search in it fails as an expectation and not with an
  // error.
  std::string Read(const std::string& iFilename) {
    std::ifstream in(iFilename);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TDBObjectsTest fTest;
  std::shared_ptr<TPlayoutLocalConnection> fConnection;
};

TEST_F(DBPlaylistCache, KeepsTheComingHoursAndDropsPassedOnes) {
  SaveHour(9, "Nine");
  SaveHour(10, "Ten");
  // Made by hand because the test puts files there before the connection has written any.
  std::filesystem::create_directories(fConnection->GetPlaylistCacheFolder());
  // One file for each case: an hour that has passed, a name with month 13, an hour beyond the
  // three kept ones, and a name that is no hour at all. The first alone is to be deleted.
  for (const char* name : {"2025-12-09-08.skp", "2024-13-01-00.skp", "2025-12-09-20.skp", "notes.skp"})
    std::ofstream(fConnection->GetPlaylistCacheFolder() + name) << "x";
  fConnection->SetActiveSync();
  // Called directly, so the test need not wait for the interval.
  fConnection->CachePlaylists();
  // Hour 11 has nothing stored and still gets a file.
  for (int hour : {9, 10, 11}) EXPECT_TRUE(std::filesystem::exists(CacheFile(hour))) << hour;
  EXPECT_NE(Read(CacheFile(9)).find("Nine"), std::string::npos);
  EXPECT_NE(Read(CacheFile(10)).find("Ten"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(CacheFile(8)));
  for (const char* kept : {"2024-13-01-00.skp", "2025-12-09-20.skp", "notes.skp"})
    EXPECT_TRUE(std::filesystem::exists(fConnection->GetPlaylistCacheFolder() + kept)) << kept;
  // The impossible date looks like an hour but cannot be read as one: the file stays and the log
  // names it.
  bool reported = false;
  for (const auto& e : fTest.Instance.Log().Entries())
    reported = reported || e.Message.rfind("Error deleting playlist cache file " +
                                               fConnection->GetPlaylistCacheFolder() + "2024-13-01-00.skp",
                                           0) == 0;
  EXPECT_TRUE(reported);
}

TEST_F(DBPlaylistCache, RefreshesOncePerIntervalWhileConnected) {
  SaveHour(9, "Before");
  fConnection->SetActive(true);
  // The first wait lets the connection open, and the second one gives the cache the time to be
  // written.
  fTest.Clock->Advance(TBaseDBConnection::PlaylistCacheWait);
  ASSERT_EQ(fConnection->GetState(), dsConnected);
  fTest.Clock->Advance(TBaseDBConnection::PlaylistCacheWait);
  EXPECT_NE(Read(CacheFile(9)).find("Before"), std::string::npos);
  // Changes the database alone; the file in the cache is older from here on.
  SaveHour(9, "After");
  fTest.Clock->Advance(4 * 60000);  // within the five minutes: the file stays as it was
  EXPECT_NE(Read(CacheFile(9)).find("Before"), std::string::npos);
  // Completes the five minutes, 4 + 1, and adds the wait after which the new file must be there.
  fTest.Clock->Advance(60000 + TBaseDBConnection::PlaylistCacheWait);
  EXPECT_NE(Read(CacheFile(9)).find("After"), std::string::npos);
}

TEST_F(DBPlaylistCache, NoHoursWriteNothing) {
  SaveHour(9, "Nine");
  fConnection->SetPlaylistCacheHours(0);
  fConnection->SetActive(true);
  fTest.Clock->Advance(2 * TBaseDBConnection::PlaylistCacheWait);
  // Checked first, because a connection that never opened would write no file either.
  ASSERT_EQ(fConnection->GetState(), dsConnected);
  EXPECT_FALSE(std::filesystem::exists(CacheFile(9)));
}

}  // namespace
}  // namespace skarvel
