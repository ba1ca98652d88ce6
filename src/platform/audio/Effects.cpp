/*
 * Renders gain, envelope, echo, channel mix, levelling and compression in place on interleaved
 * float blocks, and takes their settings from control threads. CreateEffect picks the class for a
 * type. SetParameters casts the untyped struct, refuses bad values with false before anything
 * changes, and publishes a complete new set. Process reads the published set once at its top, so a
 * whole block runs on one set, and keeps its running state (gains, envelopes, fades, positions) in
 * members that carry over to the next block. Where a new set must restart something, a Set counter
 * in it is compared with the last one seen.
 */
#include "platform/audio/Effects.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/SampleMath.h"

namespace skarvel::audio::detail {

// Tells whether one gain may be applied to the block as a flat array. Past 32 channels only the
// selections 0 and FX_CHANALL can pass, since a mask has no bits for the rest.
static bool EffectsAllChannelsSelected(int iSel, DWORD iChans) {
  for (DWORD c = 0; c < iChans; ++c)
    if (!EffectChannelSelected(iSel, c)) return false;
  return true;
}

void VolumeEffect::Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t) {
  const Params& params = fParams.Read();
  const FXVolumeParam& p = params.Value;
  // Comparing the counter rather than the values lets an identical set start its ramp again.
  if (params.Set != fSeen) {
    fSeen = params.Set;
    fRampLeft = -1;
  }
  // The ramp is measured here because the rate is known only while rendering: 0.5 s at 48000 Hz
  // gives 24000 frames. A negative fCurrent means the ramp starts from the gain now in force.
  if (fRampLeft < 0) {
    fRampLeft = static_cast<int64_t>(std::llround(static_cast<double>(p.fTime) * iFreq));
    if (p.fCurrent >= 0) fGain = p.fCurrent;
  }
  if (fRampLeft <= 0 && EffectsAllChannelsSelected(p.lChannel, iChans)) {
    // Settled on every channel: one gain for the whole block, none at unity.
    fGain = p.fTarget;
    if (fGain != 1.0f) ScaleSamples(ioBuffer, fGain, static_cast<size_t>(iFrames * iChans));
    fGainShown.store(fGain, std::memory_order_relaxed);
    return;
  }
  for (int64_t f = 0; f < iFrames; ++f) {
    if (fRampLeft > 0) {
      // Dividing the remaining distance by the remaining frames gives a straight line that lands
      // on the target: from 1 to 0 in 4 frames the gain goes 0.75, 0.5, 0.25, 0.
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
  // The caller gets the gain reached at the end of the last rendered block, not the start value it
  // once set. Relaxed order is enough, as no other data depends on this value.
  p.fCurrent = fGainShown.load(std::memory_order_relaxed);
  return true;
}

void VolumeEnvelopeEffect::Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t iPos) {
  const Params& p = fParams.Read();
  if (p.Set != fSeen) {
    fSeen = p.Set;
    fOwnPos = 0;
  }
  // The own position counts frames since the latest SetParameters, so an envelope that does not
  // follow the channel starts over with each new set.
  int64_t pos = p.Follow ? iPos : fOwnPos;
  fOwnPos += iFrames;
  const auto& nodes = p.Nodes;
  if (nodes.empty()) return;
  // The frames only move forward: the segment search goes on from where the
  // last frame found its segment.
  size_t next = 1;  // the first node after the frame
  for (int64_t f = 0; f < iFrames; ++f) {
    // Node positions are in seconds. With nodes (0 s, 1.0) and (2 s, 0.0) at 48000 Hz, frame 24000
    // lies at 0.5 s and gets 0.75. Before the first node and after the last one the end values
    // hold.
    const double at = static_cast<double>(pos + f) / iFreq;
    while (next < nodes.size() && at >= nodes[next].pos) ++next;
    float g;
    if (at <= nodes.front().pos) {
      g = nodes.front().val;
    } else if (next == nodes.size()) {
      g = nodes.back().val;
    } else {
      const auto& a = nodes[next - 1];
      const auto& b = nodes[next];
      g = b.pos <= a.pos ? b.val : static_cast<float>(a.val + (b.val - a.val) * (at - a.pos) / (b.pos - a.pos));
    }
    if (g == 1.0f) continue;
    float* frame = ioBuffer + f * iChans;
    for (DWORD c = 0; c < iChans; ++c)
      if (EffectChannelSelected(p.Channel, c)) frame[c] *= g;
  }
}

bool VolumeEnvelopeEffect::SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) {
  const auto& p = *static_cast<const FXVolumeEnvParam*>(iParams);
  if (p.lNodeCount < 0 || (p.lNodeCount > 0 && !p.pNodes)) return false;
  fParams.Edit(iEpoch, [&](Params& ioNext) {
    ioNext.Channel = p.lChannel;
    ioNext.Follow = p.bFollow;
    ioNext.Nodes.assign(p.pNodes, p.pNodes + p.lNodeCount);
    // The search in Process relies on ascending positions. The stable sort keeps nodes of equal
    // position in the caller's order, which makes a jump possible: with (0, 1), (1, 1), (1, 0) the
    // gain is 0 from 1 s on.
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
  // The caller gets a pointer into the published set, not a copy: it does not own the nodes and
  // must not keep the pointer beyond the life of that set.
  p.pNodes = now.Nodes.data();
  return true;
}

void EchoEffect::Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD, int64_t) {
  const Params& p = fParams.Read();
  const FXEcho4Param& v = p.Value;
  // The first block takes its mix levels at once; only later changes glide.
  if (!fStarted) {
    fStarted = true;
    fDry = v.fDryMix;
    fWet = v.fWetMix;
  }
  // The line is laid out for fChans floats per frame, so a block with another channel count cannot
  // use it, and the local echo array holds kMaxChans values at most.
  if (p.DelayFrames <= 0 || !p.Delay || iChans != fChans || iChans > kMaxChans) {
    // Without a line the echo is the signal itself.
    for (int64_t f = 0; f < iFrames; ++f) {
      fDry = v.fDryMix + (fDry - v.fDryMix) * fGlide;
      fWet = v.fWetMix + (fWet - v.fWetMix) * fGlide;
      for (DWORD c = 0; c < iChans; ++c)
        if (EffectChannelSelected(v.lChannel, c)) ioBuffer[f * iChans + c] *= fDry + fWet;
    }
    return;
  }
  // The line is a ring of exactly DelayFrames frames: the slot at Head was written that many
  // frames ago, so it is read as the echo and then overwritten with the present frame.
  Line& line = *p.Delay;
  int64_t head = line.Head;
  float echo[kMaxChans];
  for (int64_t f = 0; f < iFrames; ++f) {
    fDry = v.fDryMix + (fDry - v.fDryMix) * fGlide;
    fWet = v.fWetMix + (fWet - v.fWetMix) * fGlide;
    float* frame = ioBuffer + f * iChans;
    float* slot = line.Samples.data() + head * iChans;
    // All echoes are copied before any slot is written. With bStereo the first two channels read
    // each other's slot, and channel 1 would otherwise pick up what channel 0 has just stored.
    for (DWORD c = 0; c < iChans; ++c) echo[c] = slot[v.bStereo && iChans >= 2 && c < 2 ? 1 - c : c];
    for (DWORD c = 0; c < iChans; ++c) {
      if (!EffectChannelSelected(v.lChannel, c)) continue;
      const float in = frame[c];
      frame[c] = fDry * in + fWet * echo[c];
      // The unmixed input goes into the line, so the dry and wet levels do not build up over the
      // repeats; fFeedback alone scales each further one.
      slot[c] = in + v.fFeedback * echo[c];
    }
    head = head + 1 == p.DelayFrames ? 0 : head + 1;
  }
  line.Head = head;
}

bool EchoEffect::SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) {
  const auto& v = *static_cast<const FXEcho4Param*>(iParams);
  // The limit of 60 s also bounds the memory: at 48000 Hz in stereo it comes to 5,760,000 floats.
  if (!std::isfinite(v.fDelay) || v.fDelay < 0 || v.fDelay > 60 || !std::isfinite(v.fDryMix) ||
      !std::isfinite(v.fWetMix) || !std::isfinite(v.fFeedback))
    return false;
  auto next = std::make_unique<Params>();
  next->Value = v;
  // Rounding can give 0 frames for a tiny delay; Delay then stays null and Process takes its path
  // without a line.
  next->DelayFrames = static_cast<int64_t>(std::llround(static_cast<double>(v.fDelay) * fFreq));
  const Params& now = fParams.Read();
  // A line may be shared only between sets of equal length, because Process wraps Head at the
  // DelayFrames of its set. A new line is allocated and zeroed here, which keeps that work off the
  // renderer.
  if (next->DelayFrames == now.DelayFrames && now.Delay) {
    next->Delay = now.Delay;
  } else if (next->DelayFrames > 0) {
    next->Delay = std::make_shared<Line>();
    next->Delay->Samples.assign(static_cast<size_t>(next->DelayFrames * fChans), 0.0f);
  }
  fParams.Publish(std::move(next), iEpoch);
  return true;
}

