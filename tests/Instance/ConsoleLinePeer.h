#pragma once
// A console simulator's model on a line: a thread reads what the remote
// writes, hands it to the model (Model::Feed: bytes in, answers out) and
// writes the answers back; the test puts the console's surface events on the
// same line. The line is a serial line (socat) or a TCP connection the
// console accepts on loopback, one at a time.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Instance/SocatLine.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"

namespace skarvel::test {

// A console model on a line: a thread reads what the remote writes and
// writes the console's answers back; Send puts surface events on the line.
template <class Model>
class TConsolePeer {
public:
  using TRead = std::function<std::string()>;  // what arrived within a short wait ("" for nothing)
  using TWrite = std::function<void(const std::string&)>;

  TConsolePeer(Model& iModel, TRead iRead, TWrite iWrite)
      : fModel(iModel), fRead(std::move(iRead)), fWrite(std::move(iWrite)), fThread([this] { Run(); }) {}
  ~TConsolePeer() {
    fStop = true;
    fThread.join();
  }
  void Send(const std::string& iBytes) {
    std::lock_guard<std::mutex> guard(fWriteMutex);
    fWrite(iBytes);
  }

private:
  void Run() {
    while (!fStop) {
      const std::string bytes = fRead();
      if (bytes.empty()) continue;
      const std::string answer = fModel.Feed(bytes);
      if (!answer.empty()) Send(answer);
    }
  }
  Model& fModel;
  TRead fRead;
  TWrite fWrite;
  std::mutex fWriteMutex;
  std::atomic<bool> fStop{false};
  std::thread fThread;
};

// A console model behind a TCP port: accepts one connection at a time; Restart
// drops the connection and stops listening until Listen is called again.
template <class Model>
class TTCPConsole {
public:
  explicit TTCPConsole(Model& iModel, int iPort = 0) : fModel(iModel) { Listen(iPort); }
  ~TTCPConsole() { Stop(); }
  int Port() const { return fPort; }
  void Listen(int iPort) {
    fListener = std::make_unique<TTestListener>(iPort);
    fPort = fListener->Port();
    fStop = false;
    fAccept = std::thread([this] {
      while (!fStop) {
        auto connection = fListener->Accept(0.05);
        if (!connection) continue;
        std::lock_guard<std::mutex> guard(fMutex);
        fPeer.reset();
        fConnection = std::move(connection);
        TTCPConnection* c = fConnection.get();
        fPeer = std::make_unique<TConsolePeer<Model>>(
            fModel,
            [c]() -> std::string {
              try {
                if (c->WaitForData(20)) return c->ReadAvailable();
              } catch (const std::exception&) {
              }
              // a closed line reads nothing at once: no spinning on it
              if (!c->Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
              return {};
            },
            [c](const std::string& iBytes) {
              try {
                c->Write(iBytes);
              } catch (const std::exception&) {
              }
            });
        ++fConnections;
      }
    });
  }
  // Closes the connection and the port.
  void Stop() {
    fStop = true;
    if (fAccept.joinable()) fAccept.join();
    std::lock_guard<std::mutex> guard(fMutex);
    if (fConnection) fConnection->Disconnect();
    fPeer.reset();
    fConnection.reset();
    fListener.reset();
  }
  int Connections() const { return fConnections.load(); }
  bool Send(const std::string& iBytes) {
    std::lock_guard<std::mutex> guard(fMutex);
    if (!fPeer) return false;
    fPeer->Send(iBytes);
    return true;
  }

private:
  Model& fModel;
  std::unique_ptr<TTestListener> fListener;
  int fPort = 0;
  std::atomic<bool> fStop{false};
  std::atomic<int> fConnections{0};
  std::thread fAccept;
  std::mutex fMutex;
  std::unique_ptr<TTCPConnection> fConnection;
  std::unique_ptr<TConsolePeer<Model>> fPeer;
};

}  // namespace skarvel::test
