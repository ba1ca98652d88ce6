/*
 * Runs a script of several SQL statements one after another on a connection. The text is flattened
 * to one line, $PKEY$ is replaced by a macro with each driver's key syntax, and the pieces between
 * semicolons are executed in order.
 */
#include "DB/SQLScriptRunner.h"

#include "Classes/text/Tools.h"
#include "DB/DBSchema.h"

namespace skarvel {

// Every semicolon splits, even one inside a quoted text, so scripts must not hold any there.
void ExecuteSQLScript(const ISQLConnectionPtr& iConnection, const std::string& iScript, bool iIgnoreErrors) {
  std::string text = ReplaceAll(iScript, "\r", "");
  text = ReplaceAll(text, "\n", " ");
  text = ReplaceAll(text, "$PKEY$",
                    "{iif (SQLITE, INTEGER PRIMARY KEY AUTOINCREMENT, PG, SERIAL PRIMARY KEY, MSSQL, INT PRIMARY "
                    "KEY IDENTITY, MYSQL, INT PRIMARY KEY AUTO_INCREMENT)}");
  const std::string prefix = SQLFailSafePrefix;
  size_t start = 0;
  // For "A;" the last pass starts at 2, the text's size, finds an empty piece and skips it; start
  // then becomes 3 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string statement = Trim(text.substr(start, end - start));
    start = end + 1;
    if (statement.empty()) continue;
    // The prefix lets a single statement fail without iIgnoreErrors; it is cut off because it is
    // no SQL.
    bool failSafe = statement.starts_with(prefix);
    if (failSafe) statement.erase(0, prefix.size());
    auto prepared = iConnection->PrepareStatement(statement);
    try {
      // A failed statement spoils a PostgreSQL transaction: one that may
      // fail runs inside a savepoint of its own. MySQL ends a transaction
      // with every change of a table anyway.
      if ((iIgnoreErrors || failSafe) && iConnection->GetDriverID() != "MySQL")
        ExecuteInTransaction(iConnection, [&] { prepared->ExecuteUpdatePrepared(); });
      else
        prepared->ExecuteUpdatePrepared();
    } catch (const std::exception& e) {
      if (iIgnoreErrors || failSafe) continue;
      // Ends the script at this statement; the ones after it do not run.
      throw Exception("SQL Error: \"" + std::string(e.what()) + "\". Query: \"" + statement + "\"");
    }
  }
}

void ExecuteSQLScriptResource(const ISQLConnectionPtr& iConnection, const std::string& iResName, bool iIgnoreErrors) {
  ExecuteSQLScript(iConnection, GetSQLScriptResource(iResName), iIgnoreErrors);
}

}  // namespace skarvel