bool EchoEffect::GetParameters(void* oParams) const {
  *static_cast<FXEcho4Param*>(oParams) = fParams.Read().Value;
  return true;
}

// Bit i of the mask adds input channel i, so mask 3 gives the plain sum of the first two channels,
// not their average. The bound of 32 keeps the shift defined.
float MixEffect::Sum(const float* iFrame, DWORD iChans, int iMask) {
  float sum = 0.0f;
  const auto mask = static_cast<uint32_t>(iMask);
  for (DWORD i = 0; i < iChans && i < kMaxChans; ++i)
    if ((mask >> i) & 1u) sum += iFrame[i];
  return sum;
}

void MixEffect::Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD, int64_t) {
  const Params& p = fParams.Read();
  if (p.Set != fSeen) {
    // The first matrix holds at once: nothing played through another one.
    if (fSeen != 0) {
      std::copy(fCur, fCur + kMaxChans, fFrom);
      fFromCount = fCurCount;
      fFadeLeft = fFadeFrames;
    }
    std::copy(p.Masks, p.Masks + kMaxChans, fCur);
    fCurCount = p.Count;
    fSeen = p.Set;
  }
  const DWORD chans = std::min(iChans, kMaxChans);
  // Each output may draw on any input, so the frame is copied before its channels are overwritten.
  float in[kMaxChans];
  for (int64_t f = 0; f < iFrames; ++f) {
    float* frame = ioBuffer + f * iChans;
    std::copy(frame, frame + chans, in);
    // The fade weight starts at 0, so the first frame still sounds exactly like the old matrix. At
    // 44100 Hz the fade takes 441 frames. Channels without a mask pass through on either side of
    // it.
    const float t = 1.0f - static_cast<float>(fFadeLeft) / static_cast<float>(fFadeFrames);
    for (DWORD c = 0; c < chans; ++c) {
      const float now = c < p.Count ? Sum(in, chans, p.Masks[c]) : in[c];
      if (fFadeLeft > 0) {
        const float before = c < fFromCount ? Sum(in, chans, fFrom[c]) : in[c];
        frame[c] = before + (now - before) * t;
      } else {
        frame[c] = now;
      }
    }
    if (fFadeLeft > 0) --fFadeLeft;
  }
}

