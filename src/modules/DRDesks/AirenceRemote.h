#pragma once
// The remote of a D&R AIRENCE USB desk: its 39 switches and its encoder run
// the commands set for them, the fader start, ON and CUE signals of its four
// USB channels start, stop and pre-listen the players assigned to them, its
// 24 LED switches click cartwall slots and show the cart players' states.
// The desk is reached through its driver (IAirenceDesk, an instance service);
// the driver's callbacks only post to the remote's own message thread.
#include <array>

#include "Instance/remotes/BaseRemote.h"
#include "modules/DRDesks/AirenceTypes.h"

namespace skarvel {

class IAirenceRemote : public virtual IRemote {
 public:
  static constexpr TGUID IID = "{2D2E0107-4F01-4E76-8C45-CC13496D765D}"_guid;
  virtual TAirenceRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TAirenceRemoteConfigData& iValue) = 0;
  // While the desk is open; nothing otherwise.
  virtual void SetLED(int iNumber, TAirenceColor iColor) = 0;
  virtual void SetLEDBlink(int iNumber, TAirenceColor iOnColor, TAirenceColor iOffColor, TAirenceBlinkSpeed iSpeed) = 0;
};
using IAirenceRemotePtr = std::shared_ptr<IAirenceRemote>;
SKARVEL_REGISTER_INTERFACE(IAirenceRemote);

class TAirenceRemote : public TBaseRemote, public virtual IAirenceRemote {
  SKARVEL_CLASS(TAirenceRemote, TBaseRemote)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Airence").Category("D&R").Description("D&R AIRENCE").MessageQueue(mqtThread);
    TFieldDeclarer<TAirenceRemote> f(d);
    f.OnOff("CartwallEnabled", &TAirenceRemote::fCartwallEnabled, true);
    f.Enum("CartwallButtons", &TAirenceRemote::fCartwallButtons, acbAButtons);
    f.Integer("ReadMode", &TAirenceRemote::fReadMode, 1000);
    f.OnOff("EnableLogging", &TAirenceRemote::fEnableLogging, false);
  }
  using TBaseRemote::TBaseRemote;

  TAirenceRemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TAirenceRemoteConfigData& iValue) override;
  void SetLED(int iNumber, TAirenceColor iColor) override;
  void SetLEDBlink(int iNumber, TAirenceColor iOnColor, TAirenceColor iOffColor, TAirenceBlinkSpeed iSpeed) override;

 protected:
  bool ObservesPlayout() const override { return true; }
  void DoProcessMessage(const TMessageRec& iMessage) override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void CartPlayerStateChanged(int iPosition, TPlayerState iOldState, TPlayerState iNewState) override;

  bool fCartwallEnabled = true;
  TAirenceCartwallButtons fCartwallButtons = acbAButtons;
  int fReadMode = 1000;
  bool fEnableLogging = false;
  TAirenceRemoteConfigData fConfigData;

 private:
  void ControlSignalChanged(int iSignal, bool iState);
  void EncoderChanged(int iStep, int iValue);
  void RunNow(const std::string& iCommand);

  IAirenceDeskPtr fDesk;  // while on
  // per USB channel: fader start, ON, CUE
  std::array<std::array<bool, 3>, AIRENCE_USB_CHANNELS> fFaderStatus{};
};

}  // namespace skarvel
