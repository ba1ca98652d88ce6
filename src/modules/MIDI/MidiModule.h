#pragma once
// The one owner of the computer's MIDI ports. It lists them at start-up,
// opens an input while anyone holds it, and tells its observers of every
// message from an open input as MSG_MIDI_MESSAGE or MSG_MIDI_SYSEX with the
// device number first, so each user picks its own device.
#include <memory>
#include <mutex>
#include <vector>

#include "Instance/core/Modules.h"
#include "modules/MIDI/MidiHandOff.h"
#include "modules/MIDI/MidiInterface.h"
#include "modules/MIDI/MidiPorts.h"

namespace skarvel {

class TLibraryMessageCapture;

class TMidiModule : public TModule, public virtual IMidiModule {
  SKARVEL_CLASS(TMidiModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("MIDI").Description("MIDI remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
  ~TMidiModule() override;

  // Before Initialize: ports other than the library's (tests). Without,
  // Initialize opens the API that "MIDI"/"General"/"API" names ("ALSA", "JACK").
  void SetPorts(std::unique_ptr<IMidiPorts> iPorts) { fPorts = std::move(iPorts); }

  void Initialize() override;
  void Finalize() override;

  IStringsPtr GetInputDevices() override;
  IStringsPtr GetOutputDevices() override;
  void AcquireInputDevice(int iDevice) override;
  void ReleaseInputDevice(int iDevice) override;
  void AcquireOutputDevice(int iDevice) override;
  void ReleaseOutputDevice(int iDevice) override;
  void MidiOut(int iDevice, uint8_t iStatus, uint8_t iData1, uint8_t iData2) override;
  void MidiOutSysEx(int iDevice, const std::string& iData) override;
  int GetSystemOutputDeviceCount() override;

  // How many users hold the device (tests, the monitor).
  int InputUseCount(int iDevice);
  int OutputUseCount(int iDevice);

private:
  struct TInputDevice {
    std::string Name;
    int UseCount = 0;
    // The port feeds the hand-off, which outlives it.
    std::unique_ptr<TMidiHandOff> HandOff;
    std::unique_ptr<IMidiInputPort> Port;
  };
  struct TOutputDevice {
    std::string Name;
    int UseCount = 0;
    std::unique_ptr<IMidiOutputPort> Port;
  };
  // On the device's hand-off thread.
  void DoMidiInput(int iDevice, std::span<const uint8_t> iMessage);
  void CloseInput(TInputDevice& ioDevice);
  void CheckDevice(int iDevice, size_t iCount);
  // The MIDI libraries' own messages, at Debug.
  void LogLibraryMessages(TLibraryMessageCapture& ioCapture);

  std::unique_ptr<IMidiPorts> fPorts;
  std::mutex fMutex;  // the tables' use counts and ports; never held by the driver's or the hand-off thread
  std::vector<TInputDevice> fInputs;
  std::vector<TOutputDevice> fOutputs;
};

}  // namespace skarvel
