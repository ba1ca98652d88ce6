// The ODBC driver on unixODBC: Microsoft SQL Server ("MSSQL", through the
// ODBC driver named by SetMSSQLODBCDriver) and any other server behind an
// ODBC data source ("ODBC"; its dialect from the RDBMS key). Text goes
// through the wide API as UTF-16.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"
#include "Sql/SimpleSQL.h"

namespace skarvel {

namespace {

constexpr SQLULEN kTxnSnapshot = 32;  // SQL Server's snapshot isolation attribute value
// SQL Server's own type code, outside the standard ODBC set: FieldTypeOf maps it to ftTime, and
// ReadCell fetches it as text and parses it.
constexpr SQLSMALLINT kSQLServerTime2 = -154;
constexpr SQLSMALLINT kSQLServerXML = -152;

// ---- UTF-8 <-> UTF-16

std::basic_string<SQLWCHAR> ToWide(const std::string& iText) {
  // A byte that cannot start a sequence, or a sequence cut off by the end of the text, becomes one
  // U+FFFD and moves on by one byte, so the loop ends on any input.
  std::basic_string<SQLWCHAR> result;
  result.reserve(iText.size());
  size_t i = 0;
  auto s = reinterpret_cast<const unsigned char*>(iText.data());
  while (i < iText.size()) {
    unsigned char c = s[i];
    char32_t cp;
    // The top bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A stray
    // continuation byte such as 0x82 matches no pattern and gives 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > iText.size()) {
      cp = 0xFFFD;
      len = 1;
    } else {
      // Keeps the payload bits of the lead byte, then adds six per following byte: E2 82 AC gives
      // 0x02, 0x82 and finally 0x20AC, the euro sign.
      cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    i += len;
    // Code points past the 16-bit range need a surrogate pair: U+1F600 less 0x10000 is 0xF600,
    // which gives D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      result += static_cast<SQLWCHAR>(0xD800 + (cp >> 10));
      result += static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF));
    } else {
      result += static_cast<SQLWCHAR>(cp);
    }
  }
  return result;
}

// The reverse of ToWide. iLength counts UTF-16 units, not bytes, and no terminator is looked for,
// so callers must pass the exact length.
std::string ToUTF8(const SQLWCHAR* iText, size_t iLength) {
  std::string result;
  result.reserve(iLength);
  for (size_t i = 0; i < iLength; ++i) {
    char32_t cp = iText[i];
    // A pair is joined only when its second half lies inside the text. A lone surrogate falls
    // through and is written in the three-byte form.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < iLength && iText[i + 1] >= 0xDC00 && iText[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i skips the second
      // half, which is already used.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (iText[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      result += static_cast<char>(cp);
    } else if (cp < 0x800) {
      result += static_cast<char>(0xC0 | (cp >> 6));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      result += static_cast<char>(0xE0 | (cp >> 12));
      result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      result += static_cast<char>(0xF0 | (cp >> 18));
      result += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return result;
}

// ---- errors

[[noreturn]] void Raise(SQLSMALLINT iType, SQLHANDLE iHandle, TSQLDialect iDialect, TSQLErrorKind iDefault = ekOther) {
  // Joins the diagnostic records of the handle into one message, a line for each, and throws. It
  // must run before the handle is freed, since the records go with it; hence the callers that
  // catch, free and rethrow.
  std::string message, state;
  int native = 0;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR sqlState[6] = {};
    SQLINTEGER code = 0;
    SQLWCHAR text[1024];
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(iType, iHandle, record, sqlState, &code, text,
                                  static_cast<SQLSMALLINT>(sizeof text / sizeof text[0]), &length);
    // Record numbers start at 1, and the loop stops at the first number without a record.
    if (!SQL_SUCCEEDED(rc)) break;
    // Only the first record supplies the state and the native code that classify the error; ODBC
    // puts the most important record first. Later ones add only their text.
    if (record == 1) {
      state = ToUTF8(sqlState, 5);
      native = static_cast<int>(code);
    }
    if (!message.empty()) message += '\n';
    // The reported length is that of the full message, even when it was cut to fit, so it is
    // capped at the 1023 units the buffer holds besides the terminator.
    message += ToUTF8(text, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), 1023));
  }
  if (message.empty()) message = "ODBC call failed";
  TSQLErrorKind kind = ClassifySQLError(iDialect, state, native);
  // The caller's default applies only when the state and code say nothing more exact, so a failed
  // login keeps its own kind if ClassifySQLError finds one.
  throw ESQLError(message, kind == ekOther ? iDefault : kind, state, native);
}

