/*
 * Keeps a WebSocket connection to the console and translates both ways: reported node values
 * become playout commands, and playout changes become "set" messages and calls. The thread started
 * by DoTurnOn runs ConnectLoop, whose callbacks subscribe after a connect and pass JSON text
 * through JSONReceived and ProcessValue to ProcessNodeUpdate. That side records the console's
 * state under fStateMutex, and several change notifications compare with it so as not to send back
 * what the console has just reported. It reads its settings from the fSettings snapshot, which has
 * to be renewed whenever fConfigData changes.
 */
#include "modules/DHD/DHDControlAPIRemote.h"

#include <cmath>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/PlayoutLayout.h"
#include "Instance/remotes/NetworkRemotes.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "lib/WebSocketClient/WebSocketClient.h"
#include "modules/DHD/DHDControlAPIData.h"

namespace skarvel {

namespace {

// What is not clearly true counts as false: null, containers, and text other than "true" or "1"
// after trimming and lowering the case.
bool APIValueAsBool(const IPersistentStoragePtr& iValue) {
  if (!iValue) return false;
  switch (iValue->GetType()) {
    case ptBoolean:
      return iValue->AsBoolean()->GetValue();
    case ptNumber:
      return iValue->AsNumber()->GetValue() != 0;
    case ptString: {
      const std::string text = LowerCaseASCII(Trim(iValue->AsString()->GetValue()));
      return text == "true" || text == "1";
    }
    default:
      return false;
  }
}

// Null, containers and text that does not parse give 0, so a caller cannot tell them from a real
// 0.
double APIValueAsNumber(const IPersistentStoragePtr& iValue) {
  if (!iValue) return 0;
  switch (iValue->GetType()) {
    case ptBoolean:
      return iValue->AsBoolean()->GetValue() ? 1 : 0;
    case ptNumber:
      return iValue->AsNumber()->GetValue();
    case ptString:
      return StrToFloatDotDef(iValue->AsString()->GetValue(), 0);
    default:
      return 0;
  }
}

// Settings count from 1, the console's paths from 0: mixer 2, fader 5 gives
// "/audio/mixers/1/faders/4".
std::string FaderPrefix(int iMixer, int iFader) {
  return "/audio/mixers/" + std::to_string(iMixer - 1) + "/faders/" + std::to_string(iFader - 1);
}

// Reduces the player states to the three that have logics; psEmpty and psEOF, among others, fall
// to psIdle.
TDHDPlayerState APIPlayerState(TPlayerState iState) {
  if (iState == psPlaying || iState == psFading) return psActive;
  if (iState == psLoaded || iState == psPaused || iState == psStopped) return psReady;
  return psIdle;
}

IPersistentObjectPtr APIMessage(const std::string& iMethod) { return CreatePersistentObject()->SetString("method", iMethod); }

// The three tables are indexed by the VT channel and must keep the same order. The volume texts
// end in a blank because the number is appended directly.
const char* const kAPIVTStart[] = {"VT PLAYER A START", "VT PLAYER B START", "VT RECORD START"};
const char* const kAPIVTStop[] = {"VT PLAYER A STOP", "VT PLAYER B STOP", "VT RECORD STOP"};
const char* const kAPIVTVolume[] = {"VT PLAYER A VOLUME ", "VT PLAYER B VOLUME ", "VT MIC VOLUME "};

}  // namespace

TDHDControlAPIRemote::TDHDControlAPIRemote(IInstanceData& iInstance) : TBaseRemote(iInstance) {}

TDHDControlAPIRemote::~TDHDControlAPIRemote() {
  // The connection thread works on this object, so the client is stopped and the thread released
  // before the members go.
  if (fClient) fClient->Stop();
  fConnectThread.reset();
}

void TDHDControlAPIRemote::BeforeDestruction() {
  TBaseRemote::BeforeDestruction();
  if (fClient) fClient->Stop();
  fConnectThread.reset();
}

bool TDHDControlAPIRemote::IsConnected() const {
  // DoTurnOn replaces the pointer while other threads may read it. The atomic load gives a copy
  // that keeps the client alive during the call.
  auto client = std::atomic_load(&fClient);
  return client && client->IsOpen();
}

// ---------------------------------------------------------------- settings

TDHDControlAPIRemoteConfigData TDHDControlAPIRemote::GetConfigData() { return ReadField(fConfigData); }

void TDHDControlAPIRemote::SetConfigData(const TDHDControlAPIRemoteConfigData& iValue) {
  TUpdateScope update(*this);
  // Equal settings raise no change flag, so saving them unchanged does not ask for a restart.
  if (!(fConfigData == iValue)) {
    fConfigData = iValue;
    // The snapshot follows the field at once, as the receiving side reads only the snapshot.
    fSettings.Set(fConfigData);
    // a new connection for the new settings
    fChanged |= 1 | CHANGE_CONFIG_RESTART;
  }
  update.End();
}

IConfigValuesPtr TDHDControlAPIRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseRemote::DoGetConfig();
  values->WriteValues("", fConfigData.GetConfig(GetPlayoutConfig()));
  return values;
}

void TDHDControlAPIRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseRemote::DoSetConfig(iValues);
  fConfigData.SetConfig(GetPlayoutConfig(), iValues);
  // Without this the connection thread would go on using the settings from before the load.
  fSettings.Set(fConfigData);
}

std::string TDHDControlAPIRemote::ControlAPIURL(const std::string& iConsoleURL) {
  TDHDConsoleURL url = SplitDHDConsoleURL(iConsoleURL);
  if (url.Scheme == "http" || url.Scheme.empty()) url.Scheme = "ws";
  else if (url.Scheme == "https") url.Scheme = "wss";
  return url.Scheme + "://" + url.Authority + url.Path + "api/ws" + url.Fragment;
}

std::string TDHDControlAPIRemote::GetURL() { return ControlAPIURL(ReadField(fConfigData).URL); }

// ---------------------------------------------------------------- the connection

void TDHDControlAPIRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  // Taken here: the thread never takes the remote's lock.
  const std::string url = ControlAPIURL(fConfigData.URL), caption = GetCaption();
  // Must be stored before the thread starts, because ConnectLoop loads the client once and keeps
  // it through its reconnects.
  std::atomic_store(&fClient, std::make_shared<TWebSocketClient>());
  fRunning = true;
  // The address and caption are captured by copy, since the thread outlives these locals.
  fConnectThread = std::make_unique<TSimpleThread>(true, [this, url, caption] { ConnectLoop(url, caption); },
                                                   "DHDControlAPIConnectThread");
  fConnectThread->SetWaitsOutsideClock();
  fConnectThread->Start();
}

void TDHDControlAPIRemote::DoTurnOff() {
  TBaseRemote::DoTurnOff();
  fRunning = false;
  // Terminate comes before Stop so that ConnectLoop, when Run returns, finds the flag set and
  // leaves instead of connecting again.
  if (fConnectThread) fConnectThread->Terminate();
  if (auto client = std::atomic_load(&fClient)) client->Stop();
  fConnectThread.reset();
}

// Runs on the connection thread until it is terminated. Run holds the thread for as long as a
// connection lasts; after an exception the loop waits RetryMs, so an unreachable console is not
// tried without a pause.
void TDHDControlAPIRemote::ConnectLoop(const std::string& iURL, const std::string& iCaption) {
  TSimpleThread* self = TSimpleThread::Current();
  std::shared_ptr<TWebSocketClient> client = std::atomic_load(&fClient);
  while (!self->Terminated()) {
    LogRemote(Instance(), lcInfo, iCaption, "Connecting to " + iURL);
    try {
      const int code = client->Run(
          iURL, ConnectTimeoutMs,
          [&] {
            LogRemote(Instance(), lcInfo, iCaption, "Connected");
            // An error while subscribing is logged here and does not reach Run.
            try {
              DoConnected();
            } catch (const std::exception& e) {
              LogRemote(Instance(), lcError, iCaption, e.what());
            }
          },
          [&](const std::string& iData, bool iText) {
            if (!iText) return;
            IPersistentStoragePtr value;
            try {
              value = JSONToPersistentStorage(iData);
            } catch (const std::exception&) {
              return;  // not JSON: dropped
            }
            try {
              JSONReceived(value);
            } catch (const std::exception&) {
              // a message that cannot be handled is dropped
            }
          });
      // An end caused by turning the remote off is no error and stays out of the log.
      if (!self->Terminated()) LogRemote(Instance(), lcError, "WebSocket", "Disconnected, error code " + std::to_string(code));
      // connect again at once
    } catch (const std::exception& e) {
      if (self->Terminated()) break;
      LogRemote(Instance(), lcError, iCaption, "Error connecting to server " + iURL + ": " + e.what());
      self->WaitForEvent(RetryMs);
    }
  }
}

// Without a client, that is before the first DoTurnOn, the message is dropped silently.
void TDHDControlAPIRemote::SendJSON(const IPersistentStoragePtr& iValue) {
  if (auto client = std::atomic_load(&fClient)) client->SendText(iValue->AsJSon(false, false));
}

void TDHDControlAPIRemote::SendSet(const std::string& iPath, const IPersistentStoragePtr& iValue) {
  IPersistentObjectPtr message = APIMessage("set")->SetString("path", iPath);
  message->SetValue("payload", iValue);
  SendJSON(message);
}

