#pragma once
// A playback device as the instance lists it: a window of channels on a
// physical output. The device is a consumer of its output: its first acquire
// opens the output and plugs a decoding sub-mixer into the channel range it
// stands for; every consumer of the device gets a slave mixer of its own on
// that sub-mixer, holding a locker, so the device stays acquired exactly as
// long as a sink or locker lives. The device's DSP chain ("bass"
// "Playback_<ID>_DSPPlugin<n>") processes the sub-mixer while it exists.
#include <cstdint>
#include <string>
#include <vector>

#include "Instance/services/AudioDevices.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"

namespace skarvel {

class TBassPlaybackDevice : public TBaseAudioDevice,
                            public virtual IPlaybackDevice,
                            public virtual IPlaybackDeviceAccess {
  SKARVEL_CLASS(TBassPlaybackDevice, TBaseAudioDevice)

public:
  // The channel count is a multiple of the region count (assertion).
  TBassPlaybackDevice(IInstanceData& iInstance, IAudioSinkProviderPtr iParentDevice, int iChannelOffset,
                      int iChannelCount, int iRegionCount, const std::string& iDeviceClass, const std::string& iID,
                      const std::string& iDisplayName, const std::string& iSummary, int iSortOrder);
  // Any of the output's channels, in the order given (one region).
  TBassPlaybackDevice(IInstanceData& iInstance, IAudioSinkProviderPtr iParentDevice, std::vector<int> iChannels,
                      const std::string& iDeviceClass, const std::string& iID, const std::string& iDisplayName,
                      const std::string& iSummary, int iSortOrder);

  TPlaybackDeviceCapabilities GetCapabilities() override;
  int GetChannelCount() override { return fChannelCount; }
  int GetRegionCount() override { return fRegionCount; }
  IInterfacePtr GetLocker() override;
  IAudioSinkPtr Open() override;
  bool IsMuted() override { return fParentDevice->IsMuted(); }

  // The sub-mixer's handle. A failure while the first acquire builds the
  // chain reaches the caller and leaves the device as it was.
  uint32_t AcquirePlaybackDevice() override;
  void ReleasePlaybackDevice() override;
  int GetUseCount() { return ReadField(fMixerUseCount); }
  IStreamDSPPluginListPtr GetDSPPlugins() override { return fDSPPlugins; }

private:
  TBassPlaybackDevice(IInstanceData& iInstance, IAudioSinkProviderPtr iParentDevice, std::vector<int> iChannels,
                      int iRegionCount, const std::string& iDeviceClass, const std::string& iID,
                      const std::string& iDisplayName, const std::string& iSummary, int iSortOrder);

  IAudioSinkProviderPtr fParentDevice;
  const std::vector<int> fChannels;  // the output's channels this device plays on
  const int fChannelCount;
  const int fRegionCount;
  IAudioSinkPtr fParentMixer;
  uint32_t fMixerChannel = 0;
  IAudioSinkPtr fAudioSink;
  int fMixerUseCount = 0;
  IStreamDSPPluginListPtr fDSPPlugins;  // shares the entry's lock
};

// Holds a device acquired while it lives; a failed acquire leaves nothing to release.
class TPlaybackDeviceAccessLocker : public virtual IInterface {
public:
  explicit TPlaybackDeviceAccessLocker(IPlaybackDeviceAccessPtr iDevice);
  ~TPlaybackDeviceAccessLocker() override;
  TPlaybackDeviceAccessLocker(const TPlaybackDeviceAccessLocker&) = delete;
  TPlaybackDeviceAccessLocker& operator=(const TPlaybackDeviceAccessLocker&) = delete;

private:
  IPlaybackDeviceAccessPtr fDevice;
  bool fSuccess = false;
};

}  // namespace skarvel
