#pragma once
// The thin SQL layer through which the database core, the user store and the
// cache databases talk to SQLite, PostgreSQL, MySQL/MariaDB and Microsoft SQL
// Server. Free of driver headers: the drivers live in the SimpleSQL*.cpp files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"
#include "Classes/core/Variant.h"

namespace skarvel {

// Data types of parameters and result columns, in the order the stored
// values of the object model use.
// clang-format off
enum TFieldType : int {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
  ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
  ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob,
  ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo,
  ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection, ftParams, ftStream,
  ftTimeStampOffset, ftObject, ftSingle
};
// clang-format on

enum TSQLIsolationLevel : int {
  ilUnspecified = 0,
  ilDirtyRead = 1,
  ilReadCommitted = 2,
  ilRepeatableRead = 3,
  ilSnapshot = 4,
  ilSerializable = 5
};

// What went wrong on the server, the same on every driver, so that callers
// can decide to retry a transaction without knowing the server.
enum TSQLErrorKind : int {
  ekOther,
  ekConnectionFailed,  // the server could not be reached
  ekConnectionLost,    // an open connection broke
  ekLoginFailed,
  ekSyntax,
  ekObjectNotExists,
  ekUniqueViolation,
  ekForeignKeyViolation,
  ekNotNullViolation,
  ekLockTimeout,  // a lock held by another connection, not waited for or waited too long
  ekDeadlock,
  ekSerialization  // the transaction conflicts with a concurrent one
};

// An error of the driver or the server, passed through with the server's text.
class ESQLError : public Exception {
 public:
  explicit ESQLError(const std::string& iMessage, TSQLErrorKind iKind = ekOther, std::string iSQLState = {},
                     int iNativeCode = 0)
      : Exception(iMessage), fKind(iKind), fSQLState(std::move(iSQLState)), fNativeCode(iNativeCode) {}
  TSQLErrorKind GetKind() const { return fKind; }
  const std::string& GetSQLState() const { return fSQLState; }
  int GetNativeCode() const { return fNativeCode; }
  // Serialization failures, deadlocks and lock conflicts: running the whole
  // transaction again may succeed.
  bool IsRetryable() const { return fKind == ekSerialization || fKind == ekDeadlock || fKind == ekLockTimeout; }

 private:
  TSQLErrorKind fKind;
  std::string fSQLState;
  int fNativeCode;
};

class ISQLResultSet;
class ISQLPreparedStatement;
class ISQLPreparedInsertStatement;
class ISQLConnection;
using ISQLResultSetPtr = std::shared_ptr<ISQLResultSet>;
using ISQLPreparedStatementPtr = std::shared_ptr<ISQLPreparedStatement>;
using ISQLPreparedInsertStatementPtr = std::shared_ptr<ISQLPreparedInsertStatement>;
using ISQLConnectionPtr = std::shared_ptr<ISQLConnection>;

// All rows of a query, fetched when it ran (or, from ExecuteQueryForward,
// read one at a time as Next steps). Rows count from 0, columns from 1.
class ISQLResultSet : public IInterface {
 public:
  static constexpr TGUID IID = "{CF438CF0-BFB3-4FA6-8C05-9E34E2C360B0}"_guid;

  virtual bool First() = 0;
  // From before the first row, calling Next until it is false visits every row.
  virtual bool Next() = 0;
  virtual void Reset() = 0;
  virtual bool Seek(int iIndex) = 0;
  virtual int GetCurrentRow() const = 0;
  virtual int GetCount() const = 0;
  // Reading without a current row or outside 1..GetColumnCount raises EAssertionFailed.
  virtual bool IsNull(int iColumn) const = 0;
  virtual TVariant GetValue(int iColumn) const = 0;
  // Null gives the empty text, 0, false or no bytes; a text that is no number
  // raises EConvertError in GetInt and GetFloat.
  virtual std::string GetString(int iColumn) const = 0;
  virtual std::string GetMemo(int iColumn) const = 0;
  virtual int64_t GetInt(int iColumn) const = 0;
  virtual double GetFloat(int iColumn) const = 0;
  virtual TDateTime GetDate(int iColumn) const = 0;
  virtual TDateTime GetTime(int iColumn) const = 0;
  virtual TDateTime GetTimestamp(int iColumn) const = 0;
  virtual bool GetBoolean(int iColumn) const = 0;
  virtual std::vector<uint8_t> GetBinaryStream(int iColumn) const = 0;
  virtual int GetColumnCount() const = 0;
  virtual std::string GetColumnName(int iColumn) const = 0;
  virtual TFieldType GetColumnFieldType(int iColumn) const = 0;
};

// A statement with parameters, always bound, never pasted into the SQL text.
// Indexes count from 1 in the order the ":name" markers first occur; a name
// that occurs twice is one parameter. Unknown names raise "Invalid param: %s",
// indexes outside the parameters EListError.
class ISQLPreparedStatement : public IInterface {
 public:
  static constexpr TGUID IID = "{C330261E-116B-491D-860D-D2C1659BA101}"_guid;