// SetLogic(5, true) sends method "set", path "/control/logics/5/value" and payload true.
void TDHDControlAPIRemote::SetLogic(int iLogic, bool iValue) {
  SendSet("/control/logics/" + std::to_string(iLogic) + "/value", CreatePersistentBoolean(iValue));
}

// The call is wrapped whole, so the message has two "method" entries: "rpc" outside and, for
// instance, "setextlist" inside the payload.
void TDHDControlAPIRemote::SendRPC(const IPersistentObjectPtr& iCall) {
  IPersistentObjectPtr message = APIMessage("rpc");
  message->SetObject("payload", iCall);
  SendJSON(message);
}

void TDHDControlAPIRemote::SetNodeValue(const std::string& iPath, const IPersistentStoragePtr& iValue) {
  TUpdateScope update(*this);
  // A null pointer is sent as an explicit JSON null, so the message still has its payload.
  SendSet(iPath, iValue ? iValue : std::static_pointer_cast<IPersistentStorage>(CreatePersistentNull()));
  update.End();
}
void TDHDControlAPIRemote::SetNodeValueString(const std::string& iPath, const std::string& iValue) {
  SetNodeValue(iPath, CreatePersistentString(iValue));
}
void TDHDControlAPIRemote::SetNodeValueNumber(const std::string& iPath, float iValue) {
  SetNodeValue(iPath, CreatePersistentNumber(iValue));
}
void TDHDControlAPIRemote::SetNodeValueBoolean(const std::string& iPath, bool iValue) {
  SetNodeValue(iPath, CreatePersistentBoolean(iValue));
}

void TDHDControlAPIRemote::DoConnected() {
  {
    // Forgetting the last text makes the next UpdateCartwall send the button list on the new
    // connection even if nothing in it has changed.
    std::lock_guard<std::mutex> guard(fStateMutex);
    fPreviousCartwallJSON.clear();
  }
  const TSettings settings = fSettings.Get();
  if (!settings->Token.empty()) {
    // The subscriptions follow once the console confirms the token.
    SendJSON(APIMessage("auth")->SetString("token", settings->Token));
    return;
  }
  SubscribeAll();
  UpdateCartwall();
}

// Logics are subscribed as one branch, faders node by node and only up to the configured count of
// each mixer. "/_faderstart" and "/pfl1" drive players and cartwall, "/fader" the VT volumes, and
// "/sourceid" the table that finds a fader by its channel.
void TDHDControlAPIRemote::SubscribeAll() {
  const TSettings settings = fSettings.Get();
  SendJSON(APIMessage("subscribe")->SetString("path", "/control/logics"));
  for (int m = MIN_DHD_MIXER; m <= MAX_DHD_MIXER; ++m)
    for (int f = 1; f <= std::min(settings->FaderCount.at(static_cast<size_t>(m - 1)), MAX_DHD_FADER); ++f) {
      const std::string prefix = FaderPrefix(m, f);
      for (const char* node : {"/_faderstart", "/pfl1", "/fader", "/sourceid"})
        SendJSON(APIMessage("subscribe")->SetString("path", prefix + node));
      // Asked for as well, because GetFaderPath can resolve a channel only after its fader's
      // source has been reported.
      SendJSON(APIMessage("get")->SetString("path", prefix + "/sourceid"));
    }
  // Where the console is master its present value is fetched; the answer passes through
  // ProcessNodeUpdate and is applied like any later change.
  for (const TDHDGlobalStateConfig& state : settings->GlobalStateConfig)
    if (state.Logic >= 1 && state.Options.Contains(gsoConsoleIsMaster))
      SendJSON(APIMessage("get")->SetString("path", "/control/logics/" + std::to_string(state.Logic) + "/value"));
  if (settings->CartwallConfig.ButtonList >= 1) {
    IPersistentObjectPtr call = APIMessage("registerextlist");
    call->SetObject("params", CreatePersistentObject()->SetNumber("list", settings->CartwallConfig.ButtonList));
    SendRPC(call);
  }
}

// ---------------------------------------------------------------- what the console says

