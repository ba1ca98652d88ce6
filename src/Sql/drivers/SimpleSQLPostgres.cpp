// The PostgreSQL driver on libpq: server-side prepared statements, parameters
// in text form (bytea in binary), results in text form with ISO dates.
#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Classes/core/TlsSettings.h"
#include "Classes/text/Tools.h"
#include "Sql/SimpleSQL.h"

namespace skarvel {

namespace {

// Type OIDs of the built-in types.
enum : Oid {
  // PostgreSQL fixes the OIDs of its built-in types, so they can be compared directly, without
  // asking the server's catalog.
  oidBool = 16,
  oidBytea = 17,
  oidChar = 18,
  oidName = 19,
  oidInt8 = 20,
  oidInt2 = 21,
  oidInt4 = 23,
  oidText = 25,
  oidOid = 26,
  oidXml = 142,
  oidJson = 114,
  oidFloat4 = 700,
  oidFloat8 = 701,
  oidMoney = 790,
  oidBpchar = 1042,
  oidVarchar = 1043,
  oidDate = 1082,
  oidTime = 1083,
  oidTimestamp = 1114,
  oidTimestamptz = 1184,
  oidInterval = 1186,
  oidTimetz = 1266,
  oidNumeric = 1700,
  oidRefcursor = 1790,
  oidRecord = 2249,
  oidUuid = 2950,
  oidJsonb = 3802
};

// libpq ends its messages with a line break.
std::string MessageText(const char* iMessage) { return TrimRight(iMessage ? iMessage : ""); }

// Owns one PGresult.
struct TPGResult {
  PGresult* Result;
  explicit TPGResult(PGresult* iResult) : Result(iResult) {}
  // PQclear accepts null, so a missing result needs no test.
  ~TPGResult() { PQclear(Result); }
  // A copy would clear the same result twice.
  TPGResult(const TPGResult&) = delete;
  TPGResult& operator=(const TPGResult&) = delete;
};

// The declared field type decides; the value's kind is used only when that says nothing. Unsigned
// types take a wider one, as with ftWord, whose 65535 does not fit int2 and so goes out as int4.
Oid ParamType(const TSQLParam& iParam) {
  switch (iParam.FieldType) {
    case ftBoolean:
      return oidBool;
    case ftSmallint:
    case ftShortint:
    case ftByte:
      return oidInt2;
    case ftInteger:
    case ftWord:
      return oidInt4;
    case ftLargeint:
    case ftAutoInc:
    case ftLongWord:
      return oidInt8;
    case ftSingle:
      return oidFloat4;
    case ftFloat:
    case ftExtended:
      return oidFloat8;
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return oidNumeric;
    case ftDate:
      return oidDate;
    case ftTime:
      return oidTime;
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
      return oidTimestamp;
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
    case ftOraBlob:
    case ftGraphic:
    case ftTypedBinary:
      return oidBytea;
    default:
      break;
  }
  switch (iParam.Value.Kind) {
    case TSQLValue::vkBoolean:
      return oidBool;
    case TSQLValue::vkInteger:
      return oidInt8;
    case TSQLValue::vkFloat:
      return oidFloat8;
    case TSQLValue::vkBytes:
      return oidBytea;
    case TSQLValue::vkDate:
      return oidDate;
    case TSQLValue::vkTime:
      return oidTime;
    case TSQLValue::vkDateTime:
      return oidTimestamp;
    // Texts and untyped nulls: the server infers the type from the statement.
    default:
      return 0;
  }
}

// Maps a result column to the field type shown to callers. Types without a case, such as those
// made by extensions or users, end as ftUnknown.
TFieldType FieldTypeOf(Oid iType) {
  switch (iType) {
    case oidBool:
      return ftBoolean;
    case oidInt2:
      return ftSmallint;
    case oidInt4:
      return ftInteger;
    case oidInt8:
      return ftLargeint;
    case oidOid:
      return ftLongWord;
    case oidFloat4:
      return ftSingle;
    case oidFloat8:
      return ftFloat;
    case oidMoney:
      return ftCurrency;
    case oidNumeric:
      return ftBCD;
    case oidDate:
      return ftDate;
    case oidTime:
    case oidTimetz:
      return ftTime;
    case oidTimestamp:
    case oidTimestamptz:
      return ftTimeStamp;
    case oidInterval:
      return ftOraInterval;
    case oidChar:
    case oidName:
    case oidBpchar:
    case oidVarchar:
      return ftWideString;
    case oidText:
    case oidJson:
    case oidJsonb:
      return ftWideMemo;
    case oidBytea:
      return ftBlob;
    case oidXml:
      return ftDBaseOle;
    case oidUuid:
      return ftGuid;
    case oidRefcursor:
      return ftCursor;
    case oidRecord:
      return ftADT;
    default:
      break;
  }
  // Array types of the built-in scalars.
  if ((iType >= 1000 && iType <= 1028) || iType == 1115 || iType == 1182 || iType == 1183 || iType == 1185 ||
      iType == 1231 || iType == 1270 || iType == 2951 || iType == 3807)
    return ftArray;
  return ftUnknown;
}

// Turns the text form of a cell into a value. Nulls must be sorted out by the caller, because
// libpq gives an empty text for them too.
TSQLValue ReadCell(Oid iType, const char* iText, int iLength) {
  std::string text(iText, static_cast<size_t>(iLength));
  switch (iType) {
    case oidBool:
      return TSQLValue::Boolean(text == "t");
    case oidInt2:
    case oidInt4:
    case oidInt8:
    case oidOid:
      return TSQLValue::Integer(std::strtoll(text.c_str(), nullptr, 10));
    case oidFloat4:
    case oidFloat8: {
      double d;
      if (TryParseSQLFloat(text, d)) return TSQLValue::Float64(d);
      // A number that TryParseSQLFloat does not take is kept as the server wrote it instead of
      // being lost.
      return TSQLValue::String(std::move(text));
    }
    case oidDate:
    case oidTime:
    case oidTimetz:
    case oidTimestamp:
    case oidTimestamptz: {
      TSQLValue v;
      if (TryParseSQLDateTime(text, v)) return v;
      return TSQLValue::String(std::move(text));  // "infinity", BC dates
    }
    case oidBytea: {
      size_t size = 0;
      // Undoes the text form of bytea. The size is needed because the data may contain zero bytes,
      // and the buffer belongs to libpq, hence PQfreemem.
      unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.c_str()), &size);
      if (!bytes) throw ESQLError("Out of memory");
      std::string value(reinterpret_cast<char*>(bytes), size);
      PQfreemem(bytes);
      return TSQLValue::Bytes(std::move(value));
    }
    default:
      // Numerics also end here and stay text, which keeps every digit.
      return TSQLValue::String(std::move(text));
  }
}

