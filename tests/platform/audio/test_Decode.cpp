// Decoding channels from files: length, sample-exact seeking, errors, tags.
#include <cmath>
#include <fstream>
#include <map>

#include "AudioTestSupport.h"

namespace skarvel::audio::test {
namespace {

// A sweep has no period, so a position off by one sample shows in the data.
std::string SweepWav(int iRate) {
  std::string name = "sweep" + std::to_string(iRate) + ".wav";
  if (!std::filesystem::exists(FixtureDir() / name)) {
    EXPECT_TRUE(RunInFixtureDir("sox -n -r " + std::to_string(iRate) + " -c 2 -b 16 " + name +
                                " synth 3.3 sine 3000-9000 sine 2500-8000 vol 0.5"));
  }
  return name;
}

struct FormatCase {
  const char* Name;
  const char* Tool;
  int Rate;
  const char* Command;  // %s = source wav
  const char* File;
  bool Lossless;
  bool KeepsLength;  // the format records the exact sample count
};

const FormatCase kFormats[] = {
    {"WAV", "sox", 44100, "cp %s f.wav", "f.wav", true, true},
    {"FLAC", "flac", 44100, "flac -s -f %s -o f.flac", "f.flac", true, true},
    {"MP3", "lame", 44100, "lame --quiet -b 160 %s f.mp3", "f.mp3", false, true},
    {"MP3VBR", "lame", 44100, "lame --quiet -V 4 %s f-vbr.mp3", "f-vbr.mp3", false, true},
    // Without an Info frame the encoder's delay and padding stay in.
    {"MP3WithoutHeader", "ffmpeg", 44100, "ffmpeg -loglevel error -i %s -c:a libmp3lame -b:a 128k -write_xing 0 f-bare.mp3",
     "f-bare.mp3", false, false},
    {"MP2", "twolame", 44100, "twolame --quiet -b 192 %s f.mp2", "f.mp2", false, false},
    {"Vorbis", "oggenc", 44100, "oggenc -Q -q 5 %s -o f.ogg", "f.ogg", false, true},
    {"Opus", "opusenc", 48000, "opusenc --quiet --bitrate 160 %s f.opus", "f.opus", false, true},
    // MP4 trims the encoder's padding by its edit list, not in the last packet.
    // No noise substitution: the decoder fills such bands from a generator
    // that runs on from the frames it decoded before, so no two reads agree.
    {"AACinMP4", "ffmpeg", 44100, "ffmpeg -loglevel error -i %s -c:a aac -aac_pns 0 -b:a 128k f.m4a", "f.m4a", false, true},
};

std::string MakeFixture(const FormatCase& iCase) {
  std::string src = SweepWav(iCase.Rate);
  std::string cmd = iCase.Command;
  cmd.replace(cmd.find("%s"), 2, src);
  if (!std::filesystem::exists(FixtureDir() / iCase.File)) {
    EXPECT_TRUE(RunInFixtureDir(cmd)) << cmd;
  }
  return (FixtureDir() / iCase.File).string();
}

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

// Largest difference between two runs of frames.
float MaxDiff(const float* a, const float* b, size_t n) {
  float m = 0;
  for (size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

TEST_P(FormatTest, LengthMatchesDecodedDataAndSource) {
  const auto& c = GetParam();
  if (!HaveTool(c.Tool)) GTEST_SKIP() << c.Tool << " is not installed";
  std::string file = MakeFixture(c);
  HSTREAM h = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_NE(h, 0u) << ErrorGetCode();
  ChannelInfo info;
  ASSERT_TRUE(ChannelGetInfo(h, &info));
  EXPECT_EQ(info.freq, static_cast<DWORD>(c.Rate));
  EXPECT_EQ(info.chans, 2u);
  const QWORD length = ChannelGetLength(h, POS_BYTE);
  auto data = ReadAll(h);
  EXPECT_EQ(length, data.size() * 4) << "length in bytes against the bytes decoded";
  if (c.KeepsLength) {
    EXPECT_EQ(length / 8, static_cast<QWORD>(std::llround(3.3 * c.Rate)));
  }
  EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), length);
  EXPECT_EQ(ChannelGetData(h, data.data(), 64), 0xFFFFFFFFu);
  EXPECT_EQ(ErrorGetCode(), ERROR_ENDED);
  EXPECT_TRUE(StreamFree(h));
}

TEST_P(FormatTest, SeekIsSampleExact) {
  const auto& c = GetParam();
  if (!HaveTool(c.Tool)) GTEST_SKIP() << c.Tool << " is not installed";
  std::string file = MakeFixture(c);
  HSTREAM h = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_NE(h, 0u);
  auto whole = ReadAll(h);
  const size_t frames = whole.size() / 2;
  const float tolerance = c.Lossless ? 0.0f : 0.02f;
  for (size_t target : {size_t{0}, size_t{1}, size_t{1151}, size_t{1152}, size_t{44107}, size_t{100003},
                        frames - 1000, size_t{2}, frames}) {
    SCOPED_TRACE("target frame " + std::to_string(target));
    ASSERT_TRUE(ChannelSetPosition(h, target * 8, POS_BYTE)) << ErrorGetCode();
    EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), target * 8);
    auto part = ReadFrames(h, 1000, 2);
    ASSERT_EQ(part.size(), std::min<size_t>(1000, frames - target) * 2);
    if (part.empty()) continue;
    EXPECT_LE(MaxDiff(part.data(), whole.data() + target * 2, part.size()), tolerance);
    // One frame off shows clearly, so the match above is the exact frame
    // (where the sound moves from one frame to the next: an MP3 without its
    // header keeps the encoder's delay, near silence, at its start).
    if (target > 0 && MaxDiff(whole.data() + target * 2, whole.data() + (target - 1) * 2, part.size()) > 0.1f) {
      EXPECT_GT(MaxDiff(part.data(), whole.data() + (target - 1) * 2, part.size()), 0.1f);
    }
  }
  EXPECT_FALSE(ChannelSetPosition(h, (frames + 1000) * 8, POS_BYTE));
  EXPECT_EQ(ErrorGetCode(), ERROR_POSITION);
  StreamFree(h);
}

