/*
 * Converts the settings of three remotes to and from flat key/value lists, and parses the
 * console's channel entries into records. Each GetConfig fills a new list and its SetConfig reads
 * the same keys back, so a key or prefix changed on one side must change on the other, and lists
 * stored earlier lose that value. Both directions visit just the players and cart players the
 * given playout configuration has, so a full round trip needs the same counts. The helpers at the
 * top hold the key layout the records share, and command tables are stored sparsely, one key per
 * command that is set.
 */
#include "modules/DHD/DHDTypes.h"

#include <algorithm>

#include "Classes/objects/ConfigValues.h"
#include "Classes/text/Tools.h"
#include "Instance/services/PlayoutLayout.h"

namespace skarvel {

namespace {

// Indexed by player state from psIdle to psActive, so the entries must follow the order of that
// enum. The texts are the ends of stored keys.
const char* const kDHDStateLogicKeys[] = {"IdleLogic", "ReadyLogic", "ActiveLogic"};

// The playlists, their players and the cart players the playout has, within the records' bounds.
template <class F>
void ForEachDHDPlayer(const TPlayoutConfig& iPlayout, F iDo) {
  // Players beyond the playout's counts are not visited: writing gives them no keys, and reading
  // leaves what the record already holds. The caps of 33 playlists and 9 players keep the indexes
  // within the arrays. Playlist index 32 gets no players, and PlayerCount is not asked for it.
  for (int p = 0; p < std::min(iPlayout.PlaybackControlCount, 33); ++p)
    for (int n = 0; n < std::min(p < 32 ? iPlayout.PlayerCount.at(static_cast<size_t>(p)) : 0, 9); ++n) iDo(p, n);
}
int DHDCartPlayerCount(const TPlayoutConfig& iPlayout) {
  // A negative count becomes 0 and one that is too large becomes the maximum, so the loops from 1
  // up to this count need no check of their own. Cart players are numbered from 1, and the number
  // is also the array index.
  return std::clamp(iPlayout.CartPlayerCount, 0, MAX_CART_PLAYER_CONFIG);
}

// These three build the beginnings of stored keys, for example "State_PFL_" for state 1 and
// "CartPlayer_3_" for cart player 3. The closing underscore separates the number or name from the
// field that follows.
std::string VTPrefix(int iChannel) { return "VT_" + TEnum<TDHDVTChannel>::ToKey(TDHDVTChannel(iChannel)) + "_"; }
std::string StatePrefix(int iState) { return "State_" + DHDGlobalStateKey(TRemoteGlobalState(iState)) + "_"; }
std::string CartPlayerPrefix(int iPlayer) { return "CartPlayer_" + std::to_string(iPlayer) + "_"; }

// Writes one key per state, even for a logic of 0: with the prefix "CartPlayer_3_" the first is
// "CartPlayer_3_IdleLogic".
void WriteStateLogics(IConfigValues& ioValues, const std::string& iPrefix, const TDHDPlayerStateLogicArray& iLogics) {
  for (int s = psIdle; s <= psActive; ++s) ioValues.WriteInteger(iPrefix + kDHDStateLogicKeys[s], iLogics.at(static_cast<size_t>(s)));
}
// A missing key sets the logic to 0 instead of keeping the old value, so nothing remains from an
// earlier configuration.
void ReadStateLogics(IConfigValues& iValues, const std::string& iPrefix, TDHDPlayerStateLogicArray& oLogics) {
  for (int s = psIdle; s <= psActive; ++s) oLogics.at(static_cast<size_t>(s)) = iValues.ReadInteger(iPrefix + kDHDStateLogicKeys[s], 0);
}

// Stores each command under its prefix and decimal ID, so the on command of logic 12 is kept as
// "LogicOn12". Empty commands get no key, which ReadCommands turns back into an empty entry by
// starting from a cleared table.
template <int Last>
void WriteCommands(IConfigValues& ioValues, const std::string& iOn, const std::string& iOff, const TDHDCommandTable<Last>& iTable) {
  for (int id : iTable.IDs())
    for (bool on : {true, false}) {
      const std::string& command = iTable.Get(id, on);
      if (!command.empty()) ioValues.WriteString((on ? iOn : iOff) + std::to_string(id), command);
    }
}
template <int Last>
void ReadCommands(IConfigValues& iValues, const std::string& iOn, const std::string& iOff, TDHDCommandTable<Last>& oTable) {
  // Commands that are absent from the list have no key to overwrite them, so the table has to be
  // emptied before reading.
  oTable = {};
  // Only keys of this shape can hold a command: every entry is read without walking all IDs.
  for (int i = 0; i < iValues.GetCount(); ++i) {
    const std::string name = iValues.GetName(i);
    for (bool on : {true, false}) {
      const std::string& prefix = on ? iOn : iOff;
      // The list also holds all the other settings, so names without the prefix are passed over,
      // as is a name that is the bare prefix with no ID. Neither of the prefixes used in a pair
      // begins the other, so a name matches at most one of them.
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string number = name.substr(prefix.size());
      int32_t id = 0;
      // The digit test rules out signs, blanks and keys that merely begin alike. The conversion
      // then fails for numbers too large for 32 bits.
      if (number.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt32(number, id)) continue;
      // Only the spelling WriteCommands produces is accepted: "LogicOn7" is read, while
      // "LogicOn07" is ignored because 7 turns back into "7". Thus two keys cannot compete for one
      // entry. IDs above the table's last one are dropped.
      if (id >= 0 && id <= Last && std::to_string(id) == number) oTable.Set(id, on, iValues.GetValueFromIndex(i));
    }
  }
}

// Shared by the classic and the Control API remote, whose cart players have the same record type.
// The RM2200D remote writes its own keys because its cart players have a start button and no state
// logics.
void WriteCartPlayers(IConfigValues& ioValues, const TPlayoutConfig& iPlayout,
                      const TCartPlayerConfigArray<TDHDCartPlayerConfig>& iPlayers) {
  for (int c = 1; c <= DHDCartPlayerCount(iPlayout); ++c) {
    const TDHDCartPlayerConfig& player = iPlayers.at(static_cast<size_t>(c));
    const std::string prefix = CartPlayerPrefix(c);
    ioValues.WriteInteger(prefix + "StartLogic", player.StartLogic);
    ioValues.WriteString(prefix + "StartLogicType", TEnum<TDHDLogicType>::ToKey(player.StartLogicType));
    WriteStateLogics(ioValues, prefix, player.StateLogic);
  }
}
void ReadCartPlayers(IConfigValues& iValues, const TPlayoutConfig& iPlayout,
                     TCartPlayerConfigArray<TDHDCartPlayerConfig>& oPlayers) {
  for (int c = 1; c <= DHDCartPlayerCount(iPlayout); ++c) {
    TDHDCartPlayerConfig& player = oPlayers.at(static_cast<size_t>(c));
    const std::string prefix = CartPlayerPrefix(c);
    player.StartLogic = iValues.ReadInteger(prefix + "StartLogic", 0);
    // The type is stored as its key text, not as a number, so reordering the enum does not change
    // stored settings. An absent or unknown text falls back to ltPulse.
    player.StartLogicType = TEnum<TDHDLogicType>::FromKey(iValues.ReadString(prefix + "StartLogicType", ""), ltPulse);
    ReadStateLogics(iValues, prefix, player.StateLogic);
  }
}

// All global states are written regardless of the playout's configuration. The options share the
// state's prefix with the two logics.
void WriteGlobalStates(IConfigValues& ioValues, const TDHDGlobalStateConfigArray& iStates) {
  for (int s = 0; s < DHD_GLOBAL_STATE_COUNT; ++s) {
    const TDHDGlobalStateConfig& state = iStates.at(static_cast<size_t>(s));
    ioValues.WriteInteger(StatePrefix(s) + "Logic", state.Logic);
    ioValues.WriteInteger(StatePrefix(s) + "OutLogic", state.OutLogic);
    TEnumSet<TDHDGlobalStateOptions>::ToConfigValues(ioValues.This(), state.Options, StatePrefix(s));
  }
}
void ReadGlobalStates(IConfigValues& iValues, TDHDGlobalStateConfigArray& oStates) {
  for (int s = 0; s < DHD_GLOBAL_STATE_COUNT; ++s) {
    TDHDGlobalStateConfig& state = oStates.at(static_cast<size_t>(s));
    // Both logics fall back to 0 when their key is missing, so each state is replaced completely
    // on reading.
    state.Logic = iValues.ReadInteger(StatePrefix(s) + "Logic", 0);
    state.OutLogic = iValues.ReadInteger(StatePrefix(s) + "OutLogic", 0);
    state.Options = TEnumSet<TDHDGlobalStateOptions>::FromConfigValues(iValues.This(), {}, StatePrefix(s));
  }
}

}  // namespace

// The text shown to users, kept apart from DHDGlobalStateKey so that it can be reworded without
// touching stored settings. The entries must follow the order of TRemoteGlobalState, and a value
// out of range gets the nearest end's caption.
std::string DHDGlobalStateCaption(TRemoteGlobalState iState) {
  static const char* const captions[] = {"ON AIR", "PFL active", "ExtPFL active", "AUTOMATION 1 active", "VT active"};
  return captions[std::clamp(static_cast<int>(iState), 0, DHD_GLOBAL_STATE_COUNT - 1)];
}

// These texts become part of the stored keys through StatePrefix, so renaming one makes existing
// settings unreadable under the new name. The order must match TRemoteGlobalState, as with the
// captions.
std::string DHDGlobalStateKey(TRemoteGlobalState iState) {
  static const char* const keys[] = {"OnAir", "PFL", "ExtPFL", "Automation1", "VTActive"};
  return keys[std::clamp(static_cast<int>(iState), 0, DHD_GLOBAL_STATE_COUNT - 1)];
}

// Skips the first two characters without checking them and reads the rest as hexadecimal: "0x1A"
// gives 26. Text that is too short or malformed gives 0, so callers cannot tell it from a real 0.
uint32_t DHDHexValue(const std::string& iText) {
  if (iText.size() <= 2) return 0;
  const std::string digits = Trim(iText.substr(2));
  // stoul throws on empty or oversized input and would stop quietly at a stray character, so all
  // three cases are turned away first. Eight hex digits are the most that fit into 32 bits.
  if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return 0;
  return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
}

// Each entry's name is the channel number in hex, and its value is a channel name followed by
// three hex IDs, separated by semicolons. For "Mic;0x10;0x11;0x0203" the result is the name "Mic",
// fader start logic 16, PFL logic 17 and input audio ID 515. Entries keep their order, and
// repeated numbers are not merged.
TDHDChannelInfoArray ParseDHDChannels(const std::vector<std::pair<std::string, std::string>>& iEntries) {
  TDHDChannelInfoArray channels;
  for (const auto& [name, value] : iEntries) {
    const uint32_t number = DHDHexValue(name);
    // 0 stands for an unreadable number as well as a literal zero, and both are skipped.
    if (number == 0) continue;
    std::vector<std::string> parts;
    // Splits at every semicolon and keeps empty parts, since the positions matter. The part after
    // the last semicolon is added before the loop ends, so even an empty value gives one part.
    for (size_t start = 0;;) {
      const size_t semicolon = value.find(';', start);
      parts.push_back(value.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
      if (semicolon == std::string::npos) break;
      start = semicolon + 1;
    }
    // A name and three IDs make four parts at least; shorter entries are skipped. This check also
    // keeps the indexes counted back from the end from wrapping below zero.
    if (parts.size() <= 3) continue;
    TDHDChannelInfo channel;
    channel.Number = static_cast<int32_t>(number);
    channel.FaderStartLogic = static_cast<uint16_t>(DHDHexValue(parts[parts.size() - 3]));
    channel.PFLLogic = static_cast<uint16_t>(DHDHexValue(parts[parts.size() - 2]));
    channel.InputAudioID = DHDHexValue(parts[parts.size() - 1]) & 0xFFFF;
    // The IDs are taken from the end, so whatever comes before them belongs to the name, including
    // semicolons of its own. "Mic;1;0x10;0x11;0x0203" has five parts, and the first two are joined
    // again as "Mic;1".
    for (size_t i = 0; i + 3 < parts.size(); ++i) channel.Name += (i ? ";" : "") + parts[i];
    channels.push_back(channel);
  }
  return channels;
}

// ---------------------------------------------------------------- the classic remote's record

IConfigValuesPtr TDHDRemoteConfigData::GetConfig(const TPlayoutConfig& iPlayoutConfig) const {
  // Each call builds a fresh list, so keys of players that no longer exist in the playout are not
  // carried over.
  IConfigValuesPtr values = TConfigStringList::Create();
  ForEachDHDPlayer(iPlayoutConfig, [&](int p, int n) {
    const TDHDPlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
    const std::string prefix = PlayerConfigPrefix(p, n);
    values->WriteInteger(prefix + "StartLogic", player.StartLogic);
    values->WriteInteger(prefix + "PFLLogic", player.PFLLogic);
    values->WriteInteger(prefix + "FaderChannel", player.FaderChannel);
    values->WriteInteger(prefix + "Fader", player.Fader);
    TEnumSet<TDHDPlayerOptions>::ToConfigValues(values, player.Options, prefix);
    WriteStateLogics(*values, prefix, player.StateLogic);
  });
  // The cartwall exists once, so its keys have a fixed beginning and no number.
  values->WriteInteger("CartwallStartLogic", CartwallConfig.StartLogic);
  values->WriteInteger("CartwallPFLLogic", CartwallConfig.PFLLogic);
  values->WriteInteger("CartwallFaderChannel", CartwallConfig.FaderChannel);
  values->WriteInteger("CartwallFader", CartwallConfig.Fader);
  TEnumSet<TDHDCartwallOptions>::ToConfigValues(values, CartwallConfig.Options, "Cartwall");
  WriteCartPlayers(*values, iPlayoutConfig, CartPlayerConfig);
  for (int v = 0; v < DHD_VT_CHANNEL_COUNT; ++v) {
    const TDHDVTConfig& vt = VTConfig.at(static_cast<size_t>(v));
    values->WriteInteger(VTPrefix(v) + "StartLogic", vt.StartLogic);
    values->WriteInteger(VTPrefix(v) + "FaderChannel", vt.FaderChannel);
    values->WriteInteger(VTPrefix(v) + "Fader", vt.Fader);
  }
  WriteGlobalStates(*values, GlobalStateConfig);
  WriteCommands(*values, "LogicOn", "LogicOff", LogicCommands);
  return values;
}

// Reads into the existing record instead of a new one. Most missing keys reset their field to a
// fixed default, but a few pass the present value as the default and so keep it.
void TDHDRemoteConfigData::SetConfig(const TPlayoutConfig& iPlayoutConfig, const IConfigValuesPtr& iConfig) {
  ForEachDHDPlayer(iPlayoutConfig, [&](int p, int n) {
    TDHDPlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
    const std::string prefix = PlayerConfigPrefix(p, n);
    player.StartLogic = iConfig->ReadInteger(prefix + "StartLogic", 0);
    player.PFLLogic = iConfig->ReadInteger(prefix + "PFLLogic", 0);
    player.FaderChannel = iConfig->ReadInteger(prefix + "FaderChannel", 0);
    player.Fader = iConfig->ReadInteger(prefix + "Fader", 0);
    player.Options = TEnumSet<TDHDPlayerOptions>::FromConfigValues(iConfig, {dpoPFL, dpoUsePause}, prefix);
    ReadStateLogics(*iConfig, prefix, player.StateLogic);
  });
  // The cartwall's start and PFL logics keep their present value when the key is missing, unlike
  // its fader fields, which go to 0. Calling this on a record already in use can therefore retain
  // earlier logics.
  CartwallConfig.StartLogic = iConfig->ReadInteger("CartwallStartLogic", CartwallConfig.StartLogic);
  CartwallConfig.PFLLogic = iConfig->ReadInteger("CartwallPFLLogic", CartwallConfig.PFLLogic);
  CartwallConfig.FaderChannel = iConfig->ReadInteger("CartwallFaderChannel", 0);
  CartwallConfig.Fader = iConfig->ReadInteger("CartwallFader", 0);
  CartwallConfig.Options = TEnumSet<TDHDCartwallOptions>::FromConfigValues(iConfig, {}, "Cartwall");
  ReadCartPlayers(*iConfig, iPlayoutConfig, CartPlayerConfig);
  for (int v = 0; v < DHD_VT_CHANNEL_COUNT; ++v) {
    TDHDVTConfig& vt = VTConfig.at(static_cast<size_t>(v));
    // The start logic of a VT channel also stays as it is when the key is missing.
    vt.StartLogic = iConfig->ReadInteger(VTPrefix(v) + "StartLogic", vt.StartLogic);
    vt.FaderChannel = iConfig->ReadInteger(VTPrefix(v) + "FaderChannel", 0);
    vt.Fader = iConfig->ReadInteger(VTPrefix(v) + "Fader", 0);
  }
  ReadGlobalStates(*iConfig, GlobalStateConfig);
  ReadCommands(*iConfig, "LogicOn", "LogicOff", LogicCommands);
}

// ---------------------------------------------------------------- the Control API remote's record

IConfigValuesPtr TDHDControlAPIRemoteConfigData::GetConfig(const TPlayoutConfig& iPlayoutConfig) const {
  IConfigValuesPtr values = TConfigStringList::Create();
  values->WriteString("URL", URL);
  // The console's access token is a secret: stored as the configuration stores passwords.
  values->WritePassword("Token", Token);
  // The keys count mixers from 1 while the array counts from 0, so "FaderCount1" holds element 0.
  // SetConfig applies the same shift.
  for (int m = 0; m < MAX_DHD_MIXER; ++m) values->WriteInteger("FaderCount" + std::to_string(m + 1), FaderCount.at(static_cast<size_t>(m)));
  ForEachDHDPlayer(iPlayoutConfig, [&](int p, int n) {
    const TDHDControlAPIPlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
    const std::string prefix = PlayerConfigPrefix(p, n);
    values->WriteInteger(prefix + "Mixer", player.Mixer);
    values->WriteInteger(prefix + "FaderChannel", player.FaderChannel);
    values->WriteInteger(prefix + "Fader", player.Fader);
    TEnumSet<TDHDPlayerOptions>::ToConfigValues(values, player.Options, prefix);
    WriteStateLogics(*values, prefix, player.StateLogic);
  });
  values->WriteInteger("CartwallMixer", CartwallConfig.Mixer);
  values->WriteInteger("CartwallFaderChannel", CartwallConfig.FaderChannel);
  values->WriteInteger("CartwallFader", CartwallConfig.Fader);
  values->WriteInteger("CartwallButtonList", CartwallConfig.ButtonList);
  TEnumSet<TDHDCartwallOptions>::ToConfigValues(values, CartwallConfig.Options, "Cartwall");
  WriteCartPlayers(*values, iPlayoutConfig, CartPlayerConfig);
  for (int v = 0; v < DHD_VT_CHANNEL_COUNT; ++v) {
    const TDHDControlAPIVTConfig& vt = VTConfig.at(static_cast<size_t>(v));
    values->WriteInteger(VTPrefix(v) + "Mixer", vt.Mixer);
    values->WriteInteger(VTPrefix(v) + "FaderChannel", vt.FaderChannel);
    values->WriteInteger(VTPrefix(v) + "Fader", vt.Fader);
  }
  WriteGlobalStates(*values, GlobalStateConfig);
  WriteCommands(*values, "LogicOn", "LogicOff", LogicCommands);
  return values;
}

void TDHDControlAPIRemoteConfigData::SetConfig(const TPlayoutConfig& iPlayoutConfig, const IConfigValuesPtr& iConfig) {
  URL = iConfig->ReadString("URL", "");
  // Has to be the counterpart of WritePassword in GetConfig; a plain string read would not undo
  // the form in which the token is stored.
  Token = iConfig->ReadPassword("Token", "");
  for (int m = 0; m < MAX_DHD_MIXER; ++m) {
    int32_t& count = FaderCount.at(static_cast<size_t>(m));
    // The current count serves as the default, so a list without this key leaves the mixer's fader
    // count unchanged.
    count = iConfig->ReadInteger("FaderCount" + std::to_string(m + 1), count);
  }
  ForEachDHDPlayer(iPlayoutConfig, [&](int p, int n) {
    TDHDControlAPIPlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
    const std::string prefix = PlayerConfigPrefix(p, n);
    player.Mixer = iConfig->ReadInteger(prefix + "Mixer", 0);
    player.FaderChannel = iConfig->ReadInteger(prefix + "FaderChannel", 0);
    player.Fader = iConfig->ReadInteger(prefix + "Fader", 0);
    player.Options = TEnumSet<TDHDPlayerOptions>::FromConfigValues(iConfig, {dpoPFL, dpoUsePause}, prefix);
    ReadStateLogics(*iConfig, prefix, player.StateLogic);
  });
  // The mixer keeps its present value if the key is missing, whereas the fader channel, fader and
  // button list return to 0. The VT channels below treat their mixer the same way, but a player's
  // mixer falls back to 0.
  CartwallConfig.Mixer = iConfig->ReadInteger("CartwallMixer", CartwallConfig.Mixer);
  CartwallConfig.FaderChannel = iConfig->ReadInteger("CartwallFaderChannel", 0);
  CartwallConfig.Fader = iConfig->ReadInteger("CartwallFader", 0);
  CartwallConfig.ButtonList = iConfig->ReadInteger("CartwallButtonList", 0);
  CartwallConfig.Options = TEnumSet<TDHDCartwallOptions>::FromConfigValues(iConfig, {}, "Cartwall");
  ReadCartPlayers(*iConfig, iPlayoutConfig, CartPlayerConfig);
  for (int v = 0; v < DHD_VT_CHANNEL_COUNT; ++v) {
    TDHDControlAPIVTConfig& vt = VTConfig.at(static_cast<size_t>(v));
    vt.Mixer = iConfig->ReadInteger(VTPrefix(v) + "Mixer", vt.Mixer);
    vt.FaderChannel = iConfig->ReadInteger(VTPrefix(v) + "FaderChannel", 0);
    vt.Fader = iConfig->ReadInteger(VTPrefix(v) + "Fader", 0);
  }
  ReadGlobalStates(*iConfig, GlobalStateConfig);
  ReadCommands(*iConfig, "LogicOn", "LogicOff", LogicCommands);
}

// ---------------------------------------------------------------- the RM2200D remote's record

IConfigValuesPtr TRM2200DRemoteConfigData::GetConfig(const TPlayoutConfig& iPlayoutConfig) const {
  IConfigValuesPtr values = TConfigStringList::Create();
  ForEachDHDPlayer(iPlayoutConfig, [&](int p, int n) {
    const TRM2200DPlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
    const std::string prefix = PlayerConfigPrefix(p, n);
    values->WriteInteger(prefix + "AudioID", player.AudioID);
    values->WriteInteger(prefix + "Fader", player.Fader);
    TEnumSet<TRM2200DPlayerOptions>::ToConfigValues(values, player.Options, prefix);
  });
  values->WriteInteger("CartwallAudioID", CartwallConfig.AudioID);
  values->WriteInteger("CartwallFader", CartwallConfig.Fader);
  for (int c = 1; c <= DHDCartPlayerCount(iPlayoutConfig); ++c) {
    const TRM2200DCartPlayerConfig& player = CartPlayerConfig.at(static_cast<size_t>(c));
    values->WriteInteger(CartPlayerPrefix(c) + "StartButton", player.StartButton);
    // The field is called StartLogicType, but its key ends in "StartButtonType", unlike the cart
    // player keys of the other two remotes. Reading must use the same ending.
    values->WriteString(CartPlayerPrefix(c) + "StartButtonType", TEnum<TDHDLogicType>::ToKey(player.StartLogicType));
  }
  for (int v = 0; v < DHD_VT_CHANNEL_COUNT; ++v) {
    values->WriteInteger(VTPrefix(v) + "AudioID", VTConfig.at(static_cast<size_t>(v)).AudioID);
    values->WriteInteger(VTPrefix(v) + "Fader", VTConfig.at(static_cast<size_t>(v)).Fader);
  }
  // The same sparse layout as the logic commands under other prefixes, so button 5 is stored as
  // "ButtonOn5" and "ButtonOff5".
  WriteCommands(*values, "ButtonOn", "ButtonOff", ButtonCommands);
  return values;
}

void TRM2200DRemoteConfigData::SetConfig(const TPlayoutConfig& iPlayoutConfig, const IConfigValuesPtr& iConfig) {
  ForEachDHDPlayer(iPlayoutConfig, [&](int p, int n) {
    TRM2200DPlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
    const std::string prefix = PlayerConfigPrefix(p, n);
    // A missing audio ID becomes -1, not 0, which keeps it distinct from a stored ID of 0. The
    // cartwall and the VT channels use the same default.
    player.AudioID = iConfig->ReadInteger(prefix + "AudioID", -1);
    player.Fader = iConfig->ReadInteger(prefix + "Fader", 0);
    player.Options = TEnumSet<TRM2200DPlayerOptions>::FromConfigValues(iConfig, {rmpoPFL, rmpoUsePause}, prefix);
  });
  CartwallConfig.AudioID = iConfig->ReadInteger("CartwallAudioID", -1);
  CartwallConfig.Fader = iConfig->ReadInteger("CartwallFader", 0);
  // Cart players above the playout's count are not read and keep what the record held before.
  for (int c = 1; c <= DHDCartPlayerCount(iPlayoutConfig); ++c) {
    TRM2200DCartPlayerConfig& player = CartPlayerConfig.at(static_cast<size_t>(c));
    player.StartButton = iConfig->ReadInteger(CartPlayerPrefix(c) + "StartButton", 0);
    player.StartLogicType =
        TEnum<TDHDLogicType>::FromKey(iConfig->ReadString(CartPlayerPrefix(c) + "StartButtonType", ""), ltPulse);
  }
  for (int v = 0; v < DHD_VT_CHANNEL_COUNT; ++v) {
    VTConfig.at(static_cast<size_t>(v)).AudioID = iConfig->ReadInteger(VTPrefix(v) + "AudioID", -1);
    VTConfig.at(static_cast<size_t>(v)).Fader = iConfig->ReadInteger(VTPrefix(v) + "Fader", 0);
  }
  ReadCommands(*iConfig, "ButtonOn", "ButtonOff", ButtonCommands);
}

}  // namespace skarvel
