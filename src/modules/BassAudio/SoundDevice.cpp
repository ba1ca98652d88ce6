#include "modules/BassAudio/SoundDevice.h"

#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/Mixers.h"
#include "modules/BassAudio/PlaybackDevice.h"

namespace skarvel {

TBassSoundDevice::TBassSoundDevice(IInstanceData& iInstance, uint32_t iBackend, const std::string& iName,
                                   const std::string& iID, bool iOutput, int iChannels)
    : TUpdateObject(iInstance), fBackend(iBackend), fName(iName), fID(iID), fOutput(iOutput), fChannels(iChannels) {}

TBassSoundDevice::~TBassSoundDevice() { CloseDevice(); }

IAudioSinkPtr TBassSoundDevice::Open() {
  TUpdateScope update(*this);
  auto locker = std::make_shared<TPlaybackDeviceAccessLocker>(Ref<IPlaybackDeviceAccess>());
  IAudioSinkPtr sink = CreateInstanceObject<TBassSlaveMixer>(Instance(), locker, fAudioSink);
  update.End();
  return sink;
}

uint32_t TBassSoundDevice::AcquirePlaybackDevice() {
  if (!fOutput) AssertionFailure(__FILE__, __LINE__, "An input played to");
  TUpdateScope update(*this);
  Acquire();
  const uint32_t mixer = fMixerChannel;
  update.End();
  return mixer;
}

uint32_t TBassSoundDevice::AcquireRecordDevice() {
  if (fOutput) AssertionFailure(__FILE__, __LINE__, "An output recorded from");
  TUpdateScope update(*this);
  Acquire();
  const uint32_t record = fRecordChannel;
  update.End();
  return record;
}

void TBassSoundDevice::Acquire() {
  TUpdateScope update(*this);
  if (fUseCount == 0) {
    try {
      const auto chans = static_cast<audio::DWORD>(fChannels);
      fDevice = audio::DeviceInit(fBackend, fID, "Skarvel", 0, fOutput ? chans : 0, fOutput ? 0 : chans, 0);
      CheckBassCall("BASS_" + fName + "_Init(" + fID + ")", fDevice != 0);
      audio::DeviceInfo info;
      CheckBassCall("BASS_" + fName + "_GetInfo", audio::DeviceGetDeviceInfo(fDevice, &info));
      if (fOutput) {
        fMixerChannel = audio::MixerStreamCreate(
            info.freq, chans, audio::SAMPLE_FLOAT | audio::MIXER_NONSTOP | audio::STREAM_DECODE);
        CheckBassCall("BASS_Mixer_StreamCreate", fMixerChannel != 0);
        fAudioSink = CreateInstanceObject<TBassMixer>(Instance(), 1, fMixerChannel);
        CheckBassCall("BASS_" + fName + "_ChannelEnable", audio::DeviceSetOutput(fDevice, fMixerChannel));
      } else {
        fRecordChannel = audio::DeviceGetInput(fDevice);
        CheckBassCall("BASS_" + fName + "_ChannelEnable", fRecordChannel != 0);
        fSplitChannel = audio::SplitStreamCreate(fRecordChannel, audio::STREAM_DECODE, nullptr);
        CheckBassCall("BASS_Split_StreamCreate", fSplitChannel != 0);
        CheckBassCall("BASS_" + fName + "_ChannelEnable", audio::DeviceSetInputPull(fDevice, fSplitChannel));
      }
      CheckBassCall("BASS_" + fName + "_Start", audio::DeviceStart(fDevice));
    } catch (...) {
      CloseDevice();
      throw;
    }
  }
  ++fUseCount;
  update.End();
}

void TBassSoundDevice::Release() {
  TUpdateScope update(*this);
  if (fUseCount <= 0) AssertionFailure(__FILE__, __LINE__, "Sound device released more often than acquired");
  if (--fUseCount == 0) CloseDevice();
  update.End();
}

// The device goes first: its thread reads the mixer and the split.
void TBassSoundDevice::CloseDevice() {
  if (fDevice) audio::DeviceFree(fDevice);
  fDevice = 0;
  fAudioSink.reset();
  if (fSplitChannel) audio::StreamFree(fSplitChannel);
  if (fMixerChannel) audio::StreamFree(fMixerChannel);
  fSplitChannel = fMixerChannel = fRecordChannel = 0;  // the input stream went with the device
}

}  // namespace skarvel
