// The detector that the playout tests read their recordings with: tones
// found block by block, overlaps kept apart, silence left out; and the
// fixture's routing: a player's node sounds on its own output only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "PlayoutTestSupport.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel::test {
namespace {

// Stereo frames of the tones, each (frequency, amplitude, from, to) in frames.
struct TToneSpec {
  int Frequency;
  double Amplitude;
  int64_t From, To;
};
std::vector<float> Synthesize(int64_t iFrames, const std::vector<TToneSpec>& iTones) {
  std::vector<float> samples(static_cast<size_t>(iFrames * 2));
  for (const auto& t : iTones)
    for (int64_t f = t.From; f < t.To; ++f) {
      const auto v = static_cast<float>(t.Amplitude * std::sin(2 * std::numbers::pi * t.Frequency * f / kPlayoutRate));
      samples[static_cast<size_t>(f * 2)] += v;
      samples[static_cast<size_t>(f * 2 + 1)] += v;
    }
  return samples;
}

TEST(ToneTimelineTest, ReadsAmplitudesAndKeepsOverlappingTonesApart) {
  const auto samples = Synthesize(48000, {{400, 0.5, 0, 24000}, {600, 0.25, 19200, 38400}});
  EXPECT_NEAR(ToneAmplitude(samples, 2, 0, kToneBlock, 400), 0.5, 1e-3);
  EXPECT_NEAR(ToneAmplitude(samples, 2, 0, kToneBlock, 600), 0.0, 1e-3);
  EXPECT_NEAR(ToneAmplitude(samples, 2, 19200, kToneBlock, 600), 0.25, 1e-3);
  EXPECT_NEAR(ToneAmplitude(samples, 2, 19200, kToneBlock, 400), 0.5, 1e-3);
  EXPECT_EQ(Timeline(samples, {400, 600, 800}), (std::vector<TToneSegment>{{400, 0, 24000}, {600, 19200, 38400}}));
  // A tone below the threshold is not heard.
  EXPECT_EQ(Timeline(samples, {600}, 2, 0.3), std::vector<TToneSegment>{});
  // Onsets to the frame.
  EXPECT_EQ(FirstSoundingFrame(Synthesize(1000, {{400, 0.5, 123, 1000}})), 123);
  EXPECT_EQ(FirstSoundingFrame(Synthesize(1000, {{400, 0.5, 0, 1000}})), 1);  // sin(0) is 0
  EXPECT_EQ(FirstSoundingFrame(std::vector<float>(100)), -1);
}

TEST(ToneTimelineTest, ABlockCutByAnEdgeCountsWhenTheToneIsLoudEnoughInIt) {
  // 400 Hz stops in the middle of a block: that block reads about half the amplitude.
  const auto samples = Synthesize(4800, {{400, 0.5, 0, 2640}});
  EXPECT_EQ(Timeline(samples, {400}), (std::vector<TToneSegment>{{400, 0, 2880}}));
  EXPECT_EQ(Timeline(samples, {400}, 2, 0.3), (std::vector<TToneSegment>{{400, 0, 2400}}));
}

class PlayoutFixtureTest : public PlayoutFixture {};

TEST_F(PlayoutFixtureTest, APlayersNodesSoundOnTheirOwnOutputs) {
  AddPlayerNodes(0, 1);
  auto& creators = *Instance().RequireService<IAudioCreators>();
  auto onAir = SineItem(400, 1.0)->BuildSource(apOnAir);
  auto pfl = SineItem(600, 1.0)->BuildSource(apPFL);
  onAir->Attach(creators.CreatePlaybackSink("Player0_0"));
  pfl->Attach(creators.CreatePlaybackSink("Player0_0_PFL"));
  onAir->Start();
  pfl->Start();
  Play(500);
  const auto air = fAir->Take(), cue = fPFL->Take();
  ASSERT_GE(air.size(), 2u * 24000);
  ASSERT_GE(cue.size(), 2u * 24000);
  EXPECT_EQ(Timeline(air, {400, 600}).size(), 1u);
  EXPECT_EQ(Timeline(air, {400, 600}).at(0).Frequency, 400);
  EXPECT_EQ(Timeline(cue, {400, 600}).size(), 1u);
  EXPECT_EQ(Timeline(cue, {400, 600}).at(0).Frequency, 600);
}

// The playout names at its start the device every output plays on: one line
// per device, naming every output on it.
TEST_F(PlayoutFixtureTest, EachOutputIsLoggedWithItsDevice) {
  AddPlayerNodes(0, 1);
  const size_t before = LogLines(lcInfo).size();
  LogPlaybackOutputs(Instance());
  const auto lines = LogLines(lcInfo);
  const std::vector<std::string> logged(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  const auto lineOf = [&](const std::string& iNode) {
    std::vector<std::string> naming;
    for (const auto& line : logged)
      if (line.find("\"" + iNode + "\"") != std::string::npos) naming.push_back(line);
    EXPECT_EQ(naming.size(), 1u) << iNode << ": " << ::testing::PrintToString(logged);
    return naming.empty() ? std::string() : naming.front();
  };
  const std::string air = lineOf("Player0_0");
  EXPECT_TRUE(air.starts_with("Outputs ")) << air;
  EXPECT_TRUE(air.ends_with(" play on TEST:AIR (TEST:AIR)")) << air;
  EXPECT_EQ(lineOf("Default"), air);
  EXPECT_TRUE(lineOf("Player0_0_PFL").ends_with(" on TEST:PFL (TEST:PFL)"));
  EXPECT_NE(lineOf("Player0_0_PFL"), air);
  for (const TAudioRoutingNode& node : Instance().GetPlaybackRouting()->GetNodes()) lineOf(node.NodeID);
  EXPECT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
}

}  // namespace
}  // namespace skarvel::test
