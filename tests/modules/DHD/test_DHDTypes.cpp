// The DHD settings records in their stored form: the keys of every player
// the playout has and of no other, the options as one on/off key each, the
// cartwall's keys without an underscore, the command tables written only
// where set, and what missing or unreadable keys read as.
#include <gtest/gtest.h>

#include "Classes/objects/ConfigValues.h"
#include "Instance/core/InstanceData.h"
#include "modules/DHD/DHDTypes.h"

namespace skarvel {
namespace {

// Each entry of iPlayers becomes one playback control with that many players, so {3, 2} gives
// players 0_0 to 0_2 and 1_0 to 1_1. The at() throws if the list is longer than PlayerCount.
TPlayoutConfig DHDPlayout(std::vector<int> iPlayers, int iCarts) {
  TPlayoutConfig config;
  config.PlaybackControlCount = static_cast<int>(iPlayers.size());
  for (size_t i = 0; i < iPlayers.size(); ++i) config.PlayerCount.at(i) = iPlayers[i];
  config.CartPlayerCount = iCarts;
  return config;
}

// Matches iPart anywhere in the key, so "StartLogic" also finds "StartLogicType". Callers that
// count keys must reckon with both. The keys come back in the order the store holds them.
std::vector<std::string> DHDKeysWith(const IConfigValuesPtr& iValues, const std::string& iPart) {
  std::vector<std::string> keys;
  for (int i = 0; i < iValues->GetCount(); ++i)
    if (iValues->GetName(i).find(iPart) != std::string::npos) keys.push_back(iValues->GetName(i));
  return keys;
}

// Player indexes count from 0 and cart players from 1, so PlayerConfig[1][1] is the second player
// of the second control and CartPlayerConfig[2] the last of two cart players.
TEST(DHDRemoteConfigDataTest, WritesThePlayersThePlayoutHasAndReadsThemBack) {
  const TPlayoutConfig playout = DHDPlayout({3, 2}, 2);
  TDHDRemoteConfigData data;
  data.PlayerConfig[1][1].StartLogic = 17;
  data.PlayerConfig[1][1].StateLogic = {1, 2, 3};
  data.PlayerConfig[1][1].Options = {dpoMotorFaderControl};
  data.CartwallConfig.Fader = 4;
  data.CartwallConfig.Options = {dcoMotorFaderControl};
  data.CartPlayerConfig[2].StartLogic = 20;
  data.CartPlayerConfig[2].StartLogicType = ltTally;
  data.VTConfig[vtcMic].FaderChannel = 9;
  data.GlobalStateConfig[gsAutomation1].Options = {gsoConsoleIsMaster, gsoInvert};
  data.LogicCommands.Set(17, true, "PLAYER 1-1 START");
  const IConfigValuesPtr values = data.GetConfig(playout);

  // players, cartwall, cart players (with their logic type), voice-tracking channels
  EXPECT_EQ(DHDKeysWith(values, "StartLogic").size(), 5u + 1 + 2 * 2 + 3);
  // LogicOn17 is there because only the "on" command of 17 was set; the other keys exist because
  // the playout has the part they belong to, whether or not its value was changed.
  for (const char* key : {"Player_0_2_StartLogic", "Player_1_1_StartLogic", "Player_1_1_ActiveLogic", "CartwallFader",
                          "CartwallMotorFaderControl", "CartPlayer_2_StartLogicType", "VT_Mic_FaderChannel",
                          "State_Automation1_ConsoleIsMaster", "State_VTActive_OutLogic", "LogicOn17"})
    EXPECT_GE(values->IndexOfName(key), 0) << key;
  // These lie one step past what exists: the second control has players 0 and 1, there is no third
  // control, and there are two cart players. LogicOff17 is absent because an unset command gets no
  // key.
  for (const char* key : {"Player_1_2_StartLogic", "Player_2_0_StartLogic", "CartPlayer_3_StartLogic", "LogicOff17",
                          "LogicOn18", "Cartwall_Fader"})
    EXPECT_LT(values->IndexOfName(key), 0) << key;
  // Player 0_0 was never touched, so these three keys show the default options: PFL and pause on,
  // channel label off.
  EXPECT_EQ(values->ReadString("Player_0_0_PFL", ""), "on");
  EXPECT_EQ(values->ReadString("Player_0_0_UsePause", ""), "on");
  EXPECT_EQ(values->ReadString("Player_0_0_ChannelLabel", ""), "off");
  // An option that is not set is written as "off", not left out. A missing key would read back as
  // the default, which is on for PFL, and the player's choice would be lost.
  EXPECT_EQ(values->ReadString("Player_1_1_PFL", ""), "off");
  EXPECT_EQ(values->ReadString("CartPlayer_2_StartLogicType", ""), "Tally");
  // The second of the three StateLogic values {1, 2, 3} is the ready one.
  EXPECT_EQ(values->ReadString("Player_1_1_ReadyLogic", ""), "2");

  // Reading into a fresh record shows that the stored keys alone carry the settings. Players
  // outside the playout are not stored, so the two records match only because those were left at
  // their defaults in both.
  TDHDRemoteConfigData read;
  read.SetConfig(playout, values);
  EXPECT_TRUE(read == data);
  EXPECT_EQ(read.LogicCommands.Get(17, true), "PLAYER 1-1 START");
  EXPECT_EQ(read.LogicCommands.Get(17, false), "");
  EXPECT_EQ(read.LogicCommands.IDs(), std::vector<int>{17});
}

// The starting values differ from the defaults on purpose, so a value that was kept can be told
// from one that was reset.
TEST(DHDRemoteConfigDataTest, MissingAndUnreadableKeysReadAsTheirDefaultsOrKeepTheValue) {
  const TPlayoutConfig playout = DHDPlayout({1}, 1);
  TDHDRemoteConfigData data;
  data.CartwallConfig.StartLogic = 5;
  data.CartwallConfig.Fader = 7;
  data.VTConfig[vtcPlayerB].StartLogic = 6;
  data.PlayerConfig[0][0].Options = {};
  IConfigValuesPtr values = TConfigStringList::Create();
  // A type name that is not known falls back to ltPulse, as the check below shows.
  values->WriteString("CartPlayer_1_StartLogicType", "Sometimes");
  // Of the three command keys only LogicOn0 is taken: 0 is a valid number, 4096 lies beyond the
  // table, and "x" is no number. The bad keys are skipped without an exception.
  values->WriteString("LogicOn4096", "beyond");
  values->WriteString("LogicOffx", "no number");
  values->WriteString("LogicOn0", "zero");
  data.SetConfig(playout, values);
  EXPECT_EQ(data.CartwallConfig.StartLogic, 5);  // kept
  // A missing fader resets to 0 although the record held 7, while the missing start logic beside
  // it keeps its 5. The two kinds of key follow different rules, and both are checked.
  EXPECT_EQ(data.CartwallConfig.Fader, 0);
  EXPECT_EQ(data.VTConfig[vtcPlayerB].StartLogic, 6);  // kept
  EXPECT_TRUE(data.PlayerConfig[0][0].Options == (TDHDPlayerOptions{dpoPFL, dpoUsePause}));
  EXPECT_EQ(data.CartPlayerConfig[1].StartLogicType, ltPulse);
  EXPECT_EQ(data.LogicCommands.IDs(), std::vector<int>{0});
}

TEST(DHDControlAPIConfigDataTest, KeepsItsOwnKeysAndStoresTheTokenLikeAPassword) {
  const TPlayoutConfig playout = DHDPlayout({1}, 1);
  TDHDControlAPIRemoteConfigData data;
  data.URL = "https://console/dhd";
  data.Token = "s3cret&x";
  data.FaderCount = {24, 0, 8, 0};
  data.PlayerConfig[0][0].Mixer = 2;
  data.CartwallConfig.ButtonList = 3;
  data.VTConfig[vtcPlayerA].Mixer = 1;
  const IConfigValuesPtr values = data.GetConfig(playout);
  // The key numbers count from 1 while the array counts from 0, so FaderCount1 holds the 24 of
  // FaderCount[0].
  EXPECT_EQ(values->ReadString("FaderCount1", ""), "24");
  EXPECT_EQ(values->ReadString("CartwallButtonList", ""), "3");
  EXPECT_EQ(values->ReadString("Player_0_0_Mixer", ""), "2");
  EXPECT_LT(values->IndexOfName("Player_0_0_StartLogic"), 0);
  EXPECT_NE(values->ReadString("Token", ""), "s3cret&x") << "the token was stored in clear";
  TDHDControlAPIRemoteConfigData read;
  // Every count differs from the stored {24, 0, 8, 0}, so the comparison below also proves that
  // the zeros are written. Had they been left out, the 2 and the 4 would have stayed.
  read.FaderCount = {1, 2, 3, 4};
  read.SetConfig(playout, values);
  EXPECT_TRUE(read == data);
  // A token stored in clear by an older version still reads.
  IConfigValuesPtr plain = TConfigStringList::Create();
  plain->WriteString("Token", "plain");
  // The record is reused without clearing it, which is why the missing counts keep what the read
  // before left while the missing URL becomes empty.
  read.SetConfig(playout, plain);
  EXPECT_EQ(read.Token, "plain");
  EXPECT_EQ(read.FaderCount[3], 0);  // kept from the record
  EXPECT_EQ(read.URL, "");
}

TEST(RM2200DConfigDataTest, AudioIDsDefaultToNoneAndButtonsAreWrittenOnlyWhenSet) {
  const TPlayoutConfig playout = DHDPlayout({1}, 1);
  TRM2200DRemoteConfigData data;
  EXPECT_EQ(data.PlayerConfig[0][0].AudioID, -1);
  // The audio ID's "none" is -1 and is written like any other value, but a button command gets a
  // key only when it is set. Button 166 lies past the table and leaves no key.
  data.ButtonCommands.Set(12, false, "CARTWALL 1 STOP");
  data.ButtonCommands.Set(166, true, "beyond");
  data.CartPlayerConfig[1].StartLogicType = ltTally;
  const IConfigValuesPtr values = data.GetConfig(playout);
  EXPECT_EQ(values->ReadString("Player_0_0_AudioID", ""), "-1");
  EXPECT_EQ(values->ReadString("CartPlayer_1_StartButtonType", ""), "Tally");
  // The search text also matches the cart player's start button keys, and the comparison fixes
  // their order: cart player keys first, then the command table.
  EXPECT_EQ(DHDKeysWith(values, "Button"), (std::vector<std::string>{"CartPlayer_1_StartButton", "CartPlayer_1_StartButtonType",
                                                                    "ButtonOff12"}));
  TRM2200DRemoteConfigData read;
  read.SetConfig(playout, TConfigStringList::Create());
  EXPECT_EQ(read.CartwallConfig.AudioID, -1);
  EXPECT_EQ(read.VTConfig[vtcMic].AudioID, -1);
  read.SetConfig(playout, values);
  EXPECT_TRUE(read == data);
}

TEST(DHDChannelListTest, ParsesTheToolboxChannelsAndLeavesOutWhatCannotBeRead) {
  // The last three fields are the numbers and whatever stands before them is the name, so
  // "Mic;Studio" keeps its semicolon. An ID of 0, an unreadable ID or too few fields drops the
  // channel, while an unreadable number such as "junk" reads as 0 and the channel stays. A number
  // too large is cut: 0x10034 becomes 0x34.
  const TDHDChannelInfoArray channels = ParseDHDChannels({{"0x0C", "Mic;Studio;0x12;0x13;0x10034"},
                                                          {"0x0", "zero;0x1;0x2;0x3"},
                                                          {"0xZZ", "bad;0x1;0x2;0x3"},
                                                          {"0x0D", "short;0x1;0x2"},
                                                          {"0x0E", "CD 1;0x20;junk;0x5"}});
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0], (TDHDChannelInfo{12, "Mic;Studio", 0x12, 0x13, 0x34}));
  EXPECT_EQ(channels[1], (TDHDChannelInfo{14, "CD 1", 0x20, 0, 5}));
}

}  // namespace
}  // namespace skarvel
