// Tempo streams: speed and pitch heard in the samples, the source's time line
// kept for positions and syncs, neutral settings bit-exact, and a mixing
// path that neither allocates nor locks.
#include <cmath>

#include "AudioTestSupport.h"
#include "RealtimeGuard.h"
#include "platform/audio/Channel.h"

namespace skarvel::audio::test {
namespace {

constexpr DWORD kTempoRate = 44100;

std::string TempoFixture(const char* iName, const std::string& iSox) {
  if (!std::filesystem::exists(FixtureDir() / iName)) {
    EXPECT_TRUE(RunInFixtureDir("sox -n " + iSox));
  }
  return (FixtureDir() / iName).string();
}

// A 3 s stereo sine of 440 Hz.
std::string SineFixture() {
  return TempoFixture("tempo-sine.wav", "-r 44100 -c 2 -b 16 tempo-sine.wav synth 3 sine 440 vol 0.5");
}

// 2 s of silence, then 1 s of a 1 kHz tone.
std::string BurstFixture() {
  return TempoFixture("tempo-burst.wav", "-r 44100 -c 2 -b 16 tempo-burst.wav synth 1 sine 1000 vol 0.5 pad 2 0");
}

// Rising zero crossings of the first channel per second, over the middle half.
double Frequency(const std::vector<float>& iSamples, DWORD iChans) {
  const size_t frames = iSamples.size() / iChans;
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t f = frames / 4 + 1; f < frames * 3 / 4; ++f)
    if (iSamples[(f - 1) * iChans] < 0 && iSamples[f * iChans] >= 0) {
      if (crossings++ == 0) first = f;
      last = f;
    }
  if (crossings < 2) return 0;
  return (crossings - 1) * static_cast<double>(kTempoRate) / static_cast<double>(last - first);
}

int64_t FirstLoudFrame(const std::vector<float>& iSamples, DWORD iChans) {
  for (size_t i = 0; i < iSamples.size(); ++i)
    if (std::fabs(iSamples[i]) > 0.1f) return static_cast<int64_t>(i / iChans);
  return -1;
}

HSTREAM OpenFile(const std::string& iFile) { return StreamCreateFile(iFile, 0, 0, STREAM_DECODE | SAMPLE_FLOAT); }

struct SpeedCase {
  const char* Name;
  float Tempo;
  float Pitch;
  float Rate;  // 0: the source's own
  double LengthFactor;
  double FrequencyFactor;
};

class TempoSpeedTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(TempoSpeedTest, LengthAndFrequencyFollowTheSettings) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  const SpeedCase& c = GetParam();
  HSTREAM src = OpenFile(SineFixture());
  HSTREAM tempo = TempoCreate(src, STREAM_DECODE | FX_FREESOURCE);
  ASSERT_NE(tempo, 0u) << ErrorGetCode();
  ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO, c.Tempo));
  ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO_PITCH, c.Pitch));
  if (c.Rate != 0) {
    ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO_FREQ, c.Rate));
  }
  const auto out = ReadAll(tempo, 4000);
  const double frames = static_cast<double>(out.size() / 2);
  // Within 2 ms of the exact length.
  EXPECT_NEAR(frames, 3.0 * kTempoRate * c.LengthFactor, kTempoRate * 0.002) << c.Name;
  EXPECT_NEAR(Frequency(out, 2), 440.0 * c.FrequencyFactor, 440.0 * c.FrequencyFactor * 0.01) << c.Name;
  // The whole source was heard: the time line ends at its end.
  EXPECT_NEAR(static_cast<double>(ChannelGetPosition(tempo, POS_BYTE)), static_cast<double>(ChannelGetLength(tempo, POS_BYTE)),
              8.0 * 2);
  EXPECT_TRUE(StreamFree(tempo));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TempoSpeedTest,
    ::testing::Values(SpeedCase{"ten percent faster", 10, 0, 0, 1 / 1.1, 1.0},
                      SpeedCase{"an octave up", 0, 12, 0, 1.0, 2.0},
                      SpeedCase{"slower and lower", -20, -7, 0, 1 / 0.8, std::pow(2.0, -7.0 / 12)},
                      SpeedCase{"a higher rate: faster and higher", 0, 0, 1.5f * kTempoRate, 1 / 1.5, 1.5}),
    [](const auto& iInfo) {
      std::string name = iInfo.param.Name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// A mono float WAVE file whose frame n holds n / 65536, exactly.
std::string RampFixture() {
  const auto path = FixtureDir() / "tempo-ramp.wav";
  if (std::filesystem::exists(path)) return path.string();
  constexpr uint32_t kFrames = 40000;
  std::ofstream f(path, std::ios::binary);
  auto put32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  put32(36 + kFrames * 4);
  f.write("WAVEfmt ", 8);
  put32(16);
  put16(3);  // IEEE float
  put16(1);
  put32(kTempoRate);
  put32(kTempoRate * 4);
  put16(4);
  put16(32);
  f.write("data", 4);
  put32(kFrames * 4);
  for (uint32_t n = 0; n < kFrames; ++n) {
    const float v = static_cast<float>(n) / 65536.0f;
    f.write(reinterpret_cast<const char*>(&v), 4);
  }
  return path.string();
}

// Neutral settings leave the samples alone; back at neutral the source goes
// on exactly from the frame being heard (the ramp's values are its frames).
TEST(TempoTest, NeutralSettingsPassTheSourceBitExact) {
  HSTREAM src = OpenFile(RampFixture());
  HSTREAM tempo = TempoCreate(src, STREAM_DECODE | FX_FREESOURCE);
  ASSERT_NE(tempo, 0u) << ErrorGetCode();
  const auto neutral = ReadFrames(tempo, 5000, 1);
  ASSERT_EQ(neutral.size(), 5000u);
  for (size_t i = 0; i < neutral.size(); ++i) ASSERT_EQ(neutral[i], static_cast<float>(i) / 65536.0f) << i;

  ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO, 10));
  ASSERT_EQ(ReadFrames(tempo, 10000, 1).size(), 10000u);
  const QWORD heard = ChannelGetPosition(tempo, POS_BYTE) / 4;
  EXPECT_NEAR(static_cast<double>(heard), 5000 + 10000 * 1.1, 1.0);
  ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO, 0));
  const auto again = ReadFrames(tempo, 1000, 1);
  ASSERT_EQ(again.size(), 1000u);
  for (size_t i = 0; i < again.size(); ++i) ASSERT_EQ(again[i], static_cast<float>(heard + i) / 65536.0f) << i;
  float value = -1;
  EXPECT_TRUE(ChannelGetAttribute(tempo, ATTRIB_TEMPO, &value));
  EXPECT_EQ(value, 0.0f);
  StreamFree(tempo);
}

