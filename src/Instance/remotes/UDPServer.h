#pragma once
// UDP sockets bound to a list of addresses, with one receive thread that
// hands every datagram to the owner in the order they arrive.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/SimpleThread.h"

namespace skarvel {

struct TUDPDatagram {
  std::string Bytes;
  std::string PeerIP;
  int PeerPort = 0;
  std::string LocalIP;  // the bound address it arrived on
};

class TUDPServer {
public:
  TUDPServer();
  ~TUDPServer();
  TUDPServer(const TUDPServer&) = delete;
  TUDPServer& operator=(const TUDPServer&) = delete;

  // On the receive thread; exceptions are swallowed.
  std::function<void(const TUDPDatagram& iDatagram)> OnDatagram;
  std::string ThreadName = "UDPServer";
  bool AllowBroadcast = false;
  bool ReuseAddress = false;

  // Raises ETCPError when an address cannot be bound; nothing listens then.
  void Start(const std::vector<std::string>& iAddresses, int iPort);
  void Stop();
  bool Listening() const { return !fSockets.empty(); }
  int Port() const;
  // From the first bound socket; raises ETCPError when nothing is bound.
  void SendTo(const std::string& iHost, int iPort, const std::string& iBytes);

private:
  void ReceiveLoop();

  std::vector<int> fSockets;
  std::vector<std::string> fAddresses;
  int fWake = -1;  // eventfd that ends the receive loop
  std::unique_ptr<TSimpleThread> fThread;
};

// One datagram from a socket of its own (broadcasts allowed), sent from
// iLocalIP when given; raises ETCPError when it cannot be sent.
void SendUDPDatagram(const std::string& iHost, int iPort, const std::string& iBytes,
                     const std::string& iLocalIP = {});

}  // namespace skarvel
