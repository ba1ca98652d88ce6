#pragma once
// The voice tracking module: the settings of category "VoiceTracking", the
// routing nodes the recorder plays and records on ("VT_PlayerA",
// "VT_PlayerB", "VT_Mic" and the record node "VT_Mic"), the "VT ..." verbs
// (served by the one open recorder), the conditional prefixes "NOVT " and
// "ISVT ", the count of open recorders with MSG_VT_START and MSG_VT_STOP,
// the script events of voice tracking and the "vt" run mode.
#include <memory>
#include <mutex>
#include <string>

#include "Instance/core/Modules.h"
#include "modules/VoiceTracking/api/VTInterfaces.h"

namespace skarvel {

class TVTRecorder;

class TVTModule : public TModule, public virtual IVTModule {
  SKARVEL_CLASS(TVTModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("VT").Description("Voice Tracking").MessageQueue(mqtDefault);
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;

  void Initialize() override;
  void Finalize() override;

  TVTOptions GetOptions() override;
  void SetOptions(TVTOptions iValue) override;
  std::string GetOutputFolder() override;
  void SetOutputFolder(const std::string& iValue) override;
  IFileEncoderSettingsPtr GetFileEncoderSettings() override { return fFileEncoderSettings; }
  TVTProgressBarOptions GetProgressBarOptions() override;
  void SetProgressBarOptions(TVTProgressBarOptions iValue) override;
  IFileDSPPluginListPtr GetDefaultEffects() override { return fDefaultEffects; }
  int GetPreroll() override;
  void VTStarted() override;
  void VTStopped() override;
  bool IsStarted() override;

  // Writes the settings into category "VoiceTracking" (sections "Output",
  // "Options", "ProgressBar", "DefaultEffect0", ...), the output folder
  // collapsed to "$DATAFOLDER".
  void SaveSettings();

  // Only one recorder is open at a time: TryClaim is false while another is.
  bool TryClaimRecorder(TVTRecorder* iRecorder);
  void ReleaseRecorder(TVTRecorder* iRecorder);
  // The recorder the "VT ..." verbs go to, once it is whole.
  void SetOpenRecorder(const std::shared_ptr<TVTRecorder>& iRecorder);
  // Raises "No voice-track recorder is open." when there is none.
  std::shared_ptr<TVTRecorder> RequireOpenRecorder();

private:
  // "NOVT <command>" and "ISVT <command>": the command runs only while no
  // recorder is open, or only while one is; what it did is this one's outcome.
  void ConditionalCommand(bool iWhileOpen, const TCommandCall& iCall);

  int fVTCount = 0;
  // The open recorder reads the options while it holds its own lock, and the
  // module calls the recorder while it holds the module's: the options have
  // a lock of their own that is taken last and never held while calling out.
  mutable std::mutex fOptionsLock;
  TVTOptions fOptions = TEnumSet<TVTOptions>::FromIntegerSet(VT_DEFAULT_OPTIONS);
  std::string fOutputFolder;
  IFileEncoderSettingsPtr fFileEncoderSettings;
  IFileDSPPluginListPtr fDefaultEffects;
  TVTProgressBarOptions fProgressBarOptions = TEnumSet<TVTProgressBarOptions>::FromIntegerSet(VT_DEFAULT_PROGRESSBAR_OPTIONS);
  int fPreroll = 10;
  ICommandSetRegistrationPtr fRecorderCommands;
  TCommandToken fRecorderServed;
  std::weak_ptr<TVTRecorder> fOpenRecorder;
  ICommandSetRegistrationPtr fConditionalCommands;
  TCommandToken fConditionalServed;
  std::mutex fRecorderMutex;
  TVTRecorder* fRecorder = nullptr;
};

// What the help tells of the run mode "vt".
TRunModeHelp VTRunModeHelp();

// Present when the recorder may use the cartwall; no behaviour of its own.
class TVTCartwallModule : public TModule, public virtual IVTCartwallModule {
  SKARVEL_CLASS(TVTCartwallModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("VTCartwall").Description("Voice Tracking Cartwall"); }
  using TModule::TModule;
};

}  // namespace skarvel