struct FrameCounter {
  int64_t Frames = 0;  // rendered so far
  int64_t FiredAt = -1;
  static void Dsp(HDSP, DWORD, void*, DWORD iLength, void* iUser) {
    static_cast<FrameCounter*>(iUser)->Frames += iLength / 8;
  }
  static void Sync(HSYNC, DWORD, DWORD, void* iUser) {
    auto* c = static_cast<FrameCounter*>(iUser);
    c->FiredAt = c->Frames;
  }
};

// At 25 % faster, what lies at 2 s of the source is heard at 1.6 s; a
// position sync at 2 s fires there, and positions and the length are the
// source's.
TEST(TempoTest, PositionsAndSyncsStayOnTheSourcesTimeLine) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  HSTREAM src = OpenFile(BurstFixture());
  HSTREAM tempo = TempoCreate(src, STREAM_DECODE | FX_FREESOURCE);
  ASSERT_NE(tempo, 0u);
  ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO, 25));
  EXPECT_EQ(ChannelGetLength(tempo, POS_BYTE), ChannelGetLength(src, POS_BYTE));
  FrameCounter counter;
  ChannelSetDSP(tempo, FrameCounter::Dsp, &counter, 0);
  ChannelSetSync(tempo, SYNC_POS, ChannelSeconds2Bytes(tempo, 2.0), FrameCounter::Sync, &counter);
  const auto out = ReadAll(tempo, 3000);
  EXPECT_NEAR(static_cast<double>(counter.FiredAt), 1.6 * kTempoRate, 1.0);
  // The stretcher's own delay stays below 5 ms.
  EXPECT_NEAR(static_cast<double>(FirstLoudFrame(out, 2)), 1.6 * kTempoRate, kTempoRate * 0.005);

  // A seek moves on the source's time line: 2.5 s is inside the tone.
  ASSERT_TRUE(ChannelSetPosition(tempo, ChannelSeconds2Bytes(tempo, 2.5), POS_BYTE));
  EXPECT_EQ(ChannelGetPosition(tempo, POS_BYTE), ChannelSeconds2Bytes(tempo, 2.5));
  const auto tail = ReadFrames(tempo, kTempoRate / 10, 2);  // 0.1 s heard: 0.125 s of the source
  EXPECT_LE(FirstLoudFrame(tail, 2), 2);
  EXPECT_NEAR(ChannelBytes2Seconds(tempo, ChannelGetPosition(tempo, POS_BYTE)), 2.625, 0.001);
  StreamFree(tempo);
}

