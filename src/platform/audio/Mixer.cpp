// Mixers: sources resampled to the mixer's rate, mapped through a matrix,
// delayed, limited and enveloped, summed in float.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/audio/Mixer.h"

#include "platform/audio/SampleMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace skarvel::audio {
namespace detail {

MixerSource::~MixerSource() {
  if (Resampler) swr_free(&Resampler);
}

namespace {
// The downmix gains (AudioLibrary.h gives the rule): each is the float
// nearest its exact value, not a six-digit approximation of it.
constexpr double kSqrt2 = 1.41421356237309504880;
constexpr float k05 = 0.5f;
constexpr float kA = static_cast<float>(kSqrt2 - 1);
constexpr float kB = static_cast<float>(2 - kSqrt2);
constexpr float kC = static_cast<float>(1 - 1 / kSqrt2);
constexpr float kD = static_cast<float>((kSqrt2 - 1) / 2);
constexpr float kE = static_cast<float>(2 * (kSqrt2 - 1));
}

std::vector<float> DefaultMatrix(DWORD iInputs, DWORD iOutputs, bool iDownmix) {
  const DWORD I = iInputs, O = iOutputs;
  std::vector<float> m(static_cast<size_t>(I) * O, 0.0f);
  auto at = [&](DWORD o, DWORD i) -> float& { return m[static_cast<size_t>(o) * I + i]; };
  if (!iDownmix) {
    // Plain: channels land on the same-numbered outputs; mono on the front pair.
    if (I == 1 && O >= 2) at(0, 0) = at(1, 0) = 1;
    for (DWORD k = 0; k < std::min(I, O); ++k) at(k, k) = 1;
    return m;
  }
  if (I == O) {
    for (DWORD k = 0; k < I; ++k) at(k, k) = 1;
  } else if (I == 1) {
    for (DWORD o = 0; o < O; ++o) at(o, 0) = 1;
  } else if (I == 2 && (O == 4 || O == 6 || O == 8)) {
    const DWORD rear = O == 4 ? 2 : 4;
    at(0, 0) = at(rear, 0) = 1;
    at(1, 1) = at(rear + 1, 1) = 1;
  } else if (O == 1 && I <= 8) {
    static const float gains[9][6] = {{}, {}, {k05, k05}, {kA, kA, kB}, {kA, kA, kC, kC}, {kC, kC, kA, kD, kD},
                                      {kC, kC, kA, kB, kD, kD}, {kC, kC, kA, kB, kD, kD}, {kC, kC, kA, kB, kD, kD}};
    for (DWORD i = 0; i < std::min<DWORD>(I, 6); ++i) at(0, i) = gains[I][i];
  } else if (O == 2 && I >= 3 && I <= 8) {
    static const float left[9][6] = {{}, {}, {}, {kE, 0, kB}, {kE, 0, kB, 0}, {kB, 0, kA, kA, 0},
                                     {kB, 0, kA, kB, kA, 0}, {kB, 0, kA, kB, kA, 0}, {kB, 0, kA, kB, kA, 0}};
    static const float right[9][6] = {{}, {}, {}, {0, kE, kB}, {0, kE, 0, kB}, {0, kB, kA, 0, kA},
                                      {0, kB, kA, kB, 0, kA}, {0, kB, kA, kB, 0, kA}, {0, kB, kA, kB, 0, kA}};
    for (DWORD i = 0; i < std::min<DWORD>(I, 6); ++i) {
      at(0, i) = left[I][i];
      at(1, i) = right[I][i];
    }
  } else {
    for (DWORD k = 0; k < std::min(I, O); ++k) at(k, k) = 1;
  }
  return m;
}

// The gain of each of iCount frames from iPos along the envelope. The frames
// only move forward, so the segment search goes on from where the last frame
// found its segment (the first node after the position, as a search from the
// start would find it).
static void MixerEnvelopeGains(const std::vector<MixerNode>& iNodes, int64_t iPos, DWORD iBytesPerFrame,
                               int64_t iCount, float* oGains) {
  const MixerNode& front = iNodes.front();
  size_t i = 1;
  for (int64_t f = 0; f < iCount; ++f) {
    const double pos = static_cast<double>(iPos + f) * iBytesPerFrame;
    if (pos <= static_cast<double>(front.pos)) {
      oGains[f] = front.value;
      continue;
    }
    while (i < iNodes.size() && !(pos < static_cast<double>(iNodes[i].pos))) ++i;
    if (i == iNodes.size()) {
      oGains[f] = iNodes.back().value;
      continue;
    }
    const auto& a = iNodes[i - 1];
    const auto& b = iNodes[i];
    oGains[f] = b.pos <= a.pos ? b.value
                               : static_cast<float>(a.value + (b.value - a.value) * (pos - static_cast<double>(a.pos)) /
                                                                  static_cast<double>(b.pos - a.pos));
  }
}

// Adds iFrames frames of iIn (iInputs channels) through the matrix into iOut
// (iOutputs channels), each frame times its gain (none: 1). Every output
// sample is summed in the same order whatever the shape, so the common
// shapes below give the very samples of the general loop, only faster.
static void MixerAddFrames(const float* iIn, DWORD iInputs, float* iOut, DWORD iOutputs, const float* iMatrix,
                           const float* iGains, int64_t iFrames) {
  const DWORD ic = iInputs, oc = iOutputs;
  if (ic == 2 && oc == 2) {
    const float m00 = iMatrix[0], m01 = iMatrix[1], m10 = iMatrix[2], m11 = iMatrix[3];
    if (!iGains && m00 == 1 && m01 == 0 && m10 == 0 && m11 == 1) {
      AddSamples(iOut, iIn, static_cast<size_t>(iFrames * 2));
      return;
    }
    for (int64_t f = 0; f < iFrames; ++f) {
      const float g = iGains ? iGains[f] : 1.0f;
      const float l = iIn[2 * f], r = iIn[2 * f + 1];
      float a0 = 0, a1 = 0;
      a0 += m00 * l;
      a0 += m01 * r;
      a1 += m10 * l;
      a1 += m11 * r;
      iOut[2 * f] += a0 * g;
      iOut[2 * f + 1] += a1 * g;
    }
    return;
  }
  for (int64_t f = 0; f < iFrames; ++f) {
    const float* in = iIn + f * ic;
    float* out = iOut + f * oc;
    const float g = iGains ? iGains[f] : 1.0f;
    const float* row = iMatrix;
    for (DWORD o = 0; o < oc; ++o, row += ic) {
      float acc = 0;
      for (DWORD i = 0; i < ic; ++i) acc += row[i] * in[i];
      out[o] += acc * g;
    }
  }
}

// Whether a square matrix of iChannels rows passes every channel on unchanged.
static bool MixerIsIdentity(const std::vector<float>& iMatrix, DWORD iChannels) {
  if (iMatrix.size() != static_cast<size_t>(iChannels) * iChannels) return false;
  for (DWORD o = 0; o < iChannels; ++o)
    for (DWORD i = 0; i < iChannels; ++i)
      if (iMatrix[static_cast<size_t>(o) * iChannels + i] != (o == i ? 1.0f : 0.0f)) return false;
  return true;
}

int64_t Mixer::Pull(MixerSource& s, float* oBuffer, int64_t iFrames) {
  Channel& src = *s.Source;
  if (src.SeekCount != s.SeekCount) {
    // The source jumped: what the resampler holds belongs to the old place.
    s.SeekCount = src.SeekCount;
    if (s.Resampler) swr_init(s.Resampler);
    s.Drained = false;
    s.AnchorPos = -1;
  }
  if (s.AnchorPos < 0) {
    s.AnchorPos = src.Pos;
    s.OutSinceAnchor = 0;
    s.InSinceAnchor = 0;
  }
  // Without a resampler the samples go straight into the sum: silence need not be written.
  if (!s.Resampler) {
    const int64_t got = src.Render(oBuffer, iFrames, true);
    s.InSinceAnchor += got;
    return got;
  }
  int64_t have = 0;
  const int chans = static_cast<int>(src.Chans);
  while (have < iFrames) {
    // Source frames that give about the missing output, less what is buffered.
    int64_t need = av_rescale_rnd(iFrames - have, src.Freq, Freq, AV_ROUND_UP) - swr_get_delay(s.Resampler, src.Freq) + 1;
    need = std::clamp<int64_t>(need, 1, static_cast<int64_t>(s.In.size() / src.Chans));
    int64_t got = src.Ended ? 0 : src.Render(s.In.data(), need);
    s.InSinceAnchor += got;
    // A stalled source keeps what the resampler holds for when it goes on;
    // only the end drains it.
    if (got == 0 && !src.Ended) break;
    auto* out = reinterpret_cast<uint8_t*>(oBuffer + have * chans);
    const auto* in = reinterpret_cast<const uint8_t*>(s.In.data());
    const int room = static_cast<int>(iFrames - have);
    int r = got > 0 ? swr_convert(s.Resampler, &out, room, &in, static_cast<int>(got))
                    : swr_convert(s.Resampler, &out, room, nullptr, 0);
    if (r < 0) break;
    // What does not fit into this step stays for the next.
    if (got == 0 && r < room) s.Drained = true;
    have += r;
    if (got == 0 && r == 0) break;  // drained or starved
  }
  return have;
}

// Returns the mixer frames the source covered (waiting counts), or -1 when
// it has nothing more to give (ended, or its length used up).
int64_t Mixer::MixSource(MixerSource& s, float* oMix, int64_t iFrames, bool& ioCleared) {
  if (s.LengthLeft == 0) return -1;
  Channel& src = *s.Source;
  // An ended source still gives what its resampler holds.
  if (src.Ended.load(std::memory_order_relaxed) && (!s.Resampler || s.Drained)) return -1;
  int64_t offset = 0;
  if (s.DelayLeft > 0) {
    offset = std::min(s.DelayLeft, iFrames);
    s.DelayLeft -= offset;
  }
  s.StepDelay = offset;
  s.StepOutBefore = s.OutSinceAnchor;
  s.StepHeardBefore = s.HeardShown.load(std::memory_order_relaxed);
  if (offset == iFrames) return iFrames;
  // A source that another thread holds (a seek under way) gives nothing this step.
  ClaimScope claim(src, false);
  if (!claim) return src.Freed.load() ? -1 : offset;
  const SourceSettings& set = s.Settings.Read();
  if (const int64_t jump = s.EnvelopeJump.exchange(MixerSource::kNoJump, std::memory_order_acq_rel);
      jump != MixerSource::kNoJump)
    s.EnvelopePos = jump == MixerSource::kJumpToSource ? src.Pos : jump;
  int64_t want = iFrames - offset;
  if (s.LengthLeft > 0) want = std::min(want, s.LengthLeft);
  // The first source of a step whose samples go into the sum unchanged renders
  // straight into it: its samples are the sum so far (0 + x is x).
  const bool direct = !ioCleared && offset == 0 && !s.Resampler && src.Chans == Chans && set.Envelope.empty() &&
                      MixerIsIdentity(set.Matrix, Chans);
  const int64_t got = Pull(s, direct ? oMix : s.Out.data(), want);
  // A jump in Pull started the count anew.
  if (s.OutSinceAnchor == 0) s.StepOutBefore = 0;
  s.OutSinceAnchor += got;
  s.OffTimeline = src.Pos - s.AnchorPos != s.InSinceAnchor;
  if (s.LengthLeft > 0) {
    s.LengthLeft -= got;
    if (s.LengthLeft == 0) s.LengthUsedShown.store(true, std::memory_order_release);
  }
  // Silence adds nothing (an idle mixer, a muted channel): its samples are not even read.
  if (got > 0 && direct && !src.RenderedSilence) {
    std::fill(oMix + got * Chans, oMix + iFrames * Chans, 0.0f);
    ioCleared = true;
  } else if (got > 0 && !direct && !(s.Resampler == nullptr && src.RenderedSilence)) {
    if (!ioCleared) {
      std::fill_n(oMix, iFrames * Chans, 0.0f);
      ioCleared = true;
    }
    float gains[kStep];  // on the stack: the renderer never allocates
    const bool env = !set.Envelope.empty();
    if (env) MixerEnvelopeGains(set.Envelope, s.EnvelopePos, src.BytesPerFrame(), got, gains);
    MixerAddFrames(s.Out.data(), src.Chans, oMix + offset * Chans, Chans, set.Matrix.data(), env ? gains : nullptr,
                   got);
  }
  s.EnvelopePos += got;
  // Heard: what left the resampler, not what went into it.
  s.DecodedShown.store(src.Pos, std::memory_order_relaxed);
  s.HeardShown.store(s.Resampler ? src.Pos - std::min<int64_t>(src.Pos, swr_get_delay(s.Resampler, src.Freq)) : src.Pos,
                     std::memory_order_relaxed);
  s.SeekShown.store(src.SeekCount.load(std::memory_order_relaxed), std::memory_order_release);
  if (got == 0 && (src.Ended || s.LengthLeft == 0)) return offset > 0 ? offset : -1;
  return offset + got;
}

void Mixer::PassOver(MixerSource& s, int64_t iFrames) {
  Channel& src = *s.Source;
  if (src.Ended.load(std::memory_order_relaxed)) return;
  ClaimScope claim(src, false);
  if (!claim) return;
  Pull(s, s.Out.data(), iFrames);
  // Its place in the mixer is taken where it is first heard.
  s.AnchorPos = -1;
}

bool Mixer::StartedByLeader(MixerSource& s) {
  const uint64_t cycle = s.TriggerCycle.load(std::memory_order_acquire);
  if (cycle == 0) {
    s.LinkRunning = false;
    return false;
  }
  if (!s.LinkRunning) {
    s.LinkRunning = true;
    // The offset counts from the start of the leader's step: in that step's
    // cycle it holds as it is; a mixer that rendered this cycle before the
    // leader's finds it in the next one, a step on.
    const int64_t offset = s.TriggerOffset.load(std::memory_order_relaxed);
    s.DelayLeft = cycle == RenderCycle() ? offset
                                         : std::max<int64_t>(0, offset - s.TriggerStep.load(std::memory_order_relaxed));
  }
  return true;
}

void Mixer::StartFollower(MixerSource& s, const SourceSettings& iSet, int64_t iResult, int64_t iFrames) {
  MixerSource* follower = iSet.Follower.get();
  if (s.TriggeredFor == follower && s.TriggeredArm == iSet.FollowerArm) return;
  if (follower->ArmCount.load(std::memory_order_acquire) != iSet.FollowerArm) return;
  const Channel& src = *s.Source;
  // Mixer frames from this step's start to the leader's frame: the frame's
  // place counted from the anchor, less what came out before this step,
  // after the delay the leader began this step with. The start is made a
  // step ahead when the frame falls into the next step, so that a mixer that
  // renders before the leader's still starts on the frame; the next step may
  // be longer than this one (an output that renders what is due), up to
  // kStep.
  int64_t at = -1;
  if (iSet.FollowerAt >= 0 && s.AnchorPos >= 0 && s.OffTimeline) {
    // A time line of its own: from the place heard when the step began.
    const int64_t covered = std::max<int64_t>(iResult, 0);
    int64_t from = 0;
    if (iSet.FollowerAt > s.StepHeardBefore)
      from = s.StepDelay + av_rescale_rnd(iSet.FollowerAt - s.StepHeardBefore, static_cast<int64_t>(Freq),
                                          static_cast<int64_t>(src.Freq), AV_ROUND_UP);
    if (from < covered + kStep) at = from;
  } else if (iSet.FollowerAt >= 0 && s.AnchorPos >= 0) {
    const int64_t covered = std::max<int64_t>(iResult, 0);
    int64_t from = 0;
    if (iSet.FollowerAt > s.AnchorPos) {
      // The first mixer frame not before the leader's frame: the resampler
      // gives a source of n frames ceil(n * Freq / src.Freq) frames, so
      // that a join at a source's end starts on the frame after its last.
      const int64_t sinceAnchor = av_rescale_rnd(iSet.FollowerAt - s.AnchorPos, static_cast<int64_t>(Freq),
                                                 static_cast<int64_t>(src.Freq), AV_ROUND_UP);
      from = std::max<int64_t>(0, s.StepDelay + sinceAnchor - s.StepOutBefore);
    }
    if (from < covered + kStep) at = from;
  }
  // A leader with a length has its last frame known ahead, as a position
  // is: the start is made once it falls within the next step or two, so
  // that a mixer that renders before the leader's still starts on the frame.
  if (at < 0 && iSet.FollowerAt < 0 && s.LengthLeft >= 0 && iResult >= 0 && s.LengthLeft < kStep)
    at = iResult + s.LengthLeft;
  // The leader ended short of its frame (or has none): from where it ended.
  if (at < 0 && (iResult < 0 || ((src.Ended.load(std::memory_order_relaxed) || s.LengthLeft == 0) && iResult < iFrames)))
    at = std::max<int64_t>(iResult, 0);
  if (at < 0) return;
  s.TriggeredFor = follower;
  s.TriggeredArm = iSet.FollowerArm;
  follower->TriggerOffset.store(at, std::memory_order_relaxed);
  follower->TriggerStep.store(iFrames, std::memory_order_relaxed);
  follower->TriggerCycle.store(RenderCycle(), std::memory_order_release);
}

namespace {
// Mixers inside the mixer that renders on this thread: only the outermost numbers its steps.
thread_local int tMixerDepth = 0;
struct MixerDepthScope {
  MixerDepthScope() noexcept { ++tMixerDepth; }
  ~MixerDepthScope() { --tMixerDepth; }
};
}  // namespace

int64_t Mixer::Produce(float* oBuffer, int64_t iFrames, bool& oEnd) {
  RenderScope rendering;
  const bool outermost = tMixerDepth == 0;
  MixerDepthScope depth;
  // Each step is cleared once a source adds to it; a step that nobody adds to
  // stays silent, and unwritten when the caller allows it.
  const bool mayLeave = SilenceMayStayUnwritten();
  int64_t cleared = 0;  // frames from the start that hold their samples
  bool anySound = false;
  // The list stays alive while the mixer is claimed, even when it is replaced meanwhile.
  const SourceList& sources = Sources.Read();
  int64_t produced = 0;
  int64_t done = 0;
  bool anyLive = false;
  while (done < iFrames) {
    const int64_t n = std::min(kStep, iFrames - done);
    if (outermost) NextRenderCycle();
    int64_t stepMax = 0;
    anyLive = false;
    bool waitingFollowers = false;
    bool stepCleared = false;
    const auto mix = [&](MixerSource& s) {
      const SourceSettings& set = s.Settings.Read();
      const int64_t r = MixSource(s, oBuffer + done * Chans, n, stepCleared);
      if (set.Follower) StartFollower(s, set, r, n);
      if (r < 0) {
        if ((set.Flags & STREAM_AUTOFREE) && !s.AutoFreeAsked) {
          // Freeing locks: the fault log's thread does it.
          s.AutoFreeAsked = true;
          s.AutoFreeDue.store(true, std::memory_order_release);
          RequestHousekeeping();
        }
        return;
      }
      anyLive = true;
      stepMax = std::max(stepMax, r);
    };
    for (const auto& entry : sources) {
      auto& s = *entry;
      if (s.Removed.load(std::memory_order_relaxed)) continue;
      const DWORD flags = s.Settings.Read().Flags;
      if ((flags & MIXER_CHAN_PAUSE) && !StartedByLeader(s)) {
        anyLive = true;  // a paused source may go on later
        waitingFollowers = true;
        if (flags & MIXER_CHAN_LIVE) PassOver(s, n);
        continue;
      }
      mix(s);
    }
    // A leader later in the list may have started a source passed over as paused.
    if (waitingFollowers) {
      for (const auto& entry : sources) {
        auto& s = *entry;
        if (s.Removed.load(std::memory_order_relaxed) || !(s.Settings.Read().Flags & MIXER_CHAN_PAUSE) || s.LinkRunning)
          continue;
        if (StartedByLeader(s)) mix(s);
      }
    }
    if (stepCleared) {
      // Silent steps before this one were left as they were.
      std::fill(oBuffer + cleared * Chans, oBuffer + done * Chans, 0.0f);
      cleared = done + n;
      anySound = true;
    }
    if (Flags & MIXER_NONSTOP) stepMax = n;
    done += n;
    produced = done - n + stepMax;
    if (stepMax < n) break;
  }
  fSilent = !anySound;
  if (produced > cleared && (anySound || !mayLeave))
    std::fill(oBuffer + cleared * Chans, oBuffer + produced * Chans, 0.0f);
  bool stalled = false;
  if (produced < iFrames && !(Flags & MIXER_NONSTOP)) {
    if ((Flags & MIXER_END) && !anyLive) {
      oEnd = true;
    } else if (produced == 0) {
      stalled = true;
    }
  }
  fStalled.store(stalled, std::memory_order_relaxed);
  return produced;
}

namespace {
// Every mixer, for the sweep of auto-free sources (control side only).
struct MixerRegistry {
  LibraryMutex Mutex{"mixer registry"};
  std::vector<std::weak_ptr<Channel>> Mixers;
};
MixerRegistry& Mixers() {
  static MixerRegistry registry;
  return registry;
}
}  // namespace

// With the mixer's claim held, as it is freed.
void Mixer::OnFree() {
  {
    auto& registry = Mixers();
    std::lock_guard lock(registry.Mutex);
    std::erase_if(registry.Mixers, [this](const std::weak_ptr<Channel>& iMixer) {
      const ChannelPtr mixer = iMixer.lock();
      return !mixer || mixer.get() == this;
    });
  }
  SourceList gone;
  {
    std::lock_guard lock(Control);
    gone = Sources.Read();
    for (const auto& s : gone) s->Removed = true;
    Sources.Publish(std::make_unique<SourceList>(), ClaimSeq);
  }
  // A source's control lock comes before its mixer's, never after.
  for (const auto& s : gone) {
    std::lock_guard sourceLock(s->Source->Control);
    if (s->Source->InMixer.lock() == s) s->Source->InMixer.reset();
  }
}


void FreeEndedMixerSources() {
  std::vector<ChannelPtr> mixers;
  {
    auto& registry = Mixers();
    std::lock_guard lock(registry.Mutex);
    for (const auto& m : registry.Mixers)
      if (ChannelPtr mixer = m.lock()) mixers.push_back(std::move(mixer));
  }
  std::vector<DWORD> ended;
  for (const auto& channel : mixers) {
    auto& mixer = static_cast<Mixer&>(*channel);
    std::lock_guard lock(mixer.Control);
    for (const auto& s : mixer.Sources.Read())
      if (s->AutoFreeDue.load(std::memory_order_acquire) && !s->Removed.load()) ended.push_back(s->Source->Handle);
  }
  // StreamFree takes the source out of its mixer first.
  for (DWORD h : ended) StreamFree(h);
}

namespace {
// The mixer source entry of a channel, with the mixer's Control held.
struct SourceRef {
  std::shared_ptr<MixerSource> Entry;
  ChannelPtr Mixer;
  std::unique_lock<ChannelMutex> Lock;
  detail::Mixer& Owner() const { return static_cast<detail::Mixer&>(*Mixer); }
  template <typename Edit>
  void EditSettings(Edit&& iEdit) {
    Entry->Settings.Edit(Mixer->ClaimSeq, iEdit);
  }
};

bool FindSource(DWORD iChannel, SourceRef& oRef) {
  auto ch = Lookup(iChannel);
  if (!ch) return false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::shared_ptr<MixerSource> entry;
    {
      std::lock_guard lock(ch->Control);
      entry = ch->InMixer.lock();
    }
    if (!entry || !entry->Owner) return Fail(ERROR_NOTAVAIL, false);
    oRef.Mixer = entry->Owner->shared_from_this();
    oRef.Lock = std::unique_lock(oRef.Mixer->Control);
    const auto& now = oRef.Owner().Sources.Read();
    if (std::find(now.begin(), now.end(), entry) != now.end()) {
      oRef.Entry = entry;
      return true;
    }
    oRef.Lock.unlock();  // removed meanwhile: look again
  }
  return Fail(ERROR_NOTAVAIL, false);
}
}  // namespace

}  // namespace detail

