#pragma once
// The PulseAudio back-end (PipeWire's pulse server too): every sink is a
// playback device, every source (sink monitors among them, as loopback
// inputs) a record device, and "PULSE:default" in each list follows the
// server's default, which the server itself keeps moving our stream to. The
// "PulseWatchThread" looks at the server's devices every 500 ms on the clock:
// devices that come and go enter and leave the lists while running, and the
// routings resolve again; a device that stays keeps its entries. An output
// whose server ran out of sound is logged at the next look with the count
// (not once per underrun); the device buffer ("bass" [General]
// "DeviceBuffer", 60 ms by default) is what keeps that from happening. An
// output whose thread the system refused realtime priority is told once per
// run, at the look after it opened, with what allows it.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/SimpleThread.h"
#include "Classes/objects/InstanceObject.h"
#include "Instance/services/AudioDevices.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/SoundDevice.h"
#include "platform/audio/Devices.h"

namespace skarvel {

inline constexpr const char* DEVICE_CLASS_PULSE = "PULSE";

class TBassPulseManager : public TUpdateObject {
  SKARVEL_CLASS(TBassPulseManager, TUpdateObject)

public:
  static constexpr int kWatchIntervalMs = 500;
  explicit TBassPulseManager(IInstanceData& iInstance);
  ~TBassPulseManager() override;

private:
  struct TEntries {
    std::shared_ptr<TBassSoundDevice> Device;
    std::vector<IAudioDevicePtr> Entries;
    std::string Name;
    audio::HDEVICE Opened = 0;  // the device whose underruns were counted
    uint64_t Underruns = 0;     // reported so far
  };
  // Brings the lists in line with what the server has; true when they changed.
  bool Update(const std::vector<audio::DeviceInfo>& iDevices);
  void Watch();
  // Logs, once per look, each output that ran out of sound since the last
  // look, with how often; the counts are the device's since it opened.
  void ReportUnderruns();
  // Logs once per run that an opened output runs without realtime priority.
  void ReportPriority();

  // By entry key: "out:" or "in:" and the device's name ("" for the default).
  std::map<std::string, TEntries> fKnown;
  std::unique_ptr<TSimpleThread> fWatchThread;
  bool fPriorityTold = false;
};

}  // namespace skarvel