// Replaces libpq's default processor, which prints the server's notices to stderr.
void IgnoreNotice(void*, const char*) {}

// Owns one libpq connection. Its commands share ownership of it, so it closes only after the last
// of them is gone, and it must be created through a shared pointer.
class TPGConnection final : public TSQLDriverConnection, public std::enable_shared_from_this<TPGConnection> {
 public:
  explicit TPGConnection(const TSQLConnectionDefinition& iDefinition) {
    std::string timeout = std::to_string(iDefinition.GetInt("LoginTimeout", 10));
    // Holds the strings themselves; the key and value arrays built later only point into them.
    std::vector<std::pair<std::string, std::string>> params = {
        {"host", iDefinition.Get("Server", "localhost")},
        {"port", iDefinition.Get("Port", "5432")},
        {"dbname", iDefinition.Get("Database")},
        {"user", iDefinition.Get("User_name")},
        {"password", iDefinition.Get("Password")},
        {"connect_timeout", timeout},
        {"client_encoding", "UTF8"},
        {"application_name", iDefinition.Get("ApplicationName", "Skarvel")},
        // Dates in the ISO form the layer reads.
        {"options", "-c DateStyle=ISO,YMD -c IntervalStyle=postgres"},
    };
    // TLS asked for is TLS checked: libpq's own default would take an
    // unchecked TLS, or none, without a word. "SSLMode" names libpq's mode
    // outright for whoever wants another.
    const TSQLTlsOptions tls = SQLTlsOptions(iDefinition);
    std::string mode = iDefinition.Get("SSLMode");
    // An explicit SSLMode wins. Otherwise required TLS gives "verify-full", which checks
    // certificate and host name, or "require" if verification is turned off. With neither, no mode
    // is passed and libpq decides.
    if (mode.empty() && tls.Required) mode = tls.Verify ? "verify-full" : "require";
    if (!mode.empty()) {
      params.emplace_back("sslmode", mode);
      std::string root = tls.CAFile;
      // True for both "verify-ca" and "verify-full". libpq takes its roots as a file path, so
      // without a named CA file fTrusted supplies one.
      if (root.empty() && mode.rfind("verify", 0) == 0) {
        fTrusted = std::make_unique<TTrustedCAFile>(GetTlsSettings());
        root = fTrusted->Path();
      }
      params.emplace_back("sslrootcert", root);
      params.emplace_back("sslcert", tls.CertFile);
      params.emplace_back("sslkey", tls.KeyFile);
    }
    // Filled only after params has its final size, as growing it would leave these pointers
    // dangling.
    std::vector<const char*> keys, values;
    for (auto& [k, v] : params) {
      // An empty setting is left out, so libpq falls back to its own default for it.
      if (v.empty()) continue;
      keys.push_back(k.c_str());
      values.push_back(v.c_str());
    }
    // libpq finds the end of both arrays by a null key.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 0 makes libpq take the database name literally instead of expanding it as a
    // connection string.
    fConn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!fConn) throw ESQLError("Out of memory", ekConnectionFailed);
    if (PQstatus(fConn) != CONNECTION_OK) {
      // A failed attempt still returns an object that must be finished. The message belongs to it,
      // so it is copied first.
      std::string message = MessageText(PQerrorMessage(fConn));
      PQfinish(fConn);
      fConn = nullptr;
      throw ESQLError(message, ekConnectionFailed);
    }
    PQsetNoticeProcessor(fConn, IgnoreNotice, nullptr);
  }

  // Closes the connection before the members go, so the file behind fTrusted is still there until
  // then.
  ~TPGConnection() override { PQfinish(fConn); }

  PGconn* Conn() const { return fConn; }
  // libpq reads the root certificates again on a reconnect: the file lives as long as the connection.
  std::unique_ptr<TTrustedCAFile> fTrusted;
  // Prepared statements live in the server session under their names, so a counter per connection
  // is enough to keep them apart.
  std::string NextStatementName() { return "skarvel_" + std::to_string(++fStatementCount); }

  std::string GetDriverID() const override { return "PG"; }
  TSQLDialect GetDialect() const override { return sdPG; }
  TSQLMarkerStyle GetMarkerStyle() const override { return msDollar; }

  bool Ping() override {
    // The status is only what libpq last noticed, so a good one still needs the query to prove
    // that the server answers.
    if (PQstatus(fConn) != CONNECTION_OK) return false;
    TPGResult r(PQexec(fConn, "SELECT 1"));
    return PQresultStatus(r.Result) == PGRES_TUPLES_OK;
  }

  // Takes effect with the next ApplyLockWait, not at once.
  void SetLockWait(bool iWait) override { fLockWait = iWait; }

  // Skips the round trip when the session already has the wanted setting. The new state is noted
  // only after Run succeeds, so a failure leads to another try.
  void ApplyLockWait() {
    int wanted = fLockWait ? 1 : 0;
    if (wanted == fAppliedLockWait) return;
    Run(SQLLockWaitText(sdPG, fLockWait));
    fAppliedLockWait = wanted;
  }

  void StartTransaction(TSQLIsolationLevel iLevel) override {
    // Does not apply the lock setting itself; the first statement does, inside the transaction.
    // That is why a rollback makes its state unknown.
    for (auto& sql : SQLBeginTransactionTexts(sdPG, iLevel)) Run(sql);
  }

  void Commit() override {
    // Uses Exec and not Run, because the command tag of the result is needed below.
    TPGResult r(Exec("COMMIT"));
    // The server answers a commit of a failed transaction with a rollback and no error.
    if (std::strcmp(PQcmdStatus(r.Result), "ROLLBACK") == 0) {
      fAppliedLockWait = -1;
      // The server sent no error, so the state is given here: 25P02 is PostgreSQL's code for a
      // failed transaction.
      throw ESQLError("Commit failed: the transaction was rolled back after an earlier error", ekOther, "25P02");
    }
  }

  void Rollback() override {
    // Session settings made inside the transaction are undone with it.
    fAppliedLockWait = -1;
    Run("ROLLBACK");
  }

  void ExecuteDirect(const std::string& iSQL) override {
    ApplyLockWait();
    Run(iSQL);
    // Also matches a rollback to a savepoint, which undoes settings made after that savepoint.
    if (iSQL.rfind("ROLLBACK", 0) == 0) fAppliedLockWait = -1;
  }

  std::unique_ptr<TSQLDriverCommand> CreateCommand(const TSQLPreprocessed& iSQL) override;

  // Raises for a failed result; returns it otherwise.
  PGresult* Check(PGresult* iResult) {
    // libpq returns null when it runs out of memory or cannot send the command; this counts as a
    // fatal error.
    ExecStatusType status = iResult ? PQresultStatus(iResult) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) return iResult;
    std::string message, state;
    if (iResult) {
      message = MessageText(PQresultErrorMessage(iResult));
      const char* s = PQresultErrorField(iResult, PG_DIAG_SQLSTATE);
      state = s ? s : "";
      // On failure the result is freed here, after its texts are copied. Callers therefore wrap
      // only what Check returns and must not clear a result they passed in.
      PQclear(iResult);
    }
    // Without a text from the result, the connection's own last message is used.
    if (message.empty()) message = MessageText(PQerrorMessage(fConn));
    TSQLErrorKind kind = ClassifySQLError(sdPG, state, 0);
    // Errors that libpq raises itself carry no SQLSTATE, so a broken connection is recognised by
    // its status.
    if (kind == ekOther && PQstatus(fConn) == CONNECTION_BAD) kind = ekConnectionLost;
    throw ESQLError(message, kind, state);
  }

 private:
  // The caller owns the returned result and has to clear it.
  PGresult* Exec(const std::string& iSQL) { return Check(PQexec(fConn, iSQL.c_str())); }
  void Run(const std::string& iSQL) { TPGResult r(Exec(iSQL)); }

  PGconn* fConn = nullptr;
  int fStatementCount = 0;
  // The wanted state, compared with the applied one below by ApplyLockWait.
  bool fLockWait = true;
  int fAppliedLockWait = 1;  // 1 waiting (the server's default), 0 not, -1 unknown
};

