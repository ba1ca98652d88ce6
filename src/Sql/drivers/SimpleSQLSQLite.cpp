// The SQLite driver: the embedded default database and the cache databases.
#include <locale.h>
#include <sqlite3.h>

#include <cctype>
#include <clocale>
#include <cwctype>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Classes/text/Tools.h"
#include "Sql/SimpleSQL.h"

namespace skarvel {

namespace {

constexpr int kDefaultBusyTimeout = 10000;  // ms

// SQLite reports syntax errors and missing objects as its generic error;
// its messages are fixed English texts that tell them apart.
TSQLErrorKind Classify(int iCode, const std::string& iMessage) {
  TSQLErrorKind kind = ClassifySQLError(sdSQLite, {}, iCode);
  if (kind == ekOther && iCode == SQLITE_ERROR) {
    if (iMessage.rfind("no such table", 0) == 0 || iMessage.rfind("no such column", 0) == 0) return ekObjectNotExists;
    if (iMessage.find("syntax error") != std::string::npos) return ekSyntax;
  }
  return kind;
}

[[noreturn]] void RaiseSQLite(sqlite3* iDB, int iCode) {
  int code = iDB ? sqlite3_extended_errcode(iDB) : iCode;
  std::string message = iDB ? sqlite3_errmsg(iDB) : sqlite3_errstr(iCode);
  throw ESQLError(message, Classify(code, message), {}, code);
}

// ---- the "W32CompareNoCase" collation: letter case ignored across Unicode

locale_t CaseLocale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Next code point of UTF-8 text; a stray byte stands for itself.
char32_t NextCodePoint(const unsigned char* s, int n, int& i) {
  unsigned char c = s[i];
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > n) {
    ++i;
    return c;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  i += len;
  return cp;
}

char32_t Fold(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(std::tolower(static_cast<int>(c)));
  locale_t locale = CaseLocale();
  return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)) : c;
}

int CompareNoCase(void*, int n1, const void* p1, int n2, const void* p2) {
  auto s1 = static_cast<const unsigned char*>(p1);
  auto s2 = static_cast<const unsigned char*>(p2);
  int i = 0, j = 0;
  while (i < n1 && j < n2) {
    char32_t a = Fold(NextCodePoint(s1, n1, i));
    char32_t b = Fold(NextCodePoint(s2, n2, j));
    if (a != b) return a < b ? -1 : 1;
  }
  if (i < n1) return 1;
  if (j < n2) return -1;
  return 0;
}

// ---- column types

TFieldType FieldTypeOfDeclared(const std::string& iDeclared) {
  std::string t = UpperCaseASCII(iDeclared);
  size_t paren = t.find('(');
  if (paren != std::string::npos) t = t.substr(0, paren);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.empty()) return ftUnknown;
  if (t == "BIT" || t.find("BOOL") != std::string::npos) return ftBoolean;
  if (t == "TINYINT") return ftShortint;
  if (t == "SMALLINT" || t == "INT2") return ftSmallint;
  if (t == "INTEGER" || t == "INT" || t == "MEDIUMINT" || t == "INT4") return ftInteger;
  if (t == "BIGINT" || t == "INT8" || t == "INT64") return ftLargeint;
  if (t == "SINGLE") return ftSingle;
  if (t == "REAL" || t == "FLOAT" || t == "DOUBLE" || t == "DOUBLE PRECISION") return ftFloat;
  if (t == "MONEY" || t == "CURRENCY") return ftCurrency;
  if (t == "NUMERIC" || t == "DECIMAL") return ftBCD;
  if (t == "DATE") return ftDate;
  if (t == "TIME") return ftTime;
  if (t == "DATETIME" || t == "SMALLDATETIME") return ftDateTime;
  if (t == "TIMESTAMP") return ftTimeStamp;
  if (t == "GUID" || t == "UUID" || t == "UNIQUEIDENTIFIER") return ftGuid;
  if (t == "TEXT" || t == "CLOB" || t == "MEMO" || t == "NTEXT" || t == "LONGTEXT" || t == "MEDIUMTEXT" || t == "NCLOB")
    return ftWideMemo;
  if (t == "BLOB" || t == "IMAGE" || t == "LONGBLOB" || t == "BYTEA" || t == "VARBINARY" || t == "BINARY")
    return ftBlob;
  // SQLite's own affinity rules for everything else.
  if (t.find("INT") != std::string::npos) return ftLargeint;
  if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
      t.find("TEXT") != std::string::npos || t.find("STRING") != std::string::npos)
    return ftWideString;
  if (t.find("BLOB") != std::string::npos) return ftBlob;
  if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos || t.find("DOUB") != std::string::npos)
    return ftFloat;
  return ftBCD;
}

