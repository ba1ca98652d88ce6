#pragma once
// An instance for the stream data tests on the virtual clock: a stand-in of
// the audio module whose no-audio mixer plays on the library's no-sound
// output, which a SimDriver renders step by step.
#include <gtest/gtest.h>

#include <memory>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Classes/objects/UpdateObject.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "platform/audio/SimDriver.h"

namespace skarvel::test {

// A stereo mixer that the no-sound output plays.
class TPlayedTestSink : public TUpdateObject, public virtual IAudioSink {
  SKARVEL_CLASS(TPlayedTestSink, TUpdateObject)

public:
  explicit TPlayedTestSink(IInstanceData& iInstance) : TUpdateObject(iInstance) {
    fMixer = audio::MixerStreamCreate(44100, 2, audio::SAMPLE_FLOAT | audio::MIXER_NONSTOP);
    audio::ChannelPlay(fMixer, false);
  }
  ~TPlayedTestSink() override { audio::StreamFree(fMixer); }
  int GetChannelCount() override { return 2; }
  int GetSamplerate() override { return 44100; }
  int GetRegionCount() override { return 1; }
  int GetChannelsPerRegion() override { return 2; }
  uint32_t GetHandle() override { return fMixer; }
  bool IsMuted() override { return false; }
  void IncActiveSourceCount(int) override {}
  void DecActiveSourceCount(int) override {}

private:
  audio::HSTREAM fMixer = 0;
};

class TTestAudioModule : public virtual IBassAudioModule {
public:
  explicit TTestAudioModule(IAudioSinkPtr iNoAudioMixer) : fNoAudioMixer(std::move(iNoAudioMixer)) {}
  TBassOptions GetOptions() override { return {}; }
  void SetOptions(TBassOptions) override {}
  int GetDefaultRecordingPrebufferLength() override { return PrebufferLength; }
  void SetDefaultRecordingPrebufferLength(int iValue) override { PrebufferLength = iValue; }
  int GetSilenceDetectionThreshold() override { return -30; }
  void SetSilenceDetectionThreshold(int) override {}
  std::shared_ptr<IStrings> GetPlugins() override { return nullptr; }
  IAudioSinkProviderPtr GetNoAudioSinkProvider() override { return nullptr; }
  IAudioSinkPtr GetNoAudioMixer() override { return fNoAudioMixer; }
  IPlaybackDevicePtr GetNoPlaybackDevice() override { return nullptr; }
  uint32_t GetCreateFlags(const IPlaylistItemPtr&) override { return 0; }

  int PrebufferLength = 0;

private:
  IAudioSinkPtr fNoAudioMixer;
};

class TTestModuleList : public IModuleList {
public:
  explicit TTestModuleList(IModulePtr iModule) : fModule(std::move(iModule)) {}
  IModulePtr Find(const TGUID& iGUID, bool iForce) override {
    if (iGUID == IBassAudioModule::IID) return fModule;
    if (iForce) throw Exception("Module not found");
    return nullptr;
  }

private:
  IModulePtr fModule;
};

// Construct inside a TClockScope with a SimDriver, so that the no-audio
// mixer plays under the driver.
class TStreamDataTestInstance : public TTestInstance {
public:
  TStreamDataTestInstance() {
    Module = std::make_shared<TTestAudioModule>(CreateInstanceObject<TPlayedTestSink>(*this));
    Provide<IModuleList>(std::make_shared<TTestModuleList>(Module));
  }
  int GetSystemSampleRate() override { return 48000; }

  std::shared_ptr<TTestAudioModule> Module;
};

}  // namespace skarvel::test
