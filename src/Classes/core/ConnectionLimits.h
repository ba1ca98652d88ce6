#pragma once
// What every listening server of the program does so that strangers cannot
// exhaust it: a bound on its connections in total and per peer address, a
// choice of which waiting connection gives way to a new one, and one budget
// of descriptors shared by all servers that leaves the rest of the process
// (the playout's files, devices, logs) the descriptors it needs.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace skarvel {

struct TConnectionLimits {
  // Open connections of one server at most; 0: no bound of the server's own
  // (the process-wide budget still holds).
  int MaxConnections = 256;
  // Open connections from one peer address at most; 0: no bound.
  int MaxPerPeer = 64;
};

// Decides on each new connection of one server. A connection that waits for
// its peer (an idle keep-alive, a request still arriving, a login not yet
// given) may be ended to make room; one at work never is. So a stranger who
// opens connections and sends nothing only ever pushes out his own or other
// waiting ones, and a client that sends its request at once gets served.
class TConnectionAdmission {
public:
  struct TEntry {
    uint64_t ID = 0;
    std::string Peer;
    bool Waiting = false;  // may be ended to make room
    int64_t Since = 0;     // when it began to wait (older gives way first)
  };
  enum TVerdict { cvAdmit, cvAdmitAfterEvicting, cvRefuse };

  explicit TConnectionAdmission(TConnectionLimits iLimits = {}) : fLimits(iLimits) {}
  const TConnectionLimits& Limits() const { return fLimits; }

  // The verdict for a connection from iPeer while iOpen are open; with
  // cvAdmitAfterEvicting, oEvict is the ID of the connection to end first.
  // iBudgetFull: the process-wide budget has no descriptor left, so a new
  // connection needs the place of an old one.
  TVerdict Decide(const std::vector<TEntry>& iOpen, const std::string& iPeer, bool iBudgetFull,
                  uint64_t& oEvict) const;
  // Decide with the process-wide budget: oDescriptor holds the admitted
  // connection's descriptor (one that replaces an evicted connection takes
  // the evicted one's place even when the budget is spent).
  TVerdict Admit(const std::vector<TEntry>& iOpen, const std::string& iPeer, class TConnectionDescriptor& oDescriptor,
                 uint64_t& oEvict) const;

private:
  TConnectionLimits fLimits;
};

// Counts refused connections and words the report, at most once a minute.
class TConnectionRefusals {
public:
  // The report to log now, or empty. iNow: the clock's tick.
  std::string Count(int64_t iNow, const TConnectionLimits& iLimits);

private:
  std::mutex fMutex;
  int64_t fRefused = 0;
  int64_t fLastReport = 0;
};

// The descriptors that accepted connections of all servers together may
// hold: the soft RLIMIT_NOFILE less a reserve of a quarter of it, at least
// 256 (at least 16 stay for connections on a very low limit).
class TConnectionDescriptors {
public:
  // One more descriptor for a connection; false when the budget is spent.
  static bool TryAcquire();
  // Takes one although the budget is spent: a connection that replaces one
  // that is ending.
  static void Acquire();
  static void Release();
  static int InUse();
  static int Capacity();
};

// Holds one descriptor of the budget for the life of a connection.
class TConnectionDescriptor {
public:
  TConnectionDescriptor() = default;
  // iForce: taken even when the budget is spent.
  static TConnectionDescriptor Take(bool iForce);
  TConnectionDescriptor(TConnectionDescriptor&& iOther) noexcept : fHeld(iOther.fHeld) { iOther.fHeld = false; }
  TConnectionDescriptor& operator=(TConnectionDescriptor&& iOther) noexcept;
  TConnectionDescriptor(const TConnectionDescriptor&) = delete;
  TConnectionDescriptor& operator=(const TConnectionDescriptor&) = delete;
  ~TConnectionDescriptor() { Reset(); }
  bool Held() const { return fHeld; }
  void Reset();

private:
  bool fHeld = false;
};

// What a listener does when accept fails because the process or the system
// has no descriptor left: it sheds the waiting connection (so its peer hears
// at once instead of hanging in the backlog), pauses instead of spinning, and
// reports the condition once per episode.
class TAcceptBackoff {
public:
  TAcceptBackoff();
  ~TAcceptBackoff();
  TAcceptBackoff(const TAcceptBackoff&) = delete;
  TAcceptBackoff& operator=(const TAcceptBackoff&) = delete;

  // Whether iErrno from accept means descriptors or memory ran out.
  static bool IsExhaustion(int iErrno);
  // Called after accept on iListener failed with iErrno (an exhaustion):
  // sheds one pending connection with the spare descriptor. Returns the
  // milliseconds to pause before the next accept. oReport is set to the text
  // to log when an episode begins (empty otherwise).
  int Failed(int iListener, int iErrno, std::string& oReport);
  // Called after a successful accept; oReport gets the episode's summary
  // when one ended (empty otherwise).
  void Succeeded(std::string& oReport);

  static constexpr int PauseMs = 100;

private:
  void OpenSpare();
  int fSpare = -1;
  bool fInEpisode = false;
  int64_t fShed = 0;
};

}  // namespace skarvel