using namespace detail;

HSTREAM MixerStreamCreate(DWORD iFreq, DWORD iChans, DWORD iFlags) {
  if (!IsInitialized()) return Fail(ERROR_INIT, HSTREAM{0});
  if (iFreq < 1000 || iFreq > 384000) return Fail(ERROR_FREQ, HSTREAM{0});
  if (iChans == 0 || iChans > 32) return Fail(ERROR_ILLPARAM, HSTREAM{0});
  auto m = std::make_shared<Mixer>();
  m->Freq = iFreq;
  m->Chans = iChans;
  m->Flags = iFlags;
  m->CType = CTYPE_STREAM_MIXER;
  {
    auto& registry = Mixers();
    std::lock_guard lock(registry.Mutex);
    registry.Mixers.push_back(m);
  }
  return Fail(ERROR_OK, Register(m));
}

bool MixerStreamAddChannelEx(HSTREAM iMixer, DWORD iChannel, DWORD iFlags, QWORD iStart, QWORD iLength) {
  auto mp = Lookup(iMixer);
  if (!mp) return false;
  auto* mixer = dynamic_cast<Mixer*>(mp.get());
  if (!mixer) return Fail(ERROR_HANDLE, false);
  auto src = Lookup(iChannel);
  if (!src) return false;
  if (src == mp) return Fail(ERROR_ILLPARAM, false);
  if (!(src->Flags & STREAM_DECODE)) return Fail(ERROR_DECODE, false);
  if (src->ReadsOnCaller()) return Fail(ERROR_NOTAVAIL, false);
  auto entry = std::make_shared<MixerSource>();
  entry->Source = src;
  entry->Owner = mixer;
  entry->Settings.Edit(mixer->ClaimSeq, [&](SourceSettings& ioSet) {
    ioSet.Flags = iFlags;
    ioSet.Matrix = DefaultMatrix(src->Chans, mixer->Chans, (iFlags & MIXER_CHAN_DOWNMIX) != 0);
  });
  entry->DelayLeft = static_cast<int64_t>(iStart / mixer->BytesPerFrame());
  entry->LengthLeft = iLength ? static_cast<int64_t>(iLength / mixer->BytesPerFrame()) : -1;
  entry->Out.resize(static_cast<size_t>(Mixer::kStep) * src->Chans);
  if (src->Freq != mixer->Freq) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, static_cast<int>(src->Chans));
    if (swr_alloc_set_opts2(&entry->Resampler, &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(mixer->Freq), &layout,
                            AV_SAMPLE_FMT_FLT, static_cast<int>(src->Freq), 0, nullptr) < 0 ||
        swr_init(entry->Resampler) < 0) {
      av_channel_layout_uninit(&layout);
      return Fail(ERROR_FORMAT, false);
    }
    av_channel_layout_uninit(&layout);
    entry->In.resize(static_cast<size_t>(Mixer::kStep * src->Freq / mixer->Freq + 64) * src->Chans);
  }
  std::lock_guard srcLock(src->Control);
  if (src->InMixer.lock()) return Fail(ERROR_ALREADY, false);
  entry->SeekCount = src->SeekCount.load();
  entry->SeekShown.store(entry->SeekCount);
  entry->DecodedShown.store(src->PosShown.load());
  entry->HeardShown.store(src->PosShown.load());
  src->InMixer = entry;
  std::lock_guard lock(mixer->Control);
  mixer->Sources.Edit(mixer->ClaimSeq, [&](SourceList& ioList) { ioList.push_back(entry); });
  return Fail(ERROR_OK, true);
}

