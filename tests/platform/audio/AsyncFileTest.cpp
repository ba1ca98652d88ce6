// Files decoded ahead by their reader thread (ASYNCFILE): the same samples,
// length and seeks as a file decoded where it renders; a short ring in a
// mixer stalls instead of waiting; simulations do not depend on the flag.
#include <cmath>

#include "AudioTestSupport.h"
#include "Classes/Clock.h"
#include "platform/audio/Channel.h"
#include "platform/audio/SimDriver.h"

namespace skarvel::audio::test {
namespace {

// A small read-ahead, so that the ring wraps and refills often.
class SmallReadAhead {
public:
  explicit SmallReadAhead(DWORD iBytes) : fOld(GetConfig(CONFIG_ASYNCFILE_BUFFER)) {
    SetConfig(CONFIG_ASYNCFILE_BUFFER, iBytes);
  }
  ~SmallReadAhead() { SetConfig(CONFIG_ASYNCFILE_BUFFER, fOld); }

private:
  DWORD fOld;
};

std::string Fixture(const char* iName, const char* iTool, const std::string& iCommand) {
  if (!HaveTool(iTool)) return {};
  if (!std::filesystem::exists(FixtureDir() / iName)) {
    EXPECT_TRUE(RunInFixtureDir("test -f async.wav || sox -n -r 44100 -c 2 -b 16 async.wav synth 2.5 sine 2000-7000 "
                                "sine 300-900 vol 0.5"));
    EXPECT_TRUE(RunInFixtureDir(iCommand)) << iCommand;
  }
  return (FixtureDir() / iName).string();
}

struct AsyncCase {
  const char* Name;
  const char* Tool;
  const char* File;
  const char* Command;
};

const AsyncCase kCases[] = {
    {"WAV", "sox", "async.wav", "true"},
    {"FLAC", "flac", "async.flac", "flac -s -f async.wav -o async.flac"},
    {"MP3", "lame", "async.mp3", "lame --quiet -b 160 async.wav async.mp3"},
};

class AsyncFileTest : public ::testing::TestWithParam<AsyncCase> {};

TEST_P(AsyncFileTest, SameSamplesLengthEndAndSeeksAsReadingInPlace) {
  const auto& c = GetParam();
  const std::string file = Fixture(c.File, c.Tool, c.Command);
  if (file.empty()) GTEST_SKIP() << c.Tool << " is not installed";
  SmallReadAhead small(8192);
  HSTREAM plain = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  HSTREAM async = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT | ASYNCFILE);
  ASSERT_NE(plain, 0u);
  ASSERT_NE(async, 0u) << ErrorGetCode();
  const QWORD length = ChannelGetLength(plain, POS_BYTE);
  EXPECT_EQ(ChannelGetLength(async, POS_BYTE), length);

  const auto whole = ReadAll(plain);
  EXPECT_EQ(ReadAll(async, 3000 * 8), whole);  // blocks that do not divide the ring
  EXPECT_EQ(whole.size() * 4, length);
  float buf[16];
  EXPECT_EQ(ChannelGetData(async, buf, sizeof buf), 0xFFFFFFFFu);
  EXPECT_EQ(ErrorGetCode(), ERROR_ENDED);
  EXPECT_EQ(ChannelIsActive(async), ACTIVE_STOPPED);

  // Seeks from the caller's thread, back and forth, to the end and past it.
  const QWORD frames = length / 8;
  for (QWORD target : {frames / 2, QWORD{7}, frames - 100, QWORD{12345}, frames}) {
    ASSERT_TRUE(ChannelSetPosition(async, target * 8, POS_BYTE)) << target;
    EXPECT_EQ(ChannelGetPosition(async, POS_BYTE), target * 8);
    auto got = ReadFrames(async, 2000, 2);
    const size_t expected = std::min<size_t>(2000, frames - target);
    ASSERT_EQ(got.size(), expected * 2) << target;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + static_cast<ptrdiff_t>(target * 2))) << target;
  }
  EXPECT_FALSE(ChannelSetPosition(async, (frames + 1) * 8, POS_BYTE));
  EXPECT_EQ(ErrorGetCode(), ERROR_POSITION);
  StreamFree(plain);
  StreamFree(async);
}

INSTANTIATE_TEST_SUITE_P(Formats, AsyncFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& iInfo) { return std::string(iInfo.param.Name); });

void Halve(HDSP, DWORD, void* iBuffer, DWORD iLength, void*) {
  auto* f = static_cast<float*>(iBuffer);
  for (DWORD i = 0; i < iLength / 4; ++i) f[i] *= 0.5f;
}