// ---- the shared environment

class TODBCEnvironment {
 public:
  TODBCEnvironment() {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv)))
      throw ESQLError("Cannot create the ODBC environment", ekConnectionFailed);
    // The version must be declared before a connection handle is allocated from this environment,
    // or the driver manager refuses the allocation. It also selects the ODBC 3 codes for dates and
    // times that FieldTypeOf expects.
    SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  }
  ~TODBCEnvironment() { SQLFreeHandle(SQL_HANDLE_ENV, fEnv); }
  SQLHENV Handle() const { return fEnv; }

  // Connections that live at the same time share one environment. Only a weak pointer is kept
  // here, so the environment is freed with its last connection and the next call makes a new one.
  static std::shared_ptr<TODBCEnvironment> Get() {
    static std::mutex lock;
    static std::weak_ptr<TODBCEnvironment> current;
    // Held over both the look and the creation; otherwise two threads could each find nothing and
    // make an environment of their own.
    std::lock_guard<std::mutex> guard(lock);
    auto env = current.lock();
    if (!env) {
      env = std::make_shared<TODBCEnvironment>();
      current = env;
    }
    return env;
  }

 private:
  SQLHENV fEnv = SQL_NULL_HENV;
};

// Case does not matter, and a missing or unknown name gives sdOther.
TSQLDialect DialectOfRDBMS(const std::string& iName) {
  const std::string n = LowerCaseASCII(iName);
  if (n == "postgresql" || n == "pg" || n == "postgres") return sdPG;
  if (n == "mssql" || n == "sqlserver" || n == "microsoft sql server") return sdMSSQL;
  if (n == "mysql" || n == "mariadb") return sdMySQL;
  if (n == "sqlite") return sdSQLite;
  return sdOther;
}

// Maps a described column type to the field type shown to callers. The unsigned flag matters up to
// 32 bits; a SQL_BIGINT is ftLargeint either way.
TFieldType FieldTypeOf(SQLSMALLINT iType, bool iUnsigned) {
  switch (iType) {
    case SQL_BIT:
      return ftBoolean;
    case SQL_TINYINT:
      return iUnsigned ? ftByte : ftShortint;
    case SQL_SMALLINT:
      return iUnsigned ? ftWord : ftSmallint;
    case SQL_INTEGER:
      return iUnsigned ? ftLongWord : ftInteger;
    case SQL_BIGINT:
      return ftLargeint;
    case SQL_REAL:
      return ftSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return ftFloat;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return ftBCD;
    case SQL_TYPE_DATE:
      return ftDate;
    case SQL_TYPE_TIME:
    case kSQLServerTime2:
      return ftTime;
    case SQL_TYPE_TIMESTAMP:
      return ftDateTime;
    case SQL_CHAR:
    case SQL_VARCHAR:
      return ftString;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      return ftWideString;
    case SQL_LONGVARCHAR:
      return ftMemo;
    case SQL_WLONGVARCHAR:
      return ftWideMemo;
    case SQL_BINARY:
    case SQL_VARBINARY:
      return ftVarBytes;
    case SQL_LONGVARBINARY:
      return ftBlob;
    case SQL_GUID:
      return ftGuid;
    case kSQLServerXML:
      return ftDBaseOle;
    default:
      // The interval codes of ODBC are consecutive, from year to minute-to-second, so a range test
      // covers them.
      if (iType >= SQL_INTERVAL_YEAR && iType <= SQL_INTERVAL_MINUTE_TO_SECOND) return ftOraInterval;
      return ftUnknown;
  }
}

