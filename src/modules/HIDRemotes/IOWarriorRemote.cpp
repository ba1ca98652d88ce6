/*
 * Maps numbered pins to the bits of HID reports and back, pin p being bit p % 8 of byte p / 8,
 * with 0 meaning on. Incoming reports are compared with fInputState and each change yields a
 * configured command; SetPin changes fOutputSet and sends all ports at once. The reader thread and
 * callers share this state, the model and the active commands under fPinMutex.
 */
#include "modules/HIDRemotes/IOWarriorRemote.h"

#include <cstdio>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

TIOWarriorModelInfo IdentifyIOWarrior(int iVendorID, int iProductID) {
  TIOWarriorModelInfo info;
  if (iVendorID != 0x07C0) return info;
  const auto range = [&](int iFirst, int iLast) {
    for (int p = iFirst; p <= iLast; ++p) info.Pins.set(static_cast<size_t>(p));
  };
  switch (iProductID) {
    case 0x1501: info.Model = iow24, range(0, 15); break;
    case 0x1504: info.Model = iow28, range(0, 17), range(31, 31); break;
    case 0x1505: info.Model = iow28L, range(0, 16); break;
    case 0x1500: info.Model = iow40, range(0, 31); break;
    case 0x1503: info.Model = iow56, range(0, 49); break;
    case 0x1506: info.Model = iow100, range(0, 10), range(16, 83), range(86, 86), range(89, 90); break;
    default: return info;
  }
  int highest = 0;
  for (int p = 0; p < 256; ++p)
    if (info.Pins.test(static_cast<size_t>(p))) highest = p;
  // Counts up to the highest pin, gaps included: iow28 ends at pin 31, so 31 / 8 + 1 = 4 ports
  // although 18 to 30 are unused.
  info.PortCount = highest / 8 + 1;
  return info;
}

IConfigValuesPtr TIOWarriorRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseHIDRemote::DoGetConfig();
  for (int p = 0; p < IOWARRIOR_MAX_IOPIN_COUNT; ++p) {
    const auto& commands = fConfigData.Commands[static_cast<size_t>(p)];
    if (!commands[true].empty()) values->WriteString("On" + std::to_string(p), commands[true]);
    if (!commands[false].empty()) values->WriteString("Off" + std::to_string(p), commands[false]);
  }
  return values;
}

// A missing key reads as empty, which matches DoGetConfig leaving empty commands out and clears
// commands no longer configured.
void TIOWarriorRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseHIDRemote::DoSetConfig(iValues);
  for (int p = 0; p < IOWARRIOR_MAX_IOPIN_COUNT; ++p) {
    auto& commands = fConfigData.Commands[static_cast<size_t>(p)];
    commands[true] = iValues->ReadString("On" + std::to_string(p), "");
    commands[false] = iValues->ReadString("Off" + std::to_string(p), "");
  }
}

// Everything the reader needs is set before the base call, which starts it. An unknown model is
// logged but does not stop the switch-on; it has no pins.
void TIOWarriorRemote::DoTurnOn() {
  {
    std::lock_guard lock(fPinMutex);
    fInputState = {};
    fOutputSet = {};
    fModel = IdentifyIOWarrior(fVendorID, fProductID);
    fActiveCommands = fConfigData.Commands;
  }
  if (fModel.Model == iowUnknown) {
    char text[96];
    std::snprintf(text, sizeof text, "Unable to identify IOWarrior model %.4x/%.4x", fVendorID & 0xFFFF,
                  fProductID & 0xFFFF);
    if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, text);
  }
  TBaseHIDRemote::DoTurnOn();
}

void TIOWarriorRemote::DoTurnOff() {
  {
    std::lock_guard lock(fPinMutex);
    // With no pins and no ports, late reports change nothing and GetPin and SetPin throw.
    fModel = {};
  }
  TBaseHIDRemote::DoTurnOff();
}

void TIOWarriorRemote::SetConfigData(const TIOWarriorRemoteConfigData& iValue) {
  WriteField(fConfigData, iValue);
  std::lock_guard lock(fPinMutex);
  // The reader uses this copy, so new commands apply without switching off and on.
  fActiveCommands = iValue.Commands;
}

// Call with fPinMutex held.
void TIOWarriorRemote::CheckPin(int iPin) {
  if (!fModel.Pins.test(static_cast<size_t>(iPin))) throw Exception("Invalid pin number");
}

bool TIOWarriorRemote::GetPin(uint8_t iPin) {
  std::lock_guard lock(fPinMutex);
  CheckPin(iPin);
  return fInputState[iPin];
}

void TIOWarriorRemote::SetPin(uint8_t iPin, bool iValue) {
  std::lock_guard lock(fPinMutex);
  CheckPin(iPin);
  // Kept even if the device is away; DoDeviceReturned sends it later.
  fOutputSet[iPin] = iValue;
  WriteOutputs();
}

// Call with fPinMutex held. Outputs 0 and 9 on a two-port board give 0xFE 0xFD; the other pins
// stay at 1.
void TIOWarriorRemote::WriteOutputs() {
  if (fModel.PortCount == 0) return;
  THIDBytes report(static_cast<size_t>(fModel.PortCount), 0xFF);
  for (size_t p = 0; p < report.size() * 8; ++p)
    if (fOutputSet[p]) report[p / 8] = static_cast<uint8_t>(report[p / 8] & ~(1u << (p % 8)));
  WriteReport(0, report);
}

void TIOWarriorRemote::DoDeviceReturned() {
  // A board that was away lost its outputs.
  std::lock_guard lock(fPinMutex);
  WriteOutputs();
}

void TIOWarriorRemote::DoDataReceived(const THIDBytes& iData) {
  std::vector<std::string> commands;
  {
    std::lock_guard lock(fPinMutex);
    if (iData.size() < static_cast<size_t>(fModel.PortCount)) return;
    for (int p = 0; p < fModel.PortCount * 8; ++p) {
      const auto pin = static_cast<size_t>(p);
      if (!fModel.Pins.test(pin) || fOutputSet[pin]) continue;
      // A first byte of 0xFB has bit 2 clear: pin 2 is on and, if it was off, its "On" command
      // runs.
      const bool low = !(iData[pin / 8] >> (pin % 8) & 1);
      if (low == fInputState[pin]) continue;
      fInputState[pin] = low;
      // The iow100 has a pin 90, one past the end of the command table.
      if (pin < fActiveCommands.size()) commands.push_back(fActiveCommands[pin][low]);
    }
  }
  // Run after the lock is released, since a command may lead back to SetPin, which takes the same
  // mutex.
  for (const auto& command : commands) ExecuteCommand(command);
}

}  // namespace skarvel