// The mixing path: a file through a tempo stream in a mixer, looping by a
// sync on the tempo stream, with the settings changed between blocks.
TEST(TempoTest, MixingATempoStreamNeitherAllocatesNorLocks) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  HSTREAM mixer = MixerStreamCreate(kTempoRate, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  HSTREAM src = StreamCreateFile(SineFixture(), 0, 0, STREAM_DECODE | SAMPLE_FLOAT | ASYNCFILE);
  HSTREAM tempo = TempoCreate(src, STREAM_DECODE | FX_FREESOURCE);
  ASSERT_TRUE(mixer && tempo);
  ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO, 5));
  Jump loop{ChannelSeconds2Bytes(tempo, 0.1)};
  ChannelSetSync(tempo, SYNC_POS | SYNC_MIXTIME, ChannelSeconds2Bytes(tempo, 0.3), Jump::Proc, &loop);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, tempo, 0));
  RealtimeGuard guard;
  std::vector<float> block(441 * 2);
  for (int i = 0; i < 120; ++i) {
    if (i == 40) {
      ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO_PITCH, -3));
    }
    if (i == 80) {
      ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO, -30));
    }
    ASSERT_TRUE(detail::WaitFileReadersIdle());
    detail::RenderScope mixing;
    ASSERT_EQ(ChannelGetData(mixer, block.data(), static_cast<DWORD>(block.size() * 4)), block.size() * 4);
  }
  EXPECT_GE(loop.Count, 4);
  auto seen = guard.Seen();
  EXPECT_EQ(seen.count("allocation"), 0u);
  EXPECT_EQ(seen.count("free"), 0u);
  for (const auto& entry : seen) EXPECT_EQ(entry.first, "lock: handle table");
  StreamFree(mixer);
  StreamFree(tempo);
}

void CountSync(HSYNC, DWORD, DWORD, void* iUser) { ++*static_cast<int*>(iUser); }

// A sync of the stream itself may change the tempo: from 1 s of the source
// on, the rest of the 3 s is heard 25 % faster.
TEST(TempoTest, ASyncOfTheStreamMayChangeTheTempo) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  HSTREAM tempo = TempoCreate(OpenFile(SineFixture()), STREAM_DECODE | FX_FREESOURCE);
  ASSERT_NE(tempo, 0u);
  struct Result {
    bool Set = false;
  } result;
  ChannelSetSync(tempo, SYNC_POS | SYNC_MIXTIME, ChannelSeconds2Bytes(tempo, 1.0),
                 [](HSYNC, DWORD iChannel, DWORD, void* iUser) {
                   static_cast<Result*>(iUser)->Set = ChannelSetAttribute(iChannel, ATTRIB_TEMPO, 25);
                 },
                 &result);
  const auto out = ReadAll(tempo, 4000);
  EXPECT_TRUE(result.Set);
  EXPECT_NEAR(static_cast<double>(out.size() / 2), (1.0 + 2.0 / 1.25) * kTempoRate, kTempoRate * 0.002);
  StreamFree(tempo);
}