// Chooses the SQL type for binding a null, which has no value to take it from. Unsigned types go
// to the next wider signed one: ftWord reaches 65535, too much for SQL_SMALLINT, so it becomes
// SQL_INTEGER. Types not listed are bound as SQL_WVARCHAR.
SQLSMALLINT NullSQLType(TFieldType iType) {
  switch (iType) {
    case ftBoolean:
      return SQL_BIT;
    case ftSmallint:
    case ftShortint:
    case ftByte:
      return SQL_SMALLINT;
    case ftInteger:
    case ftWord:
      return SQL_INTEGER;
    case ftLargeint:
    case ftAutoInc:
    case ftLongWord:
      return SQL_BIGINT;
    case ftSingle:
    case ftFloat:
    case ftExtended:
      return SQL_DOUBLE;
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return SQL_DECIMAL;
    case ftDate:
      return SQL_TYPE_DATE;
    case ftTime:
      return SQL_TYPE_TIME;
    case ftDateTime:
    case ftTimeStamp:
      return SQL_TYPE_TIMESTAMP;
    case ftBytes:
    case ftVarBytes:
      return SQL_VARBINARY;
    case ftBlob:
    case ftOraBlob:
    case ftGraphic:
      return SQL_LONGVARBINARY;
    case ftMemo:
    case ftWideMemo:
    case ftOraClob:
      return SQL_WLONGVARCHAR;
    default:
      return SQL_WVARCHAR;
  }
}

// Owns one connection handle and runs transactions and direct statements on it. Commands get a
// shared pointer to it from CreateCommand, so it must itself be created through a shared pointer,
// and it stays open as long as a command needs it.
class TODBCConnection final : public TSQLDriverConnection, public std::enable_shared_from_this<TODBCConnection> {
 public:
  TODBCConnection(const TSQLConnectionDefinition& iDefinition, const std::string& iDriverID,
                  const std::string& iMSSQLDriver)
      : fEnvironment(TODBCEnvironment::Get()), fDriverID(iDriverID) {
    // The MSSQL driver fixes the dialect; the RDBMS key counts only for other data sources.
    fDialect = iDriverID == "MSSQL" ? sdMSSQL : DialectOfRDBMS(iDefinition.Get("RDBMS"));
    // No connection handle exists if this fails, so the error is read from the environment.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, fEnvironment->Handle(), &fDbc)))
      Raise(SQL_HANDLE_ENV, fEnvironment->Handle(), fDialect, ekConnectionFailed);
    auto timeout = static_cast<SQLULEN>(iDefinition.GetInt("LoginTimeout", 10));
    // Takes effect only when set before connecting. ODBC passes integer attributes in the pointer
    // argument itself, so the cast number is the value and not an address.
    SQLSetConnectAttr(fDbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
    auto text = ToWide(BuildODBCConnectionString(iDefinition, iDriverID, iMSSQLDriver));
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // Lengths are in characters, as the wide API wants. With SQL_DRIVER_NOPROMPT, a driver that
    // lacks a setting fails instead of opening a dialog.
    SQLRETURN rc =
        SQLDriverConnectW(fDbc, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()), out,
                          static_cast<SQLSMALLINT>(sizeof out / sizeof out[0]), &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      // The destructor does not run for a constructor that throws, so the handle is freed here,
      // after Raise has read its diagnostics.
      try {
        Raise(SQL_HANDLE_DBC, fDbc, fDialect, ekConnectionFailed);
      } catch (...) {
        SQLFreeHandle(SQL_HANDLE_DBC, fDbc);
        throw;
      }
    }
  }

  ~TODBCConnection() override {
    // A connected handle cannot be freed, so the disconnect comes first.
    SQLDisconnect(fDbc);
    SQLFreeHandle(SQL_HANDLE_DBC, fDbc);
  }

  SQLHDBC Dbc() const { return fDbc; }

  std::string GetDriverID() const override { return fDriverID; }
  TSQLDialect GetDialect() const override { return fDialect; }
  // Question marks carry no number, which is why TODBCCommand::Run binds a value for each
  // occurrence of a parameter.
  TSQLMarkerStyle GetMarkerStyle() const override { return msQuestion; }

  // Makes a real round trip to the server. An ESQLError becomes false; other exceptions pass
  // through.
  bool Ping() override {
    try {
      Run("SELECT 1");
      return true;
    } catch (const ESQLError&) {
      return false;
    }
  }

  // Only records the wish. ApplyLockWait sends it before the next prepare, execution, direct
  // statement or transaction start.
  void SetLockWait(bool iWait) override { fLockWait = iWait; }

