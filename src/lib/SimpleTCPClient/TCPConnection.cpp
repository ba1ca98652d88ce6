/*
 * Carries one TCP byte stream over a socket that Connect opens or a listener hands in. Writes go
 * straight to the kernel, while reads pass through fInput: Fill alone moves received bytes into
 * it, and the reading methods call Fill until they have enough, then cut their part off the front.
 * Disconnect may come from another thread, so it touches only the atomic fSocket and fShutDown and
 * leaves the descriptor open. Close releases it and resets the state, which makes the object ready
 * for another Connect.
 */
#include "lib/SimpleTCPClient/TCPConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <cstring>
#include <regex>
#include <vector>

#include "Classes/core/PeerAddress.h"

namespace skarvel {

namespace {

std::string TCPErrorText(int iError) { return std::strerror(iError); }

// Waits for iEvents on the socket; -1 on error, 0 on timeout, else the revents.
int TCPPoll(int iSocket, short iEvents, int iTimeoutMs) {
  pollfd p{iSocket, iEvents, 0};
  for (;;) {
    const int n = ::poll(&p, 1, iTimeoutMs < 0 ? -1 : iTimeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n;
    // poll reports POLLERR, POLLHUP and POLLNVAL unasked, so a positive result need not contain
    // any of iEvents.
    return p.revents;
  }
}

}  // namespace

std::vector<std::string> SplitBindIPs(const std::string& iText) {
  static const std::regex separator("\\s*(,|;)\\s*");
  std::vector<std::string> result;
  // Submatch -1 yields the text between separators. "a , b;;c " gives "a", "b", "" and "c "; the
  // empty part is skipped and the last one trimmed to "c".
  for (std::sregex_token_iterator it(iText.begin(), iText.end(), separator, -1), end; it != end; ++it) {
    std::string part = *it;
    const size_t first = part.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    part = part.substr(first, part.find_last_not_of(" \t") - first + 1);
    result.push_back(part);
  }
  return result;
}

TTCPConnection::TTCPConnection() = default;

TTCPConnection::TTCPConnection(int iAcceptedSocket) : fSocket(iAcceptedSocket) { RememberPeer(); }

TTCPConnection::~TTCPConnection() { Close(); }

// Copies the peer's address while the socket is connected, so PeerIP and PeerPort still answer
// after Close.
void TTCPConnection::RememberPeer() {
  const TSocketAddress peer = PeerAddressOf(fSocket);
  fPeerIP = peer.IP;
  fPeerPort = peer.Port;
}

int TTCPConnection::LocalPort() const { return LocalAddressOf(fSocket).Port; }

void TTCPConnection::Connect(const std::string& iHost, int iPort, int iTimeoutMs) {
  // Also clears fShutDown, so an earlier Disconnect does not abort this attempt. The old
  // connection is gone even when the arguments below are refused.
  Close();
  if (iPort < 0 || iPort > 65535) throw ETCPError("Invalid port " + std::to_string(iPort));
  if (iHost.empty()) throw ETCPError("No host given");
  boost::asio::io_context context;
  boost::asio::ip::tcp::resolver resolver(context);
  boost::system::error_code ec;
  auto endpoints = resolver.resolve(iHost, std::to_string(iPort), ec);
  if (ec) throw ETCPError("Cannot resolve " + iHost + ": " + ec.message());
  std::string lastError = "no address";
  for (const auto& entry : endpoints) {
    const auto endpoint = entry.endpoint();
    const int s = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) {
      lastError = TCPErrorText(errno);
      continue;
    }
    // Non-blocking only for the attempt: connect then returns at once with EINPROGRESS, and
    // TCPPoll can apply the timeout, anew for each address.
    const int flags = ::fcntl(s, F_GETFL, 0);
    ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
    // Visible to Disconnect, which ends a pending attempt.
    fSocket = s;
    int result = ::connect(s, endpoint.data(), static_cast<socklen_t>(endpoint.size()));
    int error = result == 0 ? 0 : errno;
    if (result != 0 && error == EINPROGRESS) {
      const int events = TCPPoll(s, POLLOUT, iTimeoutMs <= 0 ? -1 : iTimeoutMs);
      if (events == 0) {
        error = ETIMEDOUT;
      } else {
        // The wake-up only says that the attempt has ended; SO_ERROR tells whether it succeeded.
        socklen_t size = sizeof(error);
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
    // A Disconnect during the attempt wins even over a connection that was made, and the break
    // below keeps further addresses from being tried.
    if (error == 0 && fShutDown) error = ECONNABORTED;
    if (error != 0) {
      lastError = TCPErrorText(error);
      fSocket = -1;
      ::close(s);
      if (fShutDown) break;
      continue;
    }
    ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
    fInput.clear();
    fEndOfStream = false;
    RememberPeer();
    return;
  }
  throw ETCPError("Cannot connect to " + iHost + ":" + std::to_string(iPort) + ": " + lastError);
}

void TTCPConnection::Disconnect() {
  const int s = fSocket.load();
  if (s < 0) return;
  // Set before the shutdown, because Connect tests the flag as soon as the shutdown wakes its
  // wait.
  fShutDown = true;
  ::shutdown(s, SHUT_RDWR);
}

void TTCPConnection::Close() {
  // The exchange lets just one call see the descriptor, so Close followed by the destructor does
  // not close a reused number.
  const int s = fSocket.exchange(-1);
  if (s >= 0) {
    ::shutdown(s, SHUT_RDWR);
    ::close(s);
  }
  fShutDown = false;
  fEndOfStream = false;
  fInput.clear();
}

bool TTCPConnection::Connected() {
  const int s = fSocket.load();
  if (s < 0 || fShutDown || fEndOfStream) return false;
  const int events = TCPPoll(s, POLLIN | POLLRDHUP, 0);
  if (events < 0) return false;
  if (events & (POLLERR | POLLHUP | POLLNVAL)) return false;
  if (events & POLLRDHUP) {
    // The peer closed its side; bytes it sent before still count.
    char probe;
    return ::recv(s, &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }
  return true;
}

void TTCPConnection::SetNoDelay(bool iValue) {
  int flag = iValue ? 1 : 0;
  ::setsockopt(fSocket, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof(flag));
}

void TTCPConnection::SetSendTimeout(int iMilliseconds) {
  // 2500 ms becomes 2 s and 500000 microseconds.
  timeval limit{iMilliseconds / 1000, (iMilliseconds % 1000) * 1000};
  ::setsockopt(fSocket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

void TTCPConnection::Write(std::string_view iBytes) {
  const int s = fSocket.load();
  if (s < 0 || fShutDown) throw ETCPClosed("Not connected");
  size_t done = 0;
  while (done < iBytes.size()) {
    // send may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL a vanished peer
    // would raise SIGPIPE, which by default ends the process.
    const ssize_t n = ::send(s, iBytes.data() + done, iBytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (error == EPIPE || error == ECONNRESET) throw ETCPClosed("Connection closed by peer");
      // On a blocking socket this means that the limit from SetSendTimeout ran out; part of iBytes
      // may already be sent.
      if (error == EAGAIN || error == EWOULDBLOCK) throw ETCPTimeout("Write timed out");
      throw ETCPError("Write error: " + TCPErrorText(error));
    }
    done += static_cast<size_t>(n);
  }
}

bool TTCPConnection::WaitReadable(int iTimeoutMs) {
  const int s = fSocket.load();
  if (s < 0) return false;
  const int events = TCPPoll(s, POLLIN, iTimeoutMs);
  // A poll error (-1) counts as readable too, so that the recv in Fill meets the error and ends
  // the stream.
  return events != 0;
}

bool TTCPConnection::Fill(int iTimeoutMs) {
  if (fEndOfStream) return false;
  const int s = fSocket.load();
  if (s < 0 || fShutDown) {
    fEndOfStream = true;
    return false;
  }
  if (!WaitReadable(iTimeoutMs)) throw ETCPTimeout("Read timed out");
  char chunk[16384];
  for (;;) {
    // Does not block even if the wake-up was false; a blocking recv could outlast iTimeoutMs.
    const ssize_t n = ::recv(s, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n > 0) {
      fInput.append(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // woken without data
    // Both an orderly close (0 bytes) and a receive error end here. The flag stays set, so later
    // calls return false without touching the socket.
    fEndOfStream = true;
    return false;
  }
}

std::string TTCPConnection::ReadUntil(char iTerminator) {
  size_t searched = 0;
  for (;;) {
    const size_t end = fInput.find(iTerminator, searched);
    if (end != std::string::npos) {
      // The limit excludes the terminator but counts a CR: with a limit of 5, "abcde" plus
      // terminator passes and "abcdef" fails. The check further down stops a line that grows past
      // the limit before any terminator arrives.
      if (end > fMaxLineLength) {
        Disconnect();
        throw ETCPLineTooLong("Line too long");
      }
      std::string line = fInput.substr(0, end);
      fInput.erase(0, end + 1);
      return line;
    }
    // The next search starts at the new bytes. A timeout thrown by Fill leaves fInput as it is, so
    // a later call can finish the line.
    searched = fInput.size();
    if (fInput.size() > fMaxLineLength) {
      Disconnect();
      throw ETCPLineTooLong("Line too long");
    }
    if (!Fill(fReadTimeout > 0 ? fReadTimeout : -1)) {
      // An unterminated rest is no line: a peer cut off mid-line sent nothing whole.
      fInput.clear();
      throw ETCPClosed("Connection closed");
    }
  }
}

std::string TTCPConnection::Read(size_t iCount) {
  while (fInput.size() < iCount)
    if (!Fill(fReadTimeout > 0 ? fReadTimeout : -1)) {
      fInput.clear();
      throw ETCPClosed("Connection closed");
    }
  std::string result = fInput.substr(0, iCount);
  fInput.erase(0, iCount);
  return result;
}

std::string TTCPConnection::ReadLn() {
  std::string line = ReadUntil('\n');
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool TTCPConnection::WaitForData(int iTimeoutMs) {
  if (!fInput.empty()) return true;
  if (fEndOfStream || fSocket.load() < 0 || fShutDown) return false;
  try {
    // Fill also returns true when it was woken without data, hence the second test.
    return Fill(iTimeoutMs) && !fInput.empty();
  } catch (const ETCPTimeout&) {
    return false;
  }
}

std::string TTCPConnection::ReadAvailable() {
  while (WaitForData(0)) {
    const size_t before = fInput.size();
    // Asking WaitReadable first keeps Fill(0) from throwing ETCPTimeout once the socket is
    // drained; an unchanged size ends the loop as well.
    if (!WaitReadable(0) || !Fill(0) || fInput.size() == before) break;
  }
  return TakeBuffered();
}

std::string TTCPConnection::TakeBuffered() {
  std::string result = std::move(fInput);
  fInput.clear();
  return result;
}

void TTCPConnection::ClearInput() { fInput.clear(); }

}  // namespace skarvel
