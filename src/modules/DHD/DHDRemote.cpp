/*
 * Keeps a DHD console and the playout in step over TCP or a serial port. What the line brings
 * arrives as messages in DoProcessMessage, is cut into packets by the receivers and reaches
 * HandlePacket, which turns logic changes into playout commands and level reports into volume
 * commands and observer notices. The other way, changes of players, cartwall and global states
 * become packets that SendPacket shows to the observers and WriteFrame puts on the line. Both
 * directions share the remembered logic and player states, which hold back repeated lamp packets
 * and echoes of what the console switched itself.
 */
#include "modules/DHD/DHDRemote.h"

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/PlayoutLayout.h"
#include "Instance/services/SerialPorts.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

namespace {

// What the line brought, handed from the client's threads to the remote's own
// thread; or the end of an RM3200D frame's pause.
struct TDHDLineEvent {
  enum TKind { lkBytes, lkConnected, lkPaced };
  TKind Kind = lkBytes;
  std::string Bytes;
};
// The pause an RM3200D wants after each frame.
constexpr uint32_t kRM3200DFramePauseMs = 10;

// The console's address of a strip: a channel number + 0x1000, else a fader number - 1.
bool DHDFaderAddress(int32_t iFaderChannel, int32_t iFader, uint16_t& oAddress) {
  // The channel wins if both are set. Channel 5 gives 0x1005, fader 5 gives 4; with neither above
  // 0, oAddress stays untouched and the callers send no fader packet.
  if (iFaderChannel > 0) {
    oAddress = static_cast<uint16_t>(iFaderChannel + 0x1000);
    return true;
  }
  if (iFader > 0) {
    oAddress = static_cast<uint16_t>(iFader - 1);
    return true;
  }
  return false;
}

// psEOF is not listed and so counts as idle for the lamps, although PlayerStateChanged still
// treats it as on air for the fader.
TDHDPlayerState DHDStateOfPlayer(TPlayerState iState) {
  switch (iState) {
    case psPlaying:
    case psFading:
      return psActive;
    case psLoaded:
    case psPaused:
    case psStopped:
      return psReady;
    default:
      return psIdle;
  }
}

TDHDPlayerState DHDStateOfCartPlayer(TPlayerState iState, TCartwallOnAirMode iMode) {
  // Unlike a player, a cart that is only loaded is idle, not ready. With the cartwall off air each
  // cart is idle, even a playing one.
  if (iMode == oamOffAir || iState == psLoaded) return psIdle;
  return DHDStateOfPlayer(iState);
}

// The three arrays are indexed by VT channel, so their order must be that of fConfigData.VTConfig,
// with DHD_VT_CHANNEL_COUNT entries each. The volume texts end in a space because the level is
// appended directly.
const char* const kDHDVTStart[] = {"VT PLAYER A START", "VT PLAYER B START", "VT RECORD START"};
const char* const kDHDVTStop[] = {"VT PLAYER A STOP", "VT PLAYER B STOP", "VT RECORD STOP"};
const char* const kDHDVTVolume[] = {"VT PLAYER A VOLUME ", "VT PLAYER B VOLUME ", "VT MIC VOLUME "};

}  // namespace

void TDHDRemote::DescribeClass(TClassDescription& d) {
  d.ClassID("DHD").OtherClassID("RM4200D").Category("DHD").Description("DHD ECP (Series 52, RM4200D, RM3200D)");
  d.MessageQueue(mqtThread);
  TFieldDeclarer<TDHDRemote> f(d);
  f.Enum("ConsoleType", &TDHDRemote::fConsoleType, ctFirmware7).Change(0x1004);
  f.Enum("CommunicationMode", &TDHDRemote::fCommunicationMode, cmTCP).Change(0x1004);
  f.String("SerialPort", &TDHDRemote::fSerialPort, "COM1").Change(0x1004);
  f.String("Hostname", &TDHDRemote::fHostname).Change(0x1004);
  f.Integer("TCPPort", &TDHDRemote::fTCPPort, DefaultTCPPort).Change(0x1004);
  f.Enum("LevelNotification", &TDHDRemote::fLevelNotification, lnNone).Change(0x1004);
  f.StringsMap("ToolboxLogicIDs", "Item", "Name", "Value", false, &TDHDRemote::fToolboxLogicIDs);
  f.StringsMap("ToolboxAudioIDs", "Item", "Name", "Value", false, &TDHDRemote::fToolboxAudioIDs);
  f.StringsMap("ToolboxFaderChannels", "Item", "Name", "Value", false, &TDHDRemote::fToolboxFaderChannels);
}

TDHDRemote::TDHDRemote(IInstanceData& iInstance) : TBaseRemote(iInstance) {
  // The maps share the remote's lock.
  fToolboxLogicIDs = TStringsAdapter::CreateWithMutex(MutexPtr());
  fToolboxAudioIDs = TStringsAdapter::CreateWithMutex(MutexPtr());
  fToolboxFaderChannels = TStringsAdapter::CreateWithMutex(MutexPtr());
  fConsoleConfig = TConfigStringList::Create();
}

