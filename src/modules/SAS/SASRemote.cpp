/*
 * Keeps a picture of the console's faders and carries events between console and playout in both
 * directions. Received bytes pass through fReceiver to ProcessSASCommand, which updates the state
 * and then starts or stops players, runs controller commands or tells observers. Operations by
 * source name look up the fader and send through SendSASCommand. fFaders holds what the console
 * last reported for each fader number, and fActiveSources maps a source name to its fader. A
 * source can be addressed only once the console has reported its assignment, which
 * InitializeConsole asks for.
 */
#include "modules/SAS/SASRemote.h"

#include <algorithm>

#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

namespace {

// A fader status of 2 is "on"; anything else "off".
constexpr uint8_t kSASFaderOn = 2;
// A report with this status is dropped and the stored status stays as it was.
constexpr uint8_t kSASIgnoredStatus = 0xFF;
// The pause between two rounds of level queries while the VT state is active.
constexpr uint32_t kSASVTPollMs = 100;

// Keeps the low 8 bits, so callers split wider values themselves. A negative level becomes its
// two's complement byte: -10 is sent as F6.
std::string SASByte(int iValue) { return std::string(1, static_cast<char>(iValue & 0xFF)); }

}  // namespace

// ---------------------------------------------------------------- settings

TSASRemoteConfigData TBaseSASRemote::GetConfigData() { return ReadField(fConfigData); }

void TBaseSASRemote::SetConfigData(const TSASRemoteConfigData& iValue) {
  ReplaceSettingsRecord(fConfigData, iValue, [] {});
}

IConfigValuesPtr TBaseSASRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseRemote::DoGetConfig();
  // The limits 33 and 9 keep the indexes within what PlayerConfig is used for, whatever the
  // configured counts are. The same pair guards every loop over the players.
  for (int p = 0; p < fPlaybackControlCount && p < 33; ++p)
    for (int n = 0; n < fPlayerCount.at(static_cast<size_t>(p)) && n < 9; ++n) {
      const TSASPlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
      const std::string prefix = PlayerConfigPrefix(p, n);
      values->WriteString(prefix + "SourceName", player.SourceName);
      TEnumSet<TSASPlayerOptions>::ToConfigValues(values, player.Options, prefix);
    }
  values->WriteString("CartwallOptions", TEnumSet<TSASCartwallOptions>::ToString(fConfigData.CartwallOptions));
  // GPI numbers start at 1 and index the table directly, so slot 0 is not written here. Empty
  // commands are left out; DoSetConfig reads a missing key back as empty.
  for (int gpi = 1; gpi <= SAS_MAX_GPI; ++gpi)
    for (int on = 0; on < 2; ++on) {
      const std::string& command = fConfigData.GPICommands[static_cast<size_t>(gpi)][static_cast<size_t>(on)];
      if (!command.empty()) values->WriteString("GPI_" + std::to_string(gpi) + (on ? "_On" : "_Off"), command);
    }
  // Walks the enum by value, so the sources from csCartwall to csVTMic must stay contiguous.
  for (int s = csCartwall; s <= csVTMic; ++s) {
    const std::string& name = fConfigData.Sources[static_cast<size_t>(s)];
    if (!name.empty()) values->WriteString(TEnum<TSASConfigurableSource>::ToKey(TSASConfigurableSource(s)) + "Source", name);
  }
  values->WriteStringArray("OtherSource", fConfigData.OtherSources);
  return values;
}

