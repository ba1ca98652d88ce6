#pragma once
// Built-in effects that run in a channel's DSP chain.
#include <algorithm>
#include <atomic>
#include <cmath>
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
  };
  Published<Params> fParams;
  uint64_t fSeen = 0;
  int64_t fOwnPos = 0;  // when not following the channel (the renderer's)
};

// FX_ECHO4: a delay line per channel, sized on the control side for the
// channel's rate and channels. A new delay starts a silent line; other new
// settings keep the line playing, and the mix levels glide over 10 ms, so
// that changing them while playing does not click.
class EchoEffect final : public Effect {
public:
  EchoEffect(DWORD iFreq, DWORD iChans) : fFreq(iFreq), fChans(iChans), fGlide(std::exp(-100.0f / static_cast<float>(std::max<DWORD>(1, iFreq)))) {}
  void Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) override;
  bool SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) override;
  bool GetParameters(void* oParams) const override;

private:
  static constexpr DWORD kMaxChans = 32;
  // Only the renderer writes the line; parameter sets of one delay share it.
  struct Line {
    std::vector<float> Samples;  // iChans floats per frame
    int64_t Head = 0;
  };
  struct Params {
    FXEcho4Param Value{};
    int64_t DelayFrames = 0;
    std::shared_ptr<Line> Delay;
  };
  DWORD fFreq;
  DWORD fChans;
  const float fGlide;
  Published<Params> fParams;
  // The renderer's: the mix levels in force.
  bool fStarted = false;
  float fDry = 0, fWet = 0;
};

// FX_MIX: one mask per channel; the renderer fades from the matrix it played
// to a new one.
class MixEffect final : public Effect {
public:
  MixEffect(DWORD iFreq, DWORD iChans)
      : fFadeFrames(std::max<int64_t>(1, iFreq / 100)), fCount(std::min(iChans, kMaxChans)) {}
  void Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) override;
  bool SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) override;
  bool GetParameters(void* oParams) const override;
  static constexpr DWORD kMaxChans = 32;

private:
  struct Params {
    int Masks[kMaxChans] = {};
    DWORD Count = 0;  // masks set; 0 = identity
    uint64_t Set = 0;
  };
  static float Sum(const float* iFrame, DWORD iChans, int iMask);
  Published<Params> fParams;
  // The renderer's: the matrix of the last set seen, the one faded from, and
  // the frames of the fade left.
  int fCur[kMaxChans] = {};
  DWORD fCurCount = 0;
  int fFrom[kMaxChans] = {};
  DWORD fFromCount = 0;
  uint64_t fSeen = 0;
  int64_t fFadeLeft = 0;
  const int64_t fFadeFrames;
  const DWORD fCount;
  // What GetParameters hands out (the control side's copy).
  mutable int fShown[kMaxChans] = {};
};

// FX_DAMP.
class DampEffect final : public Effect {
public:
  void Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) override;
  bool SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) override;
  bool GetParameters(void* oParams) const override;

private:
  Published<FXDampParam> fParams;
  // The renderer's.
  bool fStarted = false;
  float fGain = 1.0f;
  float fPeak = 0.0f;      // decaying peak of the input
  int64_t fHoldLeft = 0;   // frames before the gain may rise again
  int64_t fStepLeft = 0;   // frames to the next 10 ms rise step
};

// FX_COMPRESSOR and FX_COMPRESSOR2 share the detector and the gain glide.
class CompressorEffect final : public Effect {
public:
  explicit CompressorEffect(bool iRatio) : fRatioKind(iRatio) {}
  void Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) override;
  bool SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) override;
  bool GetParameters(void* oParams) const override;

private:
  const bool fRatioKind;  // FX_COMPRESSOR2
  Published<FXCompressor2Param> fParams;  // FX_COMPRESSOR's threshold kept in dB here
  // The renderer's: the detector's envelope and the gliding settings (dB).
  bool fStarted = false;
  float fEnv = 0.0f;
  float fThreshold = 0.0f;
  float fSlope = 0.0f;
  float fMakeup = 0.0f;
};

// The effect of a type for a channel of iFreq and iChans; nullptr for an unknown type.
std::shared_ptr<Effect> CreateEffect(DWORD iType, DWORD iFreq, DWORD iChans);

// Whether effect channel selection iSel covers channel index iCh.
inline bool EffectChannelSelected(int iSel, DWORD iCh) {
  return iSel == 0 || iSel == FX_CHANALL || (iCh < 32 && (static_cast<unsigned>(iSel) >> iCh) & 1u);
}

}  // namespace skarvel::audio::detail
