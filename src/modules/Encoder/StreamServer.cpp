#include "modules/Encoder/StreamServer.h"

#include <algorithm>
#include <cstring>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

constexpr size_t STREAM_SERVER_BURST = 4000;
constexpr size_t STREAM_SERVER_BACKLOG = 40000;  // bytes a listener may fall behind before it is dropped

std::string StreamServerHeaderValue(const std::string& iValue) {
  std::string result;
  for (char c : iValue)
    if (c != '\r' && c != '\n') result += c;
  return result;
}

}  // namespace

std::string MakeIcyMetadataBlock(const std::string& iTitle) {
  std::string title;
  for (char c : iTitle) {
    if (c == '\r' || c == '\n') {
      title += ' ';
    } else if (c == '\'' || c == ';' || c == '\\') {
      title += '\\';
      title += c;
    } else {
      title += c;
    }
  }
  std::string text = "StreamTitle='" + title + "';";
  // The length byte counts 16-byte blocks: at most 255 of them.
  if (text.size() > 255 * 16) text.resize(255 * 16);
  const size_t blocks = (text.size() + 15) / 16;
  text.resize(blocks * 16, '\0');
  return std::string(1, static_cast<char>(blocks)) + text;
}

void TStreamServer::Start(const std::string& iAddress, int iPort, const TStreamInfo& iInfo) {
  Stop();
  fInfo = iInfo;
  fListen.Listen(iAddress, iPort);
  fPort = fListen.Port();
  fThread = std::make_unique<TSimpleThread>(true, [this] { AcceptLoop(); }, "EncoderServerThread");
  fThread->SetWaitsOutsideClock();
  fThread->Start();
}

void TStreamServer::Stop() {
  fThread.reset();
  fListen.Close();
  std::lock_guard lock(fMutex);
  fClients.clear();
  fBurst.clear();
}

void TStreamServer::AcceptLoop() {
  while (!TSimpleThread::Current()->Terminated()) {
    const int fd = fListen.Accept(200);
    if (fd < 0) continue;
    auto client = std::make_unique<TClient>();
    client->Socket = TStreamSocket(fd);
    try {
      Welcome(std::move(client));
    } catch (...) {
      // A listener that cannot be welcomed is simply not served.
    }
  }
}

void TStreamServer::Welcome(std::unique_ptr<TClient> iClient) {
  std::string request;
  if (!iClient->Socket.ReadHead(request, 5000)) return;
  const std::string lower = LowerCaseASCII(request);
  iClient->Metadata = lower.find("icy-metadata: 1") != std::string::npos ||
                      lower.find("icy-metadata:1") != std::string::npos;
  std::string head = "HTTP/1.0 200 OK\r\nContent-Type: " + StreamServerHeaderValue(fInfo.ContentType) +
                     "\r\nCache-Control: no-cache\r\nicy-name: " + StreamServerHeaderValue(fInfo.Name) +
                     "\r\nicy-genre: " + StreamServerHeaderValue(fInfo.Genre) +
                     "\r\nicy-url: " + StreamServerHeaderValue(fInfo.URL) +
                     "\r\nicy-description: " + StreamServerHeaderValue(fInfo.Description) +
                     "\r\nicy-br: " + std::to_string(fInfo.Bitrate) + "\r\n";
  if (iClient->Metadata) head += "icy-metaint: " + std::to_string(ICY_METAINT) + "\r\n";
  head += "\r\n";
  if (!iClient->Socket.SendAll(head, 5000)) return;
  std::lock_guard lock(fMutex);
  if (!Deliver(*iClient, reinterpret_cast<const uint8_t*>(fBurst.data()), fBurst.size())) return;
  fClients.push_back(std::move(iClient));
}

bool TStreamServer::Deliver(TClient& ioClient, const uint8_t* iData, size_t iLength) {
  while (iLength > 0) {
    size_t n = iLength;
    if (ioClient.Metadata) n = std::min(n, static_cast<size_t>(ioClient.UntilMeta));
    ioClient.Pending.append(reinterpret_cast<const char*>(iData), n);
    iData += n;
    iLength -= n;
    if (ioClient.Metadata) {
      ioClient.UntilMeta -= static_cast<int>(n);
      if (ioClient.UntilMeta == 0) {
        ioClient.Pending += MakeIcyMetadataBlock(fTitle);
        ioClient.UntilMeta = ICY_METAINT;
      }
    }
  }
  const long sent = ioClient.Socket.SendSome(ioClient.Pending.data(), ioClient.Pending.size());
  if (sent < 0) return false;
  ioClient.Pending.erase(0, static_cast<size_t>(sent));
  return ioClient.Pending.size() <= STREAM_SERVER_BACKLOG;
}

void TStreamServer::Broadcast(const void* iData, size_t iLength) {
  const auto* data = static_cast<const uint8_t*>(iData);
  std::lock_guard lock(fMutex);
  fClients.erase(std::remove_if(fClients.begin(), fClients.end(),
                                [&](const std::unique_ptr<TClient>& c) { return !Deliver(*c, data, iLength); }),
                 fClients.end());
  fBurst.append(reinterpret_cast<const char*>(data), iLength);
  if (fBurst.size() > STREAM_SERVER_BURST) fBurst.erase(0, fBurst.size() - STREAM_SERVER_BURST);
}

void TStreamServer::SetTitle(const std::string& iTitle) {
  std::lock_guard lock(fMutex);
  fTitle = iTitle;
}

int TStreamServer::ClientCount() {
  std::lock_guard lock(fMutex);
  return static_cast<int>(fClients.size());
}

}  // namespace skarvel
