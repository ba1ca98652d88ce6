#pragma once
// What the foundation needs of the running instance: its dispatcher, its
// system log and its global options. The instance core implements these.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/core/Enums.h"
#include "Classes/core/Interface.h"

namespace skarvel {

class IMessageDispatcher;
class IPersistentObject;

enum TLogCategory { lcInfo, lcError, lcWarning, lcStatus, lcPlaylist, lcDebug, lcUnknown };
SKARVEL_DESCRIBE_ENUM(TLogCategory, "lc", (lcInfo, "Information"), (lcError, "Error"), (lcWarning, "Warning"),
                      (lcStatus, "Status"), (lcPlaylist, "Playlist"), (lcDebug, "Debug"), (lcUnknown, "Unknown"))

// One entry of the system log, passed and stored by value.
struct TSystemLogEntry {
  int64_t SeqNo = 0;
  TDateTime Timestamp = 0;  // local wall-clock time, not the instance's corrected clock
  TLogCategory LogLevel = lcInfo;
  std::string LogMessage;
  std::shared_ptr<IPersistentObject> Data;  // optional; shared by reference
};

class ISystemLog : public virtual IInterface {
public:
  virtual void Log(TLogCategory iCategory, const std::string& iMessage,
                   const std::shared_ptr<IPersistentObject>& iData = nullptr, bool iLocalOnly = false) = 0;
};
using ISystemLogPtr = std::shared_ptr<ISystemLog>;

enum TGlobalOption {
  goStartNextEffectiveEnd,
  goFadeOutEffectiveEnd,
  goFadeOutToCueOut,
  goOutroEOFWarning,
  goStartOnAir,
  goOnAirConfirmation,
  goRemotesForTagging,
  goDebugMode,
  goSimulationMode,
  goFailsafeContainers,
  goReverseHookContainers,
  goControlPanelAutoSave,
  goSinglePropertiesDialog,
  goNoEventsDuringTimeSwitch,
  goHandleGrowingFiles,
  goRTLText
};

SKARVEL_DESCRIBE_ENUM(TGlobalOption, "go",
                      (goStartNextEffectiveEnd, "Regard Start Next marker as EOF"),
                      (goFadeOutEffectiveEnd, "Regard Fade Out marker as EOF"),
                      (goFadeOutToCueOut, "Use Cue Out marker for end of fade"),
                      (goOutroEOFWarning, "Use Outro marker for EOF warning"),
                      (goStartOnAir, "Start in ON AIR mode"),
                      (goOnAirConfirmation, "Show confirmation dialog when entering or leaving ON AIR mode"),
                      (goRemotesForTagging, "Enable remote controls in file tagger and database applications"),
                      (goDebugMode, "Debug mode"),
                      (goSimulationMode, "Simulation mode"),
                      (goFailsafeContainers, "Container playback ignores erroneous items"),
                      (goReverseHookContainers, "Use reverse order in Hook Containers"),
                      (goControlPanelAutoSave, "Auto-save changes made in Control Panel"),
                      (goSinglePropertiesDialog, "Only a single Item Properties dialog may be open at a time"),
                      (goNoEventsDuringTimeSwitch, "Do not execute any events during switch to standard time"),
                      (goHandleGrowingFiles, "Enable detection of growing files"),
                      (goRTLText, "Enable optimizations for right-to-left languages"))

using TGlobalOptions = TSet<TGlobalOption>;

// One region's code and name; entry 0 of the table is the common region.
struct TRegionConfig {
  std::string Code;
  std::string Name;
};
using TAllRegionConfigArray = std::array<TRegionConfig, 256>;

// The station elements that frame the hooks of a hook container.
enum TRepositoryItem { riHookOpener, riHookSweeper, riHookCloser };
SKARVEL_DESCRIBE_ENUM(TRepositoryItem, "ri", (riHookOpener, "Hook Opener"), (riHookSweeper, "Hook Sweeper"),
                      (riHookCloser, "Hook Closer"))

// Output region k plays content region entry k; entry 0 not 0 makes the
// instance play that one content region alone.
using TInstanceRegionMapping = std::array<uint8_t, 256>;  // the same table as TRegionMappingArray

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