bool MixEffect::SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) {
  const auto& v = *static_cast<const FXMixParam*>(iParams);
  if (!v.lChannel) return false;
  // The count of masks is the channel's; the effect knows it only when
  // rendering, so it takes as many as it can use.
  fParams.Edit(iEpoch, [&](Params& ioNext) {
    std::copy(v.lChannel, v.lChannel + fCount, ioNext.Masks);
    ioNext.Count = fCount;
    ++ioNext.Set;
  });
  return true;
}

// Channels that have no mask are shown as identity, bit c for channel c. The array belongs to the
// effect and the next call overwrites it.
bool MixEffect::GetParameters(void* oParams) const {
  const Params& p = fParams.Read();
  std::copy(p.Masks, p.Masks + kMaxChans, fShown);
  for (DWORD c = p.Count; c < kMaxChans; ++c) fShown[c] = static_cast<int>(1u << c);
  static_cast<FXMixParam*>(oParams)->lChannel = fShown;
  return true;
}

void DampEffect::Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t) {
  const FXDampParam& p = fParams.Read();
  // The settings' fGain is only the starting point; from then on the gain follows the signal.
  if (!fStarted) {
    fStarted = true;
    fGain = p.fGain;
  }
  const int64_t step = std::max<int64_t>(1, iFreq / 100);
  // The peak falls 20 dB a second.
  const float decay = std::pow(0.1f, 1.0f / static_cast<float>(iFreq));
  const auto hold = static_cast<int64_t>(std::max(0.0f, p.fDelay) * static_cast<float>(iFreq));
  const float rate = std::clamp(p.fRate, 0.0f, 1.0f);
  constexpr float kMaxGain = 1000.0f;  // +60 dB
  for (int64_t f = 0; f < iFrames; ++f) {
    float* frame = ioBuffer + f * iChans;
    float peak = 0.0f;
    for (DWORD c = 0; c < iChans; ++c)
      if (EffectChannelSelected(p.lChannel, c)) peak = std::max(peak, std::fabs(frame[c]));
    fPeak = std::max(peak, fPeak * decay);
    // A frame that would exceed the target cuts the gain at once, without smoothing: target 0.9
    // and peak 0.6 at gain 2 give gain 1.5. Each cut starts the hold again, and the gain cannot
    // rise until it has run out.
    if (peak * fGain > p.fTarget && peak > 0.0f) {
      fGain = p.fTarget / peak;
      fHoldLeft = hold;
    } else if (fHoldLeft > 0) {
      --fHoldLeft;
    } else if (--fStepLeft <= 0) {
      fStepLeft = step;
      // Input at or below fQuiet does not raise the gain, so pauses are not pulled up. Otherwise
      // each step covers the share fRate of the way: from gain 1 towards 2 at rate 0.1 it reaches
      // 1.1.
      if (fPeak > p.fQuiet && fPeak > 0.0f) {
        const float wanted = std::min(kMaxGain, p.fTarget / fPeak);
        if (wanted > fGain) fGain += (wanted - fGain) * rate;
      }
    }
    for (DWORD c = 0; c < iChans; ++c)
      if (EffectChannelSelected(p.lChannel, c)) frame[c] *= fGain;
  }
}

