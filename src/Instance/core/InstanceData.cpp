/*
 * Builds, runs and ends the central object of one program instance, which owns the shared services
 * and the instance's names, options, on-air flag, PFL counters and login. The constructor reads
 * the configuration and registers services in the order they need each other; Initialize then
 * loads the modules and fills the configured lists, and Finalize takes things down again. Other
 * code reaches the state through interfaces registered in fServices, while commands and logic
 * requests come in over fMessageQueue into DoProcessMessage. Much of the changing state is guarded
 * by fMutex, and observers learn of changes through Notify.
 */
#include "Instance/core/InstanceData.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "Classes/interfaces/TemporaryFiles.h"
#include "Classes/core/AsyncQueue.h"
#include "Classes/core/BugReport.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TlsSettings.h"
#include "Classes/interfaces/DBTypes.h"
#include "Classes/lists/DatabaseList.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/messages/RoutedCommand.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/text/PathTools.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/services/AccessControl.h"
#include "Instance/services/AudioDevices.h"
#include "Instance/services/AudioRouting.h"
#include "Instance/services/AuthDatabase.h"
#include "Instance/services/InstanceIdentity.h"
#include "Instance/services/InstanceLifecycle.h"
#include "Instance/services/InstanceOnAir.h"
#include "Instance/services/InstanceRunInfo.h"
#include "Instance/services/InstanceRuntimeState.h"
#include "Instance/services/NetworkMessages.h"
#include "Instance/services/UserSession.h"
#include "Sql/SimpleSQLInterface.h"
#include "Playlist/Actions.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/RecycleBin.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Instance/services/Configuration.h"
#include "Instance/core/Factory.h"
#include "Instance/core/LibraryMessages.h"
#include "Instance/files/FileManager.h"
#include "Instance/services/LogicEngine.h"
#include "Instance/services/Logger.h"
#include "Instance/services/ObserveAdapter.h"
#include "Instance/services/RemoteController.h"
#include "Instance/services/SerialPorts.h"
#include "Instance/services/SystemLog.h"
#include "Instance/services/SystemLogOutputs.h"
#include "Instance/services/InstanceOptions.h"

