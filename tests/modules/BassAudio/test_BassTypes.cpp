// The engine's helpers around the audio library: error texts, the default
// channel map, how a source joins a sink's region, the level meter, the
// silence detector, split prebuffering and channel groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <numbers>
#include <thread>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/objects/UpdateObject.h"
#include "modules/BassAudio/BassTypes.h"
#include "platform/audio/Channel.h"
#include "platform/audio/RealtimeGuard.h"
#include "support/AudioSinkDoubles.h"

namespace skarvel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// ---------------------------------------------------------------- errors

TEST(BassErrorTextTest, KnownCodesEndWithTheirNumberAndOthersFallBack) {
  const struct {
    int Code;
    const char* Text;
  } cases[] = {
      {-1, "unknown error (BASS error -1)"},
      {5, "invalid handle (BASS error 5)"},
      {14, "already initialized/paused/whatever (BASS error 14)"},
      {38, "the channel is/isn't a \"decoding channel\" (BASS error 38)"},
      {5003, "access denied (BASS error 5003)"},
      {10, "BASS error 10"},
      {0, "BASS error 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(BassErrorText(c.Code), c.Text) << c.Code;
}

TEST(BassErrorTextTest, CheckedCallsRaiseWithTheCallNameAndTheThreadsLastError) {
  audio::Init(0, 48000, 0);
  EXPECT_NO_THROW(CheckBassCall("BASS_Mixer_StreamCreate", true));
  // A failing call leaves ERROR_HANDLE behind.
  ASSERT_FALSE(audio::ChannelPlay(0xDEAD, false));
  try {
    CheckBassCall("BASS_Mixer_StreamCreate", false);
    FAIL() << "no exception";
  } catch (const EBassAudio& e) {
    EXPECT_STREQ(e.what(), "BASS_Mixer_StreamCreate: invalid handle (BASS error 5)");
  }
}

// ---------------------------------------------------------------- default channel map

struct MapCase {
  int Inputs;
  int Outputs;
  std::vector<float> Expected;  // rows of Inputs values
};

std::vector<float> Flat(int iInputs, int iOutputs) {
  std::vector<float> m(static_cast<size_t>(iInputs * iOutputs), 7.0f);  // filled: must be zeroed
  FillChannelMixMatrix(iInputs, iOutputs, 0, m);
  return m;
}

TEST(DefaultChannelMapTest, TablesAndFallbacks) {
  const float h = 0.5f, a = 0.414214f, b = 0.585786f, c = 0.292893f, d = 0.207107f, e = 0.828427f;
  const MapCase cases[] = {
      {2, 2, {1, 0, 0, 1}},
      {1, 3, {1, 1, 1}},
      {2, 4, {1, 0, 0, 1, 1, 0, 0, 1}},
      {2, 6, {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1}},
      {2, 1, {h, h}},
      {3, 1, {a, a, b}},
      {4, 1, {a, a, c, c}},
      {5, 1, {c, c, a, d, d}},
      {6, 1, {c, c, a, b, d, d}},
      {8, 1, {c, c, a, b, d, d, 0, 0}},
      {3, 2, {e, 0, b, 0, e, b}},
      {4, 2, {e, 0, b, 0, 0, e, 0, b}},
      {5, 2, {b, 0, a, a, 0, 0, b, a, 0, a}},
      {6, 2, {b, 0, a, b, a, 0, 0, b, a, b, 0, a}},
      {7, 2, {b, 0, a, b, a, 0, 0, 0, b, a, b, 0, a, 0}},
      // Fewer outputs otherwise: the first inputs; more: the others get nothing.
      {6, 4, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {9, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {2, 3, {1, 0, 0, 1, 0, 0}},
      {3, 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const auto& t : cases) {
    const auto m = Flat(t.Inputs, t.Outputs);
    ASSERT_EQ(m.size(), t.Expected.size());
    for (size_t i = 0; i < m.size(); ++i)
      EXPECT_NEAR(m[i], t.Expected[i], 1e-6) << t.Inputs << " to " << t.Outputs << " at " << i;
  }
}

TEST(DefaultChannelMapTest, GainsAreTheExactFloats) {
  const auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  const auto six = Flat(6, 2);
  EXPECT_EQ(bits(six[0]), 0x3F15F61Au);
  EXPECT_EQ(bits(six[2]), 0x3ED413CDu);
  EXPECT_EQ(bits(Flat(5, 1)[4]), 0x3E5413CDu);
  EXPECT_EQ(bits(Flat(4, 1)[2]), 0x3E95F61Au);
  EXPECT_EQ(bits(Flat(3, 2)[0]), 0x3F5413CDu);
  EXPECT_EQ(bits(Flat(2, 1)[0]), 0x3F000000u);
}

TEST(BassMatrixTest, MixpointsGoIntoTheirBlockAndTheRestStaysZero) {
  TBassMatrix m(4, 6);
  m.SetMixpoints(2, 2, 2, 4);
  m.SetMixpoints(1, 2, 0, 0);
  EXPECT_THAT(m.ToFloatArray(), ElementsAreArray<float>({1, 0, 0, 0,  //
                                                         1, 0, 0, 0,  //
                                                         0, 0, 0, 0,  //
                                                         0, 0, 0, 0,  //
                                                         0, 0, 1, 0,  //
                                                         0, 0, 0, 1}));
  EXPECT_THROW(m.SetMixpoints(2, 2, 3, 0), EAssertionFailed);
  EXPECT_THROW(m.SetMixpoints(2, 2, 0, 5), EAssertionFailed);
}

// ---------------------------------------------------------------- sources into sink regions

class BassHelpersTest : public ::testing::Test {
protected:
  void SetUp() override { audio::Init(0, 48000, 0); }
  void TearDown() override {
    for (audio::HSTREAM s : fStreams) audio::StreamFree(s);
  }
  // A decoding float stream that gives nothing but its shape.
  audio::HSTREAM Shape(int iChannels) {
    const audio::HSTREAM s = audio::StreamCreate(48000, static_cast<audio::DWORD>(iChannels),
                                                 audio::STREAM_DECODE | audio::SAMPLE_FLOAT, audio::STREAMPROC_DUMMY(),
                                                 nullptr);
    EXPECT_NE(s, 0u);
    fStreams.push_back(s);
    return s;
  }
  std::vector<audio::HSTREAM> fStreams;
};

TEST_F(BassHelpersTest, SourceMixMatrixForRegionsOfASink) {
  constexpr uint32_t kUntouched = 0xABCD;
  const struct {
    const char* Name;
    int SourceChannels, SinkChannels, Regions, Region;
    uint32_t Flags;
    std::vector<size_t> Ones;  // flat positions of gain 1; all others 0
  } cases[] = {
      {"stereo into stereo", 2, 2, 1, 0, 0, {}},
      {"stereo into the second region of two", 2, 4, 2, 1, audio::MIXER_CHAN_MATRIX, {4, 7}},
      {"six channels into stereo", 6, 2, 1, 0, audio::MIXER_CHAN_DOWNMIX, {}},
      {"six channels into four", 6, 4, 1, 0, audio::MIXER_CHAN_MATRIX, {0, 7, 14, 21}},
      {"mono into the first region of two", 1, 4, 2, 0, audio::MIXER_CHAN_MATRIX, {0, 1}},
      {"mono into the second region of two", 1, 4, 2, 1, audio::MIXER_CHAN_MATRIX, {2, 3}},
      {"a region the sink lacks", 2, 4, 2, 2, kUntouched, {}},
      {"a negative region", 2, 4, 2, -1, kUntouched, {}},
      {"a sink without regions", 2, 2, 0, 0, kUntouched, {}},
  };
  test::TTestInstance instance;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto sink = CreateInstanceObject<test::TNullAudioSink>(instance, c.SinkChannels, c.Regions);
    std::vector<float> matrix{9, 9, 9};
    uint32_t flags = kUntouched;
    GetSourceMixMatrix(*sink, Shape(c.SourceChannels), c.Region, matrix, flags);
    EXPECT_EQ(flags, c.Flags);
    ASSERT_EQ(matrix.size(), static_cast<size_t>(c.SourceChannels * c.SinkChannels));
    for (size_t i = 0; i < matrix.size(); ++i) {
      const bool one = std::find(c.Ones.begin(), c.Ones.end(), i) != c.Ones.end();
      EXPECT_EQ(matrix[i], one ? 1.0f : 0.0f) << "at " << i;
    }
  }
}

TEST_F(BassHelpersTest, ChannelRangeMixerFeedsOnlyItsRange) {
  const audio::HSTREAM parent = audio::MixerStreamCreate(48000, 6, audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  fStreams.push_back(parent);
  const uint32_t range = CreateChannelRangeMixer(parent, 2, 2);
  fStreams.push_back(range);
  audio::ChannelInfo info;
  ASSERT_TRUE(audio::ChannelGetInfo(range, &info));
  EXPECT_EQ(info.chans, 2u);
  EXPECT_EQ(info.freq, 48000u);
  EXPECT_EQ(audio::MixerChannelGetMixer(range), parent);
  std::vector<float> matrix(12);
  ASSERT_TRUE(audio::MixerChannelGetMatrix(range, matrix.data()));
  EXPECT_THAT(matrix, ElementsAre(0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0));
  EXPECT_EQ(audio::MixerChannelFlags(range, 0, 0) & audio::MIXER_CHAN_PAUSE, 0u);

  // A constant source in the range's mixer is heard on the parent's channels 2 and 3 only.
  struct Constant {
    static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void*) {
      std::fill_n(static_cast<float*>(iBuffer), iLength / 4, 0.25f);
      return iLength;
    }
  };
  const audio::HSTREAM source =
      audio::StreamCreate(48000, 2, audio::STREAM_DECODE | audio::SAMPLE_FLOAT, Constant::Proc, nullptr);
  fStreams.push_back(source);
  ASSERT_TRUE(audio::MixerStreamAddChannel(range, source, 0));
  std::vector<float> block(6 * 64);
  ASSERT_EQ(audio::ChannelGetData(parent, block.data(), static_cast<audio::DWORD>(block.size() * 4)),
            block.size() * 4);
  EXPECT_THAT(std::vector<float>(block.end() - 6, block.end()), ElementsAre(0, 0, 0.25f, 0.25f, 0, 0));

  EXPECT_THROW(CreateChannelRangeMixer(parent, 5, 2), EAssertionFailed);
  try {
    CreateChannelRangeMixer(0xBAD, 0, 2);
    FAIL() << "no exception";
  } catch (const EBassAudio& e) {
    EXPECT_STREQ(e.what(), "BASS_ChannelGetInfo: invalid handle (BASS error 5)");
  }
}

// ---------------------------------------------------------------- level meter

// Frames of a sine (or silence) per channel, interleaved.
struct Tone {
  double Amplitude[2] = {0, 0};
  double Frequency = 1000;
  int64_t Frame = 0;
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto& t = *static_cast<Tone*>(iUser);
    auto* f = static_cast<float*>(iBuffer);
    for (audio::DWORD i = 0; i < iLength / 8; ++i, ++t.Frame) {
      const double v = std::sin(2 * std::numbers::pi * t.Frequency * static_cast<double>(t.Frame) / 48000.0);
      f[2 * i] = static_cast<float>(t.Amplitude[0] * v);
      f[2 * i + 1] = static_cast<float>(t.Amplitude[1] * v);
    }
    return iLength;
  }
};

void ReadFrames(audio::HSTREAM iStream, int iFrames, int iChannels) {
  std::vector<float> buffer(static_cast<size_t>(iFrames * iChannels));
  ASSERT_EQ(audio::ChannelGetData(iStream, buffer.data(), static_cast<audio::DWORD>(buffer.size() * 4)),
            buffer.size() * 4);
}

TEST_F(BassHelpersTest, LevelMeterReadsPeaksPerChannelInTenMillisecondWindows) {
  Tone tone;
  tone.Amplitude[0] = std::pow(10.0, -6.0 / 20);
  tone.Amplitude[1] = std::pow(10.0, -12.0 / 20);
  const audio::HSTREAM s = audio::StreamCreate(48000, 2, audio::STREAM_DECODE | audio::SAMPLE_FLOAT, Tone::Proc, &tone);
  fStreams.push_back(s);
  TBassLevelData data;
  InstallLevelMeter(s, data, 1);
  EXPECT_EQ(data.ChannelCount, 2);
  EXPECT_EQ(data.WindowSize, 480);
  EXPECT_NE(data.DSP, 0u);
  const auto dB = [&](int c) { return 20 * std::log10(data.Levels[c].load()); };

  ReadFrames(s, 479, 2);  // the first window is not complete yet
  EXPECT_EQ(data.Levels[0].load(), 0.0f);
  ReadFrames(s, 1 + 480 * 2, 2);
  EXPECT_NEAR(dB(0), -6.0, 0.1);
  EXPECT_NEAR(dB(1), -12.0, 0.1);
  // Silence shows once a whole window of it has passed.
  tone.Amplitude[0] = tone.Amplitude[1] = 0;
  ReadFrames(s, 240, 2);
  EXPECT_NEAR(dB(0), -6.0, 0.1);
  ReadFrames(s, 240, 2);
  EXPECT_EQ(data.Levels[0].load(), 0.0f);
  EXPECT_EQ(data.Levels[1].load(), 0.0f);

  EXPECT_THROW(InstallLevelMeter(0xBAD, data, 1), EBassAudio);
}

// Sample n of the stream holds a value whose size depends on its channel and
// its frame, with the sign alternating, so that every window of every channel
// has a peak of its own.
struct MeterPattern {
  int Channels = 0;
  int64_t Sample = 0;
  float At(int64_t iSample) const {
    const int64_t frame = iSample / Channels, channel = iSample % Channels;
    // Each channel and each window of 480 frames has a ceiling of its own.
    const float ceiling = static_cast<float>(channel + 1) / static_cast<float>(Channels) *
                          static_cast<float>(1 + (frame / 480 + channel) % 3) / 3.0f;
    const float size = ceiling * static_cast<float>((frame * 7919 + channel * 104729) % 1000) / 1000.0f;
    return (iSample & 1) ? -size : size;
  }
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto& p = *static_cast<MeterPattern*>(iUser);
    auto* f = static_cast<float*>(iBuffer);
    for (audio::DWORD i = 0; i < iLength / 4; ++i) f[i] = p.At(p.Sample++);
    return iLength;
  }
};

// Whatever the channel count (up to the library's 32) and however the reads
// cut the windows, each channel shows the peak of the last whole window.
TEST_F(BassHelpersTest, LevelMeterPeaksMatchAPlainCountAcrossChannelCountsAndReadSizes) {
  const int channelCounts[] = {1, 2, 3, 6, TBassLevelData::kMaxChannels};
  const int reads[] = {1, 479, 480, 481, 1000, 2400, 7, 960, 333};
  for (const int channels : channelCounts) {
    SCOPED_TRACE(channels);
    MeterPattern pattern{channels};
    const audio::HSTREAM s = audio::StreamCreate(48000, static_cast<audio::DWORD>(channels),
                                                 audio::STREAM_DECODE | audio::SAMPLE_FLOAT, MeterPattern::Proc, &pattern);
    fStreams.push_back(s);
    TBassLevelData data;
    InstallLevelMeter(s, data, 1);
    int64_t frame = 0;
    for (const int frames : reads) {
      ReadFrames(s, frames, channels);
      frame += frames;
      const int64_t windowEnd = frame / 480 * 480;  // the last whole window ends here
      for (int c = 0; c < channels; ++c) {
        float expected = 0;
        for (int64_t f = std::max<int64_t>(windowEnd - 480, 0); f < windowEnd; ++f)
          expected = std::max(expected, std::fabs(pattern.At(f * channels + c)));
        ASSERT_EQ(data.Levels[c].load(), expected) << "channel " << c << " after frame " << frame;
      }
    }
  }
}

// ---------------------------------------------------------------- silence detector

// A mono stream of constant levels: each segment a number of frames at a level.
struct Segments {
  std::vector<std::pair<int64_t, float>> Parts;
  int64_t Frame = 0;
  bool Float = true;
  float LevelAt(int64_t iFrame) const {
    int64_t start = 0;
    for (const auto& [frames, level] : Parts) {
      if (iFrame < start + frames) return level;
      start += frames;
    }
    return 0;
  }
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto& s = *static_cast<Segments*>(iUser);
    const audio::DWORD frames = iLength / (s.Float ? 4 : 2);
    for (audio::DWORD i = 0; i < frames; ++i, ++s.Frame) {
      const float v = s.LevelAt(s.Frame);
      if (s.Float)
        static_cast<float*>(iBuffer)[i] = v;
      else
        static_cast<int16_t*>(iBuffer)[i] = static_cast<int16_t>(v * 32767);
    }
    return iLength;
  }
};

class SilenceDetectorTest : public BassHelpersTest {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fClockScope{fClock};
  test::TTestInstance fEventInstance;  // made on the virtual clock, so its event thread is on it
  std::mutex fMutex;
  std::vector<std::pair<TMessageType, int64_t>> fReceived;
  TMessageHandle fQueue = 0;

  void SetUp() override {
    BassHelpersTest::SetUp();
    fQueue = fEventInstance.Dispatcher().CreateQueue(
        [this](const TMessageRec& m) {
          std::lock_guard lock(fMutex);
          fReceived.emplace_back(m.MessageType, m.DataAt(0).AsInt64());
        },
        false);
  }
  void TearDown() override {
    fEventInstance.Dispatcher().DeleteQueue(fQueue);
    BassHelpersTest::TearDown();
  }
  // What the event thread has posted after its next look into the ring.
  std::vector<std::pair<TMessageType, int64_t>> Received() {
    fClock->Advance(TBassEvents::kPollMs);
    std::lock_guard lock(fMutex);
    return fReceived;
  }
  audio::HSTREAM Open(Segments& ioSegments) {
    const audio::HSTREAM s =
        audio::StreamCreate(48000, 1, audio::STREAM_DECODE | (ioSegments.Float ? audio::SAMPLE_FLOAT : 0),
                            Segments::Proc, &ioSegments);
    fStreams.push_back(s);
    return s;
  }
  void Read(audio::HSTREAM iStream, int iFrames, bool iFloat = true) {
    std::vector<float> buffer(static_cast<size_t>(iFrames));
    const audio::DWORD bytes = static_cast<audio::DWORD>(iFrames * (iFloat ? 4 : 2));
    ASSERT_EQ(audio::ChannelGetData(iStream, buffer.data(), bytes), bytes);
  }
  TSilenceDetectorState State(float iThreshold, double iDuration, int64_t iParameter) {
    TSilenceDetectorState state;
    state.ThresholdLevel = iThreshold;
    state.AlarmDuration = iDuration;
    state.AlarmMessageHandle = fQueue;
    state.AlarmParameter = iParameter;
    return state;
  }
};

using Events = std::vector<std::pair<TMessageType, int64_t>>;

TEST_F(SilenceDetectorTest, AlarmsAtTheExactFrameAndReportsTheReturnOfSound) {
  // 0.25 s loud, 1 s quiet (-60 dB, below the -30 dB threshold), then loud.
  Segments segments{{{12000, 0.5f}, {48000, 0.001f}, {48000, 0.5f}}};
  const audio::HSTREAM s = Open(segments);
  TSilenceDetectorState state = State(-30, 0.5, 42);
  ASSERT_NE(InstallSilenceDetector(fEventInstance, s, state, 0), 0u);
  EXPECT_EQ(state.BytesPerSecond, 48000 * 4);
  EXPECT_EQ(state.AlarmDurationBytes, 24000 * 4);
  EXPECT_NEAR(state.ThresholdLevelLinear, 0.0316228, 1e-6);

  // The last loud frame is 11999: the alarm is due 0.5 s of audio later, at frame 35999.
  Read(s, 35999);
  EXPECT_EQ(Received(), Events{});
  Read(s, 1);
  EXPECT_EQ(Received(), (Events{{MSG_SILENCE_ALARM, 42}}));
  Read(s, 60000 - 36000);  // up to the return of sound, which is frame 60000
  EXPECT_EQ(Received(), (Events{{MSG_SILENCE_ALARM, 42}}));
  Read(s, 1);
  EXPECT_EQ(Received(), (Events{{MSG_SILENCE_ALARM, 42}, {MSG_SILENCE_OK, 42}}));
  Read(s, 30000);
  EXPECT_EQ(Received().size(), 2u);
}

TEST_F(SilenceDetectorTest, SixteenBitChannelsAlarmAfterTheWholeDuration) {
  Segments segments{{}, 0, false};  // silence throughout
  const audio::HSTREAM s = Open(segments);
  TSilenceDetectorState state = State(-30, 1.0, 7);
  InstallSilenceDetector(fEventInstance, s, state, 0);
  Read(s, 36000, false);  // 0.75 s
  EXPECT_EQ(Received(), Events{});
  Read(s, 12001, false);
  EXPECT_EQ(Received(), (Events{{MSG_SILENCE_ALARM, 7}}));
}

TEST_F(SilenceDetectorTest, AThresholdAtOrBelowMinus200DbNeverAlarms) {
  Segments segments;  // digital silence
  const audio::HSTREAM s = Open(segments);
  TSilenceDetectorState state = State(-200, 0.1, 1);
  InstallSilenceDetector(fEventInstance, s, state, 0);
  EXPECT_EQ(state.ThresholdLevelLinear, 0.0f);
  Read(s, 48000);
  EXPECT_EQ(Received(), Events{});
  EXPECT_FALSE(state.IsSilence);
}

TEST_F(SilenceDetectorTest, NobodyIsToldWithoutAQueueAndBadChannelsRaise) {
  Segments segments;
  const audio::HSTREAM s = Open(segments);
  TSilenceDetectorState state = State(-30, 0.1, 1);
  state.AlarmMessageHandle = 0;
  InstallSilenceDetector(fEventInstance, s, state, 0);
  Read(s, 48000);
  EXPECT_TRUE(state.IsSilence);
  EXPECT_EQ(Received(), Events{});
  try {
    InstallSilenceDetector(fEventInstance, 0xBAD, state, 0);
    FAIL() << "no exception";
  } catch (const EBassAudio& e) {
    EXPECT_STREQ(e.what(), "BASS_ChannelGetInfo: invalid handle (BASS error 5)");
  }
}

// Both meters run where the library renders: what they do there must neither
// allocate nor lock, also when the detector raises its alarms.
TEST_F(SilenceDetectorTest, MetersNeitherAllocateNorLockWhileRendering) {
  Segments segments{{{4800, 0.5f}, {9600, 0.0f}, {4800, 0.5f}}};
  const audio::HSTREAM s = Open(segments);
  TSilenceDetectorState state = State(-30, 0.1, 3);
  InstallSilenceDetector(fEventInstance, s, state, 0);
  TBassLevelData levels;
  InstallLevelMeter(s, levels, 1);
  Read(s, 480);  // the thread's first read finds the channel outside the guard
  std::map<std::string, int> seen;
  std::vector<float> block(480);
  {
    audio::test::RealtimeGuard guard;
    audio::detail::RenderScope rendering;
    for (int i = 0; i < 40; ++i) audio::ChannelGetData(s, block.data(), 480 * 4);
    seen = guard.Seen();
  }
  EXPECT_TRUE(seen.empty()) << seen.begin()->first;
  EXPECT_EQ(Received(), (Events{{MSG_SILENCE_ALARM, 3}, {MSG_SILENCE_OK, 3}}));
}

// ---------------------------------------------------------------- split prebuffering

// Frame n of the source holds the value n.
struct Counting {
  int64_t Next = 0;
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto& c = *static_cast<Counting*>(iUser);
    for (audio::DWORD i = 0; i < iLength / 4; ++i) static_cast<float*>(iBuffer)[i] = static_cast<float>(c.Next++);
    return iLength;
  }
};

