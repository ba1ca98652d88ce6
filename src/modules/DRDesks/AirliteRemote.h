#pragma once
// The remotes of the D&R AIRLITE and WEBSTATION USB desks, which differ only
// in their model and default ports: desk module states (start, fader, ON,
// CUE, VT, source) become player, cartwall and user commands, the control
// buttons click cart players and run their commands and light up with the
// cart players' states, and the players' track and PFL states go back to the
// desk's USB modules. The desk is reached through its driver (IAirliteDesk,
// an instance service); the driver's callback only posts to the remote's own
// message thread.
#include <array>

#include "Instance/remotes/BaseRemote.h"
#include "modules/DRDesks/AirliteTypes.h"

namespace skarvel {

class IAirliteRemote : public virtual IRemote {
 public:
  static constexpr TGUID IID = "{C1EB7D3A-DF79-4611-B90A-DCAFB109D219}"_guid;
  virtual TAirliteModelConfig GetModelConfig() = 0;
  virtual TAirliteRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TAirliteRemoteConfigData& iValue) = 0;
  // Control button LEDs 1..16 (the driver's LED is the number less one, so
  // 256 is all LEDs); a number outside 1..256 raises ERangeError. Nothing
  // reaches the desk while the remote is off.
  virtual void SetLED(int iNumber, TAirliteColor iColor) = 0;
  virtual void SetLEDBlink(int iNumber, TAirliteColor iOnColor, TAirliteColor iOffColor, TAirliteBlinkSpeed iSpeed) = 0;
  // The desk's own controls, for scripts: each returns the driver's result
  // unchanged; while the remote is off there is no desk and they give -1.
  virtual int RemoteOn(TAirliteModuleType iModule, TAirliteAction iAction) = 0;
  virtual int RemoteCue(TAirliteCueType iCueType, TAirliteAction iAction) = 0;
  virtual int RemoteCueReset() = 0;
  virtual int RemoteAutoCueAnnouncer(TAirliteAction iAction) = 0;
  virtual int RemoteAutoCueCRM(TAirliteAction iAction) = 0;
  virtual int RemoteNonStop(TAirliteAction iAction) = 0;
  virtual int RemoteComm(TAirliteModuleType iModule, TAirliteAction iAction) = 0;
  virtual int RemoteCough(TAirliteModuleType iModule, TAirliteAction iAction) = 0;
  virtual int RemoteVT(TAirliteModuleType iModule, TAirliteAction iAction) = 0;
};
using IAirliteRemotePtr = std::shared_ptr<IAirliteRemote>;
SKARVEL_REGISTER_INTERFACE(IAirliteRemote);

