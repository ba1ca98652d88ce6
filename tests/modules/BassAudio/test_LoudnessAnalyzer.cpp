// The loudness analyzer: EBU R128 loudness, range and true peak side by side
// with ffmpeg's ebur128 filter on a table of files, and the level positions
// on fixtures whose samples are known.
#include <gtest/gtest.h>

#include "DSPTestSupport.h"
#include "FileSourceFixtures.h"
#include "modules/BassAudio/LoudnessAnalyzer.h"

namespace skarvel {
namespace {

using test::FfmpegLoudness;
using test::FileDataOf;
using test::SoxFixture;

class LoudnessAnalyzerTest : public test::EngineFixture {
protected:
  TLoudnessInfo Analyze(const std::string& iPath) {
    TLoudnessInfo info;
    CreateInstanceObject<TBassLoudnessAnalyzer>(Instance())->AnalyzeFile(FileDataOf(Instance(), iPath), info, nullptr);
    return info;
  }
};

// Files of the kinds a station plays, made with sox; its noise repeats from
// run to run (-R), so that the comparison is the same every time.
struct TLoudnessFixture {
  const char* Name;
  const char* Format;
  const char* Synth;
  bool Mono;
};
const TLoudnessFixture kLoudnessFixtures[] = {
    {"speech-like.wav", "-R -r 44100 -c 2", "synth 12 pinknoise tremolo 4 90 vol 0.4", false},
    {"music-like.wav", "-R -r 48000 -c 2", "synth 12 pinknoise sine 220 tremolo 0.3 70 vol 0.5", false},
    {"dynamic-mix.wav", "-r 44100 -c 2", "synth 12 sine 330 sine 440 fade 0 12 10 vol 0.7", false},
    {"near-silent.wav", "-R -r 48000 -c 2", "synth 10 pinknoise vol 0.002", false},
    {"clipping.wav", "-r 48000 -c 2", "synth 6 sine 997 vol 3", false},
    {"mono-speech.wav", "-R -r 44100 -c 1", "synth 12 pinknoise tremolo 3 80 vol 0.5", true},
    {"mono-tone.wav", "-r 48000 -c 1", "synth 8 sine 1000 vol 0.25", true},
    // oversampled twice, not four times; the analysis once wrote its filter past its end here
    {"hi-res.wav", "-R -r 96000 -c 2", "synth 6 pinknoise tremolo 2 50 vol 0.5", false},
    {"hi-res-mono.wav", "-R -r 88200 -c 1", "synth 6 pinknoise vol 0.4", true},
};

TEST_F(LoudnessAnalyzerTest, AgreesWithFfmpegOnLoudnessRangeAndTruePeak) {
  if (!audio::test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  for (const auto& f : kLoudnessFixtures) {
    SCOPED_TRACE(f.Name);
    const std::string path = SoxFixture(f.Name, f.Synth, f.Format);
    const TLoudnessInfo ours = Analyze(path);
    // Mono is measured as heard on two speakers, which ffmpeg does on request.
    const test::TPeerLoudness peer = FfmpegLoudness(path, f.Mono);
    EXPECT_NEAR(ours.Levels[ltLoudness], peer.Integrated, 0.1);
    EXPECT_NEAR(ours.LoudnessRange, peer.Range, 0.1);
    EXPECT_NEAR(ours.Levels[ltTruePeak], peer.TruePeak, 0.1);
    EXPECT_GE(ours.Levels[ltTruePeak], ours.Levels[ltPeak] - 1e-6);
  }
}

TEST_F(LoudnessAnalyzerTest, MonoIsMeasuredAsTheSameAudioOnTwoSpeakers) {
  const std::string mono = SoxFixture("tone-mono.wav", "synth 5 sine 500 vol 0.3", "-r 48000 -c 1");
  const std::string stereo = SoxFixture("tone-stereo.wav", "synth 5 sine 500 vol 0.3", "-r 48000 -c 2");
  EXPECT_NEAR(Analyze(mono).Levels[ltLoudness], Analyze(stereo).Levels[ltLoudness], 0.01);
}

TEST_F(LoudnessAnalyzerTest, LevelPositionsFindTheFirstAndLastSampleOfEachLevel) {
  // A second of silence, a second of full-scale square wave, a second at
  // 0.6 (above -6 dB); float samples at 1 kHz, so that times are frames.
  std::vector<float> samples;
  for (int i = 0; i < 3000; ++i) {
    const float level = i < 1000 ? 0.0f : i < 2000 ? 1.0f : 0.6f;
    samples.push_back((i / 5) % 2 ? -level : level);
  }
  const TLoudnessInfo info = Analyze(test::WriteFloatWave("steps.wav", 1000, 1, samples));
  EXPECT_NEAR(info.Duration, 3.0, 1e-9);
  EXPECT_NEAR(info.Levels[ltPeak], 0.0, 1e-6);
  // Index 100 is 0 dB: the square's first full-scale sample, at 1 s.
  EXPECT_DOUBLE_EQ(info.FirstSampleValuePosition[100], 1.0);
  EXPECT_NEAR(info.LastSampleValuePosition[100], 1.999, 1e-9);
  // -6 dB (index 94) is reached up to the end of the half-scale second.
  EXPECT_NEAR(info.LastSampleValuePosition[94], 2.999, 1e-9);
  // -100 dB is reached by every sample, silence included.
  EXPECT_DOUBLE_EQ(info.FirstSampleValuePosition[0], 0.0);
  EXPECT_NEAR(info.LastSampleValuePosition[0], 2.999, 1e-9);
}

TEST_F(LoudnessAnalyzerTest, AFileThatNeverExceedsALevelHasNoPositionsAboveIt) {
  const TLoudnessInfo info = Analyze(SoxFixture("below-6.wav", "synth 2 sine 440 vol 0.49", "-r 48000 -c 2"));
  for (int level = -5; level <= 0; ++level) {
    EXPECT_EQ(info.FirstSampleValuePosition[static_cast<size_t>(level + 100)], -1) << level;
    EXPECT_EQ(info.LastSampleValuePosition[static_cast<size_t>(level + 100)], -1) << level;
  }
  EXPECT_GE(info.FirstSampleValuePosition[93], 0);
}

TEST_F(LoudnessAnalyzerTest, DigitalSilenceHasNoLoudnessAndTheFloorPeaks) {
  const TLoudnessInfo info = Analyze(SoxFixture("silence.wav", "trim 0 2", "-r 48000 -c 2"));
  EXPECT_EQ(info.Levels[ltLoudness], -1000);
  EXPECT_EQ(info.Levels[ltPeak], -200);
  EXPECT_EQ(info.Levels[ltTruePeak], -200);
  EXPECT_DOUBLE_EQ(info.FirstSampleValuePosition[0], 0.0);
  EXPECT_NEAR(info.LastSampleValuePosition[0], 2.0 - 1.0 / 48000, 1e-9);
  // Up to -91 dB the levels quantise to zero, which silence reaches; -90 dB does not.
  EXPECT_DOUBLE_EQ(info.FirstSampleValuePosition[9], 0.0);
  EXPECT_EQ(info.FirstSampleValuePosition[10], -1);
}

// Float files may carry anything: samples that are no number must not reach
// outside the level tables.
TEST_F(LoudnessAnalyzerTest, SamplesThatAreNoNumberLeaveTheLevelTablesWhole) {
  std::vector<float> samples;
  for (int i = 0; i < 48000; ++i) samples.push_back(i % 1000 == 500 ? -std::nanf("") : i % 1000 == 700 ? INFINITY : 0.25f);
  const TLoudnessInfo info = Analyze(test::WriteFloatWave("nan.wav", 48000, 1, samples));
  EXPECT_NEAR(info.Duration, 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(info.FirstSampleValuePosition[0], 0.0);
  // Infinity counts as full scale.
  EXPECT_NEAR(info.FirstSampleValuePosition[100], 700.0 / 48000, 1e-9);
  // the peaks leave the values that are no number out
  EXPECT_FALSE(std::isnan(info.Levels[ltPeak]));
  EXPECT_FALSE(std::isnan(info.Levels[ltTruePeak]));
}

TEST_F(LoudnessAnalyzerTest, DataThatDoesNotDecodeRaisesAndLeavesTheResultAlone) {
  auto data = CreateInstanceObject<TMemoryFileData>(Instance());
  const std::string junk(4096, 'x');
  data->Append(junk.data(), static_cast<int>(junk.size()));
  TLoudnessInfo info;
  info.Duration = 42;
  try {
    CreateInstanceObject<TBassLoudnessAnalyzer>(Instance())->AnalyzeFile(data, info, nullptr);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("BASS_StreamCreateFile: Error ", 0), 0u) << e.what();
    // What the data is, not the library's number.
    EXPECT_NE(std::string(e.what()).find("the file is a text file, not audio"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("BASS error"), std::string::npos) << e.what();
  }
  EXPECT_EQ(info.Duration, 42);
}

TEST_F(LoudnessAnalyzerTest, TheModuleRegistersTheAnalyzer) {
  EXPECT_NE(std::dynamic_pointer_cast<TBassLoudnessAnalyzer>(
                Instance().GetFactory().TryCreateObject(ILoudnessAnalyzer::IID, 0)),
            nullptr);
}

}  // namespace
}  // namespace skarvel
