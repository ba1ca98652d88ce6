/*
 * Opens, reads, writes and accepts TCP connections and builds a one-shot HTTP request on top of
 * them. The sending and reading loops try the socket first and poll only when nothing could move,
 * so a time-out counts idle time and not the whole transfer. Connect or Listen must succeed before
 * data can flow, and both close what the object held before. Setting up reports failure by
 * EMessage, the transfer methods by their result.
 */
#include "modules/Encoder/StreamSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// True also when poll reports an error or a hang-up, since r counts those as well: the send or
// recv that follows then fetches the real reason. A signal starts the wait again with the full
// iTimeoutMs.
bool StreamSocketWait(int iFd, short iEvents, int iTimeoutMs) {
  pollfd p{iFd, iEvents, 0};
  for (;;) {
    const int r = poll(&p, 1, iTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

void StreamSocketNonBlocking(int iFd) { fcntl(iFd, F_SETFL, fcntl(iFd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// Tries the resolved addresses in turn and keeps the first that connects. iTimeoutMs holds for
// each address, so a name with two unreachable ones can take twice as long; the name lookup is not
// counted.
void TStreamSocket::Connect(const std::string& iHost, int iPort, int iTimeoutMs) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(iPort);
  const int r = getaddrinfo(iHost.empty() ? "127.0.0.1" : iHost.c_str(), port.c_str(), &hints, &found);
  if (r != 0) throw EMessage("Cannot resolve " + iHost + ": " + gai_strerror(r));
  std::string error = "no address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    StreamSocketNonBlocking(fd);
    int done = connect(fd, a->ai_addr, a->ai_addrlen);
    if (done != 0 && errno == EINPROGRESS) {
      // Stays ETIMEDOUT when the wait runs out. A writable socket only means that the attempt has
      // ended, so SO_ERROR tells whether it succeeded, and errno takes that value for the message
      // below.
      int soError = ETIMEDOUT;
      if (StreamSocketWait(fd, POLLOUT, iTimeoutMs)) {
        socklen_t len = sizeof soError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
      }
      done = soError == 0 ? 0 : -1;
      errno = soError;
    }
    if (done == 0) {
      const int one = 1;
      // Small writes go out at once instead of waiting to be gathered.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fFd = fd;
      freeaddrinfo(found);
      return;
    }
    error = std::strerror(errno);
    close(fd);
  }
  freeaddrinfo(found);
  throw EMessage("Cannot connect to " + iHost + ":" + port + ": " + error);
}

bool TStreamSocket::SendAll(const void* iData, size_t iLength, int iTimeoutMs, int* oError) {
  const auto* p = static_cast<const uint8_t*>(iData);
  while (iLength > 0) {
    const long n = SendSome(p, iLength);
    if (n < 0) {
      // SendSome returns -1 on a closed socket without touching errno, so EBADF is put in here.
      if (oError) *oError = fFd < 0 ? EBADF : errno;
      return false;
    }
    // Zero means a full send buffer or a signal, not an error; the loop then tries again from the
    // same place. Of 10 bytes with 6 taken, the next round offers the last 4.
    if (n == 0 && !StreamSocketWait(fFd, POLLOUT, iTimeoutMs)) {
      if (oError) *oError = ETIMEDOUT;
      return false;
    }
    p += n;
    iLength -= static_cast<size_t>(n);
  }
  return true;
}

long TStreamSocket::SendSome(const void* iData, size_t iLength) {
  if (fFd < 0) return -1;
  const ssize_t n = send(fFd, iData, iLength, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return static_cast<long>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;
}

// A head that reaches 65536 bytes without its end counts as failed, and so does a close halfway;
// oHead then still holds what came.
bool TStreamSocket::ReadHead(std::string& oHead, int iTimeoutMs, bool iLine) {
  oHead.clear();
  // Byte by byte: what follows the head belongs to whoever reads next.
  while (oHead.size() < 65536) {
    char c;
    const ssize_t n = recv(fFd, &c, 1, 0);
    if (n == 1) {
      oHead += c;
      if (iLine && c == '\n') return true;
      if (oHead.size() >= 4 && oHead.compare(oHead.size() - 4, 4, "\r\n\r\n") == 0) return true;
      if (oHead.size() >= 2 && oHead.compare(oHead.size() - 2, 2, "\n\n") == 0) return true;
      continue;
    }
    if (n == 0) return false;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!StreamSocketWait(fFd, POLLIN, iTimeoutMs)) return false;
  }
  return false;
}

bool TStreamSocket::ReadExact(void* oData, size_t iLength, int iTimeoutMs) {
  auto* p = static_cast<uint8_t*>(oData);
  while (iLength > 0) {
    const ssize_t n = recv(fFd, p, iLength, 0);
    if (n > 0) {
      p += n;
      iLength -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return false;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!StreamSocketWait(fFd, POLLIN, iTimeoutMs)) return false;
  }
  return true;
}

// A close, an error and a time-out all end the reading alike, and what arrived until then is
// returned.
std::string TStreamSocket::ReadAll(int iTimeoutMs, size_t iLimit) {
  std::string result;
  char buffer[8192];
  while (result.size() < iLimit) {
    const ssize_t n = recv(fFd, buffer, sizeof buffer, 0);
    if (n > 0) {
      result.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    if (!StreamSocketWait(fFd, POLLIN, iTimeoutMs)) break;
  }
  return result;
}

void TStreamSocket::Close() {
  if (fFd >= 0) close(fFd);
  fFd = -1;
}

void TListenSocket::Listen(const std::string& iAddress, int iPort) {
  Close();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw EMessage(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(iPort));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!iAddress.empty() && inet_pton(AF_INET, iAddress.c_str(), &addr.sin_addr) != 1) {
    close(fd);
    throw EMessage("Not an IPv4 address: " + iAddress);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0) {
    // The text is taken first because close may change errno.
    const std::string error = std::strerror(errno);
    close(fd);
    throw EMessage("Cannot listen on port " + std::to_string(iPort) + ": " + error);
  }
  StreamSocketNonBlocking(fd);
  fFd = fd;
}

int TListenSocket::Accept(int iTimeoutMs) {
  if (fFd < 0 || !StreamSocketWait(fFd, POLLIN, iTimeoutMs)) return -1;
  // A client may vanish between poll and accept4; the listening socket does not block, so that
  // gives -1 as well.
  const int fd = accept4(fFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  return fd;
}

// After Listen with port 0 this gives the port the system picked; 0 means not listening.
int TListenSocket::Port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (fFd < 0 || getsockname(fFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

void TListenSocket::Close() {
  if (fFd >= 0) close(fFd);
  fFd = -1;
}

std::string BasicAuthorization(const std::string& iUser, const std::string& iPassword) {
  const std::string pair = iUser + ":" + iPassword;
  return "Basic " + BytesToBase64(std::vector<uint8_t>(pair.begin(), pair.end()));
}

THttpAnswer HttpGet(const std::string& iHost, int iPort, const std::string& iPathAndQuery, const std::string& iUser,
                    const std::string& iPassword, int iTimeoutMs) {
  TStreamSocket socket;
  socket.Connect(iHost, iPort, iTimeoutMs);
  // HTTP/1.0 with Connection: close makes the server's close the end of the body, which is what
  // ReadAll waits for.
  std::string request = "GET " + iPathAndQuery + " HTTP/1.0\r\nHost: " + iHost + ":" + std::to_string(iPort) +
                        "\r\nUser-Agent: Skarvel\r\nConnection: close\r\n";
  if (!iUser.empty() || !iPassword.empty())
    request += "Authorization: " + BasicAuthorization(iUser, iPassword) + "\r\n";
  request += "\r\n";
  if (!socket.SendAll(request, iTimeoutMs)) throw EMessage("Cannot send the request to " + iHost);
  THttpAnswer answer;
  if (!socket.ReadHead(answer.Head, iTimeoutMs)) throw EMessage("No answer from " + iHost);
  const auto space = answer.Head.find(' ');
  // From "HTTP/1.1 404 Not Found" the text after the first space gives 404; without a space Status
  // stays 0.
  if (space != std::string::npos) answer.Status = std::atoi(answer.Head.c_str() + space + 1);
  answer.Body = socket.ReadAll(iTimeoutMs);
  return answer;
}

}  // namespace skarvel