// A stream that seeks before it decoded anything (the automatic cue search
// seeks straight to the end): the demuxer knows no place in the file yet.
TEST_P(FormatTest, SeekOfAFreshStreamIsSampleExact) {
  const auto& c = GetParam();
  if (!HaveTool(c.Tool)) GTEST_SKIP() << c.Tool << " is not installed";
  std::string file = MakeFixture(c);
  HSTREAM whole = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_NE(whole, 0u);
  const auto data = ReadAll(whole);
  StreamFree(whole);
  const size_t frames = data.size() / 2;
  const float tolerance = c.Lossless ? 0.0f : 0.02f;
  for (size_t target : {frames - 1000, frames - 1, size_t{100003}, size_t{44107}, size_t{1152 * 7 + 5}}) {
    SCOPED_TRACE("target frame " + std::to_string(target));
    HSTREAM h = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(ChannelSetPosition(h, target * 8, POS_BYTE)) << ErrorGetCode();
    auto part = ReadFrames(h, 1000, 2);
    ASSERT_EQ(part.size(), std::min<size_t>(1000, frames - target) * 2);
    EXPECT_LE(MaxDiff(part.data(), data.data() + target * 2, part.size()), tolerance);
    if (MaxDiff(data.data() + target * 2, data.data() + (target - 1) * 2, part.size()) > 0.1f) {
      EXPECT_GT(MaxDiff(part.data(), data.data() + (target - 1) * 2, part.size()), 0.1f);
    }
    // Back to a place before, after the index reached further.
    ASSERT_TRUE(ChannelSetPosition(h, (target / 2) * 8, POS_BYTE)) << ErrorGetCode();
    part = ReadFrames(h, 1000, 2);
    ASSERT_EQ(part.size(), 2000u);
    EXPECT_LE(MaxDiff(part.data(), data.data() + (target / 2) * 2, part.size()), tolerance);
    StreamFree(h);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(kFormats),
                         [](const auto& iInfo) { return std::string(iInfo.param.Name); });

TEST(DecodeTest, SixteenBitOutputHalvesTheBytes) {
  std::string file = (FixtureDir() / SweepWav(44100)).string();
  HSTREAM f = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  HSTREAM s = StreamCreateFile(file, 0, 0, STREAM_DECODE);
  ASSERT_NE(f, 0u);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(ChannelGetLength(s, POS_BYTE) * 2, ChannelGetLength(f, POS_BYTE));
  EXPECT_EQ(ChannelSeconds2Bytes(s, 1.0), 44100u * 4);
  EXPECT_DOUBLE_EQ(ChannelBytes2Seconds(s, 44100u * 4), 1.0);
  std::vector<float> fl(2000);
  std::vector<int16_t> in(2000);
  ASSERT_EQ(ChannelGetData(f, fl.data(), 8000), 8000u);
  ASSERT_EQ(ChannelGetData(s, in.data(), 4000), 4000u);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(in[i], fl[i] * 32768.0f, 1.0f);
  StreamFree(f);
  StreamFree(s);
}

}  // namespace
}  // namespace skarvel::audio::test