bool DampEffect::SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) {
  const auto& v = *static_cast<const FXDampParam*>(iParams);
  for (float x : {v.fTarget, v.fQuiet, v.fRate, v.fGain, v.fDelay})
    if (!std::isfinite(x) || x < 0) return false;
  fParams.Edit(iEpoch, [&](FXDampParam& ioNext) { ioNext = v; });
  return true;
}

bool DampEffect::GetParameters(void* oParams) const {
  *static_cast<FXDampParam*>(oParams) = fParams.Read();
  return true;
}

void CompressorEffect::Process(float* ioBuffer, int64_t iFrames, DWORD iChans, DWORD iFreq, int64_t) {
  const FXCompressor2Param& p = fParams.Read();
  // Turns a time in milliseconds into the share of a distance that is left after one frame; after
  // that time about 37% remains. A time of 0 gives 0, so the value follows at once.
  const auto coef = [iFreq](float iMs) {
    return iMs <= 0 ? 0.0f : std::exp(-1000.0f / (iMs * static_cast<float>(iFreq)));
  };
  const float attack = coef(p.fAttack), release = coef(p.fRelease), glide = coef(10.0f);
  const float threshold = p.fThreshold;
  // The slope is the part of the excess that is removed. Ratio 4 gives 0.75: a level 12 dB over
  // the threshold loses 9 dB and ends 3 dB over it. FX_COMPRESSOR uses 1, which brings the level
  // down to the threshold.
  const float slope = fRatioKind ? 1.0f - 1.0f / std::max(1.0f, p.fRatio) : 1.0f;
  const float makeup = fRatioKind ? p.fGain : 0.0f;
  if (!fStarted) {
    fStarted = true;
    fThreshold = threshold;
    fSlope = slope;
    fMakeup = makeup;
  }
  for (int64_t f = 0; f < iFrames; ++f) {
    float* frame = ioBuffer + f * iChans;
    float peak = 0.0f;
    for (DWORD c = 0; c < iChans; ++c)
      if (EffectChannelSelected(p.lChannel, c)) peak = std::max(peak, std::fabs(frame[c]));
    // One envelope drives the same gain on all selected channels, which keeps the balance between
    // them.
    fEnv = peak + (fEnv - peak) * (peak > fEnv ? attack : release);
    // Settings glide too, so that a change while playing does not click.
    fThreshold = threshold + (fThreshold - threshold) * glide;
    fSlope = slope + (fSlope - slope) * glide;
    fMakeup = makeup + (fMakeup - makeup) * glide;
    float gainDB = fMakeup;
    // Silence has no finite level in dB, so the logarithm is skipped and only the makeup gain
    // applies.
    if (fEnv > 0.0f) {
      const float over = 20.0f * std::log10(fEnv) - fThreshold;
      if (over > 0.0f) gainDB -= over * fSlope;
    }
    const float g = std::pow(10.0f, gainDB / 20.0f);
    for (DWORD c = 0; c < iChans; ++c)
      if (EffectChannelSelected(p.lChannel, c)) frame[c] *= g;
  }
}

