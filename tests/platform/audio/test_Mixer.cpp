// Mixers: matrix and downmix sums, delayed and limited entries, non-stop and
// end mixers, resampling, pause, envelopes, syncs, nesting; faults inside a mix.
#include <algorithm>
#include <cmath>
#include <deque>
#include <iomanip>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "RealtimeGuard.h"
#include "Classes/core/SimpleThread.h"
#include "platform/audio/Channel.h"

namespace skarvel::audio::test {
namespace {

// A source whose every frame is the same: channel c has Values[c].
struct Constant {
  std::vector<float> Values;
  int64_t FramesLeft = INT64_MAX;
  static DWORD Proc(HSTREAM, void* b, DWORD l, void* u) {
    auto* c = static_cast<Constant*>(u);
    auto* f = static_cast<float*>(b);
    const size_t ch = c->Values.size();
    DWORD frames = static_cast<DWORD>(std::min<int64_t>(l / 4 / ch, c->FramesLeft));
    for (DWORD i = 0; i < frames; ++i)
      for (size_t k = 0; k < ch; ++k) f[i * ch + k] = c->Values[k];
    c->FramesLeft -= frames;
    return frames * 4 * static_cast<DWORD>(ch) | (c->FramesLeft == 0 ? STREAMPROC_END : 0);
  }
};

HSTREAM MakeConstant(Constant& iSource, DWORD iFreq = 48000) {
  return StreamCreate(iFreq, static_cast<DWORD>(iSource.Values.size()), STREAM_DECODE | SAMPLE_FLOAT, Constant::Proc, &iSource);
}

// Frame n has the value n + 1, so silence and data are told apart.
Ramp OneBased() {
  Ramp r;
  r.Offset = 1;
  return r;
}

TEST(MixerTest, MatrixRowsAreOutputsAndSumsAreExact) {
  HSTREAM mixer = MixerStreamCreate(48000, 4, STREAM_DECODE | SAMPLE_FLOAT);
  Constant a{{0.25f, 0.5f}}, b{{0.125f, -0.0625f}};
  HSTREAM sa = MakeConstant(a), sb = MakeConstant(b);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, sa, MIXER_CHAN_MATRIX));
  ASSERT_TRUE(MixerStreamAddChannel(mixer, sb, 0));
  // a: left to output 2, right to output 3 at half gain; b keeps the default (outputs 0 and 1).
  const float m[] = {0, 0, 0, 0, 1, 0, 0, 0.5f};
  ASSERT_TRUE(MixerChannelSetMatrix(sa, m));
  float back[8];
  ASSERT_TRUE(MixerChannelGetMatrix(sa, back));
  EXPECT_EQ(back[7], 0.5f);
  EXPECT_FALSE(MixerChannelSetMatrix(sb, m));
  EXPECT_EQ(ErrorGetCode(), ERROR_NOTAVAIL);
  auto d = ReadFrames(mixer, 3000, 4);
  ASSERT_EQ(d.size(), 3000u * 4);
  for (size_t f = 0; f < 3000; ++f) {
    ASSERT_EQ(d[f * 4 + 0], 0.125f);
    ASSERT_EQ(d[f * 4 + 1], -0.0625f);
    ASSERT_EQ(d[f * 4 + 2], 0.25f);
    ASSERT_EQ(d[f * 4 + 3], 0.25f);
  }
  EXPECT_EQ(MixerChannelGetMixer(sa), mixer);
  StreamFree(mixer);
  StreamFree(sa);
  StreamFree(sb);
}

// The default map of a source into a mixer, derived from the documented rule
// (AudioLibrary.h) rather than taken from the code: rows are mixer channels.
std::vector<double> DerivedMatrix(DWORD iInputs, DWORD iOutputs, bool iDownmix) {
  const DWORD I = iInputs, O = iOutputs;
  std::vector<double> m(static_cast<size_t>(I) * O, 0.0);
  auto at = [&](DWORD o, DWORD i) -> double& { return m[static_cast<size_t>(o) * I + i]; };
  auto identity = [&] {
    for (DWORD k = 0; k < std::min(I, O); ++k) at(k, k) = 1;
  };
  if (!iDownmix) {
    identity();
    if (I == 1 && O >= 2) at(1, 0) = 1;
    return m;
  }
  if (I == O) {
    identity();
  } else if (I == 1) {
    for (DWORD o = 0; o < O; ++o) at(o, 0) = 1;
  } else if (I == 2 && (O == 4 || O == 6 || O == 8)) {
    const DWORD rear = O == 4 ? 2 : 4;
    at(0, 0) = at(rear, 0) = at(1, 1) = at(rear + 1, 1) = 1;
  } else if (I == 2 && O == 1) {
    at(0, 0) = at(0, 1) = 0.5;
  } else if (O <= 2 && I >= 3 && I <= 8) {
    enum TRole { FL, FR, C, LFE, BL, BR, Unused };
    static const std::vector<TRole> layouts[9] = {{}, {}, {}, {FL, FR, C}, {FL, FR, BL, BR}, {FL, FR, C, BL, BR},
                                                 {FL, FR, C, LFE, BL, BR}, {FL, FR, C, LFE, BL, BR, Unused},
                                                 {FL, FR, C, LFE, BL, BR, Unused, Unused}};
    const double minus3dB = 1 / std::sqrt(2.0);
    // Into the left (0) or right (1) of a stereo mix.
    auto side = [&](TRole iRole, int iSide) {
      switch (iRole) {
        case FL: return iSide == 0 ? 1.0 : 0.0;
        case FR: return iSide == 1 ? 1.0 : 0.0;
        case C: return minus3dB;
        case LFE: return 1.0;
        case BL: return iSide == 0 ? minus3dB : 0.0;
        case BR: return iSide == 1 ? minus3dB : 0.0;
        case Unused: break;
      }
      return 0.0;
    };
    const std::vector<TRole>& layout = layouts[I];
    for (DWORD o = 0; o < O; ++o) {
      for (DWORD i = 0; i < I; ++i)
        at(o, i) = O == 1 ? (side(layout[i], 0) + side(layout[i], 1)) * minus3dB : side(layout[i], static_cast<int>(o));
      double sum = 0;
      for (DWORD i = 0; i < I; ++i)
        if (layout[i] != LFE) sum += at(o, i);
      for (DWORD i = 0; i < I; ++i) at(o, i) *= std::sqrt(2.0) / sum;
    }
  } else {
    identity();
  }
  return m;
}

