#pragma once
// The audio engine's module: it owns the audio library for the process,
// applies the settings of category "bass", offers the engine's options and
// defaults (IBassAudioModule) and keeps the no-audio output and input with
// their "NOAUDIO" device entries, which replace the instance's placeholders.
// It stands second in the module order, right after the core module.
//
// The sound-card back-ends, decoder add-ons, the default file format and
// the engine's factory classes come with their own parts of the engine.
#include <memory>

#include "Instance/core/Modules.h"
#include "modules/BassAudio/BassEvents.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/EncoderSettings.h"

namespace skarvel {

class TBassAudioModule : public TModule, public virtual IBassAudioModule {
  SKARVEL_CLASS(TBassAudioModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("BassAudio").Description("Audio engine"); }
  // The engine's class set (EngineClasses.h) and its other factory classes.
  static void DescribeModule(TModuleDescription& d);
  explicit TBassAudioModule(IInstanceData& iInstance);

  // Raises "Invalid BASS version: expected %4x, got %8x" for a library of
  // another major and minor version, and EBassAudio when the no-audio output
  // cannot start.
  void Initialize() override;
  void Finalize() override;

  TBassOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TBassOptions iValue) override { WriteField(fOptions, iValue); }
  int GetDefaultRecordingPrebufferLength() override { return ReadField(fDefaultRecordingPrebufferLength); }
  void SetDefaultRecordingPrebufferLength(int iValue) override { WriteField(fDefaultRecordingPrebufferLength, iValue); }
  int GetSilenceDetectionThreshold() override { return ReadField(fSilenceDetectionThreshold); }
  void SetSilenceDetectionThreshold(int iValue) override { WriteField(fSilenceDetectionThreshold, iValue); }
  std::shared_ptr<IStrings> GetPlugins() override;
  IAudioSinkProviderPtr GetNoAudioSinkProvider() override { return ReadField(fNoAudioSinkProvider); }
  IAudioSinkPtr GetNoAudioMixer() override;
  IPlaybackDevicePtr GetNoPlaybackDevice() override { return ReadField(fNoPlaybackDevice); }
  uint32_t GetCreateFlags(const IPlaylistItemPtr& iItem) override;
  IBassFileEncoderSettingsPtr GetDefaultFileEncoderSettings() override { return fDefaultFileEncoderSettings; }
  // The JACK back-end; nullptr without icpAudio.
  std::shared_ptr<class TBassJackManager> GetJackManager() { return ReadField(fJackManager); }

  // Milliseconds a network stream may go without data when "bass" [General]
  // sets no "NetworkReadTimeout": without a limit a stalled server could hold
  // a seek for ever.
  static constexpr int kDefaultNetworkReadTimeout = 10000;

private:
  TBassOptions fOptions;
  int fDefaultRecordingPrebufferLength = 0;
  int fSilenceDetectionThreshold = -30;
  IAudioSinkProviderPtr fNoAudioSinkProvider;
  IPlaybackDevicePtr fNoPlaybackDevice;
  IRecordDeviceAccessPtr fNoRecordPhysicalDevice;
  IRecordDevicePtr fNoRecordDevice;
  std::shared_ptr<class TBassPulseManager> fPulseManager;  // with icpAudio only
  std::shared_ptr<class TBassAlsaManager> fAlsaManager;    // with icpAudio only
  std::shared_ptr<TBassJackManager> fJackManager;         // with icpAudio only
  TBassEventsPtr fEvents;
  // Made with the module and never replaced: callers may keep it.
  IBassFileEncoderSettingsPtr fDefaultFileEncoderSettings;
};

}  // namespace skarvel
