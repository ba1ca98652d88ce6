// The SQL and e-mail now-playing outputs against real servers.
#include <unistd.h>

#include "Mail/MailTestServer.h"
#include "NowPlayingTestSupport.h"
#include "Instance/services/SystemLog.h"
#include "Sql/SQLTestServers.h"
#include "Sql/SimpleSQLInterface.h"
#include "modules/NowPlaying/DatabaseLogInterfaces.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Tests the database and e-mail now-playing outputs by starting items and then looking at what
// arrived. The parameterised fixture makes a scratch table on one SQL driver, lets the output
// insert into it and reads the rows back over its own connection. Other tests call the statement
// binding directly, or search the system log for a password that must not be there. The mail tests
// run a local SMTP server, which must be up before the instance is configured because its port
// goes into the settings.
class DatabaseLogInterfacesTest : public NowPlayingFixture,
                                  public ::testing::WithParamInterface<TSQLTestDriver> {
protected:
  std::string fURL;
  // The process id keeps test runs that share a database server from using the same table.
  std::string fTable = "np_plays_" + std::to_string(::getpid());
  ISQLConnectionPtr fConnection;

  void SetUp() override {
    NowPlayingFixture::SetUp();
    // A driver with an environment variable needs a server from outside and is skipped if none is
    // defined. A driver without one uses a SQLite file in the test's own folder.
    if (GetParam().EnvVar) {
      fURL = SQLTestServerDefinition(GetParam());
      if (fURL.empty()) GTEST_SKIP() << SQLTestSkipReason(GetParam());
    } else {
      fURL = "DriverID=SQLite;Database=" + Path("log.db").string();
    }
    fConnection = CreateSQLConnection(fURL);
    Execute("DROP TABLE IF EXISTS " + fTable);
    Execute("CREATE TABLE " + fTable + " (artist VARCHAR(200), title VARCHAR(200), next VARCHAR(200))");
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when there is no connection yet.
    if (fConnection) Execute("DROP TABLE IF EXISTS " + fTable);
    fConnection.reset();
    NowPlayingFixture::TearDown();
  }
  void Execute(const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }
  // Reads the table in title order, so the result does not depend on the order of the inserts.
  // Column numbers start at 1.
  std::vector<std::vector<std::string>> Rows() {
    auto rows = fConnection->PrepareStatement("SELECT artist, title, next FROM " + fTable + " ORDER BY title")
                    ->ExecuteQueryPrepared();
    std::vector<std::vector<std::string>> result;
    while (rows->Next()) result.push_back({rows->GetString(1), rows->GetString(2), rows->GetString(3)});
    return result;
  }
  // Fills the section value by value instead of from Key=Value lines, so that a statement with
  // line breaks stays one value.
  void Configure(const std::string& iStatement) {
    auto values = TConfigStringList::Create();
    values->WriteString("Type", "Database");
    values->WriteString("URL", fURL);
    values->WriteString("Statement", iStatement);
    auto sections = TConfigStringListList::Create();
    sections->Add(values);
    fLogger->GetLogInterfaces()->SetConfig(sections);
    fLogger->GetLogInterfaces()->SetActive(true);
  }
};

}  // namespace

TEST_P(DatabaseLogInterfacesTest, PlaceholdersAreBoundAsDataAcrossLines) {
  Configure("INSERT INTO " + fTable + " (artist,\ntitle, next)\nVALUES (%a, %b, %+b)");
  // Pasted into the SQL as text, the apostrophe would end the string literal and the rest would
  // run as a statement. Bound as a parameter, it comes back unchanged.
  Start(Item("O'Brien", "It's; DROP TABLE " + fTable + "; --"));
  // The percent sign here is data and must not be expanded as a placeholder. This row is expected
  // first, since "100% sure" sorts before "It's".
  Start(Item("Anna \"A\"", "100% sure"));
  Settle();
  // Nothing plays in a playout after the item, so "%+b" finds no item.
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"Anna \"A\"", "100% sure", ""},
                                                            {"O'Brien", "It's; DROP TABLE " + fTable + "; --", ""}}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, DatabaseLogInterfacesTest,
                         ::testing::Values(SQLTestSQLite, SQLTestPG, SQLTestMariaDB),
                         [](const auto& info) { return std::string(info.param.Name); });

class DatabaseLogStatementTest : public NowPlayingFixture {};

