// The waveform peak analyzer on a whole engine instance: the values it
// computes against an independent decode by ffmpeg, at the overview and
// zoomed in; the peak cache's record; and analyses that fail part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Classes/messages/Messages.h"
#include "modules/BassAudio/AnalysisFixtures.h"
#include "modules/BassAudio/PeakAnalyzer.h"
#include "modules/BassAudio/PeakDataCache.h"

namespace skarvel::test {
namespace {

// Stereo with a different tone on each side, fading in and out over the
// whole length, so that every block has a level of its own.
std::string FadingMP3() {
  return MadeFixture("peaks.mp3",
                     "sox -n -r 44100 -c 2 peaks.wav synth 150 sine 440 sine 660 fade t 75 150 75 && "
                     "lame --quiet -b 192 peaks.wav peaks.mp3");
}

// Chunk iIndex of level iLevel computed from the samples on their own: the
// file cut into 2^level chunks of equal byte length, 4096 blocks a chunk,
// each the largest absolute value of its samples; a sample on a block's
// border belongs to both blocks.
TPeakData ReferenceChunk(const std::vector<float>& iSamples, int iChannels, int iLevel, int64_t iIndex) {
  const double bytesPerChunk = static_cast<double>(iSamples.size() * 4) / static_cast<double>(int64_t{1} << iLevel);
  const double perValue = static_cast<double>(static_cast<int64_t>(bytesPerChunk) / 4) / PEAKDATA_LENGTH;
  int64_t first = static_cast<int64_t>(std::floor(iIndex * bytesPerChunk)) / 4;
  first -= first % iChannels;
  TPeakData values{};
  for (int j = 0; j < PEAKDATA_LENGTH; ++j) {
    const double from = j * perValue, to = (j + 1) * perValue;
    auto lo = static_cast<int64_t>(std::ceil(from)) - (j > 0 && from != std::floor(from) ? 1 : 0);
    auto hi = static_cast<int64_t>(std::ceil(to)) - 1;
    float peak = 0;
    for (int64_t s = first + lo; s <= first + hi && s < static_cast<int64_t>(iSamples.size()); ++s)
      peak = std::max(peak, std::fabs(iSamples[static_cast<size_t>(s)]));
    values[static_cast<size_t>(j)] = peak;
  }
  return values;
}

class PeakAnalyzerTest : public EngineFixture {
protected:
  std::shared_ptr<TBassPeakAnalyzer> NewAnalyzer(const IPlaylistItemPtr& iItem) {
    auto analyzer = CreateInstanceObject<TBassPeakAnalyzer>(Instance());
    analyzer->Initialize(iItem);
    return analyzer;
  }
  // Exactly the 4096 values of chunk iIndex of iLevel.
  static bool ChunkValues(IPeakAnalyzer& iAnalyzer, double iDuration, int iLevel, int64_t iIndex,
                          std::vector<float>& oValues) {
    const double resolution = PEAKDATA_LENGTH * static_cast<double>(int64_t{1} << iLevel) / iDuration;
    oValues.assign(PEAKDATA_LENGTH, -1.0f);
    return iAnalyzer.GetData(static_cast<double>(iIndex * PEAKDATA_LENGTH) / resolution, resolution, oValues);
  }
  // Asks, lets the worker run, asks again.
  bool Analysed(IPeakAnalyzer& iAnalyzer, double iDuration, int iLevel, int64_t iIndex, std::vector<float>& oValues) {
    if (ChunkValues(iAnalyzer, iDuration, iLevel, iIndex, oValues)) return true;
    Settle();
    return ChunkValues(iAnalyzer, iDuration, iLevel, iIndex, oValues);
  }
  IPeakDataServicePtr Cache() { return Instance().GetService<IPeakDataService>(); }
};

TEST_F(PeakAnalyzerTest, TheWaveformMatchesAnIndependentDecodeOverviewAndZoomedIn) {
  const std::string file = FadingMP3();
  const std::vector<float> samples = FfmpegFloats(file);
  auto item = NewFileItem(Instance(), file);
  const double duration = item->GetDuration();
  ASSERT_NEAR(duration, 150.0, 0.1);
  ASSERT_EQ(static_cast<double>(samples.size()) / 2 / 44100, duration) << "both decoders give the same length";
  auto analyzer = NewAnalyzer(item);
  TMessageRecorder recorder(Instance(), analyzer);

  struct TPeakCase {
    int Level;
    int64_t Index;
  };
  for (const TPeakCase c : {TPeakCase{0, 0}, TPeakCase{3, 5}, TPeakCase{3, 7}, TPeakCase{5, 0}}) {
    SCOPED_TRACE("level " + std::to_string(c.Level) + " chunk " + std::to_string(c.Index));
    std::vector<float> values;
    EXPECT_FALSE(ChunkValues(*analyzer, duration, c.Level, c.Index, values)) << "nothing decoded yet";
    ASSERT_TRUE(Analysed(*analyzer, duration, c.Level, c.Index, values));
    const TPeakData reference = ReferenceChunk(samples, 2, c.Level, c.Index);
    float worst = 0;
    for (int j = 0; j < PEAKDATA_LENGTH; ++j) worst = std::max(worst, std::fabs(values[j] - reference[j]));
    EXPECT_LT(worst, 1e-6f);
    // The fade shows: quiet at the ends of the file, loud in its middle.
    EXPECT_GT(*std::max_element(values.begin(), values.end()), 0.0f);
  }
  Settle();
  EXPECT_GE(recorder.Of(MSG_DATA_READY).size(), 4u);
  EXPECT_EQ(analyzer->GetState(), pasReady);

  // Coarser views average what finer levels hold: the whole file at 100
  // values from level 5's 32 chunks is complete at once.
  std::vector<float> overview(100);
  EXPECT_TRUE(analyzer->GetData(0, 100 / duration, overview));
  EXPECT_LT(overview.front(), 0.05f);
  EXPECT_LT(overview[25], overview[50]);
  EXPECT_LT(overview[75], overview[50]);
  EXPECT_LT(overview.back(), 0.05f);
}

TEST_F(PeakAnalyzerTest, GetDataAnswersAtOnceFromWhatIsKnown) {
  const std::string file = FadingMP3();
  auto item = NewFileItem(Instance(), file);
  const double duration = item->GetDuration();
  auto analyzer = NewAnalyzer(item);

  // Only the overview is known: a zoomed view repeats its values, says it is
  // an approximation and gets its chunks decoded.
  std::vector<float> overview;
  ASSERT_TRUE(Analysed(*analyzer, duration, 0, 0, overview));
  std::vector<float> zoomed;
  EXPECT_FALSE(ChunkValues(*analyzer, duration, 2, 1, zoomed));
  for (int j = 0; j < PEAKDATA_LENGTH; ++j) ASSERT_EQ(zoomed[j], overview[1024 + j / 4]) << j;
  Settle();
  EXPECT_TRUE(ChunkValues(*analyzer, duration, 2, 1, zoomed));
  EXPECT_NE(zoomed, std::vector<float>(zoomed.size(), overview[1024]));

  // Before the file's start and after its end there is nothing.
  std::vector<float> edges(40, -1.0f);
  analyzer->GetData(-10, 2, edges);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(edges[i], 0.0f) << i;
  std::vector<float> after(10, -1.0f);
  analyzer->GetData(duration + 5, 2, after);
  for (float v : after) EXPECT_EQ(v, 0.0f);

  // An item without a duration gives nothing and leaves the values alone.
  auto empty = NewFileItem(Instance(), file, 0);
  auto idle = NewAnalyzer(empty);
  std::vector<float> untouched(5, 7.0f);
  EXPECT_TRUE(idle->GetData(0, 10, untouched));
  EXPECT_EQ(untouched, std::vector<float>(5, 7.0f));
}

TEST_F(PeakAnalyzerTest, AnOtherItemKindIsRefused) {
  auto silence = Instance().GetFactory().CreateSilencePlaylistItem();
  auto analyzer = CreateInstanceObject<TBassPeakAnalyzer>(Instance());
  try {
    analyzer->Initialize(silence);
    ADD_FAILURE() << "accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "BassPeakAnalyzer: Invalid item class: " + silence->GetObjectClassID());
  }
}

TEST_F(PeakAnalyzerTest, TheCacheRecordRoundTripsAndFillsTheNextAnalyzer) {
  // The stored form: little-endian floats, value 0 first, nothing else.
  TPeakData data{};
  data[0] = 1.0f;
  data[PEAKDATA_LENGTH - 1] = -2.5f;
  const std::vector<uint8_t> bytes = PeakDataToBytes(data);
  ASSERT_EQ(bytes.size(), 16384u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{0x00, 0x00, 0x20, 0xC0}));
  TPeakData back{};
  ASSERT_TRUE(PeakDataFromBytes(bytes, back));
  EXPECT_EQ(back, data);
  EXPECT_FALSE(PeakDataFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), back));

  // Older than the cache's entries.
  const std::string file = (audio::test::FixtureDir() / "cached.mp3").string();
  std::filesystem::copy_file(FadingMP3(), file, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  auto item = NewFileItem(Instance(), file);
  const double duration = item->GetDuration();
  auto first = NewAnalyzer(item);
  const std::string url = "file://" + file;
  EXPECT_EQ(first->GetCacheURL(), url);
  std::vector<float> decoded, fine;
  ASSERT_TRUE(Analysed(*first, duration, 0, 0, decoded));
  // Level 0 is always stored; a finer chunk only when it covers the cache's
  // threshold of 120 s, which 150 s / 2 does not.
  ASSERT_TRUE(Analysed(*first, duration, 1, 1, fine));
  TPeakData stored{};
  ASSERT_TRUE(Cache()->GetPeakData(url, 0, stored, 0, 0));
  EXPECT_EQ(std::vector<float>(stored.begin(), stored.end()), decoded);
  EXPECT_FALSE(Cache()->GetPeakData(url, 1, stored, 0, 1));

  // A new analyzer of the file (another instance of the program) has the
  // stored chunks at once, without decoding.
  Restart();
  auto again = NewAnalyzer(NewFileItem(Instance(), file, duration));
  std::vector<float> cached;
  EXPECT_TRUE(ChunkValues(*again, duration, 0, 0, cached));
  EXPECT_EQ(cached, decoded);
  EXPECT_EQ(again->GetState(), pasUninitialized);

  // Cleared, the cache has nothing of the file; the analyzer keeps what it has.
  again->ClearCache();
  EXPECT_FALSE(Cache()->GetPeakData(url, 0, stored, 0, 0));
  EXPECT_TRUE(ChunkValues(*again, duration, 0, 0, cached));
}

