/*
 * Holds one console connection as a single object: its settings, both transports, a receiver for
 * either of them, and the last known player, cart and channel states. Commands lead outwards
 * through SendPackets and WriteFrame, which take TDHDPacket values. Incoming packets go to
 * HandlePacket, while LogicChanged and LevelReceived take already decoded logic and level data.
 * The playout overrides bring old and new player states, and the private records remember them in
 * the console's own terms of idle, ready and active.
 */
#pragma once
// The classic DHD remote: one console of the 52 series, an RM4200D or an
// RM3200D over TCP or a serial line. The console's logics (switches, fader
// starts, PFL keys) become command texts; the players', the cartwall's,
// voice tracking's and the global states become logic switchings, channel
// on/off, motor-fader moves, PFL and channel labels on the console. It
// also follows the channels of a Toolbox export for the console window.
#include <deque>
#include <map>
#include <memory>

#include "Instance/remotes/ComPortRemote.h"
#include "lib/SimpleTCPClient/SimpleTCPClient.h"
#include "modules/DHD/DHDInterfaces.h"
#include "modules/DHD/DHDProtocol.h"

namespace skarvel {

class TDHDRemote : public TBaseRemote, public virtual IDHDRemote {
  SKARVEL_CLASS(TDHDRemote, TBaseRemote)

public:
  static constexpr int DefaultTCPPort = 2008;
  // How long switching off waits for its last packets to leave (real time: the socket's).
  static constexpr int FlushTimeoutMs = 1000;

  static void DescribeClass(TClassDescription& d);
  explicit TDHDRemote(IInstanceData& iInstance);
  ~TDHDRemote() override;
  void BeforeDestruction() override;

  // These accessors go through ReadField and WriteField instead of touching the members, and a new
  // setting should follow the same pattern. The script plugin binds them by pointer to member, so
  // a changed signature has to be changed there too.
  TDHDConsoleType GetConsoleType() override { return ReadField(fConsoleType); }
  void SetConsoleType(TDHDConsoleType iValue) override { WriteField(fConsoleType, iValue); }
  TCommunicationMode GetCommunicationMode() override { return ReadField(fCommunicationMode); }
  void SetCommunicationMode(TCommunicationMode iValue) override { WriteField(fCommunicationMode, iValue); }
  std::string GetSerialPort() override { return ReadField(fSerialPort); }
  void SetSerialPort(const std::string& iValue) override { WriteField(fSerialPort, iValue); }
  std::string GetHostname() override { return ReadField(fHostname); }
  void SetHostname(const std::string& iValue) override { WriteField(fHostname, iValue); }
  int GetTCPPort() override { return ReadField(fTCPPort); }
  void SetTCPPort(int iValue) override { WriteField(fTCPPort, iValue); }
  TDHDLevelNotification GetLevelNotification() override { return ReadField(fLevelNotification); }
  void SetLevelNotification(TDHDLevelNotification iValue) override { WriteField(fLevelNotification, iValue); }
  // Hands out the list object itself, not a copy of its texts, so whatever the caller adds or
  // clears changes this remote's list. That is why the three lists have no setters.
  IStringsPtr GetToolboxLogicIDs() override { return fToolboxLogicIDs; }
  IStringsPtr GetToolboxAudioIDs() override { return fToolboxAudioIDs; }
  IStringsPtr GetToolboxFaderChannels() override { return fToolboxFaderChannels; }
  // Returned by value: editing the result has no effect on the remote until it is passed back to
  // SetConfigData.
  TDHDRemoteConfigData GetConfigData() override;
  void SetConfigData(const TDHDRemoteConfigData& iValue) override;
  IConfigValuesPtr GetConsoleConfig() override;
  void SetConsoleConfig(const IConfigValuesPtr& iValue) override;

  void SendPacket(uint32_t iID, const std::string& iData) override;
  void SendPacketRaw(uint32_t iID, int iLength, uint8_t iData0, uint8_t iData1, uint8_t iData2, uint8_t iData3,
                     uint8_t iData4, uint8_t iData5, uint8_t iData6, uint8_t iData7) override;
  void SetMonitorChannel(uint8_t iNumber, uint16_t iLeft, uint16_t iRight) override;
  void SetPFL(uint16_t iChannel, bool iValue, bool iAutoMute) override;
  void SetAllPFLOff() override;
  void SetFaderOn(uint16_t iChannel, bool iValue) override;
  void SetFaderLevel(uint16_t iFader, int16_t iValue) override;
  void SetLogic(uint16_t iAddress, bool iValue) override;
  void RequestLogic(uint16_t iAddress) override;
  void SetChannelInputNumber(uint16_t iFader, uint16_t iChannel) override;
  void SetOutputRouting(uint32_t iOutput, uint32_t iInput) override;
  void SetChannelDisplay(uint16_t iChannel, const std::string& iText) override;
  void ResetChannelDisplay(uint16_t iChannel) override;
  void RequestChannelInputNumber(uint16_t iFader) override;
  void RequestFaderOn(uint16_t iFader) override;
  void RequestFaderLevel(uint16_t iFader) override;
  TDHDChannelInfoArray GetChannels() override;
  bool TryGetChannelState(int iChannel, TDHDChannelState& oState) override;