TEST_F(BassHelpersTest, PrebufferPutsTheSplitBehindTheNewestData) {
  Counting counting;
  const audio::HSTREAM source =
      audio::StreamCreate(48000, 1, audio::STREAM_DECODE | audio::SAMPLE_FLOAT, Counting::Proc, &counting);
  fStreams.push_back(source);
  const audio::HSTREAM reader = audio::SplitStreamCreate(source, audio::STREAM_DECODE, nullptr);
  fStreams.push_back(reader);
  std::vector<float> frames(24000);
  ASSERT_EQ(audio::ChannelGetData(reader, frames.data(), 24000 * 4), 24000u * 4);
  const audio::HSTREAM late = audio::SplitStreamCreate(source, audio::STREAM_DECODE, nullptr);
  fStreams.push_back(late);

  PrebufferSplitStream(late, 0);  // nothing: the split stays where it was made
  const audio::DWORD before = audio::SplitStreamGetAvailable(late);
  EXPECT_EQ(audio::SplitStreamGetAvailable(late), before);

  PrebufferSplitStream(late, 200);  // 9600 frames behind frame 24000
  EXPECT_EQ(audio::SplitStreamGetAvailable(late), 9600u * 4);
  float first = -1;
  ASSERT_EQ(audio::ChannelGetData(late, &first, 4), 4u);
  EXPECT_EQ(first, 14400.0f);
}

