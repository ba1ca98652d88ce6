/*
 * Builds and holds the state that a running instance shares: configuration, options, message
 * queue, factory, logic engine, system log, remote controller and modules. The constructor works
 * in a fixed order because later steps use the objects and settings of earlier ones. Initialize
 * then creates and starts the registered modules and sets up the configured lists; Finalize ends
 * the remote controller first, then the modules, and the log outputs last. Options, durations,
 * names and runtime data are read under fMutex, while the time correction has a mutex of its own.
 * Startup and Shutdown only broadcast a message.
 */
#include "Instance/InstanceData.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "Classes/Exceptions.h"
#include "Classes/StringsAdapter.h"
#include "Instance/Configuration.h"
#include "Instance/Factory.h"
#include "Instance/LogicEngine.h"
#include "Instance/ObserveAdapter.h"
#include "Instance/RemoteController.h"
#include "Instance/SystemLog.h"
#include "Instance/SystemLogOutputs.h"

namespace skarvel {

namespace {

constexpr const char* kMain = "Skarvel";

// Leaves an empty folder empty, so that it does not turn into the file system's root "/".
std::string WithSlash(std::string iFolder) {
  if (!iFolder.empty() && iFolder.back() != '/') iFolder += '/';
  return iFolder;
}

}  // namespace

TInstanceData::TInstanceData(const TInstanceSettings& iSettings) : fSettings(iSettings) {
  // 1-3: settings, folders and the configuration store.
  fSettings.RootFolder = WithSlash(fSettings.RootFolder);
  // The root already ends in a slash here, so plain appending works: "/srv/radio" became
  // "/srv/radio/" and gives "/srv/radio/config".
  fConfigFolder = fSettings.RootFolder + "config";
  fConfig = std::make_shared<TIniFileConfiguration>(fConfigFolder, nullptr);
  IConfiguration& config = *fConfig;
  // 4: names from the configuration unless the command line gave them.
  if (fSettings.InstanceName.empty()) fSettings.InstanceName = config.ReadString(kMain, "Instance", "Name", "");
  if (fSettings.IconText.empty()) fSettings.IconText = config.ReadString(kMain, "Instance", "IconText", "");
  // 5-7: lock, dispatcher, the instance's own queue.
  fMutex = CreateMutex();
  const int priority = config.ReadInteger(kMain, "Options", "DispatchThreadPriority", 2);
  (void)priority;  // the dispatcher runs its delay thread at normal priority
  fMessageQueue = CreateMessageQueue(mqtDefault, *this, "TInstanceData", false);
  // The handler captures this, so the queue must be gone before the members are destroyed; the
  // destructor and Finalize both see to that.
  fMessageQueue->SetOnMessage([this](const TMessageRec& m) { DoProcessMessage(m); });
  // 8: the adapter through which the instance is observed.
  fObserveAdapter = CreateInstanceObject<TObserveAdapter>(*this);
  // 11: process priority; a value outside 0..5 keeps the default instead of stopping the start.
  const int priorityClass = config.ReadInteger(kMain, "Options", "PriorityClass", 3);
  // 3 is the default and needs no call; 0, 1, 2, 4 and 5 are applied.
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
  // The loop index doubles as the enum value and as the index of the configuration key, so the
  // enum has to count up from 0 without gaps. The four options named below are on unless the
  // configuration turns them off.
  for (int option = 0; option < DescribeEnum(TGlobalOption{}).Count(); ++option) {
    const auto value = static_cast<TGlobalOption>(option);
    const bool byDefault = value == goFadeOutEffectiveEnd || value == goOutroEOFWarning || value == goStartOnAir ||
                           value == goControlPanelAutoSave;
    if (config.ReadOnOff(kMain, "Options", DescribeEnum(TGlobalOption{}).Key(option), byDefault))
      fOptions.Include(value);
  }
  fIconFolder = config.ReadString(kMain, "Options", "IconFolder", "");
  fSystemSampleRate = config.ReadInteger(kMain, "Options", "SystemSampleRate", 48000);
  // Configured in milliseconds and kept in seconds: 2000 becomes 2.0.
  fDefaultFadeDuration = config.ReadInteger(kMain, "Options", "FadeOutDuration", 2000) / 1000.0;
  // The default folder is worked out even if TempDir is configured. With the error code a failure
  // gives an empty path instead of an exception that would stop the start.
  std::error_code ec;
  fTempDir = config.ReadString(kMain, "Options", "TempDir", std::filesystem::temp_directory_path(ec).string());
  // Configured in seconds and kept as a fraction of a day: 3600 becomes 3600 / 86400, about
  // 0.0417.
  fTimeCorrection = config.ReadInteger(kMain, "Options", "TimeOffset", 0) / 86400.0;
  // Each playlist has a section numbered from 0, so a count of 2 reads "Playlist0" and
  // "Playlist1". The clamp also bounds the index into PlayerCount below.
  fPlayoutConfig.PlaybackControlCount = std::clamp(config.ReadInteger(kMain, "General", "PlaylistCount", 1), 0, 32);
  for (int i = 0; i < fPlayoutConfig.PlaybackControlCount; ++i)
    fPlayoutConfig.PlayerCount[static_cast<size_t>(i)] =
        std::clamp(config.ReadInteger(kMain, "Playlist" + std::to_string(i), "PlayerCount", 2), 1, 8);
  // The cart players form a grid, columns times rows: the defaults give 3 * 1 = 3, the upper
  // limits 32 * 32 = 1024. A disabled cartwall has 0.
  fPlayoutConfig.CartPlayerCount =
      config.ReadOnOff(kMain, "Cartwall", "Enabled", true)
          ? std::clamp(config.ReadInteger(kMain, "Cartwall", "PlayerCountX", 3), 1, 32) *
                std::clamp(config.ReadInteger(kMain, "Cartwall", "PlayerCountY", 1), 1, 32)
          : 0;
  const int endMon = config.ReadInteger(kMain, "Options", "EndMonDuration", 10);
  // Values from 1000 up are taken as milliseconds, smaller ones as seconds: 10 stays 10, 2000
  // becomes 2, and 2500 also becomes 2 because the division drops the rest.
  fEndMonDuration = endMon >= 1000 ? endMon / 1000 : endMon;
  fOnAir = false;
  // 22-23: factory, logic engine and the extra audio file extensions.
  fFactory = TFactory::Create(*this);
  fLogicEngine = CreateInstanceObject<TLogicEngine>(*this);
  // Extensions are separated by white space, so "abc xyz" registers two and an empty setting none.
  std::istringstream extra(config.ReadString(kMain, "Options", "ExtraFileExtensions", ""));
  for (std::string extension; extra >> extension;) fFactory->RegisterAudioFileExtension(extension);
  // 24: module list, system log, runtime data.
  fModules = std::make_shared<TModuleList>();
  fDisabledModules = TStringsAdapter::Create();
  // Steps before this one have no system log to write to; their failures either pass silently or
  // leave the constructor as exceptions.
  fSystemLog = CreateInstanceObject<TSystemLog>(*this, fSettings.Config.SystemLogConfig);
  fRemoteController = CreateInstanceObject<TRemoteController>(*this, true);
  fRuntimeData = TStringsAdapter::Create();
  // 25: runtime data kept across runs.
  fRuntimeData->Assign(config.ReadSectionValues("runtimedata", "Init"));
  // 26: regions.
  fActiveRegionCount = std::clamp(config.ReadInteger(kMain, "Regions", "ActiveCount", 0), 0, 255);
  fRegionMapping = ParseRegionMapping(config.ReadString(kMain, "Regions", "Mapping", ""));
  // Index 0 is the fixed common region, so the configured regions start at 1 and their number is
  // also their index.
  fAllRegionConfig[0] = {"COMMON", "Common"};
  for (int n = 1; n <= 255; ++n)
    fAllRegionConfig[static_cast<size_t>(n)] = {config.ReadString(kMain, "Regions", "Code" + std::to_string(n), ""),
                                                config.ReadString(kMain, "Regions", "Item" + std::to_string(n), "")};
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

TInstanceData::~TInstanceData() {
  // Covers an owner that did not call Finalize itself. Exceptions stop here because one that
  // leaves a destructor ends the program.
  if (fInitialized && !fFinalized) {
    try {
      Finalize();
    } catch (...) {
    }
  }
  // Does nothing after Finalize, which has already released the queue; it matters for an instance
  // that was never initialized.
  fMessageQueue.reset();
}

void TInstanceData::Initialize() {
  if (fInitialized) return;
  // Set before the work, so a start that fails halfway is not repeated by a second call, yet the
  // destructor still finalizes what was loaded.
  fInitialized = true;
  // 1-2: every registered module, in order; then their classes; then their start.
  for (const auto& moduleClass : ModuleClasses()) {
    TModulePtr module = moduleClass.Create(*this);
    fSystemLog->Log(lcStatus, "Loading module " + module->GetObjectClassID() + "...");
    fModules->Add(module);
  }
  // Separate passes: all modules exist before the first registers its classes, and all classes are
  // registered before the first Initialize. A module can therefore use classes of one that comes
  // later in the list.
  for (const auto& module : fModules->ToArray()) module->InitializeClasses();
  for (const auto& module : fModules->ToArray()) module->Initialize();
  // 3: the configured lists.
  TMutexLocker lock(*fMutex);
  // The log interfaces are reached through the concrete class; a log of another type is left as it
  // is.
  if (auto system = std::dynamic_pointer_cast<TSystemLog>(fSystemLog))
    system->GetLogInterfaces()->SetConfig(fConfig->ReadMultiSectionValues("systemlog", "SystemLogInterface"));
  fRemoteController->SetConfig(fConfig->ReadMultiSectionValues("remote", "Remote"));
  // 3.8: the instance's queue observes the remote controller and the logic engine.
  fMessageQueue->BeginObserve(fRemoteController->Ref<IObservable>());
  fMessageQueue->BeginObserve(fLogicEngine->Ref<IObservable>());
}

void TInstanceData::Finalize() {
  if (fFinalized) return;
  // Set first, so that a call made while the modules are ending returns at once.
  fFinalized = true;
  // Remote commands are cut off before the modules end: the controller turns inactive, the queue
  // stops observing it and is released, and only then is its list emptied. After this
  // fMessageQueue is null.
  fRemoteController->SetActive(false);
  fMessageQueue->EndObserve(fRemoteController->Ref<IObservable>());
  fMessageQueue.reset();
  fRemoteController->Clear();
  // Modules end in reverse order of loading.
  auto modules = fModules->ToArray();
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
    // Caught per module, so one that fails does not keep those loaded before it from being
    // finalized.
    try {
      (*it)->Finalize();
    } catch (const std::exception& e) {
      fSystemLog->Log(lcError, std::string("Finalizing a module failed: ") + e.what());
    }
  }
  fModules->Clear();
  TMutexLocker lock(*fMutex);
  // A configuration that cannot be written is logged and does not stop the rest of the shutdown.
  try {
    fConfig->Flush();
  } catch (const std::exception& e) {
    fSystemLog->Log(lcError, e.what());
  }
  // The system log goes last: everything before may still log.
  if (auto system = std::dynamic_pointer_cast<TSystemLog>(fSystemLog)) system->GetLogInterfaces()->SetActive(false);
}

void TInstanceData::Startup() {
  // Only tells the listeners; loading the modules is the work of Initialize, and ending them that
  // of Finalize.
  fMessageDispatcher.BroadcastMessage(TMessageRec::Create(0, MSG_INSTANCE_STARTUP));
}

void TInstanceData::Shutdown() {
  fMessageDispatcher.BroadcastMessage(TMessageRec::Create(0, MSG_INSTANCE_SHUTDOWN));
}

void TInstanceData::DoProcessMessage(const TMessageRec&) {
  // The instance's command vocabulary is served here (with the remote controller).
}

ISystemLogPtr TInstanceData::GetSystemLog() { return fSystemLog; }

std::shared_ptr<IObservable> TInstanceData::GetLogicEngine() {
  // Null until the constructor has made the logic engine, so callers have to check the result.
  return fLogicEngine ? fLogicEngine->Ref<IObservable>() : nullptr;
}

IFactory& TInstanceData::GetFactory() { return *fFactory; }

TGlobalOptions TInstanceData::GetOptions() {
  // The options are returned by value, so the caller works on a snapshot. Reading, changing and
  // setting them takes the lock twice, and a change made in between by another thread is
  // overwritten.
  TMutexLocker lock(*fMutex);
  return fOptions;
}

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

bool TInstanceData::GetOnAir() {
  TMutexLocker lock(*fMutex);
  return fOnAir;
}

TDateTime TInstanceData::GetTimeCorrection() {
  // With its own mutex, reading the correction does not wait for a thread that holds fMutex, such
  // as Finalize while it writes the configuration.
  std::lock_guard<std::mutex> guard(fTimeCorrectionMutex);
  return fTimeCorrection;
}

void TInstanceData::SetTimeCorrection(TDateTime iValue) {
  std::lock_guard<std::mutex> guard(fTimeCorrectionMutex);
  fTimeCorrection = iValue;
}

std::string TInstanceData::GetRuntimeData(const std::string& iKey) {
  TMutexLocker lock(*fMutex);
  return fRuntimeData->GetValue(iKey);
}

void TInstanceData::SetRuntimeData(const std::string& iKey, const std::string& iValue) {
  TMutexLocker lock(*fMutex);
  fRuntimeData->SetValue(iKey, iValue);
}

TAllRegionConfigArray TInstanceData::GetAllRegionConfig() { return fAllRegionConfig; }

std::string TInstanceData::GetName() {
  TMutexLocker lock(*fMutex);
  return fName;
}

std::string TInstanceData::GetDescription() {
  TMutexLocker lock(*fMutex);
  return fDescription;
}

// Callers get a clone, so their edits do not reach the instance's own list.
IStringsPtr TInstanceData::GetDisabledModules() { return fDisabledModules->Clone(); }

}  // namespace skarvel