void TDHDControlAPIRemote::JSONReceived(const IPersistentStoragePtr& iValue) {
  if (!iValue || iValue->GetType() != ptObject) return;
  const IPersistentObjectPtr message = iValue->AsObject();
  const std::string method = message->FindString("method", "");
  // A failed answer ends here whatever its method, so a rejected "auth" leads to no subscriptions.
  // A missing "success" passes, while one that is not the Boolean true counts as failure.
  if (IPersistentStoragePtr success = message->FindValue("success");
      success && !(success->GetType() == ptBoolean && success->AsBoolean()->GetValue())) {
    if (ISystemLogPtr log = Instance().GetSystemLog())
      log->Log(lcError, "DHD Control API: Error: " + message->AsJSon(false, false));
    return;
  }
  if (method == "auth") {
    if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcInfo, "DHD Control API: Authenticated");
    SubscribeAll();
    UpdateCartwall();
  } else if (method == "get") {
    // An answer to "get" names its node by path, whereas an "update" below carries a tree from the
    // root and so starts with an empty path.
    IPersistentStoragePtr path = message->FindValue("path"), payload = message->FindValue("payload");
    if (path && path->GetType() == ptString && payload) {
      const std::string text = path->AsString()->GetValue();
      if (!text.empty() && text[0] == '/') ProcessValue(text, payload);
    }
  } else if (method == "update") {
    if (IPersistentStoragePtr payload = message->FindValue("payload")) ProcessValue("", payload);
  } else if (method == "event") {
    IPersistentStoragePtr payload = message->FindValue("payload");
    if (!payload || payload->GetType() != ptObject) return;
    const IPersistentObjectPtr event = payload->AsObject();
    if (event->FindString("type", "") != "extlistnotified") return;
    const IPersistentObjectPtr params = event->FindObjectOrEmpty("params");
    const TSettings settings = fSettings.Get();
    // The console counts entries from 0, the carts from 1: entry 4 with "on" 1 gives "CARTWALL 5
    // CLICK". An event with "on" 0 or for another list does nothing.
    if (params->FindInteger("list", -1) == settings->CartwallConfig.ButtonList && params->FindInteger("on", 0) != 0)
      ExecuteCommand("CARTWALL " + std::to_string(params->FindInteger("entry", 0) + 1) + " CLICK");
  }
}

// Flattens a tree into single values with their full paths. From an empty path,
// {"control":{"logics":{"7":{"value":true}}}} ends in ProcessNodeUpdate("/control/logics/7/value",
// true). Array elements take their index as name, and JSON nulls are dropped. iValue itself must
// not be a null pointer; JSONReceived checks that for the payload.
void TDHDControlAPIRemote::ProcessValue(const std::string& iPath, const IPersistentStoragePtr& iValue) {
  switch (iValue->GetType()) {
    case ptNumber:
    case ptString:
    case ptBoolean:
      ProcessNodeUpdate(iPath, iValue);
      break;
    case ptArray: {
      const IPersistentArrayPtr array = iValue->AsArray();
      for (int i = 0; i < array->GetCount(); ++i) ProcessValue(iPath + "/" + std::to_string(i), array->GetItem(i));
      break;
    }
    case ptObject: {
      const IPersistentObjectPtr object = iValue->AsObject();
      for (const std::string& name : object->GetNamesArray()) ProcessValue(iPath + "/" + name, object->GetValue(name));
      break;
    }
    default:
      break;
  }
}

// Finds the path of a fader given directly or by the channel on it. A channel of 1 or more wins
// over the fader, the reverse of ChannelArgument in the classic actions. False means that a number
// is out of range or no valid fader is on record for the channel; oPath is then left as it was.
// The function locks fStateMutex itself, and that mutex is not recursive, so callers must not hold
// it.
bool TDHDControlAPIRemote::GetFaderPath(int32_t iMixer, int32_t iFader, int32_t iChannel, std::string& oPath) {
  if (iMixer < MIN_DHD_MIXER || iMixer > MAX_DHD_MIXER) return false;
  int32_t fader = iFader;
  if (iChannel >= 1) {
    if (iChannel > MAX_DHD_CHANNEL) return false;
    std::lock_guard<std::mutex> guard(fStateMutex);
    fader = fMixerInfo.at(static_cast<size_t>(iMixer)).FaderOfSource.at(static_cast<size_t>(iChannel));
  }
  if (fader < MIN_DHD_FADER || fader > MAX_DHD_FADER) return false;
  oPath = FaderPrefix(iMixer, fader);
  return true;
}

// Marks player commands from a fader that is also set up for a VT channel. The match is on the
// configured mixer and fader numbers.
std::string TDHDControlAPIRemote::GetNoVTPrefix(const TDHDControlAPIRemoteConfigData& iSettings, int32_t iMixer,
                                                int32_t iFader) {
  for (const TDHDControlAPIVTConfig& vt : iSettings.VTConfig)
    if (vt.Mixer == iMixer && vt.Fader == iFader) return "NOVT ";
  return "";
}