TEST(TempoTest, RefusesWhatItCannotPlay) {
  Ramp ramp;
  HSTREAM src = ramp.Create(kTempoRate);
  HSTREAM playing = StreamCreate(kTempoRate, 1, SAMPLE_FLOAT, STREAMPROC_DUMMY(), nullptr);
  EXPECT_EQ(TempoCreate(0x7ffffff0u, STREAM_DECODE), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  EXPECT_EQ(TempoCreate(playing, STREAM_DECODE), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_DECODE);
  HSTREAM mixer = MixerStreamCreate(kTempoRate, 1, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, src, 0));
  EXPECT_EQ(TempoCreate(src, STREAM_DECODE), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_ALREADY);
  ASSERT_TRUE(MixerChannelRemove(src));

  HSTREAM tempo = TempoCreate(src, STREAM_DECODE);
  ASSERT_NE(tempo, 0u);
  EXPECT_EQ(TempoGetSource(tempo), src);
  EXPECT_EQ(TempoGetSource(src), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  struct Bad {
    DWORD Attrib;
    float Value;
    int Error;
  };
  for (const Bad& b : {Bad{ATTRIB_TEMPO, -95, ERROR_ILLPARAM}, Bad{ATTRIB_TEMPO, 401, ERROR_ILLPARAM},
                       Bad{ATTRIB_TEMPO_PITCH, 24.5f, ERROR_ILLPARAM}, Bad{ATTRIB_TEMPO_FREQ, 1000, ERROR_ILLPARAM},
                       Bad{ATTRIB_TEMPO, NAN, ERROR_ILLPARAM}, Bad{0x10077, 1, ERROR_ILLTYPE}}) {
    EXPECT_FALSE(ChannelSetAttribute(tempo, b.Attrib, b.Value)) << b.Attrib << " " << b.Value;
    EXPECT_EQ(ErrorGetCode(), b.Error) << b.Attrib << " " << b.Value;
  }
  EXPECT_FALSE(ChannelSlideAttribute(tempo, ATTRIB_TEMPO, 10, 100));
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLTYPE);
  EXPECT_FALSE(ChannelSetAttribute(src, ATTRIB_TEMPO, 10));
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLTYPE);
  float value = -1;
  EXPECT_TRUE(ChannelGetAttribute(tempo, ATTRIB_TEMPO_FREQ, &value));
  EXPECT_EQ(value, static_cast<float>(kTempoRate));

  // Freeing the source alone ends the tempo stream once the frames it took are heard.
  int ends = 0;
  ChannelSetSync(tempo, SYNC_END, 0, CountSync, &ends);
  ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO, 10));
  ASSERT_FALSE(ReadFrames(tempo, 2000, 1).empty());
  ASSERT_TRUE(StreamFree(src));
  EXPECT_LT(ReadAll(tempo, 1024).size(), 4096u);
  std::vector<float> buf(256);
  EXPECT_EQ(ChannelGetData(tempo, buf.data(), 1024), 0xFFFFFFFFu);
  EXPECT_EQ(ErrorGetCode(), ERROR_ENDED);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(StreamFree(tempo));
  StreamFree(mixer);
  StreamFree(playing);
}

TEST(TempoTest, FreesItsSourceOnlyWhenAsked) {
  for (const bool owns : {false, true}) {
    Ramp ramp;
    HSTREAM src = ramp.Create(kTempoRate);
    HSTREAM tempo = TempoCreate(src, STREAM_DECODE | (owns ? FX_FREESOURCE : 0));
    ASSERT_NE(tempo, 0u);
    ASSERT_TRUE(StreamFree(tempo));
    ChannelInfo info;
    EXPECT_EQ(ChannelGetInfo(src, &info), !owns) << owns;
    if (!owns) StreamFree(src);
  }
}

// A follower armed on a place in a faster leader's time line starts where
// that place is heard, not where the same number of frames would end.
TEST(TempoTest, AFollowerStartsWhereTheFasterLeadersPlaceIsHeard) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  HSTREAM mixer = MixerStreamCreate(kTempoRate, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  HSTREAM tempo = TempoCreate(OpenFile(SineFixture()), STREAM_DECODE | FX_FREESOURCE);
  ASSERT_TRUE(ChannelSetAttribute(tempo, ATTRIB_TEMPO, 25));
  Ramp ramp;
  ramp.Offset = 1000;
  ramp.Chans = 2;
  HSTREAM follower = ramp.Create(kTempoRate);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, tempo, 0));
  ASSERT_TRUE(MixerStreamAddChannel(mixer, follower, MIXER_CHAN_PAUSE));
  ASSERT_TRUE(MixerChannelStartAfter(follower, tempo, ChannelSeconds2Bytes(tempo, 1.5)));
  const auto out = ReadFrames(mixer, 2 * kTempoRate, 2);
  int64_t first = -1;
  for (size_t f = 0; f < out.size() / 2 && first < 0; ++f)
    if (out[f * 2] > 500) first = static_cast<int64_t>(f);
  // 1.5 s of the time line at 125 % are heard after 1.2 s; within 5 ms.
  EXPECT_NEAR(static_cast<double>(first), 1.2 * kTempoRate, 0.005 * kTempoRate);
  StreamFree(follower);
  StreamFree(tempo);
  StreamFree(mixer);
}

}  // namespace
}  // namespace skarvel::audio::test
