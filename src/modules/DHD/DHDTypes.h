/*
 * The data passive side of the console remotes: value types that hold settings and channel states
 * but do no console traffic themselves. Each kind of remote gathers its per-player, cartwall,
 * voice tracking and command settings in one top-level record, whose GetConfig and SetConfig carry
 * it to stored values and back. Equality is defaulted throughout, so whole configurations compare
 * member by member and a new member joins the comparison by itself. Several enumerations also size
 * arrays through their last value, so the order of their values is part of the contract.
 */
#pragma once
// What the DHD console remotes share: the consoles' address ranges, the
// enumerations and option sets with their keys and captions, the settings
// records of players, the cartwall, cart players, voice tracking and global
// states with their stored form, the tables of commands bound to logics and
// buttons, and the channel records of a Toolbox export.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Instance/remotes/BaseRemote.h"
#include "Instance/remotes/PlayerConfigArray.h"

namespace skarvel {

struct TPlayoutConfig;

// Both ends are included, which gives 4096 addresses. The upper bound also limits the keys of
// TDHDLogicCommandArray, and the settings dialog clamps to the same pair.
constexpr int MIN_DHD_LOGIC = 0;
constexpr int MAX_DHD_LOGIC = 4095;
// Highest button ID that TRM2200DButtonCommandArray accepts; IDs 0 and 165 are both valid there.
constexpr int MAX_RM2200D_BUTTON = 165;
constexpr int MIN_DHD_GLOBALLABEL = 1;
// Also sizes the array of label templates, which has one entry more than this so that a label
// number can be used as the index directly.
constexpr int MAX_DHD_GLOBALLABEL = 500;
constexpr int MIN_DHD_OBJECTID = 1;
constexpr int MAX_DHD_OBJECTID = 70;
constexpr int MIN_DHD_MIXER = 1;
// Also the length of FaderCount, so raising it makes room for another mixer in the Control API
// settings.
constexpr int MAX_DHD_MIXER = 4;
constexpr int MIN_DHD_CHANNEL = 1;
constexpr int MAX_DHD_CHANNEL = 250;
constexpr int MIN_DHD_FADER = 1;
constexpr int MAX_DHD_FADER = 96;
constexpr int RM2200D_CMD_CTRL_BUTTON = 71;
constexpr int RM2200D_CMD_PARAM_FADERSTATUS = 201;
constexpr int RM2200D_CMD_PARAM_FADERASSIGN = 203;

enum TCommunicationMode { cmSerial, cmTCP };
SKARVEL_DESCRIBE_ENUM(TCommunicationMode, "cm", (cmSerial), (cmTCP))

enum TDHDConsoleType { ctFirmware7, ctFirmware6, ctFirmware5, ctRM3200D };
SKARVEL_DESCRIBE_ENUM(TDHDConsoleType, "ct", (ctFirmware7, "Firmware 7.x or newer"), (ctFirmware6, "Firmware 6.x"),
                      (ctFirmware5, "Firmware 5.x"), (ctRM3200D, "RM3200D"))
using TDHDConsoleTypes = TSet<TDHDConsoleType>;

enum TDHDLevelNotification { lnNone, lnChannel, lnFader };
SKARVEL_DESCRIBE_ENUM(TDHDLevelNotification, "ln", (lnNone, "Off"), (lnChannel, "Channel-based"),
                      (lnFader, "Fader-based"))
using TDHDLevelNotifications = TSet<TDHDLevelNotification>;

enum TDHDPlayerOption {
  dpoPFL,
  dpoUsePause,
  dpoPausedChannelOn,
  dpoDisableChannelOnOff,
  dpoMotorFaderControl,
  dpoChannelLabel
};
SKARVEL_DESCRIBE_ENUM(TDHDPlayerOption, "dpo", (dpoPFL, "Automatic PFL switch"), (dpoUsePause, "Use PAUSE/STOP"),
                      (dpoPausedChannelOn, "Keep channel on when player is paused"),
                      (dpoDisableChannelOnOff, "Disable channel on/off switching"),
                      (dpoMotorFaderControl, "Enable motorized fader control"),
                      (dpoChannelLabel, "Set channel label to item title"))
using TDHDPlayerOptions = TSet<TDHDPlayerOption>;

enum TDHDCartwallOption { dcoDisableChannelOnOff, dcoMotorFaderControl };
SKARVEL_DESCRIBE_ENUM(TDHDCartwallOption, "dco", (dcoDisableChannelOnOff, "Disable channel on/off switching"),
                      (dcoMotorFaderControl, "Enable motorized fader control"))
using TDHDCartwallOptions = TSet<TDHDCartwallOption>;

// The three steps of a player's state that consoles show.
enum TDHDPlayerState { psIdle, psReady, psActive };
// State logic arrays are sized as psActive + 1, which is 3. A new state placed after psActive
// would have no entry in them.
SKARVEL_DESCRIBE_ENUM(TDHDPlayerState, "ps", (psIdle), (psReady), (psActive))

enum TDHDVTChannel { vtcPlayerA, vtcPlayerB, vtcMic };
SKARVEL_DESCRIBE_ENUM(TDHDVTChannel, "vtc", (vtcPlayerA, "Player A"), (vtcPlayerB, "Player B"), (vtcMic, "Mic"))
using TDHDVTChannels = TSet<TDHDVTChannel>;

enum TDHDLogicType { ltPulse, ltTally };
SKARVEL_DESCRIBE_ENUM(TDHDLogicType, "lt", (ltPulse), (ltTally))
using TDHDLogicTypes = TSet<TDHDLogicType>;

enum TDHDGlobalStateOption { gsoConsoleIsMaster, gsoInvert };
SKARVEL_DESCRIBE_ENUM(TDHDGlobalStateOption, "gso",
                      (gsoConsoleIsMaster, "Console is master (request current state at startup)"),
                      (gsoInvert, "Invert"))
using TDHDGlobalStateOptions = TSet<TDHDGlobalStateOption>;

enum TRM2200DPlayerOption { rmpoPFL, rmpoUsePause };
SKARVEL_DESCRIBE_ENUM(TRM2200DPlayerOption, "rmpo", (rmpoPFL, "Automatic PFL switch"), (rmpoUsePause, "Use PAUSE/STOP"))
using TRM2200DPlayerOptions = TSet<TRM2200DPlayerOption>;

// Derived from the last global state, so gsVTActive has to stay the highest value; a state added
// after it would fall outside the arrays sized with this count.
constexpr int DHD_GLOBAL_STATE_COUNT = gsVTActive + 1;
// vtcMic has the value 2, so this is 3: one entry for each of the two players and one for the
// microphone. vtcMic must remain the last channel.
constexpr int DHD_VT_CHANNEL_COUNT = vtcMic + 1;
// The captions the DHD windows give the global states.
std::string DHDGlobalStateCaption(TRemoteGlobalState iState);
// "OnAir", "PFL", "ExtPFL", "Automation1", "VTActive".
std::string DHDGlobalStateKey(TRemoteGlobalState iState);

// ---------------------------------------------------------------- channel records

struct TDHDChannelInfo {
  // Plain channel number without any address offset. The console's fader strips add 0x1000 when
  // they send a command for it and use it unchanged when they ask for the channel's state.
  int32_t Number = 0;
  std::string Name;
  uint16_t FaderStartLogic = 0;
  uint16_t PFLLogic = 0;
  uint32_t InputAudioID = 0;
  bool operator==(const TDHDChannelInfo&) const = default;
};
using TDHDChannelInfoArray = std::vector<TDHDChannelInfo>;

// The default is a channel that is off, without PFL and at 0 dB. Level is in dB, so zero means
// unity and not silence. The fader strips fall back to this default when the remote has no state
// for a channel.
struct TDHDChannelState {
  bool IsOn = false;
  bool PFL = false;
  float Level = 0;
  bool operator==(const TDHDChannelState&) const = default;
};

// The channel list of a Toolbox export, as the remote keeps it: names
// "0x<channel>", values "<name>;0x<fader start logic>;0x<PFL logic>;0x<input
// audio ID>" (the name may itself hold ";"). Entries without a channel
// number or with three parts or fewer are left out.
TDHDChannelInfoArray ParseDHDChannels(const std::vector<std::pair<std::string, std::string>>& iEntries);
// A hexadecimal number after two leading characters ("0x12"); 0 when unreadable.
uint32_t DHDHexValue(const std::string& iText);

// ---------------------------------------------------------------- commands bound to logics and buttons

// A command text for every ID 0..Last and each of the two values; only
// entries that are not empty are kept, so copies and comparisons stay cheap.
template <int Last>
class TDHDCommandTable {
public:
  // Returns a reference and never adds an entry, so asking for an unknown or out-of-range ID gives
  // an empty text. A reference to a stored command ends with its entry, so copy the text before a
  // call to Set that may clear it.
  const std::string& Get(int iID, bool iOn) const {
    // Shared by all misses of this table type, because a reference to a local string would dangle.
    static const std::string empty;
    const auto found = fCommands.find(iID);
    return found == fCommands.end() ? empty : found->second[iOn ? 1 : 0];
  }
  // Stores one of the two commands of an ID and leaves the other as it is. For example, Set(5,
  // true, "X") creates the pair {"", "X"}; a later Set(5, true, "") empties it again and ID 5
  // disappears from IDs().
  void Set(int iID, bool iOn, const std::string& iCommand) {
    // IDs outside the table are ignored without an error, so a caller that needs to know must
    // check the range first.
    if (iID < 0 || iID > Last) return;
    // This creates the entry even when an empty command comes in for an unknown ID; the check
    // below takes it out again.
    auto& entry = fCommands[iID];
    entry[iOn ? 1 : 0] = iCommand;
    // Keeps the rule that a stored entry has at least one command. Without it, a cleared table
    // would compare unequal to one that was never filled.
    if (entry[0].empty() && entry[1].empty()) fCommands.erase(iID);
  }
  // The IDs with a command, ascending.
  std::vector<int> IDs() const {
    // An ID is listed once as soon as either of its two values has a command. The order comes from
    // the map's sorted keys.
    std::vector<int> ids;
    for (const auto& entry : fCommands) ids.push_back(entry.first);
    return ids;
  }
  bool operator==(const TDHDCommandTable&) const = default;

private:
  // Index 0 of the pair holds the command for off and index 1 the command for on.
  std::map<int, std::array<std::string, 2>> fCommands;
};
using TDHDLogicCommandArray = TDHDCommandTable<MAX_DHD_LOGIC>;
using TRM2200DButtonCommandArray = TDHDCommandTable<MAX_RM2200D_BUTTON>;

// ---------------------------------------------------------------- settings records

using TDHDPlayerStateLogicArray = std::array<int32_t, psActive + 1>;

// Settings of one player. Unlike the Control API's player record it has logics for start and PFL
// but no mixer number.
struct TDHDPlayerConfig {
  int32_t StartLogic = 0, PFLLogic = 0, FaderChannel = 0, Fader = 0;
  // One logic for each TDHDPlayerState, indexed by its value. The braces set them to zero; a
  // default-initialised record would otherwise hold indeterminate numbers, and comparing it would
  // be meaningless.
  TDHDPlayerStateLogicArray StateLogic{};
  // A fresh player starts with these two options switched on, whereas the cartwall's set starts
  // empty.
  TDHDPlayerOptions Options{dpoPFL, dpoUsePause};
  bool operator==(const TDHDPlayerConfig&) const = default;
};

struct TDHDCartwallConfig {
  int32_t StartLogic = 0, PFLLogic = 0, FaderChannel = 0, Fader = 0;
  TDHDCartwallOptions Options;
  bool operator==(const TDHDCartwallConfig&) const = default;
};

// Cart players have no fader, channel or PFL settings, just a start logic with its type and the
// logics that show their state.
struct TDHDCartPlayerConfig {
  int32_t StartLogic = 0;
  TDHDLogicType StartLogicType = ltPulse;
  TDHDPlayerStateLogicArray StateLogic{};
  bool operator==(const TDHDCartPlayerConfig&) const = default;
};

// Settings of one voice tracking channel; TDHDVTConfigArray holds one for each TDHDVTChannel.
struct TDHDVTConfig {
  int32_t StartLogic = 0, FaderChannel = 0, Fader = 0;
  bool operator==(const TDHDVTConfig&) const = default;
};
using TDHDVTConfigArray = std::array<TDHDVTConfig, DHD_VT_CHANNEL_COUNT>;

// The option set starts empty, so a new state is not inverted and the console is not its master.
struct TDHDGlobalStateConfig {
  int32_t Logic = 0, OutLogic = 0;
  TDHDGlobalStateOptions Options;
  bool operator==(const TDHDGlobalStateConfig&) const = default;
};
using TDHDGlobalStateConfigArray = std::array<TDHDGlobalStateConfig, DHD_GLOBAL_STATE_COUNT>;
using TDHDControlAPIGlobalStateConfigArray = TDHDGlobalStateConfigArray;

// Everything that is stored for one remote of this kind. A setting added here takes part in the
// comparison at once, but it is kept across a restart only when GetConfig and SetConfig both
// handle it.
struct TDHDRemoteConfigData {
  TPlayerConfigArray<TDHDPlayerConfig> PlayerConfig{};
  TDHDCartwallConfig CartwallConfig;
  TCartPlayerConfigArray<TDHDCartPlayerConfig> CartPlayerConfig{};
  TDHDVTConfigArray VTConfig{};
  TDHDGlobalStateConfigArray GlobalStateConfig{};
  TDHDLogicCommandArray LogicCommands;
  bool operator==(const TDHDRemoteConfigData&) const = default;