// BeforeDestruction has normally emptied the pointer already; a second reset does nothing.
TDHDRemote::~TDHDRemote() { fTCPClient.reset(); }

void TDHDRemote::BeforeDestruction() {
  TBaseRemote::BeforeDestruction();
  // The client's threads post to the remote: they end while it is whole.
  fTCPClient.reset();
}

void TDHDRemote::AfterMessageQueueCreated() {
  TBaseRemote::AfterMessageQueueCreated();
  // The callbacks set below post to the remote's message handle, so the client is made only once
  // the queue exists.
  fTCPClient = std::make_unique<TSimpleAsyncTCPClient>();
  fTCPClient->SetThreadNamePostfix(GetObjectClassID());
  // The client's threads never take the remote's lock (switching off holds
  // it while it waits for them): what they bring goes to the remote's own thread.
  fTCPClient->OnNewConnection = [this] {
    // The connection notice takes the same queue as the received bytes, so the receiver's reset
    // keeps its place among them.
    PostMessageData(GetMessageHandle(), MSG_DHD_RECEIVE, MakeVariantArray({}), WrapData(TDHDLineEvent{TDHDLineEvent::lkConnected, {}}));
  };
  fTCPClient->OnReceive = [this] {
    // Asks for one frame's 16 bytes, but the cutting into frames is left to fTCPReceiver, which
    // keeps what is incomplete.
    const std::string frame = fTCPClient->Connection().Read(DHD_TCP_FRAME);
    PostMessageData(GetMessageHandle(), MSG_DHD_RECEIVE, MakeVariantArray({}), WrapData(TDHDLineEvent{TDHDLineEvent::lkBytes, frame}));
  };
  fTCPClient->OnLog = [this](TTCPLogLevel iLevel, const std::string& iText) {
    Log(iLevel == llInfo ? lcInfo : iLevel == llWarning ? lcWarning : lcError, "DHD: " + iText);
  };
}

void TDHDRemote::SetRetryDelays(int64_t iFirstMs, int64_t iMaxMs) {
  // Has no effect before AfterMessageQueueCreated has made the client.
  if (fTCPClient) fTCPClient->SetRetryDelays(iFirstMs, iMaxMs);
}

std::string TDHDRemote::DoGetCaption() {
  const std::string where = fCommunicationMode == cmTCP ? fHostname + ":" + std::to_string(fTCPPort)
                                                        : SerialPortDevice(Instance().GetConfig().get(), fSerialPort);
  return GetObjectClassDescription() + " (" + where + ")";
}

void TDHDRemote::Log(TLogCategory iCategory, const std::string& iText) {
  if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(iCategory, iText);
}

// ---------------------------------------------------------------- settings

TDHDRemoteConfigData TDHDRemote::GetConfigData() { return ReadField(fConfigData); }

void TDHDRemote::SetConfigData(const TDHDRemoteConfigData& iValue) {
  ReplaceSettingsRecord(fConfigData, iValue, [] {});
}

IConfigValuesPtr TDHDRemote::GetConsoleConfig() {
  // The caller gets a copy made under the lock; changing it does nothing to the remote until it is
  // given back to SetConsoleConfig.
  TReadScope read(*this);
  IConfigValuesPtr copy = TConfigStringList::Create();
  copy->Assign(fConsoleConfig);
  return copy;
}

void TDHDRemote::SetConsoleConfig(const IConfigValuesPtr& iValue) {
  TUpdateScope update(*this);
  fConsoleConfig->Assign(iValue);
  // The restart flag is masked out, so a change of the console's settings counts as a change
  // without asking for a restart.
  fChanged |= fDefaultChangedDetails & ~CHANGE_CONFIG_RESTART;
  update.End();
}

IConfigValuesPtr TDHDRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseRemote::DoGetConfig();
  values->WriteValues("", fConfigData.GetConfig(GetPlayoutConfig()));
  // "Console" + "Type" would overwrite the remote's own "ConsoleType".
  IConfigValuesPtr console = TConfigStringList::Create();
  // The key is deleted from a copy, because fConsoleConfig itself has to keep its "Type".
  console->Assign(fConsoleConfig);
  console->DeleteKey("Type");
  values->WriteValues("Console", console);
  return values;
}

void TDHDRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseRemote::DoSetConfig(iValues);
  fConfigData.SetConfig(GetPlayoutConfig(), iValues);
  fConsoleConfig->Assign(iValues->ReadValues("Console"));
}

// Takes no lock of its own; GetChannels calls it inside its read scope, so count and entries
// belong together.
std::vector<std::pair<std::string, std::string>> TDHDRemote::ChannelEntries() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < fToolboxFaderChannels->GetCount(); ++i)
    entries.push_back({fToolboxFaderChannels->GetName(i), fToolboxFaderChannels->GetValueFromIndex(i)});
  return entries;
}

TDHDChannelInfoArray TDHDRemote::GetChannels() {
  TReadScope read(*this);
  // Parsed afresh from the settings, so the result can differ from fChannels, which DoTurnOn takes
  // once per start.
  return ParseDHDChannels(ChannelEntries());
}

