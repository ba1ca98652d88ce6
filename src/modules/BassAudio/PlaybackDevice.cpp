/*
 * Runs a counted sub-mixer on a parent output. Open and GetLocker both create a
 * TPlaybackDeviceAccessLocker, whose constructor acquires the device and whose destructor releases
 * it. The first acquire builds the chain of parent sink, sub-mixer, audio sink and DSP plugins;
 * the release that brings the count to zero takes it down. fMixerChannel is nonzero exactly while
 * the chain stands, and the object's update scope guards it together with the count.
 */
#include "modules/BassAudio/PlaybackDevice.h"

#include "Classes/interfaces/InstanceServices.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/BassAudio/Mixers.h"

namespace skarvel {

TBassPlaybackDevice::TBassPlaybackDevice(IInstanceData& iInstance, IAudioSinkProviderPtr iParentDevice,
                                         int iChannelOffset, int iChannelCount, int iRegionCount,
                                         const std::string& iDeviceClass, const std::string& iID,
                                         const std::string& iDisplayName, const std::string& iSummary,
                                         int iSortOrder)
    : TBassPlaybackDevice(iInstance, std::move(iParentDevice), ChannelRange(iChannelOffset, iChannelCount), iRegionCount,
                          iDeviceClass, iID, iDisplayName, iSummary, iSortOrder) {}

TBassPlaybackDevice::TBassPlaybackDevice(IInstanceData& iInstance, IAudioSinkProviderPtr iParentDevice,
                                         std::vector<int> iChannels, const std::string& iDeviceClass,
                                         const std::string& iID, const std::string& iDisplayName,
                                         const std::string& iSummary, int iSortOrder)
    : TBassPlaybackDevice(iInstance, std::move(iParentDevice), std::move(iChannels), 1, iDeviceClass, iID,
                          iDisplayName, iSummary, iSortOrder) {}

TBassPlaybackDevice::TBassPlaybackDevice(IInstanceData& iInstance, IAudioSinkProviderPtr iParentDevice,
                                         std::vector<int> iChannels, int iRegionCount,
                                         const std::string& iDeviceClass, const std::string& iID,
                                         const std::string& iDisplayName, const std::string& iSummary,
                                         int iSortOrder)
    : TBaseAudioDevice(iInstance, iDeviceClass, iID, iDisplayName, iSummary, iSortOrder),
      fParentDevice(std::move(iParentDevice)),
      fChannels(std::move(iChannels)),
      fChannelCount(static_cast<int>(fChannels.size())),
      fRegionCount(iRegionCount) {
  // The test for zero comes first, so the remainder never divides by zero. 6 channels in 3 regions
  // pass; 6 in 4 leave 2 over and are refused.
  if (iRegionCount <= 0 || fChannelCount <= 0 || fChannelCount % iRegionCount != 0)
    AssertionFailure(__FILE__, __LINE__, "The channel count is no multiple of the region count");
  if (!fParentDevice) AssertionFailure(__FILE__, __LINE__, "A playback device needs its output");
  // Created once and kept as long as the device; only its attachment to a mixer comes and goes
  // with the use count.
  fDSPPlugins = CreateDeviceDSPPluginList(iInstance, MutexPtr(), "Playback_" + iID + "_DSPPlugin");
}

TPlaybackDeviceCapabilities TBassPlaybackDevice::GetCapabilities() {
  TPlaybackDeviceCapabilities result;
  if (fRegionCount >= 2) result.Include(pdcMultiRegion);
  return result;
}

IInterfacePtr TBassPlaybackDevice::GetLocker() {
  TReadScope read(*this);
  return std::make_shared<TPlaybackDeviceAccessLocker>(Ref<IPlaybackDeviceAccess>());
}

// The locker has to exist before fAudioSink is read, because acquiring is what creates that sink.
// If creating the slave mixer throws, the locker is destroyed and gives the use back.
IAudioSinkPtr TBassPlaybackDevice::Open() {
  TUpdateScope update(*this);
  auto locker = std::make_shared<TPlaybackDeviceAccessLocker>(Ref<IPlaybackDeviceAccess>());
  IAudioSinkPtr sink = CreateInstanceObject<TBassSlaveMixer>(Instance(), locker, fAudioSink);
  update.End();
  return sink;
}

// The count rises only after the chain stands, so a failed first acquire leaves it at 0 and the
// next call tries to build again.
uint32_t TBassPlaybackDevice::AcquirePlaybackDevice() {
  TUpdateScope update(*this);
  if (fMixerChannel == 0) {
    try {
      fParentMixer = fParentDevice->Open();
      fMixerChannel = CreateChannelRangeMixer(fParentMixer->GetHandle(), fChannels);
      fAudioSink = CreateInstanceObject<TBassMixerWithParent>(Instance(), fRegionCount, fMixerChannel, fParentMixer);
      fDSPPlugins->Attach(fMixerChannel);
    } catch (...) {
      // Undoes a chain that may have stopped at any step. The handle is still 0 when opening the
      // output or creating the mixer failed, hence the test before freeing. The parent sink goes
      // last because the sub-mixer is plugged into it.
      fDSPPlugins->Detach();
      fAudioSink.reset();
      if (fMixerChannel) audio::StreamFree(fMixerChannel);
      fMixerChannel = 0;
      fParentMixer.reset();
      throw;
    }
  }
  ++fMixerUseCount;
  const uint32_t result = fMixerChannel;
  update.End();
  return result;
}

void TBassPlaybackDevice::ReleasePlaybackDevice() {
  TUpdateScope update(*this);
  if (fMixerUseCount <= 0) AssertionFailure(__FILE__, __LINE__, "A playback device released more often than acquired");
  // After two acquires the first release goes from 2 to 1 and changes nothing; the second reaches
  // 0 and takes the chain down, users of the sub-mixer before the sub-mixer itself, and its parent
  // last.
  if (--fMixerUseCount == 0) {
    fDSPPlugins->Detach();
    fAudioSink.reset();
    audio::StreamFree(fMixerChannel);
    fMixerChannel = 0;
    fParentMixer.reset();
  }
  update.End();
}

// When the acquire throws, the object was never fully constructed, so C++ does not run its
// destructor and no release follows.
TPlaybackDeviceAccessLocker::TPlaybackDeviceAccessLocker(IPlaybackDeviceAccessPtr iDevice)
    : fDevice(std::move(iDevice)) {
  fDevice->AcquirePlaybackDevice();
  fSuccess = true;
}

TPlaybackDeviceAccessLocker::~TPlaybackDeviceAccessLocker() {
  if (!fSuccess) return;
  try {
    fDevice->ReleasePlaybackDevice();
  } catch (...) {
    // A destructor passes nothing on; the release's own error was its fault to report.
  }
}

}  // namespace skarvel
