#pragma once
// The classes of the SQL layer and the small driver layer beneath them. Each
// driver (SQLite, PostgreSQL, MySQL/MariaDB, ODBC with SQL Server on top)
// lives in its own SimpleSQL<Driver>.cpp; no driver header appears here.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Sql/SQLPreprocessor.h"
#include "Sql/SQLRowCells.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

// ---------------------------------------------------------------------------
// Driver layer

// One parameter value or result cell.
struct TSQLValue {
  enum TKind : uint8_t { vkNull, vkBoolean, vkInteger, vkFloat, vkText, vkBytes, vkDate, vkTime, vkDateTime };
  TKind Kind = vkNull;
  int64_t Int = 0;   // vkBoolean, vkInteger
  double Float = 0;  // vkFloat, and the day number of vkDate, vkTime, vkDateTime
  std::string Text;  // vkText (UTF-8), vkBytes

  bool IsNull() const { return Kind == vkNull; }
  static TSQLValue Boolean(bool iValue) { return {vkBoolean, iValue ? 1 : 0, 0, {}}; }
  static TSQLValue Integer(int64_t iValue) { return {vkInteger, iValue, 0, {}}; }
  static TSQLValue Float64(double iValue) { return {vkFloat, 0, iValue, {}}; }
  static TSQLValue String(std::string iValue) { return {vkText, 0, 0, std::move(iValue)}; }
  static TSQLValue Bytes(std::string iValue) { return {vkBytes, 0, 0, std::move(iValue)}; }
  static TSQLValue DateTime(TKind iKind, TDateTime iValue) { return {iKind, 0, iValue, {}}; }
};

// Date-time texts as every server reads them: "yyyy-mm-dd", "hh:nn:ss" and
// "yyyy-mm-dd hh:nn:ss", with ".zzz" only when there are milliseconds (so
// that values compare equal to the servers' own whole-second texts).
std::string SQLDateText(TDateTime iValue);
std::string SQLTimeText(TDateTime iValue);
std::string SQLTimestampText(TDateTime iValue);
// Reads those texts ("T" also separates date and time; digits beyond
// milliseconds and a trailing zone offset are dropped) as a date, time or
// date-time value.
bool TryParseSQLDateTime(std::string_view iText, TSQLValue& oValue);

// Shortest exact decimal text with "."; "NaN", "Infinity", "-Infinity".
std::string SQLFloatText(double iValue);
// Reads that text whatever the C locale.
bool TryParseSQLFloat(std::string_view iText, double& oValue);

struct TSQLColumn {
  std::string Name;
  TFieldType FieldType = ftUnknown;
};

// Fetched rows; a result set owns its table and needs nothing else.
struct TSQLTable {
  std::vector<TSQLColumn> Columns;
  std::vector<std::vector<TSQLValue>> Rows;
};

// One cell of a cursor's current row as the driver holds it: null, text
// (valid until the next Next), an integer, or another kind, which only the
// row's values give.
struct TSQLCellInPlace {
  enum TKind : uint8_t { ckNull, ckText, ckInteger, ckOther };
  TKind Kind = ckOther;
  std::string_view Text;
  int64_t Int = 0;
};

// Rows of one run read one at a time. The current row's cells stay valid
// until the next Next; the columns' types may be learnt from the rows.
class TSQLCursor {
 public:
  virtual ~TSQLCursor() = default;
  // The next row; false after the last.
  virtual bool Next() = 0;
  const std::vector<TSQLColumn>& Columns() const { return fColumns; }
  // The current row's values. A cursor that reads in place makes them when
  // first asked for: a reader of a few cells makes none.
  const std::vector<TSQLValue>& Row() const {
    if (!fRowMade) {
      MakeRow(fRow);
      fRowMade = true;
    }
    return fRow;
  }
  // A cell of the current row as the driver holds it; this one reads the
  // row's values, whose texts stay where they are.
  virtual TSQLCellInPlace CellInPlace(size_t iColumn) const;

