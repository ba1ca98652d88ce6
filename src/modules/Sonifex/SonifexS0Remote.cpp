/*
 * Runs the user's command for each channel event of the console: the reader turns bytes into
 * messages, the channel states turn messages into events, and the event with its channel selects
 * the command. The same record is saved and loaded with one key per command.
 */
#include "modules/Sonifex/SonifexS0Remote.h"

#include "Classes/objects/ConfigValues.h"

namespace skarvel {

void TSonifexS0Remote::SetConfigData(const TSonifexS0RemoteConfigData& iValue) {
  ReplaceSettingsRecord(fConfigData, iValue, [] {});
}

IConfigValuesPtr TSonifexS0Remote::DoGetConfig() {
  IConfigValuesPtr values = TBaseComPortRemote::DoGetConfig();
  for (int channel = 1; channel <= S0_CHANNEL_COUNT; ++channel)
    for (int event = 0; event < S0_EVENT_COUNT; ++event) {
      const auto e = static_cast<TS0ChannelEvent>(event);
      const std::string& command = fConfigData.Command(channel, e);
      // Unset commands are left out; loading reads a missing key as empty, so nothing is lost.
      if (!command.empty()) values->WriteString(TSonifexS0RemoteConfigData::Key(channel, e), command);
    }
  return values;
}

void TSonifexS0Remote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseComPortRemote::DoSetConfig(iValues);
  for (int channel = 1; channel <= S0_CHANNEL_COUNT; ++channel)
    for (int event = 0; event < S0_EVENT_COUNT; ++event) {
      const auto e = static_cast<TS0ChannelEvent>(event);
      fConfigData.Command(channel, e) = iValues->ReadString(TSonifexS0RemoteConfigData::Key(channel, e), "");
    }
}

void TSonifexS0Remote::DoTurnOn() {
  // A half line from the last session must not join the first new bytes.
  fReader.Clear();
  TBaseComPortRemote::DoTurnOn();
  fChannels.Clear();
}

void TSonifexS0Remote::DoDataReceived(const std::string& iBytes) {
  for (const TS0Message& message : fReader.Feed(iBytes))
    for (TS0ChannelEvent event : fChannels.Apply(message)) ExecuteCommand(fConfigData.Command(message.Channel, event));
}

}  // namespace skarvel
