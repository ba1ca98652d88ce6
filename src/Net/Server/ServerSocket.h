#pragma once
// One accepted connection of the HTTP servers: its socket and, on a TLS
// port, its OpenSSL session. Blocking while HTTP runs on it; a WebSocket
// switches it to non-blocking and multiplexes reading and writing on one
// thread, since one TLS session cannot be read and written from two.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

typedef struct ssl_st SSL;

namespace skarvel {

// Milliseconds of the monotonic clock for socket time-outs. These are the
// kernel's business and run on real time, like SO_RCVTIMEO: a stranger's idle
// connection is ended by the wall, whatever clock the program runs on.
int64_t SocketClockMs();

class THTTPConnection {
public:
  THTTPConnection(int iFd, SSL* iSSL) : fFd(iFd), fSSL(iSSL) {}
  ~THTTPConnection();
  THTTPConnection(const THTTPConnection&) = delete;
  THTTPConnection& operator=(const THTTPConnection&) = delete;

  int Fd() const { return fFd; }
  bool IsSecure() const { return fSSL != nullptr; }

  // Blocking: the bytes read (0 at the end of the stream), or -1 on an error
  // or when a read limit ran out (TimedOut() tells).
  ssize_t Read(void* oBuffer, size_t iSize);
  // Limits of the blocking reads, in real time like the socket's own
  // time-outs: each read waits at most iInactivityMs for bytes (0: no limit),
  // and none waits past iWithinMs from now (0: no deadline).
  void SetReadLimits(int iInactivityMs, int iWithinMs);
  bool TimedOut() const { return fTimedOut; }
  // Socket-level bounds on every blocking read and write, which also cover
  // the reads and writes of a TLS handshake.
  void SetSocketTimeouts(int iReceiveMs, int iSendMs);
  // Blocking: false when not everything could be written.
  bool WriteAll(const void* iData, size_t iSize);

  enum TIOStatus { ioDone, ioWantRead, ioWantWrite, ioClosed, ioError };
  void SetNonBlocking();
  // Non-blocking forms: oCount bytes moved when ioDone.
  TIOStatus ReadSome(void* oBuffer, size_t iSize, size_t& oCount);
  TIOStatus WriteSome(const void* iData, size_t iSize, size_t& oCount);
  // Bytes the TLS session has decrypted but not handed out yet.
  bool HasPendingInput() const;

  // Ends both directions; safe from any thread, wakes a blocked read.
  void Shutdown();

  // Bytes read past the request that switched to WebSocket.
  std::string Leftover;
  // Set once the answer was written by the code that took the connection over.
  bool ResponseSent = false;

private:
  // -1: no wait at all is allowed any more; otherwise ms to wait (-2: no limit).
  int ReadWaitMs() const;

  int fFd;
  SSL* fSSL;
  int fInactivityMs = 0;
  int64_t fDeadline = 0;  // ms of the monotonic clock; 0: none
  bool fTimedOut = false;
};

}  // namespace skarvel
