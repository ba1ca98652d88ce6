#pragma once
// Built-in effects that run in a channel's DSP chain.
#include <memory>
#include <vector>

#include "platform/audio/AudioLibrary.h"

namespace skarvel::audio::detail {

class Effect {
public:
  virtual ~Effect() = default;
  // ioBuffer: iFrames interleaved frames of iChans channels; iPos is the
  // channel's frame position of the first frame.
  virtual void Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) = 0;
  virtual bool SetParameters(const void* iParams) = 0;
  virtual bool GetParameters(void* oParams) const = 0;
};

// FX_VOLUME: a gain on all or selected channels that ramps to its target.
class VolumeEffect final : public Effect {
public:
  void Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) override;
  bool SetParameters(const void* iParams) override;
  bool GetParameters(void* oParams) const override;

private:
  FXVolumeParam fParam;
  float fGain = 1.0f;
  int64_t fRampLeft = -1;  // frames; -1 = ramp not yet measured in frames
};

// FX_VOLUME_ENV: a gain curve over the channel position, linear between nodes.
class VolumeEnvelopeEffect final : public Effect {
public:
  void Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) override;
  bool SetParameters(const void* iParams) override;
  bool GetParameters(void* oParams) const override;
  float GainAt(double iSeconds) const;

private:
  int fChannel = FX_CHANALL;
  bool fFollow = true;
  std::vector<EnvNode> fNodes;
  int64_t fOwnPos = 0;  // when not following the channel
};

std::shared_ptr<Effect> CreateEffect(DWORD iType);

// Whether effect channel selection iSel covers channel index iCh.
inline bool EffectChannelSelected(int iSel, DWORD iCh) {
  return iSel == 0 || iSel == FX_CHANALL || (iCh < 32 && (static_cast<unsigned>(iSel) >> iCh) & 1u);
}

}  // namespace skarvel::audio::detail
