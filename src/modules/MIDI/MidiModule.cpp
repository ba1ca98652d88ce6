#include "modules/MIDI/MidiModule.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/core/LibraryMessages.h"
#include "modules/MIDI/MidiRemote.h"
#include "modules/MIDI/MidiScriptPlugins.h"
#include "modules/MIDI/RodecasterRemotes.h"

namespace skarvel {

void TMidiModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TMidiRemote>(IRemote::IID, 0);
  d.ProvidesClass<TMidiCommand>(IMidiCommand::IID, 0);
  d.ProvidesClass<TMidiCommandList>(IMidiCommandList::IID, 0);
  d.ProvidesClass<TRodecasterProRemote>(IRemote::IID, 0);
  d.ProvidesClass<TRodecasterPro2Remote>(IRemote::IID, 0);
  d.ProvidesClass<TRodecasterDuoRemote>(IRemote::IID, 0);
  d.ProvidesClass<TMidiScriptPlugin>(IScriptPlugin::IID, 0);
  d.ProvidesClass<TMidiNotificationScriptPlugin>(INotificationScriptPlugin::IID, 0);
}

TMidiModule::~TMidiModule() {
  // Ports close before the callbacks' target goes.
  for (auto& device : fInputs) CloseInput(device);
  fInputs.clear();
  fOutputs.clear();
}

void TMidiModule::CloseInput(TInputDevice& ioDevice) {
  // The port first: its driver feeds the hand-off, which then delivers the rest.
  ioDevice.Port.reset();
  ioDevice.HandOff.reset();
}

void TMidiModule::Initialize() {
  TModule::Initialize();
  auto log = Instance().GetSystemLog();
  std::vector<std::string> inputs, outputs;
  {
    TLibraryMessageCapture libraryMessages;
    try {
      if (!fPorts) {
        auto config = Instance().GetConfig();
        const std::string api = config ? config->ReadString("MIDI", "General", "API", "") : "";
        fPorts = CreateMidiPorts(api, "Skarvel");
      }
      inputs = fPorts->InputNames();
      outputs = fPorts->OutputNames();
    } catch (const std::exception& e) {
      // MIDI is optional: a computer without a MIDI system runs on, with no devices.
      if (log) log->Log(lcInfo, std::string("MIDI devices not available: ") + e.what());
    }
    LogLibraryMessages(libraryMessages);
  }
  std::lock_guard lock(fMutex);
  fInputs.clear();
  fOutputs.clear();
  for (auto& name : inputs) fInputs.push_back({std::move(name), 0, nullptr, nullptr});
  for (auto& name : outputs) fOutputs.push_back({std::move(name), 0, nullptr});
}

void TMidiModule::LogLibraryMessages(TLibraryMessageCapture& ioCapture) {
  skarvel::LogLibraryMessages(ioCapture, Instance().GetSystemLog(), "MIDI: ");
}

void TMidiModule::Finalize() {
  std::vector<TInputDevice> closing;
  {
    std::lock_guard lock(fMutex);
    for (auto& device : fInputs) {
      closing.push_back({device.Name, 0, std::move(device.HandOff), std::move(device.Port)});
      device.UseCount = 0;
    }
  }
  for (auto& device : closing) CloseInput(device);
  TModule::Finalize();
}

namespace {
IStringsPtr MidiDeviceNames(const auto& iDevices) {
  auto result = TStringsAdapter::Create();
  for (const auto& device : iDevices) result->Add(device.Name);
  return result;
}
}  // namespace

IStringsPtr TMidiModule::GetInputDevices() {
  std::lock_guard lock(fMutex);
  return MidiDeviceNames(fInputs);
}

IStringsPtr TMidiModule::GetOutputDevices() {
  std::lock_guard lock(fMutex);
  return MidiDeviceNames(fOutputs);
}

void TMidiModule::CheckDevice(int iDevice, size_t iCount) {
  if (iDevice < 0 || static_cast<size_t>(iDevice) >= iCount) throw Exception("Invalid device");
}

void TMidiModule::AcquireInputDevice(int iDevice) {
  std::lock_guard lock(fMutex);
  CheckDevice(iDevice, fInputs.size());
  auto& device = fInputs[static_cast<size_t>(iDevice)];
  if (device.UseCount == 0) {
    auto handOff = std::make_unique<TMidiHandOff>(
        [this, iDevice](std::span<const uint8_t> iMessage) { DoMidiInput(iDevice, iMessage); },
        [this, iDevice](uint64_t iCount) {
          if (auto log = Instance().GetSystemLog())
            log->Log(lcWarning, "MIDI device " + std::to_string(iDevice) + ": " + std::to_string(iCount) +
                                    " messages dropped, more came than could be handled");
        },
        "MIDI Input " + std::to_string(iDevice));
    // The driver's thread only copies into the hand-off: no lock, no allocation there.
    TMidiHandOff* target = handOff.get();
    TLibraryMessageCapture libraryMessages;
    try {
      device.Port = fPorts->OpenInput(iDevice, [target](std::span<const uint8_t> iMessage) { target->Push(iMessage); });
    } catch (...) {
      LogLibraryMessages(libraryMessages);
      throw;
    }
    LogLibraryMessages(libraryMessages);
    device.HandOff = std::move(handOff);
  }
  ++device.UseCount;
}

