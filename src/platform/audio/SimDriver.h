#pragma once
// Driving the no-sound output by hand, and capturing what it plays.
//
// The output (device 0) plays every non-decoding channel that ChannelPlay
// started, at real-time pace on the injectable clock, and throws the samples
// away. A SimDriver takes its thread's place: each step advances a virtual
// clock by 10 ms, renders what is due on the caller's thread and waits until
// every worker thread of the clock and every file reader is idle again.
#include <cstdint>
#include <vector>

#include "platform/audio/AudioLibrary.h"

namespace skarvel {
class TVirtualClock;
}

namespace skarvel::audio {

class SimDriver {
public:
  static constexpr int64_t kStepMs = 10;
  explicit SimDriver(TVirtualClock& iClock);
  ~SimDriver();
  SimDriver(const SimDriver&) = delete;
  SimDriver& operator=(const SimDriver&) = delete;

  // Advances by iMilliseconds in steps of kStepMs (the last may be shorter).
  void Advance(int64_t iMilliseconds);

private:
  TVirtualClock& fClock;
};

// Records what the output plays of one channel, as interleaved float frames.
class AudioCapture {
public:
  explicit AudioCapture(HCHANNEL iChannel);
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // Hands over what was recorded since the last call.
  std::vector<float> Take();

private:
  HCHANNEL fChannel;
};

}  // namespace skarvel::audio
