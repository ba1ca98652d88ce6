// The multi-part source and its stream multiplexer on the no-sound output,
// driven by hand on the virtual clock: parts follow each other frame for
// frame, restart from any position, report their starts and stops, and the
// time line ends or loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Classes/messages/Messages.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/StreamCreators.h"
#include "modules/BassAudio/AnalysisFixtures.h"
#include "modules/BassAudio/FileSourceDoubles.h"
#include "modules/BassAudio/MultiAudioSource.h"

namespace skarvel::test {
namespace {

// Every frame of every part tells itself apart: part p, frame n has
// (p * 100000 + n + 1) / 2^20 on both channels.
float PartSample(int iPart, int64_t iFrame) {
  return static_cast<float>(iPart * 100000 + iFrame + 1) / 1048576.0f;
}

class MultiAudioSourceTest : public EngineFixture {
protected:
  int Rate() { return Instance().GetSystemSampleRate(); }
  std::string Part(int iPart, int64_t iFrames) {
    const std::string file =
        (audio::test::FixtureDir() / ("part" + std::to_string(iPart) + "-" + std::to_string(Rate()) + ".wav")).string();
    std::vector<float> samples(static_cast<size_t>(iFrames * 2));
    for (int64_t n = 0; n < iFrames; ++n) samples[n * 2] = samples[n * 2 + 1] = PartSample(iPart, n);
    WriteFloatWav(file, Rate(), 2, samples);
    return file;
  }
  // Parts of the given lengths in frames, back to back from 0.
  IMultiPlaylistPtr BackToBack(const std::vector<int64_t>& iFrames) {
    auto list = Instance().GetFactory().CreateMultiPlaylist();
    int64_t offset = 0;
    for (size_t p = 0; p < iFrames.size(); ++p) {
      auto item = NewFileItem(Instance(), Part(static_cast<int>(p), iFrames[p]));
      item->SetTitle("Part " + std::to_string(p));
      list->AddItem(item, static_cast<double>(offset) / Rate(), false, 0, 0, nullptr);
      offset += iFrames[p];
    }
    return list;
  }
  IPlaylistItemPtr Container() {
    return std::dynamic_pointer_cast<IPlaylistItem>(
        Instance().GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "Container"));
  }
  std::shared_ptr<TBassMultiAudioSource> NewSource(const IMultiPlaylistPtr& iList) {
    auto container = Container();
    auto source = std::dynamic_pointer_cast<TBassMultiAudioSource>(
        GetAudioEngineClasses(Instance())->CreateMultiAudioSource(container, iList, TOrdinalSet{0}, apOnAir, false));
    if (!source) throw std::runtime_error("no multi-part source");
    return source;
  }
  // The sink: one region pair per active region and one more, as the source.
  std::shared_ptr<TTestSink> NewSink() {
    return CreateInstanceObject<TTestSink>(Instance(), (Instance().GetActiveRegionCount() + 1) * 2, Rate());
  }
  // (part, frame) of each played frame of region 0, (-1, -1) for silence.
  static std::vector<std::pair<int, int64_t>> Decode(const std::vector<float>& iSamples, int iChannels) {
    std::vector<std::pair<int, int64_t>> frames;
    for (size_t i = 0; i + iChannels <= iSamples.size(); i += iChannels) {
      const float v = iSamples[i];
      if (v == 0) {
        frames.emplace_back(-1, -1);
        continue;
      }
      const auto code = static_cast<int64_t>(std::lround(v * 1048576.0f)) - 1;
      frames.emplace_back(static_cast<int>(code / 100000), code % 100000);
    }
    return frames;
  }
};

TEST_F(MultiAudioSourceTest, PartsPlayBackToBackWithoutAGapOrARepeatedFrame) {
  // Items keep lengths and offsets in whole milliseconds: so do the parts.
  const std::vector<int64_t> lengths = {Rate() / 2 + Rate() / 1000 * 37, Rate() / 1000 * 333, Rate() / 4 + Rate() / 1000};
  auto source = NewSource(BackToBack(lengths));
  auto sink = NewSink();
  TMessageRecorder recorder(Instance(), source);
  const int64_t total = lengths[0] + lengths[1] + lengths[2];
  EXPECT_NEAR(source->GetDuration(), static_cast<double>(total) / Rate(), 1e-9);

  source->Attach(sink);
  source->Start();
  fDriver->Advance(200);
  EXPECT_EQ(source->GetDynamicTitle(), "Part 0");
  fDriver->Advance(1500);
  Settle();
  const auto frames = Decode(sink->Take(), sink->GetChannelCount());
  // Every frame of every part once, in order, from the first frame played.
  size_t at = 0;
  while (at < frames.size() && frames[at].first < 0) ++at;
  ASSERT_LT(at, frames.size()) << "nothing played";
  for (int p = 0; p < 3; ++p)
    for (int64_t n = 0; n < lengths[static_cast<size_t>(p)]; ++n, ++at) {
      ASSERT_LT(at, frames.size());
      ASSERT_EQ(frames[at], std::make_pair(p, n)) << "frame " << at;
    }
  for (; at < frames.size(); ++at) ASSERT_EQ(frames[at].first, -1) << "after the end, frame " << at;

  // The end of the time line ends the source once.
  EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_EOF).size(), 1u);
  EXPECT_FALSE(source->GetIsPlaying());
  EXPECT_EQ(sink->Active(), 0);
}

