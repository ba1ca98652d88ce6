// The same SQL-layer cases on every driver: SQLite always, PostgreSQL,
// MariaDB and ODBC (on the same PostgreSQL) when scripts/test-servers.sh has
// started the servers and exported their connection definitions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

#include "Sql/SQLTestServers.h"
#include "Sql/SQLRowCells.h"
#include "Sql/SimpleSQL.h"
#include "Sql/SimpleSQLInterface.h"
#include "Classes/core/SkarvelTypes.h"

namespace skarvel {
namespace {

using TDriver = TSQLTestDriver;

// Each driver is listed here whether or not its server runs; SetUp skips the ones without a
// connection definition, so a missing server shows up as skipped tests.
const TDriver cDrivers[] = {SQLTestSQLite, SQLTestPG, SQLTestMariaDB, SQLTestODBC};

// A date that cannot be encoded is a non-fatal failure: the test goes on with whatever v then
// holds.
TDateTime Date(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateTime({y, m, d, h, n, s, ms}, v));
  return v;
}

// Takes ints so that callers can write plain numbers; the cast keeps only the low eight bits of
// each.
std::vector<uint8_t> Bytes(std::initializer_list<int> iValues) {
  std::vector<uint8_t> result;
  for (int v : iValues) result.push_back(static_cast<uint8_t>(v));
  return result;
}

// One row of the test table; nullopt is a database null.
struct TRow {
  // Only names the row in failure traces; it is not stored in the table.
  const char* Label;
  std::optional<std::string> Name;
  std::optional<std::string> Note;
  std::optional<int64_t> Big;
  std::optional<double> Ratio;
  std::optional<bool> Flag;
  std::optional<TDateTime> Day;
  std::optional<TDateTime> Stamp;
  std::optional<std::vector<uint8_t>> Data;
};

// The order matters: InsertTestRows numbers the rows by position, and lookups refer to rows[0],
// rows[1] and rows[3] directly. The lookups also expect one match each, so a new row must not
// repeat a looked-up value or have both note and big null.
std::vector<TRow> TestRows() {
  std::string longNote;
  // The piece is 10 characters but 16 bytes in UTF-8, so the memo is 20000 characters and 32000
  // bytes; a driver that mixes up the two lengths would cut it.
  for (int i = 0; i < 2000; ++i) longNote += "Ünïcödé ♫ ";
  std::vector<uint8_t> allBytes;
  // 40 * 256 gives 10240 bytes in which every byte value, zero included, occurs 40 times, so a
  // read that stops at a zero byte shows.
  for (int i = 0; i < 40 * 256; ++i) allBytes.push_back(static_cast<uint8_t>(i % 256));
  // The values sit at the edges of their types: both ends of int64_t, doubles that need all their
  // digits, milliseconds, a leap day, and a moment one second past what a signed 32-bit count of
  // seconds since 1970 can hold.
  return {
      {"plain", "plain text", "a memo", 42, 0.1, true, Date(2024, 6, 30), Date(2024, 6, 30, 12, 34, 56, 789),
       Bytes({1, 2, 3})},
      {"unicode and limits", "Grüße, 日本語, 🎵, Ωμέγα", longNote, std::numeric_limits<int64_t>::max(),
       -1.2345678901234567e-300, false, Date(1900, 1, 1), Date(2038, 1, 19, 3, 14, 8), allBytes},
      {"nulls", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      // Text that would break SQL if it were ever pasted into it; empty values that are not null.
      {"hostile text and empties", "O'Brien; DROP TABLE x; -- \"q\" :notaparam \\ {IF PG}", "",
       std::numeric_limits<int64_t>::min(), 1.7976931348623157e308, true, Date(2000, 2, 29), Date(1970, 1, 1),
       std::vector<uint8_t>{}},
  };
}

// Runs each test once per driver, on a connection and a table of its own. SetUp finds or builds
// the definition, connects and creates the table; TearDown undoes this in reverse. The helpers
// work on fConnection unless given another connection, which lets a test look at the same table
// from a second one.
class SQLLayerOnDriver : public ::testing::TestWithParam<TDriver> {
 protected:
  // An exception from connecting or creating the table fails the test; only an empty server
  // definition skips it.
  void SetUp() override {
    const TDriver& driver = GetParam();
    // A driver with an environment variable needs a server; one without gets a database file in a
    // new folder.
    if (driver.EnvVar) {
      fDefinition = SQLTestServerDefinition(driver);
      // The skip leaves SetUp before fConnection is set, but googletest still calls TearDown,
      // which therefore checks for a null connection.
      if (fDefinition.empty()) GTEST_SKIP() << SQLTestSkipReason(driver);
    } else {
      // The process id keeps folders of parallel test processes apart, the counter those of tests
      // within one process.
      static std::atomic<int> counter{0};
      fFolder = std::filesystem::temp_directory_path() /
                ("skarvel_sql_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
      std::filesystem::create_directories(fFolder);
      // A file and not an in-memory database, since tests clone the connection and both must see
      // the same data. WAL lets the second connection commit while the first still reads its older
      // snapshot, which the serialization test depends on.
      fDefinition = "DriverID=SQLite;Database=" + (fFolder / "test.db").string() +
                    ";OpenMode=CreateUTF8;SharedCache=False;LockingMode=Normal;JournalMode=WAL;Synchronous=off";
    }
    fConnection = CreateSQLConnection(fDefinition);
    // Test processes may run side by side on one server: a table of our own.
    fTable = "sqlt_" + std::to_string(getpid()) + "_" + std::to_string(++fTableCounter);
    // Each iif lists pairs of a server and its text, with a lone last text for the remaining
    // servers: on SQLite, data falls through to BLOB. The UNIQUE and NOT NULL on code are what the
    // error tests violate, and its default of 0 means only one row may leave code out.
    Run("CREATE TABLE " + fTable +
        " (id {iif (SQLITE,INTEGER PRIMARY KEY AUTOINCREMENT,PG,SERIAL PRIMARY KEY,"
        "MYSQL,INT AUTO_INCREMENT PRIMARY KEY,MSSQL,INT IDENTITY PRIMARY KEY)},"
        " name VARCHAR(200), note {iif (MSSQL,NVARCHAR(MAX),TEXT)}, big BIGINT,"
        " ratio {iif (MSSQL,FLOAT,DOUBLE PRECISION)}, flag {iif (MSSQL,BIT,BOOLEAN)}, day DATE,"
        " stamp {iif (MYSQL,DATETIME(3),PG,TIMESTAMP(3),MSSQL,DATETIME2(3),DATETIME)},"
        " data {iif (PG,BYTEA,MYSQL,LONGBLOB,MSSQL,VARBINARY(MAX),BLOB)}, code INT UNIQUE NOT NULL DEFAULT 0)");
  }

  void TearDown() override {
    if (fConnection) {
      // A test that stopped early may have left a transaction open, whose locks or failed state
      // could block the drop. It is called after every test, with or without an open transaction.
      fConnection->RollbackTransaction();
      try {
        Run("DROP TABLE " + fTable);
      } catch (const std::exception& e) {
        // Reported and not rethrown, so that the connection is still closed and the folder
        // removed.
        ADD_FAILURE() << "cannot drop " << fTable << ": " << e.what();
      }
      // Closed before the folder is deleted, because SQLite keeps its database and WAL files open
      // until then.
      fConnection.reset();
    }
    if (!fFolder.empty()) std::filesystem::remove_all(fFolder);
  }

  // Compares with the parameter's Name, the same text that DriverName puts into the test name.
  bool Is(const char* iName) const { return std::string(GetParam().Name) == iName; }

  // For statements without parameters; a null iConnection means the fixture's own. Errors come
  // through as exceptions, which several tests expect.
  int64_t Run(const std::string& iSQL, const ISQLConnectionPtr& iConnection = nullptr) {
    return (iConnection ? iConnection : fConnection)->PrepareStatement(iSQL)->ExecuteUpdatePrepared();
  }

  // Counts what the given connection can see, so uncommitted rows of another connection are left
  // out. The transaction tests use this to check visibility.
  int64_t Count(const ISQLConnectionPtr& iConnection = nullptr) {
    auto rs = (iConnection ? iConnection : fConnection)
                  ->PrepareStatement("SELECT COUNT(*) FROM " + fTable)
                  ->ExecuteQueryPrepared();
    // A result starts before its first row, so it must be moved onto the row before GetInt may
    // read it.
    EXPECT_TRUE(rs->First());
    return rs->GetInt(1);
  }

  // Inserts a row with a given unique code; returns rows affected.
  int64_t InsertCode(int iCode, const std::string& iName, const ISQLConnectionPtr& iConnection = nullptr) {
    // The columns not named here stay null. A code already in the table violates the unique
    // constraint and throws, which tests use to provoke an error.
    auto stmt = (iConnection ? iConnection : fConnection)
                    ->PrepareStatement("INSERT INTO " + fTable + " (name, code) VALUES (:name, :code)");
    stmt->SetStringByName("name", iName);
    stmt->SetIntByName("code", iCode);
    return stmt->ExecuteUpdatePrepared();
  }

  // The rows of TestRows, with codes 1, 2, ...
  void InsertTestRows(const std::vector<TRow>& rows) {
    auto insert =
        fConnection->PrepareStatement("INSERT INTO " + fTable +
                                      " (name, note, big, ratio, flag, day, stamp, data, code)"
                                      " VALUES (:name, :note, :big, :ratio, :flag, :day, :stamp, :data, :code)");
    // Counted up before use, so the first row gets 1 and none takes the column's default of 0.
    int code = 0;
    // One statement, executed again with each row's values.
    for (const auto& r : rows) {
      SCOPED_TRACE(r.Label);
      // Every parameter is set in every pass, as a value or as a null, so nothing of the previous
      // row can slip into this one. The null setters are told the field type because a null
      // carries none itself.
      r.Name ? insert->SetStringByName("name", *r.Name) : insert->SetNullByName("name", ftString);
      r.Note ? insert->SetMemoByName("note", *r.Note) : insert->SetNullByName("note", ftMemo);
      r.Big ? insert->SetIntByName("big", *r.Big) : insert->SetNullByName("big", ftLargeint);
      r.Ratio ? insert->SetFloatByName("ratio", *r.Ratio) : insert->SetNullByName("ratio", ftFloat);
      r.Flag ? insert->SetBooleanByName("flag", *r.Flag) : insert->SetNullByName("flag", ftBoolean);
      r.Day ? insert->SetDateByName("day", *r.Day) : insert->SetNullByName("day", ftDate);
      r.Stamp ? insert->SetTimestampByName("stamp", *r.Stamp) : insert->SetNullByName("stamp", ftDateTime);
      r.Data ? insert->SetBinaryStreamByName("data", *r.Data) : insert->SetNullByName("data", ftBlob);
      insert->SetIntByName("code", ++code);
      EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
    }
  }

  // The current row of "SELECT id, name, note, big, ratio, flag, day, stamp, data" holds r.
  static void ExpectTestRow(const ISQLResultSet& rs, const TRow& r) {
    // Column 1 is the id, which the server chooses, so the comparison starts at 2. A null must
    // read as the empty value of its type, hence each value_or; only IsNull tells a null note from
    // the empty one in the last row.
    EXPECT_EQ(rs.IsNull(2), !r.Name);
    EXPECT_EQ(rs.GetString(2), r.Name.value_or(""));
    EXPECT_EQ(rs.IsNull(3), !r.Note);
    EXPECT_EQ(rs.GetMemo(3), r.Note.value_or(""));
    EXPECT_EQ(rs.IsNull(4), !r.Big);
    EXPECT_EQ(rs.GetInt(4), r.Big.value_or(0));
    EXPECT_EQ(rs.IsNull(5), !r.Ratio);
    // Compared exactly, so a driver that passes doubles through shortened text fails here.
    EXPECT_EQ(rs.GetFloat(5), r.Ratio.value_or(0));
    EXPECT_EQ(rs.IsNull(6), !r.Flag);
    EXPECT_EQ(rs.GetBoolean(6), r.Flag.value_or(false));
    EXPECT_EQ(rs.IsNull(7), !r.Day);
    // Compared as text, so the two values need to agree only in what the text shows and not in the
    // last bits of the TDateTime.
    EXPECT_EQ(SQLDateText(rs.GetDate(7)), SQLDateText(r.Day.value_or(0)));
    EXPECT_EQ(rs.IsNull(8), !r.Stamp);
    EXPECT_EQ(SQLTimestampText(rs.GetTimestamp(8)), SQLTimestampText(r.Stamp.value_or(0)));
    EXPECT_EQ(rs.IsNull(9), !r.Data);
    EXPECT_EQ(rs.GetBinaryStream(9), r.Data.value_or(std::vector<uint8_t>{}));
  }

  // Kept after connecting because the wrong-password test builds its own definition from it.
  std::string fDefinition;
  // Stays empty for server drivers, which tells TearDown that there is nothing to delete.
  std::filesystem::path fFolder;
  // Null until SetUp has connected, and so still null in a skipped test.
  ISQLConnectionPtr fConnection;
  std::string fTable;
  // Static because googletest builds a new fixture object for each test; a plain member would give
  // every table in the process the same number.
  static inline int fTableCounter = 0;
};

// Becomes the last part of the test name, so a driver's Name may hold only letters, digits and
// underscores and must be unique.
std::string DriverName(const ::testing::TestParamInfo<TDriver>& iInfo) { return iInfo.param.Name; }

// Makes names such as Drivers/SQLLayerOnDriver.BoundValuesComeBackUnchanged/PG, which can be used
// to filter for one driver.
INSTANTIATE_TEST_SUITE_P(Drivers, SQLLayerOnDriver, ::testing::ValuesIn(cDrivers), DriverName);

// ---------------------------------------------------------------------------

TEST_P(SQLLayerOnDriver, BoundValuesComeBackUnchanged) {
  // Kept for the whole test, as the lookups below compare with these same values.
  auto rows = TestRows();
  InsertTestRows(rows);

  auto select = fConnection->PrepareStatement("SELECT id, name, note, big, ratio, flag, day, stamp, data FROM " +
                                              fTable + " WHERE id >= :minid ORDER BY id");
  // Set by index, which counts from 1, where other tests go by name. Generated ids start at 1, so
  // 0 selects every row, and ordering by id gives back the order of insertion.
  select->SetInt(1, 0);
  auto rs = select->ExecuteQueryPrepared();
  ASSERT_EQ(rs->GetCount(), static_cast<int>(rows.size()));
  ASSERT_EQ(rs->GetColumnCount(), 9);
  EXPECT_EQ(rs->GetColumnName(2), "name");
  EXPECT_EQ(rs->GetColumnName(8), "stamp");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Label);
    // Fatal on failure, since reading columns without a current row would only throw.
    ASSERT_TRUE(rs->Next());
    ExpectTestRow(*rs, r);
  }
  EXPECT_FALSE(rs->Next());

  // Bound values also select: Unicode text, 64-bit integers, dates, milliseconds.
  struct TLookup {
    const char* Label;
    const char* Where;
    // Sets the one parameter v through the setter under test; the null test has no parameter and
    // sets nothing.
    std::function<void(const ISQLPreparedStatementPtr&)> Bind;
    std::string ExpectedName;
  };
  // The int64 min case goes through SetValueByName to cover the variant path as well. The null
  // test finds the all-null row, whose name reads as an empty string.
  const TLookup lookups[] = {
      {"unicode", "name = :v", [&](auto& s) { s->SetStringByName("v", *rows[1].Name); }, *rows[1].Name},
      {"hostile", "name = :v", [&](auto& s) { s->SetStringByName("v", *rows[3].Name); }, *rows[3].Name},
      {"int64 max", "big = :v", [&](auto& s) { s->SetIntByName("v", *rows[1].Big); }, *rows[1].Name},
      {"int64 min", "big = :v", [&](auto& s) { s->SetValueByName("v", TVariant(*rows[3].Big)); }, *rows[3].Name},
      {"date", "day = :v", [&](auto& s) { s->SetDateByName("v", *rows[0].Day); }, *rows[0].Name},
      {"timestamp", "stamp = :v", [&](auto& s) { s->SetTimestampByName("v", *rows[0].Stamp); }, *rows[0].Name},
      {"float", "ratio = :v", [&](auto& s) { s->SetFloatByName("v", 0.1); }, *rows[0].Name},
      {"null test", "note IS NULL AND big IS NULL", [](auto&) {}, ""},
  };
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.Label);
    auto stmt = fConnection->PrepareStatement("SELECT name FROM " + fTable + " WHERE " + l.Where);
    l.Bind(stmt);
    auto found = stmt->ExecuteQueryPrepared();
    // Exactly one row: none would mean the bound value changed on its way, and more would mean the
    // condition was not applied.
    ASSERT_EQ(found->GetCount(), 1);
    ASSERT_TRUE(found->First());
    EXPECT_EQ(found->GetString(1), l.ExpectedName);
  }
}

