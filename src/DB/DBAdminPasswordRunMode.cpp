/*
 * Reads a new administrator password from a stream, signs in as the administrator with the old
 * one, changes it through that access and then tells the connection object. The run mode around it
 * lets one database be chosen, feeds the change from standard input and writes the database
 * settings to the configuration afterwards. Exceptions from these steps end in Run, which reports
 * them together with the database's ID.
 */
#include "DB/DBAdminPasswordRunMode.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "DB/DBAuthManager.h"
#include "DB/DBConnection.h"
#include "DB/DBManagerStart.h"
#include "Instance/core/HeadlessRun.h"

namespace skarvel {

namespace {

std::string DBAdminPasswordReadLine(std::istream& iInput, bool& oRead) {
  std::string line;
  oRead = static_cast<bool>(std::getline(iInput, line));
  // getline removes only the line feed, so input with CRLF line ends would otherwise leave a
  // carriage return at the end of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

void SetDBAdminPasswordFromInput(TBaseDBConnection& iDatabase, std::istream& iInput) {
  bool read = false;
  const std::string password = DBAdminPasswordReadLine(iInput, read);
  const std::string repeated = DBAdminPasswordReadLine(iInput, read);
  // By now read tells about the second line alone: input of one line skips the comparison, while
  // an empty second line counts as a repetition and has to match.
  if (read && repeated != password) throw EMessage("The two passwords differ.");
  CheckNewDBAdminPassword(iDatabase.Instance(), password);

  const TDBAuthData stored = iDatabase.GetDefaultAuthData();
  const bool storedIsAdmin = stored.Method == amCredentials && stored.User == DB_ADMIN_USER;
  std::string old = storedIsAdmin ? stored.Password : DBDefaultAdminPassword(iDatabase.Instance());
  // A connection that keeps no password (the root's first database) signs
  // in with the one in the environment, as the playout does.
  if (storedIsAdmin && old.empty())
    if (const char* environment = std::getenv(DBManagerPasswordVariable)) old = environment;
  IDBAccessPtr access;
  try {
    access = iDatabase.CreateAccessWithAuthentication(TDBAuthData::NewCredentials(DB_ADMIN_USER, old), false);
  } catch (const EAccessDenied&) {
    throw EAccessDenied(storedIsAdmin
                            ? "The administrator's password stored with the database connection is refused."
                            : "The database administrator has a password already; it is not the default one.");
  }
  access->ChangeAdminPassword(password);
  iDatabase.AdminPasswordChanged(old, password);
}

TInstanceConfig TDBAdminPasswordMainWindow::ReadInstanceConfig() const {
  TInstanceConfig config;
  config.ConfigParts = {};
  config.SystemLogConfig.EchoToStandardError = true;
  return config;
}

void TDBAdminPasswordMainWindow::Run(const IStringsPtr&) {
  // Set to failure first, so that the early returns below need not set it.
  fExitCode = 1;
  auto database = ChooseHeadlessDatabase<TBaseDBConnection>(
      Instance(), "Several databases can be used; name one with -db <ID>.");
  if (!database) return;
  try {
    SetDBAdminPasswordFromInput(*database, std::cin);
    // The password is already changed at this point; an exception from this write still ends with
    // exit code 1.
    if (auto config = Instance().GetConfig())
      if (auto databases = Instance().GetDatabases())
        config->WriteMultiSectionValues("database", "Database", databases->GetConfig());
  } catch (const std::exception& e) {
    ReportHeadlessFailure("Database " + database->GetDatabaseID() + ": " + e.what());
    return;
  }
  fExitCode = 0;
}

}  // namespace skarvel
