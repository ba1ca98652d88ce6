#pragma once
// The playout module offers the "playout" run mode. Without a window system
// its main window runs headless: the instance serves until the process is
// asked to stop (SIGINT or SIGTERM).
#include "Instance/core/Modules.h"

namespace skarvel {

class TPlayoutMainWindow : public TBaseMainWindow {
public:
  void Run(const IStringsPtr& iParameters) override;

protected:
  TInstanceConfig ReadInstanceConfig() const override;
};

class TPlayoutModule : public TModule {
  SKARVEL_CLASS(TPlayoutModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Playout").Description("Playout Module"); }
  static void DescribeModule(TModuleDescription& d) { d.ProvidesMainWindow<TPlayoutMainWindow>("playout", 100); }
  using TModule::TModule;
  // The station's action commands serve while the playout runs.
  void Initialize() override;
  void Finalize() override;
};

// Ends a headless run as a stop signal would (tests, scripts in process).
void RequestHeadlessStop();

}  // namespace skarvel
