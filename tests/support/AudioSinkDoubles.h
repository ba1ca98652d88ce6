#pragma once
// A sink and a device for sources that need no sound: the sink has the shape
// a test gives it (channels, regions), no mixer and can be muted; the device
// opens the sink it is given. A sink that must be heard is a mixer of its own
// (the audio engine's tests record one).
#include <atomic>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel::test {

class TNullAudioSink : public TUpdateObject, public virtual IAudioSink {
  SKARVEL_CLASS(TNullAudioSink, TUpdateObject)

public:
  // iRegions 0: a sink without regions.
  explicit TNullAudioSink(IInstanceData& iInstance, int iChannels = 2, int iRegions = 1)
      : TUpdateObject(iInstance), fChannels(iChannels), fRegions(iRegions) {}
  int GetChannelCount() override { return fChannels; }
  int GetSamplerate() override { return 48000; }
  int GetRegionCount() override { return fRegions; }
  int GetChannelsPerRegion() override { return fRegions ? fChannels / fRegions : 0; }
  uint32_t GetHandle() override { return 0; }
  bool IsMuted() override { return Muted; }
  void IncActiveSourceCount(int) override {}
  void DecActiveSourceCount(int) override {}
  std::atomic<bool> Muted{false};

private:
  int fChannels;
  int fRegions;
};

// A stereo device whose every opening gives Sink.
class TSinkDevice : public TUpdateObject, public virtual IPlaybackDevice {
  SKARVEL_CLASS(TSinkDevice, TUpdateObject)

public:
  explicit TSinkDevice(IInstanceData& iInstance, IAudioSinkPtr iSink = nullptr)
      : TUpdateObject(iInstance), Sink(std::move(iSink)) {}
  std::string GetDeviceClass() override { return "TEST"; }
  std::string GetID() override { return "TEST"; }
  std::string GetDisplayName() override { return "Test"; }
  std::string GetSummary() override { return ""; }
  int GetSortOrder() override { return 0; }
  TPlaybackDeviceCapabilities GetCapabilities() override { return {}; }
  int GetChannelCount() override { return 2; }
  int GetRegionCount() override { return 1; }
  IInterfacePtr GetLocker() override { return nullptr; }
  IAudioSinkPtr Open() override { return Sink; }
  bool IsMuted() override { return false; }
  IAudioSinkPtr Sink;
};

}  // namespace skarvel::test
