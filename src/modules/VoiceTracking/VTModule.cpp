/*
 * Keeps the voice-tracking settings, declares the routing nodes and commands, and tracks which
 * recorder is open. Initialize reads the configuration, then registers nodes and command sets. The
 * open state has two parts: a count, moved by VTStarted and VTStopped and tested by the
 * conditional commands, and a claim by one recorder. That recorder must succeed in
 * TryClaimRecorder before SetOpenRecorder has an effect; RequireOpenRecorder then hands it out
 * until ReleaseRecorder clears both pointers. The options are guarded by fOptionsLock, the
 * recorder pointers by fRecorderMutex.
 */
#include "modules/VoiceTracking/VTModule.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/services/CommandOutcome.h"
#include "Playlist/FileNames.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "Playlist/engine/FileEncoderInterfaces.h"
#include "modules/Scripting/api/ScriptPluginInterfaces.h"
#include "modules/VoiceTracking/VTMainWindow.h"
#include "modules/VoiceTracking/VTRecorder.h"
#include "modules/VoiceTracking/VTScriptPlugin.h"

namespace skarvel {

namespace {

constexpr const char* kCategory = "VoiceTracking";
constexpr const char* kDefaultFolder = "$DATAFOLDER\\VoiceTracks";

}  // namespace

IVTModule::~IVTModule() = default;
IVTCartwallModule::~IVTCartwallModule() = default;

IVTModulePtr GetVTModule(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  // A missing module list, a missing module and one of another type all end in the exception, so
  // callers get a pointer that is not null.
  auto module = modules ? std::dynamic_pointer_cast<IVTModule>(modules->Find(IVTModule::IID, false)) : nullptr;
  if (!module) throw Exception("Voice tracking module not found.");
  return module;
}

TRunModeHelp VTRunModeHelp() {
  return {"Records a voice track between the first two items of a playlist file", {}, "FILE"};
}

void TVTModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TVTNotificationScriptPlugin>(INotificationScriptPlugin::IID, 0);
  d.ProvidesMainWindow<TVTMainWindow>("vt", 0, VTRunModeHelp());
}

void TVTModule::Initialize() {
  TModule::Initialize();
  auto config = Instance().GetConfig();
  TUpdateScope update(*this);
  if (auto created = Instance().GetFactory().TryCreateObject(IFileEncoderSettings::IID, 0))
    fFileEncoderSettings = std::dynamic_pointer_cast<IFileEncoderSettings>(created);
  if (auto created = Instance().GetFactory().TryCreateObject(IFileDSPPluginList::IID, 0))
    fDefaultEffects = std::dynamic_pointer_cast<IFileDSPPluginList>(created);
  if (config) {
    if (fDefaultEffects) fDefaultEffects->SetConfig(config->ReadMultiSectionValues(kCategory, "DefaultEffect"));
    if (fFileEncoderSettings) {
      // Comes first, so that the stored encoder settings are applied after this preference.
      fFileEncoderSettings->PreferLinear();
      fFileEncoderSettings->SetConfig(config->ReadSectionValues(kCategory, "Output"));
    }
    // Read into a local first: the options lock is then held for the assignment alone, not during
    // the calls to the configuration.
    const TVTOptions options = TEnumSet<TVTOptions>::FromConfigValues(
        config->ReadSectionValues(kCategory, "Options"), TEnumSet<TVTOptions>::FromIntegerSet(VT_DEFAULT_OPTIONS));
    {
      std::lock_guard<std::mutex> guard(fOptionsLock);
      fOptions = options;
    }
    fOutputFolder = ExpandDataFolderPath(Instance(), config->ReadString(kCategory, "Output", "Folder", kDefaultFolder));
    fProgressBarOptions = TEnumSet<TVTProgressBarOptions>::FromConfigValues(
        config->ReadSectionValues(kCategory, "ProgressBar"),
        TEnumSet<TVTProgressBarOptions>::FromIntegerSet(VT_DEFAULT_PROGRESSBAR_OPTIONS));
    fPreroll = config->ReadInteger(kCategory, "Recorder", "Preroll", 10);
  } else {
    // Without a configuration the options, progress bar and preroll keep the values of their
    // member initializers.
    fOutputFolder = ExpandDataFolderPath(Instance(), kDefaultFolder);
  }
  update.End();

  if (auto routing = Instance().GetPlaybackRouting()) {
    routing->AddNode(VT_NODE_PLAYER_A, "Default", "", "Voice Tracking\\Player A", 7, ncPlayback, {});
    routing->AddNode(VT_NODE_PLAYER_B, "Default", "", "Voice Tracking\\Player B", 7, ncPlayback, {});
    routing->AddNode(VT_NODE_MIC, "Default", "", "Voice Tracking\\Mic Monitor", 9, ncOther, {});
  }
  if (auto routing = Instance().GetRecordRouting())
    routing->AddNode(VT_NODE_MIC, "Default", "", "Voice Tracking\\Mic Input", 9, {});

  // The module serves the recorder's verbs and hands each to the open
  // recorder, so that one sent while none is open says so.
  fRecorderCommands = DeclareCommands(TVTRecorder::BuildCommands());
  // Serving needs a message queue; without one the verbs are declared but not attached to this
  // module.
  if (fRecorderCommands && MessageQueue())
    fRecorderServed = AttachCommandOwner(*fRecorderCommands, *this, GetMessageHandle());
  TCommandSetBuilder<TVTModule> conditional("VT CONDITIONAL");
  conditional.Verb("NOVT", TCommandShape::Text("<command>"),
                   [](TVTModule& iModule, const TCommandCall& iCall) { iModule.ConditionalCommand(false, iCall); })
      .WithHelp("Runs the command only while no voice-track recorder is open", "PLAYER 1-1 START");
  conditional.Verb("ISVT", TCommandShape::Text("<command>"),
                   [](TVTModule& iModule, const TCommandCall& iCall) { iModule.ConditionalCommand(true, iCall); })
      .WithHelp("Runs the command only while a voice-track recorder is open", "VT PLAYER A START");
  fConditionalCommands = DeclareCommands(conditional.Build());
  if (fConditionalCommands && MessageQueue())
    fConditionalServed = AttachCommandOwner(*fConditionalCommands, *this, GetMessageHandle());
}