TEST_F(PeakAnalyzerTest, AChangedFileIsNotTakenFromTheCache) {
  const std::string file = (audio::test::FixtureDir() / "changed.mp3").string();
  std::filesystem::copy_file(FadingMP3(), file, std::filesystem::copy_options::overwrite_existing);
  const std::string url = "file://" + file;
  TPeakData ones;
  ones.fill(0.25f);
  Cache()->SetPeakData(url, 0, ones, 0);
  // Written after the cache entry was last used.
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::hours(24 * 400));
  auto item = NewFileItem(Instance(), file);
  auto analyzer = NewAnalyzer(item);
  std::vector<float> values;
  EXPECT_FALSE(ChunkValues(*analyzer, item->GetDuration(), 0, 0, values));
  ASSERT_TRUE(Analysed(*analyzer, item->GetDuration(), 0, 0, values));
  EXPECT_NE(values[2048], 0.25f);
  std::filesystem::remove(file);
}

// An analysis that fails part-way stores nothing that claims the file
// whole, reports the failure, and the next request analyses again.
TEST_F(PeakAnalyzerTest, AFailedAnalysisLeavesNoRecordAndIsTriedAgain) {
  const std::string whole = MadeFixture("whole.wav", "sox -n -r 44100 -c 2 whole.wav synth 8 sine 440 vol 0.5");
  const auto size = std::filesystem::file_size(whole);
  enum class TBreak { Missing, CutWhileOpen };
  for (TBreak kind : {TBreak::Missing, TBreak::CutWhileOpen}) {
    SCOPED_TRACE(kind == TBreak::Missing ? "missing" : "cut while open");
    const std::string file = (audio::test::FixtureDir() / "broken.wav").string();
    std::filesystem::remove(file);
    if (kind == TBreak::CutWhileOpen) std::filesystem::copy_file(whole, file);
    auto item = NewFileItem(Instance(), file, 8.0);
    auto analyzer = NewAnalyzer(item);
    TMessageRecorder recorder(Instance(), analyzer);
    std::vector<float> values;
    if (kind == TBreak::CutWhileOpen) {
      // The first half opens the file at its full length; then it loses its end.
      ASSERT_TRUE(Analysed(*analyzer, 8.0, 1, 0, values));
      std::filesystem::resize_file(file, size * 3 / 8);
    }
    const size_t logged = LogLines(lcError).size();
    const size_t ready = recorder.Of(MSG_DATA_READY).size();

    EXPECT_FALSE(ChunkValues(*analyzer, 8.0, 0, 0, values));
    Settle();
    EXPECT_FALSE(ChunkValues(*analyzer, 8.0, 0, 0, values)) << "nothing may claim the file analysed";
    if (kind == TBreak::Missing) {
      EXPECT_EQ(values[4000], 1.0f) << "full scale where nothing is known";
    }
    TPeakData stored{};
    EXPECT_FALSE(Cache()->GetPeakData("file://" + file, 0, stored, 0, 0));
    // The second request analyses again; once it has failed too, so says the state.
    Settle();
    EXPECT_EQ(analyzer->GetState(), pasError);
    const auto errors = LogLines(lcError);
    ASSERT_EQ(errors.size(), logged + 2) << "one failure for each request";
    EXPECT_TRUE(errors.back().starts_with("Peak analysis of " + file + " failed: ")) << errors.back();
    if (kind == TBreak::CutWhileOpen) {
      EXPECT_NE(errors.back().find("the audio ends at 3.0 s of 8.0 s"), std::string::npos) << errors.back();
    }
    EXPECT_EQ(recorder.Of(MSG_DATA_READY).size(), ready);

    // Whole again: the next request analyses it.
    std::filesystem::copy_file(whole, file, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(Analysed(*analyzer, 8.0, 0, 0, values));
    EXPECT_EQ(analyzer->GetState(), pasReady);
    EXPECT_NEAR(values[4000], 0.5f, 0.01f);
    EXPECT_TRUE(Cache()->GetPeakData("file://" + file, 0, stored, 0, 0));
    Cache()->DeletePeakData("file://" + file);
  }
}

}  // namespace
}  // namespace skarvel::test