  virtual void SetFieldType(int iIndex, TFieldType iType) = 0;
  virtual void SetFieldTypeByName(const std::string& iName, TFieldType iType) = 0;
  virtual void SetValue(int iIndex, const TVariant& iValue) = 0;
  virtual void SetInt(int iIndex, int64_t iValue) = 0;
  virtual void SetString(int iIndex, const std::string& iValue) = 0;
  virtual void SetMemo(int iIndex, const std::string& iValue) = 0;
  virtual void SetDate(int iIndex, TDateTime iValue) = 0;
  virtual void SetTime(int iIndex, TDateTime iValue) = 0;
  virtual void SetTimestamp(int iIndex, TDateTime iValue) = 0;
  virtual void SetFloat(int iIndex, double iValue) = 0;
  virtual void SetBoolean(int iIndex, bool iValue) = 0;
  virtual void SetBinaryStream(int iIndex, const std::vector<uint8_t>& iValue) = 0;
  virtual void SetValueByName(const std::string& iName, const TVariant& iValue) = 0;
  virtual void SetIntByName(const std::string& iName, int64_t iValue) = 0;
  virtual void SetStringByName(const std::string& iName, const std::string& iValue) = 0;
  virtual void SetMemoByName(const std::string& iName, const std::string& iValue) = 0;
  virtual void SetDateByName(const std::string& iName, TDateTime iValue) = 0;
  virtual void SetTimeByName(const std::string& iName, TDateTime iValue) = 0;
  virtual void SetTimestampByName(const std::string& iName, TDateTime iValue) = 0;
  virtual void SetFloatByName(const std::string& iName, double iValue) = 0;
  virtual void SetBooleanByName(const std::string& iName, bool iValue) = 0;
  virtual void SetBinaryStreamByName(const std::string& iName, const std::vector<uint8_t>& iValue) = 0;
  virtual void SetNull(int iIndex, TFieldType iFieldType) = 0;
  virtual void SetNullByName(const std::string& iName, TFieldType iFieldType) = 0;
  virtual void SetParamSize(int iIndex, int iSize) = 0;
  virtual void SetParamSizeByName(const std::string& iName, int iSize) = 0;
  virtual ISQLResultSetPtr ExecuteQueryPrepared() = 0;
  // The rows read as Next steps over them, only the current one held: for
  // reading many rows once, in order. It reads on as if it ran now (setting
  // or running the statement again does not change it), and ending it early
  // ends the read. First only before the second row, Seek only to the
  // current row, Reset only before the first; GetCount is -1 until Next has
  // passed the last row.
  virtual ISQLResultSetPtr ExecuteQueryForward() = 0;
  // Rows affected.
  virtual int64_t ExecuteUpdatePrepared() = 0;
};

class ISQLPreparedInsertStatement : public virtual ISQLPreparedStatement {
 public:
  static constexpr TGUID IID = "{1731FC03-0264-44E1-8706-E48520D0F710}"_guid;
  // The generated key of the inserted row.
  virtual int64_t ExecuteInsert() = 0;
};

// One open server connection with one transaction; used by one thread at a
// time (other threads Clone their own).
class ISQLConnection : public IInterface {
 public:
  static constexpr TGUID IID = "{B787F7BD-1F74-4FA8-AC99-99CBBF984579}"_guid;

  virtual ISQLPreparedStatementPtr PrepareStatement(const std::string& iSQL) = 0;
  virtual ISQLPreparedInsertStatementPtr PrepareInsertStatement(const std::string& iFieldName,
                                                                const std::string& iSQL) = 0;
  virtual std::string GetDriverID() const = 0;
  virtual bool PingServer() = 0;
  virtual ISQLConnectionPtr Clone() = 0;
  virtual void SetLockWait(bool iValue) = 0;
  virtual void SetIsolationLevel(TSQLIsolationLevel iLevel) = 0;
  virtual void BeginTransaction() = 0;
  virtual void CommitTransaction() = 0;
  virtual void RollbackTransaction() = 0;
};

// Opens a connection from a definition "Key=Value;Key=Value" (values may be
// quoted with "); the server is contacted now.
ISQLConnectionPtr CreateSQLConnection(const std::string& iConnectionString);
// Begin, run, commit; when iProc raises: roll back and raise the same error.
void ExecuteInTransaction(const ISQLConnectionPtr& iConnection, const std::function<void()>& iProc);
// Clears the list and adds every known driver ID.
void ListSQLDriverIDs(std::vector<std::string>& ioList);
// The ODBC driver through which Microsoft SQL Server is reached.
void SetMSSQLODBCDriver(const std::string& iName);

}  // namespace skarvel
