/*
 * Connects a TCP client to an Ember+ consumer: received bytes go into the consumer, which keeps
 * the node tree and calls back with elements, parameters and errors, and its outgoing bytes go
 * back through the client. Switching on builds and publishes the consumer before the client
 * starts, and each connection reads the tree afresh. Value changes are announced to observers and
 * then run against the rules. The Lawo variant also tracks fader, channel and PFL per player and
 * turns their transitions into player commands. Callbacks read snapshots of the settings instead
 * of the live fields.
 */
#include "modules/EmberPlus/EmberPlusConsumerRemote.h"

#include "Classes/objects/ConfigValues.h"

namespace skarvel {

namespace {

std::string EmberPlusWithoutLeadingSlash(const std::string& iPath) {
  return !iPath.empty() && iPath[0] == '/' ? iPath.substr(1) : iPath;
}

}  // namespace

TBaseEmberPlusConsumerRemote::TBaseEmberPlusConsumerRemote(IInstanceData& iInstance)
    : TBaseBufferedAsyncSimpleTCPClientRemote(iInstance) {
  fPort = 9000;
  fCommands = CreateInstanceObject<TEmberPlusCommandList>(iInstance, true);
  // The list shares the remote's mutex, so the rules and the remote's own fields are guarded by
  // one lock.
  fCommands->SetSharedLock(MutexPtr());
}

// Returns a shared pointer, so a caller can go on using the consumer even if DoTurnOff drops the
// member meanwhile. The mutex covers only the copying of the pointer.
std::shared_ptr<TEmberPlusConsumer> TBaseEmberPlusConsumerRemote::GetConsumer() {
  std::lock_guard<std::mutex> guard(fConsumerMutex);
  return fConsumer;
}

// Takes the caption from the snapshot made at switch-on, because the consumer's callbacks log
// through here and should not need the remote's lock.
void TBaseEmberPlusConsumerRemote::LogCaption(TLogCategory iCategory, const std::string& iText) {
  LogRemote(Instance(), iCategory, *fActiveCaption.Get(), iText);
}

std::string TBaseEmberPlusConsumerRemote::GetParameterValue(const std::string& iIDPath) {
  const std::shared_ptr<TEmberPlusConsumer> consumer = GetConsumer();
  if (!consumer) throw ENotConnected("Not connected");
  TGlowTree& tree = consumer->LockTree();
  std::string text;
  TGlowTreeElement* element = nullptr;
  // The text is copied while the tree is locked, since the element pointer is good only under that
  // lock. An unknown path, or a path to something other than a parameter, leaves the text empty.
  if (tree.TryFindElementByIdentifierPath(EmberPlusWithoutLeadingSlash(iIDPath), element))
    if (auto* parameter = dynamic_cast<TGlowTreeParameter*>(element)) text = parameter->fValue.ToString();
  consumer->UnlockTree();
  return text;
}

void TBaseEmberPlusConsumerRemote::SetParameterValue(const std::string& iIDPath, const std::string& iValue) {
  const std::shared_ptr<TEmberPlusConsumer> consumer = GetConsumer();
  if (!consumer) throw ENotConnected("Not connected");
  consumer->SendParameterValueByIdentifierPath(EmberPlusWithoutLeadingSlash(iIDPath), TGlowTreeValue::NewString(iValue));
}

IConfigValuesPtr TBaseEmberPlusConsumerRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseBufferedAsyncSimpleTCPClientRemote::DoGetConfig();
  values->WriteSubSection("Command", fCommands->GetConfig());
  return values;
}

void TBaseEmberPlusConsumerRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseBufferedAsyncSimpleTCPClientRemote::DoSetConfig(iValues);
  // The old rules are cleared before the section is read, and the snapshot is renewed last, so the
  // read thread gets the complete new set with its next value change.
  fCommands->Clear();
  fCommands->SetConfig(iValues->ReadSubSection("Command"));
  fActiveRules.Set(fCommands->Snapshot());
}

