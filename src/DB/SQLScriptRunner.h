#pragma once
// Runs the SQL scripts of the schema statement by statement on a connection.
#include <string>

#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

// Statements that may fail without stopping the script start with this,
// letter case and the blank included.
inline constexpr const char* SQLFailSafePrefix = "#FAILSAFE# ";

// Line ends become blanks, "$PKEY$" the generated key of the connection's
// server, and the text is split at every ";". A failing statement raises
// "SQL Error: "<message>". Query: "<statement>"" unless it is fail-safe or
// iIgnoreErrors is set. No transaction is opened here.
void ExecuteSQLScript(const ISQLConnectionPtr& iConnection, const std::string& iScript, bool iIgnoreErrors);
// The same for a named script (GetSQLScriptResource); an unknown name raises
// the lookup's error before anything runs.
void ExecuteSQLScriptResource(const ISQLConnectionPtr& iConnection, const std::string& iResName, bool iIgnoreErrors);

}  // namespace skarvel