TEST_F(BassHelpersTest, PrebufferWaitsOnTheClockAndGivesUpWhenNothingArrives) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  Counting counting;
  const audio::HSTREAM source =
      audio::StreamCreate(48000, 1, audio::STREAM_DECODE | audio::SAMPLE_FLOAT, Counting::Proc, &counting);
  fStreams.push_back(source);
  const audio::HSTREAM reader = audio::SplitStreamCreate(source, audio::STREAM_DECODE, nullptr);
  fStreams.push_back(reader);
  std::vector<float> frames(480);
  ASSERT_EQ(audio::ChannelGetData(reader, frames.data(), 480 * 4), 480u * 4);  // 10 ms: too little
  const audio::HSTREAM late = audio::SplitStreamCreate(source, audio::STREAM_DECODE, nullptr);
  fStreams.push_back(late);

  auto waiting = std::async(std::launch::async, [&] { PrebufferSplitStream(late, 50); });
  // It gives up after 200 polls a millisecond apart on the clock: each poll
  // is one deadline to move the clock to.
  int polls = 0;
  while (waiting.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    const int64_t deadline = clock->NextDeadline();
    if (deadline < 0) {
      std::this_thread::yield();  // between two polls
      continue;
    }
    clock->Advance(deadline - clock->TickCount64());
    ++polls;
  }
  waiting.get();
  EXPECT_EQ(polls, 200);
  // It still puts the split as far back as asked; the ring holds less.
  EXPECT_EQ(audio::SplitStreamGetAvailable(late), 480u * 4);

  EXPECT_NO_THROW(PrebufferSplitStream(0xBAD, 0));
  try {
    PrebufferSplitStream(0xBAD, 10);
    FAIL() << "no exception";
  } catch (const EBassAudio& e) {
    EXPECT_STREQ(e.what(), "BASS_Split_StreamGetSource: invalid handle (BASS error 5)");
  }
}

