/*
 * Listens to a serial port and runs the configured command for each console event. Turning on
 * opens the port with this remote's message handle; arriving messages yield bytes, the reader
 * makes events of them, and each event picks a command by number and state. The commands are
 * stored next to the base remote's own config values.
 */
#include "modules/DRDesks/AirlabRemote.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/services/PlayoutLayout.h"

namespace skarvel {

namespace {

// Index 2 with iOn 1 and "Channel" gives "Channel3On"; keys count from 1, the arrays from 0.
std::string AirlabKey(const char* iWhat, size_t iIndex, size_t iOn) {
  return iWhat + std::to_string(iIndex + 1) + (iOn ? "On" : "Off");
}

template <size_t N>
void WriteAirlabCommands(const IConfigValuesPtr& iValues, const char* iWhat,
                         const std::array<std::array<std::string, 2>, N>& iCommands) {
  for (size_t i = 0; i < N; ++i)
    for (size_t on : {1u, 0u})
      if (!iCommands[i][on].empty()) iValues->WriteString(AirlabKey(iWhat, i, on), iCommands[i][on]);
}

// Assigns every entry, so a command whose key is absent is cleared instead of surviving from the
// previous config.
template <size_t N>
void ReadAirlabCommands(const IConfigValuesPtr& iValues, const char* iWhat,
                        std::array<std::array<std::string, 2>, N>& oCommands) {
  for (size_t i = 0; i < N; ++i)
    for (size_t on : {1u, 0u}) oCommands[i][on] = iValues->ReadString(AirlabKey(iWhat, i, on), "");
}

}  // namespace

IConfigValuesPtr TAirlabRemoteConfigData::GetConfig(const TPlayoutConfig&) const {
  IConfigValuesPtr values = TConfigStringList::Create();
  WriteAirlabCommands(values, "Channel", ChannelCommands);
  WriteAirlabCommands(values, "OnAir", OnAirCommands);
  return values;
}

void TAirlabRemoteConfigData::SetConfig(const IConfigValuesPtr& iValues) {
  ReadAirlabCommands(iValues, "Channel", ChannelCommands);
  ReadAirlabCommands(iValues, "OnAir", OnAirCommands);
}

void TAirlabRemote::SetConfigData(const TAirlabRemoteConfigData& iValue) {
  ReplaceSettingsRecord(fConfigData, iValue, [] {});
}

IConfigValuesPtr TAirlabRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseRemote::DoGetConfig();
  values->Merge(fConfigData.GetConfig(GetPlayoutConfig()));
  return values;
}

void TAirlabRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseRemote::DoSetConfig(iValues);
  fConfigData.SetConfig(iValues);
}

void TAirlabRemote::DoTurnOn() {
  // The port comes first, so an exception from opening it leaves the base class's turn-on undone.
  fComPort.Open(Instance(), fPort, GetMessageHandle());
  TBaseRemote::DoTurnOn();
}

void TAirlabRemote::DoTurnOff() {
  fComPort.Release(GetMessageHandle());
  // Drops a half-received frame, which would otherwise be joined to the first bytes after the next
  // turn-on.
  fReader.Clear();
  TBaseRemote::DoTurnOff();
}

void TAirlabRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseRemote::DoProcessMessage(iMessage);
  std::string bytes;
  // TakeData comes last in the test, so a disabled or inactive remote never takes bytes into the
  // reader.
  if (!fEnabled || !fActive || !fComPort.TakeData(iMessage, bytes)) return;
  for (const TAirlabEvent& event : fReader.Feed(bytes)) {
    // One message may hold several frames, whose commands run in order of arrival. Event numbers
    // start at 1, hence the subtraction.
    const auto& commands = event.Kind == aekChannel ? fConfigData.ChannelCommands[static_cast<size_t>(event.Number - 1)]
                                                    : fConfigData.OnAirCommands[static_cast<size_t>(event.Number - 1)];
    ExecuteCommand(commands[event.On]);
  }
}

std::string TAirlabRemote::DoGetCaption() {
  return GetObjectClassDescription() + " (" + SerialPortDevice(Instance().GetConfig().get(), fPort) + ")";
}

}  // namespace skarvel