TEST_F(MultiAudioSourceTest, APositionInsideAPartStartsItThereAndTheNextOnesAtTheirOffsets) {
  const int64_t len = Rate() / 2;
  auto source = NewSource(BackToBack({len, len, len}));
  auto sink = NewSink();
  std::vector<std::string> events;
  source->Multiplexer().SetOnItemStarted([&](const IPlaylistItemPtr& iItem, uint8_t) { events.push_back("start " + iItem->GetTitle()); });
  source->Multiplexer().SetOnItemStopped([&](const IPlaylistItemPtr& iItem) { events.push_back("stop " + iItem->GetTitle()); });
  source->Attach(sink);
  // 0.2 s into the second part.
  const int64_t from = len + Rate() / 5;
  source->SetPosition(static_cast<double>(from) / Rate());
  EXPECT_NEAR(source->GetPosition(), static_cast<double>(from) / Rate(), 1e-9);
  source->Start();
  fDriver->Advance(1500);
  Settle();
  const auto frames = Decode(sink->Take(), sink->GetChannelCount());
  size_t first = 0;
  while (first < frames.size() && frames[first].first < 0) ++first;
  ASSERT_LT(first, frames.size());
  EXPECT_EQ(frames[first], std::make_pair(1, Rate() / 5 + int64_t{0})) << "the second part from 0.2 s in";
  const int64_t rest = 3 * len - from;
  for (int64_t k = 0; k < rest; ++k, ++first) {
    ASSERT_LT(first, frames.size());
    const int64_t t = from + k;
    ASSERT_EQ(frames[first], std::make_pair(static_cast<int>(t / len), t % len)) << "frame " << first;
  }
  // Each part that plays starts and stops once, in this order; the first is never heard.
  auto at = [&](const std::string& iEvent) { return std::find(events.begin(), events.end(), iEvent) - events.begin(); };
  EXPECT_EQ(events.size(), 4u);
  EXPECT_LT(at("start Part 1"), at("stop Part 1"));
  EXPECT_LT(at("start Part 2"), at("stop Part 2"));
  EXPECT_LT(at("stop Part 2"), 4);
}

TEST_F(MultiAudioSourceTest, PausingAndResumingReportsThePartsAgainAndPlaysOnWhereItWas) {
  const int64_t len = Rate();
  auto source = NewSource(BackToBack({len, len}));
  auto sink = NewSink();
  std::vector<std::string> events;
  source->Multiplexer().SetOnItemStarted([&](const IPlaylistItemPtr& iItem, uint8_t) { events.push_back("start " + iItem->GetTitle()); });
  source->Multiplexer().SetOnItemStopped([&](const IPlaylistItemPtr& iItem) { events.push_back("stop " + iItem->GetTitle()); });
  source->Attach(sink);
  source->Start();
  fDriver->Advance(300);
  Settle();
  source->Pause();
  EXPECT_EQ(events, (std::vector<std::string>{"start Part 0", "stop Part 0"}));
  fDriver->Advance(500);
  source->Start();
  EXPECT_EQ(events.back(), "start Part 0");
  fDriver->Advance(2500);
  Settle();
  const auto frames = Decode(sink->Take(), sink->GetChannelCount());
  std::vector<std::pair<int, int64_t>> heard;
  for (const auto& f : frames)
    if (f.first >= 0) heard.push_back(f);
  ASSERT_EQ(heard.size(), static_cast<size_t>(2 * len)) << "nothing lost or repeated across the pause";
  for (int64_t t = 0; t < 2 * len; ++t) ASSERT_EQ(heard[static_cast<size_t>(t)], std::make_pair(static_cast<int>(t / len), t % len));
}

TEST_F(MultiAudioSourceTest, FindingOffsetsAroundThePosition) {
  // Parts at 0, 10 and 20 s; the files are short, the time line is not.
  auto list = Instance().GetFactory().CreateMultiPlaylist();
  for (int p = 0; p < 3; ++p)
    list->AddItem(NewFileItem(Instance(), Part(p, Rate() / 10)), 10.0 * p, false, 0, 0, nullptr);
  auto source = NewSource(list);
  source->SetPosition(15);
  EXPECT_DOUBLE_EQ(source->FindPreviousOffset(0, 2), 8);
  EXPECT_DOUBLE_EQ(source->FindNextOffset(0, 2), 18);
  source->SetPosition(25);
  EXPECT_DOUBLE_EQ(source->FindNextOffset(0, 2), source->GetDuration() - 2);
  source->SetPosition(0);
  EXPECT_DOUBLE_EQ(source->FindPreviousOffset(0, 2), 0);
  EXPECT_DOUBLE_EQ(source->GetItemOffset(2), 20);
  EXPECT_THROW(source->GetItemOffset(3), ERangeError);
}