  // Having no client object reads as csDisabled, so a caller needs no null check of its own.
  TTCPConnectionState GetConnectionState() const { return fTCPClient ? fTCPClient->GetState() : csDisabled; }
  // For tests: the pause after failed attempts grows from iFirstMs to iMaxMs.
  void SetRetryDelays(int64_t iFirstMs, int64_t iMaxMs);

protected:
  // The answer is constant and does not depend on whether a player or cart has a logic configured.
  bool ObservesPlayout() const override { return true; }
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void AfterMessageQueueCreated() override;
  std::string DoGetCaption() override;
  void GlobalStateChanged(TRemoteGlobalState iState, bool iValue) override;
  void PlayerStateChanged(int iPlaybackControl, int iPlayer, TPlayerState iOldState, TPlayerState iNewState,
                          TPlayerState iCurrentState, const IPlaylistItemPtr& iItem, bool iAfterEOFWarning) override;
  void PlayerPFLChanged(int iPlaybackControl, int iPlayer, bool iPFL) override;
  void CartwallOnAirModeChanged(TCartwallOnAirMode iOldMode, TCartwallOnAirMode iNewMode) override;
  void CartPlayerStateChanged(int iPosition, TPlayerState iOldState, TPlayerState iNewState) override;

private:
  // Remembered per player between events. Everything starts as off and idle, so a player counts as
  // psIdle until its first state change has been recorded.
  struct TPlayerInfo {
    bool StartLogicState = false;
    bool PFLLogicState = false;
    TDHDPlayerState LastDHDState = psIdle;
  };
  // There is one of these for the whole cartwall, not one per cart. The states of the single cart
  // players are kept apart from it, in fCartPlayerInfo.
  struct TCartwallInfo {
    bool StartLogicState = false;
    bool PFLLogicState = false;
  };
  // Joins what is known about a channel from its description with what the console last reported.
  // The map fChannelStates allows gaps in the numbering, so a lookup has to expect a missing
  // entry.
  struct TChannelStateWrapper {
    TDHDChannelInfo Info;
    TDHDChannelState CurrentState;
  };

  void SendPackets(const std::vector<TDHDPacket>& iPackets);
  void WriteFrame(const TDHDPacket& iPacket);
  void WriteNextPacedFrame();
  void InitializeConsole();
  void HandlePacket(const TDHDPacket& iPacket);
  void LogicChanged(uint16_t iAddress, bool iOn);
  void LevelReceived(const TDHDLevelReport& iReport);
  void UpdateCartPlayerLogics();
  // Needs the state being left as well as the one being entered. Callers therefore have to keep
  // the previous state, for which LastDHDState and fCartPlayerInfo exist, and must not overwrite
  // it before this call.
  void SetStateLogics(const TDHDPlayerStateLogicArray& iLogics, TDHDPlayerState iOld, TDHDPlayerState iNew);
  void LineBytesReceived(const std::string& iBytes);
  void Log(TLogCategory iCategory, const std::string& iText);
  std::string NoVTPrefix(int32_t iStartLogic) const;
  std::vector<std::pair<std::string, std::string>> ChannelEntries();

  TDHDConsoleType fConsoleType = ctFirmware7;
  TCommunicationMode fCommunicationMode = cmTCP;
  std::string fSerialPort = "COM1";
  std::string fHostname;
  int32_t fTCPPort = DefaultTCPPort;
  TDHDLevelNotification fLevelNotification = lnNone;
  IStringsPtr fToolboxLogicIDs, fToolboxAudioIDs, fToolboxFaderChannels;

  TDHDRemoteConfigData fConfigData;
  IConfigValuesPtr fConsoleConfig;
  TDHDChannelInfoArray fChannels;
  std::map<int, TChannelStateWrapper> fChannelStates;
  TPlayerConfigArray<TPlayerInfo> fPlayerInfo{};
  TCartwallInfo fCartwallInfo;
  // The braces matter: the elements are bare enumeration values without an initialiser of their
  // own, unlike TPlayerInfo, and would otherwise start out indeterminate.
  TCartPlayerConfigArray<TDHDPlayerState> fCartPlayerInfo{};
  ICartwallControlPtr fCartwallControl;
  TRemoteComPort fComPort;
  // The entries are byte strings and not TDHDPacket values, so a queued frame is already in its
  // final form.
  std::deque<std::string> fPacedFrames;
  bool fPacing = false;
  // Both receivers are members, not locals, because a serial line or a TCP stream may deliver a
  // packet in pieces, and the part already read must survive until the rest arrives.
  TDHDSerialReceiver fSerialReceiver;
  TDHDTCPReceiver fTCPReceiver;
  // Null while there is no client. As the last member it is destroyed first, so the receivers and
  // the frame queue declared above it still exist while the client shuts down.
  std::unique_ptr<TSimpleAsyncTCPClient> fTCPClient;
};

}  // namespace skarvel
