/*
 * Links a D&R desk to the playout in both directions. Turning on opens the desk and registers a
 * callback that posts driver events to the remote's message queue; DoProcessMessage then compares
 * reports with the last known state and runs commands for the changes. In the other direction,
 * player and cart notifications set the desk's track states, cue and LEDs, and scripts call the
 * desk directly. fDesk and fHandle belong together: they are set at the end of turning on, and
 * without a desk these outgoing calls do nothing or return -1.
 */
#include "modules/DRDesks/AirliteRemote.h"

#include <cinttypes>
#include <cstdio>

#include "Classes/core/DebugTools.h"
#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/services/PlayoutLayout.h"

namespace skarvel {

namespace {

constexpr uint32_t kAirliteAllLEDs = 255;
constexpr int kAirliteRequests[] = {106, 98, 96, 97, 111};

// Accepts 0 to 65535 inclusive; 70000 throws an error that names the setting.
void CheckAirlitePort(const char* iName, int iPort) {
  if (iPort < 0 || iPort > 65535)
    throw ERangeError(std::string(iName) + " " + std::to_string(iPort) + " is out of range");
}

// The driver's LED of a number given by a script: the number less one, so
// that 1..16 are the control buttons and 256 is the driver's "all LEDs".
// Anything else would reach the driver as a number it does not have (0
// would become -1, which a byte-wide driver reads as all LEDs), so it is
// refused before the desk is called.
int AirliteScriptLED(int iNumber) {
  if (iNumber < 1 || iNumber > static_cast<int>(kAirliteAllLEDs) + 1)
    throw ERangeError("LED number " + std::to_string(iNumber) + " is out of range (1.." +
                      std::to_string(kAirliteAllLEDs + 1) + ")");
  return iNumber - 1;
}

// Debug mode's account of a driver event, on the driver's thread: the event
// (id as an unsigned byte, type as a signed byte, the data's address) and
// the message it became, if any.
void LogAirliteEvent(IInstanceData& iInstance, int iId, int iType, const std::vector<int32_t>& iData,
                     const std::optional<TMessageRec>& iMessage) {
  ISystemLogPtr log = iInstance.GetSystemLog();
  if (!log) return;
  char line[96];
  // The casts decide how a byte prints: 255 appears as 255 for the id but as -1 for the type.
  std::snprintf(line, sizeof line, "Airlite callback, id %d, type %d, data ptr %.8" PRIxPTR,
                static_cast<int>(static_cast<uint8_t>(iId)), static_cast<int>(static_cast<int8_t>(iType)),
                reinterpret_cast<uintptr_t>(iData.data()));
  log->Log(lcDebug, line);
  if (iMessage) log->Log(lcDebug, MessageRecToString(*iMessage));
}

}  // namespace

TBaseAirliteRemote::TBaseAirliteRemote(IInstanceData& iInstance, const TAirliteModelConfig& iModel, int iSendPort,
                                       int iReceivePort)
    : TBaseRemote(iInstance),
      fModel(iModel),
      fSendPort(iSendPort),
      fReceivePort(iReceivePort) {}

void TBaseAirliteRemote::SetConfigData(const TAirliteRemoteConfigData& iValue) {
  ReplaceSettingsRecord(fConfigData, iValue, [] {});
}

// The number is checked before the desk, so a bad one throws even while no desk is open. Script
// LED 1 reaches the driver as LED 0.
void TBaseAirliteRemote::SetLED(int iNumber, TAirliteColor iColor) {
  const int led = AirliteScriptLED(iNumber);
  TReadScope read(*this);
  if (fDesk) fDesk->CtrlLed(fHandle, led, iColor);
}

void TBaseAirliteRemote::SetLEDBlink(int iNumber, TAirliteColor iOnColor, TAirliteColor iOffColor,
                                     TAirliteBlinkSpeed iSpeed) {
  const int led = AirliteScriptLED(iNumber);
  TReadScope read(*this);
  if (fDesk) fDesk->CtrlLedBlink(fHandle, led, iOnColor, iOffColor, iSpeed);
}

// Common path of the Remote... calls for scripts. The read scope covers both the test of fDesk and
// the call; the result is the driver's own, or -1 with no desk open.
template <class F>
int TBaseAirliteRemote::CallDesk(F&& iCall) {
  TReadScope read(*this);
  return fDesk ? iCall(*fDesk) : -1;
}

// The module type goes through AirliteDeskModule first, while the action is handed over unchanged.
int TBaseAirliteRemote::RemoteOn(TAirliteModuleType iModule, TAirliteAction iAction) {
  return CallDesk([&](IAirliteDesk& d) { return d.RemoteOn(fHandle, AirliteDeskModule(iModule), iAction); });
}

int TBaseAirliteRemote::RemoteCue(TAirliteCueType iCueType, TAirliteAction iAction) {
  return CallDesk([&](IAirliteDesk& d) { return d.RemoteCue(fHandle, AirliteDeskCue(iCueType), iAction); });
}

int TBaseAirliteRemote::RemoteCueReset() {
  return CallDesk([&](IAirliteDesk& d) { return d.RemoteCueReset(fHandle); });
}

int TBaseAirliteRemote::RemoteAutoCueAnnouncer(TAirliteAction iAction) {
  return CallDesk([&](IAirliteDesk& d) { return d.AutoCueAnnouncer(fHandle, iAction); });
}

int TBaseAirliteRemote::RemoteAutoCueCRM(TAirliteAction iAction) {
  return CallDesk([&](IAirliteDesk& d) { return d.AutoCueCRM(fHandle, iAction); });
}

int TBaseAirliteRemote::RemoteNonStop(TAirliteAction iAction) {
  return CallDesk([&](IAirliteDesk& d) { return d.RemoteNonStop(fHandle, iAction); });
}

int TBaseAirliteRemote::RemoteComm(TAirliteModuleType iModule, TAirliteAction iAction) {
  return CallDesk([&](IAirliteDesk& d) { return d.RemoteComm(fHandle, AirliteDeskModule(iModule), iAction); });
}

int TBaseAirliteRemote::RemoteCough(TAirliteModuleType iModule, TAirliteAction iAction) {
  return CallDesk([&](IAirliteDesk& d) { return d.RemoteCough(fHandle, AirliteDeskModule(iModule), iAction); });
}

int TBaseAirliteRemote::RemoteVT(TAirliteModuleType iModule, TAirliteAction iAction) {
  return CallDesk([&](IAirliteDesk& d) { return d.RemoteVT(fHandle, AirliteDeskModule(iModule), iAction); });
}

// The model's module count goes in here and in DoSetConfig alike, so saving and loading cover the
// same modules.
IConfigValuesPtr TBaseAirliteRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseRemote::DoGetConfig();
  values->Merge(fConfigData.GetConfig(GetPlayoutConfig(), fModel.ModuleCount));
  return values;
}

void TBaseAirliteRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseRemote::DoSetConfig(iValues);
  fConfigData.SetConfig(GetPlayoutConfig(), fModel.ModuleCount, iValues);
}

// The order matters: ports are checked before the desk is opened, the callback is in place before
// anything is requested, and the members are set last.
void TBaseAirliteRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  IAirliteDeskPtr desk = Instance().GetService<IAirliteDesk>();
  if (!desk) throw Exception("Error loading the AIRLITE desk driver: none is installed");
  CheckAirlitePort("SendPort", fSendPort);
  CheckAirlitePort("ReceivePort", fReceivePort);
  // The receive port goes before the send port here, the reverse of the constructor's order.
  const uint32_t handle = desk->Open(fHost, fReceivePort, fSendPort);
  // The driver's thread only posts to this remote's queue.
  desk->RegisterCallback(handle, [&instance = Instance(), queue = GetMessageHandle(), id = GetObjectID()](
                                     int iId, int iType, const std::vector<int32_t>& iData) {
    // The lambda holds copies of the queue handle and object id and no pointer to the remote, so
    // the driver's thread leaves the remote's fields alone. An event without a message is at most
    // logged.
    std::optional<TMessageRec> message = AirliteEventMessage(iId, iData);
    if (message) message->Sender = id;
    if (instance.GetOptions().Contains(goDebugMode)) LogAirliteEvent(instance, iId, iType, iData, message);
    if (message) instance.GetMessageDispatcher().PostMessage(queue, *message);
  });
  desk->Request(handle, 100);
  desk->CtrlLed(handle, kAirliteAllLEDs, alcNone);
  // Makes the next report of each kind a baseline: it is recorded without running commands, so
  // buttons already on when the remote is turned on start nothing.
  for (TReported* reported : {&fModule, &fFader, &fOn, &fCue, &fVT}) reported->Known = false;
  for (int id : kAirliteRequests) desk->Request(handle, id);
  // An exception before this point leaves fDesk empty, and DoTurnOff then stops after the base
  // class's part.
  fDesk = std::move(desk);
  fHandle = handle;
}

