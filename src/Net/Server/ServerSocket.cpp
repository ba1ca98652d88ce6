/*
 * Moves bytes over one accepted socket, through OpenSSL when the connection has a session and
 * straight through recv and send otherwise. Read and WriteAll block, and Read first polls within
 * the limits SetReadLimits left; ReadSome and WriteSome instead report which readiness they lack,
 * for a caller that polls after SetNonBlocking. OpenSSL's error queue belongs to the thread, so it
 * is emptied before each SSL_read and SSL_write; a stale entry would otherwise make SSL_get_error
 * misjudge the result.
 */
#include "ServerSocket.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace skarvel {

namespace {

THTTPConnection::TIOStatus ServerSocketTLSStatus(SSL* iSSL, int iResult) {
  // Needs the result of the call just made on this thread. A read can want writing and a write
  // reading, since TLS sends protocol messages of its own.
  switch (SSL_get_error(iSSL, iResult)) {
    case SSL_ERROR_WANT_READ: return THTTPConnection::ioWantRead;
    case SSL_ERROR_WANT_WRITE: return THTTPConnection::ioWantWrite;
    case SSL_ERROR_ZERO_RETURN: return THTTPConnection::ioClosed;
    default: return THTTPConnection::ioError;
  }
}

}  // namespace

int64_t SocketClockMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void THTTPConnection::SetReadLimits(int iInactivityMs, int iWithinMs) {
  fInactivityMs = iInactivityMs;
  // Kept as a point in time, so it spans many reads: with 30000, a peer sending one byte a second
  // is still cut off after 30 seconds.
  fDeadline = iWithinMs > 0 ? SocketClockMs() + iWithinMs : 0;
  fTimedOut = false;
}

void THTTPConnection::SetSocketTimeouts(int iReceiveMs, int iSendMs) {
  auto set = [this](int iOption, int iMs) {
    if (iMs <= 0) return;
    // timeval takes microseconds: 1500 ms become 1 s and 500000 us.
    timeval value{iMs / 1000, (iMs % 1000) * 1000};
    ::setsockopt(fFd, SOL_SOCKET, iOption, &value, sizeof(value));
  };
  set(SO_RCVTIMEO, iReceiveMs);
  set(SO_SNDTIMEO, iSendMs);
}

int THTTPConnection::ReadWaitMs() const {
  int wait = fInactivityMs > 0 ? fInactivityMs : -2;
  if (fDeadline > 0) {
    const int64_t left = fDeadline - SocketClockMs();
    if (left <= 0) return -1;
    // The shorter limit wins: 5000 ms of inactivity with 1200 ms left to the deadline gives 1200.
    if (wait == -2 || left < wait) wait = static_cast<int>(left);
  }
  return wait;
}

THTTPConnection::~THTTPConnection() {
  if (fSSL) {
    // A quiet shutdown: the peer may already be gone, and a close_notify
    // write must not block the ending thread.
    SSL_set_quiet_shutdown(fSSL, 1);
    SSL_free(fSSL);
  }
  // Closed after the session, which still refers to the descriptor but does not own it.
  if (fFd >= 0) ::close(fFd);
}

ssize_t THTTPConnection::Read(void* oBuffer, size_t iSize) {
  // Bytes a TLS session holds already need no wait.
  if (!HasPendingInput()) {
    for (;;) {
      const int wait = ReadWaitMs();
      if (wait == -2) break;
      pollfd fd{fFd, POLLIN, 0};
      // A spent deadline counts as a time-out without polling, because poll takes a negative time
      // as "wait for ever".
      const int ready = wait < 0 ? 0 : ::poll(&fd, 1, wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        fTimedOut = true;
        errno = ETIMEDOUT;
        return -1;
      }
      break;
    }
  }
  if (!fSSL) {
    for (;;) {
      ssize_t n = ::recv(fFd, oBuffer, iSize, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  ERR_clear_error();
  // Readable means only that some bytes came. SSL_read may still block for the rest of a record,
  // which the socket's own time-out bounds.
  int n = SSL_read(fSSL, oBuffer, static_cast<int>(iSize > 1 << 30 ? 1 << 30 : iSize));
  if (n > 0) return n;
  int error = SSL_get_error(fSSL, n);
  if (error == SSL_ERROR_ZERO_RETURN) return 0;
  return -1;
}

bool THTTPConnection::WriteAll(const void* iData, size_t iSize) {
  const char* data = static_cast<const char*>(iData);
  while (iSize > 0) {
    if (!fSSL) {
      // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by
      // default ends the process.
      ssize_t n = ::send(fFd, data, iSize, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      iSize -= static_cast<size_t>(n);
    } else {
      ERR_clear_error();
      int n = SSL_write(fSSL, data, static_cast<int>(iSize > 1 << 30 ? 1 << 30 : iSize));
      if (n <= 0) return false;
      data += n;
      iSize -= static_cast<size_t>(n);
    }
  }
  return true;
}

void THTTPConnection::SetNonBlocking() {
  int flags = ::fcntl(fFd, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fFd, F_SETFL, flags | O_NONBLOCK);
  // Lets SSL_write return after part of the data, and lets a retry pass the same bytes from
  // another address, as happens when a queue's buffer moves.
  if (fSSL) SSL_set_mode(fSSL, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

THTTPConnection::TIOStatus THTTPConnection::ReadSome(void* oBuffer, size_t iSize, size_t& oCount) {
  oCount = 0;
  if (!fSSL) {
    for (;;) {
      ssize_t n = ::recv(fFd, oBuffer, iSize, 0);
      if (n > 0) {
        oCount = static_cast<size_t>(n);
        return ioDone;
      }
      if (n == 0) return ioClosed;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ioWantRead;
      return ioError;
    }
  }
  ERR_clear_error();
  int n = SSL_read(fSSL, oBuffer, static_cast<int>(iSize > 1 << 30 ? 1 << 30 : iSize));
  if (n > 0) {
    oCount = static_cast<size_t>(n);
    return ioDone;
  }
  return ServerSocketTLSStatus(fSSL, n);
}

THTTPConnection::TIOStatus THTTPConnection::WriteSome(const void* iData, size_t iSize, size_t& oCount) {
  oCount = 0;
  if (!fSSL) {
    for (;;) {
      ssize_t n = ::send(fFd, iData, iSize, MSG_NOSIGNAL);
      if (n >= 0) {
        oCount = static_cast<size_t>(n);
        return ioDone;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ioWantWrite;
      return ioError;
    }
  }
  ERR_clear_error();
  int n = SSL_write(fSSL, iData, static_cast<int>(iSize > 1 << 30 ? 1 << 30 : iSize));
  if (n > 0) {
    oCount = static_cast<size_t>(n);
    return ioDone;
  }
  return ServerSocketTLSStatus(fSSL, n);
}

// poll cannot see these bytes: OpenSSL has already taken them off the socket.
bool THTTPConnection::HasPendingInput() const { return fSSL && SSL_pending(fSSL) > 0; }

void THTTPConnection::Shutdown() { ::shutdown(fFd, SHUT_RDWR); }

}  // namespace skarvel
