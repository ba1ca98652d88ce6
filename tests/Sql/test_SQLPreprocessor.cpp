/*
 * Runs PreprocessSQL over a table of inputs, each paired with a target that fixes the dialect, the
 * server names and the marker style, and compares the rewritten text, the parameter names and the
 * order in which the markers use them. The same input often appears under several targets, so one
 * row shows a branch taken and another shows it dropped. Separate tests require a syntax error for
 * unbalanced conditionals and unchanged text for braces that are no conditional. No database
 * connection is opened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sql/SQLPreprocessor.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {
namespace {

// Dialect, names and marker style are separate inputs to the preprocessor, so a target can combine
// them freely: cPG and cODBCOnPG share a dialect but differ in the other two.
struct TTarget {
  const char* Label;
  TSQLDialect Dialect;
  // Matched without regard to letter case: the table's SQLITE and MYSQL select the targets named
  // SQLite and MySQL.
  std::vector<std::string> Names;  // what "{IF}" tests against
  // For the first parameter msNumberedQuestion writes ?1, msDollar writes $1 and msQuestion a bare
  // ?, which carries no number.
  TSQLMarkerStyle Style;
};

const TTarget cSQLite{"SQLite", sdSQLite, {"SQLite"}, msNumberedQuestion};
const TTarget cPG{"PG", sdPG, {"PG"}, msDollar};
const TTarget cMySQL{"MySQL", sdMySQL, {"MySQL"}, msQuestion};
const TTarget cMSSQL{"MSSQL", sdMSSQL, {"MSSQL"}, msQuestion};
const TTarget cODBCOnPG{"ODBC on PG", sdPG, {"ODBC", "PG"}, msQuestion};

struct TCase {
  const char* Input;
  // Points at one of the constants above, which outlive the table.
  const TTarget* Target;
  const char* Expected;
  // One entry for each distinct name, in order of first use and in the spelling of that first use:
  // :Id followed by :ID gives only "Id".
  std::vector<std::string> Params;
  // One entry for each marker in the output, a zero-based index into Params. For :Id, :ID, :other
  // it is {0, 0, 1}, so with bare ? markers the first two still take the same value.
  std::vector<int> Occurrences;
};

TEST(SQLPreprocessorText, ExpandsConditionalsAndReplacesParametersPerDialect) {
  // Spaces around a conditional stay, so expected texts must match to the blank. For PG, {iif
  // (MSSQL,TOP 5,)} falls to its empty default and leaves two spaces in "SELECT  a". An argument
  // left over after the pairs is the default; with pairs only and no match, as in x{iif
  // (SQLITE,a,PG,b)}y on MySQL, nothing is written. Commas inside quotes or nested parentheses
  // don't split arguments, which keeps the DATEDIFF call whole.
  const TCase cases[] = {
      // {IF}...{FI}, in both letter cases, one or several servers.
      {"{IF SQLite}PRAGMA foreign_keys = ON;{FI}", &cSQLite, "PRAGMA foreign_keys = ON;", {}, {}},
      {"{IF SQLite}PRAGMA foreign_keys = ON;{FI}", &cPG, "", {}, {}},
      {"{if MSSQL}SET NOCOUNT ON; {fi}SELECT 1", &cMSSQL, "SET NOCOUNT ON; SELECT 1", {}, {}},
      {"{if MSSQL}SET NOCOUNT ON; {fi}SELECT 1", &cMySQL, "SELECT 1", {}, {}},
      {"A{IF SQLite, PG} B{FI}", &cPG, "A B", {}, {}},
      {"A{IF SQLite, PG} B{FI}", &cMySQL, "A", {}, {}},
      {"{IF PG}a{IF PG}b{FI}c{FI}d", &cPG, "abcd", {}, {}},
      {"{IF PG}a{IF SQLite}b{FI}c{FI}d", &cPG, "acd", {}, {}},
      // {IIF}: the first matching pair, then the default, else nothing.
      {"WHERE a {IIF (PG, ILIKE, LIKE)} :p", &cPG, "WHERE a ILIKE $1", {"p"}, {0}},
      {"WHERE a {IIF (PG, ILIKE, LIKE)} :p", &cSQLite, "WHERE a LIKE ?1", {"p"}, {0}},
      {"WHERE a {IIF(PG, ILIKE, LIKE)} :p", &cMySQL, "WHERE a LIKE ?", {"p"}, {0}},
      {"SELECT {iif (MSSQL,TOP 5,)} a FROM t {iif (MSSQL,,LIMIT 5)}", &cMSSQL, "SELECT TOP 5 a FROM t ", {}, {}},
      {"SELECT {iif (MSSQL,TOP 5,)} a FROM t {iif (MSSQL,,LIMIT 5)}", &cPG, "SELECT  a FROM t LIMIT 5", {}, {}},
      {"{iif (SQLITE,strftime('%s','now'),PG,extract(epoch from now()),MSSQL,DATEDIFF(s, '1970-01-01', "
       "GETUTCDATE()),MYSQL,UNIX_TIMESTAMP())}",
       &cSQLite,
       "strftime('%s','now')",
       {},
       {}},
      {"{iif (SQLITE,strftime('%s','now'),PG,extract(epoch from now()),MSSQL,DATEDIFF(s, '1970-01-01', "
       "GETUTCDATE()),MYSQL,UNIX_TIMESTAMP())}",
       &cMSSQL,
       "DATEDIFF(s, '1970-01-01', GETUTCDATE())",
       {},
       {}},
      {"{iif (SQLITE,strftime('%s','now'),PG,extract(epoch from now()),MSSQL,DATEDIFF(s, '1970-01-01', "
       "GETUTCDATE()),MYSQL,UNIX_TIMESTAMP())}",
       &cMySQL,
       "UNIX_TIMESTAMP()",
       {},
       {}},
      {"x{iif (SQLITE,a,PG,b)}y", &cMySQL, "xy", {}, {}},
      {"{IIF (PG, 'a,b', 'c)d')}", &cSQLite, "'c)d'", {}, {}},
      {"{iif (MSSQL,,LIMIT :n)}", &cPG, "LIMIT $1", {"n"}, {0}},
      // An ODBC connection answers to its own ID and to its server's.
      {"{IIF (PG, ILIKE, LIKE)} {IF ODBC}x{FI}", &cODBCOnPG, "ILIKE x", {}, {}},
      // A parameter in a branch that is left out is no parameter.
      {"SELECT 1 {IF PG}WHERE a = :pgonly{FI}", &cSQLite, "SELECT 1 ", {}, {}},
      // Literals, quoted identifiers, comments and casts are never rewritten.
      {"SELECT ':a', \"b:c\", x::text, :real FROM t -- :comment\n/* :block */ WHERE y = :real",
       &cPG,
       "SELECT ':a', \"b:c\", x::text, $1 FROM t -- :comment\n/* :block */ WHERE y = $1",
       {"real"},
       {0, 0}},
      {"SELECT 'it''s :no', :yes", &cSQLite, "SELECT 'it''s :no', ?1", {"yes"}, {0}},
      {"SELECT E'it\\'s :no', :yes", &cPG, "SELECT E'it\\'s :no', $1", {"yes"}, {0}},
      {"SELECT $$ :no $$, $tag$ :no $tag$, :yes", &cPG, "SELECT $$ :no $$, $tag$ :no $tag$, $1", {"yes"}, {0}},
      {"SELECT `a:b`, 'it\\'s :no', \"q:\\\" :no\" FROM t WHERE c = :yes",
       &cMySQL,
       "SELECT `a:b`, 'it\\'s :no', \"q:\\\" :no\" FROM t WHERE c = ?",
       {"yes"},
       {0}},
      {"SELECT [col:x] FROM t WHERE a = :a", &cMSSQL, "SELECT [col:x] FROM t WHERE a = ?", {"a"}, {0}},
      {"SELECT '{IF PG}' FROM t", &cSQLite, "SELECT '{IF PG}' FROM t", {}, {}},
      {"SELECT \"value::DATETIME\" FROM t", &cSQLite, "SELECT \"value::DATETIME\" FROM t", {}, {}},
      {"SET @a := :v", &cMySQL, "SET @a := ?", {"v"}, {0}},
      {"SELECT a:::b", &cPG, "SELECT a:::b", {}, {}},
      // A name used twice is one parameter, in any letter case.
      {"WHERE a = :Id OR b = :ID OR c = :other",
       &cSQLite,
       "WHERE a = ?1 OR b = ?1 OR c = ?2",
       {"Id", "other"},
       {0, 0, 1}},
      {"WHERE a = :Id OR b = :ID OR c = :other", &cMySQL, "WHERE a = ? OR b = ? OR c = ?", {"Id", "other"}, {0, 0, 1}},
      {"WHERE a = :Id OR b = :ID OR c = :other", &cPG, "WHERE a = $1 OR b = $1 OR c = $2", {"Id", "other"}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    // Names the target as well as the input, since the input alone doesn't identify a row.
    SCOPED_TRACE(std::string(c.Target->Label) + ": " + c.Input);
    auto result = PreprocessSQL(c.Input, c.Target->Dialect, c.Target->Names, c.Target->Style);
    // EXPECT rather than ASSERT lets the remaining fields and rows be checked after a mismatch.
    EXPECT_EQ(result.SQL, c.Expected);
    EXPECT_EQ(result.ParamNames, c.Params);
    EXPECT_EQ(result.Occurrences, c.Occurrences);
  }
}