void TMidiModule::ReleaseInputDevice(int iDevice) {
  TInputDevice closing;
  {
    std::lock_guard lock(fMutex);
    CheckDevice(iDevice, fInputs.size());
    auto& device = fInputs[static_cast<size_t>(iDevice)];
    if (device.UseCount <= 0) AssertionFailure(__FILE__, __LINE__, "MIDI device released more often than acquired");
    if (--device.UseCount == 0) {
      closing.Port = std::move(device.Port);
      closing.HandOff = std::move(device.HandOff);
    }
  }
  // Closed outside the lock: closing waits for the driver's and the hand-off
  // thread, which must not wait for us.
  CloseInput(closing);
}

void TMidiModule::AcquireOutputDevice(int iDevice) {
  std::lock_guard lock(fMutex);
  CheckDevice(iDevice, fOutputs.size());
  auto& device = fOutputs[static_cast<size_t>(iDevice)];
  if (device.UseCount == 0) {
    TLibraryMessageCapture libraryMessages;
    try {
      device.Port = fPorts->OpenOutput(iDevice);
    } catch (const std::exception& e) {
      LogLibraryMessages(libraryMessages);
      throw Exception("MidiOutOpen (device " + std::to_string(iDevice) + "): Error " + e.what());
    }
    LogLibraryMessages(libraryMessages);
  }
  ++device.UseCount;
}

void TMidiModule::ReleaseOutputDevice(int iDevice) {
  std::lock_guard lock(fMutex);
  CheckDevice(iDevice, fOutputs.size());
  auto& device = fOutputs[static_cast<size_t>(iDevice)];
  if (device.UseCount <= 0) AssertionFailure(__FILE__, __LINE__, "MIDI device released more often than acquired");
  if (--device.UseCount == 0) device.Port.reset();
}

void TMidiModule::MidiOut(int iDevice, uint8_t iStatus, uint8_t iData1, uint8_t iData2) {
  std::lock_guard lock(fMutex);
  CheckDevice(iDevice, fOutputs.size());
  auto& device = fOutputs[static_cast<size_t>(iDevice)];
  if (!device.Port) throw Exception("MIDI device not open");
  device.Port->Send({iStatus, iData1, iData2});
}

void TMidiModule::MidiOutSysEx(int iDevice, const std::string& iData) {
  std::lock_guard lock(fMutex);
  CheckDevice(iDevice, fOutputs.size());
  if (iData.empty()) throw Exception("Empty system-exclusive message");
  auto& device = fOutputs[static_cast<size_t>(iDevice)];
  if (!device.Port) throw Exception("MIDI device not open");
  device.Port->Send(TMidiBytes(iData.begin(), iData.end()));
}

int TMidiModule::GetSystemOutputDeviceCount() {
  std::lock_guard lock(fMutex);
  if (!fPorts) return 0;
  TLibraryMessageCapture libraryMessages;
  int count = 0;
  try {
    count = static_cast<int>(fPorts->OutputNames().size());
  } catch (const std::exception&) {
    // a MIDI system that went away has no devices
  }
  LogLibraryMessages(libraryMessages);
  return count;
}

int TMidiModule::InputUseCount(int iDevice) {
  std::lock_guard lock(fMutex);
  CheckDevice(iDevice, fInputs.size());
  return fInputs[static_cast<size_t>(iDevice)].UseCount;
}

int TMidiModule::OutputUseCount(int iDevice) {
  std::lock_guard lock(fMutex);
  CheckDevice(iDevice, fOutputs.size());
  return fOutputs[static_cast<size_t>(iDevice)].UseCount;
}

void TMidiModule::DoMidiInput(int iDevice, std::span<const uint8_t> iMessage) {
  // The hand-off thread: nothing may escape it.
  try {
    if (iMessage.front() == 0xF0) {
      NotifyObserversData(MSG_MIDI_SYSEX, MakeVariantArray({iDevice, std::string(iMessage.begin(), iMessage.end())}));
    } else {
      const auto byte = [&](size_t i) { return static_cast<int>(i < iMessage.size() ? iMessage[i] : 0); };
      NotifyObserversData(MSG_MIDI_MESSAGE, MakeVariantArray({iDevice, byte(0), byte(1), byte(2)}));
    }
  } catch (const std::exception& e) {
    try {
      if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("MIDI event error: ") + e.what());
    } catch (...) {
    }
  }
}

}  // namespace skarvel