 protected:
  // A cursor that reads in place calls this when it moved to a row, and
  // makes the row's values in MakeRow.
  void RowMoved() { fRowMade = false; }
  virtual void MakeRow(std::vector<TSQLValue>& /*oRow*/) const {}

  std::vector<TSQLColumn> fColumns;
  mutable std::vector<TSQLValue> fRow;

 private:
  mutable bool fRowMade = true;
};

struct TSQLParam {
  std::string Name;
  TSQLValue Value;
  TFieldType FieldType = ftUnknown;
  int Size = 0;
  bool Bound = false;  // a value or an explicit null was set
};

// A command of one driver connection with its SQL text already in the
// driver's form. Parameters come as the statement's parameter list; the
// command maps them onto its markers.
class TSQLDriverCommand {
 public:
  virtual ~TSQLDriverCommand() = default;
  virtual void Prepare(const std::vector<TSQLParam>& iParams) = 0;
  // Rows affected.
  virtual int64_t Execute(const std::vector<TSQLParam>& iParams) = 0;
  // Every row of the first result that has columns; no columns when there is none.
  virtual std::unique_ptr<TSQLTable> Open(const std::vector<TSQLParam>& iParams) = 0;
  // The same rows one at a time, independent of this command's later runs.
  // Drivers that fetch every row anyway keep this one, which reads the table.
  virtual std::unique_ptr<TSQLCursor> OpenCursor(const std::vector<TSQLParam>& iParams);
};

class TSQLDriverConnection {
 public:
  virtual ~TSQLDriverConnection() = default;
  virtual std::string GetDriverID() const = 0;
  virtual TSQLDialect GetDialect() const = 0;
  virtual TSQLMarkerStyle GetMarkerStyle() const = 0;
  virtual bool Ping() = 0;
  // Takes effect before the next statement runs.
  virtual void SetLockWait(bool iWait) = 0;
  virtual void StartTransaction(TSQLIsolationLevel iLevel) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // A statement without parameters or rows (savepoints, session settings).
  virtual void ExecuteDirect(const std::string& iSQL) = 0;
  virtual std::unique_ptr<TSQLDriverCommand> CreateCommand(const TSQLPreprocessed& iSQL) = 0;
};
using TSQLDriverConnectionPtr = std::shared_ptr<TSQLDriverConnection>;

// "Key=Value;Key=Value"; keys compare without regard to case, values may
// stand in double quotes (a doubled quote stands for itself).
class TSQLConnectionDefinition {
 public:
  explicit TSQLConnectionDefinition(const std::string& iText);
  bool Has(const std::string& iKey) const;
  std::string Get(const std::string& iKey, const std::string& iDefault = {}) const;
  int GetInt(const std::string& iKey, int iDefault) const;
  bool GetBool(const std::string& iKey, bool iDefault) const;
  const std::vector<std::pair<std::string, std::string>>& Values() const { return fValues; }

 private:
  std::vector<std::pair<std::string, std::string>> fValues;
};

// The TLS a server definition asks for. "UseSSL" True: TLS is required, and
// the server's certificate and name are checked (unless the process's TLS
// settings turn checks off) against "SSL_ca", a PEM file of the certificates
// to trust, or else the certificates the process trusts. "SSL_cert" and
// "SSL_key": a client certificate. The files are read when the connection
// opens.
struct TSQLTlsOptions {
  bool Required = false;
  bool Verify = true;
  std::string CAFile;  // empty: the process's trusted certificates
  std::string CertFile, KeyFile;
};
TSQLTlsOptions SQLTlsOptions(const TSQLConnectionDefinition& iDefinition);

// The definition with the password's value replaced, for messages and logs.
std::string MaskSQLPassword(const std::string& iConnectionString);

// The ODBC connection string of a definition. Generic ODBC ("ODBC"):
// DataSource, ODBCDriver, Server, Port, Database, User_name, Password and the
// raw ODBCAdvanced. SQL Server ("MSSQL"): through iMSSQLDriver with Server
// ("host[\instance]"), Port, Database and a login or OSAuthent=True. Values
// are braced where ODBC needs it.
std::string BuildODBCConnectionString(const TSQLConnectionDefinition& iDefinition, const std::string& iDriverID,
                                      const std::string& iMSSQLDriver);