  IConfigValuesPtr GetConfig(const TPlayoutConfig& iPlayoutConfig) const;
  void SetConfig(const TPlayoutConfig& iPlayoutConfig, const IConfigValuesPtr& iConfig);
};

// The player record for the Control API. A mixer number stands beside the fader channel and fader,
// and there are no start or PFL logics.
struct TDHDControlAPIPlayerConfig {
  // Zero lies below MIN_DHD_MIXER, so a fresh record names no mixer from the range 1 to 4. The
  // same holds for the voice tracking and cartwall records below.
  int32_t Mixer = 0, FaderChannel = 0, Fader = 0;
  TDHDPlayerStateLogicArray StateLogic{};
  TDHDPlayerOptions Options{dpoPFL, dpoUsePause};
  bool operator==(const TDHDControlAPIPlayerConfig&) const = default;
};

struct TDHDControlAPIVTConfig {
  int32_t Mixer = 0, FaderChannel = 0, Fader = 0;
  bool operator==(const TDHDControlAPIVTConfig&) const = default;
};
using TDHDControlAPIVTConfigArray = std::array<TDHDControlAPIVTConfig, DHD_VT_CHANNEL_COUNT>;

struct TDHDControlAPICartwallConfig {
  int32_t Mixer = 0, FaderChannel = 0, Fader = 0, ButtonList = 0;
  TDHDCartwallOptions Options;
  bool operator==(const TDHDControlAPICartwallConfig&) const = default;
};

struct TDHDControlAPIRemoteConfigData {
  std::string URL;
  std::string Token;
  std::array<int32_t, MAX_DHD_MIXER> FaderCount{};  // mixers 1..4 at 0..3
  TPlayerConfigArray<TDHDControlAPIPlayerConfig> PlayerConfig{};
  TDHDControlAPICartwallConfig CartwallConfig;
  // Shares the cart player record with TDHDRemoteConfigData, so a change to that record affects
  // the settings of both kinds of remote.
  TCartPlayerConfigArray<TDHDCartPlayerConfig> CartPlayerConfig{};
  TDHDControlAPIVTConfigArray VTConfig{};
  TDHDControlAPIGlobalStateConfigArray GlobalStateConfig{};
  TDHDLogicCommandArray LogicCommands;
  bool operator==(const TDHDControlAPIRemoteConfigData&) const = default;