  // Sends the lock setting only when the session's known state differs from the wanted one, which
  // saves a round trip per statement. After a rollback the state is -1, which equals neither 0 nor
  // 1 and so forces a resend.
  void ApplyLockWait() {
    int wanted = fLockWait ? 1 : 0;
    if (wanted == fAppliedLockWait) return;
    std::string sql = SQLLockWaitText(fDialect, fLockWait);
    // A dialect without such a setting gives an empty text; nothing is sent, yet the state counts
    // as applied. If Run throws, the old state stays and the next call tries again.
    if (!sql.empty()) Run(sql);
    fAppliedLockWait = wanted;
  }

  // The order matters: the lock setting goes out while autocommit is still on, and the isolation
  // level must be set before a transaction is open.
  void StartTransaction(TSQLIsolationLevel iLevel) override {
    ApplyLockWait();
    // Zero means that no level was asked for, and the connection keeps the one it has.
    SQLULEN level = 0;
    switch (iLevel) {
      case ilDirtyRead:
        level = SQL_TXN_READ_UNCOMMITTED;
        break;
      case ilReadCommitted:
        level = SQL_TXN_READ_COMMITTED;
        break;
      case ilRepeatableRead:
        level = SQL_TXN_REPEATABLE_READ;
        break;
      case ilSnapshot:
        // The snapshot attribute is known to SQL Server's driver only; other dialects get
        // repeatable read in its place.
        level = fDialect == sdMSSQL ? kTxnSnapshot : SQL_TXN_REPEATABLE_READ;
        break;
      case ilSerializable:
        level = SQL_TXN_SERIALIZABLE;
        break;
      default:
        break;
    }
    if (level) Check(SQLSetConnectAttr(fDbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(level), 0));
    // Sends no BEGIN: with autocommit off, the next statement opens the transaction.
    Check(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
  }

  void Commit() override { EndTransaction(SQL_COMMIT); }

  void Rollback() override {
    // The rollback may have undone the lock setting, so its state becomes unknown. This is set
    // first so that it holds even if ending the transaction throws.
    fAppliedLockWait = -1;
    EndTransaction(SQL_ROLLBACK);
  }

  void ExecuteDirect(const std::string& iSQL) override {
    ApplyLockWait();
    Run(iSQL);
    // A prefix test: it also matches a text such as "ROLLBACK TO x", since a partial rollback can
    // undo the setting as well.
    if (iSQL.rfind("ROLLBACK", 0) == 0) fAppliedLockWait = -1;
  }

  std::unique_ptr<TSQLDriverCommand> CreateCommand(const TSQLPreprocessed& iSQL) override;

  void Check(SQLRETURN iResult) {
    if (!SQL_SUCCEEDED(iResult)) Raise(SQL_HANDLE_DBC, fDbc, fDialect);
  }

 private:
  void EndTransaction(SQLSMALLINT iCompletion) {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, fDbc, iCompletion);
    SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    Check(rc);
  }

  // Runs a text on a statement handle of its own, without parameters, and drops any result. It
  // does not call ApplyLockWait, which itself runs through here and would recurse.
  void Run(const std::string& iSQL) {
    SQLHSTMT stmt;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &stmt));
    auto text = ToWide(iSQL);
    SQLRETURN rc = SQLExecDirectW(stmt, text.data(), static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA is no error: ODBC 3 returns it for an UPDATE or DELETE that touched no row.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      try {
        Raise(SQL_HANDLE_STMT, stmt, fDialect);
      } catch (...) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw;
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }

  // Released only after the destructor body has freed fDbc, as a connection handle must not
  // outlive its environment.
  std::shared_ptr<TODBCEnvironment> fEnvironment;
  std::string fDriverID;
  TSQLDialect fDialect = sdOther;
  SQLHDBC fDbc = SQL_NULL_HDBC;
  // The wanted state; fAppliedLockWait below is what the session was last told. They may differ
  // until ApplyLockWait runs.
  bool fLockWait = true;
  int fAppliedLockWait = 1;  // 1 waiting (the server's default), 0 not, -1 unknown
};

// The buffers of one parameter, alive until the statement has run.
struct TODBCParamBuffer {
  // Only the member that fits the value's kind is filled. The driver gets its address at binding
  // and reads it at execution, so the struct must not move in between.
  std::basic_string<SQLWCHAR> Wide;
  int64_t Int = 0;
  double Float = 0;
  unsigned char Bit = 0;
  SQL_DATE_STRUCT Date{};
  SQL_TIME_STRUCT Time{};
  SQL_TIMESTAMP_STRUCT Timestamp{};
  // For texts and bytes the length in bytes, or SQL_NULL_DATA for a null. It is bound by address
  // like the value.
  SQLLEN Indicator = 0;
};

