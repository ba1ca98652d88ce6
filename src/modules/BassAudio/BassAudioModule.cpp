/*
 * Brings the audio library up for one instance and takes it down again. Initialize runs from the
 * library check through fixed and configured settings to the no-audio devices and, for instances
 * that play sound, the sound server managers; only then does it register the services through
 * which others reach the engine. Finalize withdraws those services first and then goes back
 * through the devices to the event queue. Objects are created before a TUpdateScope opens, so a
 * scope that publishes them covers only the assignment of finished pointers.
 */
#include "modules/BassAudio/BassAudioModule.h"

#include <cstdio>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/BassAudio/AutoCue.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/BassAudioScriptPlugin.h"
#include "Instance/services/InstanceRunInfo.h"
#include "modules/BassAudio/DSP/DSPPluginClasses.h"
#include "modules/BassAudio/DSP/ExternalDSPClasses.h"
#include "modules/BassAudio/DeviceIDs.h"
#include "modules/BassAudio/EngineClasses.h"
#include "modules/BassAudio/FileEncoderService.h"
#include "modules/BassAudio/MetadataHandler.h"
#include "modules/BassAudio/Jack/JackBackend.h"
#include "modules/BassAudio/NativeAudio/AlsaBackend.h"
#include "modules/BassAudio/Pulse/PulseBackend.h"
#include "modules/BassAudio/NoAudio.h"
#include "modules/BassAudio/PeakAnalyzer.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/RecordDevice.h"