// One named statement on the server. Prepare must come before Execute, Open or OpenCursor, since
// all three run it by fName; an empty fName means not prepared.
class TPGCommand final : public TSQLDriverCommand {
 public:
  TPGCommand(std::shared_ptr<TPGConnection> iConnection, TSQLPreprocessed iSQL)
      : fConnection(std::move(iConnection)), fSQL(std::move(iSQL)) {}

  ~TPGCommand() override {
    // Nothing to release if the preparation never succeeded; on a broken connection the statement
    // cannot be reached.
    if (fName.empty() || PQstatus(fConnection->Conn()) != CONNECTION_OK) return;
    // In an aborted transaction this fails; the statement then lives until the connection closes.
    PQclear(PQexec(fConnection->Conn(), ("DEALLOCATE " + fName).c_str()));
  }

  void Prepare(const std::vector<TSQLParam>& iParams) override {
    if (!fName.empty()) return;
    std::vector<Oid> types;
    // The types are fixed by the parameters of this first call. Later calls return early, so later
    // values must suit the same types.
    for (auto& p : iParams) types.push_back(ParamType(p));
    std::string name = fConnection->NextStatementName();
    fConnection->ApplyLockWait();
    TPGResult r(fConnection->Check(
        PQprepare(fConnection->Conn(), name.c_str(), fSQL.SQL.c_str(), static_cast<int>(types.size()), types.data())));
    // Set only after success: a failed preparation leaves the name empty, the destructor sends
    // nothing, and a new try gets a fresh name.
    fName = name;
  }

