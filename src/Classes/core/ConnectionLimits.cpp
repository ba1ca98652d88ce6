/*
 * Decides whether a server takes a new connection, counts the descriptors all servers' connections
 * hold, and handles a listener whose accept runs out of resources. Admit first tries to take a
 * place in the shared budget, passes the outcome to Decide, and gives the place back on refusal.
 * The place travels in a move-only TConnectionDescriptor, whose destruction returns it to the one
 * atomic count. TAcceptBackoff keeps its episode state without a lock, so calls on one object must
 * not overlap.
 */
#include "Classes/core/ConnectionLimits.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace skarvel {

namespace {

std::atomic<int> gConnectionDescriptorsInUse{0};

// The oldest waiting connection among those iTakes accepts; 0 when none.
template <class Predicate>
uint64_t OldestWaiting(const std::vector<TConnectionAdmission::TEntry>& iOpen, Predicate iTakes) {
  // Entries with equal Since keep list order, as only a strictly older one replaces the pick. An
  // ID of 0 would read as "none found", so open connections need nonzero IDs.
  const TConnectionAdmission::TEntry* oldest = nullptr;
  for (const auto& entry : iOpen)
    if (entry.Waiting && iTakes(entry) && (!oldest || entry.Since < oldest->Since)) oldest = &entry;
  return oldest ? oldest->ID : 0;
}

}  // namespace

TConnectionAdmission::TVerdict TConnectionAdmission::Decide(const std::vector<TEntry>& iOpen, const std::string& iPeer,
                                                            bool iBudgetFull, uint64_t& oEvict) const {
  oEvict = 0;
  const auto fromPeer = static_cast<int>(
      std::count_if(iOpen.begin(), iOpen.end(), [&](const TEntry& e) { return e.Peer == iPeer; }));
  // The bound counts connections already open: with MaxPerPeer 64, the 65th finds the peer full.
  // This is tested before serverFull, so a peer at its bound cannot push out others even when the
  // server is full too.
  const bool peerFull = fLimits.MaxPerPeer > 0 && fromPeer >= fLimits.MaxPerPeer;
  const bool serverFull =
      iBudgetFull || (fLimits.MaxConnections > 0 && static_cast<int>(iOpen.size()) >= fLimits.MaxConnections);
  if (peerFull) {
    // A peer at its bound makes room among its own connections only.
    oEvict = OldestWaiting(iOpen, [&](const TEntry& e) { return e.Peer == iPeer; });
  } else if (serverFull) {
    oEvict = OldestWaiting(iOpen, [](const TEntry&) { return true; });
  } else {
    return cvAdmit;
  }
  return oEvict != 0 ? cvAdmitAfterEvicting : cvRefuse;
}

TConnectionAdmission::TVerdict TConnectionAdmission::Admit(const std::vector<TEntry>& iOpen, const std::string& iPeer,
                                                           TConnectionDescriptor& oDescriptor, uint64_t& oEvict) const {
  oDescriptor = TConnectionDescriptor::Take(false);
  const TVerdict verdict = Decide(iOpen, iPeer, !oDescriptor.Held(), oEvict);
  if (verdict == cvRefuse) oDescriptor.Reset();
  // The count may now exceed Capacity() until the connection named by oEvict gives its place back,
  // so the caller must end that one.
  if (verdict == cvAdmitAfterEvicting && !oDescriptor.Held()) oDescriptor = TConnectionDescriptor::Take(true);
  return verdict;
}

std::string TConnectionRefusals::Count(int64_t iNow, const TConnectionLimits& iLimits) {
  std::lock_guard<std::mutex> guard(fMutex);
  ++fRefused;
  // Zero means nothing was reported yet, so the first refusal reports at once. Refusals at ticks
  // 1000000, 1010000 and 1060000 give a report of 1, an empty string, then a report of 2.
  if (fLastReport != 0 && iNow - fLastReport < 60000) return std::string();
  fLastReport = iNow;
  const std::string report = "Refused " + std::to_string(fRefused) + " connection(s): at most " +
                             std::to_string(iLimits.MaxConnections) + " connections, " +
                             std::to_string(iLimits.MaxPerPeer) + " per address, and none waiting that could give way";
  fRefused = 0;
  return report;
}