class TBaseAirliteRemote : public TBaseRemote, public virtual IAirliteRemote {
  SKARVEL_CLASS(TBaseAirliteRemote, TBaseRemote)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.MessageQueue(mqtThread);
    TFieldDeclarer<TBaseAirliteRemote> f(d);
    f.String("Host", &TBaseAirliteRemote::fHost, "127.0.0.1");
    f.OnOff("CartwallEnabled", &TBaseAirliteRemote::fCartwallEnabled, true);
    f.Integer("CartwallUSBChannel", &TBaseAirliteRemote::fCartwallUSBChannel, 0);
    f.Enum("CartwallButtons", &TBaseAirliteRemote::fCartwallButtons, acbAButtons);
  }
  TBaseAirliteRemote(IInstanceData& iInstance, const TAirliteModelConfig& iModel, int iSendPort, int iReceivePort);

  TAirliteModelConfig GetModelConfig() override { return fModel; }
  TAirliteRemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TAirliteRemoteConfigData& iValue) override;
  void SetLED(int iNumber, TAirliteColor iColor) override;
  void SetLEDBlink(int iNumber, TAirliteColor iOnColor, TAirliteColor iOffColor, TAirliteBlinkSpeed iSpeed) override;
  int RemoteOn(TAirliteModuleType iModule, TAirliteAction iAction) override;
  int RemoteCue(TAirliteCueType iCueType, TAirliteAction iAction) override;
  int RemoteCueReset() override;
  int RemoteAutoCueAnnouncer(TAirliteAction iAction) override;
  int RemoteAutoCueCRM(TAirliteAction iAction) override;
  int RemoteNonStop(TAirliteAction iAction) override;
  int RemoteComm(TAirliteModuleType iModule, TAirliteAction iAction) override;
  int RemoteCough(TAirliteModuleType iModule, TAirliteAction iAction) override;
  int RemoteVT(TAirliteModuleType iModule, TAirliteAction iAction) override;

 protected:
  // Each model declares the UDP ports with its own defaults.
  template <class C>
  static void DeclarePorts(TFieldDeclarer<C>& f, int iSendPort, int iReceivePort) {
    f.Integer("SendPort", &C::fSendPort, iSendPort);
    f.Integer("ReceivePort", &C::fReceivePort, iReceivePort);
  }
  bool ObservesPlayout() const override { return true; }
  void DoProcessMessage(const TMessageRec& iMessage) override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void PlayerStateChanged(int iPlaybackControl, int iPlayer, TPlayerState iOldState, TPlayerState iNewState,
                          TPlayerState iCurrentState, const IPlaylistItemPtr& iItem, bool iAfterEOFWarning) override;
  void PlayerPFLChanged(int iPlaybackControl, int iPlayer, bool iPFL) override;
  void PlayerEOFWarning(int iPlaybackControl, int iPlayer) override;
  void CartPlayerStateChanged(int iPosition, TPlayerState iOldState, TPlayerState iNewState) override;

  const TAirliteModelConfig fModel;
  std::string fHost = "127.0.0.1";
  int fSendPort, fReceivePort;
  bool fCartwallEnabled = true;
  int fCartwallUSBChannel = 0;
  TAirliteCartwallButtons fCartwallButtons = acbAButtons;
  TAirliteRemoteConfigData fConfigData;

 private:
  struct TReported {
    std::array<bool, 11> State{};
    bool Known = false;
  };
  void Run(const std::string& iCommand);
  // Calls the desk under the read lock; -1 while there is none.
  template <class F>
  int CallDesk(F&& iCall);
  // The desk module of a player's USB channel, from 0; -1 for none.
  int PlayerModule(int iPlaybackControl, int iPlayer, TAirlitePlayerOption iNeeded);
  void ModuleStates(TReported& ioReported, const TMessageRec& iMessage, int iCount, TAirliteModuleCommand iCommand);
  void USBModuleChanged(int iModule, TAirliteModuleCommand iCommand, bool iOn);

  IAirliteDeskPtr fDesk;  // while on
  uint32_t fHandle = 0;
  TReported fModule, fFader, fOn, fCue, fVT;
  std::array<bool, AIRLITE_MAX_MODULES> fSourceUSB{};
  uint32_t fCtrlSwitchState = 0;
};

class TAirliteRemote : public TBaseAirliteRemote {
  SKARVEL_CLASS(TAirliteRemote, TBaseAirliteRemote)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Airlite").Category("D&R").Description("D&R AIRLITE");
    TFieldDeclarer<TAirliteRemote> f(d);
    DeclarePorts(f, 19551, 19550);
  }
  explicit TAirliteRemote(IInstanceData& iInstance) : TBaseAirliteRemote(iInstance, AIRLITE_MODEL, 19551, 19550) {}
};

class TWebstationRemote : public TBaseAirliteRemote {
  SKARVEL_CLASS(TWebstationRemote, TBaseAirliteRemote)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Webstation").Category("D&R").Description("D&R WEBSTATION");
    TFieldDeclarer<TWebstationRemote> f(d);
    DeclarePorts(f, 18153, 18152);
  }
  explicit TWebstationRemote(IInstanceData& iInstance)
      : TBaseAirliteRemote(iInstance, WEBSTATION_MODEL, 18153, 18152) {}
};

}  // namespace skarvel
