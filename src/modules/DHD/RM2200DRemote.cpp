/*
 * Turns the packets of the console into command texts. DoDataAvailable reads one packet and
 * PayloadReceived decodes it, keeps the last state of each fader and passes changes to
 * FaderStatusChanged or ButtonChanged, which pick the commands from the settings. The settings
 * exist twice: fConfigData is the remote's own field, and fSettings is the snapshot the read
 * thread uses, so every change of the first must be followed by a Set of the second. SendPacket
 * covers the opposite direction.
 */
#include "modules/DHD/RM2200DRemote.h"

#include "Instance/services/PlayoutLayout.h"

namespace skarvel {

namespace {

constexpr uint16_t kRM2200DFaderStart = 0x4000;
constexpr uint16_t kRM2200DPFL = 0x1000;

// Keeps 0xFD unique to the start of a packet: a data byte of 0xFD goes out as F8 0D, and one of
// 0xEF goes out unchanged.
void RM2200DEscapeInto(std::string& ioOut, uint8_t iByte) {
  if (iByte >= 0xF0) {
    ioOut += static_cast<char>(RM2200D_ESCAPE);
    ioOut += static_cast<char>(iByte - 0xF0);
  } else {
    ioOut += static_cast<char>(iByte);
  }
}

// Undoes the escaping: F8 0D gives 0xFD. A byte other than the escape is returned as it is.
uint8_t RM2200DReadEscaped(const std::function<uint8_t()>& iNextByte) {
  const uint8_t b = iNextByte();
  if (b != RM2200D_ESCAPE) return b;
  const uint8_t low = iNextByte();
  // Only 0 to 15 can follow an escape; 0xF0 + 16 would no longer fit a byte and would wrap to 0.
  if (low >= 16) throw ERM2200DError("Packet dropped: an escape of " + std::to_string(low) + " is out of range");
  return static_cast<uint8_t>(0xF0 + low);
}

}  // namespace

// The length counts the payload before escaping and is itself escaped. A payload of the single
// byte FF becomes FD 01 F8 0F. The length field is one byte, hence the limit of 255.
std::string EncodeRM2200DPacket(const std::string& iPayload) {
  if (iPayload.size() > 255) throw ERangeError("RM2200D: a payload of " + std::to_string(iPayload.size()) + " bytes is too long");
  std::string out(1, static_cast<char>(RM2200D_START));
  RM2200DEscapeInto(out, static_cast<uint8_t>(iPayload.size()));
  for (char c : iPayload) RM2200DEscapeInto(out, static_cast<uint8_t>(c));
  return out;
}

bool ReadRM2200DPacket(const std::function<uint8_t()>& iNextByte, std::string& oPayload) {
  oPayload.clear();
  if (iNextByte() != RM2200D_START) return false;
  // The length counts decoded bytes, so an escaped pair uses up two bytes of the stream but one
  // step of the loop below. An exception on the way can leave oPayload partly filled.
  const size_t length = RM2200DReadEscaped(iNextByte);
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i) oPayload += static_cast<char>(RM2200DReadEscaped(iNextByte));
  return true;
}

void TRM2200DRemote::DescribeClass(TClassDescription& d) {
  d.ClassID("RM2200D").Category("DHD").Description("DHD RM2200D").MessageQueue(mqtThread);
  TFieldDeclarer<TRM2200DRemote> f(d);
  DeclarePort(f, 2200);
}

TRM2200DRemoteConfigData TRM2200DRemote::GetConfigData() { return ReadField(fConfigData); }

// Equal settings change nothing, so saving an unedited dialog neither publishes a new snapshot nor
// marks a change.
void TRM2200DRemote::SetConfigData(const TRM2200DRemoteConfigData& iValue) {
  TUpdateScope update(*this);
  if (!(fConfigData == iValue)) {
    fConfigData = iValue;
    fSettings.Set(fConfigData);
    // new bindings need no new connection
    fChanged |= 1;
  }
  update.End();
}

IConfigValuesPtr TRM2200DRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseAsyncSimpleTCPClientRemote::DoGetConfig();
  values->WriteValues("", fConfigData.GetConfig(GetPlayoutConfig()));
  return values;
}