bool MixerStreamAddChannel(HSTREAM iMixer, DWORD iChannel, DWORD iFlags) {
  return MixerStreamAddChannelEx(iMixer, iChannel, iFlags, 0, 0);
}

bool MixerChannelRemove(DWORD iChannel) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return false;
  auto& mixer = ref.Owner();
  ref.Entry->Removed = true;
  mixer.Sources.Edit(mixer.ClaimSeq, [&](SourceList& ioList) { std::erase(ioList, ref.Entry); });
  ref.Lock.unlock();
  {
    std::lock_guard lock(ref.Entry->Source->Control);
    ref.Entry->Source->InMixer.reset();
  }
  // Once it returns, the mixer renders the channel no more.
  mixer.WaitForClaim();
  return Fail(ERROR_OK, true);
}

HSTREAM MixerChannelGetMixer(DWORD iChannel) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return 0;
  return Fail(ERROR_OK, ref.Mixer->Handle);
}

DWORD MixerChannelFlags(DWORD iChannel, DWORD iFlags, DWORD iMask) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return 0xFFFFFFFFu;
  const DWORD changeable = (MIXER_CHAN_PAUSE | MIXER_CHAN_DOWNMIX | MIXER_CHAN_MATRIX) & iMask;
  DWORD flags = 0;
  if (changeable & MIXER_CHAN_PAUSE) {
    // The control side decides now: a start after a leader is off.
    ref.Entry->ArmCount.fetch_add(1, std::memory_order_acq_rel);
    if (iFlags & MIXER_CHAN_PAUSE) ref.Entry->TriggerCycle.store(0, std::memory_order_release);
  }
  ref.EditSettings([&](SourceSettings& ioSet) {
    const DWORD before = ioSet.Flags;
    ioSet.Flags = (ioSet.Flags & ~changeable) | (iFlags & changeable);
    if ((before ^ ioSet.Flags) & MIXER_CHAN_DOWNMIX)
      ioSet.Matrix = DefaultMatrix(ref.Entry->Source->Chans, ref.Mixer->Chans, (ioSet.Flags & MIXER_CHAN_DOWNMIX) != 0);
    flags = ioSet.Flags;
  });
  return Fail(ERROR_OK, flags);
}

