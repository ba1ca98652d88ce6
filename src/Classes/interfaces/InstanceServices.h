#pragma once
// The running instance as the layers above the foundation see it: its
// dispatcher, its services (registered and found by interface ID) and its own
// state. The instance core implements it; tests implement it with doubles
// that register the services they need.
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/InstanceRegions.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/ServiceRegistry.h"

namespace skarvel {

// The station elements that frame the hooks of a hook container.
enum TRepositoryItem { riHookOpener, riHookSweeper, riHookCloser };
SKARVEL_DESCRIBE_ENUM(TRepositoryItem, "ri", (riHookOpener, "Hook Opener"), (riHookSweeper, "Hook Sweeper"),
                      (riHookCloser, "Hook Closer"))

class IMessageDispatcher;
class IObservable;
class IFactory;
class IFileManager;
class IPlaylistItem;
class IConfiguration;
class IModuleList;
class IAutoMixRuleList;
class IDatabaseList;
class IPlaybackDeviceList;
class IRecordDeviceList;
class IPlaybackAudioRouting;
class IRecordAudioRouting;
class IStandardAttributeList;
class IPlaylist;
class ILogger;

class IInstanceData : public virtual IInterface {
public:
  virtual IMessageDispatcher& GetMessageDispatcher() = 0;

  // ---------------------------------------------------------------- services

  // Where the instance's services are registered and found.
  virtual TServiceRegistry& GetServices() = 0;
  // The service registered under I::IID; nullptr when there is none.
  template <class I>
  std::shared_ptr<I> GetService() {
    return GetServices().GetService<I>();
  }
  // The same for callers that cannot do without it: EIntfCastError when there is none.
  template <class I>
  std::shared_ptr<I> RequireService() {
    return GetServices().RequireService<I>();
  }

  // The named services, each the one registered under its interface's ID;
  // nullptr while none is. The system log, the factory and the configuration
  // are there for as long as the instance core lives.
  ISystemLogPtr GetSystemLog();
  // The class factory; EIntfCastError while none is registered.
  IFactory& GetFactory();
  // The logic engine (registered as ILogicEngine), which objects may observe.
  std::shared_ptr<IObservable> GetLogicEngine();
  std::shared_ptr<IConfiguration> GetConfig();
  std::shared_ptr<IModuleList> GetModules();
  std::shared_ptr<IDatabaseList> GetDatabases();
  std::shared_ptr<ILogger> GetLogger();
  // The sound devices and the routings of logical endpoints to them.
  std::shared_ptr<IPlaybackDeviceList> GetPlaybackDevices();
  std::shared_ptr<IRecordDeviceList> GetRecordDevices();
  std::shared_ptr<IPlaybackAudioRouting> GetPlaybackRouting();
  std::shared_ptr<IRecordAudioRouting> GetRecordRouting();
  // Services of the playlist model; defined in that layer, beside their interfaces.
  std::shared_ptr<IStandardAttributeList> GetStandardAttributes();
  std::shared_ptr<IAutoMixRuleList> GetAutoMixRules();
  // The recycle bin (registered as IRecycleBinPlaylist).
  std::shared_ptr<IPlaylist> GetRecycleBin();
  // Local, network and cached files as file data.
  std::shared_ptr<IFileManager> GetFileManager();

  // ---------------------------------------------------------------- state

  virtual TGlobalOptions GetOptions() = 0;
  virtual std::string GetRootFolder() = 0;
  // Seconds a fade-out lasts when an item sets no fade length of its own;
  // the instance core reads it from its settings.
  virtual double GetDefaultFadeDuration() { return 2.0; }
  // The instance's time correction in days.
  virtual TDateTime GetTimeCorrection() { return 0; }
  // The instance's corrected clock: "now" for playlist times, actions and placeholders.
  virtual TDateTime FakeNow();
  // The runtime-data value of the key; empty when absent.
  virtual std::string GetRuntimeData(const std::string&) { return {}; }
  virtual std::string GetInstanceName() { return {}; }
  // A copy of the region table.
  virtual TAllRegionConfigArray GetAllRegionConfig() { return {}; }
  // Whether the station is on air.
  virtual bool GetOnAir() { return false; }
  // How many PFL plays (of every kind, and of the external preview alone) sound now.
  virtual int GetPFLCount() { return 0; }
  virtual int GetExtPFLCount() { return 0; }
  // Samples per second and channel of the audio system; the audio engine sets it.
  virtual int GetSystemSampleRate() { return 44100; }
  // From the "Mapping" key of the "Regions" section; the identity without one.
  virtual TInstanceRegionMapping GetRegionMapping();
  // How many output regions the instance plays.
  virtual int GetActiveRegionCount() { return 1; }
  // The station element the user chose for the purpose; none when unset.
  virtual std::shared_ptr<IPlaylistItem> GetRepositoryItem(TRepositoryItem) { return nullptr; }
};
using IInstanceDataPtr = std::shared_ptr<IInstanceData>;

}  // namespace skarvel