TFieldType FieldTypeOfStorage(int iStorage) {
  switch (iStorage) {
    case SQLITE_INTEGER:
      return ftLargeint;
    case SQLITE_FLOAT:
      return ftFloat;
    case SQLITE_TEXT:
      return ftWideString;
    case SQLITE_BLOB:
      return ftBlob;
    default:
      return ftUnknown;
  }
}

bool IsDateTimeType(TFieldType iType) {
  return iType == ftDate || iType == ftTime || iType == ftDateTime || iType == ftTimeStamp;
}

class TSQLiteConnection final : public TSQLDriverConnection, public std::enable_shared_from_this<TSQLiteConnection> {
 public:
  explicit TSQLiteConnection(const TSQLConnectionDefinition& iDefinition) {
    std::string mode = UpperCaseASCII(iDefinition.Get("OpenMode", "CreateUTF8"));
    int flags = mode == "READONLY"    ? SQLITE_OPEN_READONLY
                : mode == "READWRITE" ? SQLITE_OPEN_READWRITE
                                      : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    flags |= iDefinition.GetBool("SharedCache", false) ? SQLITE_OPEN_SHAREDCACHE : SQLITE_OPEN_PRIVATECACHE;
    int rc = sqlite3_open_v2(iDefinition.Get("Database").c_str(), &fDB, flags, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = fDB ? sqlite3_errmsg(fDB) : sqlite3_errstr(rc);
      sqlite3_close_v2(fDB);
      fDB = nullptr;
      throw ESQLError(message + ": " + iDefinition.Get("Database"), ekConnectionFailed, {}, rc);
    }
    sqlite3_extended_result_codes(fDB, 1);
    fBusyTimeout = iDefinition.GetInt("BusyTimeout", kDefaultBusyTimeout);
    sqlite3_busy_timeout(fDB, fBusyTimeout);
    sqlite3_create_collation_v2(fDB, "W32CompareNoCase", SQLITE_UTF8, nullptr, CompareNoCase, nullptr);
    try {
      ExecuteDirect(std::string("PRAGMA foreign_keys = ") + (iDefinition.GetBool("ForeignKeys", true) ? "ON" : "OFF"));
      ExecuteDirect("PRAGMA locking_mode = " + Pragma(iDefinition.Get("LockingMode", "Normal")));
      // An empty value leaves SQLite's default, as an absent one does.
      if (!iDefinition.Get("Synchronous").empty())
        ExecuteDirect("PRAGMA synchronous = " + Pragma(iDefinition.Get("Synchronous")));
      if (!iDefinition.Get("JournalMode").empty())
        ExecuteDirect("PRAGMA journal_mode = " + Pragma(iDefinition.Get("JournalMode")));
    } catch (...) {
      sqlite3_close_v2(fDB);
      fDB = nullptr;
      throw;
    }
  }

  ~TSQLiteConnection() override {
    for (auto& [sql, statements] : fIdle)
      for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
    sqlite3_close_v2(fDB);
  }

  sqlite3* DB() const { return fDB; }