// Fills the snapshots and sets up every callback before the consumer is published, and publishes
// it before the base class starts the client. In another order a fast connection could find no
// consumer or one without handlers.
void TBaseEmberPlusConsumerRemote::DoTurnOn() {
  fActiveRules.Set(fCommands->Snapshot());
  fActiveCaption.Set(GetCaption());
  auto consumer = std::make_shared<TEmberPlusConsumer>();
  TEmberPlusConsumer* c = consumer.get();
  c->LockTree().fEncoding = fAnsiParameterStrings ? gteAnsi : gteUTF8;
  c->UnlockTree();
  c->fDefaultEnumerateMatrix = false;
  c->fKeepaliveInterval = fKeepaliveInterval;
  c->fOnSendBytes = [this](const std::string& iBytes) { SendString(iBytes); };
  // Only new elements count as a change of the tree; updates to known ones are not announced here.
  c->fOnElementReceived = [this](TGlowTreeElement*, GlowFieldFlags, bool iIsNew) {
    if (iIsNew) NotifyObserversData(MSG_EMBERPLUS_TREECHANGED, {});
  };
  c->fOnParameterReceived = [this](TGlowTreeParameter* iParameter, GlowFieldFlags iFields, bool iIsNew) {
    DoParameterReceived(iParameter, iFields, iIsNew);
  };
  // A silent provider costs the connection, whereas a protocol error or an exception in a handler
  // is only logged by the callbacks below.
  c->fOnReadTimeout = [this] {
    LogCaption(lcError, "Read timeout");
    Client().Connection().Disconnect();
  };
  c->fOnDataReceivedException = [this](const std::string& iHandler, const std::exception& iError) {
    LogCaption(lcError, iHandler + ": " + iError.what());
  };
  c->fOnProtocolError = [this](const std::string& iText) { LogCaption(lcWarning, iText); };
  {
    std::lock_guard<std::mutex> guard(fConsumerMutex);
    fConsumer = consumer;
  }
  TBaseBufferedAsyncSimpleTCPClientRemote::DoTurnOn();
}

// The client is stopped first, so the consumer stays available to its callbacks until the base
// class has finished.
void TBaseEmberPlusConsumerRemote::DoTurnOff() {
  TBaseBufferedAsyncSimpleTCPClientRemote::DoTurnOff();
  std::lock_guard<std::mutex> guard(fConsumerMutex);
  fConsumer.reset();
}

void TBaseEmberPlusConsumerRemote::DoConnected() {
  TBaseBufferedAsyncSimpleTCPClientRemote::DoConnected();
  if (const auto consumer = GetConsumer()) {
    // Elements of the previous connection are dropped first, so the enumeration fills an empty
    // tree and its parameters arrive as new ones.
    consumer->ClearTree();
    consumer->EnumerateRoot();
  }
}

void TBaseEmberPlusConsumerRemote::DoDataReceived(const std::string& iBytes) {
  if (iBytes.empty()) return;
  if (const auto consumer = GetConsumer()) consumer->DataReceived(iBytes);
}

void TBaseEmberPlusConsumerRemote::DoNoDataReceived() {
  TBaseBufferedAsyncSimpleTCPClientRemote::DoNoDataReceived();
  if (const auto consumer = GetConsumer()) consumer->NoDataReceived();
}

void TBaseEmberPlusConsumerRemote::DoParameterReceived(TGlowTreeParameter* iParameter, GlowFieldFlags iFields,
                                                       bool iIsNew) {
  // A parameter's first appearance is not a change. Without this test, each connection would run
  // the rules for the whole tree as it is read in.
  if (iIsNew || !(iFields & GlowFieldFlag_Value)) return;
  const std::string path = iParameter->fIdentifierPath;
  const std::string value = iParameter->fValue.ToString();
  NotifyObserversData(MSG_EMBERPLUS_PARAMETERCHANGED, MakeVariantArray({path, value}));
  // The read thread runs only while the remote is on.
  const auto rules = fActiveRules.Get();
  // Every matching rule runs, in list order; a match does not end the loop.
  for (const TEmberPlusRule& rule : *rules) {
    const std::string command = rule.CommandFor(path, value);
    if (!command.empty()) RequireCommandRouter(Instance())->ExecuteCommand(command);
  }
}

// ---------------------------------------------------------------- Lawo

void TLawoEmberPlusConsumerRemote::SetConfigData(const TLawoEmberPlusConsumerRemoteConfigData& iValue) {
  // The callback copies the stored record into the snapshot that DoParameterReceived works with.
  ReplaceSettingsRecord(fConfigData, iValue, [this] { fActiveConfig.Set(fConfigData); });
}