  int64_t Execute(const std::vector<TSQLParam>& iParams) override {
    TPGResult r(Run(iParams));
    const char* tuples = PQcmdTuples(r.Result);
    // The count is an empty text for commands that have none, such as CREATE TABLE, and then 0 is
    // returned.
    return tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
  }

  std::unique_ptr<TSQLCursor> OpenCursor(const std::vector<TSQLParam>& iParams) override;

  // Copies every cell into a table, after which the libpq result is freed. Null cells keep the
  // empty value that the row starts with.
  std::unique_ptr<TSQLTable> Open(const std::vector<TSQLParam>& iParams) override {
    TPGResult r(Run(iParams));
    auto table = std::make_unique<TSQLTable>();
    int columns = PQnfields(r.Result);
    int rows = PQntuples(r.Result);
    std::vector<Oid> types(columns);
    for (int c = 0; c < columns; ++c) {
      types[c] = PQftype(r.Result, c);
      table->Columns.push_back({PQfname(r.Result, c), FieldTypeOf(types[c])});
    }
    table->Rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
      std::vector<TSQLValue> row(columns);
      for (int c = 0; c < columns; ++c)
        if (!PQgetisnull(r.Result, i, c))
          row[c] = ReadCell(types[c], PQgetvalue(r.Result, i, c), PQgetlength(r.Result, i, c));
      table->Rows.push_back(std::move(row));
    }
    return table;
  }

 private:
  PGresult* Run(const std::vector<TSQLParam>& iParams) {
    fConnection->ApplyLockWait();
    // One value for each parameter, not for each occurrence as in the ODBC driver: a numbered
    // marker such as $1 may appear several times in the statement.
    size_t n = iParams.size();
    // Sized up front, so that the pointers taken by c_str below stay valid until the call.
    std::vector<std::string> texts(n);
    std::vector<const char*> values(n);
    std::vector<int> lengths(n), formats(n);
    for (size_t i = 0; i < n; ++i) {
      const TSQLValue& v = iParams[i].Value;
      switch (v.Kind) {
        case TSQLValue::vkNull:
          break;
        case TSQLValue::vkBoolean:
          texts[i] = v.Int ? "t" : "f";
          break;
        case TSQLValue::vkInteger:
          texts[i] = std::to_string(v.Int);
          break;
        case TSQLValue::vkFloat:
          texts[i] = SQLFloatText(v.Float);
          break;
        case TSQLValue::vkText:
          texts[i] = v.Text;
          break;
        case TSQLValue::vkBytes:
          texts[i] = v.Text;
          // Format 1 is binary: the bytes go out as they are, without escaping. The others stay at
          // 0, the text form.
          formats[i] = 1;
          break;
        case TSQLValue::vkDate:
          texts[i] = SQLDateText(v.Float);
          break;
        case TSQLValue::vkTime:
          texts[i] = SQLTimeText(v.Float);
          break;
        case TSQLValue::vkDateTime:
          texts[i] = SQLTimestampText(v.Float);
          break;
      }
      // A null pointer means SQL null, while an empty text is a valid pointer with length 0.
      values[i] = v.IsNull() ? nullptr : texts[i].c_str();
      // libpq uses the length for binary values only, where zero bytes may occur; texts end at
      // their terminator.
      lengths[i] = static_cast<int>(texts[i].size());
    }
    // The final 0 asks for results in text form, the only one ReadCell and CellInPlace can read.
    return fConnection->Check(PQexecPrepared(fConnection->Conn(), fName.c_str(), static_cast<int>(n), values.data(),
                                             lengths.data(), formats.data(), 0));
  }

  std::shared_ptr<TPGConnection> fConnection;
  TSQLPreprocessed fSQL;
  std::string fName;
};