// A missing key sets its default instead of keeping the old value: names and commands become
// empty, and player options fall back to spoPFL and spoUsePause. Players beyond the current counts
// are not touched. The keys must match those of DoGetConfig.
void TBaseSASRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseRemote::DoSetConfig(iValues);
  for (int p = 0; p < fPlaybackControlCount && p < 33; ++p)
    for (int n = 0; n < fPlayerCount.at(static_cast<size_t>(p)) && n < 9; ++n) {
      TSASPlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
      const std::string prefix = PlayerConfigPrefix(p, n);
      player.SourceName = iValues->ReadString(prefix + "SourceName", "");
      player.Options =
          TEnumSet<TSASPlayerOptions>::FromConfigValues(iValues, TSASPlayerOptions{spoPFL, spoUsePause}, prefix);
    }
  fConfigData.CartwallOptions =
      TEnumSet<TSASCartwallOptions>::FromString(iValues->ReadString("CartwallOptions", "-"), {});
  for (int gpi = 1; gpi <= SAS_MAX_GPI; ++gpi)
    for (int on = 0; on < 2; ++on)
      fConfigData.GPICommands[static_cast<size_t>(gpi)][static_cast<size_t>(on)] =
          iValues->ReadString("GPI_" + std::to_string(gpi) + (on ? "_On" : "_Off"), "");
  for (int s = csCartwall; s <= csVTMic; ++s)
    fConfigData.Sources[static_cast<size_t>(s)] =
        iValues->ReadString(TEnum<TSASConfigurableSource>::ToKey(TSASConfigurableSource(s)) + "Source", "");
  fConfigData.OtherSources = iValues->ReadStringArray("OtherSource");
}

// ---------------------------------------------------------------- operations

void TBaseSASRemote::SendSASCommand(uint16_t iCode, const std::string& iData) {
  // Observers are told before the frame is built, so the message reports an attempt: encoding can
  // still raise ERangeError for data that is too long.
  NotifyObserversData(MSG_SAS_SEND, MakeVariantArray({static_cast<int32_t>(iCode), iData}));
  SendRawData(EncodeSASFrame(iCode, iData));
}

void TBaseSASRemote::SendCommand(uint16_t iCommand, const std::string& iData) {
  TReadScope read(*this);
  SendSASCommand(iCommand, iData);
}

// Returns 0 for a source without a fader. ProcessSASCommand enters only faders other than 0, so 0
// cannot be mistaken for an assignment.
uint8_t TBaseSASRemote::GetFader(const std::string& iSourceName) {
  TReadScope read(*this);
  const auto found = fActiveSources.find(iSourceName);
  return found == fActiveSources.end() ? 0 : found->second;
}

// For operations that make no sense without a fader: the error comes before anything is sent.
uint8_t TBaseSASRemote::RequireFader(const std::string& iSourceName) {
  const uint8_t fader = GetFader(iSourceName);
  if (fader == 0) throw EMessage("SAS: Unknown source: \"" + iSourceName + "\"");
  return fader;
}

// Copies the names inside the read scope and does the rest on the copy. Empty names are skipped,
// and of names that differ only in ASCII case the first one stays: "News" from a player wins over
// "NEWS" in OtherSources, because players are collected first.
IStringsPtr TBaseSASRemote::GetAllSources() {
  std::vector<std::string> names;
  {
    TReadScope read(*this);
    for (int p = 0; p < fPlaybackControlCount && p < 33; ++p)
      for (int n = 0; n < fPlayerCount.at(static_cast<size_t>(p)) && n < 9; ++n)
        names.push_back(fConfigData.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)].SourceName);
    names.insert(names.end(), fConfigData.Sources.begin(), fConfigData.Sources.end());
    names.insert(names.end(), fConfigData.OtherSources.begin(), fConfigData.OtherSources.end());
  }
  std::vector<std::string> unique;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (std::none_of(unique.begin(), unique.end(), [&](const std::string& u) { return SameTextASCII(u, name); }))
      unique.push_back(name);
  }
  std::stable_sort(unique.begin(), unique.end(),
                   [](const std::string& a, const std::string& b) { return LowerCaseASCII(a) < LowerCaseASCII(b); });
  IStringsPtr result = TStringsAdapter::Create();
  result->AddStringArray(unique);
  return result;
}

// The fader number is the first data byte, followed by iMore. The read scope spans both the lookup
// and the sending.
void TBaseSASRemote::SendSourceCommand(uint16_t iCode, const std::string& iSourceName, const std::string& iMore) {
  TReadScope read(*this);
  const uint8_t fader = RequireFader(iSourceName);
  SendSASCommand(iCode, SASByte(fader) + iMore);
}

// Does not change the stored gain itself. The query sent afterwards makes the console report the
// value, and ProcessSASCommand stores it from that answer.
void TBaseSASRemote::SetFaderInputGain(const std::string& iSourceName, int8_t iLevel) {
  TReadScope read(*this);
  const uint8_t fader = RequireFader(iSourceName);
  SendSASCommand(SAS_SET_FADER_INPUT_GAIN, SASByte(fader) + SASByte(iLevel));
  SendSASCommand(SAS_GET_FADER_INPUT_GAIN, SASByte(fader));
}