bool TDHDRemote::TryGetChannelState(int iChannel, TDHDChannelState& oState) {
  TReadScope read(*this);
  // Only channels known at the last DoTurnOn have an entry; for another number oState is left as
  // it was.
  const auto found = fChannelStates.find(iChannel);
  if (found == fChannelStates.end()) return false;
  oState = found->second.CurrentState;
  return true;
}

// ---------------------------------------------------------------- sending

void TDHDRemote::WriteFrame(const TDHDPacket& iPacket) {
  // Every obstacle found here is thrown, not logged; SendPacket turns the exception into a log
  // line.
  if (iPacket.Data.size() > DHD_MAX_DATA) throw EMessage("Data is too long.");
  if (fCommunicationMode == cmTCP) {
    if (!fTCPClient || fTCPClient->GetState() != csConnected) throw ETCPClosed("Not connected");
    fTCPClient->Write(EncodeDHDTCPFrame(iPacket));
    return;
  }
  if (!fComPort.IsOpen()) throw EMessage("Serial port is not open.");
  const std::string frame = EncodeDHDSerialFrame(iPacket, fConsoleType);
  if (fConsoleType != ctRM3200D) {
    fComPort.Send(frame);
    return;
  }
  // The RM3200D wants a pause after each frame: the frames wait their turn on
  // the remote's own thread, the sender does not.
  fPacedFrames.push_back(frame);
  // fPacing means that a frame has gone out and the message ending its pause is still due. Only an
  // idle line is started here, otherwise that message sends the next frame: three frames sent at
  // once leave at about 0, 10 and 20 ms.
  if (!fPacing) WriteNextPacedFrame();
}

// Sends one frame and books the message that calls this method again. That also happens after the
// last frame: the extra call finds the queue empty and clears fPacing, so a frame that comes
// within the last pause still waits for its end.
void TDHDRemote::WriteNextPacedFrame() {
  fPacing = !fPacedFrames.empty();
  if (!fPacing) return;
  fComPort.Send(fPacedFrames.front());
  fPacedFrames.pop_front();
  PostMessageDelayedData(GetMessageHandle(), kRM3200DFramePauseMs, MSG_DHD_SEND, MakeVariantArray({}),
                         WrapData(TDHDLineEvent{TDHDLineEvent::lkPaced, {}}));
}

void TDHDRemote::SendPacket(uint32_t iID, const std::string& iData) {
  TUpdateScope update(*this);
  // Observers are told before the write, so they also see a packet that then fails.
  NotifyObserversData(MSG_DHD_SEND, MakeVariantArray({iID, iData}));
  try {
    WriteFrame({iID, iData});
  } catch (const std::exception& e) {
    // The failure ends here, so the other packets of a group are still tried and a playout event
    // is not broken off by a missing line.
    Log(lcError, std::string("DHD: Cannot send packet: ") + e.what());
  }
  update.End();
}

void TDHDRemote::SendPackets(const std::vector<TDHDPacket>& iPackets) {
  // The outer scope spans the whole group, such as the four packets of one channel display.
  TUpdateScope update(*this);
  for (const TDHDPacket& packet : iPackets) SendPacket(packet.ID, packet.Data);
  update.End();
}

void TDHDRemote::SendPacketRaw(uint32_t iID, int iLength, uint8_t iData0, uint8_t iData1, uint8_t iData2, uint8_t iData3,
                               uint8_t iData4, uint8_t iData5, uint8_t iData6, uint8_t iData7) {
  const uint8_t bytes[] = {iData0, iData1, iData2, iData3, iData4, iData5, iData6, iData7};
  // A length outside 0..8 is cut to that range: 12 sends all eight bytes, -1 sends none.
  const size_t count = static_cast<size_t>(std::clamp(iLength, 0, 8));
  SendPacket(iID, std::string(reinterpret_cast<const char*>(bytes), count));
}

