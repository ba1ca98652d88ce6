#pragma once
// A loopback HTTP server for tests: every request gets one fixed response;
// the request lines are kept. Held, it answers only once released (a slow
// server), or after a minute at the latest.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skarvel::test {

// Answers every request on a loopback port with one fixed HTTP response.
class TOneResponseServer {
public:
  explicit TOneResponseServer(std::string iResponse) : fResponse(std::move(iResponse)) {
    fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length);
    fPort = ntohs(address.sin_port);
    ::listen(fSocket, 4);
    fThread = std::thread([this] {
      for (;;) {
        const int client = ::accept(fSocket, nullptr, nullptr);
        if (client < 0 || fStop) {
          if (client >= 0) ::close(client);
          return;
        }
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
        }
        {
          std::unique_lock<std::mutex> lock(fMutex);
          fRequests.push_back(request.substr(0, request.find("\r\n")));
          fReleased.wait_for(lock, std::chrono::minutes(1), [this] { return !fHeld || fStop; });
        }
        ::send(client, fResponse.data(), fResponse.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  ~TOneResponseServer() {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fStop = true;
    }
    fReleased.notify_all();
    ::shutdown(fSocket, SHUT_RDWR);
    ::close(fSocket);
    fThread.join();
  }
  std::string Host() const { return "http://127.0.0.1:" + std::to_string(fPort); }
  // Requests that come now wait for Release before they are answered.
  void Hold() {
    std::lock_guard<std::mutex> guard(fMutex);
    fHeld = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fHeld = false;
    }
    fReleased.notify_all();
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fRequests;
  }

private:
  std::string fResponse;
  int fSocket = -1;
  int fPort = 0;
  std::atomic<bool> fStop{false};
  std::thread fThread;
  std::mutex fMutex;
  std::condition_variable fReleased;
  bool fHeld = false;
  std::vector<std::string> fRequests;
};

}  // namespace skarvel::test
