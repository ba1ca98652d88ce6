#pragma once
// One accepted connection of the HTTP servers: its socket and, on a TLS
// port, its OpenSSL session. Blocking while HTTP runs on it; a WebSocket
// switches it to non-blocking and multiplexes reading and writing on one
// thread, since one TLS session cannot be read and written from two.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>

typedef struct ssl_st SSL;

namespace skarvel {

class THTTPConnection {
public:
  THTTPConnection(int iFd, SSL* iSSL) : fFd(iFd), fSSL(iSSL) {}
  ~THTTPConnection();
  THTTPConnection(const THTTPConnection&) = delete;
  THTTPConnection& operator=(const THTTPConnection&) = delete;

  int Fd() const { return fFd; }
  bool IsSecure() const { return fSSL != nullptr; }

  // Blocking: the bytes read (0 at the end of the stream), or -1 on an error.
  ssize_t Read(void* oBuffer, size_t iSize);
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
  int fFd;
  SSL* fSSL;
};

}  // namespace skarvel