// Every row of every pair of channel counts, with and without the downmix:
// each source channel alone carries 1, so mixer channel o gives its gain.
TEST(MixerTest, DefaultMapsFollowTheDocumentedRuleInEveryRow) {
  for (const bool downmix : {false, true}) {
    for (DWORD inputs = 1; inputs <= 8; ++inputs) {
      for (DWORD outputs = 1; outputs <= 8; ++outputs) {
        SCOPED_TRACE(std::to_string(inputs) + " into " + std::to_string(outputs) + (downmix ? " downmixed" : ""));
        const std::vector<double> expected = DerivedMatrix(inputs, outputs, downmix);
        for (DWORD probe = 0; probe < inputs; ++probe) {
          HSTREAM mixer = MixerStreamCreate(48000, outputs, STREAM_DECODE | SAMPLE_FLOAT);
          Constant unit{std::vector<float>(inputs, 0.0f)};
          unit.Values[probe] = 1;
          HSTREAM source = MakeConstant(unit);
          ASSERT_TRUE(MixerStreamAddChannel(mixer, source, downmix ? MIXER_CHAN_DOWNMIX : 0));
          const auto d = ReadFrames(mixer, 2, outputs);
          ASSERT_EQ(d.size(), 2u * outputs);
          // Each gain is the float nearest the derived value.
          for (DWORD o = 0; o < outputs; ++o) {
            const float want = static_cast<float>(expected[static_cast<size_t>(o) * inputs + probe]);
            EXPECT_EQ(d[outputs + o], want) << std::setprecision(9) << "mixer channel " << o << ", source channel "
                                            << probe << ": " << d[outputs + o] << " instead of " << want;
          }
          StreamFree(mixer);
          StreamFree(source);
        }
      }
    }
  }
}

TEST(MixerTest, DownmixAndMonoUpmix) {
  HSTREAM mixer = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT);
  Constant six{{1, 2, 3, 4, 5, 6}}, mono{{0.5f}};
  HSTREAM s6 = MakeConstant(six), s1 = MakeConstant(mono);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, s6, MIXER_CHAN_DOWNMIX));
  ASSERT_TRUE(MixerStreamAddChannel(mixer, s1, 0));
  auto d = ReadFrames(mixer, 10, 2);
  const std::vector<double> fold = DerivedMatrix(6, 2, true);
  double l = 0, r = 0;
  for (size_t i = 0; i < 6; ++i) {
    l += fold[i] * six.Values[i];
    r += fold[6 + i] * six.Values[i];
  }
  EXPECT_FLOAT_EQ(d[0], static_cast<float>(l + 0.5));
  EXPECT_FLOAT_EQ(d[1], static_cast<float>(r + 0.5));
  EXPECT_FLOAT_EQ(d[18], static_cast<float>(l + 0.5));
  // Without the downmix flag only the first channels pass.
  ASSERT_EQ(MixerChannelFlags(s6, 0, MIXER_CHAN_DOWNMIX) & MIXER_CHAN_DOWNMIX, 0u);
  d = ReadFrames(mixer, 1, 2);
  EXPECT_FLOAT_EQ(d[0], 1.5f);
  EXPECT_FLOAT_EQ(d[1], 2.5f);
  StreamFree(mixer);
  StreamFree(s6);
  StreamFree(s1);
}

TEST(MixerTest, DelayedEntryStartsAtItsExactSampleAndLengthCutsIt) {
  HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  Ramp ramp = OneBased();
  HSTREAM s = ramp.Create(48000);
  ASSERT_TRUE(MixerStreamAddChannelEx(mixer, s, 0, 1234 * 4, 3000 * 4));
  auto d = ReadFrames(mixer, 6000, 1);
  for (size_t f = 0; f < 1234; ++f) ASSERT_EQ(d[f], 0.0f) << f;
  for (size_t f = 1234; f < 4234; ++f) ASSERT_EQ(d[f], static_cast<float>(f - 1233)) << f;
  for (size_t f = 4234; f < 6000; ++f) ASSERT_EQ(d[f], 0.0f) << f;
  EXPECT_EQ(ChannelGetPosition(s, POS_BYTE), 3000u * 4);
  StreamFree(mixer);
  StreamFree(s);
}

TEST(MixerTest, NonStopRunsSilentOtherwiseStalls) {
  HSTREAM nonstop = MixerStreamCreate(44100, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  std::vector<float> buf(2000, 1.0f);
  EXPECT_EQ(ChannelGetData(nonstop, buf.data(), 8000), 8000u);
  for (float v : buf) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(ChannelGetPosition(nonstop, POS_BYTE), 8000u);
  HSTREAM plain = MixerStreamCreate(44100, 2, STREAM_DECODE | SAMPLE_FLOAT);
  EXPECT_EQ(ChannelGetData(plain, buf.data(), 8000), 0u);
  EXPECT_EQ(ChannelIsActive(plain), ACTIVE_STALLED);
  StreamFree(nonstop);
  StreamFree(plain);
}

TEST(MixerTest, EndMixerEndsWhenItsInputsEnd) {
  HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_END);
  Ramp r1 = OneBased(), r2 = OneBased();
  r1.Length = 5000;
  r2.Length = 7001;
  HSTREAM s1 = r1.Create(48000);
  HSTREAM s2 = r2.Create(48000);
  MixerStreamAddChannel(mixer, s1, 0);
  MixerStreamAddChannel(mixer, s2, 0);
  int ends = 0;
  ChannelSetSync(mixer, SYNC_END, 0, [](HSYNC, DWORD, DWORD, void* u) { ++*static_cast<int*>(u); }, &ends);
  auto d = ReadAll(mixer, 4096);
  ASSERT_EQ(d.size(), 7001u);
  EXPECT_EQ(d[4999], 10000.0f);
  EXPECT_EQ(d[5000], 5001.0f);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(ChannelIsActive(mixer), ACTIVE_STOPPED);
  // Moved back to 0 with a new input, it plays again from there.
  ASSERT_TRUE(ChannelSetPosition(mixer, 0, POS_BYTE));
  EXPECT_EQ(ChannelGetPosition(mixer, POS_BYTE), 0u);
  Ramp r3 = OneBased();
  r3.Length = 300;
  HSTREAM s3 = r3.Create(48000);
  MixerStreamAddChannel(mixer, s3, 0);
  d = ReadAll(mixer, 4096);
  ASSERT_EQ(d.size(), 300u);
  EXPECT_EQ(d[0], 1.0f);
  EXPECT_EQ(ends, 2);
  StreamFree(mixer);
  StreamFree(s1);
  StreamFree(s2);
  StreamFree(s3);
}

