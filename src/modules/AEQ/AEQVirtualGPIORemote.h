#pragma once
// AEQ consoles report their virtual GPIO outputs as UDP datagrams of ten
// bytes: "AEQ_RUN:", the GPIO number and its state (1 on, else off). The
// remote runs the GPIO's ON or OFF command when the state really changes.
#include <array>
#include <memory>
#include <string>

#include "Instance/remotes/SettingsSnapshot.h"
#include "Instance/remotes/UDPServerRemote.h"

namespace skarvel {

struct TAEQVirtualGPIOConfigData {
  // [gpio][true]: the ON command, [gpio][false]: the OFF command.
  std::array<std::array<std::string, 2>, 256> GPICommands{};
  bool operator==(const TAEQVirtualGPIOConfigData&) const = default;
};

class IAEQVirtualGPIORemote : public virtual IUDPServerRemote {
public:
  static constexpr TGUID IID = "{4D7A2C19-8B3E-4F61-A5D2-6E1B9C0F3A27}"_guid;
  virtual TAEQVirtualGPIOConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TAEQVirtualGPIOConfigData& iValue) = 0;
};
using IAEQVirtualGPIORemotePtr = std::shared_ptr<IAEQVirtualGPIORemote>;
SKARVEL_REGISTER_INTERFACE(IAEQVirtualGPIORemote);

class TAEQVirtualGPIORemote : public TBaseUDPServerRemote, public virtual IAEQVirtualGPIORemote {
  SKARVEL_CLASS(TAEQVirtualGPIORemote, TBaseUDPServerRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("AEQVirtualGPIO").Category("AEQ").Description("AEQ Virtual GPIO (Capitol IP, Forum IP)");
    TFieldDeclarer<TAEQVirtualGPIORemote> f(d);
    DeclarePort(f, 2001);
  }
  explicit TAEQVirtualGPIORemote(IInstanceData& iInstance);

  TAEQVirtualGPIOConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TAEQVirtualGPIOConfigData& iValue) override;

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoUDPRead(const TUDPDatagram& iDatagram) override;

private:
  TAEQVirtualGPIOConfigData fConfigData;
  TSettingsSnapshot<TAEQVirtualGPIOConfigData> fActiveConfig;  // the receive thread's
  // Only the receive thread touches these; they outlive switching off and on.
  std::array<bool, 256> fGPIState{};
};

}  // namespace skarvel