namespace skarvel {

namespace {

// First argument of many configuration reads below; other groups such as "passwords", "devices" or
// "automix" are named where they are read.
constexpr const char* kMain = "Skarvel";

// The instance's own state as services: what modules and windows change or
// read of it beyond IInstanceData reach it here, never through its class.
class TInstanceDataDoors final : public IInstanceRunInfo,
                                 public IInstanceOnAir,
                                 public IInstanceRuntimeState,
                                 public IAuthDatabase,
                                 public INetworkMessageSender,
                                 public IUserSession,
                                 public IInstanceOptions,
                                 public IInstanceIdentity,
                                 public IInstanceLifecycle {
public:
  explicit TInstanceDataDoors(TInstanceData& iInstance) : fInstance(iInstance) {}

  TInstanceRunMode GetRunMode() const override { return fInstance.GetRunMode(); }
  TInstanceConfigParts GetConfigParts() const override { return fInstance.GetConfigParts(); }
  std::string GetIconFolder() const override { return fInstance.GetIconFolder(); }
  // Reads the same value as GetEndMonitorDuration below: two of the interfaces offer it under
  // different names.
  double GetEndMonDuration() override { return fInstance.GetEndMonDuration(); }
  std::string GetIconText() const override { return fInstance.GetIconText(); }
  std::string GetConfigFolder() const override { return fInstance.GetConfigFolder(); }
  std::string GetTempDir() const override { return fInstance.GetTempDir(); }
  IStringsPtr GetDisabledModules() override { return fInstance.GetDisabledModules(); }

  std::string GetName() override { return fInstance.GetName(); }
  void SetName(const std::string& iValue) override { fInstance.SetName(iValue); }
  std::string GetDescription() override { return fInstance.GetDescription(); }
  void SetDescription(const std::string& iValue) override { fInstance.SetDescription(iValue); }

  void Startup() override { fInstance.Startup(); }
  void Shutdown() override { fInstance.Shutdown(); }

  // The interface speaks of global options where the instance says GetOptions and SetOptions. The
  // set is passed whole, so a caller that changes one option reads the set, alters it and writes
  // it back; another change made in between is overwritten.
  TGlobalOptions GetGlobalOptions() override { return fInstance.GetOptions(); }
  void SetGlobalOptions(TGlobalOptions iOptions) override { fInstance.SetOptions(iOptions); }
  double GetDefaultFadeDuration() override { return fInstance.GetDefaultFadeDuration(); }
  void SetDefaultFadeDuration(double iSeconds) override { fInstance.SetDefaultFadeDuration(iSeconds); }
  double GetEndMonitorDuration() override { return fInstance.GetEndMonDuration(); }
  void SetEndMonitorDuration(double iSeconds) override { fInstance.SetEndMonDuration(iSeconds); }

  void SetOnAirEx(bool iValue, const std::string& iSource) override { fInstance.SetOnAirEx(iValue, iSource); }
  int IncPFLCount() override { return fInstance.IncPFLCount(); }
  int DecPFLCount() override { return fInstance.DecPFLCount(); }
  int IncExtPFLCount() override { return fInstance.IncExtPFLCount(); }
  int DecExtPFLCount() override { return fInstance.DecExtPFLCount(); }

  void SetRuntimeData(const std::string& iKey, const std::string& iValue) override {
    fInstance.SetRuntimeData(iKey, iValue);
  }
  void SetTimeCorrection(TDateTime iValue) override { fInstance.SetTimeCorrection(iValue); }

  std::shared_ptr<ISQLConnection> GetAuthDatabaseConnection() override { return fInstance.GetAuthDatabaseConnection(); }

  void SendNetworkMessage(const std::string& iType, const std::shared_ptr<IPersistentStorage>& iData) override {
    fInstance.SendNetworkMessage(iType, iData);
  }

  bool UserCanPerformTask(TUserTask iTask) override { return fInstance.UserCanPerformTask(iTask); }
  void UserLogin(const std::string& iUser, const std::string& iPassword) override {
    fInstance.UserLogin(iUser, iPassword);
  }
  void UserLogout() override { fInstance.UserLogout(); }
  TUserLevel GetUserLevel() override { return fInstance.GetUserLevel(); }
  std::string GetUserName() override { return fInstance.GetUserName(); }
  bool IsDBAdminPasswordChangeRequired() override { return fInstance.IsDBAdminPasswordChangeRequired(); }
  void ChangeDBAdminPassword(const std::string& iNewPassword) override {
    fInstance.ChangeDBAdminPassword(iNewPassword);
  }

private:
  // The instance owns the registry that holds this: it outlives every call.
  TInstanceData& fInstance;
};

}  // namespace

template <class I, class T>
std::shared_ptr<T> TInstanceData::Provide(std::shared_ptr<T> iService) {
  fServices.RegisterService<I>(iService);
  return iService;
}

// The counterpart of Provide: lookups stop finding the service first, then the member lets go. The
// object itself ends when its last holder releases it, which may be later.
template <class I, class T>
void TInstanceData::Release(std::shared_ptr<T>& ioService) {
  fServices.RemoveService(I::IID);
  ioService.reset();
}

// The order of the steps matters: a service created with *this may look up what was registered
// before it, and later steps use members filled by earlier ones. Modules are not loaded here but
// in Initialize.
TInstanceData::TInstanceData(const TInstanceSettings& iSettings) : fSettings(iSettings) {
  // 1-3: settings, folders and the configuration store.
  fSettings.RootFolder = IncludeTrailingPathDelimiterIfNotEmpty(fSettings.RootFolder);
  // The names are simply joined, so RootFolder must have its closing delimiter by now.
  fConfigFolder = fSettings.RootFolder + "config";
  fConfig = Provide<IConfiguration>(std::make_shared<TIniFileConfiguration>(fConfigFolder, nullptr));
  IConfiguration& config = *fConfig;
  // 4: names from the configuration unless the command line gave them.
  if (fSettings.InstanceName.empty()) fSettings.InstanceName = config.ReadString(kMain, "Instance", "Name", "");
  if (fSettings.IconText.empty()) fSettings.IconText = config.ReadString(kMain, "Instance", "IconText", "");
  // 5-7: lock, dispatcher, the instance's own queue.
  fMutex = CreateMutex();
  const int priority = config.ReadInteger(kMain, "Options", "DispatchThreadPriority", 2);
  (void)priority;  // the dispatcher runs its delay thread at normal priority
  // Created before RegisterCommands, which needs the queue's handle. The handler captures this, so
  // the queue has to go before the members that DoProcessMessage uses; Finalize and the destructor
  // see to that.
  fMessageQueue = CreateMessageQueue(mqtDefault, *this, "TInstanceData", false);
  fMessageQueue->SetOnMessage([this](const TMessageRec& m) { DoProcessMessage(m); });
  // 8: the adapter through which the instance is observed.
  fObserveAdapter = Provide<IObserveAdapter>(CreateInstanceObject<TObserveAdapter>(*this));
  // 10: serial ports, shared by name.
  fSerialPortManager = Provide<ISerialPortManager>(CreateInstanceObject<TSerialPortManager>(*this));
  // 11: process priority; a value outside 0..5 keeps the default instead of stopping the start.
  const int priorityClass = config.ReadInteger(kMain, "Options", "PriorityClass", 3);
  // 3 is the default and needs no call, so a call is made for 0, 1, 2, 4 and 5.
  if (priorityClass >= 0 && priorityClass <= 5 && priorityClass != 3) {
    try {
      SetProcessPriority(priorityClass);
    } catch (const std::exception&) {
      // Raising the priority needs privileges the process may not have.
    }
  }
  // 12-21: names, options, durations, playout counts.
  fName = config.ReadString(kMain, "General", "InstanceName", GetLocalComputerName());
  fDescription = config.ReadString(kMain, "General", "Description", "");
  // Walks the options by their ordinal, which requires the enum to run from 0 without gaps. Each
  // option is read under its own key; the four named below count as on when the configuration does
  // not say, the others as off.
  for (int option = 0; option < DescribeEnum(TGlobalOption{}).Count(); ++option) {
    const auto value = static_cast<TGlobalOption>(option);
    const bool byDefault = value == goFadeOutEffectiveEnd || value == goOutroEOFWarning || value == goStartOnAir ||
                           value == goControlPanelAutoSave;
    if (config.ReadOnOff(kMain, "Options", DescribeEnum(TGlobalOption{}).Key(option), byDefault))
      fOptions.Include(value);
  }
  fIconFolder = config.ReadString(kMain, "Options", "IconFolder", "");
  fSystemSampleRate = config.ReadInteger(kMain, "Options", "SystemSampleRate", 48000);
  // Stored in milliseconds, kept in seconds: the default 2000 becomes 2.0.
  fDefaultFadeDuration = config.ReadInteger(kMain, "Options", "FadeOutDuration", 2000) / 1000.0;
  // With the error code, a system without a usable temporary folder gives an empty default path
  // instead of an exception that would stop the start.
  std::error_code ec;
  fTempDir = config.ReadString(kMain, "Options", "TempDir", std::filesystem::temp_directory_path(ec).string());
  fTempFiles = Provide<ITemporaryFiles>(std::make_shared<TTemporaryFiles>(fTempDir));
  // The offset is configured in seconds and kept as a fraction of a day: 3600 becomes 1/24, about
  // 0.0417.
  fTimeCorrection = config.ReadInteger(kMain, "Options", "TimeOffset", 0) / 86400.0;
  // Every TLS client of the process trusts these besides the system's store.
  TTlsSettings tls = GetTlsSettings();
  // The current settings are read, changed in this one field and put back, so the other TLS
  // settings keep their values.
  tls.CAFile = config.ReadString(kMain, "Options", "HTTPCAFile", "");
  SetTlsSettings(tls);
  // The upper limit bounds the loop below, which writes one PlayerCount entry per playlist. A
  // configured 40 becomes 32, and -1 becomes 0, which leaves the loop without a pass.
  fPlayoutConfig.PlaybackControlCount = std::clamp(config.ReadInteger(kMain, "General", "PlaylistCount", 1), 0, 32);
  for (int i = 0; i < fPlayoutConfig.PlaybackControlCount; ++i)
    fPlayoutConfig.PlayerCount[static_cast<size_t>(i)] =
        std::clamp(config.ReadInteger(kMain, "Playlist" + std::to_string(i), "PlayerCount", 2), 1, 8);
  // Width times height of the cart wall, each side held to 1..32. The defaults 3 and 1 give 3
  // players, the largest wall 1024, and a disabled cart wall 0.
  fPlayoutConfig.CartPlayerCount =
      config.ReadOnOff(kMain, "Cartwall", "Enabled", true)
          ? std::clamp(config.ReadInteger(kMain, "Cartwall", "PlayerCountX", 3), 1, 32) *
                std::clamp(config.ReadInteger(kMain, "Cartwall", "PlayerCountY", 1), 1, 32)
          : 0;
  // The layout is built from fPlayoutConfig, so the counts above have to be complete before this
  // line.
  fServices.RegisterService<IPlayoutLayout>(std::make_shared<TPlayoutLayout>(fPlayoutConfig));
  // One object stands behind all nine interfaces registered below. It has no state besides its
  // reference to the instance, so a value changed through one interface is seen through the
  // others.
  auto doors = std::make_shared<TInstanceDataDoors>(*this);
  fServices.RegisterService<IInstanceRunInfo>(doors);
  fServices.RegisterService<IInstanceOnAir>(doors);
  fServices.RegisterService<IInstanceRuntimeState>(doors);
  fServices.RegisterService<IAuthDatabase>(doors);
  fServices.RegisterService<INetworkMessageSender>(doors);
  fServices.RegisterService<IUserSession>(doors);
  fServices.RegisterService<IInstanceOptions>(doors);
  fServices.RegisterService<IInstanceIdentity>(doors);
  fServices.RegisterService<IInstanceLifecycle>(doors);
  const int endMon = config.ReadInteger(kMain, "Options", "EndMonDuration", 10);
  // Values from 1000 up are taken as milliseconds and smaller ones as seconds: 10 stays 10, and
  // 10000 becomes 10 as well. The division is one of integers, so fractions of a second are
  // dropped.
  fEndMonDuration = endMon >= 1000 ? endMon / 1000 : endMon;
  fOnAir = false;
  // 22-23: factory with the services beside it, logic engine and the extra audio file extensions.
  fFactory = CreateFactoryServices(*this);
  fLogicEngine = CreateInstanceObject<TLogicEngine>(*this);
  // The instance frees the engine: its registration does not keep it.
  fServices.RegisterService(fLogicEngine->Ref<ILogicEngine>());
  // The extensions are separated by white space, so "abc xyz" registers two. An empty setting
  // registers none.
  std::istringstream extra(config.ReadString(kMain, "Options", "ExtraFileExtensions", ""));
  for (std::string extension; extra >> extension;) fFactory->RegisterAudioFileExtension(extension);
  // 24: module list, system log, runtime data.
  fModules = Provide<IModuleList>(std::make_shared<TModuleList>());
  fDisabledModules = TStringsAdapter::Create();
  // Created ahead of the remaining services so that they find a log when they report something.
  fSystemLog = Provide<ISystemLog>(CreateInstanceObject<TSystemLog>(*this, fSettings.Config.SystemLogConfig));
  fLogger = Provide<ILogger>(CreateInstanceObject<TLogger>(*this));
  fRemoteController = Provide<IRemoteController>(CreateInstanceObject<TRemoteController>(*this, true));
  // The remote controller is also the command router, so it is registered a second time under that
  // interface. The action command controller, created next, is given it in this role.
  fServices.RegisterService<ICommandRouter>(fRemoteController);
  fActionCommands = Provide<IActionCommandController>(
      CreateInstanceObject<TAtionCommandController>(*this, fRemoteController->Ref<ICommandRouter>()));
  // Needs fRemoteController, with which the commands are registered, and fMessageQueue, whose
  // handle they are attached to.
  RegisterCommands();
  // Created empty here; the configured databases are filled in by Initialize, after the modules
  // have set up their classes.
  fDatabases = Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(*this, true));
  fFileManager = Provide<IFileManager>(CreateInstanceObject<TFileManager>(*this));
  fRecycleBin = Provide<IRecycleBinPlaylist>(CreateInstanceObject<TRecycleBinPlaylist>(*this, true));
  fStandardAttributes = Provide<IStandardAttributeList>(CreateInstanceObject<TStandardAttributeList>(*this, true));
  fAutoMixRules = Provide<IAutoMixRuleList>(CreateInstanceObject<TAutoMixRuleList>(*this, true));
  fRuntimeData = TStringsAdapter::Create();
  // 25: runtime data kept across runs.
  fRuntimeData->Assign(config.ReadSectionValues("runtimedata", "Init"));
  // 26: regions.
  fActiveRegionCount = std::clamp(config.ReadInteger(kMain, "Regions", "ActiveCount", 0), 0, 255);
  fRegionMapping = ParseRegionMapping(config.ReadString(kMain, "Regions", "Mapping", ""));
  // Entry 0 is fixed and not read from the configuration. The entries 1 to 255 come from the key
  // pairs Code1 and Item1 up to Code255 and Item255, with empty texts where a key is missing.
  fAllRegionConfig[0] = {"COMMON", "Common"};
  for (int n = 1; n <= 255; ++n)
    fAllRegionConfig[static_cast<size_t>(n)] = {config.ReadString(kMain, "Regions", "Code" + std::to_string(n), ""),
                                                config.ReadString(kMain, "Regions", "Item" + std::to_string(n), "")};
  // 27-29: device lists, routings with their default nodes and the stored assignments. The
  // no-audio device is always there, so every node resolves even without a sound card.
  fPlaybackDevices = Provide<IPlaybackDeviceList>(CreateInstanceObject<TPlaybackDeviceList>(*this));
  fRecordDevices = Provide<IRecordDeviceList>(CreateInstanceObject<TRecordDeviceList>(*this));
  fPlaybackDevices->Add(CreateInstanceObject<TNoAudioPlaybackDevice>(*this));
  fRecordDevices->Add(CreateInstanceObject<TNoAudioRecordDevice>(*this));
  // Takes the names of the active regions, so the region count and table above must be read before
  // this. It also holds the device list created just before.
  fPlaybackRouting = Provide<IPlaybackAudioRouting>(
      CreateInstanceObject<TPlaybackAudioRouting>(*this, fPlaybackDevices, GetEffectiveRegionNames(false)));
  fRecordRouting = Provide<IRecordAudioRouting>(CreateInstanceObject<TRecordAudioRouting>(*this, fRecordDevices));
  // The nodes are added before the stored assignments are applied, so that the assignments find
  // the nodes they refer to.
  AddDefaultRoutingNodes(*fPlaybackRouting, *fRecordRouting);
  fPlaybackRouting->SetAssignment(config.ReadSectionValues("devices", "Playback"));
  fRecordRouting->SetAssignment(config.ReadSectionValues("devices", "Recording"));
  // 30: the instance's logic parameters.
  fLogicEngine->DeclareParameterWithValue(
      TParameterInfo::Create("State/On Air", "On Air", "", TParameterValueDefinition::NewBoolean(), paReadWrite), false);
  fLogicEngine->DeclareParameterWithValue(
      TParameterInfo::Create("State/PFL", "PFL active", "", TParameterValueDefinition::NewBoolean(), paRead), false);
  fLogicEngine->DeclareParameterWithValue(
      TParameterInfo::Create("State/ExtPFL", "ExtPFL active", "", TParameterValueDefinition::NewBoolean(), paRead),
      false);
  fLogicEngine->DeclareParameter(
      TParameterInfo::Create("Execute", "Execute command", "", TParameterValueDefinition::NewBoolean(), paWrite));
  // 31: the start is logged.
  fSystemLog->Log(lcInfo, GetProductName() + " Version " + GetProgramVersionString(true, true) + " is starting...");
}

