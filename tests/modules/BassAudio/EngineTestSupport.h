#pragma once
// A whole instance with the core and audio engine modules started on a
// virtual clock, with the library's no-sound output driven by hand.
//
//   class MyTest : public test::EngineFixture {
//     void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n"); }
//   };
//
// fDriver.Advance(ms) moves the clock in 10 ms steps and renders what plays
// on device 0; with the clock source "BassDevice0" the no-audio mixer plays
// there, so audio::AudioCapture(NoAudioMixerHandle()) records exact samples.
// With the default clock the "NoAudioPullThread" consumes the mixer on the
// clock instead. Restart() begins a new instance after a change of settings.
// What the engine writes to the system log goes to fLog.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/TestInstance.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Modules.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/Mixers.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "platform/audio/SimDriver.h"

namespace skarvel::test {

class EngineFixture : public InstanceFixture {
protected:
  TModuleClassListScope fModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>()}};
  std::unique_ptr<audio::SimDriver> fDriver;
  std::shared_ptr<TInstanceData> fInstance;
  std::shared_ptr<TRecordingSystemLog> fLog = std::make_shared<TRecordingSystemLog>();

  // Writes the settings the test starts with (WriteConfig, WriteMain).
  virtual void Configure() {}

  void SetUp() override {
    InstanceFixture::SetUp();
    Configure();
    fDriver = std::make_unique<audio::SimDriver>(*fClock);
    Start();
  }
  void TearDown() override {
    Stop();
    fDriver.reset();
    InstanceFixture::TearDown();
  }

  void Start() {
    fInstance = NewInstance();
    fInstance->GetServices().RegisterService<ISystemLog>(fLog);
    fInstance->Initialize();
  }
  void Stop() {
    if (!fInstance) return;
    fInstance->Finalize();
    fInstance.reset();
  }
  void Restart() {
    Stop();
    Start();
  }

  IInstanceData& Instance() { return *fInstance; }
  IBassAudioModulePtr Module() { return GetBassAudioModule(*fInstance); }
  IAudioSinkPtr NoAudioMixer() { return Module()->GetNoAudioMixer(); }
  uint32_t NoAudioMixerHandle() { return NoAudioMixer()->GetHandle(); }
  // Lets the instance's threads finish what is due without moving time.
  void Settle() { fClock->RunUntilIdle(); }
  std::vector<std::string> LogLines(TLogCategory iCategory) {
    std::vector<std::string> lines;
    for (const auto& e : fLog->Entries())
      if (e.Category == iCategory) lines.push_back(e.Message);
    return lines;
  }
};

// A decoding float stream that gives each channel a constant value for ever.
struct TConstantSource {
  std::vector<float> Values;  // one per channel
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
    const auto& values = static_cast<TConstantSource*>(iUser)->Values;
    auto* out = static_cast<float*>(iBuffer);
    for (size_t i = 0; i < iLength / sizeof(float); ++i) out[i] = values[i % values.size()];
    return iLength;
  }
  audio::HSTREAM Create(audio::DWORD iRate = 48000) {
    return audio::StreamCreate(iRate, static_cast<audio::DWORD>(Values.size()),
                               audio::STREAM_DECODE | audio::SAMPLE_FLOAT, Proc, this);
  }
};

