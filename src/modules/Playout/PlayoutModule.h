#pragma once
// The playout module offers the "playout" run mode. Without a window system
// its main window runs headless: the instance serves until the process is
// asked to stop (SIGINT or SIGTERM).
#include "Instance/core/Modules.h"
#include "modules/Playout/RootFolderLock.h"

namespace skarvel {

class TPlayoutMainWindow : public TBaseMainWindow {
public:
  // A second playout on the same root folder names the first on standard
  // error and ends with exit status 1; the first keeps playing.
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fExitCode; }

protected:
  TInstanceConfig ReadInstanceConfig() const override;

private:
  TRootFolderLock fRootFolderLock;
  int fExitCode = 0;
};

class TPlayoutModule : public TModule {
  SKARVEL_CLASS(TPlayoutModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Playout").Description("Playout Module"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
  // The station's action commands serve while the playout runs.
  void Initialize() override;
  void Finalize() override;
};

// Ends a headless run as a stop signal would (tests, scripts in process).
void RequestHeadlessStop();

}  // namespace skarvel
