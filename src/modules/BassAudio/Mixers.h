#pragma once
// The sinks of the audio engine: a library mixer handle with the shape of its
// channels and a count of the sources playing into it.
//
// - TBassMixer wraps one handle (a physical output's master mixer, the
//   no-audio mixer); it never frees the handle.
// - TBassMixerWithParent passes its counts and asks its mute state up to a
//   parent sink, so that every level of a chain counts every playing source.
// - TBassSlaveMixer is what a device hands each consumer: the parent's handle
//   under an identity of its own, holding the consumer's lock on the device.
// - TBassVirtualMixer mixes for one playback routing node and fans its
//   regions out to the devices the node resolves to, following the routing.
#include <cstdint>
#include <string>
#include <vector>

#include "Playlist/engine/AudioEngineInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

class TBassMixer : public TUpdateObject, public virtual IAudioSink {
  SKARVEL_CLASS(TBassMixer, TUpdateObject)

public:
  TBassMixer(IInstanceData& iInstance, int iRegionCount, uint32_t iChannel);

  int GetChannelCount() override;
  int GetSamplerate() override;
  int GetRegionCount() override { return fRegionCount; }
  int GetChannelsPerRegion() override;
  uint32_t GetHandle() override { return fChannel; }
  bool IsMuted() override { return false; }
  void IncActiveSourceCount(int iIncrement) override;
  void DecActiveSourceCount(int iIncrement) override;
  int GetActiveSourceCount() { return ReadField(fActiveSourceCount); }

protected:
  // Inside the object's update bracket.
  virtual void DoIncActiveSourceCount(int iIncrement);
  virtual void DoDecActiveSourceCount(int iIncrement);
  // For derived classes that make their handle before the base knows it.
  void SetChannel(uint32_t iChannel);

  uint32_t fChannel;
  int fRegionCount;
  audio::ChannelInfo fInfo;
  int fActiveSourceCount = 0;
};

class TBassMixerWithParent : public TBassMixer {
  SKARVEL_CLASS(TBassMixerWithParent, TBassMixer)

public:
  TBassMixerWithParent(IInstanceData& iInstance, int iRegionCount, uint32_t iChannel, IAudioSinkPtr iParentMixer);
  bool IsMuted() override { return fParentMixer->IsMuted(); }
  // Takes back what it still counts in the parent, then lets the parent go.
  void BeforeDestruction() override;

protected:
  void DoIncActiveSourceCount(int iIncrement) override;
  void DoDecActiveSourceCount(int iIncrement) override;

  IAudioSinkPtr fParentMixer;
};

class TBassSlaveMixer : public TBassMixerWithParent {
  SKARVEL_CLASS(TBassSlaveMixer, TBassMixerWithParent)

public:
  TBassSlaveMixer(IInstanceData& iInstance, IInterfacePtr iLocker, IAudioSinkPtr iParentMixer);
  // After the counts are taken back the locker goes, which may release the device.
  void BeforeDestruction() override;

private:
  IInterfacePtr fLocker;
};

class TBassVirtualMixer : public TBassMixer {
  SKARVEL_CLASS(TBassVirtualMixer, TBassMixer)

public:
  static void DescribeClass(TClassDescription& d) { d.MessageQueue(mqtDefault); }
  // "Unknown audio routing node ID: %s" for a node the playback routing lacks.
  TBassVirtualMixer(IInstanceData& iInstance, const std::string& iRoutingID);
  bool IsMuted() override;
  void BeforeDestruction() override;

  struct TRegionInfo {
    IPlaybackDevicePtr Device;
    IAudioSinkPtr Sink;
    uint32_t Splitter = 0;
  };
  // A copy, for tests and diagnostics.
  std::vector<TRegionInfo> GetRegions();
  uint32_t GetNoAudioSplitter() { return ReadField(fNoAudioSplitter); }

protected:
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoIncActiveSourceCount(int iIncrement) override;
  void DoDecActiveSourceCount(int iIncrement) override;

private:
  void Rebuild();
  void Disconnect();

  std::string fRoutingID;
  int fChannelsPerRegion = 2;
  std::vector<TRegionInfo> fCurrentDevices;
  // What the routing gave at the last rebuild: a region left empty behind
  // the whole-device case is no change; one that failed is tried again.
  TPlaybackDeviceArray fGivenDevices;
  bool fRegionFailed = false;
  IAudioSinkPtr fNoAudioSink;
  uint32_t fNoAudioSplitter = 0;
  IPlaybackAudioRoutingPtr fRouting;
};

}  // namespace skarvel