bool MixerChannelSetMatrix(DWORD iChannel, const float* iMatrix) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return false;
  if (!iMatrix) return Fail(ERROR_ILLPARAM, false);
  if (!(ref.Entry->Settings.Read().Flags & MIXER_CHAN_MATRIX)) return Fail(ERROR_NOTAVAIL, false);
  ref.EditSettings([&](SourceSettings& ioSet) { std::copy_n(iMatrix, ioSet.Matrix.size(), ioSet.Matrix.begin()); });
  return Fail(ERROR_OK, true);
}

bool MixerChannelGetMatrix(DWORD iChannel, float* oMatrix) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return false;
  if (!oMatrix) return Fail(ERROR_ILLPARAM, false);
  const auto& matrix = ref.Entry->Settings.Read().Matrix;
  std::copy(matrix.begin(), matrix.end(), oMatrix);
  return Fail(ERROR_OK, true);
}

QWORD MixerChannelGetPosition(DWORD iChannel, DWORD iMode) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return ~QWORD{0};
  auto& e = *ref.Entry;
  Channel& src = *e.Source;
  int64_t pos;
  if (src.RenderingHere()) {
    // A callback of the source, inside the mixer's step.
    pos = src.Pos;
    if (!(iMode & POS_DECODE) && e.Resampler) pos -= std::min<int64_t>(pos, swr_get_delay(e.Resampler, src.Freq));
  } else if (e.SeekShown.load(std::memory_order_acquire) != src.SeekCount.load()) {
    pos = src.PosShown.load();  // sought since the mixer's last step: nothing is buffered yet
  } else {
    pos = (iMode & POS_DECODE) ? e.DecodedShown.load(std::memory_order_relaxed) : e.HeardShown.load(std::memory_order_relaxed);
  }
  return Fail(ERROR_OK, static_cast<QWORD>(pos) * src.BytesPerFrame());
}

