/*
 * Runs a database server as a process without a window. Run chooses the database, takes a lock
 * file so that one process serves it per root folder, then creates a slot, loads its settings and
 * activates it. It blocks until a stop signal arrives, deactivates the slot and writes its
 * settings back.
 */
#include "modules/DBServer/DBServerModule.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/Tools.h"
#include "DB/SQLDBConnection.h"
#include "Instance/core/HeadlessRun.h"
#include "modules/DBServer/DBServerSlot.h"
#include "modules/DBServer/DBServerUser.h"

namespace skarvel {

namespace {

// Held while this process serves the database; a second server for the same
// root folder and database finds it taken.
class TDBServerRunLock {
public:
  ~TDBServerRunLock() {
    // Closing the descriptor also gives up the flock; the file itself stays on disk for the next
    // start.
    if (fFile >= 0) ::close(fFile);
  }
  bool Acquire(const std::string& iFilename) {
    fFile = ::open(iFilename.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fFile < 0) throw EOSError("Cannot open the lock file " + iFilename);
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting. Here that means false,
    // while a file that cannot be opened throws.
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
  d.ProvidesClass<TDBServerUser>(IDBServerUser::IID, 0);
  d.ProvidesAdapter(IDBServerSlot::IID, [] { return IFactoryClassPtr(std::make_shared<TDBServerSlotClassAdapter>()); },
                    0);
  d.ProvidesMainWindow<TDBServerMainWindow>("dbserver", 0, DBServerRunModeHelp());
}

TRunModeHelp DBServerRunModeHelp() {
  return {"serves a database to the Skarvel programs of other computers", {DatabaseChoiceOption()}};
}

TInstanceConfig TDBServerMainWindow::ReadInstanceConfig() const {
  TInstanceConfig config;
  config.ConfigParts = {};
  config.SystemLogConfig.PersistencyEnabled = true;
  config.SystemLogConfig.EchoToStandardError = true;
  return config;
}

void TDBServerMainWindow::Run(const IStringsPtr&) {
  // Set first so that each early return below reports failure; only a completed shutdown sets 0.
  fExitCode = 1;
  auto database = ChooseHeadlessDatabase<TBaseSQLDBConnection>(
      Instance(), "Several databases can be served; name one with -db <ID>.");
  if (!database) return;
  // Trailing slashes are cut so that "/data/" and "/data" hash to the same lock name; a lone "/"
  // is kept.
  std::string root = Instance().GetRootFolder();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Declared before the slot, so it is destroyed after it and the lock outlasts the server.
  TDBServerRunLock lock;
  const std::string lockName =
      (std::filesystem::path(root) /
       ("dbserver-" + StringToMD5Hex(UpperCaseASCII(root) + " " + database->GetDatabaseID()) + ".lock"))
          .string();
  if (!lock.Acquire(lockName)) {
    ReportHeadlessFailure("a database server for " + database->GetDatabaseID() + " already runs on the root folder " +
                          root);
    return;
  }

  THeadlessStopSignal stop;
  auto slot = std::dynamic_pointer_cast<TDBServerSlot>(CreateDBServerSlot(Instance(), database));
  if (!slot) {
    ReportHeadlessFailure("the registered database server slot class cannot run without a window");
    return;
  }
  ISystemLogPtr log = Instance().GetSystemLog();
  slot->SetOnLog([log](const std::string& iLine) {
    if (log) log->Log(lcInfo, "DBServer: " + iLine);
  });
  const std::string section = "Database " + database->GetUniqueID();
  // Settings are loaded before activation because DoTurnOn copies port, address and certificates
  // into the server at that moment.
  if (auto config = Instance().GetConfig()) slot->SetConfig(config->ReadSectionValues("dbserver", section));
  slot->SetActive(true);
  if (log) log->Log(lcInfo, "Database server running without a window; stop with SIGTERM or SIGINT");
  stop.Wait();
  slot->SetActive(false);
  if (auto config = Instance().GetConfig()) config->WriteSectionValues("dbserver", section, slot->GetConfig());
  fExitCode = 0;
}

}  // namespace skarvel