TEST(MixerTest, AnAutoFreeSourceIsFreedOnceItEndsOffTheRenderingThread) {
  HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  Ramp freed = OneBased(), kept = OneBased();
  freed.Length = kept.Length = 1000;
  HSTREAM a = freed.Create(48000);
  HSTREAM b = kept.Create(48000);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, a, STREAM_AUTOFREE));
  ASSERT_TRUE(MixerStreamAddChannel(mixer, b, 0));
  std::vector<float> buf(4096);
  {
    // The render that sees the end only marks it: no lock, no allocation.
    RealtimeGuard guard;
    detail::RenderScope rendering;
    ASSERT_EQ(ChannelGetData(mixer, buf.data(), 4096 * 4), 4096u * 4);
    for (const auto& [what, n] : guard.Seen())
      EXPECT_TRUE(what == "lock: channel" || what == "lock: handle table") << what << " x" << n;
  }
  EXPECT_EQ(buf[999], 2000.0f);
  EXPECT_EQ(buf[1000], 0.0f);
  detail::FlushFaults();
  EXPECT_EQ(ChannelIsActive(a), ACTIVE_STOPPED);
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);  // gone
  EXPECT_EQ(MixerChannelGetMixer(b), mixer);  // ended, but not made to free itself
  // A mixer freed first takes its registration with it; the source stays.
  StreamFree(mixer);
  EXPECT_TRUE(StreamFree(b));
}

TEST(MixerTest, SourcesAreResampledToTheMixerRate) {
  // One second of a 1 kHz sine at 44.1 kHz into a 48 kHz mixer.
  struct Sine {
    int64_t N = 0;
    static DWORD Proc(HSTREAM, void* b, DWORD l, void* u) {
      auto* s = static_cast<Sine*>(u);
      auto* f = static_cast<float*>(b);
      DWORD n = 0;
      while (n < l / 4 && s->N < 44100) {
        f[n++] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * s->N / 44100.0));
        ++s->N;
      }
      return n * 4 | (s->N >= 44100 ? STREAMPROC_END : 0);
    }
  } sine;
  HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_END);
  HSTREAM s = StreamCreate(44100, 1, STREAM_DECODE | SAMPLE_FLOAT, Sine::Proc, &sine);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, s, 0));
  auto d = ReadAll(mixer, 4000);
  EXPECT_NEAR(static_cast<double>(d.size()), 48000.0, 64.0);
  int crossings = 0;
  for (size_t i = 1000; i + 1 < 47000; ++i) crossings += (d[i] < 0) != (d[i + 1] < 0);
  EXPECT_NEAR(crossings, 2 * 1000 * 46000 / 48000, 2);
  // The mixed signal at 48 kHz is the same sine.
  for (size_t i = 1000; i < 1100; ++i) EXPECT_NEAR(d[i], 0.5 * std::sin(2 * M_PI * 1000.0 * i / 48000.0 + 0.0), 0.02) << i;
  StreamFree(mixer);
  StreamFree(s);
}

TEST(MixerTest, PausedSourceIsNotConsumed) {
  HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  Ramp ramp = OneBased();
  HSTREAM s = ramp.Create(48000);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, s, MIXER_CHAN_PAUSE));
  auto d = ReadFrames(mixer, 100, 1);
  EXPECT_EQ(d[99], 0.0f);
  EXPECT_EQ(ChannelGetPosition(s, POS_BYTE), 0u);
  MixerChannelFlags(s, 0, MIXER_CHAN_PAUSE);
  d = ReadFrames(mixer, 100, 1);
  EXPECT_EQ(d[0], 1.0f);
  EXPECT_EQ(d[99], 100.0f);
  ASSERT_TRUE(MixerChannelRemove(s));
  EXPECT_EQ(MixerChannelGetMixer(s), 0u);
  d = ReadFrames(mixer, 10, 1);
  EXPECT_EQ(d[0], 0.0f);
  StreamFree(mixer);
  StreamFree(s);
}

// A live source (a network stream waiting for its turn) is pulled on while
// paused, so that it starts with what comes now; its length counts from its
// start and then it gives no more.
TEST(MixerTest, APausedLiveSourceIsPulledOnAndPlaysItsLengthFromItsStart) {
  HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  Ramp ramp = OneBased();
  HSTREAM s = ramp.Create(48000);
  ASSERT_TRUE(MixerStreamAddChannelEx(mixer, s, MIXER_CHAN_PAUSE | MIXER_CHAN_LIVE, 0, 500 * 4));
  auto d = ReadFrames(mixer, 1000, 1);
  EXPECT_EQ(d[999], 0.0f);
  EXPECT_EQ(ChannelGetPosition(s, POS_BYTE), 1000u * 4);
  EXPECT_FALSE(MixerChannelLengthUsed(s));
  MixerChannelFlags(s, 0, MIXER_CHAN_PAUSE);
  d = ReadFrames(mixer, 600, 1);
  EXPECT_EQ(d[0], 1001.0f);
  EXPECT_EQ(d[499], 1500.0f);
  EXPECT_EQ(d[500], 0.0f);
  EXPECT_TRUE(MixerChannelLengthUsed(s));
  StreamFree(mixer);
  StreamFree(s);
}

