/*
 * Connects a desk driver to the playout. Turning on opens the driver and installs callbacks that
 * post messages; DoProcessMessage takes these from the queue and turns them into commands for
 * switches, players, cartwall slots or the encoder. In the other direction, cart player state
 * changes set the colour of the button LEDs. fDesk is set only while the desk is open, and the LED
 * methods depend on that.
 */
#include "modules/DRDesks/AirenceRemote.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/text/Tools.h"
#include "Instance/services/PlayoutLayout.h"

namespace skarvel {

void TAirenceRemote::SetConfigData(const TAirenceRemoteConfigData& iValue) {
  ReplaceSettingsRecord(fConfigData, iValue, [] {});
}

// The null test and the driver call share one read scope. fDesk stays null until DoTurnOn has run
// to its end.
void TAirenceRemote::SetLED(int iNumber, TAirenceColor iColor) {
  TReadScope read(*this);
  if (fDesk) fDesk->SetLed(static_cast<uint32_t>(iNumber), iColor);
}

void TAirenceRemote::SetLEDBlink(int iNumber, TAirenceColor iOnColor, TAirenceColor iOffColor,
                                 TAirenceBlinkSpeed iSpeed) {
  TReadScope read(*this);
  if (fDesk) fDesk->SetLedBlink(static_cast<uint32_t>(iNumber), iOnColor, iOffColor, iSpeed);
}

// The settings record is kept apart from the base class's values, so its own values are merged
// into theirs here and read back in DoSetConfig.
IConfigValuesPtr TAirenceRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseRemote::DoGetConfig();
  values->Merge(fConfigData.GetConfig(GetPlayoutConfig()));
  return values;
}

void TAirenceRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseRemote::DoSetConfig(iValues);
  fConfigData.SetConfig(GetPlayoutConfig(), iValues);
}

// The desk is kept in a local pointer and moved to fDesk last. If no driver is installed or Open
// returns an error, the exception leaves fDesk null and DoTurnOff has no desk to close.
void TAirenceRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  IAirenceDeskPtr desk = Instance().GetService<IAirenceDesk>();
  if (!desk) throw Exception("Error loading the AIRENCE desk driver: none is installed");
  if (const int result = desk->Open(); result != 0) throw Exception("airenceOpen: error " + std::to_string(result));
  desk->EnableLogging(fEnableLogging);
  desk->SetReadMode(fReadMode);
  // The driver's threads only post to this remote's queue.
  desk->SetControlSignalChangeCallback(
      [&instance = Instance(), handle = GetMessageHandle(), id = GetObjectID()](int iSignal, bool iState) {
        // The callback captures the queue handle and object id, not this remote, so it touches
        // none of its members. DoProcessMessage reads the data in this order: signal, then state.
        instance.GetMessageDispatcher().PostMessage(handle, id, MSG_AIRENCE_CONTROLSIGNALCHANGE,
                                                    MakeVariantArray({TVariant(iSignal), TVariant(iState)}));
      });
  desk->SetEncoderChangeCallback([&instance = Instance(), handle = GetMessageHandle(), id = GetObjectID()](
                                     int iStep, uint8_t iValue) {
    // Step comes first, then value. The byte is widened to int so that it travels as a number.
    instance.GetMessageDispatcher().PostMessage(
        handle, id, MSG_AIRENCE_ENCODERCHANGE, MakeVariantArray({TVariant(iStep), TVariant(static_cast<int>(iValue))}));
  });
  desk->SetLed(AIRENCE_LED_ALL, acNone);
  fDesk = std::move(desk);
}

// The LEDs are cleared while the driver is still open, and the callbacks are removed before Close
// so that no new messages are posted during closing.
void TAirenceRemote::DoTurnOff() {
  TBaseRemote::DoTurnOff();
  if (!fDesk) return;
  fDesk->SetLed(AIRENCE_LED_ALL, acNone);
  fDesk->SetControlSignalChangeCallback(nullptr);
  fDesk->SetEncoderChangeCallback(nullptr);
  fDesk->Close();
  fDesk.reset();
}

// An unassigned switch has an empty command and ends here. Without a remote controller service the
// command is dropped.
void TAirenceRemote::RunNow(const std::string& iCommand) {
  if (iCommand.empty()) return;
  if (auto controller = Instance().GetService<IRemoteController>()) controller->ExecuteCommand(iCommand);
}

