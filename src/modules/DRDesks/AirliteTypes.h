#pragma once
// The D&R AIRLITE and WEBSTATION desks: their models, the settings of their
// remotes, the maps between cartwall players and control buttons, the desk's
// event reports turned into messages, and the door to the desk itself
// (IAirliteDesk, an instance service in the place of the desk's driver).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Classes/core/Interface.h"
#include "Classes/messages/MessageRec.h"
#include "modules/DRDesks/AirenceTypes.h"

namespace skarvel {

enum TAirliteColor { alcNone, alcRed, alcGreen };
SKARVEL_DESCRIBE_ENUM(TAirliteColor, "alc", (alcNone, "off"), (alcRed, "Red"), (alcGreen, "Green"))
enum TAirliteBlinkSpeed { albsSlow, albsNormal, albsFast };
SKARVEL_DESCRIBE_ENUM(TAirliteBlinkSpeed, "albs", (albsSlow, "Slow"), (albsNormal, "Normal"), (albsFast, "Fast"))
enum TAirliteSwitch {
  alsButton1A,
  alsButton2A,
  alsButton3A,
  alsButton4A,
  alsButton5A,
  alsButton6A,
  alsButton7A,
  alsButton8A,
  alsButton1B,
  alsButton2B,
  alsButton3B,
  alsButton4B,
  alsButton5B,
  alsButton6B,
  alsButton7B,
  alsButton8B,
  alsNonStop,
  alsMicOn,
  alsSilenceDetection
};
SKARVEL_DESCRIBE_ENUM(TAirliteSwitch, "als", (alsButton1A, "Button 1A"), (alsButton2A, "Button 2A"),
                      (alsButton3A, "Button 3A"), (alsButton4A, "Button 4A"), (alsButton5A, "Button 5A"),
                      (alsButton6A, "Button 6A"), (alsButton7A, "Button 7A"), (alsButton8A, "Button 8A"),
                      (alsButton1B, "Button 1B"), (alsButton2B, "Button 2B"), (alsButton3B, "Button 3B"),
                      (alsButton4B, "Button 4B"), (alsButton5B, "Button 5B"), (alsButton6B, "Button 6B"),
                      (alsButton7B, "Button 7B"), (alsButton8B, "Button 8B"), (alsNonStop, "Non-Stop"),
                      (alsMicOn, "Mic On"), (alsSilenceDetection, "Silence Detection"))
constexpr int AIRLITE_SWITCH_COUNT = alsSilenceDetection + 1;
// The player options; stored by the keys "PFL", "UsePause", "TrackState", "DisableDuringVT", "DisableLine".
enum TAirlitePlayerOption { alpoPFL, alpoUsePause, alpoTrackState, alpoDisableDuringVT, alpoDisableLine };
SKARVEL_DESCRIBE_ENUM(TAirlitePlayerOption, "alpo", (alpoPFL, "Automatic PFL switch"), (alpoUsePause, "Use PAUSE/STOP"),
                      (alpoTrackState, "Send track state"),
                      (alpoDisableDuringVT, "Disable remote control during voice tracking"),
                      (alpoDisableLine, "Disable remote control when channel is set to Line"))
enum TAirliteModuleCommand { mcCue, mcOn, mcFader, mcStart, mcVT };
SKARVEL_DESCRIBE_ENUM(TAirliteModuleCommand, "mc", (mcCue, "Cue"), (mcOn, "On"), (mcFader, "Fader"), (mcStart, "Start"),
                      (mcVT, "VT"))
constexpr int AIRLITE_MODULE_COMMANDS = mcVT + 1;
constexpr int AIRLITE_MAX_MODULES = 8;
// The desk's own controls: the module they address (255 for all), the cue
// they set (255 for all) and what they do to it.
enum TAirliteModuleType { almModule1, almModule2, almModule3, almModule4, almModule5, almModule6, almModule7, almModule8, almModuleAll };
SKARVEL_DESCRIBE_ENUM(TAirliteModuleType, "alm", (almModule1, "Module 1"), (almModule2, "Module 2"), (almModule3, "Module 3"),
                      (almModule4, "Module 4"), (almModule5, "Module 5"), (almModule6, "Module 6"), (almModule7, "Module 7"),
                      (almModule8, "Module 8"), (almModuleAll, "All modules"))
enum TAirliteCueType { actModule1, actModule2, actModule3, actModule4, actModule5, actModule6, actModule7, actModule8, actAux, actNonStop, actAir, actAll };
SKARVEL_DESCRIBE_ENUM(TAirliteCueType, "act", (actModule1, "Module 1"), (actModule2, "Module 2"), (actModule3, "Module 3"),
                      (actModule4, "Module 4"), (actModule5, "Module 5"), (actModule6, "Module 6"), (actModule7, "Module 7"),
                      (actModule8, "Module 8"), (actAux, "Aux"), (actNonStop, "Non-Stop"), (actAir, "Air"), (actAll, "All"))
enum TAirliteAction { alaDeactivate, alaActivate, alaToggle };
SKARVEL_DESCRIBE_ENUM(TAirliteAction, "ala", (alaDeactivate, "Deactivate"), (alaActivate, "Activate"), (alaToggle, "Toggle"))
// The desk's numbers of them: the ordinal, 255 for all.
inline int AirliteDeskModule(TAirliteModuleType iModule) { return iModule == almModuleAll ? 255 : static_cast<int>(iModule); }
inline int AirliteDeskCue(TAirliteCueType iCue) { return iCue == actAll ? 255 : static_cast<int>(iCue); }
// The same four layouts as the AIRENCE's.
using TAirliteCartwallButtons = TAirenceCartwallButtons;

struct TAirliteModelConfig {
  int ModuleCount = 8, USBModuleCount = 4, USBModuleOffset = 3, ButtonRows = 8;
  uint32_t Switches = (1u << AIRLITE_SWITCH_COUNT) - 1;  // bit per TAirliteSwitch
  bool operator==(const TAirliteModelConfig&) const = default;
};
inline constexpr TAirliteModelConfig AIRLITE_MODEL{8, 4, 3, 8, (1u << AIRLITE_SWITCH_COUNT) - 1};
inline constexpr TAirliteModelConfig WEBSTATION_MODEL{6, 3, 2, 6, 0x3Fu | (0x3Fu << 8) | (7u << 16)};

struct TAirlitePlayerConfig {
  int USBChannel = 0;
  uint32_t Options = (1u << alpoPFL) | (1u << alpoUsePause);
  bool Has(TAirlitePlayerOption iOption) const { return Options & (1u << iOption); }
  bool operator==(const TAirlitePlayerConfig&) const = default;
};

struct TAirliteColorConfig {
  TAirliteColor Color = alcNone;
  bool Blink = false;
  TAirliteColor BlinkColor = alcNone;
  TAirliteBlinkSpeed BlinkSpeed = albsNormal;
  bool operator==(const TAirliteColorConfig&) const = default;
};

struct TAirliteRemoteConfigData {
  TPlayerConfigArray<TAirlitePlayerConfig> PlayerConfig{};
  std::array<TAirliteColorConfig, AIRENCE_PLAYER_STATES> CartwallLEDConfig = DefaultCartwallLEDs();
  std::array<std::array<std::string, 2>, AIRLITE_SWITCH_COUNT> SwitchCommands{};
  // [module 1..8 - 1][command][on]
  std::array<std::array<std::array<std::string, 2>, AIRLITE_MODULE_COMMANDS>, AIRLITE_MAX_MODULES> ModuleCommands{};
  bool operator==(const TAirliteRemoteConfigData&) const = default;