void TBaseSASRemote::SetFaderLevel(const std::string& iSourceName, int8_t iLevel, uint16_t iFadeTime) {
  TReadScope read(*this);
  const uint8_t fader = RequireFader(iSourceName);
  // The fade time goes high byte first: fader 5, level -10 and a time of 1000 give 05 F6 03 E8. As
  // with the gain, the stored level changes only through the answer to the query that follows.
  SendSASCommand(SAS_SET_FADER_LEVEL, SASByte(fader) + SASByte(iLevel) + SASByte(iFadeTime >> 8) + SASByte(iFadeTime));
  SendSASCommand(SAS_GET_FADER_LEVEL, SASByte(fader));
}

void TBaseSASRemote::SetPrelisten1On(const std::string& iSourceName) {
  SendSourceCommand(SAS_SET_PRELISTEN1_ON, iSourceName);
}
void TBaseSASRemote::SetPrelisten1Off(const std::string& iSourceName) {
  SendSourceCommand(SAS_SET_PRELISTEN1_OFF, iSourceName);
}

void TBaseSASRemote::SetGPI(uint8_t iNumber, uint8_t iValue) {
  TReadScope read(*this);
  // Callers count GPIs from 1, the console from 0: number 1 is sent as 0 and 64 as 63. GPIReceived
  // converts the other way.
  SendSASCommand(SAS_SET_GPI, SASByte(iNumber - 1) + SASByte(iValue));
}

void TBaseSASRemote::SetFaderStart(const std::string& iSourceName, uint8_t iStatus) {
  SendSourceCommand(SAS_SET_FADER_START, iSourceName, SASByte(iStatus));
}
void TBaseSASRemote::SetFaderReady(const std::string& iSourceName) {
  SendSourceCommand(SAS_SET_FADER_READY, iSourceName);
}
void TBaseSASRemote::ResetFaderReady(const std::string& iSourceName) {
  SendSourceCommand(SAS_RESET_FADER_READY, iSourceName);
}
// Only asks. The answer arrives later as a frame of its own, so GetFaderStatus called directly
// afterwards may still return the older value.
void TBaseSASRemote::FetchFaderStatus(const std::string& iSourceName) {
  SendSourceCommand(SAS_GET_FADERSTATUS, iSourceName);
}
void TBaseSASRemote::FetchFaderLevel(const std::string& iSourceName) {
  SendSourceCommand(SAS_GET_FADER_LEVEL, iSourceName);
}

// Returns what the console last reported, or 0 after a reset, without asking the console. Raises
// an error if the source has no fader.
uint8_t TBaseSASRemote::GetFaderStatus(const std::string& iSourceName) {
  TReadScope read(*this);
  return fFaders[RequireFader(iSourceName)].Status;
}

int8_t TBaseSASRemote::GetFaderLevel(const std::string& iSourceName) {
  TReadScope read(*this);
  return fFaders[RequireFader(iSourceName)].Level;
}

// Takes the fader number itself, so it also answers for a fader without a source and raises no
// error. The caller gets a copy.
TSASFaderInfo TBaseSASRemote::GetFaderInfo(uint8_t iFader) {
  TReadScope read(*this);
  return fFaders[iFader];
}

// ---------------------------------------------------------------- console state

void TBaseSASRemote::ResetConsole() {
  TReadScope read(*this);
  SendSASCommand(SAS_RESET, {});
}

// Resets the fader's own record only. A caller that has to remove the entry in fActiveSources must
// do so first, since the name needed to find it is cleared here.
void TBaseSASRemote::ResetFader(uint8_t iFader) {
  TSASFaderInfo& fader = fFaders[iFader];
  fader.SourceName.clear();
  fader.Status = 0;
  fader.Level = 0;
  fader.ManualLevel = 0;
  fader.InputGain = 0;
}

void TBaseSASRemote::ClearFaderState() {
  TUpdateScope update(*this);
  fActiveSources.clear();
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int f = 0; f < 256; ++f) ResetFader(static_cast<uint8_t>(f));
  update.End();
}