// Here and in the commands below the packet is built before SendPackets runs. "Unsupported
// command" for an RM3200D therefore reaches the caller as an exception and is not caught by
// SendPacket.
void TDHDRemote::SetMonitorChannel(uint8_t iNumber, uint16_t iLeft, uint16_t iRight) {
  SendPackets({TDHDCommands::SetMonitorChannel(GetConsoleType(), iNumber, iLeft, iRight)});
}
void TDHDRemote::SetPFL(uint16_t iChannel, bool iValue, bool iAutoMute) {
  SendPackets({TDHDCommands::SetPFL(GetConsoleType(), iChannel, iValue, iAutoMute)});
}
void TDHDRemote::SetAllPFLOff() { SendPackets({TDHDCommands::SetAllPFLOff(GetConsoleType())}); }
void TDHDRemote::SetFaderOn(uint16_t iChannel, bool iValue) {
  SendPackets({TDHDCommands::SetFaderOn(GetConsoleType(), iChannel, iValue)});
}
void TDHDRemote::SetFaderLevel(uint16_t iFader, int16_t iValue) {
  SendPackets({TDHDCommands::SetFaderLevel(GetConsoleType(), iFader, iValue)});
}
void TDHDRemote::SetLogic(uint16_t iAddress, bool iValue) {
  SendPackets({TDHDCommands::SetLogic(GetConsoleType(), iAddress, iValue)});
}
void TDHDRemote::RequestLogic(uint16_t iAddress) { SendPackets({TDHDCommands::RequestLogic(GetConsoleType(), iAddress)}); }
void TDHDRemote::SetChannelInputNumber(uint16_t iFader, uint16_t iChannel) {
  SendPackets({TDHDCommands::SetChannelInputNumber(GetConsoleType(), iFader, iChannel)});
}
void TDHDRemote::SetOutputRouting(uint32_t iOutput, uint32_t iInput) {
  SendPackets({TDHDCommands::SetOutputRouting(GetConsoleType(), iOutput, iInput)});
}
void TDHDRemote::SetChannelDisplay(uint16_t iChannel, const std::string& iText) {
  SendPackets(TDHDCommands::SetChannelDisplay(GetConsoleType(), iChannel, iText));
}
void TDHDRemote::ResetChannelDisplay(uint16_t iChannel) {
  SendPackets({TDHDCommands::ResetChannelDisplay(GetConsoleType(), iChannel)});
}
void TDHDRemote::RequestChannelInputNumber(uint16_t iFader) {
  SendPackets({TDHDCommands::RequestChannelInputNumber(GetConsoleType(), iFader)});
}
void TDHDRemote::RequestFaderOn(uint16_t iFader) { SendPackets({TDHDCommands::RequestFaderOn(GetConsoleType(), iFader)}); }
void TDHDRemote::RequestFaderLevel(uint16_t iFader) {
  SendPackets({TDHDCommands::RequestFaderLevel(GetConsoleType(), iFader)});
}

// ---------------------------------------------------------------- start and stop

void TDHDRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  fChannelStates.clear();
  fChannels = ParseDHDChannels(ChannelEntries());
  // Each configured channel gets an entry with a blank state at once; LogicChanged and
  // LevelReceived only update entries that exist and never add one.
  for (const TDHDChannelInfo& channel : fChannels) fChannelStates[channel.Number] = {channel, {}};
  IPlayoutEnginePtr engine;
  // Without a playout engine the pointer is null, and UpdateCartPlayerLogics then does nothing.
  fCartwallControl = TryGetPlayoutEngine(Instance(), engine) && engine ? engine->GetCartwallControl() : nullptr;
  if (fCommunicationMode == cmTCP) {
    fTCPClient->SetHost(fHostname);
    fTCPClient->SetPort(fTCPPort);
    // The first packets have to wait for the connection: its lkConnected event runs
    // InitializeConsole, after each reconnect as well. A serial port can take them at the end of
    // this method.
    fTCPClient->SetActive(true);
    return;
  }
  // The rest of a frame cut off at the last stop must not run into the first new one.
  fSerialReceiver.Clear();
  try {
    fComPort.Open(Instance(), fSerialPort, GetMessageHandle());
  } catch (const std::exception& e) {
    // The remote stays on without its port: every packet says so.
    Log(lcError, "Error opening serial port for " + GetCaption() + ": " + e.what());
    return;
  }
  InitializeConsole();
}

// Switches the lamps of players and carts off, resets the channel labels and clears the global
// state logics the console is not master of. All this needs the line, so it comes before the
// client and the port are closed.
void TDHDRemote::DoTurnOff() {
  const TPlayoutConfig playout = GetPlayoutConfig();
  // The wrappers throw for a command the console type does not know; the closing of the line below
  // must run all the same.
  try {
    for (int c = 1; c <= std::min(playout.CartPlayerCount, MAX_CART_PLAYER_CONFIG); ++c)
      for (int32_t logic : fConfigData.CartPlayerConfig.at(static_cast<size_t>(c)).StateLogic)
        if (logic > 0) SetLogic(static_cast<uint16_t>(logic), false);
    // The bounds keep the indexes inside the 33 by 9 settings table: of 12 players only the first
    // nine are looked at.
    for (int p = 0; p < std::min(playout.PlaybackControlCount, 33); ++p)
      for (int n = 0; n < std::min(p < 32 ? playout.PlayerCount.at(static_cast<size_t>(p)) : 0, 9); ++n) {
        const TDHDPlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
        for (int32_t logic : player.StateLogic)
          if (logic > 0) SetLogic(static_cast<uint16_t>(logic), false);
        if (player.Options.Contains(dpoChannelLabel) && player.FaderChannel > 0)
          ResetChannelDisplay(static_cast<uint16_t>(player.FaderChannel));
      }
    for (const TDHDGlobalStateConfig& state : fConfigData.GlobalStateConfig) {
      if (state.Options.Contains(gsoConsoleIsMaster)) continue;
      if (state.OutLogic > 0) SetLogic(static_cast<uint16_t>(state.OutLogic), false);
      else if (state.Logic > 0) SetLogic(static_cast<uint16_t>(state.Logic), false);
    }
  } catch (const std::exception& e) {
    Log(lcError, std::string("DHD: ") + e.what());
  }
  // The last packets leave before the line closes.
  if (fTCPClient->GetState() == csConnected) fTCPClient->Flush(FlushTimeoutMs);
  fTCPClient->SetActive(false);
  // The frames that wait their pause go now: the port is let go.
  for (const std::string& frame : fPacedFrames) fComPort.Send(frame);
  fPacedFrames.clear();
  // While the remote is off, DoProcessMessage drops the message that would end the pause. Were the
  // flag left set, the first frame of the next start could wait for it forever.
  fPacing = false;
  fComPort.Release(GetMessageHandle());
  fCartwallControl.reset();
  TBaseRemote::DoTurnOff();
}