// The ODBC driver that SQL Server connections use now (SetMSSQLODBCDriver;
// an empty name given there puts back "ODBC Driver 18 for SQL Server").
std::string GetMSSQLODBCDriver();

// The kind of a server error from its SQLSTATE and native code.
TSQLErrorKind ClassifySQLError(TSQLDialect iDialect, const std::string& iSQLState, int iNativeCode);

// Dialect texts the connection sends itself.
enum TSQLSavepointAction : int { saSave, saRelease, saRollback };
// Empty when the server has no such statement (SQL Server releases nothing).
std::string SQLSavepointText(TSQLDialect iDialect, TSQLSavepointAction iAction, const std::string& iName);
// Empty when lock waiting is not set by SQL text on that server.
std::string SQLLockWaitText(TSQLDialect iDialect, bool iWait);
// The statements that start a transaction on PostgreSQL and MySQL.
std::vector<std::string> SQLBeginTransactionTexts(TSQLDialect iDialect, TSQLIsolationLevel iLevel);
// The statement that makes an insert statement return its key in the same
// round trip, or the text unchanged when the key is fetched afterwards.
std::string SQLInsertWithKeyText(TSQLDialect iDialect, const std::string& iSQL, const std::string& iFieldName);
// The key query run after the insert; empty when the insert text returns it.
std::string SQLLastInsertIDText(TSQLDialect iDialect);

// Driver connections; each opens at once and raises ESQLError when it cannot.
TSQLDriverConnectionPtr CreateSQLiteDriverConnection(const TSQLConnectionDefinition& iDefinition);
TSQLDriverConnectionPtr CreatePGDriverConnection(const TSQLConnectionDefinition& iDefinition);
TSQLDriverConnectionPtr CreateMySQLDriverConnection(const TSQLConnectionDefinition& iDefinition);
// iDriverID "ODBC" (the server's kind from RDBMS) or "MSSQL".
TSQLDriverConnectionPtr CreateODBCDriverConnection(const TSQLConnectionDefinition& iDefinition,
                                                   const std::string& iDriverID, const std::string& iMSSQLDriver);

// ---------------------------------------------------------------------------
// The layer's classes

// The getters of a result set, over its current row's cells.
class TSQLRowGetters : public ISQLResultSet {
 public:
  bool IsNull(int iColumn) const override;
  TVariant GetValue(int iColumn) const override;
  std::string GetString(int iColumn) const override;
  std::string GetMemo(int iColumn) const override;
  int64_t GetInt(int iColumn) const override;
  double GetFloat(int iColumn) const override;
  TDateTime GetDate(int iColumn) const override;
  TDateTime GetTime(int iColumn) const override;
  TDateTime GetTimestamp(int iColumn) const override;
  bool GetBoolean(int iColumn) const override;
  std::vector<uint8_t> GetBinaryStream(int iColumn) const override;
  int GetColumnCount() const override;
  std::string GetColumnName(int iColumn) const override;
  TFieldType GetColumnFieldType(int iColumn) const override;

 protected:
  virtual const std::vector<TSQLColumn>& ColumnList() const = 0;
  // Null without a current row.
  virtual const std::vector<TSQLValue>* CurrentCells() const = 0;

 private:
  const TSQLValue& Cell(int iColumn) const;
};

class TSQLResultSet final : public TSQLRowGetters {
 public:
  explicit TSQLResultSet(std::unique_ptr<TSQLTable> iTable);
  bool First() override;
  bool Next() override;
  void Reset() override;
  bool Seek(int iIndex) override;
  int GetCurrentRow() const override { return fCurrentRow; }
  int GetCount() const override { return fCount; }

 protected:
  const std::vector<TSQLColumn>& ColumnList() const override { return fTable->Columns; }
  const std::vector<TSQLValue>* CurrentCells() const override;