namespace skarvel {

namespace {

constexpr const char* kModuleCategory = "bass";

// Library options that "bass" [General] may set, in the order they are applied.
const struct {
  const char* Key;
  audio::DWORD Option;
} kModuleGeneralSettings[] = {
    {"NetworkBuffer", audio::CONFIG_NET_BUFFER},
    {"NetworkPreBuffer", audio::CONFIG_NET_PREBUF},
    {"NetworkConnectionTimeout", audio::CONFIG_NET_TIMEOUT},
    {"NetworkReadTimeout", audio::CONFIG_NET_READTIMEOUT},
    {"UpdatePeriod", audio::CONFIG_UPDATEPERIOD},
    {"UpdateThreads", audio::CONFIG_UPDATETHREADS},
    {"AsyncFileBuffer", audio::CONFIG_ASYNCFILE_BUFFER},
    {"DeviceBuffer", audio::CONFIG_DEV_BUFFER},
    {"DeviceUpdatePeriod", audio::CONFIG_DEV_PERIOD},
};

// Whether a playback or record routing assigns a device of that class ("PULSE:...").
bool RoutingNamesDeviceClass(IInstanceData& iInstance, const std::string& iClass) {
  // The colon belongs to the prefix, so class "PULSE" matches "PULSE:x" but not "PULSEX:x".
  const std::string prefix = iClass + ":";
  std::vector<std::shared_ptr<IAudioRouting>> routings = {iInstance.GetPlaybackRouting(), iInstance.GetRecordRouting()};
  for (const auto& routing : routings) {
    // A missing routing leaves the assignment null, and the loop below then does not run.
    const IStringsPtr assignment = routing ? routing->GetAssignment() : nullptr;
    for (int i = 0; assignment && i < assignment->GetCount(); ++i) {
      const std::string line = assignment->GetItem(i);
      // The device is what follows the first '='. "Main=PULSE:x" has it at 4, so the text from 5
      // on, "PULSE:x", is compared. A line without '=' gives an empty device, which is shorter
      // than any prefix and cannot match.
      const std::string device = line.substr(line.find('=') == std::string::npos ? line.size() : line.find('=') + 1);
      if (device.size() >= prefix.size() && SameTextASCII(device.substr(0, prefix.size()), prefix)) return true;
    }
  }
  return false;
}

const char* const kModuleFileExtensions[] = {"mp3", "mp2", "mus", "00",  "01",  "02",  "03",   "mpa",  "ogg", "wav",
                                             "aif", "aiff", "m4a", "m4b", "aac", "3gp", "wma", "flac", "opus"};

}  // namespace

void TBassAudioModule::DescribeModule(TModuleDescription& d) {
  DescribeEngineClasses(d);
  // DSP plug-ins, the loudness analyzer.
  DescribeDSPPluginClasses(d);
  d.ProvidesClass<TBassPeakAnalyzer>(IPeakAnalyzer::IID);
  d.ProvidesClass<TBassAudioScriptPlugin>(IScriptPlugin::IID, 0);
  d.ProvidesClass<TBassAutoCueEngine>(IAutoCueEngine::IID);
  // Tags and sidecar metadata of audio files.
  DescribeMetadataClasses(d);
  // Hosts of outside plug-ins: LV2, LADSPA, the outside sound processor.
  DescribeExternalDSPPluginClasses(d);
}

// The encoder settings exist from construction on, so the getter has an object to return before
// Initialize runs; Initialize only fills it from the configuration.
TBassAudioModule::TBassAudioModule(IInstanceData& iInstance)
    : TModule(iInstance), fDefaultFileEncoderSettings(CreateInstanceObject<TBassFileEncoderSettings>(iInstance)) {}

void TBassAudioModule::Initialize() {
  TModule::Initialize();
  IInstanceData& instance = Instance();
  const audio::DWORD version = audio::GetVersion();
  // The upper 16 bits hold major and minor version, the lower ones the revision, which may differ:
  // 0x02041100 shifts to 0x0204 and passes, 0x02031200 shifts to 0x0203 and raises.
  if ((version >> 16) != 0x0204) {
    char text[80];
    std::snprintf(text, sizeof text, "Invalid BASS version: expected %4x, got %8x", 0x204u, version);
    throw Exception(text);
  }
  const int rate = instance.GetSystemSampleRate();
  // Device 0 is the library's "no sound" device, so decoding works without a sound card.
  audio::Init(0, static_cast<audio::DWORD>(rate), 0);  // a library already started stays as it is
  // These two defaults come before the table loop because "UpdatePeriod" and "NetworkReadTimeout"
  // are in the table too: set later, they would overwrite what the user configured.
  audio::SetConfig(audio::CONFIG_UPDATEPERIOD, 10);
  audio::SetConfig(audio::CONFIG_NET_READTIMEOUT, kDefaultNetworkReadTimeout);
  auto config = instance.GetConfig();
  if (config) {
    for (const auto& setting : kModuleGeneralSettings) {
      // Text that is no number leaves the setting as it was: "250" is applied, "abc" and "-1" are
      // skipped, and a skipped "UpdatePeriod" stays at the 10 set above.
      int32_t value = 0;
      // The library's settings are unsigned: a negative number would mean a huge one.
      if (TryStrToInt32(config->ReadString(kModuleCategory, "General", setting.Key, ""), value) && value >= 0)
        audio::SetConfig(setting.Option, static_cast<audio::DWORD>(value));
    }
  }
  // This setting and the next two are not in the table, so the configuration cannot change them.
  audio::SetConfig(audio::CONFIG_NET_PLAYLIST, 1);
  audio::SetConfigString(audio::CONFIG_NET_AGENT, "Skarvel/" + GetProgramVersionString(true, false));
  // DSP callbacks then receive 32-bit floating-point samples whatever the format of the channel.
  audio::SetConfig(audio::CONFIG_FLOATDSP, 1);

  // Without a configuration the options end up empty, while the prebuffer length and the silence
  // threshold keep their initial 0 and -30.
  TUpdateScope update(*this);
  fOptions = {};
  if (config) {
    // The loop number is the ordinal of the option, used both to look up its key and to include
    // it. A key that is not set counts as off.
    for (int option = 0; option < DescribeEnum(TBassOption{}).Count(); ++option)
      if (config->ReadOnOff(kModuleCategory, "Options", DescribeEnum(TBassOption{}).Key(option), false))
        fOptions.Include(static_cast<TBassOption>(option));
    fDefaultRecordingPrebufferLength = config->ReadInteger(kModuleCategory, "General", "DefaultRecordingPrebufferLength", 0);
    fSilenceDetectionThreshold = config->ReadInteger(kModuleCategory, "General", "SilenceDetectionThreshold", -30);
  }
  update.End();
  if (config) fDefaultFileEncoderSettings->SetConfig(config->ReadSectionValues(kModuleCategory, "DefaultFileFormat"));

  for (const char* extension : kModuleFileExtensions) instance.GetFactory().RegisterAudioFileExtension(extension);
  RegisterPeakDataCache(instance);

  // Renders post their events through here from now on.
  fEvents = GetBassEvents(instance);

  // The no-audio output and input; their entries replace the instance's placeholders.
  auto sinkProvider = CreateInstanceObject<TBassNoAudioSinkProvider>(instance);
  // Both devices and what they run on are made before any field is written, so an exception on the
  // way leaves the four no-audio fields untouched.
  auto playback = CreateInstanceObject<TBassPlaybackDevice>(instance, sinkProvider, 0, 2, 1, DEVICE_CLASS_NOAUDIO,
                                                            NOAUDIO_DEVICE_ID, NoAudioOutputDisplayName(), "",
                                                            SORT_ORDER_NOAUDIO);
  auto recordAccess = CreateInstanceObject<TBassNoRecordDeviceAccess>(instance, rate);
  auto record = CreateInstanceObject<TBassRecordDevice>(instance, recordAccess, 0, 2, 1, false, DEVICE_CLASS_NOAUDIO,
                                                        NOAUDIO_DEVICE_ID, NoAudioInputDisplayName(), "",
                                                        SORT_ORDER_NOAUDIO);
  TUpdateScope fields(*this);
  fNoAudioSinkProvider = sinkProvider;
  fNoPlaybackDevice = playback;
  fNoRecordPhysicalDevice = recordAccess;
  fNoRecordDevice = record;
  fields.End();
  if (auto devices = instance.GetPlaybackDevices()) {
    // Deleting by class first keeps the list at one no-audio entry, since the placeholder carries
    // the same device class.
    devices->DeleteByDeviceClass(DEVICE_CLASS_NOAUDIO);
    devices->Add(playback);
  }
  if (auto devices = instance.GetRecordDevices()) {
    devices->DeleteByDeviceClass(DEVICE_CLASS_NOAUDIO);
    devices->Add(record);
  }
  // The sound servers' devices, only for instances that play sound. The
  // playout talks to a PulseAudio server only when its routing names one of
  // its devices: otherwise the client would connect every half second to a
  // server nobody asked for.
  auto runInfo = instance.GetService<IInstanceRunInfo>();
  if (runInfo && runInfo->GetConfigParts().Contains(icpAudio)) {
    // Run modes other than the playout get the PulseAudio manager without a look at the routing. A
    // null fPulseManager is therefore a normal state in a playout.
    const bool pulseWanted = runInfo->GetRunMode() != rmPlayout || RoutingNamesDeviceClass(instance, DEVICE_CLASS_PULSE);
    auto pulse = pulseWanted ? CreateInstanceObject<TBassPulseManager>(instance) : nullptr;
    auto alsa = CreateInstanceObject<TBassAlsaManager>(instance);
    auto jack = CreateInstanceObject<TBassJackManager>(instance);
    TUpdateScope managers(*this);
    fPulseManager = pulse;
    fAlsaManager = alsa;
    fJackManager = jack;
    managers.End();
  }

  // The engine's creators answer the instance from here on.
  RegisterEngineServices(instance);
  // The database core and its servers encode files through this one.
  RegisterFileTranscoder(instance, fDefaultFileEncoderSettings);
}

// Undoes Initialize roughly backwards. The services go first so that the instance no longer asks
// this engine for objects while its devices disappear.
void TBassAudioModule::Finalize() {
  IInstanceData& instance = Instance();
  UnregisterFileTranscoder(instance);
  UnregisterEngineServices(instance);
  TUpdateScope managers(*this);
  // The managers are moved out under the scope but released after it ends, so that a destructor
  // does not run inside the module's update. A manager that a caller still holds lives on until
  // that reference goes.
  auto jack = std::move(fJackManager);
  auto alsa = std::move(fAlsaManager);
  auto pulse = std::move(fPulseManager);
  managers.End();
  jack.reset();
  alsa.reset();
  pulse.reset();
  // The lists let go of the entries before the module drops its own references, so nobody can
  // still find a device there that is being taken apart.
  if (auto devices = instance.GetPlaybackDevices()) devices->DeleteByDeviceClass(DEVICE_CLASS_NOAUDIO);
  if (auto devices = instance.GetRecordDevices()) devices->DeleteByDeviceClass(DEVICE_CLASS_NOAUDIO);
  TUpdateScope update(*this);
  // Each device goes before the object it was created with.
  fNoPlaybackDevice.reset();
  fNoAudioSinkProvider.reset();
  fNoRecordDevice.reset();
  fNoRecordPhysicalDevice.reset();
  update.End();
  // What renders posted last still reaches its queues.
  if (fEvents) fEvents->Flush();
  // fEvents is null when Initialize raised before reaching it, for example on a wrong library
  // version.
  fEvents.reset();
  TModule::Finalize();
}

std::shared_ptr<IStrings> TBassAudioModule::GetPlugins() {
  // Decoder add-ons are not loaded here: the decoders are the library's own.
  return TStringsAdapter::Create();
}

// Asks the provider to open a sink on each call. The result is null while there is no provider,
// which is the case before Initialize and after Finalize.
IAudioSinkPtr TBassAudioModule::GetNoAudioMixer() {
  auto provider = GetNoAudioSinkProvider();
  return provider ? provider->Open() : nullptr;
}

// Combines the module's options with what the item needs. A null item is allowed and leaves just
// the options: with boAsyncFileReading set, a null item gives ASYNCFILE, and an item with pioVBR
// gives ASYNCFILE and STREAM_PRESCAN.
uint32_t TBassAudioModule::GetCreateFlags(const IPlaylistItemPtr& iItem) {
  uint32_t flags = 0;
  const TBassOptions options = GetOptions();
  if (options.Contains(boStreamPrescan)) flags |= audio::STREAM_PRESCAN;
  if (options.Contains(boAsyncFileReading)) flags |= audio::ASYNCFILE;
  // Length and seeking are exact for a variable bit rate only after a scan of the whole file, so
  // such an item gets the flag even with boStreamPrescan off.
  if (iItem && iItem->GetOptions().Contains(pioVBR)) flags |= audio::STREAM_PRESCAN;
  return flags;
}

}  // namespace skarvel
