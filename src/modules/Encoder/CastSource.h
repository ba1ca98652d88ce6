#pragma once
// A source client of a streaming server: it logs in, announces the stream
// and then carries what the encoder program writes. The server address form
// chooses the protocol: "host:port/mount" speaks Icecast's HTTP PUT,
// "host:port" the Shoutcast 1 source protocol (password on port + 1),
// "host:port,sid" the Shoutcast 2 one (framed messages on the port itself).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// Shoutcast 2 frames every message as 0x5A, 0x00, class and type (16 bits),
// payload length (16 bits), payload, 0x00; numbers are big-endian. The
// source's requests are answered with a message of the same type whose
// payload starts "ACK" or "NAK".
enum TUltravoxMessage : uint16_t {
  uvmAuthenticate = 0x1001,  // "2.1:<sid>:<user>:<password>", both ciphered
  uvmSetup = 0x1002,         // "<average>:<maximum>" bit rate in bit/s
  uvmStandby = 0x1004,       // the login is complete, data follows
  uvmMaxPayload = 0x1008,    // "<wanted>:<least>" payload bytes
  uvmCipherKey = 0x1009,     // "2.1", answered with the key
  uvmMimeType = 0x1040,
  uvmIcyName = 0x1100,
  uvmIcyGenre = 0x1101,
  uvmIcyURL = 0x1102,
  uvmIcyPub = 0x1103,
  uvmXmlMetadata = 0x3902,  // id, span and index (16 bits each), then a piece of the XML
  uvmMP3Data = 0x7000,
  uvmOggData = 0x8001,
  uvmAACData = 0x8003,
};
constexpr size_t kUltravoxMaxPayload = 16377;
std::string UltravoxFrame(uint16_t iType, std::string_view iPayload);
// XTEA (32 cycles) over the text padded with zeros to whole 8-byte blocks,
// with the first 16 bytes of the key (padded with zeros); lower-case hex.
std::string UltravoxCipherHex(const std::string& iKey, const std::string& iText);
// The data message type for a content type.
uint16_t UltravoxDataType(const std::string& iContentType);

// What an encoder's end notification says went wrong.
enum TEncoderNotifyStatus : uint32_t {
  ensProcessDied = 1,     // the encoder (program) ended by itself
  ensConnectionDied = 2,  // the server closed the connection or refused more data
  ensWriteTimeout = 0x10000,  // the server took nothing for the send's time-out
  ensQueueOverflow = 0x10001,
};

class TCastSource {
public:
  // Told once, on the thread that sent, when the connection fails while the
  // stream goes out; set before the encoder starts.
  void SetOnFailure(std::function<void(TEncoderNotifyStatus)> iHandler) { fOnFailure = std::move(iHandler); }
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
  // Sends a title update (in the stream's character set) on a connection of
  // its own, or in band for Shoutcast 2; EMessage on failure.
  void SetTitle(const std::string& iTitle);
  void Close();

private:
  void OpenUltravox(const TStreamInfo& iInfo);
  std::string UltravoxRequest(uint16_t iType, const std::string& iPayload);
  bool SendFrames(uint16_t iType, const void* iData, size_t iLength, int& oError);
  void Fail(const std::string& iText, TEncoderNotifyStatus iStatus);
  std::function<void(TEncoderNotifyStatus)> fOnFailure;
  TCastAddress fAddress;
  std::string fUser, fPassword, fLogin;
  std::string fCharset;
  TStreamSocket fSocket;
  std::shared_ptr<TFlipBitScanner> fFlipBit;
  std::vector<uint8_t> fFlipBuffer;
  // Shoutcast 2: audio (encoder's thread) and titles (connect thread) share the socket.
  uint16_t fUltravoxData = 0;
  std::mutex fSendMutex;
  std::string fFrameBuffer;
  std::atomic<bool> fFailed{false};
  std::mutex fFailureMutex;
  std::string fFailure;
};

}  // namespace skarvel
