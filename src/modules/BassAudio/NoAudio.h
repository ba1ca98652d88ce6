#pragma once
// The no-audio back-end: an output whose mixer a clock consumes at real-time
// pace without anything being heard, and an input that gives silence. Every
// routing node without a device plays here, so items still advance, fade
// and end.
#include <cstdint>
#include <memory>

#include "Classes/core/Enums.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/objects/InstanceObject.h"
#include "modules/BassAudio/BassEvents.h"
#include "modules/BassAudio/BassInterfaces.h"

namespace skarvel {

// What paces the no-audio mixer ("bass" [NoAudio] "ClockSource").
enum TBassNoAudioClockSource { bnacsGetTickCount64, bnacsBassDevice0 };
SKARVEL_DESCRIBE_ENUM(TBassNoAudioClockSource, "bnacs", (bnacsGetTickCount64, "GetTickCount64"),
                      (bnacsBassDevice0, "BASS"))

class TBassNoAudioSinkProvider : public TInstanceObject, public virtual IAudioSinkProvider {
  SKARVEL_CLASS(TBassNoAudioSinkProvider, TInstanceObject)

public:
  // Reads "bass" [NoAudio]. With the clock "BassDevice0" the mixer plays on
  // the library's device "BassDevice" (EBassAudio when it cannot); else the
  // "NoAudioPullThread" pulls it against the clock's tick.
  explicit TBassNoAudioSinkProvider(IInstanceData& iInstance);
  ~TBassNoAudioSinkProvider() override;

  // The one sink, shared by every opener.
  IAudioSinkPtr Open() override { return fAudioSink; }
  bool IsMuted() override { return false; }

  static constexpr int kDefaultUpdateInterval = 100;

  TBassNoAudioClockSource GetClockSource() const { return fClockSource; }
  uint32_t GetMixerChannel() const { return fMixerChannel; }
  bool HasPullThread() const { return fPullThread != nullptr; }

private:
  void PullLoop();

  uint32_t fMixerChannel = 0;
  IAudioSinkPtr fAudioSink;
  TBassNoAudioClockSource fClockSource = bnacsGetTickCount64;
  int fBufferSize = 500;  // ms pulled at most in one step
  // ms between steps. Item joins are made while rendering (followers, a
  // stream's length), exact to the frame whatever the step. What a control
  // thread starts or stops by hand lands at the step before, and an end is
  // seen at the step after: within a step of their time, as on a sound
  // card's period. Each step costs a thread switch and a walk of the whole
  // graph whatever it renders, so a longer step is cheaper: at 5 ms the
  // steps were close to a third of the streaming playout's CPU time.
  int fUpdateInterval = kDefaultUpdateInterval;
  std::unique_ptr<TSimpleThread> fPullThread;
  std::shared_ptr<TBassEvents> fEvents;  // told of each step, with the tick clock
};

// The input behind the "NOAUDIO" record entry: a decoding stereo float
// stream of zeros at the rate it was made with.
class TBassNoRecordDeviceAccess : public TUpdateObject, public virtual IRecordDeviceAccess {
  SKARVEL_CLASS(TBassNoRecordDeviceAccess, TUpdateObject)

public:
  TBassNoRecordDeviceAccess(IInstanceData& iInstance, int iSampleRate);
  ~TBassNoRecordDeviceAccess() override;
  uint32_t AcquireRecordDevice() override { return fChannel; }
  void ReleaseRecordDevice() override {}

private:
  uint32_t fChannel = 0;
};

}  // namespace skarvel
