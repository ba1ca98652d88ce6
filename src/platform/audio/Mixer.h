#pragma once
// Mixers: channels whose samples are the sum of their sources.
#include <vector>

#include "platform/audio/Channel.h"

struct SwrContext;

namespace skarvel::audio::detail {

class Mixer;

// One source of a mixer. Guarded by the mixer's mutex.
struct MixerSource {
  ChannelPtr Source;
  Mixer* Owner = nullptr;
  DWORD Flags = 0;
  std::vector<float> Matrix;  // rows = mixer channels, columns = source channels
  int64_t DelayLeft = 0;      // mixer frames before the source starts
  int64_t LengthLeft = -1;    // mixer frames it still plays; -1 = to its end
  SwrContext* Resampler = nullptr;
  uint64_t SeekCount = 0;     // the source's seek count the resampler has seen
  std::vector<float> In;      // source frames for one step
  std::vector<float> Out;     // resampled frames for one step
  std::vector<MixerNode> Envelope;
  int64_t EnvelopePos = 0;    // source frames along the envelope
  ~MixerSource();
};

class Mixer final : public Channel {
public:
  // Mixer frames per internal step; bounds the scratch space of each source.
  static constexpr int64_t kStep = 1024;
  std::vector<std::shared_ptr<MixerSource>> Sources;

  int64_t Produce(float* oBuffer, int64_t iFrames, bool& oEnd) override;
  bool Stalled() const override { return fStalled; }
  void OnFree() override;

private:
  // Adds up to iFrames frames of one source into oMix; returns the frames it gave.
  int64_t MixSource(MixerSource& ioSource, float* oMix, int64_t iFrames);
  int64_t Pull(MixerSource& ioSource, float* oBuffer, int64_t iFrames);
  bool fStalled = false;
};

// Default map of a source's channels onto a mixer's (the downmix gains included).
std::vector<float> DefaultMatrix(DWORD iInputs, DWORD iOutputs, bool iDownmix);

}  // namespace skarvel::audio::detail