TEST(MixerTest, EnvelopeAndPositionOfASource) {
  ASSERT_TRUE(RunInFixtureDir("sox -n -r 48000 -c 1 -b 16 env.wav synth 1 sine 440 vol 0.5"));
  const std::string file = (FixtureDir() / "env.wav").string();
  HSTREAM ref = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  auto whole = ReadAll(ref);
  StreamFree(ref);
  HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT);
  HSTREAM s = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, s, 0));
  // Gain 0 at the start, rising to 1 at source frame 4000.
  const MixerNode nodes[] = {{0, 0.0f}, {4000 * 4, 1.0f}};
  ASSERT_TRUE(MixerChannelSetEnvelope(s, MIXER_ENV_VOL, nodes, 2));
  auto d = ReadFrames(mixer, 8000, 1);
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_FLOAT_EQ(d[2000], whole[2000] * 0.5f);
  EXPECT_EQ(d[5000], whole[5000]);
  EXPECT_EQ(MixerChannelGetPosition(s, 0), 8000u * 4);
  // Moving the source moves the envelope with it.
  ASSERT_TRUE(MixerChannelSetPosition(s, 1000 * 4, POS_BYTE));
  d = ReadFrames(mixer, 1, 1);
  EXPECT_FLOAT_EQ(d[0], whole[1000] * 0.25f);
  StreamFree(mixer);
  StreamFree(s);
}

// A stereo source through the common shapes of a mix (plain, a matrix, an
// envelope of several nodes with a jump, both), over blocks longer than the
// mixer's step: every sample is the matrix's sum times the envelope's gain at
// its frame, as the rule computes it frame by frame.
TEST(MixerTest, MatrixAndEnvelopeGiveEachFrameItsOwnGain) {
  constexpr float kLeft = 0.5f, kRight = -0.25f;
  constexpr DWORD kBytesPerFrame = 8;
  const std::vector<MixerNode> envelope = {{50 * kBytesPerFrame, 0.0f},   {100 * kBytesPerFrame, 1.0f},
                                           {100 * kBytesPerFrame, 0.25f}, {1300 * kBytesPerFrame, 0.75f},
                                           {1500 * kBytesPerFrame, 0.0f}, {1500 * kBytesPerFrame, 0.5f}};
  const auto gainAt = [&](int64_t iFrame) {
    const double pos = static_cast<double>(iFrame) * kBytesPerFrame;
    if (pos <= static_cast<double>(envelope.front().pos)) return envelope.front().value;
    for (size_t i = 1; i < envelope.size(); ++i) {
      const MixerNode &a = envelope[i - 1], &b = envelope[i];
      if (pos >= static_cast<double>(b.pos)) continue;
      if (b.pos <= a.pos) return b.value;
      return static_cast<float>(a.value + (b.value - a.value) * (pos - static_cast<double>(a.pos)) /
                                              static_cast<double>(b.pos - a.pos));
    }
    return envelope.back().value;
  };
  struct TCase {
    const char* Name;
    std::vector<float> Matrix;  // empty: the default (left to left, right to right)
    bool Envelope;
  };
  const TCase cases[] = {{"plain", {}, false},
                         {"matrix", {0.5f, 0.25f, -1.0f, 2.0f}, false},
                         {"envelope", {}, true},
                         {"matrix and envelope", {0.5f, 0.25f, -1.0f, 2.0f}, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HSTREAM mixer = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT);
    Constant source{{kLeft, kRight}};
    HSTREAM s = MakeConstant(source);
    ASSERT_TRUE(MixerStreamAddChannel(mixer, s, c.Matrix.empty() ? 0 : MIXER_CHAN_MATRIX));
    if (!c.Matrix.empty()) {
      ASSERT_TRUE(MixerChannelSetMatrix(s, c.Matrix.data()));
    }
    if (c.Envelope) {
      ASSERT_TRUE(MixerChannelSetEnvelope(s, MIXER_ENV_VOL, envelope.data(), static_cast<DWORD>(envelope.size())));
    }
    const std::vector<float> m = c.Matrix.empty() ? std::vector<float>{1, 0, 0, 1} : c.Matrix;
    float sum[2];
    for (int o = 0; o < 2; ++o) {
      sum[o] = 0;
      sum[o] += m[2 * o] * kLeft;
      sum[o] += m[2 * o + 1] * kRight;
    }
    const auto d = ReadFrames(mixer, 2000, 2);
    ASSERT_EQ(d.size(), 2000u * 2);
    for (int64_t f = 0; f < 2000; ++f) {
      const float g = c.Envelope ? gainAt(f) : 1.0f;
      ASSERT_EQ(d[2 * f], sum[0] * g) << "frame " << f;
      ASSERT_EQ(d[2 * f + 1], sum[1] * g) << "frame " << f;
    }
    StreamFree(mixer);
    StreamFree(s);
  }
}

TEST(MixerTest, SyncOnASourceActsAtItsExactFrameInTheMix) {
  HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  Constant one{{1.0f}};
  HSTREAM s = MakeConstant(one);
  ASSERT_TRUE(MixerStreamAddChannelEx(mixer, s, 0, 100 * 4, 0));
  // At source frame 3000 the callback mutes the source: mix frame 3100 is the first silent one.
  ASSERT_NE(MixerChannelSetSync(s, SYNC_POS | SYNC_MIXTIME, 3000 * 4,
                                [](HSYNC, DWORD ch, DWORD, void*) { ChannelSetAttribute(ch, ATTRIB_VOL, 0.0f); }, nullptr),
            0u);
  auto d = ReadFrames(mixer, 8000, 1);
  EXPECT_EQ(d[99], 0.0f);
  EXPECT_EQ(d[100], 1.0f);
  EXPECT_EQ(d[3099], 1.0f);
  EXPECT_EQ(d[3100], 0.0f);
  StreamFree(mixer);
  StreamFree(s);
}

