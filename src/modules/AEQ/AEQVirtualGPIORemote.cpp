#include "modules/AEQ/AEQVirtualGPIORemote.h"

#include <string_view>

#include "Classes/objects/ConfigValues.h"

namespace skarvel {

namespace {

constexpr std::string_view kAEQHeader = "AEQ_RUN:";
constexpr size_t kAEQDatagramSize = 10;

std::string AEQCommandKey(size_t iGPIO, bool iOn) { return "GPI" + std::to_string(iGPIO) + (iOn ? "On" : "Off"); }

}  // namespace

TAEQVirtualGPIORemote::TAEQVirtualGPIORemote(IInstanceData& iInstance) : TBaseUDPServerRemote(iInstance) {
  fPort = 2001;
}

void TAEQVirtualGPIORemote::SetConfigData(const TAEQVirtualGPIOConfigData& iValue) {
  ReplaceSettingsRecord(fConfigData, iValue, [this] { fActiveConfig.Set(fConfigData); });
}

IConfigValuesPtr TAEQVirtualGPIORemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseUDPServerRemote::DoGetConfig();
  for (size_t gpio = 0; gpio < fConfigData.GPICommands.size(); ++gpio)
    for (bool on : {true, false}) {
      const std::string& command = fConfigData.GPICommands[gpio][on];
      if (!command.empty()) values->WriteString(AEQCommandKey(gpio, on), command);
    }
  return values;
}

void TAEQVirtualGPIORemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseUDPServerRemote::DoSetConfig(iValues);
  for (size_t gpio = 0; gpio < fConfigData.GPICommands.size(); ++gpio)
    for (bool on : {true, false}) fConfigData.GPICommands[gpio][on] = iValues->ReadString(AEQCommandKey(gpio, on), "");
  fActiveConfig.Set(fConfigData);
}

void TAEQVirtualGPIORemote::DoUDPRead(const TUDPDatagram& iDatagram) {
  const std::string& bytes = iDatagram.Bytes;
  if (bytes.size() != kAEQDatagramSize || std::string_view(bytes).substr(0, kAEQHeader.size()) != kAEQHeader) return;
  const auto gpio = static_cast<uint8_t>(bytes[8]);
  const bool on = static_cast<uint8_t>(bytes[9]) == 1;
  if (fGPIState[gpio] == on) return;
  fGPIState[gpio] = on;
  ExecuteCommand(fActiveConfig.Get()->GPICommands[gpio][on]);
}

}  // namespace skarvel
