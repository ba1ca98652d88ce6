/*
 * Ties the playout engine to its instance and carries a headless run from the root folder lock to
 * the stop signal. Initialize declares routing nodes and commands without needing an engine.
 * InitializePlayout then creates the engine and switches the services on, and StartPlayoutContent
 * fills the playlists and announces the start. The way back mirrors this: StopPlayoutContent runs
 * while the engine still exists, and FinalizePlayout switches the services off and lets the engine
 * go. The engine pointer is shared between callers and is read and replaced under fEngineMutex.
 */
#include "modules/Playout/PlayoutModule.h"

#include <algorithm>

#include <string>

#include "Classes/interfaces/BackgroundScripts.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Instance/actions/ActionCommands.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Instance/core/HeadlessRun.h"
#include "Instance/core/StopDeadline.h"
#include "Instance/services/InstanceLifecycle.h"
#include "Instance/services/InstanceOnAir.h"
#include "Instance/services/PlayoutLayout.h"
#include "Instance/services/RemoteInterfaces.h"
#include "modules/Playout/OrdinaryPlayerControl.h"
#include "modules/Playout/PlaybackControl.h"
#include "Playlist/Actions.h"
#include "Playlist/FileNames.h"
#include "modules/Playout/PlayoutEngine.h"
#include "modules/Playout/SourceControlClasses.h"

namespace skarvel {

namespace {
void SetActionCommandsActive(IInstanceData& iInstance, bool iActive) {
  if (auto controller = iInstance.GetService<IActionCommandController>()) controller->GetCommands()->SetActive(iActive);
}
}  // namespace

// Deleting by prefix first removes the nodes of players that the layout no longer has. PlayerCount
// needs an entry for each playlist up to PlaybackControlCount, otherwise at() throws after the old
// nodes are gone.
void UpdatePlayoutRoutingNodes(IPlaybackAudioRouting& iRouting, const TPlayoutConfig& iConfig) {
  iRouting.DeleteNodesByPrefix("Player");
  for (int i = 0; i < iConfig.PlaybackControlCount; ++i) {
    const int players = iConfig.PlayerCount.at(static_cast<size_t>(i));
    for (int j = 0; j < players; ++j) {
      const std::string node = "Player" + std::to_string(i) + "_" + std::to_string(j);
      // Node names count from 0 and the displayed path from 1: the second player of the first
      // playlist is "Player0_1" under "Playlist 1\Player 2".
      const std::string path = "Playlist " + std::to_string(i + 1) + "\\Player " + std::to_string(j + 1);
      iRouting.AddNode(node, "Default", "", path + "\\Playback", 0, ncPlayback, {});
      iRouting.AddNode(node + "_PFL", node, "", path + "\\PFL", 1, ncPFL, {});
    }
  }
}

void TPlayoutModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesMainWindow<TPlayoutMainWindow>(
      "playout", 100, {"plays the playlists on the configured outputs; other programs drive it over REST", {}});
  d.ProvidesClass<TPlayoutSourceControlClasses>(ISourceControlClasses::IID);
}

// Without a layout service neither nodes nor playout commands are declared; without a router only
// the nodes are. The action commands are switched on in each case.
void TPlayoutModule::Initialize() {
  TModule::Initialize();
  if (auto layout = Instance().GetService<IPlayoutLayout>()) {
    const TPlayoutConfig config = layout->GetPlayoutConfig();
    if (auto routing = Instance().GetPlaybackRouting()) UpdatePlayoutRoutingNodes(*routing, config);
    if (auto router = Instance().GetService<ICommandRouter>()) {
      // The registrations are kept until Finalize clears them. Two playlists with three players
      // each make 1 + 2 * (1 + 3) = 9 entries.
      fPlayoutCommands.push_back(router->RegisterCommands(TPlaybackControl::AllPlayersCommandSet()));
      for (int p = 0; p < config.PlaybackControlCount; ++p) {
        const int players = config.PlayerCount.at(static_cast<size_t>(p));
        fPlayoutCommands.push_back(router->RegisterCommands(TPlaybackControl::CommandSet(p, players)));
        for (int n = 0; n < players; ++n)
          fPlayoutCommands.push_back(router->RegisterCommands(TPlayerControl::CommandSet(PlayerCommandID(p, n))));
      }
    }
  }
  SetActionCommandsActive(Instance(), true);
}

// The engine is let go first, while the command registrations and the base module are still in
// place.
void TPlayoutModule::Finalize() {
  FinalizePlayout();
  SetActionCommandsActive(Instance(), false);
  fPlayoutCommands.clear();
  TModule::Finalize();
}

namespace {
// Each service is optional, and one the instance does not have is skipped.
void SetPlayoutServicesActive(IInstanceData& iInstance, bool iActive) {
  if (auto logger = iInstance.GetLogger())
    if (auto interfaces = logger->GetLogInterfaces()) interfaces->SetActive(iActive);
  if (auto remote = iInstance.GetService<IRemoteController>()) remote->SetActive(iActive);
  SetActionCommandsActive(iInstance, iActive);
  if (auto databases = iInstance.GetDatabases()) databases->SetActive(iActive);
}

void PlayoutModuleLog(IInstanceData& iInstance, TLogCategory iCategory, const std::string& iText) {
  if (auto log = iInstance.GetSystemLog()) log->Log(iCategory, iText);
}
}  // namespace

