#include "Instance/remotes/TCPServer.h"

#include "Classes/core/Clock.h"
#include "Classes/core/PeerAddress.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace skarvel {

namespace {

// A socket bound and listening on the address (numeric or a name) and port.
int TCPServerListen(const std::string& iAddress, int iPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(iPort);
  if (const int error = ::getaddrinfo(iAddress.c_str(), port.c_str(), &hints, &found); error != 0)
    throw ETCPError("Cannot bind " + iAddress + ":" + port + ": " + ::gai_strerror(error));
  std::string reason = "no address";
  int result = -1;
  for (addrinfo* a = found; a && result < 0; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      reason = std::strerror(errno);
      continue;
    }
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (a->ai_family == AF_INET6) ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    if (::bind(s, a->ai_addr, a->ai_addrlen) != 0 || ::listen(s, 256) != 0) {
      reason = std::strerror(errno);
      ::close(s);
      continue;
    }
    result = s;
  }
  ::freeaddrinfo(found);
  if (result < 0) throw ETCPError("Cannot bind " + iAddress + ":" + port + ": " + reason);
  return result;
}

}  // namespace

bool TTCPServer::TClient::Send(const std::string& iBytes) {
  std::lock_guard<std::mutex> guard(WriteMutex);
  try {
    Link.Write(iBytes);
    return true;
  } catch (const std::exception&) {
    Link.Disconnect();
    return false;
  }
}

void TTCPServer::Start(const std::vector<std::string>& iAddresses, int iPort) {
  Stop();
  fStopping = false;
  std::vector<int> sockets;
  try {
    for (const std::string& address : iAddresses) {
      // With port 0 every address gets the port the first one was given.
      const int port = iPort == 0 && !sockets.empty() ? LocalAddressOf(sockets.front()).Port : iPort;
      sockets.push_back(TCPServerListen(address, port));
    }
  } catch (...) {
    for (int s : sockets) ::close(s);
    throw;
  }
  for (int s : sockets) {
    TListener listener;
    listener.Socket = s;
    listener.Backoff = std::make_unique<TAcceptBackoff>();
    listener.Thread = std::make_unique<TSimpleThread>(
        true, [this, s, backoff = listener.Backoff.get()] { AcceptLoop(s, *backoff); }, ThreadName + " Listener");
    listener.Thread->SetWaitsOutsideClock();
    listener.Thread->Start();
    fListeners.push_back(std::move(listener));
  }
}

int TTCPServer::Port() const { return fListeners.empty() ? 0 : LocalAddressOf(fListeners.front().Socket).Port; }

void TTCPServer::Stop() {
  fStopping = true;
  for (TListener& listener : fListeners) {
    ::shutdown(listener.Socket, SHUT_RDWR);  // ends the accept
    listener.Thread.reset();
    ::close(listener.Socket);
  }
  fListeners.clear();
  std::list<TClientPtr> clients;
  {
    std::lock_guard<std::mutex> guard(fClientsMutex);
    for (auto& client : fClients) client->Link.Disconnect();
    clients.swap(fClients);
  }
  for (auto& client : clients) client->Thread.reset();
}

void TTCPServer::AcceptLoop(int iSocket, TAcceptBackoff& ioBackoff) {
  TSimpleThread* self = TSimpleThread::Current();
  std::string report;
  while (!self->Terminated() && !fStopping) {
    const int s = ::accept4(iSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) {
      const int error = errno;
      if (fStopping || self->Terminated()) break;
      if (error == EINTR || error == ECONNABORTED || error == EAGAIN) continue;
      // A listener that was closed under it: nothing more will come.
      if (error == EBADF || error == EINVAL || error == ENOTSOCK) break;
      // Out of descriptors, or a network error the next accept may not have:
      // a pause, never a spin, and one report per episode.
      const int pause =
          TAcceptBackoff::IsExhaustion(error) ? ioBackoff.Failed(iSocket, error, report) : TAcceptBackoff::PauseMs;
      if (!report.empty() && OnError) OnError(report);
      self->WaitForEvent(pause);
      continue;
    }
    ioBackoff.Succeeded(report);
    if (!report.empty() && OnError) OnError(report);
    ReapFinished();
    auto client = std::make_shared<TClient>(s);
    client->Peer = client->Link.PeerIP();
    client->Waiting = NewConnectionsWait;
    if (!Admit(client->Peer, client->Descriptor)) {
      if (!RefusalText.empty()) ::send(s, RefusalText.data(), RefusalText.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      client->Link.Disconnect();
      CountRefusal();
      continue;
    }
    client->ID = fNextID++;
    client->Link.SetNoDelay(true);
    client->Link.SetSendTimeout(5000);
    std::lock_guard<std::mutex> guard(fClientsMutex);
    if (fStopping) break;  // the client's socket closes with it
    client->Thread = std::make_unique<TSimpleThread>(
        true, [this, weak = std::weak_ptr<TClient>(client)] {
          if (TClientPtr c = weak.lock()) RunClient(c);
        },
        ThreadName + " " + client->Peer);
    client->Thread->SetWaitsOutsideClock();
    fClients.push_back(client);
    client->Thread->Start();
  }
}

bool TTCPServer::Admit(const std::string& iPeer, TConnectionDescriptor& oDescriptor) {
  std::lock_guard<std::mutex> guard(fClientsMutex);
  std::vector<TConnectionAdmission::TEntry> open;
  open.reserve(fClients.size());
  for (const auto& client : fClients)
    if (!client->Finished)
      open.push_back({client->ID, client->Peer, client->Waiting.load(), static_cast<int64_t>(client->ID)});
  uint64_t evict = 0;
  const auto verdict = TConnectionAdmission(Limits).Admit(open, iPeer, oDescriptor, evict);
  for (const auto& client : fClients)
    if (evict != 0 && client->ID == evict) {
      client->Waiting = false;
      client->Link.Disconnect();
    }
  return verdict != TConnectionAdmission::cvRefuse;
}

void TTCPServer::CountRefusal() {
  const std::string report = fRefusals.Count(TickCount64(), Limits);
  if (!report.empty() && OnError) OnError(report);
}

void TTCPServer::RunClient(const TClientPtr& iClient) {
  TSimpleThread* self = TSimpleThread::Current();
  bool connected = false;
  try {
    if (OnConnect) OnConnect(*iClient);
    connected = true;
    while (!self->Terminated() && !fStopping) OnExecute(*iClient);
  } catch (...) {
    // The connection ends; the server keeps listening.
  }
  iClient->Link.Disconnect();
  if (connected && OnDisconnect) {
    try {
      OnDisconnect(*iClient);
    } catch (...) {
    }
  }
  iClient->Finished = true;
}

void TTCPServer::ReapFinished() {
  std::list<TClientPtr> finished;
  {
    std::lock_guard<std::mutex> guard(fClientsMutex);
    for (auto it = fClients.begin(); it != fClients.end();) {
      if ((*it)->Finished) {
        finished.push_back(*it);
        it = fClients.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& client : finished) client->Thread.reset();
}

void TTCPServer::ForEach(const std::function<void(TClient&)>& iBody) {
  std::lock_guard<std::mutex> guard(fClientsMutex);
  for (auto& client : fClients)
    if (!client->Finished) iBody(*client);
}

size_t TTCPServer::ClientCount() {
  std::lock_guard<std::mutex> guard(fClientsMutex);
  size_t count = 0;
  for (auto& client : fClients) count += client->Finished ? 0 : 1;
  return count;
}

}  // namespace skarvel
