#pragma once
// Doubles for the sources of the audio engine, shared by their tests and the
// benchmark: sinks that are plain mixers on the no-sound output (each
// recorded), the engine module as the sources ask it, and a cueable item;
// a device that opens a given sink is support/AudioSinkDoubles.h's.
#include <atomic>
#include <memory>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/CueableItem.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "platform/audio/AudioLibrary.h"
#include "platform/audio/SimDriver.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "support/AudioSinkDoubles.h"
#include "support/ModuleDoubles.h"

namespace skarvel::test {

constexpr int kSourceTestRate = 48000;

// A sink that is a plain mixer played on the no-sound output; what it plays is recorded.
class TTestSink : public TUpdateObject, public virtual IAudioSink {
  SKARVEL_CLASS(TTestSink, TUpdateObject)

public:
  TTestSink(IInstanceData& iInstance, int iChannels = 2, int iRate = kSourceTestRate)
      : TUpdateObject(iInstance),
        fChannels(iChannels),
        fRate(iRate),
        fMixer(audio::MixerStreamCreate(static_cast<audio::DWORD>(iRate), static_cast<audio::DWORD>(iChannels),
                                        audio::MIXER_NONSTOP)),
        fCapture(std::make_unique<audio::AudioCapture>(fMixer)) {
    audio::ChannelPlay(fMixer, false);
  }
  ~TTestSink() override {
    fCapture.reset();
    audio::StreamFree(fMixer);
  }
  int GetChannelCount() override { return fChannels; }
  int GetSamplerate() override { return fRate; }
  int GetRegionCount() override { return 1; }
  int GetChannelsPerRegion() override { return fChannels; }
  uint32_t GetHandle() override { return fMixer; }
  bool IsMuted() override { return false; }
  void IncActiveSourceCount(int iIncrement) override { fActive += iIncrement; }
  void DecActiveSourceCount(int iIncrement) override { fActive -= iIncrement; }

  int Active() const { return fActive; }
  // Interleaved frames played since the last call.
  std::vector<float> Take() { return fCapture->Take(); }

private:
  int fChannels;
  int fRate;
  audio::HSTREAM fMixer;
  std::unique_ptr<audio::AudioCapture> fCapture;
  std::atomic<int> fActive{0};
};

// The engine module as the sources ask it.
class TTestBassModule : public IBassAudioModule {
public:
  TBassOptions GetOptions() override { return Options; }
  void SetOptions(TBassOptions iValue) override { Options = iValue; }
  int GetDefaultRecordingPrebufferLength() override { return 0; }
  void SetDefaultRecordingPrebufferLength(int) override {}
  int GetSilenceDetectionThreshold() override { return -30; }
  void SetSilenceDetectionThreshold(int) override {}
  std::shared_ptr<IStrings> GetPlugins() override { return nullptr; }
  IAudioSinkProviderPtr GetNoAudioSinkProvider() override { return nullptr; }
  IAudioSinkPtr GetNoAudioMixer() override { return NoAudioMixer; }
  IPlaybackDevicePtr GetNoPlaybackDevice() override { return nullptr; }
  uint32_t GetCreateFlags(const IPlaylistItemPtr&) override { return CreateFlags; }
  std::shared_ptr<IBassFileEncoderSettings> GetDefaultFileEncoderSettings() override { return nullptr; }

  TBassOptions Options;
  uint32_t CreateFlags = 0;
  IAudioSinkPtr NoAudioMixer;
};

// The instance's modules as the sources find them: the engine module, also
// as the first module of all.
inline std::shared_ptr<TFakeModuleList> EngineModuleList(const IModulePtr& iModule) {
  auto modules = std::make_shared<TFakeModuleList>();
  modules->Add(IBassAudioModule::IID, iModule);
  modules->Add(IModule::IID, iModule);
  return modules;
}

class TSourceTestItem : public TCueablePlaylistItem {
  SKARVEL_CLASS(TSourceTestItem, TCueablePlaylistItem)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SourceTestItem").Description("Cueable"); }
  using TCueablePlaylistItem::TCueablePlaylistItem;
};

}  // namespace skarvel::test
