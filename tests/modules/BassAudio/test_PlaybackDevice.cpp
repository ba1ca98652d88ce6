// Playback device entries: a window of channels on a physical output, held
// open by its consumers' sinks and lockers.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace skarvel {
namespace {

using test::TConstantSource;
using test::TTestOutput;

// Each test gets a fresh output of four channels, and the entries made on it are windows of those
// channels. The tests read Uses() on the output to see whether an entry holds it, and
// GetUseCount() on the entry to see how many consumers hold that.
class PlaybackDeviceTest : public test::EngineFixture {
protected:
  std::shared_ptr<TTestOutput> fOutput;
  void SetUp() override {
    EngineFixture::SetUp();
    fOutput = CreateInstanceObject<TTestOutput>(Instance(), 4, 1);
  }
  void TearDown() override {
    // The output was created on the engine's instance, so it is let go before the base class takes
    // the engine down.
    fOutput.reset();
    EngineFixture::TearDown();
  }
  std::shared_ptr<TBassPlaybackDevice> Entry(int iOffset, int iChannels, int iRegions = 1) {
    // Offsets count from 0 but the ID counts channels from 1: offset 2 with 2 channels gives
    // "TEST:3/4".
    const std::string id = "TEST:" + std::to_string(iOffset + 1) + "/" + std::to_string(iOffset + iChannels);
    return CreateInstanceObject<TBassPlaybackDevice>(Instance(), fOutput, iOffset, iChannels, iRegions, "TEST", id,
                                                     id, "", 0);
  }
};

TEST_F(PlaybackDeviceTest, ConsumersShareOneSubMixerThatGoesWithTheLast) {
  auto entry = Entry(0, 2);
  EXPECT_EQ(fOutput->Uses(), 0);
  IAudioSinkPtr a = entry->Open();
  IAudioSinkPtr b = entry->Open();
  EXPECT_NE(a, b);  // each consumer counts on a sink of its own
  EXPECT_EQ(a->GetHandle(), b->GetHandle());
  EXPECT_EQ(entry->GetUseCount(), 2);
  // Two consumers are still one use of the output: the entry takes it for the first and gives it
  // back after the last.
  EXPECT_EQ(fOutput->Uses(), 1);
  const uint32_t subMixer = a->GetHandle();
  EXPECT_EQ(audio::MixerChannelGetMixer(subMixer), fOutput->Mixer());

  a.reset();
  EXPECT_EQ(entry->GetUseCount(), 1);
  audio::ChannelInfo info;
  EXPECT_TRUE(audio::ChannelGetInfo(subMixer, &info));
  b.reset();
  EXPECT_EQ(entry->GetUseCount(), 0);
  // The handle no longer resolves, which shows that the sub-mixer was freed and not just left
  // idle.
  EXPECT_FALSE(audio::ChannelGetInfo(subMixer, &info));
  EXPECT_EQ(fOutput->Uses(), 0);
}

TEST_F(PlaybackDeviceTest, TwoEntriesOnOneOutputFeedTheirOwnChannels) {
  auto front = Entry(0, 2);
  auto rear = Entry(2, 2);
  IAudioSinkPtr a = front->Open();
  IAudioSinkPtr b = rear->Open();
  EXPECT_EQ(fOutput->Builds, 1);  // one master mixer
  // Four output rows of two source columns, stored row by row. For the rear entry the ones at
  // indexes 4 and 7 send its left to output channel 2 and its right to channel 3.
  std::vector<float> matrix(8);
  ASSERT_TRUE(audio::MixerChannelGetMatrix(a->GetHandle(), matrix.data()));
  EXPECT_EQ(matrix, (std::vector<float>{1, 0, 0, 1, 0, 0, 0, 0}));
  ASSERT_TRUE(audio::MixerChannelGetMatrix(b->GetHandle(), matrix.data()));
  EXPECT_EQ(matrix, (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 1}));

