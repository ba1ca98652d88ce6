#include "modules/DBServer/DBServerModule.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "Classes/core/SimpleCmdLine.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/Tools.h"
#include "DB/SQLDBConnection.h"
#include "modules/DBServer/DBServerSlot.h"

namespace skarvel {

namespace {

int gDBServerStopPipe[2] = {-1, -1};

void DBServerOnStopSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(gDBServerStopPipe[1], &byte, 1);
}

void DBServerFail(const std::string& iText) { std::fputs(("Skarvel: " + iText + "\n").c_str(), stderr); }

// Held while this process serves the database; a second server for the same
// root folder and database finds it taken.
class TDBServerRunLock {
public:
  ~TDBServerRunLock() {
    if (fFile >= 0) ::close(fFile);
  }
  bool Acquire(const std::string& iFilename) {
    fFile = ::open(iFilename.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fFile < 0) throw EOSError("Cannot open the lock file " + iFilename);
    if (::flock(fFile, LOCK_EX | LOCK_NB) == 0) return true;
    ::close(fFile);
    fFile = -1;
    return false;
  }

private:
  int fFile = -1;
};

}  // namespace

void TDBServerModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesMainWindow<TDBServerMainWindow>("dbserver", 0);
}

TInstanceConfig TDBServerMainWindow::ReadInstanceConfig() const {
  TInstanceConfig config;
  config.ConfigParts = {};
  config.SystemLogConfig.PersistencyEnabled = true;
  config.SystemLogConfig.EchoToStandardError = true;
  return config;
}

void TDBServerMainWindow::Run(const IStringsPtr&) {
  fExitCode = 1;
  const std::string wanted = TSimpleCmdLineParser::Process().GetFlagValue("db", "db");
  std::vector<std::shared_ptr<TBaseSQLDBConnection>> candidates;
  if (auto databases = Instance().GetDatabases()) {
    for (int i = 0; i < databases->GetCount(); ++i) {
      auto sql = std::dynamic_pointer_cast<TBaseSQLDBConnection>(databases->GetItem(i));
      if (!sql || !sql->GetEnabled()) continue;
      if (!wanted.empty() && sql->GetDatabaseID() != wanted) continue;
      candidates.push_back(sql);
    }
  }
  if (candidates.empty()) {
    DBServerFail("No database connections found.");
    return;
  }
  if (candidates.size() > 1) {
    DBServerFail("Several databases can be served; name one with -db <ID>.");
    return;
  }
  std::shared_ptr<TBaseSQLDBConnection> database = candidates.front();
  std::string root = Instance().GetRootFolder();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  TDBServerRunLock lock;
  const std::string lockName =
      (std::filesystem::path(root) /
       ("dbserver-" + StringToMD5Hex(UpperCaseASCII(root) + " " + database->GetDatabaseID()) + ".lock"))
          .string();
  if (!lock.Acquire(lockName)) {
    DBServerFail("a database server for " + database->GetDatabaseID() + " already runs on the root folder " + root);
    return;
  }

  if (gDBServerStopPipe[0] < 0 && pipe(gDBServerStopPipe) != 0) return;
  struct sigaction action {};
  action.sa_handler = DBServerOnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  auto slot = CreateInstanceObject<TDBServerSlot>(Instance(), database);
  ISystemLogPtr log = Instance().GetSystemLog();
  slot->SetOnLog([log](const std::string& iLine) {
    if (log) log->Log(lcInfo, "DBServer: " + iLine);
  });
  const std::string section = "Database " + database->GetUniqueID();
  if (auto config = Instance().GetConfig()) slot->SetConfig(config->ReadSectionValues("dbserver", section));
  slot->SetActive(true);
  if (log) log->Log(lcInfo, "Database server running without a window; stop with SIGTERM or SIGINT");
  char byte;
  while (read(gDBServerStopPipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  slot->SetActive(false);
  if (auto config = Instance().GetConfig()) config->WriteSectionValues("dbserver", section, slot->GetConfig());
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGINT, &fallback, nullptr);
  sigaction(SIGTERM, &fallback, nullptr);
  fExitCode = 0;
}

}  // namespace skarvel
