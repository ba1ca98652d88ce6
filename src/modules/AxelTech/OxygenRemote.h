#pragma once
// Axel Tech Oxygen consoles report per channel whether it is on, its fader
// gain and its PFL, as text lines over TCP once subscribed. A channel that is
// on with its fader above -50 is a fader start: it starts the players and
// the cartwall assigned to the channel, its PFL switches theirs, and six
// events per channel run free commands. Only changes act.
#include <array>
#include <memory>
#include <string>

#include "Instance/remotes/NetworkRemotes.h"
#include "Instance/remotes/PlayerConfigArray.h"
#include "Instance/remotes/SettingsSnapshot.h"

namespace skarvel {

enum TOxygenPlayerOption { opoPFL, opoUsePause };
SKARVEL_DESCRIBE_ENUM(TOxygenPlayerOption, "ppo", (opoPFL, "Automatic PFL switch"), (opoUsePause, "Use PAUSE/STOP"))
using TOxygenPlayerOptions = uint32_t;  // bit (1 << option) per option

enum TOxygenChannelCommand { occChannelOn, occChannelOff, occFaderstartOn, occFaderstartOff, occPFLOn, occPFLOff };
SKARVEL_DESCRIBE_ENUM(TOxygenChannelCommand, "occ", (occChannelOn, "Channel on"), (occChannelOff, "Channel off"),
                      (occFaderstartOn, "Faderstart on"), (occFaderstartOff, "Faderstart off"), (occPFLOn, "PFL on"),
                      (occPFLOff, "PFL off"))

constexpr int kOxygenChannels = 16;

struct TOxygenPlayerConfig {
  int Channel = 0;  // 1..16, 0 for none
  TOxygenPlayerOptions Options = (1u << opoPFL) | (1u << opoUsePause);
  bool Has(TOxygenPlayerOption iOption) const { return Options & (1u << iOption); }
  bool operator==(const TOxygenPlayerConfig&) const = default;
};

struct TOxygenRemoteConfigData {
  TPlayerConfigArray<TOxygenPlayerConfig> PlayerConfig{};
  int CartwallChannel = 0;
  // [channel 1..16][command]; [0] unused.
  std::array<std::array<std::string, occPFLOff + 1>, kOxygenChannels + 1> ChannelCommands{};
  bool operator==(const TOxygenRemoteConfigData&) const = default;
};

struct TOxygenChannelState {
  bool On = false;
  bool PFL = false;
  float Gain = 0.0f;
  bool FaderStart() const { return On && Gain > -50.0f; }
};

class IOxygenRemote : public virtual ITCPRemote {
public:
  static constexpr TGUID IID = "{A7C3E1D5-2F84-4B69-8E0A-5D1C6B9F4E38}"_guid;
  virtual TOxygenRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TOxygenRemoteConfigData& iValue) = 0;
};
using IOxygenRemotePtr = std::shared_ptr<IOxygenRemote>;
SKARVEL_REGISTER_INTERFACE(IOxygenRemote);

class TOxygenRemote : public TBaseAsyncSimpleTCPClientRemote, public virtual IOxygenRemote {
  SKARVEL_CLASS(TOxygenRemote, TBaseAsyncSimpleTCPClientRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("AxelTechOxygen").Category("Axel Tech").Description("Axel Tech Oxygen 1000/2000/3000");
    TFieldDeclarer<TOxygenRemote> f(d);
    DeclarePort(f, 93);
  }
  explicit TOxygenRemote(IInstanceData& iInstance);

  TOxygenRemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TOxygenRemoteConfigData& iValue) override;
  // The subscription lines for the channels the settings use, in order.
  static std::vector<std::string> SubscriptionLines(const TOxygenRemoteConfigData& iConfig, int iPlaylists,
                                                    const std::array<int, 32>& iPlayers);

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoConnected() override;
  void DoDataAvailable() override;

private:
  int PlayersOf(int iPlaylist) const;
  void HandleLine(const std::string& iLine);
  void ChannelChanged(int iChannel, const TOxygenChannelState& iOld, const TOxygenChannelState& iNew);

  TOxygenRemoteConfigData fConfigData;
  TSettingsSnapshot<TOxygenRemoteConfigData> fActiveConfig;  // the connection's threads' copy

  // Only the read thread touches these; kept across connections and switching off.
  std::array<TOxygenChannelState, kOxygenChannels + 1> fChannelState{};
};

}  // namespace skarvel
