#pragma once
// What the Control API remote's settings dialog reads of a console's data
// tree (the console's REST view of its configuration): the address it is
// fetched from, the fader counts of the four mixers, the descriptions of the
// logics and the channels on the mixers' source lists.
#include <string>
#include <vector>

#include "Classes/objects/PersistentStorageInterface.h"
#include "modules/DHD/DHDToolbox.h"

namespace skarvel {

class IInstanceData;

// A console URL taken apart: the scheme as written (empty without one), the
// host with port and user, the path ending in "/" and the fragment with its
// "#"; a query is left out.
struct TDHDConsoleURL {
  std::string Scheme, Authority, Path, Fragment;
};
TDHDConsoleURL SplitDHDConsoleURL(const std::string& iURL);

// The data tree's address for the console URL of the remote's settings:
// "ws" becomes "http", "wss" "https", none "http"; "api/rest" is appended to
// the path and the token goes into the query, form-encoded.
std::string DHDControlAPIDataURL(const std::string& iConsoleURL, const std::string& iToken);

// One GET of the data tree with a 10 s time-out; a failed request or an
// answer that is no JSON object raises.
IPersistentObjectPtr FetchDHDControlAPIData(IInstanceData& iInstance, const std::string& iConsoleURL,
                                            const std::string& iToken);

// Mixers 1..4 at 0..3: one more than the highest fader number the tree lists
// under "audio"/"mixers"/<mixer>/"faders", 0 for a mixer without faders.
std::array<int32_t, MAX_DHD_MIXER> DHDControlAPIFaderCounts(const IPersistentObjectPtr& iData);

// "0x<four hex digits>" = the logic's "_name", for every logic the tree lists.
TDHDNameValueLines DHDControlAPILogicDescriptions(const IPersistentObjectPtr& iData);

struct TDHDControlAPIChannel {
  int32_t Mixer = 0;    // 1..4
  int32_t Channel = 0;  // the source ID, 1..250
  std::string Name;
  bool operator==(const TDHDControlAPIChannel&) const = default;
};
// The source lists of mixers 1..4, by mixer and channel.
std::vector<TDHDControlAPIChannel> DHDControlAPIChannels(const IPersistentObjectPtr& iData);
// "Mixer %d, Channel %d: %s".
std::string DHDControlAPIChannelText(const TDHDControlAPIChannel& iChannel);

}  // namespace skarvel
