/*
 * Keeps a cached picture of the on-air, PFL, automation, voice-track and cartwall states, and
 * turns queue messages into calls on virtual hooks. The constructor fills most of that picture
 * from the instance and the running playout; AfterMessageQueueCreated then subscribes to the
 * messages that keep it current. DoProcessMessage checks and unpacks each message and calls the
 * matching hook, and the base versions of two hooks write the cache the getters read. Commands go
 * the other way, as text posted to observers, and do not touch the cache.
 */
#include "Instance/remotes/BaseRemote.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/PlayoutLayout.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

namespace {

// The instance's own messages reach every remote; the rest only those that mirror the playout.
constexpr TMessageType kBaseRemoteInstanceMessages[] = {MSG_INSTANCE_ONAIRCHANGE, MSG_INSTANCE_PFLON,
                                                        MSG_INSTANCE_PFLOFF,      MSG_INSTANCE_EXTPFLON,
                                                        MSG_INSTANCE_EXTPFLOFF};
// Each type here has a case in the second switch of DoProcessMessage, so a new one needs both an
// entry and a case.
constexpr TMessageType kBaseRemotePlayoutMessages[] = {
    MSG_PLAYBACKCONTROL_AUTOMATIONON,     MSG_PLAYBACKCONTROL_AUTOMATIONOFF,
    MSG_PLAYERCONTROL_STATECHANGE,        MSG_PLAYERCONTROL_PFLON,
    MSG_PLAYERCONTROL_PFLOFF,             MSG_PLAYERCONTROL_EOFWARNING,
    MSG_CARTWALLCONTROL_ONAIRMODECHANGE,  MSG_CARTWALLCONTROL_PLAYERSTATECHANGE,
    MSG_VT_START,                         MSG_VT_STOP};

// Walks from the instance's modules to the playout module to its engine and gives nullptr as soon
// as one step is missing, so callers need a single null check.
IPlayoutEnginePtr BaseRemotePlayoutEngine(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  if (!modules) return nullptr;
  auto playout = std::dynamic_pointer_cast<IPlayoutModule>(modules->Find(IPlayoutModule::IID, false));
  return playout ? playout->GetEngine() : nullptr;
}

}  // namespace

// Writes the fields directly instead of calling the hooks, because a virtual call made here would
// not reach a subclass's override. Without a layout service the header's defaults stay: one
// playback control, no players, no cart players.
TBaseRemote::TBaseRemote(IInstanceData& iInstance) : TConfigObject(iInstance) {
  if (auto layout = iInstance.GetService<IPlayoutLayout>()) {
    const TPlayoutConfig config = layout->GetPlayoutConfig();
    fPlaybackControlCount = config.PlaybackControlCount;
    fPlayerCount = config.PlayerCount;
    fCartPlayerCount = config.CartPlayerCount;
  }
  fGlobalStates[gsPFL] = iInstance.GetPFLCount() > 0;
  fGlobalStates[gsExtPFL] = iInstance.GetExtPFLCount() > 0;
  fGlobalStates[gsOnAir] = iInstance.GetOnAir();
  if (IRemotePlayoutViewPtr view = PlayoutView()) {
    // The count is tested first so that playback control 0 is not asked for when the layout has
    // none.
    fGlobalStates[gsAutomation1] = fPlaybackControlCount > 0 && view->GetAutomation(0);
    // Left unset on purpose: it is read only after the view has returned true, otherwise
    // fLastCartwallOnAirMode keeps oamOffAir.
    TCartwallOnAirMode mode;
    if (view->TryGetCartwallOnAirMode(mode)) fLastCartwallOnAirMode = mode;
  }
}

void TBaseRemote::AfterMessageQueueCreated() {
  TConfigObject::AfterMessageQueueCreated();
  TMessageQueue* queue = MessageQueue();
  if (!queue) return;
  // The instance and the playout broadcast what they tell their observers.
  for (TMessageType type : kBaseRemoteInstanceMessages) queue->SubscribeToMessage(type);
  // ObservesPlayout() is asked here for the subscriptions and again for each message, so an
  // override should give a constant answer; one that turned true later would find these
  // subscriptions missing.
  if (ObservesPlayout())
    for (TMessageType type : kBaseRemotePlayoutMessages) queue->SubscribeToMessage(type);
}