 private:
  std::unique_ptr<TSQLTable> fTable;
  int fCount;
  int fCurrentRow = -1;
};

// A result read row by row from a cursor (see ExecuteQueryForward). Its
// null test, numbers and texts read the cells in place.
class TSQLForwardResultSet final : public TSQLRowGetters, public ISQLRowCells {
 public:
  explicit TSQLForwardResultSet(std::unique_ptr<TSQLCursor> iCursor);
  bool First() override;
  bool Next() override;
  void Reset() override;
  bool Seek(int iIndex) override;
  int GetCurrentRow() const override { return fCurrentRow; }
  int GetCount() const override { return fAtEnd ? fCurrentRow : -1; }
  bool IsNull(int iColumn) const override;
  std::string GetString(int iColumn) const override;
  int64_t GetInt(int iColumn) const override;
  std::string_view CellText(int iColumn) const override;
  int64_t CellInt(int iColumn) const override;

 protected:
  const std::vector<TSQLColumn>& ColumnList() const override { return fCursor->Columns(); }
  const std::vector<TSQLValue>* CurrentCells() const override;

 private:
  TSQLCellInPlace InPlace(int iColumn) const;

  std::unique_ptr<TSQLCursor> fCursor;
  int fCurrentRow = -1;
  bool fAtEnd = false;
  // Texts made of cells that are not text, one per column.
  mutable std::vector<std::string> fMadeTexts;
};

class TSQLPreparedStatement : public virtual ISQLPreparedStatement {
 public:
  TSQLPreparedStatement(TSQLDriverConnectionPtr iDriver, TSQLPreprocessed iSQL);
  void SetFieldType(int iIndex, TFieldType iType) override;
  void SetFieldTypeByName(const std::string& iName, TFieldType iType) override;
  void SetValue(int iIndex, const TVariant& iValue) override;
  void SetInt(int iIndex, int64_t iValue) override;
  void SetString(int iIndex, const std::string& iValue) override;
  void SetMemo(int iIndex, const std::string& iValue) override;
  void SetDate(int iIndex, TDateTime iValue) override;
  void SetTime(int iIndex, TDateTime iValue) override;
  void SetTimestamp(int iIndex, TDateTime iValue) override;
  void SetFloat(int iIndex, double iValue) override;
  void SetBoolean(int iIndex, bool iValue) override;
  void SetBinaryStream(int iIndex, const std::vector<uint8_t>& iValue) override;
  void SetValueByName(const std::string& iName, const TVariant& iValue) override;
  void SetIntByName(const std::string& iName, int64_t iValue) override;
  void SetStringByName(const std::string& iName, const std::string& iValue) override;
  void SetMemoByName(const std::string& iName, const std::string& iValue) override;
  void SetDateByName(const std::string& iName, TDateTime iValue) override;
  void SetTimeByName(const std::string& iName, TDateTime iValue) override;
  void SetTimestampByName(const std::string& iName, TDateTime iValue) override;
  void SetFloatByName(const std::string& iName, double iValue) override;
  void SetBooleanByName(const std::string& iName, bool iValue) override;
  void SetBinaryStreamByName(const std::string& iName, const std::vector<uint8_t>& iValue) override;
  void SetNull(int iIndex, TFieldType iFieldType) override;
  void SetNullByName(const std::string& iName, TFieldType iFieldType) override;
  void SetParamSize(int iIndex, int iSize) override;
  void SetParamSizeByName(const std::string& iName, int iSize) override;
  ISQLResultSetPtr ExecuteQueryPrepared() override;
  ISQLResultSetPtr ExecuteQueryForward() override;
  int64_t ExecuteUpdatePrepared() override;

  // The SQL text as the driver runs it.
  const std::string& GetSQL() const { return fSQL.SQL; }
  int GetParamCount() const { return static_cast<int>(fParams.size()); }

 protected:
  TSQLParam& Param(int iIndex);
  TSQLParam& ParamByName(const std::string& iName);
  void Assign(TSQLParam& ioParam, TSQLValue iValue, TFieldType iType);
  std::unique_ptr<TSQLTable> OpenTable();
  void EnsurePrepared();