void TVTModule::Finalize() {
  // Both tokens are released while the module is still whole, before the base class finalizes.
  fConditionalServed.reset();
  fRecorderServed.reset();
  TModule::Finalize();
}

void TVTModule::ConditionalCommand(bool iWhileOpen, const TCommandCall& iCall) {
  // A condition that is not met drops the command: that is what the prefix asks for.
  if (IsStarted() != iWhileOpen) return;
  auto router = Instance().GetService<ICommandRouter>();
  if (!router) throw EMessage("No command router is running.");
  TCommandResult result = router->ExecuteCommand(iCall.Arguments);
  // Covers a command the router turned down at once; failures while it runs arrive through the
  // callback below.
  if (!result.Succeeded()) throw EMessage(result.Message());
  // The command ran on its own queue (often this one: "ISVT VT SAVE"); its
  // outcome becomes this command's once it was handled, without a wait here.
  if (!iCall.Outcome) return;
  // The lambda holds its own copy of Outcome, since iCall may be gone when the callback runs.
  // Failures "a" and "b" are reported as "a; b"; with none, Fail is not called.
  WhenCommandsHandled(result, [hold = iCall.Outcome](const std::vector<std::string>& iFailures) {
    std::string reasons;
    for (const std::string& failure : iFailures) reasons += (reasons.empty() ? "" : "; ") + failure;
    if (!reasons.empty()) hold->Fail(reasons);
  });
}

void TVTModule::SaveSettings() {
  auto config = Instance().GetConfig();
  if (!config) return;
  TReadScope read(*this);
  // The folder shares section "Output" with the encoder's values, so it is added to the same list
  // and both are written together.
  IConfigValuesPtr output = fFileEncoderSettings ? fFileEncoderSettings->GetConfig() : TConfigStringList::Create();
  output->WriteString("Folder", CollapseDataFolderPath(Instance(), fOutputFolder));
  config->WriteSectionValues(kCategory, "Output", output);
  IConfigValuesPtr options = TConfigStringList::Create();
  // GetOptions takes fOptionsLock inside the module's read scope, so the options lock comes last
  // here as in SetOptions.
  TEnumSet<TVTOptions>::ToConfigValues(options, GetOptions());
  config->WriteSectionValues(kCategory, "Options", options);
  IConfigValuesPtr bars = TConfigStringList::Create();
  TEnumSet<TVTProgressBarOptions>::ToConfigValues(bars, fProgressBarOptions);
  config->WriteSectionValues(kCategory, "ProgressBar", bars);
  if (fDefaultEffects) config->WriteMultiSectionValues(kCategory, "DefaultEffect", fDefaultEffects->GetConfig());
}

