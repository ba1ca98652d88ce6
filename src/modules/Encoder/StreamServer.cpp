/*
 * An accept thread takes HTTP connections, gathers their request heads and turns finished ones
 * into listeners, while Broadcast, called from another thread, queues encoder output to those
 * listeners and sends what their sockets take. A connection starts in fArrivals, which the accept
 * thread uses without a lock, and moves to fClients through Welcome. fMutex guards fClients,
 * fBurst and fTitle, the state the threads share. Start begins with Stop, so a restart drops the
 * earlier listeners and burst but keeps the title.
 */
#include "modules/Encoder/StreamServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/PeerAddress.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

constexpr size_t STREAM_SERVER_BURST = 4000;
constexpr size_t STREAM_SERVER_BACKLOG = 40000;  // bytes a listener may fall behind before it is dropped
constexpr size_t STREAM_SERVER_REQUEST_LIMIT = 16384;  // a request head longer than this is dropped

// Dropping line breaks keeps a configured text within its own header line: "A\r\nB" becomes "AB"
// instead of starting a second header.
std::string StreamServerHeaderValue(const std::string& iValue) {
  std::string result;
  for (char c : iValue)
    if (c != '\r' && c != '\n') result += c;
  return result;
}

}  // namespace

// The title A'B is escaped to A\'B, giving a text of 19 bytes; (19 + 15) / 16 is 2 blocks, so the
// result is the length byte 2 and 32 bytes of zero-padded text. An empty title still yields one
// block, 17 bytes in all.
std::string MakeIcyMetadataBlock(const std::string& iTitle) {
  std::string title;
  for (char c : iTitle) {
    if (c == '\r' || c == '\n') {
      title += ' ';
    } else if (c == '\'' || c == ';' || c == '\\') {
      title += '\\';
      title += c;
    } else {
      title += c;
    }
  }
  std::string text = "StreamTitle='" + title + "';";
  // The length byte counts 16-byte blocks: at most 255 of them.
  if (text.size() > 255 * 16) text.resize(255 * 16);
  const size_t blocks = (text.size() + 15) / 16;
  text.resize(blocks * 16, '\0');
  return std::string(1, static_cast<char>(blocks)) + text;
}

void TStreamServer::Start(const std::string& iAddress, int iPort, const TStreamInfo& iInfo) {
  Stop();
  // fInfo is written before the thread exists, which is why Welcome can read it without a lock.
  fInfo = iInfo;
  fListen.Listen(iAddress, iPort);
  fPort = fListen.Port();
  // Its spare descriptor is taken now, while there are descriptors to take.
  fBackoff = std::make_unique<TAcceptBackoff>();
  fThread = std::make_unique<TSimpleThread>(true, [this] { AcceptLoop(); }, "EncoderServerThread");
  fThread->SetWaitsOutsideClock();
  fThread->Start();
}

// The thread goes first because AcceptLoop uses fBackoff, fListen and fArrivals without a lock.
// fClients and fBurst need the lock even here, since Broadcast may come from the encoder's thread.
void TStreamServer::Stop() {
  fThread.reset();
  fBackoff.reset();
  fListen.Close();
  fArrivals.clear();
  std::lock_guard lock(fMutex);
  fClients.clear();
  fBurst.clear();
}

void TStreamServer::Report(const std::string& iText) {
  if (iText.empty() || !OnError) return;
  try {
    OnError(iText);
  } catch (...) {
    // The owner's log failing must not end the accept thread.
  }
}

