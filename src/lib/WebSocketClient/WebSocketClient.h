#pragma once
// One outgoing WebSocket connection to a "ws://" or "wss://" address. Run
// connects and then serves the connection on the calling thread until it
// ends or Stop is called: every complete message goes to the message
// handler on that thread; senders on other threads only queue. Over "wss"
// the server's certificate and name are checked by the process's TLS
// settings (Classes/core/TlsSettings.h). Network waits are socket waits,
// not waits on the clock.
#include <functional>
#include <memory>
#include <string>

#include "Classes/core/Exceptions.h"

namespace skarvel {

// The connection could not be made (address, network, TLS, handshake).
SKARVEL_DECLARE_EXCEPTION(EWebSocketError, Exception);

struct TWebSocketURL {
  bool Secure = false;
  std::string Host;
  int Port = 80;
  std::string Target = "/";  // path and query
};
// "ws://host[:port][/path]" or "wss://..."; EWebSocketError for anything else.
TWebSocketURL ParseWebSocketURL(const std::string& iURL);

class TWebSocketClient {
public:
  using TOpenHandler = std::function<void()>;
  using TMessageHandler = std::function<void(const std::string& iData, bool iText)>;

  // How long a quiet connection waits before it sends a ping, and gives up
  // when the answer does not come within the same time again.
  static constexpr int IdleTimeoutMs = 20000;
  // How long Stop waits for the peer to answer its close frame.
  static constexpr int CloseTimeoutMs = 1000;

  TWebSocketClient();
  ~TWebSocketClient();
  TWebSocketClient(const TWebSocketClient&) = delete;
  TWebSocketClient& operator=(const TWebSocketClient&) = delete;

  // Connects within iTimeoutMs (EWebSocketError when it cannot), calls
  // iOnOpen, then hands every message to iOnMessage until the connection
  // ends; returns the close code (1006 when it ended without a close frame).
  // An exception of a handler ends the connection and is raised again.
  int Run(const std::string& iURL, int iTimeoutMs, const TOpenHandler& iOnOpen, const TMessageHandler& iOnMessage);
  // Any thread: queues one text message; false while no connection is open.
  bool SendText(const std::string& iText);
  // Any thread: ends Run (a close frame goes out when the connection is open).
  void Stop();
  bool IsOpen() const;

private:
  class TImpl;
  std::shared_ptr<TImpl> fImpl;
};

}  // namespace skarvel