// Ends an instance that was initialized but not finalized by its owner. An exception leaving a
// destructor would end the process, so whatever Finalize throws is dropped here.
TInstanceData::~TInstanceData() {
  if (fInitialized && !fFinalized) {
    try {
      Finalize();
    } catch (...) {
    }
  }
  // Finalize has already done this for an initialized instance. For one that was only constructed,
  // the queue goes here, before the members its handler works with.
  fMessageQueue.reset();
  // The members let the services go, in their order; lookups meanwhile find none.
  fServices.Clear();
}

// The second half of the start, run once. The flag is set before the work, so a call that fails
// halfway is not repeated by a second one, and the destructor still finalizes what was loaded.
void TInstanceData::Initialize() {
  if (fInitialized) return;
  fInitialized = true;
  // Before any module opens a device: the sound library's complaints go to the log, not the terminal.
  RouteAlsaLibraryMessages();
  // 1-2: every registered module, in order; then their classes; then their start.
  for (const auto& moduleClass : ModuleClasses()) {
    // The log line comes after Create, because the class ID is asked of the finished module. A
    // module whose creation throws therefore has no line of its own and ends the whole start.
    TModulePtr module = moduleClass.Create(*this);
    fSystemLog->Log(lcStatus, "Loading module " + module->GetObjectClassID() + "...");
    fModules->Add(module);
  }
  // Two passes over the full list: when the first module runs Initialize, the classes of every
  // module are already set up, so modules may rely on each other's classes whatever their order.
  for (const auto& module : fModules->ToArray()) module->InitializeClasses();
  for (const auto& module : fModules->ToArray()) module->Initialize();
  // 3: the configured lists, under their own locks only: objects read the
  // instance's options under theirs (items while they are timed), so the
  // instance's lock is never held while calling into another object.
  if (auto system = std::dynamic_pointer_cast<TSystemLog>(fSystemLog))
    system->GetLogInterfaces()->SetConfig(fConfig->ReadMultiSectionValues("systemlog", "SystemLogInterface"));
  fLogger->GetLogInterfaces()->SetConfig(fConfig->ReadMultiSectionValues("logging", "LogInterface"));
  // Must come before the count is looked at below: one configured remote is enough to keep the
  // modules' defaults out.
  fRemoteController->SetConfig(fConfig->ReadMultiSectionValues("remote", "Remote"));
  // A configured list replaces the defaults that modules offer.
  if (fRemoteController->GetCount() == 0)
    for (const auto& module : fModules->ToArray())
      if (auto provider = std::dynamic_pointer_cast<IDefaultRemoteProvider>(module))
        provider->AddDefaultRemotes(*fRemoteController);
  fDatabases->SetConfig(fConfig->ReadMultiSectionValues("database", "Database"));
  // 3.5: the action commands; a file that cannot be read leaves the list empty.
  const std::string commandsFile = fConfigFolder + "/ActionCommands.json";
  // With the error code, a path that cannot be examined counts as a missing file instead of
  // throwing.
  std::error_code commandsExist;
  if (std::filesystem::exists(commandsFile, commandsExist)) {
    try {
      fActionCommands->GetCommands()->LoadFromFile(commandsFile);
    } catch (const std::exception&) {
      // Loading may have failed after some commands were read; clearing keeps a half-read list
      // from being used.
      fActionCommands->GetCommands()->Clear();
    }
  }
  // 3.6: the attribute definitions, or the older form kept in "gui".
  const std::string attributesFile = fConfigFolder + "/StandardAttributes.xml";
  std::error_code exists;
  // Covers both forms. Unlike the action commands above, a failure here is logged and what was
  // read up to then stays in the list; the start goes on either way.
  try {
    if (std::filesystem::exists(attributesFile, exists))
      fStandardAttributes->LoadFromFile(attributesFile);
    else
      fStandardAttributes->AddFromOldForm(fConfig->ReadSectionValues("gui", "Attributes"));
  } catch (const std::exception& e) {
    fSystemLog->Log(lcWarning, "Error loading " + attributesFile + ": " + e.what());
  }
  // 3.7: the automix rules.
  fAutoMixRules->SetConfig(fConfig->ReadMultiSectionValues("automix", "Rule"));
  // 3.8: the instance's queue observes the logic engine; its commands come through the router.
  fMessageQueue->BeginObserve(fLogicEngine->Ref<IObservable>());
  // 3.9: messages of other instances arrive through the network sync module.
  if (auto module = fModules->Find(INetworkSyncModule::IID, false)) {
    // Without the module fNetworkSync stays null, and SendNetworkMessage then reaches this
    // instance's own observers alone. What the module receives comes to DoProcessMessage as
    // MSG_MESSAGE_RECEIVED, through the observation begun on the next line.
    fNetworkSync = std::dynamic_pointer_cast<INetworkSyncModule>(module);
    if (auto observable = std::dynamic_pointer_cast<IObservable>(module)) fMessageQueue->BeginObserve(observable);
  }
  // 3.10: every module has declared its nodes: pre-listen that would reach
  // the listeners is said once, among the start lines.
  if (fPlaybackRouting) {
    // An empty text means that there is nothing to warn of.
    const std::string warning = PreListenOnAirWarning(FindPreListenOnAir(*fPlaybackRouting));
    if (!warning.empty()) fSystemLog->Log(lcWarning, warning);
  }
}

