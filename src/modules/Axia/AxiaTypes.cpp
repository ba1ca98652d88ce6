/*
 * Translates between the node's text lines, the settings record and the playout's command strings.
 * ParseAxiaGPOLine turns an incoming line into a report, and AxiaReportCommands matches that
 * report with the event table and the players' ports; AxiaGPILine serves the outgoing direction.
 * GetConfig and SetConfig walk the same players and build the same keys, so a change to one must
 * be mirrored in the other. Ports and pins count from 1 in the interface and in the keys, while
 * the arrays behind them count from 0.
 */
#include "modules/Axia/AxiaTypes.h"

#include <algorithm>
#include <charconv>

#include "Instance/services/PlayoutLayout.h"

namespace skarvel {

namespace {

bool AxiaBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The players the playout has, within the record's bounds.
template <class F>
void ForEachAxiaPlayer(const TPlayoutConfig& iPlayout, F iDo) {
  // PlayerCount is read for indexes 0 to 31 only; index 32 counts as having no players. With two
  // playback controls of 2 and 1 players, the calls are (0,0), (0,1) and (1,0).
  for (int p = 0; p < std::min(iPlayout.PlaybackControlCount, 33); ++p)
    for (int n = 0; n < std::min(p < 32 ? iPlayout.PlayerCount.at(static_cast<size_t>(p)) : 0, 9); ++n) iDo(p, n);
}

// Port 24, pin 1, high gives "ON24High". Stored settings use these keys, so changing the format
// would orphan saved commands.
std::string AxiaEventKey(int iPort, int iPin, TAxiaPinLevel iLevel) {
  return AxiaPinName(iPin) + std::to_string(iPort) + AxiaLevelName(iLevel);
}

}  // namespace

std::string AxiaPinName(int iPin) {
  static const char* const names[] = {"ON", "OFF", "PREV", "START", "STOP"};
  // A pin outside 1..5 gives an empty name rather than reading past the array.
  return iPin >= 1 && iPin <= AXIA_MAX_PIN ? names[iPin - 1] : "";
}

std::string AxiaLevelName(TAxiaPinLevel iLevel) { return iLevel == aplHigh ? "High" : "Low"; }

const std::string& TAxiaEventCommands::Get(int iPort, int iPin, TAxiaPinLevel iLevel) const {
  // Static, because the method returns a reference and needs an empty string that outlives the
  // call.
  static const std::string none;
  if (iPort < 1 || iPort > AXIA_MAX_PORT || iPin < 1 || iPin > AXIA_MAX_PIN) return none;
  return fCommands[static_cast<size_t>(iPort - 1)][static_cast<size_t>(iPin - 1)][iLevel];
}

void TAxiaEventCommands::Set(int iPort, int iPin, TAxiaPinLevel iLevel, const std::string& iCommand) {
  if (iPort < 1 || iPort > AXIA_MAX_PORT || iPin < 1 || iPin > AXIA_MAX_PIN) return;
  fCommands[static_cast<size_t>(iPort - 1)][static_cast<size_t>(iPin - 1)][iLevel] = iCommand;
}

IConfigValuesPtr TAxiaRemoteConfigData::GetConfig(const TPlayoutConfig& iPlayoutConfig) const {
  IConfigValuesPtr values = TConfigStringList::Create();
  ForEachAxiaPlayer(iPlayoutConfig, [&](int p, int n) {
    const TAxiaPlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
    const std::string prefix = PlayerConfigPrefix(p, n);
    values->WriteInteger(prefix + "GPIO", player.GPIO);
    TEnumSet<TAxiaPlayerOptions>::ToConfigValues(values, player.Options, prefix);
  });
  for (int port = 1; port <= AXIA_MAX_PORT; ++port)
    for (int pin = 1; pin <= AXIA_MAX_PIN; ++pin)
      for (TAxiaPinLevel level : {aplLow, aplHigh}) {
        const std::string& command = Events.Get(port, pin, level);
        // Leaving out empty commands loses nothing, since SetConfig reads a missing key as empty
        // and so clears the entry.
        if (!command.empty()) values->WriteString(AxiaEventKey(port, pin, level), command);
      }
  return values;
}

void TAxiaRemoteConfigData::SetConfig(const TPlayoutConfig& iPlayoutConfig, const IConfigValuesPtr& iConfig) {
  // Only players of the current layout are read; the others keep the values they had in the
  // record.
  ForEachAxiaPlayer(iPlayoutConfig, [&](int p, int n) {
    TAxiaPlayerConfig& player = PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
    const std::string prefix = PlayerConfigPrefix(p, n);
    // A missing port becomes 0, which no parsed report carries, so the player stays unbound.
    // Missing options fall back to both being on.
    player.GPIO = iConfig->ReadInteger(prefix + "GPIO", 0);
    player.Options = TEnumSet<TAxiaPlayerOptions>::FromConfigValues(iConfig, {apoPFL, apoUsePause}, prefix);
  });
  for (int port = 1; port <= AXIA_MAX_PORT; ++port)
    for (int pin = 1; pin <= AXIA_MAX_PIN; ++pin)
      for (TAxiaPinLevel level : {aplLow, aplHigh})
        Events.Set(port, pin, level, iConfig->ReadString(AxiaEventKey(port, pin, level), ""));
}

bool ParseAxiaGPOLine(const std::string& iLine, TAxiaGPOReport& oReport) {
  if (iLine.compare(0, 3, "GPO") != 0) return false;
  size_t i = 3;
  // Skips a run of blanks and tells whether there was at least one, which makes the separators
  // mandatory: "GPO3 hhhLh" is refused.
  const auto blanks = [&] {
    const size_t start = i;
    while (i < iLine.size() && AxiaBlank(iLine[i])) ++i;
    return i > start;
  };
  if (!blanks()) return false;
  const size_t digits = i;
  while (i < iLine.size() && iLine[i] >= '0' && iLine[i] <= '9') ++i;
  if (i == digits) return false;
  int port = 0;
  // On overflow from_chars reports an error and leaves port at 0; the error is checked further
  // down.
  const auto [end, error] = std::from_chars(iLine.data() + digits, iLine.data() + i, port);
  // The index never passes the line's end, so the unsigned subtraction cannot wrap. For "GPO 3
  // hhhLh" it stands at 6 here and exactly five letters remain.
  if (!blanks() || iLine.size() - i < AXIA_MAX_PIN) return false;
  const std::string pins = iLine.substr(i, AXIA_MAX_PIN);
  if (pins.find_first_not_of("hHlL") != std::string::npos) return false;
  // a port number beyond the integers is out of range as well
  if (error != std::errc() || port < 1 || port > AXIA_MAX_PORT) return false;
  // The report is written only after every check has passed, so a refused line leaves the caller's
  // report as it was.
  oReport.Port = port;
  oReport.Pins = pins;
  return true;
}

std::vector<std::string> AxiaReportCommands(const TAxiaRemoteConfigData& iConfig, const TPlayoutConfig& iPlayoutConfig,
                                            const TAxiaGPOReport& iReport) {
  std::vector<std::string> commands;
  for (int pin = 1; pin <= AXIA_MAX_PIN && pin <= static_cast<int>(iReport.Pins.size()); ++pin) {
    const char letter = iReport.Pins[static_cast<size_t>(pin - 1)];
    // Lower-case letters mark pins that did not change; acting on them would repeat commands
    // whenever another pin moved.
    if (letter != 'H' && letter != 'L') continue;
    const TAxiaPinLevel level = letter == 'H' ? aplHigh : aplLow;
    const std::string& command = iConfig.Events.Get(iReport.Port, pin, level);
    if (!command.empty()) commands.push_back(command);
    // With port 3 and pins "hhhLh", only pin 4 counts: the START3Low command comes first, then
    // "PLAYER 1-1 START" if the first player's GPIO is 3.
    ForEachAxiaPlayer(iPlayoutConfig, [&](int p, int n) {
      const TAxiaPlayerConfig& player = iConfig.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
      if (player.GPIO != iReport.Port) return;
      const std::string prefix = "PLAYER " + std::to_string(p + 1) + "-" + std::to_string(n + 1);
      // START and STOP act on the low level alone, so their return to high adds no player command.
      // PREV uses both levels: low switches PFL on, high switches it off.
      if (pin == 4 && level == aplLow) commands.push_back(prefix + " START");
      else if (pin == 5 && level == aplLow)
        commands.push_back(prefix + (player.Options.Contains(apoUsePause) ? " PAUSE/STOP" : " STOP"));
      else if (pin == 3 && player.Options.Contains(apoPFL))
        commands.push_back(prefix + (level == aplLow ? " PFL ON" : " PFL OFF"));
    });
  }
  return commands;
}

std::string AxiaGPILine(int iPort, const std::string& iState) {
  // "HL" becomes "HLxxx", and "hL" becomes "xLxxx" because lower case is not accepted. The port is
  // written as given, without a range check.
  std::string state = iState.substr(0, AXIA_MAX_PIN);
  state.resize(AXIA_MAX_PIN, 'x');
  for (char& c : state)
    if (c != 'H' && c != 'L') c = 'x';
  return "GPI " + std::to_string(iPort) + " " + state;
}

}  // namespace skarvel