// A played mixer of two files, one looping by a sync (and resampled), the
// other halved by a DSP and moved from outside between steps.
std::vector<float> RenderGraph(DWORD iFileFlags, int* oJumps) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  SimDriver sim(*clock);
  const std::string wav = Fixture("async.wav", "sox", "true");
  const std::string flac = Fixture("async.flac", "flac", "flac -s -f async.wav -o async.flac");
  HSTREAM mixer = MixerStreamCreate(48000, 2, SAMPLE_FLOAT | MIXER_NONSTOP);
  HSTREAM a = StreamCreateFile(wav, 0, 0, STREAM_DECODE | SAMPLE_FLOAT | iFileFlags);
  HSTREAM b = StreamCreateFile(flac.empty() ? wav : flac, 0, 0, STREAM_DECODE | SAMPLE_FLOAT | iFileFlags);
  EXPECT_TRUE(a && b && mixer);
  Jump jump{3000 * 8};
  ChannelSetSync(a, SYNC_POS | SYNC_MIXTIME, 9001 * 8, Jump::Proc, &jump);
  ChannelSetDSP(b, Halve, nullptr, 0);
  MixerStreamAddChannel(mixer, a, 0);
  MixerStreamAddChannelEx(mixer, b, 0, 1234 * 8, 0);
  AudioCapture capture(mixer);
  ChannelPlay(mixer, false);
  sim.Advance(700);
  ChannelSetPosition(b, 40000 * 8, POS_BYTE);
  sim.Advance(600);
  ChannelSetPosition(b, 777 * 8, POS_BYTE);
  sim.Advance(700);
  auto out = capture.Take();
  *oJumps = jump.Count;
  ChannelStop(mixer);
  StreamFree(mixer);
  StreamFree(a);
  StreamFree(b);
  return out;
}

TEST(AsyncFileSimTest, SimulatedGraphIsBitIdenticalWithAndWithoutAsyncReading) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  SmallReadAhead small(4096);  // less than a step of the output
  int jumpsPlain = 0, jumpsAsync = 0;
  const auto plain = RenderGraph(0, &jumpsPlain);
  const auto async = RenderGraph(ASYNCFILE, &jumpsAsync);
  ASSERT_EQ(plain.size(), 2u * 48000 * 2);
  EXPECT_GT(jumpsPlain, 10);
  EXPECT_EQ(jumpsAsync, jumpsPlain);
  ASSERT_EQ(async.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(async[i], plain[i]) << "sample " << i;
}

struct StallLog {
  std::vector<DWORD> Data;
  static void Proc(HSYNC, DWORD, DWORD iData, void* iUser) { static_cast<StallLog*>(iUser)->Data.push_back(iData); }
};

// In a mixer nothing waits: a loop's jump that the reader has not caught up
// with leaves the rest of the block silent, the position stays at the jump
// target, and the next block goes on from there without a lost frame.
TEST(AsyncFileSimTest, JumpInsideAMixerStallsTheSourceForTheRestOfTheBlock) {
  const std::string file = Fixture("async.wav", "sox", "true");
  if (file.empty()) GTEST_SKIP() << "sox is not installed";
  HSTREAM ref = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  const auto whole = ReadAll(ref);
  StreamFree(ref);
  constexpr int64_t kIn = 3001, kOut = 9001, kBlock = 4096;
  ASSERT_NE(whole[kIn * 2], 0.0f);

  HSTREAM mixer = MixerStreamCreate(44100, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  HSTREAM a = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT | ASYNCFILE);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, a, 0));
  Jump jump{kIn * 8};
  ChannelSetSync(a, SYNC_POS | SYNC_MIXTIME, kOut * 8, Jump::Proc, &jump);
  StallLog stalls;
  ChannelSetSync(a, SYNC_STALL, 0, StallLog::Proc, &stalls);

  std::vector<float> heard;
  std::vector<float> block(kBlock * 2);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(detail::WaitFileReadersIdle());
    ASSERT_EQ(ChannelGetData(mixer, block.data(), kBlock * 8), static_cast<DWORD>(kBlock * 8));
    heard.insert(heard.end(), block.begin(), block.end());
  }
  EXPECT_EQ(jump.Count, 1);
  size_t f = 0;
  for (; f < static_cast<size_t>(kOut); ++f) ASSERT_EQ(heard[f * 2], whole[f * 2]) << f;
  // After the jump: the file from the loop's start with silence let in
  // (both channels 0, which the file never is there), nothing lost or repeated.
  size_t src = kIn, silent = 0;
  for (; f < heard.size() / 2; ++f) {
    if (heard[f * 2] == 0.0f && heard[f * 2 + 1] == 0.0f) {
      ASSERT_LT(f, static_cast<size_t>(3 * kBlock)) << "silence only in the block of the jump";
      ++silent;
      continue;
    }
    ASSERT_EQ(heard[f * 2], whole[src * 2]) << f;
    ASSERT_EQ(heard[f * 2 + 1], whole[src * 2 + 1]) << f;
    ++src;
  }
  // The position never ran ahead of what was heard.
  EXPECT_EQ(ChannelGetPosition(a, POS_BYTE) / 8, src);
  // Each stall is reported, and so is its end.
  ASSERT_EQ(stalls.Data.size() % 2, 0u);
  for (size_t i = 0; i < stalls.Data.size(); ++i) EXPECT_EQ(stalls.Data[i], i % 2);
  EXPECT_EQ(stalls.Data.empty(), silent == 0);
  RecordProperty("silent_frames", static_cast<int>(silent));
  StreamFree(mixer);
  StreamFree(a);
}

}  // namespace
}  // namespace skarvel::audio::test