// Runs when the serial port has opened and at every TCP connection, because a console that was
// away may have missed changes and its own may have gone unheard.
void TDHDRemote::InitializeConsole() {
  TUpdateScope update(*this);
  try {
    for (int s = 0; s < DHD_GLOBAL_STATE_COUNT; ++s) {
      const TDHDGlobalStateConfig& state = fConfigData.GlobalStateConfig.at(static_cast<size_t>(s));
      if (state.Logic <= 0) continue;
      // A console that is master is asked for its logic, and the answer comes back through
      // LogicChanged as a global state command. Otherwise the playout's state is sent to it.
      if (state.Options.Contains(gsoConsoleIsMaster)) RequestLogic(static_cast<uint16_t>(state.Logic));
      else SetLogic(static_cast<uint16_t>(state.Logic), fGlobalStates.at(static_cast<size_t>(s)) != state.Options.Contains(gsoInvert));
    }
    // The answers arrive in LevelReceived; an empty list sends nothing.
    SendPackets(TDHDCommands::RequestLevels(fLevelNotification));
    UpdateCartPlayerLogics();
  } catch (const std::exception& e) {
    Log(lcError, std::string("DHD: ") + e.what());
  }
  update.End();
}

// ---------------------------------------------------------------- receiving

void TDHDRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseRemote::DoProcessMessage(iMessage);
  // Drops what was still queued when the remote was switched off.
  if (!fEnabled || !fActive) return;
  std::string bytes;
  // Serial data is recognised by the port object itself, so it is tried before the sender and the
  // type of the message are looked at.
  if (fComPort.TakeData(iMessage, bytes)) {
    LineBytesReceived(bytes);
    return;
  }
  if (iMessage.Sender != GetObjectID()) return;
  auto event = std::dynamic_pointer_cast<TDataWrapper<TDHDLineEvent>>(iMessage.ExtData);
  // A message of the remote that carries something other than a line event gives null here and is
  // left alone.
  if (!event) return;
  if (event->Data().Kind == TDHDLineEvent::lkPaced) {
    // The end of a pause belongs to serial operation, so it must be handled before the TCP check
    // below.
    if (fComPort.IsOpen()) WriteNextPacedFrame();
    return;
  }
  // A TCP event still queued after a change to the serial port is dropped here.
  if (fCommunicationMode != cmTCP) return;
  if (event->Data().Kind == TDHDLineEvent::lkConnected) {
    // Bytes left from the lost connection would shift all later frames: with 10 left over, the
    // first new frame would be cut after its sixth byte.
    fTCPReceiver = {};
    InitializeConsole();
    return;
  }
  fTCPReceiver.DataReceived(
      event->Data().Bytes, [this](const TDHDPacket& iPacket) { HandlePacket(iPacket); },
      [this](const std::string& iText) { Log(lcWarning, "DHD: " + iText); });
}

void TDHDRemote::LineBytesReceived(const std::string& iBytes) {
  try {
    // The receiver's answers go straight to the port, past the queue of paced frames, so the
    // console does not wait for them behind other packets.
    fSerialReceiver.DataReceived(
        iBytes, fConsoleType, [this](const std::string& iAnswer) { fComPort.Send(iAnswer); },
        [this](const TDHDPacket& iPacket) { HandlePacket(iPacket); },
        [this](const std::string& iText) { Log(lcWarning, "DHD: " + iText); });
  } catch (const std::exception& e) {
    Log(lcError, std::string("DHD Error: ") + e.what() + ", Data: " + AnsiStrToHex(iBytes));
  }
}

void TDHDRemote::HandlePacket(const TDHDPacket& iPacket) {
  // Observers get each packet, also one that is too long or that neither decoder knows.
  NotifyObserversData(MSG_DHD_RECEIVE, MakeVariantArray({iPacket.ID, iPacket.Data}));
  if (iPacket.Data.size() > DHD_MAX_DATA) return;
  TDHDLogicChange change;
  TDHDLevelReport level;
  // The level decoder is tried only if the packet is no logic change, so one packet never causes
  // both.
  if (DecodeDHDLogic(iPacket, fConsoleType, change)) LogicChanged(change.Address, change.On);
  else if (DecodeDHDLevel(iPacket, level)) LevelReceived(level);
}

std::string TDHDRemote::NoVTPrefix(int32_t iStartLogic) const {
  // An unset start logic must not be compared, or it would match a VT channel that has none set
  // either. A match means that the same logic also drives a VT channel, and the player's command
  // is marked with "NOVT ".
  if (iStartLogic <= 0) return "";
  for (const TDHDVTConfig& vt : fConfigData.VTConfig)
    if (vt.StartLogic == iStartLogic) return "NOVT ";
  return "";
}

