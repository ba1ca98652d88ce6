#pragma once
// A sink and a device for sources that make no sound of their own: the sink
// mixes nothing and can be muted, the device opens the sink it is given.
#include <atomic>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel::test {

class TNullAudioSink : public TUpdateObject, public virtual IAudioSink {
  SKARVEL_CLASS(TNullAudioSink, TUpdateObject)

public:
  using TUpdateObject::TUpdateObject;
  int GetChannelCount() override { return 2; }
  int GetSamplerate() override { return 48000; }
  int GetRegionCount() override { return 1; }
  int GetChannelsPerRegion() override { return 2; }
  uint32_t GetHandle() override { return 0; }
  bool IsMuted() override { return Muted; }
  void IncActiveSourceCount(int) override {}
  void DecActiveSourceCount(int) override {}
  std::atomic<bool> Muted{false};
};

class TSinkDevice : public TUpdateObject, public virtual IPlaybackDevice {
  SKARVEL_CLASS(TSinkDevice, TUpdateObject)

public:
  using TUpdateObject::TUpdateObject;
  std::string GetDeviceClass() override { return "TEST"; }
  std::string GetID() override { return "T1"; }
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