void LogPlaybackOutputs(IInstanceData& iInstance) {
  auto routing = iInstance.GetPlaybackRouting();
  if (!routing) return;
  // One line per device: a station with everything on one sound card reads
  // one line, not one for every player.
  std::vector<std::pair<std::string, std::vector<std::string>>> byDevice;
  // Nodes are grouped by the finished device text, in order of first appearance. Two nodes on the
  // same device give one line such as: Outputs "Player0_0", "Player0_1" play on <device>.
  for (const TAudioRoutingNode& node : routing->GetNodes()) {
    std::string devices;
    try {
      for (const IPlaybackDevicePtr& device : routing->GetPlaybackDevices(node.NodeID)) {
        if (!device) continue;
        devices += (devices.empty() ? "" : ", ") + device->GetDisplayName() + " (" + device->GetID() + ")";
      }
    } catch (const std::exception& e) {
      // This replaces the devices collected so far for the node. The text takes part in the
      // grouping, so nodes failing with the same message also share a line.
      devices = std::string("none: ") + e.what();
    }
    if (devices.empty()) devices = "no device";
    auto group = std::find_if(byDevice.begin(), byDevice.end(), [&](const auto& g) { return g.first == devices; });
    if (group == byDevice.end()) group = byDevice.insert(byDevice.end(), {devices, {}});
    group->second.push_back(node.NodeID);
  }
  for (const auto& [devices, nodes] : byDevice) {
    std::string names;
    for (const std::string& node : nodes) names += (names.empty() ? "\"" : ", \"") + node + "\"";
    PlayoutModuleLog(iInstance, lcInfo,
                     (nodes.size() == 1 ? "Output " + names + " plays on " : "Outputs " + names + " play on ") + devices);
  }
}

// The engine is built between two locked checks, not under the lock, so GetEngine callers do not
// wait for the construction and code reached from it can ask for the engine without a deadlock.
// Whoever finds an engine at the second check returns, and its own one is released with the local
// pointer.
void TPlayoutModule::InitializePlayout() {
  {
    std::lock_guard<std::mutex> guard(fEngineMutex);
    if (fEngine) return;
  }
  auto engine = CreateInstanceObject<TPlayoutEngine>(Instance());
  {
    std::lock_guard<std::mutex> guard(fEngineMutex);
    // a second start that raced this one keeps the engine it made
    if (fEngine) return;
    fEngine = engine;
  }
  // The services come on after fEngine is set, so a request arriving through them can already find
  // the engine.
  SetPlayoutServicesActive(Instance(), true);
  LogPlaybackOutputs(Instance());
  if (auto databases = Instance().GetDatabases()) {
    try {
      // A failed connection is only logged; the engine and the services stay up.
      databases->ConnectAllSync();
    } catch (const std::exception& e) {
      PlayoutModuleLog(Instance(), lcError, std::string("Database connection failed: ") + e.what());
    }
  }
}

// The services go off before the engine, so that they stop serving while it is still there.
void TPlayoutModule::FinalizePlayout() {
  SetPlayoutServicesActive(Instance(), false);
  std::shared_ptr<TPlayoutEngine> engine;
  {
    std::lock_guard<std::mutex> guard(fEngineMutex);
    // The swap empties fEngine under the lock, while the local pointer outlives the guard. If it
    // is the last owner, the engine is destroyed with the mutex free, and GetEngine already
    // returns nullptr.
    engine.swap(fEngine);
  }
}

IPlayoutEnginePtr TPlayoutModule::GetEngine() { return GetEngineObject(); }

std::shared_ptr<TPlayoutEngine> TPlayoutModule::GetEngineObject() {
  std::lock_guard<std::mutex> guard(fEngineMutex);
  return fEngine;
}

namespace {
// Runs to its end on the calling thread; a failure is logged and the run goes on.
void RunPlayoutActionList(IInstanceData& iInstance, TStandardActionList iKind, const std::string& iName) {
  try {
    auto list = LoadStandardActionList(iInstance, iKind);
    // An absent or empty list ends here without a log line.
    if (!list || list->GetCount() == 0) return;
    PlayoutModuleLog(iInstance, lcInfo, "Running the " + iName + " actions (" + std::to_string(list->GetCount()) + ")");
    list->Execute(0, 0);
  } catch (const std::exception& e) {
    PlayoutModuleLog(iInstance, lcError, iName + " actions failed: " + e.what());
  }
}
}  // namespace