// Goes through all uses of an address without stopping at the first, so one logic can start a
// player, switch a VT channel and set a global state. Within one player, the cartwall or one
// channel the start logic wins over the PFL logic. Settings left at 0 cannot match, as
// DecodeDHDLogic passes addresses 1..4095 only.
void TDHDRemote::LogicChanged(uint16_t iAddress, bool iOn) {
  NotifyObserversData(MSG_DHD_LOGIC, MakeVariantArray({static_cast<int32_t>(iAddress), iOn}));
  const TPlayoutConfig playout = GetPlayoutConfig();
  const int address = iAddress;
  for (int p = 0; p < std::min(playout.PlaybackControlCount, 33); ++p)
    for (int n = 0; n < std::min(p < 32 ? playout.PlayerCount.at(static_cast<size_t>(p)) : 0, 9); ++n) {
      const TDHDPlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
      TPlayerInfo& info = fPlayerInfo[static_cast<size_t>(p)][static_cast<size_t>(n)];
      // Commands count from 1: playback control 0, player 2 gives "PLAYER 1-3 START".
      const std::string numbers = std::to_string(p + 1) + "-" + std::to_string(n + 1);
      const std::string prefix = NoVTPrefix(player.StartLogic) + "PLAYER " + numbers;
      if (player.StartLogic == address) {
        // Noted before the command runs: PlayerStateChanged looks at this flag when the player
        // starts and then leaves the motor fader alone.
        info.StartLogicState = iOn;
        ExecuteCommand(prefix + (iOn ? " START" : player.Options.Contains(dpoUsePause) ? " PAUSE/PAUSE/STOP" : " STOP"));
      } else if (player.PFLLogic == address) {
        info.PFLLogicState = iOn;
        ExecuteCommand(prefix + (iOn ? " PFL ON" : " PFL OFF"));
      }
    }
  const TDHDCartwallConfig& cartwall = fConfigData.CartwallConfig;
  // The commands for switching off carry a condition, so releasing the start logic does not end a
  // PFL, and releasing the PFL logic does not take the cartwall off air.
  if (cartwall.StartLogic == address) {
    fCartwallInfo.StartLogicState = iOn;
    ExecuteCommand(iOn ? "CARTWALL MODE ON AIR" : "CARTWALL MODE OFF AIR IF ON AIR");
  } else if (cartwall.PFLLogic == address) {
    fCartwallInfo.PFLLogicState = iOn;
    ExecuteCommand(iOn ? "CARTWALL MODE PFL IF OFF AIR" : "CARTWALL MODE OFF AIR IF PFL");
  }
  for (int c = 1; c <= std::min(playout.CartPlayerCount, MAX_CART_PLAYER_CONFIG); ++c) {
    const TDHDCartPlayerConfig& cart = fConfigData.CartPlayerConfig.at(static_cast<size_t>(c));
    if (cart.StartLogic != address) continue;
    const std::string number = "CARTWALL " + std::to_string(c);
    // A tally follows both directions, on as START and off as STOP. Any other type acts as a
    // button: on is a click, off is ignored.
    if (cart.StartLogicType == ltTally) ExecuteCommand(number + (iOn ? " START" : " STOP"));
    else if (iOn) ExecuteCommand(number + " CLICK");
  }
  for (int v = 0; v < DHD_VT_CHANNEL_COUNT; ++v)
    if (fConfigData.VTConfig.at(static_cast<size_t>(v)).StartLogic == address) ExecuteCommand(iOn ? kDHDVTStart[v] : kDHDVTStop[v]);
  for (int s = 0; s < DHD_GLOBAL_STATE_COUNT; ++s) {
    const TDHDGlobalStateConfig& state = fConfigData.GlobalStateConfig.at(static_cast<size_t>(s));
    // Only Logic is listened to; OutLogic is for sending alone. With gsoInvert a logic that goes
    // off switches the state on.
    if (state.Logic == address) ExecuteGlobalStateCommand(TRemoteGlobalState(s), iOn != state.Options.Contains(gsoInvert));
  }
  for (const TDHDChannelInfo& channel : fChannels) {
    auto found = fChannelStates.find(channel.Number);
    if (found == fChannelStates.end()) continue;
    if (channel.FaderStartLogic == address) {
      found->second.CurrentState.IsOn = iOn;
      NotifyObserversData(MSG_DHD_CHANNEL_ON, MakeVariantArray({channel.Number, iOn}));
    } else if (channel.PFLLogic == address) {
      found->second.CurrentState.PFL = iOn;
      NotifyObserversData(MSG_DHD_CHANNEL_PFL, MakeVariantArray({channel.Number, iOn}));
    }
  }
  // The freely configured commands of the address come after its fixed functions.
  ExecuteCommand(fConfigData.LogicCommands.Get(address, iOn));
}

