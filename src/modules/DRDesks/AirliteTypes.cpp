/*
 * Converts the settings of a desk remote to and from a flat list of keys and values, maps control
 * buttons to cart players and back, and turns the driver's event reports into messages. GetConfig
 * and SetConfig build their keys with the same helpers and run the same loops, so what one writes
 * the other reads. The two button maps are each other's inverse and have to be changed together.
 * Nothing here keeps state outside the settings record.
 */
#include "modules/DRDesks/AirliteTypes.h"

#include <algorithm>

#include "Classes/objects/ConfigValues.h"
#include "Instance/services/PlayoutLayout.h"

namespace skarvel {

// Initialises CartwallLEDConfig, and so also supplies what SetConfig falls back on in a new
// record. States not named here stay off without blinking.
std::array<TAirliteColorConfig, AIRENCE_PLAYER_STATES> TAirliteRemoteConfigData::DefaultCartwallLEDs() {
  std::array<TAirliteColorConfig, AIRENCE_PLAYER_STATES> leds{};
  for (TPlayerState state : {psLoaded, psEOF, psPaused, psStopped}) leds[state].Color = alcGreen;
  for (TPlayerState state : {psPlaying, psFading}) leds[state].Color = alcRed;
  // The values are colour, blink, blink colour and speed, so both states blink between red and off
  // and differ only in speed.
  leds[psError] = {alcRed, true, alcNone, albsFast};
  leds[psFlashEOF] = {alcRed, true, alcNone, albsNormal};
  return leds;
}

namespace {

std::string AirliteLEDKey(TPlayerState iState, const char* iWhat) {
  return "Cartwall" + TEnum<TPlayerState>::ToKey(iState) + iWhat;
}
// The first switch gives "Switch_Button1A_On" and "Switch_Button1A_Off". These keys are in stored
// settings, so renaming an enumerator loses the commands saved under it.
std::string AirliteSwitchKey(int iSwitch, bool iOn) {
  return "Switch_" + TEnum<TAirliteSwitch>::ToKey(static_cast<TAirliteSwitch>(iSwitch)) + (iOn ? "_On" : "_Off");
}
// The module counts from 1 in the key, though ModuleCommands is indexed from 0: module 1 with
// mcFader gives "Module_1_Fader_On".
std::string AirliteModuleKey(int iModule, int iCommand, bool iOn) {
  return "Module_" + std::to_string(iModule) + "_" +
         TEnum<TAirliteModuleCommand>::ToKey(static_cast<TAirliteModuleCommand>(iCommand)) + (iOn ? "_On" : "_Off");
}
// Both directions go through this list, so an option missing from it would be neither saved nor
// loaded.
constexpr TAirlitePlayerOption kAirliteOptions[] = {alpoPFL, alpoUsePause, alpoTrackState, alpoDisableDuringVT,
                                                    alpoDisableLine};

}  // namespace

IConfigValuesPtr TAirliteRemoteConfigData::GetConfig(const TPlayoutConfig& iPlayoutConfig, int iModuleCount) const {
  IConfigValuesPtr values = TConfigStringList::Create();
  // The caps of 32 playback controls and 9 players bound the indices into PlayerConfig, whatever
  // counts the playout layout gives.
  for (int p = 0; p < std::min(iPlayoutConfig.PlaybackControlCount, 32); ++p)
    for (int n = 0; n < std::min(iPlayoutConfig.PlayerCount[static_cast<size_t>(p)], 9); ++n) {
      const TAirlitePlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
      const std::string prefix = PlayerConfigPrefix(p, n);
      values->WriteInteger(prefix + "USBChannel", player.USBChannel);
      for (TAirlitePlayerOption option : kAirliteOptions)
        values->WriteOnOff(prefix + TEnum<TAirlitePlayerOption>::ToKey(option), player.Has(option));
    }
  for (TPlayerState state : AIRENCE_STORED_STATES) {
    const TAirliteColorConfig& led = CartwallLEDConfig[state];
    // Colours and speeds are stored by key and not by number, so stored settings do not depend on
    // the order of the enumerators.
    values->WriteString(AirliteLEDKey(state, "Color"), TEnum<TAirliteColor>::ToKey(led.Color));
    values->WriteOnOff(AirliteLEDKey(state, "Blink"), led.Blink);
    values->WriteString(AirliteLEDKey(state, "BlinkSpeed"), TEnum<TAirliteBlinkSpeed>::ToKey(led.BlinkSpeed));
    values->WriteString(AirliteLEDKey(state, "BlinkColor"), TEnum<TAirliteColor>::ToKey(led.BlinkColor));
  }
  // Empty commands are left out, and SetConfig reads a missing key as empty, so the round trip
  // holds. The last index is the bool itself: 0 for off, 1 for on. All switches are gone through,
  // also those a model lacks, while modules stop at the model's count.
  for (int s = 0; s < AIRLITE_SWITCH_COUNT; ++s)
    for (bool on : {true, false})
      if (!SwitchCommands[static_cast<size_t>(s)][on].empty())
        values->WriteString(AirliteSwitchKey(s, on), SwitchCommands[static_cast<size_t>(s)][on]);
  for (int m = 1; m <= std::min(iModuleCount, AIRLITE_MAX_MODULES); ++m)
    for (int c = 0; c < AIRLITE_MODULE_COMMANDS; ++c)
      for (bool on : {true, false}) {
        const std::string& command = ModuleCommands[static_cast<size_t>(m - 1)][static_cast<size_t>(c)][on];
        if (!command.empty()) values->WriteString(AirliteModuleKey(m, c, on), command);
      }
  return values;
}

// Updates the record in place: players outside the layout and modules above iModuleCount keep what
// they had.
void TAirliteRemoteConfigData::SetConfig(const TPlayoutConfig& iPlayoutConfig, int iModuleCount,
                                         const IConfigValuesPtr& iValues) {
  for (int p = 0; p < std::min(iPlayoutConfig.PlaybackControlCount, 32); ++p)
    for (int n = 0; n < std::min(iPlayoutConfig.PlayerCount[static_cast<size_t>(p)], 9); ++n) {
      TAirlitePlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
      const std::string prefix = PlayerConfigPrefix(p, n);
      player.USBChannel = iValues->ReadInteger(prefix + "USBChannel", 0);
      // Starts from no options so that one switched off is really cleared. With no keys stored,
      // PFL and UsePause set bits 0 and 1, which gives 3, the same as the default in
      // TAirlitePlayerConfig.
      player.Options = 0;
      for (TAirlitePlayerOption option : kAirliteOptions)
        if (iValues->ReadOnOff(prefix + TEnum<TAirlitePlayerOption>::ToKey(option),
                               option == alpoPFL || option == alpoUsePause))
          player.Options |= 1u << option;
    }
  for (TPlayerState state : AIRENCE_STORED_STATES) {
    TAirliteColorConfig& led = CartwallLEDConfig[state];
    // The present value is the fallback, so a missing key leaves the LED setting as it is, unlike
    // the commands below, which are emptied.
    led.Color = TEnum<TAirliteColor>::FromKey(iValues->ReadString(AirliteLEDKey(state, "Color"), ""), led.Color);
    led.Blink = iValues->ReadOnOff(AirliteLEDKey(state, "Blink"), led.Blink);
    led.BlinkSpeed =
        TEnum<TAirliteBlinkSpeed>::FromKey(iValues->ReadString(AirliteLEDKey(state, "BlinkSpeed"), ""), led.BlinkSpeed);
    led.BlinkColor =
        TEnum<TAirliteColor>::FromKey(iValues->ReadString(AirliteLEDKey(state, "BlinkColor"), ""), led.BlinkColor);
  }
  for (int s = 0; s < AIRLITE_SWITCH_COUNT; ++s)
    for (bool on : {true, false})
      SwitchCommands[static_cast<size_t>(s)][on] = iValues->ReadString(AirliteSwitchKey(s, on), "");
  for (int m = 1; m <= std::min(iModuleCount, AIRLITE_MAX_MODULES); ++m)
    for (int c = 0; c < AIRLITE_MODULE_COMMANDS; ++c)
      for (bool on : {true, false})
        ModuleCommands[static_cast<size_t>(m - 1)][static_cast<size_t>(c)][on] =
            iValues->ReadString(AirliteModuleKey(m, c, on), "");
}

int AirliteButtonCartPlayer(TAirliteCartwallButtons iLayout, bool iEnabled, int iRows, int iButton) {
  if (!iEnabled || iButton < 1 || iButton > 16) return -1;
  const bool a = iButton <= 8;
  // Row within the A or B column, from 1: button 9 is row 1 of B. With 6 rows, buttons 7, 8, 15
  // and 16 have no cart player.
  const int k = a ? iButton : iButton - 8;
  if (k > iRows) return -1;
  switch (iLayout) {
    case acbAButtons:
      return a ? k : -1;
    case acbBButtons:
      return a ? -1 : k;
    case acbAandBButtonsVertical:
      // B continues where A ends: with 6 rows, button 9 is cart player 7, with 8 rows it is 9.
      return a ? k : iRows + k;
    case acbAandBButtonsHorizontal:
      // Players alternate across the columns: A1 is 1, B1 is 2, A2 is 3 and B2, button 10, is 4.
      return a ? 2 * k - 1 : 2 * k;
  }
  return -1;
}

int AirliteCartPlayerButton(TAirliteCartwallButtons iLayout, bool iEnabled, int iRows, int iCartPlayer) {
  const int n = iCartPlayer;
  if (!iEnabled || n < 1) return -1;
  switch (iLayout) {
    case acbAButtons:
      return n <= iRows ? n : -1;
    case acbBButtons:
      return n <= iRows ? n + 8 : -1;
    case acbAandBButtonsVertical:
      // B buttons start at 9 however few rows there are: with 6 rows, player 7 becomes 7 - 6 + 8 =
      // 9, and player 13 has no button.
      return n <= iRows ? n : n <= 2 * iRows ? n - iRows + 8 : -1;
    case acbAandBButtonsHorizontal:
      if (n > 2 * iRows) return -1;
      // Odd players are on A and even ones on B: player 3 gives button 2, player 4 gives 4 / 2 + 8
      // = 10.
      return n % 2 ? (n + 1) / 2 : n / 2 + 8;
  }
  return -1;
}

std::optional<TMessageRec> AirliteEventMessage(int iId, const std::vector<int32_t>& iData) {
  // Neither has a value until a case sets it, so each new case must set both; the default returns
  // before they are read.
  TMessageType type;
  size_t count;
  bool flags = true;
  switch (iId) {
    case 34:
      type = MSG_AIRLITE_CB_CTRL_SWITCH, count = 1, flags = false;
      break;
    case 96:
      type = MSG_AIRLITE_CB_STATE_ON, count = 8;
      break;
    case 97:
      // Eleven flags, as many as TAirliteCueType has values before actAll.
      type = MSG_AIRLITE_CB_STATE_CUE, count = 11;
      break;
    case 98:
      type = MSG_AIRLITE_CB_STATE_FADER, count = 8;
      break;
    case 100:
      type = MSG_AIRLITE_CB_STATE_SRC_SEL, count = 8;
      break;
    case 101:
      type = MSG_AIRLITE_CB_NON_STOP, count = 1, flags = false;
      break;
    case 102:
      type = MSG_AIRLITE_CB_MIC_ON, count = 1, flags = false;
      break;
    case 105:
      type = MSG_AIRLITE_CB_SILENCE_DETECTION, count = 1, flags = false;
      break;
    case 106:
      type = MSG_AIRLITE_CB_STATE_MODULE, count = 8;
      break;
    case 111:
      type = MSG_AIRLITE_CB_STATE_VT, count = 8;
      break;
    default:
      return std::nullopt;
  }
  // The length must match exactly, whatever the desk's model, so receivers can index the array up
  // to its count without checking.
  if (iData.size() != count) return std::nullopt;
  std::vector<TVariant> data;
  for (int32_t value : iData) {
    if (flags)
      data.emplace_back(value == 1);
    else
      data.emplace_back(static_cast<int32_t>(iId == 34 ? value & 0xFFFF : value));
  }
  // The data is an array even when it holds a single value.
  return TMessageRec::Create(0, type, MakeVariantArray(std::move(data)), nullptr);
}

}  // namespace skarvel