// The order matters: the state is cleared before the sources are selected, so that the assignments
// the console reports in answer fill empty tables and are not wiped again.
void TBaseSASRemote::InitializeConsole() {
  TUpdateScope update(*this);
  SendSASCommand(SAS_RESET, {});
  ClearFaderState();
  const IStringsPtr sources = GetAllSources();
  for (int i = 0; i < sources->GetCount(); ++i) SendSASCommand(SAS_SELECT_SOURCE, EncodeSASSourceName(sources->GetItem(i)));
  update.End();
}

void TBaseSASRemote::DataReceived(const std::string& iBytes) {
  fReceiver.DataReceived(
      iBytes, [this](const std::string& iAnswer) { SendRawData(iAnswer); },
      [this](uint16_t iCode, const std::string& iData) { ProcessSASCommand(iCode, iData); },
      [this](const std::string& iText) {
        if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcWarning, "SAS: " + iText);
      });
}

// ---------------------------------------------------------------- received commands

void TBaseSASRemote::RunControllerCommand(const std::string& iCommand) {
  // Without a controller service the command is dropped silently.
  if (auto controller = Instance().GetService<IRemoteController>()) controller->ExecuteCommand(iCommand);
}

// Looks the source up in the settings and then fetches the matching player from the engine. If
// playlist 0 and playlist 2 both use the name, the result is the player in playlist 2. The outputs
// count only when the result is true; callers then use oPlaylist and oIndex to read that player's
// options.
bool TBaseSASRemote::FindPlayerForSource(const std::string& iName, IPlayerControlPtr& oPlayer, int& oPlaylist,
                                         int& oIndex) {
  IPlayoutEnginePtr engine;
  if (!TryGetPlayoutEngine(Instance(), engine) || !engine) return false;
  bool found = false;
  for (int p = 0; p < fPlaybackControlCount && p < 33; ++p)
    for (int n = 0; n < fPlayerCount.at(static_cast<size_t>(p)) && n < 9; ++n) {
      if (fConfigData.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)].SourceName != iName) continue;
      // The settings may name more playlists or players than the engine has, so both indexes are
      // checked before they are used.
      if (p >= engine->GetPlaybackControlCount()) break;
      auto control = std::dynamic_pointer_cast<IPlaybackControlOperations>(engine->GetPlaybackControl(p));
      if (!control || n >= control->GetPlayerCount()) break;
      oPlayer = control->GetPlayer(n);
      oPlaylist = p;
      oIndex = n;
      // Assigned rather than combined with the earlier value, so found describes the player now in
      // oPlayer, even if a later match replaced a usable one with null.
      found = oPlayer != nullptr;
      break;  // the first match of a playlist; a later playlist's replaces it
    }
  return found;
}

// A fader without a source name is not the cartwall's, even while no cartwall source is set.
bool TBaseSASRemote::IsCartwallSource(const std::string& iName) {
  return !iName.empty() && iName == fConfigData.Sources[csCartwall];
}

