#pragma once
// One blocking TCP connection: connect with a timeout, read lines or what is
// there, write bytes. Network waits are waits on the socket, not on the
// clock. Disconnect may be called from any thread and wakes a blocked read;
// everything else belongs to the connection's owner.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Classes/core/Exceptions.h"

namespace skarvel {

SKARVEL_DECLARE_EXCEPTION(ETCPError, Exception);
// The peer closed the connection, or it was disconnected.
SKARVEL_DECLARE_EXCEPTION(ETCPClosed, ETCPError);
SKARVEL_DECLARE_EXCEPTION(ETCPTimeout, ETCPError);
// A line grew beyond the connection's line limit.
SKARVEL_DECLARE_EXCEPTION(ETCPLineTooLong, ETCPError);

class TTCPConnection {
public:
  static constexpr size_t DefaultMaxLineLength = 64 * 1024;

  TTCPConnection();
  // Takes over a socket a listener accepted.
  explicit TTCPConnection(int iAcceptedSocket);
  ~TTCPConnection();
  TTCPConnection(const TTCPConnection&) = delete;
  TTCPConnection& operator=(const TTCPConnection&) = delete;

  // Resolves the host and connects, each address in turn, within iTimeoutMs
  // (<= 0: the system's own limit). Raises ETCPError with the reason.
  void Connect(const std::string& iHost, int iPort, int iTimeoutMs);
  // Shuts the socket down: the peer sees the end, a blocked read returns.
  // Any thread; errors ignored.
  void Disconnect();
  // Releases the socket; the owner, once no other thread uses the connection.
  void Close();
  // Open, not disconnected, and the peer has not closed its side (data
  // still waiting to be read counts as connected).
  bool Connected();

  // Writes all bytes; raises ETCPError (ETCPClosed when the peer is gone).
  void Write(std::string_view iBytes);
  void WriteLn(std::string_view iLine) { Write(std::string(iLine) + "\r\n"); }

  // The next line without its LF and a CR right before it. Waits up to the
  // read timeout (0: without limit); raises ETCPTimeout, ETCPClosed at the
  // end of the stream (an unterminated last line is dropped), and
  // ETCPLineTooLong when a line exceeds the limit (the connection is then
  // disconnected: what follows cannot be framed).
  std::string ReadLn();
  // The bytes up to the next iTerminator (not included), same rules.
  std::string ReadUntil(char iTerminator);
  // Exactly iCount bytes, same rules (ETCPClosed when the stream ends first).
  std::string Read(size_t iCount);
  // True when bytes are buffered or arrive within iTimeoutMs (<0: no limit).
  // False also at the end of the stream; Connected() tells the two apart.
  bool WaitForData(int iTimeoutMs);
  // Everything buffered and readable now, without waiting.
  std::string ReadAvailable();
  // Bytes received but not yet read.
  std::string TakeBuffered();
  void ClearInput();

  void SetReadTimeout(int iMilliseconds) { fReadTimeout = iMilliseconds; }
  int GetReadTimeout() const { return fReadTimeout; }
  void SetMaxLineLength(size_t iBytes) { fMaxLineLength = iBytes; }
  void SetNoDelay(bool iValue);
  // A write that cannot go on for this long fails (0: waits without limit),
  // so a peer that stops reading holds up its writer only so long.
  void SetSendTimeout(int iMilliseconds);
  std::string PeerIP() const { return fPeerIP; }
  int PeerPort() const { return fPeerPort; }
  int LocalPort() const;

private:
  // Reads once into the buffer; false at the end of the stream. Waits up to iTimeoutMs (<0: no limit).
  bool Fill(int iTimeoutMs);
  // Waits until the socket is readable; false after iTimeoutMs.
  bool WaitReadable(int iTimeoutMs);
  void RememberPeer();

  std::atomic<int> fSocket{-1};
  std::atomic<bool> fShutDown{false};
  bool fEndOfStream = false;
  std::string fInput;
  int fReadTimeout = 0;
  size_t fMaxLineLength = DefaultMaxLineLength;
  std::string fPeerIP;
  int fPeerPort = 0;
};

// "\s*(,|;)\s*"-separated addresses; empty parts left out.
std::vector<std::string> SplitBindIPs(const std::string& iText);

}  // namespace skarvel