bool MixerChannelSetPosition(DWORD iChannel, QWORD iPos, DWORD iMode) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return false;
  // No control lock while waiting for a claim: the mixer's callbacks may want it.
  ref.Lock.unlock();
  if (!ChannelSetPosition(iChannel, iPos, iMode & ~POS_DECODE)) return false;
  ref.Entry->EnvelopeJump.store(static_cast<int64_t>(iPos / ref.Entry->Source->BytesPerFrame()));
  return Fail(ERROR_OK, true);
}

bool MixerChannelSetEnvelope(DWORD iChannel, DWORD iType, const MixerNode* iNodes, DWORD iCount) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return false;
  if (iType != MIXER_ENV_VOL) return Fail(ERROR_ILLTYPE, false);
  if (iCount && !iNodes) return Fail(ERROR_ILLPARAM, false);
  ref.EditSettings([&](SourceSettings& ioSet) { ioSet.Envelope.assign(iNodes, iNodes + iCount); });
  ref.Entry->EnvelopeJump.store(MixerSource::kJumpToSource);
  return Fail(ERROR_OK, true);
}

bool MixerChannelSetEnvelopePos(DWORD iChannel, DWORD iType, QWORD iPos) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return false;
  if (iType != MIXER_ENV_VOL) return Fail(ERROR_ILLTYPE, false);
  ref.Entry->EnvelopeJump.store(static_cast<int64_t>(iPos / ref.Entry->Source->BytesPerFrame()));
  return Fail(ERROR_OK, true);
}