TEST(SQLPreprocessorText, MalformedConditionalsRaise) {
  const char* cases[] = {
      "SELECT {IF PG} 1",               // no {FI}
      "SELECT 1 {FI}",                  // {FI} without {IF}
      "SELECT {IIF (PG, a, b} FROM t",  // unclosed argument list
      "SELECT {IIF (PG, a, b) FROM t",  // no closing brace
  };
  for (const char* sql : cases) {
    SCOPED_TRACE(sql);
    try {
      PreprocessSQL(sql, sdPG, {"PG"}, msDollar);
      // Reached only if the call returned normally; the failure is recorded and the loop goes on
      // to the next input.
      ADD_FAILURE() << "no exception";
    } catch (const ESQLError& e) {
      // The type alone is not enough: the error must also be classed as a syntax error.
      EXPECT_EQ(e.GetKind(), ekSyntax);
    }
  }
}

// {fn starts with the same letter as {FI}, so a brace counts as a conditional only when its whole
// keyword matches.
TEST(SQLPreprocessorText, LeavesOtherBracesAlone) {
  // ODBC escapes and JSON-like text outside literals are the server's business.
  auto result = PreprocessSQL("SELECT {fn NOW()}, {d '2024-01-01'}", sdMSSQL, {"MSSQL"}, msQuestion);
  EXPECT_EQ(result.SQL, "SELECT {fn NOW()}, {d '2024-01-01'}");
}

}  // namespace
}  // namespace skarvel