  TConstantSource left{{0.25f, 0.5f}}, right{{-0.25f, -0.5f}};
  const audio::HSTREAM sa = left.Create(), sb = right.Create();
  ASSERT_TRUE(audio::MixerStreamAddChannel(a->GetHandle(), sa, 0));
  ASSERT_TRUE(audio::MixerStreamAddChannel(b->GetHandle(), sb, 0));
  audio::AudioCapture heard(fOutput->Mixer());
  fDriver->Advance(50);
  EXPECT_EQ(test::LastFrame(heard.Take(), 4), (std::vector<float>{0.25f, 0.5f, -0.25f, -0.5f}));
  // Counts of both consumers meet at the output.
  a->IncActiveSourceCount(1);
  b->IncActiveSourceCount(1);
  EXPECT_EQ(fOutput->Master()->GetActiveSourceCount(), 2);
  // Nothing decrements the count here: a sink that goes takes its own share back, so 2 becomes 1.
  a.reset();
  EXPECT_EQ(fOutput->Master()->GetActiveSourceCount(), 1);
  b.reset();
  audio::StreamFree(sa);
  audio::StreamFree(sb);
}

TEST_F(PlaybackDeviceTest, ALockerAloneKeepsTheEntryAndItsOutputOpen) {
  auto entry = Entry(0, 2);
  IInterfacePtr locker = entry->GetLocker();
  EXPECT_EQ(entry->GetUseCount(), 1);
  EXPECT_EQ(fOutput->Uses(), 1);
  IAudioSinkPtr sink = entry->Open();
  const uint32_t subMixer = sink->GetHandle();
  sink.reset();
  audio::ChannelInfo info;
  // The locker counts as a consumer, so the sub-mixer outlives the last sink.
  EXPECT_TRUE(audio::ChannelGetInfo(subMixer, &info));
  locker.reset();
  EXPECT_EQ(fOutput->Uses(), 0);
}

TEST_F(PlaybackDeviceTest, AFailedFirstAcquireLeavesTheEntryClosedAndALaterOpenTriesAgain) {
  auto entry = Entry(0, 2);
  fOutput->FailOpen = "the card is gone";
  EXPECT_THROW(entry->Open(), Exception);
  EXPECT_THROW(entry->GetLocker(), Exception);
  EXPECT_EQ(entry->GetUseCount(), 0);
  // A range the output does not have fails in the range mixer and lets the output go.
  auto outside = Entry(3, 2);
  // Cleared first, so that the range is what fails: offset 3 with 2 channels needs channels 3 and
  // 4, and the output ends at 3. Creating such an entry passes; only Open throws.
  fOutput->FailOpen.clear();
  EXPECT_THROW(outside->Open(), EAssertionFailed);
  EXPECT_EQ(outside->GetUseCount(), 0);
  EXPECT_EQ(fOutput->Uses(), 0);
  IAudioSinkPtr sink = entry->Open();
  EXPECT_EQ(entry->GetUseCount(), 1);
  EXPECT_EQ(fOutput->Uses(), 1);
}

TEST_F(PlaybackDeviceTest, ShapeCapabilitiesAndMuteState) {
  auto single = Entry(0, 2, 1);
  auto dual = Entry(0, 4, 2);
  EXPECT_EQ(single->GetCapabilities(), TPlaybackDeviceCapabilities{});
  EXPECT_EQ(dual->GetCapabilities(), TPlaybackDeviceCapabilities{pdcMultiRegion});
  EXPECT_EQ(dual->GetChannelCount(), 4);
  EXPECT_EQ(dual->GetRegionCount(), 2);
  IAudioSinkPtr sink = dual->Open();
  EXPECT_EQ(sink->GetRegionCount(), 2);
  // Four channels over two regions.
  EXPECT_EQ(sink->GetChannelsPerRegion(), 2);
  EXPECT_FALSE(sink->IsMuted());
  // Set after the sink was opened: the entry reports the output's present state.
  fOutput->Muted = true;
  EXPECT_TRUE(dual->IsMuted());
  // Three channels do not divide into two regions, which is refused on creation, before any Open.
  EXPECT_THROW(Entry(0, 3, 2), EAssertionFailed);
}

}  // namespace
}  // namespace skarvel