// ---------------------------------------------------------------- channel groups

TEST(ParseChannelGroupsTest, GroupsOfOneBasedChannels) {
  const struct {
    const char* Text;
    std::vector<std::vector<int>> Groups;
  } cases[] = {
      {"-", {}},
      {"1,2,3", {{0, 1, 2}}},
      {" 1, 2 ; 3,4 ", {{0, 1}, {2, 3}}},
      {"5", {{4}}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<int>> groups{{99}};
    ParseChannelGroups(c.Text, groups);
    EXPECT_EQ(groups, c.Groups) << c.Text;
  }
}

TEST(ParseChannelGroupsTest, AnythingButChannelNumbersFailsTheWholeText) {
  const struct {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"1;x", "Error parsing channel group configuration \"1;x\": 'x' is not a valid integer value"},
      {"1,,2", "Error parsing channel group configuration \"1,,2\": '' is not a valid integer value"},
      {"1.5", "Error parsing channel group configuration \"1.5\": '1.5' is not a valid integer value"},
      {"0,1", "Error parsing channel group configuration \"0,1\": '0' is not a channel number"},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<int>> groups{{99}};
    try {
      ParseChannelGroups(c.Text, groups);
      ADD_FAILURE() << "no exception for " << c.Text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
    EXPECT_TRUE(groups.empty()) << c.Text;
  }
}

}  // namespace
}  // namespace skarvel
