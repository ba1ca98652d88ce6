/*
 * Builds the ID and display texts of audio devices, parses IDs back into their fields, and plans
 * the list entries for one physical device. The builders and ParseAudioDeviceID share one grammar,
 * a class, a colon and the class's own fields, so a change to one side needs the same change to
 * the other. The entry planners call the same builders, which keeps planned IDs equal to those
 * made directly. The functions keep no state between calls.
 */
#include "modules/BassAudio/DeviceIDs.h"

#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

std::string DeviceIDsPair(int iFirst, int iSecond) { return std::to_string(iFirst) + "/" + std::to_string(iSecond); }

// The separator goes before each part but the first, so an empty list gives an empty text and a
// single part stands alone.
std::string DeviceIDsJoin(const std::vector<std::string>& iParts, const std::string& iSeparator) {
  std::string result;
  for (size_t i = 0; i < iParts.size(); ++i) result += (i ? iSeparator : "") + iParts[i];
  return result;
}

// A decimal number without sign or leading zeros.
bool DeviceIDsNumber(const std::string& iText, int& oValue) {
  // Nine digits at most keep the value within 999999999, which fits a 32-bit int. "0" passes but
  // "01" does not, so a number has just one spelling, as IDs compared as whole texts require.
  if (iText.empty() || iText.size() > 9 || (iText.size() > 1 && iText[0] == '0')) return false;
  int value = 0;
  for (char c : iText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  oValue = value;
  return true;
}

// "1/2/3" into numbers; false for anything else.
bool DeviceIDsChannels(const std::string& iText, std::vector<int>& oChannels) {
  // On failure the list may hold the channels read so far, so callers must use it only after true.
  // Empty parts fail too, as in "1//2" or "1/2/".
  oChannels.clear();
  size_t start = 0;
  while (true) {
    const size_t end = iText.find('/', start);
    int channel = 0;
    if (!DeviceIDsNumber(iText.substr(start, end == std::string::npos ? std::string::npos : end - start), channel) ||
        channel < 1)
      return false;
    oChannels.push_back(channel);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Pairs k = 0, 1, ... cover channels 2k and 2k + 1.
template <class MakeID, class MakeName>
void DeviceIDsAddPairs(std::vector<TAudioDeviceEntryPlan>& ioEntries, int iChannels, MakeID iID, MakeName iName) {
  // For 5 channels k runs over 0 and 1: "1/2" at offset 0 and "3/4" at offset 2. Texts count
  // channels from 1, offsets from 0.
  for (int k = 0; k < iChannels / 2; ++k)
    ioEntries.push_back({iID(2 * k + 1, 2 * k + 2), iName(2 * k + 1, 2 * k + 2), 2 * k, 2});
}

}  // namespace

std::string NativeDeviceID(int iDevice) { return "BASS:" + std::to_string(iDevice); }

std::string NativePairDeviceID(int iDevice, int iFirst, int iSecond) {
  return NativeDeviceID(iDevice) + ":" + DeviceIDsPair(iFirst, iSecond);
}

std::string WASAPIDefaultDeviceID() { return "WASAPI:default"; }

std::string WASAPIDeviceID(const std::string& iEndpoint) { return "WASAPI:" + iEndpoint; }

std::string WASAPIPairDeviceID(const std::string& iEndpoint, int iFirst, int iSecond) {
  return WASAPIDeviceID(iEndpoint) + ":" + DeviceIDsPair(iFirst, iSecond);
}

// An empty channel list gives a text such as "ASIO:0:", which ParseAudioDeviceID refuses.
std::string ASIODeviceID(int iDevice, const std::vector<int>& iChannels) {
  std::vector<std::string> channels;
  for (int c : iChannels) channels.push_back(std::to_string(c));
  return "ASIO:" + std::to_string(iDevice) + ":" + DeviceIDsJoin(channels, "/");
}

std::string NoAudioOutputDisplayName() { return "No audio output"; }
std::string NoAudioInputDisplayName() { return "No audio input"; }

std::string NativeDisplayName(const std::string& iDescription) { return "DirectSound: " + iDescription; }

std::string NativePairDisplayName(const std::string& iDescription, int iFirst, int iSecond) {
  return NativeDisplayName(iDescription) + " (" + DeviceIDsPair(iFirst, iSecond) + ")";
}

std::string NativeMultichannelDisplayName(const std::string& iDescription) {
  return NativeDisplayName(iDescription) + " (multichannel)";
}

std::string WASAPIDefaultDisplayName() { return "WASAPI: Windows Default Device"; }

std::string WASAPIDisplayName(const std::string& iName) { return "WASAPI: " + iName; }

std::string WASAPIPairDisplayName(const std::string& iName, int iFirst, int iSecond) {
  return WASAPIDisplayName(iName) + " (" + DeviceIDsPair(iFirst, iSecond) + ")";
}

std::string WASAPIMultichannelDisplayName(const std::string& iName) { return WASAPIDisplayName(iName) + " (multichannel)"; }

std::string ASIODisplayName(const std::string& iDevice, const std::vector<std::string>& iChannelNames) {
  return "ASIO: " + iDevice + " (" + DeviceIDsJoin(iChannelNames, ", ") + ")";
}

// Without a colon, find gives npos and substr returns the whole text.
std::string DeviceClassOfID(const std::string& iID) { return iID.substr(0, iID.find(':')); }

// Cuts off the class at the first colon and reads the rest by that class's rules. "BASS:2:3/4"
// gives class BASS, device 2 and channels 3 and 4. Channel pairs need not be neighbours or in
// ascending order: "BASS:2:5/2" is accepted as well.
std::optional<TAudioDeviceIDParts> ParseAudioDeviceID(const std::string& iID) {
  TAudioDeviceIDParts parts;
  parts.DeviceClass = DeviceClassOfID(iID);
  const size_t first = iID.find(':');
  const std::string rest = first == std::string::npos ? std::string() : iID.substr(first + 1);
  if (parts.DeviceClass == DEVICE_CLASS_NOAUDIO) {
    // This class stands alone; even a bare colon after it makes the ID invalid.
    if (first != std::string::npos) return std::nullopt;
    return parts;
  }
  if (first == std::string::npos || rest.empty()) return std::nullopt;
  if (parts.DeviceClass == DEVICE_CLASS_NATIVE || parts.DeviceClass == DEVICE_CLASS_ASIO) {
    const size_t second = rest.find(':');
    // Without a second colon, second is npos and the whole rest has to be the device number.
    if (!DeviceIDsNumber(rest.substr(0, second), parts.Device)) return std::nullopt;
    if (second == std::string::npos) {
      if (parts.DeviceClass == DEVICE_CLASS_ASIO) return std::nullopt;  // an ASIO ID names its channels
      return parts;
    }
    if (!DeviceIDsChannels(rest.substr(second + 1), parts.Channels)) return std::nullopt;
    // A native ID names either the whole device or exactly two channels, while an ASIO ID may list
    // one or more.
    if (parts.DeviceClass == DEVICE_CLASS_NATIVE && parts.Channels.size() != 2) return std::nullopt;
    return parts;
  }
  if (parts.DeviceClass == DEVICE_CLASS_WASAPI) {
    // The endpoint's own text may hold anything but a trailing channel pair.
    const size_t last = rest.rfind(':');
    // Read into a local list, because a failed attempt can leave channels behind that must not
    // reach the result.
    std::vector<int> channels;
    // Searching from the right keeps colons inside the endpoint: "WASAPI:a:b:3/4" gives endpoint
    // "a:b" and channels 3 and 4. A tail that is not exactly two channels belongs to the endpoint,
    // so "WASAPI:a:3" gives endpoint "a:3".
    if (last != std::string::npos && DeviceIDsChannels(rest.substr(last + 1), channels) && channels.size() == 2) {
      parts.Endpoint = rest.substr(0, last);
      parts.Channels = channels;
    } else {
      parts.Endpoint = rest;
    }
    // Catches a pair with nothing before it, as in "WASAPI::3/4".
    if (parts.Endpoint.empty()) return std::nullopt;
    return parts;
  }
  return std::nullopt;
}

std::vector<TAudioDeviceEntryPlan> NativeOutputEntries(int iDevice, const std::string& iDescription, int iChannels,
                                                       bool iMultichannel) {
  std::vector<TAudioDeviceEntryPlan> entries;
  if (iChannels <= 0) return entries;
  // Mono and stereo devices get one entry with the plain device ID, so no "1/2" pair appears for
  // them.
  if (iChannels <= 2) {
    entries.push_back({NativeDeviceID(iDevice), NativeDisplayName(iDescription), 0, iChannels});
    return entries;
  }
  DeviceIDsAddPairs(
      entries, iChannels, [&](int a, int b) { return NativePairDeviceID(iDevice, a, b); },
      [&](int a, int b) { return NativePairDisplayName(iDescription, a, b); });
  // The whole device comes after its pairs and covers all channels from offset 0: a 6-channel
  // device gives three pairs, then an entry with count 6.
  if (iMultichannel)
    entries.push_back({NativeDeviceID(iDevice), NativeMultichannelDisplayName(iDescription), 0, iChannels});
  return entries;
}

std::vector<TAudioDeviceEntryPlan> WASAPIOutputEntries(const std::string& iEndpoint, const std::string& iName,
                                                       int iChannels) {
  std::vector<TAudioDeviceEntryPlan> entries;
  if (iChannels <= 0) return entries;
  // Here the whole endpoint comes first and is always listed, and only its display name depends on
  // the channel count. With 8 channels the list has five entries: the endpoint and four pairs.
  entries.push_back({WASAPIDeviceID(iEndpoint),
                     iChannels > 2 ? WASAPIMultichannelDisplayName(iName) : WASAPIDisplayName(iName), 0, iChannels});
  if (iChannels > 2)
    DeviceIDsAddPairs(
        entries, iChannels, [&](int a, int b) { return WASAPIPairDeviceID(iEndpoint, a, b); },
        [&](int a, int b) { return WASAPIPairDisplayName(iName, a, b); });
  return entries;
}

}  // namespace skarvel
