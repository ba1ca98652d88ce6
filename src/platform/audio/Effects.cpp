#include "platform/audio/Effects.h"

#include <algorithm>
#include <cmath>

namespace skarvel::audio::detail {

void VolumeEffect::Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t) {
  if (fRampLeft < 0) {
    fRampLeft = static_cast<int64_t>(std::llround(static_cast<double>(fParam.fTime) * iFreq));
    fGain = fParam.fCurrent;
  }
  for (int64_t f = 0; f < iFrames; ++f) {
    if (fRampLeft > 0) {
      fGain += (fParam.fTarget - fGain) / static_cast<float>(fRampLeft);
      --fRampLeft;
    } else {
      fGain = fParam.fTarget;
    }
    float* frame = ioBuffer + f * iChans;
    for (DWORD c = 0; c < iChans; ++c)
      if (EffectChannelSelected(fParam.lChannel, c)) frame[c] *= fGain;
  }
}

bool VolumeEffect::SetParameters(const void* iParams) {
  const auto& p = *static_cast<const FXVolumeParam*>(iParams);
  if (p.fTime < 0 || !std::isfinite(p.fTarget) || !std::isfinite(p.fCurrent)) return false;
  fParam = p;
  fRampLeft = -1;
  return true;
}

bool VolumeEffect::GetParameters(void* oParams) const {
  auto& p = *static_cast<FXVolumeParam*>(oParams);
  p = fParam;
  p.fCurrent = fGain;
  return true;
}

float VolumeEnvelopeEffect::GainAt(double iSeconds) const {
  if (fNodes.empty()) return 1.0f;
  if (iSeconds <= fNodes.front().pos) return fNodes.front().val;
  for (size_t i = 1; i < fNodes.size(); ++i) {
    const auto& a = fNodes[i - 1];
    const auto& b = fNodes[i];
    if (iSeconds < b.pos) {
      if (b.pos <= a.pos) return b.val;
      return static_cast<float>(a.val + (b.val - a.val) * (iSeconds - a.pos) / (b.pos - a.pos));
    }
  }
  return fNodes.back().val;
}

void VolumeEnvelopeEffect::Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) {
  int64_t pos = fFollow ? iPos : fOwnPos;
  for (int64_t f = 0; f < iFrames; ++f) {
    float g = GainAt(static_cast<double>(pos + f) / iFreq);
    float* frame = ioBuffer + f * iChans;
    for (DWORD c = 0; c < iChans; ++c)
      if (EffectChannelSelected(fChannel, c)) frame[c] *= g;
  }
  fOwnPos += iFrames;
}

bool VolumeEnvelopeEffect::SetParameters(const void* iParams) {
  const auto& p = *static_cast<const FXVolumeEnvParam*>(iParams);
  if (p.lNodeCount < 0 || (p.lNodeCount > 0 && !p.pNodes)) return false;
  fChannel = p.lChannel;
  fFollow = p.bFollow;
  fNodes.assign(p.pNodes, p.pNodes + p.lNodeCount);
  std::stable_sort(fNodes.begin(), fNodes.end(), [](const EnvNode& a, const EnvNode& b) { return a.pos < b.pos; });
  fOwnPos = 0;
  return true;
}

bool VolumeEnvelopeEffect::GetParameters(void* oParams) const {
  auto& p = *static_cast<FXVolumeEnvParam*>(oParams);
  p.lChannel = fChannel;
  p.bFollow = fFollow;
  p.lNodeCount = static_cast<int>(fNodes.size());
  p.pNodes = fNodes.data();
  return true;
}

std::shared_ptr<Effect> CreateEffect(DWORD iType) {
  switch (iType) {
    case FX_VOLUME: return std::make_shared<VolumeEffect>();
    case FX_VOLUME_ENV: return std::make_shared<VolumeEnvelopeEffect>();
    default: return nullptr;
  }
}

}  // namespace skarvel::audio::detail
