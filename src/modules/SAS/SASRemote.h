#pragma once
// The remote of one SAS or Studer console. It puts the configured sources on
// faders and keeps a table of which source sits where; fader, PFL and GPI
// events of the console become playout commands; the players' PFL and the
// cartwall's on-air mode go back to the console; the voice-tracking faders'
// levels become player volumes. The transports (serial line, TCP) supply
// SendRawData and feed received bytes to DataReceived.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Classes/lists/StringsInterface.h"
#include "Instance/remotes/BaseRemote.h"
#include "Instance/remotes/PlayerConfigArray.h"
#include "modules/SAS/SASProtocol.h"

namespace skarvel {

enum TSASPlayerOption { spoPFL, spoUsePause };
SKARVEL_DESCRIBE_ENUM(TSASPlayerOption, "spo", (spoPFL, "Automatic PFL switch"), (spoUsePause, "Use PAUSE/STOP"))
using TSASPlayerOptions = TSet<TSASPlayerOption>;

enum TSASCartwallOption { scoFaderOn, scoChannelOn, scoFaderOff, scoChannelOff };
SKARVEL_DESCRIBE_ENUM(TSASCartwallOption, "sco", (scoFaderOn, "Open fader when cartwall goes ON"),
                      (scoChannelOn, "Turn channel on when cartwall goes ON (Studer)"),
                      (scoFaderOff, "Close fader when cartwall goes OFF"),
                      (scoChannelOff, "Turn channel off when cartwall goes OFF (Studer)"))
using TSASCartwallOptions = TSet<TSASCartwallOption>;

enum TSASConfigurableSource { csCartwall, csVTPlayerA, csVTPlayerB, csVTMic };
SKARVEL_DESCRIBE_ENUM(TSASConfigurableSource, "cs", (csCartwall), (csVTPlayerA), (csVTPlayerB), (csVTMic))

struct TSASPlayerConfig {
  std::string SourceName;  // empty: the player is not bound
  TSASPlayerOptions Options{spoPFL, spoUsePause};
  bool operator==(const TSASPlayerConfig&) const = default;
};

struct TSASRemoteConfigData {
  TPlayerConfigArray<TSASPlayerConfig> PlayerConfig{};
  TSASCartwallOptions CartwallOptions;
  // [GPI 1..64][off, on]; entry 0 is not used.
  std::array<std::array<std::string, 2>, SAS_MAX_GPI + 1> GPICommands{};
  std::array<std::string, csVTMic + 1> Sources{};
  std::vector<std::string> OtherSources;
  bool operator==(const TSASRemoteConfigData&) const = default;
};

struct TSASFaderInfo {
  std::string SourceName;
  uint8_t Status = 0;
  int8_t Level = 0;
  int8_t ManualLevel = 0;
  int LevelSum = 0;
  int8_t InputGain = 0;
};

class ISASRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{4D68E450-4D2D-4159-999F-B197B4B045FB}"_guid;
  virtual TSASRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TSASRemoteConfigData& iValue) = 0;
  virtual void SendCommand(uint16_t iCommand, const std::string& iData) = 0;
  // 0 when the source is on no fader.
  virtual uint8_t GetFader(const std::string& iSourceName) = 0;
  // Every configured source name once, sorted without regard to case.
  virtual IStringsPtr GetAllSources() = 0;
  // The operations on a source raise "SAS: Unknown source: ..." when it is on no fader.
  virtual void SetFaderInputGain(const std::string& iSourceName, int8_t iLevel) = 0;
  // iFadeTime in units of 40 ms.
  virtual void SetFaderLevel(const std::string& iSourceName, int8_t iLevel, uint16_t iFadeTime) = 0;
  virtual void SetPrelisten1On(const std::string& iSourceName) = 0;
  virtual void SetPrelisten1Off(const std::string& iSourceName) = 0;
  // GPI 1..64.
  virtual void SetGPI(uint8_t iNumber, uint8_t iValue) = 0;
  virtual void SetFaderStart(const std::string& iSourceName, uint8_t iStatus) = 0;
  virtual void SetFaderReady(const std::string& iSourceName) = 0;
  virtual void ResetFaderReady(const std::string& iSourceName) = 0;
  virtual void FetchFaderStatus(const std::string& iSourceName) = 0;
  virtual uint8_t GetFaderStatus(const std::string& iSourceName) = 0;
  virtual void FetchFaderLevel(const std::string& iSourceName) = 0;
  virtual int8_t GetFaderLevel(const std::string& iSourceName) = 0;
};
using ISASRemotePtr = std::shared_ptr<ISASRemote>;
SKARVEL_REGISTER_INTERFACE(ISASRemote);