// The rows of a result read where libpq holds them, one at a time, instead
// of copied into a table first; a row's values are made only when asked for.
class TPGCursor final : public TSQLCursor {
 public:
  // Takes ownership of the result. The row count is final from the start, as libpq has already
  // received every row.
  explicit TPGCursor(PGresult* iResult) : fResult(iResult) {
    const int columns = PQnfields(iResult);
    fRows = PQntuples(iResult);
    for (int c = 0; c < columns; ++c) {
      fTypes.push_back(PQftype(iResult, c));
      fColumns.push_back({PQfname(iResult, c), FieldTypeOf(fTypes.back())});
    }
  }
  // Must return true once before a cell is read, since fRow is -1 until then. After the last row
  // it keeps returning false.
  bool Next() override {
    if (fNext >= fRows) return false;
    fRow = fNext++;
    RowMoved();
    return true;
  }
  // Integers and the texts ReadCell keeps as they are.
  TSQLCellInPlace CellInPlace(size_t iColumn) const override {
    PGresult* r = fResult.Result;
    const int c = static_cast<int>(iColumn);
    if (PQgetisnull(r, fRow, c)) return {TSQLCellInPlace::ckNull, {}, 0};
    // Points into the result without a copy, so it is valid only as long as the cursor lives.
    const std::string_view text(PQgetvalue(r, fRow, c), static_cast<size_t>(PQgetlength(r, fRow, c)));
    switch (fTypes[iColumn]) {
      case oidInt2:
      case oidInt4:
      case oidInt8:
      case oidOid: {
        int64_t value = 0;
        const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Accepted only if the whole text was read and fits 64 bits; otherwise the cell is not
        // given in place.
        if (failed == std::errc() && end == text.data() + text.size()) return {TSQLCellInPlace::ckInteger, {}, value};
        break;
      }
      // What ReadCell makes other than text.
      case oidBool:
      case oidFloat4:
      case oidFloat8:
      case oidDate:
      case oidTime:
      case oidTimetz:
      case oidTimestamp:
      case oidTimestamptz:
      case oidBytea:
        break;
      default:
        return {TSQLCellInPlace::ckText, text, 0};
    }
    return {};
  }

