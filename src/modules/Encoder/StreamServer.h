#pragma once
// The built-in streaming server: listeners connect over HTTP and receive the
// encoder's output as it comes, each starting with a short burst of what was
// sent last. A listener that asks for ICY metadata ("Icy-MetaData: 1") gets a
// metadata block after every ICY_METAINT bytes of audio, carrying the current
// title. A listener that falls too far behind is dropped, so one slow client
// never holds up the encoder or the others.
//
// Strangers cannot exhaust it: listeners are bounded in total and per
// address, their descriptors count in the budget all servers share, a new
// connection's request is read alongside the others (one that stays silent
// delays no one and is dropped after RequestTimeoutMs), and when the
// process runs out of descriptors the accept thread sheds and pauses
// instead of spinning.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/ConnectionLimits.h"
#include "Classes/core/SimpleThread.h"
#include "modules/Encoder/StreamSocket.h"

namespace skarvel {

inline constexpr int ICY_METAINT = 16000;

// "StreamTitle='...';" padded to whole 16-byte blocks behind the length
// byte; quotes, ";" and line breaks of the title cannot end the field early.
std::string MakeIcyMetadataBlock(const std::string& iTitle);

class TStreamServer {
public:
  TStreamServer() = default;
  ~TStreamServer() { Stop(); }
  TStreamServer(const TStreamServer&) = delete;
  TStreamServer& operator=(const TStreamServer&) = delete;

  // Listeners (and connections still sending their request) in total and per
  // peer address. At a bound a connection that has not sent its request yet
  // gives way to the new one; without such a one the new one is refused with
  // "503 Service Unavailable". Set before Start.
  TConnectionLimits Limits;
  // How long a new connection may take to send its request, on the clock.
  int RequestTimeoutMs = 5000;
  // What the accept thread reports (refusals, running out of descriptors);
  // called on that thread. Set before Start.
  std::function<void(const std::string& iText)> OnError;

  // Listens on iAddress:iPort (empty address: every interface; port 0: any
  // free one) with the accept thread "EncoderServerThread"; EMessage when
  // the port cannot be had.
  void Start(const std::string& iAddress, int iPort, const TStreamInfo& iInfo);
  void Stop();
  int Port() const { return fPort; }
  // From the encoder's output thread.
  void Broadcast(const void* iData, size_t iLength);
  void SetTitle(const std::string& iTitle);
  int ClientCount();

private:
  struct TClient {
    TStreamSocket Socket;
    std::string Peer;
    TConnectionDescriptor Descriptor;
    bool Metadata = false;
    int UntilMeta = ICY_METAINT;
    std::string Pending;  // not yet taken by the socket
  };
  // A connection whose request is still arriving; the accept thread's own.
  struct TArrival {
    uint64_t ID = 0;
    std::unique_ptr<TClient> Client;
    std::string Request;
    int64_t Since = 0;  // clock tick of its accept
  };
  void AcceptLoop();
  // Takes one waiting connection; false when there was none (or accept
  // failed and the thread paused).
  bool AcceptOne(TAcceptBackoff& ioBackoff);
  // Makes room for a connection from iPeer: false when it is refused.
  bool Admit(const std::string& iPeer, TConnectionDescriptor& oDescriptor);
  // Reads what an arrival sent; false when it is to be dropped. Welcomes it
  // (and empties iArrival.Client) once its request is complete.
  bool ReadRequest(TArrival& ioArrival);
  void Welcome(std::unique_ptr<TClient> iClient, const std::string& iRequest);
  void Report(const std::string& iText);
  // Under fMutex; false when the client is to be dropped.
  bool Deliver(TClient& ioClient, const uint8_t* iData, size_t iLength);

  TStreamInfo fInfo;
  TListenSocket fListen;
  int fPort = 0;
  std::unique_ptr<TAcceptBackoff> fBackoff;
  std::unique_ptr<TSimpleThread> fThread;
  std::mutex fMutex;
  std::vector<std::unique_ptr<TClient>> fClients;
  std::string fBurst;
  std::string fTitle;
  std::vector<TArrival> fArrivals;
  uint64_t fNextID = 1;
  TConnectionRefusals fRefusals;
};

}  // namespace skarvel