TEST(MixerTest, NestedMixersAndAFadeOutBySlide) {
  HSTREAM outer = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  HSTREAM inner = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  Constant c{{0.5f, 0.25f}};
  HSTREAM s = MakeConstant(c);
  ASSERT_TRUE(MixerStreamAddChannel(inner, s, 0));
  ASSERT_TRUE(MixerStreamAddChannel(outer, inner, 0));
  EXPECT_FALSE(MixerStreamAddChannel(outer, s, 0));
  EXPECT_EQ(ErrorGetCode(), ERROR_ALREADY);
  auto d = ReadFrames(outer, 10, 2);
  EXPECT_EQ(d[0], 0.5f);
  EXPECT_EQ(d[1], 0.25f);
  ASSERT_TRUE(ChannelSlideAttribute(s, ATTRIB_VOL, 0.0f, 100));
  d = ReadFrames(outer, 4800 + 10, 2);
  EXPECT_NEAR(d[2400 * 2], 0.25f, 1e-3f);
  EXPECT_EQ(d[4805 * 2], 0.0f);
  StreamFree(outer);
  StreamFree(inner);
  StreamFree(s);
}

// A follower started by its leader, read through an outer mixer: Nested
// puts each in a mixer of its own, as the players' outputs are; FollowerFirst
// mixes the follower's place before the leader's. The leader is frames of
// 0.5 (a stream without a stated length), played for a length of its mixer
// source where one is given (a stream item of a duration); the follower a
// ramp from 1.
struct TFollowCase {
  const char* Name;
  bool Nested;
  bool FollowerFirst;
  int64_t LeaderFrames;
  QWORD LeaderPos;        // ~0: at the leader's end
  int64_t ExpectedStart;  // the follower's first frame
  int64_t LeaderLength = 0;  // frames the leader's mixer source plays; 0: to its end
};

class MixerFollowTest : public ::testing::TestWithParam<TFollowCase> {};

TEST_P(MixerFollowTest, TheFollowerStartsOnTheLeadersFrameWithoutAControlThread) {
  const TFollowCase& c = GetParam();
  HSTREAM outer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  HSTREAM leaderMixer = outer, followerMixer = outer;
  if (c.Nested) {
    leaderMixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
    followerMixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
    ASSERT_TRUE(MixerStreamAddChannel(outer, c.FollowerFirst ? followerMixer : leaderMixer, 0));
    ASSERT_TRUE(MixerStreamAddChannel(outer, c.FollowerFirst ? leaderMixer : followerMixer, 0));
  }
  Constant lead{{0.5f}};
  lead.FramesLeft = c.LeaderFrames;
  Ramp ramp = OneBased();
  HSTREAM leader = MakeConstant(lead), follower = ramp.Create(48000);
  if (c.FollowerFirst) {
    ASSERT_TRUE(MixerStreamAddChannel(followerMixer, follower, MIXER_CHAN_PAUSE));
  }
  ASSERT_TRUE(MixerStreamAddChannelEx(leaderMixer, leader, 0, 0, static_cast<QWORD>(c.LeaderLength) * 4));
  if (!c.FollowerFirst) {
    ASSERT_TRUE(MixerStreamAddChannel(followerMixer, follower, MIXER_CHAN_PAUSE));
  }
  ASSERT_TRUE(MixerChannelStartAfter(follower, leader, c.LeaderPos));
  EXPECT_FALSE(MixerChannelStartedAfter(follower));
  std::vector<float> d(3000);
  {
    // The start needs nothing that locks or allocates on the rendering side.
    RealtimeGuard guard;
    detail::RenderScope rendering;
    ASSERT_EQ(ChannelGetData(outer, d.data(), 3000 * 4), 3000u * 4);
    for (const auto& [what, n] : guard.Seen())
      EXPECT_TRUE(what == "lock: channel" || what == "lock: handle table") << what << " x" << n;
  }
  EXPECT_TRUE(MixerChannelStartedAfter(follower));
  const int64_t leaderEnd = c.LeaderLength > 0 ? std::min(c.LeaderLength, c.LeaderFrames) : c.LeaderFrames;
  for (int64_t f = 0; f < 3000; ++f) {
    const float leaderPart = f < leaderEnd ? 0.5f : 0.0f;
    const float followerPart = f >= c.ExpectedStart ? static_cast<float>(f - c.ExpectedStart + 1) : 0.0f;
    ASSERT_EQ(d[static_cast<size_t>(f)], leaderPart + followerPart) << f;
  }
  // The control side clears the pause later: nothing changes audibly.
  MixerChannelFlags(follower, 0, MIXER_CHAN_PAUSE);
  d = ReadFrames(outer, 10, 1);
  EXPECT_EQ(d[0], static_cast<float>(3000 - c.ExpectedStart + 1));
  for (HSTREAM h : {follower, leader}) StreamFree(h);
  if (c.Nested) {
    StreamFree(leaderMixer);
    StreamFree(followerMixer);
  }
  StreamFree(outer);
}

// A step of the outer mixer is 1024 frames. A follower whose mixer comes
// before the leader's in a step is started a step ahead when the leader's
// frame is known (a position, or the end of a length); an end that comes
// unannounced reaches it a step late.
INSTANTIATE_TEST_SUITE_P(
    Starts, MixerFollowTest,
    ::testing::Values(TFollowCase{"AtTheEndInOneMixer", false, false, 1000, ~QWORD{0}, 1000},
                      TFollowCase{"AtTheEndListedBeforeTheLeader", false, true, 1000, ~QWORD{0}, 1000},
                      TFollowCase{"AtAPositionUnderTheLeader", false, false, 1000, 600 * 4, 600},
                      TFollowCase{"AtTheEndInAMixerAfterTheLeaders", true, false, 1000, ~QWORD{0}, 1000},
                      TFollowCase{"AtAPositionInAMixerBeforeTheLeaders", true, true, 2000, 1500 * 4, 1500},
                      TFollowCase{"AtAnUnstatedEndInAMixerBeforeTheLeaders", true, true, 1000, ~QWORD{0}, 1024},
                      TFollowCase{"AtTheEndOfALengthInOneMixer", false, false, INT64_MAX, ~QWORD{0}, 1000, 1000},
                      TFollowCase{"AtTheEndOfALengthInAMixerBeforeTheLeaders", true, true, INT64_MAX, ~QWORD{0}, 1500,
                                  1500},
                      TFollowCase{"AtTheEndOfALengthOnAStepsEdge", true, true, INT64_MAX, ~QWORD{0}, 2048, 2048}),
    [](const auto& i) { return std::string(i.param.Name); });

