#pragma once
// The built-in streaming server: listeners connect over HTTP and receive the
// encoder's output as it comes, each starting with a short burst of what was
// sent last. A listener that asks for ICY metadata ("Icy-MetaData: 1") gets a
// metadata block after every ICY_METAINT bytes of audio, carrying the current
// title. A listener that falls too far behind is dropped, so one slow client
// never holds up the encoder or the others.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    bool Metadata = false;
    int UntilMeta = ICY_METAINT;
    std::string Pending;  // not yet taken by the socket
  };
  void AcceptLoop();
  void Welcome(std::unique_ptr<TClient> iClient);
  // Under fMutex; false when the client is to be dropped.
  bool Deliver(TClient& ioClient, const uint8_t* iData, size_t iLength);

  TStreamInfo fInfo;
  TListenSocket fListen;
  int fPort = 0;
  std::unique_ptr<TSimpleThread> fThread;
  std::mutex fMutex;
  std::vector<std::unique_ptr<TClient>> fClients;
  std::string fBurst;
  std::string fTitle;
};

}  // namespace skarvel