  static std::array<TAirliteColorConfig, AIRENCE_PLAYER_STATES> DefaultCartwallLEDs();
  IConfigValuesPtr GetConfig(const TPlayoutConfig& iPlayoutConfig, int iModuleCount) const;
  void SetConfig(const TPlayoutConfig& iPlayoutConfig, int iModuleCount, const IConfigValuesPtr& iValues);
};

// Control button 1..16 (1..8 the A, 9..16 the B buttons) and cart players
// from 1, for R button rows; -1 for none.
int AirliteButtonCartPlayer(TAirliteCartwallButtons iLayout, bool iEnabled, int iRows, int iButton);
int AirliteCartPlayerButton(TAirliteCartwallButtons iLayout, bool iEnabled, int iRows, int iCartPlayer);

// The message a desk event becomes (ids 34, 96, 97, 98, 100, 101, 102, 105,
// 106, 111); none for any other id or data of the wrong length.
std::optional<TMessageRec> AirliteEventMessage(int iId, const std::vector<int32_t>& iData);

// The desk as its driver offers it. The callback may come on any thread of
// the driver; its user only posts messages from there.
class IAirliteDesk : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{9B3C2E71-5A04-4D8F-A6C1-7E2D90B4F153}"_guid;
  // An event of the desk as the driver's record gives it: its id, its type
  // (whose meaning is the driver's own) and its data.
  using TEvent = std::function<void(int iId, int iType, const std::vector<int32_t>& iData)>;
  virtual uint32_t Open(const std::string& iHost, int iReceivePort, int iSendPort) = 0;
  virtual void RegisterCallback(uint32_t iHandle, TEvent iCallback) = 0;
  virtual void UnregisterCallback(uint32_t iHandle) = 0;
  virtual void Close(uint32_t iHandle) = 0;
  // Asks the desk to report the state of that id.
  virtual void Request(uint32_t iHandle, int iId) = 0;
  virtual void CtrlLed(uint32_t iHandle, int iLed, int iColor) = 0;
  virtual void CtrlLedBlink(uint32_t iHandle, int iLed, int iColor, int iBlinkColor, int iSpeed) = 0;
  // 0 not playing, 1 playing, 2 playing within the end-of-file warning.
  virtual void TrackState(uint32_t iHandle, int iModule, int iState) = 0;
  virtual int RemoteCue(uint32_t iHandle, int iModule, int iValue) = 0;
  // The desk's own controls; the result is the driver's, passed on as it is.
  virtual int RemoteOn(uint32_t iHandle, int iModule, int iAction) = 0;
  virtual int RemoteCueReset(uint32_t iHandle) = 0;
  virtual int AutoCueAnnouncer(uint32_t iHandle, int iAction) = 0;
  virtual int AutoCueCRM(uint32_t iHandle, int iAction) = 0;
  virtual int RemoteNonStop(uint32_t iHandle, int iAction) = 0;
  virtual int RemoteComm(uint32_t iHandle, int iModule, int iAction) = 0;
  virtual int RemoteCough(uint32_t iHandle, int iModule, int iAction) = 0;
  virtual int RemoteVT(uint32_t iHandle, int iModule, int iAction) = 0;
};
using IAirliteDeskPtr = std::shared_ptr<IAirliteDesk>;
SKARVEL_REGISTER_INTERFACE(IAirliteDesk);

}  // namespace skarvel