// The range check comes first because the signal is used as an index. A switch's configured
// command runs before the built-in player or cartwall action, so one press can cause both.
void TAirenceRemote::ControlSignalChanged(int iSignal, bool iState) {
  if (iSignal < AIRENCE_SW_MIN || iSignal > AIRENCE_SW_MAX) return;
  RunNow(fConfigData.SwitchCommands[static_cast<size_t>(iSignal)][iState]);
  if (iSignal >= AIRENCE_SW_USB1_FADERSTART && iSignal <= AIRENCE_SW_USB4_CUE) {
    // Each USB channel has three signals in a row. Offset 7 from the first gives channel 2 and
    // kind 1, the ON signal of the third USB channel.
    const int channel = (iSignal - AIRENCE_SW_USB1_FADERSTART) / 3, kind = (iSignal - AIRENCE_SW_USB1_FADERSTART) % 3;
    auto& flags = fFaderStatus[static_cast<size_t>(channel)];
    // The old state is saved before the update so that only a change of the fader start flag
    // starts or stops players; a repeated report does neither.
    const bool wasStarted = flags[0];
    flags[static_cast<size_t>(kind)] = iState;
    const bool started = flags[0];
    // The caps of 32 and 9 limit the indexes even if the playout reports more.
    for (int p = 0; p < std::min(fPlaybackControlCount, 32); ++p)
      for (int n = 0; n < std::min(fPlayerCount[static_cast<size_t>(p)], 9); ++n) {
        const TAirencePlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
        // The configured channel counts from 1 and channel from 0, so a player set to 0 matches
        // none.
        if (player.USBChannel != channel + 1) continue;
        // Command names count from 1: p = 0 and n = 1 give "PLAYER 1-2 START".
        const std::string prefix = "PLAYER " + std::to_string(p + 1) + "-" + std::to_string(n + 1);
        if (started && !wasStarted)
          RunNow(prefix + " START");
        else if (wasStarted && !started)
          RunNow(prefix + (player.UsePause ? " PAUSE/STOP" : " STOP"));
        else if (kind == 2 && player.PFL)
          RunNow(prefix + (iState ? " PFL ON" : " PFL OFF"));
      }
    return;
  }
  // Only the press clicks, not the release. A slot of 0 or less means that the button has no
  // cartwall slot.
  if (iState && iSignal <= AIRENCE_SW_LED_24) {
    const int slot = AirenceButtonSlot(fCartwallButtons, fCartwallEnabled, iSignal, fCartPlayerCount);
    if (slot > 0) RunNow("CARTWALL " + std::to_string(slot) + " CLICK");
  }
}

// Step 1 picks the command at index 1 and step -1 the one at index 0; other steps are ignored.
// "$VALUE" in the command becomes the encoder's value.
void TAirenceRemote::EncoderChanged(int iStep, int iValue) {
  if (iStep != 1 && iStep != -1) return;
  ExecuteCommand(
      ReplaceAll(fConfigData.SwitchCommands[AIRENCE_SW_ENCODER_TURN][iStep == 1], "$VALUE", std::to_string(iValue)));
}

void TAirenceRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseRemote::DoProcessMessage(iMessage);
  // A message posted before turning off can still be in the queue, so it is dropped when the
  // remote is no longer active. Both handlers read two data items, hence the minimum count.
  if (!fEnabled || !fActive || iMessage.DataCount() < 2) return;
  if (iMessage.MessageType == MSG_AIRENCE_CONTROLSIGNALCHANGE)
    ControlSignalChanged(iMessage.DataAt(0).AsInteger(), iMessage.DataAt(1).AsBoolean());
  else if (iMessage.MessageType == MSG_AIRENCE_ENCODERCHANGE)
    EncoderChanged(iMessage.DataAt(0).AsInteger(), iMessage.DataAt(1).AsInteger());
}

// The new state picks the LED settings, so it is checked against the table's size before indexing.
// Positions whose button falls outside 1 to 24 change no LED.
void TAirenceRemote::CartPlayerStateChanged(int iPosition, TPlayerState iOldState, TPlayerState iNewState) {
  TBaseRemote::CartPlayerStateChanged(iPosition, iOldState, iNewState);
  const int button = AirenceCartPlayerButton(fCartwallButtons, fCartwallEnabled, iPosition, fCartPlayerCount);
  if (!fDesk || button < 1 || button > AIRENCE_SW_LED_24 || iNewState < 0 || iNewState >= AIRENCE_PLAYER_STATES) return;
  const TAirenceColorConfig& led = fConfigData.CartwallLEDConfig[static_cast<size_t>(iNewState)];
  if (led.Blink)
    fDesk->SetLedBlink(static_cast<uint32_t>(button), led.Color, led.BlinkColor, led.BlinkSpeed);
  else
    fDesk->SetLed(static_cast<uint32_t>(button), led.Color);
}

}  // namespace skarvel