  // Compiling a statement costs more than running a small one: the
  // statements of ended commands wait here for the next command of the same
  // text (a request that stores thousands of items prepares the same few
  // texts each time). A waiting statement belongs to no command.
  sqlite3_stmt* TakeIdleStatement(const std::string& iSQL) {
    std::lock_guard<std::mutex> lock(fIdleLock);
    auto it = fIdle.find(iSQL);
    if (it == fIdle.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* statement = it->second.back();
    it->second.pop_back();
    --fIdleCount;
    return statement;
  }
  void ReturnStatement(const std::string& iSQL, sqlite3_stmt* iStatement) {
    sqlite3_reset(iStatement);
    sqlite3_clear_bindings(iStatement);
    {
      std::lock_guard<std::mutex> lock(fIdleLock);
      if (fIdleCount < kMaxIdleStatements) {
        fIdle[iSQL].push_back(iStatement);
        ++fIdleCount;
        return;
      }
    }
    sqlite3_finalize(iStatement);
  }

  std::string GetDriverID() const override { return "SQLite"; }
  TSQLDialect GetDialect() const override { return sdSQLite; }
  TSQLMarkerStyle GetMarkerStyle() const override { return msNumberedQuestion; }

  bool Ping() override {
    try {
      ExecuteDirect("SELECT 1");
      return true;
    } catch (const ESQLError&) {
      return false;
    }
  }

  void SetLockWait(bool iWait) override { fLockWait = iWait; }

  void ApplyLockWait() {
    if (fLockWait == fAppliedLockWait) return;
    sqlite3_busy_timeout(fDB, fLockWait ? fBusyTimeout : 0);
    fAppliedLockWait = fLockWait;
  }

  void StartTransaction(TSQLIsolationLevel iLevel) override {
    ExecuteDirect(SQLBeginTransactionTexts(sdSQLite, iLevel).front());
  }

  void Commit() override { ExecuteDirect("COMMIT"); }

  void Rollback() override {
    // A failed statement may have ended the transaction already.
    if (!sqlite3_get_autocommit(fDB)) ExecuteDirect("ROLLBACK");
  }

  void ExecuteDirect(const std::string& iSQL) override {
    ApplyLockWait();
    int rc = sqlite3_exec(fDB, iSQL.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) RaiseSQLite(fDB, rc);
  }

  std::unique_ptr<TSQLDriverCommand> CreateCommand(const TSQLPreprocessed& iSQL) override;

 private:
  // Pragma values are words; anything else would be SQL pasted into SQL.
  static std::string Pragma(const std::string& iValue) {
    for (char c : iValue)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
        throw ESQLError("Invalid SQLite option value: " + iValue);
    return iValue;
  }

  static constexpr size_t kMaxIdleStatements = 64;
  std::mutex fIdleLock;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> fIdle;
  size_t fIdleCount = 0;
  sqlite3* fDB = nullptr;
  int fBusyTimeout = kDefaultBusyTimeout;
  bool fLockWait = true;
  bool fAppliedLockWait = true;
};

class TSQLiteCommand final : public TSQLDriverCommand {
 public:
  TSQLiteCommand(std::shared_ptr<TSQLiteConnection> iConnection, TSQLPreprocessed iSQL)
      : fConnection(std::move(iConnection)), fSQL(std::move(iSQL)) {}

  ~TSQLiteCommand() override {
    if (fStatement) fConnection->ReturnStatement(fSQL.SQL, fStatement);
  }

  void Prepare(const std::vector<TSQLParam>&) override {
    if (fStatement) return;
    if ((fStatement = fConnection->TakeIdleStatement(fSQL.SQL))) return;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(fConnection->DB(), fSQL.SQL.c_str(), static_cast<int>(fSQL.SQL.size()) + 1,
                                SQLITE_PREPARE_PERSISTENT, &fStatement, &tail);
    if (rc != SQLITE_OK) RaiseSQLite(fConnection->DB(), rc);
    // SQLite would silently skip everything after the first statement.
    for (; tail && *tail; ++tail)
      if (!IsWhiteSpaceASCII(*tail) && *tail != ';') {
        // Not kept for a later command: that one would skip this check.
        sqlite3_finalize(fStatement);
        fStatement = nullptr;
        throw ESQLError("Only one SQL statement can run in one command", ekSyntax);
      }
  }

