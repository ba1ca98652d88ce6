#include "Instance/remotes/NetworkSafety.h"

#include <arpa/inet.h>

#include <algorithm>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "lib/SimpleTCPClient/TCPConnection.h"

namespace skarvel {

bool IsLoopbackAddress(const std::string& iAddress) {
  in_addr v4{};
  if (::inet_pton(AF_INET, iAddress.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, iAddress.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // ::ffff:127.x.y.z
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return SameTextASCII(iAddress, "localhost");
}

std::vector<std::string> NetworkBindAddresses(const std::string& iBindIP, bool iHasPassword) {
  std::vector<std::string> addresses = SplitBindIPs(iBindIP);
  if (addresses.empty()) return {"127.0.0.1"};
  if (!iHasPassword)
    for (const std::string& address : addresses)
      if (!IsLoopbackAddress(address))
        throw EMessage("Refusing to listen on " + address +
                       " without a password; set a password or bind to the loopback interface");
  return addresses;
}

const std::vector<std::string>& RestrictedNetworkCommands() {
  static const std::vector<std::string> verbs = {"RUNSCRIPT", "SLEEP", "RUNACTIONLIST", "FREEZETIMEOUT", "BUGREPORT",
                                                  "MATRIXMIXER"};
  return verbs;
}

TNetworkCommandFilter::TNetworkCommandFilter(const std::string& iAllowed) {
  for (const std::string& verb : SplitBindIPs(iAllowed)) fAllowed.push_back(UpperCaseASCII(verb));
}

std::string TNetworkCommandFilter::Refusal(const TCommandPart& iPart) const {
  const std::string& words = iPart.Match.Words;
  for (const std::string& word : {iPart.Word, words.substr(0, words.find(' '))}) {
    const std::string verb = UpperCaseASCII(word);
    const auto& restricted = RestrictedNetworkCommands();
    if (std::find(restricted.begin(), restricted.end(), verb) != restricted.end() &&
        std::find(fAllowed.begin(), fAllowed.end(), verb) == fAllowed.end())
      return "Command text refused from the network: \"" + verb + "\" is not in \"AllowedCommands\"";
  }
  return std::string();
}

TCommandGate TNetworkCommandFilter::Gate(IInstanceData& iInstance, const std::string& iCaption) const {
  return [filter = *this, &iInstance, iCaption](const TCommandPart& iPart) {
    std::string refusal = filter.Refusal(iPart);
    if (!refusal.empty())
      if (ISystemLogPtr log = iInstance.GetSystemLog()) log->Log(lcWarning, iCaption + ": " + refusal);
    return refusal;
  };
}

std::string TNetworkCommandFilter::Filter(const std::string& iText, IInstanceData& iInstance,
                                          const std::string& iCaption) const {
  auto router = iInstance.GetService<ICommandRouter>();
  if (!router) return std::string();
  const TCommandGate gate = Gate(iInstance, iCaption);
  for (const TCommandPart& part : router->ReadText(iText))
    if (!gate(part).empty()) return std::string();
  return iText;
}

bool TLoginRateLimiter::MayTry(const std::string& iPeer) { return LockedFor(iPeer) == 0; }

int64_t TLoginRateLimiter::LockedFor(const std::string& iPeer) {
  std::lock_guard<std::mutex> guard(fMutex);
  auto it = fPeers.find(iPeer);
  return it == fPeers.end() ? 0 : std::max<int64_t>(0, it->second.LockedUntil - TickCount64());
}

int64_t TLoginRateLimiter::Failed(const std::string& iPeer) {
  std::lock_guard<std::mutex> guard(fMutex);
  const int64_t now = TickCount64();
  // Peers quiet for long are forgotten, so the table cannot grow without end.
  std::erase_if(fPeers, [&](const auto& iEntry) {
    return iEntry.first != iPeer && now - iEntry.second.LastSeen > 10 * MaxLockMs;
  });
  TPeer& peer = fPeers[iPeer];
  peer.LastSeen = now;
  ++peer.Failures;
  if (peer.Failures < FreeFailures) return 0;
  const int shift = std::min(peer.Failures - FreeFailures, 16);
  const int64_t lock = std::min<int64_t>(FirstLockMs << shift, MaxLockMs);
  peer.LockedUntil = now + lock;
  return lock;
}

void TLoginRateLimiter::Succeeded(const std::string& iPeer) {
  std::lock_guard<std::mutex> guard(fMutex);
  fPeers.erase(iPeer);
}

}  // namespace skarvel