void TDHDRemote::LevelReceived(const TDHDLevelReport& iReport) {
  const std::string level = FloatToStrDot(1, iReport.Level);
  for (int v = 0; v < DHD_VT_CHANNEL_COUNT; ++v) {
    const TDHDVTConfig& vt = fConfigData.VTConfig.at(static_cast<size_t>(v));
    // Fader reports count from 0 and the settings from 1, so report 3 matches fader 4, and only
    // where no fader channel is set.
    const bool matches = iReport.ChannelBased ? vt.FaderChannel == iReport.Number
                                              : vt.FaderChannel == 0 && vt.Fader == iReport.Number + 1;
    // Keeps out entries with neither a channel nor a fader: a channel report with number 0 would
    // match them.
    if (matches && (vt.FaderChannel > 0 || vt.Fader > 0)) ExecuteCommand(kDHDVTVolume[v] + level);
  }
  // Channel states are kept by channel number, and a fader report does not tell which channel lies
  // on the fader.
  if (!iReport.ChannelBased) return;
  for (const TDHDChannelInfo& channel : fChannels) {
    if (channel.Number != iReport.Number) continue;
    auto found = fChannelStates.find(channel.Number);
    if (found == fChannelStates.end()) continue;
    // The notice carries only the channel number, so the level must be stored first for an
    // observer to fetch it with TryGetChannelState.
    found->second.CurrentState.Level = iReport.Level;
    NotifyObserversData(MSG_DHD_CHANNEL_LEVEL, MakeVariantArray({channel.Number}));
  }
}

// ---------------------------------------------------------------- the playout mirrored

void TDHDRemote::SetStateLogics(const TDHDPlayerStateLogicArray& iLogics, TDHDPlayerState iOld, TDHDPlayerState iNew) {
  // Off goes before on, so a logic used for both states ends up on. From ready with logic 11 to
  // active with logic 12, 11 goes off and then 12 on; a logic of 0 is unset and sends nothing.
  if (iLogics.at(iOld) > 0) SetLogic(static_cast<uint16_t>(iLogics.at(iOld)), false);
  if (iLogics.at(iNew) > 0) SetLogic(static_cast<uint16_t>(iLogics.at(iNew)), true);
}

void TDHDRemote::GlobalStateChanged(TRemoteGlobalState iState, bool iValue) {
  TBaseRemote::GlobalStateChanged(iState, iValue);
  const TDHDGlobalStateConfig& state = fConfigData.GlobalStateConfig.at(static_cast<size_t>(iState));
  const int32_t logic = state.OutLogic > 0 ? state.OutLogic : state.Logic;
  // The comparison flips the value if gsoInvert is set: state on then sends off, and state off
  // sends on.
  if (logic > 0) SetLogic(static_cast<uint16_t>(logic), iValue != state.Options.Contains(gsoInvert));
}

void TDHDRemote::PlayerStateChanged(int iPlaybackControl, int iPlayer, TPlayerState iOldState, TPlayerState iNewState,
                                    TPlayerState iCurrentState, const IPlaylistItemPtr& iItem, bool) {
  if (iPlaybackControl < 0 || iPlaybackControl >= 33 || iPlayer < 0 || iPlayer >= 9) return;
  const TDHDPlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(iPlaybackControl)][static_cast<size_t>(iPlayer)];
  TPlayerInfo& info = fPlayerInfo[static_cast<size_t>(iPlaybackControl)][static_cast<size_t>(iPlayer)];
  IRemotePlayoutViewPtr view = PlayoutView();
  // Under automation only the fader and the channel switch are left alone; the state logics and
  // the label below still follow the player.
  if (!(view && view->GetAutomation(iPlaybackControl))) {
    uint16_t address = 0;
    if (!DHDFaderAddress(player.FaderChannel, player.Fader, address)) return;
    // A player at its end (psEOF) still counts as on air, so its channel stays open until the
    // state moves on.
    const auto onAir = [&](TPlayerState iState) {
      return iState == psPlaying || iState == psFading || iState == psEOF ||
             (iState == psPaused && player.Options.Contains(dpoPausedChannelOn));
    };
    // Only crossing the border between on air and off air sends anything; from playing to fading
    // both sides are on air and the fader is left as it is.
    if (!onAir(iOldState) && onAir(iCurrentState)) {
      // Level 0 raises the fader and -32768, the lowest int16_t, takes it down. The order makes
      // the fader move while the channel is off: level before on here, off before level below. If
      // the console's own start logic is on, the fader is not moved.
      if (player.Options.Contains(dpoMotorFaderControl) && !info.StartLogicState) SetFaderLevel(address, 0);
      if (!player.Options.Contains(dpoDisableChannelOnOff)) SetFaderOn(address, true);
    } else if (onAir(iOldState) && !onAir(iCurrentState)) {
      if (!player.Options.Contains(dpoDisableChannelOnOff)) SetFaderOn(address, false);
      if (player.Options.Contains(dpoMotorFaderControl)) SetFaderLevel(address, -32768);
    }
  }
  const TDHDPlayerState state = DHDStateOfPlayer(iCurrentState);
  // Several playout states share one console state, such as psLoaded and psStopped, so a change
  // between them sends no logic.
  if (state != info.LastDHDState) {
    const TDHDPlayerState old = info.LastDHDState;
    info.LastDHDState = state;
    SetStateLogics(player.StateLogic, old, state);
  }
  if (player.Options.Contains(dpoChannelLabel) && player.FaderChannel > 0) {
    // Only loading and emptying touch the label; it stays through playing, pausing and stopping.
    // Without an item an empty text is shown.
    if (iNewState == psLoaded) SetChannelDisplay(static_cast<uint16_t>(player.FaderChannel), iItem ? iItem->GetTitle() : "");
    else if (iNewState == psEmpty) ResetChannelDisplay(static_cast<uint16_t>(player.FaderChannel));
  }
}

