#pragma once
// The playout module offers the "playout" run mode. Without a window system
// its main window runs headless: the instance serves until the process is
// asked to stop (SIGINT or SIGTERM).
#include <mutex>

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Instance/core/Modules.h"
#include "Instance/core/RootFolderLock.h"

namespace skarvel {

class TPlayoutMainWindow : public TBaseMainWindow {
public:
  // A second playout on the same root folder names the first on standard
  // error and ends with exit status 1; the first keeps playing. So does a
  // start whose default remotes (nothing configured) cannot be switched on:
  // nobody could reach the playout.
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fExitCode; }

protected:
  TInstanceConfig ReadInstanceConfig() const override;

private:
  // The headless life between the engine's start and its end. A failure
  // that ends the start is returned; the content is not started then.
  std::string StartPlayout();
  void StopPlayout();

  TRootFolderLock fRootFolderLock;
  int fExitCode = 0;
};

class TPlayoutEngine;
class IInstanceData;
class IPlaybackAudioRouting;
struct TPlayoutConfig;

class TPlayoutModule : public TModule, public virtual IPlayoutModule {
  SKARVEL_CLASS(TPlayoutModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Playout").Description("Playout Module"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
  // The players' routing nodes (in every run mode, so that devices can be
  // assigned to them); the station's action commands serve while the playout runs.
  void Initialize() override;
  void Finalize() override;

  // Creates the engine and switches the outward services on: the log
  // interfaces, the remote controller and the databases. A running playout
  // keeps its engine.
  void InitializePlayout() override;
  // Switches those services off and lets the engine go; harmless when the
  // playout never started.
  void FinalizePlayout() override;
  IPlayoutEnginePtr GetEngine() override;
  std::shared_ptr<TPlayoutEngine> GetEngineObject();

private:
  std::mutex fEngineMutex;
  std::shared_ptr<TPlayoutEngine> fEngine;
  // The configured playlists' and players' commands, declared in every run
  // mode so that command pickers offer them; the playout's objects serve
  // them while it runs. The module's own command list stays empty.
  std::vector<ICommandSetRegistrationPtr> fPlayoutCommands;
};

// The playout's start once its engine runs: on air when the global options
// say so, each playlist's default content, the background scripts switched
// on, MSG_INSTANCE_STARTUP, and after it the "Startup" action list (left to
// the caller with iRunStartupActions false: a window runs it once its first
// showing has completed). The on-air switch and the announcement go through
// IInstanceOnAir and IInstanceLifecycle; an instance without them says so in
// the log. A default playlist that cannot be read is logged and leaves its
// playlist as it was.
void StartPlayoutContent(IInstanceData& iInstance, TPlayoutEngine& iEngine, bool iRunStartupActions = true);
// The "Startup" action list, to its end; a failure is logged.
void RunStartupActions(IInstanceData& iInstance);
// The routing nodes of every player: "Player<playlist>_<player>" and its
// "_PFL" node, counted from 0; every other node named "Player..." goes.
void UpdatePlayoutRoutingNodes(IPlaybackAudioRouting& iRouting, const TPlayoutConfig& iConfig);
// One log line per output (playback routing node): the devices it plays on
// now, or that it plays on none. The playout logs them when it starts.
void LogPlaybackOutputs(IInstanceData& iInstance);
// The end before the engine stops: the "Shutdown" action list (waited for)
// and MSG_INSTANCE_SHUTDOWN.
void StopPlayoutContent(IInstanceData& iInstance);

}  // namespace skarvel
