// What the layer sends to servers that cannot run here (SQL Server), checked
// on the generated SQL text through a recording driver; error
// classification; connection definitions.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Sql/SimpleSQL.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {
namespace {

// Records what the layer asks of a driver; queries answer with a canned table.
struct TRecording {
  // Holds the SQL as the driver receives it, after conditionals and parameter names have been
  // replaced.
  std::vector<std::string> Commands;   // SQL texts of created commands
  std::vector<std::string> Direct;     // texts run directly, and transaction calls
  // Read at every Open, so a test can change the answer between two executions of the same
  // prepared statement.
  std::vector<TSQLValue> QueryResult;  // one row; empty: no row
  // The two flags make the driver throw after it has logged the call, so a failed commit or
  // rollback still appears in Direct.
  bool FailCommit = false;
  bool FailRollback = false;
};

// Accepts any parameters without looking at them. It keeps a reference to the log, which therefore
// has to outlive every command and connection made from it.
class TRecordingCommand final : public TSQLDriverCommand {
 public:
  explicit TRecordingCommand(TRecording& iLog) : fLog(iLog) {}
  void Prepare(const std::vector<TSQLParam>&) override {}
  int64_t Execute(const std::vector<TSQLParam>&) override { return 1; }
  std::unique_ptr<TSQLTable> Open(const std::vector<TSQLParam>&) override {
    auto table = std::make_unique<TSQLTable>();
    // The column is there even when no row follows, so a query without a result still has the
    // shape of a one-column table.
    table->Columns.push_back({"", ftLargeint});
    if (!fLog.QueryResult.empty()) table->Rows.push_back(fLog.QueryResult);
    return table;
  }

 private:
  TRecording& fLog;
};

// Stands in for a server: it opens no connection and only logs. The ID and the dialect are passed
// separately, because the layer decides some things by one and some by the other.
class TRecordingDriver final : public TSQLDriverConnection {
 public:
  TRecordingDriver(TRecording& iLog, std::string iID, TSQLDialect iDialect)
      : fLog(iLog), fID(std::move(iID)), fDialect(iDialect) {}
  std::string GetDriverID() const override { return fID; }
  TSQLDialect GetDialect() const override { return fDialect; }
  // Makes the layer put a question mark in place of each named parameter, which is what the
  // expected texts show.
  TSQLMarkerStyle GetMarkerStyle() const override { return msQuestion; }
  bool Ping() override { return true; }
  void SetLockWait(bool) override {}
  void StartTransaction(TSQLIsolationLevel iLevel) override {
    // Writes the level as its number. A connection whose level was not set logs 5, and ilSnapshot
    // logs 4.
    fLog.Direct.push_back("<start " + std::to_string(iLevel) + ">");
  }
  void Commit() override {
    fLog.Direct.push_back("<commit>");
    // Error kind and SQLSTATE say serialization failure, which is a kind that may be tried again.
    if (fLog.FailCommit) throw ESQLError("commit failed", ekSerialization, "40001");
  }
  void Rollback() override {
    fLog.Direct.push_back("<rollback>");
    if (fLog.FailRollback) throw ESQLError("rollback failed", ekConnectionLost);
  }
  void ExecuteDirect(const std::string& iSQL) override { fLog.Direct.push_back(iSQL); }
  // Logs at creation, so a test can check the text of a prepared statement without executing it.
  std::unique_ptr<TSQLDriverCommand> CreateCommand(const TSQLPreprocessed& iSQL) override {
    fLog.Commands.push_back(iSQL.SQL);
    return std::make_unique<TRecordingCommand>(fLog);
  }

