#pragma once
// The Livewire GPIO remote's settings and its line codec. A node reports the
// state of a GPO port as "GPO <port> <five pin letters>", H or L for a pin
// that changed to high or low and h or l for one that did not; GPI ports are
// set with "GPI <port> <five letters>", x leaving a pin as it is. Pins 1..5
// are named ON, OFF, PREV, START and STOP.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/remotes/PlayerConfigArray.h"

namespace skarvel {

struct TPlayoutConfig;

constexpr int AXIA_MAX_PORT = 24;
constexpr int AXIA_MAX_PIN = 5;

enum TAxiaPlayerOption { apoPFL, apoUsePause };
SKARVEL_DESCRIBE_ENUM(TAxiaPlayerOption, "apo", (apoPFL, "Automatic PFL switch"), (apoUsePause, "Use PAUSE/STOP"))
using TAxiaPlayerOptions = TSet<TAxiaPlayerOption>;

enum TAxiaPinLevel { aplLow, aplHigh };

// "ON", "OFF", "PREV", "START", "STOP" for pins 1..5.
std::string AxiaPinName(int iPin);
// "Low" or "High".
std::string AxiaLevelName(TAxiaPinLevel iLevel);

struct TAxiaPlayerConfig {
  int32_t GPIO = 0;  // the GPO port (1..24) that drives the player; 0: none
  TAxiaPlayerOptions Options{apoPFL, apoUsePause};
  bool operator==(const TAxiaPlayerConfig&) const = default;
};

// Commands by port 1..24, pin 1..5 and level; empty runs nothing.
class TAxiaEventCommands {
public:
  const std::string& Get(int iPort, int iPin, TAxiaPinLevel iLevel) const;
  // Ports and pins outside the ranges are ignored.
  void Set(int iPort, int iPin, TAxiaPinLevel iLevel, const std::string& iCommand);
  bool operator==(const TAxiaEventCommands&) const = default;

private:
  std::array<std::array<std::array<std::string, 2>, AXIA_MAX_PIN>, AXIA_MAX_PORT> fCommands{};
};

struct TAxiaRemoteConfigData {
  TPlayerConfigArray<TAxiaPlayerConfig> PlayerConfig{};
  TAxiaEventCommands Events;
  bool operator==(const TAxiaRemoteConfigData&) const = default;

  // "Player_<p>_<n>_GPIO" with the options "PFL" and "UsePause" for the
  // players the playout has; "<pin name><port><level name>" (START3Low) for
  // every command that is not empty.
  IConfigValuesPtr GetConfig(const TPlayoutConfig& iPlayoutConfig) const;
  void SetConfig(const TPlayoutConfig& iPlayoutConfig, const IConfigValuesPtr& iConfig);
};

// A GPO report: the port and one letter per pin.
struct TAxiaGPOReport {
  int Port = 0;
  std::string Pins;
};

// True for a line that starts "GPO", blanks, the port, blanks and five pin
// letters (what follows does not matter) with a port within 1..24.
bool ParseAxiaGPOLine(const std::string& iLine, TAxiaGPOReport& oReport);

// The commands a report runs, in order: for each pin that changed, its
// command for the level, then the player commands of every player on the
// port (playlist by playlist): START low starts, STOP low stops (or pauses),
// PREV switches the PFL of players that want it.
std::vector<std::string> AxiaReportCommands(const TAxiaRemoteConfigData& iConfig, const TPlayoutConfig& iPlayoutConfig,
                                            const TAxiaGPOReport& iReport);

// "GPI <port> <state>": the state's first five characters, padded with x,
// anything but H and L made x.
std::string AxiaGPILine(int iPort, const std::string& iState);

}  // namespace skarvel