// Takes the instance down in stages: first the sources of new work (action lists, commands,
// remotes), then the modules, then the services they used, and last the configuration and the
// system log. The flag is set at once, so a second call, such as the destructor's, does nothing
// even if this one was left by an exception.
void TInstanceData::Finalize() {
  if (fFinalized) return;
  fFinalized = true;
  // Gives up what RegisterCommands got from AttachCommandOwner, before anything the commands work
  // on is taken away.
  fCommandsServed.reset();
  std::unique_ptr<TAsyncQueue<std::string>> runs;
  {
    // Closing and taking the queue happen in one step under the lock. A later RunActionListFile
    // then sees the closed flag and does not start a new queue. The queue ends outside the lock,
    // because a list in progress may itself ask for another list and would otherwise wait for this
    // very mutex.
    std::lock_guard<std::mutex> guard(fActionListRunsMutex);
    fActionListRunsClosed = true;
    runs = std::move(fActionListRuns);
  }
  // A list still running ends first: it may use every service below.
  runs.reset();
  // No command runs on into the modules' ends: one still being prepared (a
  // long playlist read for a load) stops at the file in hand. Before the
  // remotes go, so that a caller waiting for what its commands did (a REST
  // request) learns they will not run and lets its remote go.
  fRemoteController->StopCommands();
  // Databases, remotes and log outputs are first switched off, all three, and cleared afterwards.
  // In between the instance's queue goes, so no message reaches DoProcessMessage while the lists
  // are being emptied.
  fDatabases->SetActive(false);
  fRemoteController->SetActive(false);
  fLogger->GetLogInterfaces()->SetActive(false);
  fMessageQueue.reset();
  fDatabases->Clear();
  fRemoteController->Clear();
  fLogger->GetLogInterfaces()->Clear();
  // From here SendNetworkMessage no longer passes anything to the module, which is about to be
  // finalized.
  fNetworkSync.reset();
  // Modules end in reverse order of loading.
  auto modules = fModules->ToArray();
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
    // Each module has its own try, so one that fails to end is logged and the remaining ones are
    // still finalized.
    try {
      (*it)->Finalize();
    } catch (const std::exception& e) {
      fSystemLog->Log(lcError, std::string("Finalizing a module failed: ") + e.what());
    }
  }
  fModules->Clear();
  // Stores already handed out keep the file manager until they are released.
  Release<IFileManager>(fFileManager);
  // The objects leave the instance under its lock but end after it, in this
  // order: ending takes their own locks, and a reader holding one of those
  // may be waiting for the instance's lock (the options, say).
  std::vector<std::shared_ptr<void>> released;
  {
    TMutexLocker lock(*fMutex);
    // Takes one service out of the registry and moves the instance's share of it into released.
    // The object stays alive there until the lock is given up. The shared_ptr<void> remembers how
    // to destroy the original type.
    auto take = [&](const TGUID& iID, auto& ioService) {
      fServices.RemoveService(iID);
      released.push_back(std::move(ioService));
      ioService.reset();
    };
    take(IRecycleBinPlaylist::IID, fRecycleBin);
    take(IStandardAttributeList::IID, fStandardAttributes);
    take(IAutoMixRuleList::IID, fAutoMixRules);
    take(IActionCommandController::IID, fActionCommands);
    take(IPlaybackAudioRouting::IID, fPlaybackRouting);
    take(IRecordAudioRouting::IID, fRecordRouting);
    take(IPlaybackDeviceList::IID, fPlaybackDevices);
    take(IRecordDeviceList::IID, fRecordDevices);
    take(ISerialPortManager::IID, fSerialPortManager);
    take(ILogger::IID, fLogger);
  }
  // Done by hand because a vector promises no order for destroying its elements. The recycle bin
  // goes first and the logger last, as they were taken above.
  for (auto& object : released) object.reset();
  TMutexLocker lock(*fMutex);
  try {
    // Comes after the services have ended, so that settings they write on their way out are still
    // stored. A failure is logged and does not keep the last step from running.
    fConfig->Flush();
  } catch (const std::exception& e) {
    fSystemLog->Log(lcError, e.what());
  }
  // The system log goes last: everything before may still log.
  if (auto system = std::dynamic_pointer_cast<TSystemLog>(fSystemLog)) system->GetLogInterfaces()->SetActive(false);
}

