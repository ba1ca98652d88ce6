#pragma once
// A loopback HTTP server for tests: every request gets one fixed response;
// the request lines are kept.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
          std::lock_guard<std::mutex> guard(fMutex);
          fRequests.push_back(request.substr(0, request.find("\r\n")));
        }
        ::send(client, fResponse.data(), fResponse.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  ~TOneResponseServer() {
    fStop = true;
    ::shutdown(fSocket, SHUT_RDWR);
    ::close(fSocket);
    fThread.join();
  }
  std::string Host() const { return "http://127.0.0.1:" + std::to_string(fPort); }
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
  std::vector<std::string> fRequests;
};

}  // namespace skarvel::test