// Takes one value and runs the commands configured for its path. Valid logic and source ID paths
// return early; other paths are compared with the players, the cartwall and the VT channels in
// turn, so one fader node can serve several of them. State is recorded in short locked blocks that
// end before ExecuteCommand, since a command may lead to a notification that needs the same mutex.
void TDHDControlAPIRemote::ProcessNodeUpdate(const std::string& iPath, const IPersistentStoragePtr& iValue) {
  const TSettings settings = fSettings.Get();
  TRegExValues match;
  if (TryRegExMatch(iPath, "/control/logics/(\\d+)/value", match)) {
    int32_t logic = 0;
    if (TryStrToInt32(match.GetString(1), logic) && logic >= 0 && logic <= MAX_DHD_LOGIC) {
      const bool value = APIValueAsBool(iValue);
      ExecuteCommand(settings->LogicCommands.Get(logic, value));
      const int carts = std::min(GetPlayoutConfig().CartPlayerCount, MAX_CART_PLAYER_CONFIG);
      // Carts count from 1, and so does the index into CartPlayerConfig.
      for (int c = 1; c <= carts; ++c) {
        const TDHDCartPlayerConfig& cart = settings->CartPlayerConfig.at(static_cast<size_t>(c));
        if (cart.StartLogic != logic) continue;
        const std::string number = "CARTWALL " + std::to_string(c);
        // A tally follows the level, starting on true and stopping on false. The other type acts
        // like a button: true clicks, false does nothing.
        if (cart.StartLogicType == ltTally) ExecuteCommand(number + (value ? " START" : " STOP"));
        else if (value) ExecuteCommand(number + " CLICK");
      }
      for (int s = 0; s < DHD_GLOBAL_STATE_COUNT; ++s) {
        const TDHDGlobalStateConfig& state = settings->GlobalStateConfig.at(static_cast<size_t>(s));
        // The comparison works as an exclusive or: true stays true, and with gsoInvert becomes
        // false.
        if (state.Logic == logic) ExecuteGlobalStateCommand(TRemoteGlobalState(s), value != state.Options.Contains(gsoInvert));
      }
      return;
    }
  }
  if (TryRegExMatch(iPath, "/audio/mixers/(\\d+)/faders/(\\d+)/sourceid", match)) {
    int32_t mixer = -1, fader = -1;
    if (TryStrToInt32(match.GetString(1), mixer) && TryStrToInt32(match.GetString(2), fader) && mixer >= 0 &&
        mixer < MAX_DHD_MIXER && fader >= 0 && fader < MAX_DHD_FADER) {
      const double number = APIValueAsNumber(iValue);
      // The tables hold both directions and count from 1: value 12 at mixer 0, fader 4 stores 5 in
      // FaderOfSource[12] of fMixerInfo[1]. Other values leave the tables unchanged.
      if (number >= 1 && number <= MAX_DHD_CHANNEL) {
        const int32_t source = static_cast<int32_t>(number);
        std::lock_guard<std::mutex> guard(fStateMutex);
        TMixerInfo& info = fMixerInfo.at(static_cast<size_t>(mixer + 1));
        info.SourceOfFader.at(static_cast<size_t>(fader + 1)) = source;
        info.FaderOfSource.at(static_cast<size_t>(source)) = fader + 1;
      }
      return;
    }
  }
  const TPlayoutConfig playout = GetPlayoutConfig();
  std::string prefix;
  // The limits 33 and 9 match the index checks in PlayerStateChanged. PlayerCount is read only
  // below index 32, so index 32 gives no players.
  for (int p = 0; p < std::min(playout.PlaybackControlCount, 33); ++p)
    for (int n = 0; n < std::min(p < 32 ? playout.PlayerCount.at(static_cast<size_t>(p)) : 0, 9); ++n) {
      const TDHDControlAPIPlayerConfig& player = settings->PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
      // Resolved anew for each value, so a player assigned by channel follows the latest reported
      // fader.
      if (!GetFaderPath(player.Mixer, player.Fader, player.FaderChannel, prefix)) continue;
      const std::string numbers = std::to_string(p + 1) + "-" + std::to_string(n + 1);
      if (iPath == prefix + "/_faderstart") {
        const bool value = APIValueAsBool(iValue);
        {
          // Recorded before the command runs, so that a state change it causes already finds the
          // fader start and does not move the fader.
          std::lock_guard<std::mutex> guard(fStateMutex);
          fPlayerInfo[static_cast<size_t>(p)][static_cast<size_t>(n)].FaderStartState = value;
        }
        // Playback control 0, player 1 becomes "PLAYER 1-2 START", with "NOVT " in front when the
        // fader is also a VT channel's. On closing, dpoUsePause replaces the plain stop.
        ExecuteCommand(GetNoVTPrefix(*settings, player.Mixer, player.Fader) + "PLAYER " + numbers +
                       (value ? " START" : player.Options.Contains(dpoUsePause) ? " PAUSE/PAUSE/STOP" : " STOP"));
      } else if (iPath == prefix + "/pfl1" && player.Options.Contains(dpoPFL)) {
        const bool value = APIValueAsBool(iValue);
        {
          // PlayerPFLChanged compares with this state, so it too is stored before the command.
          std::lock_guard<std::mutex> guard(fStateMutex);
          fPlayerInfo[static_cast<size_t>(p)][static_cast<size_t>(n)].PFLState = value;
        }
        ExecuteCommand("PLAYER " + numbers + (value ? " PFL ON" : " PFL OFF"));
      }
    }
  const TDHDControlAPICartwallConfig& cartwall = settings->CartwallConfig;
  if (GetFaderPath(cartwall.Mixer, cartwall.Fader, cartwall.FaderChannel, prefix)) {
    if (iPath == prefix + "/_faderstart") {
      const bool value = APIValueAsBool(iValue);
      {
        // CartwallOnAirModeChanged reads this to leave a fader alone that was opened at the
        // console.
        std::lock_guard<std::mutex> guard(fStateMutex);
        fCartwallInfo.FaderStartState = value;
      }
      ExecuteCommand(value ? "CARTWALL MODE ON AIR" : "CARTWALL MODE OFF AIR IF ON AIR");
    } else if (iPath == prefix + "/pfl1") {
      const bool value = APIValueAsBool(iValue);
      {
        std::lock_guard<std::mutex> guard(fStateMutex);
        fCartwallInfo.PFLState = value;
      }
      ExecuteCommand(value ? "CARTWALL MODE PFL IF OFF AIR" : "CARTWALL MODE OFF AIR IF PFL");
    }
  }
  for (int v = 0; v < DHD_VT_CHANNEL_COUNT; ++v) {
    const TDHDControlAPIVTConfig& vt = settings->VTConfig.at(static_cast<size_t>(v));
    // A VT channel without a known fader is skipped; otherwise v selects the matching entry in the
    // command tables.
    if (!GetFaderPath(vt.Mixer, vt.Fader, vt.FaderChannel, prefix)) continue;
    if (iPath == prefix + "/_faderstart") ExecuteCommand(APIValueAsBool(iValue) ? kAPIVTStart[v] : kAPIVTStop[v]);
    else if (iPath == prefix + "/fader") ExecuteCommand(kAPIVTVolume[v] + FloatToStrDot(1, APIValueAsNumber(iValue)));
  }
}