// A cast of a null pointer gives null, so a missing engine and an engine without the view look the
// same to callers. The lookup is repeated on each call and nothing is kept, so the answer follows
// the engine present at that moment.
IRemotePlayoutViewPtr TBaseRemote::PlayoutView() {
  return std::dynamic_pointer_cast<IRemotePlayoutView>(BaseRemotePlayoutEngine(Instance()));
}

void TBaseRemote::ExecuteCommand(const std::string& iCommand) {
  if (iCommand.empty()) return;
  NotifyObserversData(MSG_REMOTE_COMMAND, MakeVariantArray({iCommand}));
}

// The gate travels in the message's extra data, beside the text, and is moved there. With an empty
// text it is dropped unused.
void TBaseRemote::ExecuteCommand(const std::string& iCommand, TCommandGate iGate) {
  if (iCommand.empty()) return;
  NotifyObserversData(MSG_REMOTE_COMMAND, MakeVariantArray({iCommand}), WrapData(std::move(iGate)));
}

// Only asks for the change. GetGlobalState keeps giving the old value until GlobalStateChanged
// stores a new one.
void TBaseRemote::ExecuteGlobalStateCommand(TRemoteGlobalState iState, bool iValue) {
  switch (iState) {
    case gsOnAir:
      ExecuteCommand(iValue ? "ON AIR" : "OFF AIR");
      break;
    case gsAutomation1:
      ExecuteCommand(iValue ? "AUTOMATION 1 ON" : "AUTOMATION 1 OFF");
      break;
    default:
      break;
  }
}

bool TBaseRemote::GetGlobalState(TRemoteGlobalState iState) {
  TReadScope read(*this);
  // at() raises std::out_of_range for a value beyond gsVTActive instead of reading past the array.
  return fGlobalStates.at(static_cast<size_t>(iState));
}

// Reads without a read scope, as this class sets the three counts in its constructor alone.
TPlayoutConfig TBaseRemote::GetPlayoutConfig() const {
  TPlayoutConfig config;
  config.PlaybackControlCount = fPlaybackControlCount;
  config.PlayerCount = fPlayerCount;
  config.CartPlayerCount = fCartPlayerCount;
  return config;
}

TCartwallOnAirMode TBaseRemote::GetLastCartwallOnAirMode() { return ReadField(fLastCartwallOnAirMode); }

void TBaseRemote::GlobalStateChanged(TRemoteGlobalState iState, bool iValue) {
  fGlobalStates.at(static_cast<size_t>(iState)) = iValue;
}

// Empty defaults, so a subclass overrides only the events its device shows.
void TBaseRemote::PlayerStateChanged(int, int, TPlayerState, TPlayerState, TPlayerState, const IPlaylistItemPtr&, bool) {}
void TBaseRemote::PlayerPFLChanged(int, int, bool) {}
void TBaseRemote::PlayerEOFWarning(int, int) {}

void TBaseRemote::CartwallOnAirModeChanged(TCartwallOnAirMode, TCartwallOnAirMode iNewMode) {
  fLastCartwallOnAirMode = iNewMode;
}

void TBaseRemote::CartPlayerStateChanged(int, TPlayerState, TPlayerState) {}