TEST_P(SQLLayerOnDriver, ForwardResultsReadTheRowsOfTheirOwnRun) {
  auto rows = TestRows();
  InsertTestRows(rows);
  auto select = fConnection->PrepareStatement("SELECT id, name, note, big, ratio, flag, day, stamp, data FROM " +
                                              fTable + " WHERE id >= :minid ORDER BY id");
  select->SetIntByName("minid", 0);
  // Both results come from the same statement with the same parameter: one holds all rows at once,
  // the other reads them as it advances and must match it.
  auto fetched = select->ExecuteQueryPrepared();
  auto forward = select->ExecuteQueryForward();
  // The number of rows is unknown until the read has reached the end, and -1 says so; after the
  // last row it is the real count.
  EXPECT_EQ(forward->GetCount(), -1);
  EXPECT_THROW(forward->GetString(2), EAssertionFailed);
  forward->Reset();  // before the first row: nothing to go back to
  ASSERT_TRUE(forward->First());
  EXPECT_TRUE(forward->First());  // still the first row
  ASSERT_EQ(forward->GetColumnCount(), 9);
  // The columns are numbered 1 to 9, so 10 is out of range even with a current row.
  EXPECT_THROW(forward->GetString(10), EAssertionFailed);
  for (int c = 1; c <= 9; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(forward->GetColumnName(c), fetched->GetColumnName(c));
  }
  // The statement running again with another parameter leaves the forward
  // read on its own rows.
  select->SetIntByName("minid", 1000000);
  // No id reaches 1000000, so this run is empty; if the forward read shared its state with the
  // statement, its remaining rows would be lost.
  EXPECT_EQ(select->ExecuteQueryPrepared()->GetCount(), 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].Label);
    // First has already put the forward read on row 0, so Next is called only from the second row
    // on. From there each way back to row 0 must throw, because the passed rows are not kept.
    if (i > 0) {
      ASSERT_TRUE(forward->Next());
      EXPECT_THROW(forward->First(), EAssertionFailed);
      EXPECT_THROW(forward->Reset(), EAssertionFailed);
      EXPECT_THROW(forward->Seek(0), EAssertionFailed);
    }
    EXPECT_EQ(forward->GetCurrentRow(), static_cast<int>(i));
    // Seeking to the row it already stands on is no step back and must work.
    EXPECT_TRUE(forward->Seek(static_cast<int>(i)));
    ExpectTestRow(*forward, rows[i]);
    // The types, learnt from the rows where a driver must, agree with the fetched result's.
    ASSERT_TRUE(fetched->Seek(static_cast<int>(i)));
    for (int c = 1; c <= 9; ++c) {
      // Null cells are left out, since a type learnt from the values cannot be learnt from a null.
      if (!forward->IsNull(c)) {
        EXPECT_EQ(forward->GetColumnFieldType(c), fetched->GetColumnFieldType(c)) << c;
      }
    }
  }
  // Asked twice, because the end must stay the end and not restart the read.
  EXPECT_FALSE(forward->Next());
  EXPECT_FALSE(forward->Next());
  EXPECT_EQ(forward->GetCount(), static_cast<int>(rows.size()));
  EXPECT_THROW(forward->GetString(2), EAssertionFailed);

  // The statement still has minid 1000000, so this read has no rows, and finding that out settles
  // its count at 0.
  auto none = select->ExecuteQueryForward();
  EXPECT_FALSE(none->First());
  EXPECT_EQ(none->GetCount(), 0);
}