TEST_F(DatabaseLogStatementTest, StatementsBecomeNumberedParameters) {
  // No URL is needed, because BindStatement is called directly and its result is compared without
  // running any SQL.
  ConfigureOutputs({"Type=Database\n"});
  auto output = std::dynamic_pointer_cast<TDatabaseLogInterface>(Output(0));
  ASSERT_TRUE(output);
  TInternalLoggingEvent event;
  event.Event.Item = Item("Anna", "Song");
  // The list holds just the event's own item, so "%+b" finds no next item and binds an empty
  // string.
  event.Items = fInstance->GetFactory().CreatePlaylist();
  event.Items->Add(event.Event.Item);
  struct TCase {
    std::string Statement, SQL;
    std::vector<std::string> Values;
  };
  // Placeholders are numbered from 1 in the order they appear. "%%" also becomes a parameter, with
  // the value "%", while a percent sign followed by a space stays in the SQL.
  const std::vector<TCase> cases = {
      {"INSERT INTO plays (artist, title, next) VALUES (%a, %b, %+b)",
       "INSERT INTO plays (artist, title, next) VALUES (:p1, :p2, :p3)", {"Anna", "Song", ""}},
      {"DELETE FROM plays", "DELETE FROM plays", {}},
      {"SELECT %%, '50 % off'", "SELECT :p1, '50 % off'", {"%"}},
      {"UPDATE t SET a = %a\nWHERE b = %b", "UPDATE t SET a = :p1\nWHERE b = :p2", {"Anna", "Song"}},
  };
  for (const auto& c : cases) {
    const TBoundLogStatement bound = output->BindStatement(c.Statement, event);
    EXPECT_EQ(bound.SQL, c.SQL) << c.Statement;
    EXPECT_EQ(bound.Values, c.Values) << c.Statement;
  }
}

TEST_F(DatabaseLogStatementTest, OlderSectionsAndDebugLinesKeepThePasswordOut) {
  const std::string url = "DriverID=SQLite;Database=" + Path("debug.db").string() + ";Password=hunter2secret";
  // A StopStatement without a Scope limits the output to stop events, as the next check shows.
  ConfigureOutputs({"Type=Database\nURL=" + url + "\nStopStatement=CREATE TABLE IF NOT EXISTS t (a TEXT)\n"});
  EXPECT_EQ(Output(0)->GetScope(), TLoggingScopeOptions{lsoOnStop});
  EXPECT_EQ(Output(0)->GetCaption(), "SQL Database");
  fInstance->SetOptions(TGlobalOptions{goDebugMode});
  auto song = Item("A", "B");
  Start(song);
  Stop(song);
  Settle();
  auto log = std::dynamic_pointer_cast<TSystemLog>(fInstance->GetSystemLog());
  int debugLines = 0;
  for (const auto& entry : log->GetEntries(0)) {
    EXPECT_EQ(entry.LogMessage.find("hunter2secret"), std::string::npos) << entry.LogMessage;
    if (entry.LogMessage.rfind("Database log: url=DriverID=SQLite;", 0) == 0) ++debugLines;
  }
  // Starting the song is outside the scope, so the stop accounts for the one debug line. The count
  // also proves that the password search above had such a line to look at.
  EXPECT_EQ(debugLines, 1);
}

class EmailLogInterfaceTest : public NowPlayingFixture {
protected:
  std::unique_ptr<mailtest::TTestSMTPServer> fServer;
  // Calls InstanceFixture's SetUp directly, since the SMTP section has to be written before the
  // instance is created and initialised.
  void SetUp() override {
    mailtest::TServerConfig config;
    fServer = std::make_unique<mailtest::TTestSMTPServer>(config);
    InstanceFixture::SetUp();
    WriteMain("[SMTP]\nHost=127.0.0.1\nPort=" + std::to_string(fServer->Port()) +
              "\nSenderAddress=studio@example.org\nDefaultRecipient=desk@example.org\n");
    fInstance = NewInstance();
    fInstance->Initialize();
    fLogger = fInstance->GetLogger();
    fInstance->SetOnAir(true);
  }
};

TEST_F(EmailLogInterfaceTest, MailsTheExpandedEventToTheRecipientOrTheDefault) {
  // The second output names no recipient and so falls back to DefaultRecipient.
  ConfigureOutputs({"Type=Email\nRecipient=anna@example.org\nSubject=Now: %a - %b\nBody=Playing %b\n",
                    "Type=Email\nSubject=%b\nBody=x\n"});
  Start(Item("Ben", "Song"));
  Settle();
  auto sessions = fServer->Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  std::vector<std::string> recipients;
  for (const auto& s : sessions) {
    EXPECT_TRUE(s.Delivered);
    ASSERT_EQ(s.Recipients.size(), 1u);
    recipients.push_back(s.Recipients[0]);
    // The server may report the address with or without angle brackets.
    if (s.Recipients[0] == "<anna@example.org>" || s.Recipients[0] == "anna@example.org") {
      EXPECT_NE(s.Data.find("Subject: Now: Ben - Song"), std::string::npos) << s.Data;
      EXPECT_NE(s.Data.find("Playing Song"), std::string::npos) << s.Data;
    }
  }
  // The two mails may arrive in either order. After sorting, anna comes before desk.
  std::sort(recipients.begin(), recipients.end());
  EXPECT_NE(recipients[0].find("anna@example.org"), std::string::npos);
  EXPECT_NE(recipients[1].find("desk@example.org"), std::string::npos);
}