bool CompressorEffect::SetParameters(const void* iParams, const std::atomic<uint32_t>& iEpoch) {
  FXCompressor2Param v;
  if (fRatioKind) {
    v = *static_cast<const FXCompressor2Param*>(iParams);
    if (!std::isfinite(v.fRatio) || v.fRatio < 1 || !std::isfinite(v.fGain) || !std::isfinite(v.fThreshold))
      return false;
  } else {
    const auto& c = *static_cast<const FXCompressorParam*>(iParams);
    if (!std::isfinite(c.fThreshold) || c.fThreshold < 0) return false;
    // The linear threshold becomes dB, for example 0.5 about -6 dB. 0 has no logarithm and is
    // replaced by -200 dB.
    v.fThreshold = c.fThreshold > 0 ? 20.0f * std::log10(c.fThreshold) : -200.0f;
    v.fAttack = c.fAttacktime;
    v.fRelease = c.fReleasetime;
    v.lChannel = c.lChannel;
  }
  // Both kinds meet here, after their fields are in one struct, so this check covers the times of
  // either.
  if (!std::isfinite(v.fAttack) || v.fAttack < 0 || !std::isfinite(v.fRelease) || v.fRelease < 0) return false;
  fParams.Edit(iEpoch, [&](FXCompressor2Param& ioNext) { ioNext = v; });
  return true;
}

bool CompressorEffect::GetParameters(void* oParams) const {
  const FXCompressor2Param& v = fParams.Read();
  if (fRatioKind) {
    *static_cast<FXCompressor2Param*>(oParams) = v;
  } else {
    auto& c = *static_cast<FXCompressorParam*>(oParams);
    c.fThreshold = std::pow(10.0f, v.fThreshold / 20.0f);
    c.fAttacktime = v.fAttack;
    c.fReleasetime = v.fRelease;
    c.lChannel = v.lChannel;
  }
  return true;
}

// Only the mix and the echo need the rate and channel count up front, to size their fade, masks
// and line; the others take them with each Process call.
std::shared_ptr<Effect> CreateEffect(DWORD iType, DWORD iFreq, DWORD iChans) {
  switch (iType) {
    case FX_MIX: return std::make_shared<MixEffect>(iFreq, iChans);
    case FX_DAMP: return std::make_shared<DampEffect>();
    case FX_COMPRESSOR: return std::make_shared<CompressorEffect>(false);
    case FX_COMPRESSOR2: return std::make_shared<CompressorEffect>(true);
    case FX_VOLUME: return std::make_shared<VolumeEffect>();
    case FX_VOLUME_ENV: return std::make_shared<VolumeEnvelopeEffect>();
    case FX_ECHO4: return std::make_shared<EchoEffect>(iFreq, iChans);
    default: return nullptr;
  }
}

}  // namespace skarvel::audio::detail
