#pragma once
// What every network remote checks before it trusts a peer:
// where a listener may bind, which commands a peer may give, and how often a
// peer may guess a password.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

class IInstanceData;

// The addresses a listener binds: "BindIP" split at "," and ";"; an empty
// setting is the loopback interface. Raises EMessage when an address other
// than a loopback one is asked for while iHasPassword is false.
std::vector<std::string> NetworkBindAddresses(const std::string& iBindIP, bool iHasPassword);
bool IsLoopbackAddress(const std::string& iAddress);

// Commands that run scripts or programs, pause the command thread, read or write
// files: a network peer may give them only when the remote's "AllowedCommands"
// names their verb.
const std::vector<std::string>& RestrictedNetworkCommands();

class TNetworkCommandFilter {
public:
  // iAllowed: verbs separated by "," or ";", letter case ignored.
  explicit TNetworkCommandFilter(const std::string& iAllowed = {});
  // Why a peer may not give the part, as the router read it: its first word,
  // or the first word of the verb it reaches, is one of the restricted
  // commands and not allowed (letter case ignored). Empty when it may.
  std::string Refusal(const TCommandPart& iPart) const;
  // The gate for the router (ICommandRouter::ExecuteCommand, TBaseRemote::ExecuteCommand):
  // Refusal, logged as a warning behind iCaption. One refused part refuses the text.
  TCommandGate Gate(IInstanceData& iInstance, const std::string& iCaption) const;
  // For a door that hands the text on by another way than the router (the
  // logic engine's "Execute"): the text as it came when the router's reading
  // of it passes the gate, else empty.
  std::string Filter(const std::string& iText, IInstanceData& iInstance, const std::string& iCaption) const;

private:
  std::vector<std::string> fAllowed;  // upper case
};

// Password guesses per peer address: a few are free, then each further
// failure doubles the time the peer must wait before its next guess counts.
// On the clock.
class TLoginRateLimiter {
public:
  static constexpr int FreeFailures = 5;
  static constexpr int64_t FirstLockMs = 1000;
  static constexpr int64_t MaxLockMs = 60000;

  // False while the peer must wait: its guess is not even compared.
  bool MayTry(const std::string& iPeer);
  // The milliseconds the peer must still wait (0: none).
  int64_t LockedFor(const std::string& iPeer);
  // Returns the lock the failure started in ms (0 while failures are free).
  int64_t Failed(const std::string& iPeer);
  void Succeeded(const std::string& iPeer);

private:
  struct TPeer {
    int Failures = 0;
    int64_t LockedUntil = 0;
    int64_t LastSeen = 0;
  };
  std::mutex fMutex;
  std::map<std::string, TPeer> fPeers;
};

}  // namespace skarvel
