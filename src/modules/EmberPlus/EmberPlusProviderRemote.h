#pragma once
// The program as an Ember+ provider: a TCP server that publishes the logic
// engine's parameters ("State/On Air" becomes node "State" with parameter
// "On Air") for consoles and control systems to browse, follow and, unless
// the remote is read-only, change.
#include <memory>

#include "lib/emberplus/EmberPlusProvider.h"
#include "modules/EmberPlus/EmberPlusInterfaces.h"

namespace skarvel {

class TEmberPlusProviderRemote : public TBaseTCPServerRemote, public virtual IEmberPlusProviderRemote {
  SKARVEL_CLASS(TEmberPlusProviderRemote, TBaseTCPServerRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EmberPlusProvider").Category("Ember+").Description("Ember+ Provider").ObserveLogicEngine(true);
    TFieldDeclarer<TEmberPlusProviderRemote> f(d);
    DeclarePort(f, 9000);
    f.Boolean("ReadOnly", &TEmberPlusProviderRemote::fReadOnly, false).Change(0x1004);
  }
  explicit TEmberPlusProviderRemote(IInstanceData& iInstance);

  // Conversions between logic values and Glow values.
  static TGlowTreeValue LogicToGlow(const TParameterValue& iValue);
  static TParameterValue GlowToLogic(const TGlowTreeValue& iValue, int32_t iFactor);

  // For tests: the provider's keep-alive interval and read timeout (seconds) at the next switch-on.
  void SetTimeouts(int iKeepaliveInterval, int iReadTimeout) {
    fKeepaliveSeconds = iKeepaliveInterval;
    fReadTimeoutSeconds = iReadTimeout;
  }

protected:
  void TakeSettings() override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoConnect(TTCPServer::TClient& iClient) override;
  void DoDisconnect(TTCPServer::TClient& iClient) override;
  void DoExecute(TTCPServer::TClient& iClient) override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

  bool fReadOnly = false;

private:
  std::shared_ptr<TEmberPlusProvider> Provider();
  std::mutex fProviderMutex;
  std::shared_ptr<TEmberPlusProvider> fProvider;
  std::atomic<bool> fActiveReadOnly{false};
  std::atomic<int> fKeepaliveSeconds{10};
  std::atomic<int> fReadTimeoutSeconds{20};
};

}  // namespace skarvel
