#pragma once
// The bases of remotes that talk to network peers: clients that connect out
// on the simple TCP client, and listening TCP servers. They write the
// connection's life to the system log behind the remote's caption and leave
// the protocol to their subclasses' hooks.
#include <memory>
#include <string>

#include "Classes/interfaces/SystemLogInterface.h"
#include "Instance/remotes/BaseRemote.h"
#include "lib/SimpleTCPClient/SimpleTCPClient.h"
#include "Instance/remotes/NetworkSafety.h"
#include "Instance/remotes/TCPServer.h"

namespace skarvel {

class INetworkClientRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{6B1F0C55-3E1A-4C55-A0F0-8C1B2D7E4A11}"_guid;
  virtual std::string GetHost() = 0;
  virtual void SetHost(const std::string& iValue) = 0;
  virtual int GetPort() = 0;
  virtual void SetPort(int iValue) = 0;
};

class ITCPRemote : public virtual INetworkClientRemote {
public:
  static constexpr TGUID IID = "{2C7A3E90-5D41-4B7E-9E22-7F0A6C3B5D12}"_guid;
  // Writes the bytes now, on the calling thread; raises without a connection.
  virtual void SendString(const std::string& iBytes) = 0;
  // The line as UTF-8 with CR LF.
  virtual void WriteLine(const std::string& iLine) = 0;
};

class IBaseTCPServerRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{8E2D6F11-7A3C-4E9B-B1D4-3C5E7A9B1F13}"_guid;
};

// Writes "<caption>: <text>" to the instance's system log.
void LogRemote(IInstanceData& iInstance, TLogCategory iCategory, const std::string& iCaption,
               const std::string& iText);

class TBaseNetworkClientRemote : public TBaseRemote, public virtual INetworkClientRemote {
  SKARVEL_CLASS(TBaseNetworkClientRemote, TBaseRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseNetworkClientRemote> f(d);
    f.String("Host", &TBaseNetworkClientRemote::fHost).Change(0x1004);
  }
  using TBaseRemote::TBaseRemote;
  std::string GetHost() override { return ReadField(fHost); }
  void SetHost(const std::string& iValue) override { WriteField(fHost, iValue); }
  int GetPort() override { return ReadField(fPort); }
  void SetPort(int iValue) override { WriteField(fPort, iValue); }

protected:
  // Concrete classes declare "Port" with their own default (12577 when they have none).
  template <class C>
  static void DeclarePort(TFieldDeclarer<C>& f, int iDefault = 12577) {
    f.Integer("Port", &C::fPort, iDefault).Change(0x1004);
  }

  std::string fHost;
  int fPort = 12577;
};

class TBaseTCPRemote : public TBaseNetworkClientRemote, public virtual ITCPRemote {
  SKARVEL_CLASS(TBaseTCPRemote, TBaseNetworkClientRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseTCPRemote> f(d);
    f.Integer("ReadTimeout", &TBaseTCPRemote::fReadTimeout, 0).Change(0x1004);
  }
  using TBaseNetworkClientRemote::TBaseNetworkClientRemote;
  void WriteLine(const std::string& iLine) override { SendString(iLine + "\r\n"); }

protected:
  int fReadTimeout = 0;
};

// A TCP client remote on the simple TCP client; the client's threads are named
// after the remote's class ID. Subclasses make the client in CreateTCPClient.
// The hooks run on the client's threads and must not take the remote's lock:
// switching off holds it while it waits for those threads.
class TBaseSimpleTCPClientRemote : public TBaseTCPRemote {
  SKARVEL_CLASS(TBaseSimpleTCPClientRemote, TBaseTCPRemote)

public:
  using TBaseTCPRemote::TBaseTCPRemote;
  ~TBaseSimpleTCPClientRemote() override;
  void SendString(const std::string& iBytes) override;
  void BeforeDestruction() override;
  TTCPConnectionState GetConnectionState() const { return fTCPClient ? fTCPClient->GetState() : csDisabled; }
  // For tests: the pause after failed attempts grows from iFirstMs to iMaxMs.
  void SetRetryDelays(int64_t iFirstMs, int64_t iMaxMs);

protected:
  virtual std::unique_ptr<TBaseSimpleTCPClient> CreateTCPClient() = 0;
  // On the connect thread.
  virtual void DoConnected() {}
  virtual void DoDisconnected() {}
  virtual void DoConnectionStateChange(TTCPConnectionState) {}
  virtual void DoTCPLog(TTCPLogLevel iLevel, const std::string& iText);
  virtual void DoTCPException(const std::exception& iException);