// What a forward read hands out in place is what the getters of a fetched
// result give, cell by cell, whatever the cell's kind; an in-place text
// stays valid while the rest of its row is read.
TEST_P(SQLLayerOnDriver, ForwardCellsInPlaceAgreeWithTheGetters) {
  auto rows = TestRows();
  InsertTestRows(rows);
  // The tenth column is computed, so on SQLite it has no declared type and the kind of the cell
  // must come from the value itself.
  const std::string select = "SELECT id, name, note, big, ratio, flag, day, stamp, data, code * 2 FROM " + fTable +
                             " ORDER BY id";
  // Both statements are dropped at the end of their lines, so each result has to keep alive
  // whatever it still needs.
  auto fetched = fConnection->PrepareStatement(select)->ExecuteQueryPrepared();
  auto forward = fConnection->PrepareStatement(select)->ExecuteQueryForward();
  // The cells are a view of the forward result and move with it: each forward->Next() below
  // changes the row that cells reads. A fetched result has no such view and is refused.
  ISQLRowCells& cells = SQLRowCells(forward);
  EXPECT_THROW(cells.CellText(2), EAssertionFailed);  // no current row yet
  EXPECT_THROW(SQLRowCells(fetched), EAssertionFailed);
  // A number, or nothing when the getter refuses the cell.
  auto number = [](const std::function<int64_t()>& iRead) -> std::optional<int64_t> {
    // Turning a refusal into nullopt lets two refusals compare as equal, for example for the text
    // "plain text". Only EConvertError is caught; other errors still fail the test.
    try {
      return iRead();
    } catch (const EConvertError&) {
      return std::nullopt;
    }
  };
  const int columns = 10;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].Label);
    ASSERT_TRUE(fetched->Next());
    ASSERT_TRUE(forward->Next());
    // Taken before the loop touches the other cells and compared only after it, so a buffer reused
    // between cells would show as changed text. One is a text column, the other a number that has
    // to be written out as text.
    const std::string_view name = cells.CellText(2);
    const std::string_view big = cells.CellText(4);
    for (int c = 1; c <= columns; ++c) {
      SCOPED_TRACE(c);
      EXPECT_EQ(forward->IsNull(c), fetched->IsNull(c));
      EXPECT_EQ(std::string(cells.CellText(c)), fetched->GetString(c));
      EXPECT_EQ(forward->GetString(c), fetched->GetString(c));
      // The in-place read and the getter of the forward result are each held against the fetched
      // one, so both must convert, or refuse, in the same way.
      EXPECT_EQ(number([&] { return cells.CellInt(c); }), number([&] { return fetched->GetInt(c); }));
      EXPECT_EQ(number([&] { return forward->GetInt(c); }), number([&] { return fetched->GetInt(c); }));
    }
    // The whole row's values made, every getter used: the first views hold.
    ExpectTestRow(*forward, rows[i]);
    EXPECT_EQ(std::string(name), rows[i].Name.value_or(""));
    EXPECT_EQ(std::string(big), rows[i].Big ? std::to_string(*rows[i].Big) : "");
  }
  EXPECT_FALSE(forward->Next());
  // Past the last row there is no current row either, so the view must refuse as it did before the
  // first.
  EXPECT_THROW(cells.CellInt(1), EAssertionFailed);
}