 protected:
  void MakeRow(std::vector<TSQLValue>& oRow) const override {
    PGresult* r = fResult.Result;
    // Resets every cell first, so that a null does not keep the value of the row before.
    oRow.assign(fTypes.size(), TSQLValue{});
    for (int c = 0; c < static_cast<int>(fTypes.size()); ++c)
      if (!PQgetisnull(r, fRow, c))
        oRow[static_cast<size_t>(c)] = ReadCell(fTypes[static_cast<size_t>(c)], PQgetvalue(r, fRow, c), PQgetlength(r, fRow, c));
  }

 private:
  // Declared first, so the result already has an owner if filling the column lists throws.
  TPGResult fResult;
  std::vector<Oid> fTypes;
  int fRows = 0;
  // The row that the next call of Next moves to; fRow below is the one being read.
  int fNext = 0;
  int fRow = -1;
};

std::unique_ptr<TSQLCursor> TPGCommand::OpenCursor(const std::vector<TSQLParam>& iParams) {
  // Run throws on a failed statement before a cursor exists. The cursor owns its rows, so the
  // connection is free for other statements while it is read.
  return std::make_unique<TPGCursor>(Run(iParams));
}

std::unique_ptr<TSQLDriverCommand> TPGConnection::CreateCommand(const TSQLPreprocessed& iSQL) {
  // Passes shared ownership, which keeps the connection open until the command has released its
  // statement.
  return std::make_unique<TPGCommand>(shared_from_this(), iSQL);
}

}  // namespace

TSQLDriverConnectionPtr CreatePGDriverConnection(const TSQLConnectionDefinition& iDefinition) {
  // The shared pointer must exist for shared_from_this in CreateCommand to work.
  return std::make_shared<TPGConnection>(iDefinition);
}

}  // namespace skarvel