 private:
  TRecording& fLog;
  std::string fID;
  TSQLDialect fDialect;
};

// Gives the same ID to the definition and to the driver, so the two agree. The tests declare their
// log before the connection, which keeps the driver's reference valid until the connection is
// gone.
ISQLConnectionPtr RecordingConnection(TRecording& iLog, const std::string& iID, TSQLDialect iDialect) {
  return std::make_shared<TSQLConnection>("DriverID=" + iID, std::make_shared<TRecordingDriver>(iLog, iID, iDialect));
}

// ---------------------------------------------------------------------------

TEST(SQLServerDialectText, InsertKeyComesFromScopeIdentityInTheSameBatch) {
  TRecording log;
  auto connection = RecordingConnection(log, "MSSQL", sdMSSQL);
  auto insert = connection->PrepareInsertStatement("ID", "INSERT INTO Items (Title, Kind) VALUES (:Title, :Kind);\n");
  ASSERT_EQ(log.Commands.size(), 1u);
  // The semicolon and line break that end the given statement are dropped before the key query is
  // added; otherwise two semicolons would stand in a row.
  EXPECT_EQ(log.Commands[0], "INSERT INTO Items (Title, Kind) VALUES (?, ?); SELECT SCOPE_IDENTITY()");
  // @@IDENTITY would return the key of a row that a trigger inserted.
  EXPECT_EQ(log.Commands[0].find("@@IDENTITY"), std::string::npos);
  EXPECT_NE(std::dynamic_pointer_cast<TMSSQLInsertStatement>(insert), nullptr);

  insert->SetStringByName("Title", "x");
  insert->SetIntByName("Kind", 1);
  // The key arrives as text and has to be converted to the integer 42.
  log.QueryResult = {TSQLValue::String("42")};  // SCOPE_IDENTITY() is numeric(38,0)
  EXPECT_EQ(insert->ExecuteInsert(), 42);
  // No key (nothing inserted in this scope): an error, not 0.
  log.QueryResult = {TSQLValue{}};
  try {
    insert->ExecuteInsert();
    ADD_FAILURE() << "no exception";
  } catch (const ESQLError& e) {
    EXPECT_STREQ(e.what(), "Cannot retrieve insert ID");
  }
}

// A conditional keeps the branch that fits the driver. For MSSQL the PG test yields LIKE, and the
// last one yields its empty branch, which leaves the trailing space in the expected text. The
// colon in [Title:Main] lies inside brackets and so starts no parameter.
TEST(SQLServerDialectText, ConditionalsAndParametersInSQLServerForm) {
  TRecording log;
  auto connection = RecordingConnection(log, "MSSQL", sdMSSQL);
  connection->PrepareStatement(
      "SELECT {iif (MSSQL,TOP 10,)} [Title:Main], Name FROM Items WHERE Name {IIF (PG, ILIKE, LIKE)} :pattern "
      "{if MSSQL}AND Deleted = 0 {fi}{iif (MSSQL,,LIMIT 10)}");
  ASSERT_EQ(log.Commands.size(), 1u);
  EXPECT_EQ(log.Commands[0], "SELECT TOP 10 [Title:Main], Name FROM Items WHERE Name LIKE ? AND Deleted = 0 ");
}

// Only the outermost begin starts a real transaction; the deeper ones set numbered savepoints. The
// rollback undoes the third level alone, and the two commits then close the second and the first.
// SQL Server has no statement to release a savepoint, so its list is shorter. PostgreSQL keeps a
// savepoint after rolling back to it, hence the release that follows.
TEST(SQLServerDialectText, NestedTransactionsUseSavepoints) {
  struct TCase {
    const char* Label;
    TSQLDialect Dialect;
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {"MSSQL",
       sdMSSQL,
       {"<start 5>", "SAVE TRANSACTION SKARVEL_SP1", "SAVE TRANSACTION SKARVEL_SP2", "ROLLBACK TRANSACTION SKARVEL_SP2",
        "<commit>"}},
      {"PG",
       sdPG,
       {"<start 5>", "SAVEPOINT SKARVEL_SP1", "SAVEPOINT SKARVEL_SP2", "ROLLBACK TO SAVEPOINT SKARVEL_SP2",
        "RELEASE SAVEPOINT SKARVEL_SP2", "RELEASE SAVEPOINT SKARVEL_SP1", "<commit>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TRecording log;
    auto connection = RecordingConnection(log, c.Label, c.Dialect);
    connection->BeginTransaction();
    connection->BeginTransaction();
    connection->BeginTransaction();
    connection->RollbackTransaction();
    connection->CommitTransaction();
    connection->CommitTransaction();
    EXPECT_EQ(log.Direct, c.Expected);
    // Nothing left open: a further commit has nothing to do.
    connection->CommitTransaction();
    EXPECT_EQ(log.Direct.size(), c.Expected.size());
  }
}

// The texts are pure functions of the dialect, so no connection is needed. An empty text means
// that the server has no such statement. PostgreSQL gets a lock timeout of 1 because 0 would
// switch the limit off and wait forever.
TEST(SQLServerDialectText, SessionAndTransactionStatements) {
  struct TCase {
    std::string Actual;
    std::string Expected;
  };
  // Turns a list of statements into one string, so their number and order are checked too. For
  // MySQL the order matters: the isolation level applies to the next transaction and has to be set
  // before the start.
  auto joined = [](const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += (s.empty() ? "" : " | ") + x;
    return s;
  };
  const TCase cases[] = {
      {SQLLockWaitText(sdMSSQL, true), "SET LOCK_TIMEOUT -1"},
      {SQLLockWaitText(sdMSSQL, false), "SET LOCK_TIMEOUT 0"},
      {SQLLockWaitText(sdPG, false), "SET lock_timeout = 1"},
      {SQLLockWaitText(sdMySQL, false), "SET SESSION innodb_lock_wait_timeout = 0"},
      {SQLLockWaitText(sdSQLite, false), ""},
      {SQLSavepointText(sdMSSQL, saRelease, "S"), ""},
      {joined(SQLBeginTransactionTexts(sdPG, ilSerializable)), "START TRANSACTION ISOLATION LEVEL SERIALIZABLE"},
      {joined(SQLBeginTransactionTexts(sdPG, ilUnspecified)), "START TRANSACTION"},
      {joined(SQLBeginTransactionTexts(sdMySQL, ilSnapshot)),
       "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ | START TRANSACTION WITH CONSISTENT SNAPSHOT"},
      {joined(SQLBeginTransactionTexts(sdSQLite, ilSerializable)), "BEGIN IMMEDIATE"},
      {joined(SQLBeginTransactionTexts(sdSQLite, ilReadCommitted)), "BEGIN"},
      {SQLInsertWithKeyText(sdPG, "INSERT INTO t (a) VALUES (1) ; ", "id"),
       "INSERT INTO t (a) VALUES (1) RETURNING id"},
      {SQLInsertWithKeyText(sdSQLite, "INSERT INTO t (a) VALUES (1)", "id"), "INSERT INTO t (a) VALUES (1)"},
      {SQLLastInsertIDText(sdMySQL), "SELECT LAST_INSERT_ID()"},
      {SQLLastInsertIDText(sdSQLite), "SELECT last_insert_rowid()"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Actual, c.Expected);
}

// A value with a semicolon or a closing brace is put in braces with the closing brace doubled:
// p;w}d becomes {p;w}}d}. SQL Server takes the port after a comma in the server name, the generic
// driver as a field of its own. With OSAuthent the user name is left out, and ODBCAdvanced is
// appended as it stands, without braces.
TEST(SQLServerDialectText, ODBCConnectionStringsBraceWhatNeedsIt) {
  struct TCase {
    const char* Definition;
    const char* DriverID;
    const char* Expected;
  };
  const TCase cases[] = {
      {"DriverID=MSSQL;Server=db\\main;Port=1433;Database=radio;User_name=sa;Password=\"p;w}d\"", "MSSQL",
       "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db\\main,1433;DATABASE=radio;UID=sa;PWD={p;w}}d};"},
      {"DriverID=MSSQL;Server=db;Database=radio;OSAuthent=True;User_name=ignored", "MSSQL",
       "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db;DATABASE=radio;Trusted_Connection=yes;"},
      {"DriverID=MSSQL;Server=db;ODBCAdvanced=\"Encrypt=no;TrustServerCertificate=yes\"", "MSSQL",
       "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db;Encrypt=no;TrustServerCertificate=yes;"},
      {"DriverID=ODBC;DataSource=skarvel_pg;User_name=u;Password=secret", "ODBC", "DSN=skarvel_pg;UID=u;PWD=secret;"},
      {"DriverID=ODBC;ODBCDriver=PostgreSQL Unicode;Server=h;Port=5432;Database=d", "ODBC",
       "DRIVER={PostgreSQL Unicode};SERVER=h;PORT=5432;DATABASE=d;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Definition);
    EXPECT_EQ(
        BuildODBCConnectionString(TSQLConnectionDefinition(c.Definition), c.DriverID, "ODBC Driver 18 for SQL Server"),
        c.Expected);
  }
}

// The driver ID decides, not the dialect: ODBC is refused although its dialect here is
// PostgreSQL's, which is supported under its own ID. The message gives the ID in lower case.
TEST(SQLInsertStatements, OnlyKnownServersHaveInsertStatements) {
  struct TCase {
    const char* ID;
    TSQLDialect Dialect;
    const char* Error;  // nullptr: supported
  };
  const TCase cases[] = {
      {"SQLite", sdSQLite, nullptr},
      {"PG", sdPG, nullptr},
      {"MySQL", sdMySQL, nullptr},
      {"MSSQL", sdMSSQL, nullptr},
      {"ODBC", sdPG, "Insert statements not supported for driver odbc"},
      {"Firebird", sdOther, "Insert statements not supported for driver firebird"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ID);
    TRecording log;
    auto connection = RecordingConnection(log, c.ID, c.Dialect);
    try {
      auto insert = connection->PrepareInsertStatement("id", "INSERT INTO t (a) VALUES (:a)");
      // Reached only when nothing was thrown, so a case that expects an error fails here.
      EXPECT_EQ(c.Error, nullptr);
      EXPECT_NE(insert, nullptr);
    } catch (const ESQLError& e) {
      // Stops the case when an error comes unexpectedly; the comparison below would otherwise be
      // given a null text.
      ASSERT_NE(c.Error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.Error);
    }
  }
}

// The rollback runs while the procedure's exception is being handled and fails itself. The caller
// must still get the first error, since the second says nothing about the cause.
TEST(SQLTransactionHelper, RollbackFailureDoesNotHideTheProceduresError) {
  TRecording log;
  log.FailRollback = true;
  auto connection = RecordingConnection(log, "MSSQL", sdMSSQL);
  try {
    ExecuteInTransaction(connection, [] { throw std::logic_error("the real cause"); });
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "the real cause");
  }
  // The rollback was attempted once, and no commit was sent after the failure.
  EXPECT_EQ(log.Direct, (std::vector<std::string>{"<start 5>", "<rollback>"}));
}

// A failed commit is followed by a rollback, so the server is not left inside the transaction. The
// commit's own error reaches the caller, who can see from it that another attempt makes sense.
TEST(SQLTransactionHelper, FailedCommitRollsBackAndLeavesNoTransaction) {
  TRecording log;
  log.FailCommit = true;
  auto connection = RecordingConnection(log, "MSSQL", sdMSSQL);
  connection->SetIsolationLevel(ilSnapshot);
  try {
    ExecuteInTransaction(connection, [] {});
    ADD_FAILURE() << "no exception";
  } catch (const ESQLError& e) {
    EXPECT_TRUE(e.IsRetryable());
  }
  EXPECT_EQ(log.Direct, (std::vector<std::string>{"<start 4>", "<commit>", "<rollback>"}));
  // With a depth other than 0 the next begin would set a savepoint in a transaction that no longer
  // exists.
  EXPECT_EQ(std::dynamic_pointer_cast<TSQLConnection>(connection)->GetTransactionDepth(), 0);
}

// The same number means different things on different servers, so the dialect has to be part of
// the question: 1205 is a lock timeout on MySQL and a deadlock on SQL Server.
TEST(SQLErrorClassification, SameKindOnEveryServer) {
  struct TCase {
    TSQLDialect Dialect;
    const char* State;
    // 0 where the server gives no native code or the SQLSTATE alone decides.
    int Native;
    TSQLErrorKind Kind;
    bool Retryable;
  };
  // SQLite's extended codes carry the primary code in their low byte: 517 is 2 * 256 + 5, a form
  // of busy. The low byte alone is not enough, since 261 and 517 share it but differ in kind, just
  // as 2067, 787 and 1299 share 19.
  const TCase cases[] = {
      {sdPG, "40001", 0, ekSerialization, true},
      {sdPG, "40P01", 0, ekDeadlock, true},
      {sdPG, "55P03", 0, ekLockTimeout, true},
      {sdPG, "23505", 0, ekUniqueViolation, false},
      {sdPG, "23503", 0, ekForeignKeyViolation, false},
      {sdPG, "42P01", 0, ekObjectNotExists, false},
      {sdPG, "28P01", 0, ekLoginFailed, false},
      {sdPG, "57P01", 0, ekConnectionLost, false},
      {sdMySQL, "40001", 1213, ekDeadlock, true},
      {sdMySQL, "HY000", 1205, ekLockTimeout, true},
      {sdMySQL, "23000", 1062, ekUniqueViolation, false},
      {sdMySQL, "23000", 1452, ekForeignKeyViolation, false},
      {sdMySQL, "28000", 1045, ekLoginFailed, false},
      {sdMySQL, "HY000", 2013, ekConnectionLost, false},
      // SQL Server reports a deadlock victim with SQLSTATE 40001: the native code is more precise.
      {sdMSSQL, "40001", 1205, ekDeadlock, true},
      {sdMSSQL, "HYT00", 1222, ekLockTimeout, true},
      {sdMSSQL, "42000", 3960, ekSerialization, true},
      {sdMSSQL, "23000", 2627, ekUniqueViolation, false},
      {sdMSSQL, "23000", 2601, ekUniqueViolation, false},
      {sdMSSQL, "23000", 547, ekForeignKeyViolation, false},
      {sdMSSQL, "42S02", 208, ekObjectNotExists, false},
      {sdMSSQL, "28000", 18456, ekLoginFailed, false},
      {sdMSSQL, "08S01", 0, ekConnectionLost, false},
      {sdSQLite, "", 5, ekLockTimeout, true},      // SQLITE_BUSY
      {sdSQLite, "", 261, ekLockTimeout, true},    // SQLITE_BUSY_RECOVERY
      {sdSQLite, "", 517, ekSerialization, true},  // SQLITE_BUSY_SNAPSHOT
      {sdSQLite, "", 6, ekLockTimeout, true},      // SQLITE_LOCKED
      {sdSQLite, "", 2067, ekUniqueViolation, false},
      {sdSQLite, "", 787, ekForeignKeyViolation, false},
      {sdSQLite, "", 1299, ekNotNullViolation, false},
      {sdSQLite, "", 1, ekOther, false},
      {sdOther, "40001", 0, ekSerialization, true},
      {sdOther, "HY000", 99, ekOther, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(SQLDialectName(c.Dialect)) + " " + c.State + "/" + std::to_string(c.Native));
    TSQLErrorKind kind = ClassifySQLError(c.Dialect, c.State, c.Native);
    EXPECT_EQ(kind, c.Kind);
    // Whether to try again follows from the kind alone, so an error built with any message will
    // do.
    EXPECT_EQ(ESQLError("x", kind).IsRetryable(), c.Retryable);
  }
}

// Spaces around keys and values are dropped, and a doubled quote inside a quoted value stands for
// one quote. An entry without an equals sign, such as Empty, defines no key.
TEST(SQLConnectionDefinitions, KeysIgnoreCaseAndValuesMayBeQuoted) {
  TSQLConnectionDefinition d(
      " DriverID = PG ;server=db.local;Port=5432;Password=\"a;b\"\"c\";Database=;;Empty; user_name=me ;Port=6543");
  EXPECT_EQ(d.Get("DriverID"), "PG");
  EXPECT_EQ(d.Get("Server"), "db.local");
  EXPECT_EQ(d.Get("Password"), "a;b\"c");
  EXPECT_EQ(d.Get("User_name"), "me");
  EXPECT_EQ(d.GetInt("Port", 0), 6543);  // the later value wins
  EXPECT_TRUE(d.Has("Database"));
  // A key that is present with an empty value gives the empty text; the default is only for keys
  // that are missing.
  EXPECT_EQ(d.Get("Database", "x"), "");
  EXPECT_FALSE(d.Has("Empty"));
  EXPECT_EQ(d.Get("Missing", "default"), "default");
}

// The semicolon inside the quotes belongs to the password. Masking only up to the first semicolon
// would leave the rest of it readable in the message. The key is found in any case and keeps its
// spelling.
TEST(SQLConnectionDefinitions, PasswordsAreMaskedForMessages) {
  std::string masked = MaskSQLPassword("DriverID=PG;Server=h;PASSWORD=\"top;secret\";User_name=u");
  EXPECT_EQ(masked, "DriverID=PG;Server=h;PASSWORD=*****;User_name=u");
  EXPECT_EQ(masked.find("secret"), std::string::npos);
}

// Milliseconds are written with three digits, and only when there are any: 23:59:59.5 becomes
// 23:59:59.500. Digits beyond the third are lost, and an offset such as +02 is accepted but does
// not shift the time.
TEST(SQLValueTexts, DateTimeTextsRoundTrip) {
  struct TCase {
    const char* Text;
    TSQLValue::TKind Kind;
    const char* Normal;  // how the layer writes it back
  };
  const TCase cases[] = {
      {"2024-06-30", TSQLValue::vkDate, "2024-06-30"},
      {"2024-06-30 12:34:56", TSQLValue::vkDateTime, "2024-06-30 12:34:56"},
      {"2024-06-30T12:34:56.789", TSQLValue::vkDateTime, "2024-06-30 12:34:56.789"},
      {"2024-06-30 12:34:56.789123+02", TSQLValue::vkDateTime, "2024-06-30 12:34:56.789"},
      {"1899-12-30 00:00:00", TSQLValue::vkDateTime, "1899-12-30 00:00:00"},
      {"23:59:59.5", TSQLValue::vkTime, "23:59:59.500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TSQLValue v;
    ASSERT_TRUE(TryParseSQLDateTime(c.Text, v));
    EXPECT_EQ(v.Kind, c.Kind);
    // The kind found by the parser picks the writer, since the number alone does not tell a date
    // from a timestamp at midnight.
    std::string text = c.Kind == TSQLValue::vkDate   ? SQLDateText(v.Float)
                       : c.Kind == TSQLValue::vkTime ? SQLTimeText(v.Float)
                                                     : SQLTimestampText(v.Float);
    EXPECT_EQ(text, c.Normal);
  }
  // The right shape is not enough: month 13, February 30 and hour 24 are refused for their values,
  // and 12:3 for its incomplete minutes.
  for (const char* bad : {"", "infinity", "2024-13-01", "2024-02-30", "24:00:00", "2024-06-30x12:00", "12:3"}) {
    SCOPED_TRACE(bad);
    TSQLValue v;
    EXPECT_FALSE(TryParseSQLDateTime(bad, v));
  }
}

}  // namespace
}  // namespace skarvel
