#include "modules/DBImporter/DBImporterModule.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Classes/core/SimpleCmdLine.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "DB/DBAccess.h"
#include "DB/DBConnection.h"
#include "modules/DBImporter/DBImporter.h"

namespace skarvel {

namespace {

constexpr const char* DBImporterCategory = "dbimporter";
int gDBImporterStopPipe[2] = {-1, -1};

void DBImporterOnStopSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(gDBImporterStopPipe[1], &byte, 1);
}

void DBImporterFail(const std::string& iText) { std::fputs(("Skarvel: " + iText + "\n").c_str(), stderr); }

}  // namespace

void TDBImporterModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesClass<TDBImporterFolder>(IDBImporterFolder::IID, 0);
  d.ProvidesMainWindow<TDBImporterMainWindow>("dbimporter", 0);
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
  const std::string wanted = TSimpleCmdLineParser::Process().GetFlagValue("db", "db");
  std::vector<std::shared_ptr<TBaseDBConnection>> candidates;
  if (auto databases = Instance().GetDatabases()) {
    for (int i = 0; i < databases->GetCount(); ++i) {
      auto database = std::dynamic_pointer_cast<TBaseDBConnection>(databases->GetItem(i));
      if (!database || !database->GetEnabled()) continue;
      if (!wanted.empty() && database->GetDatabaseID() != wanted) continue;
      candidates.push_back(database);
    }
  }
  if (candidates.empty()) {
    DBImporterFail("No database connections found.");
    return;
  }
  if (candidates.size() > 1) {
    DBImporterFail("Several databases can be used; name one with -db <ID>.");
    return;
  }
  std::shared_ptr<TBaseDBConnection> database = candidates.front();
  std::shared_ptr<TDBAccess> access;
  try {
    access = std::dynamic_pointer_cast<TDBAccess>(database->CreateAccess(true));
  } catch (const std::exception& e) {
    DBImporterFail("Error connecting to database " + database->GetDatabaseID() + ": " + e.what());
    return;
  }
  if (!access) {
    DBImporterFail("Error connecting to database " + database->GetDatabaseID());
    return;
  }

  IConfigurationPtr config = Instance().GetConfig();
  const std::string prefix = database->GetDatabaseID() + "_Folder";
  auto folders = CreateInstanceObject<TDBImporterFolderList>(Instance(), true);
  if (config) folders->SetConfig(config->ReadMultiSectionValues(DBImporterCategory, prefix));
  folders->SetActive(true);

  if (gDBImporterStopPipe[0] < 0 && pipe(gDBImporterStopPipe) != 0) return;
  struct sigaction action {};
  action.sa_handler = DBImporterOnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  ISystemLogPtr log = Instance().GetSystemLog();
  {
    TDBImporter importer(Instance(), access, folders);
    if (config) importer.SetLogFilename(config->ReadString(DBImporterCategory, "Options", "Logfile", ""));
    importer.SetOnLog([log](const std::string& iLine) {
      if (log) log->Log(lcInfo, "DBImporter: " + iLine);
    });
    importer.Start();
    if (log) log->Log(lcInfo, "Auto importer running without a window; stop with SIGTERM or SIGINT");
    char byte;
    while (read(gDBImporterStopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    importer.Stop();
    if (config) config->WriteString(DBImporterCategory, "Options", "Logfile", importer.GetLogFilename());
  }
  folders->SetActive(false);
  if (config) config->WriteMultiSectionValues(DBImporterCategory, prefix, folders->GetConfig());
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGINT, &fallback, nullptr);
  sigaction(SIGTERM, &fallback, nullptr);
  if (log) log->Log(lcInfo, "Auto importer stopped");
  fExitCode = 0;
}

}  // namespace skarvel