void TBaseSASRemote::FaderStatusReceived(uint8_t iFader, uint8_t iStatus) {
  // Dropped before anything is stored, so that the next report is compared with the last real
  // status.
  if (iFader == 0 || iStatus == kSASIgnoredStatus) return;
  TSASFaderInfo& fader = fFaders[iFader];
  const uint8_t old = fader.Status;
  fader.Status = iStatus;
  const std::string name = fader.SourceName;
  if (!name.empty()) NotifyObserversData(MSG_SAS_FADERSTATUS, MakeVariantArray({name, static_cast<int32_t>(iStatus)}));
  // Only changes into or out of "on" count. From 0 to 2 goes on and from 2 to 1 goes off, while 2
  // to 2 and 0 to 1 do neither, so a repeated report does not start a player again.
  const bool goesOn = old != kSASFaderOn && iStatus == kSASFaderOn;
  const bool goesOff = old == kSASFaderOn && iStatus != kSASFaderOn;
  const auto& sources = fConfigData.Sources;
  // The first matching role wins: a name set as a VT source or as the cartwall's does not reach
  // the playlist players below.
  if (!name.empty() && name == sources[csVTPlayerA]) {
    if (goesOn || goesOff) RunControllerCommand(goesOn ? "VT PLAYER A START" : "VT PLAYER A STOP");
  } else if (!name.empty() && name == sources[csVTPlayerB]) {
    if (goesOn || goesOff) RunControllerCommand(goesOn ? "VT PLAYER B START" : "VT PLAYER B STOP");
  } else if (!name.empty() && name == sources[csVTMic]) {
    if (goesOn || goesOff) RunControllerCommand(goesOn ? "VT RECORD START" : "VT RECORD STOP");
  } else if (IsCartwallSource(name)) {
    // Unlike the other branches this one runs on every report, not only on a change. The command
    // for "off" carries its own condition.
    RunControllerCommand(iStatus == kSASFaderOn ? "CARTWALL MODE ON AIR" : "CARTWALL MODE OFF AIR IF ON AIR");
  } else if (!name.empty() && (goesOn || goesOff)) {
    IPlayerControlPtr player;
    int p = 0, n = 0;
    if (!FindPlayerForSource(name, player, p, n)) return;
    if (goesOn) {
      player->ExecutePlayerCommand(pcStart);
    } else {
      // Uses the options of the player that was found, so each player decides for itself between
      // pause and stop.
      const bool usePause = fConfigData.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)].Options.Contains(spoUsePause);
      player->ExecutePlayerCommand(usePause ? pcPauseStop : pcStop);
    }
  }
}

// Combines both parts of the level, such as -10 and a manual -5 to -15, and passes the sum on only
// when it changes. PollVTLevels queries the levels over and over, and without this test each
// answer would send the same volume again. The sum is an int, so two int8_t values cannot overflow
// it.
void TBaseSASRemote::LevelReceived(uint8_t iFader) {
  TSASFaderInfo& fader = fFaders[iFader];
  const int sum = fader.Level + fader.ManualLevel;
  if (sum == fader.LevelSum) return;
  fader.LevelSum = sum;
  if (fader.SourceName.empty()) return;
  // Two separate tests: if both VT players use the same source, both get the volume.
  if (fader.SourceName == fConfigData.Sources[csVTPlayerA]) RunControllerCommand("VT PLAYER A VOLUME " + std::to_string(sum));
  if (fader.SourceName == fConfigData.Sources[csVTPlayerB]) RunControllerCommand("VT PLAYER B VOLUME " + std::to_string(sum));
}

// The cartwall gets a controller command, while a player is switched only if its options contain
// spoPFL. Observers are told in either case, with an empty name if the fader has no source.
void TBaseSASRemote::PrelistenReceived(uint8_t iFader, bool iOn) {
  const std::string name = fFaders[iFader].SourceName;
  if (IsCartwallSource(name)) {
    RunControllerCommand(iOn ? "CARTWALL MODE PFL IF OFF AIR" : "CARTWALL MODE OFF AIR IF PFL");
  } else if (!name.empty()) {
    IPlayerControlPtr player;
    int p = 0, n = 0;
    if (FindPlayerForSource(name, player, p, n) &&
        fConfigData.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)].Options.Contains(spoPFL))
      player->SetPFL(iOn);
  }
  NotifyObserversData(iOn ? MSG_SAS_PRELISTEN1_ON : MSG_SAS_PRELISTEN1_OFF, MakeVariantArray({name}));
}

void TBaseSASRemote::GPIReceived(uint8_t iIndex, uint8_t iState) {
  // Index 0 to 63 stands for GPI 1 to 64. The error for a higher index passes through
  // ProcessSASCommand to the receiver, which still delivers the frames that follow and then raises
  // it again.
  if (iIndex >= SAS_MAX_GPI) throw ERangeError("SAS: GPI index " + std::to_string(iIndex) + " out of range");
  const int number = iIndex + 1;
  const bool on = iState == 1;
  // Only state 1 counts as on; any other value runs the "off" command.
  const std::string command = fConfigData.GPICommands[static_cast<size_t>(number)][on ? 1 : 0];
  NotifyObserversData(on ? MSG_SAS_GPI_ON : MSG_SAS_GPI_OFF, MakeVariantArray({static_cast<int32_t>(number)}));
  ExecuteCommand(command);
}