// Track states and LEDs are reset while the handle is still open, and the callback is removed
// before the handle is closed.
void TBaseAirliteRemote::DoTurnOff() {
  TBaseRemote::DoTurnOff();
  if (!fDesk) return;
  for (int p = 0; p < std::min(fPlaybackControlCount, 32); ++p)
    for (int n = 0; n < std::min(fPlayerCount[static_cast<size_t>(p)], 9); ++n)
      if (const int module = PlayerModule(p, n, alpoTrackState); module >= 0) fDesk->TrackState(fHandle, module, 0);
  fDesk->CtrlLed(fHandle, kAirliteAllLEDs, alcNone);
  fDesk->UnregisterCallback(fHandle);
  fDesk->Close(fHandle);
  fDesk.reset();
  fHandle = 0;
}

// Unset commands are empty and end here, so callers need not test them. Without a remote
// controller service the command is dropped.
void TBaseAirliteRemote::Run(const std::string& iCommand) {
  if (iCommand.empty()) return;
  if (auto controller = Instance().GetService<IRemoteController>()) controller->ExecuteCommand(iCommand);
}

// Gives the desk's module index counted from 0, or -1 if the player is out of range, has no USB
// channel or lacks the needed option. With a USBModuleOffset of 4, channel 2 gives 2 + 4 - 1 = 5,
// which USBModuleChanged knows as module 6.
int TBaseAirliteRemote::PlayerModule(int iPlaybackControl, int iPlayer, TAirlitePlayerOption iNeeded) {
  if (iPlaybackControl < 0 || iPlaybackControl > 32 || iPlayer < 0 || iPlayer > 8) return -1;
  const TAirlitePlayerConfig& player =
      fConfigData.PlayerConfig[static_cast<size_t>(iPlaybackControl)][static_cast<size_t>(iPlayer)];
  if (player.USBChannel <= 0 || !player.Has(iNeeded)) return -1;
  return player.USBChannel + fModel.USBModuleOffset - 1;
}

// Runs commands for changed entries only. If entry 2 goes from off to on, the "on" command of
// ModuleCommands[2] runs, and for mcStart and mcCue USBModuleChanged gets module 3. Entries beyond
// the end of a short message keep their state.
void TBaseAirliteRemote::ModuleStates(TReported& ioReported, const TMessageRec& iMessage, int iCount,
                                      TAirliteModuleCommand iCommand) {
  for (int i = 0; i < iCount && i < static_cast<int>(iMessage.DataCount()); ++i) {
    const bool on = iMessage.DataAt(static_cast<size_t>(i)).AsBoolean();
    if (on == ioReported.State[static_cast<size_t>(i)]) continue;
    // Stored before the test of Known, so that the first report fills the baseline and later ones
    // are compared with it.
    ioReported.State[static_cast<size_t>(i)] = on;
    // Entries from AIRLITE_MAX_MODULES on are remembered but have no commands; the bound matters
    // for cue reports, which are read up to 11 entries.
    if (!ioReported.Known || i >= AIRLITE_MAX_MODULES) continue;
    Run(fConfigData.ModuleCommands[static_cast<size_t>(i)][iCommand][on]);
    if (iCommand == mcStart || iCommand == mcCue) USBModuleChanged(i + 1, iCommand, on);
  }
  ioReported.Known = true;
}