// ---------------------------------------------------------------- the playout mirrored

void TDHDControlAPIRemote::GlobalStateChanged(TRemoteGlobalState iState, bool iValue) {
  TBaseRemote::GlobalStateChanged(iState, iValue);
  // The same inversion as for incoming logics, in the other direction: a true state with gsoInvert
  // switches the logic off. A logic number below 1 means that none is set.
  const TDHDGlobalStateConfig& state = fConfigData.GlobalStateConfig.at(static_cast<size_t>(iState));
  if (state.Logic >= 1) SetLogic(state.Logic, iValue != state.Options.Contains(gsoInvert));
}

// Mirrors a player's change to its fader in three steps: channel and motor fader, state logics,
// label. The first is left out while the playback control is in automation; the other two are not.
// A player without a known fader sends nothing at all, not even its logics.
void TDHDControlAPIRemote::PlayerStateChanged(int iPlaybackControl, int iPlayer, TPlayerState iOldState, TPlayerState,
                                              TPlayerState iCurrentState, const IPlaylistItemPtr& iItem, bool) {
  if (iPlaybackControl < 0 || iPlaybackControl >= 33 || iPlayer < 0 || iPlayer >= 9) return;
  const TDHDControlAPIPlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(iPlaybackControl)][static_cast<size_t>(iPlayer)];
  std::string prefix;
  if (!GetFaderPath(player.Mixer, player.Fader, player.FaderChannel, prefix)) return;
  TPlayerInfo info;
  {
    // Copied under the lock, so the mutex is free again before anything is sent.
    std::lock_guard<std::mutex> guard(fStateMutex);
    info = fPlayerInfo[static_cast<size_t>(iPlaybackControl)][static_cast<size_t>(iPlayer)];
  }
  IRemotePlayoutViewPtr view = PlayoutView();
  if (!(view && view->GetAutomation(iPlaybackControl))) {
    // The states in which the channel is to be on. Without dpoPausedChannelOn a pause counts as
    // off, so pausing closes the channel and resuming opens it.
    const auto on = [&](TPlayerState iState) {
      return iState == psPlaying || iState == psFading || iState == psEOF ||
             (iState == psPaused && player.Options.Contains(dpoPausedChannelOn));
    };
    // Only crossing between the two groups sends anything; psPlaying to psFading stays within one.
    // The fader is moved before the channel is switched on and after it is switched off, so both
    // moves are sent while the channel is to be off.
    if (!on(iOldState) && on(iCurrentState)) {
      if (player.Options.Contains(dpoMotorFaderControl) && !info.FaderStartState) SendSet(prefix + "/fader", CreatePersistentNumber(0));
      if (!player.Options.Contains(dpoDisableChannelOnOff)) SendSet(prefix + "/on", CreatePersistentBoolean(true));
    } else if (on(iOldState) && !on(iCurrentState)) {
      if (!player.Options.Contains(dpoDisableChannelOnOff)) SendSet(prefix + "/on", CreatePersistentBoolean(false));
      if (player.Options.Contains(dpoMotorFaderControl)) SendSet(prefix + "/fader", CreatePersistentNumber(-160));
    }
  }
  const TDHDPlayerState state = APIPlayerState(iCurrentState);
  // Compared in the reduced states, so psLoaded to psPaused, both psReady, switches no logic.
  if (state != info.LastDHDState) {
    {
      std::lock_guard<std::mutex> guard(fStateMutex);
      fPlayerInfo[static_cast<size_t>(iPlaybackControl)][static_cast<size_t>(iPlayer)].LastDHDState = state;
    }
    // Off goes before on, so when both states share one logic it ends up on.
    if (player.StateLogic.at(info.LastDHDState) >= 1) SetLogic(player.StateLogic.at(info.LastDHDState), false);
    if (player.StateLogic.at(state) >= 1) SetLogic(player.StateLogic.at(state), true);
  }
  // Needs a fixed fader number; a player assigned by channel alone gets no label.
  if (player.Options.Contains(dpoChannelLabel) && player.Fader >= 1) {
    // The title is written on loading and cleared on emptying; the states in between leave it.
    if (iCurrentState == psLoaded) SendSet(prefix + "/label", CreatePersistentString(iItem ? iItem->GetTitle() : ""));
    else if (iCurrentState == psEmpty) SendSet(prefix + "/label", CreatePersistentString(""));
  }
}

