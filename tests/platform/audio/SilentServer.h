#pragma once
// A loopback server that takes every connection and then says nothing: no
// answer, no close, until it is told to let go, goes away, or has held on
// for iHoldFor of real time (a broken test then fails instead of hanging).
// It counts the connections it took.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skarvel::test {

class TSilentServer {
public:
  explicit TSilentServer(std::chrono::seconds iHoldFor = std::chrono::seconds(60)) {
    fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fSocket, 16);
    socklen_t length = sizeof address;
    ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length);
    fPort = ntohs(address.sin_port);
    const auto end = std::chrono::steady_clock::now() + iHoldFor;
    fThread = std::thread([this, end] {
      while (!fStop) {
        if (std::chrono::steady_clock::now() > end) {
          fHeldTooLong = true;
          LetGo();
        }
        pollfd pending{fSocket, POLLIN, 0};
        if (::poll(&pending, 1, 20) != 1) continue;
        const int client = ::accept(fSocket, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard lock(fMutex);
        fClients.push_back(client);
        ++fConnections;
        if (fHeldTooLong) LetGoLocked();
      }
    });
  }
  ~TSilentServer() {
    fStop = true;
    fThread.join();
    LetGo();
    ::close(fSocket);
  }
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;

  std::string Url(const std::string& iPath) const { return "http://127.0.0.1:" + std::to_string(fPort) + iPath; }
  int Connections() const { return fConnections.load(); }
  // Closes the connections taken so far: whoever still waits on one gives up.
  void LetGo() {
    std::lock_guard lock(fMutex);
    LetGoLocked();
  }
  // Whether it had to let go by itself.
  bool HeldTooLong() const { return fHeldTooLong.load(); }

private:
  void LetGoLocked() {
    for (int client : fClients) ::close(client);
    fClients.clear();
  }

  int fSocket = -1;
  int fPort = 0;
  std::atomic<bool> fStop{false};
  std::atomic<bool> fHeldTooLong{false};
  std::atomic<int> fConnections{0};
  std::mutex fMutex;
  std::vector<int> fClients;
  std::thread fThread;
};

}  // namespace skarvel::test
