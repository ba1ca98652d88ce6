/*
 * Turns the console address from the settings into a REST address, fetches the JSON tree with one
 * GET and extracts fader counts, logic names and source lists from it. The extracting functions
 * take the tree as an argument and share no state, so their order does not matter. They walk it
 * through small helpers that answer a missing or mistyped node with null or an empty list, so an
 * absent branch just gives fewer entries. The tree counts mixers from 0, the channel entries from
 * 1.
 */
#include "modules/DHD/DHDControlAPIData.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"
#include "Instance/services/HttpClient.h"

namespace skarvel {

namespace {

// The members of an object, or the elements of an array named by their index.
std::vector<std::pair<std::string, IPersistentStoragePtr>> NamedMembers(const IPersistentStoragePtr& iNode) {
  // Both shapes come out as name and value pairs, so callers treat {"0": x} and [x] alike: each
  // gives ("0", x).
  std::vector<std::pair<std::string, IPersistentStoragePtr>> members;
  if (!iNode) return members;
  if (iNode->GetType() == ptObject) {
    IPersistentObjectPtr object = iNode->AsObject();
    for (const std::string& name : object->GetNamesArray()) members.emplace_back(name, object->GetValue(name));
  } else if (iNode->GetType() == ptArray) {
    IPersistentArrayPtr array = iNode->AsArray();
    for (int i = 0; i < array->GetCount(); ++i) members.emplace_back(std::to_string(i), array->GetItem(i));
  }
  return members;
}

// One step down the tree, by key in an object or by decimal index in an array. A null node gives
// null, which lets Path chain steps without checks.
IPersistentStoragePtr Member(const IPersistentStoragePtr& iNode, const std::string& iName) {
  if (!iNode) return nullptr;
  if (iNode->GetType() == ptObject) return iNode->AsObject()->FindValue(iName);
  int32_t index = 0;
  if (iNode->GetType() == ptArray && TryStrToInt32(iName, index) && index >= 0 && index < iNode->AsArray()->GetCount())
    return iNode->AsArray()->GetItem(index);
  return nullptr;
}

IPersistentStoragePtr Path(const IPersistentObjectPtr& iData, std::initializer_list<std::string> iNames) {
  IPersistentStoragePtr node = iData;
  // Once a name is missing, node stays null for the rest of the path.
  for (const std::string& name : iNames) node = Member(node, name);
  return node;
}

// Also filters out keys that are no numbers, such as "_name".
bool NumberName(const std::string& iName, int32_t& oNumber) { return TryStrToInt32(iName, oNumber) && oNumber >= 0; }

std::string TextOf(const IPersistentStoragePtr& iNode) {
  if (!iNode) return {};
  if (iNode->GetType() == ptString) return iNode->AsString()->GetValue();
  // Lets an ID arrive as 12 or as "12".
  if (iNode->GetType() == ptNumber) return std::to_string(iNode->AsNumber()->GetIntValue());
  return {};
}

}  // namespace

TDHDConsoleURL SplitDHDConsoleURL(const std::string& iURL) {
  TDHDConsoleURL url;
  std::string rest = Trim(iURL);
  if (const size_t separator = rest.find("://"); separator != std::string::npos) {
    url.Scheme = rest.substr(0, separator);
    rest.erase(0, separator + 3);
  }
  if (const size_t hash = rest.find('#'); hash != std::string::npos) {
    url.Fragment = rest.substr(hash);
    rest.erase(hash);
  }
  if (const size_t query = rest.find('?'); query != std::string::npos) rest.erase(query);
  url.Path = "/";
  if (const size_t slash = rest.find('/'); slash != std::string::npos) {
    url.Path = rest.substr(slash);
    rest.erase(slash);
  }
  if (url.Path.back() != '/') url.Path += '/';
  url.Authority = rest;
  return url;
}

std::string DHDControlAPIDataURL(const std::string& iConsoleURL, const std::string& iToken) {
  TDHDConsoleURL url = SplitDHDConsoleURL(iConsoleURL);
  // Any other scheme, "https" included, passes unchanged.
  if (url.Scheme == "ws" || url.Scheme.empty()) url.Scheme = "http";
  else if (url.Scheme == "wss") url.Scheme = "https";
  return url.Scheme + "://" + url.Authority + url.Path + "api/rest?token=" + FormURLEncodeUTF8(iToken) + url.Fragment;
}

IPersistentObjectPtr FetchDHDControlAPIData(IInstanceData& iInstance, const std::string& iConsoleURL,
                                            const std::string& iToken) {
  const std::string url = DHDControlAPIDataURL(iConsoleURL, iToken);
  IPersistentStoragePtr answer;
  // Request and parsing share the try block, so a failure of either is rethrown as EMessage with
  // the token masked.
  try {
    TIdHTTPEx client(&iInstance, true, TIdHTTPEx::DEFAULT_READ_TIMEOUT);
    answer = JSONToPersistentStorage(client.Get(url));
  } catch (const std::exception& e) {
    // The address carries the token; the message shown must not.
    std::string message = e.what();
    if (!iToken.empty()) {
      // The address holds the encoded form, which differs from the plain token once a character
      // needs escaping, so both are replaced.
      message = ReplaceAll(message, FormURLEncodeUTF8(iToken), "***");
      message = ReplaceAll(message, iToken, "***");
    }
    throw EMessage(message);
  }
  if (!answer || answer->GetType() != ptObject) throw EMessage("The console's answer is no JSON object.");
  return answer->AsObject();
}

std::array<int32_t, MAX_DHD_MIXER> DHDControlAPIFaderCounts(const IPersistentObjectPtr& iData) {
  std::array<int32_t, MAX_DHD_MIXER> counts{};
  for (const auto& [mixerName, mixer] : NamedMembers(Path(iData, {"audio", "mixers"}))) {
    int32_t m = 0;
    if (!NumberName(mixerName, m) || m >= MAX_DHD_MIXER) continue;
    for (const auto& [faderName, fader] : NamedMembers(Member(mixer, "faders"))) {
      int32_t f = 0;
      // The highest number decides, not how many there are: faders 0, 1 and 5 give 6. The largest
      // int32 is left out because f + 1 would overflow.
      if (NumberName(faderName, f) && f < std::numeric_limits<int32_t>::max())
        counts[static_cast<size_t>(m)] = std::max(counts[static_cast<size_t>(m)], f + 1);
    }
  }
  return counts;
}

TDHDNameValueLines DHDControlAPILogicDescriptions(const IPersistentObjectPtr& iData) {
  TDHDNameValueLines lines;
  for (const auto& [name, logic] : NamedMembers(Path(iData, {"control", "logics"}))) {
    int32_t n = 0;
    if (!NumberName(name, n)) continue;
    char hex[16];
    // Logic 26 becomes "0x001A"; the buffer also holds the eight digits a larger number may need.
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(n));
    lines.emplace_back(hex, TextOf(Member(logic, "_name")));
  }
  return lines;
}