// The no-sound output renders what is due, so its steps change size with
// the time its thread waited: a follower whose mixer comes before the
// leader's is still started on the leader's frame when the step that holds
// that frame is longer than the one before it. Each case reads the outer
// mixer in pieces of the sizes given, over and over.
TEST(MixerTest, AFollowerBeforeItsLeaderStartsOnTheFrameWhenTheStepsChangeSize) {
  const struct {
    const char* Name;
    std::vector<int64_t> Pieces;
    int64_t LeaderFrames;  // the leader's stated frame: its last one
  } cases[] = {
      {"a longer step after a short one", {240, 288}, 500},
      {"a late wake-up after even steps", {240, 240, 1024}, 730},
      {"a step of one frame before a long one", {1, 1000}, 1000},
      {"odd sizes", {239, 481, 97, 1024}, 24007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    HSTREAM outer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
    HSTREAM leaderMixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
    HSTREAM followerMixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
    ASSERT_TRUE(MixerStreamAddChannel(outer, followerMixer, 0));
    ASSERT_TRUE(MixerStreamAddChannel(outer, leaderMixer, 0));
    Constant lead{{0.5f}};
    lead.FramesLeft = c.LeaderFrames;
    Ramp ramp = OneBased();
    HSTREAM leader = MakeConstant(lead), follower = ramp.Create(48000);
    ASSERT_TRUE(MixerStreamAddChannel(followerMixer, follower, MIXER_CHAN_PAUSE));
    ASSERT_TRUE(MixerStreamAddChannel(leaderMixer, leader, 0));
    ASSERT_TRUE(MixerChannelStartAfter(follower, leader, static_cast<QWORD>(c.LeaderFrames) * 4));
    std::vector<float> heard;
    for (size_t i = 0; static_cast<int64_t>(heard.size()) < c.LeaderFrames + 3000; ++i) {
      const auto piece = ReadFrames(outer, static_cast<size_t>(c.Pieces[i % c.Pieces.size()]), 1);
      heard.insert(heard.end(), piece.begin(), piece.end());
    }
    // The first frame that differs, if any.
    int64_t wrong = -1;
    for (int64_t f = 0; f < static_cast<int64_t>(heard.size()) && wrong < 0; ++f)
      if (heard[static_cast<size_t>(f)] != (f < c.LeaderFrames ? 0.5f : static_cast<float>(f - c.LeaderFrames + 1)))
        wrong = f;
    EXPECT_EQ(wrong, -1) << "heard " << heard[static_cast<size_t>(std::max<int64_t>(wrong, 0))];
    for (HSTREAM h : {follower, leader, leaderMixer, followerMixer, outer}) StreamFree(h);
  }
}

// A chain of joins, each at its leader's last frame, as a list of files
// plays: resampled sources of awkward lengths and rates (a level of 0.25)
// take turns with ramps at the mixer's rate (sharp edges to measure by).
// Every ramp starts on the frame after the resampled source before it
// ended, and every resampled source on the frame after the ramp before it:
// no gap of a sample, no overlap, wherever the joins fall in the steps.
TEST(MixerTest, JoinsAtAwkwardLengthsAndRatesAreSampleExact) {
  struct TJoin {
    DWORD Freq;      // the resampled source's
    int64_t Frames;  // its length, in its own frames
    int64_t Ramp;    // the ramp after it, in mixer frames
  };
  const std::vector<TJoin> joins = {
      {44100, 12347, 1001}, {22050, 5003, 777},  {32000, 9999, 1024}, {11025, 3001, 1},
      {96000, 20011, 2047}, {44100, 97, 333},     {8000, 1237, 1500},  {88200, 44101, 999},
      {44100, 44099, 4097}, {16000, 7919, 1023}, {24000, 12001, 10},  {37800, 18899, 3333},
      {44100, 22051, 511},  {22050, 11026, 2},   {32000, 16001, 4096}, {11025, 5513, 1025},
  };
  // What each resampled source gives alone: its length in the mixer.
  const auto resampledFrames = [](const TJoin& iJoin) {
    HSTREAM alone = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_END);
    Constant level{{0.25f}};
    level.FramesLeft = iJoin.Frames;
    HSTREAM s = MakeConstant(level, iJoin.Freq);
    EXPECT_TRUE(MixerStreamAddChannel(alone, s, 0));
    const size_t n = ReadAll(alone, 4000).size();
    StreamFree(alone);
    StreamFree(s);
    return static_cast<int64_t>(n);
  };
  HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  std::vector<Constant> levels(joins.size(), Constant{{0.25f}});
  std::vector<Ramp> ramps(joins.size());
  std::vector<HSTREAM> chain;  // level, ramp, level, ramp, ...
  for (size_t k = 0; k < joins.size(); ++k) {
    levels[k].FramesLeft = joins[k].Frames;
    ramps[k].Length = joins[k].Ramp;
    ramps[k].Offset = static_cast<float>(100000 * (k + 1));
    chain.push_back(MakeConstant(levels[k], joins[k].Freq));
    chain.push_back(ramps[k].Create(48000));
  }
  // Each armed on its leader's stated end, as a file's length or cue-out arms it.
  for (size_t i = 0; i < chain.size(); ++i)
    ASSERT_TRUE(MixerStreamAddChannel(mixer, chain[i], i == 0 ? 0 : MIXER_CHAN_PAUSE));
  for (size_t k = 0; k < joins.size(); ++k) {
    ASSERT_TRUE(MixerChannelStartAfter(chain[2 * k + 1], chain[2 * k], static_cast<QWORD>(joins[k].Frames) * 4));
    if (2 * k + 2 < chain.size()) {
      ASSERT_TRUE(MixerChannelStartAfter(chain[2 * k + 2], chain[2 * k + 1], static_cast<QWORD>(joins[k].Ramp) * 4));
    }
  }
  int64_t total = 0;
  for (const TJoin& join : joins) total += join.Ramp + resampledFrames(join);
  // Read in pieces of an odd size, as a device asks.
  std::vector<float> heard;
  while (static_cast<int64_t>(heard.size()) < total + 2000) {
    const auto piece = ReadFrames(mixer, 737, 1);
    ASSERT_EQ(piece.size(), 737u);
    heard.insert(heard.end(), piece.begin(), piece.end());
  }
  int64_t rampStart = 0;  // the frame the next resampled source starts on
  for (size_t k = 0; k < joins.size(); ++k) {
    SCOPED_TRACE("join " + std::to_string(k) + ": " + std::to_string(joins[k].Frames) + " frames at " +
                 std::to_string(joins[k].Freq) + " Hz");
    const float offset = ramps[k].Offset;
    const auto first = std::find_if(heard.begin(), heard.end(), [&](float v) { return v >= offset && v < offset + 100000; });
    ASSERT_NE(first, heard.end());
    const int64_t at = first - heard.begin();
    EXPECT_EQ(at, rampStart + resampledFrames(joins[k]));
    // Up to it the resampled source sounds: all it held came out.
    EXPECT_GT(heard[static_cast<size_t>(at - 1)], 0.1f);
    // The ramp plays whole, frame by frame, and ends where the next begins.
    for (int64_t f = 0; f < joins[k].Ramp; ++f)
      ASSERT_NEAR(heard[static_cast<size_t>(at + f)], offset + static_cast<float>(f), 0.5f) << f;
    EXPECT_LT(heard[static_cast<size_t>(at + joins[k].Ramp)], 1.0f);
    rampStart = at + joins[k].Ramp;
  }
  for (HSTREAM h : chain) StreamFree(h);
  StreamFree(mixer);
}