  IConfigValuesPtr GetConfig(const TPlayoutConfig& iPlayoutConfig) const;
  void SetConfig(const TPlayoutConfig& iPlayoutConfig, const IConfigValuesPtr& iConfig);
};

struct TRM2200DPlayerConfig {
  // Starts at -1 and not at 0, so a default record differs from one that was set to audio ID 0.
  // The cartwall and voice tracking records follow the same rule.
  int32_t AudioID = -1;
  int32_t Fader = 0;
  TRM2200DPlayerOptions Options{rmpoPFL, rmpoUsePause};
  bool operator==(const TRM2200DPlayerConfig&) const = default;
};

struct TRM2200DCartwallConfig {
  int32_t AudioID = -1;
  int32_t Fader = 0;
  bool operator==(const TRM2200DCartwallConfig&) const = default;
};

struct TRM2200DCartPlayerConfig {
  // Takes the place of the start logic: this console is addressed by buttons, while the meaning of
  // pulse and tally is taken over from TDHDLogicType.
  int32_t StartButton = 0;
  TDHDLogicType StartLogicType = ltPulse;
  bool operator==(const TRM2200DCartPlayerConfig&) const = default;
};

struct TRM2200DVTConfig {
  int32_t AudioID = -1;
  int32_t Fader = 0;
  bool operator==(const TRM2200DVTConfig&) const = default;
};
using TRM2200DVTConfigArray = std::array<TRM2200DVTConfig, DHD_VT_CHANNEL_COUNT>;

struct TRM2200DRemoteConfigData {
  TPlayerConfigArray<TRM2200DPlayerConfig> PlayerConfig{};
  TRM2200DCartwallConfig CartwallConfig;
  TCartPlayerConfigArray<TRM2200DCartPlayerConfig> CartPlayerConfig{};
  TRM2200DVTConfigArray VTConfig{};
  // Same table type as the logic commands but with the smaller limit, so Set ignores an ID above
  // 165.
  TRM2200DButtonCommandArray ButtonCommands;
  bool operator==(const TRM2200DRemoteConfigData&) const = default;

  IConfigValuesPtr GetConfig(const TPlayoutConfig& iPlayoutConfig) const;
  void SetConfig(const TPlayoutConfig& iPlayoutConfig, const IConfigValuesPtr& iConfig);
};

// The REST now-playing interface's templates of global labels 1..500 (entry 0 is not used).
using TDHDRESTLogInterfaceGlobalLabelConfig = std::array<std::string, MAX_DHD_GLOBALLABEL + 1>;

}  // namespace skarvel