void StartPlayoutContent(IInstanceData& iInstance, TPlayoutEngine& iEngine, bool iRunStartupActions) {
  if (iInstance.GetOptions().Contains(goStartOnAir)) {
    if (auto onAir = iInstance.GetService<IInstanceOnAir>())
      onAir->SetOnAir(true);
    else
      PlayoutModuleLog(iInstance, lcWarning, "The station cannot go on air at the start: the instance has no on-air switch");
  }
  bool anyContent = false;
  for (int i = 0; i < iEngine.GetPlaybackControlCount(); ++i) {
    auto control = iEngine.GetPlaybackControlObject(i);
    // The failure is caught per playlist, so one unreadable file does not keep the following
    // playlists from loading.
    try {
      control->ContentLoadDefault();
    } catch (const std::exception& e) {
      PlayoutModuleLog(iInstance, lcError,
                       "Playlist " + std::to_string(i + 1) + ": cannot load " + control->GetDefaultFilename() + ": " +
                           e.what());
    }
    // Counted after a failed load too, since the playlist may still hold entries.
    if (control->GetCount() > 0) anyContent = true;
  }
  if (!anyContent && iEngine.GetPlaybackControlCount() > 0)
    PlayoutModuleLog(iInstance, lcInfo,
                     "No playlist loaded: put a playlist file at " + iEngine.GetPlaybackControlObject(0)->GetDefaultFilename() +
                         " (one file per playlist, numbered from 0); to play it at start-up, put \"Execute command\" "
                         "actions with \"AUTOMATION 1 ON\" and \"AUTOMATION 1 PLAY\" into " +
                         GetStandardActionListFilename(iInstance, salStartup));
  // The background scripts are on before the start is announced, so that
  // they hear what the start sets off, the "Startup" actions among it.
  if (auto modules = iInstance.GetModules())
    if (auto scripting = std::dynamic_pointer_cast<IBackgroundScriptStart>(modules->Find(IScriptingModule::IID, false)))
      scripting->StartBackgroundScripts();
  if (auto lifecycle = iInstance.GetService<IInstanceLifecycle>())
    lifecycle->Startup();
  else
    PlayoutModuleLog(iInstance, lcWarning, "The start of play cannot be announced: the instance has no lifecycle");
  if (iRunStartupActions) RunStartupActions(iInstance);
}

void RunStartupActions(IInstanceData& iInstance) { RunPlayoutActionList(iInstance, salStartup, "Startup"); }

void StopPlayoutContent(IInstanceData& iInstance) {
  // Each step named for the report of a stop that overruns its time.
  SetStopStage("the Shutdown actions run");
  // The actions run to their end before the shutdown is announced. The caller must still hold the
  // engine up at this point if the actions are to command it; StopPlayout does so.
  RunPlayoutActionList(iInstance, salShutdown, "Shutdown");
  SetStopStage("the instance shuts down");
  if (auto lifecycle = iInstance.GetService<IInstanceLifecycle>()) lifecycle->Shutdown();
}

namespace {
// Gives nullptr when the instance has no module list, or when the module found is not of this
// class.
std::shared_ptr<TPlayoutModule> FindPlayoutModule(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  return modules ? std::dynamic_pointer_cast<TPlayoutModule>(modules->Find(IPlayoutModule::IID, false)) : nullptr;
}
}  // namespace

// An empty result lets Run go on to wait for the stop signal, and a missing playout module also
// gives one. After a returned failure the engine and services are still up, and the caller has to
// end them.
std::string TPlayoutMainWindow::StartPlayout() {
  auto module = FindPlayoutModule(Instance());
  if (!module) return {};
  module->InitializePlayout();
  // Asked only after InitializePlayout, which is what switches the remote controller on.
  if (auto modules = Instance().GetModules())
    if (auto provider = std::dynamic_pointer_cast<IDefaultRemoteProvider>(modules->Find(IDefaultRemoteProvider::IID, false)))
      if (std::string failure = provider->DefaultRemoteFailure(); !failure.empty()) return failure;
  if (auto engine = module->GetEngineObject()) StartPlayoutContent(Instance(), *engine);
  return {};
}

void TPlayoutMainWindow::StopPlayout() {
  auto module = FindPlayoutModule(Instance());
  // Runs even without a playout module; only the engine's end below depends on it.
  StopPlayoutContent(Instance());
  SetStopStage("the playout's modules end");
  if (module) module->FinalizePlayout();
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
  // Taken before anything starts, so a refused second run creates no engine. The lock is a member
  // and therefore outlasts this method.
  if (!fRootFolderLock.Acquire(Instance().GetRootFolder(), holder)) {
    ReportHeadlessFailure("a playout already runs on the root folder " + Instance().GetRootFolder() + " (" + holder +
                          ")");
    fExitCode = 1;
    return;
  }
  // Created before the start, so that it exists during StartPlayout and not just for the wait.
  THeadlessStopSignal stop;
  if (const std::string failure = StartPlayout(); !failure.empty()) {
    ReportHeadlessFailure(failure);
    // No content was started, so the Shutdown actions and the announcement are left out and only
    // the engine and services end.
    if (auto module = FindPlayoutModule(Instance())) module->FinalizePlayout();
    fExitCode = 1;
    return;
  }
  if (auto log = Instance().GetSystemLog()) log->Log(lcInfo, "Playout running without a window; stop with SIGTERM or SIGINT");
  stop.Wait();
  if (auto log = Instance().GetSystemLog()) log->Log(lcInfo, "Playout stopping");
  StopPlayout();
}

}  // namespace skarvel
