/*
 * Speaks the server side of WebSocket on a socket whose HTTP request asked for the switch. Upgrade
 * checks the handshake, enters a connection object living on its own stack into the endpoint's
 * map, sends the 101 and stays in Execute until the WebSocket ends. Execute does the reading and
 * writing, and ProcessInput turns the bytes read into messages and calls the handlers on that same
 * thread. Other threads reach a connection through the map under fLock; they queue encoded frames
 * or set the stop flag, then wake its poll. Locks are taken in the order fLock, then fQueueLock.
 */
#include "Net/Server/SimpleWSServer.h"

#include <openssl/sha.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "Classes/core/Clock.h"
#include "Classes/text/Tools.h"
#include "ServerSocket.h"

namespace skarvel {

namespace {

// IDs go on counting for the whole run, so an old ID never names a new connection.
std::atomic<uint32_t> gWSNextConnectionID{1};

constexpr int WS_CLOSE_WAIT_MS = 1000;

}  // namespace

// Builds one unfragmented frame. Sizes up to 125 fit the second byte; 126 there announces two
// length bytes and 127 eight, highest byte first: a payload of 300 gives 126, 1, 44. iMaskKey,
// when given, must point to 4 bytes.
std::string EncodeWSFrame(uint8_t iOpcode, const std::string& iPayload, const uint8_t* iMaskKey) {
  std::string frame;
  // The longest header takes 14 bytes: 2 fixed, 8 of length and 4 of mask key.
  frame.reserve(iPayload.size() + 14);
  frame.push_back(static_cast<char>(0x80 | (iOpcode & 0x0F)));
  uint8_t maskBit = iMaskKey ? 0x80 : 0;
  uint64_t size = iPayload.size();
  if (size <= 125) {
    frame.push_back(static_cast<char>(maskBit | size));
  } else if (size <= 65535) {
    frame.push_back(static_cast<char>(maskBit | 126));
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size & 0xFF));
  } else {
    frame.push_back(static_cast<char>(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  if (iMaskKey) {
    frame.append(reinterpret_cast<const char*>(iMaskKey), 4);
    for (size_t i = 0; i < iPayload.size(); ++i) frame.push_back(static_cast<char>(iPayload[i] ^ iMaskKey[i % 4]));
  } else {
    frame += iPayload;
  }
  return frame;
}

// The handshake proof of RFC 6455: the key is hashed as the text received, without decoding its
// Base64, and the 20 digest bytes become 28 characters.
std::string WSAcceptValue(const std::string& iKey) {
  std::string text = iKey + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::vector<uint8_t> digest(SHA_DIGEST_LENGTH);
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return BytesToBase64(digest);
}

// --- TSimpleWSConnection ---------------------------------------------------

TSimpleWSConnection::TSimpleWSConnection(THTTPConnection& iSocket, TBaseRESTContextPtr iData, const std::string& iIP,
                                         int iPort, uint64_t iMaxWriteQueue)
    : fSocket(iSocket),
      fData(std::move(iData)),
      fID(gWSNextConnectionID.fetch_add(1)),
      fIP(iIP),
      fPort(iPort),
      fMaxWriteQueue(iMaxWriteQueue),
      fHeard(TickCount64()) {
  // Non-blocking, so neither a wake nor the read that resets the counter can stall a thread.
  fWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TSimpleWSConnection::~TSimpleWSConnection() {
  if (fWakeFd >= 0) ::close(fWakeFd);
}

// Wakes add up in the eventfd's counter, so several before the next poll end it just once. The
// result is ignored because a full counter leaves the descriptor readable anyway.
void TSimpleWSConnection::Wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fWakeFd, &one, sizeof(one));
}

// Queues a frame from any thread without waiting for the peer; true means queued, not sent. A
// frame that would push the encoded bytes waiting past the limit is dropped and stops the
// connection, since leaving a gap in the stream of messages would go unnoticed by the peer.
bool TSimpleWSConnection::SendPacket(const TSimpleWSPacket& iPacket) {
  if (fStop.load()) return false;
  std::string frame = EncodeWSFrame(iPacket.Opcode, iPacket.Payload);
  {
    std::lock_guard<std::mutex> lock(fQueueLock);
    if (fQueuedBytes + frame.size() > fMaxWriteQueue) {
      fOverLimit.store(true);
      fStop.store(true);
    } else {
      fQueuedBytes += frame.size();
      fWriteQueue.push_back(std::move(frame));
    }
  }
  Wake();
  return !fOverLimit.load();
}

void TSimpleWSConnection::Disconnect() {
  fStop.store(true);
  Wake();
}

// Takes input cut at any byte, as fFrame and fMessage keep the state between calls. A protocol
// violation sets fAbort, which is what Execute looks at rather than the result. Bytes after a
// close frame are ignored.
bool TSimpleWSConnection::ProcessInput(const char* iData, size_t iSize) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(iData);
  while (iSize > 0 && !fAbort && !fCloseReceived) {
    TFrameState& f = fFrame;
    if (!f.InPayload) {
      // In a header (or starting one).
      f.Header.push_back(static_cast<char>(*data));
      ++data;
      --iSize;
      size_t have = f.Header.size();
      if (have < 2) continue;
      uint8_t b1 = static_cast<uint8_t>(f.Header[1]);
      size_t lengthBytes = (b1 & 0x7F) == 126 ? 2 : (b1 & 0x7F) == 127 ? 8 : 0;
      // The header's size is known only after its second byte. With 0xFE there (masked, length
      // code 126) it is 2 + 2 + 4 = 8 bytes.
      size_t need = 2 + lengthBytes + ((b1 & 0x80) ? 4 : 0);
      if (have < need) continue;
      uint8_t b0 = static_cast<uint8_t>(f.Header[0]);
      f.Fin = (b0 & 0x80) != 0;
      f.Opcode = b0 & 0x0F;
      f.Masked = (b1 & 0x80) != 0;
      uint64_t length = b1 & 0x7F;
      if (lengthBytes) {
        length = 0;
        for (size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | static_cast<uint8_t>(f.Header[2 + i]);
      }
      if (f.Masked)
        for (int i = 0; i < 4; ++i) f.Key[i] = static_cast<uint8_t>(f.Header[2 + lengthBytes + i]);
      f.Header.clear();
      f.Remaining = length;
      f.Position = 0;
      f.Control.clear();
      // Control frames may arrive between the fragments of a message, so they are gathered in
      // f.Control and leave fMessage alone. They must come in one piece of bounded size.
      if (f.Opcode >= 8) {
        if (!f.Fin || length > RX_BUFFER_SIZE) {
          fAbort = true;
          return false;
        }
      } else if (!fInMessage) {
        fInMessage = true;
        // Continuation frames carry opcode 0, so the kind of message is kept from its first frame.
        fMessageOpcode = f.Opcode;
        fOversized = false;
        fMessage.clear();
      } else if (f.Opcode != 0) {
        // A new data frame while a message is still unfinished breaks the protocol.
        fAbort = true;
        return false;
      }
      f.InPayload = length > 0;
      // An empty frame has no payload to wait for and is completed below at once.
      if (f.InPayload) continue;
    } else {
      size_t n = static_cast<size_t>(std::min<uint64_t>(iSize, f.Remaining));
      std::string chunk(reinterpret_cast<const char*>(data), n);
      if (f.Masked)
        for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>(chunk[i] ^ f.Key[(f.Position + i) % 4]);
      // The position carries the mask across reads: if the first read brought 5 payload bytes, the
      // next byte uses Key[5 % 4], which is Key[1].
      f.Position += n;
      f.Remaining -= n;
      data += n;
      iSize -= n;
      if (f.Opcode >= 8) {
        f.Control += chunk;
      } else if (!fOversized) {
        if (fMessage.size() + n > MAX_PAYLOAD_SIZE) {
          // The limit covers all fragments together. The rest of an oversized message is still
          // read and thrown away, so the parser stays in step with the frames and the connection
          // goes on.
          fOversized = true;
          fMessage.clear();
          fMessage.shrink_to_fit();
        } else {
          fMessage += chunk;
        }
      }
      if (f.Remaining > 0) continue;
      f.InPayload = false;
    }
    // A whole frame is in.
    if (f.Opcode >= 8) {
      if (f.Opcode == 9) {
        {
          std::lock_guard<std::mutex> lock(fQueueLock);
          fPendingPong = true;
          // A further ping before the pong has gone out replaces this payload, so only the latest
          // is answered.
          fPendingPongPayload = f.Control;
        }
      } else if (f.Opcode == 8) {
        fCloseReceived = true;
      }
      f.Control.clear();
      continue;
    }
    if (!f.Fin) continue;
    fInMessage = false;
    if (fOversized) continue;
    // The message is moved out before the handlers run. They are called with no lock held, so they
    // may send on this same connection; what they throw leaves Execute and ends the connection.
    TSimpleWSPacket packet{fMessageOpcode, std::move(fMessage)};
    fMessage.clear();
    if (OnPacketReceived) OnPacketReceived(*this, packet);
    if (packet.Opcode == 1 && OnTextDataReceived) OnTextDataReceived(*this, packet.Payload);
    if (packet.Opcode == 2 && OnBinaryDataReceived)
      OnBinaryDataReceived(*this, std::vector<uint8_t>(packet.Payload.begin(), packet.Payload.end()));
  }
  return !fAbort;
}

// Returns false after a socket error or a protocol violation. A close frame, a requested stop,
// silence and an end of input by the peer all count as orderly.
bool TSimpleWSConnection::Execute() {
  fSocket.SetNonBlocking();
  bool orderly = true;
  if (!fSocket.Leftover.empty()) {
    std::string leftover;
    // These bytes have already left the socket, so poll would never announce them.
    leftover.swap(fSocket.Leftover);
    ProcessInput(leftover.data(), leftover.size());
  }
  std::string out;  // the frame being written
  size_t outPos = 0;
  char buffer[RX_BUFFER_SIZE];
  bool peerGone = false;
  // Leaves out empty when nothing waits. The lock covers only taking the frame, so senders are not
  // held up while it is written.
  auto nextFrame = [this, &out, &outPos]() {
    std::lock_guard<std::mutex> lock(fQueueLock);
    // A waiting pong goes before everything queued.
    if (fPendingPong) {
      out = EncodeWSFrame(10, fPendingPongPayload);
      fPendingPong = false;
      fPendingPongPayload.clear();
    } else if (!fWriteQueue.empty()) {
      out = std::move(fWriteQueue.front());
      fWriteQueue.pop_front();
      fQueuedBytes -= out.size();
    } else {
      out.clear();
    }
    outPos = 0;
  };
  // Whether the peer has been pinged since it was last heard.
  bool pinged = false;
  while (!fAbort && !fCloseReceived && !fStop.load() && !peerGone) {
    bool wantWrite = false;
    // Read what is there, a bounded amount per round so writes keep going.
    for (int round = 0; round < 16 && !fAbort && !fCloseReceived; ++round) {
      size_t count = 0;
      auto status = fSocket.ReadSome(buffer, sizeof(buffer), count);
      if (status == THTTPConnection::ioDone) {
        fHeard = TickCount64();
        pinged = false;
        ProcessInput(buffer, count);
        continue;
      }
      // Under TLS a read may first have to write, so the poll below must then wait for
      // writability.
      if (status == THTTPConnection::ioWantWrite) wantWrite = true;
      if (status == THTTPConnection::ioClosed) peerGone = true;
      if (status == THTTPConnection::ioError) {
        peerGone = true;
        orderly = false;
      }
      break;
    }
    if (fAbort || fCloseReceived || peerGone || fStop.load()) break;
    if (fIdleTimeoutMs > 0) {
      const int64_t silent = TickCount64() - fHeard;
      if (silent >= fIdleTimeoutMs) {
        // A peer that vanished without a word, or holds its place in silence.
        fWentSilent = true;
        break;
      }
      // With a timeout of 60000 ms the ping is queued after 30000 ms of silence and the connection
      // ends at 60000. Anything received starts both anew. The ping bypasses the queue limit and
      // needs no wake, as this thread sends it next.
      if (!pinged && silent >= fIdleTimeoutMs / 2) {
        pinged = true;
        std::lock_guard<std::mutex> lock(fQueueLock);
        fWriteQueue.push_back(EncodeWSFrame(9, std::string()));
        fQueuedBytes += fWriteQueue.back().size();
      }
    }
    // A partly written frame is finished first; starting another inside it would garble the
    // stream.
    if (out.empty()) nextFrame();
    while (!out.empty()) {
      size_t count = 0;
      auto status = fSocket.WriteSome(out.data() + outPos, out.size() - outPos, count);
      if (status == THTTPConnection::ioDone) {
        outPos += count;
        if (outPos >= out.size()) nextFrame();
        continue;
      }
      if (status == THTTPConnection::ioWantWrite) wantWrite = true;
      if (status == THTTPConnection::ioError || status == THTTPConnection::ioClosed) {
        peerGone = true;
        orderly = false;
      }
      break;
    }
    if (peerGone) break;
    // POLLOUT is asked for only when something waits to be written, as a writable socket would
    // otherwise end each poll at once. The one-second limit keeps the silence check running, and
    // input already buffered above the socket, which poll cannot see, makes it return immediately.
    pollfd fds[2] = {{fSocket.Fd(), static_cast<short>(POLLIN | ((wantWrite || !out.empty()) ? POLLOUT : 0)), 0},
                     {fWakeFd, POLLIN, 0}};
    ::poll(fds, 2, fSocket.HasPendingInput() ? 0 : 1000);
    if (fds[1].revents & POLLIN) {
      uint64_t counter = 0;
      // Resets the counter before the queue is looked at again, so a wake arriving later still
      // ends the next poll.
      [[maybe_unused]] ssize_t n = ::read(fWakeFd, &counter, sizeof(counter));
    }
  }
  if (fAbort) orderly = false;
  if (!peerGone) {
    // Finish a frame already begun, then the close frame; bounded, since a
    // peer that stopped reading would hold this thread forever.
    std::string rest = out.empty() ? std::string() : out.substr(outPos);
    // Frames queued but not begun are dropped. The close frame carries no status code.
    rest += EncodeWSFrame(8, std::string());
    size_t done = 0;
    // One deadline for the whole remainder; progress does not extend it.
    int64_t deadline = TickCount64() + WS_CLOSE_WAIT_MS;
    while (done < rest.size()) {
      size_t count = 0;
      auto status = fSocket.WriteSome(rest.data() + done, rest.size() - done, count);
      if (status == THTTPConnection::ioDone) {
        done += count;
        continue;
      }
      if (status != THTTPConnection::ioWantWrite && status != THTTPConnection::ioWantRead) break;
      int64_t left = deadline - TickCount64();
      if (left <= 0) break;
      pollfd fd{fSocket.Fd(), static_cast<short>(status == THTTPConnection::ioWantRead ? POLLIN : POLLOUT), 0};
      if (::poll(&fd, 1, static_cast<int>(std::min<int64_t>(left, 100))) < 0) break;
    }
  }
  return orderly;
}

// --- TSimpleWSServer -------------------------------------------------------

TSimpleWSServer::~TSimpleWSServer() {
  // Disconnect only asks; the connections live on the stacks of threads inside Upgrade, so this
  // waits until each has removed itself, which the wait allows by releasing fLock. Destroying the
  // endpoint from one of its own handlers would wait forever.
  std::unique_lock<std::mutex> lock(fLock);
  for (auto& entry : fConnections) entry.second->Disconnect();
  fEmpty.wait(lock, [this] { return fConnections.empty(); });
}

// Blocks for the whole life of the WebSocket. A refused handshake only fills in the response and
// returns, leaving the answer to the HTTP layer.
void TSimpleWSServer::Upgrade(TRESTRequestState& ioState) {
  const THTTPRequestInfo& request = ioState.Request;
  THTTPResponseInfo& response = ioState.Response;
  if (request.GetHeader("Sec-WebSocket-Version") != "13") {
    response.ResponseNo = 426;
    response.ResponseText = "Upgrade Required";
    response.CustomHeaders.emplace_back("Sec-WebSocket-Version", "13");
    return;
  }
  std::string key = request.GetHeader("Sec-WebSocket-Key");
  if (key.empty()) {
    response.ResponseNo = 400;
    response.ContentText = "Sec-WebSocket-Key header missing";
    return;
  }
  THTTPConnection& socket = *ioState.Connection;
  response.ResponseNo = 101;
  response.ResponseText = "Switching Protocols";
  // The 101 is written by hand below, so the response is marked as sent beforehand.
  socket.ResponseSent = true;

  TSimpleWSConnection connection(socket, ioState.Context, request.PeerIP, request.PeerPort, MaxWriteQueue);
  connection.SetIdleTimeout(IdleTimeoutMs);
  connection.OnPacketReceived = [this](TSimpleWSConnection& c, const TSimpleWSPacket& p) {
    if (OnPacketReceived) OnPacketReceived(*this, c, p);
  };
  connection.OnTextDataReceived = [this](TSimpleWSConnection& c, const std::string& t) {
    if (OnTextDataReceived) OnTextDataReceived(*this, c, t);
  };
  connection.OnBinaryDataReceived = [this](TSimpleWSConnection& c, const std::vector<uint8_t>& b) {
    if (OnBinaryDataReceived) OnBinaryDataReceived(*this, c, b);
  };
  // The connection joins before the client hears 101, so whatever is sent
  // to the endpoint once the client is in reaches it; frames queued now go
  // out after the 101.
  {
    std::lock_guard<std::mutex> lock(fLock);
    fConnections[connection.GetID()] = &connection;
  }
  bool orderly = false;
  try {
    // If this handler throws, no 101 is sent, but the close handler and the removal from the map
    // still follow.
    if (OnNewConnection) OnNewConnection(*this, connection);
    std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
        WSAcceptValue(key) + "\r\n\r\n";
    if (socket.WriteAll(answer.data(), answer.size())) orderly = connection.Execute();
  } catch (...) {
    orderly = false;
  }
  if (connection.WentOverWriteLimit() && OnLog)
    OnLog("WebSocket peer " + connection.GetIP() + ":" + std::to_string(connection.GetPort()) +
          " disconnected: more than " + std::to_string(MaxWriteQueue) + " bytes waiting to be written");
  if (connection.WentSilent() && OnLog)
    OnLog("WebSocket peer " + connection.GetIP() + ":" + std::to_string(connection.GetPort()) +
          " disconnected: nothing heard for " + std::to_string(IdleTimeoutMs / 1000) + " s");
  try {
    // Runs while the connection is still in the map and without fLock, so the handler may use the
    // endpoint. Its exceptions are swallowed so that the removal is always reached.
    if (OnConnectionClosed) OnConnectionClosed(*this, connection);
  } catch (...) {
  }
  {
    // Waits for any send or broadcast still using the pointer; afterwards no other thread can find
    // the connection through the map.
    std::lock_guard<std::mutex> lock(fLock);
    fConnections.erase(connection.GetID());
  }
  fEmpty.notify_all();
  if (!orderly) throw Exception("WebSocket connection ended abnormally");
}

// An unknown ID is ignored, as the peer may just have left. Holding fLock keeps the connection
// alive during the call, which only queues.
void TSimpleWSServer::SendTo(uint32_t iConnection, const TSimpleWSPacket& iPacket) {
  std::lock_guard<std::mutex> lock(fLock);
  auto it = fConnections.find(iConnection);
  if (it != fConnections.end()) it->second->SendPacket(iPacket);
}

// IDs start at 1, so an iExceptTo of 0 leaves nobody out.
void TSimpleWSServer::Broadcast(const TSimpleWSPacket& iPacket, uint32_t iExceptTo) {
  std::lock_guard<std::mutex> lock(fLock);
  for (auto& entry : fConnections)
    if (entry.first != iExceptTo) entry.second->SendPacket(iPacket);
}

// Returns before the connections have ended; each leaves the map on its own thread.
void TSimpleWSServer::DisconnectAll() {
  std::lock_guard<std::mutex> lock(fLock);
  for (auto& entry : fConnections) entry.second->Disconnect();
}

// True means that the connection was found and told to stop, not that it is gone.
bool TSimpleWSServer::Disconnect(uint32_t iConnection) {
  std::lock_guard<std::mutex> lock(fLock);
  auto it = fConnections.find(iConnection);
  if (it == fConnections.end()) return false;
  it->second->Disconnect();
  return true;
}

// Includes connections whose 101 is still to be sent and those whose close handler is running.
int TSimpleWSServer::ConnectionCount() {
  std::lock_guard<std::mutex> lock(fLock);
  return static_cast<int>(fConnections.size());
}

}  // namespace skarvel