TEST(MixerTest, AFollowerTakenBackOrPausedAgainStaysSilent) {
  HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  Constant lead{{0.5f}};
  lead.FramesLeft = 100;
  Ramp ramp = OneBased();
  HSTREAM leader = MakeConstant(lead), follower = ramp.Create(48000);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, leader, 0));
  ASSERT_TRUE(MixerStreamAddChannel(mixer, follower, MIXER_CHAN_PAUSE));
  ASSERT_TRUE(MixerChannelStartAfter(follower, leader, ~QWORD{0}));
  ASSERT_TRUE(MixerChannelStartAfter(follower, 0, 0));  // taken back
  auto d = ReadFrames(mixer, 300, 1);
  EXPECT_EQ(d[150], 0.0f);
  EXPECT_FALSE(MixerChannelStartedAfter(follower));
  // Armed on a leader that already ended: it starts at once; a pause set again silences it.
  ASSERT_TRUE(MixerChannelStartAfter(follower, leader, ~QWORD{0}));
  d = ReadFrames(mixer, 10, 1);
  EXPECT_EQ(d[0], 1.0f);
  MixerChannelFlags(follower, MIXER_CHAN_PAUSE, MIXER_CHAN_PAUSE);
  d = ReadFrames(mixer, 10, 1);
  EXPECT_EQ(d[0], 0.0f);
  // A leader that is in no mixer cannot be followed.
  Constant loose{{0.25f}};
  HSTREAM alone = MakeConstant(loose);
  EXPECT_FALSE(MixerChannelStartAfter(follower, alone, ~QWORD{0}));
  EXPECT_EQ(ErrorGetCode(), ERROR_NOTAVAIL);
  for (HSTREAM h : {alone, follower, leader, mixer}) StreamFree(h);
}

// Silent sources (an idle mixer, a muted channel, a source not yet entered)
// are skipped rather than summed; what is read back must be the same as if
// they were summed. Reads go into buffers holding garbage, in pieces that
// do not match the mixer's steps; ChannelGetDataOrSilence may leave a piece
// unwritten only when it says it is silence.
struct TSilenceCase {
  const char* Name;
  // Adds the sources into the outer stereo mixer; the handles go to oOwned.
  void (*Build)(HSTREAM iOuter, std::vector<HSTREAM>& oOwned, std::deque<Constant>& oSources);
  float Left, Right;  // what is heard from frame From on; silence before
  size_t From;
};

HSTREAM AddConstant(HSTREAM iMixer, std::vector<float> iValues, std::vector<HSTREAM>& oOwned,
                    std::deque<Constant>& oSources, QWORD iStartFrame = 0) {
  oSources.push_back(Constant{std::move(iValues)});
  HSTREAM h = MakeConstant(oSources.back());
  oOwned.push_back(h);
  const QWORD bytesPerFrame = 4 * oSources.back().Values.size();
  EXPECT_TRUE(MixerStreamAddChannelEx(iMixer, h, 0, iStartFrame * bytesPerFrame, 0));
  return h;
}

HSTREAM AddIdleMixer(HSTREAM iMixer, std::vector<HSTREAM>& oOwned) {
  HSTREAM inner = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  oOwned.push_back(inner);
  EXPECT_TRUE(MixerStreamAddChannel(iMixer, inner, 0));
  return inner;
}

