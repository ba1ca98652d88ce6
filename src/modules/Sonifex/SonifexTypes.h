#pragma once
// The Sonifex S0 console's serial messages and the channel events a remote
// derives from them. The console sends one line per key or fader change,
// "#" + a letter or digit for the kind + the channel digit, ended by a
// carriage return; nothing is ever sent to it.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"

namespace skarvel {

enum TS0ChannelEvent { ceFaderStartOn, ceFaderStartOff, cePFLOn, cePFLOff, ceFaderOpen, ceFaderClose, ceStartButton };
SKARVEL_DESCRIBE_ENUM(TS0ChannelEvent, "ce", (ceFaderStartOn, "Fader+Start on"), (ceFaderStartOff, "Fader+Start off"),
                      (cePFLOn, "PFL on"), (cePFLOff, "PFL off"), (ceFaderOpen, "Fader open"),
                      (ceFaderClose, "Fader close"), (ceStartButton, "Start button"))

constexpr int S0_CHANNEL_COUNT = 9;
constexpr int S0_EVENT_COUNT = ceStartButton + 1;

// One command text per channel 1..9 (index 0 is channel 1) and event.
struct TSonifexS0RemoteConfigData {
  std::array<std::array<std::string, S0_EVENT_COUNT>, S0_CHANNEL_COUNT> ChannelCommands{};
  bool operator==(const TSonifexS0RemoteConfigData&) const = default;
  std::string& Command(int iChannel, TS0ChannelEvent iEvent) {
    return ChannelCommands.at(static_cast<size_t>(iChannel - 1)).at(static_cast<size_t>(iEvent));
  }
  const std::string& Command(int iChannel, TS0ChannelEvent iEvent) const {
    return ChannelCommands.at(static_cast<size_t>(iChannel - 1)).at(static_cast<size_t>(iEvent));
  }
  // The stored key of a command: "Channel3FaderOpen".
  static std::string Key(int iChannel, TS0ChannelEvent iEvent);
};

// What one console line says.
enum TS0MessageKind { smPFLOn, smPFLOff, smFaderOpen, smFaderClose, smStartButton };
struct TS0Message {
  TS0MessageKind Kind = smPFLOn;
  int Channel = 0;  // 1..9
  bool operator==(const TS0Message&) const = default;
};

// Cuts the received bytes into lines at each carriage return and reads the
// lines the console sends; other lines (a line feed left before a line,
// other letters, two digits, channel 0) are passed over silently.
class TS0LineReader {
 public:
  // Text kept without a carriage return; beyond it the kept text is dropped
  // (a line that never ends is noise, not a message).
  static constexpr size_t kMaxPending = 4096;

  // The messages of the lines that the bytes complete, in order.
  std::vector<TS0Message> Feed(const std::string& iBytes);
  void Clear() { fBuffer.clear(); }
  const std::string& Pending() const { return fBuffer; }
  // The message of one line without its carriage return; false for none.
  static bool ReadLine(const std::string& iLine, TS0Message& oMessage);

 private:
  std::string fBuffer;
};

// The per-channel state that turns messages into channel events: whether the
// fader is open and whether the start is latched. The latch follows the
// start button: pressed with the fader open it latches (and starts); pressed
// with the fader closed it toggles; closing the fader leaves it as it is.
class TS0ChannelStates {
 public:
  std::vector<TS0ChannelEvent> Apply(const TS0Message& iMessage);
  void Clear() { fChannels = {}; }
  bool FaderOpen(int iChannel) const { return fChannels.at(static_cast<size_t>(iChannel - 1)).FaderOpen; }
  bool StartLatched(int iChannel) const { return fChannels.at(static_cast<size_t>(iChannel - 1)).StartLatched; }

 private:
  struct TChannel {
    bool FaderOpen = false, StartLatched = false;
  };
  std::array<TChannel, S0_CHANNEL_COUNT> fChannels{};
};

}  // namespace skarvel