  TSQLDriverConnectionPtr fDriver;
  TSQLPreprocessed fSQL;
  std::unique_ptr<TSQLDriverCommand> fCommand;
  std::vector<TSQLParam> fParams;
  bool fIsPrepared = false;
};

class TBaseSQLInsertStatement : public TSQLPreparedStatement, public ISQLPreparedInsertStatement {
 public:
  TBaseSQLInsertStatement(ISQLConnectionPtr iConnection, std::string iFieldName, TSQLDriverConnectionPtr iDriver,
                          TSQLPreprocessed iSQL);

 protected:
  // The key from column 1 of the first row; "Cannot retrieve insert ID" without one.
  static int64_t KeyOf(const TSQLTable& iTable);
  // Runs the statement as an update, then the driver's key query.
  int64_t ExecuteThenQueryKey();

  ISQLConnectionPtr fConnection;
  std::string fFieldName;
  std::unique_ptr<TSQLDriverCommand> fKeyCommand;
};

// Update, then "SELECT last_insert_rowid()".
class TSQLiteInsertStatement final : public TBaseSQLInsertStatement {
 public:
  using TBaseSQLInsertStatement::TBaseSQLInsertStatement;
  int64_t ExecuteInsert() override { return ExecuteThenQueryKey(); }
};

// The text carries " RETURNING <key>"; runs as a query.
class TPGInsertStatement final : public TBaseSQLInsertStatement {
 public:
  using TBaseSQLInsertStatement::TBaseSQLInsertStatement;
  int64_t ExecuteInsert() override { return KeyOf(*OpenTable()); }
};

// Update, then "SELECT LAST_INSERT_ID()".
class TMySQLInsertStatement final : public TBaseSQLInsertStatement {
 public:
  using TBaseSQLInsertStatement::TBaseSQLInsertStatement;
  int64_t ExecuteInsert() override { return ExecuteThenQueryKey(); }
};

// The text carries "; SELECT SCOPE_IDENTITY()" so that the key comes from
// the insert's own scope; runs as a query.
class TMSSQLInsertStatement final : public TBaseSQLInsertStatement {
 public:
  using TBaseSQLInsertStatement::TBaseSQLInsertStatement;
  int64_t ExecuteInsert() override { return KeyOf(*OpenTable()); }
};

class TSQLConnection final : public ISQLConnection, public std::enable_shared_from_this<TSQLConnection> {
 public:
  TSQLConnection(std::string iConnectionString, TSQLDriverConnectionPtr iDriver);
  ~TSQLConnection() override;
  ISQLPreparedStatementPtr PrepareStatement(const std::string& iSQL) override;
  ISQLPreparedInsertStatementPtr PrepareInsertStatement(const std::string& iFieldName,
                                                        const std::string& iSQL) override;
  std::string GetDriverID() const override { return fDriverID; }
  bool PingServer() override;
  ISQLConnectionPtr Clone() override;
  void SetLockWait(bool iValue) override;
  void SetIsolationLevel(TSQLIsolationLevel iLevel) override { fIsolationLevel = iLevel; }
  void BeginTransaction() override;
  void CommitTransaction() override;
  void RollbackTransaction() override;

  // How deep the transactions nest: 0 outside, 1 in the transaction, more
  // for each BeginTransaction inside it (savepoints).
  int GetTransactionDepth() const { return fTransactionDepth; }

 private:
  TSQLPreprocessed Preprocess(const std::string& iSQL) const;

  std::string fConnectionString;
  TSQLDriverConnectionPtr fInternalConnection;
  // Texts preprocessed before, by their original text.
  mutable std::mutex fPreprocessedLock;
  mutable std::unordered_map<std::string, TSQLPreprocessed> fPreprocessed;
  std::string fDriverID;
  TSQLIsolationLevel fIsolationLevel = ilSerializable;
  int fTransactionDepth = 0;
};

}  // namespace skarvel
