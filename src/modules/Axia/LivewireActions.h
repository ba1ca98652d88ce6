#pragma once
// Actions that drive a Livewire node through a configured Livewire GPIO
// remote: setting the pins of a GPI port.
#include "Instance/remotes/BaseRemote.h"
#include "modules/Axia/AxiaInterfaces.h"

namespace skarvel {

class TBaseLivewireAction : public TBaseRemoteAction, public virtual ILivewireAction {
  SKARVEL_CLASS(TBaseLivewireAction, TBaseRemoteAction)

public:
  static void DescribeClass(TClassDescription& d) { d.Category("Livewire"); }
  using TBaseRemoteAction::TBaseRemoteAction;

protected:
  // The RemoteID-th Livewire GPIO remote; "No such item" when there is none.
  IAxiaRemotePtr GetAxiaRemote() { return FindRemote<IAxiaRemote>(); }
};

// Sends "GPI <port> <state>": one letter per pin 1..5, H high, L low, x unchanged.
class TLivewireSetGPIAction : public TBaseLivewireAction, public virtual ILivewireSetGPIAction {
  SKARVEL_CLASS(TLivewireSetGPIAction, TBaseLivewireAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("LivewireSetGPI").Description("Set GPI");
    TFieldDeclarer<TLivewireSetGPIAction> f(d);
    f.Integer("Port", &TLivewireSetGPIAction::fPort, 1);
    f.String("State", &TLivewireSetGPIAction::fState, "xxxxx");
  }
  using TBaseLivewireAction::TBaseLivewireAction;
  int GetPort() override { return ReadField(fPort); }
  void SetPort(int iValue) override { WriteField(fPort, iValue); }
  std::string GetState() override { return ReadField(fState); }
  void SetState(const std::string& iValue) override { WriteField(fState, iValue); }
  std::string GetCaption() override;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

private:
  int32_t fPort = 1;
  std::string fState = "xxxxx";
};

}  // namespace skarvel