// Passes a module's start or cue change to each player on its USB channel, then to the cartwall if
// it uses that channel. Several players may share a channel, and each gets its own command.
void TBaseAirliteRemote::USBModuleChanged(int iModule, TAirliteModuleCommand iCommand, bool iOn) {
  // The inverse of PlayerModule, but counted from 1: module 6 with an offset of 4 is USB channel
  // 2. Modules outside the model's USB range are ignored.
  const int usb = iModule - fModel.USBModuleOffset;
  if (usb < 1 || usb > fModel.USBModuleCount) return;
  const bool sourceUSB = fSourceUSB[static_cast<size_t>(iModule - 1)];
  for (int p = 0; p < std::min(fPlaybackControlCount, 32); ++p)
    for (int n = 0; n < std::min(fPlayerCount[static_cast<size_t>(p)], 9); ++n) {
      const TAirlitePlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
      // A player with alpoDisableLine reacts only while the desk reports the module's source as
      // USB.
      if (player.USBChannel != usb || (!sourceUSB && player.Has(alpoDisableLine))) continue;
      // The second player of the first playback control gives "PLAYER 1-2", or "NOVT PLAYER 1-2"
      // with alpoDisableDuringVT.
      const std::string prefix = std::string(player.Has(alpoDisableDuringVT) ? "NOVT " : "") + "PLAYER " +
                                 std::to_string(p + 1) + "-" + std::to_string(n + 1);
      if (iCommand == mcStart)
        Run(prefix + (iOn ? " START" : player.Has(alpoUsePause) ? " PAUSE/STOP" : " STOP"));
      else if (player.Has(alpoPFL))
        Run(prefix + (iOn ? " PFL ON" : " PFL OFF"));
    }
  // The source selection is not consulted for the cartwall. As usb is at least 1 here, a cartwall
  // channel of 0 matches no module.
  if (!fCartwallEnabled || usb != fCartwallUSBChannel) return;
  // ModuleStates passes on just mcStart and mcCue, so the else branch is cue. The two "off"
  // commands carry different conditions, one for on air and one for PFL.
  if (iCommand == mcStart)
    Run(iOn ? "CARTWALL MODE ON AIR" : "CARTWALL MODE OFF AIR IF ON AIR");
  else
    Run(iOn ? "CARTWALL MODE PFL IF OFF AIR" : "CARTWALL MODE OFF AIR IF PFL");
}

void TBaseAirliteRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseRemote::DoProcessMessage(iMessage);
  // The count test guarantees that DataAt(0) exists for the cases below.
  if (!fEnabled || !fActive || iMessage.DataCount() < 1) return;
  switch (iMessage.MessageType) {
    case MSG_AIRLITE_CB_STATE_ON:
      ModuleStates(fOn, iMessage, AIRLITE_MAX_MODULES, mcOn);
      break;
    case MSG_AIRLITE_CB_STATE_FADER:
      ModuleStates(fFader, iMessage, AIRLITE_MAX_MODULES, mcFader);
      break;
    case MSG_AIRLITE_CB_STATE_VT:
      ModuleStates(fVT, iMessage, AIRLITE_MAX_MODULES, mcVT);
      break;
    case MSG_AIRLITE_CB_STATE_MODULE:
      // Start commands come from the module report, not from the ON report, which runs the mcOn
      // commands.
      ModuleStates(fModule, iMessage, AIRLITE_MAX_MODULES, mcStart);
      break;
    case MSG_AIRLITE_CB_STATE_CUE:
      ModuleStates(fCue, iMessage, 11, mcCue);
      break;
    case MSG_AIRLITE_CB_STATE_SRC_SEL:
      // Only stored, without running a command; USBModuleChanged looks it up at the next start or
      // cue change.
      for (size_t i = 0; i < fSourceUSB.size() && i < iMessage.DataCount(); ++i)
        fSourceUSB[i] = iMessage.DataAt(i).AsBoolean();
      break;
    case MSG_AIRLITE_CB_CTRL_SWITCH: {
      const uint32_t mask = static_cast<uint32_t>(iMessage.DataAt(0).AsInteger()) & 0xFFFF;
      // The XOR leaves the switches that differ from the last report: going from 0x0001 to 0x0003
      // gives 0x0002, so only switch 2 is handled, as pressed.
      const uint32_t changed = mask ^ fCtrlSwitchState;
      for (int b = 1; b <= 16; ++b) {
        const uint32_t bit = 1u << (b - 1);
        if (!(changed & bit)) continue;
        const bool now = (mask & bit) != 0;
        if (now) {
          // The cart is clicked on pressing only, and before the switch's own command, which runs
          // on both press and release.
          const int cart = AirliteButtonCartPlayer(fCartwallButtons, fCartwallEnabled, fModel.ButtonRows, b);
          if (cart > 0) Run("CARTWALL " + std::to_string(cart) + " CLICK");
        }
        Run(fConfigData.SwitchCommands[static_cast<size_t>(b - 1)][now]);
      }
      fCtrlSwitchState = mask;
      break;
    }
    case MSG_AIRLITE_CB_NON_STOP:
      // Only the value 1 counts as on. Unlike the module states, this and the next two reports are
      // not compared with earlier ones, so a repeated report runs its command again.
      Run(fConfigData.SwitchCommands[alsNonStop][iMessage.DataAt(0).AsInteger() == 1]);
      break;
    case MSG_AIRLITE_CB_MIC_ON:
      Run(fConfigData.SwitchCommands[alsMicOn][iMessage.DataAt(0).AsInteger() == 1]);
      break;
    case MSG_AIRLITE_CB_SILENCE_DETECTION:
      Run(fConfigData.SwitchCommands[alsSilenceDetection][iMessage.DataAt(0).AsInteger() == 1]);
      break;
    default:
      break;
  }
}