class TBaseSASRemote : public TBaseRemote, public virtual ISASRemote {
  SKARVEL_CLASS(TBaseSASRemote, TBaseRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.Category("Lawo/Studer").MessageQueue(mqtDefault); }
  using TBaseRemote::TBaseRemote;

  TSASRemoteConfigData GetConfigData() override;
  void SetConfigData(const TSASRemoteConfigData& iValue) override;
  void SendCommand(uint16_t iCommand, const std::string& iData) override;
  uint8_t GetFader(const std::string& iSourceName) override;
  IStringsPtr GetAllSources() override;
  void SetFaderInputGain(const std::string& iSourceName, int8_t iLevel) override;
  void SetFaderLevel(const std::string& iSourceName, int8_t iLevel, uint16_t iFadeTime) override;
  void SetPrelisten1On(const std::string& iSourceName) override;
  void SetPrelisten1Off(const std::string& iSourceName) override;
  void SetGPI(uint8_t iNumber, uint8_t iValue) override;
  void SetFaderStart(const std::string& iSourceName, uint8_t iStatus) override;
  void SetFaderReady(const std::string& iSourceName) override;
  void ResetFaderReady(const std::string& iSourceName) override;
  void FetchFaderStatus(const std::string& iSourceName) override;
  uint8_t GetFaderStatus(const std::string& iSourceName) override;
  void FetchFaderLevel(const std::string& iSourceName) override;
  int8_t GetFaderLevel(const std::string& iSourceName) override;

  // A copy of the fader entry, for tests and the console view.
  TSASFaderInfo GetFaderInfo(uint8_t iFader);

protected:
  bool ObservesPlayout() const override { return true; }
  // Writes the finished bytes as they are; raises when the line cannot take them.
  virtual void SendRawData(const std::string& iBytes) = 0;

  // Every send goes through here: MSG_SAS_SEND, then the frame.
  void SendSASCommand(uint16_t iCode, const std::string& iData);
  // The received bytes: acknowledged, and every intact frame handled. Call
  // inside the remote's update bracket.
  void DataReceived(const std::string& iBytes);
  // Resets the console and selects every source onto a fader.
  void InitializeConsole();
  void ResetConsole();
  void ClearFaderState();
  void ProcessSASCommand(uint16_t iCode, const std::string& iData);
  // Bytes that arrived on a dropped line are no frame's start.
  void ClearReceiveBuffer() { fReceiver.Clear(); }

  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void GlobalStateChanged(TRemoteGlobalState iState, bool iValue) override;
  void PlayerPFLChanged(int iPlaybackControl, int iPlayer, bool iPFL) override;
  void CartwallOnAirModeChanged(TCartwallOnAirMode iOldMode, TCartwallOnAirMode iNewMode) override;

private:
  // The fader of a source; raises "SAS: Unknown source" for a source on no fader.
  uint8_t RequireFader(const std::string& iSourceName);
  void SendSourceCommand(uint16_t iCode, const std::string& iSourceName, const std::string& iMore = {});
  // The player whose source the name is (the last playlist's wins); false without one.
  bool FindPlayerForSource(const std::string& iName, IPlayerControlPtr& oPlayer, int& oPlaylist, int& oIndex);
  void RunControllerCommand(const std::string& iCommand);
  bool IsCartwallSource(const std::string& iName);
  void FaderStatusReceived(uint8_t iFader, uint8_t iStatus);
  void LevelReceived(uint8_t iFader);
  void PrelistenReceived(uint8_t iFader, bool iOn);
  void GPIReceived(uint8_t iIndex, uint8_t iState);
  void PollVTLevels();
  void ResetFader(uint8_t iFader);

  TSASRemoteConfigData fConfigData;
  std::map<std::string, uint8_t> fActiveSources;
  std::array<TSASFaderInfo, 256> fFaders{};
  TSASReceiver fReceiver;
};

}  // namespace skarvel
