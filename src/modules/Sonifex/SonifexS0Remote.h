#pragma once
// The remote of a Sonifex S0 console on a serial port: per channel the start
// button, fader open and close and PFL on and off, turned into seven channel
// events (fader start derived from the start latch), each running the
// command the user set for it. It only listens.
#include "Instance/remotes/ComPortRemote.h"
#include "modules/Sonifex/SonifexTypes.h"

namespace skarvel {

class ISonifexS0Remote : public virtual IBaseComPortRemote {
 public:
  static constexpr TGUID IID = "{DFDC73D7-6709-4A66-939E-4C3EAC37414C}"_guid;
  virtual TSonifexS0RemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TSonifexS0RemoteConfigData& iValue) = 0;
};
using ISonifexS0RemotePtr = std::shared_ptr<ISonifexS0Remote>;
SKARVEL_REGISTER_INTERFACE(ISonifexS0Remote);

class TSonifexS0Remote : public TBaseComPortRemote, public virtual ISonifexS0Remote {
  SKARVEL_CLASS(TSonifexS0Remote, TBaseComPortRemote)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SonifexS0").Category("Sonifex").Description("Sonifex S0");
  }
  using TBaseComPortRemote::TBaseComPortRemote;

  TSonifexS0RemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TSonifexS0RemoteConfigData& iValue) override;

 protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoDataReceived(const std::string& iBytes) override;

  TSonifexS0RemoteConfigData fConfigData;

 private:
  TS0LineReader fReader;
  TS0ChannelStates fChannels;
};

}  // namespace skarvel