void TStreamServer::AcceptLoop() {
  TSimpleThread* self = TSimpleThread::Current();
  std::vector<pollfd> fds;
  while (!self->Terminated()) {
    // Slot 0 is the listening socket and slot i + 1 belongs to fArrivals[i]. The pairing holds
    // because the read loop below only empties entries; they are erased after it.
    fds.assign(1, pollfd{fListen.Fd(), POLLIN, 0});
    for (const auto& arrival : fArrivals) fds.push_back(pollfd{arrival.Client->Socket.Fd(), POLLIN, 0});
    // The poll wakes at least every 200 ms to see the stop and the
    // requests that are overdue on the clock.
    int timeout = 200;
    const int64_t now = TickCount64();
    // The nearest deadline shortens the wait: with a limit of 5000 ms, a connection accepted 4950
    // ms ago gives 51 ms, and an overdue one gives 0.
    for (const auto& arrival : fArrivals)
      timeout = static_cast<int>(std::clamp<int64_t>(arrival.Since + RequestTimeoutMs - now + 1, 0, timeout));
    // An interrupted poll carries on with every revents still 0, so nothing is read but overdue
    // requests still expire.
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      self->WaitForEvent(TAcceptBackoff::PauseMs);
      continue;
    }
    // The arrivals first: the listener below adds to them.
    for (size_t i = 0; i < fArrivals.size(); ++i)
      if (fds[i + 1].revents != 0 && !ReadRequest(fArrivals[i])) fArrivals[i].Client.reset();
    const int64_t later = TickCount64();
    // An empty Client means that the connection was either dropped or handed to Welcome; both
    // leave the list here.
    std::erase_if(fArrivals, [&](const TArrival& a) { return !a.Client || later - a.Since >= RequestTimeoutMs; });
    if (fds[0].revents != 0) {
      // A bounded batch, so that the requests already arriving get their turn.
      for (int n = 0; n < 64 && !self->Terminated() && AcceptOne(*fBackoff); ++n) {
      }
    }
  }
}

bool TStreamServer::AcceptOne(TAcceptBackoff& ioBackoff) {
  const int fd = ::accept4(fListen.Fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  std::string report;
  if (fd < 0) {
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) return false;
    // These errors concern one connection attempt, so true lets the batch go on to the next.
    if (error == EINTR || error == ECONNABORTED) return true;
    // Out of descriptors (or memory) the listener stays readable: without a
    // pause the thread would spin.
    const int pause = TAcceptBackoff::IsExhaustion(error) ? ioBackoff.Failed(fListen.Fd(), error, report)
                                                            : TAcceptBackoff::PauseMs;
    Report(report);
    TSimpleThread::Current()->WaitForEvent(pause);
    return false;
  }
  ioBackoff.Succeeded(report);
  Report(report);
  auto client = std::make_unique<TClient>();
  client->Socket = TStreamSocket(fd);
  client->Peer = PeerAddressOf(fd).IP;
  if (!Admit(client->Peer, client->Descriptor)) {
    static const char kBusy[] = "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
    // One attempt with its result ignored, so a refused peer cannot hold up the accept thread.
    client->Socket.SendSome(kBusy, sizeof(kBusy) - 1);
    Report(fRefusals.Count(TickCount64(), Limits));
    return true;
  }
  fArrivals.push_back(TArrival{fNextID++, std::move(client), std::string(), TickCount64()});
  return true;
}

bool TStreamServer::Admit(const std::string& iPeer, TConnectionDescriptor& oDescriptor) {
  std::vector<TConnectionAdmission::TEntry> open;
  {
    std::lock_guard lock(fMutex);
    open.reserve(fClients.size() + fArrivals.size());
    // Listeners are at work and never give way; their IDs are never evicted.
    for (const auto& client : fClients) open.push_back({0, client->Peer, false, 0});
  }
  // Arrivals may give way, so they carry their real ID and age. IDs start at 1, which leaves 0
  // free to mean that nothing is evicted.
  for (const auto& arrival : fArrivals) open.push_back({arrival.ID, arrival.Client->Peer, true, arrival.Since});
  uint64_t evict = 0;
  const auto verdict = TConnectionAdmission(Limits).Admit(open, iPeer, oDescriptor, evict);
  if (evict != 0) std::erase_if(fArrivals, [&](const TArrival& a) { return a.ID == evict; });
  return verdict != TConnectionAdmission::cvRefuse;
}

// Reads until the socket has no more for now. The whole text is searched after each read, so a
// blank line split between two reads is still found.
bool TStreamServer::ReadRequest(TArrival& ioArrival) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(ioArrival.Client->Socket.Fd(), buffer, sizeof buffer, 0);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    ioArrival.Request.append(buffer, static_cast<size_t>(n));
    if (ioArrival.Request.find("\r\n\r\n") != std::string::npos ||
        ioArrival.Request.find("\n\n") != std::string::npos) {
      try {
        Welcome(std::move(ioArrival.Client), ioArrival.Request);
      } catch (...) {
        // A listener that cannot be welcomed is simply not served.
      }
      // False also after success: the client has moved on, and the caller then removes the empty
      // arrival.
      return false;
    }
    // Checked after the search for the blank line, so a head completed by the read that crosses
    // the limit is still served.
    if (ioArrival.Request.size() > STREAM_SERVER_REQUEST_LIMIT) return false;
  }
}

