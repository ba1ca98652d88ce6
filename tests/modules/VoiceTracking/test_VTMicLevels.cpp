// The microphone's level display of the voice-track recorder: one peak per
// pixel over the last 10 seconds, from raw samples of either format, the
// oldest moving out on the left, and nothing mixed across a resize.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "modules/VoiceTracking/VTMicLevels.h"

namespace skarvel {
namespace {

// Samples of one value each, as the input delivers them.
std::vector<int16_t> Ints(std::vector<float> iValues) {
  std::vector<int16_t> samples;
  for (float v : iValues) samples.push_back(static_cast<int16_t>(v * 32768.0f));
  return samples;
}

TEST(VTMicLevels, EachPixelTakesTheGreatestSampleOfItsSpanInEitherFormat) {
  // 100 Hz mono on a 100-pixel display: 10 samples per pixel.
  const std::vector<float> wave = {0.1f, -0.9f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,   // pixel 0
                                   -0.5f, -0.6f, -0.2f, -0.3f, -0.1f, -0.4f, -0.7f, -0.8f, -0.9f, -0.05f,  // 1
                                   0.5f, 0.5f, 0.5f, 0.75f, 0.5f};  // half a pixel: not shown yet
  for (TSampleFormat format : {sf16bit, sfFloat}) {
    SCOPED_TRACE(format == sfFloat ? "float" : "16 bit");
    TVTMicLevels levels;
    levels.SetWidth(100);
    levels.SetFormat(100, 1, format);
    EXPECT_EQ(levels.SamplesPerPixel(), 10);
    if (format == sfFloat) {
      levels.HandleStreamData(wave.data(), static_cast<int>(wave.size() * sizeof(float)));
    } else {
      const std::vector<int16_t> samples = Ints(wave);
      levels.HandleStreamData(samples.data(), static_cast<int>(samples.size() * sizeof(int16_t)));
    }
    std::vector<float> peaks = levels.Peaks();
    ASSERT_EQ(peaks.size(), 2u);
    // The negative halves do not raise a peak: a pixel of negative samples starts from 0.
    EXPECT_NEAR(peaks[0], 0.25f, 1e-4);
    EXPECT_NEAR(peaks[1], 0.0f, 1e-4);
    // The rest of the third pixel completes it.
    const std::vector<float> rest = {0.1f, 0.2f, 0.3f, 0.4f, 0.9f};
    if (format == sfFloat) {
      levels.HandleStreamData(rest.data(), static_cast<int>(rest.size() * sizeof(float)));
    } else {
      const std::vector<int16_t> samples = Ints(rest);
      levels.HandleStreamData(samples.data(), static_cast<int>(samples.size() * sizeof(int16_t)));
    }
    peaks = levels.Peaks();
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_NEAR(peaks[2], 0.9f, 1e-4);
  }
}

TEST(VTMicLevels, TheOldestMoveOutOnTheLeftAndAFloodKeepsTheNewest) {
  // 2 Hz mono on 5 pixels.
  TVTMicLevels levels;
  levels.SetWidth(5);
  levels.SetFormat(2, 1, sfFloat);  // 20 samples in 10 s: 4 per pixel
  ASSERT_EQ(levels.SamplesPerPixel(), 4);
  const auto pixels = [&](std::vector<float> iPeaks) {
    std::vector<float> samples;
    for (float p : iPeaks) samples.insert(samples.end(), {p, 0.0f, 0.0f, 0.0f});
    levels.HandleStreamData(samples.data(), static_cast<int>(samples.size() * sizeof(float)));
  };
  pixels({0.1f, 0.2f, 0.3f});
  pixels({0.4f, 0.5f, 0.6f});
  EXPECT_EQ(levels.Peaks(), (std::vector<float>{0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
  // More than the display holds in one buffer: its newest fill it.
  pixels({1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(levels.Peaks(), (std::vector<float>{3, 4, 5, 6, 7}));
  // A resize starts anew, the partial pixel included.
  const float half[] = {0.9f, 0.9f};
  levels.HandleStreamData(half, sizeof half);
  levels.SetWidth(10);
  EXPECT_TRUE(levels.Peaks().empty());
  EXPECT_EQ(levels.SamplesPerPixel(), 2);
  const float two[] = {0.1f, 0.2f};
  levels.HandleStreamData(two, sizeof two);
  EXPECT_EQ(levels.Peaks(), (std::vector<float>{0.2f}));
}

TEST(VTMicLevels, WithoutWidthOrFormatNothingIsTaken) {
  const float samples[] = {0.5f, 0.5f, 0.5f, 0.5f};
  TVTMicLevels noFormat;
  noFormat.SetWidth(2);
  noFormat.HandleStreamData(samples, sizeof samples);
  EXPECT_TRUE(noFormat.Peaks().empty());
  TVTMicLevels noWidth;
  noWidth.SetFormat(1, 1, sfFloat);
  noWidth.HandleStreamData(samples, sizeof samples);
  EXPECT_TRUE(noWidth.Peaks().empty());
  EXPECT_EQ(noWidth.SamplesPerPixel(), 0);
}

}  // namespace
}  // namespace skarvel
