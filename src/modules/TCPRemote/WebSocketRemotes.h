#pragma once
// Remotes that connect out to a WebSocket peer ("ws://host:port/path"). A
// connect thread, which exists while the remote is on, connects, reads the
// peer's frames and reconnects after a loss at once, after a failed attempt
// with a pause that grows; the system log gets a line per change of state.
// The JSON variant hands every complete text message that parses as JSON to
// DoJSONReceived.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/core/SimpleThread.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Instance/remotes/BaseRemote.h"
#include "lib/SimpleTCPClient/TCPConnection.h"

namespace skarvel {

enum TWebSocketMessageType { wmtText, wmtBinary, wmtClose };

class TBaseWebSocketRemote : public TBaseRemote, public virtual IWebSocketRemote {
  SKARVEL_CLASS(TBaseWebSocketRemote, TBaseRemote)

public:
  static constexpr int64_t FirstRetryMs = 5000;
  static constexpr int64_t MaxRetryMs = 60000;
  using TBaseRemote::TBaseRemote;
  ~TBaseWebSocketRemote() override;
  void BeforeDestruction() override;

  // One text message with the value's compact JSON; raises without a connection.
  void SendJSON(const IPersistentStoragePtr& iValue);
  void SendText(const std::string& iText);
  bool IsConnected() const { return fConnected.load(); }

protected:
  // "ws://host[:port][/path]"; read at switch-on.
  virtual std::string GetURL() = 0;
  // The hooks run on the connect thread and must not take the remote's lock.
  virtual void DoConnected() {}
  virtual void DoDisconnected() {}
  // One frame's payload; iEnd on the last frame of a message.
  virtual void DoMessage(const std::string&, TWebSocketMessageType, bool /*iEnd*/) {}
  virtual void DoWebSocketDisconnect(int iCloseStatus);

  void DoTurnOn() override;
  void DoTurnOff() override;

private:
  void ConnectLoop(const std::string& iURL, const std::string& iCaption);
  // One connection from the attempt to its end; false when the attempt failed.
  bool RunConnection(const std::string& iURL, const std::string& iCaption, bool iQuiet);
  void Handshake(const std::string& iHost, int iPort, const std::string& iPath);
  void WriteFrame(uint8_t iOpcode, const std::string& iPayload);
  void StopConnectThread();

  std::unique_ptr<TSimpleThread> fConnectThread;
  std::mutex fWriteMutex;
  TTCPConnection fConnection;
  std::atomic<bool> fConnected{false};
};

class TBaseJSONWebSocketRemote : public TBaseWebSocketRemote {
  SKARVEL_CLASS(TBaseJSONWebSocketRemote, TBaseWebSocketRemote)

public:
  using TBaseWebSocketRemote::TBaseWebSocketRemote;

protected:
  void DoMessage(const std::string& iData, TWebSocketMessageType iType, bool iEnd) override;
  virtual void DoJSONReceived(const IPersistentStoragePtr&) {}

private:
  std::string fBuffer;  // connect thread only
};

}  // namespace skarvel
