#pragma once
// The servers that SQL tests run on: SQLite always, PostgreSQL, MariaDB and
// ODBC (on the same PostgreSQL) when scripts/test-servers.sh has started them
// and exported their connection definitions.
#include <cstdlib>
#include <ostream>
#include <string>

namespace skarvel {

struct TSQLTestDriver {
  const char* Name;
  const char* EnvVar;  // nullptr: SQLite on a temporary file
};

inline constexpr TSQLTestDriver SQLTestSQLite{"SQLite", nullptr};
inline constexpr TSQLTestDriver SQLTestPG{"PG", "SKARVEL_TEST_PG"};
inline constexpr TSQLTestDriver SQLTestMariaDB{"MariaDB", "SKARVEL_TEST_MARIADB"};
inline constexpr TSQLTestDriver SQLTestODBC{"ODBC", "SKARVEL_TEST_ODBC"};

// The exported definition of a server, empty when it was not started.
inline std::string SQLTestServerDefinition(const TSQLTestDriver& iDriver) {
  const char* definition = iDriver.EnvVar ? std::getenv(iDriver.EnvVar) : nullptr;
  return definition ? definition : "";
}

// Why the cases of a server that was not started are skipped.
inline std::string SQLTestSkipReason(const TSQLTestDriver& iDriver) {
  return std::string(iDriver.EnvVar) + " is not set; start the servers with " +
         "eval \"$(bash scripts/test-servers.sh start)\" to run the " + iDriver.Name + " cases";
}

inline void PrintTo(const TSQLTestDriver& iDriver, std::ostream* oStream) { *oStream << iDriver.Name; }

}  // namespace skarvel
