#pragma once
// The server side of WebSocket: TSimpleWSServer is one endpoint (one request
// path) with its set of open connections; TSimpleWSConnection is one open
// connection. A connection lives on the thread of the HTTP connection it
// came from, which reads and writes its frames; senders on other threads only
// queue and never wait for the network. A peer that lets more than the
// endpoint's write limit pile up is disconnected.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Net/Server/SimpleRESTServer.h"

namespace skarvel {

struct TSimpleWSPacket {
  uint8_t Opcode = 0;  // 0 continuation, 1 text, 2 binary, 8 close, 9 ping, 10 pong
  std::string Payload;

  static TSimpleWSPacket NewText(const std::string& iText) { return {1, iText}; }
  static TSimpleWSPacket NewBinary(std::string iBytes) { return {2, std::move(iBytes)}; }
  static TSimpleWSPacket NewPong(std::string iPayload) { return {10, std::move(iPayload)}; }
};

// One frame as written: FIN set, the shortest length form, masked with
// iMaskKey when given (clients mask, servers do not).
std::string EncodeWSFrame(uint8_t iOpcode, const std::string& iPayload, const uint8_t* iMaskKey = nullptr);
// The Sec-WebSocket-Accept value for a key.
std::string WSAcceptValue(const std::string& iKey);

class TSimpleWSConnection {
public:
  static constexpr size_t RX_BUFFER_SIZE = 8192;  // read chunk, and the largest control frame
  static constexpr uint64_t MAX_PAYLOAD_SIZE = 1048576;

  TSimpleWSConnection(THTTPConnection& iSocket, TBaseRESTContextPtr iData, const std::string& iIP, int iPort,
                      uint64_t iMaxWriteQueue);
  ~TSimpleWSConnection();
  TSimpleWSConnection(const TSimpleWSConnection&) = delete;
  TSimpleWSConnection& operator=(const TSimpleWSConnection&) = delete;

  // Unique within the run of the program.
  uint32_t GetID() const { return fID; }
  const std::string& GetIP() const { return fIP; }
  int GetPort() const { return fPort; }
  const TBaseRESTContextPtr& GetData() const { return fData; }

  // Queues; false when the connection is ending or went over the write
  // limit (it is then told to end).
  bool SendPacket(const TSimpleWSPacket& iPacket);
  // Tells the connection to end: a close frame goes out and its thread returns.
  void Disconnect();
  bool WentOverWriteLimit() const { return fOverLimit.load(); }
  // A peer silent for half of iMs is pinged; one silent for all of it (no
  // frame, not even the pong) is disconnected. On the clock; 0: no limit.
  // Before Execute.
  void SetIdleTimeout(int iMs) { fIdleTimeoutMs = iMs; }
  bool WentSilent() const { return fWentSilent.load(); }

  std::function<void(TSimpleWSConnection&, const TSimpleWSPacket&)> OnPacketReceived;
  std::function<void(TSimpleWSConnection&, const std::string&)> OnTextDataReceived;
  std::function<void(TSimpleWSConnection&, const std::vector<uint8_t>&)> OnBinaryDataReceived;

  // The read and write loop on the calling thread until the connection ends.
  // True for an orderly end (close frame or the peer closing), false for a
  // protocol violation or a socket error.
  bool Execute();

private:
  bool ProcessInput(const char* iData, size_t iSize);
  void Wake();

  THTTPConnection& fSocket;
  TBaseRESTContextPtr fData;
  uint32_t fID;
  std::string fIP;
  int fPort;
  uint64_t fMaxWriteQueue;
  int fWakeFd = -1;

  std::mutex fQueueLock;
  std::deque<std::string> fWriteQueue;  // encoded frames
  uint64_t fQueuedBytes = 0;
  bool fPendingPong = false;
  std::string fPendingPongPayload;
  std::atomic<bool> fStop{false};
  std::atomic<bool> fOverLimit{false};
  std::atomic<bool> fWentSilent{false};
  int fIdleTimeoutMs = 0;
  // When the peer was last heard: from the handshake on, before its 101 goes out.
  int64_t fHeard;

  // Reader state, touched only by the connection's thread.
  struct TFrameState {
    bool InPayload = false;
    std::string Header;
    bool Fin = false;
    uint8_t Opcode = 0;
    bool Masked = false;
    uint8_t Key[4] = {0, 0, 0, 0};
    uint64_t Remaining = 0;
    uint64_t Position = 0;
    std::string Control;
  } fFrame;
  bool fInMessage = false;
  uint8_t fMessageOpcode = 0;
  bool fOversized = false;
  std::string fMessage;
  bool fCloseReceived = false;
  bool fAbort = false;
};

class TSimpleWSServer {
public:
  using TConnectionEvent = std::function<void(TSimpleWSServer&, TSimpleWSConnection&)>;
  using TTextEvent = std::function<void(TSimpleWSServer&, TSimpleWSConnection&, const std::string&)>;
  using TBinaryEvent = std::function<void(TSimpleWSServer&, TSimpleWSConnection&, const std::vector<uint8_t>&)>;
  using TPacketEvent = std::function<void(TSimpleWSServer&, TSimpleWSConnection&, const TSimpleWSPacket&)>;

  TSimpleWSServer() = default;
  // Disconnects every connection and waits until their threads let go of them.
  ~TSimpleWSServer();
  TSimpleWSServer(const TSimpleWSServer&) = delete;
  TSimpleWSServer& operator=(const TSimpleWSServer&) = delete;

  // Bytes a connection may have waiting before it counts as too slow.
  uint64_t MaxWriteQueue = 8 * 1024 * 1024;
  // A connection from which nothing arrived for this long is ended; it is
  // pinged halfway, so a live peer with nothing to say answers and stays
  // (see TSimpleWSConnection::SetIdleTimeout). On the clock; 0: no limit.
  int IdleTimeoutMs = 60000;
  // Checks the handshake, answers 101 and serves the connection on the
  // calling thread until it ends. A refused handshake only fills the answer.
  // An abnormal end raises after the connection has left the set.
  void Upgrade(TRESTRequestState& ioState);

  void SendTo(uint32_t iConnection, const TSimpleWSPacket& iPacket);
  // iExceptTo 0: every connection.
  void Broadcast(const TSimpleWSPacket& iPacket, uint32_t iExceptTo = 0);
  void DisconnectAll();
  // Disconnects one connection; false when it is not open here.
  bool Disconnect(uint32_t iConnection);
  int ConnectionCount();

  TConnectionEvent OnNewConnection, OnConnectionClosed;
  TPacketEvent OnPacketReceived;
  TTextEvent OnTextDataReceived;
  TBinaryEvent OnBinaryDataReceived;
  // A line for the system log (a slow peer disconnected).
  std::function<void(const std::string&)> OnLog;

private:
  std::mutex fLock;
  std::map<uint32_t, TSimpleWSConnection*> fConnections;
  std::condition_variable fEmpty;
};

}  // namespace skarvel