// A forward read ended early holds nothing: the table it read can be
// dropped on the same connection (SQLite refuses while a read is under way).
TEST_P(SQLLayerOnDriver, ForwardResultEndedEarlyReleasesItsTable) {
  // A second table, because the test drops it itself while TearDown still expects to drop fTable.
  const std::string table = fTable + "_fw";
  Run("CREATE TABLE " + table + " (n INT)");
  auto insert = fConnection->PrepareStatement("INSERT INTO " + table + " (n) VALUES (:n)");
  // Far more rows than the two read below, so the read is still under way when it is given up.
  for (int n = 0; n < 50; ++n) {
    insert->SetIntByName("n", n);
    insert->ExecuteUpdatePrepared();
  }
  // Lets go of the insert statement, so that only the forward read can still hold the table.
  insert.reset();
  auto select = fConnection->PrepareStatement("SELECT n FROM " + table + " ORDER BY n");
  {
    // The inner block ends the result while select lives on: releasing the table must be the work
    // of the result and not of the statement.
    auto forward = select->ExecuteQueryForward();
    ASSERT_TRUE(forward->Next());
    ASSERT_TRUE(forward->Next());
    // The values start at 0, so the second row holds 1.
    EXPECT_EQ(forward->GetInt(1), 1);
    if (Is("SQLite")) {
      EXPECT_THROW(Run("DROP TABLE " + table), ESQLError);
    }
  }
  EXPECT_NO_THROW(Run("DROP TABLE " + table));
}