  void AfterMessageQueueCreated() override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  TBaseSimpleTCPClient& Client() { return *fTCPClient; }

  std::unique_ptr<TBaseSimpleTCPClient> fTCPClient;
  std::string fLogCaption;
};

class TBaseAsyncSimpleTCPClientRemote : public TBaseSimpleTCPClientRemote {
  SKARVEL_CLASS(TBaseAsyncSimpleTCPClientRemote, TBaseSimpleTCPClientRemote)

public:
  using TBaseSimpleTCPClientRemote::TBaseSimpleTCPClientRemote;

protected:
  std::unique_ptr<TBaseSimpleTCPClient> CreateTCPClient() override;
  // On the read thread: read from the connection (a line, bytes) and act;
  // called again as soon as it returns.
  virtual void DoDataAvailable() {}
  TTCPConnection& Connection() { return fTCPClient->Connection(); }
};

class TBaseBufferedAsyncSimpleTCPClientRemote : public TBaseSimpleTCPClientRemote {
  SKARVEL_CLASS(TBaseBufferedAsyncSimpleTCPClientRemote, TBaseSimpleTCPClientRemote)

public:
  using TBaseSimpleTCPClientRemote::TBaseSimpleTCPClientRemote;

protected:
  std::unique_ptr<TBaseSimpleTCPClient> CreateTCPClient() override;
  virtual void DoDataReceived(const std::string&) {}
  virtual void DoNoDataReceived() {}
};

// ---------------------------------------------------------------- servers

// A listening TCP remote: binds the loopback interface unless "BindIP" names
// others, which it does only when HasPassword(); runs one thread per
// connection, within "MaxConnections" and "MaxConnectionsPerPeer". A
// connection that has not logged in yet gives way to a new one when full.
class TBaseTCPServerRemote : public TBaseRemote, public virtual IBaseTCPServerRemote {
  SKARVEL_CLASS(TBaseTCPServerRemote, TBaseRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseTCPServerRemote> f(d);
    f.String("BindIP", &TBaseTCPServerRemote::fBindIP).Change(0x1004);
    // Bounds on the open connections, in total and per peer address (0: none).
    f.Integer("MaxConnections", &TBaseTCPServerRemote::fMaxConnections, 256).Change(0x1004);
    f.Integer("MaxConnectionsPerPeer", &TBaseTCPServerRemote::fMaxConnectionsPerPeer, 64).Change(0x1004);
  }
  using TBaseRemote::TBaseRemote;
  ~TBaseTCPServerRemote() override;
  void BeforeDestruction() override;
  // The port listened on while on (the configured one, or the one the system gave for 0).
  int GetListeningPort() const { return fServer.Port(); }
  size_t GetClientCount() { return fServer.ClientCount(); }
  // The log line of a switch-on: every address with the port, and for this
  // computer alone what opens it to others.
  static std::string ListeningText(const std::vector<std::string>& iAddresses, int iPort, bool iHasPassword);

protected:
  template <class C>
  static void DeclarePort(TFieldDeclarer<C>& f, int iDefault) {
    f.Integer("Port", &C::fPort, iDefault).Change(0x1004);
  }
  virtual bool HasPassword() { return false; }
  // Whether a new connection may give way to a newer one of a full server
  // from its accept on, until its handlers say otherwise (TClient::Waiting):
  // by default while a password is still to be given.
  virtual bool NewConnectionsWait() { return HasPassword(); }
  // Connection threads never take the remote's lock (switching off holds it
  // while it waits for them): they read what TakeSettings copied, under
  // fSettingsMutex. Called under the object's lock at switch-on and at the
  // end of every update.
  virtual void TakeSettings() { fActiveCaption = GetCaption(); }
  void DoUpdate() override;
  std::string ActiveCaption() {
    std::lock_guard<std::mutex> guard(fSettingsMutex);
    return fActiveCaption;
  }
  virtual void DoConnect(TTCPServer::TClient&) {}
  virtual void DoDisconnect(TTCPServer::TClient&) {}
  // Called again and again on the connection's thread while it lasts.
  virtual void DoExecute(TTCPServer::TClient& iClient) = 0;

  void DoTurnOn() override;
  void DoTurnOff() override;
  // Sends to every open connection.
  void SendToAll(const std::string& iBytes);

  int fPort = 0;
  std::string fBindIP;
  int fMaxConnections = 256;
  int fMaxConnectionsPerPeer = 64;
  std::mutex fSettingsMutex;
  std::string fActiveCaption;
  TTCPServer fServer;
};

}  // namespace skarvel