// Observers see every command first, including those the switch does not handle. After that, data
// of an unexpected size is ignored, which also keeps the byte accesses within iData.
void TBaseSASRemote::ProcessSASCommand(uint16_t iCode, const std::string& iData) {
  TUpdateScope update(*this);
  NotifyObserversData(MSG_SAS_COMMAND, MakeVariantArray({static_cast<int32_t>(iCode), iData}));
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(iData[i]); };
  // Levels and gains are signed: the byte F6 reads as -10.
  const auto level = [&](size_t i) { return static_cast<int8_t>(iData[i]); };
  switch (iCode) {
    case SAS_GET_DEVSTATUS:
      SendSASCommand(SAS_DEVSTATUS, "w");
      break;
    case SAS_FADERSTATUS:
      if (iData.size() == 2) FaderStatusReceived(byte(0), byte(1));
      break;
    case SAS_SOURCE_SELECTED:
      // Eight bytes of name and one of fader number. Fader 0 means that the selection failed,
      // which is only logged.
      if (iData.size() == 9) {
        const std::string name = DecodeSASSourceName(iData.substr(0, 8));
        const uint8_t fader = byte(8);
        ISystemLogPtr log = Instance().GetSystemLog();
        if (fader != 0) {
          // An empty name clears the fader's source but gets no map entry, so it cannot be looked
          // up as a source.
          if (!name.empty()) fActiveSources[name] = fader;
          fFaders[fader].SourceName = name;
          if (log) log->Log(lcDebug, "SAS: Source \"" + name + "\" assigned to fader " + std::to_string(fader));
          // The assignment carries no levels, so they are queried at once to fill the fader's
          // record.
          SendSASCommand(SAS_GET_FADER_LEVEL, SASByte(fader));
          SendSASCommand(SAS_GET_FADER_INPUT_GAIN, SASByte(fader));
        } else if (log) {
          log->Log(lcError, "SAS: Error selecting \"" + name + "\"");
        }
      }
      break;
    case SAS_SOURCE_DESELECTED:
      if (iData.size() == 1 && byte(0) != 0) {
        const auto found = fActiveSources.find(fFaders[byte(0)].SourceName);
        // The entry goes only if it still points to this fader. If a source was on fader 3 and has
        // since been reported on fader 5, deselecting 3 must leave the entry for 5 in place.
        if (found != fActiveSources.end() && found->second == byte(0)) fActiveSources.erase(found);
        ResetFader(byte(0));
      }
      break;
    case SAS_SET_PRELISTEN1_ON:
    case SAS_SET_PRELISTEN1_OFF:
      if (iData.size() == 1) PrelistenReceived(byte(0), iCode == SAS_SET_PRELISTEN1_ON);
      break;
    case SAS_FADER_LEVEL:
      if (iData.size() == 2) {
        fFaders[byte(0)].Level = level(1);
        LevelReceived(byte(0));
      }
      break;
    case SAS_FADER_LEVEL_MANUAL:
      if (iData.size() == 2) {
        fFaders[byte(0)].ManualLevel = level(1);
        LevelReceived(byte(0));
      }
      break;
    case SAS_GPI_EVENT:
      if (iData.size() == 2) GPIReceived(byte(0), byte(1));
      break;
    case SAS_FADER_INPUT_GAIN:
      if (iData.size() == 2) fFaders[byte(0)].InputGain = level(1);
      break;
    default:
      break;
  }
  update.End();
}

// ---------------------------------------------------------------- the playout mirrored

void TBaseSASRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseRemote::DoProcessMessage(iMessage);
  // Accepts only messages this object posted itself, so several remotes do not drive each other's
  // polling. PollVTLevels posts the next message, so one turned away here ends the chain.
  if (iMessage.MessageType == MSG_SAS_POLL_VT_LEVELS && iMessage.Sender == GetObjectID() && fEnabled && fActive)
    PollVTLevels();
}

void TBaseSASRemote::GlobalStateChanged(TRemoteGlobalState iState, bool iValue) {
  // Read before the base class handles the change, since afterwards the old state could be lost.
  const bool wasActive = fGlobalStates[gsVTActive];
  TBaseRemote::GlobalStateChanged(iState, iValue);
  // One poll chain at a time: a repeated start must not start a second.
  if (iState == gsVTActive && iValue && !wasActive) PollVTLevels();
}