IConfigValuesPtr TLawoEmberPlusConsumerRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseEmberPlusConsumerRemote::DoGetConfig();
  values->WriteString("ProductID", fConfigData.ProductID);
  // The limits of 32 playback controls here and 9 players in PlayersOf keep the indexes within the
  // ranges this code uses, even when the configured counts are higher.
  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      const auto& player = fConfigData.PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      values->WriteString(PlayerConfigPrefix(i, j) + "SourceName", player.SourceName);
      for (auto option : {poPFL, poUsePause})
        values->WriteOnOff(PlayerConfigPrefix(i, j) + TEnum<TLawoEmberPlusConsumerPlayerOption>::ToKey(option),
                           player.Has(option));
    }
  return values;
}

void TLawoEmberPlusConsumerRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseEmberPlusConsumerRemote::DoSetConfig(iValues);
  fConfigData.ProductID = iValues->ReadString("ProductID", "");
  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      auto& player = fConfigData.PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      player.SourceName = iValues->ReadString(PlayerConfigPrefix(i, j) + "SourceName", "");
      // The bits are rebuilt from zero, and a missing entry reads as on. A configuration without
      // these entries therefore gives 1 | 2 = 3, the same as the record's default.
      player.Options = 0;
      for (auto option : {poPFL, poUsePause})
        if (iValues->ReadOnOff(PlayerConfigPrefix(i, j) + TEnum<TLawoEmberPlusConsumerPlayerOption>::ToKey(option), true))
          player.Options |= 1u << option;
    }
  fActiveConfig.Set(fConfigData);
}

// Runs the user rules first, then the player logic. New parameters are not skipped here, unlike in
// the base class, so the values read in after connecting also set the source states and can
// trigger commands.
void TLawoEmberPlusConsumerRemote::DoParameterReceived(TGlowTreeParameter* iParameter, GlowFieldFlags iFields,
                                                       bool iIsNew) {
  TBaseEmberPlusConsumerRemote::DoParameterReceived(iParameter, iFields, iIsNew);
  if (!(iFields & GlowFieldFlag_Value)) return;
  const auto config = fActiveConfig.Get();
  if (config->ProductID.empty()) return;
  const bool isBoolean = iParameter->fValue.ParameterType == GlowParameterType_Boolean;
  const bool value = iParameter->fValue.BooleanValue;
  const std::string& path = iParameter->fIdentifierPath;
  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      const auto& player = config->PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (player.SourceName.empty() || !isBoolean) continue;
      TLawoSourceState& state = fPlayerSourceState[static_cast<size_t>(i)][static_cast<size_t>(j)];
      const TLawoSourceState before = state;
      TLawoSourceState candidate = state;
      // With ProductID "Desk" and SourceName "Mic1", the fader is expected at
      // "Desk/Sources/Mic1/States/Fader Result Start". The comparison is exact, including upper
      // and lower case.
      const std::string source = config->ProductID + "/Sources/" + player.SourceName;
      bool changed = false;
      if (path == source + "/States/Fader Result Start" && candidate.FaderOn != value) {
        candidate.FaderOn = value;
        changed = true;
      } else if (path == source + "/DSP/Input/Channel On" && candidate.ChannelOn != value) {
        candidate.ChannelOn = value;
        changed = true;
      } else if (path == source + "/States/PFL1 active" && candidate.PFLOn != value) {
        candidate.PFLOn = value;
        changed = true;
      }
      // A repeated value leaves the state alone and sends nothing. As the states outlive a
      // connection, reading the tree again after a reconnect acts only on what differs from the
      // last known state.
      if (!changed) continue;
      state = candidate;
      const std::string prefix = "PLAYER " + std::to_string(i + 1) + "-" + std::to_string(j + 1);
      // A source is open only with both fader and channel on. For the first player, channel on
      // alone sends nothing, the fader then gives "PLAYER 1-1 START", and whichever of the two
      // goes off first sends the stop. The second one going off changes nothing more.
      const bool wasOpen = before.FaderOn && before.ChannelOn;
      const bool open = state.FaderOn && state.ChannelOn;
      if (wasOpen != open)
        ExecuteCommand(prefix + (open ? " START" : player.Has(poUsePause) ? " PAUSE/STOP" : " STOP"));
      if (player.Has(poPFL) && before.PFLOn != state.PFLOn) ExecuteCommand(prefix + (state.PFLOn ? " PFL ON" : " PFL OFF"));
    }
}

}  // namespace skarvel
