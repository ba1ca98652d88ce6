#pragma once
// The remotes that carry the command language over TCP, one command text per
// line: the server accepts other programs, the client connects out. Both know
// a password handshake ("AUTH <password>") and a command prefix.
#include "Instance/remotes/NetworkRemotes.h"

namespace skarvel {

class ITCPServerRemote : public virtual IBaseTCPServerRemote {
public:
  static constexpr TGUID IID = "{C4B1E7A2-9D3F-4A61-8E55-1B7C9D2E3F14}"_guid;
  // To every open connection, authenticated or not.
  virtual void SendString(const std::string& iBytes) = 0;
  virtual void WriteLine(const std::string& iLine) = 0;
};

class ITCPClientRemote : public virtual ITCPRemote {
public:
  static constexpr TGUID IID = "{5A9E2C13-6B7D-4F80-9C21-4D8E1F3A5B15}"_guid;
};

// Turns received lines into commands: authentication, prefix, allow-list.
// One per connection; the settings are those valid when it began.
class TCommandLineSession {
public:
  struct TSettings {
    std::string Password;
    std::string CommandPrefix;
    std::string AllowedCommands;
  };
  // lrAuthRequired: a line before the login; lrAuthFailed: a wrong password;
  // lrAuthLocked: a password not compared while the peer is locked out.
  enum TResult { lrCommand, lrIgnored, lrAuthOK, lrAuthRequired, lrAuthFailed, lrAuthLocked };

  TCommandLineSession(TSettings iSettings, bool iChecksPassword)
      : fSettings(std::move(iSettings)), fFilter(fSettings.AllowedCommands),
        fAuthenticated(!iChecksPassword || fSettings.Password.empty()) {}
  // oCommand receives the command text of an accepted line; oLockMs the
  // lock-out a failure started or the time a locked-out peer must still wait.
  TResult Handle(const std::string& iLine, std::string& oCommand, TLoginRateLimiter* iLimiter,
                 const std::string& iPeer, int64_t* oLockMs = nullptr);
  const TNetworkCommandFilter& Filter() const { return fFilter; }
  bool Authenticated() const { return fAuthenticated; }

private:
  TSettings fSettings;
  TNetworkCommandFilter fFilter;
  bool fAuthenticated;
};

// Lines as 7-bit ASCII: every other byte becomes "?".
std::string ToASCII7(const std::string& iText);

class TTCPServerRemote : public TBaseTCPServerRemote, public virtual ITCPServerRemote {
  SKARVEL_CLASS(TTCPServerRemote, TBaseTCPServerRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TCPServer").Category("Network").Description("TCP Server");
    TFieldDeclarer<TTCPServerRemote> f(d);
    DeclarePort(f, 9302);
    f.Password("Password", &TTCPServerRemote::fPassword);
    f.String("CommandPrefix", &TTCPServerRemote::fCommandPrefix);
    f.String("AllowedCommands", &TTCPServerRemote::fAllowedCommands);
  }
  using TBaseTCPServerRemote::TBaseTCPServerRemote;

  void SendString(const std::string& iBytes) override { SendToAll(iBytes); }
  void WriteLine(const std::string& iLine) override { SendToAll(ToASCII7(iLine) + "\r\n"); }

protected:
  bool HasPassword() override { return !fPassword.empty(); }
  void TakeSettings() override;
  void DoConnect(TTCPServer::TClient& iClient) override;
  // Until it has logged in, or without a password sent something.
  bool NewConnectionsWait() override { return true; }
  void DoDisconnect(TTCPServer::TClient& iClient) override;
  void DoExecute(TTCPServer::TClient& iClient) override;

  std::string fPassword;
  std::string fCommandPrefix;
  std::string fAllowedCommands;

private:
  TCommandLineSession::TSettings fActiveSettings;  // under fSettingsMutex
  TLoginRateLimiter fLimiter;
};

class TTCPClientRemote : public TBaseAsyncSimpleTCPClientRemote, public virtual ITCPClientRemote {
  SKARVEL_CLASS(TTCPClientRemote, TBaseAsyncSimpleTCPClientRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TCPClient").Category("Network").Description("TCP Client");
    TFieldDeclarer<TTCPClientRemote> f(d);
    DeclarePort(f, 9303);
    f.Password("Password", &TTCPClientRemote::fPassword).Change(0x1004);
    f.String("CommandPrefix", &TTCPClientRemote::fCommandPrefix).Change(0x1004);
    f.OnOff("DummyMode", &TTCPClientRemote::fDummyMode, false).Change(0x1004);
    f.String("AllowedCommands", &TTCPClientRemote::fAllowedCommands).Change(0x1004);
  }
  using TBaseAsyncSimpleTCPClientRemote::TBaseAsyncSimpleTCPClientRemote;

protected:
  void DoTurnOn() override;
  void DoConnected() override;
  void DoDataAvailable() override;

  std::string fPassword;
  std::string fCommandPrefix;
  bool fDummyMode = false;
  std::string fAllowedCommands;

private:
  // Taken at switch-on, read by the client's threads.
  std::mutex fSessionMutex;
  TCommandLineSession::TSettings fSession;
  bool fSessionDummy = false;
};

}  // namespace skarvel
