/*
 * Shares one library device between its playback and record users by counting them. The first
 * acquire builds the device, its master mixer and its record split in one go, later ones just
 * return the existing channel, and the last release takes everything down. A playback sink is a
 * slave mixer on the master mixer, holding a locker for the device. Opening, counting and closing
 * on release run under the object's update bracket, so a channel handle is read in the same
 * bracket that counted its user.
 */
#include "modules/BassAudio/SoundDevice.h"

#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/Mixers.h"
#include "modules/BassAudio/PlaybackDevice.h"

namespace skarvel {

TBassSoundDevice::TBassSoundDevice(IInstanceData& iInstance, uint32_t iBackend, const std::string& iName,
                                   const std::string& iID)
    : TUpdateObject(iInstance), fBackend(iBackend), fName(iName), fID(iID) {}

TBassSoundDevice::TBassSoundDevice(IInstanceData& iInstance, uint32_t iBackend, const std::string& iName,
                                   const std::string& iID, bool iOutput, int iChannels)
    : TBassSoundDevice(iInstance, iBackend, iName, iID) {
  // The unused direction gets 0 channels, which makes acquiring it an assertion failure.
  SetChannels(iOutput ? iChannels : 0, iOutput ? 0 : iChannels);
}

TBassSoundDevice::~TBassSoundDevice() { CloseDevice(); }

void TBassSoundDevice::SetChannels(int iOutputs, int iInputs) {
  TUpdateScope update(*this);
  fOutputs = iOutputs;
  fInputs = iInputs;
  update.End();
}

IAudioSinkPtr TBassSoundDevice::Open() {
  TUpdateScope update(*this);
  // The locker comes before the sink because fAudioSink is null until an acquire has opened the
  // device.
  auto locker = std::make_shared<TPlaybackDeviceAccessLocker>(Ref<IPlaybackDeviceAccess>());
  IAudioSinkPtr sink = CreateInstanceObject<TBassSlaveMixer>(Instance(), locker, fAudioSink);
  update.End();
  return sink;
}

uint32_t TBassSoundDevice::AcquirePlaybackDevice() {
  TUpdateScope update(*this);
  if (fOutputs <= 0) AssertionFailure(__FILE__, __LINE__, "A " + fName + " device without outputs played to");
  Acquire();
  const uint32_t mixer = fMixerChannel;
  update.End();
  return mixer;
}

uint32_t TBassSoundDevice::AcquireRecordDevice() {
  TUpdateScope update(*this);
  if (fInputs <= 0) AssertionFailure(__FILE__, __LINE__, "A " + fName + " device without inputs recorded from");
  Acquire();
  const uint32_t record = fRecordChannel;
  update.End();
  return record;
}

// The first use opens the device with all its channels, outputs and inputs
// together, and starts it.
void TBassSoundDevice::Acquire() {
  TUpdateScope update(*this);
  if (fUseCount == 0) {
    try {
      const auto outputs = static_cast<audio::DWORD>(fOutputs);
      const auto inputs = static_cast<audio::DWORD>(fInputs);
      // A direction without channels is requested as 0, and its mixer or split is skipped below.
      fDevice = audio::DeviceInit(fBackend, fID, fClientName, 0, outputs, inputs, fInitFlags);
      CheckBassCall("BASS_" + fName + "_Init(" + fID + ")", fDevice != 0);
      DeviceOpened();
      audio::DeviceInfo info;
      CheckBassCall("BASS_" + fName + "_GetInfo", audio::DeviceGetDeviceInfo(fDevice, &info));
      if (outputs > 0) {
        // The device pulls its data from this mixer, hence a decoding channel. The nonstop flag
        // makes it deliver silence while no source is plugged in, instead of ending.
        fMixerChannel = audio::MixerStreamCreate(
            info.freq, outputs, audio::SAMPLE_FLOAT | audio::MIXER_NONSTOP | audio::STREAM_DECODE);
        CheckBassCall("BASS_Mixer_StreamCreate", fMixerChannel != 0);
        fAudioSink = CreateInstanceObject<TBassMixer>(Instance(), 1, fMixerChannel);
        CheckBassCall("BASS_" + fName + "_ChannelEnable", audio::DeviceSetOutput(fDevice, fMixerChannel));
      }
      if (inputs > 0) {
        fRecordChannel = audio::DeviceGetInput(fDevice);
        CheckBassCall("BASS_" + fName + "_ChannelEnable", fRecordChannel != 0);
        fSplitChannel = audio::SplitStreamCreate(fRecordChannel, audio::STREAM_DECODE, nullptr);
        CheckBassCall("BASS_Split_StreamCreate", fSplitChannel != 0);
        CheckBassCall("BASS_" + fName + "_ChannelEnable", audio::DeviceSetInputPull(fDevice, fSplitChannel));
      }
      // Starting comes last, when the mixer and the split are attached, because the device's
      // thread reads them from then on.
      CheckBassCall("BASS_" + fName + "_Start", audio::DeviceStart(fDevice));
    } catch (...) {
      // The count is still 0 here, so a failed opening leaves nothing behind and the next acquire
      // tries again from the beginning.
      CloseDevice();
      throw;
    }
  }
  ++fUseCount;
  update.End();
}

void TBassSoundDevice::Release() {
  TUpdateScope update(*this);
  if (fUseCount <= 0) AssertionFailure(__FILE__, __LINE__, fName + " device released more often than acquired");
  // Only the last user closes the device; the channels handed out earlier are invalid from then
  // on.
  if (--fUseCount == 0) CloseDevice();
  update.End();
}

// The device goes first: its thread reads the mixer and the split.
void TBassSoundDevice::CloseDevice() {
  // This hook also runs when the device could not be made and when it is already closed, so an
  // override must cope with fDevice being 0 and with DeviceOpened not having run. The handles are
  // zeroed below, which makes a repeated close harmless.
  DeviceClosing();
  if (fDevice) audio::DeviceFree(fDevice);
  fDevice = 0;
  fAudioSink.reset();
  if (fSplitChannel) audio::StreamFree(fSplitChannel);
  if (fMixerChannel) audio::StreamFree(fMixerChannel);
  fSplitChannel = fMixerChannel = fRecordChannel = 0;  // the input stream went with the device
}

}  // namespace skarvel
