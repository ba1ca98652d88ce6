#pragma once
// Turns the SQL texts of the database core into what one server accepts:
// "{IF name}...{FI}" keeps its text only on that server, "{IIF (name, a,
// name, b, ..., default)}" picks the first matching branch, and ":name"
// markers become the driver's positional markers. String literals, quoted
// identifiers, comments and "::" casts are never touched.
#include <string>
#include <vector>

namespace skarvel {

enum TSQLDialect : int { sdOther, sdSQLite, sdPG, sdMSSQL, sdMySQL };

// How a driver writes positional parameters.
enum TSQLMarkerStyle : int {
  msQuestion,          // "?" per occurrence (MySQL, ODBC)
  msNumberedQuestion,  // "?1", repeats reuse the number (SQLite)
  msDollar             // "$1", repeats reuse the number (PostgreSQL)
};

// The driver ID that names a dialect in "{IF ...}": "SQLite", "PG", "MSSQL",
// "MySQL"; empty for sdOther.
const char* SQLDialectName(TSQLDialect iDialect);

struct TSQLPreprocessed {
  std::string SQL;
  // Parameter names in the order of their first occurrence, as written.
  std::vector<std::string> ParamNames;
  // For each marker in the text, in text order, the index into ParamNames.
  std::vector<int> Occurrences;
};

// Expands "{IF}"/"{IIF}" for a connection known by iNames (compared without
// regard to case). A malformed or unterminated form raises ESQLError.
std::string ExpandSQLConditionals(const std::string& iSQL, TSQLDialect iDialect,
                                  const std::vector<std::string>& iNames);
// Replaces ":name" markers; names compare without regard to case.
TSQLPreprocessed ReplaceSQLParams(const std::string& iSQL, TSQLDialect iDialect, TSQLMarkerStyle iStyle);
// Both, in that order: parameters of a branch that is left out do not count.
TSQLPreprocessed PreprocessSQL(const std::string& iSQL, TSQLDialect iDialect, const std::vector<std::string>& iNames,
                               TSQLMarkerStyle iStyle);

}  // namespace skarvel
