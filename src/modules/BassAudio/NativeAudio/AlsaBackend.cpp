#include "modules/BassAudio/NativeAudio/AlsaBackend.h"

#include <algorithm>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/Tools.h"
#include "Instance/core/LibraryMessages.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/RecordDevice.h"

namespace skarvel {
namespace {

// One PCM's settings, "bass" [ALSA Device <pcm>].
struct TAlsaPcmSettings {
  int Channels = 2;
  bool Input = false;
  bool Multichannel = false;
  std::string OutputGroups, InputGroups;
};

TAlsaPcmSettings ReadAlsaPcmSettings(const IConfigurationPtr& iConfig, const std::string& iName,
                                     const audio::DeviceInfo& iInfo) {
  TAlsaPcmSettings settings;
  settings.Input = !iInfo.inputNames.empty();
  if (!iConfig) return settings;
  const std::string section = "ALSA Device " + iName;
  settings.Channels = iConfig->ReadInteger("bass", section, "Channels", settings.Channels);
  settings.Input = iConfig->ReadOnOff("bass", section, "Input", settings.Input);
  settings.Multichannel = iConfig->ReadOnOff("bass", section, "EnableMultichannelDevice", false);
  settings.OutputGroups = iConfig->ReadString("bass", section, "OutputChannelGroups", "");
  settings.InputGroups = iConfig->ReadString("bass", section, "InputChannelGroups", "");
  return settings;
}

// The entries of one side: the whole side as "ALSA:<pcm>" when iWhole, then
// one per group of the text, or per pair without one when iPairs. The
// groups are checked before any of them is entered; wrong ones raise and
// leave only the whole side.
template <class TMake>
void AlsaSideEntries(const std::string& iName, int iChannels, bool iWhole, const std::string& iGroupText, bool iPairs,
                     const char* iSide, const TMake& iMake) {
  if (iWhole) iMake(ChannelRange(0, iChannels), "ALSA:" + iName, "ALSA: " + iName);
  if (Trim(iGroupText).empty() && !iPairs) return;
  const auto groups = ChannelGroupsOrPairs(iGroupText, iChannels);
  CheckChannelGroups(groups, iChannels, iSide);
  for (const auto& group : groups) {
    const std::string numbers = ChannelGroupNumbers(group);
    iMake(group, "ALSA:" + iName + ":" + numbers, "ALSA: " + iName + " (" + numbers + ")");
  }
}

}  // namespace

TBassAlsaManager::TBassAlsaManager(IInstanceData& iInstance) : TUpdateObject(iInstance) {
  auto config = iInstance.GetConfig();
  // None unless configured: a card's PCM is the user's choice, and probing
  // wakes every host API of PortAudio.
  const std::string names = config ? config->ReadString("bass", "ALSA", "Devices", "") : "";
  // What the library says about a PCM that is not there goes to the log, not the terminal.
  TLibraryMessageCapture libraryMessages;
  for (size_t at = 0; at <= names.size();) {
    const size_t end = std::min(names.find(';', at), names.size());
    const std::string name = Trim(std::string_view(names).substr(at, end - at));
    at = end + 1;
    audio::DeviceInfo info;
    // A PCM that is not there is no error: the configuration may name cards of another host.
    if (name.empty() || !audio::DeviceGetInfo(audio::DEVICE_ALSA, name, &info)) continue;
    const TAlsaPcmSettings settings = ReadAlsaPcmSettings(config, name, info);
    const std::string summary = name + ", SampleRate=" + std::to_string(info.freq);
    // Each side is opened with its channels once; every entry of it plays or records some of them.
    for (const bool output : {true, false}) {
      const int channels = std::clamp(settings.Channels, 0,
                                      static_cast<int>((output ? info.outputNames : info.inputNames).size()));
      if (channels <= 0 || (!output && !settings.Input)) continue;
      auto device = CreateInstanceObject<TBassSoundDevice>(iInstance, audio::DEVICE_ALSA, "ALSA", name, output, channels);
      fDevices.push_back(device);
      const std::string& groupText = output ? settings.OutputGroups : settings.InputGroups;
      // Without groups an output of more than two channels comes in pairs; an
      // input stays one entry, as recording routings stored for it name it.
      const bool pairs = output && channels > 2;
      const bool grouped = !Trim(groupText).empty() || pairs;
      try {
        AlsaSideEntries(name, channels, !grouped || settings.Multichannel, groupText, pairs,
                        output ? "output" : "input",
                        [&](const std::vector<int>& iChannels, const std::string& iID, const std::string& iName) {
                          if (output) {
                            if (auto list = iInstance.GetPlaybackDevices())
                              list->Add(CreateInstanceObject<TBassPlaybackDevice>(iInstance, device, iChannels,
                                                                                  DEVICE_CLASS_ALSA, iID, iName,
                                                                                  summary, SORT_ORDER_ALSA));
                          } else if (auto list = iInstance.GetRecordDevices()) {
                            list->Add(CreateInstanceObject<TBassRecordDevice>(iInstance, device, iChannels, true,
                                                                              DEVICE_CLASS_ALSA, iID, iName, summary,
                                                                              SORT_ORDER_ALSA));
                          }
                        });
      } catch (const std::exception& e) {
        if (auto log = iInstance.GetSystemLog())
          log->Log(lcError, "Error initializing ALSA device " + name + ": " + e.what());
      }
    }
  }
  LogLibraryMessages(libraryMessages, iInstance.GetSystemLog(), "ALSA: ");
}

TBassAlsaManager::~TBassAlsaManager() {
  if (auto devices = Instance().GetPlaybackDevices()) devices->DeleteByDeviceClass(DEVICE_CLASS_ALSA);
  if (auto devices = Instance().GetRecordDevices()) devices->DeleteByDeviceClass(DEVICE_CLASS_ALSA);
  fDevices.clear();
}

}  // namespace skarvel