void TDHDControlAPIRemote::PlayerPFLChanged(int iPlaybackControl, int iPlayer, bool iPFL) {
  if (iPlaybackControl < 0 || iPlaybackControl >= 33 || iPlayer < 0 || iPlayer >= 9) return;
  const TDHDControlAPIPlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(iPlaybackControl)][static_cast<size_t>(iPlayer)];
  std::string prefix;
  if (!player.Options.Contains(dpoPFL) || !GetFaderPath(player.Mixer, player.Fader, player.FaderChannel, prefix)) return;
  bool state = false;
  {
    std::lock_guard<std::mutex> guard(fStateMutex);
    state = fPlayerInfo[static_cast<size_t>(iPlaybackControl)][static_cast<size_t>(iPlayer)].PFLState;
  }
  // Sent only when it differs from the console's last report, which keeps the two sides from
  // echoing each other: "/pfl1" true stores PFLState and runs "PFL ON", and the change that
  // follows finds both equal.
  if (iPFL != state) SendSet(prefix + "/pfl1", CreatePersistentBoolean(iPFL));
}

// Brings the cartwall's fader and PFL in line with the new mode, sending only what differs from
// the console's last report, and then refreshes the carts.
void TDHDControlAPIRemote::CartwallOnAirModeChanged(TCartwallOnAirMode iOldMode, TCartwallOnAirMode iNewMode) {
  TBaseRemote::CartwallOnAirModeChanged(iOldMode, iNewMode);
  const TDHDControlAPICartwallConfig& cartwall = fConfigData.CartwallConfig;
  std::string prefix;
  if (!GetFaderPath(cartwall.Mixer, cartwall.Fader, cartwall.FaderChannel, prefix)) return;
  TCartwallInfo info;
  {
    std::lock_guard<std::mutex> guard(fStateMutex);
    info = fCartwallInfo;
  }
  const bool motor = cartwall.Options.Contains(dcoMotorFaderControl), channel = !cartwall.Options.Contains(dcoDisableChannelOnOff);
  switch (iNewMode) {
    case oamOnAir:
      // An open fader needs neither the move nor the switching on.
      if (!info.FaderStartState) {
        if (motor) SendSet(prefix + "/fader", CreatePersistentNumber(0));
        if (channel) SendSet(prefix + "/on", CreatePersistentBoolean(true));
      }
      if (info.PFLState) SendSet(prefix + "/pfl1", CreatePersistentBoolean(false));
      break;
    case oamOffAir:
    case oamPFL:
      if (info.FaderStartState) {
        if (motor) SendSet(prefix + "/fader", CreatePersistentNumber(-160));
        if (channel) SendSet(prefix + "/on", CreatePersistentBoolean(false));
      }
      // PFL is switched according to the mode alone, whether or not the fader was open.
      if (iNewMode == oamOffAir && info.PFLState) SendSet(prefix + "/pfl1", CreatePersistentBoolean(false));
      if (iNewMode == oamPFL && !info.PFLState) SendSet(prefix + "/pfl1", CreatePersistentBoolean(true));
      break;
    // This mode sends nothing and also skips the refresh below.
    case oamVT:
      return;
  }
  UpdateCartwall();
}

