/*
 * Turns the control changes of a mixing console into player and cartwall commands and keeps a
 * picture of eight faders. Notifications from the MIDI module come in through the remote's message
 * queue; the input base passes on the short messages of the chosen device, and the console class
 * updates the fader given by the status byte, compares its state before and after, and runs
 * commands for the differences. The input device is held from turning on to turning off. The
 * stored default states replace the live picture at turning on, and also on a configuration change
 * while the remote is not running.
 */
#include "modules/MIDI/RodecasterRemotes.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

// ---------------------------------------------------------------- MIDI input base

TBaseMidiInputRemote::TBaseMidiInputRemote(IInstanceData& iInstance) : TBaseRemote(iInstance) {
  auto modules = iInstance.GetModules();
  if (!modules) throw Exception("Module not found");
  fMidiModule = std::dynamic_pointer_cast<IMidiModule>(modules->Find(IMidiModule::IID, true));
}

// Registration waits until here because the handle given to the module belongs to the message
// queue, which the constructor does not have yet.
void TBaseMidiInputRemote::AfterMessageQueueCreated() {
  TBaseRemote::AfterMessageQueueCreated();
  if (auto observable = std::dynamic_pointer_cast<IObservable>(fMidiModule)) observable->AddObserver(GetMessageHandle());
}

// The observer is removed before the base's own teardown, the reverse of the order in which it was
// added.
void TBaseMidiInputRemote::BeforeDestruction() {
  if (auto observable = std::dynamic_pointer_cast<IObservable>(fMidiModule))
    observable->RemoveObserver(GetMessageHandle());
  TBaseRemote::BeforeDestruction();
}

void TBaseMidiInputRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  // Copied so that DoTurnOff releases the device acquired here, even if fInputDevice has been
  // changed in between.
  fCurrentInputDevice = fInputDevice;
  fMidiModule->AcquireInputDevice(fCurrentInputDevice);
  // Set after the acquire: if that throws, DoTurnOff finds nothing to release.
  fInputAcquired = true;
}

void TBaseMidiInputRemote::DoTurnOff() {
  TBaseRemote::DoTurnOff();
  if (fInputAcquired) {
    fInputAcquired = false;
    fMidiModule->ReleaseInputDevice(fCurrentInputDevice);
  }
}

void TBaseMidiInputRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseRemote::DoProcessMessage(iMessage);
  // The count is checked before any element is read: device, status and two data bytes.
  if (iMessage.MessageType != MSG_MIDI_MESSAGE || iMessage.DataCount() < 4) return;
  if (iMessage.DataAt(0).AsInteger() != ReadField(fInputDevice)) return;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(iMessage.DataAt(i).AsInteger()); };
  DoMidiMessage(byte(1), byte(2), byte(3));
}

// ---------------------------------------------------------------- consoles

int TBaseRodecasterRemote::PlayersOf(int iPlaylist) const {
  // PlayerConfig has nine entries per playlist, so a playlist with 12 players yields 9. The index
  // itself is not checked here; the callers' loops keep it below 32.
  return std::min(fPlayerCount[static_cast<size_t>(iPlaylist)], 9);
}

void TBaseRodecasterRemote::SetConfigData(const TRodecasterProRemoteConfigData& iValue) {
  TUpdateScope update(*this);
  if (!(fConfigData == iValue)) {
    fConfigData = iValue;
    fChanged |= fDefaultChangedDetails;
  }
  // A running remote keeps its live picture; the new defaults then count from the next DoTurnOn.
  if (!(fEnabled && fActive)) fFaderState = fConfigData.DefaultFaderState;
  update.End();
}

void TBaseRodecasterRemote::SetFaderStateMute(int iChannel, bool iState) {
  // Element 0 of the array stands for no fader, and other channels outside 1..8 would miss the
  // array; both are ignored without a notification.
  if (iChannel < 1 || iChannel > 8) return;
  TUpdateScope update(*this);
  fFaderState[static_cast<size_t>(iChannel)].Mute = iState;
  // Observers are told, but no command runs: correcting the picture by hand does not start or stop
  // a player as a key press in DoMidiMessage does.
  NotifyObserversData(MSG_RODECASTER_FADERSTATE_CHANGE, MakeVariantArray({iChannel}));
  update.End();
}

void TBaseRodecasterRemote::SetFaderStatePFL(int iChannel, bool iState) {
  if (iChannel < 1 || iChannel > 8) return;
  TUpdateScope update(*this);
  fFaderState[static_cast<size_t>(iChannel)].PFL = iState;
  NotifyObserversData(MSG_RODECASTER_FADERSTATE_CHANGE, MakeVariantArray({iChannel}));
  update.End();
}

