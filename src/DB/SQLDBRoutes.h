#pragma once
// What the routes of the SQL backend share: the request being answered with
// its matched path groups, and the readers of its parameters and upload.
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "DB/SQLDBBackend.h"

namespace skarvel {

class TDBRequestContext {
 public:
  TDBRequestContext(TSQLDBBackend& iBackend, const TDBRequest& iRequest, IProgressIndicatorPtr iProgress);

  TSQLDBBackend& Backend;
  const TDBRequest& Request;
  IProgressIndicatorPtr Progress;  // never null: a missing one does nothing
  // The request's station as a number, 0 when empty or no number.
  int StationNumber = 0;
  // The station that station-bound SQL addresses, as permission checks take
  // it: the number's own text, empty when the request names no station.
  std::string StationText() const;
  // The same for a station number of the path or the upload.
  static std::string StationText(int iStation) { return std::to_string(iStation); }
  // Groups of the matched route: 0 the whole match; a group that took no
  // part, or beyond the last, is empty.
  std::vector<std::string> Groups;

  const std::string& Group(size_t iIndex) const;
  int GroupInt(size_t iIndex) const { return StrictInt(Group(iIndex)); }
  // The text after "=" of the first line with that name (any letter case), or empty.
  std::string Param(const std::string& iName) const;
  // Whether one line equals the operation word.
  bool HasWord(const std::string& iWord) const;

  // The upload document of that kind, or EInvalidRequest.
  IPersistentObjectPtr UploadObject() const;
  IPersistentArrayPtr UploadArray() const;
  std::string UploadString() const;

  ISQLPreparedStatementPtr Prepare(const std::string& iSQL) const;
  const TDBPermissions& Permissions() const { return Backend.Permissions(); }
  // Runs the statement once per element of the upload array, each element's
  // text as the integer parameter "item".
  void ExecuteForEachUploadItem(const ISQLPreparedStatementPtr& iStatement) const;
  // The local time of the request, read once.
  TDateTime RequestTime();

  // A number of a path, a parameter or an upload member: EConvertError when it is none.
  static int StrictInt(const std::string& iText);

 private:
  TDateTime fRequestTime = 0;
};

// A temporary table of the backend (CreateTempTable), dropped when the
// scope ends, also when the request fails.
class TDBTempTable {
 public:
  TDBTempTable(TDBRequestContext& iContext, bool iPrimaryKey, const std::string& iColumns);
  ~TDBTempTable();
  TDBTempTable(const TDBTempTable&) = delete;
  TDBTempTable& operator=(const TDBTempTable&) = delete;
  const std::string& Name() const { return fName; }

 private:
  TDBRequestContext& fContext;
  std::string fName;
};

using TDBRouteHandler = std::function<IPersistentStoragePtr(TDBRequestContext&)>;

struct TDBRoute {
  std::string Method;
  std::regex Pattern;
  TDBRouteHandler Handler;
};

// Adds a route: add("GET", "^/ping$", handler).
struct TDBRouteAdder {
  std::vector<TDBRoute>& Routes;
  void operator()(const std::string& iMethod, const std::string& iPattern, TDBRouteHandler iHandler) const {
    Routes.push_back({iMethod, std::regex(iPattern), std::move(iHandler)});
  }
};

// Each family adds its routes in the order the dispatcher tests them.
void AddConfigRoutes(std::vector<TDBRoute>& ioRoutes);
void AddFolderRoutes(std::vector<TDBRoute>& ioRoutes);
void AddTemplateRoutes(std::vector<TDBRoute>& ioRoutes);
void AddItemRoutes(std::vector<TDBRoute>& ioRoutes);
void AddPlaylistRoutes(std::vector<TDBRoute>& ioRoutes);
void AddPlaylistLogRoutes(std::vector<TDBRoute>& ioRoutes);

// Helpers of answers and reads shared by the routes.
std::string DBIDText(const ISQLResultSetPtr& iRows, int iColumn);  // "" for NULL
std::string DBDateTimeText(TDateTime iValue);                      // ISO 8601, "" for 0
// Sets the update time of every item of the upload array to the request's time.
void TouchUploadedItems(TDBRequestContext& iContext);
// The numbers of the statement's first column, each once, in the order read.
std::vector<int> ReadDBNumbers(const ISQLPreparedStatementPtr& iStatement);
// The numbers as lists for "IN (...)", at most iChunk each: only numbers this
// program formats reach a statement's text. Sets of any size are read this
// way without a temporary table, which PostgreSQL makes and analyses slowly.
std::vector<std::string> DBNumberLists(const std::vector<int>& iNumbers, size_t iChunk = 1000);

}  // namespace skarvel
