#pragma once
// JSON messages over TCP for scripts: each message is one JSON value followed
// by a NUL byte. Nothing received is executed; every message, and every
// connect and disconnect of a server client, goes to the remote's observers:
// MSG_JSONSERVER_CLIENTCONNECT / _CLIENTDISCONNECT with Data [client number],
// MSG_JSONSERVER_CLIENTDATA with Data [client number] and the message as
// ExtData, MSG_JSONCLIENT_DATA with the message as ExtData; the sender is the
// remote.
#include "Classes/objects/PersistentStorageInterface.h"
#include "Instance/remotes/NetworkRemotes.h"

namespace skarvel {

class IJSONServerRemote : public virtual IBaseTCPServerRemote {
public:
  static constexpr TGUID IID = "{3E8A1D49-5F2B-4C7E-A913-6D4B8E2F1A17}"_guid;
  // A number that matches no open connection sends nothing.
  virtual void SendTo(uint32_t iClient, const IPersistentStoragePtr& iData) = 0;
  virtual void Broadcast(const IPersistentStoragePtr& iData) = 0;
  virtual void BroadcastExcept(uint32_t iClient, const IPersistentStoragePtr& iData) = 0;
};

class IJSONClientRemote : public virtual ITCPRemote {
public:
  static constexpr TGUID IID = "{7D2C9F58-1A4E-4B3D-8C62-9E1F5A7B2C18}"_guid;
  virtual void Send(const IPersistentStoragePtr& iData) = 0;
};

// The bytes of one message: compact JSON with every non-ASCII character
// escaped, then NUL.
std::string JSONMessageBytes(const IPersistentStoragePtr& iData);
// A received message's bytes as a value (UTF-8, else Windows-1252); nullptr when it is no JSON.
IPersistentStoragePtr ParseJSONMessage(const std::string& iBytes);

// With a password, the first message of a connection must be the object
// {"AUTH": "<password>"}; any other first message ends the connection.
class TJSONServerRemote : public TBaseTCPServerRemote, public virtual IJSONServerRemote {
  SKARVEL_CLASS(TJSONServerRemote, TBaseTCPServerRemote)

public:
  static constexpr int DefaultMaxBuffer = 1024 * 1024;
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("JSONServer").Category("Network").Description("JSON Server");
    TFieldDeclarer<TJSONServerRemote> f(d);
    DeclarePort(f, 9303);
    f.Password("Password", &TJSONServerRemote::fPassword);
    f.Integer("MaxMessageSize", &TJSONServerRemote::fMaxBuffer, DefaultMaxBuffer);
  }
  using TBaseTCPServerRemote::TBaseTCPServerRemote;

  void SendTo(uint32_t iClient, const IPersistentStoragePtr& iData) override;
  void Broadcast(const IPersistentStoragePtr& iData) override;
  void BroadcastExcept(uint32_t iClient, const IPersistentStoragePtr& iData) override;

protected:
  bool HasPassword() override { return !fPassword.empty(); }
  void TakeSettings() override;
  void DoConnect(TTCPServer::TClient& iClient) override;
  // Until it has logged in, or without a password sent something.
  bool NewConnectionsWait() override { return true; }
  void DoDisconnect(TTCPServer::TClient& iClient) override;
  void DoExecute(TTCPServer::TClient& iClient) override;

  std::string fPassword;
  int fMaxBuffer = DefaultMaxBuffer;

private:
  // False when the connection is to end.
  bool HandleMessage(TTCPServer::TClient& iClient, const std::string& iBytes);
  void SendWhere(const IPersistentStoragePtr& iData, const std::function<bool(uint32_t)>& iTakes);
  std::string fActivePassword;  // under fSettingsMutex
  size_t fActiveMaxBuffer = DefaultMaxBuffer;
  TLoginRateLimiter fLimiter;
};

class TJSONClientRemote : public TBaseAsyncSimpleTCPClientRemote, public virtual IJSONClientRemote {
  SKARVEL_CLASS(TJSONClientRemote, TBaseAsyncSimpleTCPClientRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("JSONClient").Category("Network").Description("JSON Client");
    TFieldDeclarer<TJSONClientRemote> f(d);
    DeclarePort(f, 9303);
  }
  using TBaseAsyncSimpleTCPClientRemote::TBaseAsyncSimpleTCPClientRemote;
  void Send(const IPersistentStoragePtr& iData) override { SendString(JSONMessageBytes(iData)); }

protected:
  void DoDataAvailable() override;
};

}  // namespace skarvel