TEST_P(SQLLayerOnDriver, ColumnTypesFollowTheServersTypes) {
  // Only name and code are filled, so the other columns are null here and their types must come
  // from the description of the columns and not from values.
  InsertCode(1, "x");
  auto rs = fConnection->PrepareStatement("SELECT name, big, ratio, flag, day, stamp, data FROM " + fTable)
                ->ExecuteQueryPrepared();
  ASSERT_EQ(rs->GetColumnCount(), 7);
  // Where two types are accepted, the drivers may report either for the same column.
  EXPECT_TRUE(rs->GetColumnFieldType(1) == ftWideString || rs->GetColumnFieldType(1) == ftString);
  EXPECT_EQ(rs->GetColumnFieldType(2), ftLargeint);
  EXPECT_EQ(rs->GetColumnFieldType(3), ftFloat);
  EXPECT_EQ(rs->GetColumnFieldType(4), ftBoolean);
  EXPECT_EQ(rs->GetColumnFieldType(5), ftDate);
  EXPECT_TRUE(rs->GetColumnFieldType(6) == ftDateTime || rs->GetColumnFieldType(6) == ftTimeStamp);
  EXPECT_TRUE(rs->GetColumnFieldType(7) == ftBlob || rs->GetColumnFieldType(7) == ftVarBytes);
}

TEST_P(SQLLayerOnDriver, InsertStatementsReturnTheNewKey) {
  const std::string sql = "INSERT INTO " + fTable + " (name, code) VALUES (:name, :code)";
  if (Is("ODBC")) {
    // Only a known server tells how its keys come back.
    try {
      // The refusal has to come when the statement is prepared, before anything is inserted.
      fConnection->PrepareInsertStatement("id", sql);
      ADD_FAILURE() << "no exception";
    } catch (const ESQLError& e) {
      EXPECT_STREQ(e.what(), "Insert statements not supported for driver odbc");
    }
    return;
  }
  auto insert = fConnection->PrepareInsertStatement("id", sql);
  int64_t previous = 0;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    insert->SetStringByName("name", "row " + std::to_string(i));
    insert->SetIntByName("code", i);
    int64_t key = insert->ExecuteInsert();
    // Starting from 0, this also demands that the first key is positive; repeating the previous
    // key would fail as well.
    EXPECT_GT(key, previous);
    previous = key;
    // Reading the row back by its key shows that the key belongs to this row and is not just some
    // larger number.
    auto check = fConnection->PrepareStatement("SELECT name FROM " + fTable + " WHERE id = :id");
    check->SetIntByName("id", key);
    auto rs = check->ExecuteQueryPrepared();
    ASSERT_TRUE(rs->First());
    EXPECT_EQ(rs->GetString(1), "row " + std::to_string(i));
  }
  if (Is("PG")) {
    // The text sent to the server is not reached through the interface, so the test goes to the
    // class. On PostgreSQL the key comes back as the result of a RETURNING clause added to the
    // caller's text.
    auto statement = std::dynamic_pointer_cast<TSQLPreparedStatement>(insert);
    ASSERT_TRUE(statement);
    EXPECT_TRUE(statement->GetSQL().ends_with(" RETURNING id")) << statement->GetSQL();
  }
}

TEST_P(SQLLayerOnDriver, InsertWithoutANewRowHasNoKey) {
  if (Is("ODBC")) GTEST_SKIP() << "ODBC connections have no insert statements";
  // Gives the connection an earlier key; SQLite, for one, goes on reporting the last key after an
  // insert that added no row.
  InsertCode(7, "first");
  // Selects nothing: no row, so no key (and never the key of the earlier insert).
  auto insert = fConnection->PrepareInsertStatement(
      "id", "INSERT INTO " + fTable + " (name, code) SELECT name, code + 100 FROM " + fTable + " WHERE code = :c");
  // The table holds only code 7, so the SELECT finds nothing to insert.
  insert->SetIntByName("c", 12345);
  try {
    insert->ExecuteInsert();
    ADD_FAILURE() << "no exception";
  } catch (const ESQLError& e) {
    EXPECT_STREQ(e.what(), "Cannot retrieve insert ID");
  }
}