void TBaseAirliteRemote::PlayerStateChanged(int iPlaybackControl, int iPlayer, TPlayerState iOldState,
                                            TPlayerState iNewState, TPlayerState iCurrentState,
                                            const IPlaylistItemPtr& iItem, bool iAfterEOFWarning) {
  TBaseRemote::PlayerStateChanged(iPlaybackControl, iPlayer, iOldState, iNewState, iCurrentState, iItem,
                                  iAfterEOFWarning);
  // Requires alpoTrackState; a player without it, or without a USB channel, is not shown on the
  // desk.
  const int module = PlayerModule(iPlaybackControl, iPlayer, alpoTrackState);
  if (!fDesk || module < 0) return;
  const bool playing = iNewState == psPlaying || iNewState == psFading;
  // Sends 0 for not playing, 1 for playing and 2 for playing after the EOF warning; fading counts
  // as playing.
  fDesk->TrackState(fHandle, module, playing ? (iAfterEOFWarning ? 2 : 1) : 0);
}

void TBaseAirliteRemote::PlayerPFLChanged(int iPlaybackControl, int iPlayer, bool iPFL) {
  TBaseRemote::PlayerPFLChanged(iPlaybackControl, iPlayer, iPFL);
  const int module = PlayerModule(iPlaybackControl, iPlayer, alpoPFL);
  // The module index from PlayerModule goes to the driver directly, while the script's RemoteCue
  // converts a cue type first.
  if (fDesk && module >= 0) fDesk->RemoteCue(fHandle, module, iPFL ? 1 : 0);
}

void TBaseAirliteRemote::PlayerEOFWarning(int iPlaybackControl, int iPlayer) {
  TBaseRemote::PlayerEOFWarning(iPlaybackControl, iPlayer);
  const int module = PlayerModule(iPlaybackControl, iPlayer, alpoTrackState);
  // The same value 2 that PlayerStateChanged sends after the warning, so a later change from
  // playing to fading keeps the warning shown if iAfterEOFWarning is set.
  if (fDesk && module >= 0) fDesk->TrackState(fHandle, module, 2);
}

void TBaseAirliteRemote::CartPlayerStateChanged(int iPosition, TPlayerState iOldState, TPlayerState iNewState) {
  TBaseRemote::CartPlayerStateChanged(iPosition, iOldState, iNewState);
  const int button = AirliteCartPlayerButton(fCartwallButtons, fCartwallEnabled, fModel.ButtonRows, iPosition);
  // The new state indexes CartwallLEDConfig, hence its range check. A cart without a button in the
  // current layout ends here too.
  if (!fDesk || button < 1 || button > 16 || iNewState < 0 || iNewState >= AIRENCE_PLAYER_STATES) return;
  const TAirliteColorConfig& led = fConfigData.CartwallLEDConfig[static_cast<size_t>(iNewState)];
  // Buttons count from 1 and the driver's LEDs from 0, so button 1 lights LED 0.
  if (led.Blink)
    fDesk->CtrlLedBlink(fHandle, button - 1, led.Color, led.BlinkColor, led.BlinkSpeed);
  else
    fDesk->CtrlLed(fHandle, button - 1, led.Color);
}

}  // namespace skarvel