// The snapshot is set last; before SetConfig it would publish the old bindings to the read thread.
void TRM2200DRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseAsyncSimpleTCPClientRemote::DoSetConfig(iValues);
  fConfigData.SetConfig(GetPlayoutConfig(), iValues);
  fSettings.Set(fConfigData);
}

// Observers get the plain payload before it is framed, so the monitor shows it without start byte,
// length and escapes, and also when encoding then throws or no client is there to write to.
void TRM2200DRemote::SendPacket(const std::string& iData) {
  TUpdateScope update(*this);
  NotifyObserversData(MSG_RM2200D_SEND, MakeVariantArray({iData}));
  const std::string bytes = EncodeRM2200DPacket(iData);
  if (auto* client = dynamic_cast<TBaseSimpleAsyncTCPClient*>(fTCPClient.get())) client->Write(bytes);
  update.End();
}

// Handles at most one packet per call. A stray byte is consumed and the call returns, so the
// reader finds the next start byte step by step. Only packet errors are caught here; errors of the
// connection go to the caller.
void TRM2200DRemote::DoDataAvailable() {
  TTCPConnection& connection = Connection();
  std::string payload;
  try {
    if (ReadRM2200DPacket([&] { return static_cast<uint8_t>(connection.Read(1)[0]); }, payload)) PayloadReceived(payload);
  } catch (const ERM2200DError& e) {
    // The packet ends; the line goes on with the next start byte.
    LogRemote(Instance(), lcWarning, fLogCaption, e.what());
  }
}

void TRM2200DRemote::PayloadReceived(const std::string& iPayload) {
  NotifyObserversData(MSG_RM2200D_RECEIVE, MakeVariantArray({iPayload}));
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(iPayload[i]); };
  if (iPayload.size() == 4 && byte(0) == RM2200D_CMD_PARAM_FADERASSIGN) {
    // Two bytes, high one first: 01 2C gives 300. The range check protects the array, whose entry
    // 0 is unused.
    if (byte(1) >= 1 && byte(1) <= RM2200D_FADERS) fFaderState[byte(1)].AudioID = byte(2) * 256 + byte(3);
  } else if (iPayload.size() == 6 && byte(0) == RM2200D_CMD_PARAM_FADERSTATUS) {
    if (byte(1) < 1 || byte(1) > RM2200D_FADERS) return;
    TFaderState& fader = fFaderState[byte(1)];
    const uint16_t old = fader.Status;
    // The new status is stored before the commands run, and the old one is passed along for
    // comparison.
    fader.Status = static_cast<uint16_t>(byte(2) << 8 | byte(3));
    FaderStatusChanged(byte(1), old, fader.Status);
  } else if (iPayload.size() == 4 && byte(0) == RM2200D_CMD_CTRL_BUTTON) {
    if (byte(2) >= 1 && byte(2) <= MAX_RM2200D_BUTTON) ButtonChanged(byte(2), byte(3) != 0);
  }
}

