// The no-sound output on the virtual clock: real-time pace, pause, the
// SimDriver and the capture of what plays.
#include <cmath>
#include <ctime>

#include "AudioTestSupport.h"
#include "Classes/core/Clock.h"
#include "platform/audio/SimDriver.h"

namespace skarvel::audio::test {
namespace {

TEST(OutputTest, PlaysAtRealTimePaceOnTheClockAndPauses) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  Ramp ramp;
  HSTREAM h = StreamCreate(44100, 1, SAMPLE_FLOAT, Ramp::Proc, &ramp);  // not decoding: it plays
  ASSERT_NE(h, 0u);
  AudioCapture capture(h);
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_STOPPED);
  ASSERT_TRUE(ChannelPlay(h, false));
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_PLAYING);
  clock->Advance(1000);
  auto got = capture.Take();
  ASSERT_EQ(got.size(), 44100u);
  EXPECT_EQ(got.back(), 44099.0f);
  ASSERT_TRUE(ChannelPause(h));
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_PAUSED);
  clock->Advance(500);
  EXPECT_TRUE(capture.Take().empty());
  ASSERT_TRUE(ChannelPlay(h, false));
  clock->Advance(100);
  got = capture.Take();
  ASSERT_EQ(got.size(), 4410u);
  EXPECT_EQ(got.front(), 44100.0f);  // on from where it paused
  Ramp other;
  HSTREAM decoding = other.Create();
  EXPECT_FALSE(ChannelPlay(decoding, false));
  EXPECT_EQ(ErrorGetCode(), ERROR_DECODE);
  StreamFree(decoding);
  ASSERT_TRUE(ChannelStop(h));
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_STOPPED);
  StreamFree(h);
}

// A sine whose period is a whole number of samples, read from one table, so
// that the test can compute every sample the mix must hold.
struct TableSine {
  std::vector<float> Table;
  int64_t N = 0;
  explicit TableSine(int iPeriod) : Table(static_cast<size_t>(iPeriod)) {
    for (int k = 0; k < iPeriod; ++k) Table[static_cast<size_t>(k)] = static_cast<float>(0.25 * std::sin(2 * M_PI * k / iPeriod));
  }
  float At(int64_t n) const { return Table[static_cast<size_t>(n % static_cast<int64_t>(Table.size()))]; }
  static DWORD Proc(HSTREAM, void* b, DWORD l, void* u) {
    auto* s = static_cast<TableSine*>(u);
    auto* f = static_cast<float*>(b);
    for (DWORD i = 0; i < l / 4; ++i) f[i] = s->At(s->N++);
    return l;
  }
};

// Under ThreadSanitizer every step costs many times as much: there the same
// mix, with both of its changes, is rendered over 6 minutes instead of 60.
#if defined(__SANITIZE_THREAD__)
constexpr int kSimulatedMinutes = 6;
#else
constexpr int kSimulatedMinutes = 60;
#endif

