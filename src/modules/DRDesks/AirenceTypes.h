#pragma once
// The D&R AIRENCE desk: its signal and LED numbers, the settings of its
// remote, the maps between cartwall slots and the desk's LED switches, and
// the door to the desk itself (IAirenceDesk): LEDs, the switch and encoder
// callbacks, read mode and the driver's debug log.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/core/Interface.h"
#include "Instance/remotes/PlayerConfigArray.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

struct TPlayoutConfig;

constexpr uint32_t AIRENCE_LED_ALL = 255;
constexpr int AIRENCE_SW_LED_1 = 1;
constexpr int AIRENCE_SW_LED_24 = 24;
constexpr int AIRENCE_SW_ENCODER = 25;
constexpr int AIRENCE_SW_NONSTOP = 26;
constexpr int AIRENCE_SW_USB1_FADERSTART = 27;
constexpr int AIRENCE_SW_USB4_CUE = 38;
constexpr int AIRENCE_SW_ENCODER_TURN = 39;
constexpr int AIRENCE_SW_MIN = 1;
constexpr int AIRENCE_SW_MAX = 39;
constexpr int AIRENCE_USB_CHANNELS = 4;

enum TAirenceColor { acNone, acRed, acGreen, acYellow };
SKARVEL_DESCRIBE_ENUM(TAirenceColor, "ac", (acNone, "off"), (acRed, "Red"), (acGreen, "Green"), (acYellow, "Yellow"))
enum TAirenceBlinkSpeed { absSlow, absNormal, absFast };
SKARVEL_DESCRIBE_ENUM(TAirenceBlinkSpeed, "abs", (absSlow, "Slow"), (absNormal, "Normal"), (absFast, "Fast"))
enum TAirencePlayerOption { apoPFL, apoUsePause };
SKARVEL_DESCRIBE_ENUM(TAirencePlayerOption, "apo", (apoPFL, "Automatic PFL switch"), (apoUsePause, "Use PAUSE/STOP"))
enum TAirenceCartwallButtons { acbAButtons, acbBButtons, acbAandBButtonsVertical, acbAandBButtonsHorizontal };
SKARVEL_DESCRIBE_ENUM(TAirenceCartwallButtons, "acb", (acbAButtons, "\"A\" Buttons"), (acbBButtons, "\"B\" Buttons"),
                      (acbAandBButtonsVertical, "\"A\" and \"B\" Buttons (top to bottom)"),
                      (acbAandBButtonsHorizontal, "\"A\" and \"B\" Buttons (left to right)"))

struct TAirencePlayerConfig {
  int USBChannel = 0;  // 0 none, 1..4
  bool PFL = true, UsePause = true;
  bool operator==(const TAirencePlayerConfig&) const = default;
};

struct TAirenceColorConfig {
  TAirenceColor Color = acNone;
  bool Blink = false;
  TAirenceColor BlinkColor = acNone;
  TAirenceBlinkSpeed BlinkSpeed = absNormal;
  bool operator==(const TAirenceColorConfig&) const = default;
};

constexpr int AIRENCE_PLAYER_STATES = psOffAir + 1;
using TAirenceLEDConfigArray = std::array<TAirenceColorConfig, AIRENCE_PLAYER_STATES>;

// The player states whose LED colours are stored and shown.
constexpr std::array<TPlayerState, 7> AIRENCE_STORED_STATES{psEmpty, psLoading, psPlaying, psFading,
                                                            psError, psPaused,  psStopped};

struct TAirenceRemoteConfigData {
  TPlayerConfigArray<TAirencePlayerConfig> PlayerConfig{};
  TAirenceLEDConfigArray CartwallLEDConfig = DefaultCartwallLEDs();
  // [signal 1..39][on]; entry 0 is not used
  std::array<std::array<std::string, 2>, AIRENCE_SW_MAX + 1> SwitchCommands{};
  bool operator==(const TAirenceRemoteConfigData&) const = default;

  static TAirenceLEDConfigArray DefaultCartwallLEDs();
  // The players of the layout, the stored LED states and the non-empty commands.
  IConfigValuesPtr GetConfig(const TPlayoutConfig& iPlayoutConfig) const;
  // Missing player and command keys read as their defaults, missing LED keys keep the current entry.
  void SetConfig(const TPlayoutConfig& iPlayoutConfig, const IConfigValuesPtr& iValues);
};

// Buttons 1..16 are eight pairs, odd the "A", even the "B" buttons; 17..24
// follow. -1 for none: the cartwall disabled, a cart player outside
// 1..iCartPlayers, or a button the layout does not use.
int AirenceCartPlayerButton(TAirenceCartwallButtons iLayout, bool iEnabled, int iCartPlayer, int iCartPlayers);
int AirenceButtonSlot(TAirenceCartwallButtons iLayout, bool iEnabled, int iButton, int iCartPlayers);

// The desk as its driver offers it. Callbacks may come on any thread of the
// driver while they are set; their users only post messages from there.
class IAirenceDesk : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{0E86C1D2-3B4F-4A6E-9C7D-51A2B8E4F930}"_guid;
  using TSwitchCallback = std::function<void(int iSignal, bool iState)>;
  using TEncoderCallback = std::function<void(int iStep, uint8_t iValue)>;
  // 0 when the desk was opened, else the driver's error code.
  virtual int Open() = 0;
  virtual void Close() = 0;
  virtual void SetLed(uint32_t iNumber, TAirenceColor iColor) = 0;
  virtual void SetLedBlink(uint32_t iNumber, TAirenceColor iOnColor, TAirenceColor iOffColor,
                           TAirenceBlinkSpeed iSpeed) = 0;
  virtual void SetControlSignalChangeCallback(TSwitchCallback iCallback) = 0;
  virtual void SetEncoderChangeCallback(TEncoderCallback iCallback) = 0;
  virtual void SetReadMode(int iReadMode) = 0;
  virtual void EnableLogging(bool iEnable) = 0;
};
using IAirenceDeskPtr = std::shared_ptr<IAirenceDesk>;
SKARVEL_REGISTER_INTERFACE(IAirenceDesk);

}  // namespace skarvel
