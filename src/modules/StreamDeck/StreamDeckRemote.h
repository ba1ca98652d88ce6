#pragma once
// The Stream Deck plug-in talks to this remote over a WebSocket at "/ws":
// it reads and watches logic parameters to draw its keys ("req" and
// "state" messages) and asks for changes when a key is pressed ("set").
// A key that runs a command sets "Execute", whose commands pass the same
// filter as those of every network remote. Peers on other computers are
// served only when "AllowNetwork" is on, which needs a password that they
// give as the query parameter "password".
#include <memory>
#include <mutex>
#include <string>

#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/ParameterInfo.h"
#include "Instance/remotes/BaseRemote.h"
#include "Instance/remotes/NetworkSafety.h"

namespace skarvel {

class TSimpleRESTServer;
class TSimpleWSConnection;

class IStreamDeckRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{5B9E0D73-C2A4-4F18-9D6B-1E7A3C5F8D42}"_guid;
};
SKARVEL_REGISTER_INTERFACE(IStreamDeckRemote);

// One "state" message: "msg", "p", "v" in this order, non-ASCII escaped; a
// trigger or a value not set is null.
std::string StreamDeckStateMessage(const std::string& iID, const TParameterValue& iValue);

class TStreamDeckRemote : public TBaseRemote, public virtual IStreamDeckRemote {
  SKARVEL_CLASS(TStreamDeckRemote, TBaseRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("StreamDeck").Category("USB").Description("Elgato Stream Deck").ObserveLogicEngine(true);
    TFieldDeclarer<TStreamDeckRemote> f(d);
    f.Integer("Port", &TStreamDeckRemote::fPort, 10810).Change(0x1004);
    f.OnOff("AllowNetwork", &TStreamDeckRemote::fAllowNetwork, false).Change(0x1004);
    f.Password("Password", &TStreamDeckRemote::fPassword).Change(0x1004);
    f.String("AllowedCommands", &TStreamDeckRemote::fAllowedCommands).Change(0x1004);
  }
  explicit TStreamDeckRemote(IInstanceData& iInstance);
  ~TStreamDeckRemote() override;

  static constexpr const char* kEndpoint = "/ws";
  // The port listened on while on (the one the system chose for "Port" 0).
  int GetListeningPort() const;

protected:
  void BeforeDestruction() override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  // On the HTTP server's connection threads; they never take the remote's
  // lock and read only what DoTurnOn took while the server was stopped.
  bool MayConnect(const std::string& iPeerIP, const std::string& iPassword);
  void Connected(TSimpleWSConnection& iConnection);
  void TextReceived(TSimpleWSConnection& iConnection, const std::string& iText);
  void Log(TLogCategory iCategory, const std::string& iText);

  int fPort = 10810;
  bool fAllowNetwork = false;
  std::string fPassword;
  std::string fAllowedCommands;

  std::unique_ptr<TSimpleRESTServer> fHTTPServer;
  std::string fActiveDescription;
  std::string fActivePassword;
  std::unique_ptr<TNetworkCommandFilter> fFilter;
  TLoginRateLimiter fLimiter;
};

}  // namespace skarvel