// Tells the observers that the start is complete; it loads nothing itself. That work belongs to
// the constructor and Initialize.
void TInstanceData::Startup() { Notify(MSG_INSTANCE_STARTUP); }

// Announces the end to the observers and takes nothing down. The services stay usable until
// Finalize is called.
void TInstanceData::Shutdown() { Notify(MSG_INSTANCE_SHUTDOWN); }

// The one way by which the instance tells its observers something. Messages carry the adapter's
// object ID as their sender, not an ID of the instance itself. Without an adapter the message is
// dropped. Several callers below hold fMutex during the call.
void TInstanceData::Notify(TMessageType iType, TVariantArray iData, IInterfacePtr iExtData) {
  if (!fObserveAdapter) return;
  fObserveAdapter->BroadcastMessage(
      TMessageRec::Create(fObserveAdapter->GetObjectID(), iType, std::move(iData), std::move(iExtData)));
}

TGlobalOptions TInstanceData::GetOptions() {
  TMutexLocker lock(*fMutex);
  return fOptions;
}

// Replaces the whole set. Unlike SetName, this sends no message, so code that depends on an option
// has to read it again when it needs it.
void TInstanceData::SetOptions(TGlobalOptions iOptions) {
  TMutexLocker lock(*fMutex);
  fOptions = iOptions;
}

double TInstanceData::GetDefaultFadeDuration() {
  TMutexLocker lock(*fMutex);
  return fDefaultFadeDuration;
}

double TInstanceData::GetEndMonDuration() {
  TMutexLocker lock(*fMutex);
  return fEndMonDuration;
}

// Has a mutex of its own, so reading the correction does not wait for work done under the
// instance's lock, such as a login that asks several databases.
TDateTime TInstanceData::GetTimeCorrection() {
  std::lock_guard<std::mutex> guard(fTimeCorrectionMutex);
  return fTimeCorrection;
}

void TInstanceData::SetTimeCorrection(TDateTime iValue) {
  std::lock_guard<std::mutex> guard(fTimeCorrectionMutex);
  fTimeCorrection = iValue;
  // Also for an unchanged value: observers may use it to re-sync their clocks.
  Notify(MSG_INSTANCE_TIMECORRECTION_CHANGE);
}

std::string TInstanceData::GetRuntimeData(const std::string& iKey) {
  TMutexLocker lock(*fMutex);
  return fRuntimeData->GetValue(iKey);
}

// Writing the value a key already has sends no message. Comparing and storing happen under one
// lock, so of two callers setting the same new value at once, one reports the change and the other
// finds nothing to do.
void TInstanceData::SetRuntimeData(const std::string& iKey, const std::string& iValue) {
  TMutexLocker lock(*fMutex);
  if (fRuntimeData->GetValue(iKey) == iValue) return;
  fRuntimeData->SetValue(iKey, iValue);
  Notify(MSG_RUNTIMEDATA_CHANGE, MakeVariantArray({iKey, iValue}));
}

// Returns a copy and takes no lock: the table is filled in the constructor and nothing in this
// code writes to it afterwards.
TAllRegionConfigArray TInstanceData::GetAllRegionConfig() { return fAllRegionConfig; }

std::string TInstanceData::GetName() {
  TMutexLocker lock(*fMutex);
  return fName;
}

std::string TInstanceData::GetDescription() {
  TMutexLocker lock(*fMutex);
  return fDescription;
}

// Callers get a copy, so changing the returned list does not alter the instance's own.
IStringsPtr TInstanceData::GetDisabledModules() { return fDisabledModules->Clone(); }

// The four numbers and the beta name come from two different calls; the name is not part of the
// file version.
void TInstanceData::GetProductVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild,
                                      std::string& oBetaName) const {
  GetProgramFileVersion(oMajor, oMinor, oRelease, oBuild);
  oBetaName = GetProgramVersion().BetaName;
}

// Changes the name in memory and reports it; it does not write the configuration, from which the
// next start reads the name again. The same name twice gives one message.
void TInstanceData::SetName(const std::string& iValue) {
  TMutexLocker lock(*fMutex);
  if (fName == iValue) return;
  fName = iValue;
  Notify(MSG_INSTANCE_CHANGE);
}

void TInstanceData::SetDescription(const std::string& iValue) {
  TMutexLocker lock(*fMutex);
  if (fDescription == iValue) return;
  fDescription = iValue;
  Notify(MSG_INSTANCE_CHANGE);
}

// Takes seconds, while the configuration key read in the constructor holds milliseconds.
void TInstanceData::SetDefaultFadeDuration(double iSeconds) {
  TMutexLocker lock(*fMutex);
  fDefaultFadeDuration = iSeconds;
}

// Takes seconds as they are. The rule that values from 1000 up are milliseconds applies just to
// the configured value read in the constructor.
void TInstanceData::SetEndMonDuration(double iSeconds) {
  TMutexLocker lock(*fMutex);
  fEndMonDuration = iSeconds;
}