TEST_F(MultiAudioSourceTest, LoopingRestartsTheTimeLineWithoutAnEnd) {
  const int64_t len = Rate() / 4;
  auto source = NewSource(BackToBack({len, len}));
  auto sink = NewSink();
  TMessageRecorder recorder(Instance(), source);
  TAudioSourceOptions options;
  options.Include(asoLoop);
  source->SetOptions(options);
  source->Attach(sink);
  source->Start();
  fDriver->Advance(1200);
  Settle();
  EXPECT_TRUE(recorder.Of(MSG_AUDIOSOURCE_EOF).empty());
  EXPECT_TRUE(source->GetIsPlaying());
  // The first frame was heard more than once.
  int starts = 0;
  for (const auto& f : Decode(sink->Take(), sink->GetChannelCount())) starts += f == std::make_pair(0, int64_t{0});
  EXPECT_GE(starts, 2);
}

TEST_F(MultiAudioSourceTest, PartsThatCannotBeOpened) {
  auto list = Instance().GetFactory().CreateMultiPlaylist();
  auto missing = NewFileItem(Instance(), (audio::test::FixtureDir() / "no-such-part.wav").string(), 2.0);
  missing->SetTitle("Missing");
  list->AddItem(missing, 0, false, 0, 0, nullptr);
  auto container = Container();
  auto engine = GetAudioEngineClasses(Instance());
  try {
    engine->CreateMultiAudioSource(container, list, TOrdinalSet{0}, apOnAir, false);
    ADD_FAILURE() << "opened";
  } catch (const std::exception& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot handle item \"" + missing->GetSummary() + "\": ")) << e.what();
  }
  // Failsafe: one warning, and silence of the part's length.
  const size_t warnings = LogLines(lcWarning).size();
  auto source = engine->CreateMultiAudioSource(container, list, TOrdinalSet{0}, apOnAir, true);
  EXPECT_EQ(LogLines(lcWarning).size(), warnings + 1);
  EXPECT_TRUE(LogLines(lcWarning).back().ends_with(". Playing silence instead.")) << LogLines(lcWarning).back();
  EXPECT_NEAR(source->GetDuration(), 2.0, 1e-3);
}

// A part's own volume envelope plays with it, merged with its fades: a part at
// a constant 0.5 with its envelope at -6 dB, then 0 dB from half its length.
TEST_F(MultiAudioSourceTest, APartsOwnVolumeEnvelopeShapesItInTheMix) {
  const int64_t frames = Rate();
  const std::string file = (audio::test::FixtureDir() / "constant-part.wav").string();
  WriteFloatWav(file, Rate(), 2, std::vector<float>(static_cast<size_t>(frames * 2), 0.5f));
  auto item = NewFileItem(Instance(), file);
  IEnvelopePtr envelope = item->GetVolumeEnvelope();
  ASSERT_TRUE(envelope);
  envelope->AddPoint(0.0, -6.0, "");
  envelope->AddPoint(0.5, -6.0, "");
  envelope->AddPoint(0.5, 0.0, "");
  envelope->AddPoint(1.0, 0.0, "");
  auto list = Instance().GetFactory().CreateMultiPlaylist();
  list->AddItem(item, 0, false, 0, 0, nullptr);
  auto source = NewSource(list);
  auto sink = NewSink();
  source->Attach(sink);
  source->Start();
  fDriver->Advance(1200);
  Settle();
  const std::vector<float> samples = sink->Take();
  const int channels = sink->GetChannelCount();
  std::vector<float> heard;
  for (size_t i = 0; i + channels <= samples.size(); i += channels)
    if (samples[i] != 0) heard.push_back(samples[i]);
  ASSERT_EQ(heard.size(), static_cast<size_t>(frames));
  const float quieter = 0.5f * static_cast<float>(std::pow(10.0, -6.0 / 20));
  // Away from the step, where the envelope moves over one frame.
  EXPECT_NEAR(heard[static_cast<size_t>(Rate() / 4)], quieter, 1e-4);
  EXPECT_NEAR(heard[static_cast<size_t>(Rate() / 2 - 2)], quieter, 1e-4);
  EXPECT_NEAR(heard[static_cast<size_t>(Rate() / 2 + 2)], 0.5f, 1e-4);
  EXPECT_NEAR(heard[static_cast<size_t>(frames - 1)], 0.5f, 1e-4);
}

}  // namespace
}  // namespace skarvel::test