// Asks for both parts of the level of each VT player that has a fader, then posts the message that
// leads back here. The answers arrive separately and end in LevelReceived.
void TBaseSASRemote::PollVTLevels() {
  for (TSASConfigurableSource source : {csVTPlayerA, csVTPlayerB}) {
    const auto found = fActiveSources.find(fConfigData.Sources[source]);
    if (fConfigData.Sources[source].empty() || found == fActiveSources.end()) continue;
    // Caught for each source, so that a failure with player A stops neither the queries for player
    // B nor the next round.
    try {
      SendSASCommand(SAS_GET_FADER_LEVEL, SASByte(found->second));
      SendSASCommand(SAS_GET_FADER_LEVEL_MANUAL, SASByte(found->second));
    } catch (const std::exception& e) {
      // The line is down: polling goes on and finds it again.
      if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcDebug, std::string("SAS: ") + e.what());
    }
  }
  // Checked after each round: once the VT state is off, no further message is posted and polling
  // ends.
  if (fGlobalStates[gsVTActive])
    PostMessageDelayedData(GetMessageHandle(), kSASVTPollMs, MSG_SAS_POLL_VT_LEVELS, MakeVariantArray({}));
}

void TBaseSASRemote::PlayerPFLChanged(int iPlaybackControl, int iPlayer, bool iPFL) {
  // The indexes come from outside and are checked against the size of the settings table before it
  // is read.
  if (iPlaybackControl < 0 || iPlaybackControl >= 33 || iPlayer < 0 || iPlayer >= 9) return;
  const TSASPlayerConfig& config = fConfigData.PlayerConfig[static_cast<size_t>(iPlaybackControl)][static_cast<size_t>(iPlayer)];
  if (config.SourceName.empty() || !config.Options.Contains(spoPFL)) return;
  const auto found = fActiveSources.find(config.SourceName);
  // A source without a fader is normal here, so nothing is sent and no error is raised, unlike in
  // SetPrelisten1On.
  if (found == fActiveSources.end()) return;
  SendSASCommand(iPFL ? SAS_SET_PRELISTEN1_ON : SAS_SET_PRELISTEN1_OFF, SASByte(found->second));
}

void TBaseSASRemote::CartwallOnAirModeChanged(TCartwallOnAirMode iOldMode, TCartwallOnAirMode iNewMode) {
  TBaseRemote::CartwallOnAirModeChanged(iOldMode, iNewMode);
  const auto found = fActiveSources.find(fConfigData.Sources[csCartwall]);
  if (fConfigData.Sources[csCartwall].empty() || found == fActiveSources.end()) return;
  const std::string fader = SASByte(found->second);
  const TSASCartwallOptions options = fConfigData.CartwallOptions;
  // The old mode is undone before the new one is set up. Going from PFL to on air first switches
  // prelisten off and then applies the on-air options; the two chains are separate so that both
  // can run in one change.
  if (iOldMode == oamPFL) {
    SendSASCommand(SAS_SET_PRELISTEN1_OFF, fader);
  } else if (iOldMode == oamOnAir) {
    if (options.Contains(scoFaderOff)) SendSASCommand(SAS_SET_FADER_LEVEL, fader + SASByte(0xA6) + SASByte(0));
    if (options.Contains(scoChannelOff)) SendSASCommand(SAS_EXT_SET_CHANNEL_ON, fader + SASByte(0));
  }
  if (iNewMode == oamPFL) {
    SendSASCommand(SAS_SET_PRELISTEN1_ON, fader);
  } else if (iNewMode == oamOnAir) {
    // Fader and channel are separate options, so one change can send both commands, one of them or
    // neither.
    if (options.Contains(scoFaderOn)) SendSASCommand(SAS_SET_FADER_LEVEL, fader + SASByte(0) + SASByte(0));
    if (options.Contains(scoChannelOn)) SendSASCommand(SAS_EXT_SET_CHANNEL_ON, fader + SASByte(1));
  }
}

}  // namespace skarvel