// Works in two passes: the first switch serves every remote, the second only those that observe
// the playout. The base class sees each message first, even when the remote is disabled or
// inactive.
void TBaseRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TConfigObject::DoProcessMessage(iMessage);
  if (!fEnabled || !fActive) return;
  // Does not check the index itself, so the count must be checked before it is used: state(4) is
  // preceded by need(5).
  const auto state = [&](size_t iIndex) { return static_cast<TPlayerState>(iMessage.DataAt(iIndex).AsInteger()); };
  switch (iMessage.MessageType) {
    case MSG_INSTANCE_ONAIRCHANGE:
      if (iMessage.DataCount() < 1) throw ERangeError("Message data too short");
      GlobalStateChanged(gsOnAir, iMessage.DataAt(0).AsBoolean());
      break;
    case MSG_INSTANCE_PFLON:
    case MSG_INSTANCE_PFLOFF:
      GlobalStateChanged(gsPFL, iMessage.MessageType == MSG_INSTANCE_PFLON);
      break;
    case MSG_INSTANCE_EXTPFLON:
    case MSG_INSTANCE_EXTPFLOFF:
      GlobalStateChanged(gsExtPFL, iMessage.MessageType == MSG_INSTANCE_EXTPFLON);
      break;
    default:
      break;
  }
  if (!ObservesPlayout()) return;
  // A message shorter than its sender's layout ends its own handling, before any hook runs.
  const auto need = [&](size_t iCount) {
    if (iMessage.DataCount() < iCount) throw ERangeError("Message data too short");
  };
  switch (iMessage.MessageType) {
    case MSG_PLAYBACKCONTROL_AUTOMATIONON:
    case MSG_PLAYBACKCONTROL_AUTOMATIONOFF:
      need(1);
      // Only the first playback control has a global state: a message with 0 updates
      // gsAutomation1, one with 1 is ignored.
      if (iMessage.DataAt(0).AsInteger() == 0)
        GlobalStateChanged(gsAutomation1, iMessage.MessageType == MSG_PLAYBACKCONTROL_AUTOMATIONON);
      break;
    case MSG_VT_START:
    case MSG_VT_STOP:
      GlobalStateChanged(gsVTActive, iMessage.MessageType == MSG_VT_START);
      break;
    case MSG_PLAYERCONTROL_STATECHANGE: {
      // Indices 1 to 4 are read below: playback control, player, old state, new state. A sixth
      // value is optional.
      need(5);
      const int control = iMessage.DataAt(1).AsInteger();
      const int player = iMessage.DataAt(2).AsInteger();
      const TPlayerState newState = state(4);
      // Handled later than sent: devices show the state the player has now.
      TPlayerState current = newState;
      if (IRemotePlayoutViewPtr view = PlayoutView())
        if (!view->TryGetPlayerState(control, player, current)) current = newState;
      // A message of just five values counts as not following a warning.
      const bool afterWarning = iMessage.DataCount() > 5 && iMessage.DataAt(5).AsBoolean();
      // The item is null when the extra data is empty or no playlist item, so overrides must check
      // it before use.
      PlayerStateChanged(control, player, state(3), newState, current,
                         std::dynamic_pointer_cast<IPlaylistItem>(iMessage.ExtData), afterWarning);
      break;
    }
    case MSG_PLAYERCONTROL_PFLON:
    case MSG_PLAYERCONTROL_PFLOFF:
      need(3);
      PlayerPFLChanged(iMessage.DataAt(1).AsInteger(), iMessage.DataAt(2).AsInteger(),
                       iMessage.MessageType == MSG_PLAYERCONTROL_PFLON);
      break;
    case MSG_PLAYERCONTROL_EOFWARNING:
      need(3);
      PlayerEOFWarning(iMessage.DataAt(1).AsInteger(), iMessage.DataAt(2).AsInteger());
      break;
    case MSG_CARTWALLCONTROL_ONAIRMODECHANGE:
      need(2);
      CartwallOnAirModeChanged(static_cast<TCartwallOnAirMode>(iMessage.DataAt(0).AsInteger()),
                               static_cast<TCartwallOnAirMode>(iMessage.DataAt(1).AsInteger()));
      break;
    case MSG_CARTWALLCONTROL_PLAYERSTATECHANGE:
      // Unlike the player messages, the position stands at index 0, followed by the old and the
      // new state.
      need(3);
      CartPlayerStateChanged(iMessage.DataAt(0).AsInteger(), state(1), state(2));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- TBaseRemoteAction

IRemoteControllerPtr TBaseRemoteAction::RequireRemoteController(IInstanceData& iInstance) {
  auto controller = iInstance.GetService<IRemoteController>();
  // Raising here lets FindRemoteOf dereference the result without a check.
  if (!controller) throw Exception("No such item");
  return controller;
}

}  // namespace skarvel