std::string TInstanceData::GetTempFilename(const std::string& iExtension) const {
  return fTempFiles->GetTempFilename(iExtension);
}

// The names up to the active region count, or up to 255 with iAll. The constructor calls this for
// the playback routing, so it may use nothing that is set up later than the region table.
IStringsPtr TInstanceData::GetEffectiveRegionNames(bool iAll) {
  auto names = TStringsAdapter::Create();
  names->AddStringArray(NamesOfRegions(fAllRegionConfig, iAll ? 255 : GetActiveRegionCount()));
  return names;
}

// Goes as far as the last region with a name, whatever the active count is: with 2 active regions
// and names up to region 5, the limit is 5.
IStringsPtr TInstanceData::GetDefinedRegionNames() {
  auto names = TStringsAdapter::Create();
  names->AddStringArray(NamesOfRegions(fAllRegionConfig, LastNamedRegion(fAllRegionConfig)));
  return names;
}

// The repository maps each item kind to a file name in the configuration. A kind without a file
// gives nullptr, which callers must expect. Otherwise a new playlist item is made from the file on
// each call.
std::shared_ptr<IPlaylistItem> TInstanceData::GetRepositoryItem(TRepositoryItem iItem) {
  const std::string filename = fConfig->ReadString(kMain, "Repository", TEnum<TRepositoryItem>::ToKey(iItem), "");
  if (filename.empty()) return nullptr;
  TFileImportTasks tasks = RequireService<IFactoryImportSettings>()->GetDefaultImportTasks();
  // The other default import tasks stay; just the lookup in the databases is left out for
  // repository files.
  tasks.Exclude(fitDatabaseLookup);
  return RequireService<IPlaylistItemFileFactory>()->CreatePlaylistItemFromFile(filename, tasks);
}

// ---------------------------------------------------------------- commands

void TInstanceData::DoProcessMessage(const TMessageRec& iMessage) {
  // Called for each message of the instance's queue: commands attached in RegisterCommands,
  // parameter requests from the logic engine and network messages from the sync module. Other
  // types are ignored.
  switch (iMessage.MessageType) {
    case MSG_COMMAND:
      RunRoutedCommand(iMessage);
      break;
    case MSG_LOGICENGINE_UPDATEPARAMETER: {
      TSetLogicParameterInfo info;
      // A message from which no parameter request can be read is dropped without a log line.
      if (!ExtractSetLogicParameterInfo(iMessage, info)) break;
      // Requests come in any value type; they are read as the parameter's type converts them.
      if (info.ID == "State/On Air") {
        // The value is used if it converts to a Boolean. Otherwise the on-air state stays as it is
        // and the log names the value, or says that there was none.
        bool onAir = false;
        if (info.Value.TryToBoolean(onAir))
          SetOnAir(onAir);
        else
          fSystemLog->Log(lcError, "Request for \"State/On Air\" ignored: " +
                                       (info.Value.IsSet ? "\"" + info.Value.ToString() + "\"" : std::string("no value")) +
                                       " is not a Boolean value");
      } else if (info.ID == "Execute") {
        // The parameter is declared as Boolean, but the value is used as text: whatever is written
        // to it is run as a command line.
        fRemoteController->ExecuteCommand(info.Value.ToString());
      }
      break;
    }
    // Passes a message from another instance on to local observers. It uses Notify and not
    // SendNetworkMessage, which would send it out to the network again and have instances echo
    // each other.
    case MSG_MESSAGE_RECEIVED:
      Notify(MSG_NETWORKMSG, MakeVariantArray({iMessage.DataAt(0), iMessage.DataAt(1)}), iMessage.ExtData);
      break;
    default:
      break;
  }
}

// Declares the commands the instance answers itself. The handlers get the instance as an argument
// instead of capturing it, and run when DoProcessMessage hands a MSG_COMMAND to RunRoutedCommand.
void TInstanceData::RegisterCommands() {
  // Letter case counts; "ON AIR" in lower case is no command of the instance.
  using TInstance = TInstanceData;
  TCommandSetBuilder<TInstance> set("instance");
  set.Verb("ON AIR", [](TInstance& i, const TCommandCall&) { i.SetOnAir(true); }).WithHelp("Goes on air");
  set.Verb("OFF AIR", [](TInstance& i, const TCommandCall&) { i.SetOnAir(false); }).WithHelp("Goes off air");
  set.Verb("ON/OFF AIR", [](TInstance& i, const TCommandCall&) { i.ToggleOnAir(); })
      .WithHelp("Goes on air when off air, else off air");
  set.Verb("SYSTEMLOG", TCommandShape::Text("<text>"),
           [](TInstance& i, const TCommandCall& c) { i.fSystemLog->Log(lcInfo, c.Group(0)); })
      .Unlisted()
      .WithHelp("Writes the text to the system log", "Studio 2 is ready");
  set.Verb("RUNACTIONLIST", TCommandShape::Text("<file>"),
           [](TInstance& i, const TCommandCall& c) { i.RunActionListFile(c.Group(0)); })
      .Unlisted()
      .WithHelp("Runs the action list file, after the lists asked for before", "jingles.ska");
  // The pattern lets through digits alone, so a sign, a fraction or an empty text does not reach
  // the handler. The range is left to SetFreezeTimeoutCommand.
  set.Verb("FREEZETIMEOUT", TCommandShape::Pattern(R"((\d+))", "<seconds>", false),
           [](TInstance& i, const TCommandCall& c) { i.SetFreezeTimeoutCommand(c.Group(0)); })
      .Unlisted()
      .WithHelp("Sets after how many seconds a frozen dispatch thread is reported", "30");
  // Two steps: the set is made known to the router, then tied to this object and its queue.
  // Finalize undoes the second step first, by resetting fCommandsServed.
  fCommands = fRemoteController->RegisterCommands(set.Build());
  fCommandsServed = AttachCommandOwner(*fCommands, *this, fMessageQueue->Handle());
}

// The lock is held from reading the state until it is set, so two toggles at the same time switch
// twice instead of both setting the same state. The lock has to admit the same thread again, since
// switching goes on air under it too.
void TInstanceData::ToggleOnAir() {
  TMutexLocker lock(*fMutex);
  SetOnAir(!fOnAir);
}

// Turns the digits into an int without overflow on the way. Leading zeros go first, so that the
// length tells the size: "0030" becomes "30", and "000" becomes "0".
void TInstanceData::SetFreezeTimeoutCommand(const std::string& iDigits) {
  const size_t significant = iDigits.find_first_not_of('0');
  const std::string number = significant == std::string::npos ? "0" : iDigits.substr(significant);
  // The length is tested first, because std::stoll throws an error of its own for a number beyond
  // 64 bits. Ten digits always fit, so "4294967296" passes the length test and is refused by its
  // value.
  if (number.size() > 10 || std::stoll(number) > 2147483647)
    throw ERangeError("FreezeTimeout " + iDigits + " is out of range");
  const int seconds = static_cast<int>(std::stoll(number));
  SetFreezeTimeout(seconds);
  fSystemLog->Log(lcDebug, "FreezeTimeout set to " + std::to_string(seconds));
}

