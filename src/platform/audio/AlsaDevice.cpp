// ALSA through PortAudio: a callback stream on one PCM; PortAudio's thread
// pulls the output and hands over the input, one buffer at a time.
#include <portaudio.h>

#include <string>

#include "platform/audio/DeviceBase.h"

namespace skarvel::audio::detail {
namespace {

// PortAudio counts its initialisations: each user holds one.
class AlsaPortAudio {
public:
  AlsaPortAudio() : fOk(Pa_Initialize() == paNoError) {}
  // Only a successful Pa_Initialize may be balanced by Pa_Terminate.
  ~AlsaPortAudio() {
    if (fOk) Pa_Terminate();
  }
  // A copy would terminate twice for one initialisation.
  AlsaPortAudio(const AlsaPortAudio&) = delete;
  AlsaPortAudio& operator=(const AlsaPortAudio&) = delete;
  bool Ok() const { return fOk; }

private:
  bool fOk;
};

std::vector<std::string> AlsaChannelNames(int iCount) {
  std::vector<std::string> out;
  for (int k = 1; k <= iCount; ++k) out.push_back(std::to_string(k));
  return out;
}

// The ALSA devices as PortAudio lists them, with their PortAudio index.
std::vector<std::pair<PaDeviceIndex, DeviceInfo>> AlsaDevices() {
  std::vector<std::pair<PaDeviceIndex, DeviceInfo>> out;
  // Negative when PortAudio has no ALSA support or is not initialised; the list is then empty.
  const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
  if (alsa < 0) return out;
  const PaHostApiInfo* api = Pa_GetHostApiInfo(alsa);
  for (int i = 0; i < api->deviceCount; ++i) {
    // Turns the position within ALSA into PortAudio's global device index, which opening a stream
    // requires.
    const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(alsa, i);
    const PaDeviceInfo* d = Pa_GetDeviceInfo(index);
    if (!d) continue;
    DeviceInfo info;
    // The name doubles as the id, and Open finds the device by it.
    info.id = info.name = d->name;
    info.freq = static_cast<DWORD>(d->defaultSampleRate);
    info.flags = index == api->defaultOutputDevice || index == api->defaultInputDevice ? DEVICE_DEFAULT : 0;
    info.outputNames = AlsaChannelNames(d->maxOutputChannels);
    info.inputNames = AlsaChannelNames(d->maxInputChannels);
    out.emplace_back(index, std::move(info));
  }
  return out;
}

class AlsaDevice final : public Device {
public:
  AlsaDevice(DWORD iOutputs, DWORD iInputs) : Device(iOutputs, iInputs) {}
  ~AlsaDevice() override {
    // The callback holds a raw pointer to this object, so the stream must be stopped and closed
    // before the members go. fPortAudio is destroyed after this body, which keeps PortAudio
    // initialised until then.
    Stop();
    if (fStream) Pa_CloseStream(fStream);
  }

  bool Open(const std::string& iId, const std::string&, DWORD iFreq, DWORD) override {
    if (!fPortAudio.Ok()) return Fail(ERROR_INIT, false);
    PaDeviceIndex index = paNoDevice;
    for (auto& [i, info] : AlsaDevices())
      if (info.id == iId) {
        index = i;
        Info = std::move(info);
      }
    if (index == paNoDevice) return Fail(ERROR_DEVICE, false);
    const PaDeviceInfo* d = Pa_GetDeviceInfo(index);
    if (Outputs > static_cast<DWORD>(d->maxOutputChannels) || Inputs > static_cast<DWORD>(d->maxInputChannels))
      return Fail(ERROR_SPEAKER, false);
    // A rate of 0 asks for the device's default.
    Freq = iFreq ? iFreq : Info.freq;
    // paFloat32 without the non-interleaved flag gives interleaved samples, as Callback expects.
    PaStreamParameters out{index, static_cast<int>(Outputs), paFloat32, d->defaultLowOutputLatency, nullptr};
    PaStreamParameters in{index, static_cast<int>(Inputs), paFloat32, d->defaultLowInputLatency, nullptr};
    // 48000 Hz gives 480 frames; 11025 Hz is rounded down to 110.
    fPeriod = Freq / 100;  // 10 ms
    Info.period = fPeriod;
    // PortAudio wants a null pointer for an unused direction, not zero channels. The callback then
    // gets null for that direction too.
    if (Pa_OpenStream(&fStream, Inputs ? &in : nullptr, Outputs ? &out : nullptr, Freq, fPeriod, paNoFlag,
                      &AlsaDevice::Callback, this) != paNoError) {
      // Keeps Stop and the destructor away from a stream that was never opened.
      fStream = nullptr;
      return Fail(ERROR_FORMAT, false);
    }
    return true;
  }

  bool Start() override {
    // Room for one period: 480 frames of 2 channels make 960 floats.
    if (PullChannel) fPullScratch.assign(static_cast<size_t>(fPeriod) * PullChannel->Chans, 0.0f);
    // After the callback returns paComplete the stream is inactive but not yet stopped, and
    // PortAudio starts only a stopped stream.
    if (Pa_IsStreamStopped(fStream) == 0) Pa_StopStream(fStream);  // ended by its output
    // Set before the start, because the callback may run and clear it before Pa_StartStream
    // returns; setting it afterwards would undo that.
    Running.store(true);
    if (Pa_StartStream(fStream) != paNoError) {
      Running.store(false);
      return Fail(ERROR_START, false);
    }
    return true;
  }

  void Stop() override {
    // The exchange lets only one caller stop the stream. When the output has ended by itself
    // Running is already false, and the stream is left to the next Start or the destructor.
    if (!Running.exchange(false) || !fStream) return;
    Pa_StopStream(fStream);
  }

  std::vector<std::string> Ports(bool iOutput) override {
    return AlsaChannelNames(static_cast<int>(iOutput ? Outputs : Inputs));
  }

private:
  // Called from PortAudio's C code, which exceptions must not cross; noexcept ends the program
  // instead.
  static int Callback(const void* iInput, void* oOutput, unsigned long iFrames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* iUser) noexcept {
    auto* self = static_cast<AlsaDevice*>(iUser);
    if (iInput) self->TakeInputInterleaved(static_cast<const float*>(iInput), static_cast<int64_t>(iFrames));
    if (oOutput && !self->RenderOutput(static_cast<float*>(oOutput), static_cast<int64_t>(iFrames))) {
      // Tells the rest of the device that playing has ended; paComplete still lets the buffers
      // already delivered play out.
      self->Running.store(false);
      return paComplete;
    }
    return paContinue;
  }

  AlsaPortAudio fPortAudio;
  PaStream* fStream = nullptr;
  DWORD fPeriod = 0;
};

}  // namespace

std::unique_ptr<Device> NewAlsaDevice(DWORD iOutputs, DWORD iInputs) {
  return std::make_unique<AlsaDevice>(iOutputs, iInputs);
}

bool AlsaList(std::vector<DeviceInfo>& oDevices) {
  // Held only for the listing. The entries are copies of PortAudio's data, so they stay valid
  // after it terminates.
  AlsaPortAudio portAudio;
  if (!portAudio.Ok()) return Fail(ERROR_INIT, false);
  for (auto& [index, info] : AlsaDevices()) oDevices.push_back(std::move(info));
  return true;
}

}  // namespace skarvel::audio::detail
