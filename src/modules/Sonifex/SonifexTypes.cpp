/*
 * Decodes console bytes and derives channel events. Feed keeps unfinished text between calls and
 * passes complete lines to ReadLine; Apply then updates the channel's fader and latch and returns
 * the events in the order they are to run. The result of Apply depends on earlier messages, so
 * they must be applied in the order received.
 */
#include "modules/Sonifex/SonifexTypes.h"

namespace skarvel {

std::string TSonifexS0RemoteConfigData::Key(int iChannel, TS0ChannelEvent iEvent) {
  return "Channel" + std::to_string(iChannel) + TEnum<TS0ChannelEvent>::ToKey(iEvent);
}

bool TS0LineReader::ReadLine(const std::string& iLine, TS0Message& oMessage) {
  if (iLine.size() != 3 || iLine[0] != '#' || iLine[2] < '1' || iLine[2] > '9') return false;
  switch (iLine[1]) {
    case 'b':
      oMessage.Kind = smPFLOn;
      break;
    case 'c':
      oMessage.Kind = smPFLOff;
      break;
    case '2':
      oMessage.Kind = smFaderOpen;
      break;
    case '3':
      oMessage.Kind = smFaderClose;
      break;
    case '1':
      oMessage.Kind = smStartButton;
      break;
    default:
      return false;
  }
  oMessage.Channel = iLine[2] - '0';
  return true;
}

std::vector<TS0Message> TS0LineReader::Feed(const std::string& iBytes) {
  std::vector<TS0Message> messages;
  fBuffer += iBytes;
  size_t start = 0;
  for (size_t end = fBuffer.find('\r'); end != std::string::npos; end = fBuffer.find('\r', start)) {
    TS0Message message;
    if (ReadLine(fBuffer.substr(start, end - start), message)) messages.push_back(message);
    start = end + 1;
  }
  // Consumed lines go in one step; after "#2" the buffer waits, and "3" with a carriage return
  // then gives fader open on channel 3.
  fBuffer.erase(0, start);
  if (fBuffer.size() > kMaxPending) fBuffer.clear();
  return messages;
}

std::vector<TS0ChannelEvent> TS0ChannelStates::Apply(const TS0Message& iMessage) {
  if (iMessage.Channel < 1 || iMessage.Channel > S0_CHANNEL_COUNT) return {};
  TChannel& channel = fChannels[static_cast<size_t>(iMessage.Channel - 1)];
  switch (iMessage.Kind) {
    case smPFLOn:
      return {cePFLOn};
    case smPFLOff:
      return {cePFLOff};
    case smFaderOpen:
      channel.FaderOpen = true;
      // With the latch set by a press while closed, opening the fader is the moment of starting.
      if (channel.StartLatched) return {ceFaderOpen, ceFaderStartOn};
      return {ceFaderOpen};
    case smFaderClose:
      channel.FaderOpen = false;
      if (channel.StartLatched) return {ceFaderClose, ceFaderStartOff};
      return {ceFaderClose};
    case smStartButton:
      // A press on an open fader cannot release the latch; each one reports a start again.
      if (channel.FaderOpen) {
        channel.StartLatched = true;
        return {ceStartButton, ceFaderStartOn};
      }
      channel.StartLatched = !channel.StartLatched;
      return {ceStartButton};
  }
  return {};
}

}  // namespace skarvel
