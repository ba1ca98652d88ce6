#pragma once
// The base of remotes that listen for UDP datagrams, and the command server
// on it: one command text per datagram.
#include "Instance/remotes/NetworkRemotes.h"
#include "Instance/remotes/UDPServer.h"

namespace skarvel {

class IUDPServerRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{9F3D5B27-1C8E-4A9D-B6E3-2E5F7A1C4B16}"_guid;
};

// Binds the loopback interface unless "BindIP" names others, which it does
// only when HasPassword(). Concrete classes declare "Port" with their default.
class TBaseUDPServerRemote : public TBaseRemote {
  SKARVEL_CLASS(TBaseUDPServerRemote, TBaseRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseUDPServerRemote> f(d);
    f.String("BindIP", &TBaseUDPServerRemote::fBindIP).Change(0x1004);
  }
  using TBaseRemote::TBaseRemote;
  ~TBaseUDPServerRemote() override { fServer.Stop(); }
  void BeforeDestruction() override;
  int GetListeningPort() const { return fServer.Port(); }

protected:
  template <class C>
  static void DeclarePort(TFieldDeclarer<C>& f, int iDefault) {
    f.Integer("Port", &C::fPort, iDefault).Change(0x1004);
  }
  virtual bool HasPassword() { return false; }
  // On the receive thread, one datagram at a time.
  virtual void DoUDPRead(const TUDPDatagram& iDatagram) = 0;
  void DoTurnOn() override;
  void DoTurnOff() override;

  int fPort = 9303;
  std::string fBindIP;
  TUDPServer fServer;
};

// One datagram is one command text (UTF-8). With a password, the datagram's
// first line must be "AUTH <password>"; the text follows on the next line.
class TUDPServerRemote : public TBaseUDPServerRemote, public virtual IUDPServerRemote {
  SKARVEL_CLASS(TUDPServerRemote, TBaseUDPServerRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("UDPServer").Category("Network").Description("UDP Server");
    TFieldDeclarer<TUDPServerRemote> f(d);
    DeclarePort(f, 9303);
    f.Password("Password", &TUDPServerRemote::fPassword).Change(0x1004);
    f.String("AllowedCommands", &TUDPServerRemote::fAllowedCommands).Change(0x1004);
  }
  using TBaseUDPServerRemote::TBaseUDPServerRemote;

protected:
  bool HasPassword() override { return !fPassword.empty(); }
  void DoTurnOn() override;
  void DoUDPRead(const TUDPDatagram& iDatagram) override;

  std::string fPassword;
  std::string fAllowedCommands;

private:
  // Taken at switch-on for the receive thread.
  std::string fActivePassword;
  std::string fCaption;
  std::unique_ptr<TNetworkCommandFilter> fFilter;
  TLoginRateLimiter fLimiter;
};

}  // namespace skarvel
