#pragma once
// The remote of a D&R AIRLAB console on a serial port: it runs the command
// set for each of the console's 16 channels switching on or off and for its
// two ON AIR signals. It only listens and serves no players.
#include <array>

#include "Instance/remotes/ComPortRemote.h"
#include "modules/DRDesks/AirlabProtocol.h"

namespace skarvel {

struct TPlayoutConfig;

struct TAirlabRemoteConfigData {
  // [channel 1..16 - 1][on]; [signal 1..2 - 1][on]
  std::array<std::array<std::string, 2>, AIRLAB_CHANNEL_COUNT> ChannelCommands{};
  std::array<std::array<std::string, 2>, AIRLAB_ONAIR_COUNT> OnAirCommands{};
  bool operator==(const TAirlabRemoteConfigData&) const = default;

  // The commands as stored: "Channel3On", "OnAir2Off", only those not empty.
  IConfigValuesPtr GetConfig(const TPlayoutConfig& iPlayoutConfig) const;
  // Every key read; a missing one reads as no command.
  void SetConfig(const IConfigValuesPtr& iValues);
};

class IAirlabRemote : public virtual IRemote {
 public:
  static constexpr TGUID IID = "{26B21A79-630C-4F06-8E46-B8BDD11C56F9}"_guid;
  virtual TAirlabRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TAirlabRemoteConfigData& iValue) = 0;
};
using IAirlabRemotePtr = std::shared_ptr<IAirlabRemote>;
SKARVEL_REGISTER_INTERFACE(IAirlabRemote);

class TAirlabRemote : public TBaseRemote, public virtual IAirlabRemote {
  SKARVEL_CLASS(TAirlabRemote, TBaseRemote)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Airlab").Category("D&R").Description("D&R AIRLAB");
    TFieldDeclarer<TAirlabRemote> f(d);
    f.String("Port", &TAirlabRemote::fPort, "COM1").Change(0x1004);
  }
  using TBaseRemote::TBaseRemote;

  TAirlabRemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TAirlabRemoteConfigData& iValue) override;

 protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  std::string DoGetCaption() override;

  std::string fPort = "COM1";
  TAirlabRemoteConfigData fConfigData;

 private:
  TRemoteComPort fComPort;
  TAirlabReader fReader;
};

}  // namespace skarvel