TEST_P(SQLLayerOnDriver, TransactionsCommitRollBackAndNest) {
  // A second connection to the same database with transactions of its own, used to see only what
  // has been committed.
  auto other = fConnection->Clone();
  EXPECT_EQ(other->GetDriverID(), fConnection->GetDriverID());

  // A procedure that raises leaves nothing behind and its own error comes through.
  try {
    ExecuteInTransaction(fConnection, [&] {
      EXPECT_EQ(InsertCode(1, "doomed"), 1);
      // The transaction sees its own uncommitted row, which shows that the row was there before
      // the rollback.
      EXPECT_EQ(Count(), 1);
      throw std::runtime_error("boom");
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Count(other), 0);

  // Uncommitted rows stay invisible to another connection until the commit.
  fConnection->BeginTransaction();
  InsertCode(2, "kept");
  EXPECT_EQ(Count(other), 0);
  fConnection->CommitTransaction();
  EXPECT_EQ(Count(other), 1);

  // A nested begin is a savepoint: rolling it back keeps the outer work.
  ExecuteInTransaction(fConnection, [&] {
    InsertCode(3, "outer");
    // The inner error is caught inside the outer procedure; if it left that procedure, the outer
    // transaction would be rolled back too.
    try {
      ExecuteInTransaction(fConnection, [&] {
        InsertCode(4, "inner");
        throw std::runtime_error("inner fails");
      });
    } catch (const std::runtime_error&) {
    }
    auto check = fConnection->PrepareStatement("SELECT code FROM " + fTable + " ORDER BY code");
    auto rs = check->ExecuteQueryPrepared();
    // Codes 2 and 3 remain: 1 went with the first rollback and 4 with the savepoint.
    EXPECT_EQ(rs->GetCount(), 2);
  });
  auto rs = other->PrepareStatement("SELECT code FROM " + fTable + " ORDER BY code")->ExecuteQueryPrepared();
  std::vector<int64_t> codes;
  while (rs->Next()) codes.push_back(rs->GetInt(1));
  EXPECT_EQ(codes, (std::vector<int64_t>{2, 3}));
}

TEST_P(SQLLayerOnDriver, CommitNeverReportsSuccessForLostWork) {
  fConnection->BeginTransaction();
  InsertCode(1, "first");
  // The unique constraint on code makes the second insert fail within the open transaction.
  EXPECT_THROW(InsertCode(1, "duplicate"), ESQLError);
  // PostgreSQL aborts the whole transaction on an error and answers the
  // commit with a rollback; the others (and PostgreSQL's ODBC driver, which
  // rolls back only the failed statement) keep the work done before it.
  bool committed = true;
  try {
    fConnection->CommitTransaction();
  } catch (const ESQLError&) {
    committed = false;
  }
  // Counted through a new connection, which sees only what was really committed: one row if the
  // commit reported success, none if it threw.
  EXPECT_EQ(Count(fConnection->Clone()), committed ? 1 : 0);
  EXPECT_EQ(committed, !Is("PG")) << "commit " << (committed ? "succeeded" : "failed");
  // The connection is usable again either way.
  EXPECT_EQ(InsertCode(2, "after"), 1);
}

TEST_P(SQLLayerOnDriver, ResultSetsNavigateAndKeepTheirRows) {
  InsertCode(1, "one");
  InsertCode(2, "two");
  auto stmt = fConnection->PrepareStatement("SELECT name, note, big, flag, data FROM " + fTable +
                                            " WHERE code = :code OR name = :code_name ORDER BY code");
  // One parameter name begins with the other, so replacing names by plain text search would damage
  // :code_name. No row is named "none", so only code selects.
  stmt->SetIntByName("code", 1);
  stmt->SetStringByName("code_name", "none");
  auto first = stmt->ExecuteQueryPrepared();
  stmt->SetIntByName("code", 2);
  auto second = stmt->ExecuteQueryPrepared();
  // The earlier result keeps its rows after the statement ran again.
  ASSERT_EQ(first->GetCount(), 1);
  ASSERT_TRUE(first->First());
  EXPECT_EQ(first->GetString(1), "one");
  ASSERT_TRUE(second->First());
  EXPECT_EQ(second->GetString(1), "two");

  EXPECT_EQ(first->GetCurrentRow(), 0);
  EXPECT_TRUE(first->Seek(0));
  // Rows count from 0 and columns from 1, so with one row the position GetCount() is already one
  // past the end.
  EXPECT_FALSE(first->Seek(first->GetCount()));
  first->Reset();
  // -1 stands for the place before the first row, where reading a column must throw.
  EXPECT_EQ(first->GetCurrentRow(), -1);
  EXPECT_THROW(first->GetString(1), EAssertionFailed);
  ASSERT_TRUE(first->Next());
  // Five columns are selected, so 0 and 6 are the nearest numbers outside the range.
  EXPECT_THROW(first->GetString(0), EAssertionFailed);
  EXPECT_THROW(first->GetString(6), EAssertionFailed);
  // Null columns read as empty, zero and false.
  EXPECT_TRUE(first->IsNull(2));
  EXPECT_EQ(first->GetMemo(2), "");
  EXPECT_EQ(first->GetInt(3), 0);
  EXPECT_FALSE(first->GetBoolean(4));
  EXPECT_TRUE(first->GetBinaryStream(5).empty());
  EXPECT_TRUE(first->GetValue(2).IsEmpty());
  // A text that is no number does not read as one.
  EXPECT_THROW(first->GetInt(1), EConvertError);
  EXPECT_THROW(first->GetFloat(1), EConvertError);

  stmt->SetIntByName("code", 99);
  auto none = stmt->ExecuteQueryPrepared();
  EXPECT_EQ(none->GetCount(), 0);
  EXPECT_FALSE(none->First());
  // An empty result can be reset and stepped through like any other; it just has no row to give.
  none->Reset();
  EXPECT_FALSE(none->Next());
}

TEST_P(SQLLayerOnDriver, ParametersAreCheckedByNameAndIndex) {
  auto stmt = fConnection->PrepareStatement("SELECT name FROM " + fTable + " WHERE code = :c OR code = :C + 1");
  auto statement = std::dynamic_pointer_cast<TSQLPreparedStatement>(stmt);
  ASSERT_TRUE(statement);
  // Names ignore case, so :c and :C are one parameter and one value fills both places.
  EXPECT_EQ(statement->GetParamCount(), 1);
  try {
    stmt->SetIntByName("nosuch", 1);
    ADD_FAILURE() << "no exception";
  } catch (const ESQLError& e) {
    EXPECT_STREQ(e.what(), "Invalid param: nosuch");
  }
  // Parameters count from 1 and there is one, so both 0 and 2 are outside the list.
  EXPECT_THROW(stmt->SetInt(0, 1), EListError);
  EXPECT_THROW(stmt->SetInt(2, 1), EListError);
  // Never set is an error, not a silent null.
  EXPECT_THROW(stmt->ExecuteQueryPrepared(), ESQLError);
  InsertCode(5, "five");
  // With 4 the condition reads code = 4 OR code = 5, and the row is found only if the value also
  // reached :C + 1.
  stmt->SetInt(1, 4);
  auto rs = stmt->ExecuteQueryPrepared();
  ASSERT_TRUE(rs->First());
  EXPECT_EQ(rs->GetString(1), "five");
}

TEST_P(SQLLayerOnDriver, ServerErrorsAreClassified) {
  InsertCode(1, "one");
  struct TCase {
    const char* Label;
    std::function<void()> Action;
    TSQLErrorKind Kind;
  };
  // Each case runs outside a transaction; within one, PostgreSQL would answer every statement
  // after the first error with a different error.
  const TCase cases[] = {
      {"duplicate key", [&] { InsertCode(1, "again"); }, ekUniqueViolation},
      {"not null", [&] { Run("INSERT INTO " + fTable + " (name, code) VALUES ('x', NULL)"); }, ekNotNullViolation},
      {"missing table", [&] { Run("SELECT * FROM " + fTable + "_missing"); }, ekObjectNotExists},
      {"syntax", [&] { Run("SELEC 1"); }, ekSyntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    try {
      c.Action();
      ADD_FAILURE() << "no exception";
    } catch (const ESQLError& e) {
      EXPECT_EQ(e.GetKind(), c.Kind) << e.what() << " [" << e.GetSQLState() << "/" << e.GetNativeCode() << "]";
      // Running the same statement again would fail in the same way, so none of these may be
      // marked as worth repeating.
      EXPECT_FALSE(e.IsRetryable());
    }
  }
  EXPECT_TRUE(fConnection->PingServer());
}

TEST_P(SQLLayerOnDriver, LockConflictWithoutWaitingIsRetryable) {
  InsertCode(1, "one");
  auto other = fConnection->Clone();
  fConnection->BeginTransaction();
  // The update keeps its lock until the commit: on the row with the servers, on the whole database
  // with SQLite.
  auto mine = fConnection->PrepareStatement("UPDATE " + fTable + " SET name = 'mine' WHERE code = 1");
  EXPECT_EQ(mine->ExecuteUpdatePrepared(), 1);

  auto theirs = other->PrepareStatement("UPDATE " + fTable + " SET name = 'theirs' WHERE code = 1");
  // Set after the statement was prepared, so the setting must also reach existing statements.
  // Without it the update would wait for a lock that this same thread gives up only further down.
  other->SetLockWait(false);
  try {
    theirs->ExecuteUpdatePrepared();
    ADD_FAILURE() << "no exception";
  } catch (const ESQLError& e) {
    EXPECT_EQ(e.GetKind(), ekLockTimeout) << e.what() << " [" << e.GetSQLState() << "/" << e.GetNativeCode() << "]";
    EXPECT_TRUE(e.IsRetryable());
  }
  fConnection->CommitTransaction();
  // Once the lock is gone the retry succeeds.
  EXPECT_EQ(theirs->ExecuteUpdatePrepared(), 1);
}

TEST_P(SQLLayerOnDriver, ConcurrentUpdateFailsAsSerializationConflict) {
  InsertCode(1, "one");
  auto other = fConnection->Clone();
  // Without this setting InnoDB would let the update below change the newer version of the row and
  // report no conflict. It applies to this session only and is set before the transaction starts.
  if (Is("MariaDB")) Run("SET SESSION innodb_snapshot_isolation = ON");
  // SQLite's deferred transaction takes its snapshot at the first read; the
  // servers' repeatable read is snapshot isolation.
  fConnection->SetIsolationLevel(Is("SQLite") ? ilReadCommitted : ilRepeatableRead);
  fConnection->BeginTransaction();
  // The read is needed for more than the count: it fixes the snapshot before the other connection
  // changes the row.
  EXPECT_EQ(Count(), 1);
  // No transaction is open on the other connection, so this change is committed at once and is
  // newer than the snapshot.
  EXPECT_EQ(Run("UPDATE " + fTable + " SET name = 'theirs' WHERE code = 1", other), 1);
  try {
    Run("UPDATE " + fTable + " SET name = 'mine' WHERE code = 1");
    ADD_FAILURE() << "no exception";
  } catch (const ESQLError& e) {
    EXPECT_EQ(e.GetKind(), ekSerialization) << e.what() << " [" << e.GetSQLState() << "/" << e.GetNativeCode() << "]";
    EXPECT_TRUE(e.IsRetryable());
  }
  fConnection->RollbackTransaction();
}

TEST_P(SQLLayerOnDriver, DeadlockVictimGetsARetryableError) {
  if (Is("SQLite")) GTEST_SKIP() << "SQLite writers take the write lock at the start of a transaction";
  InsertCode(1, "one");
  InsertCode(2, "two");
  // The same connection as fConnection, so TearDown's rollback covers it; the clone is released
  // when the test ends.
  auto a = fConnection;
  auto b = fConnection->Clone();
  a->SetIsolationLevel(ilReadCommitted);
  b->SetIsolationLevel(ilReadCommitted);
  auto update = [&](const ISQLConnectionPtr& c, int code) {
    auto s = c->PrepareStatement("UPDATE " + fTable + " SET name = 'x' WHERE code = :code");
    s->SetIntByName("code", code);
    s->ExecuteUpdatePrepared();
  };
  a->BeginTransaction();
  b->BeginTransaction();
  // First a locks row 1 and b locks row 2; only after both hold their locks do they reach for each
  // other's row.
  update(a, 1);
  update(b, 2);
  // Each now waits for the other's row: whatever the order, one is the victim.
  std::optional<ESQLError> errorA, errorB;
  // The second updates block each other, so they need two threads: a runs in the new one, b in
  // this one. Each thread uses only its own connection and writes only its own error.
  std::thread t([&] {
    try {
      update(a, 2);
    } catch (const ESQLError& e) {
      errorA = e;
      // The victim rolls back at once, which frees its row and lets the other update, and so the
      // join, finish.
      a->RollbackTransaction();
    }
  });
  try {
    update(b, 1);
  } catch (const ESQLError& e) {
    errorB = e;
    b->RollbackTransaction();
  }
  // errorA is written by the thread and may be read only after the join.
  t.join();
  // Exactly one side must have failed: two errors or none are both wrong. The side without an
  // error still has its transaction open and commits it at the end.
  ASSERT_NE(errorA.has_value(), errorB.has_value());
  const ESQLError& e = errorA ? *errorA : *errorB;
  EXPECT_EQ(e.GetKind(), ekDeadlock) << e.what() << " [" << e.GetSQLState() << "/" << e.GetNativeCode() << "]";
  EXPECT_TRUE(e.IsRetryable());
  (errorA ? b : a)->CommitTransaction();
}

TEST_P(SQLLayerOnDriver, WrongPasswordFailsWithoutShowingIt) {
  if (Is("SQLite")) GTEST_SKIP() << "SQLite has no login";
  TSQLConnectionDefinition definition(fDefinition);
  // Putting a prefix in front makes it differ from the right password whatever that is, even an
  // empty one.
  std::string wrong = "Wr0ng-" + definition.Get("Password");
  std::string text;
  // Every other entry is copied unchanged, so the login is the only thing that can fail.
  for (auto& [key, value] : definition.Values()) text += key + "=" + (key == "Password" ? wrong : value) + ";";
  try {
    CreateSQLConnection(text);
    ADD_FAILURE() << "no exception";
  } catch (const ESQLError& e) {
    // The message may name the server or the user, but must not contain the password that was
    // tried.
    EXPECT_EQ(std::string(e.what()).find(wrong), std::string::npos) << e.what();
    EXPECT_TRUE(e.GetKind() == ekLoginFailed || e.GetKind() == ekConnectionFailed) << e.GetKind();
  }
}

// ---------------------------------------------------------------------------
// SQLite only

class SQLiteFeatures : public ::testing::Test {
 protected:
  // An in-memory database belongs to its connection and vanishes with it, so each test starts
  // empty and needs no TearDown.
  void SetUp() override { fConnection = CreateSQLConnection("DriverID=SQLite;Database=:memory:"); }
  ISQLConnectionPtr fConnection;
};

TEST_F(SQLiteFeatures, ColumnAliasWithTypeGivesTheColumnThatType) {
  auto rs = fConnection
                ->PrepareStatement(
                    "SELECT '2024-01-02 03:04:05' AS \"value::DATETIME\", 1 AS \"flag::BOOLEAN\", "
                    "'2024-01-02' AS plain")
                ->ExecuteQueryPrepared();
  ASSERT_TRUE(rs->First());
  // The part from "::" on is taken off the name and read as the type: "value::DATETIME" gives the
  // name value and the type ftDateTime.
  EXPECT_EQ(rs->GetColumnName(1), "value");
  EXPECT_EQ(rs->GetColumnFieldType(1), ftDateTime);
  EXPECT_EQ(SQLTimestampText(rs->GetTimestamp(1)), "2024-01-02 03:04:05");
  EXPECT_TRUE(std::holds_alternative<TVariantDate>(rs->GetValue(1)));
  EXPECT_EQ(rs->GetColumnName(2), "flag");
  EXPECT_EQ(rs->GetColumnFieldType(2), ftBoolean);
  // SQLite itself returns the integer 1; the type in the alias is what makes it a bool.
  EXPECT_TRUE(std::holds_alternative<bool>(rs->GetValue(2)));
  // Without a type the text stays text, and still reads as a date on request.
  EXPECT_EQ(rs->GetColumnFieldType(3), ftWideString);
  EXPECT_TRUE(rs->GetValue(3).IsString());
  EXPECT_EQ(SQLDateText(rs->GetDate(3)), "2024-01-02");
}

TEST_F(SQLiteFeatures, CaseInsensitiveCollationCoversUnicode) {
  struct TCase {
    const char* A;
    const char* B;
    int Expected;  // sign of the comparison
  };
  // The pair "a" and "B" checks the order as well as equality: by bytes "a" (97) comes after "B"
  // (66), but without case it comes before. "ab" against "A" shows that a longer text follows its
  // own prefix.
  const TCase cases[] = {
      {"abc", "ABC", 0}, {"Äpfel", "äPFEL", 0}, {"ΩΜΈΓΑ", "ωμέγα", 0}, {"a", "B", -1}, {"b", "A", 1}, {"ab", "A", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " / " + c.B);
    // Turns the comparison into 0, -1 or 1, with ELSE standing for greater. The collation is named
    // in both comparisons, as it applies only to the one it is written in.
    auto stmt = fConnection->PrepareStatement(
        "SELECT CASE WHEN :a = :b COLLATE W32CompareNoCase THEN 0 "
        "WHEN :a < :b COLLATE W32CompareNoCase THEN -1 ELSE 1 END");
    stmt->SetStringByName("a", c.A);
    stmt->SetStringByName("b", c.B);
    auto rs = stmt->ExecuteQueryPrepared();
    ASSERT_TRUE(rs->First());
    EXPECT_EQ(rs->GetInt(1), c.Expected);
  }
}

TEST_F(SQLiteFeatures, OnlyOneStatementPerCommand) {
  // SQLite would run the first and silently drop the rest.
  EXPECT_THROW(fConnection->PrepareStatement("CREATE TABLE a (x INT); CREATE TABLE b (x INT)")->ExecuteUpdatePrepared(),
               ESQLError);
}

// A text prepared again (as a store of many rows does) gets statements of
// its own: the parameters of one never reach another.
TEST_F(SQLiteFeatures, TextsPreparedAgainKeepTheirOwnParameters) {
  // The first parameter appears twice but is set once, so 1 and 2 give "1-2-1".
  const std::string select = "SELECT :a || '-' || :b || '-' || :a";
  // Longer texts are prepared the same way, though not kept.
  const std::string longSelect = "SELECT :a || '-' || :b /*" + std::string(5000, '-') + "*/";
  // Both lengths must behave alike from the caller's side; the size in the trace tells which one
  // failed.
  for (const std::string& text : {select, longSelect}) {
    SCOPED_TRACE(text.size());
    // Both statements exist before either gets values, and the sets and reads below alternate, so
    // a shared statement would mix them up.
    auto first = fConnection->PrepareStatement(text);
    auto second = fConnection->PrepareStatement(text);
    first->SetStringByName("a", "1");
    first->SetStringByName("b", "2");
    second->SetStringByName("A", "x");
    second->SetNullByName("b", ftString);
    auto one = first->ExecuteQueryPrepared(), other = second->ExecuteQueryPrepared();
    ASSERT_TRUE(one->First());
    ASSERT_TRUE(other->First());
    EXPECT_EQ(one->GetString(1), text == select ? "1-2-1" : "1-2");
    EXPECT_TRUE(other->IsNull(1)) << "NULL makes the whole text NULL";
    // Prepared after the others have run with values set: if their statement were handed on with
    // its values, this one would run and not throw.
    auto third = fConnection->PrepareStatement(text);
    EXPECT_THROW(third->ExecuteQueryPrepared(), ESQLError) << "its parameters were never set";
  }
  // Done twice because a text that was refused must be refused again and not be accepted from an
  // earlier attempt.
  for (int round = 0; round < 2; ++round)
    EXPECT_THROW(fConnection->PrepareStatement("SELECT 1; SELECT 2")->ExecuteQueryPrepared(), ESQLError) << round;
}

TEST(SQLConnectionOpening, BadDefinitionsFailWhenOpening) {
  EXPECT_THROW(CreateSQLConnection("DriverID=Nonesuch;Database=x"), ESQLError);
  try {
    // ReadWrite opens only an existing database, and the folder is missing too, so the error has
    // to come from opening and not from a first statement.
    CreateSQLConnection("DriverID=SQLite;Database=/nonexistent/folder/x.db;OpenMode=ReadWrite");
    ADD_FAILURE() << "no exception";
  } catch (const ESQLError& e) {
    EXPECT_EQ(e.GetKind(), ekConnectionFailed);
  }
  // Starts with an entry that must be gone afterwards: the list is replaced and not added to.
  std::vector<std::string> ids{"stale"};
  ListSQLDriverIDs(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"SQLite", "PG", "MySQL", "MSSQL", "ODBC"}));
}

}  // namespace
}  // namespace skarvel
