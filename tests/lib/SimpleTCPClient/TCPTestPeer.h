#pragma once
// Loopback peers for network tests: a listener that hands out accepted
// connections, a client connection, and a bounded wait for what other
// threads do on the network (socket events are not on the clock).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Classes/core/Clock.h"
#include "lib/SimpleTCPClient/TCPConnection.h"

namespace skarvel::test {

using TTexts = std::vector<std::string>;

// Lets the clock's workers run and looks again until iCondition holds or
// iSeconds of real time went by; the result is iCondition's last answer.
inline bool WaitForNetwork(const std::function<bool()>& iCondition, double iSeconds = 10,
                           TVirtualClock* iClock = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(iSeconds);
  for (;;) {
    if (iClock) iClock->RunUntilIdle();
    if (iCondition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class TTestListener {
public:
  // Port 0 picks a free one; a given port is bound with address reuse.
  explicit TTestListener(int iPort = 0) {
    fSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(iPort));
    if (::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fSocket, 64) != 0)
      throw std::runtime_error("cannot listen on port " + std::to_string(iPort));
    socklen_t size = sizeof(address);
    ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &size);
    fPort = ntohs(address.sin_port);
  }
  ~TTestListener() { ::close(fSocket); }
  int Port() const { return fPort; }
  // The next connection within iSeconds, or nullptr.
  std::unique_ptr<TTCPConnection> Accept(double iSeconds = 10) {
    pollfd p{fSocket, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(iSeconds * 1000)) <= 0) return nullptr;
    const int s = ::accept4(fSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) return nullptr;
    return std::make_unique<TTCPConnection>(s);
  }

private:
  int fSocket = -1;
  int fPort = 0;
};

// A port that nobody has bound right now, for code under test to listen on
// later. It is drawn at random below the ephemeral range: a port the kernel
// handed out there (to a client, or to another test's "any port" probe) can
// be handed out again before the code under test binds it.
inline int FreeTestPort() {
  thread_local std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<int> range(20000, 31999);
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int port = range(random);
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    if (free) return port;
  }
  return TTestListener().Port();
}

inline std::unique_ptr<TTCPConnection> ConnectTestPeer(int iPort, const std::string& iHost = "127.0.0.1") {
  auto connection = std::make_unique<TTCPConnection>();
  connection->Connect(iHost, iPort, 5000);
  connection->SetReadTimeout(5000);
  return connection;
}

}  // namespace skarvel::test
