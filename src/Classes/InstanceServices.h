#pragma once
// The running instance as the layers above the foundation see it.
#include <memory>
#include <string>

#include "Classes/Clock.h"
#include "Classes/Enums.h"
#include "Classes/GlobalOptions.h"
#include "Classes/InstanceRegions.h"
#include "Classes/Interface.h"
#include "Classes/SystemLogInterface.h"

namespace skarvel {

class IMessageDispatcher;

// The station elements that frame the hooks of a hook container.
enum TRepositoryItem { riHookOpener, riHookSweeper, riHookCloser };
SKARVEL_DESCRIBE_ENUM(TRepositoryItem, "ri", (riHookOpener, "Hook Opener"), (riHookSweeper, "Hook Sweeper"),
                      (riHookCloser, "Hook Closer"))

class IObservable;
class IFactory;
class IFileManager;
class IDatabase;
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
  virtual ISystemLogPtr GetSystemLog() = 0;
  virtual TGlobalOptions GetOptions() = 0;
  virtual std::string GetRootFolder() = 0;
  virtual IFactory& GetFactory() = 0;
  // The logic engine, which objects may observe; none until the instance core has one.
  virtual std::shared_ptr<IObservable> GetLogicEngine() { return nullptr; }
  // The instance's settings; none until the instance core has them.
  virtual std::shared_ptr<IConfiguration> GetConfig() { return nullptr; }
  // The loaded modules; none until the instance core has loaded them.
  virtual std::shared_ptr<IModuleList> GetModules() { return nullptr; }
  // Seconds a fade-out lasts when an item sets no fade length of its own;
  // the instance core reads it from its settings.
  virtual double GetDefaultFadeDuration() { return 2.0; }
  // The instance's time correction in days.
  virtual TDateTime GetTimeCorrection() { return 0; }
  // The instance's corrected clock: "now" for playlist times, actions and placeholders.
  virtual TDateTime FakeNow() { return Clock().Now() + GetTimeCorrection(); }
  // The runtime-data value of the key; empty when absent.
  virtual std::string GetRuntimeData(const std::string&) { return {}; }
  virtual std::string GetInstanceName() { return {}; }
  // A copy of the region table.
  virtual TAllRegionConfigArray GetAllRegionConfig() { return {}; }
  // The instance's automix rules; none until the playout has them.
  virtual std::shared_ptr<IAutoMixRuleList> GetAutoMixRules() { return nullptr; }
  // The configured databases, attribute definitions and the recycle bin;
  // none until the instance core has them.
  virtual std::shared_ptr<IDatabaseList> GetDatabases() { return nullptr; }
  virtual std::shared_ptr<IStandardAttributeList> GetStandardAttributes() { return nullptr; }
  virtual std::shared_ptr<IPlaylist> GetRecycleBin() { return nullptr; }
  // Whether the station is on air.
  virtual bool GetOnAir() { return false; }
  // The now-playing logger; none until the instance core has it.
  virtual std::shared_ptr<ILogger> GetLogger() { return nullptr; }
  // The sound devices and the routings of logical endpoints to them.
  virtual std::shared_ptr<IPlaybackDeviceList> GetPlaybackDevices() { return nullptr; }
  virtual std::shared_ptr<IRecordDeviceList> GetRecordDevices() { return nullptr; }
  virtual std::shared_ptr<IPlaybackAudioRouting> GetPlaybackRouting() { return nullptr; }
  virtual std::shared_ptr<IRecordAudioRouting> GetRecordRouting() { return nullptr; }
  // Samples per second and channel of the audio system; the audio engine sets it.
  virtual int GetSystemSampleRate() { return 44100; }
  // Local, network and cached files as file data; none until the instance core has it.
  virtual std::shared_ptr<IFileManager> GetFileManager() { return nullptr; }
  // From the "Mapping" key of the "Regions" section; the identity without one.
  virtual TInstanceRegionMapping GetRegionMapping() {
    TInstanceRegionMapping identity{};
    for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<uint8_t>(i);
    return identity;
  }
  // How many output regions the instance plays.
  virtual int GetActiveRegionCount() { return 1; }
  // The station element the user chose for the purpose; none when unset.
  virtual std::shared_ptr<IPlaylistItem> GetRepositoryItem(TRepositoryItem) { return nullptr; }
};
using IInstanceDataPtr = std::shared_ptr<IInstanceData>;

}  // namespace skarvel