// XOR leaves the bits that differ: from 0x0000 to 0x4000 the start bit changed and is now set,
// while PFL is untouched and yields no command. The first status of a fader is compared with 0.
void TRM2200DRemote::FaderStatusChanged(int iFader, uint16_t iOld, uint16_t iNew) {
  const bool startChanged = ((iOld ^ iNew) & kRM2200DFaderStart) != 0, start = (iNew & kRM2200DFaderStart) != 0;
  const bool pflChanged = ((iOld ^ iNew) & kRM2200DPFL) != 0, pfl = (iNew & kRM2200DPFL) != 0;
  if (!startChanged && !pflChanged) return;
  // Holding one snapshot keeps the whole pass on the same settings, even when new ones are set
  // meanwhile.
  const std::shared_ptr<const TRM2200DRemoteConfigData> settings = fSettings.Get();
  const int32_t audioID = fFaderState[static_cast<size_t>(iFader)].AudioID;
  // Either assignment is enough. Faders count from 1, so a fixed fader of 0 matches none, and an
  // Audio Source ID of -1 is skipped.
  const auto matches = [&](int32_t iFaderSetting, int32_t iAudioID) {
    return iFaderSetting == iFader || (iAudioID != -1 && iAudioID == audioID);
  };
  // Marks a player that shares its fader or Audio Source ID with a voice-tracking channel. Without
  // the tests for 0 and -1, two unassigned entries would count as sharing.
  const auto noVT = [&](const TRM2200DPlayerConfig& iPlayer) {
    for (const TRM2200DVTConfig& vt : settings->VTConfig)
      if ((iPlayer.Fader != 0 && iPlayer.Fader == vt.Fader) || (iPlayer.AudioID != -1 && iPlayer.AudioID == vt.AudioID))
        return std::string("NOVT ");
    return std::string();
  };
  const TPlayoutConfig playout = GetPlayoutConfig();
  // The limits 33 and 9 are the size of PlayerConfig. PlayerCount is read only for indexes below
  // 32, so index 32 counts as having no players.
  for (int p = 0; p < std::min(playout.PlaybackControlCount, 33); ++p)
    for (int n = 0; n < std::min(p < 32 ? playout.PlayerCount.at(static_cast<size_t>(p)) : 0, 9); ++n) {
      const TRM2200DPlayerConfig& player = settings->PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
      if (!matches(player.Fader, player.AudioID)) continue;
      const std::string prefix = noVT(player) + "PLAYER " + std::to_string(p + 1) + "-" + std::to_string(n + 1);
      if (startChanged)
        ExecuteCommand(prefix + (start ? " START" : player.Options.Contains(rmpoUsePause) ? " PAUSE/STOP" : " STOP"));
      if (pflChanged) ExecuteCommand(prefix + (pfl ? " PFL ON" : " PFL OFF"));
    }
  if (matches(settings->CartwallConfig.Fader, settings->CartwallConfig.AudioID)) {
    if (startChanged) ExecuteCommand(start ? "CARTWALL MODE ON AIR" : "CARTWALL MODE OFF AIR IF ON AIR");
    if (pflChanged) ExecuteCommand(pfl ? "CARTWALL MODE PFL IF OFF AIR" : "CARTWALL MODE OFF AIR IF PFL");
  }
  // Voice tracking reacts to the fader start alone, so a pure PFL change ends here.
  if (!startChanged) return;
  // Both lists follow the order of VTConfig and must change with it.
  static const char* const starts[] = {"VT PLAYER A START", "VT PLAYER B START", "VT RECORD START"};
  static const char* const stops[] = {"VT PLAYER A STOP", "VT PLAYER B STOP", "VT RECORD STOP"};
  for (int v = 0; v < DHD_VT_CHANNEL_COUNT; ++v) {
    const TRM2200DVTConfig& vt = settings->VTConfig.at(static_cast<size_t>(v));
    if (matches(vt.Fader, vt.AudioID)) ExecuteCommand(start ? starts[v] : stops[v]);
  }
}

// Runs the button's own command first, then those of every cart bound to it. With cart 3 on button
// 7, a tally type sends "CARTWALL 3 START" on press and "CARTWALL 3 STOP" on release; another type
// sends "CARTWALL 3 CLICK" on press only.
void TRM2200DRemote::ButtonChanged(int iButton, bool iPressed) {
  const std::shared_ptr<const TRM2200DRemoteConfigData> settings = fSettings.Get();
  ExecuteCommand(settings->ButtonCommands.Get(iButton, iPressed));
  const int carts = std::min(GetPlayoutConfig().CartPlayerCount, MAX_CART_PLAYER_CONFIG);
  for (int c = 1; c <= carts; ++c) {
    const TRM2200DCartPlayerConfig& cart = settings->CartPlayerConfig.at(static_cast<size_t>(c));
    if (cart.StartButton != iButton) continue;
    const std::string number = "CARTWALL " + std::to_string(c);
    if (cart.StartLogicType == ltTally) ExecuteCommand(number + (iPressed ? " START" : " STOP"));
    else if (iPressed) ExecuteCommand(number + " CLICK");
  }
}

}  // namespace skarvel