std::vector<TDHDControlAPIChannel> DHDControlAPIChannels(const IPersistentObjectPtr& iData) {
  std::vector<TDHDControlAPIChannel> channels;
  for (int mixer = MIN_DHD_MIXER; mixer <= MAX_DHD_MIXER; ++mixer)
    for (const auto& [index, entry] : NamedMembers(Path(iData, {"audio", "mixers", std::to_string(mixer - 1), "sourcelist"}))) {
      int32_t source = 0;
      // Entries whose source ID is missing, no integer or outside the channel range are skipped.
      if (!TryStrToInt32(TextOf(Member(entry, "_sourceid")), source) || source < MIN_DHD_CHANNEL || source > MAX_DHD_CHANNEL)
        continue;
      channels.push_back({mixer, source, TextOf(Member(entry, "_defaultlabel"))});
    }
  // Stable, so entries with the same mixer and channel keep their order from the source list.
  std::stable_sort(channels.begin(), channels.end(), [](const auto& a, const auto& b) {
    return a.Mixer != b.Mixer ? a.Mixer < b.Mixer : a.Channel < b.Channel;
  });
  return channels;
}

std::string DHDControlAPIChannelText(const TDHDControlAPIChannel& iChannel) {
  return "Mixer " + std::to_string(iChannel.Mixer) + ", Channel " + std::to_string(iChannel.Channel) + ": " + iChannel.Name;
}

}  // namespace skarvel