// One prepared statement that can run many times. Prepare must succeed before Execute or Open,
// because both go through Run, which binds to fStmt.
class TODBCCommand final : public TSQLDriverCommand {
 public:
  TODBCCommand(std::shared_ptr<TODBCConnection> iConnection, TSQLPreprocessed iSQL)
      : fConnection(std::move(iConnection)), fSQL(std::move(iSQL)) {}

  ~TODBCCommand() override {
    // Runs before fConnection is released, so the statement goes before its connection even when
    // this command held the last reference.
    if (fStmt) SQLFreeHandle(SQL_HANDLE_STMT, fStmt);
  }

  // The parameters are not needed here, since ODBC learns their types when Run binds them. A
  // second call does nothing.
  void Prepare(const std::vector<TSQLParam>&) override {
    if (fStmt) return;
    fConnection->ApplyLockWait();
    SQLHSTMT stmt;
    fConnection->Check(SQLAllocHandle(SQL_HANDLE_STMT, fConnection->Dbc(), &stmt));
    auto text = ToWide(fSQL.SQL);
    if (!SQL_SUCCEEDED(SQLPrepareW(stmt, text.data(), static_cast<SQLINTEGER>(text.size())))) {
      try {
        Raise(SQL_HANDLE_STMT, stmt, fConnection->GetDialect());
      } catch (...) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw;
      }
    }
    // Stored only once prepared, so that after a failure fStmt is still null and Prepare can be
    // called again.
    fStmt = stmt;
  }

  int64_t Execute(const std::vector<TSQLParam>& iParams) override {
    SQLRETURN rc = Run(iParams);
    SQLLEN rows = 0;
    // Must come before Close, which moves past this result. For a batch this is the count of its
    // first result.
    if (rc != SQL_NO_DATA) SQLRowCount(fStmt, &rows);
    Close();
    // Drivers report -1 when they know no count; callers see 0.
    return rows < 0 ? 0 : static_cast<int64_t>(rows);
  }

  // Copies the whole result into a table and closes the cursor, so the statement is free to run
  // again once this returns.
  std::unique_ptr<TSQLTable> Open(const std::vector<TSQLParam>& iParams) override {
    SQLRETURN rc = Run(iParams);
    auto table = std::make_unique<TSQLTable>();
    // Skip the row counts of a batch up to its first result with columns.
    SQLSMALLINT count = 0;
    while (rc != SQL_NO_DATA) {
      Check(SQLNumResultCols(fStmt, &count));
      if (count > 0) break;
      // Ends with SQL_NO_DATA when the batch has no further result. If none had columns, count is
      // still 0 and the caller gets a table without columns or rows.
      rc = SQLMoreResults(fStmt);
      if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Check(rc);
    }
    if (count <= 0) {
      Close();
      return table;
    }
    std::vector<SQLSMALLINT> types(static_cast<size_t>(count));
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
      SQLWCHAR name[256];
      SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      Check(SQLDescribeColW(fStmt, c, name, 256, &nameLength, &type, &size, &digits, &nullable));
      SQLLEN isUnsigned = SQL_FALSE;
      // The result is not checked on purpose of the default: if a driver does not answer,
      // isUnsigned stays SQL_FALSE and the column counts as signed.
      SQLColAttributeW(fStmt, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
      types[c - 1] = type;
      // nameLength is the full length even if the name was cut, so it is capped at the 255 units
      // that fit beside the terminator.
      table->Columns.push_back({ToUTF8(name, std::min<size_t>(static_cast<size_t>(nameLength), 255)),
                                FieldTypeOf(type, isUnsigned == SQL_TRUE)});
    }
    while (true) {
      rc = SQLFetch(fStmt);
      if (rc == SQL_NO_DATA) break;
      Check(rc);
      std::vector<TSQLValue> row(static_cast<size_t>(count));
      // Cells are read from left to right because many drivers allow SQLGetData only in ascending
      // column order.
      for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) row[c - 1] = ReadCell(c, types[c - 1]);
      table->Rows.push_back(std::move(row));
    }
    Close();
    return table;
  }

 private:
  void Check(SQLRETURN iResult) {
    if (!SQL_SUCCEEDED(iResult)) Raise(SQL_HANDLE_STMT, fStmt, fConnection->GetDialect());
  }

  void Close() {
    // Drain the remaining results of a batch, then close the cursor.
    while (SQL_SUCCEEDED(SQLMoreResults(fStmt))) {
    }
    SQLFreeStmt(fStmt, SQL_CLOSE);
    // The buffers bound in Run are gone once it returns, so their addresses must not stay on the
    // statement. The statement itself stays prepared.
    SQLFreeStmt(fStmt, SQL_RESET_PARAMS);
  }

  // Reads a long value in pieces; false for a null.
  bool GetLong(SQLUSMALLINT iColumn, SQLSMALLINT iCType, std::string& oBytes) {
    oBytes.clear();
    char buffer[8192];
    // The driver ends every piece of character data with a terminator, which must not get into the
    // value. Of 8192 bytes, 8191 are usable for SQL_C_CHAR and all of them for binary data.
    size_t terminator = iCType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : iCType == SQL_C_CHAR ? 1 : 0;
    while (true) {
      SQLLEN indicator = 0;
      SQLRETURN rc = SQLGetData(fStmt, iColumn, iCType, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA) break;
      Check(rc);
      // An indicator of null can only come with the first piece, so nothing has been collected
      // yet.
      if (indicator == SQL_NULL_DATA) return false;
      size_t room = sizeof buffer - terminator;
      // The indicator tells how much was left before this call, not how much was written. For
      // 10000 bytes of SQL_C_CHAR the first call reports 10000 and yields 8191, the second reports
      // 1809 and yields them all.
      size_t got =
          indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room ? room : static_cast<size_t>(indicator);
      if (iCType == SQL_C_WCHAR) got -= got % sizeof(SQLWCHAR);
      oBytes.append(buffer, got);
      // Plain success marks the last piece; a cut piece returns SQL_SUCCESS_WITH_INFO, and the
      // loop goes on.
      if (rc == SQL_SUCCESS) break;
    }
    return true;
  }

  // T must be the C type that iCType names: for types of fixed size ODBC ignores the buffer length
  // and writes the full type. Returns false for a null.
  template <class T>
  bool GetFixed(SQLUSMALLINT iColumn, SQLSMALLINT iCType, T& oValue) {
    SQLLEN indicator = 0;
    Check(SQLGetData(fStmt, iColumn, iCType, &oValue, sizeof oValue, &indicator));
    return indicator != SQL_NULL_DATA;
  }

  // Picks the C type to fetch by the column's SQL type. An empty TSQLValue stands for null.
  TSQLValue ReadCell(SQLUSMALLINT c, SQLSMALLINT iType) {
    switch (iType) {
      case SQL_BIT: {
        unsigned char v = 0;
        return GetFixed(c, SQL_C_BIT, v) ? TSQLValue::Boolean(v != 0) : TSQLValue{};
      }
      case SQL_TINYINT:
      case SQL_SMALLINT:
      case SQL_INTEGER:
      case SQL_BIGINT: {
        // All integer widths are fetched as 64 bits and widened by the driver, so an unsigned
        // 32-bit value such as 4000000000 keeps its sign.
        int64_t v = 0;
        return GetFixed(c, SQL_C_SBIGINT, v) ? TSQLValue::Integer(v) : TSQLValue{};
      }
      case SQL_REAL:
      case SQL_FLOAT:
      case SQL_DOUBLE: {
        double v = 0;
        return GetFixed(c, SQL_C_DOUBLE, v) ? TSQLValue::Float64(v) : TSQLValue{};
      }
      case SQL_TYPE_DATE: {
        SQL_DATE_STRUCT d{};
        if (!GetFixed(c, SQL_C_TYPE_DATE, d)) return {};
        TDateTime v;
        // A date that cannot be encoded comes back as an empty value, just as a null does.
        if (!TryEncodeDateTime({d.year, d.month, d.day, 0, 0, 0, 0}, v)) return {};
        return TSQLValue::DateTime(TSQLValue::vkDate, v);
      }
      case SQL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT t{};
        if (!GetFixed(c, SQL_C_TYPE_TIMESTAMP, t)) return {};
        TDateTime v;
        // ODBC counts the fraction in nanoseconds: 123456700 becomes 123 milliseconds, and the
        // finer digits are cut.
        if (!TryEncodeDateTime(
                {t.year, t.month, t.day, t.hour, t.minute, t.second, static_cast<int>(t.fraction / 1000000)}, v))
          return {};
        return TSQLValue::DateTime(TSQLValue::vkDateTime, v);
      }
      case SQL_BINARY:
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY: {
        std::string bytes;
        return GetLong(c, SQL_C_BINARY, bytes) ? TSQLValue::Bytes(std::move(bytes)) : TSQLValue{};
      }
      case SQL_DECIMAL:
      case SQL_NUMERIC: {
        // Decimals travel as text, because a double could not hold all their digits.
        std::string text;
        return GetLong(c, SQL_C_CHAR, text) ? TSQLValue::String(std::move(text)) : TSQLValue{};
      }
      default: {
        std::string wide;
        if (!GetLong(c, SQL_C_WCHAR, wide)) return {};
        // Converted only after all pieces are joined, so a surrogate pair split between two pieces
        // is whole again.
        std::string text = ToUTF8(reinterpret_cast<const SQLWCHAR*>(wide.data()), wide.size() / sizeof(SQLWCHAR));
        TSQLValue parsed;
        // Times (also SQL Server's time(n)) arrive as text here.
        if ((iType == SQL_TYPE_TIME || iType == kSQLServerTime2) && TryParseSQLDateTime(text, parsed)) return parsed;
        return TSQLValue::String(std::move(text));
      }
    }
  }

  // Binds the values, executes and returns the code, so that callers can tell SQL_NO_DATA from a
  // result.
  SQLRETURN Run(const std::vector<TSQLParam>& iParams) {
    fConnection->ApplyLockWait();
    size_t n = fSQL.Occurrences.size();
    // Sized once and not grown afterwards, because the driver holds addresses into these elements
    // until SQLExecute returns.
    std::vector<TODBCParamBuffer> buffers(n);
    for (size_t i = 0; i < n; ++i) {
      // Occurrences maps each marker to a parameter: with 0, 1, 0 there are three markers, and the
      // first parameter is bound twice. Marker numbers start at 1.
      const TSQLParam& p = iParams[static_cast<size_t>(fSQL.Occurrences[i])];
      const TSQLValue& v = p.Value;
      TODBCParamBuffer& b = buffers[i];
      auto index = static_cast<SQLUSMALLINT>(i + 1);
      SQLRETURN rc = SQL_SUCCESS;
      switch (v.Kind) {
        case TSQLValue::vkNull: {
          b.Indicator = SQL_NULL_DATA;
          SQLSMALLINT type = NullSQLType(p.FieldType);
          // Some drivers check the size even of a null.
          SQLULEN size = type == SQL_TYPE_TIMESTAMP ? 23
                         : type == SQL_TYPE_DATE    ? 10
                         : type == SQL_TYPE_TIME    ? 8
                         : type == SQL_DECIMAL      ? 18
                                                    : 1;
          // Matches the size of 23 above, the length of "2024-01-31 12:30:45.678" with its three
          // fraction digits.
          SQLSMALLINT digits = type == SQL_TYPE_TIMESTAMP ? 3 : 0;
          rc = SQLBindParameter(fStmt, index, SQL_PARAM_INPUT, SQL_C_DEFAULT, type, size, digits, nullptr, 0,
                                &b.Indicator);
          break;
        }
        case TSQLValue::vkBoolean:
          b.Bit = v.Int ? 1 : 0;
          rc = SQLBindParameter(fStmt, index, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &b.Bit, 0, nullptr);
          break;
        case TSQLValue::vkInteger:
          b.Int = v.Int;
          rc = SQLBindParameter(fStmt, index, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &b.Int, 0, nullptr);
          break;
        case TSQLValue::vkFloat:
          b.Float = v.Float;
          rc = SQLBindParameter(fStmt, index, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &b.Float, 0, nullptr);
          break;
        case TSQLValue::vkText: {
          b.Wide = ToWide(v.Text);
          // The indicator is in bytes while the column size below is in characters: "abc" gives 6
          // here and 3 there.
          b.Indicator = static_cast<SQLLEN>(b.Wide.size() * sizeof(SQLWCHAR));
          bool isLong = p.FieldType == ftWideMemo || p.FieldType == ftMemo || b.Wide.size() > 4000;
          // Takes the larger of the declared size and the real length, and at least 1, so that an
          // empty text does not give a size of zero.
          SQLULEN size = std::max<SQLULEN>(std::max<SQLULEN>(b.Wide.size(), static_cast<SQLULEN>(p.Size)), 1);
          rc = SQLBindParameter(fStmt, index, SQL_PARAM_INPUT, SQL_C_WCHAR, isLong ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                                size, 0, b.Wide.data(), b.Indicator, &b.Indicator);
          break;
        }
        case TSQLValue::vkBytes: {
          b.Indicator = static_cast<SQLLEN>(v.Text.size());
          bool isLong = v.Text.size() > 8000;
          // Binds the caller's bytes without a copy; iParams outlives the execution. The cast only
          // satisfies the signature, since an input parameter is just read.
          rc = SQLBindParameter(fStmt, index, SQL_PARAM_INPUT, SQL_C_BINARY, isLong ? SQL_LONGVARBINARY : SQL_VARBINARY,
                                std::max<SQLULEN>(v.Text.size(), 1), 0, const_cast<char*>(v.Text.data()), b.Indicator,
                                &b.Indicator);
          break;
        }
        case TSQLValue::vkDate:
        case TSQLValue::vkTime:
        case TSQLValue::vkDateTime: {
          auto t = DecodeDateTime(v.Float);
          if (v.Kind == TSQLValue::vkDate) {
            b.Date = {static_cast<SQLSMALLINT>(t.Year), static_cast<SQLUSMALLINT>(t.Month),
                      static_cast<SQLUSMALLINT>(t.Day)};
            rc = SQLBindParameter(fStmt, index, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &b.Date, 0,
                                  nullptr);
          } else if (v.Kind == TSQLValue::vkTime) {
            // SQL_TIME_STRUCT has no fraction, so the milliseconds of a time are dropped.
            b.Time = {static_cast<SQLUSMALLINT>(t.Hour), static_cast<SQLUSMALLINT>(t.Minute),
                      static_cast<SQLUSMALLINT>(t.Second)};
            rc = SQLBindParameter(fStmt, index, SQL_PARAM_INPUT, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &b.Time, 0,
                                  nullptr);
          } else {
            // The fraction is in nanoseconds: 678 milliseconds become 678000000, which fits the
            // three digits declared in the binding.
            b.Timestamp = {static_cast<SQLSMALLINT>(t.Year),
                           static_cast<SQLUSMALLINT>(t.Month),
                           static_cast<SQLUSMALLINT>(t.Day),
                           static_cast<SQLUSMALLINT>(t.Hour),
                           static_cast<SQLUSMALLINT>(t.Minute),
                           static_cast<SQLUSMALLINT>(t.Second),
                           static_cast<SQLUINTEGER>(t.MilliSecond) * 1000000u};
            rc = SQLBindParameter(fStmt, index, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                                  &b.Timestamp, 0, nullptr);
          }
          break;
        }
      }
      Check(rc);
    }
    SQLRETURN rc = SQLExecute(fStmt);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      try {
        Check(rc);
      } catch (...) {
        // Runs after Check has read the diagnostics. The bindings must go because the buffers die
        // with this call; the prepared statement stays usable.
        SQLFreeStmt(fStmt, SQL_CLOSE);
        SQLFreeStmt(fStmt, SQL_RESET_PARAMS);
        throw;
      }
    }
    return rc;
  }

  std::shared_ptr<TODBCConnection> fConnection;
  TSQLPreprocessed fSQL;
  SQLHSTMT fStmt = SQL_NULL_HSTMT;
};

// Defined down here because it needs the complete TODBCCommand.
std::unique_ptr<TSQLDriverCommand> TODBCConnection::CreateCommand(const TSQLPreprocessed& iSQL) {
  return std::make_unique<TODBCCommand>(shared_from_this(), iSQL);
}

}  // namespace

TSQLDriverConnectionPtr CreateODBCDriverConnection(const TSQLConnectionDefinition& iDefinition,
                                                   const std::string& iDriverID, const std::string& iMSSQLDriver) {
  // make_shared is required, not just handy: shared_from_this in CreateCommand throws without an
  // owning shared pointer.
  return std::make_shared<TODBCConnection>(iDefinition, iDriverID, iMSSQLDriver);
}

}  // namespace skarvel
