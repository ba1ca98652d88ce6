#pragma once
// A source client of a streaming server: it logs in, announces the stream
// and then carries what the encoder program writes. The server address form
// chooses the protocol: "host:port/mount" speaks Icecast's HTTP PUT,
// "host:port" the Shoutcast 1 source protocol (password on port + 1).
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "modules/Encoder/FlipBit.h"
#include "modules/Encoder/StreamSocket.h"

namespace skarvel {

struct TCastAddress {
  std::string Host;
  int Port = 8000;
  std::string Mount;  // with the leading "/"; empty for Shoutcast
  std::string StreamID;
  bool IsIcecast() const { return !Mount.empty(); }
};
// "host:port/mount", "host:port" or "host:port,sid"; EMessage when it is none of these.
TCastAddress ParseCastAddress(const std::string& iAddress);

class TCastSource {
public:
  // Raises "Error connecting to streaming server %s: %s" when the server
  // cannot be reached or refuses the login or the mount.
  void Open(const std::string& iAddress, const std::string& iUser, const std::string& iPassword,
            const TStreamInfo& iInfo);
  // Frames to mark with the copyright bit on their way out; before the encoder starts.
  void SetFlipBit(std::shared_ptr<TFlipBitScanner> iScanner) { fFlipBit = std::move(iScanner); }
  // From the encoder's output thread. A failed send marks the source failed.
  void Send(const void* iData, size_t iLength);
  bool Failed() const { return fFailed.load(); }
  std::string FailureText();
  // Sends a title update on a connection of its own; EMessage on failure.
  void SetTitle(const std::string& iTitle);
  void Close();

private:
  void Fail(const std::string& iText);
  TCastAddress fAddress;
  std::string fUser, fPassword, fLogin;
  TStreamSocket fSocket;
  std::shared_ptr<TFlipBitScanner> fFlipBit;
  std::vector<uint8_t> fFlipBuffer;
  std::atomic<bool> fFailed{false};
  std::mutex fFailureMutex;
  std::string fFailure;
};

}  // namespace skarvel
