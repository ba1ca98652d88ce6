#include "modules/Playout/PlayoutModule.h"

#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "Instance/actions/ActionCommands.h"
#include "Instance/core/InstanceData.h"
#include "modules/Playout/SourceControlClasses.h"

namespace skarvel {

namespace {

// The signal handler may only write to a pipe; the run loop reads it.
int gStopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  if (gStopPipe[1] >= 0) {
    ssize_t ignored = write(gStopPipe[1], &byte, 1);
    (void)ignored;
  }
}

}  // namespace

void RequestHeadlessStop() { OnStopSignal(0); }

namespace {
void SetActionCommandsActive(IInstanceData& iInstance, bool iActive) {
  if (auto controller = iInstance.GetService<IActionCommandController>()) controller->GetCommands()->SetActive(iActive);
}
}  // namespace

void TPlayoutModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesMainWindow<TPlayoutMainWindow>("playout", 100);
  d.ProvidesClass<TPlayoutSourceControlClasses>(ISourceControlClasses::IID);
}

void TPlayoutModule::Initialize() {
  TModule::Initialize();
  SetActionCommandsActive(Instance(), true);
}

void TPlayoutModule::Finalize() {
  SetActionCommandsActive(Instance(), false);
  TModule::Finalize();
}

TInstanceConfig TPlayoutMainWindow::ReadInstanceConfig() const {
  TInstanceConfig config;
  config.RunMode = rmPlayout;
  config.SystemLogConfig.PersistencyEnabled = true;
  config.SystemLogConfig.EchoToStandardError = true;
  return config;
}

void TPlayoutMainWindow::Run(const IStringsPtr&) {
  std::string holder;
  if (!fRootFolderLock.Acquire(Instance().GetRootFolder(), holder)) {
    const std::string line =
        "Skarvel: a playout already runs on the root folder " + Instance().GetRootFolder() + " (" + holder + ")\n";
    std::fputs(line.c_str(), stderr);
    fExitCode = 1;
    return;
  }
  if (gStopPipe[0] < 0 && pipe(gStopPipe) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  InstanceData()->Startup();
  if (auto log = Instance().GetSystemLog()) log->Log(lcInfo, "Playout running without a window; stop with SIGTERM or SIGINT");
  char byte;
  while (read(gStopPipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  if (auto log = Instance().GetSystemLog()) log->Log(lcInfo, "Playout stopping");
  InstanceData()->Shutdown();

  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGINT, &fallback, nullptr);
  sigaction(SIGTERM, &fallback, nullptr);
}

}  // namespace skarvel
