/*
 * Converts AIRENCE remote settings to and from named config values, and maps cart players to desk
 * buttons and back. GetConfig and SetConfig build their keys with the same helpers and walk the
 * same layout, LED states and signals, so what one writes the other finds. The two button
 * functions are inverses for each layout and must be changed together.
 */
#include "modules/DRDesks/AirenceTypes.h"

#include <algorithm>

#include "Classes/objects/ConfigValues.h"
#include "Instance/services/PlayoutLayout.h"

namespace skarvel {

// States not named here stay unlit, since the array starts value-initialised. The entries for
// psLoaded, psEOF and psFlashEOF are not in AIRENCE_STORED_STATES, so loading a config does not
// alter them.
TAirenceLEDConfigArray TAirenceRemoteConfigData::DefaultCartwallLEDs() {
  TAirenceLEDConfigArray leds{};
  for (TPlayerState state : {psLoaded, psEOF, psPaused, psStopped}) leds[state].Color = acGreen;
  for (TPlayerState state : {psPlaying, psFading}) leds[state].Color = acRed;
  leds[psError] = {acRed, true, acNone, absFast};
  leds[psFlashEOF] = {acRed, true, acNone, absNormal};
  return leds;
}

namespace {

std::string AirenceLEDKey(TPlayerState iState, const char* iWhat) {
  return "Cartwall" + TEnum<TPlayerState>::ToKey(iState) + iWhat;
}

// Signal 27 switching on gives "Switch_27_On".
std::string AirenceSwitchKey(int iSignal, bool iOn) {
  return "Switch_" + std::to_string(iSignal) + (iOn ? "_On" : "_Off");
}

}  // namespace

IConfigValuesPtr TAirenceRemoteConfigData::GetConfig(const TPlayoutConfig& iPlayoutConfig) const {
  IConfigValuesPtr values = TConfigStringList::Create();
  // The caps of 32 controls and 9 players bound the indexes into PlayerConfig, whatever counts the
  // layout gives.
  for (int p = 0; p < std::min(iPlayoutConfig.PlaybackControlCount, 32); ++p)
    for (int n = 0; n < std::min(iPlayoutConfig.PlayerCount[static_cast<size_t>(p)], 9); ++n) {
      const TAirencePlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
      const std::string prefix = PlayerConfigPrefix(p, n);
      values->WriteInteger(prefix + "USBChannel", player.USBChannel);
      values->WriteOnOff(prefix + "PFL", player.PFL);
      values->WriteOnOff(prefix + "UsePause", player.UsePause);
    }
  for (TPlayerState state : AIRENCE_STORED_STATES) {
    const TAirenceColorConfig& led = CartwallLEDConfig[state];
    values->WriteString(AirenceLEDKey(state, "Color"), TEnum<TAirenceColor>::ToKey(led.Color));
    values->WriteOnOff(AirenceLEDKey(state, "Blink"), led.Blink);
    values->WriteString(AirenceLEDKey(state, "BlinkSpeed"), TEnum<TAirenceBlinkSpeed>::ToKey(led.BlinkSpeed));
    values->WriteString(AirenceLEDKey(state, "BlinkColor"), TEnum<TAirenceColor>::ToKey(led.BlinkColor));
  }
  for (int signal = AIRENCE_SW_MIN; signal <= AIRENCE_SW_MAX; ++signal)
    for (bool on : {true, false}) {
      const std::string& command = SwitchCommands[static_cast<size_t>(signal)][on];
      // Leaving out an empty command loses nothing, because SetConfig reads the absent key as an
      // empty string.
      if (!command.empty()) values->WriteString(AirenceSwitchKey(signal, on), command);
    }
  return values;
}

// Players outside the current layout are not read and keep the settings they had.
void TAirenceRemoteConfigData::SetConfig(const TPlayoutConfig& iPlayoutConfig, const IConfigValuesPtr& iValues) {
  for (int p = 0; p < std::min(iPlayoutConfig.PlaybackControlCount, 32); ++p)
    for (int n = 0; n < std::min(iPlayoutConfig.PlayerCount[static_cast<size_t>(p)], 9); ++n) {
      TAirencePlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
      const std::string prefix = PlayerConfigPrefix(p, n);
      player.USBChannel = iValues->ReadInteger(prefix + "USBChannel", 0);
      player.PFL = iValues->ReadOnOff(prefix + "PFL", true);
      player.UsePause = iValues->ReadOnOff(prefix + "UsePause", true);
    }
  for (TPlayerState state : AIRENCE_STORED_STATES) {
    TAirenceColorConfig& led = CartwallLEDConfig[state];
    // The present colour is the fallback, so a partial config changes just the LED values it
    // contains.
    led.Color = TEnum<TAirenceColor>::FromKey(iValues->ReadString(AirenceLEDKey(state, "Color"), ""), led.Color);
    led.Blink = iValues->ReadOnOff(AirenceLEDKey(state, "Blink"), led.Blink);
    led.BlinkSpeed =
        TEnum<TAirenceBlinkSpeed>::FromKey(iValues->ReadString(AirenceLEDKey(state, "BlinkSpeed"), ""), led.BlinkSpeed);
    led.BlinkColor =
        TEnum<TAirenceColor>::FromKey(iValues->ReadString(AirenceLEDKey(state, "BlinkColor"), ""), led.BlinkColor);
  }
  for (int signal = AIRENCE_SW_MIN; signal <= AIRENCE_SW_MAX; ++signal)
    for (bool on : {true, false})
      SwitchCommands[static_cast<size_t>(signal)][on] = iValues->ReadString(AirenceSwitchKey(signal, on), "");
}

// In the vertical layout, carts 1..8 take the odd buttons, 9..16 the even ones and 17..24 their
// own number: cart 3 gives button 5, cart 10 gives 2 * (10 - 8) = 4.
int AirenceCartPlayerButton(TAirenceCartwallButtons iLayout, bool iEnabled, int iCartPlayer, int iCartPlayers) {
  if (!iEnabled || iCartPlayer < 1 || iCartPlayer > iCartPlayers) return -1;
  const int n = iCartPlayer;
  switch (iLayout) {
    case acbAButtons:
      return n <= 8 ? 2 * n - 1 : -1;
    case acbBButtons:
      return n <= 8 ? 2 * n : -1;
    case acbAandBButtonsVertical:
      if (n <= 8) return 2 * n - 1;
      if (n <= 16) return 2 * (n - 8);
      return n <= 24 ? n : -1;
    case acbAandBButtonsHorizontal:
      return n <= 24 ? n : -1;
  }
  return -1;
}

// Reverses AirenceCartPlayerButton. In the vertical layout button 5 gives 5 / 2 + 1 = slot 3, and
// button 4 gives 4 / 2 + 8 = slot 10.
int AirenceButtonSlot(TAirenceCartwallButtons iLayout, bool iEnabled, int iButton, int iCartPlayers) {
  if (!iEnabled || iButton < 1 || iButton > AIRENCE_SW_LED_24) return -1;
  const int b = iButton;
  const bool odd = b % 2 == 1, pair = b <= 16;
  int slot = -1;
  switch (iLayout) {
    case acbAButtons:
      slot = pair && odd ? b / 2 + 1 : -1;
      break;
    case acbBButtons:
      slot = pair && !odd ? b / 2 : -1;
      break;
    case acbAandBButtonsVertical:
      slot = !pair ? b : odd ? b / 2 + 1 : b / 2 + 8;
      break;
    case acbAandBButtonsHorizontal:
      slot = b;
      break;
  }
  // A button can map to a slot beyond the carts in use: with 8 cart players, vertical button 4
  // means slot 10 and so yields -1.
  return slot >= 1 && slot <= iCartPlayers ? slot : -1;
}

}  // namespace skarvel
