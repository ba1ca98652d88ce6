#include "modules/TCPRemote/JSONRemotes.h"

#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

struct TJSONServerClientData {
  std::string Buffer;
  bool Authenticated = false;
  std::string PeerIP;
};

}  // namespace

std::string JSONMessageBytes(const IPersistentStoragePtr& iData) {
  std::string bytes = iData ? iData->AsJSon(false, true) : std::string("null");
  bytes.push_back('\0');
  return bytes;
}

IPersistentStoragePtr ParseJSONMessage(const std::string& iBytes) {
  try {
    return JSONToPersistentStorage(IsValidUTF8(iBytes) ? iBytes : Windows1252ToUTF8(iBytes));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TJSONServerRemote::TakeSettings() {
  TBaseTCPServerRemote::TakeSettings();
  fActivePassword = fPassword;
  fActiveMaxBuffer = static_cast<size_t>(std::max(fMaxBuffer, 1));
}

void TJSONServerRemote::DoConnect(TTCPServer::TClient& iClient) {
  auto data = std::make_shared<TJSONServerClientData>();
  {
    std::lock_guard<std::mutex> guard(fSettingsMutex);
    data->Authenticated = fActivePassword.empty();
  }
  data->PeerIP = iClient.Link.PeerIP();
  // Gives way to newer connections of a full server until it has logged in,
  // or without a password until its first message.
  iClient.Waiting = true;
  iClient.Data = data;
  NotifyObserversData(MSG_JSONSERVER_CLIENTCONNECT, MakeVariantArray({iClient.ID}));
}

bool TJSONServerRemote::HandleMessage(TTCPServer::TClient& iClient, const std::string& iBytes) {
  auto data = std::static_pointer_cast<TJSONServerClientData>(iClient.Data);
  IPersistentStoragePtr message = ParseJSONMessage(iBytes);
  if (!data->Authenticated) {
    if (!fLimiter.MayTry(data->PeerIP)) return false;
    auto object = std::dynamic_pointer_cast<IPersistentObject>(message);
    std::string password;
    {
      std::lock_guard<std::mutex> guard(fSettingsMutex);
      password = fActivePassword;
    }
    if (!object || object->FindString("AUTH", std::string()) != password || !object->HasName("AUTH")) {
      const int64_t lock = fLimiter.Failed(data->PeerIP);
      LogRemote(Instance(), lcWarning, ActiveCaption(),
                "Failed login from " + data->PeerIP +
                    (lock > 0 ? "; its next attempt counts after " + std::to_string(lock) + " ms" : ""));
      return false;
    }
    fLimiter.Succeeded(data->PeerIP);
    data->Authenticated = true;
    iClient.Waiting = false;
    return true;
  }
  iClient.Waiting = false;
  if (message)
    NotifyObserversData(MSG_JSONSERVER_CLIENTDATA, MakeVariantArray({iClient.ID}), message);
  return true;
}

void TJSONServerRemote::DoExecute(TTCPServer::TClient& iClient) {
  auto data = std::static_pointer_cast<TJSONServerClientData>(iClient.Data);
  if (!iClient.Link.WaitForData(1000)) {
    if (!iClient.Link.Connected()) throw ETCPClosed("Connection closed");
    return;
  }
  data->Buffer += iClient.Link.ReadAvailable();
  size_t end;
  while ((end = data->Buffer.find('\0')) != std::string::npos) {
    const std::string message = data->Buffer.substr(0, end);
    data->Buffer.erase(0, end + 1);
    if (!HandleMessage(iClient, message)) throw ETCPClosed("Login failed");
  }
  size_t cap;
  {
    std::lock_guard<std::mutex> guard(fSettingsMutex);
    cap = fActiveMaxBuffer;
  }
  if (data->Buffer.size() > cap) {
    LogRemote(Instance(), lcWarning, ActiveCaption(),
              "Message from " + data->PeerIP + " exceeds " + std::to_string(cap) + " bytes, disconnected");
    data->Buffer.clear();
    throw ETCPLineTooLong("Message too long");
  }
}

void TJSONServerRemote::DoDisconnect(TTCPServer::TClient& iClient) {
  auto data = std::static_pointer_cast<TJSONServerClientData>(iClient.Data);
  // A peer may send one message without NUL and close.
  if (data && !data->Buffer.empty() && data->Authenticated) HandleMessage(iClient, data->Buffer);
  iClient.Data.reset();
  NotifyObserversData(MSG_JSONSERVER_CLIENTDISCONNECT, MakeVariantArray({iClient.ID}));
}

void TJSONServerRemote::SendWhere(const IPersistentStoragePtr& iData,
                                  const std::function<bool(uint32_t)>& iTakes) {
  const std::string bytes = JSONMessageBytes(iData);
  fServer.ForEach([&](TTCPServer::TClient& iEach) {
    // A connection that has not logged in yet hears nothing.
    auto data = std::static_pointer_cast<TJSONServerClientData>(iEach.Data);
    if (data && data->Authenticated && iTakes(iEach.ID)) iEach.Send(bytes);
  });
}

void TJSONServerRemote::SendTo(uint32_t iClient, const IPersistentStoragePtr& iData) {
  SendWhere(iData, [&](uint32_t iID) { return iID == iClient; });
}

void TJSONServerRemote::Broadcast(const IPersistentStoragePtr& iData) {
  SendWhere(iData, [](uint32_t) { return true; });
}

void TJSONServerRemote::BroadcastExcept(uint32_t iClient, const IPersistentStoragePtr& iData) {
  SendWhere(iData, [&](uint32_t iID) { return iID != iClient; });
}

void TJSONClientRemote::DoDataAvailable() {
  const std::string bytes = Connection().ReadUntil('\0');
  if (IPersistentStoragePtr message = ParseJSONMessage(bytes))
    NotifyObserversData(MSG_JSONCLIENT_DATA, nullptr, message);
}

}  // namespace skarvel