// The arguments are not needed, since UpdateCartwall reads the states of the whole active page.
void TDHDControlAPIRemote::CartPlayerStateChanged(int, TPlayerState, TPlayerState) { UpdateCartwall(); }

// Sends what has changed on the active cartwall page: first the state logics cart by cart, then
// the button list as a whole. It is reached from the receiving path and from change notifications,
// so the remembered states and text are touched only under fStateMutex.
void TDHDControlAPIRemote::UpdateCartwall() {
  // Cleared by DoTurnOff, so a late notification does nothing once the remote is off.
  if (!fRunning) return;
  IPlayoutEnginePtr engine;
  ICartwallControlPtr cartwall = TryGetPlayoutEngine(Instance(), engine) && engine ? engine->GetCartwallControl() : nullptr;
  if (!cartwall) return;
  const TSettings settings = fSettings.Get();
  TCartwallPlayerStateInfoArray states;
  cartwall->GetActivePagePlayerStates(states);
  const TCartwallOnAirMode mode = cartwall->GetOnAirMode();
  const int carts = std::min(GetPlayoutConfig().CartPlayerCount, MAX_CART_PLAYER_CONFIG);
  // The page may report fewer carts than are configured; the rest are treated as default entries.
  const auto stateOf = [&](int c) { return static_cast<size_t>(c) < states.size() ? states[static_cast<size_t>(c)] : TCartwallPlayerStateInfo{}; };
  for (int c = 1; c <= carts; ++c) {
    const TPlayerState playerState = stateOf(c).State;
    // While the cartwall is off air, every cart counts as idle. A cart that is merely loaded does
    // so too, unlike a player in PlayerStateChanged, so ready here means paused or stopped.
    const TDHDPlayerState state = mode == oamOffAir || playerState == psLoaded ? psIdle : APIPlayerState(playerState);
    {
      std::lock_guard<std::mutex> guard(fStateMutex);
      TDHDPlayerState& last = fCartPlayerInfo.at(static_cast<size_t>(c));
      // Compared and stored under one lock, so if two threads see the same change only one of them
      // sends it.
      if (state == last) continue;
      last = state;
    }
    const TDHDPlayerStateLogicArray& logics = settings->CartPlayerConfig.at(static_cast<size_t>(c)).StateLogic;
    // Writes the logic of every state that has one, not just the two that change: on for the
    // current state, off for the others.
    for (int s = psIdle; s <= psActive; ++s)
      if (logics.at(static_cast<size_t>(s)) >= 1) SetLogic(logics.at(static_cast<size_t>(s)), s == state);
  }
  if (settings->CartwallConfig.ButtonList == 0) return;
  IPersistentArrayPtr entries = CreatePersistentArray();
  for (int c = 1; c <= carts; ++c) {
    const TCartwallPlayerStateInfo info = stateOf(c);
    // Cut in Windows-1252, where a character is one byte, so the cut cannot split a UTF-8
    // sequence. "Morgenmagazin" becomes "Morgenma".
    const std::string title = UTF8ToWindows1252(info.Title).size() > 8 ? Windows1252ToUTF8(UTF8ToWindows1252(info.Title).substr(0, 8)) : info.Title;
    IPersistentObjectPtr entry = entries->AddObject();
    // Number, one backslash and the short title, as in 3\Morgenma; a cart without a title shows
    // just its number.
    entry->SetString("label", info.Title.empty() ? std::to_string(c) : std::to_string(c) + "\\" + title);
    // Carts in other states get neither background nor color.
    if (info.State == psPlaying || info.State == psFading) entry->SetBoolean("background", true)->SetString("color", "b40000");
    else if (info.State == psPaused || info.State == psStopped) entry->SetBoolean("background", true)->SetString("color", "2ecc71");
  }
  IPersistentObjectPtr call = APIMessage("setextlist");
  call->SetObject("params", CreatePersistentObject()->SetNumber("list", settings->CartwallConfig.ButtonList)->SetArray("entries", entries));
  const std::string text = call->AsJSon(false, false);
  {
    std::lock_guard<std::mutex> guard(fStateMutex);
    // The list goes out whole if anything in it has changed, and not at all otherwise. DoConnected
    // clears the remembered text, which forces a send after a reconnect.
    if (text == fPreviousCartwallJSON) return;
    fPreviousCartwallJSON = text;
  }
  SendRPC(call);
}

}  // namespace skarvel