// The message of what the call raises, or "no failure".
inline std::string FailureText(const std::function<void()>& iCall) {
  try {
    iCall();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

// The last frame of interleaved samples.
inline std::vector<float> LastFrame(const std::vector<float>& iSamples, size_t iChannels) {
  if (iSamples.size() < iChannels) return {};
  return std::vector<float>(iSamples.end() - static_cast<std::ptrdiff_t>(iChannels), iSamples.end());
}

// A physical output as the sound-card back-ends make one: its first acquire
// builds a master mixer of iChannels channels in iRegions regions that plays
// on the library's device 0 (so a capture records it), or, with iPulledBy, a
// decoding one that the mixer iPulledBy pulls, as the encoder's mixers hang
// on the no-audio mixer; its last release frees it; every Open is a slave
// mixer that holds the output acquired.
class TTestOutput : public TUpdateObject,
                    public virtual IAudioSinkProvider,
                    public virtual IPlaybackDeviceAccess {
  SKARVEL_CLASS(TTestOutput, TUpdateObject)

public:
  TTestOutput(IInstanceData& iInstance, int iChannels, int iRegions, uint32_t iPulledBy = 0)
      : TUpdateObject(iInstance), fChannels(iChannels), fRegions(iRegions), fPulledBy(iPulledBy) {}

  IAudioSinkPtr Open() override {
    TUpdateScope update(*this);
    if (!FailOpen.empty()) throw Exception(FailOpen);
    auto locker = std::make_shared<TPlaybackDeviceAccessLocker>(Ref<IPlaybackDeviceAccess>());
    IAudioSinkPtr sink = CreateInstanceObject<TBassSlaveMixer>(Instance(), locker, fMaster);
    update.End();
    return sink;
  }
  bool IsMuted() override { return Muted; }
  uint32_t AcquirePlaybackDevice() override {
    TUpdateScope update(*this);
    if (fUses++ == 0) {
      fMixer = audio::MixerStreamCreate(48000, static_cast<audio::DWORD>(fChannels),
                                        audio::MIXER_NONSTOP | audio::SAMPLE_FLOAT |
                                            (fPulledBy ? audio::STREAM_DECODE : 0));
      if (fPulledBy)
        audio::MixerStreamAddChannel(fPulledBy, fMixer, 0);
      else
        audio::ChannelPlay(fMixer, false);
      fMaster = CreateInstanceObject<TBassMixer>(Instance(), fRegions, fMixer);
      ++Builds;
    }
    update.End();
    return fMixer;
  }
  void ReleasePlaybackDevice() override {
    TUpdateScope update(*this);
    if (--fUses == 0) {
      fMaster.reset();
      audio::StreamFree(fMixer);
      fMixer = 0;
    }
    update.End();
  }
  int Uses() { return ReadField(fUses); }
  uint32_t Mixer() { return ReadField(fMixer); }
  std::shared_ptr<TBassMixer> Master() { return ReadField(fMaster); }

  std::string FailOpen;  // Open raises this text when set
  bool Muted = false;
  int Builds = 0;

private:
  int fChannels, fRegions;
  uint32_t fPulledBy;
  int fUses = 0;
  uint32_t fMixer = 0;
  std::shared_ptr<TBassMixer> fMaster;
};

// A playback entry iID in the instance's list, on an output of its own.
inline std::shared_ptr<TTestOutput> AddTestOutput(IInstanceData& iInstance, const std::string& iID, int iChannels,
                                                  int iRegions, uint32_t iPulledBy = 0) {
  auto output = CreateInstanceObject<TTestOutput>(iInstance, iChannels, iRegions, iPulledBy);
  iInstance.GetPlaybackDevices()->Add(
      CreateInstanceObject<TBassPlaybackDevice>(iInstance, output, 0, iChannels, iRegions, "TEST", iID, iID, "", 0));
  return output;
}

// Records what a channel gives its DSPs, wherever it renders: what an
// encoder on it would get. Room for iSeconds of stereo at 48 kHz is made
// ahead, so that the rendering thread does not allocate for it.
class TChannelRecorder {
public:
  explicit TChannelRecorder(uint32_t iChannel, int iSeconds = 60) : fChannel(iChannel) {
    fSamples.reserve(static_cast<size_t>(iSeconds) * 48000 * 2);
    fDsp = audio::ChannelSetDSP(iChannel, Proc, this, -1000000);
  }
  ~TChannelRecorder() {
    if (fDsp) audio::ChannelRemoveDSP(fChannel, fDsp);
  }
  TChannelRecorder(const TChannelRecorder&) = delete;
  TChannelRecorder& operator=(const TChannelRecorder&) = delete;
  // What was recorded since the last call.
  std::vector<float> Take() {
    std::lock_guard lock(fMutex);
    std::vector<float> taken(fSamples.begin(), fSamples.end());
    fSamples.clear();
    return taken;
  }

private:
  static void Proc(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto& self = *static_cast<TChannelRecorder*>(iUser);
    const auto* samples = static_cast<const float*>(iBuffer);
    std::lock_guard lock(self.fMutex);
    self.fSamples.insert(self.fSamples.end(), samples, samples + iLength / sizeof(float));
  }
  uint32_t fChannel;
  audio::HDSP fDsp = 0;
  std::mutex fMutex;
  std::vector<float> fSamples;
};

}  // namespace skarvel::test
