#include "modules/DBImporter/DBImporterModule.h"

#include <cstdlib>

#include "Classes/core/SimpleCmdLine.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "DB/DBAccess.h"
#include "DB/DBConnection.h"
#include "DB/DBManagerStart.h"
#include "Instance/core/HeadlessRun.h"
#include "modules/DBImporter/DBImporter.h"

namespace skarvel {

namespace {

constexpr const char* DBImporterCategory = "dbimporter";
}  // namespace

void TDBImporterModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesClass<TDBImporterFolder>(IDBImporterFolder::IID, 0);
  d.ProvidesMainWindow<TDBImporterMainWindow>("dbimporter", 0, DBImporterRunModeHelp());
}

TRunModeHelp DBImporterRunModeHelp() {
  return {"watches folders and imports the files that arrive into a database",
          {DatabaseChoiceOption(),
           {"-U", "USER", "the database user to sign in as; the password is read from SKARVEL_DBPASSWORD"},
           {"--dbuser", "USER", "the same as -U"}}};
}

TInstanceConfig TDBImporterMainWindow::ReadInstanceConfig() const {
  TInstanceConfig config;
  config.ConfigParts = {};
  config.SystemLogConfig.PersistencyEnabled = true;
  config.SystemLogConfig.PersistencyPrefix = "AutoImporter";
  config.SystemLogConfig.EchoToStandardError = true;
  return config;
}

void TDBImporterMainWindow::Run(const IStringsPtr&) {
  fExitCode = 1;
  auto database = ChooseHeadlessDatabase<TBaseDBConnection>(
      Instance(), "Several databases can be used; name one with -db <ID>.");
  if (!database) return;
  // The command line's user with the password from the environment; a
  // database that demands the importer's login gets no default sign-in.
  const TDBManagerFlags flags =
      TDBManagerFlags::From(TSimpleCmdLineParser::Process(), std::getenv(DBManagerPasswordVariable));
  const bool signIn = !flags.User.empty() && !flags.Password.empty();
  if (!signIn && database->GetOptions().Contains(dboAutoImporterLogin)) {
    ReportHeadlessFailure("Database " + database->GetDatabaseID() +
                          " asks for a login: give the user with -U and the password in " + DBManagerPasswordVariable);
    return;
  }
  std::shared_ptr<TDBAccess> access;
  try {
    access = std::dynamic_pointer_cast<TDBAccess>(
        signIn ? OpenDBManagerAccess(*database, TDBAuthData::NewCredentials(flags.User, flags.Password),
                                     database->GetOptions().Contains(dboPersistentSQLConnection))
               : database->CreateAccess(true));
  } catch (const std::exception& e) {
    ReportHeadlessFailure("Error connecting to database " + database->GetDatabaseID() + ": " + e.what());
    return;
  }
  if (!access) {
    ReportHeadlessFailure("Error connecting to database " + database->GetDatabaseID());
    return;
  }

  IConfigurationPtr config = Instance().GetConfig();
  const std::string prefix = database->GetDatabaseID() + "_Folder";
  auto folders = CreateInstanceObject<TDBImporterFolderList>(Instance(), true);
  if (config) folders->SetConfig(config->ReadMultiSectionValues(DBImporterCategory, prefix));
  folders->SetActive(true);

  THeadlessStopSignal stop;
  ISystemLogPtr log = Instance().GetSystemLog();
  {
    TDBImporter importer(Instance(), access, folders);
    if (config) importer.SetLogFilename(config->ReadString(DBImporterCategory, "Options", "Logfile", ""));
    importer.SetOnLog([log](const std::string& iLine) {
      if (log) log->Log(lcInfo, "DBImporter: " + iLine);
    });
    importer.Start();
    if (log) log->Log(lcInfo, "Auto importer running without a window; stop with SIGTERM or SIGINT");
    stop.Wait();
    importer.Stop();
    if (config) config->WriteString(DBImporterCategory, "Options", "Logfile", importer.GetLogFilename());
  }
  folders->SetActive(false);
  if (config) config->WriteMultiSectionValues(DBImporterCategory, prefix, folders->GetConfig());
  if (log) log->Log(lcInfo, "Auto importer stopped");
  fExitCode = 0;
}

}  // namespace skarvel