void TInstanceData::RunActionListFile(const std::string& iFilename) {
  // Not on the dispatch thread that serves the instance: a list may wait
  // (retry delays) for as long as it likes, while that thread serves the
  // players' end-of-file messages and answers the freeze watchdog.
  std::lock_guard<std::mutex> guard(fActionListRunsMutex);
  // Once Finalize has closed the runs, a request is dropped without an error.
  if (fActionListRunsClosed) return;
  // The queue and its thread are created with the first request, so an instance that runs no list
  // files does without them.
  if (!fActionListRuns) {
    fActionListRuns = std::make_unique<TAsyncQueue<std::string>>(true, "RunActionList");
    // Runs on the queue's own thread. The exception is caught for each file, so a list that is
    // missing or fails is logged and the next one in the queue still runs.
    fActionListRuns->SetOnProcessItem([this](const std::string& iFile, bool&) {
      try {
        auto list = fFactory->CreateActionList();
        list->LoadFromFile(iFile);
        // Execute and not ExecuteAsync: the call returns when the list has ended, which is what
        // makes the files run one after another in the order they were asked for.
        list->Execute(0, 0);
      } catch (const std::exception& e) {
        fSystemLog->Log(lcError, "Error running the action list " + iFile + ": " + e.what());
      }
    });
    fActionListRuns->Start();
  }
  fActionListRuns->Enqueue(iFilename);
}

// The templates come from the router, so they include what modules and other objects registered,
// not just the commands of RegisterCommands.
IStringsPtr TInstanceData::GetCommandList() {
  auto list = TStringsAdapter::Create();
  for (const std::string& text : fRemoteController->GetTemplates()) list->Add(text);
  list->SortNatural();
  return list;
}

// ---------------------------------------------------------------- on air and PFL

void TInstanceData::RunStandardActionList(const std::string& iKey) {
  // Loading logs its own errors and gives an empty list; the run happens on its own thread.
  if (auto list = LoadStandardActionList(*this, iKey)) list->ExecuteAsync(0, 0);
}

// Setting the state it already has does nothing, which also ends the circle through the logic
// engine: the parameter written below may come back as a request, but with a value that now
// matches. A real change is stored first, then reported with its source, mirrored in the parameter
// and followed by the matching action list.
void TInstanceData::SetOnAirEx(bool iValue, const std::string& iSource) {
  TMutexLocker lock(*fMutex);
  if (fOnAir == iValue) return;
  fOnAir = iValue;
  Notify(MSG_INSTANCE_ONAIRCHANGE, MakeVariantArray({iValue, iSource}));
  fLogicEngine->SetParameterValue("State/On Air", iValue);
  RunStandardActionList(iValue ? "OnAir" : "OffAir");
}

bool TInstanceData::GetOnAir() {
  TMutexLocker lock(*fMutex);
  return fOnAir;
}

// Shared by both PFL counters; ioCounter refers to the member to change, and the caller supplies
// the messages, parameter and lists that go with it. Just the steps between 0 and 1 have an
// effect: counting 0, 1, 2, 1, 0 switches on at the first step and off at the last, with nothing
// in between. iDelta must be 1 or -1, since a larger step could pass over the 1 that is tested
// for.
int TInstanceData::ChangePFLCount(int& ioCounter, int iDelta, TMessageType iOn, TMessageType iOff,
                                  const char* iParameter, const char* iOnList, const char* iOffList) {
  TMutexLocker lock(*fMutex);
  if (iDelta < 0 && ioCounter == 0) {
    // A caller switched off what it never switched on; the counter stays.
    fSystemLog->Log(lcError, std::string("Assertion failed: ") + iParameter + " counter decremented below 0");
    return ioCounter;
  }
  ioCounter += iDelta;
  // The counter is already updated when the message goes out, so an observer that asks for the
  // count gets the new one.
  if (iDelta > 0 && ioCounter == 1) {
    Notify(iOn);
    fLogicEngine->SetParameterValue(iParameter, true);
    RunStandardActionList(iOnList);
  } else if (iDelta < 0 && ioCounter == 0) {
    Notify(iOff);
    fLogicEngine->SetParameterValue(iParameter, false);
    RunStandardActionList(iOffList);
  }
  return ioCounter;
}

// Each call needs a matching DecPFLCount, or the state stays on after the last user has finished.
// The return value is the new count.
int TInstanceData::IncPFLCount() {
  return ChangePFLCount(fPFLCount, 1, MSG_INSTANCE_PFLON, MSG_INSTANCE_PFLOFF, "State/PFL", "PFLOn", "PFLOff");
}

int TInstanceData::DecPFLCount() {
  return ChangePFLCount(fPFLCount, -1, MSG_INSTANCE_PFLON, MSG_INSTANCE_PFLOFF, "State/PFL", "PFLOn", "PFLOff");
}

int TInstanceData::GetPFLCount() {
  TMutexLocker lock(*fMutex);
  return fPFLCount;
}

// Counts apart from fPFLCount: either state can be on without the other, each with its own
// messages, parameter and action lists.
int TInstanceData::IncExtPFLCount() {
  return ChangePFLCount(fExtPFLCount, 1, MSG_INSTANCE_EXTPFLON, MSG_INSTANCE_EXTPFLOFF, "State/ExtPFL", "ExtPFLOn",
                        "ExtPFLOff");
}

int TInstanceData::DecExtPFLCount() {
  return ChangePFLCount(fExtPFLCount, -1, MSG_INSTANCE_EXTPFLON, MSG_INSTANCE_EXTPFLOFF, "State/ExtPFL", "ExtPFLOn",
                        "ExtPFLOff");
}

int TInstanceData::GetExtPFLCount() {
  TMutexLocker lock(*fMutex);
  return fExtPFLCount;
}

// ---------------------------------------------------------------- users

TUserLevel TInstanceData::GetUserLevel() {
  TMutexLocker lock(*fMutex);
  return fUserLevel;
}

std::string TInstanceData::GetUserName() {
  TMutexLocker lock(*fMutex);
  return fUserName;
}