namespace {
// Counts from 0, unlike the commands: the third player of the first playlist is stored under
// "Player_0_2_" but commanded as "PLAYER 1-3".
std::string RodecasterPlayerPrefix(int i, int j) { return "Player_" + std::to_string(i) + "_" + std::to_string(j) + "_"; }
std::string RodecasterFaderPrefix(int n) { return "Fader_" + std::to_string(n) + "_"; }
}  // namespace

IConfigValuesPtr TBaseRodecasterRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseMidiInputRemote::DoGetConfig();
  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      const auto& player = fConfigData.PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      values->WriteInteger(RodecasterPlayerPrefix(i, j) + "Fader", player.Fader);
      values->WriteOnOff(RodecasterPlayerPrefix(i, j) + "UsePause", player.UsePause);
    }
  values->WriteInteger("CartwallFader", fConfigData.CartwallFader);
  // Level is not written, only the two keys.
  for (int n = 1; n <= 8; ++n) {
    values->WriteOnOff(RodecasterFaderPrefix(n) + "DefaultMute", fConfigData.DefaultFaderState[static_cast<size_t>(n)].Mute);
    values->WriteOnOff(RodecasterFaderPrefix(n) + "DefaultPFL", fConfigData.DefaultFaderState[static_cast<size_t>(n)].PFL);
  }
  return values;
}

void TBaseRodecasterRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseMidiInputRemote::DoSetConfig(iValues);
  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      auto& player = fConfigData.PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      player.Fader = iValues->ReadInteger(RodecasterPlayerPrefix(i, j) + "Fader", 0);
      player.UsePause = iValues->ReadOnOff(RodecasterPlayerPrefix(i, j) + "UsePause", true);
    }
  fConfigData.CartwallFader = iValues->ReadInteger("CartwallFader", 0);
  for (int n = 1; n <= 8; ++n) {
    auto& state = fConfigData.DefaultFaderState[static_cast<size_t>(n)];
    // The present value is the fallback here, whereas the player fields above fall back to 0 and
    // true.
    state.Mute = iValues->ReadOnOff(RodecasterFaderPrefix(n) + "DefaultMute", state.Mute);
    state.PFL = iValues->ReadOnOff(RodecasterFaderPrefix(n) + "DefaultPFL", state.PFL);
  }
  if (!(fEnabled && fActive)) fFaderState = fConfigData.DefaultFaderState;
}

void TBaseRodecasterRemote::DoTurnOn() {
  TBaseMidiInputRemote::DoTurnOn();
  fFaderState = fConfigData.DefaultFaderState;
}

void TBaseRodecasterRemote::DoMidiMessage(uint8_t iStatus, uint8_t iData1, uint8_t iData2) {
  // Pads count from 0 in the message and from 1 in the command: BF 02 7F runs "CARTWALL 3 START",
  // and a last byte other than 7F runs STOP.
  if (iStatus == 0xBF) {
    ExecuteCommand("CARTWALL " + std::to_string(iData1 + 1) + (iData2 == 127 ? " START" : " STOP"));
    return;
  }
  // Eight status values map to faders 1 to 8, for example 0xB2 to fader 3, which keeps the index
  // below within the array.
  if (iStatus < 0xB0 || iStatus > 0xB7) return;
  const int fader = iStatus - 0xB0 + 1;
  auto& state = fFaderState[static_cast<size_t>(fader)];
  const TRodecasterFaderState old = state;
  // The level is taken over as sent, while the two keys toggle only on value 1, so a message with
  // another value for the same key does not toggle it back.
  if (iData1 == 0x0F) state.Level = iData2;
  else if (iData1 == 0x1B && iData2 == 1) state.Mute = !state.Mute;
  else if (iData1 == 0x18 && iData2 == 1) state.PFL = !state.PFL;
  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      const auto& player = fConfigData.PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (player.Fader != fader) continue;
      const std::string name = "PLAYER " + std::to_string(i + 1) + "-" + std::to_string(j + 1);
      // Only crossing between open and closed counts. With MUTE off, a level going from 0 to 90
      // starts the player, 90 to 40 does nothing, and pressing MUTE at 40 pauses or stops it.
      if (state.IsOpen() && !old.IsOpen()) ExecuteCommand(name + " START");
      else if (old.IsOpen() && !state.IsOpen()) ExecuteCommand(name + (player.UsePause ? " PAUSE/STOP" : " STOP"));
      if (state.PFL && !old.PFL) ExecuteCommand(name + " PFL ON");
      if (!state.PFL && old.PFL) ExecuteCommand(name + " PFL OFF");
    }
  // Sent for each control change that gets this far, even one that left the state as it was.
  NotifyObserversData(MSG_RODECASTER_FADERSTATE_CHANGE, MakeVariantArray({fader}));
}

}  // namespace skarvel
