#pragma once
// Built-in effects that run in a channel's DSP chain.
#include <atomic>
#include <memory>
#include <vector>

#include "platform/audio/AudioLibrary.h"
#include "platform/audio/Channel.h"

namespace skarvel::audio::detail {

// Process runs on the channel's renderer; parameters come from control
// threads (under the channel's Control) as published values, adopted at the
// next block.
class Effect {
public:
  virtual ~Effect() = default;
  // ioBuffer: iFrames interleaved frames of iChans channels; iPos is the
  // channel's frame position of the first frame.
  virtual void Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) = 0;
  // iEpoch: the channel's claim counter.
  virtual bool SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) = 0;
  virtual bool GetParameters(void* oParams) const = 0;
};

// FX_VOLUME: a gain on all or selected channels that ramps to its target.
class VolumeEffect final : public Effect {
public:
  void Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) override;
  bool SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) override;
  bool GetParameters(void* oParams) const override;

private:
  struct Params {
    FXVolumeParam Value{};
    uint64_t Set = 0;  // grows with every SetParameters
  };
  Published<Params> fParams;
  // The renderer's.
  uint64_t fSeen = 0;
  float fGain = 1.0f;
  int64_t fRampLeft = -1;  // frames; -1 = ramp not yet measured in frames
  std::atomic<float> fGainShown{1.0f};
};

// FX_VOLUME_ENV: a gain curve over the channel position, linear between nodes.
class VolumeEnvelopeEffect final : public Effect {
public:
  void Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) override;
  bool SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) override;
  bool GetParameters(void* oParams) const override;

private:
  struct Params {
    int Channel = FX_CHANALL;
    bool Follow = true;
    std::vector<EnvNode> Nodes;
    uint64_t Set = 0;
    float GainAt(double iSeconds) const;
  };
  Published<Params> fParams;
  uint64_t fSeen = 0;
  int64_t fOwnPos = 0;  // when not following the channel (the renderer's)
};

// FX_ECHO4: a delay line per channel, sized on the control side for the
// channel's rate and channels.
class EchoEffect final : public Effect {
public:
  EchoEffect(DWORD iFreq, DWORD iChans) : fFreq(iFreq), fChans(iChans) {}
  void Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) override;
  bool SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) override;
  bool GetParameters(void* oParams) const override;

private:
  static constexpr DWORD kMaxChans = 32;
  struct Params {
    FXEcho4Param Value{};
    int64_t DelayFrames = 0;
    // The line, iChans floats per frame; only the renderer writes it, and a
    // new parameter set starts with a silent line.
    mutable std::vector<float> Line;
    mutable int64_t Head = 0;
  };
  DWORD fFreq;
  DWORD fChans;
  Published<Params> fParams;
};

// The effect of a type for a channel of iFreq and iChans; nullptr for an unknown type.
std::shared_ptr<Effect> CreateEffect(DWORD iType, DWORD iFreq, DWORD iChans);

// Whether effect channel selection iSel covers channel index iCh.
inline bool EffectChannelSelected(int iSel, DWORD iCh) {
  return iSel == 0 || iSel == FX_CHANALL || (iCh < 32 && (static_cast<unsigned>(iSel) >> iCh) & 1u);
}

}  // namespace skarvel::audio::detail
