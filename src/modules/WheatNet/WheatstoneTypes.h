#pragma once
// What the WheatNet-IP remotes share: the mixer's input switches and their
// commands, the BLADE's logic ports (SLIO) and theirs, with their stored
// form, and the angle-bracket lines the system reports:
// "<INPUT_EVENT:<input>|<attribute>:<digit>>" from a mixer,
// "<SLIOEVENT:<slio>|LVL:<digit>>" and "<SLIO:<slio>|LVL:<digit>>" from a BLADE.
#include <array>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/objects/ConfigValues.h"

namespace skarvel {

constexpr int WHEATSTONE_MIXER_MAX_INPUT = 64;
constexpr int WHEATSTONE_BLADE_MAX_SLIO = 192;

enum TWheatstoneInputCommand { icChannelOn, icChannelOff, icCueOn, icCueOff };
SKARVEL_DESCRIBE_ENUM(TWheatstoneInputCommand, "ic", (icChannelOn, "Channel On"), (icChannelOff, "Channel Off"),
                      (icCueOn, "CUE On"), (icCueOff, "CUE Off"))
using TWheatstoneInputCommands = TSet<TWheatstoneInputCommand>;

// Commands by input 1..64 and switch; empty runs nothing.
struct TWheatNetMixerRemoteConfigData {
  std::array<std::array<std::string, icCueOff + 1>, WHEATSTONE_MIXER_MAX_INPUT> InputCommands{};
  bool operator==(const TWheatNetMixerRemoteConfigData&) const = default;

  // Out of range: empty.
  const std::string& Get(int iInput, TWheatstoneInputCommand iCommand) const;
  void Set(int iInput, TWheatstoneInputCommand iCommand, const std::string& iText);
  // "Input<n><key>" (Input5CueOff) for every command that is not empty.
  IConfigValuesPtr GetConfig() const;
  void SetConfig(const IConfigValuesPtr& iConfig);
  // The subscriptions a connection starts with: ON for inputs with a channel
  // command, CUE for inputs with a CUE command, input by input.
  std::vector<std::string> SubscriptionLines() const;
  // The command a reported switch runs; empty for inputs out of range and
  // attributes other than "ON" and "CUE" with 0 or 1.
  std::string EventCommand(int iInput, const std::string& iAttribute, int iValue) const;
};

// Commands by SLIO 1..192 and level (off, on).
struct TWheatNetBladeRemoteConfigData {
  std::array<std::array<std::string, 2>, WHEATSTONE_BLADE_MAX_SLIO> SLIOCommands{};
  bool operator==(const TWheatNetBladeRemoteConfigData&) const = default;

  const std::string& Get(int iSLIO, bool iOn) const;
  void Set(int iSLIO, bool iOn, const std::string& iText);
  // "SLIO<n>On" / "SLIO<n>Off" for every command that is not empty.
  IConfigValuesPtr GetConfig() const;
  void SetConfig(const IConfigValuesPtr& iConfig);
};

struct TWheatNetInputEvent {
  int Input = 0;  // 0 when the number does not fit an integer
  std::string Attribute;
  int Value = 0;
};
// "^<INPUT_EVENT:(\d+)\|(\S+):(\d)>$"
bool ParseWheatNetInputEvent(const std::string& iLine, TWheatNetInputEvent& oEvent);

enum TWheatNetSLIOReport { srNone, srEvent, srState };
// "^<SLIOEVENT:(\d+)\|LVL:(\d)>$" is an event, "^<SLIO:(\d+)\|LVL:(\d)>$" the
// answer to a query; the SLIO is 0 when its number does not fit an integer.
TWheatNetSLIOReport ParseWheatNetSLIOLine(const std::string& iLine, int& oSLIO, int& oLevel);

std::string WheatNetSubscribeSLIOLine(int iSLIO);  // <SLIOSUB:n|LVL:1>
std::string WheatNetQuerySLIOLine(int iSLIO);      // <SLIO:n?LVL>
std::string WheatNetSetSLIOLine(int iSLIO, bool iOn);  // <SLIO:n|LVL:1> or LVL:0

}  // namespace skarvel
