#pragma once
// Inside of the sound devices: what every back-end shares (the output pull,
// the input ring, the loss report) and what each one provides.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/Channel.h"
#include "platform/audio/Devices.h"

namespace skarvel::audio::detail {

// Interleaved float samples from the device's thread to whoever renders the
// input stream: one producer, one consumer, preallocated, no lock.
class InputRing {
public:
  explicit InputRing(size_t iSamples);
  // Producer. Returns the samples that found no room (dropped).
  size_t Push(const float* iData, size_t iSamples);
  // Producer: one frame at a time from separate channel buffers.
  size_t PushPlanar(const float* const* iPlanes, size_t iChans, size_t iFrames);
  // Consumer.
  size_t Pop(float* oData, size_t iSamples);
  size_t Size() const;

private:
  std::vector<float> fData;
  size_t fMask;
  std::atomic<uint64_t> fWritten{0};
  std::atomic<uint64_t> fRead{0};
};

class Device {
public:
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Back-end: open (called once, before anything else), start and stop the
  // device's thread, name the ports.
  virtual bool Open(const std::string& iId, const std::string& iClient, DWORD iFreq, DWORD iFlags) = 0;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  virtual std::vector<std::string> Ports(bool iOutput) = 0;

  // Control side, the table's: made after Open, freed before the back-end closes.
  bool MakeInput();
  void FreeInput();

  DeviceInfo Info;
  DWORD Outputs = 0;
  DWORD Inputs = 0;
  DWORD Freq = 0;
  HDEVICE Handle = 0;
  HSTREAM InputStream = 0;
  // Set while stopped; the device's thread reads them while running.
  ChannelPtr OutputChannel;
  ChannelPtr PullChannel;
  std::atomic<bool> Running{false};
  std::atomic<bool> Lost{false};
  DEVICELOSTPROC LostProc = nullptr;
  void* LostUser = nullptr;
  std::atomic<uint64_t> Dropped{0};
  std::atomic<uint64_t> Underruns{0};  // counted by the back-end's thread
  std::atomic<DWORD> Priority{0};      // DEVICE_PRIORITY_*, set by the back-end's thread

  // The durations of the latest process calls, for back-ends that time them
  // (JACK, PulseAudio's output): the device's thread writes them, any
  // thread reads them.
  static constexpr size_t kProcessTimes = size_t{1} << 16;
  // Microseconds, oldest first: the latest kProcessTimes at most.
  std::vector<uint32_t> ProcessTimes() const;

protected:
  Device(DWORD iOutputs, DWORD iInputs);

  // Device thread: fills iFrames interleaved frames of the output channel
  // (silence where it gives nothing); false once the channel has ended.
  bool RenderOutput(float* oInterleaved, int64_t iFrames) noexcept;
  // Device thread: what was recorded, then the pull channel's render.
  void TakeInput(const float* const* iPlanes, int64_t iFrames) noexcept;
  void TakeInputInterleaved(const float* iInterleaved, int64_t iFrames) noexcept;
  // Back-end thread, once: the server went away.
  void ReportLost() noexcept;
  // Control side, before the device starts: makes room for the times.
  void TimeProcessCalls();
  // Device thread: one process call took iMicroseconds.
  void NoteProcessTime(uint32_t iMicroseconds) noexcept;

  // Scratch for the pull channel's render; the back-end sizes it before start.
  std::vector<float> fPullScratch;

private:
  void Pull(int64_t iFrames) noexcept;
  static DWORD InputProc(HSTREAM iHandle, void* iBuffer, DWORD iLength, void* iUser);
  std::unique_ptr<InputRing> fRing;  // made with the input
  std::unique_ptr<std::atomic<uint32_t>[]> fProcessTimes;  // a ring of kProcessTimes
  std::atomic<uint64_t> fProcessCount{0};
};

// Back-end factories and descriptions.
std::unique_ptr<Device> NewJackDevice(DWORD iOutputs, DWORD iInputs);
bool JackGetInfo(const std::string& iId, DeviceInfo* oInfo);
std::unique_ptr<Device> NewPulseDevice(DWORD iOutputs, DWORD iInputs);
std::unique_ptr<Device> NewAlsaDevice(DWORD iOutputs, DWORD iInputs);
bool AlsaList(std::vector<DeviceInfo>& oDevices);
bool PulseList(std::vector<DeviceInfo>& oDevices);

}  // namespace skarvel::audio::detail
