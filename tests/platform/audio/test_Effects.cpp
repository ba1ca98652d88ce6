// The dynamics and channel-mix effects: what each does to a known signal,
// and that changing their parameters while they play does not click.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "AudioTestSupport.h"

namespace skarvel::audio::test {
namespace {

using Signal = SineSource;

// A stereo stream of ones carrying one effect of iType; freed with it.
struct OnesWithEffect {
  Signal Source;
  HSTREAM Stream = 0;
  HFX FX = 0;
  explicit OnesWithEffect(DWORD iType) {
    Source.Constants = {1.0f, 1.0f};
    Stream = Source.Create();
    FX = ChannelSetFX(Stream, iType, 0);
  }
  ~OnesWithEffect() { StreamFree(Stream); }
  OnesWithEffect(const OnesWithEffect&) = delete;
  OnesWithEffect& operator=(const OnesWithEffect&) = delete;
};

double ToDB(float iLinear) { return 20 * std::log10(iLinear); }

TEST(MixEffectTest, EachOutputIsTheExactSumOfItsMaskedInputs) {
  struct Case {
    const char* Name;
    std::vector<int> Masks;
    std::vector<float> Expected;
  } cases[] = {
      {"identity", {1, 2, 4}, {1, 10, 100}},
      {"swap", {2, 1, 4}, {10, 1, 100}},
      {"left on both", {1, 1, 4}, {1, 1, 100}},
      {"sum of three", {7, 3, 4}, {111, 11, 100}},
      {"muted output", {1, 0, 4}, {1, 0, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Signal s;
    s.Chans = 3;
    s.Constants = {1, 10, 100};
    HSTREAM h = s.Create();
    HFX fx = ChannelSetFX(h, FX_MIX, 0);
    ASSERT_NE(fx, 0u);
    FXMixParam p;
    p.lChannel = c.Masks.data();
    ASSERT_TRUE(FXSetParameters(fx, &p));
    const auto got = ReadFrames(h, 500, 3);
    ASSERT_EQ(got.size(), 1500u);
    // From the first frame on: a matrix set before playing does not fade in.
    for (size_t f = 0; f < 500; ++f)
      for (size_t ch = 0; ch < 3; ++ch) ASSERT_EQ(got[f * 3 + ch], c.Expected[ch]) << f << "/" << ch;
    FXMixParam back;
    ASSERT_TRUE(FXGetParameters(fx, &back));
    EXPECT_TRUE(std::equal(c.Masks.begin(), c.Masks.end(), back.lChannel));
    StreamFree(h);
  }
}

TEST(MixEffectTest, ANewMatrixWhilePlayingFadesInOverTenMilliseconds) {
  Signal s;
  s.Constants = {1.0f, -1.0f};
  HSTREAM h = s.Create();
  HFX fx = ChannelSetFX(h, FX_MIX, 0);
  int identity[] = {1, 2}, leftOnly[] = {1, 1};
  FXMixParam p;
  p.lChannel = identity;
  ASSERT_TRUE(FXSetParameters(fx, &p));
  auto got = ReadFrames(h, 100, 2);
  p.lChannel = leftOnly;
  ASSERT_TRUE(FXSetParameters(fx, &p));
  const auto after = ReadFrames(h, 1000, 2);
  got.insert(got.end(), after.begin(), after.end());
  // The right channel goes from -1 to 1 in 480 equal steps, never in one jump.
  EXPECT_LE(LargestStep(got, 2, 1), 2.0f / 480 + 1e-5f);
  EXPECT_FLOAT_EQ(got[2 * 100 + 1], -1.0f);
  EXPECT_NEAR(got[2 * (100 + 240) + 1], 0.0f, 1e-5f);
  EXPECT_EQ(got[2 * (100 + 480) + 1], 1.0f);
  EXPECT_EQ(got.back(), 1.0f);
  StreamFree(h);
}

TEST(CompressorEffectTest, LevelsAboveTheThresholdAreReducedAndLevelsBelowPassUnchanged) {
  struct Case {
    const char* Name;
    DWORD Type;
    float Amplitude;
    double ExpectedDB;  // steady output peak
  } cases[] = {
      {"limiter above threshold", FX_COMPRESSOR, 1.0f, -12},
      {"limiter below threshold", FX_COMPRESSOR, 0.1f, -20},
      {"ratio 4 above threshold", FX_COMPRESSOR2, 1.0f, -20 + 20.0 / 4},
      {"ratio 4 below threshold", FX_COMPRESSOR2, 0.05f, ToDB(0.05f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Signal s;
    s.Amplitude = c.Amplitude;
    HSTREAM h = s.Create();
    HFX fx = ChannelSetFX(h, c.Type, 0);
    ASSERT_NE(fx, 0u);
    if (c.Type == FX_COMPRESSOR) {
      FXCompressorParam p;
      p.fThreshold = std::pow(10.0f, -12.0f / 20);
      p.fAttacktime = 1;
      p.fReleasetime = 200;
      ASSERT_TRUE(FXSetParameters(fx, &p));
    } else {
      FXCompressor2Param p;
      p.fThreshold = -20;
      p.fRatio = 4;
      p.fAttack = 1;
      p.fRelease = 200;
      ASSERT_TRUE(FXSetParameters(fx, &p));
    }
    // A second to settle, then the steady peak of the next half second.
    ReadFrames(h, 48000, 2);
    const auto got = ReadFrames(h, 24000, 2);
    EXPECT_NEAR(ToDB(PeakOf(got)), c.ExpectedDB, 0.5);
    StreamFree(h);
  }
}

TEST(CompressorEffectTest, MakeUpGainAndThresholdChangesGlideWithoutAClick) {
  Signal s;
  s.Freq = 100;
  s.Amplitude = 0.5f;
  HSTREAM h = s.Create();
  HFX fx = ChannelSetFX(h, FX_COMPRESSOR2, 0);
  FXCompressor2Param p;
  p.fThreshold = 0;
  p.fAttack = 5;
  p.fRelease = 500;  // long beside the sine's period: the envelope holds its peaks
  ASSERT_TRUE(FXSetParameters(fx, &p));
  auto got = ReadFrames(h, 4800, 2);
  // +12 dB of make-up gain and a threshold far below the signal at once.
  p.fGain = 12;
  p.fThreshold = -30;
  ASSERT_TRUE(FXSetParameters(fx, &p));
  const auto after = ReadFrames(h, 48000, 2);
  got.insert(got.end(), after.begin(), after.end());
  // The sine itself moves by at most 2 pi f / rate * amplitude a frame; at
  // the full gain of +12 dB that is about 0.026. A jump would be far larger.
  const float natural = static_cast<float>(2 * std::numbers::pi * 100 / 48000 * 0.5 * 4);
  EXPECT_LE(LargestStep(got, 2, 0), natural * 1.1f);
  // And it arrives: -30 dB threshold, ratio 3, +12 dB.
  const std::vector<float> tail(got.end() - 9600, got.end());
  EXPECT_NEAR(ToDB(PeakOf(tail)), -30 + (ToDB(0.5f) + 30) / 3 + 12, 0.5);
  StreamFree(h);
}

TEST(DampEffectTest, LoudInputDropsToTheTargetAtOnceAndQuietInputRisesTowardIt) {
  const float target = std::pow(10.0f, -6.0f / 20);
  FXDampParam p;
  p.fTarget = target;
  p.fQuiet = std::pow(10.0f, -40.0f / 20);
  p.fRate = 0.5f;
  p.fGain = 1;
  p.fDelay = 0.1f;
  {
    SCOPED_TRACE("loud");
    Signal s;
    HSTREAM h = s.Create();
    HFX fx = ChannelSetFX(h, FX_DAMP, 0);
    ASSERT_TRUE(FXSetParameters(fx, &p));
    const auto got = ReadFrames(h, 48000, 2);
    EXPECT_LE(PeakOf(got), target * 1.0001f);
    EXPECT_NEAR(ToDB(PeakOf(got, got.size() / 2)), -6, 0.1);
    StreamFree(h);
  }
  {
    SCOPED_TRACE("quiet");
    Signal s;
    s.Amplitude = std::pow(10.0f, -20.0f / 20);
    HSTREAM h = s.Create();
    HFX fx = ChannelSetFX(h, FX_DAMP, 0);
    ASSERT_TRUE(FXSetParameters(fx, &p));
    const auto first = ReadFrames(h, 480, 2);
    EXPECT_NEAR(ToDB(PeakOf(first)), -20, 0.5);  // starts at fGain
    ReadFrames(h, 48000, 2);
    const auto later = ReadFrames(h, 4800, 2);
    EXPECT_NEAR(ToDB(PeakOf(later)), -6, 0.5);
    StreamFree(h);
  }
  {
    SCOPED_TRACE("below the quiet level");
    Signal s;
    s.Amplitude = std::pow(10.0f, -50.0f / 20);
    HSTREAM h = s.Create();
    HFX fx = ChannelSetFX(h, FX_DAMP, 0);
    ASSERT_TRUE(FXSetParameters(fx, &p));
    ReadFrames(h, 48000, 2);
    EXPECT_NEAR(ToDB(PeakOf(ReadFrames(h, 4800, 2))), -50, 0.1);  // not raised to the target
    StreamFree(h);
  }
}

TEST(VolumeEffectTest, ANegativeCurrentGainRampsFromTheGainInForce) {
  OnesWithEffect ones(FX_VOLUME);
  const HSTREAM h = ones.Stream;
  const HFX fx = ones.FX;
  FXVolumeParam p;
  p.fTarget = p.fCurrent = 0.5f;
  ASSERT_TRUE(FXSetParameters(fx, &p));
  auto got = ReadFrames(h, 100, 2);
  p.fTarget = 1.0f;
  p.fCurrent = -1;
  p.fTime = 0.01f;
  ASSERT_TRUE(FXSetParameters(fx, &p));
  const auto after = ReadFrames(h, 1000, 2);
  got.insert(got.end(), after.begin(), after.end());
  EXPECT_FLOAT_EQ(got[0], 0.5f);
  EXPECT_LE(LargestStep(got, 2, 0), 0.5f / 480 + 1e-5f);
  EXPECT_FLOAT_EQ(got.back(), 1.0f);
}

// Changing the mix of a running echo keeps what is in its line and glides
// to the new levels; only a new delay starts a silent line.
TEST(EchoEffectTest, NewMixLevelsGlideAndKeepTheLinePlaying) {
  OnesWithEffect ones(FX_ECHO4);
  const HSTREAM h = ones.Stream;
  const HFX fx = ones.FX;
  FXEcho4Param p;
  p.fDryMix = 0;
  p.fWetMix = 1;
  p.fDelay = 0.01f;  // 480 frames
  ASSERT_TRUE(FXSetParameters(fx, &p));
  auto got = ReadFrames(h, 1000, 2);
  ASSERT_EQ(got.back(), 1.0f);  // the echo sounds
  p.fWetMix = 0.5f;
  ASSERT_TRUE(FXSetParameters(fx, &p));
  const auto after = ReadFrames(h, 4800, 2);
  got.insert(got.end(), after.begin(), after.end());
  // Past the echo's start, nothing jumps: the wet level glides to 0.5.
  const std::vector<float> tail(got.begin() + 2 * 500, got.end());
  EXPECT_LE(LargestStep(tail, 2, 0), 0.5f / 100);
  EXPECT_NEAR(got.back(), 0.5f, 1e-4f);
  // A new delay starts again from silence.
  p.fDelay = 0.02f;
  ASSERT_TRUE(FXSetParameters(fx, &p));
  EXPECT_EQ(ReadFrames(h, 10, 2)[0], 0.0f);
}

TEST(EffectTest, DynamicsEffectsRefuseParametersOutOfRange) {
  Signal s;
  HSTREAM h = s.Create();
  HFX damp = ChannelSetFX(h, FX_DAMP, 0), comp = ChannelSetFX(h, FX_COMPRESSOR, 0),
      comp2 = ChannelSetFX(h, FX_COMPRESSOR2, 0), mix = ChannelSetFX(h, FX_MIX, 0);
  FXDampParam d;
  d.fRate = std::nanf("");
  EXPECT_FALSE(FXSetParameters(damp, &d));
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLPARAM);
  FXCompressorParam c;
  c.fAttacktime = -1;
  EXPECT_FALSE(FXSetParameters(comp, &c));
  FXCompressor2Param c2;
  c2.fRatio = 0.5f;
  EXPECT_FALSE(FXSetParameters(comp2, &c2));
  FXMixParam m;  // no masks
  EXPECT_FALSE(FXSetParameters(mix, &m));
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLPARAM);
  StreamFree(h);
}

}  // namespace
}  // namespace skarvel::audio::test