void TStreamServer::Welcome(std::unique_ptr<TClient> iClient, const std::string& iRequest) {
  const std::string lower = LowerCaseASCII(iRequest);
  iClient->Metadata = lower.find("icy-metadata: 1") != std::string::npos ||
                      lower.find("icy-metadata:1") != std::string::npos;
  std::string head = "HTTP/1.0 200 OK\r\nContent-Type: " + StreamServerHeaderValue(fInfo.ContentType) +
                     "\r\nCache-Control: no-cache\r\nicy-name: " + StreamServerHeaderValue(fInfo.Name) +
                     "\r\nicy-genre: " + StreamServerHeaderValue(fInfo.Genre) +
                     "\r\nicy-url: " + StreamServerHeaderValue(fInfo.URL) +
                     "\r\nicy-description: " + StreamServerHeaderValue(fInfo.Description) +
                     "\r\nicy-br: " + std::to_string(fInfo.Bitrate) + "\r\n";
  if (iClient->Metadata) head += "icy-metaint: " + std::to_string(ICY_METAINT) + "\r\n";
  head += "\r\n";
  // The head goes out with the burst as far as the socket takes them now;
  // the rest follows with the stream, so a listener that reads nothing
  // never holds up this thread.
  iClient->Pending = std::move(head);
  // One lock covers both the burst and the insertion; a Broadcast between them would leave a gap
  // in this listener's audio.
  std::lock_guard lock(fMutex);
  if (!Deliver(*iClient, reinterpret_cast<const uint8_t*>(fBurst.data()), fBurst.size())) return;
  fClients.push_back(std::move(iClient));
}

// UntilMeta counts audio bytes queued, not sent, and excludes the response head. With 1000 left
// and 4000 arriving, 1000 bytes are queued, then a metadata block, then 3000 more, leaving 13000.
// It is reset on reaching 0, so each pass makes progress.
bool TStreamServer::Deliver(TClient& ioClient, const uint8_t* iData, size_t iLength) {
  while (iLength > 0) {
    size_t n = iLength;
    if (ioClient.Metadata) n = std::min(n, static_cast<size_t>(ioClient.UntilMeta));
    ioClient.Pending.append(reinterpret_cast<const char*>(iData), n);
    iData += n;
    iLength -= n;
    if (ioClient.Metadata) {
      ioClient.UntilMeta -= static_cast<int>(n);
      if (ioClient.UntilMeta == 0) {
        ioClient.Pending += MakeIcyMetadataBlock(fTitle);
        ioClient.UntilMeta = ICY_METAINT;
      }
    }
  }
  const long sent = ioClient.Socket.SendSome(ioClient.Pending.data(), ioClient.Pending.size());
  if (sent < 0) return false;
  ioClient.Pending.erase(0, static_cast<size_t>(sent));
  // Measured after sending: 40000 bytes left over are tolerated, 40001 drop the listener.
  return ioClient.Pending.size() <= STREAM_SERVER_BACKLOG;
}

void TStreamServer::Broadcast(const void* iData, size_t iLength) {
  const auto* data = static_cast<const uint8_t*>(iData);
  std::lock_guard lock(fMutex);
  fClients.erase(std::remove_if(fClients.begin(), fClients.end(),
                                [&](const std::unique_ptr<TClient>& c) { return !Deliver(*c, data, iLength); }),
                 fClients.end());
  // The burst holds plain audio without metadata blocks, since their positions differ per
  // listener. At 3500 bytes, adding 1000 makes 4500 and the oldest 500 are cut.
  fBurst.append(reinterpret_cast<const char*>(data), iLength);
  if (fBurst.size() > STREAM_SERVER_BURST) fBurst.erase(0, fBurst.size() - STREAM_SERVER_BURST);
}

// Nothing is sent here; a listener gets the new title with its next metadata block.
void TStreamServer::SetTitle(const std::string& iTitle) {
  std::lock_guard lock(fMutex);
  fTitle = iTitle;
}

// Connections still sending their request are not counted.
int TStreamServer::ClientCount() {
  std::lock_guard lock(fMutex);
  return static_cast<int>(fClients.size());
}

}  // namespace skarvel
