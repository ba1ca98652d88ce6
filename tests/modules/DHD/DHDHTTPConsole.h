/*
 * Serves HTTP on one background thread, one connection at a time. Run reads the request line, the
 * headers and as many body bytes as Content-Length gives, records the request, and then writes
 * what the answerer returns. The request is recorded before the answer goes out, so a client that
 * has its answer finds the request in Requests().
 */
#pragma once
// A DHD console's HTTP interface on loopback: every request written down and
// answered by the test's answer (200 "OK" without one); keep-alive
// connections are served one request after the other.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes/text/Tools.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"

namespace skarvel::test {

class TDHDHTTPConsole {
public:
  struct TRequest {
    std::string Method, Target, ContentType, Body;
  };
  struct TAnswer {
    int Status = 200;
    std::string ContentType = "text/plain";
    std::string Body = "OK";
  };
  using TAnswerer = std::function<TAnswer(const TRequest& iRequest)>;

  explicit TDHDHTTPConsole(TAnswerer iAnswerer = nullptr) : fAnswerer(std::move(iAnswerer)), fThread([this] { Run(); }) {}
  ~TDHDHTTPConsole() {
    // The flag is looked at between connections, so a connection still open is served to its end
    // first.
    fStop = true;
    fThread.join();
  }
  int Port() const { return fListener.Port(); }
  std::vector<TRequest> Requests() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fRequests;
  }

private:
  void Run() {
    while (!fStop) {
      // Waits briefly and gives null without a client, so that fStop is looked at again.
      auto connection = fListener.Accept(0.05);
      if (!connection) continue;
      try {
        for (;;) {
          TRequest request;
          const std::string line = connection->ReadLn();
          request.Method = line.substr(0, line.find(' '));
          // Takes what stands between the first and the last space: "GET /x HTTP/1.1" gives "/x".
          request.Target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
          size_t length = 0;
          for (std::string header; !(header = connection->ReadLn()).empty();) {
            // HTTP header names may come in any case.
            const std::string name = LowerCaseASCII(header.substr(0, header.find(':')));
            const std::string value = Trim(header.substr(header.find(':') + 1));
            if (name == "content-length") length = std::stoul(value);
            if (name == "content-type") request.ContentType = value;
          }
          if (length) request.Body = connection->Read(length);
          {
            std::lock_guard<std::mutex> guard(fMutex);
            fRequests.push_back(request);
          }
          // Runs on this thread without the lock, so an answerer may call Requests().
          const TAnswer answer = fAnswerer ? fAnswerer(request) : TAnswer{};
          connection->Write("HTTP/1.1 " + std::to_string(answer.Status) + (answer.Status == 200 ? " OK" : " Error") +
                            "\r\nContent-Length: " + std::to_string(answer.Body.size()) +
                            "\r\nContent-Type: " + answer.ContentType + "\r\n\r\n" + answer.Body);
        }
      } catch (const std::exception&) {
        // the client closed the connection
      }
    }
  }
  TAnswerer fAnswerer;
  TTestListener fListener;
  std::atomic<bool> fStop{false};
  std::mutex fMutex;
  std::vector<TRequest> fRequests;
  // The last member, so that everything Run uses exists before the thread starts.
  std::thread fThread;
};

}  // namespace skarvel::test
