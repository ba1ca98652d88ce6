#pragma once
// The texts that name audio devices: the IDs that configurations store
// (routing assignments, the device history, per-device sections), the
// display names users see, the device classes and sort orders, and which
// entries a back-end makes for one physical device. Outside the back-ends
// IDs are compared as whole texts; a stored ID whose device (or whose whole
// back-end) is not there is kept as it is and reported unavailable.
#include <optional>
#include <string>
#include <vector>

namespace skarvel {

// Device classes: a back-end removes its entries by its class.
inline constexpr const char* DEVICE_CLASS_NOAUDIO = "NOAUDIO";
inline constexpr const char* DEVICE_CLASS_NATIVE = "BASS";
inline constexpr const char* DEVICE_CLASS_WASAPI = "WASAPI";
inline constexpr const char* DEVICE_CLASS_ASIO = "ASIO";

// Sort orders, ascending in lists.
inline constexpr int SORT_ORDER_WASAPI_DEFAULT = 0;
inline constexpr int SORT_ORDER_WASAPI = 1000;
inline constexpr int SORT_ORDER_WASAPI_LOOPBACK = 1001;
inline constexpr int SORT_ORDER_NATIVE = 2000;
inline constexpr int SORT_ORDER_ASIO = 3000;
inline constexpr int SORT_ORDER_NOAUDIO = 99999;

// IDs. Channel numbers are 1-based.
std::string NativeDeviceID(int iDevice);                                   // "BASS:2"
std::string NativePairDeviceID(int iDevice, int iFirst, int iSecond);      // "BASS:2:3/4"
std::string WASAPIDefaultDeviceID();                                       // "WASAPI:default"
std::string WASAPIDeviceID(const std::string& iEndpoint);                  // "WASAPI:<endpoint>"
std::string WASAPIPairDeviceID(const std::string& iEndpoint, int iFirst, int iSecond);
std::string ASIODeviceID(int iDevice, const std::vector<int>& iChannels);  // "ASIO:0:3/4"

// Display names.
std::string NoAudioOutputDisplayName();  // "No audio output"
std::string NoAudioInputDisplayName();   // "No audio input"
std::string NativeDisplayName(const std::string& iDescription);  // "DirectSound: <description>"
std::string NativePairDisplayName(const std::string& iDescription, int iFirst, int iSecond);
std::string NativeMultichannelDisplayName(const std::string& iDescription);
std::string WASAPIDefaultDisplayName();  // "WASAPI: Windows Default Device"
std::string WASAPIDisplayName(const std::string& iName);
std::string WASAPIPairDisplayName(const std::string& iName, int iFirst, int iSecond);
std::string WASAPIMultichannelDisplayName(const std::string& iName);
std::string ASIODisplayName(const std::string& iDevice, const std::vector<std::string>& iChannelNames);

// The class an ID names: the text before its first ":" ("NOAUDIO" for "NOAUDIO").
std::string DeviceClassOfID(const std::string& iID);

// The fields of an ID of a known form; nothing for any other text.
struct TAudioDeviceIDParts {
  std::string DeviceClass;
  int Device = -1;             // BASS and ASIO numbers
  std::string Endpoint;        // WASAPI ("default" for the default device)
  std::vector<int> Channels;   // 1-based; empty for a whole device
  bool operator==(const TAudioDeviceIDParts&) const = default;
};
std::optional<TAudioDeviceIDParts> ParseAudioDeviceID(const std::string& iID);

// One entry a back-end makes for a physical device of iChannels channels.
struct TAudioDeviceEntryPlan {
  std::string ID;
  std::string DisplayName;
  int ChannelOffset = 0;  // 0-based
  int ChannelCount = 0;
  bool operator==(const TAudioDeviceEntryPlan&) const = default;
};
// Up to 2 channels: the whole device; more: its pairs (1/2, 3/4, ...; an odd
// last channel gets none) and the whole device only with iMultichannel.
std::vector<TAudioDeviceEntryPlan> NativeOutputEntries(int iDevice, const std::string& iDescription, int iChannels,
                                                       bool iMultichannel);
// The whole endpoint, then its pairs when it has more than 2 channels.
std::vector<TAudioDeviceEntryPlan> WASAPIOutputEntries(const std::string& iEndpoint, const std::string& iName,
                                                       int iChannels);

}  // namespace skarvel
