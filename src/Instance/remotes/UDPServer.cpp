#include "Instance/remotes/UDPServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/SimpleTCPClient/TCPConnection.h"

namespace skarvel {

namespace {

addrinfo* UDPServerResolve(const std::string& iHost, int iPort, bool iPassive) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV | (iPassive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  const std::string port = std::to_string(iPort);
  if (const int error = ::getaddrinfo(iHost.empty() ? nullptr : iHost.c_str(), port.c_str(), &hints, &found);
      error != 0)
    throw ETCPError("Cannot resolve " + iHost + ": " + ::gai_strerror(error));
  return found;
}

std::string UDPServerAddressText(const sockaddr_storage& iAddress, int& oPort) {
  char text[INET6_ADDRSTRLEN] = {};
  if (iAddress.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(&iAddress);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
    oPort = ntohs(v4->sin_port);
  } else if (iAddress.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(&iAddress);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
    oPort = ntohs(v6->sin6_port);
  }
  return text;
}

void UDPServerSend(int iSocket, const std::string& iHost, int iPort, const std::string& iBytes) {
  addrinfo* found = UDPServerResolve(iHost, iPort, false);
  std::string reason = "no address";
  bool sent = false;
  for (addrinfo* a = found; a && !sent; a = a->ai_next) {
    if (::sendto(iSocket, iBytes.data(), iBytes.size(), MSG_NOSIGNAL, a->ai_addr, a->ai_addrlen) >= 0)
      sent = true;
    else
      reason = std::strerror(errno);
  }
  ::freeaddrinfo(found);
  if (!sent) throw ETCPError("Cannot send to " + iHost + ":" + std::to_string(iPort) + ": " + reason);
}

}  // namespace

TUDPServer::TUDPServer() = default;

TUDPServer::~TUDPServer() { Stop(); }

void TUDPServer::Start(const std::vector<std::string>& iAddresses, int iPort) {
  Stop();
  std::vector<int> sockets;
  try {
    for (const std::string& address : iAddresses) {
      addrinfo* found = UDPServerResolve(address, iPort, true);
      int s = -1;
      std::string reason = "no address";
      for (addrinfo* a = found; a && s < 0; a = a->ai_next) {
        s = ::socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) continue;
        int one = 1;
        if (ReuseAddress) {
          ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
          ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
        }
        if (AllowBroadcast) ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
        if (a->ai_family == AF_INET6) ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
        if (::bind(s, a->ai_addr, a->ai_addrlen) != 0) {
          reason = std::strerror(errno);
          ::close(s);
          s = -1;
        }
      }
      ::freeaddrinfo(found);
      if (s < 0) throw ETCPError("Cannot bind " + address + ":" + std::to_string(iPort) + ": " + reason);
      sockets.push_back(s);
    }
  } catch (...) {
    for (int s : sockets) ::close(s);
    throw;
  }
  fSockets = std::move(sockets);
  fAddresses = iAddresses;
  fWake = ::eventfd(0, EFD_CLOEXEC);
  fThread = std::make_unique<TSimpleThread>(true, [this] { ReceiveLoop(); }, ThreadName);
  fThread->SetWaitsOutsideClock();
  fThread->Start();
}

void TUDPServer::Stop() {
  if (fThread) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(fWake, &one, sizeof(one));
    fThread.reset();
  }
  for (int s : fSockets) ::close(s);
  fSockets.clear();
  fAddresses.clear();
  if (fWake >= 0) ::close(fWake);
  fWake = -1;
}

int TUDPServer::Port() const {
  if (fSockets.empty()) return 0;
  sockaddr_storage address{};
  socklen_t size = sizeof(address);
  if (::getsockname(fSockets.front(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  int port = 0;
  UDPServerAddressText(address, port);
  return port;
}

void TUDPServer::SendTo(const std::string& iHost, int iPort, const std::string& iBytes) {
  if (fSockets.empty()) throw ETCPError("Not listening");
  UDPServerSend(fSockets.front(), iHost, iPort, iBytes);
}

void TUDPServer::ReceiveLoop() {
  TSimpleThread* self = TSimpleThread::Current();
  std::vector<pollfd> polls;
  for (int s : fSockets) polls.push_back({s, POLLIN, 0});
  polls.push_back({fWake, POLLIN, 0});
  std::string buffer(65536, '\0');
  while (!self->Terminated()) {
    const int n = ::poll(polls.data(), polls.size(), -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (polls.back().revents & POLLIN)) break;
    for (size_t i = 0; i + 1 < polls.size(); ++i) {
      if (!(polls[i].revents & POLLIN)) continue;
      sockaddr_storage peer{};
      socklen_t size = sizeof(peer);
      const ssize_t got =
          ::recvfrom(polls[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), &size);
      if (got < 0) continue;
      TUDPDatagram datagram;
      datagram.Bytes.assign(buffer.data(), static_cast<size_t>(got));
      datagram.PeerIP = UDPServerAddressText(peer, datagram.PeerPort);
      datagram.LocalIP = fAddresses[i];
      try {
        if (OnDatagram) OnDatagram(datagram);
      } catch (...) {
        // A bad datagram never stops the server.
      }
    }
  }
}

void SendUDPDatagram(const std::string& iHost, int iPort, const std::string& iBytes, const std::string& iLocalIP) {
  addrinfo* found = UDPServerResolve(iHost, iPort, false);
  const int family = found->ai_family;
  ::freeaddrinfo(found);
  const int s = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw ETCPError(std::string("Cannot open a UDP socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
  try {
    if (!iLocalIP.empty()) {
      addrinfo* local = UDPServerResolve(iLocalIP, 0, true);
      const int bound = ::bind(s, local->ai_addr, local->ai_addrlen);
      const int error = errno;
      ::freeaddrinfo(local);
      if (bound != 0) throw ETCPError("Cannot send from " + iLocalIP + ": " + std::strerror(error));
    }
    UDPServerSend(s, iHost, iPort, iBytes);
  } catch (...) {
    ::close(s);
    throw;
  }
  ::close(s);
}

}  // namespace skarvel