int TConnectionDescriptors::Capacity() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  // Clamped before the cast, since rlim_t can hold values that an int cannot.
  const auto soft = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 24));
  // A soft limit of 1024 reserves 256 and leaves 768; 4096 reserves 1024 and leaves 3072; 256
  // would leave 0 and is raised to 16.
  const int reserve = std::max(256, soft / 4);
  return std::max(16, soft - reserve);
}

bool TConnectionDescriptors::TryAcquire() {
  const int capacity = Capacity();
  int current = gConnectionDescriptorsInUse.load();
  // A failed exchange reloads current, so the bound is checked again before each try and racing
  // threads cannot overshoot it.
  while (current < capacity)
    if (gConnectionDescriptorsInUse.compare_exchange_weak(current, current + 1)) return true;
  return false;
}

void TConnectionDescriptors::Acquire() { gConnectionDescriptorsInUse.fetch_add(1); }
void TConnectionDescriptors::Release() { gConnectionDescriptorsInUse.fetch_sub(1); }
int TConnectionDescriptors::InUse() { return gConnectionDescriptorsInUse.load(); }

TConnectionDescriptor TConnectionDescriptor::Take(bool iForce) {
  TConnectionDescriptor result;
  if (iForce) {
    TConnectionDescriptors::Acquire();
    result.fHeld = true;
  } else {
    result.fHeld = TConnectionDescriptors::TryAcquire();
  }
  return result;
}

// Gives back its own place, then takes over the other's without touching the count. Clearing the
// source keeps that place from being released twice.
TConnectionDescriptor& TConnectionDescriptor::operator=(TConnectionDescriptor&& iOther) noexcept {
  if (this != &iOther) {
    Reset();
    fHeld = iOther.fHeld;
    iOther.fHeld = false;
  }
  return *this;
}

void TConnectionDescriptor::Reset() {
  if (fHeld) TConnectionDescriptors::Release();
  fHeld = false;
}

// --- accept back-off ----------------------------------------------------------

TAcceptBackoff::TAcceptBackoff() { OpenSpare(); }

TAcceptBackoff::~TAcceptBackoff() {
  if (fSpare >= 0) ::close(fSpare);
}

void TAcceptBackoff::OpenSpare() {
  if (fSpare < 0) fSpare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool TAcceptBackoff::IsExhaustion(int iErrno) {
  return iErrno == EMFILE || iErrno == ENFILE || iErrno == ENOBUFS || iErrno == ENOMEM;
}

int TAcceptBackoff::Failed(int iListener, int iErrno, std::string& oReport) {
  oReport.clear();
  if (!fInEpisode) {
    fInEpisode = true;
    fShed = 0;
    oReport = std::string("Cannot accept connections: ") + std::strerror(iErrno) +
              "; waiting connections are refused until descriptors are free again";
  }
  // The spare descriptor makes room for one accept, whose connection is
  // closed at once: the peer learns now, and the backlog does not keep the
  // listener readable for ever.
  // Only a connection that waits is taken: on a blocking listener an
  // accept with none waiting would wait for the next one, and shed it even
  // when descriptors have come free by then.
  pollfd waiting{iListener, POLLIN, 0};
  // Memory shortages only pause, as a freed descriptor would not cure them.
  if (fSpare >= 0 && (iErrno == EMFILE || iErrno == ENFILE) && ::poll(&waiting, 1, 0) > 0 &&
      (waiting.revents & POLLIN) != 0) {
    ::close(fSpare);
    fSpare = -1;
    // Another thread may grab the freed descriptor first; accept then fails and nothing is counted
    // as shed.
    const int shed = ::accept4(iListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (shed >= 0) {
      ::close(shed);
      ++fShed;
    }
    OpenSpare();
  }
  return PauseMs;
}

void TAcceptBackoff::Succeeded(std::string& oReport) {
  oReport.clear();
  if (!fInEpisode) return;
  fInEpisode = false;
  // Retries a spare that could not be reopened during the shortage; without one, Failed sheds
  // nothing.
  OpenSpare();
  oReport = "Accepting connections again; " + std::to_string(fShed) + " refused while descriptors were short";
}

}  // namespace skarvel
