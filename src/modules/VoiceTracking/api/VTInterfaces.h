#pragma once
// Voice tracking as the rest of the program reaches it: the module's
// settings (options, where recorded voice tracks go and in which format, the
// recorder's progress bars) and the count of open voice-track recorders,
// whose first opening and last closing the module announces as MSG_VT_START
// and MSG_VT_STOP. The main windows and the database manager find it through
// the module list (GetVTModule).
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/core/Guid.h"
#include "Classes/interfaces/ModuleInterfaces.h"

namespace skarvel {

class IFileEncoderSettings;
using IFileEncoderSettingsPtr = std::shared_ptr<IFileEncoderSettings>;
class IFileDSPPluginList;
using IFileDSPPluginListPtr = std::shared_ptr<IFileDSPPluginList>;
class IInstanceData;

enum TVTOption {
  vtoShowTitle,
  vtoAdjustPlayerVolume,
  vtoAutoFadeOutPlayerA,
  vtoCartwall,
  vtoAutoStopCartwall,
  vtoSaveConfirmation,
  vtoCancelConfirmation
};
SKARVEL_DESCRIBE_ENUM(TVTOption, "vto", (vtoShowTitle, "Show artist and title of item A and B"),
                      (vtoAdjustPlayerVolume, "Adjust player volume"),
                      (vtoAutoFadeOutPlayerA, "Auto fadeout player A at Fade Out"),
                      (vtoCartwall, "Use cartwall (requires VTCartwall module)"),
                      (vtoAutoStopCartwall, "Automatically stop cart players at the end of recording"),
                      (vtoSaveConfirmation, "Show save confirmation"),
                      (vtoCancelConfirmation, "Show cancel confirmation"))
using TVTOptions = TSet<TVTOption>;
// Show title, adjust player volume, use the cartwall, both confirmations.
inline constexpr uint32_t VT_DEFAULT_OPTIONS = 107;

// The recorder's progress bars, as the options page offers them; stored as
// the keys "Enabled", "Ramp", "Split" and "NearestRamp" of the section
// "ProgressBar". The GUI maps them onto its own progress bar options.
enum TVTProgressBarOption { vpbEnabled, vpbRamp, vpbSplit, vpbNearestRamp };
SKARVEL_DESCRIBE_ENUM(TVTProgressBarOption, "vpb", (vpbEnabled, "Enable progress bar"),
                      (vpbRamp, "Show ramp in progress bar"), (vpbSplit, "Split progress bar during ramp"),
                      (vpbNearestRamp, "Show only nearest ramp"))
using TVTProgressBarOptions = TSet<TVTProgressBarOption>;
inline constexpr uint32_t VT_DEFAULT_PROGRESSBAR_OPTIONS = 7;

// The routing nodes the recorder plays and records on.
inline constexpr const char* VT_NODE_PLAYER_A = "VT_PlayerA";
inline constexpr const char* VT_NODE_PLAYER_B = "VT_PlayerB";
inline constexpr const char* VT_NODE_MIC = "VT_Mic";

class IVTModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{3E5B7C20-94A1-4F0D-8C6E-2B17D9A4E851}"_guid;
  ~IVTModule() override;
  virtual TVTOptions GetOptions() = 0;
  virtual void SetOptions(TVTOptions iValue) = 0;
  // Absolute; the stored form names the data folder as "$DATAFOLDER".
  virtual std::string GetOutputFolder() = 0;
  virtual void SetOutputFolder(const std::string& iValue) = 0;
  // The shared settings object: changes through it act on the module at once.
  virtual IFileEncoderSettingsPtr GetFileEncoderSettings() = 0;
  virtual TVTProgressBarOptions GetProgressBarOptions() = 0;
  virtual void SetProgressBarOptions(TVTProgressBarOptions iValue) = 0;
  // The effects every recording is run through before it becomes a take
  // (section "DefaultEffect"); the shared list: changes act at once. Nil
  // without an audio engine that processes files.
  virtual IFileDSPPluginListPtr GetDefaultEffects() = 0;
  // Seconds of item A played before a recording starts ("Recorder" "Preroll").
  virtual int GetPreroll() = 0;
  // A recorder opens or closes; the first opening sends MSG_VT_START, the
  // last closing MSG_VT_STOP, to the module's observers and subscribers.
  virtual void VTStarted() = 0;
  virtual void VTStopped() = 0;
  virtual bool IsStarted() = 0;
};
using IVTModulePtr = std::shared_ptr<IVTModule>;

// Present when the recorder may use the cartwall.
class IVTCartwallModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{A7C2E915-5D3B-4B8F-9E04-6F81C3D2B7A0}"_guid;
  ~IVTCartwallModule() override;
};

// The loaded voice tracking module; raises "Voice tracking module not found." without one.
IVTModulePtr GetVTModule(IInstanceData& iInstance);

SKARVEL_REGISTER_INTERFACE(IVTModule);
SKARVEL_REGISTER_INTERFACE(IVTCartwallModule);

}  // namespace skarvel
