#include "platform/audio/Effects.h"

#include <algorithm>
#include <cmath>

namespace skarvel::audio::detail {

void VolumeEffect::Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t) {
  const Params& params = fParams.Read();
  const FXVolumeParam& p = params.Value;
  if (params.Set != fSeen) {
    fSeen = params.Set;
    fRampLeft = -1;
  }
  if (fRampLeft < 0) {
    fRampLeft = static_cast<int64_t>(std::llround(static_cast<double>(p.fTime) * iFreq));
    fGain = p.fCurrent;
  }
  for (int64_t f = 0; f < iFrames; ++f) {
    if (fRampLeft > 0) {
      fGain += (p.fTarget - fGain) / static_cast<float>(fRampLeft);
      --fRampLeft;
    } else {
      fGain = p.fTarget;
    }
    float* frame = ioBuffer + f * iChans;
    for (DWORD c = 0; c < iChans; ++c)
      if (EffectChannelSelected(p.lChannel, c)) frame[c] *= fGain;
  }
  fGainShown.store(fGain, std::memory_order_relaxed);
}

bool VolumeEffect::SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) {
  const auto& p = *static_cast<const FXVolumeParam*>(iParams);
  if (p.fTime < 0 || !std::isfinite(p.fTarget) || !std::isfinite(p.fCurrent)) return false;
  fParams.Edit(iEpoch, [&](Params& ioNext) {
    ioNext.Value = p;
    ++ioNext.Set;
  });
  return true;
}

bool VolumeEffect::GetParameters(void* oParams) const {
  auto& p = *static_cast<FXVolumeParam*>(oParams);
  p = fParams.Read().Value;
  p.fCurrent = fGainShown.load(std::memory_order_relaxed);
  return true;
}

float VolumeEnvelopeEffect::Params::GainAt(double iSeconds) const {
  if (Nodes.empty()) return 1.0f;
  if (iSeconds <= Nodes.front().pos) return Nodes.front().val;
  for (size_t i = 1; i < Nodes.size(); ++i) {
    const auto& a = Nodes[i - 1];
    const auto& b = Nodes[i];
    if (iSeconds < b.pos) {
      if (b.pos <= a.pos) return b.val;
      return static_cast<float>(a.val + (b.val - a.val) * (iSeconds - a.pos) / (b.pos - a.pos));
    }
  }
  return Nodes.back().val;
}

void VolumeEnvelopeEffect::Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) {
  const Params& p = fParams.Read();
  if (p.Set != fSeen) {
    fSeen = p.Set;
    fOwnPos = 0;
  }
  int64_t pos = p.Follow ? iPos : fOwnPos;
  for (int64_t f = 0; f < iFrames; ++f) {
    float g = p.GainAt(static_cast<double>(pos + f) / iFreq);
    float* frame = ioBuffer + f * iChans;
    for (DWORD c = 0; c < iChans; ++c)
      if (EffectChannelSelected(p.Channel, c)) frame[c] *= g;
  }
  fOwnPos += iFrames;
}

bool VolumeEnvelopeEffect::SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) {
  const auto& p = *static_cast<const FXVolumeEnvParam*>(iParams);
  if (p.lNodeCount < 0 || (p.lNodeCount > 0 && !p.pNodes)) return false;
  fParams.Edit(iEpoch, [&](Params& ioNext) {
    ioNext.Channel = p.lChannel;
    ioNext.Follow = p.bFollow;
    ioNext.Nodes.assign(p.pNodes, p.pNodes + p.lNodeCount);
    std::stable_sort(ioNext.Nodes.begin(), ioNext.Nodes.end(), [](const EnvNode& a, const EnvNode& b) { return a.pos < b.pos; });
    ++ioNext.Set;
  });
  return true;
}

bool VolumeEnvelopeEffect::GetParameters(void* oParams) const {
  auto& p = *static_cast<FXVolumeEnvParam*>(oParams);
  const Params& now = fParams.Read();
  p.lChannel = now.Channel;
  p.bFollow = now.Follow;
  p.lNodeCount = static_cast<int>(now.Nodes.size());
  p.pNodes = now.Nodes.data();
  return true;
}

void EchoEffect::Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD, int64_t) {
  const Params& p = fParams.Read();
  const FXEcho4Param& v = p.Value;
  if (p.DelayFrames <= 0 || iChans != fChans || iChans > kMaxChans) {
    // Without a line the echo is the signal itself.
    const float gain = v.fDryMix + v.fWetMix;
    for (int64_t i = 0; i < iFrames * iChans; ++i)
      if (EffectChannelSelected(v.lChannel, static_cast<DWORD>(i % iChans))) ioBuffer[i] *= gain;
    return;
  }
  int64_t head = p.Head;
  float echo[kMaxChans];
  for (int64_t f = 0; f < iFrames; ++f) {
    float* frame = ioBuffer + f * iChans;
    float* slot = p.Line.data() + head * iChans;
    for (DWORD c = 0; c < iChans; ++c) echo[c] = slot[v.bStereo && iChans >= 2 && c < 2 ? 1 - c : c];
    for (DWORD c = 0; c < iChans; ++c) {
      if (!EffectChannelSelected(v.lChannel, c)) continue;
      const float in = frame[c];
      frame[c] = v.fDryMix * in + v.fWetMix * echo[c];
      slot[c] = in + v.fFeedback * echo[c];
    }
    head = head + 1 == p.DelayFrames ? 0 : head + 1;
  }
  p.Head = head;
}

bool EchoEffect::SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) {
  const auto& v = *static_cast<const FXEcho4Param*>(iParams);
  if (!std::isfinite(v.fDelay) || v.fDelay < 0 || v.fDelay > 60 || !std::isfinite(v.fDryMix) ||
      !std::isfinite(v.fWetMix) || !std::isfinite(v.fFeedback))
    return false;
  auto next = std::make_unique<Params>();
  next->Value = v;
  next->DelayFrames = static_cast<int64_t>(std::llround(static_cast<double>(v.fDelay) * fFreq));
  if (next->DelayFrames > 0) next->Line.assign(static_cast<size_t>(next->DelayFrames * fChans), 0.0f);
  fParams.Publish(std::move(next), iEpoch);
  return true;
}

bool EchoEffect::GetParameters(void* oParams) const {
  *static_cast<FXEcho4Param*>(oParams) = fParams.Read().Value;
  return true;
}

std::shared_ptr<Effect> CreateEffect(DWORD iType, DWORD iFreq, DWORD iChans) {
  switch (iType) {
    case FX_VOLUME: return std::make_shared<VolumeEffect>();
    case FX_VOLUME_ENV: return std::make_shared<VolumeEnvelopeEffect>();
    case FX_ECHO4: return std::make_shared<EchoEffect>(iFreq, iChans);
    default: return nullptr;
  }
}

}  // namespace skarvel::audio::detail
