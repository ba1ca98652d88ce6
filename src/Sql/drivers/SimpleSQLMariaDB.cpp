// The MySQL/MariaDB driver on the MariaDB client library: binary-protocol
// prepared statements with typed parameters, utf8mb4 text.
#include <mysql.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"
#include "Classes/core/TlsSettings.h"
#include "Sql/SimpleSQL.h"

namespace skarvel {

namespace {

// Character set number the server reports for columns that hold raw bytes. Text and binary columns
// share the same type codes, so comparing charsetnr with this number is what tells a TEXT from a
// BLOB.
constexpr unsigned kBinaryCharset = 63;

void InitLibrary() {
  // mysql_library_init is not thread-safe; connections may open on any thread.
  static std::once_flag once;
  // A thread that arrives while another is still initialising waits here until that call has
  // finished.
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Every error of this driver that comes from a client handle ends here, except a failed connect,
// which the constructor classifies itself. The texts usually belong to the handle, so the handle
// must still be open, or the caller must pass copies.
[[noreturn]] void Raise(const char* iMessage, unsigned iCode, const char* iState) {
  std::string state = iState ? iState : "";
  // "00000" is the SQLSTATE for success. It is cleared before classifying, so the error then rests
  // on the native code alone.
  if (state == "00000") state.clear();
  throw ESQLError(iMessage, ClassifySQLError(sdMySQL, state, static_cast<int>(iCode)), state, static_cast<int>(iCode));
}

[[noreturn]] void Raise(MYSQL* iConn) { Raise(mysql_error(iConn), mysql_errno(iConn), mysql_sqlstate(iConn)); }
[[noreturn]] void Raise(MYSQL_STMT* iStmt) {
  Raise(mysql_stmt_error(iStmt), mysql_stmt_errno(iStmt), mysql_stmt_sqlstate(iStmt));
}

// Builds the client library's time structure from a parameter value for Run. Parts that the kind
// does not have stay zero: a vkTime has no date, a vkDate has no time of day, and a vkDateTime
// fills both.
MYSQL_TIME ToMySQLTime(const TSQLValue& iValue) {
  MYSQL_TIME t;
  std::memset(&t, 0, sizeof t);
  auto p = DecodeDateTime(iValue.Float);
  if (iValue.Kind != TSQLValue::vkTime) {
    t.year = static_cast<unsigned>(p.Year);
    t.month = static_cast<unsigned>(p.Month);
    t.day = static_cast<unsigned>(p.Day);
  }
  if (iValue.Kind != TSQLValue::vkDate) {
    t.hour = static_cast<unsigned>(p.Hour);
    t.minute = static_cast<unsigned>(p.Minute);
    t.second = static_cast<unsigned>(p.Second);
    // second_part counts microseconds, so 250 milliseconds become 250000. ReadTime divides by 1000
    // on the way back.
    t.second_part = static_cast<unsigned long>(p.MilliSecond) * 1000;
  }
  t.time_type = iValue.Kind == TSQLValue::vkDate   ? MYSQL_TIMESTAMP_DATE
                : iValue.Kind == TSQLValue::vkTime ? MYSQL_TIMESTAMP_TIME
                                                   : MYSQL_TIMESTAMP_DATETIME;
  return t;
}

// Columns of these types are all fetched into one 64-bit buffer in Open, whatever their width on
// the server.
bool IsIntegerType(enum_field_types t) {
  return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_LONG || t == MYSQL_TYPE_INT24 ||
         t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_YEAR;
}

bool IsTemporalType(enum_field_types t) {
  return t == MYSQL_TYPE_DATE || t == MYSQL_TYPE_NEWDATE || t == MYSQL_TYPE_TIME || t == MYSQL_TYPE_DATETIME ||
         t == MYSQL_TYPE_TIMESTAMP;
}

// TINYINT(1) and BIT(1) are the server's booleans.
bool IsBooleanField(const MYSQL_FIELD& f) {
  // For BIT the length is the number of bits, for TINYINT the declared display width, so
  // TINYINT(4) stays a number.
  return (f.type == MYSQL_TYPE_TINY && f.length == 1) || (f.type == MYSQL_TYPE_BIT && f.length == 1);
}

// Gives only the type that the result table reports for a column. How the value itself is fetched
// is decided separately in Open, so a change here usually needs a look there and in ReadBytes.
TFieldType FieldTypeOf(const MYSQL_FIELD& f) {
  bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
  bool binary = f.charsetnr == kBinaryCharset;
  // Must come before the switch, which would otherwise report a TINYINT(1) as ftShortint or
  // ftByte.
  if (IsBooleanField(f)) return ftBoolean;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
      return isUnsigned ? ftByte : ftShortint;
    case MYSQL_TYPE_SHORT:
      return isUnsigned ? ftWord : ftSmallint;
    case MYSQL_TYPE_YEAR:
      return ftSmallint;
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
      return isUnsigned ? ftLongWord : ftInteger;
    case MYSQL_TYPE_LONGLONG:
      return ftLargeint;
    case MYSQL_TYPE_FLOAT:
      return ftSingle;
    case MYSQL_TYPE_DOUBLE:
      return ftFloat;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return ftBCD;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return ftDate;
    case MYSQL_TYPE_TIME:
      return ftTime;
    case MYSQL_TYPE_DATETIME:
      return ftDateTime;
    case MYSQL_TYPE_TIMESTAMP:
      return ftTimeStamp;
    case MYSQL_TYPE_BIT:
      return ftVarBytes;
    case MYSQL_TYPE_JSON:
      return ftWideMemo;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      // TEXT and BLOB columns arrive under the same type codes; only the character set separates
      // them.
      return binary ? ftBlob : ftWideMemo;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
      // The same split for short values: VARBINARY gives ftVarBytes, VARCHAR gives ftWideString.
      return binary ? ftVarBytes : ftWideString;
    case MYSQL_TYPE_GEOMETRY:
      return ftBlob;
    default:
      return ftUnknown;
  }
}

// Owns one client handle and runs plain SQL on it, while prepared statements go through the
// TMySQLCommand objects it creates. Those commands share ownership of the connection, so it has to
// live in a shared_ptr.
class TMySQLConnection final : public TSQLDriverConnection, public std::enable_shared_from_this<TMySQLConnection> {
 public:
  // Connects at once and raises ESQLError when that fails. The options have to be set between
  // mysql_init and mysql_real_connect, because they govern how the connection is made.
  explicit TMySQLConnection(const TSQLConnectionDefinition& iDefinition) {
    InitLibrary();
    fConn = mysql_init(nullptr);
    if (!fConn) throw ESQLError("Out of memory", ekConnectionFailed);
    // "UTF8" is MySQL's three-byte subset; only utf8mb4 stores every character.
    std::string charset = iDefinition.Get("CharacterSet", "utf8mb4");
    const std::string lower = LowerCaseASCII(charset);
    // Only the spellings of the three-byte set are replaced. Any other name, such as latin1, goes
    // to the library as written.
    if (lower == "utf8" || lower == "utf8mb3" || lower == "utf-8") charset = "utf8mb4";
    mysql_options(fConn, MYSQL_SET_CHARSET_NAME, charset.c_str());
    unsigned timeout = static_cast<unsigned>(iDefinition.GetInt("LoginTimeout", 10));
    mysql_options(fConn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // A silent reconnect would lose the open transaction, the prepared statements and the
    // session's lock wait setting, while fAppliedLockWait still claimed that the setting was in
    // force.
    my_bool reconnect = 0;
    mysql_options(fConn, MYSQL_OPT_RECONNECT, &reconnect);
    // TLS asked for is TLS required and checked: never a silent plain connection.
    const TSQLTlsOptions tls = SQLTlsOptions(iDefinition);
    if (tls.Required) {
      my_bool enforce = 1, verify = tls.Verify ? 1 : 0;
      mysql_optionsv(fConn, MYSQL_OPT_SSL_ENFORCE, &enforce);
      mysql_optionsv(fConn, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
      // As with PostgreSQL: with checks turned off only a file named in the
      // definition is checked against; a given CA makes the library check.
      if (!tls.CAFile.empty()) {
        mysql_optionsv(fConn, MYSQL_OPT_SSL_CA, tls.CAFile.c_str());
      } else if (tls.Verify) {
        // Kept in a member, so that the object behind the path handed to the library outlives this
        // block and is still there when the connection is made.
        fTrusted = std::make_unique<TTrustedCAFile>(GetTlsSettings());
        mysql_optionsv(fConn, MYSQL_OPT_SSL_CA, fTrusted->Path().c_str());
      }
      if (!tls.CertFile.empty()) mysql_optionsv(fConn, MYSQL_OPT_SSL_CERT, tls.CertFile.c_str());
      if (!tls.KeyFile.empty()) mysql_optionsv(fConn, MYSQL_OPT_SSL_KEY, tls.KeyFile.c_str());
    }
    std::string server = iDefinition.Get("Server", "localhost");
    std::string database = iDefinition.Get("Database");
    std::string user = iDefinition.Get("User_name");
    std::string password = iDefinition.Get("Password");
    unsigned port = static_cast<unsigned>(iDefinition.GetInt("Port", 3306));
    // Rows matched, not rows changed, as the other servers count them.
    if (!mysql_real_connect(fConn, server.c_str(), user.c_str(), password.c_str(),
                            database.empty() ? nullptr : database.c_str(), port, nullptr, CLIENT_FOUND_ROWS)) {
      // The error texts live inside the handle, so they are copied before mysql_close frees it.
      // The handle is closed by hand because the destructor does not run when a constructor
      // throws.
      std::string message = mysql_error(fConn);
      unsigned code = mysql_errno(fConn);
      std::string state = mysql_sqlstate(fConn);
      mysql_close(fConn);
      fConn = nullptr;
      TSQLErrorKind kind = ClassifySQLError(sdMySQL, state, static_cast<int>(code));
      // An error with no more specific kind counts as a failed connection here, since no session
      // existed yet. A more precise kind from ClassifySQLError is kept.
      throw ESQLError(message, kind == ekOther ? ekConnectionFailed : kind, state, static_cast<int>(code));
    }
    // The library refuses a server without TLS only when it checks the
    // server; unchecked, it carries on in plain. Not here.
    if (tls.Required && !mysql_get_ssl_cipher(fConn)) {
      mysql_close(fConn);
      fConn = nullptr;
      throw ESQLError("TLS/SSL error: SSL is required, but the server " + server + ":" + std::to_string(port) +
                          " does not support it",
                      ekConnectionFailed);
    }
  }

  // No statement can still be open here: each command holds a shared pointer to the connection and
  // closes its statement before letting go of it.
  ~TMySQLConnection() override { mysql_close(fConn); }

  MYSQL* Conn() const { return fConn; }

  std::string GetDriverID() const override { return "MySQL"; }
  TSQLDialect GetDialect() const override { return sdMySQL; }
  TSQLMarkerStyle GetMarkerStyle() const override { return msQuestion; }

  // With reconnecting turned off, false means that this session did not answer; the ping does not
  // replace it with a new one.
  bool Ping() override { return mysql_ping(fConn) == 0; }

  // Only notes the wish and sends nothing. The next ApplyLockWait brings the session in line.
  void SetLockWait(bool iWait) override { fLockWait = iWait; }

  // Called before a transaction starts and before statements are prepared or run, so that the
  // server is told only when the setting has changed. It uses Run, not ExecuteDirect, which would
  // call back into this method without end.
  void ApplyLockWait() {
    if (fLockWait == fAppliedLockWait) return;
    Run(SQLLockWaitText(sdMySQL, fLockWait));
    // Set only after the statement has succeeded. If Run raises, the two flags still differ and
    // the next call tries again.
    fAppliedLockWait = fLockWait;
  }

  void StartTransaction(TSQLIsolationLevel iLevel) override {
    ApplyLockWait();
    // Beginning at a given isolation level may take several statements, sent in the order of the
    // list.
    for (auto& sql : SQLBeginTransactionTexts(sdMySQL, iLevel)) Run(sql);
  }

  void Commit() override { Run("COMMIT"); }
  void Rollback() override { Run("ROLLBACK"); }

  void ExecuteDirect(const std::string& iSQL) override {
    ApplyLockWait();
    Run(iSQL);
  }

  std::unique_ptr<TSQLDriverCommand> CreateCommand(const TSQLPreprocessed& iSQL) override;

 private:
  // Sends text without parameters. The length is passed along, so the text need not end at a zero
  // byte.
  void Run(const std::string& iSQL) {
    if (mysql_real_query(fConn, iSQL.data(), iSQL.size()) != 0) Raise(fConn);
    // Drain any result so that the connection is ready for the next statement.
    if (MYSQL_RES* result = mysql_store_result(fConn)) mysql_free_result(result);
  }

  MYSQL* fConn = nullptr;
  std::unique_ptr<TTrustedCAFile> fTrusted;
  bool fLockWait = true;
  // What the session was last told. Both flags start as true, so a connection that never changes
  // the setting sends no extra statement.
  bool fAppliedLockWait = true;
};

// One prepared statement that can run many times. Prepare must succeed before Execute or Open, as
// both go through Run, which uses fStmt without checking it. Each run binds the current parameter
// values afresh.
class TMySQLCommand final : public TSQLDriverCommand {
 public:
  TMySQLCommand(std::shared_ptr<TMySQLConnection> iConnection, TSQLPreprocessed iSQL)
      : fConnection(std::move(iConnection)), fSQL(std::move(iSQL)) {}

  ~TMySQLCommand() override {
    if (fStmt) mysql_stmt_close(fStmt);
  }

  void Prepare(const std::vector<TSQLParam>&) override {
    // Later calls keep the existing statement, so preparing before each run costs one server round
    // trip in total.
    if (fStmt) return;
    fConnection->ApplyLockWait();
    MYSQL_STMT* stmt = mysql_stmt_init(fConnection->Conn());
    if (!stmt) Raise(fConnection->Conn());
    if (mysql_stmt_prepare(stmt, fSQL.SQL.data(), fSQL.SQL.size()) != 0) {
      // Copied first, because closing the statement frees the memory that holds its error texts.
      std::string message = mysql_stmt_error(stmt);
      unsigned code = mysql_stmt_errno(stmt);
      std::string state = mysql_stmt_sqlstate(stmt);
      mysql_stmt_close(stmt);
      Raise(message.c_str(), code, state.c_str());
    }
    // Makes mysql_stmt_store_result measure the longest value of each column. Open sizes its
    // buffers from that max_length.
    my_bool updateMaxLength = 1;
    mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
    // Assigned last, so after a failure fStmt is still null and Prepare can be tried again.
    fStmt = stmt;
  }

  int64_t Execute(const std::vector<TSQLParam>& iParams) override {
    Run(iParams);
    int64_t rows = 0;
    // A statement that returns columns is allowed here, but its rows are dropped and the count
    // stays 0. Dropping them matters: unread rows would block the next command on this connection.
    if (mysql_stmt_field_count(fStmt) > 0) {
      mysql_stmt_free_result(fStmt);
    } else {
      // With CLIENT_FOUND_ROWS set at connect, an UPDATE that writes the value a row already has
      // still counts that row.
      rows = static_cast<int64_t>(mysql_stmt_affected_rows(fStmt));
    }
    return rows;
  }

  // Runs the statement and copies the whole result into a table of its own, which no longer
  // depends on the statement. The rows are stored on the client, each column gets one bound
  // buffer, and every fetch refills those buffers.
  std::unique_ptr<TSQLTable> Open(const std::vector<TSQLParam>& iParams) override {
    Run(iParams);
    auto table = std::make_unique<TSQLTable>();
    unsigned count = mysql_stmt_field_count(fStmt);
    // A statement without result columns, such as an UPDATE, gives a table with no columns and no
    // rows.
    if (count == 0) return table;
    // Has to come before the metadata is read, since storing the rows is what fills in max_length.
    if (mysql_stmt_store_result(fStmt) != 0) Raise(fStmt);
    MYSQL_RES* meta = mysql_stmt_result_metadata(fStmt);
    if (!meta) Raise(fStmt);
    // Frees the metadata on every way out, errors included. The fields array points into it and is
    // used until the last row is read.
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> metaOwner(meta, mysql_free_result);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);

    struct TColumnBuffer {
      int64_t Int = 0;
      double Float = 0;
      MYSQL_TIME Time{};
      std::string Bytes;
      unsigned long Length = 0;
      my_bool IsNull = 0;
      my_bool Error = 0;
    };
    // Sized once and never grown: the binds keep pointers to these elements, and a reallocation
    // would leave them dangling.
    std::vector<TColumnBuffer> buffers(count);
    std::vector<MYSQL_BIND> binds(count);
    std::memset(binds.data(), 0, sizeof(MYSQL_BIND) * count);
    for (unsigned c = 0; c < count; ++c) {
      const MYSQL_FIELD& f = fields[c];
      table->Columns.push_back({f.name, FieldTypeOf(f)});
      MYSQL_BIND& b = binds[c];
      TColumnBuffer& buf = buffers[c];
      b.is_null = &buf.IsNull;
      b.length = &buf.Length;
      b.error = &buf.Error;
      if (IsIntegerType(f.type)) {
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &buf.Int;
        b.is_unsigned = (f.flags & UNSIGNED_FLAG) != 0;
      } else if (f.type == MYSQL_TYPE_FLOAT || f.type == MYSQL_TYPE_DOUBLE) {
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &buf.Float;
      } else if (IsTemporalType(f.type)) {
        b.buffer_type = f.type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : f.type;
        b.buffer = &buf.Time;
        b.buffer_length = sizeof(MYSQL_TIME);
      } else {
        // Everything else is fetched as bytes and sorted out by ReadBytes. Decimals come this way
        // too, as digits, so they do not pass through a double.
        b.buffer_type = MYSQL_TYPE_BLOB;
        // max_length is 0 when a column has only nulls or empty values; the minimum of 1 still
        // gives a real buffer. The resize must precede data(), which it may move.
        buf.Bytes.resize(std::max<unsigned long>(f.max_length, 1));
        b.buffer = buf.Bytes.data();
        b.buffer_length = static_cast<unsigned long>(buf.Bytes.size());
      }
    }
    if (mysql_stmt_bind_result(fStmt, binds.data()) != 0) Raise(fStmt);
    for (;;) {
      // Besides success, end of data and failure (1), the call can report truncation. That is not
      // an error here: it falls through, and the length check below fetches a byte value again in
      // full.
      int rc = mysql_stmt_fetch(fStmt);
      if (rc == MYSQL_NO_DATA) break;
      if (rc == 1) {
        std::string message = mysql_stmt_error(fStmt);
        unsigned code = mysql_stmt_errno(fStmt);
        std::string state = mysql_stmt_sqlstate(fStmt);
        mysql_stmt_free_result(fStmt);
        Raise(message.c_str(), code, state.c_str());
      }
      std::vector<TSQLValue> row(count);
      for (unsigned c = 0; c < count; ++c) {
        TColumnBuffer& buf = buffers[c];
        // A null column keeps the default TSQLValue that the row was created with.
        if (buf.IsNull) continue;
        const MYSQL_FIELD& f = fields[c];
        MYSQL_BIND& b = binds[c];
        if (b.buffer_type == MYSQL_TYPE_BLOB && buf.Length > b.buffer_length) {
          // A longer value than the largest one measured: fetch it whole.
          std::string whole(buf.Length, '\0');
          MYSQL_BIND one;
          std::memset(&one, 0, sizeof one);
          unsigned long length = 0;
          one.buffer_type = MYSQL_TYPE_BLOB;
          one.buffer = whole.data();
          one.buffer_length = buf.Length;
          one.length = &length;
          // Reads column c, counted from 0, of the current row again from offset 0, so this has to
          // happen before the next fetch.
          if (mysql_stmt_fetch_column(fStmt, &one, c, 0) != 0) Raise(fStmt);
          row[c] = ReadBytes(f, whole);
          continue;
        }
        if (b.buffer_type == MYSQL_TYPE_LONGLONG) {
          // For a boolean column any number but 0 is true, so a TINYINT(1) holding 2 reads as
          // true.
          row[c] = IsBooleanField(f) ? TSQLValue::Boolean(buf.Int != 0) : TSQLValue::Integer(buf.Int);
        } else if (b.buffer_type == MYSQL_TYPE_DOUBLE) {
          row[c] = TSQLValue::Float64(buf.Float);
        } else if (b.buffer_type == MYSQL_TYPE_BLOB) {
          // The buffer is reused and may hold the tail of an earlier row, so Length sets the end:
          // after "abcdef", a "xy" has Length 2 and only those two bytes are taken.
          row[c] = ReadBytes(f, std::string(buf.Bytes.data(), buf.Length));
        } else {
          row[c] = ReadTime(buf.Time, f.type);
        }
      }
      table->Rows.push_back(std::move(row));
    }
    mysql_stmt_free_result(fStmt);
    return table;
  }

 private:
  static TSQLValue ReadBytes(const MYSQL_FIELD& f, std::string iBytes) {
    if (f.type == MYSQL_TYPE_BIT) {
      int64_t v = 0;
      // BIT values arrive with the highest byte first: the bytes 1 and 2 give (1 << 8) | 2 = 258.
      for (unsigned char c : iBytes) v = (v << 8) | c;
      return f.length == 1 ? TSQLValue::Boolean(v != 0) : TSQLValue::Integer(v);
    }
    // Numeric columns are also reported with the binary character set, so decimals are excepted by
    // type; otherwise their digits would come out as raw bytes.
    if (f.charsetnr == kBinaryCharset && f.type != MYSQL_TYPE_NEWDECIMAL && f.type != MYSQL_TYPE_DECIMAL)
      return TSQLValue::Bytes(std::move(iBytes));
    return TSQLValue::String(std::move(iBytes));
  }

  static TSQLValue ReadTime(const MYSQL_TIME& t, enum_field_types iType) {
    TDateTimeParts p;
    TSQLValue::TKind kind;
    if (iType == MYSQL_TYPE_TIME) {
      // A TIME has no date, so it is placed on 1899-12-30, day zero of the TDateTime scale. That
      // leaves only the fraction of a day: 06:00 becomes 0.25.
      p = {1899,
           12,
           30,
           static_cast<int>(t.hour % 24),
           static_cast<int>(t.minute),
           static_cast<int>(t.second),
           static_cast<int>(t.second_part / 1000)};
      kind = TSQLValue::vkTime;
    } else {
      p = {static_cast<int>(t.year),
           static_cast<int>(t.month),
           static_cast<int>(t.day),
           static_cast<int>(t.hour),
           static_cast<int>(t.minute),
           static_cast<int>(t.second),
           static_cast<int>(t.second_part / 1000)};
      kind = iType == MYSQL_TYPE_DATE || iType == MYSQL_TYPE_NEWDATE ? TSQLValue::vkDate : TSQLValue::vkDateTime;
    }
    TDateTime value;
    // The server's zero date "0000-00-00" is no date at all.
    if (!TryEncodeDateTime(p, value)) return {};
    return TSQLValue::DateTime(kind, value);
  }

  // Binds the parameters and executes. The library keeps pointers and reads the values only during
  // mysql_stmt_execute, so all storage behind the binds must stay in place until then.
  void Run(const std::vector<TSQLParam>& iParams) {
    fConnection->ApplyLockWait();
    // The SQL has one "?" per occurrence, while iParams has one entry per name. For ":a, :b, :a"
    // the occurrences are 0, 1, 0: three binds fed from two parameters.
    size_t n = fSQL.Occurrences.size();
    std::vector<MYSQL_BIND> binds(n);
    if (n) std::memset(binds.data(), 0, sizeof(MYSQL_BIND) * n);
    // Side storage for values that need converting, sized up front so that the addresses taken in
    // the loop stay valid.
    std::vector<MYSQL_TIME> times(n);
    std::vector<signed char> flags(n);
    std::vector<unsigned long> lengths(n);
    for (size_t i = 0; i < n; ++i) {
      // Must remain a reference: the integer, float and text cases bind the address of the
      // caller's value, and a local copy would be gone before the execute. The const_casts only
      // satisfy the library's types, as input buffers are just read.
      const TSQLValue& v = iParams[static_cast<size_t>(fSQL.Occurrences[i])].Value;
      MYSQL_BIND& b = binds[i];
      switch (v.Kind) {
        case TSQLValue::vkNull:
          b.buffer_type = MYSQL_TYPE_NULL;
          break;
        case TSQLValue::vkBoolean:
          flags[i] = static_cast<signed char>(v.Int ? 1 : 0);
          b.buffer_type = MYSQL_TYPE_TINY;
          b.buffer = &flags[i];
          break;
        case TSQLValue::vkInteger:
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = const_cast<int64_t*>(&v.Int);
          break;
        case TSQLValue::vkFloat:
          b.buffer_type = MYSQL_TYPE_DOUBLE;
          b.buffer = const_cast<double*>(&v.Float);
          break;
        case TSQLValue::vkText:
        case TSQLValue::vkBytes:
          // STRING marks the bytes as text in the connection's character set, BLOB as raw bytes
          // that must not be converted.
          b.buffer_type = v.Kind == TSQLValue::vkText ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
          b.buffer = const_cast<char*>(v.Text.data());
          lengths[i] = static_cast<unsigned long>(v.Text.size());
          b.buffer_length = lengths[i];
          b.length = &lengths[i];
          break;
        case TSQLValue::vkDate:
        case TSQLValue::vkTime:
        case TSQLValue::vkDateTime:
          times[i] = ToMySQLTime(v);
          b.buffer_type = v.Kind == TSQLValue::vkDate   ? MYSQL_TYPE_DATE
                          : v.Kind == TSQLValue::vkTime ? MYSQL_TYPE_TIME
                                                        : MYSQL_TYPE_DATETIME;
          b.buffer = &times[i];
          b.buffer_length = sizeof(MYSQL_TIME);
          break;
      }
    }
    // A statement without markers has nothing to bind and goes straight to the execute.
    if (n && mysql_stmt_bind_param(fStmt, binds.data()) != 0) Raise(fStmt);
    if (mysql_stmt_execute(fStmt) != 0) Raise(fStmt);
  }

  // Keeps the connection open for as long as the statement exists.
  std::shared_ptr<TMySQLConnection> fConnection;
  TSQLPreprocessed fSQL;
  MYSQL_STMT* fStmt = nullptr;
};

// Defined down here because it needs the complete TMySQLCommand. shared_from_this works only on a
// connection already owned by a shared_ptr, so it must not be called from the constructor.
std::unique_ptr<TSQLDriverCommand> TMySQLConnection::CreateCommand(const TSQLPreprocessed& iSQL) {
  return std::make_unique<TMySQLCommand>(shared_from_this(), iSQL);
}

}  // namespace

// make_shared provides the shared ownership that CreateCommand relies on. The connection is
// already open when this returns; a failure to connect leaves as an ESQLError.
TSQLDriverConnectionPtr CreateMySQLDriverConnection(const TSQLConnectionDefinition& iDefinition) {
  return std::make_shared<TMySQLConnection>(iDefinition);
}

}  // namespace skarvel