void TDHDRemote::PlayerPFLChanged(int iPlaybackControl, int iPlayer, bool iPFL) {
  if (iPlaybackControl < 0 || iPlaybackControl >= 33 || iPlayer < 0 || iPlayer >= 9) return;
  const TDHDPlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(iPlaybackControl)][static_cast<size_t>(iPlayer)];
  const TPlayerInfo& info = fPlayerInfo[static_cast<size_t>(iPlaybackControl)][static_cast<size_t>(iPlayer)];
  // A PFL the console switched itself is not echoed.
  if (!player.Options.Contains(dpoPFL) || iPFL == info.PFLLogicState) return;
  uint16_t address = 0;
  if (DHDFaderAddress(player.FaderChannel, player.Fader, address)) SetPFL(address, iPFL, false);
}

void TDHDRemote::CartwallOnAirModeChanged(TCartwallOnAirMode iOldMode, TCartwallOnAirMode iNewMode) {
  TBaseRemote::CartwallOnAirModeChanged(iOldMode, iNewMode);
  const TDHDCartwallConfig& cartwall = fConfigData.CartwallConfig;
  uint16_t address = 0;
  if (DHDFaderAddress(cartwall.FaderChannel, cartwall.Fader, address)) {
    const auto raise = [&] {
      if (cartwall.Options.Contains(dcoMotorFaderControl)) SetFaderLevel(address, 0);
      if (!cartwall.Options.Contains(dcoDisableChannelOnOff)) SetFaderOn(address, true);
    };
    const auto lower = [&] {
      if (cartwall.Options.Contains(dcoMotorFaderControl)) SetFaderLevel(address, -32768);
      if (!cartwall.Options.Contains(dcoDisableChannelOnOff)) SetFaderOn(address, false);
    };
    // The console's last logics tell what is still to be done: if its start logic is already on
    // when the cartwall goes on air, the console opened the channel itself and nothing is raised.
    // On air and PFL exclude each other, so entering one switches the other off if its logic is
    // on.
    switch (iNewMode) {
      case oamOnAir:
        if (!fCartwallInfo.StartLogicState) raise();
        if (fCartwallInfo.PFLLogicState) SetPFL(address, false, false);
        break;
      case oamOffAir:
        if (fCartwallInfo.StartLogicState) lower();
        if (fCartwallInfo.PFLLogicState) SetPFL(address, false, false);
        break;
      case oamPFL:
        if (fCartwallInfo.StartLogicState) lower();
        if (!fCartwallInfo.PFLLogicState) SetPFL(address, true, false);
        break;
      // VT mode leaves the fader and the PFL as they are.
      case oamVT:
        break;
    }
  }
  // The cart players' logics follow the mode also without a cartwall fader.
  UpdateCartPlayerLogics();
}

// The arguments are not needed: all carts of the active page are read again, and the comparison
// with their last states finds the changed ones.
void TDHDRemote::CartPlayerStateChanged(int, TPlayerState, TPlayerState) { UpdateCartPlayerLogics(); }

void TDHDRemote::UpdateCartPlayerLogics() {
  if (!fCartwallControl) return;
  TCartwallPlayerStateInfoArray states;
  fCartwallControl->GetActivePagePlayerStates(states);
  const TCartwallOnAirMode mode = fCartwallControl->GetOnAirMode();
  // Cart players count from 1, so index 0 of the arrays is not used, and the count is cut to the
  // highest number the settings have.
  const int count = std::min(GetPlayoutConfig().CartPlayerCount, MAX_CART_PLAYER_CONFIG);
  for (int c = 1; c <= count; ++c) {
    // A cart beyond the end of the returned array counts as empty and so as idle.
    const TPlayerState playerState = static_cast<size_t>(c) < states.size() ? states[static_cast<size_t>(c)].State : psEmpty;
    const TDHDPlayerState state = DHDStateOfCartPlayer(playerState, mode);
    TDHDPlayerState& last = fCartPlayerInfo.at(static_cast<size_t>(c));
    if (state == last) continue;
    last = state;
    const TDHDPlayerStateLogicArray& logics = fConfigData.CartPlayerConfig.at(static_cast<size_t>(c)).StateLogic;
    // Unlike SetStateLogics, this sends every set logic and not just the old and the new one. A
    // cart that becomes active with logics 5, 6 and 7 for idle, ready and active gets 5 off, 6 off
    // and 7 on.
    for (int s = psIdle; s <= psActive; ++s)
      if (logics.at(static_cast<size_t>(s)) > 0) SetLogic(static_cast<uint16_t>(logics.at(static_cast<size_t>(s))), s == state);
  }
}

}  // namespace skarvel