TEST(OutputTest, OneSimulatedHourOfTwoSourcesRendersFastAndExact) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  SimDriver sim(*clock);
  constexpr int64_t kRate = 16000;
  constexpr int64_t kMinute = 60 * kRate;
  HSTREAM mixer = MixerStreamCreate(kRate, 1, SAMPLE_FLOAT | MIXER_NONSTOP);
  TableSine low(40), high(16);  // 400 Hz and 1000 Hz
  HSTREAM a = StreamCreate(kRate, 1, STREAM_DECODE | SAMPLE_FLOAT, TableSine::Proc, &low);
  HSTREAM b = StreamCreate(kRate, 1, STREAM_DECODE | SAMPLE_FLOAT, TableSine::Proc, &high);
  // Of the hour, a plays the first 20 minutes; b joins at minute 15 and plays on.
  constexpr int64_t kJoin = kSimulatedMinutes * kMinute / 4, kEnd = kSimulatedMinutes * kMinute / 3;
  ASSERT_TRUE(MixerStreamAddChannelEx(mixer, a, 0, 0, kEnd * 4));
  ASSERT_TRUE(MixerStreamAddChannelEx(mixer, b, 0, kJoin * 4, 0));
  AudioCapture capture(mixer);
  ASSERT_TRUE(ChannelPlay(mixer, false));
  const std::clock_t cpu0 = std::clock();
  int64_t frame = 0;
  for (int minute = 0; minute < kSimulatedMinutes; ++minute) {
    sim.Advance(60 * 1000);
    auto got = capture.Take();
    ASSERT_EQ(got.size(), static_cast<size_t>(kMinute)) << "minute " << minute;
    for (size_t i = 0; i < got.size(); ++i, ++frame) {
      float expected = 0.0f;
      if (frame < kEnd) expected += low.At(frame);
      if (frame >= kJoin) expected += high.At(frame - kJoin);
      ASSERT_NEAR(got[i], expected, 1e-6f) << "frame " << frame;
    }
  }
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  RecordProperty("cpu_seconds", std::to_string(cpu));
  EXPECT_LT(cpu, 60.0) << "an hour of playout should take seconds";
  EXPECT_EQ(ChannelGetPosition(mixer, POS_BYTE), static_cast<QWORD>(kSimulatedMinutes * kMinute * 4));
  ChannelStop(mixer);
  StreamFree(mixer);
  StreamFree(a);
  StreamFree(b);
}

TEST(OutputTest, SyncsOfAPlayingChannelStopItAndStartOthersAtTheirFrame) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  SimDriver sim(*clock);
  Ramp first, second;
  HSTREAM a = StreamCreate(44100, 1, SAMPLE_FLOAT, Ramp::Proc, &first);
  HSTREAM b = StreamCreate(44100, 1, SAMPLE_FLOAT, Ramp::Proc, &second);
  AudioCapture capA(a), capB(b);
  // At frame 1000 of a: a stops and b starts, as a segue made by a sync.
  ChannelSetSync(a, SYNC_POS | SYNC_MIXTIME, 1000 * 4,
                 [](HSYNC, DWORD ch, DWORD, void* u) {
                   ChannelStop(ch);
                   ChannelPlay(*static_cast<HSTREAM*>(u), false);
                 },
                 &b);
  ASSERT_TRUE(ChannelPlay(a, false));
  sim.Advance(100);
  auto gotA = capA.Take();
  ASSERT_EQ(gotA.size(), 1000u);
  EXPECT_EQ(gotA.back(), 999.0f);
  EXPECT_EQ(ChannelIsActive(a), ACTIVE_STOPPED);
  EXPECT_EQ(ChannelIsActive(b), ACTIVE_PLAYING);
  // b started with the 10 ms step in which frame 1000 of a fell (the one ending at 30 ms).
  auto gotB = capB.Take();
  ASSERT_EQ(gotB.size(), 70u * 441 / 10);
  EXPECT_EQ(gotB.front(), 0.0f);
  sim.Advance(100);
  EXPECT_TRUE(capA.Take().empty());
  EXPECT_EQ(capB.Take().size(), 4410u);
  ChannelStop(b);
  StreamFree(a);
  StreamFree(b);
}

TEST(OutputTest, AnAutoFreeStreamGoesWhenItHasPlayed) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  SimDriver sim(*clock);
  Ramp ramp;
  ramp.Length = 4410;
  HSTREAM h = StreamCreate(44100, 1, SAMPLE_FLOAT | STREAM_AUTOFREE, Ramp::Proc, &ramp);
  int ends = 0;
  ChannelSetSync(h, SYNC_END, 0, [](HSYNC, DWORD, DWORD, void* u) { ++*static_cast<int*>(u); }, &ends);
  ASSERT_TRUE(ChannelPlay(h, false));
  sim.Advance(90);
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_PLAYING);
  sim.Advance(20);
  EXPECT_EQ(ends, 1);
  ChannelInfo info;
  EXPECT_FALSE(ChannelGetInfo(h, &info));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
}

}  // namespace
}  // namespace skarvel::audio::test