const TSilenceCase kSilenceCases[] = {
    {"AnIdleMixerBeforeASource",
     [](HSTREAM o, std::vector<HSTREAM>& h, std::deque<Constant>& s) {
       AddIdleMixer(o, h);
       AddConstant(o, {0.5f, 0.25f}, h, s);
     },
     0.5f, 0.25f, 0},
    {"AMutedSourceBeforeASource",
     [](HSTREAM o, std::vector<HSTREAM>& h, std::deque<Constant>& s) {
       ChannelSetAttribute(AddConstant(o, {4.0f, 4.0f}, h, s), ATTRIB_VOL, 0.0f);
       AddConstant(o, {0.125f, 0.0625f}, h, s);
     },
     0.125f, 0.0625f, 0},
    {"ASourceThatEntersWithinAStep",
     [](HSTREAM o, std::vector<HSTREAM>& h, std::deque<Constant>& s) {
       AddIdleMixer(o, h);
       AddConstant(o, {0.5f, 0.25f}, h, s, 2700);
     },
     0.5f, 0.25f, 2700},
    {"AMonoSourceSpreadAfterAnIdleMixer",
     [](HSTREAM o, std::vector<HSTREAM>& h, std::deque<Constant>& s) {
       AddIdleMixer(o, h);
       AddConstant(o, {0.75f}, h, s);
     },
     0.75f, 0.75f, 0},
    {"AMixersVolumeSlidesOnWhileItIsSilent",
     [](HSTREAM o, std::vector<HSTREAM>& h, std::deque<Constant>& s) {
       HSTREAM inner = AddIdleMixer(o, h);
       // Halved within the first 50 ms, before anything plays into it at 100 ms.
       ChannelSlideAttribute(inner, ATTRIB_VOL, 0.5f, 50);
       AddConstant(inner, {0.5f, 0.25f}, h, s, 4800);
     },
     0.25f, 0.125f, 4800},
    {"ASyncSplitsAMixersSilenceFromItsSound",
     [](HSTREAM o, std::vector<HSTREAM>& h, std::deque<Constant>& s) {
       HSTREAM inner = AddIdleMixer(o, h);
       ChannelSetSync(inner, SYNC_POS, 4700 * 8, [](HSYNC, DWORD, DWORD, void*) {}, nullptr);
       AddConstant(inner, {0.5f, 0.25f}, h, s, 4800);
     },
     0.5f, 0.25f, 4800},
    {"SilenceOnly",
     [](HSTREAM o, std::vector<HSTREAM>& h, std::deque<Constant>& s) {
       AddIdleMixer(o, h);
       ChannelSetAttribute(AddConstant(o, {1.0f, 1.0f}, h, s), ATTRIB_VOL, 0.0f);
     },
     0.0f, 0.0f, 0},
};

class MixerSilenceTest : public ::testing::TestWithParam<TSilenceCase> {};

TEST_P(MixerSilenceTest, SkippedSilenceReadsBackAsSummedSilence) {
  const TSilenceCase& c = GetParam();
  constexpr size_t kFrames = 9600, kPiece = 1500;
  constexpr float kGarbage = 7.0f;
  for (const bool orSilence : {false, true}) {
    SCOPED_TRACE(orSilence ? "ChannelGetDataOrSilence" : "ChannelGetData");
    HSTREAM outer = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
    std::vector<HSTREAM> owned;
    std::deque<Constant> sources;
    c.Build(outer, owned, sources);
    for (size_t at = 0; at < kFrames; at += kPiece) {
      std::vector<float> piece(kPiece * 2, kGarbage);
      bool silent = false;
      const DWORD bytes = static_cast<DWORD>(piece.size() * 4);
      const DWORD got = orSilence ? ChannelGetDataOrSilence(outer, piece.data(), bytes, &silent)
                                  : ChannelGetData(outer, piece.data(), bytes);
      ASSERT_EQ(got, bytes) << "at frame " << at;
      const bool heard = c.Left != 0.0f && at + kPiece > c.From;
      // What is silent throughout is said to be: the encoder skips it so.
      if (orSilence && c.Left == 0.0f) {
        EXPECT_TRUE(silent) << "at frame " << at;
      }
      if (silent) {
        EXPECT_FALSE(heard) << "a piece with sound was called silence at frame " << at;
        continue;
      }
      for (size_t f = 0; f < kPiece; ++f) {
        const bool on = at + f >= c.From;
        ASSERT_EQ(piece[f * 2], on ? c.Left : 0.0f) << "frame " << at + f;
        ASSERT_EQ(piece[f * 2 + 1], on ? c.Right : 0.0f) << "frame " << at + f;
      }
    }
    StreamFree(outer);
    for (HSTREAM h : owned) StreamFree(h);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, MixerSilenceTest, ::testing::ValuesIn(kSilenceCases),
                         [](const auto& iInfo) { return std::string(iInfo.param.Name); });

}  // namespace
}  // namespace skarvel::audio::test

namespace skarvel::audio::test {
namespace {

TEST(FaultTest, ThrowingCallbacksAndSourcesAreReportedAndTheMixGoesOn) {
  std::vector<std::string> faults, reporters;
  SetThreadFaultHandler([&](const std::string&, const std::string& iMessage) {
    faults.push_back(iMessage);
    reporters.push_back(CurrentThreadName());
  });
  HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  Ramp good = OneBased();
  HSTREAM g = good.Create(48000);
  auto failing = [](HSTREAM, void*, DWORD, void*) -> DWORD { throw std::runtime_error("source broke"); };
  HSTREAM bad = StreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT, failing, nullptr);
  MixerStreamAddChannel(mixer, g, 0);
  MixerStreamAddChannel(mixer, bad, 0);
  ChannelSetDSP(g, [](HDSP, DWORD, void*, DWORD, void*) { throw std::runtime_error("DSP broke"); }, nullptr, 0);
  ChannelSetSync(g, SYNC_POS, 10 * 4, [](HSYNC, DWORD, DWORD, void*) { throw 42; }, nullptr);
  auto d = ReadFrames(mixer, 100, 1);
  ReadFrames(mixer, 100, 1);
  detail::FlushFaults();  // faults inside a mix are reported by the fault log's thread
  SetThreadFaultHandler(nullptr);
  ASSERT_EQ(d.size(), 100u);
  EXPECT_EQ(d[99], 100.0f);  // the good source plays on, unchanged
  EXPECT_EQ(ChannelIsActive(bad), ACTIVE_STOPPED);
  ASSERT_GE(faults.size(), 3u);
  auto has = [&](const std::string& iText) {
    return std::any_of(faults.begin(), faults.end(), [&](const auto& f) { return f.find(iText) != std::string::npos; });
  };
  EXPECT_TRUE(has("source broke"));
  EXPECT_TRUE(has("DSP broke"));
  EXPECT_EQ(std::count_if(faults.begin(), faults.end(), [](const auto& f) { return f.find("DSP") != std::string::npos; }), 1)
      << "a failing DSP leaves the chain";
  EXPECT_TRUE(has("sync procedure"));
  // Inside the mix nothing is logged: the fault log's thread reports.
  EXPECT_EQ(std::count(reporters.begin(), reporters.end(), "AudioFaultLog"), static_cast<ptrdiff_t>(reporters.size()));
  StreamFree(mixer);
  StreamFree(g);
  StreamFree(bad);
}

}  // namespace
}  // namespace skarvel::audio::test