HSYNC MixerChannelSetSync(DWORD iChannel, DWORD iType, QWORD iParam, SYNCPROC iProc, void* iUser) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return 0;
  ref.Lock.unlock();
  // Sources render inside the mixer's step, so their syncs fire at mix time.
  return ChannelSetSync(iChannel, iType, iParam, iProc, iUser);
}

bool MixerChannelRemoveSync(DWORD iChannel, HSYNC iSync) { return ChannelRemoveSync(iChannel, iSync); }

bool MixerChannelStartAfter(DWORD iChannel, DWORD iLeader, QWORD iLeaderPos) {
  std::shared_ptr<MixerSource> follower;
  uint64_t arm = 0;
  {
    SourceRef ref;
    if (!FindSource(iChannel, ref)) return false;
    follower = ref.Entry;
    // Whatever was armed before no longer starts it.
    arm = follower->ArmCount.fetch_add(1, std::memory_order_acq_rel) + 1;
    follower->TriggerCycle.store(0, std::memory_order_release);
  }
  if (iLeader == 0) return Fail(ERROR_OK, true);
  if (iLeader == iChannel) return Fail(ERROR_ILLPARAM, false);
  // At the end: its length where it states one (an end that comes earlier
  // is met as well), asked before any mixer's lock is taken.
  const ChannelPtr source = Lookup(iLeader);
  if (!source) return false;
  const int64_t at =
      iLeaderPos == ~QWORD{0} ? source->LengthFrames() : static_cast<int64_t>(iLeaderPos / source->BytesPerFrame());
  SourceRef leader;
  if (!FindSource(iLeader, leader)) return false;
  leader.EditSettings([&](SourceSettings& ioSet) {
    ioSet.Follower = follower;
    ioSet.FollowerArm = arm;
    ioSet.FollowerAt = std::max<int64_t>(at, -1);
  });
  return Fail(ERROR_OK, true);
}

bool MixerChannelLengthUsed(DWORD iChannel) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return false;
  return Fail(ERROR_OK, ref.Entry->LengthUsedShown.load(std::memory_order_acquire));
}

bool MixerChannelStartedAfter(DWORD iChannel) {
  SourceRef ref;
  if (!FindSource(iChannel, ref)) return false;
  return Fail(ERROR_OK, ref.Entry->TriggerCycle.load(std::memory_order_acquire) != 0);
}

}  // namespace skarvel::audio