// ---------------------------------------------------------------- settings

TVTOptions TVTModule::GetOptions() {
  std::lock_guard<std::mutex> guard(fOptionsLock);
  return fOptions;
}

void TVTModule::SetOptions(TVTOptions iValue) {
  TUpdateScope update(*this);
  std::unique_lock<std::mutex> guard(fOptionsLock);
  if (fOptions != iValue) {
    fOptions = iValue;
    fChanged |= CHANGE_ALL;
  }
  // Released before End(), so that nothing the end of the update sets off runs under the options
  // lock.
  guard.unlock();
  update.End();
}

std::string TVTModule::GetOutputFolder() { return ReadField(fOutputFolder); }

void TVTModule::SetOutputFolder(const std::string& iValue) {
  TUpdateScope update(*this);
  if (fOutputFolder != iValue) {
    fOutputFolder = iValue;
    fChanged |= CHANGE_ALL;
  }
  update.End();
}

TVTProgressBarOptions TVTModule::GetProgressBarOptions() { return ReadField(fProgressBarOptions); }

void TVTModule::SetProgressBarOptions(TVTProgressBarOptions iValue) {
  TUpdateScope update(*this);
  if (fProgressBarOptions != iValue) {
    fProgressBarOptions = iValue;
    fChanged |= CHANGE_ALL;
  }
  update.End();
}

int TVTModule::GetPreroll() { return ReadField(fPreroll); }

// ---------------------------------------------------------------- open recorders

void TVTModule::VTStarted() {
  TUpdateScope update(*this);
  // The count is compared before it is raised: 0 to 1 sends the message, while a further start
  // from 1 to 2 does not.
  if (fVTCount++ == 0) NotifyObserversExt(MSG_VT_START, nullptr);
  update.End();
}

void TVTModule::VTStopped() {
  TUpdateScope update(*this);
  // A stop at count 0 is ignored, which keeps the count from going negative; 2 to 1 is silent, 1
  // to 0 notifies.
  if (fVTCount > 0 && fVTCount-- == 1) NotifyObserversExt(MSG_VT_STOP, nullptr);
  update.End();
}

bool TVTModule::IsStarted() { return ReadField(fVTCount) > 0; }

bool TVTModule::TryClaimRecorder(TVTRecorder* iRecorder) {
  std::lock_guard<std::mutex> guard(fRecorderMutex);
  if (fRecorder) return false;
  fRecorder = iRecorder;
  return true;
}

void TVTModule::ReleaseRecorder(TVTRecorder* iRecorder) {
  std::lock_guard<std::mutex> guard(fRecorderMutex);
  // A recorder whose claim was refused changes nothing here, so it cannot give up the place of the
  // one that is open.
  if (fRecorder == iRecorder) {
    fRecorder = nullptr;
    fOpenRecorder.reset();
  }
}

void TVTModule::SetOpenRecorder(const std::shared_ptr<TVTRecorder>& iRecorder) {
  std::lock_guard<std::mutex> guard(fRecorderMutex);
  // Ignored unless this recorder holds the claim. The weak pointer leaves its lifetime to its
  // owners.
  if (fRecorder == iRecorder.get()) fOpenRecorder = iRecorder;
}

std::shared_ptr<TVTRecorder> TVTModule::RequireOpenRecorder() {
  std::shared_ptr<TVTRecorder> recorder;
  {
    std::lock_guard<std::mutex> guard(fRecorderMutex);
    // The shared pointer keeps the recorder alive while the caller uses it. Between the claim and
    // SetOpenRecorder it is empty as well, and the call then fails as if no recorder were open.
    recorder = fOpenRecorder.lock();
  }
  if (!recorder) throw EMessage("No voice-track recorder is open.");
  return recorder;
}

}  // namespace skarvel
