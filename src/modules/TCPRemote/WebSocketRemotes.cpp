#include "modules/TCPRemote/WebSocketRemotes.h"

#include <algorithm>
#include <random>

#include "Classes/text/Tools.h"
#include "Instance/remotes/NetworkRemotes.h"
#include "Net/Server/SimpleWSServer.h"

namespace skarvel {

namespace {

constexpr uint64_t kWebSocketMaxPayload = 16 * 1024 * 1024;

struct TWebSocketURL {
  std::string Host;
  int Port = 80;
  std::string Path = "/";
};

TWebSocketURL ParseWebSocketURL(const std::string& iURL) {
  if (StartsTextASCII(iURL, "wss://")) throw EMessage("Secure WebSockets (wss://) are not supported: " + iURL);
  if (!StartsTextASCII(iURL, "ws://")) throw EMessage("Not a WebSocket URL: " + iURL);
  TWebSocketURL url;
  std::string rest = iURL.substr(5);
  if (const size_t slash = rest.find('/'); slash != std::string::npos) {
    url.Path = rest.substr(slash);
    rest.erase(slash);
  }
  if (const size_t colon = rest.rfind(':'); colon != std::string::npos && rest.find(']', colon) == std::string::npos) {
    url.Port = std::stoi(rest.substr(colon + 1));
    rest.erase(colon);
  }
  if (rest.size() > 1 && rest.front() == '[' && rest.back() == ']') rest = rest.substr(1, rest.size() - 2);
  url.Host = rest;
  return url;
}

std::vector<uint8_t> WebSocketRandomBytes(size_t iCount) {
  static thread_local std::mt19937 random{std::random_device{}()};
  std::vector<uint8_t> bytes(iCount);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

uint64_t WebSocketBigEndian(const std::string& iBytes) {
  uint64_t value = 0;
  for (char c : iBytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

}  // namespace

TBaseWebSocketRemote::~TBaseWebSocketRemote() { StopConnectThread(); }

void TBaseWebSocketRemote::BeforeDestruction() {
  TBaseRemote::BeforeDestruction();
  StopConnectThread();
}

void TBaseWebSocketRemote::StopConnectThread() {
  if (!fConnectThread) return;
  fConnectThread->Terminate();
  fConnection.Disconnect();
  fConnectThread.reset();
}

void TBaseWebSocketRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  // Taken here: the thread never takes the remote's lock, which switching off holds while it waits for it.
  const std::string url = GetURL(), caption = GetCaption();
  fConnectThread = std::make_unique<TSimpleThread>(true, [this, url, caption] { ConnectLoop(url, caption); },
                                                   "DHDControlAPIConnectThread");
  // It waits on its socket most of the time.
  fConnectThread->SetWaitsOutsideClock();
  fConnectThread->Start();
}

void TBaseWebSocketRemote::DoTurnOff() {
  TBaseRemote::DoTurnOff();
  StopConnectThread();
}

void TBaseWebSocketRemote::DoWebSocketDisconnect(int iCloseStatus) {
  LogRemote(Instance(), lcError, "WebSocket", "Disconnected, error code " + std::to_string(iCloseStatus));
}

void TBaseWebSocketRemote::WriteFrame(uint8_t iOpcode, const std::string& iPayload) {
  const std::vector<uint8_t> key = WebSocketRandomBytes(4);
  const std::string frame = EncodeWSFrame(iOpcode, iPayload, key.data());
  std::lock_guard<std::mutex> guard(fWriteMutex);
  fConnection.Write(frame);
}

void TBaseWebSocketRemote::SendText(const std::string& iText) {
  if (!fConnected) throw ETCPClosed("Not connected");
  WriteFrame(1, iText);
}

void TBaseWebSocketRemote::SendJSON(const IPersistentStoragePtr& iValue) {
  SendText(iValue ? iValue->AsJSon(false, false) : std::string("null"));
}

void TBaseWebSocketRemote::Handshake(const std::string& iHost, int iPort, const std::string& iPath) {
  const std::string key = BytesToBase64(WebSocketRandomBytes(16));
  fConnection.Write("GET " + iPath + " HTTP/1.1\r\nHost: " + iHost + ":" + std::to_string(iPort) +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                    "\r\nSec-WebSocket-Version: 13\r\n\r\n");
  const std::string status = fConnection.ReadLn();
  if (status.find(" 101") == std::string::npos) throw ETCPError("Handshake refused: " + status);
  bool accepted = false;
  for (std::string line; !(line = fConnection.ReadLn()).empty();) {
    const size_t colon = line.find(':');
    if (colon != std::string::npos && SameTextASCII(line.substr(0, colon), "Sec-WebSocket-Accept"))
      accepted = Trim(line.substr(colon + 1)) == WSAcceptValue(key);
  }
  if (!accepted) throw ETCPError("Handshake refused: wrong Sec-WebSocket-Accept");
}

void TBaseWebSocketRemote::ConnectLoop(const std::string& iURL, const std::string& iCaption) {
  TSimpleThread* self = TSimpleThread::Current();
  int64_t delay = FirstRetryMs;
  bool failing = false;
  while (!self->Terminated()) {
    if (RunConnection(iURL, iCaption, failing)) {
      failing = false;
      delay = FirstRetryMs;
      continue;
    }
    if (self->Terminated()) break;
    failing = true;
    self->WaitForEvent(delay);
    delay = std::min(delay * 2, MaxRetryMs);
  }
}

bool TBaseWebSocketRemote::RunConnection(const std::string& iURL, const std::string& iCaption, bool iQuiet) {
  TSimpleThread* self = TSimpleThread::Current();
  if (!iQuiet) LogRemote(Instance(), lcInfo, iCaption, "Connecting to " + iURL);
  try {
    const TWebSocketURL url = ParseWebSocketURL(iURL);
    fConnection.Connect(url.Host, url.Port, 10000);
    fConnection.SetReadTimeout(10000);
    Handshake(url.Host, url.Port, url.Path);
  } catch (const std::exception& e) {
    fConnection.Close();
    if (!iQuiet && !self->Terminated())
      LogRemote(Instance(), lcError, iCaption, "Error connecting to server " + iURL + ": " + e.what());
    return false;
  }
  if (self->Terminated()) {
    fConnection.Close();
    return true;
  }
  LogRemote(Instance(), lcInfo, iCaption, "Connected");
  fConnected = true;
  try {
    DoConnected();
  } catch (const std::exception& e) {
    LogRemote(Instance(), lcError, iCaption, e.what());
  }
  int closeStatus = 1006;  // the connection ended without a close frame
  TWebSocketMessageType messageType = wmtText;
  int idle = 0;
  try {
    while (!self->Terminated()) {
      if (!fConnection.WaitForData(1000)) {
        if (!fConnection.Connected()) break;
        // A keep-alive after a quiet while.
        if (++idle % 15 == 0) WriteFrame(9, {});
        continue;
      }
      idle = 0;
      const std::string head = fConnection.Read(2);
      const bool fin = head[0] & 0x80;
      const uint8_t opcode = head[0] & 0x0F;
      uint64_t length = head[1] & 0x7F;
      if (length == 126) length = WebSocketBigEndian(fConnection.Read(2));
      else if (length == 127) length = WebSocketBigEndian(fConnection.Read(8));
      if ((head[1] & 0x80) || length > kWebSocketMaxPayload) {
        closeStatus = 1002;
        break;  // a server never masks; an oversized frame cannot be taken
      }
      const std::string payload = fConnection.Read(length);
      if (opcode == 8) {
        closeStatus = payload.size() >= 2 ? static_cast<int>(WebSocketBigEndian(payload.substr(0, 2))) : 1005;
        try {
          WriteFrame(8, payload.substr(0, 2));
        } catch (...) {
        }
        break;
      }
      if (opcode == 9) {
        WriteFrame(10, payload);
        continue;
      }
      if (opcode == 10) continue;
      if (opcode == 1) messageType = wmtText;
      if (opcode == 2) messageType = wmtBinary;
      try {
        DoMessage(payload, messageType, fin);
      } catch (const std::exception& e) {
        LogRemote(Instance(), lcError, iCaption, e.what());
      }
    }
  } catch (const std::exception&) {
    // a read or write failed: the connection is over
  }
  fConnected = false;
  {
    std::lock_guard<std::mutex> guard(fWriteMutex);
    fConnection.Close();
  }
  if (!self->Terminated()) DoWebSocketDisconnect(closeStatus);
  try {
    DoDisconnected();
  } catch (const std::exception& e) {
    LogRemote(Instance(), lcError, iCaption, e.what());
  }
  return true;
}

void TBaseJSONWebSocketRemote::DoMessage(const std::string& iData, TWebSocketMessageType iType, bool iEnd) {
  if (iType != wmtText) return;
  fBuffer += iData;
  if (!iEnd) return;
  std::string text;
  text.swap(fBuffer);
  IPersistentStoragePtr value;
  try {
    value = JSONToPersistentStorage(text);
  } catch (const std::exception&) {
    return;  // not JSON: dropped without a trace
  }
  try {
    DoJSONReceived(value);
  } catch (...) {
  }
}

}  // namespace skarvel
