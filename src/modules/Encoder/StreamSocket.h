#pragma once
// Plain TCP for the streaming connections: a client socket with time-outs on
// every wait, a listening socket, and one HTTP/1.0 request with its answer.
// Sockets never raise SIGPIPE; a peer that went away is a failed send.
#include <cstdint>
#include <string>

namespace skarvel {

class TStreamSocket {
public:
  TStreamSocket() = default;
  explicit TStreamSocket(int iFd) : fFd(iFd) {}
  ~TStreamSocket() { Close(); }
  TStreamSocket(const TStreamSocket&) = delete;
  TStreamSocket& operator=(const TStreamSocket&) = delete;
  TStreamSocket(TStreamSocket&& iOther) noexcept : fFd(iOther.fFd) { iOther.fFd = -1; }
  TStreamSocket& operator=(TStreamSocket&& iOther) noexcept {
    if (this != &iOther) {
      Close();
      fFd = iOther.fFd;
      iOther.fFd = -1;
    }
    return *this;
  }

  // EMessage with the reason when the host cannot be reached in time.
  void Connect(const std::string& iHost, int iPort, int iTimeoutMs);
  // False when the peer is gone or took nothing for iTimeoutMs; oError
  // (when given) then says which: the send's errno, or ETIMEDOUT.
  bool SendAll(const void* iData, size_t iLength, int iTimeoutMs, int* oError = nullptr);
  bool SendAll(const std::string& iText, int iTimeoutMs, int* oError = nullptr) {
    return SendAll(iText.data(), iText.size(), iTimeoutMs, oError);
  }
  // Sends what the socket takes now without waiting; -1 when the peer is gone.
  long SendSome(const void* iData, size_t iLength);
  // Reads up to the end of the header block ("\r\n\r\n" or, for the old
  // source protocol, one line when iLine); false on time-out or close.
  bool ReadHead(std::string& oHead, int iTimeoutMs, bool iLine = false);
  // Exactly iLength bytes; false on time-out (iTimeoutMs for each wait) or close.
  bool ReadExact(void* oData, size_t iLength, int iTimeoutMs);
  // Everything until the peer closes (at most iLimit bytes).
  std::string ReadAll(int iTimeoutMs, size_t iLimit = 1 << 20);
  void Close();
  int Fd() const { return fFd; }
  bool IsOpen() const { return fFd >= 0; }

private:
  int fFd = -1;
};

class TListenSocket {
public:
  ~TListenSocket() { Close(); }
  // iAddress empty: every interface. EMessage when the port cannot be had.
  void Listen(const std::string& iAddress, int iPort);
  // A new client, or -1 after iTimeoutMs.
  int Accept(int iTimeoutMs);
  int Port() const;
  // The listening descriptor (non-blocking), for a caller that polls it
  // together with others; -1 when closed.
  int Fd() const { return fFd; }
  void Close();

private:
  int fFd = -1;
};

// How a stream announces itself to servers and listeners.
struct TStreamInfo {
  std::string ContentType;
  std::string Name, URL, Genre, Description;
  std::string AIM, IRC, ICQ;
  int Bitrate = 0;
  bool Public = false;
  // The character set the texts above and the titles are in, as servers name it.
  std::string Charset = "UTF-8";
};

struct THttpAnswer {
  int Status = 0;
  std::string Head;
  std::string Body;
};

// One GET with Basic credentials when iUser or iPassword is given.
THttpAnswer HttpGet(const std::string& iHost, int iPort, const std::string& iPathAndQuery, const std::string& iUser,
                    const std::string& iPassword, int iTimeoutMs);
std::string BasicAuthorization(const std::string& iUser, const std::string& iPassword);

}  // namespace skarvel
