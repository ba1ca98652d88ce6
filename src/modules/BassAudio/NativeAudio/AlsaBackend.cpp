#include "modules/BassAudio/NativeAudio/AlsaBackend.h"

#include <algorithm>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Instance/core/LibraryMessages.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/RecordDevice.h"

namespace skarvel {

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
    const std::string section = "ALSA Device " + name;
    int channels = config ? config->ReadInteger("bass", section, "Channels", 2) : 2;
    const bool input = config ? config->ReadOnOff("bass", section, "Input", !info.inputNames.empty())
                              : !info.inputNames.empty();
    const bool multichannel = config && config->ReadOnOff("bass", section, "EnableMultichannelDevice", false);
    const std::string summary = name + ", SampleRate=" + std::to_string(info.freq);
    const int outputs = std::clamp(channels, 0, static_cast<int>(info.outputNames.size()));
    if (outputs > 0) {
      auto device = CreateInstanceObject<TBassSoundDevice>(iInstance, audio::DEVICE_ALSA, "ALSA", name, true, outputs);
      fDevices.push_back(device);
      auto add = [&](int iOffset, int iCount, const std::string& iID, const std::string& iName) {
        if (auto list = iInstance.GetPlaybackDevices())
          list->Add(CreateInstanceObject<TBassPlaybackDevice>(iInstance, device, iOffset, iCount, 1, DEVICE_CLASS_ALSA,
                                                              iID, iName, summary, SORT_ORDER_ALSA));
      };
      if (outputs <= 2 || multichannel) add(0, outputs, "ALSA:" + name, "ALSA: " + name);
      for (int k = 0; outputs > 2 && 2 * k + 1 < outputs; ++k) {
        const std::string pair = std::to_string(2 * k + 1) + "/" + std::to_string(2 * k + 2);
        add(2 * k, 2, "ALSA:" + name + ":" + pair, "ALSA: " + name + " (" + pair + ")");
      }
    }
    const int inputs = std::clamp(channels, 0, static_cast<int>(info.inputNames.size()));
    if (input && inputs > 0) {
      auto device = CreateInstanceObject<TBassSoundDevice>(iInstance, audio::DEVICE_ALSA, "ALSA", name, false, inputs);
      fDevices.push_back(device);
      if (auto list = iInstance.GetRecordDevices())
        list->Add(CreateInstanceObject<TBassRecordDevice>(iInstance, device, 0, inputs, 1, true, DEVICE_CLASS_ALSA,
                                                          "ALSA:" + name, "ALSA: " + name, summary, SORT_ORDER_ALSA));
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
