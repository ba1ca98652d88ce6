// The measures of the loudness analysis on synthesized signals: the R128
// meter and the true peak beside libebur128 (its exact integrated loudness
// and its own interpolator), and the level positions beside a sample-by-sample
// search, fed in blocks of uneven sizes.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "modules/BassAudio/LoudnessMeasures.h"

namespace skarvel {
namespace {

struct TSignal {
  const char* Name;
  uint32_t Channels;
  uint32_t Rate;
  double Seconds;
  // sample of channel c at frame i
  float (*Sample)(uint32_t c, size_t i, uint32_t rate);
};

float Noise(uint32_t c, size_t i, uint32_t) {
  // a cheap deterministic noise, different per channel
  uint32_t x = static_cast<uint32_t>(i * 2654435761u + c * 40503u);
  x ^= x >> 13, x *= 0x5bd1e995u, x ^= x >> 15;
  return (static_cast<float>(x & 0xFFFF) / 32768.0f - 1.0f) * 0.3f;
}
float SwellingNoise(uint32_t c, size_t i, uint32_t rate) {
  const double t = static_cast<double>(i) / rate;
  return Noise(c, i, rate) * static_cast<float>(0.2 + 0.8 * std::fabs(std::sin(t * 0.7)));
}
float Tones(uint32_t c, size_t i, uint32_t rate) {
  const double t = static_cast<double>(i) / rate;
  return static_cast<float>(0.4 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + 0.2 * std::sin(2 * M_PI * 3000.0 * t));
}
// a tone at a quarter of the rate, 45 degrees off: every sample at 0.707 of the crest
float QuarterRate(uint32_t, size_t i, uint32_t) { return static_cast<float>(0.9 * std::sin(M_PI / 2 * i + M_PI / 4)); }
float Quiet(uint32_t c, size_t i, uint32_t rate) { return Noise(c, i, rate) * 0.0005f; }
float Silence(uint32_t, size_t, uint32_t) { return 0.0f; }

const TSignal kSignals[] = {
    {"stereo noise 44.1 kHz", 2, 44100, 6, SwellingNoise},
    {"stereo tones 48 kHz", 2, 48000, 5, Tones},
    {"mono noise 48 kHz", 1, 48000, 5, SwellingNoise},
    {"5.1 tones 48 kHz", 6, 48000, 4, Tones},
    {"5 channels noise 44.1 kHz", 5, 44100, 3, Noise},
    {"4 channels noise 44.1 kHz", 4, 44100, 3, Noise},
    {"3 channels tones 32 kHz", 3, 32000, 3, Tones},
    {"stereo noise 96 kHz", 2, 96000, 3, SwellingNoise},
    {"stereo quarter-rate tone 44.1 kHz", 2, 44100, 2, QuarterRate},
    {"mono quarter-rate tone 88.2 kHz", 1, 88200, 2, QuarterRate},
    {"stereo noise 192 kHz", 2, 192000, 2, Noise},
    {"stereo near silence 48 kHz", 2, 48000, 3, Quiet},
    {"stereo silence 48 kHz", 2, 48000, 2, Silence},
};

std::vector<float> Samples(const TSignal& s) {
  const size_t frames = static_cast<size_t>(s.Seconds * s.Rate);
  std::vector<float> out(frames * s.Channels);
  for (size_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < s.Channels; ++c) out[i * s.Channels + c] = s.Sample(c, i, s.Rate);
  return out;
}

// Blocks of uneven sizes, as the decoder hands them out.
template <class F>
void InBlocks(const std::vector<float>& iSamples, uint32_t iChannels, F&& iFeed) {
  const size_t sizes[] = {1, 4096, 7, 1000, 333, 16, 2205, 4410};
  size_t frame = 0, turn = 0;
  const size_t frames = iSamples.size() / iChannels;
  while (frame < frames) {
    const size_t n = std::min(sizes[turn++ % std::size(sizes)], frames - frame);
    iFeed(iSamples.data() + frame * iChannels, n);
    frame += n;
  }
}

struct TPeer {
  double Integrated;
  double TruePeak;  // linear, the largest over the channels
};

TPeer Libebur128(const TSignal& s, const std::vector<float>& iSamples) {
  ebur128_state* meter = ebur128_init(s.Channels, s.Rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  if (s.Channels == 1) ebur128_set_channel(meter, 0, EBUR128_DUAL_MONO);
  ebur128_add_frames_float(meter, iSamples.data(), iSamples.size() / s.Channels);
  TPeer peer{};
  ebur128_loudness_global(meter, &peer.Integrated);
  for (uint32_t c = 0; c < s.Channels; ++c) {
    double peak = 0;
    ebur128_true_peak(meter, c, &peak);
    peer.TruePeak = std::max(peer.TruePeak, peak);
  }
  ebur128_destroy(&meter);
  return peer;
}

TEST(LoudnessMeasures, LoudnessAndTruePeakAgreeWithLibebur128) {
  for (const auto& s : kSignals) {
    SCOPED_TRACE(s.Name);
    const std::vector<float> samples = Samples(s);
    TR128Meter meter(s.Channels, s.Rate, s.Channels == 1);
    TTruePeakMeter truePeak(s.Channels, s.Rate);
    InBlocks(samples, s.Channels, [&](const float* p, size_t n) {
      meter.Add(p, n);
      truePeak.Add(p, n);
    });
    const TPeer peer = Libebur128(s, samples);
    if (std::isinf(peer.Integrated)) {
      EXPECT_TRUE(std::isinf(meter.Integrated()) && meter.Integrated() < 0) << meter.Integrated();
    } else {
      EXPECT_NEAR(meter.Integrated(), peer.Integrated, 0.001);
    }
    EXPECT_NEAR(truePeak.Peak(), peer.TruePeak, 1e-4 + 1e-4 * peer.TruePeak);
  }
}

TEST(LoudnessMeasures, TruePeakFindsThePeakBetweenSamples) {
  // all samples at 0.9 * 0.707; the oversampled crest is near 0.9
  const TSignal s{"quarter rate", 1, 48000, 1, QuarterRate};
  TTruePeakMeter truePeak(1, 48000);
  const std::vector<float> samples = Samples(s);
  truePeak.Add(samples.data(), samples.size());
  EXPECT_GT(truePeak.Peak(), 0.85f);
  EXPECT_LT(truePeak.Peak(), 0.95f);
}

TEST(LoudnessMeasures, TruePeakBetweenSamplesDoesNotDependOnHowTheBlocksFall) {
  // A short burst of a tone at a quarter of the rate, 45 degrees off, in one
  // channel of a stereo pair after a quiet start: every sample of the burst
  // lies at 0.707 of its crest, which only the oversampling finds. However
  // the blocks cut it, at the burst's first frames or anywhere within the
  // filter's reach, the largest value is the same.
  constexpr uint32_t rate = 44100;
  constexpr size_t burstAt = 1000, burstLength = 40;
  for (const uint32_t channel : {0u, 1u}) {
    std::vector<float> samples(2 * 3000);
    for (size_t i = 0; i < 3000; ++i) {
      samples[2 * i] = samples[2 * i + 1] = Noise(0, i, rate) * 0.01f;
      if (i >= burstAt && i < burstAt + burstLength)
        samples[2 * i + channel] = static_cast<float>(0.8 * std::sin(M_PI / 2 * static_cast<double>(i) + M_PI / 4));
    }
    float samplePeak = 0;
    for (float v : samples) samplePeak = std::max(samplePeak, std::fabs(v));
    TTruePeakMeter whole(2, rate);
    whole.Add(samples.data(), 3000);
    SCOPED_TRACE(channel);
    EXPECT_NEAR(samplePeak, 0.8 * std::sqrt(0.5), 1e-6);
    EXPECT_GT(whole.Peak(), 0.76f);
    EXPECT_LT(whole.Peak(), 0.84f);
    EXPECT_NEAR(whole.Peak(), Libebur128({"burst", 2, rate, 0, nullptr}, samples).TruePeak, 1e-4);
    for (const size_t block : {size_t{1}, size_t{5}, size_t{12}, size_t{13}, size_t{100}, burstAt, burstAt + 3, burstAt + 20}) {
      SCOPED_TRACE(block);
      TTruePeakMeter cut(2, rate);
      for (size_t frame = 0; frame < 3000; frame += block) cut.Add(samples.data() + 2 * frame, std::min(block, 3000 - frame));
      EXPECT_EQ(cut.Peak(), whole.Peak());
    }
  }
}

TEST(LoudnessMeasures, RangeIsTheSpreadBetweenLoudAndQuietParts) {
  // 20 s of noise 12 dB louder than the next 20 s: the range is about 12 LU
  constexpr uint32_t rate = 48000;
  std::vector<float> samples;
  for (size_t i = 0; i < 40 * rate; ++i) {
    const float gain = i < 20 * rate ? 1.0f : 0.25f;
    for (uint32_t c = 0; c < 2; ++c) samples.push_back(Noise(c, i, rate) * gain);
  }
  TR128Meter meter(2, rate, false);
  InBlocks(samples, 2, [&](const float* p, size_t n) { meter.Add(p, n); });
  EXPECT_NEAR(meter.Range(), 12.04, 0.3);
  TR128Meter steady(2, rate, false);
  steady.Add(samples.data(), 20 * rate);
  EXPECT_LT(steady.Range(), 0.5);
}

TEST(LoudnessMeasures, LevelPositionsAreTheFirstAndLastSampleOfEachLevel) {
  // magnitudes spread over the whole range in dB, with values that are no number and infinities among them
  std::mt19937 random(7);
  std::uniform_real_distribution<float> decibels(-110.0f, 1.0f);
  std::vector<float> samples(200000);
  for (auto& v : samples) v = std::pow(10.0f, decibels(random) / 20.0f) * (random() % 2 ? 1.0f : -1.0f);
  samples[1234] = std::numeric_limits<float>::quiet_NaN();
  samples[5000] = -std::numeric_limits<float>::infinity();
  samples[150000] = 0.0f;
  // a long quiet stretch: the later levels reach no sample in it
  for (size_t i = 100000; i < 120000; ++i) samples[i] *= 1e-3f;

  TLevelPositions positions;
  InBlocks(samples, 1, [&](const float* p, size_t n) { positions.Add(p, n); });

  float peak = 0;
  for (float v : samples)
    if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
  EXPECT_EQ(positions.SamplePeak(), peak);
  for (int index = 0; index < TLevelPositions::kLevels; ++index) {
    SCOPED_TRACE(index - 100);
    const auto target = static_cast<float>(
        std::clamp(static_cast<int>(static_cast<float>(std::pow(10.0, (index - 100) / 20.0)) * 32767.0f), 0, 32767));
    int64_t first = -1, last = -1;
    for (size_t i = 0; i < samples.size(); ++i) {
      const float magnitude = std::isnan(samples[i]) ? 0.0f : std::fabs(samples[i]);
      if (magnitude * 32767.0f < target) continue;
      if (first < 0) first = static_cast<int64_t>(4 * i);
      last = static_cast<int64_t>(4 * i);
    }
    EXPECT_EQ(positions.FirstByte(index), first);
    EXPECT_EQ(positions.LastByte(index), last);
  }
}

}  // namespace
}  // namespace skarvel