  int64_t Execute(const std::vector<TSQLParam>& iParams) override {
    Bind(iParams);
    sqlite3* db = fConnection->DB();
    sqlite3_int64 before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(fStatement)) == SQLITE_ROW) {
    }
    Done(rc);
    // DDL leaves sqlite3_changes at the count of an earlier statement.
    return sqlite3_total_changes64(db) == before ? 0 : sqlite3_changes64(db);
  }

  std::unique_ptr<TSQLTable> Open(const std::vector<TSQLParam>& iParams) override {
    Bind(iParams);
    auto table = std::make_unique<TSQLTable>();
    std::vector<bool> declared = ReadColumns(table->Columns);
    std::vector<int> storage;
    while (Step(table->Columns, declared, storage)) {
      std::vector<TSQLValue> row;
      ReadRow(table->Columns, storage, row);
      table->Rows.push_back(std::move(row));
    }
    return table;
  }

  std::unique_ptr<TSQLCursor> OpenCursor(const std::vector<TSQLParam>& iParams) override;

  // The columns of the statement; whether each one's type is known yet.
  std::vector<bool> ReadColumns(std::vector<TSQLColumn>& oColumns) {
    int count = sqlite3_column_count(fStatement);
    std::vector<bool> declared(static_cast<size_t>(count));
    oColumns.clear();
    for (int c = 0; c < count; ++c) {
      TSQLColumn column;
      column.Name = sqlite3_column_name(fStatement, c);
      const char* decl = sqlite3_column_decltype(fStatement, c);
      std::string type = decl ? decl : "";
      // "name::TYPE" as a column alias gives an expression a type.
      size_t cast = column.Name.rfind("::");
      if (cast != std::string::npos && cast > 0) {
        type = column.Name.substr(cast + 2);
        column.Name.resize(cast);
      }
      column.FieldType = FieldTypeOfDeclared(type);
      declared[static_cast<size_t>(c)] = column.FieldType != ftUnknown;
      oColumns.push_back(std::move(column));
    }
    return declared;
  }

  static constexpr int kStorageUnread = -1;

  // Steps to the next row of the bound run; false after the last (the
  // statement is then reset). oStorage: each cell's storage class, unread
  // (see Storage) in a column of a declared type. An undeclared column takes
  // the type of its first value.
  bool Step(std::vector<TSQLColumn>& ioColumns, std::vector<bool>& ioDeclared, std::vector<int>& oStorage) {
    int rc = sqlite3_step(fStatement);
    if (rc != SQLITE_ROW) {
      Done(rc);
      return false;
    }
    const size_t count = ioColumns.size();
    oStorage.assign(count, kStorageUnread);
    for (size_t c = 0; c < count; ++c) {
      if (ioDeclared[c]) continue;
      const int storage = sqlite3_column_type(fStatement, static_cast<int>(c));
      oStorage[c] = storage;
      if (storage != SQLITE_NULL) {
        ioColumns[c].FieldType = FieldTypeOfStorage(storage);
        ioDeclared[c] = true;
      }
    }
    return true;
  }

  // A cell's storage class, asked of SQLite when first needed.
  int Storage(std::vector<int>& ioStorage, size_t c) const {
    if (ioStorage[c] == kStorageUnread) ioStorage[c] = sqlite3_column_type(fStatement, static_cast<int>(c));
    return ioStorage[c];
  }

  // The values of the row Step moved to.
  void ReadRow(const std::vector<TSQLColumn>& iColumns, std::vector<int>& ioStorage, std::vector<TSQLValue>& oRow) {
    oRow.resize(iColumns.size());
    for (size_t c = 0; c < iColumns.size(); ++c)
      oRow[c] = ReadCell(static_cast<int>(c), Storage(ioStorage, c), iColumns[c].FieldType);
  }

  // A cell of the row Step moved to, where SQLite holds it: texts that are
  // no dates and integers that are no truth values (as ReadCell reads them).
  TSQLCellInPlace CellInPlace(int c, std::vector<int>& ioStorage, TFieldType iType) const {
    switch (Storage(ioStorage, static_cast<size_t>(c))) {
      case SQLITE_NULL:
        return {TSQLCellInPlace::ckNull, {}, 0};
      case SQLITE_INTEGER:
        if (iType == ftBoolean) break;
        return {TSQLCellInPlace::ckInteger, {}, sqlite3_column_int64(fStatement, c)};
      case SQLITE_TEXT: {
        if (IsDateTimeType(iType)) break;
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(fStatement, c));
        return {TSQLCellInPlace::ckText,
                std::string_view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(fStatement, c))), 0};
      }
      default:
        break;
    }
    return {};
  }

 private:
  TSQLValue ReadCell(int c, int iStorage, TFieldType iType) {
    switch (iStorage) {
      case SQLITE_INTEGER: {
        int64_t v = sqlite3_column_int64(fStatement, c);
        return iType == ftBoolean ? TSQLValue::Boolean(v != 0) : TSQLValue::Integer(v);
      }
      case SQLITE_FLOAT:
        return TSQLValue::Float64(sqlite3_column_double(fStatement, c));
      case SQLITE_TEXT: {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(fStatement, c));
        std::string value(text, static_cast<size_t>(sqlite3_column_bytes(fStatement, c)));
        TSQLValue parsed;
        if (IsDateTimeType(iType) && TryParseSQLDateTime(value, parsed)) return parsed;
        return TSQLValue::String(std::move(value));
      }
      case SQLITE_BLOB: {
        auto data = static_cast<const char*>(sqlite3_column_blob(fStatement, c));
        int size = sqlite3_column_bytes(fStatement, c);
        return TSQLValue::Bytes(data ? std::string(data, static_cast<size_t>(size)) : std::string());
      }
      default:
        return {};
    }
  }

 public:
  // Binds a run's parameters; SQLite reads their texts in place, so they
  // must outlive the run.
  void Bind(const std::vector<TSQLParam>& iParams) {
    fConnection->ApplyLockWait();
    sqlite3_reset(fStatement);
    sqlite3_clear_bindings(fStatement);
    for (size_t i = 0; i < iParams.size(); ++i) {
      int index = static_cast<int>(i) + 1;
      const TSQLValue& v = iParams[i].Value;
      int rc = SQLITE_OK;
      switch (v.Kind) {
        case TSQLValue::vkNull:
          rc = sqlite3_bind_null(fStatement, index);
          break;
        case TSQLValue::vkBoolean:
        case TSQLValue::vkInteger:
          rc = sqlite3_bind_int64(fStatement, index, v.Int);
          break;
        case TSQLValue::vkFloat:
          rc = sqlite3_bind_double(fStatement, index, v.Float);
          break;
        // The parameters outlive every step of this run, and the next run
        // binds afresh: SQLite reads the texts where they are, uncopied.
        case TSQLValue::vkText:
          rc = sqlite3_bind_text64(fStatement, index, v.Text.data(), v.Text.size(), SQLITE_STATIC, SQLITE_UTF8);
          break;
        case TSQLValue::vkBytes:
          // An empty blob is a value, not a null.
          rc = v.Text.empty() ? sqlite3_bind_zeroblob(fStatement, index, 0)
                              : sqlite3_bind_blob64(fStatement, index, v.Text.data(), v.Text.size(), SQLITE_STATIC);
          break;
        case TSQLValue::vkDate:
        case TSQLValue::vkTime:
        case TSQLValue::vkDateTime: {
          std::string text = v.Kind == TSQLValue::vkDate   ? SQLDateText(v.Float)
                             : v.Kind == TSQLValue::vkTime ? SQLTimeText(v.Float)
                                                           : SQLTimestampText(v.Float);
          rc = sqlite3_bind_text64(fStatement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          break;
        }
      }
      if (rc != SQLITE_OK) RaiseSQLite(fConnection->DB(), rc);
    }
  }

 private:
  // Texts are bound in place: the bindings go with the run, so that the
  // statement keeps no pointer into parameters its caller frees.
  void Done(int rc) {
    if (rc == SQLITE_DONE) {
      sqlite3_reset(fStatement);
      sqlite3_clear_bindings(fStatement);
      return;
    }
    sqlite3* db = fConnection->DB();
    int code = sqlite3_extended_errcode(db);
    std::string message = sqlite3_errmsg(db);
    sqlite3_reset(fStatement);
    sqlite3_clear_bindings(fStatement);
    throw ESQLError(message, Classify(code, message), {}, code);
  }

  std::shared_ptr<TSQLiteConnection> fConnection;
  TSQLPreprocessed fSQL;
  sqlite3_stmt* fStatement = nullptr;
};