// Tries the local passwords if no user name is given, then the databases if the configuration
// allows it. The first match decides the level. If nothing matches, it throws and an earlier login
// stays in force, because level and name are changed just in loggedIn.
void TInstanceData::UserLogin(const std::string& iUser, const std::string& iPassword) {
  TMutexLocker lock(*fMutex);
  // Common end of both ways in. It drops what an earlier database login left for a password
  // change, so data about the new login must be stored after this call, not before it.
  auto loggedIn = [&](TUserLevel iLevel, const std::string& iName) {
    fUserLevel = iLevel;
    fUserName = iName;
    ForgetAdminPasswordLogin();
    Notify(MSG_INSTANCE_USERLOGIN, MakeVariantArray({static_cast<int32_t>(iLevel), iName}));
  };
  if (iUser.empty()) {
    // The administrator is tried first: if both levels have the same password, the login gets the
    // higher one.
    for (TUserLevel level : {ulAdmin, ulManager}) {
      const std::string stored =
          fConfig->ReadPassword("passwords", "LocalPasswords", TEnum<TUserLevel>::ToKey(level), "");
      // An empty stored password never matches, not even an empty one.
      if (LocalPasswordMatches(iPassword, stored)) {
        loggedIn(level, TEnum<TUserLevel>::ToCaption(level) + " (local)");
        return;
      }
    }
  }
  // Off unless configured. An empty user name also comes here when no local password matched.
  if (fConfig->ReadOnOff("passwords", "General", "DatabaseAuth", false)) {
    const TDBAuthData auth = TDBAuthData::NewCredentials(iUser, iPassword);
    // Asks the databases in list order and stops at the first that knows the user as administrator
    // or manager. Any other level counts as no match, and the search goes on.
    for (int i = 0; i < fDatabases->GetCount(); ++i) {
      try {
        auto database = fDatabases->GetItem(i);
        auto connection = std::dynamic_pointer_cast<IDBConnection>(database);
        if (!database->GetEnabled() || !connection) continue;
        auto access = connection->CreateAccessWithAuthentication(auth, false);
        auto permissions = access ? access->GetPermissions() : nullptr;
        if (!permissions) continue;
        const TDBUserLevel level = permissions->GetUserLevel();
        if (level == dbulAdmin || level == dbulManager) {
          loggedIn(level == dbulAdmin ? ulAdmin : ulManager, iUser);
          // The access, its connection and the password just used are kept for
          // ChangeDBAdminPassword, which needs all three. They stay until the password is changed,
          // the user logs out or another login succeeds.
          if (access->IsAdminPasswordChangeRequired()) {
            fAdminPasswordAccess = access;
            fAdminPasswordConnection = connection;
            fAdminPasswordOld = iPassword;
          }
          return;
        }
      } catch (const std::exception&) {
        // A database that refuses or fails leaves the decision to the next one.
      }
    }
  }
  throw EAccessDenied("Access denied.");
}

// Uses the same message type as a login, with level ulNone and an empty name, so observers handle
// both in one place.
void TInstanceData::UserLogout() {
  TMutexLocker lock(*fMutex);
  fUserLevel = ulNone;
  fUserName.clear();
  ForgetAdminPasswordLogin();
  Notify(MSG_INSTANCE_USERLOGIN, MakeVariantArray({static_cast<int32_t>(ulNone), std::string()}));
}

// Asks the database access again instead of remembering the answer. Without a login that called
// for a change, the result is false.
bool TInstanceData::IsDBAdminPasswordChangeRequired() {
  TMutexLocker lock(*fMutex);
  return fAdminPasswordAccess && fAdminPasswordAccess->IsAdminPasswordChangeRequired();
}

// Works on copies taken under the lock, so that the database can be slow without holding up
// everyone who needs the instance's lock. The copied pointers keep access and connection alive
// even if the user logs out meanwhile.
void TInstanceData::ChangeDBAdminPassword(const std::string& iNewPassword) {
  std::shared_ptr<IDBAccess> access;
  std::shared_ptr<IDBConnection> connection;
  std::string old;
  {
    TMutexLocker lock(*fMutex);
    access = fAdminPasswordAccess;
    connection = fAdminPasswordConnection;
    old = fAdminPasswordOld;
  }
  // No login is waiting for a password change.
  if (!access) throw Exception("Not supported");
  // If this throws, the stored login stays, and the change can be tried again.
  access->ChangeAdminPassword(iNewPassword);
  // A connection that itself signs in as the administrator with the old
  // password would be locked out at its next connect.
  if (connection && connection->AdminPasswordChanged(old, iNewPassword))
    fConfig->WriteMultiSectionValues("database", "Database", fDatabases->GetConfig());
  TMutexLocker lock(*fMutex);
  // While the lock was free, another login may have stored its own access. The comparison keeps
  // that one from being thrown away.
  if (fAdminPasswordAccess == access) ForgetAdminPasswordLogin();
}

// Takes no lock itself; each of its callers here already holds fMutex. The access, the connection
// and the old password belong together and are cleared together.
void TInstanceData::ForgetAdminPasswordLogin() {
  fAdminPasswordAccess.reset();
  fAdminPasswordConnection.reset();
  fAdminPasswordOld.clear();
}

// Compares the level configured for the task with that of the user. A task set to utlManager is
// open to ulAdmin and ulManager and closed without a login; one set to utlAnyone is open to all
// three.
bool TInstanceData::UserCanPerformTask(TUserTask iTask) {
  // A missing or unknown entry counts as utlAnyone, so a task is restricted just where the
  // configuration says so.
  const TUserTasklevel level = TEnum<TUserTasklevel>::FromKey(
      fConfig->ReadString("passwords", "UserTaskLevels", TEnum<TUserTask>::ToKey(iTask), ""), utlAnyone);
  // Tested before the user's level, so a disabled task is closed to administrators too.
  if (level == utlDisabled) return false;
  TMutexLocker lock(*fMutex);
  switch (fUserLevel) {
    case ulAdmin:
      return true;
    case ulManager:
      return level == utlAnyone || level == utlManager;
    case ulNone:
      // Tasks kept for managers or administrators need a login.
      return level == utlAnyone;
  }
  // Reached for a level outside the three cases, which gets nothing.
  return false;
}

// ---------------------------------------------------------------- services

std::shared_ptr<ISerialPortManager> TInstanceData::GetSerialPortManager() { return fSerialPortManager; }

std::shared_ptr<IActionCommandController> TInstanceData::GetActionCommandController() { return fActionCommands; }

// Any type other than adtPlayback gets the recording list. Finalize empties both members, so the
// result is null after it.
std::shared_ptr<IAudioDeviceList> TInstanceData::GetAudioDevices(TAudioDeviceType iDeviceType) {
  if (iDeviceType == adtPlayback) return fPlaybackDevices;
  return fRecordDevices;
}

// Asks for a connection on each call and keeps none, so its lifetime is up to the caller. The file
// lies in the configuration folder.
std::shared_ptr<ISQLConnection> TInstanceData::GetAuthDatabaseConnection() {
  return TSimpleAuthManager::CreateLocalAuthDB(fConfigFolder + "/auth.db");
}

// Local observers get the message first, then the other instances if the sync module is loaded.
// The empty second value stands where a received message carries the module's second value in
// DoProcessMessage.
void TInstanceData::SendNetworkMessage(const std::string& iType, const std::shared_ptr<IPersistentStorage>& iData) {
  Notify(MSG_NETWORKMSG, MakeVariantArray({iType, std::string()}), iData);
  if (fNetworkSync) fNetworkSync->BroadcastMessage(iType, iData);
}

}  // namespace skarvel
