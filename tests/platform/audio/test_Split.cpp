// Split streams: own read pointers into a ring, channel maps, slaves, resets.
#include "AudioTestSupport.h"

namespace skarvel::audio::test {
namespace {

HSTREAM StereoRamp(Ramp& iRamp) {
  iRamp.Chans = 2;
  return iRamp.Create(48000);
}

TEST(SplitTest, EachSplitReadsTheSourceOnceAtItsOwnPace) {
  Ramp ramp;
  HSTREAM src = StereoRamp(ramp);
  HSTREAM a = SplitStreamCreate(src, STREAM_DECODE, nullptr);
  const int right[] = {1, -1};
  HSTREAM b = SplitStreamCreate(src, STREAM_DECODE, right);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(SplitStreamGetSource(b), src);
  ChannelInfo info;
  ChannelGetInfo(b, &info);
  EXPECT_EQ(info.chans, 1u);
  EXPECT_EQ(info.ctype, CTYPE_STREAM_SPLIT);
  auto da = ReadFrames(a, 3000, 2);
  auto db = ReadFrames(b, 1000, 1);
  EXPECT_EQ(da[2999 * 2], 2999.0f);
  EXPECT_EQ(db[0], 0.0f);
  EXPECT_EQ(db[999], -999.0f);
  EXPECT_EQ(ramp.Next, 3000);  // the source was read once for both
  EXPECT_EQ(SplitStreamGetAvailable(b), 2000u * 8);
  db = ReadFrames(b, 3000, 1);
  EXPECT_EQ(db[0], -1000.0f);
  EXPECT_EQ(db[2999], -3999.0f);
  StreamFree(a);
  StreamFree(b);
  StreamFree(src);
}

TEST(SplitTest, SlaveReadsOnlyWhatOthersRead) {
  Ramp ramp;
  HSTREAM src = StereoRamp(ramp);
  HSTREAM master = SplitStreamCreate(src, STREAM_DECODE, nullptr);
  HSTREAM slave = SplitStreamCreate(src, STREAM_DECODE | SPLIT_SLAVE, nullptr);
  std::vector<float> buf(2000);
  EXPECT_EQ(ChannelGetData(slave, buf.data(), 8000), 0u);
  ReadFrames(master, 600, 2);
  EXPECT_EQ(ChannelGetData(slave, buf.data(), 8000), 600u * 8);
  EXPECT_EQ(buf[599 * 2], 599.0f);
  EXPECT_EQ(ramp.Next, 600);
  StreamFree(master);
  StreamFree(slave);
  StreamFree(src);
}

TEST(SplitTest, ResetBehindStartsThatFarBackInTheRing) {
  Ramp ramp;
  HSTREAM src = StereoRamp(ramp);
  HSTREAM first = SplitStreamCreate(src, STREAM_DECODE, nullptr);
  ReadFrames(first, 5000, 2);
  EXPECT_EQ(SplitStreamGetAvailable(src), 5000u * 8);
  HSTREAM late = SplitStreamCreate(src, STREAM_DECODE | SPLIT_SLAVE, nullptr);
  EXPECT_EQ(SplitStreamGetAvailable(late), 0u);
  ASSERT_TRUE(SplitStreamResetEx(late, 1000 * 8));
  auto d = ReadFrames(late, 1000, 2);
  ASSERT_EQ(d.size(), 2000u);
  EXPECT_EQ(d[0], 4000.0f);
  EXPECT_EQ(d[1998], 4999.0f);
  ASSERT_TRUE(SplitStreamReset(late));
  std::vector<float> buf(10);
  EXPECT_EQ(ChannelGetData(late, buf.data(), 40), 0u);
  StreamFree(first);
  StreamFree(late);
  StreamFree(src);
}

// A direct split reads its source straight while it is alone; the ring then
// holds nothing of that time, so a split that joins (or a reset behind)
// starts with what comes next, never with stale ring contents; while others
// read, it reads through the ring like any split.
TEST(SplitTest, ADirectSplitReadsPastTheRingOnlyWhileAlone) {
  Ramp ramp;
  HSTREAM src = StereoRamp(ramp);
  HSTREAM direct = SplitStreamCreate(src, STREAM_DECODE | SPLIT_DIRECT, nullptr);
  ASSERT_NE(direct, 0u);
  auto d = ReadFrames(direct, 5000, 2);
  ASSERT_EQ(d.size(), 10000u);
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_EQ(d[4999 * 2], 4999.0f);
  EXPECT_EQ(d[4999 * 2 + 1], -4999.0f);
  EXPECT_EQ(ramp.Next, 5000);
  EXPECT_EQ(SplitStreamGetAvailable(src), 0u);  // nothing went through the ring

  HSTREAM joiner = SplitStreamCreate(src, STREAM_DECODE, nullptr);
  HSTREAM slave = SplitStreamCreate(src, STREAM_DECODE | SPLIT_SLAVE, nullptr);
  ASSERT_TRUE(SplitStreamResetEx(joiner, 1000 * 8));  // no history to go back to
  EXPECT_EQ(SplitStreamGetAvailable(joiner), 0u);
  d = ReadFrames(direct, 1000, 2);
  EXPECT_EQ(d[0], 5000.0f);
  EXPECT_EQ(d[999 * 2], 5999.0f);
  auto j = ReadFrames(joiner, 1000, 2);
  EXPECT_EQ(j[0], 5000.0f);
  EXPECT_EQ(j[999 * 2 + 1], -5999.0f);
  auto s = ReadFrames(slave, 1000, 2);  // the slave sees what the others read
  ASSERT_EQ(s.size(), 2000u);
  EXPECT_EQ(s[0], 5000.0f);
  EXPECT_EQ(ramp.Next, 6000);
  EXPECT_EQ(SplitStreamGetAvailable(src), 6000u * 8 - 5000u * 8);

  StreamFree(joiner);
  StreamFree(slave);
  d = ReadFrames(direct, 700, 2);  // alone again: straight on, no frame lost or doubled
  EXPECT_EQ(d[0], 6000.0f);
  EXPECT_EQ(d[699 * 2], 6699.0f);
  EXPECT_EQ(SplitStreamGetAvailable(src), 0u);
  StreamFree(direct);
  StreamFree(src);
}

TEST(SplitTest, ALaggingSplitLosesTheOldestAndTheSourceEnds) {
  const DWORD before = GetConfig(CONFIG_SPLIT_BUFFER);
  ASSERT_TRUE(SetConfig(CONFIG_SPLIT_BUFFER, 100));  // 4800 frames at 48 kHz
  Ramp ramp;
  ramp.Length = 20000;
  HSTREAM src = StereoRamp(ramp);
  HSTREAM fast = SplitStreamCreate(src, STREAM_DECODE, nullptr);
  HSTREAM slow = SplitStreamCreate(src, STREAM_DECODE | SPLIT_SLAVE, nullptr);
  SetConfig(CONFIG_SPLIT_BUFFER, before);
  ReadFrames(fast, 12000, 2);
  auto d = ReadFrames(slow, 10, 2);
  EXPECT_EQ(d[0], 12000.0f - 4800.0f);
  auto rest = ReadAll(fast);
  EXPECT_EQ(rest.size(), 8000u * 2);
  EXPECT_EQ(ChannelGetData(fast, d.data(), 8), 0xFFFFFFFFu);
  EXPECT_EQ(ErrorGetCode(), ERROR_ENDED);
  StreamFree(fast);
  StreamFree(slow);
  StreamFree(src);
}

// Reads in blocks that do not divide the ring, so that fills and reads keep
// running over its end: a whole split and one that swaps the channels see
// every frame of the source in order.
TEST(SplitTest, ReadsAcrossTheRingsEndKeepEveryFrame) {
  const DWORD before = GetConfig(CONFIG_SPLIT_BUFFER);
  ASSERT_TRUE(SetConfig(CONFIG_SPLIT_BUFFER, 10));  // 480 frames at 48 kHz
  Ramp ramp;
  HSTREAM src = StereoRamp(ramp);
  HSTREAM whole = SplitStreamCreate(src, STREAM_DECODE, nullptr);
  const int swapped[] = {1, 0, -1};
  HSTREAM swap = SplitStreamCreate(src, STREAM_DECODE | SPLIT_SLAVE, swapped);
  SetConfig(CONFIG_SPLIT_BUFFER, before);
  int64_t frame = 0;
  for (size_t block : {300u, 479u, 7u, 480u, 333u, 250u}) {
    const auto w = ReadFrames(whole, block, 2);
    const auto s = ReadFrames(swap, block, 2);
    ASSERT_EQ(w.size(), block * 2);
    ASSERT_EQ(s.size(), block * 2);
    for (size_t f = 0; f < block; ++f, ++frame) {
      ASSERT_EQ(w[2 * f], static_cast<float>(frame)) << "frame " << frame;
      ASSERT_EQ(w[2 * f + 1], -static_cast<float>(frame)) << "frame " << frame;
      ASSERT_EQ(s[2 * f], -static_cast<float>(frame)) << "frame " << frame;
      ASSERT_EQ(s[2 * f + 1], static_cast<float>(frame)) << "frame " << frame;
    }
  }
  StreamFree(whole);
  StreamFree(swap);
  StreamFree(src);
}

TEST(SplitTest, SplitsOfAFreedSourceEndAfterWhatIsBuffered) {
  Ramp ramp;
  HSTREAM src = StereoRamp(ramp);
  HSTREAM a = SplitStreamCreate(src, STREAM_DECODE, nullptr);
  HSTREAM b = SplitStreamCreate(src, STREAM_DECODE, nullptr);
  ReadFrames(a, 100, 2);
  ASSERT_TRUE(StreamFree(src));
  auto rest = ReadAll(b);
  EXPECT_EQ(rest.size(), 100u * 2);
  StreamFree(a);
  StreamFree(b);
}

}  // namespace
}  // namespace skarvel::audio::test
