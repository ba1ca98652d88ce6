#pragma once
// A listening TCP server: one accept thread per bound address and one thread
// per accepted connection, which runs the owner's handlers. Stop closes the
// listeners and every connection and returns when all threads have ended.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/ConnectionLimits.h"
#include "Classes/core/SimpleThread.h"
#include "lib/SimpleTCPClient/TCPConnection.h"

namespace skarvel {

class TTCPServer {
public:
  struct TClient {
    uint32_t ID = 0;
    TTCPConnection Link;
    // Serialises writers (the connection's own thread, senders from elsewhere).
    std::mutex WriteMutex;
    std::shared_ptr<void> Data;
    std::atomic<bool> Finished{false};
    // The owner sets it while the connection only waits for its peer (a
    // login not given yet): such a connection gives way to a new one when
    // the server is full.
    std::atomic<bool> Waiting{false};
    std::string Peer;
    TConnectionDescriptor Descriptor;
    std::unique_ptr<TSimpleThread> Thread;
    explicit TClient(int iSocket) : Link(iSocket) {}
    // Writes under the write lock; errors end only this connection.
    bool Send(const std::string& iBytes);
  };
  using TClientPtr = std::shared_ptr<TClient>;
  using THandler = std::function<void(TClient&)>;

  TTCPServer() = default;
  ~TTCPServer() { Stop(); }
  TTCPServer(const TTCPServer&) = delete;
  TTCPServer& operator=(const TTCPServer&) = delete;

  // Runs once per connection on its thread, before OnExecute.
  THandler OnConnect;
  // Called again and again while the connection lasts; ends it by raising
  // (ETCPClosed when the peer went).
  THandler OnExecute;
  // Runs once per connection on its thread, after the last OnExecute.
  THandler OnDisconnect;
  // What the accept threads could not do (the owner logs it).
  std::function<void(const std::string& iText)> OnError;
  std::string ThreadName = "TCPServer";
  // Connections in total and per peer address; a connection beyond them is
  // closed at once unless a waiting one gives way.
  TConnectionLimits Limits;
  // Sent to a connection that is refused for want of room (empty: nothing).
  std::string RefusalText;
  // New connections start as waiting (see TClient::Waiting) until the owner
  // says otherwise: for a server whose peers must log in first.
  bool NewConnectionsWait = false;

  // Binds every address on iPort (0: a free one) and starts accepting.
  // Raises ETCPError when an address cannot be bound; nothing listens then.
  void Start(const std::vector<std::string>& iAddresses, int iPort);
  void Stop();
  bool Listening() const { return !fListeners.empty(); }
  // The bound port of the first listener.
  int Port() const;
  // Every open connection, under the connection list's lock.
  void ForEach(const std::function<void(TClient&)>& iBody);
  size_t ClientCount();

private:
  struct TListener {
    int Socket = -1;
    // Its spare descriptor is taken in Start, before the thread runs.
    std::unique_ptr<TAcceptBackoff> Backoff;
    std::unique_ptr<TSimpleThread> Thread;
  };
  void AcceptLoop(int iSocket, TAcceptBackoff& ioBackoff);
  void RunClient(const TClientPtr& iClient);
  void ReapFinished();
  // Makes room for a connection from iPeer; false when it is refused.
  bool Admit(const std::string& iPeer, TConnectionDescriptor& oDescriptor);
  void CountRefusal();

  std::vector<TListener> fListeners;
  std::mutex fClientsMutex;
  std::list<TClientPtr> fClients;
  std::atomic<uint32_t> fNextID{1};
  std::atomic<bool> fStopping{false};
  TConnectionRefusals fRefusals;
};

}  // namespace skarvel