// A run read row by row on a command of its own, so that the command that
// made it can run again meanwhile, with its own copy of the parameters,
// which SQLite reads in place. Ending it early resets the statement, which
// ends the read (and its hold on the database).
class TSQLiteCursor final : public TSQLCursor {
 public:
  TSQLiteCursor(std::unique_ptr<TSQLiteCommand> iCommand, std::vector<TSQLParam> iParams)
      : fCommand(std::move(iCommand)), fParams(std::move(iParams)) {
    fCommand->Prepare(fParams);
    fCommand->Bind(fParams);
    fDeclared = fCommand->ReadColumns(fColumns);
  }
  bool Next() override {
    if (fDone) return false;
    // After a failure too: stepping again would start the run anew.
    fDone = true;
    if (!fCommand->Step(fColumns, fDeclared, fStorage)) return false;
    fDone = false;
    RowMoved();
    return true;
  }
  TSQLCellInPlace CellInPlace(size_t iColumn) const override {
    return fCommand->CellInPlace(static_cast<int>(iColumn), fStorage, fColumns[iColumn].FieldType);
  }

 protected:
  void MakeRow(std::vector<TSQLValue>& oRow) const override { fCommand->ReadRow(fColumns, fStorage, oRow); }

 private:
  std::unique_ptr<TSQLiteCommand> fCommand;
  std::vector<TSQLParam> fParams;
  std::vector<bool> fDeclared;
  mutable std::vector<int> fStorage;  // of the current row's cells, read when first needed
  bool fDone = false;
};

std::unique_ptr<TSQLCursor> TSQLiteCommand::OpenCursor(const std::vector<TSQLParam>& iParams) {
  return std::make_unique<TSQLiteCursor>(std::make_unique<TSQLiteCommand>(fConnection, fSQL), iParams);
}

std::unique_ptr<TSQLDriverCommand> TSQLiteConnection::CreateCommand(const TSQLPreprocessed& iSQL) {
  return std::make_unique<TSQLiteCommand>(shared_from_this(), iSQL);
}

}  // namespace

TSQLDriverConnectionPtr CreateSQLiteDriverConnection(const TSQLConnectionDefinition& iDefinition) {
  return std::make_shared<TSQLiteConnection>(iDefinition);
}

}  // namespace skarvel
