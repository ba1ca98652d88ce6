#pragma once
// The D&R AURON console publishes its state as an Ember+ tree. A channel
// module becoming active starts the players assigned to it (inactive stops
// or pauses them), its PFL switches theirs, a module used by the cartwall
// switches the cartwall's on-air mode, the module switches and the AMU
// control, CRM and studio keys run configurable commands, AMU control keys
// can fire cartwall slots, and the keys' colours follow the cart players.
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "Instance/remotes/NetworkRemotes.h"
#include "Instance/remotes/PlayerConfigArray.h"
#include "Instance/remotes/SettingsSnapshot.h"
#include "lib/emberplus/EmberPlusConsumer.h"

namespace skarvel {

enum TAuronColor { aucNone, aucRed, aucGreen, aucYellow };
SKARVEL_DESCRIBE_ENUM(TAuronColor, "auc", (aucNone, "off"), (aucRed, "Red"), (aucGreen, "Green"), (aucYellow, "Yellow"))
enum TAuronBlinkSpeed { aubsNone, aubsSlow, aubsNormal, aubsFast };
SKARVEL_DESCRIBE_ENUM(TAuronBlinkSpeed, "aubs", (aubsNone, "off"), (aubsSlow, "Slow"), (aubsNormal, "Normal"),
                      (aubsFast, "Fast"))
enum TAuronPlayerOption { apoPFL, apoUsePause };
SKARVEL_DESCRIBE_ENUM(TAuronPlayerOption, "apo", (apoPFL, "Automatic PFL switch"), (apoUsePause, "Use PAUSE/STOP"))
using TAuronPlayerOptions = uint32_t;  // bit (1 << option) per option
enum TAuronCartwallButtons {
  acbNone,
  acbAButtons,
  acbBButtons,
  acbAandBButtonsVertical,
  acbAandBButtonsHorizontal
};
SKARVEL_DESCRIBE_ENUM(TAuronCartwallButtons, "acb", (acbNone, "None"), (acbAButtons, "\"A\" Buttons"),
                      (acbBButtons, "\"B\" Buttons"),
                      (acbAandBButtonsVertical, "\"A\" and \"B\" Buttons (top to bottom)"),
                      (acbAandBButtonsHorizontal, "\"A\" and \"B\" Buttons (left to right)"))
enum TAuronAMUButtonColumn { abcA, abcB };
SKARVEL_DESCRIBE_ENUM(TAuronAMUButtonColumn, "abc", (abcA, "A/Left"), (abcB, "B/Right"))

constexpr int kAuronModules = 40;
constexpr int kAuronPlayerStates = psOffAir + 1;

struct TAuronPlayerConfig {
  int Channel = 0;  // console module 1..40, 0 for none
  TAuronPlayerOptions Options = (1u << apoPFL) | (1u << apoUsePause);
  bool Has(TAuronPlayerOption iOption) const { return Options & (1u << iOption); }
  bool operator==(const TAuronPlayerConfig&) const = default;
};

struct TAuronColorConfig {
  TAuronColor Color = aucNone;
  bool Blink = false;
  TAuronColor BlinkColor = aucNone;
  TAuronBlinkSpeed BlinkSpeed = aubsNormal;
  bool operator==(const TAuronColorConfig&) const = default;
};
using TAuronLEDConfigArray = std::array<TAuronColorConfig, kAuronPlayerStates>;

// [pressed]: the command for release (false) and press (true).
using TAuronButtonCommand = std::array<std::string, 2>;

struct TAuronRemoteConfigData {
  TPlayerConfigArray<TAuronPlayerConfig> PlayerConfig{};
  int CartwallChannel = 0;
  TAuronCartwallButtons CartwallButtons = acbNone;
  TAuronLEDConfigArray CartwallLEDConfig = DefaultCartwallLEDConfig();
  // [module 1..40][switch 1..4]; [0] unused.
  std::array<std::array<TAuronButtonCommand, 5>, kAuronModules + 1> ChannelButtonCommands{};
  // [column][key 1..8 or 1..4]; [0] unused.
  std::array<std::array<TAuronButtonCommand, 9>, 2> ControlButtonCommands{};
  std::array<std::array<TAuronButtonCommand, 5>, 2> CRMButtonCommands{};
  std::array<std::array<TAuronButtonCommand, 5>, 2> StudioButtonCommands{};
  bool operator==(const TAuronRemoteConfigData&) const = default;
  static TAuronLEDConfigArray DefaultCartwallLEDConfig();
};

class IAuronRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{C4E2A9B7-5D31-4F6A-9B8E-2A7D1E3F6C05}"_guid;
  virtual TAuronRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TAuronRemoteConfigData& iValue) = 0;
};
using IAuronRemotePtr = std::shared_ptr<IAuronRemote>;
SKARVEL_REGISTER_INTERFACE(IAuronRemote);

class TAuronRemote : public TBaseBufferedAsyncSimpleTCPClientRemote, public virtual IAuronRemote {
  SKARVEL_CLASS(TAuronRemote, TBaseBufferedAsyncSimpleTCPClientRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Auron").Category("D&R").Description("D&R AURON");
    TFieldDeclarer<TAuronRemote> f(d);
    DeclarePort(f, 9000);
  }
  explicit TAuronRemote(IInstanceData& iInstance);

  TAuronRemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TAuronRemoteConfigData& iValue) override;
  // The cart number of an AMU control key (0 .. 15: a_1 .. a_8, b_1 .. b_8), 0 for none.
  static int CartOfKey(TAuronCartwallButtons iButtons, int iKey);
  // The key of a cart number, -1 for none.
  static int KeyOfCart(TAuronCartwallButtons iButtons, int iCart);
  static std::string KeyName(int iKey);
  // Which nodes of the console's tree are read.
  static bool EnumeratesNode(const std::string& iIdentifierPath);

protected:
  bool ObservesPlayout() const override { return true; }
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoConnected() override;
  void DoDataReceived(const std::string& iBytes) override;
  void DoNoDataReceived() override;
  void CartPlayerStateChanged(int iPosition, TPlayerState iOldState, TPlayerState iNewState) override;

private:
  int PlayersOf(int iPlaylist) const { return std::min(fPlayerCount[static_cast<size_t>(iPlaylist)], 9); }
  std::shared_ptr<TEmberPlusConsumer> Consumer();
  void ParameterChanged(const std::string& iPath, bool iValue);

  TAuronRemoteConfigData fConfigData;
  TSettingsSnapshot<TAuronRemoteConfigData> fActiveConfig;
  TSettingsSnapshot<std::string> fActiveCaption;
  std::mutex fConsumerMutex;
  std::shared_ptr<TEmberPlusConsumer> fConsumer;
};

}  // namespace skarvel
